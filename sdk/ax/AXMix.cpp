// The mixer's sample work: fetching and decoding a voice's samples from console memory
// (big-endian), the rate conversion, the voice's volumes and the frame's buses.
#include "ax/AXInternal.h"

#include <string.h>

namespace sdk {
namespace ax {
namespace {

// Rates above 16 input samples per output sample are taken as 16, so a wild ratio cannot make
// one frame fetch millions of samples.
constexpr u32 kMaxRatio = 16u << 16;

inline s32 Clamp16(s64 v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : s32(v); }

// The byte at a physical address, where it lies in MEM1 or MEM2.
inline bool ByteAt(u32 physical, u8* out) {
    const u32 virt = physical + OS_MEM1_BASE;
    if (virt - OS_MEM1_BASE >= OS_MEM1_SIZE && virt - OS_MEM2_BASE >= OS_MEM2_SIZE)
        return false;
    *out = *reinterpret_cast<const u8*>(uintptr_t(virt));
    return true;
}

// The decoder state at a loop of ADPCM data. A normal voice takes its loop context (the
// predictor/scale and history the program set); a stream voice's data goes on where the loop
// starts, so it keeps its history and takes the predictor/scale from the header byte of the
// frame the loop address lies in (the frame's data is new at every pass). An address on a
// frame's header nibbles reads that byte again at the next fetch either way. False when the
// loop frame lies outside memory.
bool LoadLoopContext(AXVPB* v) {
    AXPB& pb = v->pb;
    if (pb.type == AX_PB_TYPE_STREAM) {
        u8 header;
        if (!ByteAt((pb.addr.loopAddress & ~15u) >> 1, &header))
            return false;
        pb.adpcm.pred_scale = header;
        return true;
    }
    pb.adpcm.pred_scale = pb.adpcmLoop.loop_pred_scale;
    pb.adpcm.yn1 = pb.adpcmLoop.loop_yn1;
    pb.adpcm.yn2 = pb.adpcmLoop.loop_yn2;
    return true;
}

// The next sample at the voice's current address, moving the address on (to the loop address
// after the end of looping data). After the end of non-looping data every fetch gives 0 and
// marks the sample past the end (mixerPastEnd 2). False when the address leaves memory.
bool Fetch(AXVPB* v, s32* out) {
    AXPB& pb = v->pb;
    if (v->mixerPastEnd) {
        v->mixerPastEnd = 2;
        *out = 0;
        return true;
    }
    u32 a = pb.addr.currentAddress;
    s32 s;
    if (pb.addr.format == AX_PB_FORMAT_ADPCM) {
        // Frames of 16 nibbles: the header byte, then 14 samples. An address on the header
        // starts with the frame's first sample.
        if ((a & 15u) < 2) {
            u8 header;
            if (!ByteAt(a >> 1, &header))
                return false;
            pb.adpcm.pred_scale = header;
            a = (a & ~15u) + 2;
            // An end address on the header itself leaves no sample before the end: the voice
            // goes to its loop (or past its end) without reading beyond the end.
            if (a > pb.addr.endAddress) {
                *out = 0;
                if (pb.addr.loopFlag) {
                    pb.addr.currentAddress = pb.addr.loopAddress;
                    return LoadLoopContext(v);
                }
                pb.addr.currentAddress = pb.addr.endAddress + 1;
                v->mixerPastEnd = 2;
                return true;
            }
        }
        u8 byte;
        if (!ByteAt(a >> 1, &byte))
            return false;
        s32 nibble = (a & 1u) ? (byte & 15) : (byte >> 4);
        if (nibble >= 8)
            nibble -= 16;
        const u32 pair = (pb.adpcm.pred_scale >> 4) & 7u;
        const u32 scale = pb.adpcm.pred_scale & 15u;
        const s64 c1 = s16(pb.adpcm.a[pair][0]);
        const s64 c2 = s16(pb.adpcm.a[pair][1]);
        const s64 y1 = s16(pb.adpcm.yn1);
        const s64 y2 = s16(pb.adpcm.yn2);
        const s64 acc = ((s64(nibble) << scale) << 11) + c1 * y1 + c2 * y2 + 1024;
        s = Clamp16(acc >> 11);
        pb.adpcm.yn2 = pb.adpcm.yn1;
        pb.adpcm.yn1 = u16(s);
    } else if (pb.addr.format == AX_PB_FORMAT_PCM16) {
        u8 hi, lo;
        if (!ByteAt(a * 2u, &hi) || !ByteAt(a * 2u + 1u, &lo))
            return false;
        s = Clamp16((s64(s16(u16(hi << 8 | lo))) * pb.adpcm.gain) >> 11);
    } else {
        // PCM8, and any other format, as signed bytes.
        u8 byte;
        if (!ByteAt(a, &byte))
            return false;
        s = Clamp16(s64(s8(byte)) * pb.adpcm.gain);
    }
    if (a >= pb.addr.endAddress) {
        if (pb.addr.loopFlag) {
            pb.addr.currentAddress = pb.addr.loopAddress;
            if (pb.addr.format == AX_PB_FORMAT_ADPCM && !LoadLoopContext(v))
                return false;
        } else {
            pb.addr.currentAddress = a + 1;
            v->mixerPastEnd = 1;
        }
    } else {
        pb.addr.currentAddress = a + 1;
    }
    *out = s;
    return true;
}

void Stop(AXVPB* v) { v->pb.state = AX_PB_STATE_STOP; }

void Fault(AXVPB* v) {
    Stop(v);
    if (!v->mixerReported)
        OSReport("AX: voice %u stopped: address 0x%08x lies outside MEM1 and MEM2\n",
                 unsigned(v->index), unsigned(v->pb.addr.currentAddress));
    v->mixerReported = 1;
}

} // namespace

void MixVoice(AXVPB* v, Buses& buses) {
    AXPB& pb = v->pb;
    if (pb.state != AX_PB_STATE_RUN)
        return;
    s32 out[AX_SAMPLES_PER_FRAME];
    int n = AX_SAMPLES_PER_FRAME;
    if (pb.srcSelect == AX_PB_SRCSEL_NONE) {
        for (int i = 0; i < AX_SAMPLES_PER_FRAME; ++i) {
            if (!Fetch(v, &out[i])) {
                Fault(v);
                n = i;
                break;
            }
            if (v->mixerPastEnd == 2) {
                Stop(v);
                n = i;
                break;
            }
        }
    } else {
        // Linear interpolation between the last two input samples s0 and s1 at the fraction;
        // the ratio moves the fraction on, each whole step fetching one input sample.
        u32 ratio = u32(pb.src.ratioHi) << 16 | pb.src.ratioLo;
        if (ratio > kMaxRatio)
            ratio = kMaxRatio;
        u32 frac = pb.src.currentAddressFrac;
        s32 s0 = s16(pb.src.last_samples[0]);
        s32 s1 = s16(pb.src.last_samples[1]);
        bool ok = true;
        bool ended = false;
        if (!v->mixerPrimed) {
            ok = Fetch(v, &s0) && Fetch(v, &s1);
            frac = 0;
            v->mixerPrimed = 1;
        }
        for (int i = 0; ok && !ended && i < AX_SAMPLES_PER_FRAME; ++i) {
            out[i] = s0 + s32((s64(s1 - s0) * frac) >> 16);
            u32 next = frac + ratio;
            while (next >= 0x10000u) {
                next -= 0x10000u;
                if (v->mixerPastEnd == 2) {
                    // s1 lies past the end of the data: the voice has played it all.
                    ended = true;
                    n = i + 1;
                    break;
                }
                s0 = s1;
                if (!Fetch(v, &s1)) {
                    ok = false;
                    break;
                }
            }
            frac = next;
        }
        if (!ok) {
            Fault(v);
            n = 0;
        } else if (ended) {
            Stop(v);
        }
        pb.src.currentAddressFrac = u16(frac);
        pb.src.last_samples[0] = u16(s0);
        pb.src.last_samples[1] = u16(s1);
    }

    const u32 volume = pb.ve.currentVolume;
    const AXPBMIX& m = pb.mix;
    const bool remote = pb.remote == AX_PB_REMOTE_ON;
    u16 rmt[4] = {0, 0, 0, 0};
    if (remote) {
        const u16 mains[4] = {pb.rmtMix.vMain0, pb.rmtMix.vMain1, pb.rmtMix.vMain2, pb.rmtMix.vMain3};
        const u16 auxes[4] = {pb.rmtMix.vAux0, pb.rmtMix.vAux1, pb.rmtMix.vAux2, pb.rmtMix.vAux3};
        for (int c = 0; c < 4; ++c) {
            const u32 control = (pb.rmtMixerCtrl >> (4 * c)) & 15u;
            u32 level = ((control & 1u) ? mains[c] : 0u) + ((control & 4u) ? auxes[c] : 0u);
            rmt[c] = u16(level > 0xFFFFu ? 0xFFFFu : level);
        }
    }
    for (int i = 0; i < n; ++i) {
        const s32 s = Clamp16((s64(out[i]) * volume) >> 15);
        buses.mainL[i] += (s * s32(m.vL)) >> 15;
        buses.mainR[i] += (s * s32(m.vR)) >> 15;
        buses.aux[0][0][i] += (s * s32(m.vAuxAL)) >> 15;
        buses.aux[0][1][i] += (s * s32(m.vAuxAR)) >> 15;
        buses.aux[1][0][i] += (s * s32(m.vAuxBL)) >> 15;
        buses.aux[1][1][i] += (s * s32(m.vAuxBR)) >> 15;
        buses.aux[2][0][i] += (s * s32(m.vAuxCL)) >> 15;
        buses.aux[2][1][i] += (s * s32(m.vAuxCR)) >> 15;
        if (remote)
            for (int c = 0; c < 4; ++c)
                buses.remote[c][i] += (s * s32(rmt[c])) >> 15;
    }
}

void FinishFrame(const Buses& buses, u16 auxA, u16 auxB, u16 auxC, u16 master,
                 s16 out[AX_SAMPLES_PER_FRAME * 2], s16 remote[4][AX_RMT_SAMPLES_PER_FRAME]) {
    const s64 returns[3] = {auxA, auxB, auxC};
    for (int i = 0; i < AX_SAMPLES_PER_FRAME; ++i) {
        for (int side = 0; side < 2; ++side) {
            s64 v = side ? buses.mainR[i] : buses.mainL[i];
            for (int b = 0; b < 3; ++b)
                v += (s64(buses.aux[b][side][i]) * returns[b]) >> 15;
            out[i * 2 + side] = s16(Clamp16((v * master) >> 15));
        }
    }
    // 96 samples at 32 kHz to 18 at 6 kHz: each output averages its share of the input.
    for (int c = 0; c < 4; ++c)
        for (int j = 0; j < AX_RMT_SAMPLES_PER_FRAME; ++j) {
            const int from = j * AX_SAMPLES_PER_FRAME / AX_RMT_SAMPLES_PER_FRAME;
            const int to = (j + 1) * AX_SAMPLES_PER_FRAME / AX_RMT_SAMPLES_PER_FRAME;
            s64 sum = 0;
            for (int k = from; k < to; ++k)
                sum += buses.remote[c][k];
            remote[c][j] = s16(Clamp16(sum / (to - from)));
        }
}

} // namespace ax
} // namespace sdk
