// The render queue's passes: first-pass and later-pass state, a two-pass material and two pixel
// lights adding up on screen, light modes choosing passes, pass indices past the key's byte,
// the object matrix set-up and the shadow statics.
#include "RenderQueueFixture.h"

#include "core/GameObject.h"
#include "gfx/GraphicsCaps.h"
#include "shaders/ShaderKeywords.h"
#include "support/LogCapture.h"

#include <algorithm>

namespace queuetest {
namespace {

typedef std::vector<std::string> Strings;

// Lets tests change the global capability record and puts it back afterwards, and adds helpers
// that compare pixels and shader vectors.
class RenderQueuePassTest : public QueueTest {
protected:
    void SetUp() override {
        QueueTest::SetUp();
        m_SavedCaps = gGraphicsCaps;
    }
    void TearDown() override {
        gGraphicsCaps = m_SavedCaps;
        // The queue's statics are worked out from the record, so restoring the record alone would
        // leave the next test with this one's values.
        EvaluateRenderQueueStatics();
        QueueTest::TearDown();
    }
    // Compares red, green and blue of one framebuffer pixel; alpha is read but not checked. The
    // tolerance absorbs rounding to 8 bits.
    void ExpectPixel(int x, int y, int r, int g, int b, int tolerance = 2) {
        int rgba[4];
        EfbPixel(x, y, rgba);
        EXPECT_NEAR(rgba[0], r, tolerance) << x << "," << y;
        EXPECT_NEAR(rgba[1], g, tolerance) << x << "," << y;
        EXPECT_NEAR(rgba[2], b, tolerance) << x << "," << y;
    }
    static void ExpectVector(const Vector4f& got, float x, float y, float z, float w, const char* what) {
        EXPECT_NEAR(got.x, x, 1e-5f) << what;
        EXPECT_NEAR(got.y, y, 1e-5f) << what;
        EXPECT_NEAR(got.z, z, 1e-5f) << what;
        EXPECT_NEAR(got.w, w, 1e-5f) << what;
    }
    // Rounds to the nearest 8-bit value, so 0.5 gives 128. The clamp matters for sums of two
    // lights, which can exceed 1.
    static int Channel(float value) { return std::clamp(int(value * 255.0f + 0.5f), 0, 255); }

    GraphicsCaps m_SavedCaps;
};

TEST_F(RenderQueuePassTest, FirstPassAndLaterPassState) {
    // These two values come back below as the polygon offset of later passes: factor 1 and units
    // 2.
    gGraphicsCaps.floatA = 1.0f;
    gGraphicsCaps.floatB = 2.0f;
    Settings().SetAmbientLight(ColorRGBAf(0.2f, 0.3f, 0.4f, 1.0f));
    Settings().SetFogColor(ColorRGBAf(0.1f, 0.2f, 0.3f, 1.0f));
    Kelvo::Material* m = MakeMaterial(ShaderText("Two", PassText("", "(1,0,0,1)") + PassText("", "(0,1,0,1)")));
    Add("object", Vector3f(100, 100, 0), {m});
    EXPECT_EQ(Render(), (Strings{"object/0/0", "object/0/1"}));
    ASSERT_EQ(m_Draws.size(), 2u);
    // A first pass replaces what is on screen (ONE, ZERO), writes depth and carries the scene's
    // ambient and fog colours.
    const Draw& first = m_Draws[0];
    EXPECT_EQ(first.srcBlend, GX_BL_ONE);
    EXPECT_EQ(first.dstBlend, GX_BL_ZERO);
    EXPECT_EQ(first.depthWrite, 1);
    EXPECT_EQ(first.firstPass, 1.0f);
    EXPECT_EQ(first.offsetUnits, 0.0f);
    ExpectVector(first.multiAmbient, 0.2f, 0.3f, 0.4f, 1.0f, "first _MultiAmbient");
    ExpectVector(first.addFog, 0.1f, 0.2f, 0.3f, 1.0f, "first _AddFog");
    ExpectVector(first.multiplyFog, 0.1f, 0.2f, 0.3f, 1.0f, "first _MultiplyFog");
    // A later pass is added on top (ONE, ONE) without writing depth. Ambient and added fog are
    // zero because the first pass has already contributed them; adding them again would brighten
    // the object with each pass. The fog multiplier is 1, which changes nothing.
    const Draw& later = m_Draws[1];
    EXPECT_EQ(later.srcBlend, GX_BL_ONE);
    EXPECT_EQ(later.dstBlend, GX_BL_ONE);
    EXPECT_EQ(later.depthWrite, 0);
    EXPECT_EQ(later.firstPass, 0.0f);
    EXPECT_EQ(later.offsetUnits, 2.0f); // the device's additive offset
    ExpectVector(later.multiAmbient, 0, 0, 0, 0, "later _MultiAmbient");
    ExpectVector(later.addFog, 0, 0, 0, 0, "later _AddFog");
    ExpectVector(later.multiplyFog, 1, 1, 1, 1, "later _MultiplyFog");

    // The script API's pass set-up: pass 0 is a first pass, any other a later one.
    HandlePassSetup(0, *m);
    // Starting at -1 shows that the device really wrote the values, since 0 is one of the expected
    // results.
    float factor = -1, units = -1;
    Device().GetAppPolygonOffset(factor, units);
    EXPECT_EQ(units, 0.0f);
    HandlePassSetup(3, *m);
    Device().GetAppPolygonOffset(factor, units);
    EXPECT_EQ(factor, 1.0f);
    EXPECT_EQ(units, 2.0f);
}

TEST_F(RenderQueuePassTest, ATwoPassMaterialShowsBasePlusAddition) {
    const float black[4] = {0, 0, 0, 1};
    SetUpScreenDrawing(black);
    Kelvo::Material* m = MakeMaterial(
        ShaderText("Two", PassText("", "(0.25,0,0.5,1)") + PassText("", "(0,0.5,0.25,1)")));
    Add("object", Vector3f(320, 228, 0), {m}, 40.0f).m_DrawQuad = true;
    Render();
    // The sum of both constants: red 0.25 is 64, green 0.5 is 128, and blue 0.5 + 0.25 = 0.75 is
    // 191.
    ExpectPixel(320, 228, 64, 128, 191);
    // The quad spans x 280 to 360 and y 188 to 268, so this point keeps the black background.
    ExpectPixel(100, 100, 0, 0, 0);
}

TEST_F(RenderQueuePassTest, VertexAndPixelPassesWithOnePixelLight) {
    Light& light = MakeLight(1, Vector3f(0, 0, 0));
    (void)light;
    Kelvo::Material* m =
        MakeMaterial(ShaderText("VP", PassText("Vertex", "(1,0,0,1)") + PassText("Pixel", "(0,1,0,1)")));
    Add("lit", Vector3f(100, 100, 0), {m});
    // The vertex pass has no vertex light; the pixel pass is the object's first pass.
    EXPECT_EQ(Render(), (Strings{"lit/0/1"}));
    ASSERT_EQ(m_Draws.size(), 1u);
    // First-pass state goes with the first pass actually drawn, not with pass index 0: here pass 1
    // replaces the background.
    EXPECT_EQ(m_Draws[0].srcBlend, GX_BL_ONE);
    EXPECT_EQ(m_Draws[0].dstBlend, GX_BL_ZERO);
    EXPECT_EQ(m_Draws[0].firstPass, 1.0f);
    // The sort key carries the same first-pass mark that the blending above was chosen by.
    EXPECT_TRUE(GetPassKeyFirstPass(m_Queue->m_PassData[0].key));
    // As a vertex light it draws the vertex pass instead.
    light.SetRenderMode(2);
    EXPECT_EQ(Render(), (Strings{"lit/0/0"}));
}

TEST_F(RenderQueuePassTest, TwoPixelLightsOnAFirstPassBothShow) {
    const float black[4] = {0, 0, 0, 1};
    SetUpScreenDrawing(black);
    Light& red = MakeLight(1, Vector3f(0, 0, 0));
    red.SetColor(ColorRGBAf(0.6f, 0.0f, 0.0f, 1.0f));
    Light& green = MakeLight(1, Vector3f(0, 0, 0));
    green.SetColor(ColorRGBAf(0.0f, 0.6f, 0.0f, 1.0f));
    red.Precalc();
    green.Precalc();
    Kelvo::Material* m = MakeMaterial(ShaderText("P", PassText("Pixel", "[_LightColor0]")));
    // One pass and two lights: the same pass is expected to draw twice, hence the repeated
    // "lit/0/0" below.
    Add("lit", Vector3f(320, 228, 0), {m}, 40.0f).m_DrawQuad = true;
    EXPECT_EQ(Render(), (Strings{"lit/0/0", "lit/0/0"}));
    ASSERT_EQ(m_Draws.size(), 2u);
    // Both draws come from a single pass entry, so the first-pass mark in its key cannot tell them
    // apart. The switch to adding has to happen between the lights of that entry.
    EXPECT_EQ(m_Queue->m_PassData.size(), 1u);
    // The first light with first-pass state, the second added to it.
    EXPECT_EQ(m_Draws[0].dstBlend, GX_BL_ZERO);
    EXPECT_EQ(m_Draws[0].depthWrite, 1);
    EXPECT_EQ(m_Draws[0].firstPass, 1.0f);
    EXPECT_EQ(m_Draws[1].srcBlend, GX_BL_ONE);
    EXPECT_EQ(m_Draws[1].dstBlend, GX_BL_ONE);
    EXPECT_EQ(m_Draws[1].depthWrite, 0);
    EXPECT_EQ(m_Draws[1].firstPass, 0.0f);
    ExpectVector(m_Draws[1].multiAmbient, 0, 0, 0, 0, "second light's _MultiAmbient");
    const Vector4f& a = m_Draws[0].lightColor;
    const Vector4f& b = m_Draws[1].lightColor;
    // Which light comes first is left open. The sum of red and green is above the threshold for
    // either one.
    EXPECT_GT(a.x + a.y, 0.1f);
    EXPECT_GT(b.x + b.y, 0.1f);
    // One light is red and the other green, so different red values show that the second draw did
    // not reuse the first light's colour.
    EXPECT_NE(a.x, b.x);
    // Built from the recorded colours instead of the 0.6 set above, so the check does not depend
    // on how a light scales its colour. The wider tolerance allows for rounding in two draws.
    ExpectPixel(320, 228, Channel(a.x + b.x), Channel(a.y + b.y), Channel(a.z + b.z), 3);
}

TEST_F(RenderQueuePassTest, PassesFromIndex256AreNotDrawnAndReportedOnce) {
    std::string passes;
    // 258 passes have indices 0 to 257, so the last two do not fit a byte and 256 draws remain.
    for (int i = 0; i < 258; ++i)
        passes += "Pass { } ";
    Kelvo::Material* m = MakeMaterial(ShaderText("Many", passes));
    Add("many", Vector3f(100, 100, 0), {m});
    testsupport::LogCapture log;
    Render();
    EXPECT_EQ(m_Draws.size(), 256u);
    // An index too large for its byte must not disturb the rest of the key, so the light type is
    // checked in each entry.
    for (const RenderPassData& p : m_Queue->m_PassData)
        EXPECT_EQ(GetPassKeyLightType(p.key), kLightTypeVertex);
    // The second render draws the same passes again but must not repeat the message.
    Render();
    EXPECT_EQ(m_Draws.size(), 256u);
    const std::string all = log.All();
    const std::string message = "Shader passes from index 256 on are not drawn";
    const size_t at = all.find(message);
    EXPECT_NE(at, std::string::npos) << all;
    // Searches on from just past the first hit. If there was none, at + 1 wraps to 0 and this
    // check passes, leaving the failure to the one above.
    EXPECT_EQ(all.find(message, at + 1), std::string::npos) << "reported twice";
}

TEST_F(RenderQueuePassTest, ObjectMatricesAndTheOddNegativeScaleFlip) {
    Kelvo::Material* m = MakeMaterial(ShaderText("A", PassText("", "(1,1,1,1)")));
    QueueDrawable& d = Add("object", Vector3f(100, 120, 0), {m});
    Matrix4x4f view;
    view.SetTranslate(Vector3f(5, 0, 0));
    m_Camera->SetWorldToCameraMatrix(view);
    bool flipped[2] = {};
    Matrix4x4f modelView[2];
    for (int i = 0; i < 2; ++i) {
        // Render() would cull again, so the test runs the steps itself and changes the slot's
        // transform type between the cull and the draw.
        Cull();
        d.GetSceneNode()->m_Slot->m_TransformType = i == 0 ? 8 : 0;
        // Reads the matrix from inside the draw, while the object's matrix is the one set on the
        // device. The hook captures i by reference and runs within the same iteration.
        d.m_OnRender = [&] { Device().GetMatrix(modelView[i].GetPtr()); };
        m_Draws.clear();
        RenderRetained(*m_Queue, m_Visible, nullptr, "");
        ASSERT_EQ(m_Draws.size(), 1u);
        flipped[i] = m_Draws[0].flip;
    }
    EXPECT_TRUE(flipped[0]);
    EXPECT_FALSE(flipped[1]);
    // View times the slot's world matrix.
    EXPECT_EQ(modelView[1][12], 105.0f);
    EXPECT_EQ(modelView[1][13], 120.0f);

    // The transform form: its full matrix and type.
    Kelvo::GameObject& go = Keep(*new Kelvo::GameObject());
    Transform* t = new Transform();
    t->Reset();
    go.AddComponent(*t);
    // One negative axis mirrors the object and reverses its winding, which the back-face mode has
    // to make up for. Two negative axes would cancel out.
    t->SetLocalScale(Vector3f(-2, 2, 2));
    // Starting from identity leaves the transform's own x scale, -2, as the first element checked
    // at the end.
    Device().SetIdentityMatrix();
    GLSetupMatrix(*t);
    Matrix4x4f full;
    const int type = t->CalculateTransformMatrix(full);
    ASSERT_TRUE(type & kOddNegativeScaleTransform);
    EXPECT_TRUE(State().appBackfaceMode);
    EXPECT_EQ(State().normalization, (type & kUniformScaleTransform) ? kNormalizationScale : kNormalizationFull);
    float top[16];
    Device().GetMatrix(top);
    EXPECT_EQ(top[0], -2.0f);
}

TEST_F(RenderQueuePassTest, ShadowStaticsFollowTheCapabilityRecord) {
    EvaluateRenderQueueStatics();
    EXPECT_FALSE(GetRenderQueueDoShadows()); // the console's record
    for (int type = 0; type < 3; ++type)
        EXPECT_FALSE(GetRenderQueueHardwareSupportsShadows(type));
    gGraphicsCaps.hasShadowFeatureA = true;
    gGraphicsCaps.hasRenderToDepthTexture = true;
    // Changes to the record take effect in the statics through this call.
    EvaluateRenderQueueStatics();
    EXPECT_TRUE(GetRenderQueueDoShadows());
    EXPECT_TRUE(GetRenderQueueHardwareSupportsShadows(0));
    EXPECT_TRUE(GetRenderQueueHardwareSupportsShadows(1));
    EXPECT_FALSE(GetRenderQueueHardwareSupportsShadows(2));
    // Type 3 lies past the three light types looped over above and must give false as well.
    EXPECT_FALSE(GetRenderQueueHardwareSupportsShadows(3));
    // Shadows on with nothing shadowed: the queue draws as before.
    m_Quality->GetLevel(m_Quality->GetCurrentIndex()).shadows = 1;
    Kelvo::Material* m = MakeMaterial(ShaderText("A", PassText("", "(1,1,1,1)")));
    Add("object", Vector3f(100, 100, 0), {m});
    EXPECT_EQ(Render(), (Strings{"object/0/0"}));
}

// Checks which shadow keywords are on for combinations of light type, mode, screen-space use and
// PCF support.
TEST_F(RenderQueuePassTest, ShadowKeywords) {
    const int off = keywords::Create("SHADOWS_OFF");
    const int native = keywords::Create("SHADOWS_NATIVE");
    const int screen = keywords::Create("SHADOWS_SCREEN");
    const int cube = keywords::Create("SHADOWS_CUBE");
    const int pcf = keywords::Create("SHADOWS_PCF4");
    auto on = [](int k) { return keywords::GetCurrentKeywords().test(k); };
    struct Case {
        int type, mode;
        bool screenSpace, pcf;
        bool native, screen, cube, pcf4;
    };
    // Screen space takes precedence over the light type: type 2 turns on the cube keyword in the
    // second row but the screen keyword in the fourth. PCF4 comes on where mode is 2 and pcf is
    // true; the first row lacks the mode and the third lacks the support.
    const Case cases[] = {
        {0, 1, false, true, true, false, false, false},
        {2, 2, false, true, false, false, true, true},
        {1, 2, true, false, false, true, false, false},
        {2, 2, true, true, false, true, false, true},
    };
    // Nothing is reset between cases, so a call must also turn off what the previous one set: the
    // third case fails if the cube keyword of the second stays on.
    for (const Case& c : cases) {
        SetShadowsKeywords(c.type, c.mode, c.screenSpace, c.pcf);
        EXPECT_FALSE(on(off));
        EXPECT_EQ(on(native), c.native);
        EXPECT_EQ(on(screen), c.screen);
        EXPECT_EQ(on(cube), c.cube);
        EXPECT_EQ(on(pcf), c.pcf4);
    }
    SetNoShadowsKeywords();
    EXPECT_TRUE(on(off));
    for (int k : {native, screen, cube, pcf})
        EXPECT_FALSE(on(k));
    // Keywords are global and SetNoShadowsKeywords leaves this one on, so it is turned off for the
    // tests that follow.
    keywords::Disable(off);
}

} // namespace
} // namespace queuetest
