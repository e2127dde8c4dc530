// Halos: the fade by distance, the strip each halo adds, the culling mask and the cap, the
// manager's entries and handles (also across a change of manager), the components and lights
// that feed it, and the one draw a camera makes of them all.
#include "CameraRenderFixture.h"
#include "FlareHaloObjects.h"
#include "TextureFixtures.h"

#include "camera/Camera.h"
#include "camera/Halo.h"
#include "camera/HaloManager.h"
#include "camera/Light.h"
#include "core/Endian.h"
#include "core/GameObject.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "platform/wii/WiiDeviceContext.h"
#include "shaders/FastPropertyName.h"
#include "shaders/Material.h"
#include "shaders/PropertySheet.h"
#include "shaders/Shader.h"
#include "support/StoredObject.h"

#include <gtest/gtest.h>

#include <bit>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Kelvo::GameObject;

// The view of a camera at the origin looking along +z.
Matrix4x4f ViewAlongZ() {
    Matrix4x4f m = Matrix4x4f::identity;
    // Negating z puts what lies ahead of the camera at negative view z: a halo at world z 10 gets
    // view z -10, and one at world z -3 ends up behind.
    m.Get(2, 2) = -1.0f;
    return m;
}

// One decoded vertex of 20 bytes: position in bytes 0 to 11, colour in 12 to 15, texture
// coordinates in 16 to 19.
struct Vertex {
    float x, y, z;
    UInt8 r, g, b, a;
    float u, v;
};

// Unpacks big-endian vertices without checking sizes, so bytes must hold at least 20 * count
// bytes.
std::vector<Vertex> Decode(const std::vector<UInt8>& bytes, int count) {
    std::vector<Vertex> out;
    for (int i = 0; i < count; ++i) {
        const UInt8* p = bytes.data() + 20 * i;
        Vertex v;
        // ReadBE32 gives the word's value on a host of either byte order; bit_cast then keeps the
        // bit pattern, where a plain conversion would turn it into a large whole number.
        v.x = std::bit_cast<float>(UInt32(ReadBE32(p)));
        v.y = std::bit_cast<float>(UInt32(ReadBE32(p + 4)));
        v.z = std::bit_cast<float>(UInt32(ReadBE32(p + 8)));
        v.r = p[12];
        v.g = p[13];
        v.b = p[14];
        v.a = p[15];
        // Texture coordinates are fixed point with 12 fraction bits: 2048 reads as 0.5 and 4096 as
        // 1. The cast to SInt16 comes before the division so that a negative value such as 0xF000
        // reads as -1 and not as 15.
        v.u = SInt16(ReadBE16(p + 16)) / 4096.0f;
        v.v = SInt16(ReadBE16(p + 18)) / 4096.0f;
        out.push_back(v);
    }
    return out;
}

// Builds an entry to hand straight to FillHaloVertices. The handle is not set here, as no manager
// is involved.
HaloManager::Halo MakeHalo(float distance, float size, const ColorRGBA32& color, UInt32 layers = 1) {
    HaloManager::Halo h;
    h.position = Vector3f(0, 0, distance);
    h.size = size;
    h.color = color;
    h.layers = layers;
    return h;
}

// Gives each test its own halo manager, reachable through the context slot, and a current camera
// at the origin. The slot holds only a raw pointer, so a test that swaps or destroys a manager
// must keep the slot in step.
class HaloTest : public cameratest::CameraRenderFixture {
protected:
    void SetUp() override {
        CameraRenderFixture::SetUp();
        m_Halos.reset(new HaloManager());
        // Goes into the slot before any object is made, since halos and lights find their manager
        // there when they register.
        SetManagerPtrInContext(ManagerContext::kHaloManager, m_Halos.get());
        m_CameraObject = &MakeObject(Vector3f(0, 0, 0));
        m_Camera = new Camera();
        m_Camera->Reset();
        m_CameraObject->AddComponent(*m_Camera);
        m_CameraObject->Activate();
        m_Manager.SetCurrentCamera(m_Camera);
    }
    void TearDown() override {
        // The order matters: the objects go while the slot still leads to a live manager from
        // which they can delete their entries, and the slot is emptied before that manager is
        // destroyed. Both last steps also work when a test has already done them.
        m_Manager.SetCurrentCamera(nullptr);
        m_Objects.Clear();
        SetManagerPtrInContext(ManagerContext::kHaloManager, nullptr);
        m_Halos.reset();
        CameraRenderFixture::TearDown();
    }
    GameObject& MakeObject(const Vector3f& position, int layer = 0) { return m_Objects.Make(position, layer); }
    template <class T> T& Add(GameObject& go) { return effecttest::Objects::Add<T>(go); }
    // The manager's draws for the current camera.
    std::vector<sdk_gx_draw> Render() {
        // Draws() also holds what was drawn earlier, so the count taken first marks where this
        // call's own draws begin.
        const size_t before = Draws().size();
        m_Halos->RenderRenderable(HaloManager::kRenderQueue, nullptr, std::string());
        const std::vector<sdk_gx_draw> all = Draws();
        return std::vector<sdk_gx_draw>(all.begin() + before, all.end());
    }

    std::unique_ptr<HaloManager> m_Halos;
    GameObject* m_CameraObject = nullptr;
    Camera* m_Camera = nullptr;
    effecttest::Objects m_Objects;
};

TEST_F(HaloTest, FadesBetweenOneAndTwoRadiiAndSkipsNearer) {
    const ColorRGBA32 color(200, 100, 50, 255);
    const struct {
        float distance;
        bool drawn;
        ColorRGBA32 want;
    } cases[] = {
        {0.5f, false, {}},
        {0.999f, false, {}},
        {-3.0f, false, {}}, // behind the camera
        {1.0f, true, {0, 0, 0, 0}},
        {1.5f, true, {100, 50, 25, 127}}, // fade 128: x 128 / 256
        {2.0f, true, color},
        {7.0f, true, color},
    };
    for (const auto& c : cases) {
        const HaloManager::Halo h = MakeHalo(c.distance, 1.0f, color);
        std::vector<UInt8> bytes(20 * 21);
        // The result counts halos, not vertices. With a radius of 1 the distance is also the
        // number of radii, and the buffer has room for one strip of 21 vertices.
        const int written = HaloManager::FillHaloVertices(&h, 1, ViewAlongZ(), 1u, bytes.data());
        // At exactly one radius the halo is still written, though every colour byte is 0; only
        // something nearer is skipped.
        ASSERT_EQ(written, c.drawn ? 1 : 0) << c.distance;
        if (!c.drawn)
            continue;
        for (const Vertex& v : Decode(bytes, 21)) {
            EXPECT_EQ(v.r, c.want.r) << c.distance;
            EXPECT_EQ(v.g, c.want.g) << c.distance;
            EXPECT_EQ(v.b, c.want.b) << c.distance;
            // Alpha fades with the colour and rounds down: 255 * 128 / 256 is 127.5, stored as
            // 127.
            EXPECT_EQ(v.a, c.want.a) << c.distance;
        }
    }
    // Not a number never draws.
    const HaloManager::Halo nan = MakeHalo(std::nanf(""), 1.0f, color);
    std::vector<UInt8> bytes(20 * 21);
    // Comparisons with NaN are false, so a check written as "skip when nearer than the radius"
    // would let this one through.
    EXPECT_EQ(HaloManager::FillHaloVertices(&nan, 1, ViewAlongZ(), 1u, bytes.data()), 0);
}

TEST_F(HaloTest, TheStripOfOneHalo) {
    HaloManager::Halo h = MakeHalo(10.0f, 3.0f, ColorRGBA32(10, 20, 30, 40));
    // Different x and y offsets make swapped axes show up.
    h.position.x = 1.0f;
    h.position.y = 2.0f;
    std::vector<UInt8> bytes(20 * 21);
    ASSERT_EQ(HaloManager::FillHaloVertices(&h, 1, ViewAlongZ(), 1u, bytes.data()), 1);
    const std::vector<Vertex> v = Decode(bytes, 21);
    // C, C, R0, C, R1, ..., C, R8, C, C; the centre a third of the radius nearer.
    const float rim[9][4] = {{-1, 0, 0, 0.5f}, {-1, -1, 0, 0}, {0, -1, 0.5f, 0}, {1, -1, 1, 0}, {1, 0, 1, 0.5f},
                             {1, 1, 1, 1},     {0, 1, 0.5f, 1}, {-1, 1, 0, 1},  {-1, 0, 0, 0.5f}};
    // Nearer means a larger z in view space: -10 + 0.999 = -9.001.
    const float centreZ = -10.0f + 0.333f * 3.0f;
    for (int i = 0; i < 21; ++i) {
        // Rim points sit at the even indices 2 to 18, the centre everywhere else. The doubled
        // centres at both ends make the triangles between two neighbouring halos collapse to no
        // area, which lets many halos share one strip.
        const bool centre = i < 2 || i % 2 == 1 || i == 20;
        if (centre) {
            EXPECT_FLOAT_EQ(v[i].x, 1.0f) << i;
            EXPECT_FLOAT_EQ(v[i].y, 2.0f) << i;
            EXPECT_FLOAT_EQ(v[i].z, centreZ) << i;
            EXPECT_FLOAT_EQ(v[i].u, 0.5f) << i;
            EXPECT_FLOAT_EQ(v[i].v, 0.5f) << i;
        } else {
            // Index 2 gives entry 0 and index 18 entry 8, which repeats entry 0 to close the ring.
            // For index 4 the entry is (-1, -1), so the point is x = 1 - 3 = -2, y = 2 - 3 = -1.
            const float* r = rim[(i - 2) / 2];
            EXPECT_FLOAT_EQ(v[i].x, 1.0f + 3.0f * r[0]) << i;
            EXPECT_FLOAT_EQ(v[i].y, 2.0f + 3.0f * r[1]) << i;
            EXPECT_FLOAT_EQ(v[i].z, -10.0f) << i;
            EXPECT_FLOAT_EQ(v[i].u, r[2]) << i;
            EXPECT_FLOAT_EQ(v[i].v, r[3]) << i;
        }
        // Distance 10 is beyond two radii (6), so the colour arrives unfaded.
        EXPECT_EQ(v[i].g, 20);
    }
}

TEST_F(HaloTest, AllHalosOfACameraGoOutInOneDraw) {
    for (int i = 0; i < 3; ++i)
        m_Halos->UpdateHalo(m_Halos->AddHalo(), Vector3f(float(i), 0, 10), ColorRGBA32(255, 255, 255, 255), 1.0f, 1);
    const int hidden = m_Halos->AddHalo();
    // Matches the first halo in all but its layer, so only the mask can leave it out.
    m_Halos->UpdateHalo(hidden, Vector3f(0, 0, 10), ColorRGBA32(255, 255, 255, 255), 1.0f, 1u << 5);
    m_Camera->SetCullingMask(~(1u << 5));
    std::vector<sdk_gx_draw> draws = Render();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].n, 3u * 21u) << "the halo on a layer the camera does not see is left out";
    EXPECT_EQ(draws[0].prim, GX_TRIANGLESTRIP);
    const sdk_gx_state* state = sdkctl_gx_state(draws[0].state_id);
    ASSERT_NE(state, nullptr);
    // The source is scaled by one minus what is already there, then added: 0.5 over 0.5 gives
    // 0.75, so overlapping halos approach white without passing it.
    EXPECT_EQ(state->blendSrc, GX_BL_INVDSTCLR);
    EXPECT_EQ(state->blendDst, GX_BL_ONE);
    EXPECT_EQ(state->alphaUpdate, 0) << "ColorMask RGB";

    m_Camera->SetCullingMask(1u << 5);
    draws = Render();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].n, 21u);
    m_Camera->SetCullingMask(1u << 6);
    // With no halo on a visible layer there is no draw at all, not a draw of zero vertices.
    EXPECT_TRUE(Render().empty());
}

TEST_F(HaloTest, AtMost3120HalosAreDrawn) {
    for (int i = 0; i < 3121; ++i)
        m_Halos->UpdateHalo(m_Halos->AddHalo(), Vector3f(0, 0, 10), ColorRGBA32(255, 255, 255, 255), 1.0f, 1);
    std::vector<sdk_gx_draw> draws = Render();
    ASSERT_EQ(draws.size(), 1u);
    // 3120 * 21 = 65520 is the most whole strips a 16-bit vertex count can hold; one more would
    // make 65541.
    EXPECT_EQ(draws[0].n, 3120u * 21u);
    // Only the last one would be visible: nothing is drawn.
    for (int i = 0; i < 3120; ++i)
        m_Halos->UpdateHalo(i + 1, Vector3f(0, 0, -10), ColorRGBA32(255, 255, 255, 255), 1.0f, 1);
    // The cap applies to entries before the visibility test: the first 3120, now behind the
    // camera, use it up, and the halo with handle 3121 is not reached.
    EXPECT_TRUE(Render().empty());
}

TEST_F(HaloTest, HandlesAndEntries) {
    // Declarators are initialised from left to right, so the handles come out in this order.
    const int a = m_Halos->AddHalo(), b = m_Halos->AddHalo(), c = m_Halos->AddHalo();
    EXPECT_EQ((std::vector<int>{a, b, c}), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(m_Halos->GetHalos()[0].color.a, 255);
    EXPECT_EQ(m_Halos->GetHalos()[0].size, 1.0f);
    EXPECT_EQ(m_Halos->GetHalos()[0].layers, 1u);
    m_Halos->UpdateHalo(a, Vector3f(1, 0, 0), ColorRGBA32(1, 2, 3, 4), 2.0f, 8);
    m_Halos->UpdateHalo(c, Vector3f(3, 0, 0), ColorRGBA32(5, 6, 7, 8), 4.0f, 16);
    // Removing the middle entry moves c's from index 2 to index 1 while its handle stays 3: a
    // handle must be searched for, not used as an index.
    m_Halos->DeleteHalo(b);
    // A handle that matches no entry is ignored.
    m_Halos->DeleteHalo(42);
    ASSERT_EQ(m_Halos->GetHalos().size(), 2u);
    EXPECT_EQ(m_Halos->GetHalos()[0].handle, a);
    EXPECT_EQ(m_Halos->GetHalos()[0].position.x, 1.0f);
    EXPECT_EQ(m_Halos->GetHalos()[1].handle, c);
    EXPECT_EQ(m_Halos->GetHalos()[1].size, 4.0f);
    EXPECT_EQ(m_Halos->GetHalos()[1].layers, 16u);
    // Handle 2 is free but is not given out again, so a stale copy of it cannot reach a later
    // entry.
    EXPECT_EQ(m_Halos->AddHalo(), 4);
}

TEST_F(HaloTest, AHaloComponentRegistersWhileEnabled) {
    GameObject& go = MakeObject(Vector3f(0, 0, 10), 3);
    Halo& halo = Add<Halo>(go);
    // Disabled before activation, so that Activate has nothing to register; handle 0 stands for no
    // entry.
    halo.SetEnabled(false);
    go.Activate();
    EXPECT_EQ(halo.GetHandle(), 0);
    EXPECT_TRUE(Render().empty());
    halo.SetEnabled(true);
    ASSERT_NE(halo.GetHandle(), 0);
    const HaloManager::Halo& entry = m_Halos->GetHalos().back();
    EXPECT_EQ(entry.size, 5.0f);
    EXPECT_EQ(entry.color.r, 128);
    // The entry holds a mask made from the object's layer number: layer 3 becomes 8.
    EXPECT_EQ(entry.layers, 1u << 3);
    // Distance 10 is exactly two radii of the default size 5, so the halo is drawn at full
    // strength.
    std::vector<sdk_gx_draw> draws = Render();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].n, 21u);

    go.QueryComponent<Transform>()->SetPosition(Vector3f(2, 0, 10));
    // The move reaches the entry at once, with no render in between.
    EXPECT_EQ(m_Halos->GetHalos().back().position.x, 2.0f);
    halo.SetEnabled(false);
    // Disabling removes the entry rather than hiding it.
    EXPECT_TRUE(m_Halos->GetHalos().empty());
}

// A halo or light that outlives its level keeps a handle of the old manager: it touches none of
// the new manager's entries, and takes a new one when it refreshes. With no manager at all
// (teardown) nothing breaks.
TEST_F(HaloTest, HandlesOfAnEarlierManagerTouchNothing) {
    GameObject& go = MakeObject(Vector3f(0, 0, 10));
    Halo& halo = Add<Halo>(go);
    Light& light = Add<Light>(go);
    go.Activate();
    light.SetDrawHalo(true);
    light.Precalc();
    // The halo takes handle 1 on activation, and the light holds 2 once its halo is switched on
    // and Precalc has run.
    ASSERT_EQ(halo.GetHandle(), 1);
    ASSERT_EQ(light.GetHaloHandle(), 2);

    std::unique_ptr<HaloManager> next(new HaloManager());
    SetManagerPtrInContext(ManagerContext::kHaloManager, next.get());
    // The new manager also counts from 1, so these two handles equal the stale ones. Comparing
    // numbers alone would let the halo and the light overwrite these entries.
    const int first = next->AddHalo(), second = next->AddHalo();
    next->UpdateHalo(first, Vector3f(7, 7, 7), ColorRGBA32(1, 1, 1, 1), 9.0f, 1);
    next->UpdateHalo(second, Vector3f(8, 8, 8), ColorRGBA32(2, 2, 2, 2), 9.0f, 1);

    // Moving the object makes both components refresh, which is when they meet the new manager.
    go.QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, 20));
    ASSERT_EQ(next->GetHalos().size(), 4u) << "both took new entries";
    EXPECT_EQ(next->GetHalos()[0].position.x, 7.0f);
    EXPECT_EQ(next->GetHalos()[1].position.x, 8.0f);
    EXPECT_EQ(halo.GetHandle(), 3);
    EXPECT_EQ(light.GetHaloHandle(), 4);

    // The old manager goes away while the handles of the new one stay.
    m_Halos.reset();
    // Deletion goes through the slot to the new manager, so the old one being gone does not
    // matter.
    halo.SetEnabled(false);
    light.SetEnabled(false);
    ASSERT_EQ(next->GetHalos().size(), 2u);
    EXPECT_EQ(next->GetHalos()[0].handle, first);
    EXPECT_EQ(next->GetHalos()[1].handle, second);

    halo.SetEnabled(true);
    light.SetEnabled(true);
    SetManagerPtrInContext(ManagerContext::kHaloManager, nullptr);
    halo.SetEnabled(false); // slot 24 empty: nothing to delete from
    light.SetEnabled(false);
    // The handles are cleared even though no manager could be told; the two entries therefore stay
    // behind in next, which still has four.
    EXPECT_EQ(halo.GetHandle(), 0);
    EXPECT_EQ(light.GetHaloHandle(), 0);
    EXPECT_EQ(next->GetHalos().size(), 4u);
    next.reset();
}

TEST_F(HaloTest, AGlowShowsAsPixels) {
    sdkctl_gx_set_pixels(1);
    // A falloff of solid white leaves the halo's colour as it is, since the shader multiplies it
    // by the texture's alpha.
    gfxtest::ObjectPtr<Texture2D> falloff = gfxtest::OneColour(8, 8, 255, 255, 255, 255);
    m_Global.SetTexture(Tintora::Property("_HaloFalloff"), falloff.get());
    const float black[4] = {0, 0, 0, 1};
    Device().Clear(true, true, black, 1.0f);
    m_Halos->UpdateHalo(m_Halos->AddHalo(), Vector3f(0, 0, 10), ColorRGBA32(255, 255, 255, 255), 3.0f, 1);
    // Sets up the camera for drawing before the manager's draw is made.
    m_Camera->DoSetup(2);
    Render();
    int centre[4], outside[4];
    const GXRenderModeObj* mode = wii::GetFramebufferInfo();
    EfbPixel(mode->fbWidth / 2, mode->efbHeight / 2, centre);
    EfbPixel(4, 4, outside);
    sdkctl_gx_set_pixels(0);
    // Over black the blend factor is one, so 255 arrives whole; the pixel near the corner lies
    // outside the halo and keeps the clear colour.
    EXPECT_EQ(centre[0], 255) << "the halo's own colour over black";
    EXPECT_EQ(outside[0], 0);
}

TEST_F(HaloTest, TheHaloMaterialAndStoredForm) {
    const std::string text = std::string("Shader \"__Builtin/Halo\" { ") + "\t" + "SubShader {" + "\t\t" +
                             "Tags {\"RenderType\"=\"Overlay\"}" + "\t\t" + "ZWrite off Cull off" + "\t\t" +
                             "Fog { Color (0,0,0,0) } " + "\t\t" + "Blend OneMinusDstColor One" + "\t\t" +
                             "AlphaTest Greater 0" + "\t\t" + "ColorMask RGB" + "\t\t" + "Pass {" + "\t\t\t" +
                             "BindChannels {" + "\n" + "\t\t\t\t" + "Bind \"Vertex\", vertex" + "\n" + "\t\t\t\t" +
                             "Bind \"Color\", color" + "\n" + "\t\t\t\t" + "Bind \"TexCoord\", texcoord0" + "\n" +
                             "\t\t\t" + "}" + "\t\t\t" +
                             "SetTexture [_HaloFalloff] { combine primary * texture alpha, texture alpha }" + "\t\t" +
                             "}" + "\t" + "}}";
    // The comparison is exact, white space included: most pieces are joined by tabs alone, with
    // line breaks only inside BindChannels.
    EXPECT_EQ(std::string(HaloManager::s_HaloShader), text);
    Kelvo::Material* material = HaloManager::GetMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetHideFlags(), 13);
    EXPECT_EQ(material->GetShader()->GetName(), std::string("__Builtin/Halo"));

    Halo halo;
    halo.Reset();
    halo.SetColor(ColorRGBA32(1, 2, 3, 4));
    testsupport::StoredObject stored = testsupport::StoreObject(halo);
    ASSERT_EQ(stored.tree.m_Children.size(), 4u);
    // The position counts as well as the name: the colour is the third child and the size the
    // last.
    const TypeTree& color = *std::next(stored.tree.m_Children.begin(), 2);
    EXPECT_EQ(color.m_Name, "m_Color");
    EXPECT_EQ(color.m_Type, "ColorRGBA");
    // The colour is stored as one packed 32-bit value, not as four channels.
    ASSERT_EQ(color.m_Children.size(), 1u);
    EXPECT_EQ(color.m_Children.front().m_Name, "rgba");
    EXPECT_EQ(color.m_Children.front().m_Type, "UInt32");
    EXPECT_EQ(stored.tree.m_Children.back().m_Name, "m_Size");
    Halo copy;
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, copy));
    // The four channels were set to different values, so a packing order that differed between
    // writing and reading would show here.
    EXPECT_EQ(copy.GetColor().b, 3);
    EXPECT_EQ(copy.GetSize(), 5.0f);
}

} // namespace
