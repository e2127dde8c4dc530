// Projectors: which renderers they draw on (counted in the GX draw log), the picture they make
// over a floor, their texture-space matrices, registration and stored forms.
#include "CameraRenderFixture.h"

#include "camera/Camera.h"
#include "camera/IntermediateRenderer.h"
#include "camera/Projector.h"
#include "camera/RenderManager.h"
#include "camera/Scene.h"
#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "core/math/Quaternion.h"
#include "gfx/Texture2D.h"
#include "mesh/Mesh.h"
#include "mesh/MeshRenderer.h"
#include "mesh/Renderer.h"
#include "platform/wii/ScreenManager.h"
#include "platform/wii/WiiDeviceContext.h"
#include "settings/BuildSettings.h"
#include "shaders/Material.h"
#include "shaders/Shader.h"
#include "shaders/Tintora.h"
#include "support/ProjectorStoredForm.h"
#include "support/StoredObject.h"
#include "SceneTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Kelvo::GameObject;

// Multiplies what lies under it by its texture, placed by the projector's matrix.
std::string ProjectedShader(int passes) {
    // ObjectLinear generates texture coordinates from object-space positions, so the _Projector
    // matrix has to include the receiver's object-to-world matrix. Blend DstColor Zero gives
    // source times destination: white texels leave the floor alone and black ones blacken it. The
    // RenderType tag is what the replacement shader test matches on.
    std::string text = "Shader \"Projected\" { Properties { _ShadowTex (\"Cookie\", 2D) = \"white\" "
                       "{ TexGen ObjectLinear } } SubShader { Tags { \"RenderType\" = \"Projected\" } ";
    for (int i = 0; i < passes; ++i)
        text += "Pass { ZWrite Off Fog { Mode Off } Blend DstColor Zero "
                "SetTexture [_ShadowTex] { Matrix [_Projector] combine texture } } ";
    return text + "} }";
}

// The tags argument is pasted between the braces, so it must be complete quoted pairs such as
// "Queue" = "Geometry+500"; the empty default leaves an empty tag block.
std::string ColorShader(const char* color, const char* tags = "") {
    return std::string("Shader \"Plain\" { SubShader { Tags { ") + tags + " } Pass { Color " + color + " } } }";
}

const Quaternionf kNoTurn(0, 0, 0, 1);

// Takes degrees and converts them to radians for EulerToQuaternion. Euler(90, 0, 0) turns the
// forward axis +z to -y, which is how the tests make cameras and projectors look down; the up axis
// then points along +z.
Quaternionf Euler(float x, float y, float z) {
    return EulerToQuaternion(Vector3f(x, y, z) * (3.14159265f / 180.0f));
}

class ProjectorTest : public cameratest::CameraRenderFixture {
protected:
    void SetUp() override {
        CameraRenderFixture::SetUp();
        m_Quad = MakeQuad();
        m_Projected = MakeMaterial(ProjectedShader(1));
    }
    // The order follows who points at whom. The context may hold the address of m_Build, a member
    // that dies with the fixture, so it is cleared first. The current camera is dropped before its
    // object is destroyed, the one-frame renderers before the quad mesh they were given, and the
    // game objects before the meshes, materials and textures they use.
    void TearDown() override {
        SetManagerPtrInContext(ManagerContext::kBuildSettings, nullptr);
        m_Manager.SetCurrentCamera(nullptr);
        m_Scene.ClearIntermediateRenderers();
        for (GameObject* go : m_Objects)
            DestroyObject(go);
        for (Object* o : m_Assets)
            DestroyObject(o);
        sdkctl_gx_set_pixels(0);
        CameraRenderFixture::TearDown();
    }

    // A unit quad in the xy plane, both windings; the second submesh repeats the first.
    Mesh* MakeQuad() {
        // The mesh goes into m_Assets at once, so TearDown destroys it even when a check below
        // fails.
        Mesh* mesh = new Mesh();
        m_Assets.push_back(mesh);
        const Vector3f p[] = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
        const Vector3f n[] = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
        const Vector2f uv[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        EXPECT_TRUE(mesh->SetVertices(p, 4));
        EXPECT_TRUE(mesh->SetNormals(n, 4));
        EXPECT_TRUE(mesh->SetUV(uv, 4));
        const UInt16 both[] = {0, 2, 1, 0, 3, 2, 0, 1, 2, 0, 2, 3};
        // The submesh count has to be 2 before submesh 1 is filled. The second submesh gives a
        // renderer with two material slots something to draw in each.
        mesh->SetSubMeshCount(2);
        EXPECT_TRUE(mesh->SetTriangles(both, 12, 0, false));
        EXPECT_TRUE(mesh->SetTriangles(both, 12, 1, false));
        mesh->RecalculateBounds();
        return mesh;
    }
    // The material belongs to m_Assets and lives until TearDown, so tests must not destroy it
    // themselves. It can therefore be shared by several objects in one test.
    Kelvo::Material* MakeMaterial(const std::string& shaderText) {
        Kelvo::Material* material = Kelvo::Material::CreateMaterial(shaderText.c_str(), 0);
        m_Assets.push_back(material);
        return material;
    }
    // All quad objects share m_Quad and differ in material, placement and layer. Activation comes
    // last, so the components are switched on with transform, mesh and material already in place.
    GameObject& MakeQuadObject(Kelvo::Material* material, const Vector3f& position, const Quaternionf& rotation,
                               float scale, int layer) {
        GameObject& go = CreateGameObject("Drawn", "Transform", "MeshFilter", "MeshRenderer", nullptr);
        m_Objects.push_back(&go);
        go.SetLayer(layer);
        Transform& transform = *go.QueryComponent<Transform>();
        transform.SetPosition(position);
        transform.SetRotation(rotation);
        transform.SetLocalScale(Vector3f(scale, scale, scale));
        go.QueryComponent<MeshFilter>()->SetSharedMesh(PPtr<Mesh>(m_Quad));
        go.QueryComponent<MeshRenderer>()->SetMaterial(PPtr<Kelvo::Material>(material), 0);
        go.Activate();
        return go;
    }
    // The background, about (64, 128, 191) in bytes, matches none of the colours the picture test
    // expects, so a spot where the floor was not drawn shows up as a failure. Reset comes before
    // the setters, because it would overwrite their values with defaults.
    Camera& MakeCamera(const Vector3f& position, const Quaternionf& rotation, UInt32 mask, float far) {
        GameObject& go = CreateGameObject("Camera", "Transform", nullptr);
        m_Objects.push_back(&go);
        go.QueryComponent<Transform>()->SetPosition(position);
        go.QueryComponent<Transform>()->SetRotation(rotation);
        Camera* camera = new Camera();
        camera->Reset();
        camera->SetClearFlags(Camera::kSolidColor);
        camera->SetBackgroundColor(ColorRGBAf(0.25f, 0.5f, 0.75f, 1));
        camera->SetCullingMask(mask);
        camera->SetFar(far);
        go.AddComponent(*camera);
        go.Activate();
        return *camera;
    }
    // Orthographic, size 1 and aspect 1, from 0.1 to 10.
    Projector& MakeProjector(Kelvo::Material* material, const Vector3f& position, const Quaternionf& rotation,
                             int layer = 0) {
        // An orthographic size of 1 is half the height, so with aspect 1 the box spans -1 to 1
        // across both axes. Tests that need another frustum change these values on the returned
        // projector.
        GameObject& go = CreateGameObject("Projector", "Transform", "Projector", nullptr);
        m_Objects.push_back(&go);
        go.SetLayer(layer);
        go.QueryComponent<Transform>()->SetPosition(position);
        go.QueryComponent<Transform>()->SetRotation(rotation);
        Projector& projector = *go.QueryComponent<Projector>();
        projector.SetOrthographic(true);
        projector.SetOrthographicSize(1);
        projector.SetNearClipPlane(0.1f);
        projector.SetFarClipPlane(10);
        projector.SetMaterial(material);
        go.Activate();
        return projector;
    }
    // The context receives a pointer to the fixture's own m_Build, so a later call changes the
    // version in place. The settings stay installed until TearDown, which means a case without
    // build settings has to run before the first call.
    void UseContentVersion(const char* version) {
        m_Build.m_Version = version;
        m_Build.AwakeFromLoad(true);
        SetManagerPtrInContext(ManagerContext::kBuildSettings, &m_Build);
    }

    // The scene as the frame loop leaves it before rendering, then the projector's draw in the
    // camera's render; the number of GX draws it made.
    int DrawsOfProjector(Projector& projector, Camera& camera, Shader* replacement = nullptr,
                         const std::string& tag = std::string()) {
        // Moves and new objects reach the scene through this update, so it must precede the draw.
        // The projector is then called directly rather than through RenderCameras, so the
        // receivers' own draws stay out of the count. The draw log keeps growing, hence the
        // difference between its sizes before and after.
        Renderer::UpdateAllRenderers();
        m_Manager.SetCurrentCamera(&camera);
        const size_t before = Draws().size();
        projector.RenderRenderable(Projector::kRenderQueue, replacement, tag);
        m_Manager.SetCurrentCamera(nullptr);
        return int(Draws().size() - before);
    }

    // Scales the screen point to the EFB and flips y, since screen points start at the bottom and
    // EFB rows at the top. The world point must be in the camera's view, as the coordinates are
    // not clamped. Alpha is read but left out of the result.
    std::vector<int> PixelAt(const Camera& camera, const Vector3f& world) {
        const Vector3f screen = camera.WorldToScreenPoint(world);
        const GXRenderModeObj* mode = wii::GetFramebufferInfo();
        const float sx = float(mode->fbWidth) / float(GetScreenManager().GetWidth());
        const float sy = float(mode->efbHeight) / float(GetScreenManager().GetHeight());
        int rgba[4];
        EfbPixel(int(screen.x * sx), int(float(mode->efbHeight) - screen.y * sy), rgba);
        return std::vector<int>(rgba, rgba + 3);
    }
    static void ExpectColor(const std::vector<int>& got, const std::vector<int>& want, int tolerance,
                            const char* what) {
        for (int i = 0; i < 3; ++i)
            EXPECT_LE(std::abs(got[i] - want[i]), tolerance) << what << " channel " << i << ": " << got[i];
    }

    Mesh* m_Quad = nullptr;
    Kelvo::Material* m_Projected = nullptr;
    BuildSettings m_Build;
    std::vector<GameObject*> m_Objects;
    std::vector<Object*> m_Assets;
};

// A white floor seen from above, a downward projector whose texture is dark in the middle and
// white at the edges (clamped): the dark square lands under the projector and the floor is
// unchanged elsewhere. The floor is in queue 2500 and still darkened; a quad of the transparent
// queue (3000) over part of the square, on a layer the projector ignores, keeps its colour:
// the projector draws between the two.
TEST_F(ProjectorTest, ProjectsItsTextureOntoTheFloorBetweenGeometryAndTransparentQueues) {
    // Needed because this test reads pixels back; the others here look at draw counts, matrices or
    // stored data and leave it off. TearDown switches it off again.
    sdkctl_gx_set_pixels(1);
    Texture2D* cookie = new Texture2D();
    m_Assets.push_back(cookie);
    ASSERT_TRUE(cookie->InitTexture(8, 8, kTexFormatARGB32, 0, 1));
    std::vector<ColorRGBAf> texels(64, ColorRGBAf(1, 1, 1, 1));
    // Texels 2 to 5 of 8 cover 0.25 to 0.75 of the texture, which over a box from -1 to 1 is world
    // -0.5 to 0.5. A point at x = -0.25 has u = 0.375, texel 3, and is dark; x = 0.8 has u = 0.9,
    // texel 7, and is white.
    for (int y = 2; y < 6; ++y)
        for (int x = 2; x < 6; ++x)
            texels[y * 8 + x] = ColorRGBAf(0, 0, 0, 1);
    cookie->SetPixels(0, 0, 8, 8, 64, texels.data(), 0);
    cookie->SetFilterMode(0);
    // The floor reaches past the frustum and is drawn whole, so points outside also sample the
    // texture. Clamping gives them the white edge. With repetition the point (-2, 0, 0) would have
    // u = -0.5, wrap to 0.5 and turn dark.
    cookie->SetWrapMode(kTexWrapClamp);
    cookie->UpdateImageDataDontTouchMipmap();
    m_Projected->SetTexture(Tintora::Property("_ShadowTex"), cookie);

    const Quaternionf down = Euler(90, 0, 0);
    MakeQuadObject(MakeMaterial(ColorShader("(1,1,1,1)", "\"Queue\" = \"Geometry+500\"")), Vector3f(0, 0, 0), down,
                   6, 0);
    // ZWrite Off matters for the order being tested. The glass leaves no depth, so a projector
    // drawn after it would still reach the floor behind and multiply the green by black. Staying
    // pure green shows that the projector came first.
    Kelvo::Material* glass = MakeMaterial(
        "Shader \"Glass\" { SubShader { Tags { \"Queue\" = \"Transparent\" } Pass { ZWrite Off Color (0,1,0,1) } } }");
    MakeQuadObject(glass, Vector3f(0.25f, 1, 0), down, 0.5f, 9);
    Projector& projector = MakeProjector(m_Projected, Vector3f(0, 5, 0), down);
    projector.SetIgnoreLayers(1u << 9);
    Camera& camera = MakeCamera(Vector3f(0, 10, 0), down, 0xFFFFFFFFu, 100);

    Renderer::UpdateAllRenderers();
    m_Manager.RenderCameras();

    ExpectColor(PixelAt(camera, Vector3f(-0.25f, 0, 0)), {0, 0, 0}, 2, "under the dark texels");
    ExpectColor(PixelAt(camera, Vector3f(-0.25f, 0, 0.3f)), {0, 0, 0}, 2, "under the dark texels");
    ExpectColor(PixelAt(camera, Vector3f(0.25f, 1, 0)), {0, 255, 0}, 0, "the transparent quad");
    ExpectColor(PixelAt(camera, Vector3f(0.8f, 0, 0.8f)), {255, 255, 255}, 0, "under the white edge");
    ExpectColor(PixelAt(camera, Vector3f(-0.8f, 0, -0.3f)), {255, 255, 255}, 0, "under the white edge");
    ExpectColor(PixelAt(camera, Vector3f(0, 0, 0.8f)), {255, 255, 255}, 0, "under the white edge");
    ExpectColor(PixelAt(camera, Vector3f(-0.3f, 0, -0.8f)), {255, 255, 255}, 0, "under the white edge");
    ExpectColor(PixelAt(camera, Vector3f(2, 0, 2)), {255, 255, 255}, 0, "outside the frustum");
    ExpectColor(PixelAt(camera, Vector3f(-2, 0, 0)), {255, 255, 255}, 0, "outside the frustum");
}

// Which receivers one projector draws on: a camera at the origin looking along +z (far plane
// 9), a projector at z = 5 looking the same way (reaching z 5.1 to 15, x and y -1 to 1) and one
// quad per case.
TEST_F(ProjectorTest, DrawsOnReceiversInItsFrustumThatTheCameraDraws) {
    // Each row changes one condition of the first, which draws once. The quad at z = 12 is inside
    // the projector's box but past the camera's far plane at 9, so it separates the camera's
    // culling from the projector's. The two rows with layer 3 show that the ignore mask is tested
    // by bit, not merely for being non-zero.
    const struct {
        const char* what;
        Vector3f position;
        int layer;
        UInt32 ignoreLayers;
        UInt32 cameraMask;
        int projectorLayer;
        int draws;
    } cases[] = {
        {"in the frustum and in view", {0, 0, 8}, 0, 0, ~0u, 0, 1},
        {"beside the frustum", {3, 0, 8}, 0, 0, ~0u, 0, 0},
        {"before the near plane", {0, 0, 4}, 0, 0, ~0u, 0, 0},
        {"beyond the camera's far plane", {0, 0, 12}, 0, 0, ~0u, 0, 0},
        {"on an ignored layer", {0, 0, 8}, 3, 1u << 3, ~0u, 0, 0},
        {"other layers ignored", {0, 0, 8}, 3, 1u << 4, ~0u, 0, 1},
        {"on a layer the camera does not draw", {0, 0, 8}, 4, 0, ~(1u << 4), 0, 0},
        {"projector on a layer the camera does not draw", {0, 0, 8}, 0, 0, ~(1u << 5), 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Camera& camera = MakeCamera(Vector3f(0, 0, 0), kNoTurn, c.cameraMask, 9);
        MakeQuadObject(MakeMaterial(ColorShader("(1,1,1,1)")), c.position, kNoTurn, 1, c.layer);
        Projector& projector = MakeProjector(m_Projected, Vector3f(0, 0, 5), kNoTurn, c.projectorLayer);
        projector.SetIgnoreLayers(c.ignoreLayers);
        // Taken after the camera, quad and projector exist, so that the comparison covers the
        // projector's draw alone.
        const int slots = Kelvo::gDebugSceneSlotCount;
        EXPECT_EQ(DrawsOfProjector(projector, camera), c.draws);
        // The slot made for the draw is gone again.
        EXPECT_EQ(Kelvo::gDebugSceneSlotCount, slots);
        // The next case builds its own camera, quad and projector. Leftovers would be drawn on as
        // well and spoil its count, and clearing the list keeps TearDown from destroying them a
        // second time.
        for (GameObject* go : m_Objects)
            DestroyObject(go);
        m_Objects.clear();
    }
}

// A drawable the camera has not culled gets a slot for the draw only, with no visibility
// notices; one the camera sees keeps its slot.
TEST_F(ProjectorTest, ASlotMadeForTheDrawGivesNoNotices) {
    Camera& camera = MakeCamera(Vector3f(0, 0, 0), kNoTurn, ~0u, 9);
    Projector& projector = MakeProjector(m_Projected, Vector3f(0, 0, 5), kNoTurn);
    scenetest::TestDrawable drawable(AABB(Vector3f(0, 0, 8), Vector3f(0.5f, 0.5f, 0.5f)));
    drawable.m_Materials.push_back(PPtr<Kelvo::Material>(MakeMaterial(ColorShader("(1,1,1,1)"))));
    drawable.Enter(m_Scene);
    const int slots = Kelvo::gDebugSceneSlotCount;
    // The count is not needed here: the single entry in m_Fills shows that the drawable was drawn.
    // Without it the zero notices below would also hold for a drawable that was skipped.
    DrawsOfProjector(projector, camera);
    EXPECT_EQ(drawable.m_Fills.size(), 1u);
    EXPECT_EQ(drawable.m_Visible, 0);
    EXPECT_EQ(drawable.m_Invisible, 0);
    EXPECT_EQ(Kelvo::gDebugSceneSlotCount, slots);
    EXPECT_EQ(drawable.GetSceneNode()->m_Slot, nullptr);
}

// Every pass of the projector's shader over every material slot of the receiver, except the
// slots whose shader ignores projectors; a slot without a material is drawn.
TEST_F(ProjectorTest, SkipsMaterialSlotsWhoseShaderIgnoresProjectors) {
    // The projector's material has two passes, so the expected count is twice the number of slots
    // drawn: 2 * 2 = 4 for both, 2 * 1 = 2 for one. A mix-up between passes and slots would not
    // give this series.
    Kelvo::Material* plain = MakeMaterial(ColorShader("(1,1,1,1)"));
    Kelvo::Material* ignoring = MakeMaterial(ColorShader("(1,1,1,1)", "\"IgnoreProjector\" = \"True\""));
    ASSERT_TRUE(ignoring->GetShader()->GetIgnoreProjector());
    Kelvo::Material* twoPasses = MakeMaterial(ProjectedShader(2));
    const struct {
        const char* what;
        Kelvo::Material* first;
        Kelvo::Material* second;
        int draws;
    } cases[] = {
        {"both slots drawn", plain, plain, 4},
        {"second slot ignores projectors", plain, ignoring, 2},
        {"both ignore projectors", ignoring, ignoring, 0},
        {"second slot without a material", plain, nullptr, 4},
    };
    Camera& camera = MakeCamera(Vector3f(0, 0, 0), kNoTurn, ~0u, 9);
    Projector& projector = MakeProjector(twoPasses, Vector3f(0, 0, 5), kNoTurn);
    MeshRenderer& renderer =
        *MakeQuadObject(plain, Vector3f(0, 0, 8), kNoTurn, 1, 0).QueryComponent<MeshRenderer>();
    // The slot count is raised before the loop writes slot 1, since MakeQuadObject fills slot 0
    // only.
    renderer.SetMaterialCount(2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        renderer.SetMaterial(PPtr<Kelvo::Material>(c.first), 0);
        renderer.SetMaterial(PPtr<Kelvo::Material>(c.second), 1);
        EXPECT_EQ(DrawsOfProjector(projector, camera), c.draws);
    }
}

// No material, a replacement shader that rejects the projector's shader and settings that give
// no frustum all draw nothing; a replacement that takes it draws with the replacement.
TEST_F(ProjectorTest, DrawsNothingWithoutAUsableMaterialOrFrustum) {
    Camera& camera = MakeCamera(Vector3f(0, 0, 0), kNoTurn, ~0u, 9);
    MakeQuadObject(MakeMaterial(ColorShader("(1,1,1,1)")), Vector3f(0, 0, 8), kNoTurn, 1, 0);
    Projector& projector = MakeProjector(m_Projected, Vector3f(0, 0, 5), kNoTurn);
    // A baseline: with these settings the scene gives one draw, so a 0 further down comes from the
    // change under test and not from a misplaced quad.
    ASSERT_EQ(DrawsOfProjector(projector, camera), 1);

    // The replacement is picked by the value of the named tag. For "RenderType" the projector's
    // shader says "Projected", which matches the second subshader; its two passes give 2 draws,
    // where the first subshader or the original shader would give 1. Neither shader has a "Queue"
    // tag, so nothing matches and nothing is drawn.
    Kelvo::Material* replacementMaterial = MakeMaterial(
        "Shader \"Replacement\" { SubShader { Tags { \"RenderType\" = \"Other\" } Pass { } } "
        "SubShader { Tags { \"RenderType\" = \"Projected\" } Pass { } Pass { } } }");
    Shader* replacement = replacementMaterial->GetShader();
    EXPECT_EQ(DrawsOfProjector(projector, camera, replacement, "RenderType"), 2);
    EXPECT_EQ(DrawsOfProjector(projector, camera, replacement, "Queue"), 0);

    // All six settings are written in each round, so no case inherits a value from the one before.
    // The last row matters because comparisons with NaN are false: a test for "far is not above
    // near" written as far <= near would let it through. The perspective row shows that a usable
    // perspective frustum still draws, with the quad 3 units ahead of the projector.
    const struct {
        const char* what;
        bool orthographic;
        float nearClip, farClip, fov, aspect, size;
        int draws;
    } settings[] = {
        {"perspective", false, 0.1f, 10, 30, 1, 1, 1},
        {"far at near", true, 2, 2, 30, 1, 1, 0},
        {"far at 0", true, -1, 0, 30, 1, 1, 0},
        {"aspect 0", true, 0.1f, 10, 30, 0, 1, 0},
        {"orthographic size 0", true, 0.1f, 10, 30, 1, 0, 0},
        {"perspective near at 0", false, 0, 10, 30, 1, 1, 0},
        {"perspective angle 0", false, 0.1f, 10, 0, 1, 1, 0},
        {"not a number", true, 0.1f, std::nanf(""), 30, 1, 1, 0},
    };
    for (const auto& s : settings) {
        SCOPED_TRACE(s.what);
        projector.SetOrthographic(s.orthographic);
        projector.SetNearClipPlane(s.nearClip);
        projector.SetFarClipPlane(s.farClip);
        projector.SetFieldOfView(s.fov);
        projector.SetAspectRatio(s.aspect);
        projector.SetOrthographicSize(s.size);
        EXPECT_EQ(DrawsOfProjector(projector, camera), s.draws);
    }
    // The last round left NaN in the far plane. Putting it back to 10 makes the frustum usable
    // again, so the missing material is the one reason left for drawing nothing.
    projector.SetMaterial(nullptr);
    projector.SetOrthographic(true);
    projector.SetFarClipPlane(10);
    EXPECT_EQ(DrawsOfProjector(projector, camera), 0);
}

// One-frame renderers, the camera's and the scene's, receive projections from content version
// 2.1a1 on (and without build settings).
TEST_F(ProjectorTest, OneFrameRenderersByContentVersion) {
    Camera& camera = MakeCamera(Vector3f(0, 0, 0), kNoTurn, ~0u, 9);
    Projector& projector = MakeProjector(m_Projected, Vector3f(0, 0, 5), kNoTurn);
    Kelvo::Material* plain = MakeMaterial(ColorShader("(1,1,1,1)"));
    // The row without build settings has to stay first, because UseContentVersion leaves the
    // settings installed for the rounds after it. A count of 2 is one draw for the camera's
    // renderer and one for the scene's, so a version check applied to just one of the lists would
    // give 1.
    const struct {
        const char* version; // null: no build settings
        int draws;
    } cases[] = {{nullptr, 2}, {"2.0.2f1", 0}, {"2.1a1", 2}, {"2.6.1", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version ? c.version : "no build settings");
        if (c.version)
            UseContentVersion(c.version);
        Matrix4x4f at;
        at.SetTranslate(Vector3f(0, 0, 8));
        // A null owner puts the renderer in the scene's list instead of the camera's. Both
        // renderers stand at z = 8, inside the projector's box and before the camera's far plane.
        for (Camera* owner : {&camera, static_cast<Camera*>(nullptr)})
            AddIntermediateRenderer(
                new IntermediateRenderer(at, m_Quad, PPtr<Kelvo::Material>(plain), 1, false, false, 0), owner);
        EXPECT_EQ(DrawsOfProjector(projector, camera), c.draws);
        // No frame ends in this test, so both lists are emptied by hand; otherwise each round
        // would add two more receivers and the counts would grow.
        ClearIntermediateRendererList(camera.GetIntermediateRenderers(), 0);
        m_Scene.ClearIntermediateRenderers();
    }
}

// Returns the point after the division by w, so it serves perspective and orthographic matrices
// alike. A multiplication that reports failure fails the test.
Vector3f Apply(const Matrix4x4f& m, const Vector3f& p) {
    Vector3f out;
    EXPECT_TRUE(m.PerspectiveMultiplyPoint3(p, out));
    return out;
}

// The projection covers the orthographic box; the distance runs from 0 at the projector to 1
// at the far plane and the clip distance from 0 at the near plane to 1 at the far plane, in the
// first texture coordinate; for a projector looking down from y = 5.
TEST_F(ProjectorTest, Matrices) {
    Projector& projector = MakeProjector(m_Projected, Vector3f(0, 5, 0), Euler(90, 0, 0));
    // Size 10 with aspect 2 gives half extents of 20 across and 10 up. Looking down from y = 5,
    // the near plane at 1 lies at world y = 4 and the far plane at 11 at y = -6, which is where
    // the sample points below come from.
    projector.SetOrthographicSize(10);
    projector.SetAspectRatio(2);
    projector.SetNearClipPlane(1);
    projector.SetFarClipPlane(11);

    const Matrix4x4f projection = projector.CalculateProjectionMatrix();
    // These points are in view space, which looks along -z, so depths inside the box run from -1
    // to -11. Only x and y are compared: (20, 10) maps to (1, 1) at any depth, since the
    // projection is orthographic.
    const struct {
        Vector3f view;
        float x, y;
    } box[] = {{{20, 10, -6}, 1, 1}, {{-20, -10, -6}, -1, -1}, {{20, -10, -1}, 1, -1}, {{0, 0, -11}, 0, 0}};
    for (const auto& b : box) {
        const Vector3f clip = Apply(projection, b.view);
        EXPECT_NEAR(clip.x, b.x, 1e-5f);
        EXPECT_NEAR(clip.y, b.y, 1e-5f);
    }

    Projector::Matrices m;
    projector.CalculateMatrices(m);
    // Distance is depth over the far plane: y = -6 is 11 below the projector and gives 11 / 11 =
    // 1, whatever x and z are. Clip subtracts the near plane first: y = -1 is at depth 6 and gives
    // (6 - 1) / (11 - 1) = 0.5. The projection moves the range -1 to 1 onto 0 to 1, so the centre
    // becomes 0.5 and the corner (20, 10) becomes (1, 1).
    const struct {
        const char* what;
        const Matrix4x4f& matrix;
        Vector3f world;
        Vector3f want; // NaN: not checked
    } points[] = {
        {"distance at the projector", m.distance, {0, 5, 0}, {0, NAN, NAN}},
        {"distance at the far plane", m.distance, {3, -6, 2}, {1, NAN, NAN}},
        {"clip at the near plane", m.clip, {0, 4, 0}, {0, NAN, NAN}},
        {"clip at the far plane", m.clip, {0, -6, 0}, {1, NAN, NAN}},
        {"clip half way", m.clip, {0, -1, 0}, {0.5f, NAN, NAN}},
        {"projection at the centre", m.projection, {0, 0, 0}, {0.5f, 0.5f, NAN}},
        {"projection at a corner", m.projection, {20, 0, 10}, {1, 1, NAN}},
        {"projection at the other corner", m.projection, {-20, -3, -10}, {0, 0, NAN}},
    };
    for (const auto& p : points) {
        SCOPED_TRACE(p.what);
        const Vector3f got = Apply(p.matrix, p.world);
        for (int i = 0; i < 3; ++i) {
            // NaN marks the components to skip. It has to be found with isnan, because NaN
            // compares unequal even to itself.
            if (!std::isnan(p.want[i])) {
                EXPECT_NEAR(got[i], p.want[i], 1e-5f) << i;
            }
        }
    }
    // The frustum: a point inside is inside the unit cube, one beside it is not.
    const Vector3f inside = Apply(m.cullFrustum, Vector3f(19, 0, 9));
    // The point lies at 19 / 20 = 0.95 across and 9 / 10 = 0.9 up, close to the edges, while 21 /
    // 20 = 1.05 just misses. Swapped or slightly wrong extents would therefore fail.
    EXPECT_LT(std::fabs(inside.x), 1.0f);
    EXPECT_LT(std::fabs(inside.y), 1.0f);
    EXPECT_LT(std::fabs(inside.z), 1.0f);
    EXPECT_GT(std::fabs(Apply(m.cullFrustum, Vector3f(21, 0, 0)).x), 1.0f);

    // Drawing writes each base times the object's matrix into the material.
    Camera& camera = MakeCamera(Vector3f(0, 10, 0), Euler(90, 0, 0), ~0u, 100);
    MakeQuadObject(MakeMaterial(ColorShader("(1,1,1,1)")), Vector3f(1, 0, 2), Euler(90, 0, 0), 1, 0);
    // One receiver exactly, because the matrices compared below are read back from the shared
    // material after the draw; another receiver could have written its own over them.
    ASSERT_EQ(DrawsOfProjector(projector, camera), 1);
    Matrix4x4f objectToWorld;
    // The same position and rotation as the quad above, whose scale is 1, so this equals its
    // object-to-world matrix. The object matrix stands on the right: it takes object-space
    // positions to world space before the base matrix applies.
    objectToWorld.SetTR(Vector3f(1, 0, 2), Euler(90, 0, 0));
    const struct {
        const char* name;
        const Matrix4x4f& base;
    } written[] = {{"_Projector", m.projection}, {"_ProjectorDistance", m.distance}, {"_ProjectorClip", m.clip}};
    for (const auto& w : written) {
        SCOPED_TRACE(w.name);
        const Matrix4x4f want = w.base * objectToWorld;
        const Matrix4x4f& got = m_Projected->GetMatrix(Tintora::Property(w.name));
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(got[i], want[i], 1e-5f) << i;
    }
}

// An enabled projector is registered once at queue 2501; disabling and destroying it take it
// out.
TEST_F(ProjectorTest, RegistersAt2501WhileEnabled) {
    Projector& projector = MakeProjector(m_Projected, Vector3f(0, 0, 0), kNoTurn);
    // Collects the queue of each entry that points at this projector, so one comparison checks
    // both the queue and the number of entries. A double registration would come back as {2501,
    // 2501}.
    auto entries = [&] {
        std::vector<int> queues;
        for (const auto& entry : m_Manager.GetCameraRenderables())
            if (entry.second == &projector)
                queues.push_back(entry.first);
        return queues;
    };
    EXPECT_EQ(entries(), std::vector<int>{2501});
    projector.SetEnabled(false);
    EXPECT_TRUE(entries().empty());
    projector.SetEnabled(true);
    // Enabling has already registered it, so this second call must not add another entry.
    projector.AddToManager();
    EXPECT_EQ(entries(), std::vector<int>{2501});
    // The projector's object is the only one this test made, so it is the last in the list. It is
    // removed from the list afterwards, or TearDown would destroy it again. From here the
    // projector reference is dead, which is why the final check looks at the whole list instead of
    // calling entries().
    DestroyObject(m_Objects.back());
    m_Objects.pop_back();
    EXPECT_TRUE(m_Manager.GetCameraRenderables().empty());
}

// The stored form (version 2), the old names of the orthographic fields and the first form's
// viewport record all load.
TEST_F(ProjectorTest, StoredForms) {
    Projector& stored = MakeProjector(m_Projected, Vector3f(0, 0, 0), kNoTurn);
    // The values differ from those MakeProjector sets, apart from the orthographic flag, and 0x50
    // selects layers 4 and 6. They must agree with the expectations in expectCopy.
    stored.SetNearClipPlane(0.5f);
    stored.SetFarClipPlane(40);
    stored.SetFieldOfView(35);
    stored.SetAspectRatio(1.5f);
    stored.SetOrthographic(true);
    stored.SetOrthographicSize(3);
    stored.SetIgnoreLayers(0x50);
    const testsupport::StoredObject current = testsupport::StoreObject(stored);
    EXPECT_EQ(current.tree.m_Version, 2);

    auto expectCopy = [&](testsupport::StoredObject form, const char* what) {
        SCOPED_TRACE(what);
        Projector copy;
        // Fields start from their defaults, so one the reader fails to find keeps its default
        // instead of an undefined value.
        copy.Reset();
        ASSERT_TRUE(testsupport::ReadStoredTolerant(form, copy));
        EXPECT_EQ(copy.GetNearClipPlane(), 0.5f);
        EXPECT_EQ(copy.GetFarClipPlane(), 40.0f);
        EXPECT_EQ(copy.GetFieldOfView(), 35.0f);
        EXPECT_EQ(copy.GetAspectRatio(), 1.5f);
        EXPECT_TRUE(copy.GetOrthographic());
        EXPECT_EQ(copy.GetOrthographicSize(), 3.0f);
        EXPECT_EQ(copy.GetIgnoreLayers(), 0x50u);
        EXPECT_EQ(copy.GetMaterial(), m_Projected);
    };
    expectCopy(current, "version 2");
    testsupport::StoredObject renamed = current;
    // Only names in the type tree change, while the stored values stay as they were. The two old
    // names differ from the current ones in more than case for the first field, so each needs its
    // own match when read.
    for (TypeTree& child : renamed.tree.m_Children) {
        if (child.m_Name == "m_Orthographic")
            child.m_Name = "m_IsOrthoGraphic";
        if (child.m_Name == "m_OrthographicSize")
            child.m_Name = "m_OrthoGraphicSize";
    }
    expectCopy(renamed, "old names");
    testsupport::StoredObject first = current;
    // The tree is replaced and the rest of the stored object is kept, so the older layout has to
    // describe the same stored values. The reader must then arrive at the same settings through
    // the viewport record.
    first.tree = testsupport::FirstProjectorForm(current.tree);
    expectCopy(first, "version 1");
}

} // namespace
