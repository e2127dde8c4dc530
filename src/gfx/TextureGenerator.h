#pragma once
// Textures filled by a pixel generator: made directly (never loaded), hidden and not saved.
// A generator is called as generator(texture, pixel, x, y, width, height) for every texel,
// rows from the top, with pixel at that texel's bytes.
#include "gfx/Texture2D.h"

// Hidden and not saved: made by the engine, never written to a file.
const int kBuiltinTextureHideFlags = 13;

template <class Generator> void GenerateTexture(Texture2D& texture, Generator generator) {
    UInt8* pixel = texture.GetRawImageData();
    if (!pixel)
        return;
    const int bytesPerPixel = GetBytesFromTextureFormat(texture.GetTextureFormat());
    const int width = texture.GetGLWidth(), height = texture.GetGLHeight();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x, pixel += bytesPerPixel)
            generator(texture, pixel, x, y, width, height);
}

// One image without mips, generated and uploaded.
template <class T, class Generator>
T* BuildTextureOfClass(int width, int height, TextureFormat format, Generator generator) {
    T* texture = new T();
    texture->SetHideFlags(kBuiltinTextureHideFlags);
    texture->InitTexture(width, height, format, 0, 1);
    GenerateTexture(*texture, generator);
    texture->UpdateImageDataDontTouchMipmap();
    return texture;
}

template <class Generator>
Texture2D* BuildTexture(int width, int height, TextureFormat format, Generator generator) {
    return BuildTextureOfClass<Texture2D>(width, height, format, generator);
}
