// The device's vertex buffers: a dynamic chunk cycle (get a chunk, write its vertices
// big-endian, release it) beside a plain copy of the same bytes, and a vertex buffer draw of a
// 10,000-triangle mesh beside a copy of the index bytes it streams. The chunk is filled through
// the chunk vertex writer, a value at a time (BM_DynamicChunkCycle) and, from vertices made as
// host-order words, a run at a time (BM_DynamicChunkCycleBatched). Goal: a cycle of 256 or more
// vertices within 3 times the copy. Both are timed in the thread's processor time.
#include <benchmark/benchmark.h>
#include <sdk/sdkctl.h>
#include <sdk/sdkctl_gx.h>

#include "Goal.h"
#include "ThreadTime.h"
#include "core/Endian.h"
#include "gfx/ChunkVertexWriter.h"
#include "gfx/GfxDevice.h"
#include "gfx/VBO.h"
#include "platform/wii/WiiDeviceContext.h"
#include "platform/wii/WiiMemory.h"
#include "shaders/ChannelAssigns.h"

#include <bit>
#include <cstring>
#include <vector>

namespace {


// Position (3 floats), colour (4 bytes), texture coordinate (2 x 16-bit), as text and GUI write.
const UInt32 kChunkChannels = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) |
                              (1u << kShaderChannelTexCoord0);
const UInt32 kChunkStride = 20;
// Chunk cycles per measured iteration; the retired blocks are given back between iterations.
const int kCyclesPerIteration = 64;

GfxDevice& Device() {
    static GfxDevice* device = [] {
        wii::InitMemoryHeaps();
        InitializeVI();
        sdkctl_gx_set_pixels(0);
        GfxDevice* d = CreateWiiGfxDevice();
        s_device = d;
        return d;
    }();
    return *device;
}

inline void WriteFloatBE(UInt8* out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    WriteBE32(out, bits);
}

// A vertex as a writer has it before storing it: native order.
struct SourceVertex {
    float position[3];
    UInt32 rgba;
    SInt16 uv[2];
};

std::vector<SourceVertex> MakeSource(UInt32 vertices) {
    std::vector<SourceVertex> source(vertices);
    for (UInt32 i = 0; i < vertices; ++i)
        source[i] = SourceVertex{{float(i), float(i & 7), 0.0f}, 0xFF8040FFu,
                                 {SInt16(i & 0xFFF), 0x800}};
    return source;
}

// Stores the vertices big-endian through the chunk writer the engine's writers use. Kept scalar:
// the emulator runs wide vector code far slower than the plain stores.
__attribute__((optimize("no-tree-vectorize"))) void FillChunk(UInt8* out,
                                                               const SourceVertex* source,
                                                               UInt32 vertices) {
    ChunkVertexWriter writer(out);
    for (UInt32 i = 0; i < vertices; ++i) {
        const SourceVertex& v = source[i];
        writer.Position(v.position[0], v.position[1], v.position[2])
            .ColorRGBA(v.rgba)
            .TexCoord(UInt16(v.uv[0]), UInt16(v.uv[1]));
    }
}

// Nanoseconds a copy of bytes takes, from a prepared block into MEM1.
double MemcpyNanoseconds(size_t bytes) {
    std::vector<UInt8> source(bytes, 0x5A);
    void* target = wii::AllocMem1(bytes, 32);
    const int kRepeats = 2000;
    const double start = ThreadNanoseconds();
    for (int i = 0; i < kRepeats; ++i) {
        std::memcpy(target, source.data(), bytes);
        benchmark::ClobberMemory();
    }
    double ns = (ThreadNanoseconds() - start) / kRepeats;
    wii::FreeMem1(target);
    return ns;
}

// The same vertices as the batched writer takes them: five host-order words each, the colour as
// the number 0xRRGGBBAA and the coordinate pair as (u << 16) | v.
std::vector<UInt32> MakeSourceWords(const std::vector<SourceVertex>& source) {
    std::vector<UInt32> words;
    for (const SourceVertex& v : source) {
        for (float f : v.position)
            words.push_back(std::bit_cast<UInt32>(f));
        words.push_back(v.rgba);
        words.push_back(UInt32(UInt16(v.uv[0])) << 16 | UInt16(v.uv[1]));
    }
    return words;
}

void FillChunkBatched(UInt8* out, const UInt32* words, UInt32 vertices) {
    StoreChunkWords(out, words, size_t(vertices) * (kChunkStride / 4));
}

template <bool kBatched> void ChunkCycle(benchmark::State& state) {
    GfxDevice& device = Device();
    DynamicVBO& vbo = device.GetDynamicVBO();
    const UInt32 vertices = UInt32(state.range(0));
    const double copyNs = MemcpyNanoseconds(vertices * kChunkStride);
    const std::vector<SourceVertex> source = MakeSource(vertices);
    const std::vector<UInt32> words = MakeSourceWords(source);
    double cycleNs = 0;
    for (auto _ : state) {
        const double start = ThreadNanoseconds();
        for (int i = 0; i < kCyclesPerIteration; ++i) {
            void* out = nullptr;
            if (!vbo.GetChunk(kChunkChannels, vertices, 0, DynamicVBO::kDrawQuads, &out, nullptr)) {
                state.SkipWithError("no chunk memory");
                return;
            }
            if (kBatched)
                FillChunkBatched(static_cast<UInt8*>(out), words.data(), vertices);
            else
                FillChunk(static_cast<UInt8*>(out), source.data(), vertices);
            vbo.ReleaseChunk(vertices, 0);
        }
        cycleNs += ThreadNanoseconds() - start;
        state.PauseTiming();
        device.PresentFrame(); // gives the retired blocks back, as every frame does
        state.ResumeTiming();
    }
    const double perCycle = cycleNs / (double(state.iterations()) * kCyclesPerIteration);
    state.counters["cycle_ns"] = perCycle;
    state.counters["memcpy_ns"] = copyNs;
    if (vertices >= 256)
        ReportAtMost(state, "x_memcpy", perCycle / copyNs, 3.0);
    else
        state.counters["x_memcpy"] = perCycle / copyNs;
    state.SetBytesProcessed(state.iterations() * kCyclesPerIteration * vertices * kChunkStride);
}
void BM_DynamicChunkCycle(benchmark::State& state) { ChunkCycle<false>(state); }
void BM_DynamicChunkCycleBatched(benchmark::State& state) { ChunkCycle<true>(state); }
BENCHMARK(BM_DynamicChunkCycle)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_DynamicChunkCycleBatched)->Arg(64)->Arg(256)->Arg(1024);

// A grid of 100 x 50 cells, two triangles each: 10,000 triangles with positions, normals and
// texture coordinates.
struct GridMesh {
    static const int kWidth = 101, kHeight = 51; // vertices
    std::vector<UInt8> positions, normals, uv, indices;
    VertexBufferData data;
    UInt32 indexCount = 0;

    GridMesh() {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                UInt8 b[12];
                WriteFloatBE(b, float(x));
                WriteFloatBE(b + 4, float(y));
                WriteFloatBE(b + 8, 0.0f);
                positions.insert(positions.end(), b, b + 12);
                WriteBE16(b, 0);
                WriteBE16(b + 2, 0);
                WriteBE16(b + 4, 0x4000);
                normals.insert(normals.end(), b, b + 6);
                WriteBE16(b, UInt32(x) << 6);
                WriteBE16(b + 2, UInt32(y) << 6);
                uv.insert(uv.end(), b, b + 4);
            }
        auto Add = [&](int i) {
            UInt8 b[2];
            WriteBE16(b, UInt32(i));
            indices.insert(indices.end(), b, b + 2);
            ++indexCount;
        };
        for (int y = 0; y + 1 < kHeight; ++y)
            for (int x = 0; x + 1 < kWidth; ++x) {
                int i = y * kWidth + x;
                Add(i), Add(i + 1), Add(i + kWidth);
                Add(i + 1), Add(i + kWidth + 1), Add(i + kWidth);
            }
        std::memset(&data, 0, sizeof(data));
        data.channel[kShaderChannelVertex] = positions.data();
        data.channel[kShaderChannelNormal] = normals.data();
        data.channel[kShaderChannelTexCoord0] = uv.data();
        data.indices = indices.data();
        data.indexStride = 2;
        data.vertexCount = UInt32(kWidth * kHeight);
        data.indexCount = indexCount;
    }
};

void BM_WiiVBODraw10000Triangles(benchmark::State& state) {
    GfxDevice& device = Device();
    GridMesh mesh;
    VBO* vbo = device.CreateVBO();
    vbo->UpdateVertexData(mesh.data, false);
    vbo->UpdateIndexData(mesh.data);
    Tintora::ChannelAssigns channels;
    channels.Bind(kShaderChannelVertex, kVertexCompVertex);
    channels.Bind(kShaderChannelNormal, kVertexCompNormal);
    channels.Bind(kShaderChannelTexCoord0, kVertexCompTexCoord0);
    const int kInputs = 3;
    const double copyNs = MemcpyNanoseconds(size_t(mesh.indexCount) * 2 * kInputs);
    for (auto _ : state) {
        vbo->Draw(channels, 0, mesh.indexCount, false, mesh.indexCount / 3, mesh.data.vertexCount,
                  0);
        state.PauseTiming();
        sdkctl_gx_reset(); // the stand-in keeps every draw of a frame
        state.ResumeTiming();
    }
    state.counters["memcpy_ns"] = copyNs;
    state.counters["triangles"] = double(mesh.indexCount / 3);
    device.DeleteVBO(vbo);
}
BENCHMARK(BM_WiiVBODraw10000Triangles)->Unit(benchmark::kMillisecond);

} // namespace
