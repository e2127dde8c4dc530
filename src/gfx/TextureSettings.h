#pragma once
// The sampler settings of a texture asset and the one device call that applies them.
#include "core/Types.h"
#include "gfx/GfxDeviceTypes.h"
#include "serialize/SerializationMacros.h"

struct TextureSettings {
    int m_FilterMode; // 0 point, 1 bilinear, 2 trilinear
    int m_Aniso;
    float m_MipBias; // reaches the texture stages, not the device
    int m_WrapMode;  // 0 repeat, 1 clamp

    TextureSettings() { Reset(); }
    // Bilinear, anisotropy 1, no bias, repeat.
    void Reset();

    // The range every texture's anisotropy is clamped to. Limits outside 1 to 16 are reported
    // and still kept.
    static void SetAnisoLimits(int minAniso, int maxAniso);

    // Sends filter, wrap and anisotropy of a texture the device holds (others: nothing).
    // Point filtering and suppressAniso send anisotropy 1; forceClamp clamps both directions.
    void Apply(int textureID, TextureDimension dimension, bool hasMipMap, bool suppressAniso,
               bool forceClamp) const;

    KELVO_DECLARE_SERIALIZE("GLTextureSettings")
};

// The range of anisotropy levels (1, 16) at start.
extern int gUserMinAniso;
extern int gUserMaxAniso;
