#pragma once
// The mixer channels (MIX): one channel per voice that writes the voice's TV mix from levels
// in 0.1 dB (0 is 1.0, MIX_VOLUME_OFF and below are silent) each time MIXUpdateSettings runs.
//
// For a channel with input i, aux sends a, b, c, pan p and fader f: the main mix is
// dB(i + f) on both sides, the aux sends dB(a + f), dB(b + f), dB(c + f) (after the fader),
// and all of them take the equal-power pan law: left cos(p / 127 * pi / 2), right
// sin(p / 127 * pi / 2) (the centre, 64, about 0.707 on both sides). span is kept and not
// applied (there is one stereo output). A level above 0 dB is allowed; a mix volume is at most
// 0xFFFF.
#include "sdk/ax.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MIX_VOICE_RECORD_SIZE 180 // bytes of caller memory per mixer voice
#define MIX_VOLUME_OFF (-904)
#define MIX_PAN_LEFT 0
#define MIX_PAN_CENTER 64
#define MIX_PAN_RIGHT 127

#define MIX_MODE_NORMAL 0

void MIXInitSpecifyMem(void* mem);
void MIXQuit(void);
// Attaches a channel to the voice (replacing the voice's earlier channel).
void MIXInitChannel(AXVPB* voice, u32 mode, int input, int auxA, int auxB, int auxC, int pan,
                    int span, int fader);
void MIXReleaseChannel(AXVPB* voice);
// Writes every channel's mix into its voice.
void MIXUpdateSettings(void);

#ifdef __cplusplus
}
#endif
