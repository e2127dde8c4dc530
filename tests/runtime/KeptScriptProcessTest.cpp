// The player on a disc whose first level holds a game object that keeps itself through level
// loads: its script goes on after the load, with the script asset in the first level's file and
// in the first level's shared assets (whose unload the script queues before the load).
#include "scripting/MonoManager.h"
#include "scripting/MonoScript.h"
#include "settings/BuildSettings.h"
#include "support/DiscBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sdk/sdkctl.h>

#include <string>
#include <vector>

namespace {

const char* const kAssembly = "KeeperScripts.dll";

// Levels "Start" (mainData) and "Next" ("level0", with its managers only). The "Keeper" script
// asset lies in |scriptFile|, "mainData" or "sharedassets0.assets"; its game object in mainData.
bool WriteKeeperGame(testsupport::DiscBuilder& disc, const std::string& scriptFile) {
    const std::string assembly = std::string(KELVO_KEEPER_DIR) + "/" + kAssembly;
    if (!disc.AddRuntimeFiles() || !disc.CopyFile(assembly, std::string("kelvo/Data/") + kAssembly))
        return false;
    MonoScript* script = static_cast<MonoScript*>(Object::Produce(MonoScript::GetClassIDStatic()));
    script->Init("", 0, "Keeper", kAssembly, false);
    script->SetName("Keeper");
    script->SetPathName("Scripts/Keeper.cs");
    std::vector<Object*> first = testsupport::DiscBuilder::MakeGlobalManagers();
    for (Object* object : first) {
        if (MonoManager* scripts = dynamic_pptr_cast<MonoManager>(object)) {
            scripts->SetAssemblyName(2, kAssembly, kAssembly);
            scripts->AddScript(script);
        }
        if (BuildSettings* build = dynamic_pptr_cast<BuildSettings>(object))
            build->m_Levels = {"Scenes/Start.scene", "Scenes/Next.scene"};
    }
    std::vector<Object*> shared;
    (scriptFile == "mainData" ? first : shared).push_back(script);
    for (Object* object : testsupport::DiscBuilder::MakeScriptedGameObject("Keeper", script))
        first.push_back(object);
    return disc.WriteSerializedFile("sharedassets0.assets", shared) &&
           disc.WriteSerializedFile("mainData", first, {"sharedassets0.assets"}) &&
           disc.WriteSerializedFile("sharedassets1.assets", {}) &&
           disc.WriteSerializedFile("level0", testsupport::DiscBuilder::MakeLevelManagers(), {"sharedassets1.assets"});
}

TEST(KeptScriptProcess, AKeptObjectsScriptRunsOnAfterALevelLoad) {
    for (const char* scriptFile : {"mainData", "sharedassets0.assets"}) {
        SCOPED_TRACE(scriptFile);
        testsupport::TempDir dir;
        testsupport::DiscBuilder disc(dir.Path());
        ASSERT_TRUE(WriteKeeperGame(disc, scriptFile));
        testsupport::TempDir stateDir;
        const std::string state = stateDir.File("state");
        // A start after a restart: no strap reminder.
        ASSERT_TRUE(sdkctl_write_state_file(state.c_str(), 0xC0000000u, 0, nullptr, 0));
        const testsupport::ProcessResult r = testsupport::RunProcess(
            KELVO_PLAYER_PATH, {"--disc", disc.Root(), "--state", state, "--frames", "10"});
        const std::string tail = r.err.substr(r.err.size() > 20000 ? r.err.size() - 20000 : 0);
        EXPECT_EQ(r.exitCode, 0) << tail;
        const size_t loaded = r.err.find("Keeper: level 1 loaded after update 3");
        EXPECT_NE(loaded, std::string::npos) << tail;
        EXPECT_NE(r.err.find("Keeper: update 6", loaded == std::string::npos ? 0 : loaded), std::string::npos) << tail;
    }
}

} // namespace
