// The audio stand-in's frame mixer with all 96 voices running (48 PCM16, 48 DSP-ADPCM, rate
// ratios from 0.5 to 1.5) for one second of output (32,000 stereo samples, 334 frames), beside
// a plain loop that sums the same 96 x 32,000 already decoded host-order samples into a stereo
// 32-bit accumulator and clamps. Reported as a ratio in the same run.
#include "MeanSeconds.h"

#include "support/AudioData.h"

#include <sdk/ax.h>
#include <sdk/os.h>
#include <sdk/sdkctl.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kVoices = 96;
constexpr u32 kSamples = 48000; // per voice: enough for a second at ratio 1.5
constexpr int kFrames = 334;    // a second of output

struct Mixer {
    Mixer() {
        static void* s_voices = OSAllocFromMEM1ArenaLo(AX_MAX_VOICES * AX_VOICE_RECORD_SIZE, 32);
        static u8* s_pcm = static_cast<u8*>(OSAllocFromMEM2ArenaLo(kSamples * 2, 32));
        static std::vector<u8> s_adpcm = testsupport::EncodeAdpcm(testsupport::Sine(440, 0.4, 32000, kSamples));
        static u8* s_adpcmData = static_cast<u8*>(OSAllocFromMEM2ArenaLo(u32(s_adpcm.size()), 32));
        const std::vector<u8> pcm = testsupport::Pcm16Bytes(testsupport::Sine(300, 0.4, 32000, kSamples));
        std::memcpy(s_pcm, pcm.data(), pcm.size());
        std::memcpy(s_adpcmData, s_adpcm.data(), s_adpcm.size());
        sdkctl_ax_reset();
        AXInitSpecifyMem(AX_MAX_VOICES, s_voices);
        const u32 pcmStart = (u32(reinterpret_cast<uintptr_t>(s_pcm)) - 0x80000000u) / 2;
        const u32 adpcmStart = (u32(reinterpret_cast<uintptr_t>(s_adpcmData)) - 0x80000000u) * 2 + 192;
        for (int i = 0; i < kVoices; ++i) {
            AXVPB* v = AXAcquireVoice(10, nullptr, 0);
            const bool adpcm = i % 2 == 1;
            AXPBADDR addr = {};
            addr.format = adpcm ? AX_PB_FORMAT_ADPCM : AX_PB_FORMAT_PCM16;
            addr.loopFlag = AX_PB_LOOP_ON;
            addr.loopAddress = adpcm ? adpcmStart + 2 : pcmStart;
            addr.endAddress = adpcm ? adpcmStart + testsupport::AdpcmNibbleOfSample(kSamples - 1) : pcmStart + kSamples - 1;
            addr.currentAddress = addr.loopAddress;
            AXSetVoiceAddr(v, &addr);
            AXPBADPCM coefficients = {};
            for (int k = 0; k < 16; ++k)
                coefficients.a[k / 2][k % 2] = u16(s_adpcm[28 + k * 2] << 8 | s_adpcm[29 + k * 2]);
            coefficients.gain = 2048;
            AXSetVoiceAdpcm(v, &coefficients);
            AXSetVoiceSrcType(v, AX_SRC_TYPE_LINEAR);
            AXSetVoiceSrcRatio(v, 0.5f + float(i) / (kVoices - 1));
            AXPBMIX mix = {};
            mix.vL = mix.vR = 0x0400; // keep the sum of 96 inside 16 bits
            AXSetVoiceMix(v, &mix);
            AXSetVoiceState(v, AX_PB_STATE_RUN);
        }
    }
    ~Mixer() { sdkctl_ax_reset(); }
    void Second() { sdkctl_advance(s64(AX_FRAME_TICKS) * kFrames); }
};

// The same work as plain sums of decoded samples.
struct PlainSum {
    PlainSum() : samples(size_t(kVoices) * 32000), out(64000) {
        const std::vector<s16> tone = testsupport::Sine(300, 0.4, 32000, 32000);
        for (int v = 0; v < kVoices; ++v)
            std::memcpy(&samples[size_t(v) * 32000], tone.data(), 32000 * sizeof(s16));
    }
    void Second() {
        for (int i = 0; i < 32000; ++i) {
            s32 left = 0, right = 0;
            for (int v = 0; v < kVoices; ++v) {
                const s32 s = samples[size_t(v) * 32000 + size_t(i)];
                left += (s * 0x0400) >> 15;
                right += (s * 0x0400) >> 15;
            }
            out[size_t(i) * 2] = s16(left < -32768 ? -32768 : left > 32767 ? 32767 : left);
            out[size_t(i) * 2 + 1] = s16(right < -32768 ? -32768 : right > 32767 ? 32767 : right);
        }
        benchmark::DoNotOptimize(out.data());
    }
    std::vector<s16> samples;
    std::vector<s16> out;
};

void BM_MixOneSecond(benchmark::State& bench) {
    Mixer mixer;
    for (auto _ : bench)
        mixer.Second();
    PlainSum plain;
    const double plainSeconds = MeanSeconds([&] { plain.Second(); });
    const double mixerSeconds = MeanSeconds([&] { mixer.Second(); });
    bench.counters["mixer_ms"] = mixerSeconds * 1e3;
    bench.counters["plain_ms"] = plainSeconds * 1e3;
    bench.counters["ratio"] = mixerSeconds / plainSeconds;
}
BENCHMARK(BM_MixOneSecond)->Unit(benchmark::kMillisecond);

} // namespace
