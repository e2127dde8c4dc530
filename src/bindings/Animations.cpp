// The custom bodies of the Animations family (src/bindings/manifest/Animations.manifest): clip
// events, float curves, clips, the animation component and its states.
#include "animation/Animation.h"
#include "animation/AnimationClip.h"
#include "animation/AnimationCurve.h"
#include "animation/AnimationCurveUtility.h"
#include "animation/AnimationManager.h"
#include "animation/AnimationState.h"
#include "bindings/BindingBodies.gen.h"
#include "bindings/BindingUtility.h"
#include "core/Logging.h"
#include "core/Transform.h"
#include "scripting/CommonMonoClasses.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoScript.h"
#include "scripting/MonoUtility.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>
#include <mono/metadata/reflection.h>

#include <cstring>
#include <mutex>
#include <set>

// Script calls for animation events, curves, clips, the animation component and its states end in
// these bodies, which turn wrappers and strings into native values, call the native code and wrap
// what comes back. An event wrapper holds a pointer and a source mark; reads go through
// ReadableEvent, changes through WritableEvent, which looks at the mark first. Setting, moving,
// removing and smoothing curve keys call OwnKeys before they write. States reach scripts through
// StateToMono. The set of owned events, under its lock, is shared between calls and decides what
// Destroy may free.
typedef AnimationCurveTpl<float> FloatCurve;
typedef FloatCurve::Keyframe FloatKey;

// Keys cross between managed arrays and the curve with memcpy in both directions, so both sides
// must agree on the stride. With another size, keys after the first would be read from the wrong
// offset; three keys are exactly 48 bytes.
static_assert(sizeof(FloatKey) == 16, "a managed Keyframe is four floats");

namespace {

// A new wrapper of the state (one wrapper count), or null.
MonoObject* StateToMono(AnimationState* state) {
    MonoManager* mono = GetMonoManagerPtr();
    MonoClass* klass = mono ? mono->GetCommonClasses().animationState : nullptr;
    // The null test on the state lets callers pass a lookup's result straight in. Without a Mono
    // manager the class is null too, and the script then gets null.
    if (!state || !klass)
        return nullptr;
    return RefCountedToMonoObjectImpl(state, klass);
}

} // namespace

// ---- KelvoEngine.AnimationEvent ----

namespace {

// The events made by scripts' constructors. Destroy frees only these: a wrapper made for an
// event call points at the caller's event, which is not the wrapper's to free.
std::mutex s_OwnedEventsLock;
// Keyed by address, so Destroy can recognise an owned event without reading through the pointer.
// Touch it only while holding s_OwnedEventsLock.
std::set<AnimationEvent*> s_OwnedEvents;

// Reads the fields that lie directly behind the MonoObject header, so the struct must match the
// managed class's field layout. A null wrapper yields a null event and source 0, which the two
// functions below turn into exceptions.
AnimationEventWrapperFields EventFields(MonoObject* self) {
    AnimationEventWrapperFields fields = {nullptr, 0};
    if (self)
        std::memcpy(&fields, reinterpret_cast<const char*>(self) + sizeof(MonoObject), sizeof(fields));
    return fields;
}

// The wrapper's event; "Animation Event is out of scope" when it has none.
AnimationEvent& ReadableEvent(MonoObject* self) {
    AnimationEvent* event = EventFields(self).event;
    if (!event)
        RaiseNullException(std::string("Animation Event is out of scope"));
    return *event;
}

// The event a setter may change: only a script's own, checked before the pointer.
AnimationEvent& WritableEvent(MonoObject* self) {
    // Source 1 is what the constructor below writes. Any other value is refused, including the 0
    // read from a null wrapper, so a setter on null reports this message and not the out-of-scope
    // one.
    if (EventFields(self).source != 1)
        RaiseMonoException("AnimationEvents sent by an Animation Event callback may not modify the AnimationEvent data");
    return ReadableEvent(self);
}

} // namespace

void AnimationEvent_CUSTOM_AnimationEvent(MonoObject* self) {
    if (!self)
        return;
    AnimationEvent* event = new AnimationEvent();
    {
        std::lock_guard<std::mutex> hold(s_OwnedEventsLock);
        // Registered before the pointer is written into the wrapper, so whenever Destroy can be
        // handed this pointer the set already knows it.
        s_OwnedEvents.insert(event);
    }
    // Pointer and mark are written together over the managed fields. The 1 is what later lets the
    // setters change this event.
    const AnimationEventWrapperFields fields = {event, 1};
    std::memcpy(reinterpret_cast<char*>(self) + sizeof(MonoObject), &fields, sizeof(fields));
}

// The thunk has already taken the pointer out of the wrapper.
void AnimationEvent_CUSTOM_Destroy(AnimationEvent* native) {
    {
        std::lock_guard<std::mutex> hold(s_OwnedEventsLock);
        // Lookup and removal are one step under the lock: erase returns 0 for a pointer that is
        // not in the set, so of two calls with the same pointer just one goes on to the delete.
        if (!s_OwnedEvents.erase(native))
            return;
    }
    // Runs after the lock is released, so the event's destructor does not hold up other threads
    // that make or drop events.
    delete native;
}

MonoString* AnimationEvent_Get_Custom_PropData(MonoObject* self) { return MonoStringNew(ReadableEvent(self).data); }

MonoString* AnimationEvent_Get_Custom_PropFunctionName(MonoObject* self) {
    return MonoStringNew(ReadableEvent(self).functionName);
}

float AnimationEvent_Get_Custom_PropTime(MonoObject* self) { return ReadableEvent(self).time; }

int AnimationEvent_Get_Custom_PropMessageOptions(MonoObject* self) { return ReadableEvent(self).messageOptions; }

void AnimationEvent_Set_Custom_PropData(MonoObject* self, MonoString* value) {
    // The right to write is checked before the string is converted, so a refused call leaves the
    // event as it was and makes no string.
    AnimationEvent& event = WritableEvent(self);
    event.data = MonoStringToCpp(value);
}

void AnimationEvent_Set_Custom_PropFunctionName(MonoObject* self, MonoString* value) {
    AnimationEvent& event = WritableEvent(self);
    event.functionName = MonoStringToCpp(value);
}

void AnimationEvent_Set_Custom_PropTime(MonoObject* self, float value) { WritableEvent(self).time = value; }

void AnimationEvent_Set_Custom_PropMessageOptions(MonoObject* self, int value) {
    WritableEvent(self).messageOptions = value;
}

MonoObject* AnimationEvent_Get_Custom_PropAnimationState(MonoObject* self) {
    // An event that no state sent gives null. Reading the property twice gives two wrappers of the
    // same state, not one shared wrapper.
    return StateToMono(ReadableEvent(self).stateSender);
}

// ---- KelvoEngine.AnimationCurve ----

namespace {

// Keys borrowed from bundle memory become the curve's own before an edit writes to them.
void OwnKeys(FloatCurve& curve) {
    curve.GetKeys().get_vector().turn_managed();
    curve.m_BundleID = 0xFFFFFFFFu;
}

// The array's keys as raw blocks, sorted by time (NaN times last).
void AssignKeys(FloatCurve& curve, MonoArray* keys) {
    // Must come before the resize and the copy, since both write to the key storage.
    OwnKeys(curve);
    const unsigned int count = mono_array_length_safe(keys);
    FloatCurve::KeyframeVector& stored = curve.GetKeys().get_vector();
    stored.resize(count);
    // An empty array has no element 0 whose address could be taken, so the copy is skipped and the
    // curve simply ends up without keys.
    if (count)
        std::memcpy(stored.data(), mono_array_addr_with_size(keys, sizeof(FloatKey), 0), sizeof(FloatKey) * count);
    // The cache is dropped twice: here because the keys under it were replaced, and again below
    // because sorting moves them. Keys given at times 2, 0, 1 are stored as 0, 1, 2, so an index
    // into the script's array need not be the index in the curve.
    curve.InvalidateCache();
    curve.Sort();
    curve.InvalidateCache();
}

// System.IndexOutOfRangeException (empty message) for an index that names no key.
void CheckKeyIndex(const FloatCurve& curve, int index) {
    // With three keys, 0 to 2 pass while -1 and 3 raise. On an empty curve no index passes.
    if (index < 0 || index >= curve.GetKeyCount())
        RaiseOutOfRangeException(std::string());
}

} // namespace

// A new empty curve (constant on both sides) of the managed object's own; the given keys,
// sorted by time, when there are any.
void AnimationCurve_CUSTOM_Init(MonoObject* self, MonoArray* keys) {
    if (!self)
        return;
    FloatCurve* curve = new FloatCurve();
    // The handle is stored before the keys are filled in, so the curve already belongs to its
    // managed object while AssignKeys runs.
    SetHandleField(self, curve);
    if (keys)
        AssignKeys(*curve, keys);
}

// Pairs with the new in Init. Deleting null does nothing, so a managed object that got no curve
// needs no test here.
void AnimationCurve_CUSTOM_Cleanup(FloatCurve* native) { delete native; }

void AnimationCurve_CUSTOM_SetKeys(MonoObject* self, MonoArray* keys) {
    // Replaces the whole key list and merges nothing: old keys are gone even when the new array is
    // shorter.
    AssignKeys(HandleReference<FloatCurve>(self), keys);
}

MonoArray* AnimationCurve_CUSTOM_GetKeys(MonoObject* self) {
    FloatCurve& curve = HandleReference<FloatCurve>(self);
    MonoManager* mono = GetMonoManagerPtr();
    MonoClass* klass = mono ? mono->GetCommonClasses().keyframe : nullptr;
    // Without the keyframe class no typed array can be made. The result is then null, while an
    // empty curve gives an array of length 0.
    if (!klass)
        return nullptr;
    const int count = curve.GetKeyCount();
    MonoArray* array = mono_array_new(mono_domain_get(), klass, static_cast<uintptr_t>(count));
    // One block copy from the first key, which relies on the keys lying next to each other and on
    // the 16-byte size asserted at the top: five keys are 80 bytes. The count test keeps GetKey(0)
    // from being asked of an empty curve. The script receives a copy, so changing the array does
    // not change the curve until it is set again.
    if (array && count)
        std::memcpy(mono_array_addr_with_size(array, sizeof(FloatKey), 0), &curve.GetKey(0),
                    sizeof(FloatKey) * static_cast<size_t>(count));
    return array;
}

int AnimationCurve_Get_Custom_PropLength(MonoObject* self) { return HandleReference<FloatCurve>(self).GetKeyCount(); }

KeyframeTpl<float> AnimationCurve_CUSTOM_GetKey_Internal(MonoObject* self, int index) {
    FloatCurve& curve = HandleReference<FloatCurve>(self);
    CheckKeyIndex(curve, index);
    // Returned by value: a script that edits the key edits its copy and has to hand it back
    // through MoveKey.
    return curve.GetKey(index);
}

float AnimationCurve_CUSTOM_Evaluate(MonoObject* self, float time) {
    return HandleReference<FloatCurve>(self).Evaluate(time);
}

int AnimationCurve_CUSTOM_AddKey(MonoObject* self, float time, float value) {
    // The script gives just a time and a value here, so the helper has to supply the tangents.
    // AddKey_Internal receives a complete key and goes to the curve directly.
    return AddKeySmoothTangents(HandleReference<FloatCurve>(self), time, value);
}

int AnimationCurve_CUSTOM_AddKey_Internal(MonoObject* self, KeyframeTpl<float> key) {
    return HandleReference<FloatCurve>(self).AddKey(key);
}

int AnimationCurve_CUSTOM_MoveKey(MonoObject* self, int index, KeyframeTpl<float> key) {
    FloatCurve& curve = HandleReference<FloatCurve>(self);
    // Checked before OwnKeys, so a refused index leaves the curve untouched, borrowed keys
    // included.
    CheckKeyIndex(curve, index);
    OwnKeys(curve);
    return MoveCurveKey(curve, index, key);
}

void AnimationCurve_CUSTOM_RemoveKey(MonoObject* self, int index) {
    FloatCurve& curve = HandleReference<FloatCurve>(self);
    CheckKeyIndex(curve, index);
    OwnKeys(curve);
    // The iterators are taken after OwnKeys, because taking over the keys may move them to other
    // storage. The range is half-open: for index 2 it runs from 2 up to but not including 3, which
    // is one key.
    curve.RemoveKeys(curve.begin() + index, curve.begin() + index + 1);
}

void AnimationCurve_CUSTOM_SmoothTangents(MonoObject* self, int index, float weight) {
    FloatCurve& curve = HandleReference<FloatCurve>(self);
    CheckKeyIndex(curve, index);
    OwnKeys(curve);
    RecalculateSplineSlope(curve, index, weight);
}

int AnimationCurve_Get_Custom_PropPreWrapMode(MonoObject* self) {
    return HandleReference<FloatCurve>(self).GetPreInfinity();
}

void AnimationCurve_Set_Custom_PropPreWrapMode(MonoObject* self, int value) {
    HandleReference<FloatCurve>(self).SetPreInfinity(value);
}

int AnimationCurve_Get_Custom_PropPostWrapMode(MonoObject* self) {
    return HandleReference<FloatCurve>(self).GetPostInfinity();
}

void AnimationCurve_Set_Custom_PropPostWrapMode(MonoObject* self, int value) {
    HandleReference<FloatCurve>(self).SetPostInfinity(value);
}

// ---- KelvoEngine.AnimationClip ----

void AnimationClip_CUSTOM_AnimationClip(MonoObject* self) {
    if (!self)
        return;
    AnimationClip* clip = static_cast<AnimationClip*>(Object::Produce(AnimationClip::GetClassIDStatic()));
    // When no clip could be produced, the managed object is left unbound instead of being tied to
    // null.
    if (!clip)
        return;
    SetWrappedPtr(self, clip);
}

// The end of the clip's range: the latest key or event time.
float AnimationClip_Get_Custom_PropLength(Reference<AnimationClip> self) { return self->GetRange().second; }

void AnimationClip_CUSTOM_SetCurve(Reference<AnimationClip> self, MonoString* relativePath, MonoReflectionType* type,
                                   MonoString* propertyName, MonoObject* curve) {
    AnimationClip& clip = *self;
    MonoRaiseIfNull(type);
    MonoClass* klass = mono_reflection_type_get_class(type);
    const int classID = GetClassIDFromMonoClass(klass);
    MonoScript* script = nullptr;
    // Script classes share MonoBehaviour's class ID, so the ID alone cannot say which script is
    // meant; the MonoScript passed along settles it. For other classes it stays null.
    if (classID == MonoBehaviour::GetClassIDStatic()) {
        MonoManager* mono = GetMonoManagerPtr();
        script = mono ? mono->FindRuntimeScript(klass) : nullptr;
        // Returns before the clip is touched: a curve stored with the shared class ID alone could
        // not be matched to its script.
        if (!script) {
            DebugStringToFile("The script class couldn't be found", 0, kAnimationsFile, AnimationClip_CUSTOM_SetCurve_Line,
                              kLogError);
            return;
        }
    }
    // A curve wrapper whose curve is gone raises; a null curve removes the curve.
    const FloatCurve* native = curve ? &HandleReference<FloatCurve>(curve) : nullptr;
    clip.SetCurve(MonoStringToCpp(relativePath), classID, PPtr<MonoScript>(script), MonoStringToCpp(propertyName),
                  native);
}

// Copies the event into the clip's time-sorted list; only the scope is checked.
void AnimationClip_CUSTOM_AddEvent(Reference<AnimationClip> self, MonoObject* evt) {
    AnimationClip& clip = *self;
    clip.AddEvent(ReadableEvent(evt));
}

// ---- KelvoEngine.Animation ----

MonoObject* Animation_Get_Custom_PropClip(Reference<Animation> self) { return ObjectToMonoObject(self->GetClip()); }

void Animation_Set_Custom_PropClip(Reference<Animation> self, Reference<AnimationClip> value) {
    Animation& animation = *self;
    // Converted to a PPtr without a dereference, so a null or dead clip raises nothing here and is
    // passed on, whereas a null or dead component raises one line earlier.
    PPtr<AnimationClip> clip = value;
    animation.SetClip(clip);
}

void Animation_CUSTOM_Stop(Reference<Animation> self) { self->Stop(); }

void Animation_CUSTOM_Rewind(Reference<Animation> self) { self->Rewind(); }

void Animation_CUSTOM_Internal_StopByName(Reference<Animation> self, MonoString* name) {
    // Resolving the component in a statement of its own fixes the order: a dead component raises
    // before the name is turned into a string. The other functions here that take a name do the
    // same.
    Animation& animation = *self;
    animation.Stop(MonoStringToCpp(name));
}

void Animation_CUSTOM_Internal_RewindByName(Reference<Animation> self, MonoString* name) {
    Animation& animation = *self;
    animation.Rewind(MonoStringToCpp(name));
}

bool Animation_Get_Custom_PropIsPlaying(Reference<Animation> self) { return self->IsPlaying(); }

bool Animation_CUSTOM_IsPlaying(Reference<Animation> self, MonoString* name) {
    Animation& animation = *self;
    return animation.IsPlaying(MonoStringToCpp(name));
}

// True also for a name no state has (the animation logs it).
bool Animation_CUSTOM_Play(Reference<Animation> self, MonoString* animation, int mode) {
    Animation& component = *self;
    component.Play(MonoStringToCpp(animation), mode);
    return true;
}

// Unlike Play by name, this passes on the component's own answer, so a script can see false.
bool Animation_CUSTOM_PlayDefaultAnimation(Reference<Animation> self, int mode) { return self->Play(mode); }

void Animation_CUSTOM_CrossFade(Reference<Animation> self, MonoString* animation, float fadeLength, int mode) {
    Animation& component = *self;
    component.CrossFade(MonoStringToCpp(animation), fadeLength, mode);
}

void Animation_CUSTOM_Blend(Reference<Animation> self, MonoString* animation, float targetWeight, float fadeLength) {
    Animation& component = *self;
    component.Blend(MonoStringToCpp(animation), targetWeight, fadeLength);
}

MonoObject* Animation_CUSTOM_CrossFadeQueued(Reference<Animation> self, MonoString* animation, float fadeLength,
                                             int queue, int mode) {
    Animation& component = *self;
    // The script gets null when the component hands back no state.
    return StateToMono(component.QueueCrossFade(MonoStringToCpp(animation), fadeLength, queue, mode));
}

MonoObject* Animation_CUSTOM_PlayQueued(Reference<Animation> self, MonoString* animation, int queue, int mode) {
    Animation& component = *self;
    // A queued play is a queued cross-fade with a fade of 0 seconds, so both share one path in the
    // component.
    return StateToMono(component.QueueCrossFade(MonoStringToCpp(animation), 0.0f, queue, mode));
}

// The clip is resolved before the component.
void Animation_CUSTOM_AddClip(Reference<Animation> self, Reference<AnimationClip> clip, MonoString* newName,
                              int firstFrame, int lastFrame, bool addLoopFrame) {
    AnimationClip& source = *clip;
    Animation& animation = *self;
    animation.AddClip(source, MonoStringToCpp(newName), firstFrame, lastFrame, addLoopFrame);
}

void Animation_CUSTOM_RemoveClip(Reference<Animation> self, Reference<AnimationClip> clip) {
    Animation& animation = *self;
    animation.RemoveClip(*clip);
}

void Animation_CUSTOM_RemoveClip2(Reference<Animation> self, MonoString* clipName) {
    Animation& animation = *self;
    animation.RemoveClip(MonoStringToCpp(clipName));
}

MonoObject* Animation_CUSTOM_GetState(Reference<Animation> self, MonoString* name) {
    Animation& animation = *self;
    return StateToMono(animation.GetState(MonoStringToCpp(name)));
}

MonoObject* Animation_CUSTOM_GetStateAtIndex(Reference<Animation> self, int index) {
    Animation& animation = *self;
    // Has to run before GetStates, because the index is checked against the list it leaves behind.
    // GetStateCount does the same, so a loop from 0 up to that count stays in bounds.
    animation.BuildAnimationStates();
    const Animation::AnimationStates& states = animation.GetStates();
    if (index < 0 || index >= static_cast<int>(states.size()))
        RaiseMonoException("Animation State out of bounds!");
    return StateToMono(states[static_cast<size_t>(index)]);
}

int Animation_CUSTOM_GetStateCount(Reference<Animation> self) {
    Animation& animation = *self;
    animation.BuildAnimationStates();
    return static_cast<int>(animation.GetStates().size());
}

// ---- KelvoEngine.AnimationState ----

namespace {
// The clip's length as the state keeps it: the end of the clip's range.
float StateLength(const AnimationState& state) { return state.GetRange().second; }
} // namespace

float AnimationState_Get_Custom_PropTime(MonoObject* self) {
    return static_cast<float>(HandleReference<AnimationState>(self).GetTime());
}

// Divided in double, then rounded: infinity or NaN for a zero length.
float AnimationState_Get_Custom_PropNormalizedTime(MonoObject* self) {
    AnimationState& state = HandleReference<AnimationState>(self);
    return static_cast<float>(state.GetTime() / static_cast<double>(StateLength(state)));
}

void AnimationState_Set_Custom_PropNormalizedTime(MonoObject* self, float value) {
    AnimationState& state = HandleReference<AnimationState>(self);
    // Normalized time 1 is the end of the range: on a clip of 2.5 seconds, 0.5 sets 1.25 seconds.
    // Nothing is wrapped here, so 3 sets 7.5.
    state.SetTime(value * StateLength(state));
}

float AnimationState_Get_Custom_PropNormalizedSpeed(MonoObject* self) {
    AnimationState& state = HandleReference<AnimationState>(self);
    // Expresses speed in clip lengths: speed 1 on a 4-second clip reads 0.25, and setting 0.25
    // gives speed 1 again. A zero length gives infinity, or NaN when the speed is zero too.
    return state.GetSpeed() / StateLength(state);
}

void AnimationState_Set_Custom_PropNormalizedSpeed(MonoObject* self, float value) {
    AnimationState& state = HandleReference<AnimationState>(self);
    state.SetSpeedKeepingEventSearch(value * StateLength(state));
}

float AnimationState_Get_Custom_PropLength(MonoObject* self) {
    return StateLength(HandleReference<AnimationState>(self));
}

void AnimationState_CUSTOM_AddMixingTransform(MonoObject* self, Reference<Transform> mix, bool recursive) {
    AnimationState& state = HandleReference<AnimationState>(self);
    // The state is resolved first and the transform is dereferenced in the call, so either one
    // raises before any mixing is added.
    state.AddMixingTransform(*mix, recursive);
}
