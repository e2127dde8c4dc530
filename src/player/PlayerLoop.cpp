/*
 * Runs one frame of the game in a fixed order. A frame updates the clock, carries out pending
 * level loads, runs as many fixed steps as the clock asks for and then the per-frame updates, and
 * only after those presents and renders. A disc error holds the frame between its updates and its
 * rendering. Timed steps add their durations to shared profile slots, which are cleared period by
 * period at the end of a frame.
 */
#include "player/PlayerLoop.h"

#include "animation/AnimationManager.h"
#include "audio/AudioManager.h"
#include "audio/WiiMoviePlayer.h"
#include "camera/RenderManager.h"
#include "camera/Scene.h"
#include "core/Behaviour.h"
#include "core/CallDelayed.h"
#include "core/EventQueue.h"
#include "core/ManagerContext.h"
#include "gfx/GfxDevice.h"
#include "gfx/RenderBufferManager.h"
#include "gui/GUIManager.h"
#include "mesh/Renderer.h"
#include "mesh/SkinnedMeshRenderer.h"
#include "particles/ParticleEmitter.h"
#include "physics/CharacterController.h"
#include "physics/PhysicsManager.h"
#include "platform/wii/DiscErrors.h"
#include "platform/wii/HomeButtonMenu.h"
#include "platform/wii/ScreenManager.h"
#include "platform/wii/WiiMemory.h"
#include "player/LevelLoading.h"
#include "scripting/FinalizerQueue.h"
#include "scripting/MonoManager.h"
#include "settings/InputManager.h"
#include "settings/TimeManager.h"
#include "text/TextMeshGenerator2.h"

#include <sdk/dvd.h>

namespace rvlaux {

Measurement& Measurement::operator%=(UInt32 microseconds) {
    sum += microseconds;
    SInt64 sample = static_cast<SInt64>(microseconds);
    if (sample < min)
        min = sample;
    if (sample > max)
        max = sample;
    return *this;
}

UInt32 Timer::us() const {
    OSTime ticks = OSGetTime() - m_Start;
    // This is ticks * 1000000 / clock with both numbers divided by 125000, which keeps the product
    // small. At a clock of 60750000 Hz the divisor is 486, so 486 ticks give 8 microseconds. The
    // 32-bit result wraps after about 71 minutes.
    return static_cast<UInt32>(ticks * 8 / static_cast<OSTime>(OS_TIMER_CLOCK / 125000));
}

} // namespace rvlaux

rvlaux::Measurement g_ProfileSlots[kProfileSlotCount];
// The names match the slot enum below by position alone, so an entry added to one needs the same
// place in the other.
const char* const g_ProfileSlotNames[kProfileSlotCount] = {
    "AnimationUpdate",      "AudioUpdate",          "BehaviourUpdate",
    "DelayedCall",          "FixedBehaviour",       "GUIUpdate",
    "LateBehaviourUpdate",  "ParticleSystemsUpdate", "PhysicsDynamicUpdate",
    "PhysicsFixedUpdate",   "SkinnedMeshesUpdate",  "UpdateManagerUpdate",
    "+RenderCameras",       "+RenderOffscreenCameras", "+PresentFrame",
    "*TotalForUpdate"};
SInt32 g_report_frames = 0;
SInt32 g_average_frames = 0;
SInt32 g_time_spent_frames = 0;

namespace {

enum {
    kSlotAnimation = 0,
    kSlotAudio,
    kSlotBehaviour,
    kSlotDelayedCall,
    kSlotFixedBehaviour,
    kSlotGUI,
    kSlotLateBehaviour,
    kSlotParticles,
    kSlotPhysicsDynamic,
    kSlotPhysicsFixed,
    kSlotSkinnedMeshes,
    kSlotUpdateManager,
    kSlotRenderCameras,
    kSlotRenderOffscreenCameras,
    kSlotPresentFrame,
    kSlotTotal
};

// A slot can take several samples in a frame: animation is timed in each fixed step that runs and
// again in the per-frame part.
template <class Step> void Timed(int slot, Step step) {
    rvlaux::Timer timer;
    step();
    g_ProfileSlots[slot] %= timer.us();
}

void DelayedCalls(int modeMask) {
    if (DelayedCallManager* calls = GetDelayedCallManager())
        calls->Update(modeMask);
}

template <class Manager> void UpdateBehaviours(Manager* manager) {
    if (manager)
        manager->Update();
}

void FixedSteps(TimeManager* time, bool playing) {
    if (!time)
        return;
    int step = 0;
    // Each successful call uses up one fixed step, so a slow frame may run the body several times
    // and a fast one not at all. Within a step scripts come first, then animation, then physics,
    // which therefore works on what both have set.
    while (time->StepFixedTime()) {
        if (!playing)
            continue; // the step is consumed; nothing runs for it
        PhysicsManager* physics = GetPhysicsManagerPtr();
        // The increment is part of the test, so three steps in one frame reset the interpolated
        // transforms once, before the first.
        if (step++ == 0 && physics)
            physics->ResetInterpolatedTransformPosition();
        if (AudioManager* audio = GetAudioManagerPtr())
            audio->FixedUpdate();
        Timed(kSlotFixedBehaviour, [] { UpdateBehaviours(GetFixedBehaviourManager()); });
        Timed(kSlotAnimation, [] { UpdateBehaviours(GetAnimationManagerPtr()); });
        Timed(kSlotPhysicsFixed, [] {
            if (PhysicsManager* physics = GetPhysicsManagerPtr())
                physics->FixedUpdate();
        });
        DelayedCalls(DelayedCallManager::kRunFixedFrameRate);
    }
}

// Between two looks at the drive during a disc error. The screens' read cycle presents frames,
// which moves the clock by itself; this keeps virtual time moving when nothing else does.
const OSTime kDrivePollTicks = OSMicrosecondsToTicks(100);

// Holds the frame while the drive reports an error, until it is idle again. Busy and waiting
// are no errors.
void WaitOutDiscError() {
    s32 status = DVDGetDriveStatus();
    // Compared as unsigned, the states 0 to 2 (end, busy, waiting) return at once, while a
    // negative error status becomes a huge number and goes on to the loop.
    if (static_cast<u32>(status) <= 2)
        return;
    bool announced = false;
    // Only the end state leaves the loop; busy and waiting keep it going, since the drive may yet
    // fail again. |idle| puts off the return until the read cycle has run once more, after the
    // error was withdrawn.
    for (;;) {
        status = DVDGetDriveStatus();
        bool idle = false;
        if (status == DVD_STATE_BUSY || status == DVD_STATE_WAITING) {
        } else if (status == DVD_STATE_END) {
            if (announced)
                rvl_cb_error_processing_dvd_command(false, status, nullptr);
            idle = true;
        } else {
            if (!announced) {
                rvl_cb_error_processing_dvd_command(true, status, nullptr);
                announced = true;
            }
            rvl_cb_display_dvd_error_message(status, nullptr);
        }
        rvl_cb_read_cycle(status, nullptr, announced);
        if (idle)
            return;
        OSSleepTicks(kDrivePollTicks);
    }
}

void CountProfiledFrame() {
    ++g_time_spent_frames;
    // With 2 periods of 60 frames, the slots are cleared after frames 60 and 120. The period count
    // is then 0 and the slots add up without clearing; -1 repeats the periods without end.
    if ((g_report_frames > 0 || g_report_frames == -1) && g_time_spent_frames >= g_average_frames) {
        for (rvlaux::Measurement& slot : g_ProfileSlots)
            slot.reset();
        g_time_spent_frames = 0;
        if (g_report_frames != -1)
            --g_report_frames;
    }
}

} // namespace

void ProcessMouseInWindow() {
    InputManager* input = GetInputManagerPtr();
    if (!input)
        return;
    float x = input->GetMousePosition().x, y = input->GetMousePosition().y;
    ScreenManager& screen = GetScreenManager();
    const float width = float(screen.GetWidth()), height = float(screen.GetHeight());
    screen.SetMouseInsideWindow(x >= 0.0f && x <= width && y >= 0.0f && y <= height);
    screen.SetShowCursor(screen.GetShowCursor());
}

void wii::ProfileMainLoop(SInt32 periods, SInt32 framesPerPeriod) {
    g_report_frames = periods;
    g_average_frames = framesPerPeriod;
}

bool PlayerLoop(bool noRender) {
    rvlaux::Timer frameTimer;
    // Records that managed finalizers released on the runtime's thread since the last frame.
    DrainFinalizerReleases();
    if (!noRender)
        ProcessMouseInWindow();
    // Read once, so the whole frame keeps to one answer even if a script changes the state midway.
    const bool playing = IsWorldPlaying();

    TimeManager* time = GetTimeManagerPtr();
    if (time)
        time->Update();
    if (playing)
        gLoadLevel.LoadLevelIfWanted();
    RenderBufferManager::GarbageCollect();
    TextMeshGenerator2::GarbageCollect();
    InputManager* input = GetInputManagerPtr();
    if (playing && input)
        input->ProcessInput();
    Timed(kSlotDelayedCall, [] { DelayedCalls(DelayedCallManager::kRunStartupFrame); });

    FixedSteps(time, playing);
    if (playing)
        Timed(kSlotPhysicsDynamic, [] {
            if (PhysicsManager* physics = GetPhysicsManagerPtr())
                physics->DynamicUpdate();
        });

    Timed(kSlotGUI, [] {
        GetGUIManager().SendQueuedEvents();
        // Before the engine assembly is loaded there is no managed side to send to.
        MonoManager* scripts = GetMonoManagerPtr();
        if (scripts && scripts->GetEngineImage())
            CallStaticMonoMethod("SendMouseEvents", "DoSendMouseEvents", nullptr);
    });
    Timed(kSlotBehaviour, [] { UpdateBehaviours(GetBehaviourManager()); });
    DelayedCalls(DelayedCallManager::kRunDynamicFrameRate);
    if (playing) {
        Timed(kSlotAnimation, [] { UpdateBehaviours(GetAnimationManagerPtr()); });
        CharacterController::UpdateControllers();
    }
    // Late behaviours follow animation and the character controllers, so they can react to this
    // frame's movement. Another pass of delayed calls comes after them.
    Timed(kSlotLateBehaviour, [] { UpdateBehaviours(GetLateBehaviourManager()); });
    DelayedCalls(DelayedCallManager::kRunDynamicFrameRate);
    Timed(kSlotAudio, [] {
        if (AudioManager* audio = GetAudioManagerPtr())
            audio->Update();
    });
    Timed(kSlotParticles, [] { ParticleEmitter::UpdateAllParticleSystems(); });
    Renderer::UpdateAllRenderers();
    Timed(kSlotSkinnedMeshes, [] { SkinnedMeshRenderer::UpdateAllSkinnedMeshes(); });
    Timed(kSlotUpdateManager, [] { UpdateBehaviours(GetUpdateManager()); });
    EventQueue::GetEventQueue().Update();
    // Sampled here, so the total leaves out presenting, waiting for the disc and rendering.
    g_ProfileSlots[kSlotTotal] %= frameTimer.us();
    // The console's reset and power buttons, once a frame (acted on only while
    // allowResetShutdown is set). After the scripts' updates, at the same moment of the clock,
    // so a game that answers the buttons itself has done so first.
    ProcessReset();

    // Before start-up has made the device there is nothing to present, frame or reset.
    if (!noRender)
        Timed(kSlotPresentFrame, [] {
            // Presenting precedes this frame's cameras, so what is shown is the picture drawn by
            // an earlier call.
            if (s_device)
                s_device->PresentFrame();
        });
    // BeginFrame runs even with |noRender| set, to pair with the EndFrame below. A false result
    // skips only the cameras, GUI and end-of-frame work.
    const bool mayRender = !s_device || s_device->BeginFrame();
    WaitOutDiscError();
    if (!noRender && mayRender) {
        if (RenderManager* renderer = GetRenderManagerPtr()) {
            // Offscreen cameras render first, so their images are ready for the cameras that
            // follow; the GUI repaints after both and lies on top.
            Timed(kSlotRenderOffscreenCameras, [renderer] { renderer->RenderOffscreenCameras(); });
            Timed(kSlotRenderCameras, [renderer] { renderer->RenderCameras(); });
        }
        GetGUIManager().Repaint();
        DelayedCalls(DelayedCallManager::kEndOfFrame);
        if (Kelvo::Scene* scene = Kelvo::GetScene())
            scene->ClearIntermediateRenderers();
    }
    if (g_MoviePlayer)
        g_MoviePlayer->DrawFrame();
    if (s_device) {
        s_device->GetFrameStats().ResetFrame();
        s_device->EndFrame();
    }
    if (input)
        input->InputEndFrame();

    // With interrupts off, no handler can break in while memory is released and the frame counted.
    // The saved level is put back, so interrupts that were already off stay off.
    BOOL level = OSDisableInterrupts();
    ReleaseDelayedMemPtrs();
    CountProfiledFrame();
    OSRestoreInterrupts(level);
    return true;
}
