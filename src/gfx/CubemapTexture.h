#pragma once
// The cube texture: six square faces of one power-of-two size, the six images of a
// two-dimensional texture. GX has no cube textures, so on this console a cube map is data
// only: it loads and serializes like a two-dimensional texture and uploads nothing.
#include "gfx/Texture2D.h"

class Cubemap : public Texture2D {
    REGISTER_DERIVED_CLASS(Cubemap, Texture2D, 89)
    DECLARE_OBJECT_SERIALIZE()
public:
    TextureDimension GetDimension() const override { return kTexDimCUBE; }
    // Six faces whatever imageCount says; refuses sides that are no power of two, then faces
    // that are not square.
    bool InitTexture(int width, int height, TextureFormat format, int flags,
                     int imageCount) override;
    // Nothing without the device's cube-map support (none on this console).
    void UploadTexture(int imageIndex, bool reload) override;
};
