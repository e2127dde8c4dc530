/*
 * Runs a frame clock driven by real time and a fixed-step clock that follows it. Update moves the
 * frame clock once per frame; StepFixedTime is then to be called until it gives false, each true
 * standing for one simulation step. During those steps m_ActiveHolder holds the fixed clock, and
 * the closing false puts the frame clock back. SetTime also shifts m_ZeroTime, so that the next
 * frame is measured from the time just set.
 */
#include "settings/TimeManager.h"

#include "core/Logging.h"
#include "core/ManagerContext.h"
#include "core/math/FloatConversion.h"
#include "platform/wii/SystemInfo.h"
#include "serialize/TransferVisitors.h"

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS(TimeManager)

namespace {
constexpr float kMaximumFrameStep = 1.0f / 3.0f; // 0.333333343 in single precision
constexpr float kMinimumFrameStep = 0.00001f;
constexpr float kNominalFrameStep = 0.02f;

// Keeps the step from 0.0001 to 10, so its inverse stays finite. A NaN passes through both
// comparisons, so callers must sort it out first.
float ClampFixedStep(float d) { return std::min(std::max(d, 0.0001f), 10.0f); }
float Lerp(float a, float b, float t) { return b * t + a * (1.0f - t); }
} // namespace

TimeManager& GetTimeManager() { return *GetTimeManagerPtr(); }
TimeManager* GetTimeManagerPtr() {
    return static_cast<TimeManager*>(GetManagerPtrFromContext(ManagerContext::kTimeManager));
}

// The scale and the step must be set before ResetTime, which reads both.
TimeManager::TimeManager() : m_InsideFixedStep(false), m_TimeScale(1.0f), m_FixedTimestep(0.02f) {
    ResetTime();
}

TimeManager::~TimeManager() {}

void TimeManager::ResetTime() {
    // Returns to the stored scale and step, dropping what SetTimeScale and SetFixedDeltaTime had
    // set.
    m_ActiveTimeScale = m_TimeScale;
    m_FixedHolder.m_Delta = m_FixedTimestep;
    m_FrameHolder.m_Time = m_FrameHolder.m_LastTime = 0.0;
    if (IsWorldPlaying()) {
        m_FrameHolder.m_Delta = kNominalFrameStep;
        m_FrameHolder.m_InvDelta = 1.0f / kNominalFrameStep;
    } else {
        m_FrameHolder.m_Delta = 0.0f;
        m_FrameHolder.m_InvDelta = 0.0f;
    }
    // Zero tells CalcSmoothDeltaTime that there is no history yet.
    m_FrameHolder.m_SmoothDelta = 0.0f;
    m_FixedHolder.m_Time = m_FixedHolder.m_LastTime = 0.0;
    m_FixedHolder.m_InvDelta = 1.0f / m_FixedHolder.m_Delta;
    m_FixedHolder.m_SmoothDelta = m_FixedHolder.m_Delta;
    m_ActiveHolder = m_FrameHolder;
    m_FirstFrameSinceReset = m_NominalFrameDue = m_FirstFixedStep = true;
    m_FrameCount = m_RenderedFrameCount = 0;
    m_ZeroTime = m_RealZeroTime = GetTimeSinceStartup();
    m_LevelLoadOffset = 0.0;
    m_CaptureFramerate = 0;
}

void TimeManager::CalcSmoothDeltaTime(TimeHolder& holder) {
    // The first delta is taken whole; later ones count for a fifth. From a smooth value of 0.02, a
    // delta of 0.07 gives 0.8 * 0.02 + 0.2 * 0.07 = 0.03.
    if (holder.m_SmoothDelta == 0.0f)
        holder.m_SmoothDelta = holder.m_Delta;
    else
        holder.m_SmoothDelta = Lerp(holder.m_SmoothDelta, holder.m_Delta, 0.2f);
}

// A zero or tiny delta, as with a time scale of 0, gives 1 and avoids a division by zero.
float TimeManager::CalcInvDeltaTime(float delta) { return delta > 0.00001f ? 1.0f / delta : 1.0f; }

void TimeManager::SetTime(double t) {
    m_FrameHolder.m_LastTime = m_FrameHolder.m_Time;
    m_FrameHolder.m_Time = t;
    m_FrameHolder.m_Delta = static_cast<float>(t - m_FrameHolder.m_LastTime);
    m_FrameHolder.m_InvDelta = CalcInvDeltaTime(m_FrameHolder.m_Delta);
    CalcSmoothDeltaTime(m_FrameHolder);
    m_ActiveHolder = m_FrameHolder;
    // Real time that a clamp or the scale swallowed is not caught up later.
    m_ZeroTime = GetTimeSinceStartup() - t;
}

void TimeManager::Update() {
    ++m_FrameCount;
    ++m_RenderedFrameCount;
    if (m_CaptureFramerate > 0) {
        // Capturing ignores the real clock: at a rate of 25 and scale 1, each update adds 0.04
        // however long the frame took.
        SetTime(m_FrameHolder.m_Time + (1.0 / m_CaptureFramerate) * m_ActiveTimeScale);
        return;
    }
    // The first update after a reset leaves the time at 0, and the second adds a nominal 0.02
    // times the scale. Real time spent starting up is thus kept out of the game's time.
    if (m_FirstFrameSinceReset) {
        m_FirstFrameSinceReset = false;
        return;
    }
    if (m_NominalFrameDue) {
        m_NominalFrameDue = false;
        SetTime(m_FrameHolder.m_Time + kNominalFrameStep * m_ActiveTimeScale);
        return;
    }
    double t = GetTimeSinceStartup() - m_ZeroTime;
    double d = t - m_FrameHolder.m_Time;
    // A hitch of 2 seconds at scale 1 moves the time by only a third of a second, which bounds the
    // fixed steps one frame can demand.
    if (d > static_cast<double>(kMaximumFrameStep)) {
        SetTime(m_FrameHolder.m_Time + kMaximumFrameStep * m_ActiveTimeScale);
    } else if (d < static_cast<double>(kMinimumFrameStep)) {
        // Keeps time moving forward when the clock has barely advanced or has not moved.
        SetTime(m_FrameHolder.m_Time + kMinimumFrameStep);
    } else if (!CompareApproximately(m_ActiveTimeScale, 1.0f, 0.000001f)) {
        SetTime(m_FrameHolder.m_Time + static_cast<float>(d) * m_ActiveTimeScale);
    } else {
        // At normal speed m_ZeroTime is left alone. SetTime would read the clock again and lose
        // the time between the two readings on each frame.
        m_FrameHolder.m_LastTime = m_FrameHolder.m_Time;
        m_FrameHolder.m_Time = t;
        m_FrameHolder.m_Delta = static_cast<float>(d);
        m_FrameHolder.m_InvDelta = CalcInvDeltaTime(m_FrameHolder.m_Delta);
        CalcSmoothDeltaTime(m_FrameHolder);
        m_ActiveHolder = m_FrameHolder;
    }
}

bool TimeManager::StepFixedTime() {
    // With a step of 0.02 and a frame time of 0.05, a freshly reset clock gives true at 0, 0.02
    // and 0.04, then false because 0.06 lies ahead. The first step is taken unconditionally and
    // does not advance the time.
    if (m_FixedHolder.m_Time + m_FixedHolder.m_Delta > m_FrameHolder.m_Time && !m_FirstFixedStep) {
        m_ActiveHolder = m_FrameHolder;
        m_InsideFixedStep = false;
        return false;
    }
    m_FixedHolder.m_LastTime = m_FixedHolder.m_Time;
    if (!m_FirstFixedStep)
        m_FixedHolder.m_Time += m_FixedHolder.m_Delta;
    m_ActiveHolder = m_FixedHolder;
    m_InsideFixedStep = true;
    m_FirstFixedStep = false;
    return true;
}

void TimeManager::SetFixedDeltaTime(float d) {
    // A NaN step would make the fixed time NaN and the fixed steps never end: keep the old one.
    if (std::isnan(d))
        return;
    float v = ClampFixedStep(d);
    // Changes the running step only; m_FixedTimestep keeps the stored value.
    m_FixedHolder.m_Delta = m_FixedHolder.m_SmoothDelta = v;
    m_FixedHolder.m_InvDelta = 1.0f / v;
}

void TimeManager::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    m_ActiveTimeScale = m_TimeScale;
    // A NaN read from the file takes the default step, 0.02 (the clamp would keep the NaN).
    m_FixedTimestep = std::isnan(m_FixedTimestep) ? 0.02f : ClampFixedStep(m_FixedTimestep);
    m_FixedHolder.m_Delta = m_FixedHolder.m_SmoothDelta = m_FixedTimestep;
    m_FixedHolder.m_InvDelta = 1.0f / m_FixedTimestep;
}

void TimeManager::SetTimeScale(float s) {
    // A negative scale would run time backwards and stall the fixed steps.
    if (s < 100.0f && s >= 0.0f) {
        m_ActiveTimeScale = s;
        SetDirty();
        return;
    }
    DebugStringToFile("Time.timeScale is out of range. Needs to be between 0.01 and 100.", 0,
                      "TimeManager", 279, kLogError, nullptr, 0);
}

// If loading ends at frame time 12, the offset is -12, and at time 15 GetTimeSinceLevelLoad gives
// 3.
void TimeManager::DidFinishLoadingLevel() { m_LevelLoadOffset = -m_FrameHolder.m_Time; }

// Unaffected by scale, clamps and capture, because only ResetTime moves m_RealZeroTime.
double TimeManager::GetRealtime() const { return GetTimeSinceStartup() - m_RealZeroTime; }

template <class TransferFunction> void TimeManager::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_FixedTimestep, "Fixed Timestep", kRecordedFlag800);
    transfer.Transfer(m_TimeScale, "m_TimeScale", kRecordedFlag800);
}
IMPLEMENT_OBJECT_SERIALIZE(TimeManager)
