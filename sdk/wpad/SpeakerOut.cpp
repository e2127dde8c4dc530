/*
 * Gives each remote a WAV file of its own and keeps it playable while it grows. AppendSpeakerOut
 * opens the channel's file at its first samples, writes a header with a data size of zero, then
 * adds samples behind it at an offset counted from dataBytes. The header is rewritten in place
 * after about each second of sound and again by FinishSpeakerOut or SyncSpeakerOutSizes, so its
 * sizes catch up with the data. The four file records are shared by these functions and used under
 * s_lock.
 */
#include "wpad/SpeakerOut.h"

#include "core/Core.h"
#include "sdk/sdkctl.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

namespace sdk {
namespace wpad {
namespace {

constexpr u32 kRate = 6000;
constexpr u32 kHeaderBytes = 44;
// The WAV size fields are 32 bits wide, so the data has to stop short enough for header and data
// together to fit.
constexpr u64 kMaxDataBytes = 0xFFFFFFFFull - kHeaderBytes;
constexpr u64 kHeaderEveryBytes = kRate * 2; // about a second

// tried stays set after a failed open, so later samples neither retry nor report it again; fd is
// -1 before the open and after a failure.
struct SpeakerFile {
    int fd = -1;
    bool tried = false;
    u64 dataBytes = 0;
    u64 sinceHeader = 0;
};
SpeakerFile s_files[4];
pthread_mutex_t s_lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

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

// pwrite takes its own offset, so header rewrites at 0 and samples at the end need no seeking. A
// short write carries on from where it stopped.
bool WriteAt(int fd, const u8* bytes, size_t size, off_t at) {
    while (size) {
        const ssize_t n = pwrite(fd, bytes, size, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= size_t(n);
        at += n;
    }
    return true;
}

bool WriteHeader(SpeakerFile& f) {
    u8 h[kHeaderBytes];
    memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, so 12000 data bytes give 12036.
    Put32(h + 4, u32(36 + f.dataBytes));
    memcpy(h + 8, "WAVEfmt ", 8);
    Put32(h + 16, 16);
    Put16(h + 20, 1); // PCM
    Put16(h + 22, 1); // mono
    Put32(h + 24, kRate);
    Put32(h + 28, kRate * 2);
    Put16(h + 32, 2);
    Put16(h + 34, 16);
    memcpy(h + 36, "data", 4);
    Put32(h + 40, u32(f.dataBytes));
    f.sinceHeader = 0;
    return WriteAt(f.fd, h, sizeof(h), 0);
}

// "DIR/NAME.wav" gives "DIR/NAME.remote<N>.wav"; a name without ".wav" gets the suffix added.
std::string PathFor(const char* audioOut, s32 chan) {
    std::string path(audioOut);
    const std::string ext = ".wav";
    if (path.size() >= ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0)
        path.resize(path.size() - ext.size());
    return path + ".remote" + std::to_string(chan) + ext;
}

// The file stops taking samples after a failure; the run goes on (the TV file is the one an
// output failure ends the run for).
void Fail(SpeakerFile& f, const std::string& path, const char* what) {
    StartHostLine();
    fprintf(stderr, "sdk: the remote speaker file '%s' could not be %s: %s\n", path.c_str(), what,
            strerror(errno ? errno : EIO));
    if (f.fd >= 0)
        close(f.fd);
    f.fd = -1;
}

} // namespace

void AppendSpeakerOut(s32 chan, const s16* samples, s32 count) {
    const char* audioOut = sdkctl_config()->audio_out;
    if (!audioOut || chan < 0 || chan > 3 || count <= 0)
        return;
    pthread_mutex_lock(&s_lock);
    SpeakerFile& f = s_files[chan];
    const std::string path = PathFor(audioOut, chan);
    if (!f.tried) {
        f.tried = true;
        f.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (f.fd < 0 || !WriteHeader(f))
            Fail(f, path, "opened");
    }
    // A block that would pass the limit is dropped whole, and the file stays open.
    if (f.fd >= 0 && f.dataBytes + u64(count) * 2 <= kMaxDataBytes) {
        u8 bytes[2 * 64];
        for (s32 done = 0; done < count && f.fd >= 0;) {
            const s32 n = count - done < 64 ? count - done : 64;
            for (s32 i = 0; i < n; ++i)
                Put16(bytes + i * 2, u16(samples[done + i]));
            if (!WriteAt(f.fd, bytes, size_t(n) * 2, off_t(kHeaderBytes + f.dataBytes))) {
                Fail(f, path, "written");
                break;
            }
            // Counted only once the whole piece is written, so the header never claims samples
            // that failed. 150 samples go out as 64, 64 and 22.
            f.dataBytes += u64(n) * 2;
            f.sinceHeader += u64(n) * 2;
            done += n;
        }
        if (f.fd >= 0 && f.sinceHeader >= kHeaderEveryBytes && !WriteHeader(f))
            Fail(f, path, "written");
    }
    pthread_mutex_unlock(&s_lock);
}

} // namespace wpad

// Without the lock the headers keep the sizes of their last rewrite.
void SyncSpeakerOutSizes() {
    if (!LockWithin(&wpad::s_lock, 200))
        return;
    for (s32 c = 0; c < 4; ++c)
        if (wpad::s_files[c].fd >= 0)
            wpad::WriteHeader(wpad::s_files[c]);
    pthread_mutex_unlock(&wpad::s_lock);
}

void FinishSpeakerOut() {
    pthread_mutex_lock(&wpad::s_lock);
    const char* audioOut = sdkctl_config()->audio_out;
    for (s32 c = 0; c < 4; ++c) {
        wpad::SpeakerFile& f = wpad::s_files[c];
        if (f.fd >= 0 && !wpad::WriteHeader(f))
            wpad::Fail(f, wpad::PathFor(audioOut ? audioOut : "", c), "written");
    }
    pthread_mutex_unlock(&wpad::s_lock);
}

} // namespace sdk
