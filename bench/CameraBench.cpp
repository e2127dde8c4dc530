// One camera frame over N mesh renderers (cull, queue build and sort, lights, draws through the
// device into the GX stand-in with pixel work off) beside the same N draws submitted straight:
// the object matrix, the one pass applied once, the raw mesh draw. Both are timed in the same
// run; x_straight is the ratio.
#include <benchmark/benchmark.h>
#include <sdk/sdkctl.h>
#include <sdk/sdkctl_gx.h>

#include "MeanSeconds.h"
#include "RenderWorld.h"
#include "camera/Camera.h"
#include "camera/GLSetupMatrix.h"
#include "camera/Light.h"
#include "camera/RenderManager.h"
#include "camera/RenderSettings.h"
#include "camera/Scene.h"
#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "gfx/GfxDevice.h"
#include "mesh/DrawUtil.h"
#include "mesh/Mesh.h"
#include "mesh/MeshRenderer.h"
#include "mesh/Renderer.h"
#include "platform/wii/WiiDeviceContext.h"
#include "settings/TimeManager.h"
#include "shaders/Material.h"
#include "shaders/PropertySheet.h"
#include "shaders/Tintora.h"
#include "support/EngineStartup.h"

#include <vector>

namespace {

// A single pass, so the one SetPass(0) in StraightDraws covers the whole material.
const char* const kShaderText =
    "Shader \"Bench/Lit\" { SubShader { Pass { Tags { \"LightMode\" = \"Vertex\" } Lighting On "
    "Material { Diffuse (1,1,1,1) } } } }";

struct World : RenderWorld {
    explicit World(int count) {
        mesh = Quad(0.5f);
        material = Kelvo::Material::CreateMaterial(kShaderText, 0);

        Kelvo::GameObject& lightObject = CreateGameObject("Light", "Transform", nullptr);
        Light* light = new Light();
        light->Reset();
        light->SetType(kLightDirectional);
        lightObject.AddComponent(*light);
        lightObject.Activate();
        objects.push_back(&lightObject);

        // A grid in front of the camera, all of it in view.
        const int side = count <= 100 ? 10 : 32;
        // Columns run fastest, then rows, then layers in depth. With 1000 objects side is 32, so i
        // = 999 is column 7, row 31, layer 0, placed at (-9, 15, 40); a second layer would start
        // only at i = 1024.
        for (int i = 0; i < count; ++i) {
            Kelvo::GameObject& go = CreateGameObject("Drawn", "Transform", "MeshFilter", "MeshRenderer", nullptr);
            const Vector3f position(float(i % side) - side / 2.0f, float(i / side % side) - side / 2.0f,
                                    40.0f + float(i / (side * side)));
            go.QueryComponent<Transform>()->SetPosition(position);
            go.QueryComponent<MeshFilter>()->SetSharedMesh(PPtr<Mesh>(mesh));
            go.QueryComponent<MeshRenderer>()->SetMaterial(PPtr<Kelvo::Material>(material), 0);
            go.Activate();
            objects.push_back(&go);
            Matrix4x4f m;
            m.SetTranslate(position);
            // The same translation the Transform got, worked out ahead so the straight draws read
            // no scene object.
            matrices.push_back(m);
        }
        Kelvo::GameObject& cameraObject = CreateGameObject("Camera", "Transform", nullptr);
        camera = new Camera();
        camera->Reset();
        camera->SetClearFlags(Camera::kDepthOnly);
        cameraObject.AddComponent(*camera);
        cameraObject.Activate();
        objects.push_back(&cameraObject);
        // Runs once all objects are placed and active, ahead of the first timed frame.
        Renderer::UpdateAllRenderers();
    }
    // The objects go first because their renderers refer to the material and mesh, which belong to
    // no game object and so are destroyed here separately.
    ~World() {
        for (Kelvo::GameObject* go : objects)
            DestroyObject(go);
        DestroyObject(material);
        DestroyObject(mesh);
    }

    // Clearing the recorded calls keeps them from piling up over repeated runs. StraightDraws ends
    // the same way, so both timings carry a clear.
    void CameraFrame() {
        manager.RenderCameras();
        sdkctl_gx_clear_calls();
    }
    // Sets no projection itself, so it draws with what the device holds after CameraFrame, which
    // the benchmark runs first. The view is set again for each mesh so that one object's matrix
    // does not carry over to the next.
    void StraightDraws() {
        GfxDevice& device = GetGfxDevice();
        const Matrix4x4f& view = camera->GetWorldToCameraMatrix();
        material->SetPass(0);
        for (const Matrix4x4f& m : matrices) {
            device.SetMatrix(view.GetPtr());
            GLSetupMatrix(m, 0);
            DrawUtil::DrawMeshRaw(*mesh, 0);
        }
        sdkctl_gx_clear_calls();
    }

    Mesh* mesh = nullptr;
    Kelvo::Material* material = nullptr;
    Camera* camera = nullptr;
    std::vector<Kelvo::GameObject*> objects;
    // One entry per drawn mesh, while objects also holds the light first and the camera last:
    // matrices[i] belongs to objects[i + 1].
    std::vector<Matrix4x4f> matrices;
};

// The loop body assigns both means instead of adding them up, which suits the single iteration
// registered below; repetition is left to MeanSeconds. The benchmark's own time spans both sides,
// so the counters are the figures to read: 300 us against 200 us gives x_straight 1.5.
void BM_CameraFrame(benchmark::State& state) {
    World world(int(state.range(0)));
    double frame = 0, straight = 0;
    for (auto _ : state) {
        frame = MeanSeconds([&] { world.CameraFrame(); });
        straight = MeanSeconds([&] { world.StraightDraws(); });
    }
    state.counters["frame_us"] = frame * 1e6;
    state.counters["straight_us"] = straight * 1e6;
    state.counters["x_straight"] = frame / straight;
}
BENCHMARK(BM_CameraFrame)->Arg(100)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
