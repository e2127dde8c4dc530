// The animation component: automatic play, cross-fades and play modes, queued plays, clips added
// and removed, visibility culling, the last pose of a clamped clip, stop, rewind and playing
// queries, layer synchronisation, its messages, deactivation, and event handlers that change the
// component while it updates.
#include "AnimationTestSupport.h"

#include "animation/Animation.h"
#include "animation/AnimationClip.h"
#include "animation/AnimationManager.h"
#include "animation/AnimationState.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "settings/TimeManager.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <climits>

using namespace animationtest;

namespace {

class ComponentTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(RuntimeStarted());
        time = new TimeManager();
        SetManagerPtrInContext(ManagerContext::kTimeManager, time);
        manager = new AnimationManager();
        SetManagerPtrInContext(ManagerContext::kAnimationManager, manager);
        AnimationState::InitializeClass();
        Received().clear();
        g_OnEvent = nullptr;
        objects = MakeHierarchy("Animated", {"Arm", "Arm/Hand"});
        root = objects[0]->QueryComponent<Transform>();
    }
    void TearDown() override {
        g_OnEvent = nullptr;
        DestroyObjects(objects);
        for (AnimationClip* clip : clips)
            DestroyObject(clip);
        SetManagerPtrInContext(ManagerContext::kAnimationManager, nullptr);
        delete manager;
        SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
        delete time;
    }
    Animation& AddAnimation(Kelvo::GameObject& go, bool fromLoad = false) {
        Animation* a = static_cast<Animation*>(Object::Produce(Animation::GetClassIDStatic()));
        go.AddComponent(*a);
        a->AwakeFromLoad(fromLoad);
        return *a;
    }
    // A clip of that length moving the root's x from 0 to the length, kept for the teardown.
    AnimationClip* Clip(const std::string& name, float length = 1) {
        AnimationClip* clip = NewClip(name);
        AddPosition(*clip, "", Vec3Curve(0, Vector3f(0, 0, 0), length, Vector3f(length, 0, 0)));
        clips.push_back(clip);
        return clip;
    }
    // A component on the root with one state per name, all idle.
    Animation& WithClips(const std::vector<std::string>& names, int wrapMode = 2) {
        Animation& a = AddAnimation(*objects[0]);
        a.SetWrapMode(wrapMode);
        for (const std::string& name : names)
            a.AddClip(*Clip(name));
        a.BuildAnimationStates();
        return a;
    }
    void UpdateAt(Animation& a, double t) {
        time->SetTime(t);
        a.UpdateAnimation(t);
    }

    TimeManager* time = nullptr;
    AnimationManager* manager = nullptr;
    std::vector<Kelvo::GameObject*> objects;
    Transform* root = nullptr;
    std::vector<AnimationClip*> clips;
};

TEST_F(ComponentTest, PlaysAutomaticallyWhenLoadedIntoAnActiveObjectOrWhenActivated) {
    for (bool fromLoad : {true, false}) {
        Animation* a = static_cast<Animation*>(Object::Produce(Animation::GetClassIDStatic()));
        AnimationClip* clip = Clip(fromLoad ? "Loaded" : "Made");
        a->AddClip(*clip);
        a->SetClip(PPtr<AnimationClip>(clip));
        // Attached as a loaded object is: awoken, not activated.
        objects[1]->GetComponentContainer().push_back(Kelvo::GameObject::ComponentPair(a->GetClassID(), a));
        a->SetGameObject(objects[1]);
        a->AwakeFromLoad(fromLoad);
        EXPECT_EQ(a->IsPlaying(), fromLoad) << fromLoad;
        objects[1]->Deactivate();
        EXPECT_TRUE(a->GetStates().empty()) << fromLoad; // released
        objects[1]->Activate();
        EXPECT_TRUE(a->IsPlaying()) << fromLoad;
        EXPECT_TRUE(a->IsInManagerList()) << fromLoad;
        objects[1]->RemoveComponent(*a);
        DestroyObject(a);
    }
}

TEST_F(ComponentTest, CrossFadeStopsOrFadesByLengthAndMode) {
    struct Case {
        float fade;
        int mode;
        bool otherLayerPlays; // the layer-1 state afterwards
        bool sameLayerFades;  // the other layer-0 state: fading out, else stopped at weight 0
    } cases[] = {{0.001f, 0, true, false}, {0.002f, 0, true, true}, {0.001f, 4, false, false}, {0.5f, 4, true, true}};
    for (const Case& c : cases) {
        Animation& a = WithClips({"A", "B", "Upper"});
        a.GetState("Upper")->SetLayer(1);
        for (const char* name : {"A", "Upper"}) {
            a.GetState(name)->SetEnabled(true);
            a.GetState(name)->SetWeightTargetImmediate(1, false);
        }
        a.CrossFade("B", c.fade, c.mode);
        AnimationState& other = *a.GetState("A");
        AnimationState& upper = *a.GetState("Upper");
        EXPECT_TRUE(a.GetState("B")->GetEnabled());
        EXPECT_EQ(a.GetState("B")->IsFading(), c.fade > 0.001f);
        EXPECT_EQ(other.GetEnabled(), c.sameLayerFades) << c.fade << " " << c.mode;
        EXPECT_EQ(other.IsFading() && other.GetStopWhenFaded(), c.sameLayerFades) << c.fade;
        if (!c.sameLayerFades) {
            EXPECT_EQ(other.GetWeight(), 0);
        }
        // A mode-4 fade leaves the upper layer playing while it fades it out.
        EXPECT_EQ(upper.GetEnabled(), c.otherLayerPlays) << c.fade << " " << c.mode;
        EXPECT_EQ(upper.IsFading(), c.mode == 4 && c.fade > 0.001f);
        objects[0]->RemoveComponent(a);
        DestroyObject(&a);
    }
}

TEST_F(ComponentTest, QueuedPlaysStartWhenTheirLayerOrEverythingIsIdle) {
    Animation& a = WithClips({"Walk", "Jump", "Wave"}, 1); // clamped: a state stops at its end
    a.GetState("Wave")->SetLayer(1);
    a.Play("Walk", 0);
    AnimationState* first = a.QueueCrossFade("Jump", 0, 0, 0);
    AnimationState* second = a.QueueCrossFade("Jump", 0, 0, 0);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->GetName(), "Jump - Queued Clone");
    EXPECT_EQ(first->GetParentName(), "Jump");
    EXPECT_FALSE(first->GetEnabled());
    EXPECT_EQ(a.GetStates().size(), 5u);
    UpdateAt(a, 0.5);
    EXPECT_FALSE(first->GetEnabled());
    UpdateAt(a, 1.2); // Walk passes its end and stops: the first clone starts in the same update
    EXPECT_FALSE(a.GetState("Walk")->GetEnabled());
    EXPECT_TRUE(first->GetEnabled());
    EXPECT_FALSE(second->GetEnabled());
    EXPECT_TRUE(a.IsPlaying("Jump")); // by the clone's parent name
    UpdateAt(a, 1.5);
    EXPECT_FALSE(second->GetEnabled());
    second->AddRef();
    first->MonoAddRef();
    UpdateAt(a, 2.4); // the first clone ends and leaves the list; the second starts
    EXPECT_EQ(std::count(a.GetStates().begin(), a.GetStates().end(), first), 0);
    EXPECT_TRUE(second->GetEnabled());
    EXPECT_EQ(first->GetRefCount(), 0); // released: detached, alive for the wrapper only
    EXPECT_EQ(first->GetClip(), nullptr);
    first->MonoRelease();
    EXPECT_TRUE(a.GetQueue().empty());

    // Play mode 4 waits for every layer.
    a.Stop();
    UpdateAt(a, 2.5);
    a.Play("Walk", 0);
    a.Play("Wave", 0);
    AnimationState* all = a.QueueCrossFade("Jump", 0, 0, 4);
    UpdateAt(a, 3.6); // Walk and Wave both end here; the queued play starts at once after them
    EXPECT_FALSE(a.GetState("Walk")->GetEnabled());
    EXPECT_TRUE(all->GetEnabled());
    // A queued play with another queue mode starts at once.
    AnimationState* now = a.QueueCrossFade("Walk", 0, 2, 0);
    EXPECT_TRUE(now->GetEnabled());
    EXPECT_FALSE(all->GetEnabled());
    second->Release();
    // Stop by name stops clones by parent name and drops their queued plays.
    a.QueueCrossFade("Jump", 0, 0, 4);
    EXPECT_EQ(a.GetQueue().size(), 1u);
    a.Stop("Jump");
    EXPECT_TRUE(a.GetQueue().empty());
    EXPECT_FALSE(a.IsPlaying("Jump"));
}

TEST_F(ComponentTest, AddClipUsesTheClipOrACopyAndRemoveClipDropsItsStates) {
    Animation& a = AddAnimation(*objects[0]);
    AnimationClip* clip = Clip("Swing", 2);
    clip->SetSampleRate(10);
    a.AddClip(*clip, "Swing", INT_MIN, INT_MAX, false);
    EXPECT_EQ(a.GetState("Swing")->GetClip(), clip);
    // States exist now: a new name adds a copy and a state at once; the same name replaces.
    a.AddClip(*clip, "Other", INT_MIN, INT_MAX, false);
    AnimationClip* copy = a.GetState("Other")->GetClip();
    ASSERT_NE(copy, nullptr);
    clips.push_back(copy);
    EXPECT_NE(copy, clip);
    EXPECT_EQ(copy->GetName(), "Other");
    EXPECT_EQ(copy->GetRange(), clip->GetRange());
    a.AddClip(*clip, "Other", 0, 5, false); // frames 0 to 5 at 10 per second
    AnimationClip* cut = a.GetState("Other")->GetClip();
    clips.push_back(cut);
    EXPECT_NE(cut, copy);
    EXPECT_FLOAT_EQ(cut->GetRange().second, 0.5f);
    EXPECT_EQ(a.GetClipCount(), 2);
    EXPECT_EQ(a.GetStates().size(), 2u);
    EXPECT_TRUE(a.GetDirtyMask() & AnimationState::kRequireRebind);
    a.RemoveClip("Other");
    EXPECT_EQ(a.GetClipCount(), 1);
    EXPECT_EQ(a.GetState("Other"), nullptr);
    a.RemoveClip(*clip);
    EXPECT_EQ(a.GetClipCount(), 0);
    EXPECT_TRUE(a.GetStates().empty());
}

TEST_F(ComponentTest, VisibilityCullingUpdatesWhileARendererIsVisible) {
    Animation& a = WithClips({"Idle"});
    a.Play("Idle", 0);
    EXPECT_TRUE(a.IsInManagerList());
    a.SetVisible(true); // culling off: ignored
    EXPECT_EQ(a.GetVisibleRendererCount(), -1);
    a.SetUseVisibilityCulling();
    EXPECT_EQ(a.GetVisibleRendererCount(), 0);
    EXPECT_FALSE(a.IsInManagerList());
    AnimationState& idle = *a.GetState("Idle");
    time->SetTime(0.25);
    a.SetVisible(true); // the first renderer: linked and updated at once
    EXPECT_TRUE(a.IsInManagerList());
    EXPECT_NEAR(idle.GetTime(), 0.25, 1e-6);
    EXPECT_FLOAT_EQ(root->GetLocalPosition().x, 0.25f);
    time->SetTime(0.5);
    a.SetVisible(true); // already linked: no update of its own
    EXPECT_NEAR(idle.GetTime(), 0.25, 1e-6);
    a.SetVisible(false);
    EXPECT_TRUE(a.IsInManagerList()); // one is still visible
    manager->Update();
    EXPECT_NEAR(idle.GetTime(), 0.5, 1e-6);
    a.SetVisible(false);
    EXPECT_FALSE(a.IsInManagerList());
    // An unbalanced invisible notice keeps the count at 0 instead of switching culling off.
    a.SetVisible(false);
    EXPECT_EQ(a.GetVisibleRendererCount(), 0);
    EXPECT_FALSE(a.IsInManagerList());
    a.SetVisible(true);
    EXPECT_EQ(a.GetVisibleRendererCount(), 1);
}

TEST_F(ComponentTest, AClampedClipThatEndsAloneKeepsItsLastPose) {
    Animation& a = WithClips({"Once"}, 1);
    a.Play("Once", 0);
    UpdateAt(a, 0.5);
    EXPECT_FLOAT_EQ(root->GetLocalPosition().x, 0.5f);
    UpdateAt(a, 1.5);
    EXPECT_FALSE(a.IsPlaying());
    EXPECT_FLOAT_EQ(root->GetLocalPosition().x, 1.0f); // sampled once more at its end
    AnimationState& once = *a.GetState("Once");
    EXPECT_FALSE(once.GetEnabled());
    EXPECT_EQ(once.GetWeight(), 0);
    EXPECT_EQ(once.GetWrappedTime(), 0);
}

TEST_F(ComponentTest, StopRewindAndPlayingQueries) {
    Animation& a = WithClips({"A", "B"});
    a.GetState("B")->SetLayer(2);
    a.Play("A", 0);
    a.Play("B", 0);
    UpdateAt(a, 0.3);
    EXPECT_TRUE(a.IsPlayingLayer(2));
    EXPECT_FALSE(a.IsPlayingLayer(1));
    a.Rewind("A");
    EXPECT_EQ(a.GetState("A")->GetTime(), 0);
    EXPECT_NEAR(a.GetState("B")->GetTime(), 0.3, 1e-6);
    a.Stop("B");
    EXPECT_FALSE(a.IsPlaying("B"));
    EXPECT_TRUE(a.IsPlaying("A"));
    EXPECT_EQ(a.GetState("B")->GetWeight(), 1); // stop keeps the weight
    a.Stop();
    EXPECT_FALSE(a.IsPlaying());
}

TEST_F(ComponentTest, SyncedLayersShareOneNormalisedTime) {
    Animation& a = AddAnimation(*objects[0]);
    a.AddClip(*Clip("Short", 1));
    a.AddClip(*Clip("Long", 2));
    AnimationClip* instant = NewClip("Instant"); // one key: a range of length 0
    AddPosition(*instant, "Arm", Vec3Curve(0, Vector3f(0, 0, 0), 0, Vector3f(0, 0, 0)));
    clips.push_back(instant);
    a.AddClip(*instant);
    for (const char* name : {"Short", "Long", "Instant"}) {
        a.GetState(name)->SetEnabled(true);
        a.GetState(name)->SetWeight(1);
    }
    a.GetState("Short")->SetTime(0.5);
    a.GetState("Long")->SetTime(0.5);
    a.GetState("Instant")->SetTime(3);
    a.SyncLayer(0);
    a.SyncLayerTime(0);
    // (0.5 + 0.25) / 2 of each length; speeds (1 + 0.5) / 2 of each length.
    EXPECT_NEAR(a.GetState("Short")->GetTime(), 0.375, 1e-6);
    EXPECT_NEAR(a.GetState("Long")->GetTime(), 0.75, 1e-6);
    EXPECT_FLOAT_EQ(a.GetState("Short")->GetSyncedSpeed(), 0.75f);
    EXPECT_FLOAT_EQ(a.GetState("Long")->GetSyncedSpeed(), 1.5f);
    // The instant clip has no normalised time: left out and left alone.
    EXPECT_EQ(a.GetState("Instant")->GetTime(), 3);
    EXPECT_EQ(a.GetState("Instant")->GetSyncedSpeed(), 1);
    EXPECT_TRUE(std::isfinite(a.GetState("Short")->GetTime()));
}

TEST_F(ComponentTest, MessagesOfPlaysThatCannotStart) {
    Animation& a = WithClips({"Walk"});
    Animation& other = AddAnimation(*objects[1]);
    other.AddClip(*Clip("Foreign"));
    testsupport::LogCapture log;
    EXPECT_TRUE(a.Play("Missing", 0));
    EXPECT_TRUE(log.Contains("The animation state Missing could not be played because it couldn't be found!\nPlease "
                             "attach the an animation clip with name Missing or call this function only for existing "
                             "animations."));
    log.Clear();
    a.CrossFade(*other.GetState("Foreign"), 0, 0, true);
    EXPECT_TRUE(log.Contains("The animation state Foreign could not be played because it is not attached to the "
                             "animation component!\nYou have to provide an animation state that is attached to the "
                             "same animation component."));
    log.Clear();
    EXPECT_EQ(a.QueueCrossFade(*other.GetState("Foreign"), 0, 0, 0), nullptr);
    EXPECT_TRUE(log.Contains("is not attached to the animation component"));
    log.Clear();
    EXPECT_EQ(a.QueueCrossFade("Missing", 0, 0, 0), nullptr);
    EXPECT_TRUE(log.Contains("Missing could not be played because it couldn't be found"));
    log.Clear();
    EXPECT_FALSE(a.Play(4)); // no default clip: silent
    EXPECT_TRUE(log.All().empty());
    a.SetClip(PPtr<AnimationClip>(clips.back())); // a clip the component does not play
    EXPECT_FALSE(a.Play(4));
    EXPECT_TRUE(log.Contains("Default clip could not be found in attached animations list."));
    EXPECT_FALSE(a.IsPlaying());
}

TEST_F(ComponentTest, OnlyALevelLoadsDeactivationKeepsStatesAndBindings) {
    Animation& a = WithClips({"Walk"});
    a.Play("Walk", 0);
    UpdateAt(a, 0.1);
    EXPECT_EQ(a.GetBoundCurves().size(), 1u);
    a.Deactivate(kLevelLoadDeactivate);
    EXPECT_EQ(a.GetStates().size(), 1u);
    EXPECT_EQ(a.GetBoundCurves().size(), 1u);
    a.Deactivate(kNormalDeactivate);
    EXPECT_TRUE(a.GetStates().empty());
    EXPECT_TRUE(a.GetBoundCurves().empty());
}

TEST_F(ComponentTest, HandlersThatChangeTheComponentDuringItsUpdate) {
    enum Action { kRemoveClip, kAddClip, kPlayOther, kDeactivate, kDestroy };
    double base = 0;
    for (Action action : {kRemoveClip, kAddClip, kPlayOther, kDeactivate, kDestroy}) {
        base += 10;
        time->SetTime(base);
        std::vector<Kelvo::GameObject*> own = MakeHierarchy("Own", {});
        AddScript(*own[0], "EventReceiver");
        Animation* a = &AddAnimation(*own[0]);
        AnimationClip* firing = MakeClip(0, 1, {{0.5f, "fire"}});
        firing->SetName("Firing");
        clips.push_back(firing);
        a->AddClip(*firing);
        a->AddClip(*Clip("Other"));
        a->Play("Firing", 0);
        AnimationState* state = a->GetState("Firing");
        state->MonoAddRef(); // watched past its release
        const SInt32 id = a->GetInstanceID();
        g_OnEvent = [&](const ReceivedEvent&) {
            switch (action) {
            case kRemoveClip: a->RemoveClip(*firing); break;
            case kAddClip: a->AddClip(*Clip("Added")); break;
            case kPlayOther: a->CrossFade("Other", 0, 4); break;
            case kDeactivate: own[0]->Deactivate(); break;
            case kDestroy:
                own[0]->RemoveComponent(*a);
                DestroyObject(a);
                break;
            }
        };
        time->SetTime(base + 0.4);
        a->UpdateAnimation(base + 0.4);
        time->SetTime(base + 0.6);
        a->UpdateAnimation(base + 0.6);
        g_OnEvent = nullptr;
        EXPECT_EQ(Received().size(), 1u) << action;
        Received().clear();
        const bool released = action == kRemoveClip || action == kDeactivate || action == kDestroy;
        EXPECT_EQ(state->GetRefCount(), released ? 0 : 1) << action;
        EXPECT_EQ(state->GetClip() == nullptr, released) << action;
        if (action == kDestroy) {
            EXPECT_EQ(Object::IDToPointer(id), nullptr);
        } else {
            time->SetTime(base + 0.8);
            a->UpdateAnimation(base + 0.8); // goes on without the released state
            EXPECT_EQ(a->IsPlaying("Other"), action == kPlayOther) << action;
            EXPECT_EQ(a->GetState("Added") != nullptr, action == kAddClip) << action;
        }
        if (released) {
            EXPECT_NEAR(state->GetTime(), 0.6, 1e-6) << action; // never advanced again
        }
        state->MonoRelease();
        DestroyObjects(own);
    }
}

} // namespace
