// Setting up two-dimensional textures, their mip chains and the scripts' image loader.
#include "gfx/Texture2D.h"
#include "gfx/Image.h"
#include "platform/wii/WiiMemory.h"
#include "support/EngineStartup.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// Tests how a two-dimensional texture is set up: which sizes and formats are accepted, how much
// MEM2 its pixels take, how its mip levels are rebuilt, and what the script image loader leaves in
// it. The environment is registered while globals are initialised, so GoogleTest starts the object
// model before the first test makes a texture. Textures are produced by class ID and handed out in
// an owning pointer that destroys them at the end of its scope, which the memory counts depend on.
struct ObjectModelEnvironment : ::testing::Environment {
    void SetUp() override { testsupport::StartObjectModel(); }
};
::testing::Environment* const s_ObjectModel =
    ::testing::AddGlobalTestEnvironment(new ObjectModelEnvironment);

// Engine objects made by Produce are given back through DestroyObject, not by delete; unique_ptr
// skips the call for null.
struct DestroyTexture {
    void operator()(Texture2D* texture) const { DestroyObject(texture); }
};
typedef std::unique_ptr<Texture2D, DestroyTexture> TexturePtr;

TexturePtr MakeTexture() {
    Object* object = Object::Produce(Texture2D::GetClassIDStatic());
    // A fatal ASSERT returns without a value and would not compile in a function that returns one,
    // hence EXPECT.
    EXPECT_NE(object, nullptr);
    return TexturePtr(static_cast<Texture2D*>(object));
}

// Searched for in the log as it stands, so the spelling has to follow the message.
const char kOutOfRange[] = "Texture has out of range widht / height";

TEST(Texture2D, InitTextureAcceptsSidesUpTo10000) {
    // 10000 is the last side accepted and 10001 the first refused, in both directions. One-texel
    // strips of Alpha8 keep the largest accepted case at about 10000 bytes.
    struct Case {
        int width, height;
        bool accepted;
    } cases[] = {
        {10000, 1, true}, {1, 10000, true}, {10001, 1, false},   {1, 10001, false},
        {-1, 8, false},   {8, -8, false},   {INT_MIN, 8, false},
    };
    for (const Case& c : cases) {
        TexturePtr texture = MakeTexture();
        testsupport::LogCapture log;
        EXPECT_EQ(texture->InitTexture(c.width, c.height, kTexFormatAlpha8, 0, 1), c.accepted)
            << c.width << "x" << c.height;
        EXPECT_EQ(log.Contains(kOutOfRange), !c.accepted) << c.width << "x" << c.height;
        if (c.accepted) {
            EXPECT_EQ(texture->GetDataWidth(), c.width);
            EXPECT_EQ(texture->GetDataHeight(), c.height);
            EXPECT_NE(texture->GetRawImageData(), nullptr);
        }
    }
}

TEST(Texture2D, RefusalsLogAsTexture2DErrorsAndKeepTheTexture) {
    TexturePtr texture = MakeTexture();
    ASSERT_TRUE(texture->InitTexture(16, 8, kTexFormatRGB24, 0, 1));
    // Kept to show that a refused call neither frees nor replaces the buffer.
    const UInt8* pixels = texture->GetRawImageData();
    // The last value is -1 when read as signed, so a check of the upper bound alone on a signed
    // number would let it through.
    for (TextureFormat format : {TextureFormat(0), TextureFormat(21), TextureFormat(0xFFFFFFFF)}) {
        testsupport::LogCapture log;
        EXPECT_FALSE(texture->InitTexture(4, 4, format, 0, 1)) << format;
        EXPECT_TRUE(log.Contains("TextureFormat is invalid!")) << format;
        EXPECT_TRUE(log.Contains("Filename: Texture2D")) << log.All();
        ASSERT_FALSE(log.Entries().empty());
        EXPECT_EQ(log.Entries().front().sink, kLogSinkError);
    }
    testsupport::LogCapture log;
    EXPECT_FALSE(texture->InitTexture(10001, 4, kTexFormatRGB24, 0, 1));
    EXPECT_EQ(texture->GetRawImageData(), pixels);
    EXPECT_EQ(texture->GetDataWidth(), 16);
    EXPECT_EQ(texture->GetTextureFormat(), TextureFormat(kTexFormatRGB24));
}

TEST(Texture2D, ImageSizeCoversTheMipChainAndTheBufferOneSparePixel) {
    // The first size is 4 * (65536 + 16384 + ... + 1) = 4 * 87381 = 349524. The spare pixel is
    // added once for the whole buffer, not per image: 6 * 349524 + 4. In the 256 x 64 chain the
    // height stays at 1 once reached; its 21847 texels take 65541 bytes, plus 3 spare. A 5 x 5
    // DXT5 level needs 2 x 2 blocks of 16 bytes, so 64.
    struct Case {
        int width, height;
        TextureFormat format;
        int flags, images;
        int imageSize, mips;
        long buffer; // images x image size + one pixel for row formats
    } cases[] = {
        {256, 256, kTexFormatARGB32, 1, 1, 349524, 9, 349528},
        {256, 256, kTexFormatARGB32, 1, 6, 349524, 9, 6 * 349524 + 4},
        {256, 256, kTexFormatARGB32, 0, 1, 262144, 1, 262148},
        {256, 64, kTexFormatRGB24, 1, 1,
         3 * (256 * 64 + 128 * 32 + 64 * 16 + 32 * 8 + 16 * 4 + 8 * 2 + 4 + 2 + 1), 9, 65544},
        // DXT levels are whole 4x4 blocks of 8 bytes down to 1x1; no spare pixel.
        {16, 16, kTexFormatDXT1, 1, 1, 128 + 32 + 8 + 8 + 8, 5, 184},
        {5, 5, kTexFormatDXT5, 0, 2, 64, 1, 128},
    };
    for (const Case& c : cases) {
        TexturePtr texture = MakeTexture();
        // Read after the texture object exists, so that the difference is the pixel buffer alone.
        unsigned long before = wii::GetMem2Allocated();
        ASSERT_TRUE(texture->InitTexture(c.width, c.height, c.format, c.flags, c.images));
        unsigned long buffer = wii::GetMem2Allocated() - before;
        EXPECT_EQ(texture->GetCompleteImageSize(), c.imageSize) << c.width << "x" << c.height;
        EXPECT_EQ(texture->GetImageCount(), c.images);
        EXPECT_EQ(texture->HasMipMap(), c.flags == 1);
        EXPECT_EQ(texture->CountDataMipmaps(), c.mips);
        EXPECT_EQ(texture->CountMipmaps(), c.mips);
        // The heap hands out whole 8-byte units, and a little more where the rest of a free
        // block is too small to stand alone.
        EXPECT_GE(buffer, (unsigned long)c.buffer) << c.width << "x" << c.height;
        EXPECT_LT(buffer, (unsigned long)c.buffer + 32) << c.width << "x" << c.height;
        // The graphics chip of the Wii takes texture addresses in units of 32 bytes.
        EXPECT_EQ(uintptr_t(texture->GetRawImageData()) % 32, 0u);
    }
}

TEST(Texture2D, OwnedPixelsAreFreedOnReinitialisationAndDestruction) {
    // Counted outside the inner block, so the texture is destroyed before the final comparison.
    unsigned long before = wii::GetMem2Allocated();
    {
        TexturePtr texture = MakeTexture();
        unsigned long empty = wii::GetMem2Allocated();
        ASSERT_TRUE(texture->InitTexture(64, 64, kTexFormatARGB32, 1, 1));
        // The first buffer, 4 * 5461 = 21844 bytes with its mips, must be gone after this: the
        // bound below is 3136 bytes, the new pixels and 64 bytes for the spare pixel and rounding.
        ASSERT_TRUE(texture->InitTexture(32, 32, kTexFormatRGB24, 0, 1));
        EXPECT_LT(wii::GetMem2Allocated() - empty, 32u * 32u * 3u + 64u);
    }
    EXPECT_EQ(wii::GetMem2Allocated(), before);
}

TEST(Texture2D, SidesThatAreNoPowerOfTwoAreFlagged) {
    // One side that is no power of two is enough for the flag; 1 counts as a power, 2^0.
    struct Case {
        int width, height;
        bool nonPowerOfTwo;
    } cases[] = {{300, 200, true},  {256, 200, true}, {300, 256, true},
                 {256, 256, false}, {1, 1024, false}, {64, 8, false}};
    for (const Case& c : cases) {
        TexturePtr texture = MakeTexture();
        ASSERT_TRUE(texture->InitTexture(c.width, c.height, kTexFormatRGB24, 0, 1));
        EXPECT_EQ(texture->IsNonPowerOfTwo(), c.nonPowerOfTwo) << c.width << "x" << c.height;
    }
}

TEST(Texture2D, TooLargeABufferIsAFailedInitialisationWithNoPixels) {
    TexturePtr texture = MakeTexture();
    testsupport::LogCapture log;
    // 10000 x 10000 RGBA32 is 400 MB: more than MEM2 holds.
    EXPECT_FALSE(texture->InitTexture(10000, 10000, kTexFormatRGBA32, 0, 1));
    EXPECT_TRUE(log.Contains("Could not allocate the pixels")) << log.All();
    // After a failed allocation the sizes are 0 as well, so they agree with the null buffer.
    EXPECT_EQ(texture->GetRawImageData(), nullptr);
    EXPECT_EQ(texture->GetDataWidth(), 0);
    EXPECT_EQ(texture->GetCompleteImageSize(), 0);
    texture->UpdateImageData(); // nothing to rebuild
    EXPECT_FALSE(texture->InitTexture(4, 4, kTexFormatRGB24, 0, -1));
}

// Fills level 0 of every image with its own colour; the rebuild halves it down the chain.
TEST(Texture2D, UpdateImageDataRebuildsTheMipsOfEveryImage) {
    TexturePtr texture = MakeTexture();
    ASSERT_TRUE(texture->InitTexture(4, 2, kTexFormatARGB32, 1, 2));
    // Each image has a single colour, and the mean of equal texels is that colour, so the mips
    // must match exactly.
    const UInt8 colours[2][4] = {{255, 10, 20, 30}, {128, 200, 100, 0}};
    UInt8* data = texture->GetRawImageData();
    // 0xEE occurs in neither colour, so a mip level that was not rebuilt stands out.
    std::memset(data, 0xEE, 2 * texture->GetCompleteImageSize());
    for (int image = 0; image < 2; ++image)
        for (int p = 0; p < 8; ++p)
            std::memcpy(data + image * texture->GetCompleteImageSize() + 4 * p, colours[image], 4);

    texture->UpdateImageData();

    for (int image = 0; image < 2; ++image) {
        const UInt8* start = data + image * texture->GetCompleteImageSize();
        // Level 1 is 2x1 at offset 32, level 2 is 1x1 at offset 40.
        for (int offset : {CalculateMipMapOffset(4, 2, kTexFormatARGB32, 1),
                           CalculateMipMapOffset(4, 2, kTexFormatARGB32, 1) + 4,
                           CalculateMipMapOffset(4, 2, kTexFormatARGB32, 2)})
            EXPECT_EQ(std::memcmp(start + offset, colours[image], 4), 0)
                << "image " << image << " offset " << offset;
    }
    EXPECT_EQ(CalculateMipMapOffset(4, 2, kTexFormatARGB32, 2), 40);
    EXPECT_EQ(texture->GetCompleteImageSize(), 44);

    // The form that keeps the mips leaves them as they are.
    std::memset(data + 32, 0, 12);
    // The 12 bytes just cleared are levels 1 and 2 of image 0, 8 + 4; a rebuild would bring byte
    // 32 back to 255.
    texture->UpdateImageDataDontTouchMipmap();
    EXPECT_EQ(data[32], 0);
}

TEST(Texture2D, RebuildingTheMipsOfCompressedTexturesIsRefused) {
    for (TextureFormat format :
         {kTexFormatDXT1, kTexFormatDXT3, kTexFormatDXT5, kTexFormatWiiCMPR}) {
        TexturePtr texture = MakeTexture();
        ASSERT_TRUE(texture->InitTexture(16, 16, format, 1, 1)) << format;
        testsupport::LogCapture log;
        texture->RebuildMipMap();
        EXPECT_TRUE(log.Contains("Rebuilding mipmaps of compressed textures is not supported"))
            << format;
    }
    // Without mips there is nothing to rebuild, and nothing to say.
    TexturePtr plain = MakeTexture();
    ASSERT_TRUE(plain->InitTexture(16, 16, kTexFormatDXT1, 0, 1));
    // Starts after the set-up, so that it holds messages of the rebuild alone.
    testsupport::LogCapture log;
    plain->RebuildMipMap();
    EXPECT_TRUE(log.Entries().empty()) << log.All();
}

TEST(LoadMemoryBufferIntoTexture, AnyBytesGiveTheErrorImageAndTrue) {
    const UInt8 png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Eight bytes of PNG signature with no image behind them, no bytes at all, and a negative
    // size: all are answered alike.
    struct Case {
        const UInt8* bytes;
        int size;
    } cases[] = {{png, int(sizeof(png))}, {nullptr, 0}, {png, -5}};
    for (const Case& c : cases) {
        TexturePtr texture = MakeTexture();
        // Size, format, mips and image count all differ from those of the error image, so each has
        // to be replaced.
        ASSERT_TRUE(texture->InitTexture(64, 32, kTexFormatARGB32, 1, 6));
        EXPECT_TRUE(LoadMemoryBufferIntoTexture(*texture, c.bytes, c.size));
        EXPECT_EQ(texture->GetDataWidth(), 8);
        EXPECT_EQ(texture->GetDataHeight(), 8);
        EXPECT_EQ(texture->GetTextureFormat(), TextureFormat(kTexFormatRGB24));
        EXPECT_FALSE(texture->HasMipMap());
        EXPECT_EQ(texture->GetImageCount(), 1);
        EXPECT_EQ(texture->GetCompleteImageSize(), 192);
        const UInt8* pixels = texture->GetRawImageData();
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(std::memcmp(pixels, kDummyErrorImage, 192), 0);
        // Stored row 0 (the bottom): white, then the red dot of the question mark.
        const UInt8 white[3] = {255, 255, 255}, red[3] = {255, 0, 0};
        EXPECT_EQ(std::memcmp(pixels + 0 * 3, white, 3), 0);
        EXPECT_EQ(std::memcmp(pixels + 3 * 3, red, 3), 0);
        // Stored row 7 (the top): the arch, red from column 2 to 5.
        EXPECT_EQ(std::memcmp(pixels + (7 * 8 + 2) * 3, red, 3), 0);
        EXPECT_EQ(std::memcmp(pixels + (7 * 8 + 6) * 3, white, 3), 0);
    }
}

} // namespace
