// What each construct of a shader text builds: blocks inheriting state, the five pass kinds,
// state commands, fog and material blocks, tags, channels, declared properties, texture
// options, stages and their combiner words, and programs.
#include "ShaderParseFixture.h"

#include "shaders/BuiltinShaderTexts.h"
#include "shaders/IntShader.h"
#include "shaders/Pass.h"
#include "shaders/Program.h"
#include "shaders/PropertyInfoSheet.h"
#include "shaders/PropertySheet.h"
#include "shaders/Shader.h"
#include "shaders/ShaderState.h"
#include "shaders/SpecialPasses.h"
#include "shaders/SubShader.h"
#include "shaders/TexEnv.h"
#include "shaders/Tintora.h"
#include "shaders/TintoraParser.h"
#include "support/LogCapture.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace Tintora;

class ShaderConstructionTest : public shadertest::ParseTest {
protected:
    static Pass& PassOf(const IntShader& shader, int subShader, int pass) {
        return *shader.GetSubShaders()[subShader]->GetPass(pass);
    }
    static void Resolve(const vec4& v, float out[4]) { v.get(out); }
};

#define EXPECT_VEC4(v, X, Y, Z, W)                                                              \
    do {                                                                                        \
        float r_[4];                                                                            \
        Resolve(v, r_);                                                                         \
        EXPECT_FLOAT_EQ(r_[0], X);                                                              \
        EXPECT_FLOAT_EQ(r_[1], Y);                                                              \
        EXPECT_FLOAT_EQ(r_[2], Z);                                                              \
        EXPECT_FLOAT_EQ(r_[3], W);                                                              \
    } while (0)

TEST_F(ShaderConstructionTest, BlitCopy) {
    auto shader = Parse("Shader \"Hidden/BlitCopy\" { SubShader { Pass { ZTest Always Cull Off "
                        "ZWrite Off SetTexture [_CopyTex] { combine texture } } } }");
    ASSERT_NE(shader, nullptr);
    ASSERT_EQ(shader->GetSubShaders().size(), 1u);
    ASSERT_EQ(shader->GetSubShaders()[0]->GetPassCount(), 1);
    const Pass& pass = PassOf(*shader, 0, 0);
    EXPECT_EQ(pass.m_ZTest, 8);
    EXPECT_EQ(pass.m_Culling, 0);
    EXPECT_EQ(pass.m_ZWrite, 0);
    ASSERT_EQ(pass.GetTexEnvs().size(), 1u);
    EXPECT_EQ(pass.GetTexEnvs()[0].m_TextureName, Property("_CopyTex"));
    EXPECT_EQ(pass.GetTexEnvs()[0].m_CombColor, 0x01010000u);
    EXPECT_EQ(pass.GetTexEnvs()[0].m_CombAlpha, 0x01010000u);
    EXPECT_TRUE(pass.GetCombiners().IsValid());
}

TEST_F(ShaderConstructionTest, TheBuiltInBaseAndDefaultTexts) {
    auto base = Parse(gBaseString);
    ASSERT_NE(base, nullptr);
    const SubShader& state = *base->GetSubShaders()[0];
    EXPECT_EQ(state.m_FogMode, -1);
    EXPECT_EQ(state.m_FogColor.name, Property("_FogColor"));
    EXPECT_EQ(state.m_Culling, 2);
    EXPECT_EQ(state.m_ZTest, 4);
    EXPECT_FALSE(state.m_Lighting);
    EXPECT_EQ(state.GetPassCount(), 1);
    // The fog values name their properties: they resolve through the sheets.
    PropertySheet globals;
    globals.SetFloat(Property("_FogMode"), 2.0f);
    globals.SetFloat(Property("_FogStart"), 3.0f);
    globals.SetFloat(Property("_FogEnd"), 4.0f);
    globals.SetFloat(Property("_FogDensity"), 5.0f);
    SetGlobalProperties(kGlobalSheet, &globals);
    currentShader = base.get();
    EXPECT_FLOAT_EQ(state.m_FogModeValue.ToFloat(), 2.0f);
    EXPECT_FLOAT_EQ(state.m_FogStart.ToFloat(), 3.0f);
    EXPECT_FLOAT_EQ(state.m_FogEnd.ToFloat(), 4.0f);
    EXPECT_FLOAT_EQ(state.m_FogDensity.ToFloat(), 5.0f);
    SetGlobalProperties(kGlobalSheet, nullptr);

    auto fallback = Parse(gDefaultString);
    ASSERT_NE(fallback, nullptr);
    const SubShader& lit = *fallback->GetSubShaders()[0];
    EXPECT_TRUE(lit.m_Lighting);
    ASSERT_EQ(lit.GetPassCount(), 2);
    const Pass& first = *lit.GetPass(0);
    EXPECT_VEC4(first.m_Ambient, .5f, .5f, .5f, 1.0f);
    EXPECT_VEC4(first.m_Diffuse, .5f, .5f, .5f, 1.0f);
    EXPECT_VEC4(first.m_Specular, .1f, .1f, .1f, 1.0f);
    const Pass& second = *lit.GetPass(1);
    EXPECT_VEC4(second.m_Diffuse, .5f, 0.0f, 0.0f, 1.0f);
    EXPECT_VEC4(second.m_Ambient, .5f, .5f, .5f, 1.0f);
    EXPECT_EQ(second.m_Culling, 1);
    EXPECT_EQ(second.m_ZWrite, 1);
}

TEST_F(ShaderConstructionTest, TheBaseStateIsWhereEveryStateStarts) {
    auto base = Parse(gBaseString);
    ASSERT_NE(base, nullptr);
    SetBaseState(base->GetSubShaders()[0]);
    EXPECT_TRUE(baseState->m_Channels.IsEmpty());
    auto shader = Parse("Shader \"X\" { SubShader { Pass { } } }");
    EXPECT_EQ(PassOf(*shader, 0, 0).m_FogMode, -1);
    EXPECT_EQ(PassOf(*shader, 0, 0).m_FogColor.name, Property("_FogColor"));
    SetBaseState(nullptr);
    shader = Parse("Shader \"X\" { SubShader { Pass { } } }");
    EXPECT_EQ(PassOf(*shader, 0, 0).m_FogMode, 0);
}

TEST_F(ShaderConstructionTest, GrabBlitterAndClearShaders) {
    auto shader = Parse(kGrabBlitter);
    EXPECT_EQ(shader->GetName(), "_GrabTexture");
    const Pass& pass = PassOf(*shader, 0, 0);
    EXPECT_EQ(pass.m_ZWrite, 0);
    EXPECT_EQ(pass.m_Culling, 0);
    EXPECT_EQ(pass.m_ZTest, 8);
    EXPECT_EQ(pass.GetTexEnvs()[0].m_TextureName, Property("_GrabTexture"));
    EXPECT_EQ(pass.GetTexEnvs()[0].m_CombColor, 0x01010000u);

    const char* clears[] = {kClearWorkaroundShaderNoZ, kClearWorkaroundShaderZ};
    for (int z = 0; z < 2; ++z) {
        testing::internal::CaptureStdout();
        auto clear = Parse(clears[z]);
        testing::internal::GetCapturedStdout();
        const Pass& p = PassOf(*clear, 0, 0);
        EXPECT_EQ(p.m_ZWrite, z);
        EXPECT_EQ(p.m_Culling, 0);
        EXPECT_EQ(p.m_ZTest, 8);
        EXPECT_EQ(p.m_FogMode, 0);
    }
}

TEST_F(ShaderConstructionTest, CategoriesReachEveryPassInsideAndPassesKeepTheirOwn) {
    testing::internal::CaptureStdout();
    auto shader = Parse("Shader \"C\" { Category { ZWrite Off Blend SrcAlpha OneMinusSrcAlpha "
                        "SubShader { Pass { Cull Front } Pass { } } } SubShader { Pass { } } }");
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(shader->GetSubShaders().size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const Pass& pass = PassOf(*shader, 0, i);
        EXPECT_EQ(pass.m_ZWrite, 0);
        EXPECT_EQ(pass.m_SrcBlend, 5);
        EXPECT_EQ(pass.m_DstBlend, 10);
    }
    EXPECT_EQ(PassOf(*shader, 0, 0).m_Culling, 1);
    EXPECT_EQ(PassOf(*shader, 0, 1).m_Culling, 2);
    // Outside the category the base state again.
    EXPECT_EQ(PassOf(*shader, 1, 0).m_ZWrite, 2);
    EXPECT_EQ(PassOf(*shader, 1, 0).m_SrcBlend, 1);
}

TEST_F(ShaderConstructionTest, StateCommandsAndTheirOffForms) {
    struct Case {
        const char* commands;
        int field; // which field is checked
        int value;
    };
    enum { kZTest, kZWrite, kCull, kSrc, kDst, kMask, kAlphaFunc, kColorMaterial, kLighting,
           kSeparate, kAlphaToMask };
    const Case cases[] = {
        {"ZTest Less", kZTest, 2},        {"ZTest Greater", kZTest, 5},
        {"ZWrite App", kZWrite, 2},       {"ZWrite On", kZWrite, 1},
        {"Cull Back", kCull, 2},          {"Cull Off", kCull, 0},
        {"Blend DstColor Zero", kSrc, 2}, {"Blend DstColor Zero", kDst, 0},
        {"Blend One One Blend Off", kSrc, 1},
        {"Blend One One Blend Off", kDst, 0},
        {"ColorMask RGB", kMask, 14},     {"ColorMask 0", kMask, 0},
        {"ColorMask Off", kMask, 0},      {"AlphaTest GEqual 0.5", kAlphaFunc, 7},
        {"AlphaTest Greater 0.5 AlphaTest Off", kAlphaFunc, 0},
        {"ColorMaterial AmbientAndDiffuse", kColorMaterial, 5},
        {"Lighting On", kLighting, 1},    {"Lighting Off", kLighting, 0},
        {"SeparateSpecular On", kSeparate, 1},
        {"AlphaToMask True", kAlphaToMask, 1},
        {"LOD 200 TexCount 4 ShadeModel Flat ShadeModel Smooth", kZTest, 4},
    };
    testing::internal::CaptureStdout();
    for (const Case& c : cases) {
        auto shader = Parse(std::string("Shader \"Z\" { SubShader { Pass { ") + c.commands + " } } }");
        if (!shader)
            continue;
        const Pass& p = PassOf(*shader, 0, 0);
        const int values[] = {p.m_ZTest,       p.m_ZWrite,         p.m_Culling,  p.m_SrcBlend,
                              p.m_DstBlend,    p.m_ColorMask,      p.m_AlphaTest, p.m_ColorMaterial,
                              p.m_Lighting,    p.m_SeparateSpecular, p.m_AlphaToMask};
        EXPECT_EQ(values[c.field], c.value) << c.commands;
    }
    testing::internal::GetCapturedStdout();

    // AlphaTest Off keeps the reference; Offset takes two values.
    auto shader = Parse("Shader \"Z\" { SubShader { Pass { AlphaTest Allways 0.5 Offset -.5, 5. } "
                        "Pass { AlphaTest Greater 0.25 AlphaTest Off Color (1,2,3) BlendColor [_B] } } }");
    const Pass& first = PassOf(*shader, 0, 0);
    EXPECT_EQ(first.m_AlphaTest, 8);
    EXPECT_FLOAT_EQ(first.m_AlphaRef.ToFloat(), 0.5f);
    EXPECT_FLOAT_EQ(first.m_OffsetFactor.ToFloat(), -0.5f);
    EXPECT_FLOAT_EQ(first.m_OffsetUnits.ToFloat(), 5.0f);
    const Pass& second = PassOf(*shader, 0, 1);
    EXPECT_EQ(second.m_AlphaTest, 0);
    EXPECT_FLOAT_EQ(second.m_AlphaRef.ToFloat(), 0.25f);
    EXPECT_VEC4(second.m_Color, 1.0f, 2.0f, 3.0f, 1.0f);
    EXPECT_EQ(second.m_BlendColor.name, Property("_B"));
}

TEST_F(ShaderConstructionTest, FogAndMaterialBlocksCopyTheirValues) {
    auto shader = Parse("Shader \"F\" { SubShader { Fog { Mode [_FogMode] } Pass { } Pass { "
                        "Fog { Color (1,0,0,1) Mode Exp2 Density 0.5 Range 2, 9 } Material { "
                        "Emission (0,0,1,1) Shininess [_S] } } } }");
    const Pass& inherited = PassOf(*shader, 0, 0);
    EXPECT_EQ(inherited.m_FogMode, -1);
    EXPECT_TRUE(inherited.m_FogModeValue.IsVar());
    const Pass& own = PassOf(*shader, 0, 1);
    EXPECT_EQ(own.m_FogMode, 3);
    EXPECT_FLOAT_EQ(own.m_FogDensity.ToFloat(), 0.5f);
    EXPECT_FLOAT_EQ(own.m_FogStart.ToFloat(), 2.0f);
    EXPECT_FLOAT_EQ(own.m_FogEnd.ToFloat(), 9.0f);
    EXPECT_VEC4(own.m_FogColor, 1.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_VEC4(own.m_Emission, 0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_TRUE(own.m_Shininess.IsVar());
}

TEST_F(ShaderConstructionTest, PassKindsAndTheirOptions) {
    auto shader = Parse(
        "Shader \"K\" { SubShader { Pass { Name \"Plain\" } "
        "GrabPass { TextureSize 128.9 BorderScale [_B] Name \"G\" TextureName \"_T\" "
        "Tags { \"A\" = \"1\" } } "
        "GrabPass { TextureSize 128 TextureScale 0.25 BorderScale 2 } "
        "OffscreenPass { TextureSize 99999999999 ClearColor (1,0,0,1) ClearDepth Tags { \"B\" = \"2\" } "
        "Name \"O\" ZWrite On SetTexture [_X] } "
        "OffscreenPass { TextureSize -5.5 } } }");
    ASSERT_NE(shader, nullptr);
    const SubShader& sub = *shader->GetSubShaders()[0];
    // Script passes need the script runtime, and are tested with it.
    ASSERT_EQ(sub.GetPassCount(), 5);
    EXPECT_EQ(sub.GetPass(0)->GetName(), "Plain");

    const GrabPass* grab = dynamic_cast<const GrabPass*>(sub.GetPass(1));
    ASSERT_NE(grab, nullptr);
    EXPECT_EQ(grab->m_TextureSize, 128);
    EXPECT_FLOAT_EQ(grab->m_TextureScale, 0.5f);
    EXPECT_TRUE(grab->m_BorderScale.IsVar());
    EXPECT_EQ(grab->m_TextureName, Property("_T"));
    EXPECT_EQ(grab->GetName(), "G");
    EXPECT_EQ(grab->GetTags().at("a"), "1");
    const GrabPass* scaled = dynamic_cast<const GrabPass*>(sub.GetPass(2));
    ASSERT_NE(scaled, nullptr);
    EXPECT_EQ(scaled->m_TextureSize, 0); // the scale drops the size
    EXPECT_FLOAT_EQ(scaled->m_TextureScale, 0.25f);
    EXPECT_FLOAT_EQ(scaled->m_BorderScale.ToFloat(), 2.0f);
    EXPECT_EQ(scaled->m_TextureName, Property("_GrabTexture"));

    const OffScreenPass* off = dynamic_cast<const OffScreenPass*>(sub.GetPass(3));
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(off->m_TextureSize, 2147483647); // held at the largest int
    EXPECT_TRUE(off->m_ClearColorBuffer);
    EXPECT_TRUE(off->m_ClearDepthBuffer);
    EXPECT_VEC4(off->m_ClearColor, 1.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(off->GetTags().at("B"), "2");
    EXPECT_EQ(off->GetName(), "O");
    EXPECT_EQ(off->m_ZWrite, 1);
    ASSERT_EQ(off->GetTexEnvs().size(), 1u);
    const OffScreenPass* plainOff = dynamic_cast<const OffScreenPass*>(sub.GetPass(4));
    ASSERT_NE(plainOff, nullptr);
    EXPECT_EQ(plainOff->m_TextureSize, -5);
    EXPECT_FALSE(plainOff->m_ClearColorBuffer);
    EXPECT_FALSE(plainOff->m_ClearDepthBuffer);

    // A pass reference to a shader that does not exist stays unresolved and drops its subshader.
    m_Log.Clear();
    std::unique_ptr<IntShader> used(ParseShader(
        "Shader \"U\" { SubShader { UsePass \"Other/Pass\" } SubShader { Pass { Cull Front } } }"));
    ASSERT_NE(used, nullptr);
    ASSERT_EQ(used->GetSubShaders().size(), 1u);
    EXPECT_EQ(PassOf(*used, 0, 0).m_Culling, 1);
}

TEST_F(ShaderConstructionTest, TagsReplaceWithinABlockButNotWhatAStateHas) {
    auto shader = Parse("Shader \"T\" { SubShader { Tags { \"Queue\" = \"Geometry\" queue = Overlay "
                        "\"RenderType\" = \"Opaque\" } Tags { \"QUEUE\" = \"Background\" } "
                        "Pass { Tags { \"LightMode\" = \"Vertex\" \"queue\" = \"Late\" } } } }");
    const SubShader& sub = *shader->GetSubShaders()[0];
    EXPECT_EQ(sub.GetTags().at("queue"), "Overlay");
    EXPECT_EQ(sub.GetTags().at("RenderType"), "Opaque");
    // The pass copied the subshader's tags before its own block was added.
    EXPECT_EQ(sub.GetPass(0)->GetTags().at("QUEUE"), "Overlay");
    EXPECT_EQ(sub.GetPass(0)->GetTags().at("lightmode"), "Vertex");
}

TEST_F(ShaderConstructionTest, BindChannels) {
    auto shader = Parse("Shader \"B\" { SubShader { BindChannels { Bind \"vertex\", vertex Bind "
                        "\"texcoord1\", texcoord0 Bind \"Color\", color } Pass { } } }");
    const ChannelAssigns& channels = PassOf(*shader, 0, 0).m_Channels;
    EXPECT_EQ(channels.GetSourceForTarget(kVertexCompVertex), kShaderChannelVertex);
    EXPECT_EQ(channels.GetSourceForTarget(kVertexCompTexCoord0), kShaderChannelTexCoord1);
    EXPECT_EQ(channels.GetSourceForTarget(kVertexCompColor), kShaderChannelColor);
}

TEST_F(ShaderConstructionTest, PropertyDeclarations) {
    auto shader = Parse(
        "Shader \"T\" { Properties { _MainTex (\"Base\", 2D) = \"white\" { TexGen SphereMap 3D } "
        "_Glow (\"Glow\", Range (0.01, 1)) = 0.7 _Color (\"Main\", Color) = (1, 0.5, 0.25) "
        "_V (\"V\", Vector) = (1,2,3,4) _FV (\"FV\", Float) = (5,6,7,8) _F (\"F\", Float) = 3 "
        "_S (\"S\", Static Float) = 9 _C (\"C\", Cube) = \"\" { } _L (\"L\", 2D) = \"black\" { LightmapMode } } "
        "SubShader { Pass { SetTexture [_MainTex] { combine texture * primary, texture } } } }");
    const PropertyInfoSheet& declared = *shader->GetDeclaredProperties();
    ASSERT_EQ(declared.GetProperties().size(), 8u);
    const PropertyInfo& tex = *declared.GetProperties()[0];
    EXPECT_EQ(tex.name, Property("_MainTex"));
    EXPECT_EQ(tex.description, "Base");
    EXPECT_EQ(tex.type, PropertyInfo::kTexture);
    EXPECT_EQ(tex.texEnv->declaredDimension, 2);
    EXPECT_EQ(tex.texEnv->textureDimension, 2); // the "3D" in the block has no lasting effect
    EXPECT_EQ(tex.texEnv->globalTextureName, Property("white"));
    EXPECT_EQ(tex.texEnv->texGen, 1);
    const PropertyInfo& glow = *declared.GetProperties()[1];
    EXPECT_EQ(glow.type, PropertyInfo::kRange);
    EXPECT_FLOAT_EQ(glow.values[0], 0.7f);
    EXPECT_FLOAT_EQ(glow.values[1], 0.01f);
    EXPECT_FLOAT_EQ(glow.values[2], 1.0f);
    const PropertyInfo& color = *declared.GetProperties()[2];
    EXPECT_EQ(color.type, PropertyInfo::kColor);
    EXPECT_FLOAT_EQ(color.values[2], 0.25f);
    EXPECT_FLOAT_EQ(color.values[3], 1.0f);
    EXPECT_EQ(declared.GetProperties()[3]->type, PropertyInfo::kVector);
    EXPECT_EQ(declared.GetProperties()[4]->type, PropertyInfo::kVector);
    EXPECT_FLOAT_EQ(declared.GetProperties()[4]->values[3], 8.0f);
    EXPECT_EQ(declared.GetProperties()[5]->type, PropertyInfo::kFloat);
    EXPECT_EQ(declared.GetProperties()[6]->texEnv->declaredDimension, 4);
    EXPECT_TRUE(declared.GetProperties()[7]->texEnv->lightmap);
    ASSERT_EQ(shader->GetStaticDeclaredProperties()->GetProperties().size(), 1u);
    EXPECT_EQ(shader->GetStaticDeclaredProperties()->GetProperties()[0]->name, Property("_S"));
    // The sheets made from them: the default sheet draws.
    EXPECT_EQ(shader->GetPropertySheet(), shader->GetDefaultProperties());
    EXPECT_FLOAT_EQ(*shader->GetDefaultProperties()->FindFloat(Property("_Glow")), 0.7f);
    EXPECT_FLOAT_EQ(*shader->GetStaticProperties()->FindFloat(Property("_S")), 9.0f);
    const Pass& pass = PassOf(*shader, 0, 0);
    EXPECT_EQ(pass.GetTexEnvs()[0].m_CombColor, 0x01010103u);
    EXPECT_EQ(pass.GetTexEnvs()[0].m_CombAlpha, 0x01050004u);
}

TEST_F(ShaderConstructionTest, TextureMatrixOptions) {
    auto shader = Parse("Shader \"M\" { Properties { _M (\"M\", 2D) = \"\" { Matrix { Scale (2,2,2) "
                        "Scale (3,3,3) Translate (1,2,3) } } _N (\"N\", 2D) = \"\" { Matrix [_Rot] } } "
                        "SubShader { Pass { } } }");
    const TexEnvProperty& m = *shader->GetDeclaredProperties()->GetProperties()[0]->texEnv;
    EXPECT_TRUE(m.explicitMatrix);
    const float expected[16] = {3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 3, 0, 1, 2, 3, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(m.matrix[i], expected[i]) << i;
    const TexEnvProperty& n = *shader->GetDeclaredProperties()->GetProperties()[1]->texEnv;
    EXPECT_EQ(n.matrixName, Property("_Rot"));
    EXPECT_TRUE(n.explicitMatrix);
}

TEST_F(ShaderConstructionTest, StageCombinerWords) {
    struct Case {
        const char* combine;
        UInt32 word;
    };
    const Case cases[] = {
        {"previous * texture", 0x01000101},       {"primary * texture Double", 0x02030101},
        {"texture", 0x01010000},                  {"One - texture * primary", 0x01090103},
        {"texture + - primary", 0x01010303},      {"texture Lerp(texture) previous", 0x01018100},
        {"texture * constant + primary", 0x0101A203},
        {"texture * constant + - primary", 0x0101C203},
        {"texture * constant - primary", 0x0101E203},
        {"texture Dot3 primary", 0x01010603},     {"Previous Alpha", 0x01040000},
        {"texture + primary Quad", 0x04010203},   {"texture - primary", 0x01010403},
        {"texture Dot3RGBA primary", 0x01010703}, {"One - constant Alpha", 0x010E0000},
    };
    for (const Case& c : cases) {
        std::unique_ptr<IntShader> shader(ParseShader(
            (std::string("Shader \"S\" { SubShader { Pass { SetTexture [_T] { combine ") + c.combine +
             " } } } Fallback Off }")
                .c_str()));
        // A word the device cannot express leaves the pass unsupported: no subshader is left.
        if (!shader) {
            EXPECT_TRUE(c.word == 0x0101E203 || c.word == 0x01010603 || c.word == 0x01010703)
                << c.combine;
            continue;
        }
        const TextureBinding& stage = PassOf(*shader, 0, 0).GetTexEnvs()[0];
        EXPECT_EQ(stage.m_CombColor, c.word) << c.combine;
        EXPECT_EQ(stage.m_CombAlpha, c.word) << c.combine;
    }
    // Both words the device cannot express make the pass unsupported.
    for (const char* combine : {"texture * constant - primary", "texture Dot3 primary"}) {
        std::unique_ptr<IntShader> shader(ParseShader(
            (std::string("Shader \"S\" { SubShader { Pass { SetTexture [_T] { combine ") + combine +
             " } } } Fallback Off }")
                .c_str()));
        EXPECT_EQ(shader, nullptr) << combine;
    }
}

TEST_F(ShaderConstructionTest, StageSettings) {
    auto shader = Parse("Shader \"S\" { SubShader { Pass { SetTexture [_A] SetTexture [_B] { "
                        "ConstantColor (0.5, 0.25, 0, 1) Matrix [_Rot] combine constant * previous } } } }");
    const Pass& pass = PassOf(*shader, 0, 0);
    ASSERT_EQ(pass.GetTexEnvs().size(), 2u);
    const TextureBinding& plain = pass.GetTexEnvs()[0];
    EXPECT_EQ(plain.m_TextureName, Property("_A"));
    EXPECT_EQ(plain.m_MatrixName.index, -1);
    EXPECT_EQ(plain.m_CombColor, 0x01010000u);
    EXPECT_EQ(plain.m_CombAlpha, 0x01050004u);
    const TextureBinding& set = pass.GetTexEnvs()[1];
    EXPECT_EQ(set.m_TextureName, Property("_B"));
    EXPECT_EQ(set.m_MatrixName, Property("_Rot"));
    EXPECT_VEC4(set.m_ConstantColor, 0.5f, 0.25f, 0.0f, 1.0f);
    EXPECT_EQ(set.m_CombColor, 0x01020100u);
}

TEST_F(ShaderConstructionTest, ProgramsWithSubProgramsAndBodies) {
    // Known program kinds build nothing on this device, silently: the pass is unsupported.
    m_Log.Clear();
    std::unique_ptr<IntShader> shader(ParseShader(
        "Shader \"P\" { SubShader { Pass { Program \"vp\" { SubProgram \"arb\" { Keywords { \"SPOT\" "
        "\"POINT\" } Bind \"vertex\", vertex Local 0, (1,2,3,4) Matrix 1, [_M] SetTexture [_T] { 2D } "
        "\"!!ARBvp1.0 body\" Local 2, [_V] } SubProgram { \"vs_1_1 x\" } } } } "
        "SubShader { Pass { } } }"));
    ASSERT_NE(shader, nullptr);
    EXPECT_FALSE(m_Log.Contains("Tintora error")) << m_Log.All();
    ASSERT_EQ(shader->GetPrograms().size(), 1u);
    const Program& program = *shader->GetPrograms()[0];
    EXPECT_FALSE(program.IsSupported());
    EXPECT_EQ(shader->GetSubShaders().size(), 1u);
}

} // namespace
