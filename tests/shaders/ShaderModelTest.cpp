// The parsed shader model and the shader-language core: linking (fallbacks, support, channels),
// pass options, references and clones, tags, applying a pass, the global sheet, the base state,
// the pending clean-up, the screen quad and the buffer clear.
#include "ShaderParseFixture.h"

#include "core/math/Color.h"
#include "shaders/IntShader.h"
#include "shaders/Pass.h"
#include "shaders/PropertySheet.h"
#include "shaders/ShaderState.h"
#include "shaders/SubShader.h"
#include "shaders/Tintora.h"
#include "shaders/TintoraParser.h"
#include "support/LogCapture.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace Tintora;

// Parses short shader texts and checks what linking leaves in the passes: option bits, tags,
// channel bindings and reference counts. Other tests then use the result, applying a pass or
// drawing and clearing through the recorded device calls. The fixture resets the base state before
// each of its tests and its Parse expects a shader, so a text that must fail goes to ParseShader
// directly. The tests of the core use no fixture; they work on globals such as the base state and
// the clean-up function, and have to put them back themselves.
class ShaderModelTest : public shadertest::ParseTest {};

// One tag list, spliced between the braces of Tags, with the exact option word it must give.
struct OptionsCase {
    const char* tags;
    UInt32 options;
    const char* logged; // an error logged, or null
};

TEST_F(ShaderModelTest, PassOptionsComeFromTheTags) {
    // The light mode number sits from bit 16 up: 1 without a tag, 2 for an unknown name. Each
    // LightTexCount digit n sets bit 24 + n, so "02" gives 1 << 24 and 4 << 24. Without that tag
    // all three bits are set (7 << 24), while an empty or invalid value sets none of them.
    const OptionsCase cases[] = {
        {"", (1u << 16) | (7u << 24), nullptr},
        {"\"LightMode\" = \"ShadowCaster\"", (10u << 16) | (7u << 24), nullptr},
        {"\"LIGHTMODE\" = \"pixelonly\"", (3u << 16) | (7u << 24), nullptr},
        {"\"LightMode\" = \"bogus\"", (2u << 16) | (7u << 24), "Invalid lightMode: bogus"},
        {"\"LightTexCount\" = \"02\"", (1u << 16) | (1u << 24) | (4u << 24), nullptr},
        {"\"LightTexCount\" = \"3\"", 1u << 16, "Invalid character in LightTexCount - must be 0, 1, or 2"},
        {"\"LightTexCount\" = \"\"", 1u << 16, nullptr},
        {"\"RequireOptions\" = \"SoftVegetation\"", (1u << 16) | 1u | (7u << 24), nullptr},
        {"\"RequireOptions\" = \"none\"", (1u << 16) | (7u << 24), nullptr},
    };
    for (const OptionsCase& c : cases) {
        // Cleared before the parse, so a case without an expected message fails if either the
        // parse or the option setup logs something.
        m_Log.Clear();
        auto shader = Parse(std::string("Shader \"O\" { SubShader { Pass { Tags { ") + c.tags + " } } } }");
        Pass& pass = *shader->GetSubShaders()[0]->GetPass(0);
        pass.SetupPassOptions();
        EXPECT_EQ(pass.GetPassOptions(), c.options) << c.tags;
        if (c.logged)
            EXPECT_TRUE(m_Log.Contains(c.logged)) << c.tags;
        else
            EXPECT_EQ(m_Log.All(), "") << c.tags;
    }
}

TEST_F(ShaderModelTest, PassesAreCountedReferencesAndClonesStartAfresh) {
    auto shader = Parse("Shader \"R\" { SubShader { Pass { Name \"N\" Tags { \"LightMode\" = \"Pixel\" } "
                        "Cull Front SetTexture [_T] } } }");
    Pass* pass = shader->GetSubShaders()[0]->GetPass(0);
    pass->SetupPassOptions();
    EXPECT_EQ(pass->GetRefCount(), 1);
    // Taking a second reference lets the Release below be tested without destroying the pass,
    // which the subshader still needs.
    pass->Ref();
    EXPECT_EQ(pass->GetRefCount(), 2);
    pass->Release(); // still held by the subshader
    EXPECT_EQ(pass->GetRefCount(), 1);

    // The clone arrives with a count of 1 that belongs to the caller, so the Release at the end is
    // what frees it.
    Pass* clone = pass->Clone();
    // The source had its options set up, but the clone starts at 0 although it keeps the tags.
    // SetupPassOptions has to run on it again before its options mean anything.
    EXPECT_EQ(clone->GetPassOptions(), 0u);
    EXPECT_EQ(clone->GetName(), "");
    EXPECT_EQ(clone->m_Culling, 1);
    // Tag keys are stored in upper case, which is how lookups ignore case; the value keeps its
    // spelling.
    EXPECT_EQ(clone->GetTags().at("LIGHTMODE"), "Pixel");
    EXPECT_EQ(clone->GetTexEnvs().size(), 1u);
    EXPECT_FALSE(clone->GetCombiners().IsValid());
    EXPECT_EQ(clone->GetRefCount(), 1);
    clone->Release();
}

TEST_F(ShaderModelTest, TagsOfTheFirstSubshaderOrTheFirstThatHasThem) {
    auto shader = Parse("Shader \"T\" { SubShader { Tags { \"A\" = \"1\" } Pass { } } "
                        "SubShader { Tags { \"a\" = \"2\" \"B\" = \"3\" } Pass { } } }");
    // With true only the first subshader is asked: "B" stands in the second, so the default comes
    // back. With false the search goes on to the first subshader that has the tag.
    EXPECT_EQ(shader->GetTag("a", true, "none"), "1");
    EXPECT_EQ(shader->GetTag("B", true, "none"), "none");
    EXPECT_EQ(shader->GetTag("b", false, "none"), "3");
    EXPECT_EQ(shader->GetTag("C", false, "none"), "none");
}

TEST_F(ShaderModelTest, LinkCollectsDefaultChannels) {
    // The stages are numbered in SetTexture order: _A 0, _S 1, _O 2, _B 3. _S and _O generate
    // their coordinates, so stages 1 and 2 must stay unbound. Lighting brings in the normal and
    // ColorMaterial the vertex colour.
    auto shader = Parse(
        "Shader \"C\" { Properties { _S (\"S\", 2D) = \"\" { TexGen SphereMap } _O (\"O\", 2D) = \"\" { "
        "TexGen ObjectLinear } } SubShader { Pass { Lighting On ColorMaterial Diffuse SetTexture [_A] "
        "SetTexture [_S] SetTexture [_O] SetTexture [_B] } } }");
    const ChannelAssigns& pass = shader->GetSubShaders()[0]->GetPass(0)->m_Channels;
    EXPECT_EQ(pass.GetSourceForTarget(kVertexCompVertex), kShaderChannelVertex);
    EXPECT_EQ(pass.GetSourceForTarget(kVertexCompNormal), kShaderChannelNormal);
    EXPECT_EQ(pass.GetSourceForTarget(kVertexCompColor), kShaderChannelColor);
    EXPECT_EQ(pass.GetSourceForTarget(VertexComponent(kVertexCompTexCoord0 + 0)), kShaderChannelTexCoord0);
    EXPECT_EQ(pass.GetSourceForTarget(VertexComponent(kVertexCompTexCoord0 + 1)), kShaderChannelNone);
    EXPECT_EQ(pass.GetSourceForTarget(VertexComponent(kVertexCompTexCoord0 + 2)), kShaderChannelNone);
    EXPECT_EQ(pass.GetSourceForTarget(VertexComponent(kVertexCompTexCoord0 + 3)), kShaderChannelTexCoord0);
    // Merged up into the subshader.
    EXPECT_EQ(shader->GetSubShaders()[0]->GetChannels().GetTargetMap(), pass.GetTargetMap());

    // An unlit pass without colour material binds only the position.
    auto plain = Parse("Shader \"P\" { SubShader { Pass { } } }");
    // The target map has one bit for each bound component, so equality also proves that nothing
    // else is bound.
    EXPECT_EQ(plain->GetSubShaders()[0]->GetPass(0)->m_Channels.GetTargetMap(), 1u << kVertexCompVertex);
}

TEST_F(ShaderModelTest, ABoundGenericTexCoordExpandsToTheStagesWithoutGeneration) {
    // The explicit binding feeds texcoord1 to the generic target. Linking replaces that target
    // with the single stages that need coordinates: stage 0 takes texcoord1, while stage 1
    // generates its own through CubeNormal.
    auto shader = Parse(
        "Shader \"C\" { Properties { _A (\"A\", 2D) = \"\" { } _S (\"S\", 2D) = \"\" { TexGen CubeNormal } } "
        "SubShader { Pass { BindChannels { Bind \"vertex\", vertex Bind \"texcoord1\", texcoord } "
        "SetTexture [_A] SetTexture [_S] SetTexture [_Unknown] } } }");
    const ChannelAssigns& pass = shader->GetSubShaders()[0]->GetPass(0)->m_Channels;
    EXPECT_EQ(pass.GetSourceForTarget(kVertexCompTexCoord), kShaderChannelNone);
    EXPECT_EQ(pass.GetSourceForTarget(kVertexCompTexCoord0), kShaderChannelTexCoord1);
    EXPECT_EQ(pass.GetSourceForTarget(VertexComponent(kVertexCompTexCoord0 + 1)), kShaderChannelNone);
    // Only the drawing sheet's stages count.
    EXPECT_EQ(pass.GetSourceForTarget(VertexComponent(kVertexCompTexCoord0 + 2)), kShaderChannelNone);
}

TEST_F(ShaderModelTest, StagesPastTheEighthTakeNoTextureCoordinates) {
    std::string stages;
    for (int i = 0; i < 9; ++i)
        stages.append("SetTexture [_T").append(std::to_string(i)).append("] ");
    // ParseShader is called directly because the fixture's Parse would report the null result as a
    // failure.
    std::unique_ptr<IntShader> shader(ParseShader(
        ("Shader \"Nine\" { SubShader { Pass { " + stages + "} } Fallback Off }").c_str()));
    // Nine stages are more than the device's units: nothing runs, and nothing was bound to the
    // generic attributes on the way.
    EXPECT_EQ(shader, nullptr);
}

TEST_F(ShaderModelTest, ApplyingAPassSendsItsStateAndMakesItCurrent) {
    auto shader = Parse("Shader \"A\" { SubShader { Pass { Cull Front ZTest Greater Blend One One } } }");
    Pass* pass = shader->GetSubShaders()[0]->GetPass(0);
    currentShader = shader.get();
    // Forgets the calls made so far, so the ones found below come from ApplyPass.
    ClearCalls();
    EXPECT_TRUE(pass->ApplyPass());
    EXPECT_EQ(currentPass, pass);
    EXPECT_FALSE(CallsOf("GXSetCullMode").empty());
    EXPECT_FALSE(CallsOf("GXSetBlendMode").empty());
    // Destroying the shader destroys its passes too. currentPass is a plain pointer and would
    // dangle if the pass did not clear it.
    shader.reset();
    EXPECT_EQ(currentPass, nullptr); // the destroyed pass is no longer current
}

TEST(TintoraCoreTest, GlobalSheetZeroHoldsTheBuiltInValues) {
    InitTintora();
    PropertySheet* sheet = GetGlobalProperties(kGlobalSheet);
    ASSERT_NE(sheet, nullptr);
    // A second initialisation must keep the existing sheet, or pointers to it that were fetched
    // earlier would go stale.
    InitTintora();
    EXPECT_EQ(GetGlobalProperties(kGlobalSheet), sheet);

    // Copies the float's bytes into an integer, so the constants are compared to the last bit and
    // a rounding difference shows.
    auto bits = [](float f) {
        UInt32 u;
        memcpy(&u, &f, 4);
        return u;
    };
    const float* encode = sheet->FindColor(Property("_RGBAEncodeDot"))->GetPtr();
    const UInt32 encodeBits[4] = {0x3F800000, 0x437F0000, 0x477E0100, 0x4D192470};
    const float* decode = sheet->FindColor(Property("_RGBADecodeDot"))->GetPtr();
    const UInt32 decodeBits[4] = {0x3F800000, 0x3B808081, 0x37810182, 0x31D5F88C};
    const float* bias = sheet->FindColor(Property("_RGBAEncodeBias"))->GetPtr();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bits(encode[i]), encodeBits[i]) << i;
        EXPECT_EQ(bits(decode[i]), decodeBits[i]) << i;
        EXPECT_EQ(bias[i], 0.0f);
    }
    const char* rows[] = {"_Object2World_0", "_Object2World_3", "_World2Object_0", "_World2Object_3",
                          "_SceneAmbient", "_MultiModelAmbient", "_PPLAmbient", "_ModelAmbient",
                          "_MultiAmbient", "_AddFog", "_MultiplyFog", "_ObjectSpaceCameraPos"};
    // These rows all start as 1 in x and 0 in y and w, even the _3 rows, so they are not the rows
    // of an identity matrix.
    for (const char* name : rows) {
        const Vector4f* v = sheet->FindColor(Property(name));
        ASSERT_NE(v, nullptr) << name;
        EXPECT_EQ(v->x, 1.0f) << name;
        EXPECT_EQ(v->y, 0.0f) << name;
        EXPECT_EQ(v->w, 0.0f) << name;
    }
    EXPECT_NE(sheet->GetMatrix(Property("_Object2World")), nullptr);
    EXPECT_NE(sheet->GetMatrix(Property("_World2Object")), nullptr);
    EXPECT_EQ(GetCurrentLightmapTexture(), 0);
}

TEST(TintoraCoreTest, TheBaseStateIsACopyWithoutChannels) {
    ShaderState state;
    state.m_Culling = kCullFront;
    state.m_Channels.Bind(kShaderChannelVertex, kVertexCompVertex);
    // The state is a local variable, so the base state must be a copy that outlives it. The copy
    // keeps the culling but drops the channel binding made above.
    SetBaseState(&state);
    ASSERT_NE(baseState, &state);
    EXPECT_EQ(baseState->m_Culling, kCullFront);
    EXPECT_TRUE(baseState->m_Channels.IsEmpty());
    // Null brings back the default state. It also keeps this test's front culling from leaking
    // into later tests through the global.
    SetBaseState(nullptr);
    EXPECT_EQ(baseState->m_Culling, kCullBack);
}

// The clean-up hook is a plain function pointer that carries no data, so the count lives at file
// scope.
int s_Cleanups = 0;
void CountCleanup() { ++s_Cleanups; }

TEST(TintoraCoreTest, APendingCleanupRunsOnce) {
    s_Cleanups = 0;
    CleanupAfterShader();
    EXPECT_EQ(s_Cleanups, 0);
    g_CleanupFunction = CountCleanup;
    // The first call runs the function and clears the pointer; the second finds it null and does
    // nothing.
    CleanupAfterShader();
    CleanupAfterShader();
    EXPECT_EQ(s_Cleanups, 1);
    EXPECT_EQ(g_CleanupFunction, nullptr);
}

TEST_F(ShaderModelTest, TheScreenQuadLiesJustInsideTheGivenDepth) {
    ClearCalls();
    DrawQuad(-1.0f, -2.0f, 3.0f, 4.0f, 1.0f, ColorRGBAf(1.0f, 0.5f, 0.25f, 1.0f));
    std::vector<sdk_gx_draw> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].n, 4u);
    // The corners go round the rectangle from the first point, changing x before y, and the
    // texture coordinates follow the same path from 0 to 1.
    const float corners[4][2] = {{-1, -2}, {3, -2}, {3, 4}, {-1, 4}};
    const float tex[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        const sdk_gx_vertex& v = draws[0].v[i];
        EXPECT_EQ(v.pos[0], corners[i][0]) << i;
        EXPECT_EQ(v.pos[1], corners[i][1]) << i;
        // The bits are 17 steps of 2^-24 below 1.0, so a depth of 1 is drawn about 0.000001
        // nearer.
        EXPECT_EQ(Bits(v.pos[2]), 0x3F7FFFEFu) << i;
        EXPECT_EQ(v.tex[0][0], tex[i][0]) << i;
        EXPECT_EQ(v.tex[0][1], tex[i][1]) << i;
    }
}

TEST_F(ShaderModelTest, ClearBuffersTakesTheDeviceClear) {
    int before = 0;
    // The current frame may already hold copies, so the count before the clear is the base for the
    // comparison. Both queries name the current frame, so the clear must not advance it in
    // between.
    sdkctl_gx_copies(sdkctl_vi_frame_count(), &before);
    ClearBuffers(true, true, ColorRGBAf(0.0f, 0.5f, 0.0f, 1.0f), 1.0f);
    int after = 0;
    const sdk_gx_copy* copies = sdkctl_gx_copies(sdkctl_vi_frame_count(), &after);
    // Fatal on failure, because the lines below index the last record.
    ASSERT_EQ(after, before + 1);
    EXPECT_EQ(copies[after - 1].kind, SDK_GX_COPY_DISP);
    EXPECT_EQ(copies[after - 1].clear, 1);
    EXPECT_TRUE(State().clearColorRequested);
    EXPECT_TRUE(State().clearDepthRequested);
}

} // namespace
