#pragma once
// The animation clip asset: compound rotation, position and scale curves of transforms,
// addressed by the transform's path below the animated object; float curves of every other
// animated value, addressed by path, component class, script and property; the source's sample
// rate; and events sorted by time. The states that play a clip link themselves into it, and the
// clip tells them through one process-wide notification whenever its curves, events or range may
// have changed, and when it goes.
#include "animation/AnimationCurve.h"
#include "core/LinkedList.h"
#include "core/NamedObject.h"
#include "core/PPtr.h"
#include "scripting/MonoManager.h"

#include <string>
#include <utility>
#include <vector>

class AnimationState;
class MonoScript;

struct AnimationEvent {
    float time = 0.0f;
    std::string functionName;
    std::string data;
    int messageOptions = 0;
    AnimationState* stateSender = nullptr; // the state firing the event, while it fires

    friend bool operator<(const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; }
    KELVO_DECLARE_SERIALIZE("AnimationEvent")
};

class AnimationClip : public NamedObject {
    REGISTER_DERIVED_CLASS(AnimationClip, NamedObject, 74)
    DECLARE_OBJECT_SERIALIZE()
public:
    struct QuaternionCurve {
        std::string path;
        AnimationCurveQuat curve;
        KELVO_DECLARE_SERIALIZE("QuaternionCurve")
    };
    struct Vector3Curve {
        std::string path;
        AnimationCurveVec3 curve;
        KELVO_DECLARE_SERIALIZE("Vector3Curve")
    };
    struct FloatCurve {
        std::string path;
        std::string attribute;
        int classID = 0;
        PPtr<MonoScript> script;
        AnimationCurve curve;
        KELVO_DECLARE_SERIALIZE("FloatCurve")
    };
    typedef std::vector<QuaternionCurve> QuaternionCurves;
    typedef std::vector<Vector3Curve> Vector3Curves;
    typedef std::vector<FloatCurve> FloatCurves;
    typedef std::vector<AnimationEvent> Events;
    typedef List<ListNode<AnimationState*>> AnimationStateList;
    // Called after every change with the clip and its states; with a null clip when it goes.
    typedef void DidModifyClipCallback(AnimationClip* clip, AnimationStateList& states);

    AnimationClip();
    ~AnimationClip() override;

    void AwakeFromLoad(bool awakeFromLoad) override;

    // Sets (curve given) or removes (null) one animated value.
    void SetCurve(const std::string& path, int classID, PPtr<MonoScript> script,
                  const std::string& attribute, const AnimationCurve* curve);
    void ClearCurves();
    // The keys of every curve viewed in bundle memory that meets [begin, begin + size) become
    // the clip's own; true when some did.
    bool OwnKeysBorrowedFrom(const void* begin, size_t size);
    // Before the events of the same time.
    void AddEvent(const AnimationEvent& event);
    void EnsureQuaternionContinuity();

    std::pair<float, float> GetRange() const;
    std::pair<float, float> GetPlayableRange() const;
    // Whether any curve's keys lie in that bundle.
    bool BelongsToBundle(UInt32 bundleID) const;

    float GetSampleRate() const { return m_SampleRate; }
    void SetSampleRate(float rate) { m_SampleRate = rate; }
    QuaternionCurves& GetRotationCurves() { return m_RotationCurves; }
    Vector3Curves& GetPositionCurves() { return m_PositionCurves; }
    Vector3Curves& GetScaleCurves() { return m_ScaleCurves; }
    FloatCurves& GetFloatCurves() { return m_FloatCurves; }
    const QuaternionCurves& GetRotationCurves() const { return m_RotationCurves; }
    const Vector3Curves& GetPositionCurves() const { return m_PositionCurves; }
    const Vector3Curves& GetScaleCurves() const { return m_ScaleCurves; }
    const FloatCurves& GetFloatCurves() const { return m_FloatCurves; }
    const Events& GetEvents() const { return m_Events; }
    Events& GetEvents() { return m_Events; }
    AnimationStateList& GetAnimationStates() { return m_AnimationStates; }

    static void SetDidModifyClipCallback(DidModifyClipCallback* callback);
    static DidModifyClipCallback* GetDidModifyClipCallback();

private:
    void NotifyDidModify();
    std::pair<float, float> UniteRanges(bool playable) const;

    AnimationStateList m_AnimationStates;
    float m_SampleRate;
    QuaternionCurves m_RotationCurves;
    Vector3Curves m_PositionCurves;
    Vector3Curves m_ScaleCurves;
    FloatCurves m_FloatCurves;
    Events m_Events;
};

// Cuts every curve of the clip to the frames (in either order), with constant extrapolation,
// and with addLoopFrame a key that closes the loop.
void ClipAnimation(AnimationClip& clip, int firstFrame, int lastFrame, bool addLoopFrame);
