/*
 * Checks two start-up answers of the player: whether the strap reminder is shown for a launch
 * argument and a reset code, and which folder is the application's.
 */
#include "player/PlayerStartup.h"

#include <gtest/gtest.h>

namespace {

// Without an osexec of 1, only both top bits together hide the reminder: 0x80000000 alone shows
// it.
TEST(PlayerStartup, StrapReminderChoice) {
    struct Case {
        int osexec;
        UInt32 resetCode;
        bool shown;
    } const cases[] = {
        {-1, 0x00000000, true},  {0, 0x00000000, true},  {2, 0x00000000, true},
        {-1, 0x80000000, true},  {-1, 0x40000000, true}, // one top bit only
        {-1, 0xC0000000, false}, {0, 0xFFFFFFFF, false},
        {1, 0x00000000, false},  {1, 0x80000000, false}, // chain-loaded: never
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.osexec << " " << std::hex << c.resetCode);
        EXPECT_EQ(ShouldShowStrapReminder(IsLaunchedByExec(c.osexec), c.resetCode), c.shown);
    }
}

TEST(PlayerStartup, ApplicationFolder) { EXPECT_EQ(GetApplicationFolder(), "/kelvo"); }

} // namespace
