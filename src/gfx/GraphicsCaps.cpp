/*
 * Fills the one global record of what the graphics hardware can do with fixed values for this
 * console; nothing is asked of the hardware.
 */
#include "gfx/GraphicsCaps.h"

GraphicsCaps gGraphicsCaps;

// Starting from a fresh record lets a second call leave nothing over from the first.
void GraphicsCaps::InitHollywood() {
    *this = GraphicsCaps();
    rendererString = "HOLLYWOOD";
    vendorString = "Wii";
    driverString = "Wii";
    fixedVersionString = "Wii";
    shaderCapsNumber = 7;
    hasVertexPrograms = false;
    hasShadowFeatureA = false;
    maxLights = 4;
    hasFlagA = true;
    numberA = 1;
    // The last entry makes HasMipMappedRenderTextures() answer false.
    const bool tenFlags[10] = {true, true, false, false, true, false, true, false, true, false};
    for (int i = 0; i < 10; ++i)
        flags[i] = tenFlags[i];
    numberB = 8;
    maxTexCoords = 8;
    videoMemoryMB = 32.0f;
    hasFlagB = true;
    maxTexUnits = 8;
    maxTextureSize = 1024;
    numberC = 0;
    maxRenderTextureSize = 1024;
    hasRenderToDepthTexture = false;
    hasRenderToCubemap = false;
    hasImageEffectFeatureA = false;
    hasRenderToTexture = true;
    hasImageEffects = true;
    hasShadowFeatureB = false;
    hasGUITextureFlag = false;
    flagsD[0] = flagsD[1] = true;
}
