// Vertex lights loaded into GX lights in eye space, the light mask, and the colour channel that
// every draw sends from the device's lighting state.
#include "GfxDeviceFixture.h"

#include "core/math/FloatConversion.h"

#include "camera/Camera.h"
#include "camera/RenderManager.h"
#include "core/ManagerContext.h"
#include "shaders/ChannelAssigns.h"

#include <cmath>
#include <cstring>
#include <cstdio>

namespace gfxtest {
namespace {

// A fourth position component of 0 makes the light directional, and the negative spot angle means
// it has no cone.
GfxVertexLight Directional(float x, float y, float z) {
    GfxVertexLight l = {};
    l.position[0] = x;
    l.position[1] = y;
    l.position[2] = z;
    l.position[3] = 0.0f;
    l.color[0] = 1.0f;
    l.color[1] = 0.5f;
    l.color[2] = 0.25f;
    l.color[3] = 1.0f;
    l.spotAngle = -1.0f;
    return l;
}

// Colour and the negative spot angle come from Directional; the 1 in the fourth component turns
// the vector into a place.
GfxVertexLight Point(float x, float y, float z, float quadratic) {
    GfxVertexLight l = Directional(x, y, z);
    l.position[3] = 1.0f;
    l.quadAtten = quadratic;
    return l;
}

class LightsTest : public GfxDeviceTest {
protected:
    void SetUp() override {
        GfxDeviceTest::SetUp();
        // The context holds only a pointer to this fixture's member, so TearDown must clear it
        // before the fixture is destroyed.
        SetManagerPtrInContext(ManagerContext::kRenderManager, &m_RenderManager);
        // The camera 10 units along +z looking down -z, turned a quarter about z.
        Matrix4x4f view = Matrix4x4f::identity;
        // With these rows eye x is world y, eye y is minus world x, and eye z is world z minus 10.
        // The expected values in the tests below follow from this; for example, world (1, 2, 3)
        // becomes eye (2, -1, -7).
        view.Get(0, 0) = 0.0f;
        view.Get(0, 1) = 1.0f;
        view.Get(1, 0) = -1.0f;
        view.Get(1, 1) = 0.0f;
        view.Get(2, 3) = -10.0f;
        m_Camera.SetWorldToCameraMatrix(view);
        m_RenderManager.SetCurrentCamera(&m_Camera);
    }
    void TearDown() override {
        SetManagerPtrInContext(ManagerContext::kRenderManager, nullptr);
        GfxDeviceTest::TearDown();
    }
    const sdk_gx_light& GxLight(int i) { return Gx().light[i]; }

    RenderManager m_RenderManager;
    Camera m_Camera;
};

// A tolerance of 0 asks for exact values, which suits constants that are copied rather than
// computed.
void ExpectVec(const float* v, float x, float y, float z, float tolerance, const char* what) {
    EXPECT_NEAR(v[0], x, tolerance) << what;
    EXPECT_NEAR(v[1], y, tolerance) << what;
    EXPECT_NEAR(v[2], z, tolerance) << what;
}

TEST_F(LightsTest, DirectionalLightSitsFarAgainstItsEyeSpaceDirection) {
    // The direction is turned into eye space, negated and scaled by 1e18: world (1, 0, 0) becomes
    // (0, -1, 0), then (0, 1e18, 0). Neighbouring floats are about 7e10 apart at that size, so the
    // tolerance of 1e12 allows only a few rounding steps.
    Device().SetLight(0, Directional(1, 0, 0), false);
    Device().EnableLight(0);
    Device().SetLighting(true, false);
    // World +x is eye -y under the camera's turn.
    ExpectVec(GxLight(0).pos, 0.0f, 1e18f, 0.0f, 1e12f, "position");
    ExpectVec(GxLight(0).a, 1, 0, 0, 0, "angle attenuation");
    ExpectVec(GxLight(0).k, 1, 0, 0, 0, "distance attenuation");
    EXPECT_EQ(GxLight(0).color.r, 255);
    // Colours are rounded, not cut off: 0.5 * 255 = 127.5 gives 128 and 0.25 * 255 = 63.75 gives
    // 64.
    EXPECT_EQ(GxLight(0).color.g, 128);
    EXPECT_EQ(GxLight(0).color.b, 64);
    EXPECT_EQ(State().lighting, 1);
    EXPECT_EQ(State().lightMask, 1u);
    EXPECT_EQ(State().vertexLights[0].attenuation, 0.0f);
    // The light was given a spot angle of -1, but a directional one is recorded with 0. A point
    // light keeps its -1, as the next test shows.
    EXPECT_EQ(State().vertexLights[0].spotAngle, 0.0f);
}

TEST_F(LightsTest, PointAndSpotLightsInEyeSpace) {
    Device().SetLight(2, Point(1, 2, 3, 0.25f), false);
    GfxVertexLight spot = Point(0, 0, 0, 0.5f);
    // A direction is turned but not moved, so world +x becomes eye (0, -1, 0), without the -10
    // that the position picks up in z.
    spot.spotDirection[0] = 1.0f;
    spot.spotAngle = 60.0f;
    Device().SetLight(5, spot, false);
    Device().EnableLight(2);
    Device().EnableLight(5);
    // This light must add neither a bit to the mask nor a load, which the count of two loads below
    // confirms.
    Device().SetLight(1, Point(9, 9, 9, 1.0f), false); // set but never enabled
    Device().SetLighting(true, false);

    ExpectVec(GxLight(2).pos, 2.0f, -1.0f, -7.0f, 1e-5f, "point position");
    ExpectVec(GxLight(2).a, 1, 0, 0, 0, "point angle attenuation");
    ExpectVec(GxLight(2).k, 1, 0, 0.25f, 0, "point distance attenuation");
    EXPECT_EQ(State().vertexLights[2].attenuation, 0.25f);
    EXPECT_EQ(State().vertexLights[2].spotAngle, -1.0f);

    ExpectVec(GxLight(5).pos, 0.0f, 0.0f, -10.0f, 1e-5f, "spot position");
    ExpectVec(GxLight(5).dir, 0.0f, -1.0f, 0.0f, 1e-6f, "spot direction");
    // Half the spot angle as a cosine cut-off.
    const float cr = std::cos(30.0f * kPI / 180.0f);
    // The two coefficients form a line in the cosine of the angle from the axis that is 0 at the
    // cone's edge and 1 on the axis. For 60 degrees cr is about 0.866, giving about -6.46 and
    // 7.46: at the edge -6.46 + 7.46 * 0.866 is 0, and on the axis the sum is 1.
    ExpectVec(GxLight(5).a, -cr / (1.0f - cr), 1.0f / (1.0f - cr), 0.0f, 1e-3f, "spot cut-off");
    ExpectVec(GxLight(5).k, 1, 0, 0.5f, 0, "spot distance attenuation");
    EXPECT_EQ(State().vertexLights[5].spotAngle, 60.0f);
    EXPECT_EQ(State().lightMask, (1u << 2) | (1u << 5));
    const std::vector<std::string> loads = CallsOf("GXLoadLightObjImm");
    ASSERT_EQ(loads.size(), 2u);
    // GX names a light by its bit, not its index: slot 2 is 1 << 2 = 4 and slot 5 is 1 << 5 = 32.
    // The loads come in rising slot order.
    EXPECT_NE(loads[0].find(", 4)"), std::string::npos) << loads[0];
    EXPECT_NE(loads[1].find(", 32)"), std::string::npos) << loads[1];
}

TEST_F(LightsTest, WithoutCameraWorldIsEyeSpace) {
    // With no current camera there is no view to apply, so the position must arrive unchanged,
    // which is why the tolerance is 0.
    m_RenderManager.SetCurrentCamera(nullptr);
    Device().SetLight(0, Point(1, 2, 3, 0.0f), false);
    Device().EnableLight(0);
    Device().SetLighting(true, false);
    ExpectVec(GxLight(0).pos, 1, 2, 3, 0, "position");
}

TEST_F(LightsTest, NoEnabledLightLoadsTheZeroLightIntoLightSeven) {
    Device().SetLight(0, Directional(0, 0, 1), false);
    Device().EnableLight(0);
    Device().DisableLight(0);
    Device().SetLighting(true, false);
    EXPECT_EQ(State().lighting, 1);
    EXPECT_EQ(State().lightMask, 0u);
    // Enabling and then disabling light 0 loads nothing by itself; the single load comes from
    // SetLighting and goes to light 7.
    EXPECT_EQ(CallsOf("GXLoadLightObjImm").size(), 1u);
    ExpectVec(GxLight(7).pos, 0, 0, 0, 0, "position");
    ExpectVec(GxLight(7).dir, 0, 1, 0, 0, "direction");
    // Zero angle coefficients make the light contribute nothing, while the constant 1 in the
    // distance terms keeps their divisor from being zero.
    ExpectVec(GxLight(7).a, 0, 0, 0, 0, "angle attenuation");
    ExpectVec(GxLight(7).k, 1, 0, 0, 0, "distance attenuation");
}

TEST_F(LightsTest, LightingOffKeepsTheMaskAndLoadsNothing) {
    Device().SetLight(3, Directional(0, 0, 1), false);
    Device().EnableLight(3);
    Device().SetLighting(true, false);
    // The load made by the first SetLighting is dropped from the log, so the check below sees only
    // what switching lighting off does.
    ClearCalls();
    Device().SetLighting(false, false);
    EXPECT_TRUE(CallsOf("GXLoadLightObjImm").empty());
    EXPECT_EQ(State().lighting, 0);
    EXPECT_EQ(State().lightMask, 1u << 3);
}

TEST_F(LightsTest, AfterInvalidationLightsMustBeEnabledAgain) {
    Device().SetLight(1, Directional(0, 0, 1), false);
    Device().EnableLight(1);
    // Invalidation forgets which lights are enabled. Code that invalidates the state must call
    // EnableLight again before SetLighting, or the scene is lit by the zero light alone.
    Device().InvalidateState();
    ClearCalls();
    Device().SetLighting(true, false);
    EXPECT_EQ(State().lightMask, 0u);
    const std::vector<std::string> loads = CallsOf("GXLoadLightObjImm");
    ASSERT_EQ(loads.size(), 1u); // only the zero light
    EXPECT_NE(loads[0].find(", 128)"), std::string::npos) << loads[0];
    // No new SetLight is needed: enabling slot 1 again is enough to bring its bit, 1 << 1 = 2,
    // back into the mask.
    Device().EnableLight(1);
    Device().SetLighting(true, false);
    EXPECT_EQ(State().lightMask, 2u);
}

TEST_F(LightsTest, IndicesOutsideTheEightSlotsAreIgnored) {
    // These are the values just below and just above the valid range 0 to 7, and one far beyond
    // it. Each slot must still read -1 afterwards, so no call was redirected to a real slot.
    for (int index : {-1, 8, 1000}) {
        Device().EnableLight(index);
        Device().DisableLight(index);
        Device().SetLight(index, Directional(0, 0, 1), false);
    }
    Device().SetLighting(true, false);
    EXPECT_EQ(State().lightMask, 0u);
    for (const VertexLightStateGX& slot : State().vertexLights)
        EXPECT_EQ(slot.enabled, -1);
}

TEST_F(LightsTest, AmbientAlphaIsOpaqueAndMaterialKeepsOnlyDiffuse) {
    const float ambient[4] = {0.2f, 0.4f, 0.6f, 0.0f};
    Device().SetAmbient(ambient);
    // The alpha of 0 goes out as 255, while the stored state keeps the 0 it was given. The colours
    // are plain scaling: 0.2 * 255 = 51, 0.4 * 255 = 102 and 0.6 * 255 = 153.
    EXPECT_EQ(Calls(), std::vector<std::string>{"GXSetChanAmbColor(4, (51, 102, 153, 255))"});
    EXPECT_EQ(State().ambient[3], 0.0f);
    const float a[4] = {1, 0, 0, 1}, d[4] = {0, 1, 0, 1}, sp[4] = {0, 0, 1, 1}, e[4] = {1, 1, 1, 1};
    ClearCalls();
    Device().SetMaterial(a, d, sp, e, 10.0f);
    Device().SetColor(e);
    Device().SetColorMaterial(kColorMatEmission);
    Device().SetNormalization(kNormalizationScale);
    // These four setters only record state. It reaches GX later, when UpdateTevSetup runs for a
    // draw.
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(State().matDiffuse[0], 0.0f);
    EXPECT_EQ(State().matDiffuse[1], 1.0f);
    EXPECT_EQ(State().color[2], 1.0f);
    EXPECT_EQ(State().colorMaterial, kColorMatEmission);
    EXPECT_EQ(State().normalization, kNormalizationScale);
}

// Two independent choices are covered. Unlit drawing takes the SetColor colour, red here, and lit
// drawing the diffuse colour, green. Vertex colours replace either one only when they are present
// and the colour material is disabled; no material colour is sent then.
TEST_F(LightsTest, ColourChannelFromTheLightingState) {
    const float material[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    const float constant[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    // Set once for all cases, because the light's values survive InvalidateState; only its
    // enabling has to be repeated in the loop.
    Device().SetLight(4, Directional(0, 0, 1), false);
    struct Case {
        bool lighting, withLight, vertexColors;
        ColorMaterialMode colorMaterial;
        const char* matColor; // empty: none sent
        const char* ctrl;
    };
    // The GXSetChanCtrl arguments are the channel, lighting on, ambient source, material source (1
    // for vertices), light mask, diffuse function and attenuation function. Light 4 gives the mask
    // 1 << 4 = 16. Lighting without an enabled light keeps the mask at 0 and the attenuation
    // function at 2.
    const Case cases[] = {
        {false, false, false, kColorMatDisabled, "GXSetChanMatColor(4, (255, 0, 0, 255))",
         "GXSetChanCtrl(4, 0, 0, 0, 0, 0, 2)"},
        {false, false, true, kColorMatDisabled, "", "GXSetChanCtrl(4, 0, 0, 1, 0, 0, 2)"},
        {false, false, true, kColorMatAmbientAndDiffuse, "GXSetChanMatColor(4, (255, 0, 0, 255))",
         "GXSetChanCtrl(4, 0, 0, 0, 0, 0, 2)"},
        {true, false, false, kColorMatDisabled, "GXSetChanMatColor(4, (0, 255, 0, 255))",
         "GXSetChanCtrl(4, 1, 0, 0, 0, 2, 2)"},
        {true, false, true, kColorMatDisabled, "", "GXSetChanCtrl(4, 1, 0, 1, 0, 2, 2)"},
        {true, true, false, kColorMatDisabled, "GXSetChanMatColor(4, (0, 255, 0, 255))",
         "GXSetChanCtrl(4, 1, 0, 0, 16, 2, 1)"},
        {true, true, true, kColorMatDisabled, "", "GXSetChanCtrl(4, 1, 0, 1, 16, 2, 1)"},
        {true, true, true, kColorMatDiffuse, "GXSetChanMatColor(4, (0, 255, 0, 255))",
         "GXSetChanCtrl(4, 1, 0, 0, 16, 2, 1)"},
    };
    for (const Case& c : cases) {
        // Each case starts from forgotten state, so a channel setting left by the case before
        // cannot hide a call that should be sent.
        Device().InvalidateState();
        Device().SetMaterial(nullptr, material, nullptr, nullptr, 0.0f);
        Device().SetColor(constant);
        Device().SetColorMaterial(c.colorMaterial);
        if (c.withLight)
            Device().EnableLight(4);
        Device().SetLighting(c.lighting, false);
        // Written directly in place of a call to UpdateVertexBindings, so no channel assignment is
        // needed here.
        State().vertexColorsPresent = c.vertexColors;
        ClearCalls();
        Device().UpdateTevSetup();
        const std::string label = std::string(c.ctrl) + (c.vertexColors ? " vertex" : " register");
        // LastCallOf returns an empty string when nothing matches, which is how the cases with an
        // empty matColor check that none was sent.
        EXPECT_EQ(LastCallOf("GXSetChanMatColor"), c.matColor) << label;
        EXPECT_EQ(CallsOf("GXSetChanCtrl"), std::vector<std::string>{c.ctrl}) << label;
        EXPECT_EQ(CallsOf("GXSetNumChans"), std::vector<std::string>{"GXSetNumChans(1)"}) << label;
    }
}

TEST_F(GfxDeviceTest, BoundColourMakesTheVerticesTheMaterial) {
    Device().SetColorMaterial(kColorMatDisabled);
    Tintora::ChannelAssigns withColor;
    withColor.Bind(kShaderChannelVertex, kVertexCompVertex);
    withColor.Bind(kShaderChannelColor, kVertexCompColor);
    // Binding a colour component is what sets vertexColorsPresent, and the next UpdateTevSetup
    // then selects the vertices as the material source. With the colour material disabled, binding
    // positions alone turns both back.
    Device().UpdateVertexBindings(withColor);
    EXPECT_TRUE(State().vertexColorsPresent);
    Device().UpdateTevSetup();
    EXPECT_EQ(Gx().chan[GX_COLOR0].matSrc, GX_SRC_VTX);

    Tintora::ChannelAssigns positionsOnly;
    positionsOnly.Bind(kShaderChannelVertex, kVertexCompVertex);
    Device().UpdateVertexBindings(positionsOnly);
    EXPECT_FALSE(State().vertexColorsPresent);
    EXPECT_TRUE(State().colorTargetUnbound);
    Device().UpdateTevSetup();
    EXPECT_EQ(Gx().chan[GX_COLOR0].matSrc, GX_SRC_REG);
}

TEST_F(GfxDeviceTest, WithoutCombinerSetOneStagePassesTheRasterizedColour) {
    // No combiner was set, so the single stage names no texture coordinate or map. A stage
    // computes d plus a blend of a and b by c; with the first three inputs zero, only d, the
    // rasterized colour, gets through.
    Device().UpdateTevSetup();
    EXPECT_EQ(CallsOf("GXSetTevOrder"), std::vector<std::string>{"GXSetTevOrder(0, 255, 255, 4)"});
    EXPECT_EQ(CallsOf("GXSetTevColorIn"),
              std::vector<std::string>{"GXSetTevColorIn(0, 15, 15, 15, 10)"});
    EXPECT_EQ(CallsOf("GXSetNumTexGens"), std::vector<std::string>{"GXSetNumTexGens(0)"});
    EXPECT_EQ(CallsOf("GXSetNumTevStages"), std::vector<std::string>{"GXSetNumTevStages(1)"});
    const sdk_gx_tev_stage& stage = Gx().tev[0];
    // Alpha follows the same pattern as colour: three zeros and the rasterized value in the last
    // input.
    const u8 alphaIn[4] = {GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA};
    EXPECT_EQ(std::memcmp(stage.alphaIn, alphaIn, 4), 0);
    EXPECT_EQ(stage.colorOp.op, GX_TEV_ADD);
    EXPECT_EQ(stage.colorOp.clamp, 1);
    EXPECT_EQ(stage.colorOp.reg, GX_TEVPREV);
    EXPECT_EQ(stage.alphaOp.scale, GX_CS_SCALE_1);
    EXPECT_EQ(stage.alphaOp.reg, GX_TEVPREV);
}

} // namespace
} // namespace gfxtest
