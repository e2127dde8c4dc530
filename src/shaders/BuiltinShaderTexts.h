#pragma once
// The shader texts built into the engine: the base state every parsed state starts from, the
// default shader that stands in for shaders that cannot run, the grab pass's blit and the two
// clear shaders.

// Fog from the global fog properties, back faces culled, depth test less or equal, unlit.
inline const char* const gBaseString =
    "Shader \"__BaseState__\" { \nSubShader { \n  Fog { \nMode [_FogMode] range [_FogStart], "
    "[_FogEnd] density [_FogDensity] Color [_FogColor] \n} \n  Cull Back ZTest Lequal Lighting "
    "Off \n  Pass {}}}";
// Lit grey, then the back faces in dark red.
inline const char* const gDefaultString =
    "Shader \"Default\" {\t\tSubShader {\t\t\t\tLighting on\t\t\tMaterial {\t\t\t\t\tAmbient "
    "(.5,.5,.5,1)\t\t\tDiffuse (.5,.5,.5,1)\t\t\tSpecular (.1,.1,.1)\t\t}\t\tPass {}\t\tPass { "
    "Material {Diffuse (.5,0,0)} Cull Front ZWrite On }}}";

namespace Tintora {

inline const char* const kGrabBlitter =
    "Shader \"_GrabTexture\" {\n  SubShader {\n    Pass {\n\t   ZWrite Off Cull Off ZTest Always\n"
    "      SetTexture [_GrabTexture] { combine texture }\n    }\n  }\n}\n";
// Without and with depth writes.
inline const char* const kClearWorkaroundShaderNoZ =
    "Shader \"__ClearColorWorkaround\" { SubShader { ZWrite Off Cull Off ZTest Always Fog { "
    "Mode Off } Pass { } } }";
inline const char* const kClearWorkaroundShaderZ =
    "Shader \"__ClearColorWorkaround\" { SubShader { ZWrite On Cull Off ZTest Always Fog { "
    "Mode Off } Pass { } } }";

} // namespace Tintora
