#pragma once
// Textures for the texture tests: made through the class registry and destroyed with the
// engine's own destruction, levels filled with one colour each, and a device fixture that
// also looks at what the device's texture table holds.
#include "GfxDeviceFixture.h"

#include "core/BaseObject.h"
#include "gfx/Texture2D.h"

#include <memory>
#include <vector>

namespace gfxtest {

struct DestroyObjectDeleter {
    void operator()(Object* object) const { DestroyObject(object); }
};
template <class T> using ObjectPtr = std::unique_ptr<T, DestroyObjectDeleter>;

template <class T> ObjectPtr<T> Make() {
    Object* object = Object::Produce(T::GetClassIDStatic());
    EXPECT_NE(object, nullptr);
    return ObjectPtr<T>(static_cast<T*>(object));
}

// A texture set up by InitTexture; level l of every image filled with colour(l), given as the
// format's bytes (ARGB32: A, R, G, B).
ObjectPtr<Texture2D> MakeFilled(int width, int height, TextureFormat format, bool mips,
                                int images = 1);
void FillLevel(Texture2D& texture, int image, int level, const std::vector<UInt8>& texel);
// A distinct ARGB32 colour per level: A 255, R 30 * level + 10, G 200 - 20 * level, B 7.
std::vector<UInt8> LevelColour(int level);

// A texture of one RGBA colour, uploaded to the device.
template <class T = Texture2D>
ObjectPtr<T> OneColour(int width, int height, UInt8 r, UInt8 g, UInt8 b, UInt8 a) {
    ObjectPtr<T> texture = Make<T>();
    EXPECT_TRUE(texture->InitTexture(width, height, kTexFormatRGBA32, 0, 1));
    UInt8* p = texture->GetRawImageData();
    for (int i = 0; i < width * height; ++i, p += 4) {
        p[0] = r;
        p[1] = g;
        p[2] = b;
        p[3] = a;
    }
    texture->UpdateImageDataDontTouchMipmap();
    return texture;
}

// The state of GX texture map 0 to 7 (what the last GXLoadTexObj there copied).
inline const sdk_gx_texmap& TexMap(int unit) { return sdkctl_gx_current_state()->texmap[unit]; }

// The device fixture with the object model: each test gets a fresh device.
class TextureDeviceTest : public GfxDeviceTest {
protected:
    TexturesWii& Table() { return Device().GetTextures(); }
    // Binds the id to unit 0 and returns what GX took there.
    const sdk_gx_texmap& Bound(int id) {
        Device().SetTexture(0, id, kTexDim2D, false);
        return TexMap(0);
    }
};

} // namespace gfxtest
