// What the speakers would have played: the captures tests read (the newest 60 s of the TV mix
// and of each remote's mix) and the WAV file of --audio-out, written frame by frame.
#include "ax/AXInternal.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace sdk {
namespace ax {
namespace {

constexpr u64 kTvKeep = 60ull * AX_SAMPLE_RATE;      // stereo samples
constexpr u64 kRemoteKeep = 60ull * AX_RMT_SAMPLE_RATE; // per remote
constexpr u32 kHeaderBytes = 44;
// The data of a WAV file stops short of what its 32-bit sizes can say.
constexpr u64 kMaxDataBytes = 0xFFFFFFFFull - kHeaderBytes;
constexpr u64 kHeaderEveryFrames = 333; // about a second

struct Captures {
    s16* tv = nullptr; // kTvKeep stereo samples
    s16* remote = nullptr; // 4 * kRemoteKeep
    u64 tvWritten = 0;
    u64 remoteWritten = 0;
    u64 frames = 0;
};
Captures s_cap;

struct WavFile {
    FILE* file = nullptr;
    bool tried = false;
    bool full = false;
    u64 dataBytes = 0;
    u64 framesSinceHeader = 0;
};
WavFile s_wav;
// Exits may come from any thread, also from inside a frame on this one.
pthread_mutex_t s_wavLock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

void Put32(u8* p, u32 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
    p[2] = u8(v >> 16);
    p[3] = u8(v >> 24);
}
void Put16(u8* p, u32 v) {
    p[0] = u8(v);
    p[1] = u8(v >> 8);
}

void Header(u8 h[kHeaderBytes], u32 dataBytes) {
    memcpy(h, "RIFF", 4);
    Put32(h + 4, 36 + dataBytes);
    memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1); // PCM
    Put16(h + 22, 2);
    Put32(h + 24, AX_SAMPLE_RATE);
    Put32(h + 28, AX_SAMPLE_RATE * 4);
    Put16(h + 32, 4);
    Put16(h + 34, 16);
    memcpy(h + 36, "data", 4);
    Put32(h + 40, dataBytes);
}

void WriteHeaderLocked() {
    if (!s_wav.file)
        return;
    u8 h[kHeaderBytes];
    Header(h, u32(s_wav.dataBytes));
    fflush(s_wav.file);
    long end = ftell(s_wav.file);
    if (fseek(s_wav.file, 0, SEEK_SET) == 0) {
        fwrite(h, 1, sizeof(h), s_wav.file);
        fseek(s_wav.file, end, SEEK_SET);
    }
    fflush(s_wav.file);
    s_wav.framesSinceHeader = 0;
}

void OpenLocked() {
    s_wav.tried = true;
    const char* path = Config().audio_out;
    if (!path)
        return;
    s_wav.file = fopen(path, "wb");
    if (!s_wav.file) {
        fprintf(stderr, "sdk: could not write the sound into '%s'\n", path);
        return;
    }
    u8 h[kHeaderBytes];
    Header(h, 0);
    fwrite(h, 1, sizeof(h), s_wav.file);
}

void AppendWav(const s16 tv[AX_SAMPLES_PER_FRAME * 2]) {
    pthread_mutex_lock(&s_wavLock);
    if (s_wav.file && !s_wav.full) {
        u8 bytes[AX_SAMPLES_PER_FRAME * 4];
        for (int i = 0; i < AX_SAMPLES_PER_FRAME * 2; ++i)
            Put16(bytes + i * 2, u16(tv[i]));
        if (s_wav.dataBytes + sizeof(bytes) > kMaxDataBytes) {
            s_wav.full = true;
            fprintf(stderr, "sdk: the sound file is full; the rest of the run is not written\n");
        } else if (fwrite(bytes, 1, sizeof(bytes), s_wav.file) == sizeof(bytes)) {
            s_wav.dataBytes += sizeof(bytes);
        }
        if (++s_wav.framesSinceHeader >= kHeaderEveryFrames)
            WriteHeaderLocked();
    }
    pthread_mutex_unlock(&s_wavLock);
}

} // namespace

void CaptureFrame(const s16 tv[AX_SAMPLES_PER_FRAME * 2],
                  const s16 remote[4][AX_RMT_SAMPLES_PER_FRAME]) {
    if (!s_cap.tv) {
        s_cap.tv = static_cast<s16*>(calloc(kTvKeep * 2, sizeof(s16)));
        s_cap.remote = static_cast<s16*>(calloc(kRemoteKeep * 4, sizeof(s16)));
        if (!s_cap.tv || !s_cap.remote)
            OSPanic("AudioOut", __LINE__, "no host memory for the sound captures");
    }
    for (int i = 0; i < AX_SAMPLES_PER_FRAME; ++i) {
        u64 at = (s_cap.tvWritten + u64(i)) % kTvKeep;
        s_cap.tv[at * 2] = tv[i * 2];
        s_cap.tv[at * 2 + 1] = tv[i * 2 + 1];
    }
    s_cap.tvWritten += AX_SAMPLES_PER_FRAME;
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < AX_RMT_SAMPLES_PER_FRAME; ++i)
            s_cap.remote[u64(c) * kRemoteKeep + (s_cap.remoteWritten + u64(i)) % kRemoteKeep] =
                remote[c][i];
    s_cap.remoteWritten += AX_RMT_SAMPLES_PER_FRAME;
    ++s_cap.frames;
    AppendWav(tv);
}

void OpenAudioOut() {
    pthread_mutex_lock(&s_wavLock);
    if (!s_wav.tried)
        OpenLocked();
    pthread_mutex_unlock(&s_wavLock);
}

void ResetCaptures() {
    s_cap.tvWritten = 0;
    s_cap.remoteWritten = 0;
    s_cap.frames = 0;
}

void UpdateAudioOutHeader() {
    pthread_mutex_lock(&s_wavLock);
    WriteHeaderLocked();
    pthread_mutex_unlock(&s_wavLock);
}

} // namespace ax

void FinishAudioOut() { ax::UpdateAudioOutHeader(); }

} // namespace sdk

using sdk::ax::s_cap;

extern "C" {

u64 sdkctl_ax_mixed(void) { return s_cap.tvWritten; }
u64 sdkctl_ax_frames(void) { return s_cap.frames; }

u32 sdkctl_ax_read(u64 first, s16* out, u32 count) {
    sdk::InterruptsOff off;
    const u64 kept = s_cap.tvWritten < sdk::ax::kTvKeep ? s_cap.tvWritten : sdk::ax::kTvKeep;
    if (!out || first < s_cap.tvWritten - kept || first >= s_cap.tvWritten)
        return 0;
    u64 n = s_cap.tvWritten - first;
    if (n > count)
        n = count;
    for (u64 i = 0; i < n; ++i) {
        u64 at = (first + i) % sdk::ax::kTvKeep;
        out[i * 2] = s_cap.tv[at * 2];
        out[i * 2 + 1] = s_cap.tv[at * 2 + 1];
    }
    return u32(n);
}

u64 sdkctl_ax_remote_mixed(void) { return s_cap.remoteWritten; }

u32 sdkctl_ax_remote_read(s32 chan, u64 first, s16* out, u32 count) {
    sdk::InterruptsOff off;
    const u64 keep = sdk::ax::kRemoteKeep;
    const u64 kept = s_cap.remoteWritten < keep ? s_cap.remoteWritten : keep;
    if (!out || chan < 0 || chan > 3 || first < s_cap.remoteWritten - kept ||
        first >= s_cap.remoteWritten)
        return 0;
    u64 n = s_cap.remoteWritten - first;
    if (n > count)
        n = count;
    for (u64 i = 0; i < n; ++i)
        out[i] = s_cap.remote[u64(chan) * keep + (first + i) % keep];
    return u32(n);
}

} // extern "C"
