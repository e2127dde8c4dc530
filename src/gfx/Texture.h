#pragma once
// The texture asset base, as far as the settings managers need it: the class registration and
// the process-wide quality switches that act on every loaded texture. The two-dimensional
// texture is in Texture2D.h.
//
// A seam: the graphics work fills this class in (sampler settings, UV scale and texel size,
// texture stage users), fills in ApplySettings and Reload, and moves the anisotropy limits into
// the sampler settings.
#include "core/NamedObject.h"

class Texture : public NamedObject {
    REGISTER_DERIVED_ABSTRACT_CLASS(Texture, NamedObject, 27)
    DECLARE_OBJECT_SERIALIZE()
public:
    // Re-applies the sampler settings to the device; nothing to apply yet.
    virtual void ApplySettings() {}
    // Uploads the texture again; nothing is uploaded yet.
    virtual void Reload() {}

    // The number of largest mip levels every upload drops (0 at start). A new value is stored
    // and every loaded texture is reloaded; the same value again does nothing.
    static void SetMasterTextureLimit(int limit);
    static int GetMasterTextureLimit();
    // The anisotropy mode (1 at start): 0 off, limits (1, 1); 2 forced, (9, 16); any other
    // value per texture, (1, 16). A new mode is stored with its limits and every loaded texture
    // re-applies its settings; the same mode again does nothing.
    static void SetAnisoLimit(int mode);
    static int GetAnisoLimit();
};

// The range every texture's anisotropy level is clamped to: (1, 16) at start.
extern int gUserMinAniso;
extern int gUserMaxAniso;
