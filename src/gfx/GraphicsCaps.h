#pragma once
// What the graphics hardware can do, filled once when the device is made.
#include <string>

struct GraphicsCaps {
    // Fills the record for the console's graphics processor; fields without a value stay 0.
    void InitHollywood();

    std::string rendererString; // the scripts' device name
    std::string vendorString;
    std::string driverString;
    std::string fixedVersionString; // the scripts' device version
    std::string driverLibraryString;
    int shaderCapsNumber = 0;
    bool hasVertexPrograms = false;
    bool hasShadowFeatureA = false;
    int maxLights = 0; // vertex lights
    // Spot-light cookies must be turned into cube maps first (never on this console).
    bool spotCookiesNeedCubemap = false;
    bool hasFlagA = false;
    int numberA = 0;
    // [1] is read when cameras clear and render, [3] and [4] by the shader-state support test,
    // [9] is whether render textures may be mipmapped.
    bool flags[10] = {};
    int numberB = 0;
    int maxTexCoords = 0;
    float videoMemoryMB = 0.0f;
    bool hasFlagB = false;
    int maxTexUnits = 0;
    int maxTextureSize = 0;
    int numberC = 0;
    int maxRenderTextureSize = 0;
    bool hasRenderToDepthTexture = false;
    bool hasRenderToCubemap = false;
    bool hasImageEffectFeatureA = false;
    bool hasRenderToTexture = false;
    bool hasImageEffects = false;
    bool hasShadowFeatureB = false;
    bool hasGUITextureFlag = false;
    float floatA = 0.0f;
    float floatB = 0.0f;
    float floatC = 0.0f;
    bool flagsC[4] = {};
    bool flagsD[2] = {};
    bool flagsE[2] = {};

    bool HasMipMappedRenderTextures() const { return flags[9]; }
};

extern GraphicsCaps gGraphicsCaps;
