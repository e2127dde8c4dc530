// The render queue's build and sort alone (no drawing): 2000 visible drawables with two material
// slots each, on four materials (two opaque, two transparent) of three passes, one directional
// light classified per object, so 12,000 pass records, beside a plain std::sort of as many
// (key, index) pairs by key. "ns_per_record" is the build and sort per pass record,
// "x_plain_sort" its time over the plain sort's, both from the same run. Release preset.
#include "BoxDrawable.h"
#include "MeanSeconds.h"
#include "camera/BaseRenderer.h"
#include "camera/Camera.h"
#include "camera/Culler.h"
#include "camera/Light.h"
#include "camera/RenderManager.h"
#include "camera/RenderQueue.h"
#include "camera/RenderSettings.h"
#include "core/GameObject.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "gfx/GfxDevice.h"
#include "platform/wii/WiiDeviceContext.h"
#include "platform/wii/WiiMemory.h"
#include "settings/QualitySettings.h"
#include "shaders/Material.h"
#include "shaders/Tintora.h"
#include "support/EngineStartup.h"

#include <sdk/sdkctl_gx.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

const int kDrawables = 2000;

// A fixed box with two material slots; drawing does nothing.
class QueueDrawable : public BoxDrawable {
public:
    // Slot order is kept as given: a answers index 0 and b index 1.
    QueueDrawable(const AABB& box, Kelvo::Material* a, Kelvo::Material* b) : BoxDrawable(box) {
        m_Materials[0] = a;
        m_Materials[1] = b;
    }
    int GetMaterialCount() const override { return 2; }
    PPtr<Kelvo::Material> GetMaterial(int index) override { return m_Materials[index]; }

    // Borrowed pointers, not deleted here. The array's size must match the 2 that GetMaterialCount
    // returns, since GetMaterial does not check its index.
    Kelvo::Material* m_Materials[2];
};

// Sets up a complete scene once, ending with a culled list and an empty retained queue, so that
// the timed code has only the queue work left to do.
struct QueueWorld {
    QueueWorld() {
        wii::InitMemoryHeaps();
        InitializeVI();
        sdkctl_gx_set_pixels(0);
        testsupport::StartObjectModel();
        // A device made earlier in the same program is kept.
        if (!s_device)
            s_device = CreateWiiGfxDevice();
        Tintora::InitTintora();
        scene.reset(new Kelvo::Scene());
        SetManagerPtrInContext(ManagerContext::kScene, scene.get());
        manager.reset(new RenderManager());
        SetManagerPtrInContext(ManagerContext::kRenderManager, manager.get());
        quality.reset(new QualitySettings());
        quality->SetPixelLightCount(1);
        SetManagerPtrInContext(ManagerContext::kQualitySettings, quality.get());
        settings = new RenderSettings();
        settings->Reset();
        SetManagerPtrInContext(ManagerContext::kRenderSettings, settings);
        lightObject = new Kelvo::GameObject();
        Transform* t = new Transform();
        t->Reset();
        lightObject->AddComponent(*t);
        Light* light = new Light();
        light->Reset();
        light->SetType(kLightDirectional);
        lightObject->AddComponent(*light);
        // Activated last, so the object comes alive with its transform and its directional light
        // already attached.
        lightObject->Activate();

        // The tail all four shaders share: one plain pass and two additive ones, then the braces
        // closing the SubShader and the Shader.
        const char* passes = " Pass { } Pass { Blend One One } Pass { Blend One One } } }";
        for (int i = 0; i < 4; ++i) {
            // For i = 2 the text begins: Shader "Q2" { SubShader { Tags { "Queue" = "Transparent"
            // }, followed by the passes. Shaders 0 and 1 get no tag and so stay opaque.
            const std::string text = std::string("Shader \"Q") + char('0' + i) + "\" { SubShader { " +
                                     (i >= 2 ? "Tags { \"Queue\" = \"Transparent\" } " : "") + passes;
            materials.push_back(Kelvo::Material::CreateMaterial(text.c_str(), 0));
        }
        // A camera at the origin looking down -z; every box in front of it.
        camera.reset(new Camera());
        camera->SetWorldToCameraMatrix(Matrix4x4f::identity);
        camera->SetOrthographic(false);
        manager->SetCurrentCamera(camera.get());
        for (int i = 0; i < kDrawables; ++i) {
            // A grid of 40 columns, 10 rows and 5 layers. For i = 445 the column is 5, the row 1
            // and the layer 1, which puts the centre at (-3, -2, -6).
            const Vector3f center(0.2f * float(i % 40) - 4.0f, 0.5f * float(i / 40 % 10) - 2.5f,
                                  -5.0f - float(i / 400));
            // Neighbouring materials are paired, so the slots cover both opaque (0, 1), mixed (1,
            // 2), both transparent (2, 3) and mixed (3, 0), each pair on 500 drawables.
            drawables.push_back(std::make_unique<QueueDrawable>(
                AABB(center, Vector3f(0.3f, 0.3f, 0.3f)), materials[i % 4], materials[(i + 1) % 4]));
            drawables.back()->SetSceneNode(scene->AddIntoSpatialIndex(drawables.back().get()));
        }
        Matrix4x4f worldToClip;
        // The camera's view matrix is identity, so the projection alone takes world to clip space.
        // At z = -5 a 120 degree view reaches about 8.7 to each side, well past the nearest
        // layer's 4.3.
        worldToClip.SetPerspective(120, 1, 0.5f, 1000);
        // Culling happens once, here, and every timed build reads the same list.
        culler.Cull(worldToClip, ~0u, nullptr, &visible);
        queue = CreateRetainedQueue();
    }
    ~QueueWorld() {
        DeleteRetainedQueue(queue);
        // The camera is declared after the manager and so is destroyed before it; clearing the
        // current camera first keeps the manager from holding a dead one.
        manager->SetCurrentCamera(nullptr);
    }

    // Members are destroyed in reverse order, so the drawables go before the scene whose spatial
    // index they were added to. Keep that order when adding members.
    std::unique_ptr<Kelvo::Scene> scene;
    std::unique_ptr<RenderManager> manager;
    std::unique_ptr<QualitySettings> quality;
    std::unique_ptr<Camera> camera;
    RenderSettings* settings = nullptr;
    Kelvo::GameObject* lightObject = nullptr;
    std::vector<Kelvo::Material*> materials;
    std::vector<std::unique_ptr<QueueDrawable>> drawables;
    Kelvo::Culler culler;
    std::vector<SceneSlot*> visible;
    RetainedRenderQueue* queue = nullptr;
};

// MeanSeconds does the repeating for both sides, which is why the benchmark is registered with a
// single iteration; more would only overwrite the two means.
void BM_RenderQueueBuildAndSort(benchmark::State& state) {
    static QueueWorld* world = new QueueWorld(); // kept for the run: the object model stays up
    size_t records = 0;
    double queueSeconds = 0.0, plainSeconds = 0.0;
    for (auto _ : state) {
        queueSeconds = MeanSeconds([&] {
            BuildRetainedQueue(*world->queue, world->visible, nullptr, "");
            benchmark::DoNotOptimize(world->queue->m_PassData.data());
        });
        // The record count is known only after a build, and it sizes the plain array so that both
        // sides handle equally many entries.
        records = world->queue->m_PassData.size();
        std::vector<std::pair<UInt32, int>> plain(records);
        plainSeconds = MeanSeconds([&] {
            // Keys are written anew in each call, because the previous call left them sorted; this
            // fill counts in the plain time. With a 64-bit size_t, i = 1 gives 10368889 and i =
            // 415 wraps past 32 bits to 8121925, so the input is not in order.
            for (size_t i = 0; i < records; ++i)
                plain[i] = {UInt32((i * 2654435761u) >> 8), int(i)};
            std::sort(plain.begin(), plain.end());
            benchmark::DoNotOptimize(plain.data());
        });
    }
    state.counters["records"] = double(records);
    // An empty queue reports 0 instead of dividing by zero. As an example, 1.2 ms over 12,000
    // records is 100 ns each.
    state.counters["ns_per_record"] = records ? queueSeconds * 1e9 / double(records) : 0.0;
    state.counters["x_plain_sort"] = plainSeconds > 0 ? queueSeconds / plainSeconds : 0.0;
}
BENCHMARK(BM_RenderQueueBuildAndSort)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
