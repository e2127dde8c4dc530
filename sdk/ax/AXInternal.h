#pragma once
// State the audio stand-in's libraries share: the call log, the ready polls, the voices, the
// articulation and mixer-channel views, the output captures and the WAV file.
#include "core/Core.h"
#include "sdk/ai.h"
#include "sdk/ax.h"
#include "sdk/axart.h"
#include "sdk/mix.h"
#include "sdk/sdkctl_ax.h"

namespace sdk {
namespace ax {

void LogCall(const char* name, const void* pointer = nullptr, s32 value = 0);
// The 3D scale calls keep the float they were given.
void LogScaleCall(const char* name, f32 scale);
// The ready poll: counts the call and reports whether the library is ready.
bool PollReady(int* polls);
int ReadyPolls();
// Audio output's poll count and running flag (kept with the mixer's state).
int& AiPolls();
bool& AiRunning();

// ---- Voices (AX.cpp) ----
bool Running();
AXVPB* Voice(int index); // null when not running or out of range
int VoiceCount();
// Two-way links to the helpers of the other libraries, which they fill.
void ResetArticulation(); // AXART.cpp
void ResetMixChannels();  // MIX.cpp
void ReleaseMixChannel(const AXVPB* voice);
bool ArticulationView(const AXVPB* voice, sdk_ax_voice* out);
bool MixChannelView(const AXVPB* voice, sdk_ax_voice* out);

// ---- Mixing (AXMix.cpp) ----
struct Buses {
    s32 mainL[AX_SAMPLES_PER_FRAME], mainR[AX_SAMPLES_PER_FRAME];
    s32 aux[3][2][AX_SAMPLES_PER_FRAME];
    s32 remote[4][AX_SAMPLES_PER_FRAME];
};
// Mixes one running voice into the buses (nothing for a stopped one).
void MixVoice(AXVPB* voice, Buses& buses);
// Restarts a voice's sample fetch at its current address.
inline void Restart(AXVPB* voice) {
    voice->mixerPrimed = 0;
    voice->mixerPastEnd = 0;
    voice->mixerReported = 0;
}
// The finished frame: returns and master applied, clamped, interleaved.
void FinishFrame(const Buses& buses, u16 auxA, u16 auxB, u16 auxC, u16 master,
                 s16 out[AX_SAMPLES_PER_FRAME * 2], s16 remote[4][AX_RMT_SAMPLES_PER_FRAME]);

// ---- Captures and the WAV file (AudioOut.cpp) ----
void CaptureFrame(const s16 tv[AX_SAMPLES_PER_FRAME * 2],
                  const s16 remote[4][AX_RMT_SAMPLES_PER_FRAME]);
void ResetCaptures();
// Opens the --audio-out file once, when the mixer first starts. A file that cannot be opened
// or written ends the run as an output failure.
void OpenAudioOut();
// Writes the WAV header's sizes (the file stays open).
void UpdateAudioOutHeader();

} // namespace ax

} // namespace sdk
