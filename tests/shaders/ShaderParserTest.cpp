// The parser driver: syntax errors with their lines, texts that parse but leave nothing to run,
// sub-programs for other renderers, re-entrance, and the state it leaves for the next parse.
#include "ShaderParseFixture.h"

#include "shaders/IntShader.h"
#include "shaders/ParseErrors.h"
#include "shaders/Pass.h"
#include "shaders/Shader.h"
#include "shaders/ShaderState.h"
#include "shaders/SubShader.h"
#include "shaders/Tintora.h"
#include "shaders/TintoraParser.h"
#include "support/LogCapture.h"

#include <memory>
#include <string>

namespace {

using namespace Tintora;

// Feeds texts to the parser and judges it by three traces: the returned shader, the captured log
// and the list of stored errors. Failing texts must return null, report their message and unwind
// the state stack, whether they break in the grammar or only when nothing is left to run. Several
// tests parse twice, a broken text and then a good one, since scanner state, skip flag and stacks
// must not carry over. The last ones cover deep nesting, a parse started from a log hook and the
// name kept after linking.
class ShaderParserTest : public shadertest::ParseTest {
protected:
    // The shader of the text, or null (no expectation).
    static std::unique_ptr<IntShader> Parse(const std::string& text) {
        // Hides the fixture's Parse, which treats null as a failure; here null is often the
        // expected result. The caller owns the shader.
        return std::unique_ptr<IntShader>(ParseShader(text.c_str()));
    }
    // The number of stored errors with that message.
    static int Stored(const std::string& message) {
        // Compares whole messages, without the "Tintora error: " prefix that the log adds.
        int n = 0;
        for (const ParseError& e : GetParseErrors())
            n += e.message == message;
        return n;
    }
    // Counts log entries that contain the text; an entry that holds it twice still counts once.
    int Logged(const std::string& text) const {
        int n = 0;
        for (const auto& entry : m_Log.Entries())
            n += entry.text.find(text) != std::string::npos;
        return n;
    }
};

std::string InPass(const std::string& commands) {
    return "Shader \"Z\" { SubShader { Pass { " + commands + " } } }";
}

struct ErrorCase {
    std::string text;
    std::string message; // logged after "Tintora error: "
};

TEST_F(ShaderParserTest, SyntaxErrorsNameTheShaderTheLexemeAndTheLine) {
    const ErrorCase cases[] = {
        {"Shader \"A\" {\nSubShader {\n}\n}", "Syntax error in A: } at line 3"},
        {"Shader \"A\" {\n#line 40\nSubShader {\n}\n}", "Syntax error in A: } at line 41"},
        {"Shader \"A\" {\r\n#line 40\r\nSubShader {\r\n}\r\n}", "Syntax error in A: } at line 42"},
        {"Shader \"A\" {\n\rSubShader {\n\r}\n\r}", "Syntax error in A: } at line 3"},
        {"Shader \"A\" { SubShader { Pass { } }", "Syntax error in A:  at line 1"},
        {"Shader x { }", "Syntax error in : x at line 1"},
        {InPass("ZTest Off"), "Syntax error in Z: Off at line 1"},
        {InPass("AlphaTest Always 0.5"), "Syntax error in Z: Always at line 1"},
        {InPass("Offset +1, 1"), "Syntax error in Z: + at line 1"},
        {InPass("LOD 4D"), "Syntax error in Z: D at line 1"},
        {InPass("LOD 1e5"), "Syntax error in Z: e5 at line 1"},
        {InPass("SetTexture [a b]"), "Syntax error in Z: [ at line 1"},
        {InPass("SetTexture [_T] { combine Previous  Alpha }"), "Syntax error in Z: Alpha at line 1"},
        // The texture state entered at "2D" lasts until the next "}": "Color" is a word there.
        {"Shader \"Z\" { Properties { _MainTex (\"Base\", 2D) = \"white\" _Color (\"Main Color\", "
         "Color) = (1,1,1,1) } SubShader { Pass { } } }",
         "Syntax error in Z: Color at line 1"},
        {"Shader \"S\" { SubShader { ScriptPass { } } }",
         "Syntax error in S: No ScriptName given in ScriptPass at line 1"},
        {"Shader \"S\" {\nSubShader {\nScriptPass {\n\nName \"n\" } } }",
         "Syntax error in S: No ScriptName given in ScriptPass at line 5"},
        {"Shader \"B\" { SubShader { BindChannels { Bind \"normal\", color } Pass { } } }",
         "Invalid channel binding (NORMAL to 2)"},
    };
    for (const ErrorCase& c : cases) {
        m_Log.Clear();
        EXPECT_EQ(Parse(c.text), nullptr) << c.text;
        EXPECT_EQ(Logged("Tintora error: " + c.message), 1) << c.text << "\n" << m_Log.All();
        // The first and fourth cases give the same message, yet one stored entry is expected each
        // time: a repeated error does not add a second.
        EXPECT_EQ(Stored(c.message), 1) << c.text;
        // Category, subshader and pass states pushed before the error must be popped even though
        // their closing braces were never reached.
        EXPECT_EQ(GetParserStateStackDepth(), 0);
    }
}

TEST_F(ShaderParserTest, TextsThatParseButLeaveNothingToRun) {
    // In H the first pass could run alone, but an unsupported pass with the Vertex light mode
    // takes the whole subshader down. Compare the shadow caster test below, where the subshader
    // survives.
    const ErrorCase cases[] = {
        {"Shader \"E\" { }", "Shader 'E': no subshaders can run on this graphics card"},
        {"Program \"p\" { \"!!ARBfp1.0\" }", "Shader '': no subshaders can run on this graphics card"},
        {"Shader \"P\" { SubShader { Pass { Program \"\" { SubProgram \"d3d9\" { \"garbage one\" } } } } }",
         "Shader 'P': no subshaders can run on this graphics card"},
        {"Shader \"G\" { SubShader { Pass { Blend ConstantColor Zero } } Fallback \"Nope\" }",
         "Shader 'G': no subshaders can run on this graphics card"},
        {"Shader \"H\" { SubShader { Pass { } Pass { Tags { \"LightMode\" = \"Vertex\" } Blend "
         "ConstantColor Zero } } }",
         "Shader 'H': no subshaders can run on this graphics card"},
    };
    for (const ErrorCase& c : cases) {
        m_Log.Clear();
        EXPECT_EQ(Parse(c.text), nullptr) << c.text;
        EXPECT_EQ(Logged("Tintora error: " + c.message), 1) << c.text << "\n" << m_Log.All();
        // The d3d9 body in P is skipped unread, so its garbage must not be reported.
        EXPECT_EQ(Logged("Unrecognized program string"), 0);
        // G alone names a fallback, so it also logs that the fallback was not found, before giving
        // up.
        if (c.message.find("'G'") != std::string::npos) {
            EXPECT_EQ(Logged("fallback shader 'Nope' not found"), 1);
            EXPECT_TRUE(m_Log.Contains("Shader 'G': fallback shader 'Nope' not found\n"));
        }
        bool found = false;
        // The list can hold errors from other parses, so the entry is looked up by its message.
        // This failure belongs to no place in the text, hence line -1.
        for (const ParseError& e : GetParseErrors())
            if (e.message == c.message) {
                found = true;
                EXPECT_EQ(e.line, -1);
                EXPECT_EQ(e.kind, 6);
            }
        EXPECT_TRUE(found) << c.text;
    }

    // "Fallback Off" keeps the message back; the result is still null.
    m_Log.Clear();
    EXPECT_EQ(Parse("Shader \"E\" { Fallback Off }"), nullptr);
    EXPECT_EQ(m_Log.All(), "");
}

TEST_F(ShaderParserTest, AProgramAloneChangesNoBaseState) {
    // Both the pointer and the contents are checked, since a program outside any shader could
    // either replace the base state or write into it.
    ShaderState* base = baseState;
    EXPECT_EQ(Parse("Program \"p\" { \"!!ARBfp1.0\" }"), nullptr);
    EXPECT_EQ(baseState, base);
    EXPECT_FALSE(baseState->m_UnsupportedProgram);
    EXPECT_EQ(baseState->m_FragmentProgram, nullptr);
    EXPECT_NE(Parse("Shader \"OK\" { SubShader { Pass { } } }"), nullptr);
}

TEST_F(ShaderParserTest, SubProgramsForOtherRenderersAreSkippedUnnamedOnesKept) {
    // The garbage serves as a probe: a body that is read reports it, a skipped one stays silent.
    // The null result cannot tell the two apart, as neither kind leaves a subshader to run. The
    // message quotes the first ten characters, so "garbage two" shows as "garbage tw".
    const char* kept[] = {
        "Shader \"P\" { SubShader { Pass { Program \"\" { SubProgram \"gles\" { \"garbage two\" } } } } }",
        "Shader \"P\" { SubShader { Pass { Program \"\" { SubProgram { \"garbage two\" } } } } }",
        "Shader \"P\" { SubShader { Pass { Program \"\" { \"garbage two\" } } } }",
    };
    for (const char* text : kept) {
        m_Log.Clear();
        EXPECT_EQ(Parse(text), nullptr);
        EXPECT_TRUE(m_Log.Contains("Tintora error: Unrecognized program string: garbage tw ..."))
            << text << "\n" << m_Log.All();
    }
    // The last two names show that the renderer name is matched anywhere inside the sub-program's
    // name, not only as a whole.
    const char* skipped[] = {"d3d9", "opengl", "my_d3d9_variant", "xopengly"};
    for (const char* name : skipped) {
        m_Log.Clear();
        std::string text = std::string("Shader \"P\" { SubShader { Pass { Program \"\" { SubProgram \"") +
                           name + "\" { \"garbage three\" Keywords { \"A\" } } } } } }";
        EXPECT_EQ(Parse(text), nullptr);
        EXPECT_FALSE(m_Log.Contains("Unrecognized program string")) << name;
    }
}

TEST_F(ShaderParserTest, AProgramWithErrorsDisablesItsSubshaderOnly) {
    // Holds back what is printed to the standard output during this parse. The matching
    // GetCapturedStdout ends the capture and its text is dropped.
    testing::internal::CaptureStdout();
    auto shader = Parse("Shader \"R\" { SubShader { Pass { Program \"\" { \"!!error\" } } } "
                        "SubShader { Pass { Cull Front } } }");
    testing::internal::GetCapturedStdout();
    ASSERT_NE(shader, nullptr);
    EXPECT_TRUE(m_Log.Contains("Shader had programs with errors, disabling subshader"));
    EXPECT_FALSE(m_Log.Contains("Tintora error"));
    // The failed subshader is removed from the list, so the second one moves to index 0 and its
    // Cull Front is what the next check reads.
    ASSERT_EQ(shader->GetSubShaders().size(), 1u);
    EXPECT_EQ(shader->GetSubShaders()[0]->GetPass(0)->m_Culling, 1);
}

TEST_F(ShaderParserTest, UnsupportedShadowPassesDoNotCountAgainstTheirSubshader) {
    auto shader = Parse("Shader \"H\" { SubShader { Pass { } Pass { Tags { \"LightMode\" = "
                        "\"shadowcaster\" } Blend ConstantColor Zero } } }");
    ASSERT_NE(shader, nullptr);
    // The unsupported pass stays in the list and still counts, so code that walks the passes will
    // meet it.
    EXPECT_EQ(shader->GetSubShaders()[0]->GetPassCount(), 2);
}

TEST_F(ShaderParserTest, AnUnclosedCommentIsReportedByScannerAndParserAndStoredOnce) {
    const std::string message = "Syntax error in C:  at line 1";
    // Stored errors can outlast a parse, for instance when the tests are repeated in one process,
    // so the count is taken first. From 0 it must grow to 1 in spite of two log messages;
    // otherwise it must not change.
    const int before = Stored(message);
    EXPECT_EQ(Parse("Shader \"C\" { /* never closed"), nullptr);
    EXPECT_EQ(Logged("Tintora error: " + message), 2) << m_Log.All();
    EXPECT_EQ(Stored(message), before == 0 ? 1 : before);
    // The next parse starts in the default state.
    EXPECT_NE(Parse("Shader \"Hidden/BlitCopy\" { SubShader { Pass { ZTest Always } } }"), nullptr);
}

TEST_F(ShaderParserTest, AParseEndingInsideATextureBlockLeavesTheNextInTheDefaultState) {
    // The text ends after the brace that opens the texture block, so no closing brace takes the
    // scanner out of its texture state. If that state survived, keywords in the next text could be
    // read as plain words.
    EXPECT_EQ(Parse("Shader \"Q\" { SubShader { Pass { SetTexture [_X] {"), nullptr);
    EXPECT_TRUE(m_Log.Contains("Syntax error in Q:  at line 1"));
    auto shader = Parse("Shader \"Hidden/BlitCopy\" { SubShader { Pass { ZTest Always Cull Off "
                        "ZWrite Off SetTexture [_CopyTex] { combine texture } } } }");
    EXPECT_NE(shader, nullptr);
}

TEST_F(ShaderParserTest, ASubProgramCutShortDoesNotSkipTheNextText) {
    // The d3d9 name turns skipping on, and the text ends before the brace that would turn it off.
    EXPECT_EQ(Parse("Shader \"P\" { SubShader { Pass { Program \"\" { SubProgram \"d3d9\" { "), nullptr);
    m_Log.Clear();
    // Had the skip flag survived, this body would be skipped and make no message.
    EXPECT_EQ(Parse("Shader \"P\" { SubShader { Pass { Program \"\" { \"garbage four\" } } } }"), nullptr);
    EXPECT_TRUE(m_Log.Contains("Unrecognized program string: garbage fo ..."));
}

TEST_F(ShaderParserTest, StacksGrowForDeepNestingAndStopCleanlyWhenExhausted) {
    // Builds one line of text with the given number of nested categories around a single pass.
    auto nested = [](int depth) {
        std::string text = "Shader \"N\" { ";
        for (int i = 0; i < depth; ++i)
            text += "Category { ZWrite Off ";
        text += "SubShader { Pass { } } ";
        for (int i = 0; i < depth; ++i)
            text += "} ";
        return text + "}";
    };
    auto shader = Parse(nested(100));
    ASSERT_NE(shader, nullptr);
    // The pass sets no ZWrite itself; the 0 is inherited through all 100 categories.
    EXPECT_EQ(shader->GetSubShaders()[0]->GetPass(0)->m_ZWrite, 0);
    EXPECT_EQ(GetParserStateStackDepth(), 0);

    m_Log.Clear();
    // 3000 levels go past what the stacks may grow to. That has to end as an ordinary syntax error
    // with every pushed state popped; the lexeme is left open, as it depends on where the limit is
    // met.
    EXPECT_EQ(Parse(nested(3000)), nullptr);
    EXPECT_TRUE(m_Log.Contains("Tintora error: Syntax error in N: ")) << m_Log.All();
    EXPECT_EQ(GetParserStateStackDepth(), 0);
}

// A console hook that starts a parse while another runs.
IntShader* s_NestedResult = reinterpret_cast<IntShader*>(1);
int s_NestedCalls = 0;
void ParseFromTheConsole(LogSink sink, const char* text) {
    // Reacts to one message on one sink. Anything the inner parse logs comes back through this
    // hook, and the text check stops that from starting yet another parse.
    if (sink == kLogSinkConsole && std::string(text).find("Global type mismatch on _A") != std::string::npos) {
        ++s_NestedCalls;
        s_NestedResult = ParseShader("Shader \"Inner\" { SubShader { Pass { } } }");
    }
}

TEST_F(ShaderParserTest, AParseStartedDuringAParseIsRefusedAndTheRunningOneGoesOn) {
    SetLogSinkHook(ParseFromTheConsole);
    // Declaring _A first as Float and then as Range logs the type mismatch while the text is still
    // being parsed, which fires the hook at the right moment.
    auto shader = Parse("Shader \"R\" { Properties { _A (\"a\", Float) = 1 _A (\"a\", Range (0, 1)) "
                        "= 0.5 } SubShader { Pass { } } }");
    // The hook is global, so it is removed before the checks and cannot fire in later tests.
    SetLogSinkHook(nullptr);
    EXPECT_EQ(s_NestedCalls, 1);
    // The pointer starts as a dummy non-null value, so null can only have come from the refused
    // call.
    EXPECT_EQ(s_NestedResult, nullptr);
    EXPECT_NE(shader, nullptr);
    bool found = false;
    for (const ParseError& e : GetParseErrors())
        if (e.message == "Already parsing (parser is not re-entrant)")
            found = e.line == -1;
    EXPECT_TRUE(found);
}

TEST_F(ShaderParserTest, TheLastParsedNameSurvivesLinking) {
    // The fallback does not exist, but the shader's own subshader can run, so the parse still
    // succeeds and keeps the fallback's name.
    auto shader = Parse("Shader \"Named\" { SubShader { Pass { } } Fallback \"Missing\" }");
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(g_LastParsedShaderName, "Named");
    EXPECT_EQ(shader->GetName(), "Named");
    EXPECT_EQ(shader->GetFallbackName(), "Missing");
}

} // namespace
