/*
 * Plays one clip over time: an update advances a state's time, wraps it into the clip's range,
 * fires the events passed on the way and moves the weight along its fade, which may stop the
 * state. m_Time runs on unwrapped, while m_WrappedTime is the position inside the clip.
 * m_EventIndex carries the event search from call to call: 0 or more is the next event, -1 asks
 * for a new search, -2 means none is left. Clip edits and destruction reach the states through the
 * callback that InitializeClass installs.
 */
#include "animation/AnimationState.h"

#include "animation/AnimationClip.h"
#include "animation/AnimationCurve.h"
#include "animation/AnimationManager.h"
#include "core/GameObject.h"
#include "core/Logging.h"
#include "core/Transform.h"
#include "core/math/FloatConversion.h"
#include "settings/TimeManager.h"

#include <cmath>
#include <limits>

// Cleanup can run while wrappers still count the record, so the delete has its own test of both
// counts. A caller without another reference must not touch the record afterwards.
void RefCounted::Release() {
    --m_RefCount;
    if (m_RefCount <= 0)
        Cleanup();
    if (m_MonoRefCount <= 0 && m_RefCount <= 0)
        delete this;
}

// No Cleanup here: the native count starts at 1, so if it is down to 0, Release has already run
// it.
void RefCounted::MonoRelease() {
    --m_MonoRefCount;
    if (m_MonoRefCount <= 0 && m_RefCount <= 0)
        delete this;
}

namespace {

// A range of one instant (one-key curves, one event) or none at all (an empty clip) cannot be
// repeated or bounced: it is clamped, whatever the mode.
bool IsDegenerate(const std::pair<float, float>& range) {
    const float length = range.second - range.first;
    // The ping-pong branch of UpdateAnimationState divides by this length, so zero has to be
    // caught here.
    return !(length > 0.0f) || !std::isfinite(length);
}

int EffectiveWrapMode(int mode, const std::pair<float, float>& range) {
    return IsDegenerate(range) ? kWrapModeClampForever : mode;
}

// Keeps a record alive across calls that may release it.
class HeldReference {
public:
    // With one native reference outstanding, a release inside the held scope takes the count from
    // 2 to 1, not to 0, so Cleanup and the delete wait for the destructor.
    explicit HeldReference(RefCounted& record) : m_Record(record) { m_Record.AddRef(); }
    ~HeldReference() { m_Record.Release(); }
    // A copy would release a reference it never took.
    HeldReference(const HeldReference&) = delete;
    HeldReference& operator=(const HeldReference&) = delete;

private:
    RefCounted& m_Record;
};

} // namespace

// Times inside the range, both ends included, come back unchanged, so repeat leaves t == end at
// the end. For the range 1 to 3 and t = 4.5, repeat gives 1 + Repeat(3.5, 2) = 2.5, ping-pong
// gives 1 + 0.5 = 1.5 and both clamp modes give 3.
float WrapTime(float t, const std::pair<float, float>& range, int mode) {
    mode = EffectiveWrapMode(mode, range);
    const float start = range.first, end = range.second;
    if (t > end) {
        switch (mode) {
        case kWrapModeRepeat: return start + Repeat(t - start, end - start);
        case kWrapModeClamp:
        case kWrapModeClampForever: return end;
        case kWrapModePingPong: return start + PingPong(t - start, end - start);
        default: return t;
        }
    }
    if (t < start) {
        switch (mode) {
        case kWrapModeRepeat: return start + Repeat(t - start, end - start);
        case kWrapModeClamp:
        case kWrapModeClampForever: return start;
        case kWrapModePingPong: return start + PingPong(t - start, end - start);
        default: return t;
        }
    }
    return t;
}

// The range 0 to 0 counts as degenerate, so a state that never gets a clip wraps every time to 0.
AnimationState::AnimationState()
    : m_CurveTable(nullptr), m_CurveCount(0), m_Weight(0), m_WrappedTime(0), m_Time(0), m_LastGlobalTime(0),
      m_Layer(0), m_Speed(1), m_SyncedSpeed(1), m_StopTime(0), m_FadeOutLength(0), m_TargetWeight(0), m_Fading(0),
      m_Enabled(0), m_StopWhenFaded(0), m_DestroyWhenStopped(0), m_OwnsCurveTable(0), m_FadeOutStarted(0),
      m_PendingDestroy(0), m_HasEvents(0), m_IsClone(0), m_EventIndex(-1), m_DirtyMask(0), m_WrapMode(0),
      m_BlendMode(0), m_FadeSpeed(0), m_StoppedTime(0), m_SavedWeight(0), m_Range(0.0f, 0.0f),
      m_PlayableRange(0.0f, 0.0f), m_Clip(nullptr), m_ClipNode(this) {}

AnimationState::~AnimationState() {}

// Leaves a detached state for any wrappers that remain. Taking the node out of the clip's list
// ends the notifications, which would otherwise reach a state that is about to be deleted.
void AnimationState::Cleanup() {
    m_Clip = nullptr;
    m_MixingTransforms.clear();
    m_Name.clear();
    CleanupCurves();
    m_ClipNode.RemoveNode();
}

// Needs a non-null m_Clip.
void AnimationState::ReadClipRanges() {
    m_Range = m_Clip->GetRange();
    m_PlayableRange = m_Clip->GetPlayableRange();
    m_HasEvents = !m_Clip->GetEvents().empty();
}

// The order matters: the ranges are read first because SetWrapMode takes the stop time from them,
// and SetTime then wraps by both the range and the mode. A null clip leaves the name and the
// ranges as they were.
void AnimationState::Init(const std::string& name, AnimationClip* clip, double globalTime, int wrapMode,
                          bool isClone) {
    m_IsClone = isClone;
    m_HasEvents = false;
    m_Clip = clip;
    if (clip) {
        ReadClipRanges();
        // Membership in this list is what lets DidModifyAnimationClip find the state.
        clip->GetAnimationStates().push_back(m_ClipNode);
        m_Name = name;
    }
    m_Fading = false;
    m_StopWhenFaded = false;
    m_FadeOutStarted = false;
    m_DestroyWhenStopped = false;
    m_PendingDestroy = false;
    m_BlendMode = 0;
    m_Weight = 0;
    m_FadeOutLength = 0;
    m_WrappedTime = 0;
    m_EventIndex = -1;
    SetWrapMode(wrapMode);
    SetTime(0);
    m_Enabled = false;
    m_LastGlobalTime = globalTime;
    m_Layer = 0;
    m_Speed = m_SyncedSpeed = 1;
    m_DirtyMask = kRequireRebind | kRequireSort;
}

// The event index belonged to the old position, so the next firing searches from the new one.
void AnimationState::SetTime(float t) {
    m_Time = t;
    m_WrappedTime = WrapTime(t, m_Range, m_WrapMode);
    m_EventIndex = -1;
}

// The index points to the next event in the play direction. With events at 0.2 and 0.8 and the
// time at 0.5, it is 1 going forward but must be 0 going backward.
void AnimationState::SetSpeed(float s) {
    if ((s > 0) != (m_Speed > 0))
        m_EventIndex = -1; // the play direction changes: search again
    m_Speed = m_SyncedSpeed = s;
}

// An infinite stop time keeps the automatic fade-out in UpdateAnimationState from starting, so
// these modes run until something else stops them.
void AnimationState::SetWrapMode(int mode) {
    m_WrapMode = mode;
    switch (mode) {
    case kWrapModeDefault: m_StopTime = m_PlayableRange.second; break;
    case kWrapModeClamp: m_StopTime = m_Range.second; break;
    case kWrapModeRepeat:
    case kWrapModePingPong:
    case kWrapModeClampForever: m_StopTime = std::numeric_limits<float>::infinity(); break;
    default: m_StopTime = m_PlayableRange.second; break; // an unknown mode behaves like 0
    }
}

// Only the change from off to on resets the clock. A state disabled at 10 s and enabled at 60 s
// would otherwise advance by 50 s at once.
void AnimationState::SetEnabled(bool enabled) {
    if (enabled && !m_Enabled)
        if (TimeManager* time = GetTimeManagerPtr())
            m_LastGlobalTime = time->GetCurTime(); // the first update does not jump
    m_Enabled = enabled;
}

bool AnimationState::ShouldUse() const { return m_Clip && m_Enabled && m_Weight > 0.0001f; }

void AnimationState::SetWeightTarget(float target, float length, bool stopWhenFaded) {
    // Weight per second. From 0.2 to 1 over 0.4 s is 2 per second; a length of 0.001 or less
    // covers the whole distance in a millisecond.
    const float speed = length > 0.001f ? (target - m_Weight) / length : 1000.0f * (target - m_Weight);
    // A faster fade already heading for the same target is kept, so asking again with a longer
    // length does not slow it down.
    const bool keepRunning =
        m_Fading && std::fabs(m_TargetWeight - target) < 0.0001f && std::fabs(m_FadeSpeed) > std::fabs(speed);
    if (!keepRunning)
        m_FadeSpeed = speed;
    if (std::fabs(m_FadeSpeed) < 0.0001f)
        m_FadeSpeed = 1000.0f; // already at the target: end in the next update
    m_TargetWeight = target;
    m_Fading = true;
    m_StopWhenFaded = stopWhenFaded;
    m_FadeOutStarted = false;
}

void AnimationState::SetWeightTargetImmediate(float weight, bool stopWhenFaded) {
    m_Weight = weight;
    m_StopWhenFaded = stopWhenFaded;
    m_Fading = false;
    m_FadeOutStarted = false;
}

// SetTime(0) also rewrites m_WrappedTime, so a caller that needs the stopping position must save
// it first. Destruction is only flagged here.
void AnimationState::Stop() {
    if (m_DestroyWhenStopped)
        m_PendingDestroy = true;
    m_Enabled = false;
    SetTime(0);
    m_Fading = false;
    m_StopWhenFaded = false;
}

bool AnimationState::UpdateAnimationState(double globalTime, Kelvo::Component& owner) {
    if (!m_Clip) {
        DebugStringToFile("AnimationClip has been removed. But Animation state is still running.", 0,
                          "AnimationState", __LINE__, kLogError, owner.GetGameObjectPtr());
        return false;
    }
    // Event handlers may release this state; it stays alive until the update is done.
    HeldReference hold(*this);

    // Subtracted as doubles and narrowed afterwards, so small steps stay exact when the global
    // time is large.
    const float dt = static_cast<float>(globalTime - m_LastGlobalTime);
    m_LastGlobalTime = globalTime;

    const float step = dt * m_SyncedSpeed;
    const double oldTime = m_Time;
    m_Time = oldTime + step;
    float wrapped = m_WrappedTime + step;
    const float start = m_Range.first, end = m_Range.second, length = end - start;
    const int mode = EffectiveWrapMode(m_WrapMode, m_Range);
    // Read once, since handlers can change the flag midway; FireEvents checks the clip again
    // itself.
    const bool events = m_HasEvents;

    if (mode == kWrapModePingPong) {
        wrapped = start + PingPong(static_cast<float>(m_Time) - start, length);
        if (events) {
            // Odd cycles play against the sign of the speed. Over the range 0 to 2 at speed 1, a
            // step from 1.9 to 2.1 moves from cycle 0 to cycle 1: events fire forward up to 2,
            // then backward from the last one down to 1.9.
            const int cycleOld = FloorfToInt(static_cast<float>(oldTime / length));
            const int cycleNew = FloorfToInt(static_cast<float>(m_Time / length));
            const bool forward = (m_SyncedSpeed >= 0) != ((cycleNew & 1) != 0);
            if (cycleOld == cycleNew) {
                FireEvents(wrapped, forward, owner);
            } else if (forward) { // bounced at the start
                FireEvents(start, false, owner);
                m_EventIndex = 0;
                FireEvents(wrapped, true, owner);
            } else { // bounced at the end
                FireEvents(end, true, owner);
                m_EventIndex = m_Clip ? static_cast<SInt32>(m_Clip->GetEvents().size()) - 1 : -2;
                FireEvents(wrapped, false, owner);
            }
        }
    } else if (wrapped > end) {
        if (mode == kWrapModeRepeat) {
            // Over the range 0 to 1, a step from 0.9 to 1.1 fires the events up to 1, then starts
            // again at event 0 and fires up to 0.1.
            wrapped = start + Repeat(static_cast<float>(m_Time) - start, length);
            if (events) {
                FireEvents(end, true, owner);
                m_EventIndex = 0;
                FireEvents(wrapped, true, owner);
            }
        } else {
            if (mode == kWrapModeClamp || mode == kWrapModeClampForever)
                wrapped = end;
            if (events) {
                FireEvents(end, true, owner);
                // In the default mode the time keeps growing past the end and later updates come
                // through here again; -2 keeps them from firing anything.
                m_EventIndex = -2;
            }
        }
    } else if (wrapped < start) {
        if (mode == kWrapModeRepeat) {
            wrapped = start + Repeat(static_cast<float>(m_Time) - start, length);
            if (events) {
                FireEvents(start, false, owner);
                // The clip is tested again because a handler in the call above may have destroyed
                // it.
                m_EventIndex = m_Clip ? static_cast<SInt32>(m_Clip->GetEvents().size()) - 1 : -2;
                FireEvents(wrapped, false, owner);
            }
        } else {
            if (mode == kWrapModeClamp || mode == kWrapModeClampForever)
                wrapped = start;
            if (events) {
                FireEvents(start, false, owner);
                m_EventIndex = -2;
            }
        }
    } else if (events) {
        FireEvents(wrapped, m_SyncedSpeed >= 0, owner);
    }
    m_WrappedTime = wrapped;

    // With a stop time of 2 and a fade of 0.5, the fade-out starts once the time passes 1.5. With
    // length 0 it starts past the stop time and, from weight 1, ends in the same update if dt is
    // over 0.001.
    if (m_Time > m_StopTime - m_FadeOutLength && !m_FadeOutStarted) {
        SetWeightTarget(0, m_FadeOutLength, true);
        // Set after the call, because SetWeightTarget clears it; otherwise the fade would be
        // started anew in each update.
        m_FadeOutStarted = true;
    }

    if (m_Fading) {
        m_Weight += dt * m_FadeSpeed; // fades run on the unscaled global time
        const bool passed = m_FadeSpeed > 0 ? m_Weight > m_TargetWeight : m_Weight < m_TargetWeight;
        if (passed) {
            m_Weight = m_TargetWeight;
            m_Fading = false;
            m_FadeOutStarted = false;
            if (m_StopWhenFaded) {
                // Saved before Stop resets the time; SetupUnstoppedState uses it to sample the
                // final pose.
                m_StoppedTime = m_WrappedTime;
                Stop();
                return true;
            }
        }
    }
    return false;
}

// A new search relies on events sorted by time. Searching forward at 0.3 with events at 0.2 and
// 0.5 picks the second, which fires only when a call reaches 0.5; the one at 0.2 is passed over.
void AnimationState::FireEvents(float time, bool forward, Kelvo::Component& owner) {
    if (!m_Clip)
        return;
    HeldReference hold(*this);
    const SInt32 ownerID = owner.GetInstanceID();
    if (m_EventIndex == -1) {
        const AnimationClip::Events& events = m_Clip->GetEvents();
        const SInt32 count = static_cast<SInt32>(events.size());
        m_EventIndex = -2;
        if (forward) {
            for (SInt32 i = 0; i < count; ++i)
                if (events[i].time >= time) {
                    m_EventIndex = i;
                    break;
                }
        } else {
            for (SInt32 i = count - 1; i >= 0; --i)
                if (events[i].time <= time) {
                    m_EventIndex = i;
                    break;
                }
        }
    }
    // A handler may edit the clip's events, destroy the clip, release this state or destroy
    // the owner: the list, the clip and the owner are looked at again before every event.
    while (m_Clip && m_EventIndex >= 0 && m_EventIndex < static_cast<SInt32>(m_Clip->GetEvents().size())) {
        // Looked up by ID and compared by address, so a destroyed owner is never dereferenced
        // here.
        if (Object::IDToPointer(ownerID) != &owner)
            return;
        const AnimationEvent& event = m_Clip->GetEvents()[m_EventIndex];
        if (forward ? event.time > time : event.time < time)
            return;
        // The event reference may dangle once the handler has run, so only the index is used after
        // the call.
        const SInt32 fired = m_EventIndex;
        FireEvent(event, this, owner);
        // A handler that set the time or the speed restarted the search; leave it to the next
        // firing.
        if (m_EventIndex != fired)
            return;
        m_EventIndex += forward ? 1 : -1;
    }
}

// A transform already in the map keeps its first recursive flag, as insert does not overwrite.
void AnimationState::AddMixingTransform(Transform& transform, bool recursive) {
    m_MixingTransforms.insert(std::make_pair(PPtr<Transform>(&transform), recursive));
    m_DirtyMask |= kRequireRebind;
}

// An empty map means no restriction. A recursive entry admits its transform and everything below
// it, and is passed over once that transform is gone; the others match by instance ID alone.
bool AnimationState::ShouldMixTransform(Transform& transform) const {
    if (m_MixingTransforms.empty())
        return true;
    for (const auto& entry : m_MixingTransforms) {
        if (entry.second) {
            const Transform* mix = entry.first;
            if (mix && IsChildOrSameTransform(transform, *mix))
                return true;
        } else if (entry.first.GetInstanceID() == transform.GetInstanceID()) {
            return true;
        }
    }
    return false;
}

void AnimationState::AllocateCurves(int count) {
    // make_shared value-initializes the array, so each entry starts as null. Clones made earlier
    // keep the previous table through their own share.
    m_CurveTableShare = std::make_shared<void*[]>(static_cast<size_t>(count > 0 ? count : 0));
    m_CurveTable = m_CurveTableShare.get();
    m_CurveCount = count;
    m_OwnsCurveTable = true;
}

void AnimationState::SetClonedCurves(AnimationState& parent) {
    m_CurveTableShare = parent.m_CurveTableShare;
    m_CurveTable = parent.m_CurveTable;
    m_CurveCount = parent.m_CurveCount;
    m_OwnsCurveTable = false;
}

// Gives up this state's share only. The count keeps its value, so test the table pointer to see
// whether there is a table.
void AnimationState::CleanupCurves() {
    m_CurveTableShare.reset();
    m_CurveTable = nullptr;
}

// Must be paired with CleanupUnstoppedState: the second swap puts both times back. m_Enabled is
// set directly so that the global time of the last update stays untouched.
void AnimationState::SetupUnstoppedState() {
    std::swap(m_WrappedTime, m_StoppedTime);
    m_SavedWeight = m_Weight;
    m_Weight = 1;
    m_Enabled = true;
}

void AnimationState::CleanupUnstoppedState() {
    std::swap(m_WrappedTime, m_StoppedTime);
    m_Weight = m_SavedWeight;
    m_Enabled = false;
}

// The curve tables point into the clip, so any change asks for a rebind. The list is cleared only
// after the loop, which is still walking its nodes.
void AnimationState::DidModifyAnimationClip(AnimationClip* clip, List<ClipNode>& states) {
    for (ClipNode& node : states) {
        AnimationState& state = *node.GetData();
        if (!clip) {
            state.m_Clip = nullptr;
            state.m_HasEvents = false;
        } else {
            state.ReadClipRanges();
        }
        state.m_DirtyMask |= kRequireRebind;
    }
    if (!clip)
        states.clear();
}

void AnimationState::InitializeClass() { AnimationClip::SetDidModifyClipCallback(&AnimationState::DidModifyAnimationClip); }
