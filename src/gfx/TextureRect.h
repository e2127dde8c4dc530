#pragma once
// A two-dimensional texture addressed as a rectangle. Its sides must still be powers of two,
// and this device uploads no rectangle textures: it exists as data.
#include "gfx/Texture2D.h"

class TextureRect : public Texture2D {
    REGISTER_DERIVED_CLASS(TextureRect, Texture2D, 93)
    DECLARE_OBJECT_SERIALIZE()
public:
    TextureDimension GetDimension() const override { return kTexDimRECT; }
    // Refuses sides that are no power of two.
    bool InitTexture(int width, int height, TextureFormat format, int flags,
                     int imageCount) override;
    // Hands the image to the device's rectangle upload (which keeps nothing) and clamps.
    void UploadTexture(int imageIndex, bool reload) override;
};
