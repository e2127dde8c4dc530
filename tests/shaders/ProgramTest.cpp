// GPU program records and the choice of program variants by keyword.
#include "ShaderTestSupport.h"

#include "gfx/GpuProgram.h"
#include "shaders/ParseErrors.h"
#include "shaders/Program.h"
#include "shaders/TexEnv.h"
#include "shaders/ShaderKeywords.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Tintora;

// A program a device with programmable shading would make.
class TestGpuProgram : public GpuProgram {
public:
    // The type selects the stages the program serves. The optional counter is borrowed, so it must
    // outlive the program.
    explicit TestGpuProgram(int type, bool supported = true, int* applied = nullptr)
        : GpuProgram(type), m_Applied(applied) {
        SetNotSupported(!supported);
    }
    // Ignores the parameters and counts the call, which lets a test see that the program was
    // reached.
    void ApplyGpuProgram(const GpuProgramParameters&) override {
        if (m_Applied)
            ++*m_Applied;
    }

private:
    int* m_Applied;
};

// Returns a raw pointer that the tests hand to Program::AddSubProgram and never delete themselves.
SubProgram* Variant(int type, const std::vector<std::string>& keywordNames,
                    bool supported = true) {
    SubProgram* variant = new SubProgram;
    variant->SetGpuProgram(new TestGpuProgram(type, supported));
    variant->SetKeywords(keywordNames);
    return variant;
}

// Turns keywords on for a test and off again afterwards.
class KeywordsOn {
public:
    explicit KeywordsOn(const std::vector<std::string>& names) { Set(names); }
    ~KeywordsOn() { Set({}); }
    // Replaces the whole set: the old keywords go off before the new ones come on, so a name in
    // both ends up on, and an empty list turns off what this object enabled. Keywords are global,
    // which is why the destructor does the same.
    void Set(const std::vector<std::string>& names) {
        for (int index : m_On)
            keywords::Disable(index);
        m_On.clear();
        for (const std::string& name : names) {
            // The index is stored because Disable takes an index and not a name.
            m_On.push_back(keywords::Create(name));
            keywords::Enable(m_On.back());
        }
    }

private:
    std::vector<int> m_On;
};

// Returns copies, so the result stays valid when later errors are added to the list.
std::vector<ParseError> ErrorsWithText(const std::string& text) {
    std::vector<ParseError> out;
    for (const ParseError& error : GetParseErrors())
        if (error.message == text)
            out.push_back(error);
    return out;
}

TEST(GpuProgramTest, KnownKindsGiveNoProgramSilently) {
    const char* const kinds[] = {"!!ARBvp1.0", "3.0-!!ARBvp1.0", "!!ARBfp1.0", "3.0-!!ARBfp1.0",
                                 "!!GLSL",     "!!ATIfs1.0",     "vs_1_1",     "vs_2_0",
                                 "vs_3_0",     "ps_2_0",         "ps_3_0",     "!!TS1.0",
                                 "!!RC1.0"};
    testsupport::LogCapture log;
    SetParseErrorMarker();
    for (const char* kind : kinds) {
        GpuProgramParameters parameters;
        ChannelAssigns channels;
        // The kind is followed by a body unique to this test, so the text cannot match one that
        // another test has already sent through the cache.
        EXPECT_EQ(CreateGpuProgram(std::string(kind) + "\nKnownKindsTest body", parameters,
                                   channels),
                  nullptr)
            << kind;
    }
    EXPECT_FALSE(HasParseErrorsSinceMarker());
    EXPECT_EQ(log.All(), "");
}

TEST(GpuProgramTest, RefusedTextsReportEveryTimeAndAreCachedOnce) {
    GpuProgramParameters parameters;
    ChannelAssigns channels;
    // The counters are static and run on across tests, so only differences from these starting
    // values are compared.
    const int hits = GpuProgram::s_CacheHits, misses = GpuProgram::s_CacheMisses;

    testsupport::LogCapture log;
    EXPECT_EQ(CreateGpuProgram("!!error", parameters, channels), nullptr);
    EXPECT_TRUE(log.Contains("Shader had programs with errors, disabling subshader\n"));

    SetParseErrorMarker();
    EXPECT_EQ(CreateGpuProgram("", parameters, channels), nullptr);
    EXPECT_TRUE(HasParseErrorsSinceMarker());
    ASSERT_EQ(ErrorsWithText("Empty program string").size(), 1u);
    EXPECT_EQ(ErrorsWithText("Empty program string")[0].line, -1);

    const std::string text = "hello world, refused by RefusedTextsReportEveryTime";
    EXPECT_EQ(CreateGpuProgram(text, parameters, channels), nullptr);
    // The message quotes the first ten characters of the text, here "hello worl", and then adds
    // the dots.
    const std::vector<ParseError> errors = ErrorsWithText("Unrecognized program string: hello worl ...");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].line, -1);
    EXPECT_EQ(errors[0].kind, 0);
    // Three different texts so far, including the empty one, give three misses and no hit.
    EXPECT_EQ(GpuProgram::s_CacheMisses, misses + 3);
    EXPECT_EQ(GpuProgram::s_CacheHits, hits);

    // A second parse of the same texts (a reload) is refused as loudly as the first.
    SetParseErrorMarker();
    EXPECT_EQ(CreateGpuProgram(text, parameters, channels), nullptr);
    EXPECT_TRUE(HasParseErrorsSinceMarker());
    SetParseErrorMarker();
    EXPECT_EQ(CreateGpuProgram("", parameters, channels), nullptr);
    EXPECT_TRUE(HasParseErrorsSinceMarker());
    // Clears the first round's message, so the match below must come from the repeated call.
    log.Clear();
    EXPECT_EQ(CreateGpuProgram("!!error", parameters, channels), nullptr);
    EXPECT_TRUE(log.Contains("disabling subshader"));
    EXPECT_EQ(GpuProgram::s_CacheMisses, misses + 3);
    // The repeats are three hits and no further miss. A refusal found in the cache still reports,
    // but the error list keeps one entry per message.
    EXPECT_EQ(GpuProgram::s_CacheHits, hits + 3);
    EXPECT_EQ(ErrorsWithText("Unrecognized program string: hello worl ...").size(), 1u);
}

TEST(GpuProgramTest, ScaleAndOffsetParametersNameTheirTexture) {
    GpuProgramParameters parameters;
    vec4 value;
    // A parameter names a texture if it has four components and ends in _ST with something before
    // it. So _MainTex_ST gives _MainTex and A_ST gives A, while three components, a bare _ST, a
    // lower-case _st and _Color give -1.
    parameters.AddVectorParam(0, 4, "_MainTex_ST", value);
    parameters.AddVectorParam(1, 3, "_MainTex_ST", value);
    parameters.AddVectorParam(2, 4, "_ST", value);
    parameters.AddVectorParam(3, 4, "A_ST", value);
    parameters.AddVectorParam(4, 4, "_MainTex_st", value);
    parameters.AddVectorParam(5, 4, "_Color", value);
    const std::vector<GpuProgramParameters::VectorParameter>& v = parameters.GetVectorParams();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].textureProperty, Property("_MainTex").index);
    EXPECT_EQ(v[1].textureProperty, -1);
    EXPECT_EQ(v[2].textureProperty, -1);
    EXPECT_EQ(v[3].textureProperty, Property("A").index);
    EXPECT_EQ(v[4].textureProperty, -1);
    EXPECT_EQ(v[5].textureProperty, -1);
    EXPECT_EQ(v[5].index, 5);

    parameters.AddMatrixParam(2, Property("_Object2World"));
    parameters.AddTextureParam("_MainTex", kTexDim2D, 3);
    EXPECT_EQ(parameters.GetMatrixParams()[0].name, Property("_Object2World"));
    EXPECT_EQ(parameters.GetTextureParams()[0].name, Property("_MainTex"));
    EXPECT_EQ(parameters.GetTextureParams()[0].samplerIndex, 3);
}

TEST(GpuProgramTest, StageMasksOfEveryType) {
    // Indexed by type + 1, as the types start at -1. Bit 1 is the vertex stage and bit 2 the
    // fragment stage: type 0 gives 1, type 1 gives 2 and the combined type 3 gives 3. Types -1 and
    // 6 serve no stage.
    const int expected[] = {0, 1, 2, 2, 3, 1, 2, 0};
    for (int type = -1; type <= 6; ++type) {
        TestGpuProgram* program = new TestGpuProgram(type);
        EXPECT_EQ(program->GetShaderTypesMask(), expected[type + 1]) << type;
        EXPECT_EQ(program->GetImplType(), type);
        // A new program starts with one reference: Retain makes it two and the two Release calls
        // bring it to none, so it must not be used afterwards.
        program->Retain();
        program->Release();
        program->Release();
    }
    EXPECT_EQ(GpuProgram::s_NumTexturesApplied, 0);
}

TEST(ProgramTest, BestKeywordMatchWinsAndTiesGoToTheFirst) {
    Program program;
    program.AddSubProgram(Variant(0, {"SPOT"}));
    program.AddSubProgram(Variant(0, {"POINT", "SHADOWS_CUBE"}));
    const std::vector<SubProgram*> vertex = program.GetVertex();
    ASSERT_EQ(vertex.size(), 2u);
    EXPECT_TRUE(program.IsSupported());
    {
        KeywordsOn on({"POINT"});
        // POINT matches one keyword of the second variant and none of the first, so a partial
        // match is enough to win.
        EXPECT_EQ(program.GetSubProgram(kShaderVertex), vertex[1]);
        on.Set({});
        // With no keyword on, both variants score zero and the one added first is taken. With SPOT
        // and POINT on, each has one match and the result is the same.
        EXPECT_EQ(program.GetSubProgram(kShaderVertex), vertex[0]);
        on.Set({"SPOT", "POINT"});
        EXPECT_EQ(program.GetSubProgram(kShaderVertex), vertex[0]);
        EXPECT_EQ(program.GetSubProgram(kShaderFragment), nullptr);
    }
    // These values are not stages. Zero is a vertex program type in Variant but names no stage
    // here, so the two numberings must not be mixed.
    for (int type : {-1, 0, 3, 7})
        EXPECT_EQ(program.GetSubProgram(ShaderType(type)), nullptr) << type;

    // A combined variant is examined before the stage's own.
    Program mixed;
    mixed.AddSubProgram(Variant(0, {"SPOT"}));
    mixed.AddSubProgram(Variant(3, {"SPOT"}));
    mixed.AddSubProgram(Variant(1, {}));
    KeywordsOn on({"SPOT"});
    EXPECT_EQ(mixed.GetSubProgram(kShaderVertex), mixed.GetCombined()[0]);
    EXPECT_EQ(mixed.GetSubProgram(kShaderFragment), mixed.GetCombined()[0]);
    // The masks are combined across variants: 1 for vertex, 3 for combined and 2 for fragment give
    // 3.
    EXPECT_EQ(mixed.GetSupportedTypes(), 3);
    EXPECT_TRUE(mixed.IsSupported());
}

TEST(ProgramTest, AKeywordChangeEmptiesTheOtherStagesChoice) {
    Program program;
    program.AddSubProgram(Variant(0, {"POINT"}));
    program.AddSubProgram(Variant(0, {"SPOT"}));
    program.AddSubProgram(Variant(1, {"POINT"}));
    program.AddSubProgram(Variant(1, {"SPOT"}));
    KeywordsOn on({"POINT"});
    EXPECT_EQ(program.GetSubProgram(kShaderVertex), program.GetVertex()[0]);
    // The cached choice is read without a new lookup, so it reflects the GetSubProgram call just
    // before it.
    EXPECT_EQ(program.GetCachedSubProgram(kShaderVertex), program.GetVertex()[0]);
    EXPECT_EQ(program.GetSubProgram(kShaderFragment), program.GetFragment()[0]);
    // Looking up the fragment stage has emptied the vertex choice, although no keyword was
    // switched in between. Code that needs both stages must take each result from GetSubProgram
    // and not from the cache.
    EXPECT_EQ(program.GetCachedSubProgram(kShaderVertex), nullptr);
    on.Set({"SPOT"});
    EXPECT_EQ(program.GetSubProgram(kShaderVertex), program.GetVertex()[1]);
    EXPECT_EQ(program.GetCachedSubProgram(kShaderFragment), nullptr);
    EXPECT_EQ(program.GetSubProgram(kShaderFragment), program.GetFragment()[1]);
}

TEST(ProgramTest, UnusableVariantsOnlyCountAsOffered) {
    Program failed;
    SubProgram* noProgram = new SubProgram;
    // The text is refused, so the variant has no program; adding it is allowed but contributes to
    // neither mask.
    EXPECT_FALSE(noProgram->SetString("not a program: UnusableVariantsOnlyCountAsOffered"));
    failed.AddSubProgram(noProgram);
    EXPECT_EQ(failed.GetSupportedTypes(), 0);
    EXPECT_EQ(failed.GetAllTypes(), 0);
    EXPECT_FALSE(failed.IsSupported());

    Program partly;
    partly.AddSubProgram(Variant(0, {}));
    // An unsupported fragment program counts in the mask of offered types (1 | 2 = 3) but not in
    // the supported one (1). The masks differ, so the whole program is unsupported, and the
    // variant is missing from GetFragment.
    partly.AddSubProgram(Variant(1, {}, false));
    EXPECT_EQ(partly.GetSupportedTypes(), 1);
    EXPECT_EQ(partly.GetAllTypes(), 3);
    EXPECT_FALSE(partly.IsSupported());
    EXPECT_TRUE(partly.GetFragment().empty());

    Program none;
    // Type -1 has an empty mask. Both masks are then 0 and equal, yet a program that serves no
    // stage is not supported.
    none.AddSubProgram(Variant(-1, {}));
    EXPECT_EQ(none.GetAllTypes(), 0);
    EXPECT_FALSE(none.IsSupported());
}

TEST(ProgramTest, ShadowSupportFromCombinedAndFragmentVariants) {
    // Each inner list holds the keywords of one fragment variant, so the second case has two
    // variants with one keyword each; together they give 3, while SHADOWS_SCREEN alone gives 0.
    struct Case {
        std::vector<std::vector<std::string>> fragments;
        int expected;
    };
    const Case cases[] = {
        {{{"SHADOWS_SCREEN"}}, 0},
        {{{"SHADOWS_SCREEN"}, {"SHADOWS_NATIVE"}}, 3},
        {{{"SHADOWS_CUBE"}}, 4},
        {{{"SPOT"}}, 0},
    };
    for (const Case& c : cases) {
        Program program;
        for (const std::vector<std::string>& names : c.fragments)
            program.AddSubProgram(Variant(1, names));
        ChannelAssigns channels;
        program.CollectChannelsAndShadows(channels);
        EXPECT_EQ(program.GetSupportsShadows(), c.expected);
    }
    // Vertex variants take no part.
    Program vertexOnly;
    vertexOnly.AddSubProgram(Variant(0, {"SHADOWS_CUBE"}));
    // Calls the shadow step by itself, without collecting channels. SHADOWS_CUBE gave 4 on a
    // fragment variant and gives 0 here.
    vertexOnly.ComputeSupportsShadows();
    EXPECT_EQ(vertexOnly.GetSupportsShadows(), 0);
}

TEST(ProgramTest, ChannelsOfVariants) {
    shadertest::GlobalSheetsGuard guard;
    IntShader shader;
    // The current shader is how the collection below can find the texture generation modes that
    // are set on this shader's default sheet.
    currentShader = &shader;
    shader.GetDefaultProperties()->GetOrCreateTexEnvProperty(Property("_Sphere")).texEnv->SetTexGen(
        kTexGenSphereMap);
    shader.GetDefaultProperties()->GetOrCreateTexEnvProperty(Property("_Object")).texEnv->SetTexGen(
        kTexGenObject);

    Program fragmentOnly;
    SubProgram* fragment = Variant(1, {});
    // The last argument is the sampler index, which picks the texture coordinate the texture would
    // use: _Plain 0, _Sphere 1, _Object 2.
    fragment->GetParameters().AddTextureParam("_Plain", kTexDim2D, 0);
    fragment->GetParameters().AddTextureParam("_Sphere", kTexDim2D, 1);
    fragment->GetParameters().AddTextureParam("_Object", kTexDim2D, 2);
    // Textures past the eighth have no texture coordinate input.
    for (int i = 3; i < 12; ++i)
        fragment->GetParameters().AddTextureParam(("_Extra" + std::to_string(i)).c_str(),
                                                  kTexDim2D, i);
    fragmentOnly.AddSubProgram(fragment);
    SetParseErrorMarker();
    ChannelAssigns out;
    fragmentOnly.CollectFragmentChannels(out);
    EXPECT_FALSE(HasParseErrorsSinceMarker());
    // Sampler 0 takes the mesh's first coordinates. Sphere mapping computes its own from the
    // normal, so the normal is bound and coordinate 1 stays empty, as does coordinate 2 for object
    // mapping.
    EXPECT_EQ(out.GetSourceForTarget(kVertexCompTexCoord0), kShaderChannelTexCoord0);
    EXPECT_EQ(out.GetSourceForTarget(kVertexCompNormal), kShaderChannelNormal);
    EXPECT_EQ(out.GetSourceForTarget(VertexComponent(kVertexCompTexCoord0 + 1)),
              kShaderChannelNone);
    EXPECT_EQ(out.GetSourceForTarget(VertexComponent(kVertexCompTexCoord0 + 2)),
              kShaderChannelNone);
    // Samplers 3 to 7 are plain and use the first coordinates too. Coordinate 7 is the last one,
    // and the empty Attrib0 shows that samplers 8 to 11 did not spill into another component.
    EXPECT_EQ(out.GetSourceForTarget(kVertexCompTexCoord7), kShaderChannelTexCoord0);
    EXPECT_EQ(out.GetSourceForTarget(kVertexCompAttrib0), kShaderChannelNone);

    // A program with a vertex variant adds no fragment channels; its vertex bindings are
    // collected instead.
    Program withVertex;
    SubProgram* vertex = Variant(0, {});
    vertex->AddBinding(kShaderChannelTangent, VertexComponent(kVertexCompTexCoord0 + 3));
    withVertex.AddSubProgram(vertex);
    SubProgram* second = Variant(1, {});
    second->GetParameters().AddTextureParam("_Plain", kTexDim2D, 0);
    withVertex.AddSubProgram(second);
    ChannelAssigns none;
    withVertex.CollectFragmentChannels(none);
    // Checked before the next call, which fills the same object with the vertex variant's own
    // tangent binding.
    EXPECT_TRUE(none.IsEmpty());
    withVertex.CollectChannelsAndShadows(none);
    EXPECT_EQ(none.GetSourceForTarget(VertexComponent(kVertexCompTexCoord0 + 3)),
              kShaderChannelTangent);

    int applied = 0;
    SubProgram applying;
    applying.SetGpuProgram(new TestGpuProgram(0, true, &applied));
    applying.ApplySubProgram();
    EXPECT_EQ(applied, 1);
    SubProgram empty;
    // A variant with no program must accept being applied and do nothing; returning normally is
    // the whole check.
    empty.ApplySubProgram();
}

} // namespace
