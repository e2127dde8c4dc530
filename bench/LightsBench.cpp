// Per object, culling and classifying the registered lights (mostly point lights scattered
// around, a few spots, one directional light; the two blocks reused) beside a plain loop over
// the same lights that compares the squared distance to the object's centre with the range
// squared and sums the attenuation. Both are timed in the same run; the ratio is x_plain.
#include <benchmark/benchmark.h>

#include "camera/Light.h"
#include "camera/LightManager.h"
#include "camera/RenderSettings.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "gfx/GraphicsCaps.h"
#include "support/EngineStartup.h"

#include <chrono>
#include <vector>

namespace {

typedef std::chrono::steady_clock Clock;
const int kObjects = 64;

// The lights and the object centres for one run. The constructor owns the whole setup and the
// destructor undoes it, so each light count starts with its own settings object and its own
// lights.
struct Scene {
    explicit Scene(int lightCount) {
        // The benchmark library enters the benchmark function several times, and each entry builds
        // a Scene, so start-up is held to once per process by this flag.
        static bool s_Started = false;
        if (!s_Started) {
            testsupport::StartObjectModel();
            gGraphicsCaps.InitHollywood();
            s_Started = true;
        }
        settings = new RenderSettings();
        settings->Reset();
        SetManagerPtrInContext(ManagerContext::kRenderSettings, settings);
        // The seed is fixed, so a given light count draws the same sequence on each entry. The
        // unsigned arithmetic wraps by definition.
        unsigned seed = 12345;
        auto next = [&seed]() {
            seed = seed * 1103515245u + 12345u;
            // Takes bits 8 to 23 of the state and scales them to 0 to 1, both ends included:
            // 0xFFFF gives exactly 1.
            return float((seed >> 8) & 0xFFFF) / 65535.0f;
        };
        for (int i = 0; i < lightCount; ++i) {
            // With 64 lights, index 0 is directional, indices 1, 9, ... 57 are the 8 spots, and
            // the other 55 are point lights.
            const int type = i == 0 ? kLightDirectional : (i % 8 == 1 ? kLightSpot : kLightPoint);
            Kelvo::GameObject* go = new Kelvo::GameObject();
            Transform* t = new Transform();
            t->Reset();
            go->AddComponent(*t);
            t->SetPosition(Vector3f(next() * 100.0f - 50.0f, next() * 10.0f, next() * 100.0f - 50.0f));
            Light* light = new Light();
            light->Reset();
            light->SetType(type);
            light->SetRange(4.0f + next() * 12.0f);
            go->AddComponent(*light);
            go->Activate();
            objects.push_back(go);
            lights.push_back(light);
        }
        // The centres come from the same generator after the lights, so their positions change
        // with the light count.
        for (int i = 0; i < kObjects; ++i)
            centres.push_back(Vector3f(next() * 100.0f - 50.0f, 1.0f, next() * 100.0f - 50.0f));
    }
    ~Scene() {
        // Only the game objects are destroyed here; the lights vector just points at components
        // attached to them. The settings are taken out of the context before they are destroyed,
        // so the context is not left with a dangling pointer.
        for (Kelvo::GameObject* go : objects)
            DestroyObject(go);
        SetManagerPtrInContext(ManagerContext::kRenderSettings, nullptr);
        DestroyObject(settings);
    }

    RenderSettings* settings;
    std::vector<Kelvo::GameObject*> objects;
    std::vector<Light*> lights;
    std::vector<Vector3f> centres;
};

void BM_CullAndClassifyLights(benchmark::State& state) {
    Scene scene(int(state.range(0)));
    DumbMemoryBlock out, temp;
    const Vector3f extent(1.0f, 1.0f, 1.0f);
    const AABB local(Vector3f::zero, extent);
    double classifyNs = 0.0, plainNs = 0.0;
    float sum = 0.0f;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        for (const Vector3f& c : scene.centres) {
            // Empties the block for each object, so results do not pile up over the 64 centres.
            out.SetUsedSize(0);
            Matrix4x4f m;
            m.SetTranslate(c);
            benchmark::DoNotOptimize(scene.settings->ClassifyLights(AABB(c, extent), local, m, 1,
                                                                    2, true, out, temp));
        }
        classifyNs += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        start = Clock::now();
        for (const Vector3f& c : scene.centres)
            for (Light* light : scene.lights) {
                const float r = light->GetRange();
                const float d2 = SqrMagnitude(light->GetWorldPosition() - c);
                // The weight falls from 1 at the light to 1/26 near the range. For r = 10 and d2 =
                // 25 it is 1 / (1 + 625 / 100), about 0.14.
                if (d2 < r * r)
                    sum += 1.0f / (1.0f + d2 * 25.0f / (r * r));
            }
        plainNs += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }
    // Makes the sum count as used; otherwise the compiler could drop the plain loop.
    benchmark::DoNotOptimize(sum);
    const double perObject = double(state.iterations()) * kObjects;
    state.counters["classify_ns_per_object"] = classifyNs / perObject;
    state.counters["plain_ns_per_object"] = plainNs / perObject;
    state.counters["x_plain"] = classifyNs / plainNs;
}
BENCHMARK(BM_CullAndClassifyLights)->Arg(8)->Arg(64)->Arg(512);

} // namespace
