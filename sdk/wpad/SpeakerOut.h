#pragma once
// The remote speakers' WAV files beside the --audio-out file: DIR/NAME.remote<N>.wav for the
// file DIR/NAME.wav (mono, 6,000 Hz, 16-bit), made at the remote's first block of speaker data.
#include "sdk/types.h"

namespace sdk {
namespace wpad {
// Appends decoded speaker samples of the remote to its file.
void AppendSpeakerOut(s32 chan, const s16* samples, s32 count);
} // namespace wpad

// Writes the files' sizes; every exit calls it beside FinishAudioOut.
void FinishSpeakerOut();
// The same for an interrupt that ends the process at once (see SyncAudioOutSizes).
void SyncSpeakerOutSizes();
} // namespace sdk
