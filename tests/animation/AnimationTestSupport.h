#pragma once
// What the state, event and manager tests share: the script runtime with the event receivers,
// a record of every event a receiver got (and a hook that acts inside the call), game objects
// in hierarchies, and clips made in memory from the fixture writer's keys.
#include "animation/AnimationClip.h"
#include "core/Behaviour.h"
#include "core/GameObject.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

class AnimationState;
class MonoBehaviour;
class MonoScript;
class TimeManager;
class Transform;
typedef struct _MonoObject MonoObject;

// A component whose fields an animation drives: counts its wakes, records the transform notices
// its game object receives.
class FieldTarget : public Kelvo::Component {
    REGISTER_DERIVED_CLASS(FieldTarget, Kelvo::Component, 972)
    DECLARE_OBJECT_SERIALIZE()
public:
    static void InitializeClass();
    void AwakeFromLoad(bool awakeFromLoad) override;
    float value = 0;
    float other = 0;
    bool flag = false;
    SInt32 count = 0;
    int awakes = 0;
    std::vector<int> notices;
};

namespace animationtest {

// A component of the class on the object.
template <class T> T& AddComponent(Kelvo::GameObject& go) {
    T* c = static_cast<T*>(Object::Produce(T::GetClassIDStatic()));
    go.AddComponent(*c);
    return *c;
}

bool RuntimeStarted();

// One call of a receiver, as the receiver saw the event during the call.
struct ReceivedEvent {
    SInt32 receiverID = 0;
    std::string functionName;
    std::string data;
    float time = 0;
    AnimationState* state = nullptr;
    bool hadEvent = false; // the managed object pointed at an event
    SInt32 source = -1;
};
std::vector<ReceivedEvent>& Received();
// The data strings of the received events, joined with ','.
std::string ReceivedData();
// Runs inside every receiver call, after the call is recorded.
extern std::function<void(const ReceivedEvent&)> g_OnEvent;
// The event object the receiver kept (EventCalls.s_Kept) and its two native fields.
MonoObject* KeptEvent();
bool KeptEventPointsAtEvent();

// An active game object with a transform, under the parent when given.
Kelvo::GameObject& MakeObject(const std::string& name, Transform* parent = nullptr);
// A game object per path ("Arm", "Arm/Hand"), each below the one its path names; parents come
// before their children. The root is the first object.
std::vector<Kelvo::GameObject*> MakeHierarchy(const std::string& rootName, const std::vector<std::string>& paths);
// A script component of the fixture class on the object, awoken as if loaded.
MonoBehaviour* AddScript(Kelvo::GameObject& go, const char* className);
// Destroys the objects and their components, children first (the order given reversed).
void DestroyObjects(std::vector<Kelvo::GameObject*>& objects);

// A clip whose range is (start, end) through one float curve with keys there, and the events
// given as (time, data) calling the function.
AnimationClip* MakeClip(float start, float end, const std::vector<std::pair<float, std::string>>& events = {},
                        const char* function = "OnStep");

// Two-key curves from (t0, a) to (t1, b), linear between them (both slopes the difference
// quotient), constant outside.
AnimationCurveQuat QuatCurve(float t0, const Quaternionf& a, float t1, const Quaternionf& b);
AnimationCurveVec3 Vec3Curve(float t0, const Vector3f& a, float t1, const Vector3f& b);
AnimationCurve LinearCurve(float t0, float a, float t1, float b);
// An empty clip with the name.
AnimationClip* NewClip(const std::string& name);
void AddRotation(AnimationClip& clip, const std::string& path, const AnimationCurveQuat& curve);
void AddPosition(AnimationClip& clip, const std::string& path, const AnimationCurveVec3& curve);
void AddScale(AnimationClip& clip, const std::string& path, const AnimationCurveVec3& curve);
void AddFloat(AnimationClip& clip, const std::string& path, int classID, MonoScript* script,
              const std::string& attribute, const AnimationCurve& curve);
// The fixture script class of that name.
MonoScript* FixtureScript(const char* className);

// A time manager in its slot, the state class initialised, an animated object with a child,
// and the states and clips a test makes, released and destroyed after it.
class StateTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // An enabled state at full weight on the clip, started at global time 0; both are kept.
    AnimationState& Playing(AnimationClip* clip, int wrapMode);

    TimeManager* time = nullptr;
    std::vector<Kelvo::GameObject*> objects; // the animated object, then its child
    Transform* owner = nullptr;             // the animated object's transform
    std::vector<AnimationState*> states;
    std::vector<AnimationClip*> clips;
};

} // namespace animationtest
