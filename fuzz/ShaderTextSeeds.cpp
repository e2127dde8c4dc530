// Writes the seed inputs of the shader-text fuzz target into the folder given, and their
// comma-separated list into the list file given: the built-in texts, the sample game's shaders
// and texts that reach each construct and each error of the language.
#include "SampleShader.h"
#include "shaders/BuiltinShaderTexts.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// An entry's position gives its file its number, so a text inserted in the middle renumbers the
// seeds after it. Malformed entries, such as the comment that is never closed, have to stay
// malformed to reach the parser's errors.
const char* const kTexts[] = {
    gBaseString,
    gDefaultString,
    Tintora::kGrabBlitter,
    Tintora::kClearWorkaroundShaderNoZ,
    Tintora::kClearWorkaroundShaderZ,
    kSampleShaderText,
    kSampleSkyShaderText,
    "Shader \"Hidden/BlitCopy\" { SubShader { Pass { ZTest Always Cull Off ZWrite Off SetTexture "
    "[_CopyTex] { combine texture } } } }",
    "Shader \"C\" { Category { ZWrite Off Blend SrcAlpha OneMinusSrcAlpha SubShader { Pass { Cull "
    "Front } Pass { } } } }",
    "Shader \"F\" { SubShader { Fog { Mode [_FogMode] Color (1,0,0,1) Density 0.5 Range 1, 2 } Pass "
    "{ } } }",
    "Shader \"T\" { Properties { _MainTex (\"Base\", 2D) = \"white\" { TexGen SphereMap 3D } _Glow "
    "(\"Glow\", Range (0.01, 1)) = 0.7 _M (\"M\", 2D) = \"\" { Matrix { Scale (2,2,2) Translate "
    "(1,2,3) } } _N (\"N\", Static Float) = 1 _V (\"V\", Vector) = (1,2,3,4) } SubShader { Pass { "
    "SetTexture [_MainTex] { combine texture * primary, texture ConstantColor (1,1,1,1) Matrix [_R] "
    "} } } }",
    "Shader \"S\" { SubShader { Pass { SetTexture [_T] { combine One - texture * primary } SetTexture "
    "[_U] { combine texture Lerp(texture) previous Quad } SetTexture [_V] { combine texture * "
    "constant + - primary, previous Alpha } } } }",
    "Shader \"K\" { SubShader { GrabPass { TextureSize 128 TextureScale 0.5 BorderScale [_B] Name "
    "\"G\" TextureName \"_T\" Tags { \"A\" = \"1\" } } OffscreenPass { ClearColor (1,0,0,1) "
    "ClearDepth ZWrite On SetTexture [_X] } ScriptPass { ScriptName \"Glow\" } UsePass \"A/B\" } "
    "Fallback \"Nope\", 1 }",
    "Shader \"P\" { SubShader { Pass { Program \"\" { SubProgram \"d3d9\" { \"garbage\" } SubProgram "
    "{ Keywords { \"SPOT\" } Bind \"vertex\", vertex Local 0, (1,2,3,4) Matrix 1, [_M] SetTexture "
    "[_T] { 2D } \"!!ARBvp1.0\" } } } } }",
    "Shader \"B\" { SubShader { BindChannels { Bind \"normal\", color Bind \"texcoord1\", texcoord0 } "
    "Pass { Tags { \"LightMode\" = \"ShadowCaster\" } AlphaTest Greater [_C] ColorMask RGB "
    "ColorMaterial AmbientAndDiffuse Offset -1, -1 Lighting On SeparateSpecular On } } }",
    "Shader \"A\" {\r\n#line 40\r\nSubShader {\r\n}\r\n}",
    "Shader \"C\" { /* never closed",
    "Shader \"Z\" { Properties { _MainTex (\"Base\", 2D) = \"white\" _Color (\"Main Color\", Color) "
    "= (1,1,1,1) } SubShader { Pass { } } }",
    "Program \"p\" { \"!!ARBfp1.0\" }",
    "Shader \"E\" { Fallback Off }",
};

// True only when the whole text was written and the file closed without error. A failed write can
// leave a partial file at the path.
bool WriteText(const std::string& path, const char* text) {
    // Binary mode keeps line ends as they stand, which the text with "\r\n" around its #line
    // needs.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // The length stops at the first NUL and the NUL itself is not written; the fuzz target appends
    // its own before parsing.
    const std::string bytes(text);
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close comes first in the condition so that it also runs after a short write. Buffered
    // bytes may reach the disc only here, so its result counts too.
    return std::fclose(f) == 0 && ok;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SEED_FOLDER LIST_FILE\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    // The result is ignored because the folder may already exist. If it could not be made, for
    // instance because its parent is absent, opening the first seed fails and the program returns
    // 1.
    mkdir(folder.c_str(), 0777);
    std::string list;
    int index = 0;
    for (const char* text : kTexts) {
        // With the folder "seeds" the paths are "seeds/seed0", "seeds/seed1" and so on, in table
        // order.
        const std::string path = folder + "/seed" + std::to_string(index++);
        if (!WriteText(path, text))
            return 1;
        // The comma goes before each path but the first, giving "seeds/seed0,seeds/seed1" with
        // none at the end.
        list += (list.empty() ? "" : ",") + path;
    }
    // Opened only once every seed is written, so a failure above leaves an earlier list file as it
    // was.
    FILE* f = std::fopen(argv[2], "w");
    if (!f)
        return 1;
    std::fputs(list.c_str(), f);
    return std::fclose(f) == 0 ? 0 : 1;
}
