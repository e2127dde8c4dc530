/*
 * Runs clip playback for one component by keeping a list of reference-counted states and turning
 * play, blend and queue requests into changes of their weight, enabled flag and time. States are
 * built lazily: the first lookup through GetState creates them from the clip list, and only then
 * can the component be linked into a manager list. UpdateAnimation advances the states, starts
 * queued plays whose layer has gone idle, and then samples. Queued plays run on clones that sit in
 * the same state list, while the queue holds plain pointers to them, so a state must leave both
 * together. Changes to clips, states or bound targets only set bits in m_DirtyMask, and the
 * rebuild of the curves clears the rebind bit.
 */
#include "animation/Animation.h"

#include "animation/AnimationClip.h"
#include "animation/AnimationManager.h"
#include "animation/AnimationState.h"
#include "core/Logging.h"
#include "core/NotificationManager.h"
#include "core/Transform.h"
#include "serialize/SafeBinaryRead.h"
#include "serialize/TransferUtility.h"
#include "serialize/TransferVisitors.h"
#include "settings/TimeManager.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

IMPLEMENT_CLASS_HAS_INIT(Animation, &Animation::InitializeClass, &Animation::CleanupClass)

const int Animation::kWholeClipFirst = INT_MIN;
const int Animation::kWholeClipLast = INT_MAX;

namespace {

// Takes the name twice, so it goes with twice = true in LogNameError.
const char* const kAnimationNotFoundError =
    "The animation state %s could not be played because it couldn't be found!\nPlease attach the an animation clip "
    "with name %s or call this function only for existing animations.";
// Takes the name once, so it goes with twice = false.
const char* const kWrongStateError =
    "The animation state %s could not be played because it is not attached to the animation component!\nYou have to "
    "provide an animation state that is attached to the same animation component.";

// Without a time manager the clock reads 0, so states can still be created.
double CurrentTime() {
    TimeManager* time = GetTimeManagerPtr();
    return time ? time->GetCurTime() : 0.0;
}

// Holds a native reference for a scope: event handlers may release what the update works on.
class HeldState {
public:
    explicit HeldState(AnimationState* state = nullptr) : m_State(state) {
        if (m_State)
            m_State->AddRef();
    }
    ~HeldState() { Reset(nullptr); }
    HeldState(const HeldState&) = delete;
    HeldState& operator=(const HeldState&) = delete;
    void Reset(AnimationState* state) {
        // The new reference is taken before the old one is dropped. Resetting to the state already
        // held goes from one reference to two and back to one; the other order could delete it in
        // between.
        if (state)
            state->AddRef();
        if (m_State)
            m_State->Release();
        m_State = state;
    }
    AnimationState* Get() const { return m_State; }

private:
    AnimationState* m_State;
};

} // namespace

void Animation::InitializeClass() {
    AnimationState::InitializeClass();
    // Stored data that names the field m_PlayFixedFrameRate is read into m_AnimatePhysics, the
    // name Transfer uses.
    SafeBinaryRead::RegisterAllowNameConversion("Animation", "m_PlayFixedFrameRate", "m_AnimatePhysics");
}

// A visible count of -1 means visibility culling is off; 0 or more is a real count of visible
// renderers.
Animation::Animation()
    : m_WrapMode(0), m_PlayAutomatically(true), m_AnimatePhysics(false), m_VisibleRendererCount(-1),
      m_TransformChangeMask(0), m_UsedStateMask(0), m_DirtyMask(0), m_ManagerNode(this) {}

Animation::~Animation() {
    ReleaseAnimationStates();
    CleanupBoundCurves();
}

// ---- Lifecycle ----------------------------------------------------------------------------

void Animation::AwakeFromLoad(bool fromLoad) {
    Super::AwakeFromLoad(fromLoad);
    // Only a real load starts the default clip here. Other awakes pass fromLoad as false and leave
    // the current playback alone.
    if (m_PlayAutomatically && fromLoad && IsActive())
        Play(kStopAll);
}

void Animation::Activate() {
    Super::Activate();
    if (m_PlayAutomatically)
        Play(kStopAll);
}

void Animation::Deactivate(DeactivateOperation operation) {
    Super::Deactivate(operation);
    // A level load keeps what it is about to destroy as it is.
    if (operation != kLevelLoadDeactivate) {
        // With the states gone, the next GetState builds fresh ones from the clip list, so times
        // and weights do not survive a deactivation.
        ReleaseAnimationStates();
        CleanupBoundCurves();
    }
}

// Decides afresh whether the component gets updates, so it can be called again after a change to
// anything it tests. It unlinks first, which makes a repeated call harmless and also moves the
// node when the list to use has changed. A component with no states stays out;
// BuildAnimationStates calls this again once it has some.
void Animation::AddToManager() {
    m_ManagerNode.RemoveNode();
    AnimationManager* manager = GetAnimationManagerPtr();
    if (!manager || !GetEnabled() || m_VisibleRendererCount == 0 || !IsActive() || m_States.empty())
        return;
    if (m_AnimatePhysics)
        manager->GetFixedStepList().push_back(m_ManagerNode);
    else
        manager->GetFrameList().push_back(m_ManagerNode);
}

void Animation::RemoveFromManager() { m_ManagerNode.RemoveNode(); }

// ---- Settings -----------------------------------------------------------------------------

void Animation::SetAnimatePhysics(bool animatePhysics) {
    m_AnimatePhysics = animatePhysics;
    SetDirty();
    // An unlinked component needs nothing now, because AddToManager reads the flag when it links.
    if (m_ManagerNode.IsInList())
        AddToManager();
}

void Animation::SetClip(PPtr<AnimationClip> clip) {
    m_Animation = clip;
    SetDirty();
}

void Animation::SetWrapMode(int mode) {
    m_WrapMode = mode;
    // Overwrites the mode of existing states, queued clones included. States built later take it
    // from m_WrapMode.
    for (AnimationState* state : m_States)
        state->SetWrapMode(mode);
    SetDirty();
}

void Animation::SetPlayAutomatically(bool play) {
    m_PlayAutomatically = play;
    SetDirty();
}

// ---- States -------------------------------------------------------------------------------

void Animation::BuildAnimationStates() {
    // Existing states are kept, so this is cheap to call before each lookup. With states present,
    // a changed clip list must be carried over by AddClip and RemoveClip themselves.
    if (!m_States.empty() || m_Animations.empty())
        return;
    ReleaseAnimationStates();
    m_States.reserve(m_Animations.size());
    const double now = CurrentTime();
    for (const PPtr<AnimationClip>& entry : m_Animations) {
        AnimationClip* clip = entry;
        // Null entries get no state, so the state list can be shorter than the clip list and
        // indices do not match between the two.
        if (!clip)
            continue;
        AnimationState* state = new AnimationState();
        state->Init(clip->GetName(), clip, now, m_WrapMode, false);
        m_States.push_back(state);
    }
    m_DirtyMask |= AnimationState::kRequireRebind;
    // The earlier attempt to link may have been refused because the state list was empty.
    AddToManager();
}

void Animation::ReleaseAnimationStates() {
    // Taken out of the member first: the component holds no state while they go.
    AnimationStates states;
    states.swap(m_States);
    // Queue entries are plain pointers to states of the list, so they are dropped before the
    // references are released.
    m_Queue.clear();
    for (AnimationState* state : states)
        state->Release();
}

bool Animation::IsQueued(const AnimationState* state) const {
    for (const QueuedAnimation& queued : m_Queue)
        if (queued.state == state)
            return true;
    return false;
}

void Animation::RemoveQueued(AnimationState* state) {
    m_Queue.remove_if([state](const QueuedAnimation& q) { return q.state == state; });
}

// Takes the state out of the list and the queue before releasing it, because the release may
// delete it. The index must be in range, and later states move down by one, which callers looping
// over the list have to allow for.
void Animation::ReleaseStateAt(size_t index) {
    AnimationState* state = m_States[index];
    m_States.erase(m_States.begin() + static_cast<std::ptrdiff_t>(index));
    RemoveQueued(state);
    state->Release();
}

// Builds the states on demand and returns the first match. A clone is found only under its own
// suffixed name, not under the name of its source.
AnimationState* Animation::GetState(const std::string& name) {
    BuildAnimationStates();
    for (AnimationState* state : m_States)
        if (state->GetName() == name)
            return state;
    return nullptr;
}

AnimationState* Animation::GetState(AnimationClip* clip) {
    BuildAnimationStates();
    for (AnimationState* state : m_States)
        if (state->GetClip() == clip)
            return state;
    return nullptr;
}

// Tests membership by comparing pointers and never reads through the argument.
AnimationState* Animation::GetState(AnimationState* wanted) {
    BuildAnimationStates();
    for (AnimationState* state : m_States)
        if (state == wanted)
            return state;
    return nullptr;
}

// Adds a second state for the same clip, so a clip can be queued while its own state is still
// playing. The list owns the clone. Since the list grows here, this must not be called while
// iterating over m_States.
AnimationState* Animation::CloneAnimation(AnimationState* state) {
    if (!state || !GetState(state))
        return nullptr;
    AnimationState* clone = new AnimationState();
    const std::string name = state->GetName();
    // A clone of "walk" is named "walk - Queued Clone" and has "walk" as its parent name. The
    // parent name is what Stop and IsPlaying compare for clones.
    clone->Init(name + " - Queued Clone", state->GetClip(), CurrentTime(), state->GetWrapMode(), true);
    clone->SetParentName(name);
    clone->SetLayer(state->GetLayer());
    clone->SetClonedCurves(*state);
    // The curves were taken over from the source, so the clone asks for no rebind. Only its place
    // in the order is new, hence the sort bit alone.
    clone->SetDirtyMask(0);
    m_States.push_back(clone);
    m_DirtyMask |= AnimationState::kRequireSort;
    return clone;
}

// ---- Clips --------------------------------------------------------------------------------

void Animation::AddClip(AnimationClip& clip) {
    AddClip(clip, clip.GetName(), kWholeClipFirst, kWholeClipLast, false);
}

void Animation::AddClip(AnimationClip& clip, const std::string& name, int firstFrame, int lastFrame,
                        bool addLoopFrame) {
    const bool whole = firstFrame == kWholeClipFirst && lastFrame == kWholeClipLast;
    AnimationClip* used = &clip;
    // Only the whole clip under its own name, without a loop frame, is shared. Adding "walk" as
    // "run" makes a full copy with a new name, and adding frames 10 to 20 of "walk" as "walk"
    // makes a cut copy, so the source clip is not altered.
    if (!(whole && !addLoopFrame && clip.GetName() == name)) {
        used = static_cast<AnimationClip*>(Object::Produce(AnimationClip::GetClassIDStatic()));
        CopySerialized(clip, *used);
        // Named after the copy, so that the requested name is the one that stays.
        used->SetName(name);
        if (!(whole && !addLoopFrame))
            ClipAnimation(*used, firstFrame, lastFrame, addLoopFrame);
    }

    // Names act as keys: the first clip of that name is replaced in place and keeps its position,
    // otherwise the clip goes to the end.
    bool replaced = false;
    for (PPtr<AnimationClip>& entry : m_Animations) {
        AnimationClip* existing = entry;
        if (existing && existing->GetName() == name) {
            entry = PPtr<AnimationClip>(used);
            replaced = true;
            break;
        }
    }
    if (!replaced)
        m_Animations.push_back(PPtr<AnimationClip>(used));

    if (m_States.empty())
        return; // built later from the list
    m_DirtyMask |= AnimationState::kRequireRebind;
    // The old state still refers to the replaced clip, so it is released and a new one made. Its
    // playback and any settings made on it are lost.
    for (size_t i = 0; i < m_States.size(); ++i) {
        if (m_States[i]->GetName() == name) {
            ReleaseStateAt(i);
            break;
        }
    }
    AnimationState* state = new AnimationState();
    state->Init(name, used, CurrentTime(), m_WrapMode, false);
    m_States.push_back(state);
}

// Matches by identity, so copies that AddClip made from this clip stay.
void Animation::RemoveClip(AnimationClip& clip) {
    bool removed = false;
    // Runs backwards so that an erase does not shift entries still to be visited.
    for (size_t i = m_Animations.size(); i-- > 0;) {
        if (static_cast<AnimationClip*>(m_Animations[i]) == &clip) {
            m_Animations.erase(m_Animations.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
        }
    }
    if (!removed)
        return;
    // Clones share the clip of their source, so they go as well, and ReleaseStateAt takes their
    // queued plays along.
    for (size_t i = m_States.size(); i-- > 0;)
        if (i < m_States.size() && m_States[i]->GetClip() == &clip)
            ReleaseStateAt(i);
    m_DirtyMask |= AnimationState::kRequireRebind;
}

void Animation::RemoveClip(const std::string& name) {
    bool removed = false;
    for (size_t i = m_Animations.size(); i-- > 0;) {
        AnimationClip* clip = m_Animations[i];
        // Null entries have no name to compare and stay in the list.
        if (clip && clip->GetName() == name) {
            m_Animations.erase(m_Animations.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
        }
    }
    if (!removed)
        return;
    for (size_t i = m_States.size(); i-- > 0;)
        if (i < m_States.size() && m_States[i]->GetName() == name)
            ReleaseStateAt(i);
    m_DirtyMask |= AnimationState::kRequireRebind;
}

// ---- Playing ------------------------------------------------------------------------------

namespace {
void LogNameError(const char* format, const std::string& name, const Object* context, bool twice) {
    // The format's length plus two names plus the terminator is enough for either form, as the
    // replaced %s markers only leave spare room.
    std::string message(std::strlen(format) + 2 * name.size() + 1, '\0');
    const int n = twice ? std::snprintf(message.data(), message.size(), format, name.c_str(), name.c_str())
                        : std::snprintf(message.data(), message.size(), format, name.c_str());
    // Cuts the string to the characters written. A failed format returns a negative count and
    // yields an empty message.
    message.resize(n > 0 ? static_cast<size_t>(n) : 0);
    DebugStringToFile(message, 0, "Animation", __LINE__, kLogError, context);
}
} // namespace

// Looks the state up by clip rather than by name, which also builds the states on the first play.
// A default clip that is not in the clip list has no state and is only warned about.
bool Animation::Play(int mode) {
    AnimationClip* clip = m_Animation;
    if (!clip)
        return false;
    AnimationState* state = GetState(clip);
    if (!state) {
        DebugStringToFile("Default clip could not be found in attached animations list.", 0, "Animation", __LINE__,
                          kLogWarning, this);
        return false;
    }
    if (mode == kQueued)
        QueueCrossFade(*state, 0, kCompleteOthers, kStopSameLayer);
    else
        CrossFade(*state, 0, mode, true);
    return true;
}

bool Animation::Play(const std::string& name, int mode) {
    if (mode == kQueued)
        QueueCrossFade(name, 0, kCompleteOthers, kStopSameLayer);
    else
        CrossFade(name, 0, mode);
    return true;
}

void Animation::CrossFade(const std::string& name, float fadeLength, int mode) {
    if (AnimationState* state = GetState(name))
        CrossFade(*state, fadeLength, mode, true);
    else
        LogNameError(kAnimationNotFoundError, name, this, true);
}

// Raises the target to weight 1 and takes the others in scope to 0. With the target on layer 0,
// mode 0 and a fade of 0.3, another state on layer 0 fades out and one on layer 1 is untouched;
// with kStopAll both fade out. Fades of 0.001 or less switch at once. The target has to be in
// m_States, otherwise the call ends in an error.
void Animation::CrossFade(AnimationState& target, float fadeLength, int mode, bool clearQueue) {
    const bool stopAll = (mode & kStopAll) != 0;
    const int layer = target.GetLayer();
    bool found = false;
    for (AnimationState* state : m_States) {
        if (!stopAll && state->GetLayer() != layer)
            continue;
        // A play still waiting in the queue is not stopped: it would be dropped unplayed.
        if (state != &target && IsQueued(state))
            continue;
        if (state == &target) {
            state->SetEnabled(true);
            if (fadeLength > 0.001f)
                state->SetWeightTarget(1, fadeLength, false);
            else
                state->SetWeightTargetImmediate(1, false);
            state->SetupFadeout(fadeLength);
            found = true;
        } else if (fadeLength > 0.001f) {
            state->SetWeightTarget(0, fadeLength, true);
        } else {
            state->Stop();
            state->SetWeight(0);
        }
    }
    // Waiting plays were passed over above. When a direct play clears the queue, those in scope
    // are stopped and dropped here; UpdateAnimation passes false so that the plays behind the one
    // it starts keep waiting.
    if (clearQueue) {
        for (auto it = m_Queue.begin(); it != m_Queue.end();) {
            if (stopAll || it->state->GetLayer() == layer) {
                it->state->Stop();
                it = m_Queue.erase(it);
            } else {
                ++it;
            }
        }
    }
    if (!found)
        LogNameError(kWrongStateError, target.GetName(), this, false);
}

void Animation::Blend(const std::string& name, float targetWeight, float fadeLength) {
    if (AnimationState* state = GetState(name))
        Blend(*state, targetWeight, fadeLength);
    else
        LogNameError(kAnimationNotFoundError, name, this, true);
}

// Changes the target alone: unlike CrossFade, it leaves other states and the queue as they are, so
// several states can be mixed.
void Animation::Blend(AnimationState& target, float targetWeight, float fadeLength) {
    if (std::find(m_States.begin(), m_States.end(), &target) == m_States.end()) {
        LogNameError(kWrongStateError, target.GetName(), this, false);
        return;
    }
    target.SetEnabled(true);
    target.SetWeightTarget(targetWeight, fadeLength, false);
    target.SetupFadeout(fadeLength);
}

AnimationState* Animation::QueueCrossFade(const std::string& name, float fadeLength, int queueMode, int playMode) {
    if (AnimationState* state = GetState(name))
        return QueueCrossFade(*state, fadeLength, queueMode, playMode);
    LogNameError(kAnimationNotFoundError, name, this, true);
    return nullptr;
}

// Always plays a clone, never the given state, so the original keeps its own time and weight. The
// returned pointer belongs to the state list and goes once the clone has stopped and been removed
// by an update.
AnimationState* Animation::QueueCrossFade(AnimationState& state, float fadeLength, int queueMode, int playMode) {
    AnimationState* clone = CloneAnimation(&state);
    if (!clone) {
        LogNameError(kWrongStateError, state.GetName(), this, false);
        return nullptr;
    }
    clone->SetDestroyWhenStopped(true);
    if (queueMode == kCompleteOthers)
        m_Queue.push_back(QueuedAnimation{playMode, queueMode, fadeLength, clone});
    else
        CrossFade(*clone, fadeLength, playMode, true);
    return clone;
}

void Animation::Stop() {
    // Waiting clones are in this list too, so they are stopped before their queue entries go.
    for (AnimationState* state : m_States)
        state->Stop();
    m_Queue.clear();
}

void Animation::Stop(const std::string& name) {
    for (AnimationState* state : m_States)
        if (state->IsClone() ? state->GetParentName() == name : state->GetName() == name)
            state->Stop();
    // Queued states are clones, so the parent name alone decides.
    m_Queue.remove_if([&name](const QueuedAnimation& q) { return q.state->GetParentName() == name; });
}

void Animation::Stop(AnimationState& state) { state.Stop(); }

void Animation::Rewind() {
    for (AnimationState* state : m_States)
        state->SetTime(0);
}

void Animation::Rewind(const std::string& name) {
    // Avoids building the states just to rewind them, as new ones have not played yet.
    if (m_States.empty())
        return;
    if (AnimationState* state = GetState(name))
        state->SetTime(0);
}

void Animation::Rewind(AnimationState& state) { state.SetTime(0); }

bool Animation::IsPlaying() {
    for (AnimationState* state : m_States)
        if (state->GetEnabled())
            return true;
    return false;
}

bool Animation::IsPlaying(const std::string& name) {
    for (AnimationState* state : m_States) {
        if (!state->GetEnabled())
            continue;
        if (state->IsClone() ? state->GetParentName() == name : state->GetName() == name)
            return true;
    }
    return false;
}

bool Animation::IsPlayingLayer(int layer) {
    for (AnimationState* state : m_States)
        if (state->GetEnabled() && state->GetLayer() == layer)
            return true;
    return false;
}

void Animation::SyncLayer(int layer) { m_SyncedLayers.insert(layer); }

void Animation::SyncLayerTime(int layer) {
    // A state whose clip ends at 0 or before, or nowhere finite, has no normalised time: it is
    // left out of the sums and keeps its own time.
    auto usable = [layer](const AnimationState* s) {
        const float length = s->GetRange().second;
        return s->GetEnabled() && s->GetLayer() == layer && length > 0 && std::isfinite(length);
    };
    float weightSum = 0, speedSum = 0, timeSum = 0;
    for (AnimationState* state : m_States) {
        if (!usable(state))
            continue;
        // Negative weights count as 0, so they cannot pull the mean outside the range of the
        // times.
        const float w = std::max(state->GetWeight(), 0.0f);
        const float length = state->GetRange().second;
        weightSum += w;
        speedSum += w * (state->GetSpeed() / length);
        timeSum += w * static_cast<float>(state->GetTime() / length);
    }
    // Written as a negated comparison so that a NaN sum returns as well. It also prevents dividing
    // by a sum close to 0.
    if (!(weightSum > 0.0001f))
        return;
    const float speed = speedSum / weightSum;
    const float time = timeSum / weightSum;
    for (AnimationState* state : m_States) {
        if (!usable(state))
            continue;
        const float length = state->GetRange().second;
        state->SetSyncedSpeed(speed * length);
        state->SetTime(time * length);
    }
}

// ---- Update and culling -------------------------------------------------------------------

void Animation::UpdateAnimation(double globalTime) {
    // Taken now because the handlers run below may destroy this component, after which its members
    // cannot be read.
    const SInt32 id = GetInstanceID();
    // Done before the states advance, so that they start this step from the shared time.
    for (SInt32 layer : m_SyncedLayers)
        SyncLayerTime(layer);

    int usedBefore = 0;
    bool anyUsed = false;
    HeldState lastStopped;
    for (size_t i = 0; i < m_States.size();) {
        AnimationState* state = m_States[i];
        // Event handlers may release the state, all states or this component.
        HeldState hold(state);
        if (state->ShouldUse())
            ++usedBefore;
        bool stopped = false;
        if (state->GetEnabled())
            stopped = state->UpdateAnimationState(globalTime, *this);
        // The state's results are copied to locals while hold keeps it alive. No member of the
        // component is touched until the lookup by id shows that it still exists.
        const bool pending = state->IsPendingDestroy();
        const bool used = state->ShouldUse();
        const int dirty = state->GetDirtyMask();
        state->SetDirtyMask(0);
        if (Object::IDToPointer(id) != this)
            return; // destroyed by a handler
        // The list may have changed: go on from the state's place, wherever it now is.
        size_t at = i;
        if (at >= m_States.size() || m_States[at] != state) {
            at = 0;
            while (at < m_States.size() && m_States[at] != state)
                ++at;
        }
        if (at == m_States.size()) {
            i = std::min(i, m_States.size());
            continue; // released during its update
        }
        // Clones about to be destroyed do not count, since their pose is not kept.
        if (stopped && !pending)
            lastStopped.Reset(state);
        if (used)
            anyUsed = true;
        m_DirtyMask |= dirty;
        // After a release the next state has moved into this place, so the index stays; otherwise
        // it advances by one.
        if (pending) {
            ReleaseStateAt(at);
            m_DirtyMask |= AnimationState::kRequireSort;
            i = at;
        } else {
            i = at + 1;
        }
    }

    // Queued plays start once their layer, or everything, is idle.
    for (auto it = m_Queue.begin(); it != m_Queue.end();) {
        // A kStopAll play waits for the whole component, others only for their own layer. If two
        // plays wait on one idle layer, the first starts and makes the layer busy, so the second
        // waits for a later update.
        const bool idle = (it->playMode & kStopAll) ? !IsPlaying() : !IsPlayingLayer(it->state->GetLayer());
        if (!idle) {
            ++it;
            continue;
        }
        AnimationState* state = it->state;
        const float fade = it->fadeLength;
        const int mode = it->playMode;
        // Removed before it starts, so it no longer counts as waiting. The iterator stays valid
        // because CrossFade leaves the queue alone when clearQueue is false.
        it = m_Queue.erase(it);
        CrossFade(*state, fade, mode, false);
        anyUsed = true;
    }

    // A state that was alone and stopped by itself is sampled once more at its end.
    AnimationState* last = lastStopped.Get();
    // The last pose is kept only if exactly one state was in use before, none is now and no queued
    // play started. The search of the list is needed because lastStopped keeps the state alive
    // even after a handler has removed it from the component.
    const bool keepLastPose = usedBefore == 1 && !anyUsed && last &&
                              std::find(m_States.begin(), m_States.end(), last) != m_States.end();
    if (keepLastPose)
        last->SetupUnstoppedState();
    if (anyUsed || keepLastPose)
        Sample();
    for (BoundMaterial& material : m_BoundMaterials)
        material.instance = nullptr;
    // Undoes SetupUnstoppedState, which applies to this one sample only.
    if (keepLastPose)
        last->CleanupUnstoppedState();
}

void Animation::SetUseVisibilityCulling() {
    // A second call must not reset a count that is already running.
    if (m_VisibleRendererCount != -1)
        return;
    m_VisibleRendererCount = 0;
    m_ManagerNode.RemoveNode();
}

// From 0, a first visible notice links the component and updates it at once, so it does not appear
// in an old pose. A second one raises the count to 2 without an extra update. When the count falls
// back to 0, AddToManager unlinks it.
void Animation::SetVisible(bool visible) {
    if (m_VisibleRendererCount == -1)
        return;
    // An invisible notice without a visible one must not reach -1, which means culling off.
    if (visible)
        ++m_VisibleRendererCount;
    else if (m_VisibleRendererCount > 0)
        --m_VisibleRendererCount;
    const bool wasLinked = m_ManagerNode.IsInList();
    AddToManager();
    if (!wasLinked && m_ManagerNode.IsInList())
        UpdateAnimation(CurrentTime());
}

// ---- Binding ------------------------------------------------------------------------------

void Animation::RebuildStateForEverything() {
    CurveIDLookup lookup;
    int next = 0;
    for (AnimationState* state : m_States)
        if (AnimationClip* clip = state->GetClip())
            InsertAnimationClipCurveIDs(lookup, *clip, next);

    const bool hadCurves = !m_BoundCurves.empty();
    Transform* root = QueryComponent<Transform>();
    if (root) {
        int changeMask = 0;
        GetAnimationBinder().BindCurves(lookup, *root, m_BoundCurves, m_BoundMaterials, m_CachedTransforms,
                                        changeMask);
        // Without a transform nothing can be bound, so the branch below empties the bound data and
        // the states are given room for 0 curves.
        m_TransformChangeMask = changeMask;
    } else {
        lookup.clear();
        m_BoundCurves.clear();
        m_BoundMaterials.clear();
        m_CachedTransforms.clear();
        m_TransformChangeMask = 0;
    }

    if (NotificationManager* notifications = GetNotificationManagerPtr()) {
        // Observers of the old targets go first, so that none is left on an object no longer
        // bound.
        if (hadCurves)
            notifications->RemoveObserver(Kelvo::kDestroyedComponentNotification, this);
        std::vector<Object*> observed;
        for (const BoundCurve& bound : m_BoundCurves) {
            // Several curves often drive one object, such as its position and rotation, so each
            // target is observed just once.
            if (!bound.targetObject ||
                std::find(observed.begin(), observed.end(), bound.targetObject) != observed.end())
                continue;
            observed.push_back(bound.targetObject);
            notifications->AddObserver(Kelvo::kDestroyedComponentNotification, &Animation::DidDestroyObjectNotification,
                                       this, *bound.targetObject);
        }
    }

    const int count = static_cast<int>(lookup.size());
    for (AnimationState* state : m_States) {
        state->CleanupCurves();
        state->AllocateCurves(count);
        if (AnimationClip* clip = state->GetClip())
            CalculateAnimationClipCurves(lookup, *clip, m_BoundCurves, *state);
    }
    m_UsedStateMask = 0;
    // Only the rebind bit is cleared; a pending sort stays requested.
    m_DirtyMask &= ~AnimationState::kRequireRebind;
}

// Drops the bound data, which holds plain pointers to its targets, and asks for a rebind. With no
// curves bound there are no observers to remove and the call does nothing.
void Animation::CleanupBoundCurves() {
    if (m_BoundCurves.empty())
        return;
    if (NotificationManager* notifications = GetNotificationManagerPtr())
        notifications->RemoveObserver(Kelvo::kDestroyedComponentNotification, this);
    m_BoundCurves.clear();
    m_BoundMaterials.clear();
    m_CachedTransforms.clear();
    m_DirtyMask |= AnimationState::kRequireRebind;
}

// One destroyed target discards all bindings instead of picking out its curves; the rebind bit
// then leads to new ones for the targets that remain.
void Animation::DidDestroyObjectNotification(Object*, void* userData) {
    static_cast<Animation*>(userData)->CleanupBoundCurves();
}

// ---- Stored form --------------------------------------------------------------------------

template <class TransferFunction> void Animation::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_Animation, "m_Animation", kRecordedFlag800);
    transfer.Transfer(m_Animations, "m_Animations", kRecordedFlag800);
    transfer.Transfer(m_WrapMode, "m_WrapMode", kRecordedFlag800);
    transfer.Transfer(m_PlayAutomatically, "m_PlayAutomatically", kRecordedFlag800);
    transfer.Transfer(m_AnimatePhysics, "m_AnimatePhysics");
}
IMPLEMENT_OBJECT_SERIALIZE(Animation)
