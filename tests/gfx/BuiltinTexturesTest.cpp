// The generated textures: made once, published by name in the scene-wide property sheet, and
// the values of every generator.
#include "TextureFixtures.h"

#include "core/math/FloatConversion.h"
#include "gfx/BuiltinTextures.h"
#include "gfx/CubemapTexture.h"
#include "gfx/TextureGenerator.h"
#include "shaders/PropertySheet.h"
#include "shaders/TexEnv.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace gfxtest {
namespace {

// Filled in the order of the names array, and read by fixed index: s_Published[3] is "black".
// Inserting a name in the middle shifts the indices used further down.
std::vector<std::pair<std::string, Texture*>> s_Published;

// Counts the live objects of Texture and its derived classes, so two calls around an action show
// whether it made any.
int CountTextures() {
    std::vector<SInt32> ids;
    return Object::FindAllDerivedObjects(Texture::GetClassIDStatic(), &ids);
}

TEST_F(TextureDeviceTest, BuiltinTexturesAreMadeOncePublishedByName) {
    using namespace builtintex;
    // Needs a process in which no earlier test has generated the textures, since they persist once
    // made.
    EXPECT_EQ(GetWhiteTexture(), nullptr) << "nothing before generation";
    // Default textures are returned as instance IDs, not pointers, and 0 stands for none.
    EXPECT_EQ(GetDefaultTexture(kTexDim2D), 0);
    Tintora::PropertySheet global;
    // The sheet has to be registered before generation, because that is when the names are
    // published into it.
    Tintora::SetGlobalProperties(Tintora::kGlobalSheet, &global);
    GenerateBuiltinTextures();
    const int made = CountTextures();
    GenerateBuiltinTextures();
    EXPECT_EQ(CountTextures(), made) << "a second call makes nothing";
    // The sheet is a local object, so the global pointer is cleared before a failed assertion
    // further down can leave the function. The checks read the sheet directly.
    Tintora::SetGlobalProperties(Tintora::kGlobalSheet, nullptr);

    // The cube map and the rectangle texture are skipped on this console.
    const char* const names[] = {"_SpecFalloff", "bump", "white", "black", "lightmap",
                                 "red", "gray", "grey", "greyscaleRamp", "grayscaleRamp",
                                 "RainbowRG", "RainbowBA", "_2DFalloff"};
    // The count must be exactly 13, so a texture published under an unlisted name fails here too.
    EXPECT_EQ(global.GetTexEnvs().size(), sizeof(names) / sizeof(names[0]));
    for (const char* name : names) {
        const Tintora::TexEnv* stage = global.GetTexEnv(Tintora::Property(name));
        ASSERT_NE(stage, nullptr) << name;
        s_Published.emplace_back(
            name, static_cast<Texture*>(Object::IDToPointer(stage->GetTextureID())));
        ASSERT_NE(s_Published.back().second, nullptr) << name;
    }
    // Names may share a texture: black and lightmap, the two spellings of gray, and those of the
    // ramp each resolve to one object.
    EXPECT_EQ(s_Published[3].second, s_Published[4].second) << "black is the lightmap";
    EXPECT_EQ(s_Published[6].second, s_Published[7].second);
    EXPECT_EQ(s_Published[8].second, s_Published[9].second);
    EXPECT_EQ(s_Published[2].second, GetWhiteTexture());
    EXPECT_EQ(s_Published[12].second, GetFalloffTexture(kFalloff2D));
    for (const auto& p : s_Published) {
        EXPECT_EQ(p.second->GetHideFlags(), kBuiltinTextureHideFlags) << p.first;
        EXPECT_TRUE(Device().IsTextureCreated(p.second->GetInstanceID())) << p.first;
    }

    EXPECT_EQ(GetDefaultTexture(kTexDimAny), GetDefaultTexture(kTexDim2D));
    EXPECT_NE(GetDefaultTexture(kTexDim2D), 0);
    // Cube and rectangle dimensions have no default because those textures were not made; values
    // outside the known dimensions, such as -1 or 1000, also return 0.
    for (int d : {int(kTexDimCUBE), int(kTexDimRECT), 0, 1, -1, 7, 1000})
        EXPECT_EQ(GetDefaultTexture(d), 0) << d;
    EXPECT_EQ(GetFalloffTexture(2), nullptr);
    EXPECT_EQ(GetFalloffTexture(-1), nullptr);
    EXPECT_EQ(GetSpotFalloffTexture(2), nullptr);
    ASSERT_NE(GetSpotFalloffTexture(kSpotFalloffNoAttenuation), nullptr);

    // Settings: the ramps and tables clamp, the rainbows sample points.
    Texture2D* ramp = static_cast<Texture2D*>(s_Published[8].second);
    EXPECT_EQ(ramp->GetWrapMode(), 1);
    EXPECT_EQ(static_cast<Texture2D*>(s_Published[10].second)->GetFilterMode(), 0);
    EXPECT_EQ(GetFalloffTexture(kFalloff1D)->GetWrapMode(), 1);
    // Checks that the clamp setting also reaches the GX texture object, not just the Texture2D.
    EXPECT_EQ(Bound(GetFalloffTexture(kFalloff1D)->GetInstanceID()).wrapS, GX_CLAMP);

    const UInt8* white = GetWhiteTexture()->GetRawImageData();
    // The AND of four bytes is 255 only if each of them is 255, so this covers colour and alpha at
    // once.
    EXPECT_EQ(white[0] & white[1] & white[2] & white[3], 255);
    const UInt8* red = static_cast<Texture2D*>(s_Published[5].second)->GetRawImageData();
    EXPECT_EQ(red[0], 255);
    EXPECT_EQ(red[3], 0) << "red has alpha 0";
    const UInt8* rg = static_cast<Texture2D*>(s_Published[10].second)->GetRawImageData();
    const UInt8* ba = static_cast<Texture2D*>(s_Published[11].second)->GetRawImageData();
    // The values are texel coordinates in a map 32 texels wide: index 1023 = 31 * 32 + 31 holds
    // 31, 31 in the first two channels, and index 33 = 1 * 32 + 1 below holds 1, 1 in the last
    // two.
    EXPECT_EQ(std::vector<UInt8>(rg + 1023 * 4, rg + 1024 * 4), (std::vector<UInt8>{31, 31, 0, 0}));
    EXPECT_EQ(std::vector<UInt8>(ba + 33 * 4, ba + 34 * 4), (std::vector<UInt8>{0, 0, 1, 1}));
}

// One generator's Alpha8 table.
struct Table {
    explicit Table(int width, int height,
                   void (*generator)(Texture2D&, UInt8*, int, int, int, int))
        : texture(BuildTexture(width, height, kTexFormatAlpha8, generator)), w(width) {}
    // The table owns its texture. A copy would destroy the same object again, so tables stay local
    // to a test.
    ~Table() { DestroyObject(texture); }
    // Alpha8 has one byte per texel and rows follow each other directly, so y * w + x is also the
    // byte offset.
    int At(int x, int y) const { return texture->GetRawImageData()[y * w + x]; }
    Texture2D* texture;
    int w;
};

TEST(BuiltinTextures, FalloffTablesHaveTheirEdgesAndCentres) {
    Table twoD(64, 64, builtintex::FallOff2D);
    EXPECT_EQ(twoD.At(32, 32), 255);
    EXPECT_EQ(twoD.At(0, 0), 0);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // The falloff ends at radius 32 around (32, 32), with the circle itself already 0: (0,
            // 32) gives 32 * 32 = 1024 and must be black. ASSERT stops at the first wrong texel
            // instead of reporting thousands.
            if ((x - 32) * (x - 32) + (y - 32) * (y - 32) >= 32 * 32) {
                ASSERT_EQ(twoD.At(x, y), 0) << x << ", " << y;
            }
        }
    EXPECT_GT(twoD.At(40, 32), 0);

    Table oneD(64, 16, builtintex::FallOff1D);
    for (int y = 0; y < 16; ++y) {
        EXPECT_EQ(oneD.At(0, y), 0) << y;
        EXPECT_EQ(oneD.At(32, y), 255) << y;
    }
    // (1 - |t|): the square of its square root, as a float.
    EXPECT_NEAR(oneD.At(16, 3), 128, 1);

    Table spot(64, 8, builtintex::SpotFallOff);
    Table flat(64, 8, builtintex::SpotFallOffNoAtten);
    // The two tables share a zero first column. After it the attenuated one starts at 251 and
    // falls to 0 in the last column, while the other holds 255 to the end.
    for (int y = 0; y < 8; ++y) {
        EXPECT_EQ(spot.At(0, y), 0);
        EXPECT_EQ(spot.At(1, y), 251);
        EXPECT_EQ(spot.At(63, y), 0);
        EXPECT_EQ(flat.At(0, y), 0);
        EXPECT_EQ(flat.At(1, y), 255);
        EXPECT_EQ(flat.At(63, y), 255);
    }

    Table spec(128, 64, builtintex::SpecFalloff);
    for (int x = 0; x < 128; ++x) {
        // Row 0 raises x / 127 to the power 0.5 and the last row to 64.5, rounded to the nearest
        // byte. At x = 127 the base is 1, so both rows end at 255.
        EXPECT_EQ(spec.At(x, 0), int(std::lround(255.0 * std::sqrt(x / 127.0)))) << x;
        EXPECT_EQ(spec.At(x, 63), int(std::lround(255.0 * std::pow(x / 127.0, 64.5)))) << x;
    }
}

TEST(BuiltinTextures, TheNormaliserCubePacksUnitVectors) {
    Cubemap* cube = builtintex::BuildNormalizerCube();
    ASSERT_NE(cube->GetRawImageData(), nullptr);
    EXPECT_EQ(cube->GetWrapMode(), 1);
    EXPECT_EQ(cube->GetImageCount(), 6);
    const UInt8* faceZ = cube->GetRawImageData() + 4 * cube->GetCompleteImageSize();
    // The middle texel of a 256-wide face with 3 bytes per texel. Its direction is almost exactly
    // the axis; 128 and 127 are the bytes on either side of zero, as no byte represents zero
    // exactly.
    const UInt8* texel = faceZ + (128 * 256 + 128) * 3;
    EXPECT_EQ(texel[0], 128);
    EXPECT_EQ(texel[1], 127);
    EXPECT_EQ(texel[2], 255);
    // The corner of +X, v = (-1, -1, 1): X = Y = 54, Z = 201; the face takes Z, 255 - Y, 255 - X.
    const UInt8* corner = cube->GetRawImageData();
    // Normalised, the components are -0.577, -0.577 and 0.577. Mapping -1..1 to 0..255 gives 53.9
    // and 201.1, rounded to 54 and 201; 255 - 54 is 201 again, so the three bytes are equal.
    EXPECT_EQ(corner[0], 201);
    EXPECT_EQ(corner[1], 201);
    EXPECT_EQ(corner[2], 201);
    DestroyObject(cube);

    Cubemap* empty = builtintex::BuildCubeTexture(2, kTexFormatRGBA32, builtintex::EmptyCube);
    // Six faces of 2x2 texels with 4 bytes each make 96 bytes, alpha included.
    for (int i = 0; i < 6 * 2 * 2 * 4; ++i)
        ASSERT_EQ(empty->GetRawImageData()[i], 128) << i;
    DestroyObject(empty);
}

} // namespace
} // namespace gfxtest
