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
    // An unlit pass's primary colour is its constant colour, opaque black unless it is given:
    // white here, so the pass multiplies by twice the texture. A multiplying pass fogs toward
    // white, which leaves the base pass's fog as it is.
    "            Pass {\n"
    "                Blend DstColor Zero\n"
    "                Color (1, 1, 1, 1)\n"
    "                Fog { Color (1, 1, 1, 1) }\n"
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

// The sky: one pass per face of the cube drawn round the camera, in the cube's face order
// (+z, -z, +x, -x, +y, -y), each showing its own face texture as it is, unlit and unfogged.
inline const char* const kSampleSkyShaderText =
    "// The sample sky, six faces.\n"
    "Shader \"Sample/Sky\" {\n"
    "    Properties {\n"
    "        _SkyZPos (\"Face +z\", 2D) = \"white\" { }\n"
    "        _SkyZNeg (\"Face -z\", 2D) = \"white\" { }\n"
    "        _SkyXPos (\"Face +x\", 2D) = \"white\" { }\n"
    "        _SkyXNeg (\"Face -x\", 2D) = \"white\" { }\n"
    "        _SkyYPos (\"Face +y\", 2D) = \"white\" { }\n"
    "        _SkyYNeg (\"Face -y\", 2D) = \"white\" { }\n"
    "    }\n"
    "    SubShader {\n"
    "        Cull Off ZWrite Off Lighting Off Fog { Mode Off }\n"
    "        Pass { SetTexture [_SkyZPos] { combine texture } }\n"
    "        Pass { SetTexture [_SkyZNeg] { combine texture } }\n"
    "        Pass { SetTexture [_SkyXPos] { combine texture } }\n"
    "        Pass { SetTexture [_SkyXNeg] { combine texture } }\n"
    "        Pass { SetTexture [_SkyYPos] { combine texture } }\n"
    "        Pass { SetTexture [_SkyYNeg] { combine texture } }\n"
    "    }\n"
    "}\n";
// The sky shader's face textures, in pass order.
inline const char* const kSampleSkyFaceProperties[6] = {"_SkyZPos", "_SkyZNeg", "_SkyXPos",
                                                        "_SkyXNeg", "_SkyYPos", "_SkyYNeg"};

// The tower's blob shadow, drawn by a projector: what the projector reaches is multiplied by
// the blob texture it places there, unlit and unfogged, just in front of the surface.
inline const char* const kSampleBlobShadowShaderText =
    "// The blob under the tower.\n"
    "Shader \"Sample/BlobShadow\" {\n"
    "    Properties {\n"
    "        _ShadowTex (\"Cookie\", 2D) = \"white\" { TexGen ObjectLinear }\n"
    "    }\n"
    "    SubShader {\n"
    "        Pass {\n"
    "            ZWrite Off\n"
    "            Fog { Mode Off }\n"
    "            Blend DstColor Zero\n"
    "            Offset -1, -1\n"
    "            SetTexture [_ShadowTex] { Matrix [_Projector] combine texture }\n"
    "        }\n"
    "    }\n"
    "}\n";

// The sample's line: its vertex colours as they are, unlit, unfogged and seen from both sides.
// The pass binds the colour channel; an unlit pass that does not shows its constant colour.
inline const char* const kSampleLineShaderText =
    "// The line in front of the column.\n"
    "Shader \"Sample/Line\" {\n"
    "    SubShader {\n"
    "        Pass {\n"
    "            Cull Off\n"
    "            Lighting Off\n"
    "            Fog { Mode Off }\n"
    "            BindChannels {\n"
    "                Bind \"Vertex\", vertex\n"
    "                Bind \"Color\", color\n"
    "            }\n"
    "        }\n"
    "    }\n"
    "}\n";

// The trail on the column's tip: as the line, blended by the vertex alpha over what is behind it,
// without writing depth, after the opaque scene.
inline const char* const kSampleTrailShaderText =
    "// The trail behind the column's tip.\n"
    "Shader \"Sample/Trail\" {\n"
    "    SubShader {\n"
    "        Tags { \"Queue\" = \"Transparent\" }\n"
    "        Pass {\n"
    "            Cull Off\n"
    "            ZWrite Off\n"
    "            Lighting Off\n"
    "            Fog { Mode Off }\n"
    "            Blend SrcAlpha OneMinusSrcAlpha\n"
    "            BindChannels {\n"
    "                Bind \"Vertex\", vertex\n"
    "                Bind \"Color\", color\n"
    "            }\n"
    "        }\n"
    "    }\n"
    "}\n";

// The built-in font's shader ("Font.shader"): the text colour, its alpha the glyph texture's
// alpha; unlit, unfogged, both faces, blended over what is behind and writing no depth.
inline const char* const kSampleFontShaderText =
    "Shader \"GUI/Text Shader\" {\n"
    "    Properties {\n"
    "        _MainTex (\"Font Texture\", 2D) = \"white\" { }\n"
    "        _Color (\"Text Color\", Color) = (1, 1, 1, 1)\n"
    "    }\n"
    "    SubShader {\n"
    "        Lighting Off Cull Off ZWrite Off Fog { Mode Off }\n"
    "        Blend SrcAlpha OneMinusSrcAlpha\n"
    "        Pass {\n"
    "            Color [_Color]\n"
    "            SetTexture [_MainTex] { combine primary, texture * primary }\n"
    "        }\n"
    "    }\n"
    "}\n";

// The embers beside the tower: the vertex colour times the particle texture, blended by the
// vertex alpha over what is behind, unlit, unfogged, without writing depth, after the opaque
// scene.
inline const char* const kSampleEmbersShaderText =
    "// The embers right of the tower.\n"
    "Shader \"Sample/Embers\" {\n"
    "    Properties {\n"
    "        _MainTex (\"Particle\", 2D) = \"white\" { }\n"
    "    }\n"
    "    SubShader {\n"
    "        Tags { \"Queue\" = \"Transparent\" }\n"
    "        Pass {\n"
    "            Cull Off\n"
    "            ZWrite Off\n"
    "            Lighting Off\n"
    "            Fog { Mode Off }\n"
    "            Blend SrcAlpha OneMinusSrcAlpha\n"
    "            BindChannels {\n"
    "                Bind \"Vertex\", vertex\n"
    "                Bind \"Color\", color\n"
    "                Bind \"TexCoord\", texcoord0\n"
    "            }\n"
    "            SetTexture [_MainTex] { combine texture * primary }\n"
    "        }\n"
    "    }\n"
    "}\n";
