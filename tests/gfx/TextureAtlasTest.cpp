// Packing textures into an atlas: placement, formats, shrinking, and the copied pixels.
#include "TextureFixtures.h"

#include "gfx/DXTDecompression.h"
#include "gfx/Image.h"
#include "gfx/TextureAtlas.h"

#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace gfxtest {
namespace {

// DXT blocks whose first colour is the larger (four-colour blocks, all opaque).
ObjectPtr<Texture2D> Blocks(int side, TextureFormat format, UInt32 seed) {
    ObjectPtr<Texture2D> t = Make<Texture2D>();
    EXPECT_TRUE(t->InitTexture(side, side, format, 0, 1));
    UInt8* p = t->GetRawImageData();
    // DXT1 blocks are 8 bytes of colour; the others put 8 bytes of alpha first, so the colour part
    // is the last 8 bytes in both cases.
    const int blockBytes = format == kTexFormatDXT1 ? 8 : 16;
    for (int b = 0; b < t->GetCompleteImageSize() / blockBytes; ++b) {
        UInt8* block = p + b * blockBytes;
        UInt8* colour = block + (blockBytes - 8);
        for (int i = 0; i < blockBytes; ++i) {
            // A linear congruential generator, wrapping in 32 bits: a given seed yields the same
            // blocks on each run. The top byte is taken since the low bits of such a generator
            // repeat after a short cycle.
            seed = seed * 1664525u + 1013904223u;
            block[i] = UInt8(seed >> 24);
        }
        if (format != kTexFormatDXT1)
            block[0] = block[1] = 255; // DXT5: alpha 255 whatever the indices
        colour[1] = UInt8(colour[1] | 0x80); // little-endian colour 0 above colour 1
        colour[3] = UInt8(colour[3] & 0x7F);
    }
    return t;
}

std::vector<UInt8> Decode(const Texture2D& t) {
    // The cast comes first so that the product is formed in size_t, not in int.
    std::vector<UInt8> rgba(size_t(t.GetDataWidth()) * t.GetDataHeight() * 4);
    DecompressDXT(t.GetTextureFormat(), t.GetDataWidth(), t.GetDataHeight(), t.GetRawImageData(),
                  t.GetDataWidth(), t.GetDataHeight(), rgba.data());
    return rgba;
}

bool SameRect(const Rectf& a, const Rectf& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

TEST(TextureAtlasNode, SmallLeftoversTakeTheWholeLeaf) {
    atlas::Node root;
    root.rect = Rectf(0, 0, 64, 64);
    // 62 + 2 = 64 fills the node exactly, so the root itself is returned and stays without
    // children.
    EXPECT_EQ(root.Insert(62, 62, 2, false), &root);
    EXPECT_EQ(root.child[0], nullptr) << "no split";
    EXPECT_EQ(root.Insert(1, 1, 0, false), nullptr) << "taken";
    // Reset makes the taken root free for the inserts below.
    root.Reset();
    // Side by side when more width is left, the second child from the padded, aligned width.
    atlas::Node* n = root.Insert(30, 10, 1, true);
    ASSERT_NE(n, nullptr);
    ASSERT_NE(root.child[0], nullptr);
    // The first cut is made where more is left, 64 - 11 = 53 in height against 64 - 31 = 33 in
    // width, so the leaf is split at y = 12. The strip before it is then split at x = 32, which
    // leaves room for the second insert.
    EXPECT_EQ(root.child[1]->rect.y, 12) << "top and bottom: 10 + 1 rounded up to 12";
    EXPECT_EQ(n->rect.x, 0);
    EXPECT_EQ(n->rect.width, 31);
    atlas::Node* second = root.Insert(30, 10, 1, true);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->rect.x, 32) << "31 rounded up to 32";
    EXPECT_EQ(root.Insert(65, 1, 0, false), nullptr);
}

class TextureAtlasTest : public TextureDeviceTest {
protected:
    // Packs the inputs into a fresh atlas.
    bool Pack(const std::vector<Texture2D*>& inputs, int maxSize, int padding) {
        // Starts with -1, which the checks in the tests do not accept, so an entry that was not
        // written is noticed.
        m_Rects.assign(inputs.size(), Rectf(-1, -1, -1, -1));
        std::vector<Texture2D*> list = inputs;
        return PackTextureAtlasSimple(m_Atlas.get(), maxSize, int(list.size()), list.data(),
                                      m_Rects.data(), padding);
    }
    // Shared by the Pack calls of one test, so a refused call can be checked against the result of
    // the one before.
    ObjectPtr<Texture2D> m_Atlas = Make<Texture2D>();
    std::vector<Rectf> m_Rects;
};

TEST_F(TextureAtlasTest, FourQuartersAndRepeatsAndNulls) {
    std::vector<ObjectPtr<Texture2D>> owned;
    std::vector<Texture2D*> inputs;
    for (int i = 0; i < 4; ++i) {
        owned.push_back(MakeFilled(64, 64, kTexFormatARGB32, false));
        inputs.push_back(owned.back().get());
    }
    inputs.push_back(inputs[1]);
    inputs.push_back(nullptr);
    ASSERT_TRUE(Pack(inputs, 1024, 0));
    EXPECT_EQ(m_Atlas->GetDataWidth(), 128);
    EXPECT_EQ(m_Atlas->GetDataHeight(), 128);
    EXPECT_EQ(m_Atlas->GetTextureFormat(), TextureFormat(kTexFormatARGB32));
    std::set<std::pair<float, float>> corners;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(m_Rects[size_t(i)].width, 0.5f) << i;
        EXPECT_EQ(m_Rects[size_t(i)].height, 0.5f) << i;
        corners.insert({m_Rects[size_t(i)].x, m_Rects[size_t(i)].y});
    }
    // Four different corners with rectangles of half the width and height mean that the places do
    // not overlap.
    EXPECT_EQ(corners.size(), 4u);
    EXPECT_TRUE(SameRect(m_Rects[4], m_Rects[1])) << "one place for a texture given twice";
    EXPECT_TRUE(SameRect(m_Rects[5], Rectf(0, 0, 0, 0)));
    // The copied pixels, and the upload.
    ImageReference image;
    ASSERT_TRUE(m_Atlas->GetWriteImageReference(&image, 0, 0));
    // Rectangles are fractions of the atlas: a corner of 0.5 is texel 64, and 5 more texels land
    // well inside the input.
    const UInt8* p = image.GetRowPtr(int(m_Rects[2].y * 128) + 5) + (int(m_Rects[2].x * 128) + 5) * 4;
    EXPECT_EQ(std::vector<UInt8>(p, p + 4), LevelColour(0));
    EXPECT_TRUE(Device().IsTextureCreated(m_Atlas->GetInstanceID()));
}

TEST_F(TextureAtlasTest, TheAtlasFormatFollowsItsInputs) {
    ObjectPtr<Texture2D> dxt1 = Blocks(8, kTexFormatDXT1, 1);
    ObjectPtr<Texture2D> dxt1b = Blocks(16, kTexFormatDXT1, 2);
    ObjectPtr<Texture2D> dxt3 = Blocks(8, kTexFormatDXT3, 3);
    ObjectPtr<Texture2D> dxt5 = Blocks(8, kTexFormatDXT5, 4);
    ObjectPtr<Texture2D> plain = MakeFilled(8, 8, kTexFormatRGB24, false);
    // DXT1 mixes with DXT5 in either order; a DXT3 or uncompressed input turns the atlas into
    // ARGB32.
    struct Case {
        std::vector<Texture2D*> inputs;
        TextureFormat format;
    } cases[] = {
        {{dxt1.get(), dxt1b.get()}, kTexFormatDXT1},
        {{dxt1.get(), dxt5.get()}, kTexFormatDXT5},
        {{dxt5.get(), dxt1.get()}, kTexFormatDXT5},
        {{dxt1.get(), dxt3.get()}, kTexFormatARGB32},
        {{dxt1.get(), plain.get()}, kTexFormatARGB32},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Pack(c.inputs, 1024, 0));
        EXPECT_EQ(m_Atlas->GetTextureFormat(), c.format) << c.inputs.size();
        if (c.format == kTexFormatARGB32)
            continue;
        // Block copies decode to the inputs at their rectangles.
        const std::vector<UInt8> atlasPixels = Decode(*m_Atlas);
        const int w = m_Atlas->GetDataWidth(), h = m_Atlas->GetDataHeight();
        for (size_t i = 0; i < c.inputs.size(); ++i) {
            // Exact equality also holds for DXT1 blocks inside a DXT5 atlas: DXT5 reads colours in
            // the four-colour mode, which is the mode Blocks forces on its DXT1 data by putting
            // the larger colour first.
            const std::vector<UInt8> in = Decode(*c.inputs[i]);
            const int side = c.inputs[i]->GetDataWidth();
            const int x0 = int(m_Rects[i].x * w), y0 = int(m_Rects[i].y * h);
            for (int y = 0; y < side; ++y)
                ASSERT_EQ(std::memcmp(&atlasPixels[(size_t(y0 + y) * w + x0) * 4],
                                      &in[size_t(y) * side * 4], size_t(side) * 4),
                          0)
                    << "input " << i << " row " << y;
        }
    }
}

TEST_F(TextureAtlasTest, InputsShrinkToFitButNotBelowFive) {
    ObjectPtr<Texture2D> wide = MakeFilled(512, 8, kTexFormatARGB32, false);
    // Halving the width three times, 512 to 64, makes it fit and fill the atlas across.
    ASSERT_TRUE(Pack({wide.get()}, 64, 0));
    EXPECT_EQ(m_Atlas->GetDataWidth(), 64);
    EXPECT_EQ(m_Rects[0].width, 1.0f);

    // Three 256 x 256 in at most 128 x 128: halved to 128, then once more to fit.
    std::vector<ObjectPtr<Texture2D>> owned;
    std::vector<Texture2D*> inputs;
    for (int i = 0; i < 3; ++i) {
        owned.push_back(MakeFilled(256, 256, kTexFormatARGB32, false));
        inputs.push_back(owned.back().get());
    }
    ASSERT_TRUE(Pack(inputs, 128, 0));
    EXPECT_EQ(m_Atlas->GetDataWidth(), 128);
    // At 128 x 128 a single input would fill the atlas; at 64 x 64 there are four places for the
    // three.
    for (const Rectf& r : m_Rects)
        EXPECT_EQ(r.width, 0.5f);

    // A largest size that is no power of two still ends.
    ASSERT_TRUE(Pack(inputs, 100, 0));
    EXPECT_LE(m_Atlas->GetDataWidth(), 100);

    // Five 4 x 4 inputs never fit 8 x 8 and cannot shrink: refused, every rectangle empty.
    std::vector<ObjectPtr<Texture2D>> tiny;
    std::vector<Texture2D*> five;
    for (int i = 0; i < 5; ++i) {
        tiny.push_back(MakeFilled(4, 4, kTexFormatARGB32, false));
        five.push_back(tiny.back().get());
    }
    // The null entry shows that a refusal clears its rectangle as well.
    five.push_back(nullptr);
    EXPECT_FALSE(Pack(five, 8, 0));
    for (const Rectf& r : m_Rects)
        EXPECT_TRUE(SameRect(r, Rectf(0, 0, 0, 0)));
}

TEST_F(TextureAtlasTest, EmptyInputsAndTheAtlasItself) {
    ObjectPtr<Texture2D> empty = Make<Texture2D>();
    // Textures that were never set up count as empty: packing succeeds and gives them width 0, in
    // spite of the padding.
    ASSERT_TRUE(Pack({empty.get(), empty.get()}, 256, 2));
    EXPECT_EQ(m_Rects[0].width, 0.0f);
    ASSERT_TRUE(Pack({nullptr}, 256, 0)) << "nothing to pack";
    EXPECT_TRUE(SameRect(m_Rects[0], Rectf(0, 0, 0, 0)));

    ObjectPtr<Texture2D> input = MakeFilled(8, 8, kTexFormatARGB32, false);
    ASSERT_TRUE(Pack({input.get()}, 256, 0));
    // An atlas among its own inputs would be overwritten while it is read, so the call is refused
    // before anything changes; the width of 8 comes from the packing above.
    EXPECT_FALSE(Pack({input.get(), m_Atlas.get()}, 256, 0));
    EXPECT_EQ(m_Atlas->GetDataWidth(), 8) << "the atlas is left as it was";
}

} // namespace
} // namespace gfxtest
