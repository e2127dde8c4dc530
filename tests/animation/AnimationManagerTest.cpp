// The animation manager: which components it updates in fixed steps and frames and in which
// order, its stored form, and walks during which event handlers unlink, deactivate or destroy
// components. The component's own stored form, with the old name of its physics flag.
#include "AnimationTestSupport.h"

#include "animation/Animation.h"
#include "animation/AnimationClip.h"
#include "animation/AnimationManager.h"
#include "animation/AnimationState.h"
#include "core/Logging.h"
#include "core/ManagerContext.h"
#include "core/ObjectSerialize.h"
#include "core/Transform.h"
#include "scripting/MonoUtility.h"
#include "serialize/TransferUtility.h"
#include "serialize/TypeTree.h"
#include "settings/TimeManager.h"
#include "support/LogCapture.h"
#include "support/StoredObject.h"

#include <gtest/gtest.h>

#include <map>

using namespace animationtest;

namespace {

// Which game object each removed-clip report names, in order: one per update of a component
// whose state lost its clip.
std::vector<const Object*> s_Updated;
void CountUpdates(std::string& message, int, std::string&, int*, int, const Object* context) {
    if (message == "AnimationClip has been removed. But Animation state is still running.")
        s_Updated.push_back(context);
}

class Manager : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(RuntimeStarted());
        time = new TimeManager();
        SetManagerPtrInContext(ManagerContext::kTimeManager, time);
        manager = new AnimationManager();
        SetManagerPtrInContext(ManagerContext::kAnimationManager, manager);
        Received().clear();
        g_OnEvent = nullptr;
        s_Updated.clear();
    }
    void TearDown() override {
        g_OnEvent = nullptr;
        RegisterLogPreprocessor(&ExtractMonoException);
        DestroyObjects(objects);
        for (AnimationClip* clip : clips)
            DestroyObject(clip);
        SetManagerPtrInContext(ManagerContext::kAnimationManager, nullptr);
        delete manager;
        SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
        delete time;
    }
    // A component on an object of its own that plays one state of the clip.
    Animation* Playing(const std::string& name, AnimationClip* clip, bool physics = false) {
        objects.push_back(&MakeObject(name));
        AddScript(*objects.back(), "EventReceiver");
        Animation* animation = static_cast<Animation*>(Object::Produce(Animation::GetClassIDStatic()));
        objects.back()->AddComponent(*animation);
        animation->AwakeFromLoad(false);
        animation->SetAnimatePhysics(physics);
        animation->AddClip(*clip);
        AnimationState* state = animation->GetState(clip->GetName());
        EXPECT_NE(state, nullptr);
        state->SetEnabled(true);
        state->SetWeightTargetImmediate(1, false);
        return animation;
    }
    // A component whose state reports every update: its clip is gone.
    Animation* Reporting(const std::string& name, bool physics = false) {
        AnimationClip* clip = MakeClip(0, 1);
        clip->SetName(name);
        Animation* animation = Playing(name, clip, physics);
        DestroyObject(clip);
        return animation;
    }
    // The objects named by the reports, by name, joined with ','.
    std::string UpdatedNames() {
        std::string names;
        for (const Object* o : s_Updated)
            names += (names.empty() ? "" : ",") + o->GetName();
        s_Updated.clear();
        return names;
    }
    int Count(const std::string& name) {
        int n = 0;
        for (const Object* o : s_Updated)
            n += o->GetName() == name;
        return n;
    }

    TimeManager* time = nullptr;
    AnimationManager* manager = nullptr;
    std::vector<Kelvo::GameObject*> objects;
    std::vector<AnimationClip*> clips;
};

TEST_F(Manager, PhysicsComponentsUpdateInEveryFixedStepOnly) {
    testsupport::LogCapture quiet;
    Reporting("Physics", true);
    Reporting("Frame");
    RegisterLogPreprocessor(&CountUpdates);
    time->SetFixedDeltaTime(0.02f);
    struct Frame {
        double time;
        int steps;
    } frames[] = {{0.05, 3}, {0.055, 0}, {0.095, 2}, {0.099, 0}, {0.125, 2}};
    for (const Frame& f : frames) {
        time->SetTime(f.time);
        int steps = 0;
        while (time->StepFixedTime()) {
            ++steps;
            manager->Update();
        }
        EXPECT_EQ(steps, f.steps) << f.time;
        EXPECT_EQ(Count("Physics"), f.steps) << f.time;
        EXPECT_EQ(Count("Frame"), 0) << f.time;
        s_Updated.clear();
        manager->Update();
        EXPECT_EQ(UpdatedNames(), "Frame") << f.time;
    }
}

TEST_F(Manager, NewestLinkedFirstAndRelinking) {
    testsupport::LogCapture quiet;
    Animation* a = Reporting("A");
    Reporting("B");
    Animation* c = Reporting("C", true);
    RegisterLogPreprocessor(&CountUpdates);
    manager->Update();
    EXPECT_EQ(UpdatedNames(), "B,A");
    c->SetAnimatePhysics(false); // appended to the frame list
    a->SetEnabled(false);
    manager->Update();
    EXPECT_EQ(UpdatedNames(), "C,B");
    a->SetEnabled(true);
    manager->Update();
    EXPECT_EQ(UpdatedNames(), "A,C,B");
    // Without states nothing links.
    objects.push_back(&MakeObject("Empty"));
    Animation* empty = static_cast<Animation*>(Object::Produce(Animation::GetClassIDStatic()));
    objects.back()->AddComponent(*empty);
    empty->AwakeFromLoad(false);
    EXPECT_FALSE(empty->IsInManagerList());
}

TEST_F(Manager, StoresOnlyTheBaseClass) {
    TypeTree tree;
    GenerateTypeTree(*manager, &tree);
    EXPECT_EQ(tree.m_Type, "AnimationManager");
    EXPECT_TRUE(tree.m_Children.empty());
    std::vector<unsigned char> bytes;
    WriteObjectToVector(*manager, &bytes, 0);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(&GetAnimationManager(), manager);
    SetManagerPtrInContext(ManagerContext::kAnimationManager, nullptr);
    EXPECT_EQ(GetAnimationManagerPtr(), nullptr);
    SetManagerPtrInContext(ManagerContext::kAnimationManager, manager);
}

TEST_F(Manager, HandlersThatUnlinkDeactivateOrDestroyComponents) {
    // Linked A, B, C, D: walked D, C, B, A. Each clip fires one event at 0.5.
    std::map<std::string, Animation*> byName;
    std::map<SInt32, std::string> receiverName;
    for (const char* name : {"A", "B", "C", "D"}) {
        AnimationClip* clip = MakeClip(0, 1, {{0.5f, name}});
        clip->SetName(name);
        clips.push_back(clip);
        byName[name] = Playing(name, clip);
    }
    AnimationState* released = byName["B"]->GetState("B");
    released->MonoAddRef(); // watched by a wrapper past its release
    const SInt32 dID = byName["D"]->GetInstanceID(), cID = byName["C"]->GetInstanceID();
    g_OnEvent = [&](const ReceivedEvent& r) {
        if (r.data == "D") { // destroys itself and the next in the walk
            for (const char* name : {"D", "C"}) {
                Animation* doomed = byName[name];
                doomed->GetGameObject().RemoveComponent(*doomed);
                DestroyObject(doomed);
                byName.erase(name);
            }
        } else if (r.data == "B") { // deactivates its own object: its states are released
            byName["B"]->GetGameObject().Deactivate();
        }
    };
    time->SetTime(0.4);
    manager->Update();
    time->SetTime(0.6);
    manager->Update();
    EXPECT_EQ(ReceivedData(), "D,B,A"); // C was destroyed before its turn
    EXPECT_EQ(Object::IDToPointer(dID), nullptr);
    EXPECT_EQ(Object::IDToPointer(cID), nullptr);
    EXPECT_NEAR(byName["A"]->GetStates()[0]->GetTime(), 0.6, 1e-6);
    // B's state was released in its own update: detached, and never advanced again.
    EXPECT_TRUE(byName["B"]->GetStates().empty());
    EXPECT_FALSE(byName["B"]->IsInManagerList());
    EXPECT_EQ(released->GetRefCount(), 0);
    EXPECT_EQ(released->GetClip(), nullptr);
    const double releasedTime = released->GetTime();
    time->SetTime(0.8);
    manager->Update();
    EXPECT_EQ(released->GetTime(), releasedTime);
    EXPECT_NEAR(byName["A"]->GetStates()[0]->GetTime(), 0.8, 1e-6);
    released->MonoRelease();
}

TEST_F(Manager, AHandlerThatUnlinksTheNextComponent) {
    std::map<std::string, Animation*> byName;
    for (const char* name : {"A", "B", "C"}) {
        AnimationClip* clip = MakeClip(0, 1, {{0.5f, name}});
        clip->SetName(name);
        clips.push_back(clip);
        byName[name] = Playing(name, clip);
    }
    g_OnEvent = [&](const ReceivedEvent& r) {
        if (r.data == "C")
            byName["B"]->SetEnabled(false);
    };
    time->SetTime(0.4);
    manager->Update();
    time->SetTime(0.6);
    manager->Update();
    EXPECT_EQ(ReceivedData(), "C,A");
    EXPECT_NEAR(byName["B"]->GetStates()[0]->GetTime(), 0.4, 1e-6); // not advanced to 0.6
}

TEST_F(Manager, ComponentStoredForm) {
    AnimationClip* clip = MakeClip(0, 1);
    clips.push_back(clip);
    clip->SetName("Kept");
    AnimationClip* gone = MakeClip(0, 1);
    gone->SetName("Gone");
    Animation source;
    source.SetClip(PPtr<AnimationClip>(clip));
    source.AddClip(*clip);
    source.AddClip(*gone);
    source.SetAnimatePhysics(true);
    TypeTree tree;
    GenerateTypeTree(source, &tree);
    EXPECT_EQ(tree.m_Version, 2);
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(child.m_Name);
    EXPECT_EQ(names, (std::vector<std::string>{"m_GameObject", "m_Enabled", "m_Animation", "m_Animations", "m_WrapMode",
                                                "m_PlayAutomatically", "m_AnimatePhysics"}));
    std::vector<unsigned char> bytes;
    WriteObjectToVector(source, &bytes, 0);
    testsupport::StoredObject stored = testsupport::StoreObject(source);
    // The second entry reads as a clip that no longer exists: it stays an entry without a state.
    DestroyObject(gone);
    auto check = [&](Animation& read, const char* how) {
        EXPECT_EQ(read.GetClip().GetInstanceID(), clip->GetInstanceID()) << how;
        EXPECT_EQ(read.GetClipCount(), 2) << how;
        ASSERT_NE(read.GetState(clip), nullptr) << how;
        EXPECT_EQ(read.GetStates().size(), 1u) << how;
        EXPECT_TRUE(read.GetPlayAutomatically()) << how;
        EXPECT_TRUE(read.GetAnimatePhysics()) << how;
    };
    Animation streamed;
    ASSERT_TRUE(ReadObjectFromVector(&streamed, bytes, 0));
    check(streamed, "streamed");
    Animation tolerant;
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, tolerant));
    check(tolerant, "tolerant");
    // An older file names the physics flag "m_PlayFixedFrameRate".
    for (TypeTree& child : stored.tree.m_Children)
        if (child.m_Name == "m_AnimatePhysics")
            child.m_Name = "m_PlayFixedFrameRate";
    Animation old;
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, old));
    check(old, "old name");
}

} // namespace
