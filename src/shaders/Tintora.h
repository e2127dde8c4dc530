#pragma once
// The shader language's process-wide services: start-up, the control flags with which the
// camera code switches parts of the state application off, and the current lightmap that
// lightmap texture stages show.
namespace Tintora {
// Initialises the shader runtime once; later calls do nothing.
void InitTintora();
bool IsTintoraInitialized();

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
