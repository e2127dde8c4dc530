#include "shaders/Tintora.h"

namespace Tintora {
namespace {
bool s_Initialized = false;
int s_ControlFlags = ~0;
float s_LightmapST[4] = {1.0f, 1.0f, 0.0f, 0.0f};
int s_CurrentLightmap = 0;
} // namespace

// The base render state and the global property sheets are set up here once shaders exist.
void InitTintora() { s_Initialized = true; }
bool IsTintoraInitialized() { return s_Initialized; }

int GetControlFlags() { return s_ControlFlags; }
void EnableControlFlags(int bits) { s_ControlFlags |= bits; }
void DisableControlFlags(int bits) { s_ControlFlags &= ~bits; }

void SetCurrentLightmap(const float* scaleOffset, int textureID) {
    for (int i = 0; i < 4; ++i)
        s_LightmapST[i] = scaleOffset[i];
    s_CurrentLightmap = textureID;
}

void ClearCurrentLightmap() {
    s_LightmapST[0] = s_LightmapST[1] = 1.0f;
    s_LightmapST[2] = s_LightmapST[3] = 0.0f;
    s_CurrentLightmap = 0;
}

const float* GetCurrentLightmapST() { return s_LightmapST; }
int GetCurrentLightmapTexture() { return s_CurrentLightmap; }
} // namespace Tintora
