// The player on a disc whose first level holds a game object that keeps itself through level
// loads: its script goes on after the load, with the script asset in the first level's file and
// in the first level's shared assets (whose unload the script queues before the load).
#include "KeeperGame.h"
#include "support/DiscBuilder.h"
#include "support/Process.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sdk/sdkctl.h>

#include <string>
#include <vector>

namespace {

TEST(KeptScriptProcess, AKeptObjectsScriptRunsOnAfterALevelLoad) {
    for (const char* scriptFile : {"mainData", "sharedassets0.assets"}) {
        SCOPED_TRACE(scriptFile);
        testsupport::TempDir dir;
        testsupport::DiscBuilder disc(dir.Path());
        ASSERT_TRUE(keepergame::WriteKeeperGame(disc, scriptFile));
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
