// The shader-language scanner: lexeme streams in every start state, line counting with "#line"
// and the four line breaks, comments, and the stack of inputs.
#include "shaders/TintoraLexer.h"

#include "TintoraGrammar.hpp"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One token as text: a value token with its value, a character as itself, a keyword by code.
std::string TokenText(int token) {
    // Reads yylval, which belongs to the token just returned, so this has to run before the next
    // yylex().
    switch (token) {
    case TK_STRING: case TK_IDENTIFIER: case TK_BRACKETNAME: {
        const char* kind = token == TK_STRING ? "str" : token == TK_IDENTIFIER ? "id" : "br";
        std::string text = std::string(kind) + ":" + yylval.s;
        // The scanner hands text over in an array that the receiver must free. A text token that
        // does not pass through here would leak.
        delete[] yylval.s;
        return text;
    }
    case TK_NUMBER: {
        char buffer[32];
        // %g drops trailing zeros, so "5." becomes num:5 and "-.5" becomes num:-0.5.
        snprintf(buffer, sizeof buffer, "num:%g", yylval.f);
        return buffer;
    }
    case TK_COMPAREFUNC: return "cmp:" + std::to_string(yylval.i);
    case TK_CULLMODE: return "cull:" + std::to_string(yylval.i);
    case TK_BLENDFACTOR: return "blend:" + std::to_string(yylval.i);
    case TK_COLORMASKBITS: return "mask:" + std::to_string(yylval.i);
    case TK_VERTEXCHANNEL: return "chan:" + std::to_string(yylval.i);
    case TK_TEXGENMODE: return "texgen:" + std::to_string(yylval.i);
    case TK_FOGMODE: return "fog:" + std::to_string(yylval.i);
    case TK_DEPTHWRITEMODE: return "zwrite:" + std::to_string(yylval.i);
    case TK_COMBINESOURCE: return "src:" + std::to_string(yylval.i);
    case TK_TEXDIM: return "dim:" + std::to_string(yylval.i);
    case TK_COLORMATERIALMODE: return "cmat:" + std::to_string(yylval.i);
    case TK_ON: return "On";
    case TK_OFF: return "Off";
    default: break;
    }
    // Codes below 256 are the characters themselves; named tokens lie above that range, so the two
    // cannot be confused.
    if (token < 256)
        return std::string(1, char(token));
    return "#" + std::to_string(token);
}

// Must build the same text as the last line of TokenText(), since expected streams are compared
// with its output as strings.
std::string Kw(int token) { return std::string("#").append(std::to_string(token)); }

// The whole stream of a text, one input deep.
std::vector<std::string> Scan(const char* text) {
    std::vector<std::string> tokens;
    // The 1 asks for a reset of the start state, so a text that ends in the middle of a statement
    // does not affect the next scan.
    SetupLexer(text, 1);
    while (int token = yylex())
        tokens.push_back(TokenText(token));
    // Reaching the end of the text does not close the input; without this the include depth would
    // grow with each scan.
    TearDownLexer();
    return tokens;
}

struct StreamCase {
    const char* text;
    std::vector<std::string> tokens;
};

TEST(TintoraLexerTest, LexemeStreams) {
    const std::string zwrite = Kw(TK_ZWRITE), alphatest = Kw(TK_ALPHATEST), ztest = Kw(TK_ZTEST);
    const std::string colormask = Kw(TK_COLORMASK), settexture = Kw(TK_SETTEXTURE);
    const std::string combine = Kw(TK_COMBINE), lod = Kw(TK_LOD);
    // The same word can scan differently by state: "Always" is a comparison after ZTest but an
    // identifier after AlphaTest, where "Allways" is the comparison. Masks add up, RGB 14 and A 1
    // giving 15. Numbers take a leading minus but no plus and no exponent, so "1e5" is 1 and then
    // "e5". One space in "Previous Alpha" yields a single source, two spaces yield a source and an
    // identifier.
    const StreamCase cases[] = {
        {"ZWrite On zwrite on ZWRITE ON",
         {zwrite, "zwrite:1", zwrite, "zwrite:1", zwrite, "zwrite:1"}},
        {"ZWrite Off ZWrite App", {zwrite, "zwrite:0", zwrite, "zwrite:2"}},
        {"AlphaTest Allways AlphaTest Always", {alphatest, "cmp:8", alphatest, "id:Always"}},
        {"AlphaTest Greater 0.5 AlphaTest Off Off", {alphatest, "cmp:5", "num:0.5", alphatest, "Off", "Off"}},
        {"ZTest True ZTest False ZTest Always ZTest LEqual",
         {ztest, "cmp:4", ztest, "cmp:0", ztest, "cmp:8", ztest, "cmp:4"}},
        // "Off" is no depth test: an identifier, and the scanner stays until a comparison.
        {"ZTest Off Less", {ztest, "id:Off", "cmp:2"}},
        {"ColorMask RGB ColorMask A ColorMask 0 ColorMask rgba ColorMask Off",
         {colormask, "mask:14", colormask, "mask:1", colormask, "mask:0", colormask, "mask:15",
          colormask, "Off"}},
        {"SeparateSpecular SeperateSpecular", {Kw(TK_SEPARATESPECULAR), Kw(TK_SEPARATESPECULAR)}},
        {"[_MainTex] [a b] [1a]",
         {"br:_MainTex", "[", "id:a", "id:b", "]", "[", "num:1", "id:a", "]"}},
        {"-.5 5. +1 4D 1e5 Shaderx a-b",
         {"num:-0.5", "num:5", "+", "num:1", "num:4", "id:D", "num:1", "id:e5", "id:Shaderx",
          "id:a", "-", "id:b"}},
        {"2D 3D Cube RECT Any }", {"dim:2", "dim:3", "dim:4", "dim:5", "dim:6", "}"}},
        {"Front Back Zero OneMinusSrcAlpha AppDstAdd",
         {"cull:1", "cull:2", "blend:0", "blend:10", "blend:16"}},
        {"SetTexture [_T] { combine Previous Alpha, One - Texture Dot3RGBA constant Double }",
         {settexture, "br:_T", "{", combine, "src:4", ",", Kw(TK_ONE), "-", "src:1",
          Kw(TK_DOT3RGBA), "src:2", Kw(TK_DOUBLE), "}"}},
        {"SetTexture [_T] { combine Previous  Alpha }",
         {settexture, "br:_T", "{", combine, "src:0", "id:Alpha", "}"}},
        // Without a block the texture state lasts until the next "}".
        {"SetTexture [_T] Color Pass } Color",
         {settexture, "br:_T", "id:Color", "id:Pass", "}", Kw(TK_COLOR)}},
        {"_M (\"M\", 2D) = \"\" { TexGen SphereMap 3D Matrix { Scale (2,2,2) } LightmapMode }",
         {"id:_M", "(", "str:M", ",", "dim:2", ")", "=", "str:", "{", Kw(TK_TEXGEN), "texgen:1",
          "dim:3", Kw(TK_MATRIX), "{", Kw(TK_SCALE), "(", "num:2", ",", "num:2", ",", "num:2",
          ")", "}", Kw(TK_LIGHTMAPMODE), "}"}},
        {"Fog { Mode Exp2 Color [_C] Range 1, 2 Density 3 } Mode",
         {Kw(TK_FOG), "{", Kw(TK_MODE), "fog:3", Kw(TK_COLOR), "br:_C", Kw(TK_RANGE), "num:1", ",",
          "num:2", Kw(TK_DENSITY), "num:3", "}", "id:Mode"}},
        {"Matrix 0, [_M] Matrix [_N] Pass", {Kw(TK_MATRIX), "num:0", ",", "br:_M", Kw(TK_MATRIX), "br:_N", Kw(TK_PASS)}},
        {"ColorMaterial AmbientAndDiffuse ColorMaterial Emission",
         {Kw(TK_COLORMATERIAL), "cmat:5", Kw(TK_COLORMATERIAL), "cmat:4"}},
        {"Bind \"normal\", color Bind \"x\", TexCoord3 Bind \"y\", Attr15 Color",
         {Kw(TK_BIND), "str:normal", ",", "chan:2", Kw(TK_BIND), "str:x", ",", "chan:8",
          Kw(TK_BIND), "str:y", ",", "chan:28", Kw(TK_COLOR)}},
        {"LOD 4D // comment\n/* block\n */ x", {lod, "num:4", "id:D", "id:x"}},
        {"\"a\nb\" #linex", {"str:a\nb", "id:#linex"}},
    };
    // The text is printed on failure, as the cases have no other name.
    for (const StreamCase& c : cases)
        EXPECT_EQ(Scan(c.text), c.tokens) << c.text;
}

// After "ZWrite" and "ColorMaterial" every other character is skipped; none reaches standard
// output, nor does any character the scanner's other states do not match.
TEST(TintoraLexerTest, DepthWriteAndColourMaterialSkipOtherCharactersSilently) {
    // In scanners built with flex, a character that no rule matches is echoed to standard output
    // by default, so output is captured around both scans.
    testing::internal::CaptureStdout();
    std::vector<std::string> tokens = Scan("ZWrite\tx On ColorMaterial \nDiffuse");
    // The tokens of this scan are dropped; only what it might print matters.
    Scan("\x01 ~ ` Pass \x7f");
    std::string echoed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(tokens, (std::vector<std::string>{Kw(TK_ZWRITE), "zwrite:1", Kw(TK_COLORMATERIAL), "cmat:2"}));
    EXPECT_EQ(echoed, "");
}

struct LineCase {
    const char* text;
    std::vector<int> lines; // the line of each token
};

TEST(TintoraLexerTest, LinesCountEveryBreakOnceAndFollowLineDirectives) {
    const LineCase cases[] = {
        {"a\nb\r\nc\n\rd\re", {1, 2, 3, 4, 5}},
        {"a\r\n\rb", {1, 3}},
        {"#line 40\nx", {40}},
        {"#line 40\r\nx", {41}},
        {"#line\t 7 \nx", {7}},
        {"#line\nx", {0}},
        {"#line 99999999999999999999\nx", {2147483647}},
        {"\"a\nb\nc\" x\ny", {1, 1, 2}},
        {"a /* one\ntwo\r\n */ b", {1, 3}},
        {"ZWrite \n\nOn x", {1, 1, 1}},
        {"x #line 5", {1}},
    };
    for (const LineCase& c : cases) {
        std::vector<int> lines;
        SetupLexer(c.text, 1);
        while (int token = yylex()) {
            // Called only to free the text of string and name tokens; the result is not needed.
            TokenText(token);
            // Read right after the token, before the next yylex() can move the line on.
            lines.push_back(yylineno);
        }
        TearDownLexer();
        EXPECT_EQ(lines, c.lines) << c.text;
    }
}

TEST(TintoraLexerTest, CommentOpenAtTheEndIsASyntaxErrorWithAnEmptyLexeme) {
    testsupport::LogCapture log;
    // The token before the comment is still delivered, and the stream then ends normally.
    EXPECT_EQ(Scan("a /* never closed\n"), std::vector<std::string>{"id:a"});
    EXPECT_TRUE(log.Contains("Syntax error in")) << log.All();
    // Nothing stands between the space and the colon because the lexeme is empty. The line is 2
    // since the break inside the open comment was counted.
    EXPECT_TRUE(log.Contains(":  at line 2")) << log.All();
}

TEST(TintoraLexerTest, NestedInputsRestoreBufferStateAndLine) {
    // The depth is shared by all tests, so this also confirms that the earlier ones closed their
    // inputs.
    ASSERT_EQ(GetLexerIncludeDepth(), 0);
    SetupLexer("outer\nZTest Less", 1);
    EXPECT_EQ(TokenText(yylex()), "id:outer");
    // Leaves the outer input in the depth-test state with "Less" still unread, which is the point
    // where the inner input interrupts it.
    EXPECT_EQ(yylex(), TK_ZTEST);
    EXPECT_EQ(yylineno, 2);
    // Opened in the depth-test state: the inner input keeps it unless asked to reset.
    SetupLexer("Less", 0);
    EXPECT_EQ(TokenText(yylex()), "cmp:2");
    TearDownLexer();
    // Back on the outer input, its line and its state (depth test).
    EXPECT_EQ(yylineno, 2);
    // The comparison read from the inner input ended the depth-test state there only; the outer
    // input gets its own saved state back.
    EXPECT_EQ(TokenText(yylex()), "cmp:2");
    EXPECT_EQ(yylex(), 0);
    TearDownLexer();
    EXPECT_EQ(GetLexerIncludeDepth(), 0);
}

TEST(TintoraLexerTest, TwentyInputsStackAndTheTwentyFirstIsRefused) {
    testsupport::LogCapture log;
    // Holds the texts for the whole test. All 21 are added before the first c_str() is taken, so
    // no growth of the vector can move them under an open input.
    std::vector<std::string> texts;
    for (int i = 0; i < 21; ++i)
        texts.push_back(std::string("t").append(std::to_string(i)).append(" end"));
    for (int i = 0; i < 20; ++i) {
        SetupLexer(texts[i].c_str(), 1);
        // Reads only the first word, so each input is left with "end" unread as proof of its
        // position when it is resumed.
        EXPECT_EQ(TokenText(yylex()), "id:t" + std::to_string(i));
    }
    EXPECT_EQ(GetLexerIncludeDepth(), 20);
    SetupLexer(texts[20].c_str(), 1);
    EXPECT_TRUE(log.Contains(
        "Unable to open new include file... Maximum include depth level is 20\n"));
    // The refused call must not change the depth, or the number of TearDownLexer() calls would no
    // longer match the inputs opened.
    EXPECT_EQ(GetLexerIncludeDepth(), 20);
    // Scanning goes on in input 19.
    EXPECT_EQ(TokenText(yylex()), "id:end");
    EXPECT_EQ(yylex(), 0);
    // Closing input i makes i - 1 current again, which must go on exactly where it stopped. After
    // input 0 there is none left to read from, hence the check on i.
    for (int i = 19; i >= 0; --i) {
        TearDownLexer();
        if (i > 0) {
            EXPECT_EQ(TokenText(yylex()), "id:end") << i;
        }
    }
    EXPECT_EQ(GetLexerIncludeDepth(), 0);
    TearDownLexer(); // nothing open: does nothing
    EXPECT_EQ(GetLexerIncludeDepth(), 0);
}

} // namespace
