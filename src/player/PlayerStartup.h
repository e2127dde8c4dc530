#pragma once
// The program's start-up: the process-wide state it leaves behind, and the two halves in which
// the engine starts (without and with the graphics device).
#include "core/Types.h"

#include <string>

extern bool gPlayerPause;

// The program's own folder on the disc: "/kelvo".
std::string GetApplicationFolder();
bool GetPlayerPause();

namespace wii {
void InitializeFileSystem();
}

// A previous program on the disc started this one when it left the preference "_osexec" at 1.
bool IsLaunchedByExec(int osexecPreference);
// The wrist-strap reminder is shown unless the program was chain-loaded or the reset code has
// both of its two top bits set.
bool ShouldShowStrapReminder(bool launchedByExec, UInt32 resetCode);

bool PlayerInitEngineNoGraphics(const std::string& dataFolder, const std::string& applicationFolder);
bool PlayerInitEngineGraphics(bool batchMode);
bool InitializeEngineNoGraphics();
bool InitializeEngineGraphics(bool batchMode);
bool SwitchToStandaloneDefaultSettings();

// The console program: runs the start-up and then frames; never returns.
[[noreturn]] void PlayerMain();
// The start-up alone, up to the first level loaded (benchmarks then run the frames).
void PlayerStartUp();
