/*
 * Lays out a small two-scene game on a test disc: runtime files and script assembly first, then
 * the serialized files. One script object is shared by the managers and the scripted game object,
 * and the caller picks which file stores it.
 */
#include "KeeperGame.h"

#include "core/PPtr.h"
#include "scripting/MonoScript.h"
#include "settings/BuildSettings.h"

#include <vector>

namespace keepergame {

const char* const kAssembly = "KeeperScripts.dll";

bool WriteKeeperGame(testsupport::DiscBuilder& disc, const std::string& scriptFile) {
    const std::string assembly = std::string(KELVO_KEEPER_DIR) + "/" + kAssembly;
    // Stops at the first failure, before any object is made.
    if (!disc.AddRuntimeFiles() || !disc.CopyFile(assembly, std::string("kelvo/Data/") + kAssembly))
        return false;
    MonoScript* script = testsupport::DiscBuilder::MakeScript("Keeper", kAssembly);
    std::vector<Object*> first = testsupport::DiscBuilder::MakeGlobalManagers(script, kAssembly);
    for (Object* object : first)
        if (BuildSettings* build = dynamic_pptr_cast<BuildSettings>(object))
            build->m_Levels = {"Scenes/Start.scene", "Scenes/Next.scene"};
    // Any name other than "mainData", even a misspelt one, puts the script in
    // sharedassets0.assets.
    std::vector<Object*> shared;
    (scriptFile == "mainData" ? first : shared).push_back(script);
    for (Object* object : testsupport::DiscBuilder::MakeScriptedGameObject("Keeper", script))
        first.push_back(object);
    // With scriptFile "mainData", sharedassets0.assets is still written, just empty, because
    // mainData lists it either way.
    return disc.WriteSerializedFile("sharedassets0.assets", shared) &&
           disc.WriteSerializedFile("mainData", first, {"sharedassets0.assets"}) &&
           disc.WriteSerializedFile("sharedassets1.assets", {}) &&
           disc.WriteSerializedFile("level0", testsupport::DiscBuilder::MakeLevelManagers(), {"sharedassets1.assets"});
}

} // namespace keepergame
