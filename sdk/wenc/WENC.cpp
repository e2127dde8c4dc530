// The remote-speaker ADPCM stand-in: a step-table 4-bit codec, encoder and decoder sharing one
// quantiser so the decoder follows the encoder's prediction exactly.
#include "sdk/wenc.h"

#include <cmath>
#include <string.h>

namespace {

// Turns 16-bit samples into 4-bit codes and back, two codes to a byte. For each sample the encoder
// picks a code with Quantise and at once runs it through Step, the same update the decoder makes,
// so both sides hold the same predictor and step index. That state lives in the caller's WENCInfo
// between calls, so blocks must be passed in stream order.
const int kSteps = 89;

struct Table {
    s32 steps[kSteps];
};

// Steps growing by about 10% from 7 to 32,767.
Table BuildTable() {
    Table t;
    double v = 7.0;
    for (int i = 0; i < kSteps; ++i) {
        s32 s = static_cast<s32>(std::lround(v));
        // Rounding can repeat a value early on: 8.47 rounds to 8 again after 8, so it becomes 9.
        if (i > 0 && s <= t.steps[i - 1])
            s = t.steps[i - 1] + 1;
        t.steps[i] = s > 32767 ? 32767 : s;
        v *= 1.1;
    }
    t.steps[kSteps - 1] = 32767;
    return t;
}

const s32* StepTable() {
    static const Table table = BuildTable();
    return table.steps;
}

const s32 kIndexMove[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

s32 Clamp16(s32 v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

// Applies a code to the state and returns the decoded sample.
s32 Step(WENCInfo* info, u32 code) {
    const s32 step = StepTable()[info->stepIndex];
    // The extra eighth of a step puts the result near the middle of the code's interval.
    s32 diff = step >> 3;
    if (code & 4)
        diff += step;
    if (code & 2)
        diff += step >> 1;
    if (code & 1)
        diff += step >> 2;
    info->predictor = Clamp16(code & 8 ? info->predictor - diff : info->predictor + diff);
    s32 index = info->stepIndex + kIndexMove[code & 7];
    info->stepIndex = index < 0 ? 0 : (index >= kSteps ? kSteps - 1 : index);
    return info->predictor;
}

// From a zeroed state the step is 7: sample 10 gives code 6 (7 + 3), Step decodes 10 and the index
// rises by 6.
u32 Quantise(const WENCInfo* info, s32 sample) {
    const s32 step = StepTable()[info->stepIndex];
    s32 diff = sample - info->predictor;
    u32 code = 0;
    if (diff < 0) {
        code = 8;
        diff = -diff;
    }
    if (diff >= step) {
        code |= 4;
        diff -= step;
    }
    if (diff >= step >> 1) {
        code |= 2;
        diff -= step >> 1;
    }
    if (diff >= step >> 2)
        code |= 1;
    return code;
}

void Start(WENCInfo* info, u32 flag) {
    if (flag == WENC_FLAG_FIRST)
        memset(info, 0, sizeof(*info));
    // The index comes from the caller's memory and must be in range before the table lookup.
    if (info->stepIndex < 0 || info->stepIndex >= kSteps)
        info->stepIndex = 0;
    info->predictor = Clamp16(info->predictor);
}

} // namespace

extern "C" {

s32 WENCGetEncodeData(WENCInfo* info, u32 flag, const s16* pcmData, s32 samples, u8* adpcmData) {
    // An odd count would leave half a byte, so it is refused with the state untouched.
    if (!info || !pcmData || !adpcmData || samples <= 0 || samples % 2 != 0)
        return 0;
    Start(info, flag);
    for (s32 i = 0; i < samples; i += 2) {
        const u32 hi = Quantise(info, pcmData[i]);
        Step(info, hi);
        const u32 lo = Quantise(info, pcmData[i + 1]);
        Step(info, lo);
        adpcmData[i / 2] = static_cast<u8>(hi << 4 | lo);
    }
    return samples / 2;
}

// pcmOut needs room for two samples per byte, high nibble first.
s32 sdk_wenc_decode(WENCInfo* info, u32 flag, const u8* adpcmData, s32 bytes, s16* pcmOut) {
    if (!info || !adpcmData || !pcmOut || bytes <= 0)
        return 0;
    Start(info, flag);
    for (s32 i = 0; i < bytes; ++i) {
        pcmOut[2 * i] = static_cast<s16>(Step(info, adpcmData[i] >> 4));
        pcmOut[2 * i + 1] = static_cast<s16>(Step(info, adpcmData[i] & 15));
    }
    return bytes * 2;
}

} // extern "C"
