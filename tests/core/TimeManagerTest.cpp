/*
 * Drives TimeManager with a simulated timer and checks the times it reports. Update moves the
 * frame clock by the elapsed timer time, clamped and scaled, while SetTime places it directly.
 * StepFixedTime then advances a second clock in fixed steps up to the frame clock, and GetCurTime
 * and GetDeltaTime follow the fixed clock during those steps.
 */
#include "core/ObjectSerialize.h"
#include "serialize/TypeTree.h"
#include "settings/TimeManager.h"
#include "support/LogCapture.h"

#include <sdk/os.h>
#include <sdk/sdkctl.h>

#include <gtest/gtest.h>

namespace {

void AdvanceSeconds(double s) { sdkctl_advance(static_cast<s64>(s * OS_TIMER_CLOCK)); }

TEST(TimeManager, FirstFrameStandsStillSecondIsNominalThenRealTime) {
    TimeManager t;
    t.Update();
    EXPECT_EQ(t.GetCurTime(), 0.0);
    AdvanceSeconds(0.1);
    t.Update();
    // The second frame counts as 0.02 although 0.1 s passed; the third adds the real 0.1 to reach
    // 0.12.
    EXPECT_NEAR(t.GetCurTime(), 0.02, 1e-7);
    AdvanceSeconds(0.1);
    t.Update();
    EXPECT_NEAR(t.GetCurTime(), 0.12, 1e-6);
    EXPECT_NEAR(t.GetDeltaTime(), 0.1f, 1e-6f);
    EXPECT_EQ(t.GetFrameCount(), 3);
}

// The clamp comes before the scale: 2.0 s at scale 2 is first cut to 0.333333343 and then doubled
// to 0.666666686.
TEST(TimeManager, ClampsAndScale) {
    struct Case {
        float scale;
        double frameSeconds;
        double advance;
    } cases[] = {
        {1.0f, 2.0, 0.333333343}, // a hitch counts as a third of a second
        {0.5f, 0.04, 0.02},
        {0.0f, 0.04, 0.0},
        {0.0f, 0.0, 0.00001}, // a frame that took no time still moves, unscaled
        {2.0f, 2.0, 0.666666686},
    };
    for (const Case& c : cases) {
        TimeManager t;
        t.SetTimeScale(c.scale);
        t.Update();
        t.Update(); // past the first two frames after the reset
        double before = t.GetCurTime();
        AdvanceSeconds(c.frameSeconds);
        t.Update();
        EXPECT_NEAR(t.GetCurTime() - before, c.advance, 1e-6) << c.scale << " " << c.frameSeconds;
    }
    TimeManager t;
    t.SetTimeScale(0.0f);
    t.Update();
    t.Update();
    AdvanceSeconds(0.04);
    t.Update();
    EXPECT_EQ(t.GetDeltaTime(), 0.0f);
    // With a delta of zero the inverse is reported as 1 rather than infinity.
    EXPECT_EQ(t.GetInvDeltaTime(), 1.0f);
}

TEST(TimeManager, HitchTimeIsNotCaughtUpLater) {
    TimeManager t;
    t.Update();
    t.Update();
    AdvanceSeconds(2.0);
    t.Update();
    double afterHitch = t.GetCurTime();
    AdvanceSeconds(0.05);
    t.Update();
    // The part of the 2.0 s cut off by the clamp is dropped, so this frame adds just its own 0.05.
    EXPECT_NEAR(t.GetCurTime() - afterHitch, 0.05, 1e-6);
}

TEST(TimeManager, CaptureFramerateIgnoresRealTime) {
    TimeManager t;
    t.m_CaptureFramerate = 25;
    for (int i = 0; i < 3; ++i) {
        AdvanceSeconds(i * 0.7);
        t.Update();
    }
    // Each update adds 1/25 = 0.04, the first one included, so three give 0.12.
    EXPECT_NEAR(t.GetCurTime(), 0.12, 1e-9);
}

TEST(TimeManager, FixedStepsNeverRunAheadOfFrameTime) {
    TimeManager t;
    std::vector<double> steps;
    // A new manager grants one step at time 0. Run such loops until StepFixedTime returns false,
    // which puts the getters back on the frame clock.
    while (t.StepFixedTime())
        steps.push_back(t.GetCurTime());
    EXPECT_EQ(steps, (std::vector<double>{0.0}));
    EXPECT_FALSE(t.IsInsideFixedStep());

    t.SetTime(0.05);
    steps.clear();
    while (t.StepFixedTime()) {
        steps.push_back(t.GetFixedTime());
        EXPECT_FLOAT_EQ(t.GetDeltaTime(), 0.02f);
    }
    // At 0.05 the steps are 0.02 and 0.04, since 0.06 would pass the frame time. Moving to 0.07
    // then allows 0.06 but not 0.08.
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_NEAR(steps[0], 0.02, 1e-7);
    EXPECT_NEAR(steps[1], 0.04, 1e-7);
    t.SetTime(0.07);
    int count = 0;
    while (t.StepFixedTime())
        ++count;
    EXPECT_EQ(count, 1);
    EXPECT_NEAR(t.GetCurTime(), 0.07, 1e-9); // readers see the frame clock again
}

TEST(TimeManager, FixedStepAndScaleLimits) {
    TimeManager t;
    t.SetFixedDeltaTime(0.0f);
    EXPECT_FLOAT_EQ(t.GetFixedDeltaTime(), 0.0001f);
    t.SetFixedDeltaTime(50.0f);
    EXPECT_FLOAT_EQ(t.GetFixedDeltaTime(), 10.0f);
    testsupport::LogCapture log;
    t.SetTimeScale(99.9f);
    EXPECT_FLOAT_EQ(t.GetTimeScale(), 99.9f);
    // A rejected scale is logged and the last accepted value stays; 100 itself is already too
    // large.
    t.SetTimeScale(100.0f);
    t.SetTimeScale(-1.0f); // time never runs backwards
    EXPECT_FLOAT_EQ(t.GetTimeScale(), 99.9f);
    EXPECT_EQ(log.All(),
              "Time.timeScale is out of range. Needs to be between 0.01 and 100. (Filename: TimeManager Line: 279)\n"
              "Time.timeScale is out of range. Needs to be between 0.01 and 100. (Filename: TimeManager Line: 279)\n");
}

TEST(TimeManager, TimeSinceLevelLoadAndSerializedFields) {
    TimeManager t;
    t.SetTime(3.0);
    t.DidFinishLoadingLevel();
    EXPECT_EQ(t.GetTimeSinceLevelLoad(), 0.0);
    t.SetTime(3.5);
    EXPECT_NEAR(t.GetTimeSinceLevelLoad(), 0.5, 1e-9);
    TypeTree tree;
    GenerateTypeTree(t, &tree);
    // Just the fixed step and the scale are serialized, not the running clocks.
    ASSERT_EQ(tree.m_Children.size(), 2u);
    EXPECT_EQ(tree.m_Children.front().m_Name, "Fixed Timestep");
    EXPECT_EQ(tree.m_Children.back().m_Name, "m_TimeScale");
    EXPECT_EQ(tree.m_Children.back().m_MetaFlag, 0x800);
}

} // namespace
