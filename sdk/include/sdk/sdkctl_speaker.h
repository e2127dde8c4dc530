#pragma once
// Host control of the remote stand-in: what each remote's speaker plays. The WPAD stand-in
// decodes every block of speaker data it accepts (WENC, sdk/wenc.h) into a 6,000 Hz log per
// remote; the decoder starts over at each speaker "play" command (WPAD_SPEAKER_PLAY).
#include "sdk/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SDK_WPAD_SPEAKER_RATE 6000
// The samples decoded for the remote since the reset or sdkctl_wpad_clear_logs, oldest first
// (the newest are kept once the log grows very long). Valid until the next remote call.
const s16* sdkctl_wpad_speaker_samples(s32 chan, int* count);
// Samples decoded for the remote in the whole run (sdkctl_wpad_reset starts it over; clearing
// the logs does not).
u64 sdkctl_wpad_speaker_total(s32 chan);

#ifdef __cplusplus
}
#endif
