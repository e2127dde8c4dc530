#pragma once
// The shader language's process-wide services: start-up, the base state every parsed state
// starts from, the control flags with which the camera code switches parts of the state
// application off, the current lightmap that lightmap texture stages show, the clean-up a
// special pass leaves for the next pass, and the screen quad and buffer clear.
class ColorRGBAf;

namespace Tintora {

class IntShader;
class ShaderState;

// Makes global sheet 0 with its built-in values and a default base state, once; later calls do
// nothing.
void InitTintora();
bool IsTintoraInitialized();

// The bottom of the parser's state stack (owned here).
extern ShaderState* baseState;
// A copy of the state without its channel bindings; a default state for null.
void SetBaseState(const ShaderState* state);

// Left by a special pass when applied; run once before the next pass is applied.
typedef void (*CleanupFunction)();
extern CleanupFunction g_CleanupFunction;
void CleanupAfterShader();

// One quad in the current matrices and state, texture coordinates (0,0) to (1,1), at z just
// inside the given depth.
void DrawQuad(float x0, float y0, float x1, float y1, float z, const ColorRGBAf& color);
// The device clear (or, where the device asks for it, a clear drawn with a shader).
void ClearBuffers(bool clearColor, bool clearDepth, const ColorRGBAf& color, float depth);

// Bit 1 lets a pass apply its fog, bit 2 its colour write mask; all bits are set at start.
enum { kControlFlagFog = 1, kControlFlagColorMask = 2 };
int GetControlFlags();
void EnableControlFlags(int bits);
void DisableControlFlags(int bits);

// Scale x, scale y, offset x, offset y of the lightmap, and its texture ID (0 for none).
void SetCurrentLightmap(const float* scaleOffset, int textureID);
// (1, 1, 0, 0) and no texture.
void ClearCurrentLightmap();
const float* GetCurrentLightmapST();
int GetCurrentLightmapTexture();
} // namespace Tintora
