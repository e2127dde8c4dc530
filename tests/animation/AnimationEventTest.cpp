// Clip events: which events a state fires as its time passes in each wrap mode, how an event
// reaches the scripts of the animated object, and handlers that release the state, destroy
// the clip or the owner, or add events while they run.
#include "AnimationTestSupport.h"

#include "animation/AnimationClip.h"
#include "animation/AnimationManager.h"
#include "animation/AnimationState.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "scripting/MonoBehaviour.h"
#include "settings/TimeManager.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace animationtest;

namespace {

class Events : public StateTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(RuntimeStarted());
        StateTest::SetUp();
        receiver = AddScript(*objects[0], "EventReceiver");
        AddScript(*objects[0], "Bystander");
        childReceiver = AddScript(*objects[1], "EventReceiver");
        Received().clear();
        g_OnEvent = nullptr;
    }
    void TearDown() override {
        g_OnEvent = nullptr;
        StateTest::TearDown();
    }
    // The events fired by each update to the global times, as "data" lists separated by '|'.
    std::string Run(AnimationState& s, const std::vector<double>& times) {
        std::string fired;
        for (size_t i = 0; i < times.size(); ++i) {
            Received().clear();
            s.UpdateAnimationState(times[i], *owner);
            if (i)
                fired += '|';
            fired += ReceivedData();
        }
        return fired;
    }

    MonoBehaviour* receiver = nullptr;
    MonoBehaviour* childReceiver = nullptr;
};

TEST_F(Events, FiredByWrapMode) {
    struct Case {
        const char* name;
        float start, end;
        std::vector<std::pair<float, std::string>> events;
        int mode;
        float speed;
        std::vector<double> times;
        const char* expected;
    } cases[] = {
        // Stepping from 0.9 to 1.2 passes the end, then the start; the start event is skipped
        // from time 0 and fires on every later loop. A step of no time fires nothing twice.
        {"repeat", 0, 1, {{0, "start"}, {1, "end"}}, 2, 1, {0.9, 1.2, 1.2, 1.9, 2.1}, "|end,start|||end,start"},
        {"repeat mid", 0, 1, {{0.5f, "mid"}}, 2, 1, {0.4, 0.55, 0.6, 1.4, 1.6}, "|mid|||mid"},
        // Up and down through 1.5 on a range of 2.
        {"ping-pong", 0, 2, {{1.5f, "x"}}, 4, 1, {1.0, 1.6, 2.2, 2.6, 3.0, 4.2, 5.6}, "|x||x|||x"},
        // Backwards: from the start to the end, events in falling order.
        {"reverse", 0, 1, {{0.25f, "a"}, {0.75f, "b"}}, 2, -1, {0.1, 0.4, 0.9, 1.3, 1.8}, "|b|a|b|a"},
        // Up to the end once, then nothing (mode 8 holds without stopping).
        {"clamp forever", 0, 1, {{0.5f, "a"}, {1, "b"}}, 8, 1, {0.4, 0.6, 1.5, 2.5, 9.0}, "|a|b||"},
        {"clamp", 0, 1, {{0.5f, "a"}, {1, "b"}}, 1, 1, {0.4, 0.6, 1.5}, "|a|b"},
        {"default", 0, 1, {{0.5f, "a"}, {1, "b"}}, 0, 1, {0.2, 0.6, 1.5}, "|a|b"},
        // One instant: clamped whatever the mode, its event once instead of twice every frame.
        {"instant repeat", 1, 1, {{1, "only"}}, 2, 1, {0.5, 1.5, 2.5, 3.5}, "only|||"},
        {"instant ping-pong", 1, 1, {{1, "only"}}, 4, 1, {1.5, 2.5}, "only|"},
    };
    for (const Case& c : cases) {
        AnimationClip* clip = MakeClip(c.start, c.end, c.events);
        AnimationState& s = Playing(clip, c.mode);
        s.SetSpeed(c.speed);
        EXPECT_EQ(Run(s, c.times), c.expected) << c.name;
    }
}

TEST_F(Events, SettingTheTimeOrReversingSearchesAgain) {
    AnimationState& s = Playing(MakeClip(0, 1, {{0.5f, "a"}, {1, "b"}}), 8);
    EXPECT_EQ(Run(s, {0.4, 0.6, 1.5, 2.5}), "|a|b|");
    EXPECT_EQ(s.GetEventIndex(), -2);
    s.SetSpeed(2); // same direction: still silent
    EXPECT_EQ(s.GetEventIndex(), -2);
    s.SetSpeed(-1); // reversed: search again
    EXPECT_EQ(s.GetEventIndex(), -1);
    s.SetSpeed(1);
    s.SetTime(0);
    EXPECT_EQ(s.GetEventIndex(), -1);
    EXPECT_EQ(Run(s, {2.9, 3.1, 4.0}), "|a|b");
}

TEST_F(Events, ReachTheAnimatedObjectsScriptsWithTheFiringState) {
    AnimationState& s = Playing(MakeClip(0, 2, {{0.5f, "first"}, {0.5f, "second"}}), 2);
    AnimationClip* clip = s.GetClip();
    testsupport::LogCapture log;
    s.UpdateAnimationState(0.4, *owner);
    s.UpdateAnimationState(1.0, *owner);
    ASSERT_EQ(Received().size(), 2u);
    for (const ReceivedEvent& r : Received()) {
        EXPECT_EQ(r.receiverID, receiver->GetInstanceID()); // not the child's, and the bystander has no method
        EXPECT_EQ(r.functionName, "OnStep");
        EXPECT_EQ(r.time, 0.5f);
        EXPECT_EQ(r.state, &s);
        EXPECT_TRUE(r.hadEvent);
        EXPECT_EQ(r.source, 0);
    }
    EXPECT_EQ(ReceivedData(), "second,first"); // an event goes before those of its time
    EXPECT_TRUE(log.Entries().empty()) << log.All();
    // The object the script kept reaches no event afterwards, and the clip's event names no state.
    EXPECT_NE(KeptEvent(), nullptr);
    EXPECT_FALSE(KeptEventPointsAtEvent());
    EXPECT_EQ(clip->GetEvents()[0].stateSender, nullptr);
    EXPECT_EQ(clip->GetEvents()[1].stateSender, nullptr);

    // A function no script has is skipped silently; an inactive object gets nothing.
    AnimationState& other = Playing(MakeClip(0, 2, {{0.5f, "missing"}}, "OnNobodyHasThis"), 2);
    Received().clear();
    other.UpdateAnimationState(0.4, *owner);
    other.UpdateAnimationState(1.0, *owner);
    EXPECT_TRUE(Received().empty());
    EXPECT_TRUE(log.Entries().empty()) << log.All();
    AnimationState& quiet = Playing(MakeClip(0, 2, {{0.5f, "inactive"}}), 2);
    objects[0]->Deactivate(kNormalDeactivate);
    quiet.UpdateAnimationState(0.4, *owner);
    quiet.UpdateAnimationState(1.0, *owner);
    EXPECT_TRUE(Received().empty());
}

TEST_F(Events, HandlersThatChangeTheClipOrReleaseTheState) {
    struct Case {
        const char* name;
        std::function<void(AnimationState&)> act; // run at the first event
        const char* expected;
    } cases[] = {
        {"adds events", [](AnimationState& s) {
             AnimationEvent added;
             added.functionName = "OnStep";
             added.data = "added";
             for (int i = 0; i < 40; ++i) { // moves the clip's event list
                 added.time = 0.9f + i * 0.001f;
                 s.GetClip()->AddEvent(added);
             }
         },
         "a,b,c"},
        {"sets the time", [](AnimationState& s) { s.SetTime(0); }, "a"},
        {"clears the events", [](AnimationState& s) { s.GetClip()->GetEvents().clear(); }, "a"},
        {"destroys the clip", [](AnimationState& s) { DestroyObject(s.GetClip()); }, "a"},
    };
    for (const Case& c : cases) {
        AnimationClip* clip = MakeClip(0, 2, {{0.2f, "a"}, {0.3f, "b"}, {0.4f, "c"}});
        AnimationState& s = Playing(clip, 2);
        bool acted = false;
        g_OnEvent = [&](const ReceivedEvent&) {
            if (!acted) {
                acted = true;
                c.act(s);
            }
        };
        s.UpdateAnimationState(0.1, *owner);
        Received().clear();
        s.UpdateAnimationState(0.5, *owner);
        EXPECT_EQ(ReceivedData(), c.expected) << c.name;
        if (!s.GetClip())
            clips.erase(std::find(clips.begin(), clips.end(), clip));
    }

    // A handler that releases the owner's reference: the state is deleted once, after its update.
    AnimationClip* clip = MakeClip(0, 2, {{0.2f, "a"}, {0.3f, "b"}});
    clips.push_back(clip);
    AnimationState* released = new AnimationState();
    released->Init("Released", clip, 0, 2, false);
    released->SetEnabled(true);
    released->MonoAddRef(); // a wrapper watches it
    bool once = false;
    g_OnEvent = [&](const ReceivedEvent&) {
        if (!once) {
            once = true;
            released->Release(); // the owner's reference
        }
    };
    released->UpdateAnimationState(0.1, *owner);
    Received().clear();
    released->UpdateAnimationState(0.5, *owner);
    EXPECT_EQ(ReceivedData(), "a,b"); // the passage ends with the state alive
    EXPECT_EQ(released->GetRefCount(), 0);
    EXPECT_EQ(released->GetClip(), nullptr); // detached once the update let it go
    EXPECT_TRUE(clip->GetAnimationStates().empty());
    released->MonoRelease();
}

TEST_F(Events, AHandlerThatDestroysTheOwnerEndsThePassage) {
    Kelvo::Component* component = static_cast<Kelvo::Component*>(Object::Produce(Kelvo::Component::GetClassIDStatic()));
    objects[0]->AddComponent(*component);
    AnimationState& s = Playing(MakeClip(0, 2, {{0.2f, "a"}, {0.3f, "b"}}), 2);
    g_OnEvent = [&](const ReceivedEvent&) {
        if (component) {
            objects[0]->RemoveComponent(*component);
            DestroyObject(component);
            component = nullptr;
        }
    };
    Kelvo::Component& ownerRef = *component;
    s.UpdateAnimationState(0.1, ownerRef);
    s.UpdateAnimationState(0.5, ownerRef);
    EXPECT_EQ(ReceivedData(), "a");
}

} // namespace
