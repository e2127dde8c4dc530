/*
 * Builds the objects, clips, curves and scripts that the animation tests run on, and records the
 * events their scripts receive. A fixture script's call arrives in ReceivedCall, which appends a
 * copy to the list behind Received and then runs the test's g_OnEvent hook. That list, the hook
 * and the script cache are process-wide, so tests must reset the first two themselves. StateTest
 * owns the states, clips and objects registered with it and takes them down in a fixed order.
 */
#include "AnimationTestSupport.h"

#include "animation/AnimationManager.h"
#include "animation/AnimationState.h"
#include "core/ManagerContext.h"
#include "core/MessageIdentifier.h"
#include "serialize/TransferVisitors.h"
#include "core/GameObjectUtility.h"
#include "core/Transform.h"
#include "core/TransformPath.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoScript.h"
#include "scripting/MonoUtility.h"
#include "settings/TimeManager.h"
#include "support/AnimationWriter.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <algorithm>
#include <cstring>
#include <memory>

IMPLEMENT_CLASS_HAS_INIT(FieldTarget, &FieldTarget::InitializeClass, nullptr)

template <class TransferFunction> void FieldTarget::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(value, "value");
    transfer.Transfer(other, "other");
    transfer.Transfer(flag, "flag");
    // Pads after flag so that count starts on an aligned offset; reading and writing share this
    // function, so the padding applies to both.
    transfer.Align();
    transfer.Transfer(count, "count");
}
IMPLEMENT_OBJECT_SERIALIZE(FieldTarget)

void FieldTarget::InitializeClass() {
    Kelvo::GameObject::RegisterMessageHandler(
        972, kTransformChanged,
        [](void* r, int, MessageData& d) {
            // The receiver arrives as void* and is cast to Object* first, because a direct cast to
            // FieldTarget is right only if both share one address.
            static_cast<FieldTarget*>(static_cast<Object*>(r))->notices.push_back(d.GetData<int>());
        },
        "int");
}

void FieldTarget::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    ++awakes;
}

namespace animationtest {

// Outlives a single test. A lambda that captures locals by reference must be reset to nullptr
// before those locals go, or a later event would call into a dead frame.
std::function<void(const ReceivedEvent&)> g_OnEvent;

namespace {

MonoClass* FixtureClass(const char* name) {
    MonoManager* manager = GetMonoManagerPtr();
    return manager ? manager->GetMonoClass(name, "") : nullptr;
}

// Copies the fields that follow the MonoObject header in memory, so AnimationEventWrapperFields
// must match the managed class in field order and size. A null event yields a null event pointer
// and source -1.
AnimationEventWrapperFields FieldsOf(MonoObject* event) {
    AnimationEventWrapperFields fields = {nullptr, -1};
    if (event)
        std::memcpy(&fields, reinterpret_cast<char*>(event) + sizeof(MonoObject), sizeof(fields));
    return fields;
}

std::vector<std::unique_ptr<MonoScript>>& Scripts() {
    // Allocated once and never deleted, so no MonoScript destructor runs during static destruction
    // at exit.
    static std::vector<std::unique_ptr<MonoScript>>* s_Scripts = new std::vector<std::unique_ptr<MonoScript>>();
    return *s_Scripts;
}

// Finds the script by class name or creates it on first use. Later calls return the same pointer,
// which the cache owns; callers must not delete it.
MonoScript* Script(const char* className) {
    for (const auto& script : Scripts())
        if (script->GetScriptClassName() == className)
            return script.get();
    Scripts().emplace_back(static_cast<MonoScript*>(Object::Produce(MonoScript::GetClassIDStatic())));
    MonoScript* script = Scripts().back().get();
    script->Init("", 0, className, "AnimationScripts.dll", false);
    script->Rebuild(FixtureClass(className), mono_domain_get(), GetMonoManager());
    return script;
}

} // namespace

// Copies strings and values out of the native event before anything else runs, so the record stays
// readable after the event or its clip is gone. The receiver is kept as an instance ID for the
// same reason.
void ReceivedCall(MonoObject* receiver, MonoObject* event) {
    const AnimationEventWrapperFields fields = FieldsOf(event);
    ReceivedEvent r;
    r.receiverID = ExtractInstanceID(receiver);
    r.hadEvent = fields.event != nullptr;
    r.source = fields.source;
    if (fields.event) {
        r.functionName = fields.event->functionName;
        r.data = fields.event->data;
        r.time = fields.event->time;
        r.state = fields.event->stateSender;
    }
    Received().push_back(r);
    // Runs after the record is stored, so the hook already finds it in Received(). It gets the
    // local copy, not the list element, so nested events or a clear of the list cannot invalidate
    // its argument.
    if (g_OnEvent)
        g_OnEvent(r);
}

std::vector<ReceivedEvent>& Received() {
    static std::vector<ReceivedEvent>* s_Received = new std::vector<ReceivedEvent>();
    return *s_Received;
}

std::string ReceivedData() {
    // Events with data D, B and A give "D,B,A". The comma depends on the joined text, not the
    // position, so leading events with empty data leave no trace.
    std::string joined;
    for (const ReceivedEvent& r : Received())
        joined += (joined.empty() ? "" : ",") + r.data;
    return joined;
}

MonoObject* KeptEvent() {
    MonoClass* calls = FixtureClass("EventCalls");
    MonoObject* kept = nullptr;
    if (calls)
        mono_field_static_get_value(mono_class_vtable(mono_domain_get(), calls),
                                    mono_class_get_field_from_name(calls, "s_Kept"), &kept);
    return kept;
}

// False both when the kept wrapper no longer holds a native event and when no wrapper was kept at
// all; check KeptEvent() to tell them apart.
bool KeptEventPointsAtEvent() { return FieldsOf(KeptEvent()).event != nullptr; }

Kelvo::GameObject& MakeObject(const std::string& name, Transform* parent) {
    Kelvo::GameObject& go = CreateGameObject(name, "Transform", nullptr);
    go.Activate();
    if (parent)
        go.QueryComponent<Transform>()->SetParent(parent);
    return go;
}

// Index 0 holds the root and index i + 1 the object for paths[i]. A parent must be listed before
// its children: "Arm/Hand" looks up "Arm" under the root, then creates "Hand" below it.
std::vector<Kelvo::GameObject*> MakeHierarchy(const std::string& rootName, const std::vector<std::string>& paths) {
    std::vector<Kelvo::GameObject*> objects(1, &MakeObject(rootName));
    Transform* root = objects[0]->QueryComponent<Transform>();
    for (const std::string& path : paths) {
        const size_t slash = path.rfind('/');
        Transform* parent = slash == std::string::npos ? root : FindRelativeTransformWithPath(*root, path.substr(0, slash).c_str());
        objects.push_back(&MakeObject(slash == std::string::npos ? path : path.substr(slash + 1), parent));
    }
    return objects;
}

MonoBehaviour* AddScript(Kelvo::GameObject& go, const char* className) {
    MonoBehaviour* b = static_cast<MonoBehaviour*>(Object::Produce(MonoBehaviour::GetClassIDStatic()));
    // Links both directions by hand, the container entry here and the pointer back next. The
    // script is set before AwakeFromLoad so that waking finds the object and its class in place.
    go.GetComponentContainer().push_back(Kelvo::GameObject::ComponentPair(MonoBehaviour::GetClassIDStatic(), b));
    b->SetGameObject(&go);
    b->SetScript(PPtr<MonoScript>(Script(className)), nullptr);
    b->AwakeFromLoad(true);
    return b;
}

void DestroyObjects(std::vector<Kelvo::GameObject*>& objects) {
    // Goes last to first, so with the parent-first order of MakeHierarchy children are deleted
    // before their parents.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it)
        delete *it;
    objects.clear();
}

AnimationClip* MakeClip(float start, float end, const std::vector<std::pair<float, std::string>>& events,
                        const char* function) {
    AnimationClip* clip = static_cast<AnimationClip*>(Object::Produce(AnimationClip::GetClassIDStatic()));
    AnimationCurve curve;
    for (const KeyframeTpl<float>& key : testsupport::FloatKeys({{start, 0.0f}, {end, 1.0f}}))
        curve.AddKey(key);
    // The two keys give the clip its range: MakeClip(0, 2) spans 0 to 2. Without a curve the range
    // would be empty.
    clip->SetCurve("", 4, PPtr<MonoScript>(), "m_Dummy", &curve);
    for (const auto& e : events) {
        AnimationEvent event;
        event.time = e.first;
        event.functionName = function;
        event.data = e.second;
        clip->AddEvent(event);
    }
    return clip;
}

namespace {
template <class T> AnimationCurveTpl<T> TwoKeys(float t0, const T& a, float t1, const T& b) {
    KeyframeTpl<T> k0(t0, a), k1(t1, b);
    for (int c = 0; c < CurveValueTraits<T>::kComponents; ++c) {
        // Using the slope of the connecting line at both keys makes the cubic between them a
        // straight line: values 1 at time 0 and 5 at time 2 give (5 - 1) / (2 - 0) = 2. Keys at
        // the same time get 0 instead of a division by zero.
        const float slope = t1 != t0 ? (CurveComponents(b)[c] - CurveComponents(a)[c]) / (t1 - t0) : 0.0f;
        const_cast<float*>(CurveComponents(k0.outSlope))[c] = slope;
        const_cast<float*>(CurveComponents(k0.inSlope))[c] = slope;
        const_cast<float*>(CurveComponents(k1.outSlope))[c] = slope;
        const_cast<float*>(CurveComponents(k1.inSlope))[c] = slope;
    }
    AnimationCurveTpl<T> curve;
    curve.AddKey(k0);
    curve.AddKey(k1);
    return curve;
}
} // namespace

// Interpolates the four components separately, so values between the keys are generally not of
// unit length.
AnimationCurveQuat QuatCurve(float t0, const Quaternionf& a, float t1, const Quaternionf& b) {
    return TwoKeys(t0, a, t1, b);
}
AnimationCurveVec3 Vec3Curve(float t0, const Vector3f& a, float t1, const Vector3f& b) { return TwoKeys(t0, a, t1, b); }
AnimationCurve LinearCurve(float t0, float a, float t1, float b) { return TwoKeys(t0, a, t1, b); }

AnimationClip* NewClip(const std::string& name) {
    AnimationClip* clip = static_cast<AnimationClip*>(Object::Produce(AnimationClip::GetClassIDStatic()));
    clip->SetName(name);
    return clip;
}

void AddRotation(AnimationClip& clip, const std::string& path, const AnimationCurveQuat& curve) {
    // Appends directly instead of going through SetCurve; adding the same path twice keeps two
    // entries.
    clip.GetRotationCurves().push_back(AnimationClip::QuaternionCurve{path, curve});
}
void AddPosition(AnimationClip& clip, const std::string& path, const AnimationCurveVec3& curve) {
    clip.GetPositionCurves().push_back(AnimationClip::Vector3Curve{path, curve});
}
void AddScale(AnimationClip& clip, const std::string& path, const AnimationCurveVec3& curve) {
    clip.GetScaleCurves().push_back(AnimationClip::Vector3Curve{path, curve});
}
void AddFloat(AnimationClip& clip, const std::string& path, int classID, MonoScript* script,
              const std::string& attribute, const AnimationCurve& curve) {
    AnimationClip::FloatCurve record;
    record.path = path;
    record.attribute = attribute;
    record.classID = classID;
    record.script = PPtr<MonoScript>(script);
    record.curve = curve;
    clip.GetFloatCurves().push_back(record);
}

MonoScript* FixtureScript(const char* className) { return Script(className); }

void StateTest::SetUp() {
    time = new TimeManager();
    // Must be registered before a state is enabled, since SetEnabled reads the current time.
    SetManagerPtrInContext(ManagerContext::kTimeManager, time);
    AnimationState::InitializeClass();
    objects = MakeHierarchy("Animated", {"Child"});
    owner = objects[0]->QueryComponent<Transform>();
}

// States are released while their clips still exist, then clips and objects go. The time manager
// leaves the context before it is deleted, so no dangling pointer stays registered. A test that
// destroys a clip itself must take it out of clips first.
void StateTest::TearDown() {
    for (AnimationState* state : states)
        state->Release();
    for (AnimationClip* clip : clips)
        DestroyObject(clip);
    DestroyObjects(objects);
    SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
    delete time;
}

AnimationState& StateTest::Playing(AnimationClip* clip, int wrapMode) {
    // A clip may already be listed, or be shared by several states; a second entry would destroy
    // it twice in TearDown.
    if (std::find(clips.begin(), clips.end(), clip) == clips.end())
        clips.push_back(clip);
    states.push_back(new AnimationState());
    // Refers to the heap object, not the vector slot, so it stays valid when further calls grow
    // the vector.
    AnimationState& s = *states.back();
    s.Init("Take", clip, 0.0, wrapMode, false);
    // Init leaves the state disabled with weight 0; it needs both this and the weight below before
    // ShouldUse() holds.
    s.SetEnabled(true);
    s.SetWeightTargetImmediate(1, false);
    return s;
}

} // namespace animationtest
