// What the speakers would have played: the captures tests read (the newest 60 s of the TV mix
// and of each remote's mix) and the WAV file of --audio-out, written frame by frame.
#include "ax/AXInternal.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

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
    int fd = -1;
    bool tried = false;
    bool opened = false;
    bool full = false;
    bool atExit = false; // opened by the exit: the mixer never started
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

// Writes all the bytes at an offset; 0, or the errno of the failure.
int WriteAt(int fd, const u8* bytes, size_t size, off_t at) {
    while (size) {
        const ssize_t n = pwrite(fd, bytes, size, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 && errno ? errno : EIO;
        bytes += n;
        size -= size_t(n);
        at += n;
    }
    return 0;
}

int WriteHeaderLocked() {
    if (s_wav.fd < 0)
        return 0;
    u8 h[kHeaderBytes];
    Header(h, u32(s_wav.dataBytes));
    s_wav.framesSinceHeader = 0;
    return WriteAt(s_wav.fd, h, sizeof(h), 0);
}

// A write that failed: the file keeps its whole frames and the sizes that say so, and takes
// no more.
void CloseAfterFailureLocked() {
    if (ftruncate(s_wav.fd, off_t(kHeaderBytes + s_wav.dataBytes)) == 0)
        WriteHeaderLocked();
    close(s_wav.fd);
    s_wav.fd = -1;
}

// The run ends as an output failure; the caller holds no lock of this file.
[[noreturn]] void EndRun(const char* path, int error, const char* what) {
    ReportOutputFailure("the audio file '%s' could not be %s: %s", path, what, strerror(error));
    const GXColor none = {0, 0, 0, 0};
    Exit(SDK_EXIT_OUTPUT, 0, nullptr, nullptr, none, none);
}

// 0, or the errno of the failure.
int OpenLocked() {
    s_wav.tried = true;
    const char* path = Config().audio_out;
    if (!path)
        return 0;
    s_wav.fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (s_wav.fd < 0)
        return errno ? errno : EIO;
    s_wav.opened = true;
    u8 h[kHeaderBytes];
    Header(h, 0);
    if (int error = WriteAt(s_wav.fd, h, sizeof(h), 0)) {
        CloseAfterFailureLocked();
        return error;
    }
    return 0;
}

void AppendWav(const s16 tv[AX_SAMPLES_PER_FRAME * 2]) {
    int error = 0;
    pthread_mutex_lock(&s_wavLock);
    if (s_wav.fd >= 0 && !s_wav.full) {
        u8 bytes[AX_SAMPLES_PER_FRAME * 4];
        for (int i = 0; i < AX_SAMPLES_PER_FRAME * 2; ++i)
            Put16(bytes + i * 2, u16(tv[i]));
        if (s_wav.dataBytes + sizeof(bytes) > kMaxDataBytes) {
            s_wav.full = true;
            StartHostLine();
            fprintf(stderr, "sdk: the audio file is full; the rest of the run is not written\n");
        } else if (!(error = WriteAt(s_wav.fd, bytes, sizeof(bytes),
                                     off_t(kHeaderBytes + s_wav.dataBytes)))) {
            s_wav.dataBytes += sizeof(bytes);
        }
        if (!error && ++s_wav.framesSinceHeader >= kHeaderEveryFrames)
            error = WriteHeaderLocked();
        if (error)
            CloseAfterFailureLocked();
    }
    pthread_mutex_unlock(&s_wavLock);
    if (error)
        EndRun(Config().audio_out, error, "written");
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
    const int error = s_wav.tried ? 0 : OpenLocked();
    pthread_mutex_unlock(&s_wavLock);
    if (error)
        EndRun(Config().audio_out, error, "opened");
}

void ResetCaptures() {
    s_cap.tvWritten = 0;
    s_cap.remoteWritten = 0;
    s_cap.frames = 0;
}

// 0, or the errno of a failed write (the file is then closed).
int UpdateHeader() {
    pthread_mutex_lock(&s_wavLock);
    const int error = WriteHeaderLocked();
    if (error)
        CloseAfterFailureLocked();
    pthread_mutex_unlock(&s_wavLock);
    return error;
}

void UpdateAudioOutHeader() {
    if (int error = UpdateHeader())
        EndRun(Config().audio_out, error, "written");
}

} // namespace ax

void FinishAudioOut() {
    // A run whose mixer never started still leaves a valid file: a header and no sound.
    pthread_mutex_lock(&ax::s_wavLock);
    int error = 0;
    if (!ax::s_wav.tried) {
        ax::s_wav.atExit = true;
        error = ax::OpenLocked();
    }
    pthread_mutex_unlock(&ax::s_wavLock);
    if (!error)
        error = ax::UpdateHeader();
    if (error)
        ReportOutputFailure("the audio file '%s' could not be written: %s", Config().audio_out,
                            strerror(error));
}

void SyncAudioOutSizes() {
    if (!LockWithin(&ax::s_wavLock, 200))
        return;
    if (!ax::s_wav.tried) {
        ax::s_wav.atExit = true;
        ax::OpenLocked();
    }
    ax::WriteHeaderLocked();
    pthread_mutex_unlock(&ax::s_wavLock);
}

bool AudioOutWritten(u64* samples) {
    // A second interrupt asks from its own thread, while a writer may be stuck in a write: the
    // figures are then read as they are.
    const bool locked = LockWithin(&ax::s_wavLock, 200);
    const bool opened = ax::s_wav.opened && !ax::s_wav.atExit;
    *samples = ax::s_wav.dataBytes / 4;
    if (locked)
        pthread_mutex_unlock(&ax::s_wavLock);
    return opened;
}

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
