// Pixel access on two-dimensional textures, and cube maps.
#include "TextureFixtures.h"

#include "gfx/CubemapTexture.h"
#include "gfx/Image.h"
#include "serialize/TransferUtility.h"
#include "support/LogCapture.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

namespace gfxtest {
namespace {

// Checks reading and writing of single texels, blended samples and rectangles on textures, mostly
// against the raw bytes behind them. A numbered texture carries each texel's coordinates in its
// colour, so a read tells which texel it came from. A snapshot of the buffer, taken before a
// refused call and compared after it, shows that nothing was written, while a log capture shows
// which message was given. The cube map tests treat faces as images, save and load them, and watch
// the recorded device calls.
const char kUnsupported[] =
    "Unsupported image format - the texture needs to be either ARGB32, RGB24 or Alpha8";

// A 4 x 4 ARGB32 texture whose texel (x, y) has red 10x + 1 and green 10y + 1.
ObjectPtr<Texture2D> Numbered(int wrap) {
    ObjectPtr<Texture2D> t = Make<Texture2D>();
    EXPECT_TRUE(t->InitTexture(4, 4, kTexFormatARGB32, 0, 1));
    t->GetSettings().m_WrapMode = wrap;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            // The bytes of a texel are stored as A, R, G, B, so texel (2, 1) starts at byte (1 * 4
            // + 2) * 4 = 24 and holds 255, 21, 11, 0.
            UInt8* p = t->GetRawImageData() + (y * 4 + x) * 4;
            p[0] = 255;
            p[1] = UInt8(10 * x + 1);
            p[2] = UInt8(10 * y + 1);
            p[3] = 0;
        }
    return t;
}

// Rounding restores the stored byte before the integer division, so a float product just below it
// does no harm: byte 31 gives 30 / 10 = 3. White, which failed reads return, gives 254 / 10 = 25
// and matches no coordinate.
int X(const ColorRGBAf& c) { return int(std::lround(c.r * 255) - 1) / 10; }
int Y(const ColorRGBAf& c) { return int(std::lround(c.g * 255) - 1) / 10; }

std::vector<UInt8> Snapshot(const Texture2D& t) {
    const UInt8* p = t.GetRawImageData();
    return std::vector<UInt8>(p, p + t.GetImageCount() * t.GetCompleteImageSize());
}

TEST(Texture2DPixels, CoordinatesOutsideWrapOrClamp) {
    EXPECT_EQ(RepeatInt(-1, 4), 3);
    EXPECT_EQ(RepeatInt(5, 4), 1);
    EXPECT_EQ(RepeatInt(-8, 4), 0);
    // The expected value is worked out in 64 bits: INT_MIN % 3 is -2, plus 3 is 1. Negating
    // INT_MIN in 32 bits would overflow.
    EXPECT_EQ(RepeatInt(INT_MIN, 3), int((SInt64(INT_MIN) % 3 + 3) % 3));
    EXPECT_EQ(RepeatInt(7, 0), 0);
    // Wrap 0 repeats and wrap 1 clamps: y = -6 on four rows reads row 2 when repeated and row 0
    // when clamped. The INT_MIN and INT_MAX rows give 0 and 3 in both modes, so they test overflow
    // rather than the mode.
    struct Case {
        int wrap, x, y, readX, readY;
    } cases[] = {
        {0, -1, 0, 3, 0}, {0, 5, 0, 1, 0}, {0, 2, -6, 2, 2}, {0, INT_MIN, INT_MAX, 0, 3},
        {1, -1, 0, 0, 0}, {1, 5, 0, 3, 0}, {1, 2, -6, 2, 0}, {1, INT_MIN, INT_MAX, 0, 3},
    };
    for (const Case& c : cases) {
        ObjectPtr<Texture2D> t = Numbered(c.wrap);
        ColorRGBAf p = t->GetPixel(0, c.x, c.y);
        EXPECT_EQ(X(p), c.readX) << c.wrap << ": " << c.x << ", " << c.y;
        EXPECT_EQ(Y(p), c.readY) << c.wrap << ": " << c.x << ", " << c.y;
    }
}

TEST(Texture2DPixels, TexelsOfEachFormat) {
    ObjectPtr<Texture2D> argb = Numbered(0);
    // Components are clamped to 0..1 before they become bytes: 2.0 is stored as 255 and -1.0 as 0.
    // The half is rounded, 0.5 * 255 = 127.5 to 128.
    argb->SetPixel(0, 1, 1, ColorRGBAf(2.0f, -1.0f, 0.5f, 1.0f));
    const UInt8* p = argb->GetRawImageData() + (1 * 4 + 1) * 4;
    EXPECT_EQ(p[0], 255); // A
    EXPECT_EQ(p[1], 255); // R
    EXPECT_EQ(p[2], 0);   // G
    EXPECT_EQ(p[3], 128); // B

    ObjectPtr<Texture2D> alpha = Make<Texture2D>();
    ASSERT_TRUE(alpha->InitTexture(2, 2, kTexFormatAlpha8, 0, 1));
    alpha->GetRawImageData()[0] = 128;
    // Alpha8 stores one byte per texel and no colour, so red, green and blue read as white.
    ColorRGBAf a = alpha->GetPixel(0, 0, 0);
    EXPECT_EQ(a.r, 1.0f);
    EXPECT_EQ(a.g, 1.0f);
    EXPECT_EQ(a.b, 1.0f);
    EXPECT_FLOAT_EQ(a.a, 128.0f / 255.0f);
    alpha->SetPixel(0, 1, 0, ColorRGBAf(0, 0, 0, 0.25f));
    EXPECT_EQ(alpha->GetRawImageData()[1], 64);

    ObjectPtr<Texture2D> rgb = Make<Texture2D>();
    ASSERT_TRUE(rgb->InitTexture(2, 2, kTexFormatRGB24, 0, 1));
    rgb->SetPixel(0, 0, 1, ColorRGBAf(0.2f, 0.4f, 0.6f, 0.0f));
    ColorRGBAf c = rgb->GetPixel(0, 0, 1);
    EXPECT_FLOAT_EQ(c.r, 51 / 255.0f);
    EXPECT_FLOAT_EQ(c.b, 153 / 255.0f);
    EXPECT_EQ(c.a, 1.0f) << "RGB24 reads opaque";
}

TEST(Texture2DPixels, BilinearReadsBlendTheFourTexels) {
    ObjectPtr<Texture2D> t = Make<Texture2D>();
    ASSERT_TRUE(t->InitTexture(2, 2, kTexFormatAlpha8, 0, 1));
    const UInt8 texels[4] = {0, 100, 200, 40};
    std::memcpy(t->GetRawImageData(), texels, 4);
    // (0.5, 0.5) lands on texel (1, 1) with weights 0 and 1.
    EXPECT_FLOAT_EQ(t->GetPixelBilinear(0, 0.5f, 0.5f).a, 40 / 255.0f);
    // Half way between the four centres, wrapped: their mean.
    EXPECT_FLOAT_EQ(t->GetPixelBilinear(0, 0.25f, 0.25f).a, (0 + 100 + 200 + 40) / 4 / 255.0f);
    // u = 0.75 is 1.5 texels, half way from column 1 to column 2. Clamping turns column 2 into 1,
    // so both ends are 100; repeating would blend with column 0 and give 50.
    t->GetSettings().m_WrapMode = 1;
    EXPECT_FLOAT_EQ(t->GetPixelBilinear(0, 0.75f, 0.0f).a, 100 / 255.0f) << "clamped at the edge";
    // Values no coordinate can have.
    for (float u : {INFINITY, -INFINITY, NAN, 1e30f, -1e30f}) {
        // Converting such a float straight to int is undefined in C++, so the coordinate has to be
        // dealt with before that. The test asks for a finite result and leaves open which texel is
        // read.
        ColorRGBAf c = t->GetPixelBilinear(0, u, 0.0f);
        EXPECT_TRUE(std::isfinite(c.a)) << u;
    }
    EXPECT_FLOAT_EQ(t->GetPixelBilinear(0, NAN, NAN).a, 0.0f);
}

TEST(Texture2DPixels, RefusalsAreLoggedAndChangeNothing) {
    ObjectPtr<Texture2D> t = Numbered(0);
    const std::vector<UInt8> before = Snapshot(*t);
    ColorRGBAf colours[16];
    for (ColorRGBAf& c : colours)
        c = ColorRGBAf(0.1f, 0.2f, 0.3f, 0.4f);
    // The lambdas capture nothing, so they convert to plain function pointers. The huge rectangle
    // has 65536 * 65536 = 2^32 texels, which is 0 in 32 bits and would pass as small enough for 16
    // colours; INT_MAX plus a width of 1 overflows likewise. Neither may slip past the bounds
    // checks.
    struct Case {
        const char* what;
        void (*run)(Texture2D&, ColorRGBAf*);
        const char* message; // null: silent
    } cases[] = {
        {"SetPixel image 1", [](Texture2D& t, ColorRGBAf*) { t.SetPixel(1, 0, 0, ColorRGBAf(0, 0, 0, 0)); },
         "GetPixel called on an undefined image (valid values are 0 - 0"},
        {"GetPixel image 1", [](Texture2D& t, ColorRGBAf*) { EXPECT_EQ(t.GetPixel(1, 0, 0).r, 1.0f); },
         "GetPixel called on an undefined image"},
        {"GetPixelBilinear image 1",
         [](Texture2D& t, ColorRGBAf*) { EXPECT_EQ(t.GetPixelBilinear(1, 0, 0).g, 1.0f); },
         "GetPixel called on an undefined image"},
        {"ReadPixels image 1", [](Texture2D& t, ColorRGBAf*) { t.ReadPixels(1, 0, 0, 4, 4, 0, 0, true, true); },
         "ReadPixels called on undefined image 1 (valid values are 0 - 0"},
        {"width 0", [](Texture2D& t, ColorRGBAf* c) { t.SetPixels(0, 0, 0, 4, 16, c, 0); }, nullptr},
        {"width -1", [](Texture2D& t, ColorRGBAf* c) { t.SetPixels(0, 0, -1, 4, 16, c, 0); },
         "Width and height must be positive"},
        {"short array", [](Texture2D& t, ColorRGBAf* c) { t.SetPixels(0, 0, 4, 4, 15, c, 0); },
         "Array size must be at least width*height"},
        {"huge rectangle", [](Texture2D& t, ColorRGBAf* c) { t.SetPixels(0, 0, 65536, 65536, 16, c, 0); },
         "Array size must be at least width*height"},
        {"mip level 1", [](Texture2D& t, ColorRGBAf* c) { t.SetPixels(0, 0, 1, 1, 16, c, 1); },
         "Invalid mip level"},
        {"off the texture", [](Texture2D& t, ColorRGBAf* c) { t.SetPixels(3, 0, 2, 2, 16, c, 0); },
         "Texture rectangle is out of bounds"},
        {"past INT_MAX", [](Texture2D& t, ColorRGBAf* c) { t.SetPixels(INT_MAX, 0, 1, 1, 16, c, 0); },
         "Texture rectangle is out of bounds"},
        {"negative corner", [](Texture2D& t, ColorRGBAf* c) { t.SetPixels(-1, 0, 1, 1, 16, c, 0); },
         "Texture rectangle is out of bounds"},
        {"GetPixels out of bounds",
         [](Texture2D& t, ColorRGBAf* c) { EXPECT_FALSE(t.GetPixels(0, 3, 4, 2, 0, c)); },
         "Texture rectangle is out of bounds"},
        {"GetPixels width 0", [](Texture2D& t, ColorRGBAf* c) { EXPECT_TRUE(t.GetPixels(0, 0, 0, 0, 0, c)); },
         nullptr},
        // The device reads nothing back: no flip, no rebuild.
        {"ReadPixels", [](Texture2D& t, ColorRGBAf*) { t.ReadPixels(0, -5, -5, 100, 100, -2, -2, true, true); },
         nullptr},
    };
    for (const Case& c : cases) {
        testsupport::LogCapture log;
        c.run(*t, colours);
        if (c.message)
            EXPECT_TRUE(log.Contains(c.message)) << c.what << ": " << log.All();
        else
            EXPECT_TRUE(log.Entries().empty()) << c.what << ": " << log.All();
        EXPECT_EQ(Snapshot(*t), before) << c.what;
    }
}

TEST(Texture2DPixels, FormatsWithoutTexelAccessAreReported) {
    struct Case {
        TextureFormat format;
        const char* message;
    } cases[] = {
        {kTexFormatDXT5, kUnsupported},
        {kTexFormatDXT1, kUnsupported},
        {kTexFormatWiiCMPR, kUnsupported},
        {kTexFormatRGBA32, kUnsupported},
        {kTexFormatWiiRGBA8, "Unable to retrieve image reference"},
    };
    for (const Case& c : cases) {
        ObjectPtr<Texture2D> t = Make<Texture2D>();
        ASSERT_TRUE(t->InitTexture(8, 8, c.format, 0, 1));
        std::memset(t->GetRawImageData(), 0x33, size_t(t->GetCompleteImageSize()));
        const std::vector<UInt8> before = Snapshot(*t);
        ColorRGBAf colours[4] = {};
        testsupport::LogCapture log;
        // The four calls share one capture, so the message check below is met once one of them has
        // logged it; the return values and the snapshot cover the rest.
        t->SetPixels(0, 0, 2, 2, 4, colours, 0);
        t->SetPixel(0, 1, 1, ColorRGBAf(0, 0, 0, 0));
        EXPECT_EQ(t->GetPixel(0, 1, 1).b, 1.0f);
        EXPECT_FALSE(t->GetPixels(0, 0, 2, 2, 0, colours));
        EXPECT_TRUE(log.Contains(c.message)) << c.format << ": " << log.All();
        EXPECT_EQ(Snapshot(*t), before) << c.format;
    }
    // Read-back takes ARGB32 and RGB24 only.
    ObjectPtr<Texture2D> alpha = Make<Texture2D>();
    ASSERT_TRUE(alpha->InitTexture(4, 4, kTexFormatAlpha8, 0, 1));
    testsupport::LogCapture log;
    alpha->ReadPixels(0, 0, 0, 4, 4, 0, 0, false, false);
    EXPECT_TRUE(log.Contains("Unsupported image format - the texture needs to be ARGB32 or RGB24"));
    // A texture never set up has no pixels to read.
    ObjectPtr<Texture2D> empty = Make<Texture2D>();
    log.Clear();
    EXPECT_EQ(empty->GetPixel(0, 0, 0).a, 1.0f);
    EXPECT_TRUE(log.Contains("Unable to retrieve image reference")) << log.All();
}

TEST(Texture2DPixels, RectanglesCopyRowByRow) {
    ObjectPtr<Texture2D> t = MakeFilled(8, 4, kTexFormatRGB24, true);
    std::vector<ColorRGBAf> in(6);
    for (int i = 0; i < 6; ++i)
        in[size_t(i)] = ColorRGBAf(i / 255.0f, 0, 1, 1);
    // The rectangle touches the far edges, 5 + 3 = 8 and 2 + 2 = 4. Colour i has red byte i, and a
    // new row starts every 3 entries of the array, so entry 5 lands on texel (7, 3).
    t->SetPixels(5, 2, 3, 2, 6, in.data(), 0);
    EXPECT_EQ(t->GetRawImageData()[(2 * 8 + 5) * 3], 0);
    EXPECT_EQ(t->GetRawImageData()[(3 * 8 + 7) * 3], 5);
    std::vector<ColorRGBAf> out(6);
    // The level comes before the array here, whereas SetPixels takes it last, after the array and
    // its size.
    ASSERT_TRUE(t->GetPixels(5, 2, 3, 2, 0, out.data()));
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(out[size_t(i)].r, i / 255.0f) << i;
    // Level 1 of 4 x 2.
    ColorRGBAf one(0, 1, 0, 1);
    t->SetPixels(3, 1, 1, 1, 1, &one, 1);
    // Level 1 starts behind the 8 * 4 * 3 = 96 bytes of level 0; byte (1 * 4 + 3) * 3 + 1 = 22
    // within it is the green of its last texel.
    const UInt8* level1 = t->GetRawImageData() + CalculateMipMapOffset(8, 4, kTexFormatRGB24, 1);
    EXPECT_EQ(level1[(1 * 4 + 3) * 3 + 1], 255);
}

// ---- Cube maps ----

TEST(Cubemap, SixSquareFacesOfAPowerOfTwo) {
    ObjectPtr<Cubemap> cube = Make<Cubemap>();
    ASSERT_TRUE(cube->InitTexture(64, 64, kTexFormatARGB32, 1, 1));
    EXPECT_EQ(cube->GetImageCount(), 6);
    EXPECT_EQ(cube->GetDataWidth(), 64);
    EXPECT_TRUE(cube->HasMipMap());
    // The offset of level 7 is the sum of levels 0 to 6, sides 64 down to 1, and so the size of a
    // whole face.
    EXPECT_EQ(cube->GetCompleteImageSize(), CalculateMipMapOffset(64, 64, kTexFormatARGB32, 7));
    EXPECT_EQ(cube->GetDimension(), kTexDimCUBE);
    struct Case {
        int width, height;
        const char* message;
    } cases[] = {
        {64, 32, "Cubemap faces must be square"},
        {48, 48, "Texture has non-power of two size"},
        {48, 32, "Texture has non-power of two size"}, // the size is checked first
    };
    for (const Case& c : cases) {
        testsupport::LogCapture log;
        EXPECT_FALSE(cube->InitTexture(c.width, c.height, kTexFormatARGB32, 0, 6));
        EXPECT_TRUE(log.Contains(std::string(c.message) + " (Filename: CubemapTexture"))
            << log.All();
        // Comparing the pointers picks out the first row, the one about square faces. Each refusal
        // must give its own reason and not the other one.
        EXPECT_FALSE(log.Contains(c.message == cases[0].message ? "non-power" : "square"));
    }
    // Faces are images: pixel access by image index.
    cube->SetPixel(5, 0, 0, ColorRGBAf(1, 0, 0, 1));
    EXPECT_EQ(cube->GetPixel(5, 0, 0).r, 1.0f);
}

TEST_F(TextureDeviceTest, ALoadedCubeMapReadsAllFacesAndUploadsNothing) {
    ObjectPtr<Cubemap> source = Make<Cubemap>();
    ASSERT_TRUE(source->InitTexture(8, 8, kTexFormatRGB24, 0, 6));
    // Each face gets its own byte, 1 to 6, so faces read back in a wrong order or place would make
    // the snapshots differ.
    for (int face = 0; face < 6; ++face)
        std::memset(source->GetRawImageData() + face * source->GetCompleteImageSize(), face + 1,
                    size_t(source->GetCompleteImageSize()));
    std::vector<unsigned char> bytes;
    WriteObjectToVector(*source, &bytes, 0);

    ObjectPtr<Cubemap> loaded = Make<Cubemap>();
    ASSERT_TRUE(ReadObjectFromVector(loaded.get(), bytes, 0));
    EXPECT_EQ(loaded->GetImageCount(), 6);
    EXPECT_EQ(Snapshot(*loaded), Snapshot(*source));
    // Drops the calls recorded so far, so that the check at the end sees those of waking and
    // updating alone.
    ClearCalls();
    loaded->AwakeFromLoad(true);
    loaded->UpdateImageData();
    EXPECT_FALSE(Device().IsTextureCreated(loaded->GetInstanceID()));
    EXPECT_EQ(loaded->GetWrapMode(), 0) << "the stored wrap mode stays";
    EXPECT_TRUE(Calls().empty());
}

} // namespace
} // namespace gfxtest
