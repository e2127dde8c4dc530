// The mixer over arbitrary sound data: the bytes are one clip channel (DSP-ADPCM with its
// 96-byte header, PCM16 or PCM8) put on a voice from its header fields as the voice code takes
// them, clamped to the data, and mixed for 100 frames. The data lies at the top of MEM2, so a
// fetch past its end leaves memory (the voice stops); after every frame a running voice's
// address must still lie inside the data.
//
// Input: byte 0 the format (0 DSP-ADPCM, 1 PCM16, else PCM8), byte 1 flags (bit 0 loop, bit 1
// stream type, bit 2 no rate conversion), bytes 2 to 5 the 16.16 ratio (big-endian), then
// the channel's bytes.
#include "sdk/ax.h"
#include "sdk/os.h"
#include "sdk/sdkctl.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

uint32_t BE32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t BE16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

constexpr size_t kMaxData = 1 << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static void* s_Voices = OSAllocFromMEM1ArenaLo(AX_MAX_VOICES * AX_VOICE_RECORD_SIZE, 32);
    if (size < 6)
        return 0;
    const uint8_t format = data[0] == 0 ? AX_PB_FORMAT_ADPCM : data[0] == 1 ? AX_PB_FORMAT_PCM16 : AX_PB_FORMAT_PCM8;
    const bool loop = data[1] & 1;
    const uint32_t ratio = BE32(data + 2);
    const size_t n = std::min(size - 6, kMaxData);
    // The channel ends where MEM2 ends.
    uint8_t* top = static_cast<uint8_t*>(OSGetMEM2ArenaHi());
    uint8_t* channel = reinterpret_cast<uint8_t*>((uintptr_t(top) - n) & ~uintptr_t(31));
    std::memcpy(channel, data + 6, n);
    const uint32_t physical = uint32_t(uintptr_t(channel)) - 0x80000000u;

    sdkctl_ax_reset();
    AXInitSpecifyMem(AX_MAX_VOICES, s_Voices);
    AXVPB* v = AXAcquireVoice(15, nullptr, 0);
    AXPBADDR addr = {};
    addr.format = format;
    addr.loopFlag = loop ? AX_PB_LOOP_ON : AX_PB_LOOP_OFF;
    AXPBADPCM adpcm = {};
    uint32_t start, length;
    if (format == AX_PB_FORMAT_ADPCM) {
        if (n < 96) {
            sdkctl_ax_reset();
            return 0; // an empty channel is never put on a voice
        }
        const uint8_t* h = channel;
        start = physical * 2 + 192;
        length = uint32_t(n - 96) * 2;
        const uint32_t nibbles = std::min(BE32(h + 4), length);
        if (nibbles == 0) {
            sdkctl_ax_reset();
            return 0;
        }
        const uint32_t loopStart = std::min(BE32(h + 16), nibbles - 1);
        const uint32_t loopEnd = std::min(BE32(h + 20), nibbles - 1);
        addr.loopAddress = start + (loop ? loopStart : loopEnd);
        addr.endAddress = start + nibbles - 1;
        addr.currentAddress = start + loopStart;
        for (int i = 0; i < 16; ++i)
            adpcm.a[i / 2][i % 2] = BE16(h + 28 + i * 2);
        adpcm.gain = BE16(h + 60);
        adpcm.pred_scale = BE16(h + 62);
        adpcm.yn1 = BE16(h + 64);
        adpcm.yn2 = BE16(h + 66);
        AXPBADPCMLOOP context = {BE16(h + 68), BE16(h + 70), BE16(h + 72)};
        AXSetVoiceAdpcmLoop(v, &context);
    } else {
        start = format == AX_PB_FORMAT_PCM16 ? physical / 2 : physical;
        length = format == AX_PB_FORMAT_PCM16 ? uint32_t(n / 2) : uint32_t(n);
        if (length == 0) {
            sdkctl_ax_reset();
            return 0;
        }
        addr.loopAddress = loop ? start : start + length - 1;
        addr.endAddress = start + length - 1;
        addr.currentAddress = start;
        adpcm.gain = format == AX_PB_FORMAT_PCM16 ? 2048 : 256;
    }
    AXSetVoiceAddr(v, &addr);
    AXSetVoiceAdpcm(v, &adpcm);
    AXSetVoiceType(v, (data[1] & 2) ? AX_PB_TYPE_STREAM : AX_PB_TYPE_NORMAL);
    AXSetVoiceSrcType(v, (data[1] & 4) ? AX_SRC_TYPE_NONE : AX_SRC_TYPE_LINEAR);
    AXPBSRC src = {};
    src.ratioHi = uint16_t(ratio >> 16);
    src.ratioLo = uint16_t(ratio);
    AXSetVoiceSrc(v, &src);
    AXSetVoiceState(v, AX_PB_STATE_RUN);
    for (int frame = 0; frame < 100; ++frame) {
        sdkctl_advance(AX_FRAME_TICKS);
        if (v->pb.state == AX_PB_STATE_RUN &&
            (v->pb.addr.currentAddress < start || v->pb.addr.currentAddress > start + length))
            abort();
    }
    sdkctl_ax_reset();
    return 0;
}
