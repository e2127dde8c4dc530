// The level's render settings: fog and ambient in the global sheet and on the device, the
// wake-up, the default spot cookie, halo and flare strength and the stored forms.
#include "LightFixture.h"

#include "gfx/BuiltinTextures.h"
#include "serialize/TransferUtility.h"
#include "serialize/TypeTree.h"
#include "shaders/BuiltinShaderTexts.h"
#include "shaders/IntShader.h"
#include "shaders/Pass.h"
#include "shaders/SubShader.h"
#include "shaders/Tintora.h"
#include "shaders/TintoraParser.h"
#include "serialize/PersistentManager.h"
#include "serialize/ResourceManager.h"
#include "support/DiscBuilder.h"
#include "support/LogCapture.h"
#include "support/StoredObject.h"
#include "support/TempDir.h"

#include <cmath>
#include <memory>
#include <string>

using namespace lighttest;

namespace {

using RenderSettingsTest = LightFixture;

// These three helpers read values back from the global sheet by property name. The tests thus
// check what the settings published there, not just what the settings object remembers.
Tintora::PropertySheet& Global() { return *Tintora::GetGlobalProperties(Tintora::kGlobalSheet); }
float GlobalFloat(const char* name) { return Global().GetFloat(Tintora::Property(name)); }
Vector4f GlobalVector(const char* name) { return Global().GetVector(Tintora::Property(name)); }

TEST_F(RenderSettingsTest, FogAndAmbientReachTheGlobalSheetOnEverySetter) {
    RenderSettings& s = Settings();
    s.SetFogColor(ColorRGBAf(0.1f, 0.2f, 0.3f, 1.0f));
    ExpectNear(GlobalVector("_FogColor"), Vector4f(0.1f, 0.2f, 0.3f, 1.0f));
    // Setting the colour publishes the other fog values as well. While fog is off the mode is 0,
    // with the start at 0 and the end at 1000.
    EXPECT_EQ(GlobalFloat("_FogMode"), 0.0f);
    EXPECT_EQ(GlobalFloat("_FogStart"), 0.0f);
    EXPECT_EQ(GlobalFloat("_FogEnd"), 1000.0f);
    s.SetUseFog(true);
    // No mode is set by hand: switching fog on yields mode 3 and switching it off publishes 0.
    EXPECT_EQ(s.GetFogMode(), 3);
    EXPECT_EQ(GlobalFloat("_FogMode"), 3.0f);
    s.SetFogDensity(0.25f);
    EXPECT_EQ(GlobalFloat("_FogDensity"), 0.25f);
    s.SetAmbientLight(ColorRGBAf(0.4f, 0.5f, 0.6f, 1.0f));
    ExpectNear(GlobalVector("_SceneAmbient"), Vector4f(0.4f, 0.5f, 0.6f, 1.0f));

    s.SetFogDensity(0.1f);
    // The factor is 1 - exp(-(density * distance)^2). With 0.1 * 5 = 0.5 the square is 0.25,
    // giving about 0.221.
    EXPECT_FLOAT_EQ(s.CalcFogFactor(5.0f), 1.0f - std::exp(-0.25f));
    s.SetUseFog(false);
    EXPECT_EQ(s.CalcFogFactor(5.0f), 0.0f);
    EXPECT_EQ(GlobalFloat("_FogMode"), 0.0f);

    s.SetFogDensity(2.0f);
    s.SetHaloStrength(-1.0f);
    // Out-of-range values are pulled to the nearest bound: a density of 2 reads back as 1 and a
    // halo strength of -1 as 0.
    s.CheckConsistency();
    EXPECT_EQ(s.GetFogDensity(), 1.0f);
    EXPECT_EQ(s.GetHaloStrength(), 0.0f);
}

TEST_F(RenderSettingsTest, APassAppliedAfterFogSendsSquaredExponentialFog) {
    // The base state every parsed pass starts from: fog bound to the global fog values.
    std::unique_ptr<Tintora::IntShader> base(Tintora::ParseShader(gBaseString));
    ASSERT_NE(base, nullptr);
    // Has to come before the next parse, since the pass takes its fog binding from the base state
    // and the shader text below says nothing about fog.
    Tintora::SetBaseState(base->GetSubShaders()[0]);
    std::unique_ptr<Tintora::IntShader> shader(
        Tintora::ParseShader("Shader \"F\" { SubShader { Pass { } } }"));
    ASSERT_NE(shader, nullptr);
    Tintora::Pass* pass = shader->GetSubShaders()[0]->GetPass(0);
    Tintora::currentShader = shader.get();
    Settings().SetFogColor(ColorRGBAf(1.0f, 0.0f, 0.0f, 1.0f));
    Settings().SetFogDensity(0.05f);
    Settings().SetUseFog(true);
    // The setters may have reached the device already, so the record is cleared to make sure the
    // fog call found below comes from ApplyPass.
    ClearCalls();
    ASSERT_TRUE(pass->ApplyPass());
    const std::string fog = LastCallOf("GXSetFog");
    char end[32];
    // The end distance E must make 1 - 2^(-8(z/E)^2) equal 1 - exp(-(density * z)^2), which holds
    // for E = sqrt(8 ln 2) / density. For 0.05 that is 2.35482 / 0.05, printed as 47.0964.
    std::snprintf(end, sizeof(end), "%g", double(std::sqrt(8.0f * std::log(2.0f)) / 0.05f));
    // rfind with position 0 is a prefix test, so the arguments after the end distance are left
    // open.
    EXPECT_EQ(fog.rfind("GXSetFog(5, (255, 0, 0, 255), 0, " + std::string(end) + ",", 0), 0u)
        << fog;
    Settings().SetUseFog(false);
    ClearCalls();
    // The same pass is applied again without being parsed anew. Fog type 0 shows that the fog
    // state is resolved on each apply, not fixed at parse time.
    ASSERT_TRUE(pass->ApplyPass());
    EXPECT_EQ(LastCallOf("GXSetFog").rfind("GXSetFog(0,", 0), 0u) << LastCallOf("GXSetFog");
    shader.reset();
    // The base state is global and came from base, which is destroyed when this test ends.
    // Clearing it keeps later tests from starting their passes from it.
    Tintora::SetBaseState(nullptr);
}

TEST_F(RenderSettingsTest, WakingPublishesHaloAndEffectTexturesAndSwitchesLightZeroOff) {
    // Switched on first, so that the zero found after waking is the work of AwakeFromLoad and not
    // the initial state.
    Device().EnableLight(0);
    Settings().AwakeFromLoad(true);
    const Tintora::TexEnv* halo = Global().GetTexEnv(Tintora::Property("_HaloFalloff"));
    ASSERT_NE(halo, nullptr);
    EXPECT_EQ(halo->GetTextureID(), builtintex::GetFalloffTexture(1)->GetInstanceID());
    const Tintora::TexEnv* effect = Global().GetTexEnv(Tintora::Property("_EffectTexture"));
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetTextureID(), builtintex::GetWhiteTexture()->GetInstanceID());
    EXPECT_EQ(State().vertexLights[0].enabled, 0);
    Texture2D& own = MakeTexture(8, 8);
    // The level's own texture replaces the built-in falloff at once, without another wake-up.
    Settings().SetHaloTexture(&own);
    EXPECT_EQ(Global().GetTexEnv(Tintora::Property("_HaloFalloff"))->GetTextureID(),
              own.GetInstanceID());
}

TEST_F(RenderSettingsTest, TheDefaultSpotCookieIsTheLevelsOrNoneWithoutTheBuiltinOne) {
    Texture2D& cookie = MakeTexture(8, 8);
    Settings().SetSpotCookie(&cookie);
    EXPECT_EQ(Settings().GetDefaultSpotCookie(), &cookie);
    Light& spot = MakeLight(kLightSpot, Vector3f::zero);
    EXPECT_EQ(Stage(spot, lightprops::kSLPropLightTexture0)->GetTextureID(),
              cookie.GetInstanceID());
    // Without a level cookie and without a built-in resource file the spot draws uncookied.
    Settings().SetSpotCookie(nullptr);
    EXPECT_EQ(Settings().GetDefaultSpotCookie(), nullptr);
    // Precalc makes the light ask for the default cookie again. With none to be had the stage ends
    // up with texture ID 0.
    spot.Precalc();
    EXPECT_EQ(Stage(spot, lightprops::kSLPropLightTexture0)->GetTextureID(), 0);
}

// A built-in resource file on a mounted disc, read through a persistent manager of the test's
// own; the file holds one texture at the given local ID ("Soft.psd" is 10001).
class DefaultSpotCookieTest : public LightFixture {
protected:
    // The steps depend on one another: the file is written before the disc is mounted, and the
    // manager and its path remap exist before anything is looked up. localID decides where the
    // texture is stored, while its name is "Soft" in either case, so a test can offer a file that
    // lacks the expected ID.
    void MountResources(SInt32 localID) {
        m_Disc.reset(new testsupport::DiscBuilder(m_Folder.Path()));
        Texture2D* texture = new Texture2D();
        texture->SetName("Soft");
        ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatARGB32, 0, 1));
        ASSERT_TRUE(m_Disc->WriteBuiltinResources({{localID, texture}}));
        // The in-memory original goes away, so a texture found later must have been read from the
        // file.
        delete texture;
        m_Disc->Mount();
        m_PM.reset(new PathNamePersistentManager(0, 2));
        m_PM->SetPathRemap("library/kelvo default resources", "/kelvo/Data/kelvo default resources");
        // The resource table outlives a single test, so it is filled by the first one that finds
        // it empty.
        if (GetBuiltinResourceManager().GetResources().empty())
            GetBuiltinResourceManager().InitializeResources();
    }
    void TearDown() override {
        LightFixture::TearDown();
        // What was read from the file goes with its manager, so later tests start clean.
        std::vector<Object*> loaded;
        // Objects with positive instance IDs are taken to be the loaded ones. They are collected
        // first and deleted afterwards, so that the walk does not run over a map that the
        // deletions change.
        for (const auto& entry : Object::GetIDToPointerMap())
            if (entry.first > 0)
                loaded.push_back(entry.second);
        for (Object* object : loaded)
            delete object;
        // The manager goes before the disc it reads from, and unmounting comes last.
        m_PM.reset();
        m_Disc.reset();
        testsupport::DiscBuilder::Unmount();
    }

    testsupport::TempDir m_Folder;
    std::unique_ptr<testsupport::DiscBuilder> m_Disc;
    std::unique_ptr<PersistentManager> m_PM;
};

TEST_F(DefaultSpotCookieTest, ASpotWithoutACookieTakesTheBuiltinSoftTexture) {
    MountResources(10001);
    Texture2D* soft = Settings().GetDefaultSpotCookie();
    ASSERT_NE(soft, nullptr);
    EXPECT_EQ(soft->GetName(), "Soft");
    EXPECT_EQ(soft->GetHideFlags(), 15);
    // The ID is the one the persistent manager assigns to this path and local ID, which ties the
    // texture to its place in the file and not just to its name.
    EXPECT_EQ(soft->GetInstanceID(), m_PM->GetInstanceIDFromPathAndFileID(kResourcePath, 10001));
    EXPECT_EQ(Settings().GetDefaultSpotCookie(), soft) << "kept once loaded";
    Light& spot = MakeLight(kLightSpot, Vector3f::zero);
    EXPECT_EQ(Stage(spot, lightprops::kSLPropLightTexture0)->GetTextureID(), soft->GetInstanceID());
    // A level cookie comes first; taking it away brings the built-in one back.
    Texture2D& own = MakeTexture(8, 8);
    Settings().SetSpotCookie(&own);
    spot.Precalc();
    EXPECT_EQ(Stage(spot, lightprops::kSLPropLightTexture0)->GetTextureID(), own.GetInstanceID());
    Settings().SetSpotCookie(nullptr);
    spot.Precalc();
    EXPECT_EQ(Stage(spot, lightprops::kSLPropLightTexture0)->GetTextureID(), soft->GetInstanceID());
    // Unloaded, it is loaded again from the file.
    const SInt32 id = soft->GetInstanceID();
    delete soft;
    Texture2D* again = Settings().GetDefaultSpotCookie();
    ASSERT_NE(again, nullptr);
    // The texture returns under its old instance ID, so a light stage that stored that ID names
    // the right texture again.
    EXPECT_EQ(again->GetInstanceID(), id);
    EXPECT_EQ(again->GetName(), "Soft");
}

TEST_F(DefaultSpotCookieTest, AResourceFileWithoutSoftLeavesTheSpotUncookied) {
    // Unlike the test without a resource file, here the file exists and even holds a texture named
    // "Soft", but under another local ID. The lookup goes by ID, so it fails, logs a message and
    // returns null.
    MountResources(10103);
    testsupport::LogCapture log;
    EXPECT_EQ(Settings().GetDefaultSpotCookie(), nullptr);
    EXPECT_TRUE(log.Contains("The resource Soft.psd could not be loaded from the resource file!")) << log.All();
    Light& spot = MakeLight(kLightSpot, Vector3f::zero);
    EXPECT_EQ(Stage(spot, lightprops::kSLPropLightTexture0)->GetTextureID(), 0);
}

TEST_F(RenderSettingsTest, StrengthChangesReachEveryLightsHalo) {
    struct Sizes : LightEffectManagers {
        float size = 0.0f;
        int AddHalo() override { return 1; }
        void UpdateHalo(int, const Vector3f&, const ColorRGBA32&, float s, UInt32) override {
            size = s;
        }
    } sizes;
    // Installed before Precalc, so that the light gets its halo handle from the stub.
    SetLightEffectManagers(&sizes);
    Light& light = MakeLight(kLightPoint, Vector3f::zero);
    light.SetDrawHalo(true);
    light.Precalc();
    Light loose; // no game object: visited, left alone
    loose.SetDrawHalo(true);
    // The light is not touched after this call, so the new size can arrive only if the setter goes
    // through the lights itself.
    Settings().SetHaloStrength(0.25f);
    EXPECT_EQ(sizes.size, 2.5f);
    EXPECT_EQ(loose.GetHaloHandle(), 0);
    // sizes is a local variable, so the global pointer to it is withdrawn before it goes out of
    // scope.
    SetLightEffectManagers(nullptr);
}

TEST_F(RenderSettingsTest, TheStoredFormRoundTripsAndTakesTheOldAmbientName) {
    RenderSettings& s = Settings();
    s.SetUseFog(true);
    s.SetFogColor(ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f));
    s.SetFogDensity(0.02f);
    s.SetAmbientLight(ColorRGBAf(0.5f, 0.6f, 0.7f, 1.0f));
    s.SetHaloStrength(0.3f);
    s.SetFlareStrength(2.0f);
    testsupport::StoredObject stored = testsupport::StoreObject(s);
    std::vector<std::string> names;
    for (const TypeTree& child : stored.tree.m_Children)
        names.push_back(child.m_Name);
    // Names and order are part of the stored format. There is no entry for the fog mode, so a
    // reader has to derive it from m_Fog.
    const std::vector<std::string> want = {"m_Fog",           "m_FogColor",      "m_FogDensity",
                                           "m_AmbientLight",  "m_SkyboxMaterial", "m_HaloStrength",
                                           "m_FlareStrength", "m_HaloTexture",   "m_SpotCookie"};
    EXPECT_EQ(names, want);

    auto expectCopy = [](RenderSettings& copy) {
        EXPECT_TRUE(copy.GetUseFog());
        EXPECT_EQ(copy.GetFogMode(), 3) << "the mode follows the stored flag";
        EXPECT_EQ(copy.GetFogColor().a, 0.4f);
        EXPECT_EQ(copy.GetFogDensity(), 0.02f);
        EXPECT_EQ(copy.GetAmbientLight().g, 0.6f);
        EXPECT_EQ(copy.GetHaloStrength(), 0.3f);
        EXPECT_EQ(copy.GetFlareStrength(), 2.0f);
    };
    {
        RenderSettings copy;
        std::vector<unsigned char> bytes;
        WriteObjectToVector(s, &bytes, 0);
        // The first path is a plain binary round trip. The second, below, reads by way of the type
        // tree and can cope with a changed field name.
        ASSERT_TRUE(ReadObjectFromVector(&copy, bytes, 0));
        expectCopy(copy);
    }
    // Only the description is altered; the stored data stays as it was. Ambient green must still
    // read 0.6, which shows that the old name leads to the same field.
    for (TypeTree& child : stored.tree.m_Children)
        if (child.m_Name == "m_AmbientLight")
            child.m_Name = "m_Ambient";
    RenderSettings old;
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, old));
    expectCopy(old);
}

TEST_F(RenderSettingsTest, AFirstVersionLayerMaskWithBitFiveCoversTheUpperLayers) {
    Light& light = MakeLight(kLightPoint, Vector3f::zero);
    for (UInt32 bits : {0x21u, 0x01u}) {
        light.SetCullingMask(bits);
        testsupport::StoredObject stored = testsupport::StoreObject(light);
        // Marking the field as version 1 makes the reader treat the unchanged mask as old data and
        // convert it.
        for (TypeTree& child : stored.tree.m_Children)
            if (child.m_Name == "m_CullingMask")
                child.m_Version = 1;
        Light copy;
        ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, copy));
        // The & binds tighter than the conditional. 0x21 contains bit 5, so bits 16 to 31 are
        // added and the result is 0xFFFF0021; 0x01 lacks it and stays 0x01. Bit 5 itself is kept.
        EXPECT_EQ(copy.GetCullingMask(), bits & 0x20 ? (bits | 0xFFFF0000u) : bits);
    }
}

} // namespace
