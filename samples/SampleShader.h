#pragma once
// The sample game's own shader: a tinted, lit base pass and a textured pass that brightens it.
inline const char* const kSampleShaderText =
    "// The tower's surface.\n"
    "Shader \"Sample/Tower\" {\n"
    "    Properties {\n"
    "        _Color (\"Main Color\", Color) = (1, 0.8, 0.6, 1)\n"
    "        _MainTex (\"Base (RGB)\", 2D) = \"white\" { }\n"
    "        _Shininess (\"Shininess\", Range (0.01, 1)) = 0.5\n"
    "    }\n"
    "    Category {\n"
    "        ZWrite On\n"
    "        Cull Back\n"
    "        SubShader {\n"
    "            Pass {\n"
    "                Name \"BASE\"\n"
    "                Material {\n"
    "                    Diffuse [_Color]\n"
    "                    Ambient [_Color]\n"
    "                    Shininess [_Shininess]\n"
    "                }\n"
    "                Lighting On\n"
    "            }\n"
    "            Pass {\n"
    "                Blend DstColor Zero\n"
    "                SetTexture [_MainTex] { combine texture * primary Double }\n"
    "            }\n"
    "        }\n"
    "    }\n"
    "}\n";

// The built-in diffuse shader the sample's built-in resource file carries with
// "Default-Diffuse.mat": lit, its texture times the lighting.
inline const char* const kSampleDiffuseShaderText =
    "Shader \"Diffuse\" {\n"
    "    Properties {\n"
    "        _Color (\"Main Color\", Color) = (1, 1, 1, 1)\n"
    "        _MainTex (\"Base (RGB)\", 2D) = \"white\" { }\n"
    "    }\n"
    "    SubShader {\n"
    "        Pass {\n"
    "            Material { Diffuse [_Color] Ambient [_Color] }\n"
    "            Lighting On\n"
    "            SetTexture [_MainTex] { combine texture * primary Double }\n"
    "        }\n"
    "    }\n"
    "}\n";
