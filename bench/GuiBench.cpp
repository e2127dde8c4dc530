// The GUI quad: 1,000 nine-slice fills of the device's dynamic buffer (16 vertices of
// position, colour and fixed-point texture coordinate, 54 indices, big-endian) beside a plain
// loop writing the same bytes into one block.
#include <benchmark/benchmark.h>
#include <sdk/sdkctl.h>
#include <sdk/sdkctl_gx.h>

#include "MeanSeconds.h"
#include "core/Endian.h"
#include "gfx/GfxDevice.h"
#include "gfx/Texture2D.h"
#include "gui/GUITexture.h"
#include "platform/wii/WiiDeviceContext.h"
#include "platform/wii/WiiMemory.h"
#include "support/EngineStartup.h"

#include <bit>
#include <chrono>
#include <vector>

namespace {

typedef std::chrono::steady_clock Clock;
const int kFills = 1000;

GfxDevice& Device() {
    static GfxDevice* device = [] {
        wii::InitMemoryHeaps();
        testsupport::StartObjectModel();
        InitializeVI();
        sdkctl_gx_set_pixels(0);
        GfxDevice* d = CreateWiiGfxDevice();
        s_device = d;
        return d;
    }();
    return *device;
}

// The same grid written straight: positions, colour and texture coordinates of a 4 x 4 grid
// and the index table. Kept scalar, as the engine's writer is.
__attribute__((optimize("no-tree-vectorize"))) void PlainQuad(UInt8* out, UInt8* indices, const float x[4],
                                                               const float y[4], const float u[4],
                                                               const float v[4]) {
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column, out += kGuiQuadStride) {
            WriteBE32(out, std::bit_cast<UInt32>(x[column]));
            WriteBE32(out + 4, std::bit_cast<UInt32>(y[row]));
            WriteBE32(out + 8, 0);
            out[12] = 128, out[13] = 128, out[14] = 128, out[15] = 128;
            WriteBE16(out + 16, UInt16(SInt16(u[column] * 4096.0f)));
            WriteBE16(out + 18, UInt16(SInt16(v[row] * 4096.0f)));
        }
    for (UInt16 i : kGuiQuadIndexTable) {
        WriteBE16(indices, i);
        indices += 2;
    }
}

void BM_NineSliceFills(benchmark::State& state) {
    GfxDevice& device = Device();
    Texture2D texture;
    texture.InitTexture(32, 32, kTexFormatRGB24, 0, 1);
    const ColorRGBA32 color(128, 128, 128, 128);
    const Rectf source(0, 0, 1, 1);
    UInt8* block = static_cast<UInt8*>(wii::AllocMem1(kGuiQuadVertices * kGuiQuadStride + kGuiQuadIndices * 2, 32));
    const float x[4] = {10, 18, 102, 110}, y[4] = {20, 24, 66, 70}, u[4] = {0, 0.25f, 0.75f, 1},
                v[4] = {0, 0.25f, 0.75f, 1};
    const double plain = MeanSeconds([&] {
        for (int i = 0; i < kFills; ++i) {
            PlainQuad(block, block + kGuiQuadVertices * kGuiQuadStride, x, y, u, v);
            benchmark::ClobberMemory();
        }
    });
    double fills = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kFills; ++i)
            if (!FillGuiTextureVBOChunk(Rectf(10.25f, 20, 100, 50), &texture, source, 8, 8, 4, 4, color))
                state.SkipWithError("no chunk memory");
        fills += std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        device.PresentFrame(); // gives the retired blocks back, as every frame does
        state.ResumeTiming();
    }
    wii::FreeMem1(block);
    const double perRun = fills / double(state.iterations());
    state.counters["fills_us"] = perRun * 1e6;
    state.counters["plain_us"] = plain * 1e6;
    state.counters["x_plain"] = perRun / plain;
}
BENCHMARK(BM_NineSliceFills)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace
