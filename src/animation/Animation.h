#pragma once
// The animation component: plays, cross-fades, blends and queues the clips it knows on its game
// object and the hierarchy below it, by layer and weight. One state per clip is built on demand;
// queued plays run on clones. Each update advances the states, starts queued plays, rebinds and
// re-sorts when asked to, and samples the bound curves into transforms, fields and materials.
#include "animation/AnimationBinder.h"
#include "core/Behaviour.h"
#include "core/LinkedList.h"
#include "core/PPtr.h"

#include <list>
#include <set>
#include <string>
#include <vector>

class AnimationClip;
class AnimationState;
class Transform;

class Animation : public Behaviour {
    REGISTER_DERIVED_CLASS(Animation, Behaviour, 111)
    DECLARE_OBJECT_SERIALIZE()
public:
    typedef std::vector<PPtr<AnimationClip>> Animations;
    typedef std::vector<AnimationState*> AnimationStates;

    // A play waiting in the queue; its state is a clone in the state list.
    struct QueuedAnimation {
        SInt32 playMode;
        SInt32 queueMode;
        float fadeLength;
        AnimationState* state;
    };
    typedef std::list<QueuedAnimation> AnimationQueue;

    // Play modes: without kStopAll only the target's layer is faded or stopped; kQueued asks
    // Play to queue.
    enum { kStopSameLayer = 0, kQueued = 1, kStopAll = 4 };
    // Queue modes: wait for the others to finish, or start at once.
    enum { kCompleteOthers = 0, kPlayNow = 2 };
    // The frame markers that mean the whole clip in AddClip.
    static const int kWholeClipFirst;
    static const int kWholeClipLast;

    static void InitializeClass();
    static void CleanupClass() {}

    Animation();
    ~Animation() override;

    void AwakeFromLoad(bool fromLoad) override;
    void Activate() override;
    void Deactivate(DeactivateOperation operation) override;
    void AddToManager() override;
    void RemoveFromManager() override;

    // ---- Playing ----
    // The default clip's state; false when the default clip is missing or has no state.
    bool Play(int mode);
    // Always true: a missing name is logged.
    bool Play(const std::string& name, int mode);
    void CrossFade(const std::string& name, float fadeLength, int mode);
    void CrossFade(AnimationState& target, float fadeLength, int mode, bool clearQueue);
    void Blend(const std::string& name, float targetWeight, float fadeLength);
    void Blend(AnimationState& target, float targetWeight, float fadeLength);
    // The clone that will play, or null.
    AnimationState* QueueCrossFade(const std::string& name, float fadeLength, int queueMode, int playMode);
    AnimationState* QueueCrossFade(AnimationState& state, float fadeLength, int queueMode, int playMode);
    void Stop();
    // The named state, its clones and their queued plays.
    void Stop(const std::string& name);
    void Stop(AnimationState& state);
    void Rewind();
    void Rewind(const std::string& name);
    void Rewind(AnimationState& state);
    bool IsPlaying();
    // The named state, or a clone of it.
    bool IsPlaying(const std::string& name);
    bool IsPlayingLayer(int layer);
    // The layer's playing states share one normalised time from now on.
    void SyncLayer(int layer);

    // ---- Clips and states ----
    PPtr<AnimationClip> GetClip() const { return m_Animation; }
    void SetClip(PPtr<AnimationClip> clip);
    int GetWrapMode() const { return m_WrapMode; }
    void SetWrapMode(int mode);
    bool GetPlayAutomatically() const { return m_PlayAutomatically; }
    void SetPlayAutomatically(bool play);
    bool GetAnimatePhysics() const { return m_AnimatePhysics; }
    // Moves a linked component to the list of the new value.
    void SetAnimatePhysics(bool animatePhysics);

    // Adds the clip under the name: the clip itself for the whole clip under its own name, a
    // copy (cut to the frames, with a loop frame on request) otherwise.
    void AddClip(AnimationClip& clip, const std::string& name, int firstFrame, int lastFrame, bool addLoopFrame);
    void AddClip(AnimationClip& clip);
    void RemoveClip(AnimationClip& clip);
    void RemoveClip(const std::string& name);
    // Null entries included.
    int GetClipCount() const { return static_cast<int>(m_Animations.size()); }

    AnimationState* GetState(const std::string& name);
    AnimationState* GetState(AnimationClip* clip);
    AnimationState* GetState(AnimationState* state);
    // Builds one state per clip when there are none yet.
    void BuildAnimationStates();
    void ReleaseAnimationStates();
    AnimationState* CloneAnimation(AnimationState* state);
    const AnimationStates& GetStates() const { return m_States; }
    const AnimationQueue& GetQueue() const { return m_Queue; }
    bool IsInManagerList() const { return m_ManagerNode.IsInList(); }

    // ---- Update and culling ----
    // One update to the global time.
    void UpdateAnimation(double globalTime);
    void SyncLayerTime(int layer);
    // From now on the component updates only while a renderer of it is visible.
    void SetUseVisibilityCulling();
    // A renderer became visible or invisible; the first to become visible updates at once.
    void SetVisible(bool visible);
    int GetVisibleRendererCount() const { return m_VisibleRendererCount; }

    // ---- Binding and blending ----
    // Blends the bound curves of the states into their targets (rebinding and sorting first
    // when asked to).
    void Sample();
    void SortAnimationStates();
    void RebuildStateForEverything();
    void CleanupBoundCurves();
    static void DidDestroyObjectNotification(Object* destroyed, void* userData);
    const BoundCurves& GetBoundCurves() const { return m_BoundCurves; }
    const BoundMaterials& GetBoundMaterials() const { return m_BoundMaterials; }
    const std::vector<Transform*>& GetCachedTransforms() const { return m_CachedTransforms; }
    int GetTransformChangeMask() const { return m_TransformChangeMask; }
    int GetDirtyMask() const { return m_DirtyMask; }

private:
    // Releases the state at that place of the list and drops its queued plays.
    void ReleaseStateAt(size_t index);
    void RemoveQueued(AnimationState* state);
    bool IsQueued(const AnimationState* state) const;
    Kelvo::Material* GetInstantiatedMaterial(BoundMaterial& bound);
    void RebuildBoundStateMask();
    static bool HasCurve(const AnimationState& state, size_t curve);
    // Blends curve c from the candidate states whose weight is above minWeight.
    void BlendCurve(size_t c, const float* weights, const UInt8* candidates, float minWeight, Object*& fieldOwner);
    void BlendOptimized();
    void BlendGeneric();
    void BlendAdditive();
    void SendTransformChangedToCachedTransform();

    SInt32 m_WrapMode;
    bool m_PlayAutomatically;
    bool m_AnimatePhysics;
    SInt32 m_VisibleRendererCount;
    std::vector<Transform*> m_CachedTransforms;
    SInt32 m_TransformChangeMask;
    BoundCurves m_BoundCurves;
    BoundMaterials m_BoundMaterials;
    AnimationStates m_States;
    UInt32 m_UsedStateMask;
    SInt32 m_DirtyMask;
    ListNode<Animation*> m_ManagerNode;
    std::set<SInt32> m_SyncedLayers;
    PPtr<AnimationClip> m_Animation;
    Animations m_Animations;
    AnimationQueue m_Queue;
};
