/*
 * Declares a clock with separate records for frame time and fixed-step time, and a copy of the one
 * in force. GetCurTime and the delta getters read the copy, so the same call gives fixed time
 * inside a simulation step and frame time outside it.
 */
#pragma once
// The engine's clock: frame time with its clamps, the time scale, an optional capture rate, and
// the fixed-rate steps of the simulation.
#include "core/GameManager.h"

class TimeManager : public GlobalGameManager {
    REGISTER_DERIVED_CLASS(TimeManager, GlobalGameManager, 5)
    DECLARE_OBJECT_SERIALIZE()
public:
    struct TimeHolder {
        // Times are double so that small steps still register after a long run; the deltas are
        // small enough for float.
        double m_Time;
        double m_LastTime;
        float m_Delta;
        float m_SmoothDelta;
        float m_InvDelta;
    };

    TimeManager();
    ~TimeManager() override;
    void AwakeFromLoad(bool awakeFromLoad) override;
    virtual void Update();

    void ResetTime();
    bool StepFixedTime();
    void SetTime(double t);
    void SetFixedDeltaTime(float d);
    void SetTimeScale(float s);
    void DidFinishLoadingLevel();
    double GetRealtime() const;

    double GetCurTime() const { return m_ActiveHolder.m_Time; }
    double GetTimeSinceLevelLoad() const { return m_ActiveHolder.m_Time + m_LevelLoadOffset; }
    float GetDeltaTime() const { return m_ActiveHolder.m_Delta; }
    float GetSmoothDeltaTime() const { return m_ActiveHolder.m_SmoothDelta; }
    float GetInvDeltaTime() const { return m_ActiveHolder.m_InvDelta; }
    double GetFixedTime() const { return m_FixedHolder.m_Time; }
    float GetFixedDeltaTime() const { return m_FixedHolder.m_Delta; }
    float GetTimeScale() const { return m_ActiveTimeScale; }
    int GetFrameCount() const { return m_FrameCount; }
    int GetRenderedFrameCount() const { return m_RenderedFrameCount; }
    bool IsInsideFixedStep() const { return m_InsideFixedStep; }
    // Updates per second of game time while capturing; 0 or less follows the real clock.
    int m_CaptureFramerate;

    static void CalcSmoothDeltaTime(TimeHolder& holder);
    static float CalcInvDeltaTime(float delta);

private:
    TimeHolder m_FixedHolder;
    TimeHolder m_FrameHolder;
    // A copy, not a reference: changes to the other two holders show here only after the next
    // assignment.
    TimeHolder m_ActiveHolder;
    bool m_FirstFrameSinceReset;
    bool m_NominalFrameDue;
    bool m_FirstFixedStep;
    int m_FrameCount;
    int m_RenderedFrameCount;
    // The clock reading that corresponds to frame time 0; SetTime shifts it.
    double m_ZeroTime;
    double m_RealZeroTime;
    double m_LevelLoadOffset;
    bool m_InsideFixedStep;
    // The scale in use, while m_TimeScale is the stored one it restarts from.
    float m_ActiveTimeScale;
    float m_TimeScale;
    float m_FixedTimestep;
};

TimeManager& GetTimeManager();
TimeManager* GetTimeManagerPtr();
