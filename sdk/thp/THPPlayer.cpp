// The movie player stand-in: the file format and memory of thp.h, JPEG frames decoded with the
// system's JPEG library (its errors return here instead of ending the process), the selected
// track mixed into the TV output as the mixer's fixed input, frames drawn into the EFB.
#include "sdk/thp.h"

#include "ax/AXInput.h"
#include "core/Core.h"
#include "core/HostMemory.h"
#include "dvd/DVDInternal.h"
#include "gx/GXInternal.h"
#include "sdk/sdkctl_thp.h"

#include <fcntl.h>
#include <setjmp.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <jpeglib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace sdk {
namespace thp {
namespace {

// Plays a movie from a disc file: opening reads the header and frame table, and single frames are
// loaded and decoded as picture or sound needs them. The calls go init, open, set buffer, prepare,
// play, all working on s_player. Drawing then picks the picture due by the clock, while the mixer
// callback finds its place by counting output samples. Both load compressed frames into the same
// read part of the caller's buffer but keep their results in separate parts. Public calls that
// touch s_player hold InterruptsOff throughout.
constexpr u32 kHeaderBytes = 48;

u32 BE32(const u8* p) { return u32(p[0]) << 24 | u32(p[1]) << 16 | u32(p[2]) << 8 | p[3]; }
u16 BE16(const u8* p) { return u16(p[0] << 8 | p[1]); }
// Rounds up to a multiple of 32: 4328 becomes 4352, 64 stays 64.
u32 R32(u64 v) { return u32((v + 31) & ~u64(31)); }

struct Frame {
    u32 offset, size;
};

// The default values describe a player without a movie; CloseFile relies on this and resets by
// assigning a fresh Player.
struct Player {
    bool initialized = false;
    bool open = false;
    int fd = -1;
    s32 entry = -1; // the movie's disc file
    u32 fileLength = 0;
    u32 frameCount = 0, fps1000 = 0, width = 0, height = 0;
    u32 tracks = 0, channels = 0, frequency = 0;
    HostVector<Frame> frames; // host memory: the stand-in's bookkeeping
    u32 largestFrame = 0;
    u32 samplesPerFrame = 0; // S of thp.h
    u8* buffer = nullptr;
    s32 state = THP_STATE_STOP;
    bool loop = false;
    u32 track = 0;
    s32 firstFrame = 0;
    s64 playedTicks = 0; // movie time before the current run
    s64 runStart = 0;    // tick the current run started
    bool running = false;
    // Sound position comes from this count, not from playedTicks. It stands still whenever
    // MixMovie returns early, as in a pause.
    u64 audioOut = 0; // 32 kHz output samples mixed while playing
    // -1 means the video part holds no picture of this run, so the next draw must decode.
    s32 decodedFrame = -1;
    s32 audioFrame = -1; // the frame whose sound the audio part holds
    // Counted per channel; 0 after a failed decode, which plays as silence.
    u32 audioSamples = 0;
    bool failPrepare = false;
};
Player s_player;
u32 s_framesDecoded = 0;

u8* ReadPart() { return s_player.buffer; }
// The buffer holds the read part, the RGB picture and the sound, in that order, each starting on a
// multiple of 32 bytes. THPPlayerCalcNeedMemory adds up the same three sizes, so both must change
// together.
u8* VideoPart() { return s_player.buffer + R32(s_player.largestFrame); }
s16* AudioPart() {
    return reinterpret_cast<s16*>(VideoPart() + R32(u64(s_player.width) * s_player.height * 3));
}

// Reads from the movie's file. A read failure armed for the file (or for any disc file) fails
// the read as it fails the drive's: an open then fails, and a movie that plays stops in its
// error state.
bool ReadAt(void* dst, u32 size, u32 at) {
    Player& p = s_player;
    // The sum is taken in 64 bits so that a large offset from the file cannot wrap past the length
    // check.
    if (p.fd < 0 || u64(at) + size > p.fileLength)
        return false;
    s32 failure;
    if (sdk::dvd::TakeReadFailure(p.entry, &failure)) {
        // While THPPlayerOpen is still reading, open is false: the read fails but the state is
        // left alone.
        if (p.open) {
            p.state = THP_STATE_ERROR;
            p.running = false;
        }
        return false;
    }
    u32 done = 0;
    // pread may deliver less than asked, so the rest is requested again. End of file before size
    // bytes counts as failure.
    while (done < size) {
        const ssize_t n = pread(p.fd, static_cast<u8*>(dst) + done, size - done, off_t(at) + done);
        if (n <= 0)
            return false;
        done += u32(n);
    }
    return true;
}

// Reads frame k into the read part; its size, or 0.
u32 LoadFrame(s32 k) {
    const Frame& f = s_player.frames[size_t(k)];
    return ReadAt(ReadPart(), f.size, f.offset) ? f.size : 0;
}

struct JpegError {
    // Must stay the first member: OnJpegError casts the library's pointer to mgr back to the whole
    // JpegError.
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// The library requires error_exit not to return, so control jumps back to the setjmp in
// DecodeJpeg.
void OnJpegError(j_common_ptr info) { longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }
void OnJpegMessage(j_common_ptr) {}

// Decodes a baseline JPEG of the movie's size into the video part (RGB rows).
bool DecodeJpeg(const u8* data, u32 size) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    // Set after jpeg_std_error, which fills in every handler and would overwrite these two.
    err.mgr.error_exit = OnJpegError;
    err.mgr.output_message = OnJpegMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, size);
    // The video part is sized from the movie header, so a JPEG of other dimensions is refused
    // before any row is written.
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || cinfo.image_width != s_player.width ||
        cinfo.image_height != s_player.height) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        // Rows go straight into the video part without padding, width * 3 bytes apart, which is
        // the layout DrawFrame reads.
        JSAMPROW row = VideoPart() + size_t(cinfo.output_scanline) * s_player.width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    ++s_framesDecoded;
    return true;
}

bool DecodeVideo(s32 k) {
    const u32 size = LoadFrame(k);
    if (size < 4)
        return false;
    // A stored frame starts with the JPEG's byte count, followed by the JPEG and then the sound
    // blocks.
    const u32 jpegSize = BE32(ReadPart());
    if (jpegSize > size - 4 || !DecodeJpeg(ReadPart() + 4, jpegSize))
        return false;
    s_player.decodedFrame = k;
    return true;
}

// One DSP-ADPCM block (header and frames) into at most max samples.
u32 DecodeAdpcm(const u8* block, u32 size, s16* out, u32 stride, u32 max) {
    // The first 96 bytes hold the sample count, the coefficient pairs and the two history samples;
    // coded data follows.
    if (size < 96)
        return 0;
    // The block's own count is capped so that a large value cannot write beyond the audio part.
    const u32 samples = std::min(BE32(block), max);
    s32 y1 = s16(BE16(block + 64)), y2 = s16(BE16(block + 66));
    const u8* frames = block + 96;
    const u32 frameBytes = size - 96;
    u32 n = 0;
    // Each 8-byte group is one control byte and 7 bytes of nibbles, giving 14 samples. An
    // incomplete last group is dropped, so the result can be lower than the block's count.
    for (u32 f = 0; n < samples && f * 8 + 8 <= frameBytes; ++f) {
        const u8 ps = frames[f * 8];
        const u32 pair = (ps >> 4) & 7, scale = ps & 15;
        const s32 c1 = s16(BE16(block + 28 + pair * 4)), c2 = s16(BE16(block + 30 + pair * 4));
        for (u32 i = 0; i < 14 && n < samples; ++i, ++n) {
            // The high nibble comes first. Values 8 to 15 stand for -8 to -1, so 15 becomes -1.
            s32 nib = (i & 1) ? frames[f * 8 + 1 + i / 2] & 15 : frames[f * 8 + 1 + i / 2] >> 4;
            if (nib >= 8)
                nib -= 16;
            // The coefficients have 11 fraction bits, so the nibble is shifted up to match and
            // 1024, half a unit, rounds the result. With nibble 3, scale 4 and zero history, (48 *
            // 2048 + 1024) >> 11 gives 48.
            const s64 acc = ((s64(nib) << scale) << 11) + s64(c1) * y1 + s64(c2) * y2 + 1024;
            s32 s = s32(std::clamp<s64>(acc >> 11, -32768, 32767));
            y2 = y1;
            y1 = s;
            // With stride set to the channel count, each channel fills its own slots of the
            // interleaved output.
            out[n * stride] = s16(s);
        }
    }
    return n;
}

// The selected track's sound of frame k into the audio part (channels interleaved).
bool DecodeAudio(s32 k) {
    Player& p = s_player;
    // Recorded before anything can fail, so a bad frame is tried once and not again for each
    // output sample.
    p.audioFrame = k;
    p.audioSamples = 0;
    const u32 size = LoadFrame(k);
    if (size < 4)
        return false;
    u32 at = 4 + BE32(ReadPart());
    // The 14 spare samples are also counted in THPPlayerCalcNeedMemory; raising this alone would
    // overrun the buffer.
    const u32 max = p.samplesPerFrame + 14;
    u32 got = max;
    // Blocks lie track by track and channel by channel, each behind a 4-byte size, so the blocks
    // of earlier tracks must be stepped over to reach the selected one.
    for (u32 t = 0; t <= p.track; ++t) {
        for (u32 c = 0; c < p.channels; ++c) {
            if (at > size || size - at < 4)
                return false;
            const u32 blockSize = BE32(ReadPart() + at);
            at += 4;
            if (blockSize > size - at)
                return false;
            // The shorter channel sets the length, so both channels have data for every sample
            // that is mixed.
            if (t == p.track)
                got = std::min(got, DecodeAdpcm(ReadPart() + at, blockSize, AudioPart() + c, p.channels, max));
            at += blockSize;
        }
    }
    p.audioSamples = got;
    return true;
}

s64 TicksPerFrameNumerator() { return s64(OS_TIMER_CLOCK) * 1000; }

s64 MovieTicks() {
    const Player& p = s_player;
    return p.playedTicks + (p.running ? Now() - p.runStart : 0);
}

// The frame due now (from the prepared frame on), wrapped when looping; frameCount at the end.
s32 DueFrame() {
    const Player& p = s_player;
    // At 29970 frames per 1000 seconds, two seconds of play give 59.94, cut to 59; prepared at
    // frame 10, frame 69 is due.
    const s64 k = p.firstFrame + MovieTicks() * s64(p.fps1000) / TicksPerFrameNumerator();
    if (k < s64(p.frameCount))
        return s32(k);
    // Looping wraps to frame 0, not to the prepared frame: of 100 frames, 105 becomes 5.
    return p.loop ? s32(k % p.frameCount) : s32(p.frameCount);
}

void UpdateState() {
    Player& p = s_player;
    if (p.state == THP_STATE_PLAYING && DueFrame() >= s32(p.frameCount)) {
        p.state = THP_STATE_PLAYED;
        // The time must be taken while running is still true, or the current run would be lost
        // from it.
        p.playedTicks = MovieTicks();
        p.running = false;
    }
}

// The mixer's fixed input: the selected track at the movie's time, while playing. The sound
// starts at the first audio frame after the start, so it runs up to a frame behind the clock:
// a movie the clock has played to the end (state 3) still mixes the rest of its track.
void MixMovie(s32* left, s32* right, u32 count) {
    Player& p = s_player;
    UpdateState();
    if (!p.open || !p.buffer || p.tracks == 0 || (p.state != THP_STATE_PLAYING && p.state != THP_STATE_PLAYED))
        return;
    const u64 total = u64(p.frameCount) * p.frequency * 1000 / p.fps1000; // samples of the movie
    const u64 first = u64(p.firstFrame) * p.frequency * 1000 / p.fps1000;
    for (u32 i = 0; i < count; ++i, ++p.audioOut) {
        // Converts output samples at 32 kHz to movie samples: at 24000 Hz, output sample 64 is
        // movie sample 48.
        u64 m = p.audioOut * p.frequency / 32000 + first;
        if (m >= total) {
            // Past the end the remaining output is left as other inputs made it, and audioOut
            // stops counting.
            if (!p.loop || total == 0)
                return;
            m %= total;
        }
        // The frame whose sound holds sample m: the last k with floor(k × frequency × 1000 /
        // fps1000) <= m (the plain quotient m × fps1000 / (frequency × 1000) falls a frame short
        // on the first sample of a frame whose start was rounded down).
        const s32 k = s32(std::min<u64>(((m + 1) * p.fps1000 - 1) / (u64(p.frequency) * 1000), p.frameCount - 1));
        // When decoding fails, the following samples of this frame find audioSamples at 0 and are
        // skipped below, so the frame is silent while the position keeps moving.
        if (k != p.audioFrame && !DecodeAudio(k))
            continue;
        // At 32000 Hz and 29970, frame 1 starts at sample 1067, rounded down from 1067.7. Sample
        // 1067 is therefore its first, and at is 0.
        const u64 start = u64(k) * p.frequency * 1000 / p.fps1000;
        const u64 at = m >= start ? m - start : 0;
        if (at >= p.audioSamples)
            continue;
        const s16* s = AudioPart() + at * p.channels;
        // Added to what is already in the mix; a mono track goes to both sides.
        left[i] += s[0];
        right[i] += p.channels > 1 ? s[1] : s[0];
    }
}

void CloseFile() {
    Player& p = s_player;
    if (p.fd >= 0)
        close(p.fd);
    const bool initialized = p.initialized;
    // Also drops the buffer pointer and an armed prepare failure, so THPPlayerSetBuffer is needed
    // again after the next open.
    p = Player();
    p.initialized = initialized;
}

// These limits keep later arithmetic sound: fps is a divisor and so must not be 0, and the largest
// picture, 1024 * 1024 * 3 bytes, fits in 32 bits.
bool ValidHeader(const u8* h) {
    const u32 frames = BE32(h + 8), fps = BE32(h + 12), w = BE32(h + 16), hgt = BE32(h + 20);
    const u32 tracks = BE32(h + 24), ch = BE32(h + 28), freq = BE32(h + 32);
    if (memcmp(h, "KTHP", 4) != 0 || BE32(h + 4) != 1)
        return false;
    if (frames < 1 || frames > 100000 || fps < 1000 || fps > 240000 || w < 1 || w > 1024 || hgt < 1 || hgt > 1024)
        return false;
    if (tracks > 8)
        return false;
    if (tracks == 0)
        return ch == 0 && freq == 0;
    return ch >= 1 && ch <= 2 && freq >= 1000 && freq <= 48000;
}

void DrawFrame(const GXRenderModeObj* rmode, u32 x, u32 y, u32 w, u32 h) {
    gx::FillDraws();
    gx::Context& c = gx::Ctx();
    const u32 fbW = std::min<u32>(rmode ? rmode->fbWidth : 640, 640);
    const u32 fbH = std::min<u32>(rmode ? rmode->efbHeight : 528, 528);
    if (c.pixels && w > 0 && h > 0 && c.efbColor.size() >= size_t(640) * 528) {
        // Clips to the frame buffer in 64 bits, so a huge x or w cannot wrap. A start beyond the
        // edge leaves the loops empty.
        const u32 x1 = u32(std::min<u64>(u64(x) + w, fbW)), y1 = u32(std::min<u64>(u64(y) + h, fbH));
        const u8* rgb = VideoPart();
        for (u32 py = y; py < y1; ++py) {
            const u32 sy = u32(u64(py - y) * s_player.height / h);
            for (u32 px = x; px < x1; ++px) {
                const u32 sx = u32(u64(px - x) * s_player.width / w);
                const u8* s = rgb + (size_t(sy) * s_player.width + sx) * 3;
                c.efbColor[size_t(py) * 640 + px] = u32(s[0]) << 24 | u32(s[1]) << 16 | u32(s[2]) << 8 | 0xFF;
            }
        }
        ++c.efbGeneration;
    }
    gx::Log("THPPlayerDrawCurrentFrame(frame %d, %u, %u, %u, %u)", int(s_player.decodedFrame), unsigned(x),
            unsigned(y), unsigned(w), unsigned(h));
}

} // namespace
} // namespace thp
} // namespace sdk

using sdk::thp::s_player;

extern "C" {

// Without an audio system the mixer input is never installed, so the movie plays silently. A
// second call before THPPlayerQuit is refused.
BOOL THPPlayerInit(s32 audioSystem) {
    sdk::InterruptsOff off;
    if (s_player.initialized)
        return FALSE;
    s_player.initialized = true;
    if (audioSystem)
        sdk::ax::SetFixedInput(&sdk::thp::MixMovie);
    return TRUE;
}

void THPPlayerQuit(void) {
    sdk::InterruptsOff off;
    sdk::thp::CloseFile();
    s_player.initialized = false;
    sdk::ax::SetFixedInput(nullptr);
}

BOOL THPPlayerOpen(const char* path, BOOL onMemory) {
    sdk::InterruptsOff off;
    sdk::thp::Player& p = s_player;
    // One movie at a time, and playing from memory is not supported.
    if (!p.initialized || p.open || onMemory || !path)
        return FALSE;
    const s32 entry = DVDConvertPathToEntrynum(path);
    std::string host;
    if (entry < 0 || DVDEntrynumIsDir(entry) || !sdk::dvd::HostPathOf(entry, &host))
        return FALSE;
    p.fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (p.fd < 0)
        return FALSE;
    // ReadAt needs both entry and fileLength, so they are set before the header is read.
    p.entry = entry;
    p.fileLength = sdk::dvd::GetEntry(entry)->length;
    u8 h[sdk::thp::kHeaderBytes];
    if (!sdk::thp::ReadAt(h, sizeof(h), 0) || !sdk::thp::ValidHeader(h)) {
        sdk::thp::CloseFile();
        return FALSE;
    }
    using sdk::thp::BE32;
    p.frameCount = BE32(h + 8);
    p.fps1000 = BE32(h + 12);
    p.width = BE32(h + 16);
    p.height = BE32(h + 20);
    p.tracks = BE32(h + 24);
    p.channels = BE32(h + 28);
    p.frequency = BE32(h + 32);
    const u32 table = BE32(h + 36);
    sdk::HostVector<u8> entries(size_t(p.frameCount) * 8);
    if (!sdk::thp::ReadAt(entries.data(), u32(entries.size()), table)) {
        sdk::thp::CloseFile();
        return FALSE;
    }
    p.frames.resize(p.frameCount);
    for (u32 i = 0; i < p.frameCount; ++i) {
        sdk::thp::Frame& f = p.frames[i];
        f.offset = BE32(&entries[i * 8]);
        f.size = BE32(&entries[i * 8 + 4]);
        // Checked once here so that LoadFrame can use the table without range checks of its own. A
        // frame needs at least its 4-byte JPEG size.
        if (f.size < 4 || u64(f.offset) + f.size > p.fileLength) {
            sdk::thp::CloseFile();
            return FALSE;
        }
        p.largestFrame = std::max(p.largestFrame, f.size);
    }
    // Rounded up, since frames differ by a sample: 32000 Hz at 29970 gives 1067.7, stored as 1068.
    p.samplesPerFrame = p.tracks ? u32((u64(p.frequency) * 1000 + p.fps1000 - 1) / p.fps1000) : 0;
    p.open = true;
    p.state = THP_STATE_STOP;
    return TRUE;
}

BOOL THPPlayerClose(void) {
    sdk::InterruptsOff off;
    if (!s_player.open)
        return FALSE;
    sdk::thp::CloseFile();
    return TRUE;
}

u32 THPPlayerCalcNeedMemory(void) {
    sdk::InterruptsOff off;
    const sdk::thp::Player& p = s_player;
    if (!p.open)
        return 0;
    using sdk::thp::R32;
    // Two channels with 1068 samples per frame need 2 * 2 * 1082 = 4328 bytes, rounded to 4352.
    const u32 audio = p.tracks ? R32(u64(p.channels) * 2 * (p.samplesPerFrame + 14)) : 0;
    return R32(p.largestFrame) + R32(u64(p.width) * p.height * 3) + audio;
}

BOOL THPPlayerSetBuffer(u8* buffer) {
    sdk::InterruptsOff off;
    if (!s_player.open || !buffer || reinterpret_cast<uintptr_t>(buffer) % 32 != 0)
        return FALSE;
    // Only the pointer is kept, so the memory must hold THPPlayerCalcNeedMemory bytes and outlive
    // its use. Resetting both frame numbers forces fresh decoding into it.
    s_player.buffer = buffer;
    s_player.decodedFrame = -1;
    s_player.audioFrame = -1;
    return TRUE;
}

BOOL THPPlayerGetVideoInfo(THPVideoInfo* info) {
    sdk::InterruptsOff off;
    if (!s_player.open || !info)
        return FALSE;
    *info = THPVideoInfo{s_player.width, s_player.height, 0};
    return TRUE;
}

BOOL THPPlayerGetAudioInfo(THPAudioInfo* info) {
    sdk::InterruptsOff off;
    if (!s_player.open || !info)
        return FALSE;
    const u32 total = s_player.tracks ? u32(u64(s_player.frameCount) * s_player.frequency * 1000 / s_player.fps1000) : 0;
    *info = THPAudioInfo{s_player.channels, s_player.frequency, total, s_player.tracks};
    return TRUE;
}

BOOL THPPlayerPrepare(s32 frameNum, s32 playFlag, s32 audioTrack) {
    sdk::InterruptsOff off;
    sdk::thp::Player& p = s_player;
    // An armed failure is used up by one call, even if that call's arguments are invalid.
    if (p.failPrepare) {
        p.failPrepare = false;
        return FALSE;
    }
    if (!p.open || !p.buffer || frameNum < 0 || u32(frameNum) >= p.frameCount ||
        (p.tracks && (audioTrack < 0 || u32(audioTrack) >= p.tracks)))
        return FALSE;
    // Nothing is decoded yet; clearing the clock, the sample count and both frame numbers makes
    // the first draw and mix start from frameNum.
    p.firstFrame = frameNum;
    p.loop = playFlag == THP_PLAY_LOOP;
    p.track = p.tracks ? u32(audioTrack) : 0;
    p.playedTicks = 0;
    p.running = false;
    p.audioOut = 0;
    p.decodedFrame = -1;
    p.audioFrame = -1;
    p.state = THP_STATE_PREPARED;
    return TRUE;
}

BOOL THPPlayerPlay(void) {
    sdk::InterruptsOff off;
    sdk::thp::Player& p = s_player;
    // A stopped or finished movie must be prepared again first. After a pause, playedTicks carries
    // the earlier time and only the new run is measured from runStart.
    if (p.state != THP_STATE_PREPARED && p.state != THP_STATE_PAUSED)
        return FALSE;
    p.runStart = sdk::Now();
    p.running = true;
    p.state = THP_STATE_PLAYING;
    return TRUE;
}

void THPPlayerStop(void) {
    sdk::InterruptsOff off;
    sdk::thp::Player& p = s_player;
    if (!p.open)
        return;
    p.running = false;
    p.playedTicks = 0;
    p.state = THP_STATE_STOP;
}

BOOL THPPlayerPause(void) {
    sdk::InterruptsOff off;
    sdk::thp::Player& p = s_player;
    // A movie that has reached its end becomes THP_STATE_PLAYED here and can no longer be paused.
    sdk::thp::UpdateState();
    if (p.state != THP_STATE_PLAYING)
        return FALSE;
    p.playedTicks = sdk::thp::MovieTicks();
    p.running = false;
    p.state = THP_STATE_PAUSED;
    return TRUE;
}

s32 THPPlayerGetState(void) {
    sdk::InterruptsOff off;
    sdk::thp::UpdateState();
    return s_player.state;
}

s32 THPPlayerDrawCurrentFrame(const GXRenderModeObj* rmode, u32 x, u32 y, u32 polygonW, u32 polygonH) {
    sdk::InterruptsOff off;
    sdk::thp::Player& p = s_player;
    sdk::thp::UpdateState();
    if (!p.open || !p.buffer || (p.state != THP_STATE_PLAYING && p.state != THP_STATE_PAUSED))
        return -1;
    const s32 k = sdk::thp::DueFrame();
    // The clock is read again after UpdateState, so the end can be reached in between.
    if (k >= s32(p.frameCount))
        return -1;
    // Repeated draws of the same frame, as in a pause, reuse the decoded picture.
    if (k != p.decodedFrame) {
        if (!sdk::thp::DecodeVideo(k)) {
            p.state = THP_STATE_ERROR;
            p.running = false;
            return -1;
        }
    }
    sdk::thp::DrawFrame(rmode, x, y, polygonW, polygonH);
    return k;
}

void THPPlayerDrawDone(void) {}

void sdkctl_thp_fail(int what) {
    sdk::InterruptsOff off;
    // The prepare failure waits for the next THPPlayerPrepare; the error takes effect at once and
    // needs an open movie.
    if (what == SDK_THP_FAIL_PREPARE)
        s_player.failPrepare = true;
    else if (what == SDK_THP_FAIL_ERROR && s_player.open) {
        s_player.state = THP_STATE_ERROR;
        s_player.running = false;
    }
}

u32 sdkctl_thp_frames_decoded(void) { return sdk::thp::s_framesDecoded; }

} // extern "C"
