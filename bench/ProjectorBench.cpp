// The projectors' part of a camera frame: four orthographic projectors over 1000 mesh
// renderers in view, each reaching a patch of about 25 of them (the scene cull with the
// projector's frustum, the camera and layer tests, the three matrices per receiver, the pass
// and the draw through the device into the GX stand-in with pixel work off), beside the same
// receiver draws submitted straight: the projector's pass with its matrices written once, the
// object matrix and the raw mesh draw. Both are timed in the same run; x_straight is the
// ratio. Release preset.
#include <benchmark/benchmark.h>
#include <sdk/sdkctl.h>
#include <sdk/sdkctl_gx.h>

#include "MeanSeconds.h"
#include "RenderWorld.h"
#include "camera/Camera.h"
#include "camera/GLSetupMatrix.h"
#include "camera/Projector.h"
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
#include "shaders/Tintora.h"
#include "support/EngineStartup.h"

#include <cmath>
#include <vector>

namespace {

const char* const kReceiverShader = "Shader \"Bench/Plain\" { SubShader { Pass { Color (1,1,1,1) } } }";
const char* const kProjectedShader =
    "Shader \"Bench/Projected\" { Properties { _ShadowTex (\"Cookie\", 2D) = \"white\" { TexGen ObjectLinear } } "
    "SubShader { Pass { ZWrite Off Fog { Mode Off } Blend DstColor Zero "
    "SetTexture [_ShadowTex] { Matrix [_Projector] combine texture } } } }";

const int kReceivers = 1000;
const int kSide = 32;
const float kPatchHalf = 2.5f; // each projector's orthographic size: a 5 x 5 patch of the grid

struct World : RenderWorld {
    World() {
        mesh = Quad(0.4f);
        receiverMaterial = Kelvo::Material::CreateMaterial(kReceiverShader, 0);
        projected = Kelvo::Material::CreateMaterial(kProjectedShader, 0);

        // A grid in front of the camera, all of it in view.
        std::vector<Vector3f> positions;
        for (int i = 0; i < kReceivers; ++i) {
            Kelvo::GameObject& go = CreateGameObject("Drawn", "Transform", "MeshFilter", "MeshRenderer", nullptr);
            const Vector3f position(float(i % kSide) - kSide / 2.0f, float(i / kSide) - kSide / 2.0f, 40.0f);
            go.QueryComponent<Transform>()->SetPosition(position);
            go.QueryComponent<MeshFilter>()->SetSharedMesh(PPtr<Mesh>(mesh));
            go.QueryComponent<MeshRenderer>()->SetMaterial(PPtr<Kelvo::Material>(receiverMaterial), 0);
            go.Activate();
            objects.push_back(&go);
            positions.push_back(position);
        }
        // Four projectors looking along +z at four patches of the grid.
        const Vector3f centres[4] = {{-8, -8, 30}, {8, -8, 30}, {-8, 8, 30}, {8, 8, 30}};
        for (const Vector3f& centre : centres) {
            Kelvo::GameObject& go = CreateGameObject("Projector", "Transform", "Projector", nullptr);
            go.QueryComponent<Transform>()->SetPosition(centre);
            Projector& projector = *go.QueryComponent<Projector>();
            projector.SetOrthographic(true);
            projector.SetOrthographicSize(kPatchHalf);
            projector.SetNearClipPlane(0.1f);
            projector.SetFarClipPlane(20);
            projector.SetMaterial(projected);
            go.Activate();
            objects.push_back(&go);
            projectors.push_back(&projector);
            // The receivers its frustum reaches: quads within the patch (their 0.4 half size
            // counted).
            Receivers reached;
            projector.CalculateMatrices(reached.matrices);
            for (const Vector3f& position : positions) {
                if (std::fabs(position.x - centre.x) < kPatchHalf + 0.4f &&
                    std::fabs(position.y - centre.y) < kPatchHalf + 0.4f) {
                    Matrix4x4f m;
                    m.SetTranslate(position);
                    reached.objectToWorld.push_back(m);
                }
            }
            receivers.push_back(reached);
        }
        Kelvo::GameObject& cameraObject = CreateGameObject("Camera", "Transform", nullptr);
        camera = new Camera();
        camera->Reset();
        camera->SetClearFlags(Camera::kDepthOnly);
        cameraObject.AddComponent(*camera);
        cameraObject.Activate();
        objects.push_back(&cameraObject);
        Renderer::UpdateAllRenderers();
        // One whole frame, so the camera holds the slots of what it sees, as during a frame.
        manager.RenderCameras();
        sdkctl_gx_clear_calls();
    }
    ~World() {
        for (Kelvo::GameObject* go : objects)
            DestroyObject(go);
        DestroyObject(projected);
        DestroyObject(receiverMaterial);
        DestroyObject(mesh);
    }

    // What the render queue does at queue 2501: every registered projector draws.
    void ProjectorPart() {
        GfxDevice& device = GetGfxDevice();
        manager.SetCurrentCamera(camera);
        device.SetMatrix(camera->GetWorldToCameraMatrix().GetPtr());
        for (Projector* projector : projectors)
            projector->RenderRenderable(Projector::kRenderQueue, nullptr, std::string());
        manager.SetCurrentCamera(nullptr);
        sdkctl_gx_clear_calls();
    }
    void StraightDraws() {
        static const Tintora::FastPropertyName kProjector = Tintora::Property("_Projector");
        GfxDevice& device = GetGfxDevice();
        const Matrix4x4f& view = camera->GetWorldToCameraMatrix();
        for (const Receivers& reached : receivers) {
            projected->SetMatrix(kProjector, reached.matrices.projection);
            projected->SetPass(0);
            for (const Matrix4x4f& m : reached.objectToWorld) {
                device.SetMatrix(view.GetPtr());
                GLSetupMatrix(m, 0);
                DrawUtil::DrawMeshRaw(*mesh, 0);
            }
            Tintora::CleanupAfterShader();
        }
        sdkctl_gx_clear_calls();
    }
    int ReceiverCount() const {
        int n = 0;
        for (const Receivers& reached : receivers)
            n += int(reached.objectToWorld.size());
        return n;
    }

    struct Receivers {
        Projector::Matrices matrices;
        std::vector<Matrix4x4f> objectToWorld;
    };

    Mesh* mesh = nullptr;
    Kelvo::Material* receiverMaterial = nullptr;
    Kelvo::Material* projected = nullptr;
    Camera* camera = nullptr;
    std::vector<Kelvo::GameObject*> objects;
    std::vector<Projector*> projectors;
    std::vector<Receivers> receivers;
};

void BM_ProjectorPart(benchmark::State& state) {
    World world;
    double part = 0, straight = 0;
    for (auto _ : state) {
        part = MeanSeconds([&] { world.ProjectorPart(); });
        straight = MeanSeconds([&] { world.StraightDraws(); });
    }
    state.counters["receivers"] = world.ReceiverCount();
    state.counters["projectors_us"] = part * 1e6;
    state.counters["straight_us"] = straight * 1e6;
    state.counters["x_straight"] = part / straight;
}
BENCHMARK(BM_ProjectorPart)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
