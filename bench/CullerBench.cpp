// A camera's cull over N drawables with fixed boxes, about half of them inside the frustum,
// beside a plain loop of IntersectAABBFrustum over the same boxes in an array with the same six
// planes, timed in the same run. "ns_per_box" is the cull's time per drawable, "vs_plain_loop"
// its time over the loop's, and "growth_over_1k" (on the 100k runs) the cost per box at 100k
// over that at 1k. The steady state culls the same view again; the churn variant moves a tenth
// of the drawables in or out of the frustum before each cull, so their slots are made and
// released. Both are timed in the thread's processor time. Goals: the cull within 2 times the loop, its cost per box at 100k within 1.1 times
// that at 1k.
//
// BM_AddRemoveRenderers puts N drawables into a scene and takes them out again in the order they
// came (the far end of the scene's list each time): "ns_per_renderer" for both, and at 10k and
// 100k "growth_over_1k", which should stay flat (goal 1.1).
#include "BoxDrawable.h"
#include "Goal.h"
#include "ThreadTime.h"
#include "camera/CameraUtility.h"
#include "camera/Culler.h"
#include "core/ManagerContext.h"
#include "core/math/Intersection.h"
#include "core/math/Plane.h"
#include "platform/wii/WiiMemory.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

namespace {


// A camera at the origin looking down -z, 90 degrees wide; boxes on a grid along -z, every
// other column on the far side of the left plane.
struct World {
    explicit World(int n) {
        wii::InitMemoryHeaps();
        scene.reset(new Kelvo::Scene());
        SetManagerPtrInContext(ManagerContext::kScene, scene.get());
        worldToClip.SetPerspective(90, 1, 0.5f, 1000);
        ExtractProjectionPlanes(worldToClip, planes);
        for (int i = 0; i < n; ++i) {
            const float z = -2.0f - float(i % 400) * 2.0f;
            const float x = (i % 2) ? 0.5f * z : -1.5f * z + 2.0f * float(i / 400 % 4);
            drawables.push_back(std::make_unique<BoxDrawable>(AABB(Vector3f(x, 0, z), Vector3f(0.4f, 0.4f, 0.4f))));
            drawables.back()->SetSceneNode(scene->AddIntoSpatialIndex(drawables.back().get()));
            boxes.push_back(drawables.back()->m_Box);
        }
    }
    ~World() {
        culler.reset();
        drawables.clear();
        SetManagerPtrInContext(ManagerContext::kScene, nullptr);
    }
    // Moves every tenth drawable to the other side of the left plane, so a tenth enter or leave.
    void Churn() {
        for (size_t i = 0; i < drawables.size(); i += 10) {
            BoxDrawable& d = *drawables[i];
            d.m_Box.m_Center.x = -d.m_Box.m_Center.x;
            scene->BoundingVolumeChanged(d.GetSceneNode());
        }
    }
    void Cull() {
        visible.clear();
        culler->Cull(worldToClip, 0xFFFFFFFFu, nullptr, &visible);
    }

    std::unique_ptr<Kelvo::Scene> scene;
    std::unique_ptr<Kelvo::Culler> culler = std::make_unique<Kelvo::Culler>();
    std::vector<std::unique_ptr<BoxDrawable>> drawables;
    std::vector<AABB> boxes;
    Kelvo::Culler::VisibleSlots visible;
    Matrix4x4f worldToClip;
    Plane planes[6];
};

std::map<bool, double>& PerBoxAt1k() {
    static std::map<bool, double> s_Costs;
    return s_Costs;
}

void BM_Cull(benchmark::State& state) {
    const int n = int(state.range(0));
    const bool churn = state.range(1) != 0;
    World world(n);
    world.Cull(); // the first cull makes the slots
    for (auto _ : state) {
        if (churn)
            world.Churn();
        world.Cull();
        benchmark::DoNotOptimize(world.visible.data());
    }
    const double cull = MeanThreadSeconds([&] {
        if (churn)
            world.Churn();
        world.Cull();
    });
    size_t inside = 0;
    const double plain = MeanThreadSeconds([&] {
        inside = 0;
        UInt32 outMask;
        for (const AABB& box : world.boxes)
            inside += IntersectAABBFrustum(box, world.planes, 0x3F, outMask);
        benchmark::DoNotOptimize(inside);
    });
    const double perBox = cull * 1e9 / n;
    state.counters["ns_per_box"] = perBox;
    ReportAtMost(state, "vs_plain_loop", cull / plain, 2.0);
    state.counters["visible_fraction"] = double(world.visible.size()) / n;
    if (n == 1000)
        PerBoxAt1k()[churn] = perBox;
    else if (n == 100000 && PerBoxAt1k().count(churn))
        ReportAtMost(state, "growth_over_1k", perBox / PerBoxAt1k()[churn], 1.1);
}
BENCHMARK(BM_Cull)->ArgsProduct({{1000, 10000, 100000}, {0, 1}})->Unit(benchmark::kMicrosecond)->Iterations(3);

double& PerRendererAt1k() {
    static double s_Cost = 0;
    return s_Cost;
}

void BM_AddRemoveRenderers(benchmark::State& state) {
    const int n = int(state.range(0));
    wii::InitMemoryHeaps();
    Kelvo::Scene scene;
    SetManagerPtrInContext(ManagerContext::kScene, &scene);
    std::vector<std::unique_ptr<BoxDrawable>> drawables;
    drawables.reserve(size_t(n));
    auto cycle = [&] {
        for (int i = 0; i < n; ++i) {
            drawables.push_back(std::make_unique<BoxDrawable>(AABB(Vector3f(float(i), 0, -10), Vector3f(0.4f, 0.4f, 0.4f))));
            drawables.back()->SetSceneNode(scene.AddIntoSpatialIndex(drawables.back().get()));
        }
        // Oldest first: each is at the far end of the scene's list.
        for (std::unique_ptr<BoxDrawable>& d : drawables)
            d.reset();
        drawables.clear();
    };
    for (auto _ : state)
        cycle();
    const double perRenderer = MeanThreadSeconds(cycle) * 1e9 / n;
    SetManagerPtrInContext(ManagerContext::kScene, nullptr);
    state.counters["ns_per_renderer"] = perRenderer;
    if (n == 1000)
        PerRendererAt1k() = perRenderer;
    else if (PerRendererAt1k() > 0)
        ReportAtMost(state, "growth_over_1k", perRenderer / PerRendererAt1k(), 1.1);
}
BENCHMARK(BM_AddRemoveRenderers)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
