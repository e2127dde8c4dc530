// Lens flares: the fades a camera keeps (speed, candidates, ray-cast occlusion), the manager's
// entries and handles, the texture rectangles of the layouts, the quads an element draws, the
// components that feed the manager and the stored forms.
#include "CameraRenderFixture.h"
#include "FlareHaloObjects.h"
#include "TextureFixtures.h"

#include "camera/Camera.h"
#include "camera/Flare.h"
#include "camera/FlareLayer.h"
#include "camera/LensFlare.h"
#include "camera/Light.h"
#include "core/GameObject.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "physics/BoxCollider.h"
#include "physics/PhysicsManager.h"
#include "platform/wii/WiiDeviceContext.h"
#include "shaders/Material.h"
#include "shaders/Shader.h"
#include "support/StoredObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using Kelvo::GameObject;

// Sets up a camera with a flare layer at the origin, a physics world for the occlusion rays and a
// clock moved by hand. A test adds sources to the shared manager, steps the clock and reads the
// fades kept for this camera, in the order of the entries.
class FlareTest : public cameratest::CameraRenderFixture {
protected:
    void SetUp() override {
        CameraRenderFixture::SetUp();
        // Occlusion rays go to a physics world of its own.
        m_Physics = static_cast<PhysicsManager*>(Object::Produce(PhysicsManager::GetClassIDStatic()));
        SetManagerPtrInContext(ManagerContext::kPhysicsManager, m_Physics);
        m_Physics->AwakeFromLoad(false);
        m_CameraObject = new GameObject();
        Transform* t = new Transform();
        t->Reset();
        m_CameraObject->AddComponent(*t);
        m_Camera = new Camera();
        m_Camera->Reset();
        m_CameraObject->AddComponent(*m_Camera);
        m_Layer = new FlareLayer();
        m_Layer->Reset();
        m_CameraObject->AddComponent(*m_Layer);
        // Activated once all components are on it, and made current afterwards: the manager keeps
        // fades for a camera whose layer is running, and Update moves those of the current camera.
        m_CameraObject->Activate();
        m_Manager.SetCurrentCamera(m_Camera);
    }
    // The camera stops being current before it is destroyed. Game objects go before the flare
    // assets they point to, and colliders before the physics world. Clear also empties its list,
    // so the destructor of m_Objects finds nothing to destroy a second time.
    void TearDown() override {
        m_Manager.SetCurrentCamera(nullptr);
        m_Objects.Clear();
        DestroyObject(m_CameraObject);
        for (Object* o : m_Assets)
            DestroyObject(o);
        // The manager lives for the run: nothing of this test stays in it.
        FlareManager& flares = GetFlareManager();
        // Sources made by AddSource belong to no component, so no component deletes them. The last
        // handle is read anew on each pass because the list has shrunk by one entry.
        while (!flares.GetEntries().empty())
            flares.DeleteFlare(flares.GetEntries().back().handle);
        SetManagerPtrInContext(ManagerContext::kPhysicsManager, nullptr);
        DestroyObject(m_Physics);
        CameraRenderFixture::TearDown();
    }

    // A flare entry of a point (or directional) source with brightness 1 and a white colour.
    int AddSource(const Vector3f& position, bool directional = false, UInt32 layers = 1, Flare* flare = nullptr) {
        FlareManager& flares = GetFlareManager();
        const int handle = flares.AddFlare();
        flares.UpdateFlare(handle, flare, position, directional, 1.0f, layers, ColorRGBAf(1, 1, 1, 1));
        return handle;
    }
    // Advances the virtual clock and the current camera's fades.
    void Step(float seconds, int times = 1) {
        for (int i = 0; i < times; ++i) {
            // SetTime takes an absolute time, so m_Now adds up the steps, and the fades move by
            // the difference from the time set before.
            m_Now += seconds;
            m_Time.SetTime(m_Now);
            GetFlareManager().Update();
        }
    }
    std::vector<float> Fades() const {
        // The pointer is null while the camera's layer is off, which reads as an empty list here,
        // so a test needs a source and a running layer before it uses an index. The result is a
        // copy: a later Step does not change a value already taken.
        const std::vector<float>* fades = GetFlareManager().GetFades(*m_Camera);
        return fades ? *fades : std::vector<float>();
    }
    Flare& MakeFlare() {
        Flare* flare = new Flare();
        flare->Reset();
        m_Assets.push_back(flare);
        return *flare;
    }
    GameObject& MakeObject(const Vector3f& position, int layer = 0) { return m_Objects.Make(position, layer); }
    template <class T> T& Add(GameObject& go) { return effecttest::Objects::Add<T>(go); }

    // A static unit box collider between the camera and a source at (0, 0, 10).
    GameObject& Occluder(int layer = 0, float z = 5.0f) {
        GameObject& go = MakeObject(Vector3f(0, 0, z), layer);
        Add<BoxCollider>(go);
        return go;
    }

    PhysicsManager* m_Physics = nullptr;
    GameObject* m_CameraObject = nullptr;
    Camera* m_Camera = nullptr;
    FlareLayer* m_Layer = nullptr;
    double m_Now = 0.0;
    effecttest::Objects m_Objects;
    std::vector<Object*> m_Assets;
};

// A fade rises by 3 per second and falls by 1.5 per second. One sixth of a second adds 0.5 and a
// second one reaches 1; once the source is blocked, a third of a second takes 0.5 away and another
// third ends at 0.
TEST_F(FlareTest, FadesInOverAThirdOfASecondAndOutOverTwoThirds) {
    AddSource(Vector3f(0, 0, 10));
    Step(1.0f / 6.0f);
    EXPECT_NEAR(Fades()[0], 0.5f, 1e-5f);
    Step(1.0f / 6.0f);
    EXPECT_FLOAT_EQ(Fades()[0], 1.0f);
    Step(1.0f / 6.0f);
    EXPECT_FLOAT_EQ(Fades()[0], 1.0f) << "capped at full visibility";

    // The ray from the camera to the source, over its distance, on every layer but 1: a box
    // on layer 1 or behind the source is not in the way.
    Occluder(1);
    Occluder(0, 11.0f);
    Step(1.0f / 3.0f);
    EXPECT_FLOAT_EQ(Fades()[0], 1.0f);

    Occluder();
    Step(1.0f / 3.0f);
    EXPECT_NEAR(Fades()[0], 0.5f, 1e-5f);
    Step(1.0f / 3.0f);
    EXPECT_FLOAT_EQ(Fades()[0], 0.0f);
    Step(1.0f / 3.0f);
    EXPECT_FLOAT_EQ(Fades()[0], 0.0f) << "floored at invisible";
}

// A candidate lies inside the viewport, whose edges do not count as inside, lies before the far
// plane, and is on some layer besides TransparentFX. The layers are bits: 2 is that layer alone
// and fails, 3 adds layer 0 and passes. A source that is no candidate keeps a fade of 0.
TEST_F(FlareTest, OnlyCandidatesAreRayTestedAndFadeIn) {
    // An orthographic view of half-size 5 at aspect 1: x = -5 and 5 are the viewport's edges.
    m_Camera->SetOrthographic(true);
    m_Camera->SetOrthographicSize(5.0f);
    m_Camera->SetAspect(1.0f);
    m_Camera->SetFar(100.0f);
    const struct {
        const char* what;
        Vector3f position;
        bool directional;
        UInt32 layers;
        bool castsRay;
        float fade;
    } cases[] = {
        {"inside", {4.9f, 0, 10}, false, 1, true, 1.0f},
        {"left edge", {-5, 0, 10}, false, 1, false, 0.0f},
        {"right edge", {5, 0, 10}, false, 1, false, 0.0f},
        {"bottom edge", {0, -5, 10}, false, 1, false, 0.0f},
        {"beyond the far plane", {0, 0, 101}, false, 1, false, 0.0f},
        {"just before the far plane", {0, 0, 99}, false, 1, true, 1.0f},
        {"TransparentFX", {0, 0, 10}, false, 2, false, 0.0f},
        {"TransparentFX and another layer", {0, 0, 10}, false, 3, true, 1.0f},
        {"directional, tested at the camera plus its direction", {0, 0, 1}, true, 1, true, 1.0f},
        {"directional without a direction", {0, 0, 0}, true, 1, false, 0.0f},
    };
    for (const auto& c : cases) {
        AddSource(c.position, c.directional, c.layers);
        Step(0.5f);
        EXPECT_FLOAT_EQ(Fades()[0], c.fade) << c.what;
        if (c.castsRay) {
            // A tested source is occluded by a box on its ray: at (0, 0, -5) for the
            // directional one, whose ray runs along -position.
            GameObject& box = MakeObject(c.directional ? Vector3f(0, 0, -5) : c.position * 0.5f);
            Add<BoxCollider>(box);
            // A full second takes up to 1.5 off, so the fade must reach the floor if the box
            // stands on the ray. Arriving at 0 shows that the ray was cast.
            Step(1.0f);
            EXPECT_FLOAT_EQ(Fades()[0], 0.0f) << c.what << ", occluded";
            // The box object lives until TearDown, so it is switched off here; otherwise it could
            // block the ray of a later case along the same axis.
            box.Deactivate();
        }
        GetFlareManager().DeleteFlare(GetFlareManager().GetEntries()[0].handle);
    }
}

TEST_F(FlareTest, ATransparentFXFadeNeverMovesEvenWhenOccluded) {
    AddSource(Vector3f(0, 0, 10), false, 1);
    AddSource(Vector3f(0, 0, 10), false, 2);
    Step(0.5f);
    EXPECT_EQ(Fades(), (std::vector<float>{1.0f, 0.0f}));
    Occluder();
    Step(0.25f);
    EXPECT_EQ(Fades()[1], 0.0f);
}

TEST_F(FlareTest, HandlesAndFadesFollowTheEntries) {
    FlareManager& flares = GetFlareManager();
    const int a = AddSource(Vector3f(0, 0, 10));
    Step(1.0f / 6.0f);
    const int b = AddSource(Vector3f(0, 0, 10));
    Step(1.0f / 6.0f);
    const int c = AddSource(Vector3f(0, 0, 10));
    EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{1, 2, 3}));
    // The fade list grows with AddFlare itself, without an Update. At this point a stands at 1
    // after two steps, b at 0.5 after one, and c still at 0.
    ASSERT_EQ(Fades().size(), 3u);

    // Deleting from the middle must take out the fade at the same index. If the two lists went out
    // of step, c would show b's 0.5 instead of its own 0.
    flares.DeleteFlare(b);
    ASSERT_EQ(Fades().size(), 2u);
    EXPECT_FLOAT_EQ(Fades()[0], 1.0f);
    EXPECT_FLOAT_EQ(Fades()[1], 0.0f);
    EXPECT_EQ(flares.AddFlare(), 4) << "the last handle + 1";
    flares.DeleteFlare(4);
    flares.DeleteFlare(c);
    // The next handle is derived from the last entry, here a with handle 1, so 2 is given out
    // again. A handle kept after its deletion can therefore come to name another source.
    EXPECT_EQ(flares.AddFlare(), 2);
    flares.DeleteFlare(99);
    EXPECT_EQ(flares.GetEntries().size(), 2u) << "an unknown handle changes nothing";

    // A camera whose layer stops has no fades and draws nothing; starting again, all are 0.
    m_Layer->SetEnabled(false);
    EXPECT_EQ(flares.GetFades(*m_Camera), nullptr);
    m_Layer->SetEnabled(true);
    EXPECT_EQ(Fades(), (std::vector<float>{0.0f, 0.0f}));
}

TEST_F(FlareTest, TextureRectanglesOfTheLayouts) {
    // An 8 x 8 texture: the half-texel inset is 1/16, computed on the first draw.
    gfxtest::ObjectPtr<Texture2D> texture = gfxtest::OneColour(8, 8, 255, 255, 255, 255);
    Flare& flare = MakeFlare();
    flare.SetTexture(texture.get());
    flare.GetElements().clear();
    // Drawn with no elements: the call is needed only because the inset is worked out from the
    // texture size on the first draw, and GetUVCoords below depends on it.
    flare.Render(Vector3f(0, 0, -10), 1.0f, ColorRGBAf(1, 1, 1, 1));
    const float o = 1.0f / 16.0f;
    // Layout 0 has image 0 over the first half of v and images 1 to 4 below it in cells of 0.5 x
    // 0.25, two in a row: image 4 is column 1, row 1 and starts at (0.5, 0.75). Layout 1 puts
    // images from 3 on in cells of 0.25 x 0.125 starting at (0.5, 0.5): image 10 is column 1, row
    // 3, so its v starts at 0.5 + 3 x 0.125 = 0.875. Layout 3 is a plain grid of two columns.
    const struct {
        int layout;
        unsigned image;
        float minX, minY, maxX, maxY;
    } cases[] = {
        {0, 0, o, o, 1 - o, 0.5f - o},
        {0, 1, o, 0.5f + o, 0.5f - o, 0.75f - o},
        {0, 4, 0.5f + o, 0.75f + o, 1 - o, 1 - o},
        {-4, 4, 0.5f + o, 0.75f + o, 1 - o, 1 - o}, // a negative layout reads as 0
        {1, 0, 0, 0, 1 - o, 0.5f - o},
        {1, 2, 0, 0.75f, 0.5f - o, 1 - o},
        {1, 3, 0.5f + o, 0.5f + o, 0.75f - o, 0.625f - o},
        {1, 10, 0.75f + o, 0.875f + o, 1 - o, 1 - o},
        {3, 0, o, o, 0.5f - o, 0.5f - o},
        {3, 3, 0.5f + o, 0.5f + o, 1 - o, 1 - o},
        {3, 4, o, 1 + o, 0.5f - o, 1.5f - o}, // past the last image: outside, unclamped
    };
    for (const auto& c : cases) {
        flare.SetTextureLayout(c.layout);
        Vector2f uvMin, uvMax;
        flare.GetUVCoords(c.image, uvMin, uvMax);
        const std::string what = "layout " + std::to_string(c.layout) + " image " + std::to_string(c.image);
        EXPECT_FLOAT_EQ(uvMin.x, c.minX) << what;
        EXPECT_FLOAT_EQ(uvMin.y, c.minY) << what;
        EXPECT_FLOAT_EQ(uvMax.x, c.maxX) << what;
        EXPECT_FLOAT_EQ(uvMax.y, c.maxY) << what;
    }
}

TEST_F(FlareTest, AFlareMadeAtRunTimeStartsWithLayoutZeroAndOneElement) {
    Flare& flare = MakeFlare();
    EXPECT_EQ(flare.GetTextureLayout(), 0);
    // Other tests change GetElements()[0] straight after MakeFlare, so they rest on this one
    // element. Its zoom and fade are on, which makes brightness act on both size and colour.
    ASSERT_EQ(flare.GetElements().size(), 1u);
    const Flare::FlareElement& e = flare.GetElements()[0];
    EXPECT_EQ(e.m_ImageIndex, 0u);
    EXPECT_EQ(e.m_Size, 0.5f);
    EXPECT_TRUE(e.m_UseLightColor && e.m_Zoom && e.m_Fade && !e.m_Rotate);
    EXPECT_TRUE(flare.GetUseFog());
}

// The four vertices of elements drawn for a source at view position (3, 4, -10) with
// brightness 0.5 and source colour (0.5, 1, 1, 1), without a texture (no inset).
TEST_F(FlareTest, ElementQuadsCoverRotateZoomFadeAndLightColour) {
    Flare& flare = MakeFlare();
    flare.SetUseFog(false);
    // Without zoom the brightness is left out of the size: -10 x 0.5 x 0.01 = -0.05. A rotated
    // element takes its half-axis from the direction of (3, 4), which is (0.6, 0.8), times 1.4.
    // The position slides the centre from the source at 0 to the view axis at 1, so 0.5 gives
    // (1.5, 2).
    const struct {
        const char* what;
        bool lightColor, rotate, zoom, fade;
        float position;
        float ax, ay;           // the half-axis
        float cx, cy;           // the centre
        UInt8 r, g, b, a;       // the colour
    } cases[] = {
        // s = -10 x 0.5 x 0.01 x 0.5 with zoom; element colour (1, 0.5, 0.25, 1).
        {"zoom, own colour x brightness", false, false, true, true, 0.0f, -0.025f, -0.025f, 3, 4, 128, 64, 32, 128},
        {"no zoom", false, false, false, true, 0.0f, -0.05f, -0.05f, 3, 4, 128, 64, 32, 128},
        {"rotated towards the line", false, true, true, true, 0.0f, 0.6f * 1.4f * -0.025f, 0.8f * 1.4f * -0.025f, 3, 4,
         128, 64, 32, 128},
        {"light colour, faded", true, false, true, true, 0.5f, -0.025f, -0.025f, 1.5f, 2, 64, 64, 32, 128},
        {"light colour, not faded", true, false, true, false, 1.0f, -0.025f, -0.025f, 0, 0, 128, 128, 64, 255},
    };
    flare.GetElements().clear();
    for (const auto& c : cases) {
        Flare::FlareElement e;
        // Red 1 at brightness 0.5 is stored as 128. With the light colour, red is halved once more
        // and gives 64. Without fade the brightness drops out, so red is 0.5, again 128, and alpha
        // stays at 255.
        e.m_Color = ColorRGBAf(1, 0.5f, 0.25f, 1);
        e.m_UseLightColor = c.lightColor;
        e.m_Rotate = c.rotate;
        e.m_Zoom = c.zoom;
        e.m_Fade = c.fade;
        e.m_Position = c.position;
        flare.GetElements().push_back(e);
    }
    Kelvo::Material* material = FlareManager::GetMaterial();
    ASSERT_NE(material, nullptr);
    // Render is called directly, without the manager around it, so the test sets the pass itself.
    // With an identity matrix the recorded vertices can be compared with view positions.
    ASSERT_TRUE(material->SetPassWithShader(0, material->GetShader(), 0));
    Device().SetIdentityMatrix();
    flare.Render(Vector3f(3, 4, -10), 0.5f, ColorRGBAf(0.5f, 1, 1, 1));
    const std::vector<sdk_gx_draw> draws = Draws();
    ASSERT_EQ(draws.size(), 1u) << "one chunk of quads for all elements";
    ASSERT_EQ(draws[0].n, 4u * std::size(cases));
    EXPECT_EQ(draws[0].prim, GX_QUADS);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const sdk_gx_vertex* v = draws[0].v + 4 * i;
        // The corners are the centre minus and plus the half-axis (ax, ay), and plus and minus its
        // perpendicular (ay, -ax). With both parts at -0.025 this is an upright square: vertex 0
        // lies 0.025 to the right of and above the centre, vertex 2 opposite it.
        const float want[4][2] = {{c.cx - c.ax, c.cy - c.ay},
                                  {c.cx + c.ay, c.cy - c.ax},
                                  {c.cx + c.ax, c.cy + c.ay},
                                  {c.cx - c.ay, c.cy + c.ax}};
        // Image 0 of layout 0 is (0, 0)-(1, 0.5); v becomes 1 - v.
        const float uv[4][2] = {{1, 1}, {0, 1}, {0, 0.5f}, {1, 0.5f}};
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(v[k].pos[0], want[k][0], 1e-5f) << c.what << " vertex " << k;
            EXPECT_NEAR(v[k].pos[1], want[k][1], 1e-5f) << c.what << " vertex " << k;
            EXPECT_FLOAT_EQ(v[k].pos[2], -10.0f) << c.what;
            EXPECT_EQ(v[k].clr[0].r, c.r) << c.what;
            EXPECT_EQ(v[k].clr[0].g, c.g) << c.what;
            EXPECT_EQ(v[k].clr[0].b, c.b) << c.what;
            EXPECT_EQ(v[k].clr[0].a, c.a) << c.what;
            EXPECT_FLOAT_EQ(v[k].tex[0][0], uv[k][0]) << c.what << " vertex " << k;
            EXPECT_FLOAT_EQ(v[k].tex[0][1], uv[k][1]) << c.what << " vertex " << k;
        }
    }
}

TEST_F(FlareTest, DenseFogTakesBrightnessAndZoomedSizeToZero) {
    m_Settings.SetUseFog(true);
    m_Settings.SetFogDensity(100.0f);
    Flare& flare = MakeFlare();
    flare.GetElements()[0].m_UseLightColor = false;
    flare.GetElements()[0].m_Color = ColorRGBAf(1, 1, 1, 1);
    Kelvo::Material* material = FlareManager::GetMaterial();
    ASSERT_TRUE(material->SetPassWithShader(0, material->GetShader(), 0));
    Device().SetIdentityMatrix();
    // Zoom multiplies the size by the fogged brightness, so at 0 all four corners fall on the
    // centre (3, 4). The quad is still sent: dense fog does not skip the draw.
    flare.Render(Vector3f(3, 4, -10), 1.0f, ColorRGBAf(1, 1, 1, 1));
    const std::vector<sdk_gx_draw> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(draws[0].v[k].pos[0], 3.0f);
        EXPECT_FLOAT_EQ(draws[0].v[k].pos[1], 4.0f);
        EXPECT_EQ(draws[0].v[k].clr[0].r, 0);
        EXPECT_EQ(draws[0].v[k].clr[0].a, 0);
    }
}

TEST_F(FlareTest, TheCameraDrawsVisibleFlaresWithOnePassAndAChunkEach) {
    gfxtest::ObjectPtr<Texture2D> white = gfxtest::OneColour(4, 4, 255, 255, 255, 255);
    Flare& flare = MakeFlare();
    flare.SetTexture(white.get());
    Flare& other = MakeFlare();
    other.SetTexture(white.get());
    other.GetElements().push_back(Flare::FlareElement());
    AddSource(Vector3f(1, 0, 10), false, 1, &flare);
    AddSource(Vector3f(-1, 0, 10), false, 1, &other);
    AddSource(Vector3f(0, 1, 10), false, 1, nullptr); // no asset: fades, never drawn
    AddSource(Vector3f(30, 0, 10), false, 1, &flare);  // outside the view: a fade of 0 draws nothing
    m_Now = 1.0;
    m_Time.SetTime(m_Now);
    // The second call makes the last time step 0.5 seconds, and PostRender itself advances the
    // fades. 0.5 x 3 passes the cap of 1, so sources in view are at full strength within this one
    // call.
    m_Time.SetTime(m_Now + 0.5);
    ClearCalls();
    m_Layer->PostRender(nullptr, std::string());
    std::vector<sdk_gx_draw> draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].n, 4u);
    EXPECT_EQ(draws[1].n, 8u);
    // Source (1, 0, 10) is at view (1, 0, -10) drawn in camera space.
    EXPECT_NEAR(draws[0].v[0].pos[2], -10.0f, 1e-4f);
    const sdk_gx_state* state = sdkctl_gx_state(draws[0].state_id);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->blendSrc, GX_BL_ONE);
    EXPECT_EQ(state->blendDst, GX_BL_ONE);
    EXPECT_EQ(state->alphaUpdate, 0) << "ColorMask RGB";
}

TEST_F(FlareTest, AdditiveQuadsShowAsPixels) {
    sdkctl_gx_set_pixels(1);
    const float black[4] = {0, 0, 0, 1};
    Device().Clear(true, true, black, 1.0f);
    gfxtest::ObjectPtr<Texture2D> white = gfxtest::OneColour(4, 4, 255, 255, 255, 255);
    Flare& flare = MakeFlare();
    flare.SetTexture(white.get());
    // At a depth of 10 and full brightness the half-side is 10 x 20 x 0.01 = 2, wide enough to
    // cover the middle of the screen, where the pixel is read.
    flare.GetElements()[0].m_Size = 20.0f;
    flare.GetElements()[0].m_Color = ColorRGBAf(1, 0, 0, 1);
    AddSource(Vector3f(0, 0, 10), false, 1, &flare);
    m_Time.SetTime(0.0);
    m_Time.SetTime(0.5);
    m_Camera->DoSetup(2);
    m_Layer->PostRender(nullptr, std::string());
    int rgba[4];
    const GXRenderModeObj* mode = wii::GetFramebufferInfo();
    EfbPixel(mode->fbWidth / 2, mode->efbHeight / 2, rgba);
    sdkctl_gx_set_pixels(0);
    EXPECT_GT(rgba[0], 200);
    EXPECT_LT(rgba[1], 20);
}

TEST_F(FlareTest, TheFlareShaderText) {
    const std::string pieces[] = {
        "Shader \"__Builtin/Flare\" { SubShader {   Tags {\"RenderType\"=\"Overlay\"}",
        "ZWrite Off ZTest Always",
        "Fog {Mode Off}",
        "Cull Off",
        "Blend One One",
        "ColorMask RGB",
        "BindChannels { Bind \"vertex\", vertex Bind \"color\", color Bind \"texcoord\", texcoord0 }",
        "Pass { SetTexture [_FlareTexture] { combine previous * texture } }}}"};
    // The pieces are joined with a tab between them and none in front. The comparison is exact, so
    // a change of a single space in the shader text fails here.
    std::string joined;
    for (const std::string& p : pieces)
        joined += (joined.empty() ? "" : "\t") + p;
    EXPECT_EQ(std::string(FlareManager::s_FlareShader), joined);
    GetFlareManager();
    ASSERT_NE(FlareManager::GetMaterial(), nullptr);
    EXPECT_EQ(FlareManager::GetMaterial()->GetHideFlags(), 13);
    EXPECT_EQ(FlareManager::GetMaterial()->GetShader()->GetName(), std::string("__Builtin/Flare"));
}

TEST_F(FlareTest, ALensFlareComponentKeepsItsEntry) {
    Flare& flare = MakeFlare();
    GameObject& go = MakeObject(Vector3f(1, 2, 3), 4);
    LensFlare& lens = Add<LensFlare>(go);
    lens.SetFlare(&flare);
    // Activation is what enters the component in the manager; a handle of 0 means it has no entry.
    go.Activate();
    ASSERT_NE(lens.GetHandle(), 0);
    const FlareManager::FlareEntry* entry = &GetFlareManager().GetEntries().back();
    EXPECT_EQ(entry->handle, lens.GetHandle());
    EXPECT_EQ(static_cast<Flare*>(entry->flare), &flare);
    EXPECT_FLOAT_EQ(entry->position.y, 2.0f);
    EXPECT_EQ(entry->layers, 1u << 4);
    EXPECT_FLOAT_EQ(entry->brightness, 1.0f);

    // The colour alone waits for the next refresh.
    lens.SetColor(ColorRGBAf(1, 0, 0, 1));
    EXPECT_FLOAT_EQ(GetFlareManager().GetEntries().back().color.g, 1.0f);
    // Moving the transform refreshes the whole entry, so the colour set before arrives together
    // with the new position. The brightness set further down needs no such refresh.
    go.QueryComponent<Transform>()->SetPosition(Vector3f(5, 2, 3));
    entry = &GetFlareManager().GetEntries().back();
    EXPECT_FLOAT_EQ(entry->position.x, 5.0f);
    EXPECT_FLOAT_EQ(entry->color.g, 0.0f);
    lens.SetBrightness(0.25f);
    EXPECT_FLOAT_EQ(GetFlareManager().GetEntries().back().brightness, 0.25f);

    lens.SetEnabled(false);
    EXPECT_EQ(lens.GetHandle(), 0);
    EXPECT_TRUE(GetFlareManager().GetEntries().empty());
}

TEST_F(FlareTest, ALightsFlareGoesToTheManager) {
    Flare& flare = MakeFlare();
    GameObject& go = MakeObject(Vector3f(0, 0, 10));
    Light& light = Add<Light>(go);
    light.SetType(kLightPoint);
    light.SetFlare(&flare);
    go.Activate();
    // The light gets its own entry and keeps the handle to it, as a lens flare does; disabling the
    // light takes the entry out.
    ASSERT_NE(light.GetFlareHandle(), 0);
    ASSERT_EQ(GetFlareManager().GetEntries().size(), 1u);
    EXPECT_EQ(GetFlareManager().GetEntries()[0].handle, light.GetFlareHandle());
    EXPECT_FLOAT_EQ(GetFlareManager().GetEntries()[0].position.z, 10.0f);
    light.SetEnabled(false);
    EXPECT_TRUE(GetFlareManager().GetEntries().empty());
}

TEST_F(FlareTest, StoredForms) {
    Flare& flare = MakeFlare();
    // These values differ from the defaults of a new flare, so a field that was not read back
    // would show in the copy as layout 0, image 0 or no rotation.
    flare.SetTextureLayout(3);
    flare.GetElements()[0].m_ImageIndex = 2;
    flare.GetElements()[0].m_Rotate = true;
    testsupport::StoredObject stored = testsupport::StoreObject(flare);
    std::vector<std::string> names;
    for (const TypeTree& child : stored.tree.m_Children)
        names.push_back(child.m_Name);
    // Names and order are both compared, so adding, renaming or moving a stored field fails here.
    EXPECT_EQ(names, (std::vector<std::string>{"m_Name", "m_FlareTexture", "m_TextureLayout", "m_Elements", "m_UseFog"}));
    Flare& copy = MakeFlare();
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, copy));
    EXPECT_EQ(copy.GetTextureLayout(), 3);
    ASSERT_EQ(copy.GetElements().size(), 1u);
    EXPECT_EQ(copy.GetElements()[0].m_ImageIndex, 2u);
    EXPECT_TRUE(copy.GetElements()[0].m_Rotate);

    LensFlare lens;
    lens.Reset();
    stored = testsupport::StoreObject(lens);
    names.clear();
    for (const TypeTree& child : stored.tree.m_Children)
        names.push_back(child.m_Name);
    EXPECT_EQ(names, (std::vector<std::string>{"m_GameObject", "m_Enabled", "m_Flare", "m_Color", "m_Brightness",
                                               "m_Directional"}));
}

} // namespace
