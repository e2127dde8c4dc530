// The line builder, explicit emission, the animator, the particle quads and the depth sort, each
// beside a plain reference doing the same work:
// - Build3DLine of 1,000 points into a chunk of the device's dynamic buffer, beside a loop that
//   writes the same 2,000 big-endian 20-byte vertices with a constant extrusion;
// - Emit(16250) on an emptied emitter (the test emitter of tests/particles), beside a loop that
//   appends 16,250 records and positions to two arrays with their room made beforehand;
// - UpdateAnimator of 1,000 and 16,250 particles with colour, force, random force and rotation
//   on, beside a loop doing the integer energy subtraction, the velocity and position update and
//   the bounds over the same two arrays;
// - the mode-0 quads of 16,250 particles (WriteParticleQuads, as Render fills its chunk) into a
//   chunk of the dynamic buffer, beside a loop writing the same 65,000 big-endian 32-byte
//   vertices;
// - the mode-2 depth sort of 16,250 particles from an already sorted and from a reversed order,
//   beside std::stable_sort of the same keys.
// Both sides are timed in the same run; "vs_plain_loop" (or "vs_stable_sort") is the engine's
// time over the reference's.
#include <benchmark/benchmark.h>
#include <sdk/sdkctl_gx.h>

#include "MeanSeconds.h"
#include "TestEmitter.h"
#include "core/Endian.h"
#include "core/GameObjectUtility.h"
#include "core/ManagerContext.h"
#include "gfx/GfxDevice.h"
#include "gfx/VBO.h"
#include "particles/LineBuilder.h"
#include "particles/ParticleAnimator.h"
#include "particles/ParticleRenderer.h"
#include "platform/wii/WiiDeviceContext.h"
#include "settings/TimeManager.h"
#include "support/EngineStartup.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

IMPLEMENT_CLASS(TestEmitter)

namespace {

// Called at the top of the benchmarks that need the device or game objects. Whichever runs first,
// alone or after others, does the start-up, and later calls return at once.
void StartDevice() {
    static bool s_Started = false;
    if (s_Started)
        return;
    testsupport::StartObjectModel();
    InitializeVI();
    sdkctl_gx_set_pixels(0);
    s_device = CreateWiiGfxDevice();
    s_Started = true;
}

// Times the builder and the reference loop on the same chunk, so both write to the same memory.
// The chunk is held until both are done.
void BM_Build3DLine(benchmark::State& state) {
    StartDevice();
    const int count = 1000;
    std::vector<Vector3f> points(count);
    // The depth steps through 20 to 26 and drops back, while x follows a sine, so neighbouring
    // segments differ in direction.
    for (int i = 0; i < count; ++i)
        points[size_t(i)] =
            Vector3f(std::sin(float(i) * 0.01f) * 5.0f, float(i) * 0.01f, 20.0f + float(i % 7));
    // Position, colour and one texture coordinate take 12 + 4 + 4 = 20 bytes, the stride of the
    // reference loop. Changing the channels means changing that loop too.
    const UInt32 channels = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) |
                            (1u << kShaderChannelTexCoord0);
    DynamicVBO& vbo = GetGfxDevice().GetDynamicVBO();
    void* chunk = nullptr;
    // Two vertices for each point, 2,000 in all, and no indices.
    if (!vbo.GetChunk(channels, UInt32(2 * count), 0, DynamicVBO::kDrawTriangleStrip, &chunk,
                      nullptr)) {
        state.SkipWithError("no chunk");
        return;
    }
    LineParameters parameters;
    parameters.color1 = ColorRGBA32(0, 255, 0, 255);
    parameters.color2 = ColorRGBA32(255, 255, 0, 255);
    parameters.startWidth = 0.3f;
    parameters.endWidth = 0.1f;
    parameters.cameraTransform.SetTranslate(Vector3f(0, -3, -10));
    parameters.outVertices = static_cast<UInt8*>(chunk);
    MinMaxAABB bounds;
    // The parameters keep only a pointer, so bounds has to outlive each call of build.
    parameters.bounds = &bounds;
    // One lambda serves both the library's loop and MeanSeconds, so the two time the same work.
    // ClobberMemory makes the compiler treat the written vertices as read, so the stores stay.
    auto build = [&] {
        Build3DLine(parameters, points.data(), count);
        benchmark::ClobberMemory();
    };
    for (auto _ : state)
        build();
    const double line = MeanSeconds(build);
    const double plain = MeanSeconds([&] {
        UInt8* p = static_cast<UInt8*>(chunk);
        const UInt32 colour = 0xFF00FF00u;
        for (int i = 0; i < count; ++i) {
            const Vector3f& q = points[size_t(i)];
            // Side 0 moves the point by -0.1 in x and y and side 1 by +0.1. Point 3 thus fills
            // bytes 120 to 159 of the chunk.
            for (int side = 0; side < 2; ++side, p += 20) {
                const float e = side ? 0.1f : -0.1f;
                WriteBE32(p, std::bit_cast<UInt32>(q.x + e));
                WriteBE32(p + 4, std::bit_cast<UInt32>(q.y + e));
                WriteBE32(p + 8, std::bit_cast<UInt32>(q.z));
                // The colour is copied as it lies in host memory, while the other fields are
                // written big-endian.
                std::memcpy(p + 12, &colour, 4);
                WriteBE16(p + 16, UInt16(i));
                WriteBE16(p + 18, UInt16(side ? 0 : 4096));
            }
        }
        benchmark::ClobberMemory();
    });
    // Gives back the same counts that were asked for, after the last write through the chunk
    // pointer.
    vbo.ReleaseChunk(UInt32(2 * count), 0);
    state.counters["ns_per_point"] = line * 1e9 / count;
    state.counters["vs_plain_loop"] = line / plain;
}
BENCHMARK(BM_Build3DLine)->Unit(benchmark::kMicrosecond);

void BM_Emit(benchmark::State& state) {
    StartDevice();
    Kelvo::GameObject& go = CreateGameObject("Emitter", "Transform", nullptr);
    TestEmitter* emitter = new TestEmitter();
    go.AddComponent(*emitter);
    emitter->SetEmit(false);
    // Each call starts from an empty emitter with its two record lists cleared, so a call does not
    // depend on how many ran before it.
    auto emit = [&] {
        emitter->ClearParticles();
        emitter->offsets.clear();
        emitter->firsts.clear();
        emitter->Emit(kMaxParticleCount);
        benchmark::ClobberMemory();
    };
    for (auto _ : state)
        emit();
    const double engine = MeanSeconds(emit);
    ParticleArray particles;
    ParticlePositionArray positions;
    // clear() keeps the capacity, so with this room made once the push_back calls in the timed
    // loop do not reallocate.
    particles.reserve(kMaxParticleCount);
    positions.reserve(kMaxParticleCount);
    const double plain = MeanSeconds([&] {
        particles.clear();
        positions.clear();
        Particle p;
        p.velocity = Vector3f(0, 0, 0);
        p.size = 0.1f;
        p.energy = 3072;
        p.color = ColorRGBA32(255, 255, 255, 255);
        for (int i = 0; i < kMaxParticleCount; ++i) {
            particles.push_back(p);
            positions.push_back(Vector3f(0, 0, 0));
        }
        benchmark::ClobberMemory();
    });
    // Shows how many particles the last call left. As each call clears first, this is the result
    // of one Emit and not a running total.
    state.counters["particles"] = emitter->GetParticleCount();
    state.counters["vs_plain_loop"] = engine / plain;
    DestroyObject(&go);
}
BENCHMARK(BM_Emit)->Unit(benchmark::kMicrosecond);

// N particles spread over a cube in front of the camera, with a long life.
void FillParticles(int count, ParticlePositionArray& positions, ParticleArray& particles) {
    positions.resize(size_t(count));
    particles.resize(size_t(count));
    for (int i = 0; i < count; ++i) {
        // The periods 37, 53 and 71 share no factor, so a position would first repeat after
        // 139,231 particles, far beyond the largest count used here. Particle 40 lands at x = 0.3,
        // y = 4.0, z = -9.0.
        positions[size_t(i)] =
            Vector3f(float(i % 37) * 0.1f, float(i % 53) * 0.1f, -5.0f - float(i % 71) * 0.1f);
        Particle& p = particles[size_t(i)];
        p.velocity = Vector3f(0.1f, 1.0f, 0.0f);
        p.size = 0.2f;
        // Large enough to outlast the benchmark: at the reference loop's 17 units a step, 2^30
        // lasts about 63 million steps. The reference loop indexes up to count, so the arrays must
        // not shrink.
        p.energy = 1 << 30;
        p.color = ColorRGBA32(255, 255, 255, 255);
    }
}

// Runs the animator first, then the reference loop on the arrays as the animator left them.
// Neither side resets the particles between calls, so they keep moving throughout.
void BM_UpdateAnimator(benchmark::State& state) {
    StartDevice();
    static TimeManager s_Time;
    // The context holds the manager's address, which is why the manager is static; the slot is
    // cleared again at the end.
    SetManagerPtrInContext(ManagerContext::kTimeManager, &s_Time);
    // Two times a sixtieth of a second apart are set before anything is animated. The reference
    // loop takes its step from the same manager.
    s_Time.SetTime(1.0);
    s_Time.SetTime(1.0 + 1.0 / 60.0);
    Kelvo::GameObject& go = CreateGameObject("Animated", "Transform", "ParticleAnimator", nullptr);
    ParticleAnimator& animator = *go.QueryComponent<ParticleAnimator>();
    animator.SetForce(Vector3f(0, -1, 0));
    animator.SetRndForce(Vector3f(0.1f, 0.1f, 0.1f));
    animator.SetWorldRotationAxis(Vector3f(0, 0.5f, 0));
    animator.SetDamping(0.9f);
    const int count = int(state.range(0));
    ParticlePositionArray positions;
    ParticleArray particles;
    FillParticles(count, positions, particles);
    PrivateParticleInfo info;
    info.maxEnergy = 3.0f;
    auto update = [&] {
        animator.UpdateAnimator(positions, particles, info);
        benchmark::ClobberMemory();
    };
    for (auto _ : state)
        update();
    const double engine = MeanSeconds(update);
    const float dt = s_Time.GetDeltaTime();
    // The animator's constant force (0, -1, 0) over one step. The reference leaves out the random
    // force, the rotation and the damping.
    const Vector3f step(0, -dt, 0);
    const double plain = MeanSeconds([&] {
        MinMaxAABB bounds;
        for (int i = 0; i < count; ++i) {
            Particle& p = particles[size_t(i)];
            p.energy -= 17;
            p.velocity += step;
            positions[size_t(i)] += p.velocity * dt;
            bounds.Encapsulate(positions[size_t(i)]);
        }
        // Storing the bounds outside the lambda gives the Encapsulate calls a visible result.
        info.aabb = bounds;
        benchmark::ClobberMemory();
    });
    state.counters["particles"] = double(particles.size());
    state.counters["ns_per_particle"] = engine * 1e9 / count;
    state.counters["vs_plain_loop"] = engine / plain;
    DestroyObject(&go);
    SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
}
BENCHMARK(BM_UpdateAnimator)->Arg(1000)->Arg(kMaxParticleCount)->Unit(benchmark::kMicrosecond);

// Same plan as the line benchmark: one chunk, filled first by the engine's writer and then by the
// reference loop, and released after both.
void BM_ParticleQuads(benchmark::State& state) {
    StartDevice();
    const int count = kMaxParticleCount;
    ParticlePositionArray positions;
    ParticleArray particles;
    FillParticles(count, positions, particles);
    // Position, normal, colour and one texture coordinate take 12 + 12 + 4 + 4 = 32 bytes, which
    // must match the reference loop's stride.
    const UInt32 channels = (1u << kShaderChannelVertex) | (1u << kShaderChannelNormal) |
                            (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord0);
    DynamicVBO& vbo = GetGfxDevice().GetDynamicVBO();
    void* chunk = nullptr;
    // Four vertices for each particle: 16,250 particles need 65,000 vertices, or 2,080,000 bytes.
    if (!vbo.GetChunk(channels, UInt32(4 * count), 0, DynamicVBO::kDrawQuads, &chunk, nullptr)) {
        state.SkipWithError("no chunk");
        return;
    }
    ParticleQuadJob job;
    job.sizeLimit = -0.4f;
    job.maxEnergy = 3.0f;
    UInt8* out = static_cast<UInt8*>(chunk);
    auto fill = [&] {
        WriteParticleQuads(job, positions.data(), particles.data(), count, out);
        benchmark::ClobberMemory();
    };
    for (auto _ : state)
        fill();
    const double engine = MeanSeconds(fill);
    const double plain = MeanSeconds([&] {
        // Steps through the chunk with a copy, so out still points at its start on the next call.
        UInt8* p = out;
        for (int i = 0; i < count; ++i) {
            const Vector3f& q = positions[size_t(i)];
            const UInt32 colour = particles[size_t(i)].color.GetWord();
            for (int corner = 0; corner < 4; ++corner, p += 32) {
                // Corners 0 to 3 go top left, top right, bottom right, bottom left. The texture
                // coordinates below follow the signs of dx and dy, so corner 1 gets (4096, 4096)
                // and corner 3 gets (0, 0).
                const float dx = (corner == 1 || corner == 2) ? 0.1f : -0.1f;
                const float dy = corner < 2 ? 0.1f : -0.1f;
                WriteBE32(p, std::bit_cast<UInt32>(q.x + dx));
                WriteBE32(p + 4, std::bit_cast<UInt32>(q.y + dy));
                WriteBE32(p + 8, std::bit_cast<UInt32>(q.z));
                WriteBE32(p + 12, 0);
                WriteBE32(p + 16, 0);
                // The bits of 1.0f, so the normal written is (0, 0, 1).
                WriteBE32(p + 20, 0x3F800000u);
                std::memcpy(p + 24, &colour, 4);
                WriteBE16(p + 28, UInt16(dx > 0 ? 4096 : 0));
                WriteBE16(p + 30, UInt16(dy > 0 ? 4096 : 0));
            }
        }
        benchmark::ClobberMemory();
    });
    vbo.ReleaseChunk(UInt32(4 * count), 0);
    state.counters["vertices"] = 4 * count;
    state.counters["vs_plain_loop"] = engine / plain;
}
BENCHMARK(BM_ParticleQuads)->Unit(benchmark::kMicrosecond);

// Arg 0: depths already in order; 1: reversed (a camera turning round).
void BM_SortByDepth(benchmark::State& state) {
    const int count = kMaxParticleCount;
    const bool reversed = state.range(0) != 0;
    std::vector<float> start(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        start[size_t(i)] = reversed ? float(count - i) : float(i);
    ParticlePositionArray startPositions;
    ParticleArray startParticles;
    FillParticles(count, startPositions, startParticles);
    std::vector<float> dist;
    ParticlePositionArray positions;
    ParticleArray particles;
    // The sort works in place, so the inputs are copied back before each call; otherwise every
    // call after the first would get sorted data.
    auto sort = [&] {
        dist = start;
        positions = startPositions;
        particles = startParticles;
        SortParticlesByDepth(dist.data(), positions.data(), particles.data(), count);
        benchmark::ClobberMemory();
    };
    for (auto _ : state)
        sort();
    const double engine = MeanSeconds(sort);
    // Makes the same three copies as the engine's side, so copying weighs on both times. Only the
    // keys are sorted here, while the engine's call is also given the positions and particles.
    const double reference = MeanSeconds([&] {
        dist = start;
        positions = startPositions;
        particles = startParticles;
        std::stable_sort(dist.begin(), dist.end());
        benchmark::ClobberMemory();
    });
    state.counters["vs_stable_sort"] = engine / reference;
}
BENCHMARK(BM_SortByDepth)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
