#pragma once
// The playback state of one clip inside an animation component: time, speed, wrap mode, layer,
// blend mode, weight and its fade, the progress through the clip's events and the transforms
// the state may move. States are reference counted: the component holds the first native
// reference, and a state lives on (detached) while script wrappers still count it.
#include "core/LinkedList.h"
#include "core/PPtr.h"
#include "core/Types.h"

#include <map>
#include <memory>
#include <string>
#include <utility>

class AnimationClip;
class Transform;
namespace Kelvo {
class Component;
}

// Shared non-object records with a native count and a count of live script wrappers. The
// record is deleted once both are at most 0.
class RefCounted {
public:
    RefCounted() : m_RefCount(1), m_MonoRefCount(0) {}
    virtual ~RefCounted() {}
    // Runs when the native count reaches 0; the record may still live on for its wrappers.
    virtual void Cleanup() = 0;

    void AddRef() { ++m_RefCount; }
    void Release();
    // The script wrapper side of the counts.
    void MonoAddRef() { ++m_MonoRefCount; }
    void MonoRelease();

    SInt32 GetRefCount() const { return m_RefCount; }
    SInt32 GetMonoRefCount() const { return m_MonoRefCount; }

private:
    SInt32 m_RefCount;
    SInt32 m_MonoRefCount;
};

// The wrap-mode numbers of states, components and clips.
enum WrapMode {
    kWrapModeDefault = 0, // not wrapped: runs past the end
    kWrapModeClamp = 1,
    kWrapModeRepeat = 2,
    kWrapModePingPong = 4,
    kWrapModeClampForever = 8,
};

// t wrapped into the range by the mode. A range of no positive, finite length wraps as mode 8.
float WrapTime(float t, const std::pair<float, float>& range, int mode);

class AnimationState : public RefCounted {
public:
    typedef std::map<PPtr<Transform>, bool> MixingTransforms;
    typedef ListNode<AnimationState*> ClipNode;

    AnimationState();
    ~AnimationState() override;
    void Cleanup() override;

    void Init(const std::string& name, AnimationClip* clip, double globalTime, int wrapMode, bool isClone);

    void SetTime(float t);
    void SetSpeed(float s);
    void SetWrapMode(int mode);
    void SetEnabled(bool enabled);
    bool ShouldUse() const;

    void SetWeightTarget(float target, float length, bool stopWhenFaded);
    void SetWeightTargetImmediate(float weight, bool stopWhenFaded);
    void SetupFadeout(float length) { m_FadeOutLength = length; }
    void Stop();

    // Advances the state to the global time; true when it stopped at the end of a fade.
    bool UpdateAnimationState(double globalTime, Kelvo::Component& owner);
    // Fires the clip's events up to the time in the direction given, from m_EventIndex on.
    void FireEvents(float time, bool forward, Kelvo::Component& owner);

    void AddMixingTransform(Transform& transform, bool recursive);
    bool ShouldMixTransform(Transform& transform) const;

    // The curve table: one clip curve (float, Vector3f or Quaternionf) per bound curve of the
    // component, null where the state has none. A clone shares its parent's table; the table
    // lives as long as any state holding it, so a clone's stays valid after its parent goes.
    void AllocateCurves(int count);
    void SetClonedCurves(AnimationState& parent);
    void CleanupCurves();
    void** GetCurves() const { return m_CurveTable; }
    int GetCurveCount() const { return m_CurveCount; }
    bool OwnsCurveTable() const { return m_OwnsCurveTable; }

    // Brackets one sample of a state that stopped by itself, at its stop time and full weight.
    void SetupUnstoppedState();
    void CleanupUnstoppedState();

    // Refreshes what the states cache of the clip; a null clip detaches them all.
    static void DidModifyAnimationClip(AnimationClip* clip, List<ClipNode>& states);
    // Installs the clip notification.
    static void InitializeClass();

    std::string GetName() const { return m_Name; }
    std::string GetParentName() const { return m_ParentName; }
    void SetName(const std::string& name) { m_Name = name; }
    void SetParentName(const std::string& name) { m_ParentName = name; }
    AnimationClip* GetClip() const { return m_Clip; }

    float GetWeight() const { return m_Weight; }
    void SetWeight(float weight) { m_Weight = weight; }
    float GetWrappedTime() const { return m_WrappedTime; }
    double GetTime() const { return m_Time; }
    double GetLastGlobalTime() const { return m_LastGlobalTime; }
    int GetLayer() const { return m_Layer; }
    void SetLayer(int layer) {
        m_Layer = layer;
        m_DirtyMask |= kRequireSort;
    }
    float GetSpeed() const { return m_Speed; }
    float GetSyncedSpeed() const { return m_SyncedSpeed; }
    // Both speed copies, leaving the event search where it is (SetSpeed restarts it when the
    // direction changes).
    void SetSpeedKeepingEventSearch(float s) { m_Speed = m_SyncedSpeed = s; }
    void SetSyncedSpeed(float speed) { m_SyncedSpeed = speed; }
    float GetStopTime() const { return m_StopTime; }
    float GetFadeOutLength() const { return m_FadeOutLength; }
    float GetTargetWeight() const { return m_TargetWeight; }
    float GetFadeSpeed() const { return m_FadeSpeed; }
    float GetStoppedTime() const { return m_StoppedTime; }
    int GetEventIndex() const { return m_EventIndex; }
    int GetWrapMode() const { return m_WrapMode; }
    int GetBlendMode() const { return m_BlendMode; }
    void SetBlendMode(int mode) { m_BlendMode = mode; }
    int GetDirtyMask() const { return m_DirtyMask; }
    void SetDirtyMask(int mask) { m_DirtyMask = mask; }
    const std::pair<float, float>& GetRange() const { return m_Range; }
    const std::pair<float, float>& GetPlayableRange() const { return m_PlayableRange; }
    const MixingTransforms& GetMixingTransforms() const { return m_MixingTransforms; }

    bool IsFading() const { return m_Fading; }
    bool GetEnabled() const { return m_Enabled; }
    bool GetStopWhenFaded() const { return m_StopWhenFaded; }
    bool GetDestroyWhenStopped() const { return m_DestroyWhenStopped; }
    void SetDestroyWhenStopped(bool destroy) { m_DestroyWhenStopped = destroy; }
    bool GetFadeOutStarted() const { return m_FadeOutStarted; }
    bool IsPendingDestroy() const { return m_PendingDestroy; }
    bool HasEvents() const { return m_HasEvents; }
    bool IsClone() const { return m_IsClone; }

    enum { kRequireRebind = 1, kRequireSort = 2 };

private:
    void ReadClipRanges();

    void** m_CurveTable;
    SInt32 m_CurveCount;
    float m_Weight;
    float m_WrappedTime;
    double m_Time;
    double m_LastGlobalTime;
    SInt32 m_Layer;
    float m_Speed;
    float m_SyncedSpeed;
    float m_StopTime;
    float m_FadeOutLength;
    float m_TargetWeight;
    UInt32 m_Fading : 1;
    UInt32 m_Enabled : 1;
    UInt32 m_StopWhenFaded : 1;
    UInt32 m_DestroyWhenStopped : 1;
    UInt32 m_OwnsCurveTable : 1;
    UInt32 m_FadeOutStarted : 1;
    UInt32 m_PendingDestroy : 1;
    UInt32 m_HasEvents : 1;
    UInt32 m_IsClone : 1;
    SInt32 m_EventIndex;
    SInt32 m_DirtyMask;
    SInt32 m_WrapMode;
    SInt32 m_BlendMode;
    float m_FadeSpeed;
    float m_StoppedTime;
    float m_SavedWeight;
    std::pair<float, float> m_Range;
    std::pair<float, float> m_PlayableRange;
    AnimationClip* m_Clip;
    ClipNode m_ClipNode;
    std::string m_Name;
    std::string m_ParentName;
    MixingTransforms m_MixingTransforms;
    // The owner of the table m_CurveTable points into, shared with clones.
    std::shared_ptr<void*[]> m_CurveTableShare;
};
