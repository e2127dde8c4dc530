/*
 * Builds textures whose levels hold one known colour each, so that a test can tell levels apart by
 * their texels. MakeFilled lets InitTexture create the storage, then cuts LevelColour's bytes to
 * the format for every image and level, and FillLevel writes them in place.
 */
#include "TextureFixtures.h"

#include "gfx/Image.h"

#include <algorithm>
#include <cstring>

namespace gfxtest {

ObjectPtr<Texture2D> MakeFilled(int width, int height, TextureFormat format, bool mips,
                                int images) {
    ObjectPtr<Texture2D> texture = Make<Texture2D>();
    EXPECT_TRUE(texture->InitTexture(width, height, format, mips ? 1 : 0, images));
    const int bpp = GetBytesFromTextureFormat(format);
    for (int image = 0; image < images; ++image)
        for (int level = 0; level < texture->CountDataMipmaps(); ++level) {
            std::vector<UInt8> colour = LevelColour(level);
            if (format == kTexFormatRGB24)
                colour = {colour[1], colour[2], colour[3]};
            else if (format == kTexFormatAlpha8)
                colour = {colour[1]};
            // Two-byte formats keep the first two bytes. Compressed formats have 0 bytes per
            // texel, so FillLevel then writes nothing.
            colour.resize(size_t(bpp));
            FillLevel(*texture, image, level, colour);
        }
    return texture;
}

void FillLevel(Texture2D& texture, int image, int level, const std::vector<UInt8>& texel) {
    const int width = std::max(texture.GetDataWidth() >> level, 1);
    const int height = std::max(texture.GetDataHeight() >> level, 1);
    // Images lie one complete chain apart. In 8x8 ARGB32, level 1 starts 256 bytes into its image.
    UInt8* p = texture.GetRawImageData() + ptrdiff_t(image) * texture.GetCompleteImageSize() +
               CalculateMipMapOffset(texture.GetDataWidth(), texture.GetDataHeight(),
                                     texture.GetTextureFormat(), level);
    for (int i = 0; i < width * height; ++i, p += texel.size())
        std::memcpy(p, texel.data(), texel.size());
}

std::vector<UInt8> LevelColour(int level) {
    return {255, UInt8(30 * level + 10), UInt8(200 - 20 * level), 7};
}

} // namespace gfxtest
