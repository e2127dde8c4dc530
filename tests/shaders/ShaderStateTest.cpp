// The fixed-function state: what applying it sends, in order, values resolved through the
// current shader; the support test; copies.
#include "GfxDeviceFixture.h"
#include "ShaderTestSupport.h"

#include "gfx/GpuProgram.h"
#include "shaders/Program.h"
#include "shaders/ShaderState.h"
#include "shaders/Tintora.h"

#include <cmath>
#include <limits>

namespace {

using namespace Tintora;

// Builds shader states, applies them and compares the GX calls recorded and the device fields left
// behind. The fixture makes m_Shader the current shader, so a value bound to a property name is
// looked up on that shader's sheet at the moment the state is applied. Tests that apply more than
// once clear the recorded calls in between, and invalidate the device state where an untouched
// field has to be told from a written one. Other tests cover which blend factors and programs a
// state accepts, and what copying and resetting keep. Programs are allocated and deleted by the
// tests themselves, since a state keeps just a pointer.
class ShaderStateTest : public gfxtest::GfxDeviceTest {
protected:
    // The base set-up has to come first because the device is used here. Invalidating puts fields
    // such as matDiffuse and colorWriteMask to -1, and clearing last keeps the set-up's own calls
    // out of the counts.
    void SetUp() override {
        GfxDeviceTest::SetUp();
        m_Shader.SetName("X");
        currentShader = &m_Shader;
        Device().InvalidateState();
        ClearCalls();
    }
    void TearDown() override {
        // A test may end with a flag off, as the colour mask test does, so every flag bit is
        // turned on again for the next one.
        EnableControlFlags(~0);
        GfxDeviceTest::TearDown();
    }
    // Writes made through this reference are seen by the next apply, without touching the state
    // that names the property.
    PropertySheet& Sheet() { return *m_Shader.GetDefaultProperties(); }
    static std::vector<std::string> Functions() {
        std::vector<std::string> out;
        for (const std::string& call : Calls())
            out.push_back(call.substr(0, call.find('(')));
        return out;
    }

    // Declared before m_Shader, so it saves the old sheets and shader first and puts them back
    // last, after m_Shader is destroyed.
    shadertest::GlobalSheetsGuard m_Guard;
    IntShader m_Shader;
};

// Adds nothing to the base but a default constructor. That is enough to make a variant usable:
// HasProgram(1) turns true once such a program is added.
class VertexGpuProgram : public GpuProgram {
public:
    VertexGpuProgram() : GpuProgram(0) {}
};

// A program with one usable vertex variant.
Program* MakeVertexProgram() {
    // The caller deletes the program. The variant and its GPU program are handed over here and are
    // not deleted separately.
    Program* program = new Program;
    SubProgram* variant = new SubProgram;
    variant->SetGpuProgram(new VertexGpuProgram);
    // The binding gives the program a vertex input that can be seen arriving in the state's own
    // channels after AddProgram.
    variant->AddBinding(kShaderChannelNormal, kVertexCompNormal);
    program->AddSubProgram(variant);
    return program;
}

TEST_F(ShaderStateTest, DefaultStateSendsTheDefaultsInOrder) {
    ShaderState state;
    EXPECT_TRUE(state.ApplyShaderState());
    const std::vector<std::string> calls = Calls();
    // Stops the test on a wrong count, because the lines below index up to calls[7].
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[0].substr(0, 11), "GXSetFog(0,");
    // Depth compare on, function 3 (less or equal, the default m_ZTest), depth writes on.
    EXPECT_EQ(calls[1], "GXSetZMode(1, 3, 1)");
    EXPECT_EQ(calls[2], "GXSetZScaleOffset(1, 0)");
    EXPECT_EQ(calls[3], "GXSetColorUpdate(1)");
    EXPECT_EQ(calls[4], "GXSetAlphaUpdate(1)");
    // GX joins two alpha comparisons. The first is "always" (7), the second "never" (0), and they
    // are ORed (1), so the first one alone decides.
    EXPECT_EQ(calls[5], "GXSetAlphaCompare(7, 0, 1, 0, 0)");
    EXPECT_EQ(calls[6], "GXSetCullMode(2)");
    EXPECT_EQ(calls[7], "GXSetBlendMode(0, 1, 0, 3)");
    // No material was set; the constant colour was.
    EXPECT_EQ(State().matDiffuse[0], -1.0f);
    EXPECT_EQ(State().color[3], 1.0f);
    EXPECT_EQ(State().lighting, 0);
    EXPECT_EQ(State().colorMaterial, kColorMatDisabled);
}

TEST_F(ShaderStateTest, ControlFlagsSwitchFogAndColourMaskOff) {
    ShaderState state;
    DisableControlFlags(kControlFlagFog);
    // Only the fog call may disappear; the colour mask is still sent, which shows that the flags
    // work separately.
    state.ApplyShaderState();
    EXPECT_TRUE(CallsOf("GXSetFog").empty());
    EXPECT_EQ(CallsOf("GXSetColorUpdate").size(), 1u);
    EnableControlFlags(kControlFlagFog);
    DisableControlFlags(kControlFlagColorMask);
    // The mask with 3 drops the higher flag bits, which turning on ~0 also sets. Of the two lowest
    // only the fog bit is left.
    EXPECT_EQ(GetControlFlags() & 3, kControlFlagFog);
    // The first apply has already stored a colour mask. Without invalidating, the field would keep
    // that value and the check for -1 below would fail.
    Device().InvalidateState();
    ClearCalls();
    state.ApplyShaderState();
    EXPECT_EQ(CallsOf("GXSetFog").size(), 1u);
    EXPECT_TRUE(CallsOf("GXSetColorUpdate").empty());
    EXPECT_TRUE(CallsOf("GXSetAlphaUpdate").empty());
    EXPECT_EQ(State().colorWriteMask, -1);
}

TEST_F(ShaderStateTest, FogModeFromAPropertyValue) {
    struct Case {
        float value;
        int gxFog;
    };
    const Case cases[] = {
        {2.7f, GX_FOG_EXP},
        {1.0f, GX_FOG_LIN},
        {3.0f, GX_FOG_EXP2},
        {-0.5f, GX_FOG_NONE},
        {7.0f, GX_FOG_NONE},
        {-1.0f, GX_FOG_NONE},
        {std::numeric_limits<float>::quiet_NaN(), GX_FOG_NONE},
        {3.0e9f, GX_FOG_NONE},
    };
    ShaderState state;
    state.m_FogMode = -1;
    state.m_FogModeValue.SetVar("_FogModeValue");
    state.m_FogDensity.SetVal(0.5f);
    state.m_FogColor.set(1.0f, 0.0f, 0.0f, 1.0f);
    for (const Case& c : cases) {
        Sheet().SetFloat(Property("_FogModeValue"), c.value);
        // The last three cases all expect fog off and each must find a call after this clearing,
        // so an unchanged fog setting has to be sent again.
        ClearCalls();
        state.ApplyShaderState();
        const std::string fog = LastCallOf("GXSetFog");
        EXPECT_EQ(fog.substr(0, fog.find(',')), "GXSetFog(" + std::to_string(c.gxFog))
            << c.value;
    }
    // A literal fog mode value that is not set reads 0: fog off.
    ShaderState unset;
    unset.m_FogMode = -1;
    ClearCalls();
    unset.ApplyShaderState();
    EXPECT_EQ(LastCallOf("GXSetFog").substr(0, 11), "GXSetFog(0,");
}

TEST_F(ShaderStateTest, PropertyBoundValuesAreResolvedWhenApplied) {
    ShaderState state;
    state.m_AlphaTest = kFuncGreater;
    state.m_AlphaRef.SetVar("_Cutoff");
    // A name found on no sheet resolves to 0 in all four components, alpha included, although the
    // default colour has alpha 1.
    state.m_Color.SetVar("_NoSheetHasThisColor");
    state.m_OffsetUnits.SetVar("_Units");
    Sheet().SetFloat(Property("_Cutoff"), 0.5f);
    Sheet().SetFloat(Property("_Units"), 32768.0f);
    state.ApplyShaderState();
    // Half of 255 is 127.5 and arrives as 128. The 32768 offset units below arrive as a depth
    // offset of 1.
    EXPECT_EQ(LastCallOf("GXSetAlphaCompare"), "GXSetAlphaCompare(4, 128, 1, 0, 0)");
    EXPECT_EQ(LastCallOf("GXSetZScaleOffset"), "GXSetZScaleOffset(1, 1)");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(State().color[i], 0.0f);

    // The same state draws with whatever the sheets hold now.
    PropertySheet scene;
    scene.SetVector(Property("_NoSheetHasThisColor"), 0.25f, 0.5f, 0.75f, 1.0f);
    // The shader's own sheet lacks the colour, so the lookup has to go on to this global sheet.
    SetGlobalProperties(kGlobalSheet, &scene);
    Sheet().SetFloat(Property("_Cutoff"), 0.0f);
    state.ApplyShaderState();
    EXPECT_EQ(LastCallOf("GXSetAlphaCompare"), "GXSetAlphaCompare(4, 0, 1, 0, 0)");
    EXPECT_EQ(State().color[2], 0.75f);

    // A cleared reference is a literal again, with the bits it had.
    ShaderState literal;
    literal.m_AlphaTest = kFuncGreater;
    literal.m_AlphaRef.SetVal(0.25f);
    literal.m_AlphaRef.Clear();
    EXPECT_EQ(literal.m_AlphaRef.ToFloat(), 0.25f);
    // _Cutoff stands only on m_Shader's sheet. With no current shader that sheet is out of reach,
    // the global one lacks the name, and the result is 0.
    currentShader = nullptr;
    FloatVal reference;
    reference.SetVar("_Cutoff");
    EXPECT_EQ(reference.ToFloat(), 0.0f);
}

TEST_F(ShaderStateTest, MaterialColoursEachKeepTheirOwnValue) {
    ShaderState state;
    state.m_Lighting = true;
    state.m_Ambient.set(0.1f, 0.1f, 0.1f, 1.0f);
    state.m_Diffuse.SetVar("_Diffuse");
    // The four colours differ, so another one landing in the diffuse field would show.
    state.m_Specular.set(0.3f, 0.3f, 0.3f, 1.0f);
    state.m_Emission.set(0.4f, 0.4f, 0.4f, 1.0f);
    Sheet().SetVector(Property("_Diffuse"), 0.2f, 0.6f, 0.8f, 1.0f);
    state.ApplyShaderState();
    EXPECT_EQ(State().matDiffuse[0], 0.2f);
    EXPECT_EQ(State().matDiffuse[1], 0.6f);
    EXPECT_EQ(State().lighting, 1);

    // Lighting off: only a vertex program still sends the material.
    ShaderState unlit;
    unlit.m_Diffuse.set(0.5f, 0.5f, 0.5f, 1.0f);
    // Brings matDiffuse back to -1, since the lit state above has already written it.
    Device().InvalidateState();
    unlit.ApplyShaderState();
    EXPECT_EQ(State().matDiffuse[0], -1.0f);
    Program* program = MakeVertexProgram();
    unlit.AddProgram(program);
    EXPECT_TRUE(unlit.HasProgram(1));
    unlit.ApplyShaderState();
    EXPECT_EQ(State().matDiffuse[0], 0.5f);
    delete program;
}

TEST_F(ShaderStateTest, SupportFollowsBlendFactorsAndPrograms) {
    struct Case {
        int src, dst;
        bool supported;
    };
    const Case cases[] = {
        {kBlendOne, kBlendZero, true},
        {kBlendConstantColor, kBlendZero, false},
        {kBlendOneMinusConstantColor, kBlendZero, false},
        {kBlendOne, kBlendConstantAlpha, false},
        {kBlendOne, kBlendOneMinusConstantAlpha, false},
        {kBlendSrcColor, kBlendZero, true},
        {kBlendOneMinusSrcColor, kBlendZero, true},
        {kBlendOne, kBlendDstColor, true},
        {kBlendOne, kBlendOneMinusDstColor, true},
        {kBlendSrcAlpha, kBlendOneMinusSrcAlpha, true},
    };
    for (const Case& c : cases) {
        // A fresh state for each pair, so no factor is left over from the case before.
        ShaderState state;
        state.m_SrcBlend = BlendMode(c.src);
        state.m_DstBlend = BlendMode(c.dst);
        // GX has no constant blend colour, so a constant factor on either side is turned down. A
        // colour factor on its own side, such as source colour as source factor, is still reported
        // as supported.
        EXPECT_EQ(state.IsShaderStateSupported(), c.supported) << c.src << " " << c.dst;
    }

    // A program none of whose variants builds takes no slot and makes the state unsupported.
    Program failed;
    SubProgram* variant = new SubProgram;
    variant->SetString("!!ARBvp1.0 SupportFollowsBlendFactorsAndPrograms");
    failed.AddSubProgram(variant);
    ShaderState state;
    // A null program is accepted and changes nothing.
    state.AddProgram(nullptr);
    EXPECT_TRUE(state.IsShaderStateSupported());
    state.AddProgram(&failed);
    EXPECT_FALSE(state.IsShaderStateSupported());
    EXPECT_EQ(state.m_VertexProgram, nullptr);
    EXPECT_EQ(state.m_FragmentProgram, nullptr);
}

TEST_F(ShaderStateTest, ProgramsTagsChannelsAndCopies) {
    Program* program = MakeVertexProgram();
    ShaderState state;
    state.SetName("Named");
    state.GetTags()["Queue"] = "Transparent";
    TagMap more;
    more["QUEUE"] = "Geometry";
    more["LightMode"] = "Vertex";
    // Tag keys ignore case, and a tag already present wins: "QUEUE" meets "Queue" and leaves
    // "Transparent", so only "LightMode" is added and the size is 2.
    state.AddTags(more);
    EXPECT_EQ(state.GetTags().size(), 2u);
    EXPECT_EQ(state.GetTags()["queue"], "Transparent");

    // Mask value 1 asks for a vertex program and 2 for a fragment program; 3 needs both, and 0
    // asks for nothing and is true for every state.
    const bool expected[4] = {true, false, false, false};
    for (int mask = 0; mask < 4; ++mask)
        EXPECT_EQ(state.HasProgram(mask), expected[mask]) << mask;
    state.AddProgram(program);
    const bool withVertex[4] = {true, true, false, false};
    for (int mask = 0; mask < 4; ++mask)
        EXPECT_EQ(state.HasProgram(mask), withVertex[mask]) << mask;
    // AddProgram has merged the variant's normal binding into the state.
    EXPECT_EQ(state.GetChannels().GetSourceForTarget(kVertexCompNormal), kShaderChannelNormal);
    EXPECT_EQ(state.GetSupportsShadows(), 0);

    ChannelAssigns added;
    added.Bind(kShaderChannelColor, kVertexCompColor);
    state.AddChannels(added);
    ChannelAssigns collected;
    bool requiresRenderToTexture = false;
    state.CollectChannels(collected, requiresRenderToTexture);
    EXPECT_EQ(collected.GetSourceForTarget(kVertexCompColor), kShaderChannelColor);
    EXPECT_FALSE(requiresRenderToTexture);

    // Differs from the default, less or equal, so both the copy and the later Reset can be seen to
    // act on it.
    state.m_ZTest = kFuncAlways;
    ShaderState copy(state);
    EXPECT_EQ(copy.GetName(), "");
    EXPECT_EQ(copy.GetTags().size(), 2u);
    EXPECT_EQ(copy.m_ZTest, kFuncAlways);
    // The copy shares the pointer; the program itself is not duplicated.
    EXPECT_EQ(copy.m_VertexProgram, program);
    EXPECT_EQ(copy.GetChannels().GetSourceForTarget(kVertexCompColor), kShaderChannelColor);

    // Reset keeps name, tags and channels; the programs go.
    state.Reset();
    EXPECT_EQ(state.GetName(), "Named");
    EXPECT_EQ(state.GetTags().size(), 2u);
    EXPECT_EQ(state.m_VertexProgram, nullptr);
    EXPECT_EQ(state.m_ZTest, kFuncLEqual);
    EXPECT_EQ(state.GetChannels().GetSourceForTarget(kVertexCompColor), kShaderChannelColor);
    // Reset only dropped the state's pointer, so the program still has to be deleted here, once
    // for both states.
    delete program;
}

TEST_F(ShaderStateTest, NoProgramIsEverActive) {
    for (int type = -1; type <= 3; ++type)
        EXPECT_FALSE(Device().IsShaderActive(ShaderType(type))) << type;
}

} // namespace
