#pragma once
// The disc of the "Keeper" fixture game, which the process tests play: its script (fixtures/
// Keeper.cs) keeps its game object through the level load it asks for on its third update.
#include "support/DiscBuilder.h"

#include <string>

namespace keepergame {

// The game's assembly, built into KELVO_KEEPER_DIR.
extern const char* const kAssembly;

// Levels "Start" (mainData) and "Next" ("level0", with its managers only). The "Keeper" script
// asset lies in |scriptFile|, "mainData" or "sharedassets0.assets"; its game object in mainData.
bool WriteKeeperGame(testsupport::DiscBuilder& disc, const std::string& scriptFile);

} // namespace keepergame
