// The light component: consistency, the per-light sheet, texture matrices, colours, the
// per-object pixel-light set-up, device vertex lights, the registry, halo and flare entries and
// the stored form.
#include "LightFixture.h"

#include "core/Logging.h"
#include "gfx/BuiltinTextures.h"
#include "gfx/CubemapTexture.h"
#include "serialize/TransferFlags.h"
#include "serialize/TransferUtility.h"
#include "serialize/TypeTree.h"
#include "shaders/ShaderKeywords.h"
#include "support/LogCapture.h"
#include "support/StoredObject.h"

#include <cmath>
#include <string>
#include <vector>

using namespace lighttest;
using namespace lightprops;
using Tintora::kCommonColorProps;

namespace {

const float kPi = 3.14159265f;

// Unit quaternion for a turn about +Y. Multiplying degrees by pi / 360 gives half the angle in
// radians, which is what a quaternion stores: 90 degrees gives h = 0.785 and (0, 0.707, 0, 0.707).
// The tests rely on the sign: AroundY(90) turns local +Z to world +X, and AroundY(-90) turns it to
// world -X.
Quaternionf AroundY(float degrees) {
    const float h = degrees * kPi / 360.0f;
    return Quaternionf(0.0f, std::sin(h), 0.0f, std::cos(h));
}

using LightTest = LightFixture;

// Two kinds of correction. SetCookie drops a texture whose kind does not suit the light's type,
// and CheckConsistency pulls numeric fields back into their limits.
TEST_F(LightTest, ConsistencyDropsWrongCookiesAndKeepsValuesInRange) {
    enum Cookie { kSquare2D, kWide2D, kCube };
    // `kept` says whether the cookie is still set after SetCookie, and `error` whether the "must
    // be square" message is logged. The two are separate because a cookie of the wrong dimension
    // is dropped without that message, while a 16 x 8 texture on a spot is dropped with it. A
    // directional light accepts the same wide texture.
    struct Row {
        int type;
        Cookie cookie;
        bool kept;
        bool error;
    } const rows[] = {
        {kLightPoint, kSquare2D, false, false},   {kLightPoint, kCube, true, false},
        {kLightSpot, kCube, false, false},        {kLightDirectional, kCube, false, false},
        {kLightSpot, kWide2D, false, true},       {kLightSpot, kSquare2D, true, false},
        {kLightDirectional, kWide2D, true, false},
    };
    Texture2D& square = MakeTexture(8, 8);
    Texture2D& wide = MakeTexture(16, 8);
    Cubemap& cube = MakeCube(8);
    for (const Row& row : rows) {
        SCOPED_TRACE("type " + std::to_string(row.type) + " cookie " + std::to_string(row.cookie));
        Light& light = MakeLight(row.type, Vector3f::zero);
        Texture* cookie = row.cookie == kSquare2D ? static_cast<Texture*>(&square)
                          : row.cookie == kWide2D ? static_cast<Texture*>(&wide)
                                                  : static_cast<Texture*>(&cube);
        // A new capture for each row, opened after the light is made, so a message from an earlier
        // row cannot satisfy this row's check.
        testsupport::LogCapture log;
        light.SetCookie(cookie);
        EXPECT_EQ(light.GetCookie(), row.kept ? cookie : nullptr);
        EXPECT_EQ(log.Contains("Spotlight cookies must be square (width and height must be equal)"),
                  row.error);
    }

    Light& light = MakeLight(kLightSpot, Vector3f::zero);
    // One row below the limits and one above. The second shows which fields have an upper limit
    // here: angle 200 comes back as 179, constant bias 20 as 10 and size bias 2 as 1, while range
    // 5 passes unchanged.
    const struct {
        float angle, range, constant, size;
        float wantAngle, wantRange, wantConstant, wantSize;
    } values[] = {{0.0f, -1.0f, -1.0f, -1.0f, 1.0f, 0.0f, 0.0f, 0.0f},
                  {200.0f, 5.0f, 20.0f, 2.0f, 179.0f, 5.0f, 10.0f, 1.0f}};
    for (const auto& v : values) {
        light.SetSpotAngle(v.angle);
        light.SetRange(v.range);
        // The shadow fields are written directly through the reference, with no setter in between,
        // so it is the CheckConsistency call below that has to limit them.
        light.GetShadows().m_ConstantBias = v.constant;
        light.GetShadows().m_ObjectSizeBias = v.size;
        light.GetShadows().m_Strength = 5.0f;
        light.CheckConsistency();
        EXPECT_EQ(light.GetSpotAngle(), v.wantAngle);
        EXPECT_EQ(light.GetRange(), v.wantRange);
        EXPECT_EQ(light.GetShadows().m_ConstantBias, v.wantConstant);
        EXPECT_EQ(light.GetShadows().m_ObjectSizeBias, v.wantSize);
        EXPECT_EQ(light.GetShadows().m_Strength, 5.0f) << "strength is not clamped";
    }
}

// Precalc picks two textures, a matrix mode for each, a keyword and the device falloff mode from
// the type, the cookie and the attenuate flag. Each row fixes one combination.
TEST_F(LightTest, PrecalcChoosesTexturesModesKeywordAndFalloffByType) {
    Texture2D& spotCookie = MakeTexture(8, 8);
    Texture2D& defaultCookie = MakeTexture(4, 4);
    Texture2D& dirCookie = MakeTexture(8, 8);
    Cubemap& cube = MakeCube(8);
    // The spot row without a cookie of its own must fall back to this texture. It is a different
    // object from spotCookie, so the ID check can tell the two apart.
    Settings().SetSpotCookie(&defaultCookie);
    using namespace builtintex;
    Texture* white = GetWhiteTexture();
    // tex0 with mode0 describes the first light texture stage, and texB with modeB the second.
    // White with mode 8 marks a stage that has nothing to add. `falloff` is 0 in a single row, the
    // point light with a cookie: the cube takes the first stage and the second is white, so no
    // falloff texture is bound.
    struct Row {
        const char* name;
        int type;
        Texture* cookie;
        bool attenuate;
        Texture* tex0;
        int mode0;
        Texture* texB;
        int modeB;
        const char* keyword;
        int falloff;
    } const rows[] = {
        {"spot, cookie", kLightSpot, &spotCookie, true, &spotCookie, 2,
         GetSpotFalloffTexture(0), 6, "SPOT", 1},
        {"spot, default cookie", kLightSpot, nullptr, false, &defaultCookie, 2,
         GetSpotFalloffTexture(1), 6, "SPOT", 1},
        {"point, cookie", kLightPoint, &cube, true, &cube, 0, white, 8, "POINT_COOKIE", 0},
        {"point", kLightPoint, nullptr, true, GetFalloffTexture(1), 4, GetFalloffTexture(0), 5,
         "POINT", 1},
        {"point, no attenuation", kLightPoint, nullptr, false, white, 8, white, 8, "POINT_NOATT", 1},
        {"directional, cookie", kLightDirectional, &dirCookie, true, &dirCookie, 7, white, 8,
         "DIRECTIONAL_COOKIE", 1},
        {"directional", kLightDirectional, nullptr, true, white, 8, white, 8, "DIRECTIONAL", 1},
    };
    // The position in this array is the light's keyword index, so the order must match the light's
    // own numbering. Other tests use the same numbers directly: 1 for DIRECTIONAL and 3 for POINT.
    const char* const names[6] = {"SPOT", "DIRECTIONAL", "DIRECTIONAL_COOKIE", "POINT",
                                  "POINT_COOKIE", "POINT_NOATT"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Light& light = MakeLight(row.type, Vector3f::zero);
        // Type, attenuation and cookie are all set before Precalc, since its choice depends on the
        // three together: a point light without a cookie becomes POINT or POINT_NOATT on this flag
        // alone.
        light.SetAttenuate(row.attenuate);
        light.SetCookie(row.cookie);
        light.Precalc();
        const Tintora::TexEnv* stage0 = Stage(light, kSLPropLightTexture0);
        const Tintora::TexEnv* stageB = Stage(light, kSLPropLightTextureB0);
        // Stops here if a stage is absent, because the checks below dereference both pointers.
        ASSERT_TRUE(stage0 && stageB);
        EXPECT_EQ(stage0->GetTextureID(), row.tex0->GetInstanceID());
        EXPECT_EQ(stageB->GetTextureID(), row.texB->GetInstanceID());
        EXPECT_EQ(stage0->GetTexGen(), kTexGenObject);
        EXPECT_EQ(stageB->GetTexGen(), kTexGenObject);
        EXPECT_EQ(light.GetTextureMode0(), row.mode0);
        EXPECT_EQ(light.GetTextureModeB(), row.modeB);
        EXPECT_STREQ(names[light.GetKeywordIndex()], row.keyword);
        EXPECT_EQ(light.GetDeviceFalloffMode(), row.falloff);
    }
}

// A type the light does not know draws with white textures in modes 8 and 8 and keeps the
// keyword it had; a fresh light starts with keyword 1 and none current, and Reset keeps the
// cookie and the flare.
TEST_F(LightTest, AnUnknownTypeDrawsWhiteAndKeepsItsKeyword) {
    Light fresh;
    EXPECT_EQ(fresh.GetKeywordIndex(), 1);
    // One past the last real index, 5, so "none current" cannot be confused with any of the six
    // keywords.
    EXPECT_EQ(int(Light::kKeywordNone), 6);

    Light& light = MakeLight(kLightPoint, Vector3f::zero);
    light.Precalc();
    const int pointKeyword = light.GetKeywordIndex();
    EXPECT_EQ(pointKeyword, 3);
    // The light goes through Precalc as a point light first. That leaves keyword 3, which differs
    // from the starting value 1, so the check below can tell "kept" from "reset to the default".
    light.SetType(3);
    light.Precalc();
    EXPECT_EQ(light.GetTextureMode0(), 8);
    EXPECT_EQ(light.GetTextureModeB(), 8);
    EXPECT_EQ(light.GetKeywordIndex(), pointKeyword);
    const int white = builtintex::GetWhiteTexture()->GetInstanceID();
    EXPECT_EQ(Stage(light, kSLPropLightTexture0)->GetTextureID(), white);
    EXPECT_EQ(Stage(light, kSLPropLightTextureB0)->GetTextureID(), white);
    EXPECT_EQ(light.GetTextureCount(), 0);

    Cubemap& cube = MakeCube(4);
    Flare* flare = new Flare();
    m_Assets.push_back(flare);
    // The type has to go back to point before the cookie is set, because a cube cookie stays only
    // on a point light.
    light.SetType(kLightPoint);
    light.SetCookie(&cube);
    light.SetFlare(flare);
    light.Reset();
    EXPECT_EQ(light.GetCookie(), &cube);
    EXPECT_EQ(light.GetFlare(), flare);
}

// The transform is given a scale of 2 on purpose. If the light's matrices took it in, the point
// one unit in front of the light would come out at z = 0.5 instead of 1.
TEST_F(LightTest, PrecalcColoursAndMatricesLeaveOutTheScale) {
    Settings().SetAmbientLight(ColorRGBAf(0.1f, 0.2f, 0.3f, 1.0f));
    Light& light = MakeLight(kLightPoint, Vector3f(1.0f, 2.0f, 3.0f), AroundY(90.0f));
    light.GetGameObject().QueryComponent<Transform>()->SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
    light.SetColor(ColorRGBAf(1.0f, 0.5f, 0.25f, 1.0f));
    light.SetIntensity(2.0f);
    light.Precalc();
    // Colour times intensity, alpha included: (1, 0.5, 0.25, 1) x 2 = (2, 1, 0.5, 2).
    ExpectNear(Vec(light, Tintora::kShaderVecLightColor0), Vector4f(2.0f, 1.0f, 0.5f, 2.0f));
    // Grey value of the ambient colour: 0.03 + 0.118 + 0.033 = 0.181. The vector checked next
    // holds light colour plus ambient minus this grey in xyz, and the grey itself in w. For red
    // that is 2 + 0.1 - 0.181 = 1.919.
    const float g = 0.3f * 0.1f + 0.59f * 0.2f + 0.11f * 0.3f;
    ExpectNear(Vec(light, Tintora::kShaderVecLightHackedDiffuse0),
               Vector4f(2.1f - g, 1.2f - g, 0.8f - g, g));
    const Matrix4x4f* w2l = light.GetPropertySheet().GetMatrix(kSLPropWorld2Light0);
    const Matrix4x4f* l2w = light.GetPropertySheet().GetMatrix(kSLPropLight2World0);
    ASSERT_TRUE(w2l && l2w);
    // The light looks along world +X: a point one unit that way is at light z = 1.
    ExpectNear(w2l->MultiplyPoint3(Vector3f(2.0f, 2.0f, 3.0f)), Vector3f(0.0f, 0.0f, 1.0f));
    // The same pair of points taken the other way, which shows that the two matrices are inverses
    // of each other here.
    ExpectNear(l2w->MultiplyPoint3(Vector3f(0.0f, 0.0f, 1.0f)), Vector3f(2.0f, 2.0f, 3.0f));
}

// Checks the matrix of each numbered mode by where it sends a chosen point. With M as identity the
// input is already in light space, so the results depend on the light's own settings alone.
TEST_F(LightTest, TextureMatricesMapKnownPoints) {
    Light& light = MakeLight(kLightSpot, Vector3f::zero);
    light.SetSpotAngle(60.0f);
    light.SetRange(5.0f);
    const Matrix4x4f& M = Matrix4x4f::identity;
    Vector3f out;
    // Mode 2: the spot's axis lands in the middle of the cookie.
    ASSERT_TRUE(light.GetMatrix(2, M).PerspectiveMultiplyPoint3(Vector3f(0.0f, 0.0f, 3.0f), out));
    EXPECT_NEAR(out.x, 0.5f, 1e-5f);
    EXPECT_NEAR(out.y, 0.5f, 1e-5f);
    // Mode 4 at the edge of the range: x = 5 with range 5 lands on 1, while y = 0 lands on 0.5,
    // the middle of the texture.
    ExpectNear(light.GetMatrix(4, M).MultiplyPoint3(Vector3f(5.0f, 0.0f, 0.0f)),
               Vector3f(1.0f, 0.5f, 0.0f));
    // Modes 5 and 6 both put depth along the light's axis, divided by the range, into x: 5 / 5 = 1
    // for mode 5, and 2 / 5 = 0.4 for mode 6.
    EXPECT_NEAR(light.GetMatrix(5, M).MultiplyPoint3(Vector3f(0.0f, 0.0f, 5.0f)).x, 1.0f, 1e-5f);
    EXPECT_NEAR(light.GetMatrix(6, M).MultiplyPoint3(Vector3f(0.0f, 0.0f, 2.0f)).x, 0.4f, 1e-5f);
    EXPECT_NEAR(light.GetMatrix(7, M).MultiplyPoint3(Vector3f(60.0f, 0.0f, 0.0f)).x, 1.0f, 1e-5f);
    // A light of range 0 keeps finite matrices.
    light.SetRange(0.0f);
    // A plain division by the range would put infinity or NaN into some element, so every element
    // of all nine modes is checked.
    for (int mode = 0; mode <= 8; ++mode)
        for (float e : light.GetMatrix(mode, M).m_Data)
            EXPECT_TRUE(std::isfinite(e)) << "mode " << mode;

    // Number of textures that do real work, for lights without a cookie. Stages filled with white
    // do not count, so a directional light and an unattenuated point light both give 0, even
    // though Precalc binds something to both stages.
    const struct {
        int type;
        bool attenuate;
        int count;
    } counts[] = {{kLightDirectional, true, 0}, {kLightPoint, false, 0}, {kLightSpot, true, 2},
                  {kLightPoint, true, 2}};
    for (const auto& c : counts) {
        light.SetType(c.type);
        light.SetAttenuate(c.attenuate);
        light.Precalc();
        EXPECT_EQ(light.GetTextureCount(), c.count) << "type " << c.type;
    }
    // The cookie counts, but the white texture in the second stage does not, hence 1 rather than
    // 2.
    Light& cookied = MakeLight(kLightPoint, Vector3f::zero);
    cookied.SetCookie(&MakeCube(4));
    EXPECT_EQ(cookied.GetTextureCount(), 1);
}

TEST_F(LightTest, AttenuationColourAndImportance) {
    Light& point = MakeLight(kLightPoint, Vector3f(0.0f, 0.0f, 0.0f));
    point.SetRange(4.0f);
    point.SetColor(ColorRGBAf(1.0f, 0.5f, 0.0f, 1.0f));
    point.SetIntensity(2.0f);
    // Attenuate takes the squared distance, and the falloff is 1 / (1 + 25 d^2 / range^2). At the
    // range itself, d^2 = 16 and range 4, that is 1 / 26, so the light does not reach zero at its
    // edge.
    EXPECT_FLOAT_EQ(point.Attenuate(16.0f), 1.0f / 26.0f);
    EXPECT_FLOAT_EQ(point.Attenuate(0.0f), 1.0f);
    const ColorRGBAf atRange = point.CalculateColor(Vector3f(4.0f, 0.0f, 0.0f));
    // Colour x intensity x attenuation: red is 1 x 2 / 26 and green 0.5 x 2 / 26.
    EXPECT_FLOAT_EQ(atRange.r, 2.0f / 26.0f);
    EXPECT_FLOAT_EQ(atRange.g, 1.0f / 26.0f);
    point.SetAttenuate(false);
    EXPECT_EQ(point.Attenuate(1000.0f), 1.0f);
    // Range 0 reaches nothing, without dividing by it.
    point.SetAttenuate(true);
    point.SetRange(0.0f);
    EXPECT_EQ(point.Attenuate(0.0f), 0.0f);

    Light& spot = MakeLight(kLightSpot, Vector3f::zero);
    spot.SetRange(4.0f);
    // With no rotation the spot looks along +Z, so this point lies straight behind it at exactly
    // the range. It still gets the 1 / 26 a point light would give.
    const ColorRGBAf behind = spot.CalculateColor(Vector3f(0.0f, 0.0f, -4.0f));
    EXPECT_FLOAT_EQ(behind.r, 1.0f / 26.0f) << "the cone is not applied";
    Light& sun = MakeLight(kLightDirectional, Vector3f::zero);
    sun.SetColor(ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f));
    sun.SetIntensity(3.0f);
    // 0.5 x 3 = 1.5 at 100 units away: distance plays no part for a directional light.
    EXPECT_FLOAT_EQ(sun.CalculateColor(Vector3f(100.0f, 0.0f, 0.0f)).r, 1.5f);
    // Type 3 is none of the three handled types. CalculateColor answers with black and alpha 0 for
    // it.
    Light& other = MakeLight(3, Vector3f::zero);
    EXPECT_EQ(other.CalculateColor(Vector3f::zero).r, 0.0f);
    EXPECT_EQ(other.CalculateColor(Vector3f::zero).a, 0.0f);

    // A cookie lifts a directional light from 1.4 and a point light from 1 to 2, the value a spot
    // has without one. The lights are shared between rows, so each row sets or clears the cookie
    // itself and does not depend on the row before.
    const struct {
        Light* light;
        bool cookie;
        float importance;
    } rows[] = {{&spot, false, 2.0f}, {&sun, false, 1.4f}, {&sun, true, 2.0f},
                {&point, false, 1.0f}, {&point, true, 2.0f}, {&other, false, 1.0f}};
    Texture2D& flat = MakeTexture(4, 4);
    Cubemap& cube = MakeCube(4);
    for (const auto& row : rows) {
        // The point light needs the cube: a 2D texture would be dropped by SetCookie, and the row
        // would then measure a light without a cookie.
        row.light->SetCookie(row.cookie ? (row.light == &point ? static_cast<Texture*>(&cube)
                                                               : static_cast<Texture*>(&flat))
                                        : nullptr);
        EXPECT_FLOAT_EQ(row.light->GetImportance(), row.importance)
            << "type " << row.light->GetType() << " cookie " << row.cookie;
    }
    // A directional light has no range to bound it, so its box gets a huge fixed half-size. A
    // point light's box has the range as its half-size, as the next check shows.
    EXPECT_EQ(sun.GetWorldBoundingBox().GetExtent().x, 1000000.0f);
    point.SetRange(3.0f);
    ExpectNear(point.GetWorldBoundingBox().GetExtent(), Vector3f(3.0f, 3.0f, 3.0f));
}

// An object turned a quarter about Y and moved, lit by each type.
TEST_F(LightTest, PixelLightFillsTheSheetAndDeviceLightZeroPerObject) {
    Matrix4x4f O;
    O.SetTR(Vector3f(0.0f, 0.0f, -2.0f), AroundY(90.0f));
    const ColorRGBAf model(0.5f, 1.0f, 1.0f, 1.0f), specular(1.0f, 0.0f, 1.0f, 1.0f);
    Cubemap& cube = MakeCube(4);
    // wantW is the w of the light position: 1 for a place, 0 for a direction. wantAtten is the
    // quadratic falloff expected in the device slot. It is non-zero just for the point light with
    // a cookie, which binds no falloff texture and so leaves falloff to the device: 25 / 4^2 = 25
    // / 16.
    struct Row {
        const char* name;
        int type;
        bool cookie;
        float fade;
        float wantW;
        float wantAtten;
    } const rows[] = {{"point", kLightPoint, false, 1.0f, 1.0f, 0.0f},
                      {"point with cookie", kLightPoint, true, 0.5f, 1.0f, 25.0f / 16.0f},
                      {"spot", kLightSpot, false, 0.25f, 1.0f, 0.0f},
                      {"directional", kLightDirectional, false, 1.0f, 0.0f, 0.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Light& light = MakeLight(row.type, Vector3f(3.0f, 1.0f, 0.0f), AroundY(-90.0f));
        light.SetRange(4.0f);
        light.SetColor(ColorRGBAf(1.0f, 0.5f, 0.25f, 1.0f));
        light.SetIntensity(2.0f);
        if (row.cookie)
            light.SetCookie(&cube);
        light.Precalc();
        light.SetupPixelLight(O, model, specular, nullptr, nullptr, nullptr, 0.0f, row.fade);

        // Intensity x fade, the factor common to all the colours below. The model colour then
        // multiplies in per channel: red is 1 x 0.5 x k, green 0.5 x 1 x k. The specular colour
        // works the same way, and its green of 0 removes that channel.
        const float k = 2.0f * row.fade;
        ExpectNear(Vec(light, Tintora::kShaderVecModelLightColor0),
                   Vector4f(0.5f * k, 0.5f * k, 0.25f * k, k));
        ExpectNear(Vec(light, Tintora::kShaderVecSpecularLightColor0),
                   Vector4f(k, 0.0f, 0.25f * k, k));
        // Object space to light space: object to world through O, then world to light without the
        // light's scale. The texture matrices below are built on this product.
        const Matrix4x4f M =
            light.GetGameObject().QueryComponent<Transform>()->GetWorldToLocalMatrixNoScale() * O;
        ExpectNear(*light.GetPropertySheet().GetMatrix(kSLPropObject2Light0), M);
        const Vector4f pos = Vec(light, Tintora::kShaderVecObjectSpaceLightPos0);
        EXPECT_EQ(pos.w, row.wantW);
        if (row.type == kLightDirectional) {
            // The light shines along world -X; the object's +Z is world +X, towards it.
            ExpectNear(Vector3f(pos.x, pos.y, pos.z), Vector3f(0.0f, 0.0f, 1.0f));
        } else {
            // The light's world position taken back into the object's space through the inverse of
            // O.
            ExpectNear(Vector3f(pos.x, pos.y, pos.z), O.InverseMultiplyPoint3Affine(
                                                          Vector3f(3.0f, 1.0f, 0.0f)));
        }
        // The matrix for each stage's mode, applied to M. SetupPixelLight must write it twice, to
        // the texture stage and to the spotlight projection property, and it does so for all the
        // types here, not just for spots.
        const Matrix4x4f X0 = light.GetMatrix(light.GetTextureMode0(), M);
        const Matrix4x4f XB = light.GetMatrix(light.GetTextureModeB(), M);
        ExpectNear(Stage(light, kSLPropLightTexture0)->GetMatrix(), X0);
        ExpectNear(Stage(light, kSLPropLightTextureB0)->GetMatrix(), XB);
        ExpectNear(*light.GetPropertySheet().GetMatrix(kSLPropSpotlightProjectionMatrix0), X0);
        ExpectNear(*light.GetPropertySheet().GetMatrix(kSLPropSpotlightProjectionMatrixB0), XB);
        // The light as it arrives at the object's origin, (0, 0, -2), scaled by the fade. Unlike
        // the model and specular colours above, this includes the distance falloff.
        const ColorRGBAf center = light.CalculateColor(O.GetPosition()) * row.fade;
        ExpectNear(Vec(light, Tintora::kShaderVecObjectCenterModelLightColor0),
                   Vector4f(center.r, center.g, center.b, center.a));

        // The same call also loads device light 0.
        const VertexLightStateGX& slot = State().vertexLights[0];
        EXPECT_EQ(slot.enabled, 1);
        EXPECT_FLOAT_EQ(slot.source.quadAtten, row.wantAtten);
        // Stays at -1 for the spot row too, so in a pixel pass the device is given no cone.
        // Compare SetupVertexLight, which passes the real angle.
        EXPECT_EQ(slot.source.spotAngle, -1.0f);
        EXPECT_EQ(slot.source.position[3], row.wantW);
        if (row.type == kLightDirectional) {
            // The sign is opposite to the sheet's: the device slot holds the direction the light
            // shines in, the sheet vector points from the object towards the light.
            EXPECT_NEAR(slot.source.position[0], -1.0f, 1e-5f) << "+Z, the way it shines";
        }
        // Light colour x intensity x fade, without the model colour. Red is 1 here, which leaves
        // k.
        EXPECT_FLOAT_EQ(slot.source.color[0], k);
        EXPECT_EQ(slot.source.range, 4.0f);
        EXPECT_EQ(Tintora::GetGlobalProperties(Tintora::kLightSheet), &light.GetPropertySheet());
    }
}

// The current light keyword is shared by all lights through the static s_CurrentLightKeyword, so
// what one light's set-up does depends on which light was set up before it.
TEST_F(LightTest, PixelLightTouchesKeywordsOnlyWhenTheKeywordChanges) {
    Light& point = MakeLight(kLightPoint, Vector3f::zero);
    Light& sun = MakeLight(kLightDirectional, Vector3f::zero);
    // kLightKeywords turns a light's keyword index into the number used in the global keyword set.
    // Both numberings appear in this test, and s_CurrentLightKeyword holds the index.
    const int pointKeyword = kLightKeywords[3];
    const int sunKeyword = kLightKeywords[1];
    auto on = [](int k) { return keywords::GetCurrentKeywords().test(k); };
    const Matrix4x4f& O = Matrix4x4f::identity;
    const ColorRGBAf white(1.0f, 1.0f, 1.0f, 1.0f);
    point.SetupPixelLight(O, white, white, nullptr, nullptr, nullptr, 0.0f, 1.0f);
    EXPECT_TRUE(on(pointKeyword));
    // Same keyword again: the set is left alone, so a keyword switched off meanwhile stays off.
    keywords::Disable(pointKeyword);
    point.SetupPixelLight(O, white, white, nullptr, nullptr, nullptr, 0.0f, 1.0f);
    EXPECT_FALSE(on(pointKeyword));
    // Switched back on so that the next check means something: the point keyword must now be
    // turned off by the directional light's set-up, not still be off from the Disable above.
    keywords::Enable(pointKeyword);
    sun.SetupPixelLight(O, white, white, nullptr, nullptr, nullptr, 0.0f, 1.0f);
    EXPECT_FALSE(on(pointKeyword));
    EXPECT_TRUE(on(sunKeyword));
    EXPECT_EQ(Light::s_CurrentLightKeyword, 1);

    // Destroying the light whose sheet is installed empties global sheet 1.
    EXPECT_EQ(Tintora::GetGlobalProperties(Tintora::kLightSheet), &sun.GetPropertySheet());
    // Puts the point light's sheet in place of the directional light's, so the light destroyed
    // next is not the one installed.
    point.SetupPixelLight(O, white, white, nullptr, nullptr, nullptr, 0.0f, 1.0f);
    DestroyObject(&sun.GetGameObject());
    // The directional light was made second, hence index 1. Its entry is taken out because the
    // object is already destroyed and the list must not keep a dangling pointer to it.
    m_Objects.erase(m_Objects.begin() + 1);
    EXPECT_EQ(Tintora::GetGlobalProperties(Tintora::kLightSheet), &point.GetPropertySheet())
        << "another light's sheet stays";
    DestroyObject(&point.GetGameObject());
    m_Objects.clear();
    EXPECT_EQ(Tintora::GetGlobalProperties(Tintora::kLightSheet), nullptr);
}

TEST_F(LightTest, ShadowCollectionValuesAreFilledWhenCalledDirectly) {
    Light& light = MakeLight(kLightDirectional, Vector3f::zero);
    light.GetShadows().m_Strength = 0.75f;
    // Width and height differ so that swapping them in the texel offsets would show.
    Texture2D& map = MakeTexture(64, 32);
    Matrix4x4f shadow[4];
    // Each matrix is told apart by its x translation, which sits in element 12. Finding 3 in the
    // fourth one shows that the cascades keep their order.
    for (int i = 0; i < 4; ++i)
        shadow[i].SetTranslate(Vector3f(float(i), 0.0f, 0.0f));
    // Five boundaries enclose four splits. The far distances expected below are the last four,
    // with the leading 0 left out.
    const float splits[5] = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f};
    light.SetupShadowCollectLight(&map, shadow, splits, 50.0f);
    Tintora::PropertySheet& sheet = light.GetPropertySheet();
    // x is 1 - strength = 0.25 and y is 1 / distance. z and w describe a ramp over the last fifth
    // of the distance: z * d + w is 40 / 10 - 4 = 0 at 40 and 50 / 10 - 4 = 1 at 50.
    ExpectNear(sheet.GetVector(kSLPropLightShadowData),
               Vector4f(0.25f, 1.0f / 50.0f, 1.0f / 10.0f, -4.0f));
    EXPECT_EQ((*sheet.GetMatrix(kSLPropWorld2Shadow[3]))[12], 3.0f);
    // Half a texel in each direction: 0.5 / width to the right and 0.5 / height down for this
    // entry.
    ExpectNear(sheet.GetVector(kSLPropShadowOffsets[1]),
               Vector4f(0.5f / 64.0f, -0.5f / 32.0f, 0.0f, 0.0f));
    ExpectNear(sheet.GetVector(kSLPropLightSplitsFar), Vector4f(1.0f, 2.0f, 3.0f, 4.0f));
    EXPECT_EQ(Tintora::GetGlobalProperties(Tintora::kLightSheet), &sheet);
    // No shadow distance: nothing divides by it.
    light.SetupShadowCollectLight(&map, shadow, splits, 0.0f);
    ExpectNear(sheet.GetVector(kSLPropLightShadowData), Vector4f(0.25f, 0.0f, 0.0f, 0.0f));
}

// SetupVertexLight loads a device slot from the light and a scale, but skips the load when that
// slot already holds the same unchanged light at the same scale. The first half checks what is
// loaded for each type, the second half when it is loaded.
TEST_F(LightTest, VertexLightsPerTypeReloadOnlyWhatChanged) {
    Light& point = MakeLight(kLightPoint, Vector3f(1.0f, 2.0f, 3.0f));
    point.SetRange(5.0f);
    Light& sun = MakeLight(kLightDirectional, Vector3f::zero, AroundY(90.0f));
    Light& spot = MakeLight(kLightSpot, Vector3f(0.0f, 4.0f, 0.0f), AroundY(90.0f));
    spot.SetAttenuate(false);
    spot.SetSpotAngle(40.0f);
    point.SetupVertexLight(0, 0.5f);
    sun.SetupVertexLight(1, 1.0f);
    spot.SetupVertexLight(2, 1.0f);
    // A reference into the device state, not a copy, so it must be read before slot 0 is loaded
    // again further down.
    const GfxVertexLight& p = State().vertexLights[0].source;
    EXPECT_EQ(p.position[3], 1.0f);
    EXPECT_EQ(p.position[2], 3.0f);
    // 25 / range^2 = 25 / 25.
    EXPECT_FLOAT_EQ(p.quadAtten, 1.0f);
    EXPECT_EQ(p.spotAngle, -1.0f);
    EXPECT_EQ(p.color[0], 0.5f);
    EXPECT_EQ(p.range, 5.0f);
    const GfxVertexLight& d = State().vertexLights[1].source;
    EXPECT_EQ(d.position[3], 0.0f);
    EXPECT_NEAR(d.position[0], 1.0f, 1e-5f) << "+Z is world +X";
    // Neither a directional light nor a spot with attenuation switched off has a distance falloff,
    // so both slots hold 0.
    EXPECT_EQ(d.quadAtten, 0.0f);
    const GfxVertexLight& s = State().vertexLights[2].source;
    EXPECT_EQ(s.position[1], 4.0f);
    EXPECT_NEAR(s.spotDirection[0], 1.0f, 1e-5f);
    EXPECT_EQ(s.spotDirection[3], 0.0f);
    EXPECT_EQ(s.spotAngle, 40.0f);
    EXPECT_EQ(s.quadAtten, 0.0f);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(State().vertexLights[i].enabled, 1);
    // An attenuated spot falls off as an attenuated point light does: 25 / range^2.
    Light& litSpot = MakeLight(kLightSpot, Vector3f::zero);
    litSpot.SetRange(10.0f);
    litSpot.SetupVertexLight(3, 1.0f);
    EXPECT_FLOAT_EQ(State().vertexLights[3].source.quadAtten, 0.25f);
    EXPECT_EQ(State().vertexLights[3].source.spotAngle, litSpot.GetSpotAngle());

    // An unchanged light with the same scale only enables its slot: a mark left in the slot's
    // record survives.
    State().vertexLights[0].source.color[1] = -7.0f;
    // Turned off so that the `enabled` check below can pass only if the set-up call enables the
    // slot again.
    Device().DisableLight(0);
    point.SetupVertexLight(0, 0.5f);
    EXPECT_EQ(State().vertexLights[0].enabled, 1);
    EXPECT_EQ(State().vertexLights[0].source.color[1], -7.0f);
    // A change in between reloads it.
    point.SetColor(ColorRGBAf(0.0f, 1.0f, 0.0f, 1.0f));
    point.Precalc();
    point.SetupVertexLight(0, 0.5f);
    EXPECT_EQ(State().vertexLights[0].source.color[1], 0.5f);

    // The scale compared is the slot's own: X at 1 in slot 1, then X at 0.5 in slot 0, then X
    // at 0.5 in slot 1 must reload slot 1.
    Light& x = MakeLight(kLightPoint, Vector3f::zero);
    // If the last scale were remembered for each light instead of each slot, the third call would
    // compare 0.5 with 0.5, skip the load and leave slot 1 at colour 1.
    x.SetupVertexLight(1, 1.0f);
    x.SetupVertexLight(0, 0.5f);
    x.SetupVertexLight(1, 0.5f);
    EXPECT_EQ(State().vertexLights[1].source.color[0], 0.5f);

    // A pixel light's use of slot 0 is not mistaken for the vertex light loaded there.
    x.SetupPixelLight(Matrix4x4f::identity, ColorRGBAf(1, 1, 1, 1), ColorRGBAf(1, 1, 1, 1),
                      nullptr, nullptr, nullptr, 0.0f, 0.25f);
    x.SetupVertexLight(0, 0.5f);
    // The pixel pass left 0.25 in this slot. Reading 0.5 shows that the vertex light was loaded
    // again, although the light and its scale match the earlier vertex load.
    EXPECT_EQ(State().vertexLights[0].source.color[0], 0.5f);

    Light& odd = MakeLight(3, Vector3f(5.0f, 5.0f, 5.0f));
    testsupport::LogCapture log;
    odd.SetupVertexLight(3, 1.0f);
    EXPECT_TRUE(log.Contains("Unsupported light type"));
    const GfxVertexLight& o = State().vertexLights[3].source;
    // The light stands at (5, 5, 5), so 0 here means its own position did not go into the slot.
    EXPECT_EQ(o.position[0], 0.0f);
    EXPECT_EQ(o.color[0], 1.0f);
    EXPECT_EQ(o.range, 10.0f);
    odd.ClearVertexLight(3);
    EXPECT_EQ(State().vertexLights[3].enabled, 0);
}

// The render settings keep a map from each active light to its world bounds. Lights enter and
// leave it as they are enabled or disabled, and their bounds follow the transform and the range.
TEST_F(LightTest, TheRegistryFollowsEnablingMovesAndScriptRangeChanges) {
    Light& light = MakeLight(kLightPoint, Vector3f(1.0f, 0.0f, 0.0f));
    // A reference to the live map, so each check below sees the changes made just before it.
    const RenderSettings::Lights& lights = Settings().GetLights();
    ASSERT_EQ(lights.count(&light), 1u);
    light.SetEnabled(false);
    EXPECT_EQ(lights.count(&light), 0u);
    light.SetEnabled(true);
    ASSERT_EQ(lights.count(&light), 1u);
    // The move alone must refresh the stored bounds, with no Precalc call in between.
    light.GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(7.0f, 0.0f, 0.0f));
    EXPECT_EQ(lights.at(&light).GetCenter().x, 7.0f);
    // A script sets the range and calls Precalc.
    light.SetRange(25.0f);
    light.Precalc();
    EXPECT_EQ(lights.at(&light).GetExtent().x, 25.0f);
    // The component itself is still enabled here: switching off its object is enough to take the
    // light out.
    light.GetGameObject().Deactivate();
    EXPECT_EQ(lights.count(&light), 0u);
}

// Records what the light hands the halo and flare managers.
struct Recorder : LightEffectManagers {
    // Handles start at 1 because the light uses 0 for "no entry". Halos and flares draw from the
    // same counter, so a number in `calls` never stands for both.
    int next = 1;
    std::vector<std::string> calls;
    ColorRGBA32 haloColor;
    float haloSize = 0.0f;
    // Written by both UpdateHalo and UpdateFlare, so it holds the value of whichever came last.
    UInt32 layers = 0;
    Vector3f flarePosition;
    bool directional = false;
    ColorRGBAf flareColor;
    float brightness = 0.0f;
    int AddHalo() override {
        calls.push_back("AddHalo");
        return next++;
    }
    void UpdateHalo(int handle, const Vector3f&, const ColorRGBA32& color, float size,
                    UInt32 l) override {
        calls.push_back("UpdateHalo " + std::to_string(handle));
        haloColor = color;
        haloSize = size;
        layers = l;
    }
    void DeleteHalo(int handle) override { calls.push_back("DeleteHalo " + std::to_string(handle)); }
    int AddFlare() override {
        calls.push_back("AddFlare");
        return next++;
    }
    void UpdateFlare(int handle, Flare*, const Vector3f& position, bool d, float b, UInt32 l,
                     const ColorRGBAf& color) override {
        calls.push_back("UpdateFlare " + std::to_string(handle));
        flarePosition = position;
        directional = d;
        brightness = b;
        layers = l;
        flareColor = color;
    }
    void DeleteFlare(int handle) override {
        calls.push_back("DeleteFlare " + std::to_string(handle));
    }
};

TEST_F(LightTest, HaloAndFlareEntriesGoThroughTheirManagers) {
    Recorder recorder;
    SetLightEffectManagers(&recorder);
    Settings().SetHaloStrength(0.5f);
    // The last argument is the layer. It comes back below as the mask 1 << 5.
    Light& light = MakeLight(kLightPoint, Vector3f::zero, Quaternionf(0, 0, 0, 1), 5);
    light.SetColor(ColorRGBAf(1.0f, 0.5f, 0.0f, 0.5f));
    light.SetIntensity(2.0f);
    light.SetRange(8.0f);
    light.SetDrawHalo(true);
    light.Precalc();
    // Colour x (alpha x strength x intensity) = x 0.5, alpha included.
    EXPECT_EQ(recorder.haloColor.r, 128);
    EXPECT_EQ(recorder.haloColor.g, 64);
    EXPECT_EQ(recorder.haloColor.a, 64);
    EXPECT_EQ(recorder.haloSize, 4.0f);
    EXPECT_EQ(recorder.layers, 1u << 5);
    EXPECT_EQ(light.GetHaloHandle(), 1);
    light.SetEnabled(false);
    EXPECT_EQ(recorder.calls.back(), "DeleteHalo 1");
    // The light must forget the handle once the entry is deleted, or it would later update or
    // delete an entry that no longer exists.
    EXPECT_EQ(light.GetHaloHandle(), 0);

    Flare* flare = new Flare();
    m_Assets.push_back(flare);
    Light& sun = MakeLight(kLightDirectional, Vector3f(9.0f, 9.0f, 9.0f), AroundY(90.0f));
    sun.SetColor(ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f));
    // Set before SetFlare, because SetFlare hands the flare to the manager at once and the
    // brightness is read back without a Precalc.
    Settings().SetFlareStrength(0.75f);
    sun.SetFlare(flare);
    EXPECT_TRUE(recorder.directional);
    // For a directional light the flare gets the direction of its +Z axis in place of a position,
    // so (9, 9, 9) does not appear.
    ExpectNear(recorder.flarePosition, Vector3f(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(recorder.brightness, 0.75f);
    // 0.5 x 255 = 127.5 rounds to 128, and 128 / 255 is about 0.502, which is why the result is
    // not exactly 0.5.
    EXPECT_FLOAT_EQ(recorder.flareColor.r, 128.0f / 255.0f) << "through 8 bits";
    EXPECT_NE(sun.GetFlareHandle(), 0);
    sun.SetFlare(nullptr);
    sun.Precalc();
    EXPECT_EQ(sun.GetFlareHandle(), 0);
    // The recorder is a local, while the lights belong to the fixture and outlive this body.
    // Unhooking it keeps later calls from reaching a destroyed object.
    SetLightEffectManagers(nullptr);
}

// Checks both the layout of the stored data (field names, order, version and alignment) and that
// the values come back through two different readers.
TEST_F(LightTest, TheStoredFormRoundTrips) {
    Light& light = MakeLight(kLightSpot, Vector3f::zero);
    light.SetColor(ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f));
    light.SetIntensity(1.5f);
    light.SetRange(12.0f);
    light.SetSpotAngle(45.0f);
    light.SetAttenuate(false);
    light.SetDrawHalo(true);
    light.SetRenderMode(2);
    light.SetCullingMask(0x00FF00F0u);
    light.GetShadows().m_Resolution = 2;
    light.GetShadows().m_ConstantBias = 0.5f;

    testsupport::StoredObject stored = testsupport::StoreObject(light);
    std::vector<std::string> names;
    for (const TypeTree& child : stored.tree.m_Children)
        names.push_back(child.m_Name);
    // The comparison covers order as well as names, so adding, renaming or moving a stored field
    // has to be matched here.
    const std::vector<std::string> want = {
        "m_GameObject", "m_Enabled", "m_Type", "m_Color", "m_Attenuate", "m_Intensity",
        "m_Range", "m_SpotAngle", "m_Shadows", "m_Cookie", "m_DrawHalo", "m_Flare",
        "m_RenderMode", "m_CullingMask"};
    EXPECT_EQ(names, want);
    EXPECT_EQ(stored.tree.m_Version, 2);
    for (const TypeTree& child : stored.tree.m_Children)
        if (child.m_Name == "m_Attenuate" || child.m_Name == "m_DrawHalo") {
            // These are one-byte flags followed by wider fields. The align mark pads the data
            // after them, and a reader and writer that disagreed on it would misread everything
            // that follows.
            EXPECT_NE(child.m_MetaFlag & kAlignAfterFieldFlag, 0) << child.m_Name;
        }

    // The first pass writes and reads the object directly as bytes. The second goes through the
    // stored type tree with the tolerant reader.
    for (int reader = 0; reader < 2; ++reader) {
        // A fresh light for each pass, so values read by the first reader cannot hide a field the
        // second one missed.
        Light copy;
        if (reader == 0) {
            std::vector<unsigned char> bytes;
            WriteObjectToVector(light, &bytes, 0);
            ASSERT_TRUE(ReadObjectFromVector(&copy, bytes, 0));
        } else {
            ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, copy));
        }
        EXPECT_EQ(copy.GetType(), kLightSpot);
        // Exact comparison is right even for 0.4, which has no exact binary form: the float is
        // stored and read back bit for bit, with no arithmetic on the way.
        EXPECT_EQ(copy.GetColor().a, 0.4f);
        EXPECT_EQ(copy.GetIntensity(), 1.5f);
        EXPECT_EQ(copy.GetRange(), 12.0f);
        EXPECT_EQ(copy.GetSpotAngle(), 45.0f);
        EXPECT_FALSE(copy.GetAttenuate());
        EXPECT_TRUE(copy.GetDrawHalo());
        EXPECT_EQ(copy.GetRenderMode(), 2);
        EXPECT_EQ(copy.GetCullingMask(), 0x00FF00F0u);
        EXPECT_EQ(copy.GetShadows().m_Resolution, 2);
        EXPECT_EQ(copy.GetShadows().m_ConstantBias, 0.5f);
    }
}

} // namespace
