// The device's texture table: both upload paths, sampler settings, binding to texture units and
// the device's forwarding, read back through the table's GX texture objects, the GX state of
// the texture maps and the call log.
#include "TextureFixtures.h"

#include "gfx/Image.h"
#include "gfx/WiiTextureConversion.h"
#include "platform/wii/WiiMemory.h"
#include "support/LogCapture.h"

#include <sdk/gxtexdecode.h>

#include <cstring>
#include <vector>

namespace gfxtest {
namespace {

// Level l of a chain filled with the byte l + 1 throughout.
std::vector<UInt8> Chain(int width, int height, TextureFormat format, int levels) {
    std::vector<UInt8> bytes;
    int w = width, h = height;
    for (int l = 0; l < levels; ++l) {
        // resize() gives the fill value only to the bytes it adds, so earlier levels keep theirs.
        // Sides halve rounding down and stop at 1.
        bytes.resize(bytes.size() + size_t(CalculateImageSize(w, h, format, 1)), UInt8(l + 1));
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
    }
    return bytes;
}

TEST_F(TextureDeviceTest, UploadsTakeTheirShapeFromSizeFormatAndDrop) {
    struct Case {
        const char* what;
        int width, height;
        TextureFormat format;
        int mips, drop;
        // What the table should hold after dropping: the width of the first kept level and the
        // number of levels from there on.
        int gxFormat, uploadedWidth, levels;
        // Kept apart from the level count because the two can differ: a chain dropped down to its
        // last level has one level but is still set up as mipmapped.
        bool mipmapped;
        GXTexWrapMode wrap;
    } cases[] = {
        // A side that is no power of two keeps one level and clamps.
        {"100x64 with mips", 100, 64, kTexFormatARGB32, 7, 0, GX_TF_RGBA8, 100, 1, false, GX_CLAMP},
        {"mipped 64x64", 64, 64, kTexFormatARGB32, 7, 0, GX_TF_RGBA8, 64, 7, true, GX_REPEAT},
        {"one level clamps", 64, 64, kTexFormatARGB32, 1, 0, GX_TF_RGBA8, 64, 1, false, GX_CLAMP},
        // Only DXT1 stays compressed.
        {"DXT1", 16, 16, kTexFormatDXT1, 1, 0, GX_TF_CMPR, 16, 1, false, GX_CLAMP},
        {"DXT3", 16, 16, kTexFormatDXT3, 1, 0, GX_TF_RGB5A3, 16, 1, false, GX_CLAMP},
        {"DXT5", 16, 16, kTexFormatDXT5, 1, 0, GX_TF_RGB5A3, 16, 1, false, GX_CLAMP},
        // Levels 2 to 8 of nine: 64 down to 1.
        {"drop 2 of 9", 256, 256, kTexFormatARGB32, 9, 2, GX_TF_RGBA8, 64, 7, true, GX_REPEAT},
        // The smallest level is kept; it is still a mipmapped texture.
        {"drop past the chain", 8, 8, kTexFormatAlpha8, 4, 9, GX_TF_I8, 1, 1, true, GX_REPEAT},
    };
    int id = 1000;
    for (const Case& c : cases) {
        // A fresh id for every case, so that none of them meets the memory or sampler state of an
        // earlier upload.
        id += 2;
        std::vector<UInt8> data = Chain(c.width, c.height, c.format, c.mips);
        Device().UploadTexture2D(id, kTexDim2D, data.data(), c.width, c.height, c.format,
                                 c.mips, false, c.drop);
        WiiTexture* t = Table().GetTexture(id);
        ASSERT_NE(t, nullptr) << c.what;
        EXPECT_EQ(GXGetTexObjFmt(&t->texObj), c.gxFormat) << c.what;
        EXPECT_EQ(GXGetTexObjWidth(&t->texObj), c.uploadedWidth) << c.what;
        // GX texture images have to start on a 32-byte boundary.
        EXPECT_EQ(uintptr_t(t->image) % 32, 0u) << c.what;
        // No sampler parameters have been set yet, so the wrap read here is the one the upload
        // itself chose.
        const sdk_gx_texmap& map = Bound(id);
        // The highest level of detail is the index of the last level: 7 levels give 6.0, a single
        // level 0.0.
        EXPECT_EQ(map.maxLod, float(c.levels - 1)) << c.what;
        EXPECT_EQ(map.minLod, 0.0f) << c.what;
        EXPECT_EQ(map.mipmap, c.mipmapped ? 1 : 0) << c.what;
        EXPECT_EQ(map.wrapS, c.wrap) << c.what;
        EXPECT_EQ(map.wrapT, c.wrap) << c.what;
    }
}

TEST_F(TextureDeviceTest, EveryKeptLevelIsTheConversionOfItsSourceLevel) {
    // 256 x 256 with nine levels of distinct bytes, the two largest dropped.
    std::vector<UInt8> data = Chain(256, 256, kTexFormatARGB32, 9);
    Device().UploadTexture2D(2, kTexDim2D, data.data(), 256, 256, kTexFormatARGB32, 9, false, 2);
    const WiiTexture* t = Table().GetTexture(2);
    ASSERT_NE(t, nullptr);
    const UInt8* level = static_cast<const UInt8*>(t->image);
    // Skips the two dropped levels in the source: 262144 bytes for 256x256 plus 65536 for 128x128.
    const UInt8* source = data.data() + CalculateMipMapOffset(256, 256, kTexFormatARGB32, 2);
    int w = 64;
    for (int l = 2; l < 9; ++l, w = std::max(w / 2, 1)) {
        // The two pointers advance by different amounts. The uploaded level takes whole tiles, 64
        // bytes even at 1x1, while the source level is packed and takes 4 bytes there.
        const UInt32 size = wii::GetGxTextureSize(GX_TF_RGBA8, w, w);
        std::vector<UInt8> expected(size);
        std::pair<int, int> padded = wii::RoundGxTextureDimensionsToBlocks(GX_TF_RGBA8, w, w);
        ASSERT_TRUE(wii::ConvertImage(false, expected.data(), source, GX_TF_RGBA8,
                                      kTexFormatARGB32, w, w, padded.first, padded.second));
        // The texels of the level; tiles of small levels have padding nobody samples.
        std::vector<UInt8> sent(size_t(w) * w * 4), converted(sent.size());
        ASSERT_TRUE(GXHostDecodeTexture(level, u16(w), u16(w), GX_TF_RGBA8, sent.data(), w * 4));
        ASSERT_TRUE(GXHostDecodeTexture(expected.data(), u16(w), u16(w), GX_TF_RGBA8,
                                        converted.data(), w * 4));
        EXPECT_EQ(sent, converted) << "source level " << l;
        // All four bytes of a source texel hold the level's number plus 1, so the first kept
        // level, 2, shows 3. This catches a wrong starting level, which comparing two conversions
        // could not if both began at the same wrong place.
        EXPECT_EQ(sent[0], UInt8(l + 1)) << "red of the first texel";
        level += size;
        source += CalculateImageSize(w, w, kTexFormatARGB32, 1);
    }
    EXPECT_EQ(t->imageSize, wii::GetGxTextureSize(GX_TF_RGBA8, 64, 64, 7));
}

// The cache operations since the last clear.
std::vector<sdk_dc_op> CacheOps() {
    int n = 0;
    const sdk_dc_op* ops = sdkctl_dc_ops(&n);
    std::vector<sdk_dc_op> out;
    for (int i = 0; i < n; ++i)
        if (ops[i].kind != SDK_DC_ZERO) // the line-wise copy zeroes each line it fills
            out.push_back(ops[i]);
    return out;
}

// The CPU writes texels through its data cache, while GX reads main memory. Unless the lines are
// stored first, GX could draw from old contents.
TEST_F(TextureDeviceTest, EveryUploadedLevelIsFlushedBeforeGxReadsIt) {
    struct Case {
        const char* what;
        // `engine` picks the overload that converts engine formats. Without it the data is already
        // in GX layout, and `copy` decides whether the table makes its own image or uses the
        // caller's.
        bool engine, copy;
    } cases[] = {{"converted", true, false}, {"copied", false, true}, {"in place", false, false}};
    // Aligned to 32 bytes and large enough for all 7 levels, so that the third case really is used
    // in place. Misaligned data would be copied even with `copy` false.
    UInt8* gx = static_cast<UInt8*>(wii::AllocMem2(wii::GetGxTextureSize(GX_TF_RGBA8, 64, 64, 7), 32));
    std::vector<UInt8> engine = Chain(64, 64, kTexFormatARGB32, 7);
    int id = 2;
    for (const Case& c : cases) {
        // Cleared just before the upload, so the recorded operations belong to this case alone.
        sdkctl_dc_clear();
        if (c.engine)
            Device().UploadTexture2D(id, kTexDim2D, engine.data(), 64, 64, kTexFormatARGB32, 7,
                                     false, 0);
        else
            Device().UploadTexture2D(id, gx, 64, 64, GX_TF_RGBA8, 7, 0, c.copy);
        const WiiTexture* t = Table().GetTexture(id);
        ASSERT_NE(t, nullptr) << c.what;
        std::vector<sdk_dc_op> ops = CacheOps();
        if (c.copy || c.engine) {
            // One flush a level, in order, then the sync.
            ASSERT_EQ(ops.size(), 8u) << c.what;
            UInt8* at = static_cast<UInt8*>(t->image);
            for (int l = 0, w = 64; l < 7; ++l, w = std::max(w / 2, 1)) {
                // The per-level stores do not wait for completion; the one sync after the last
                // level waits for them all. Here that makes 7 stores and 1 sync.
                EXPECT_EQ(ops[size_t(l)].kind, u32(SDK_DC_STORE_NOSYNC)) << c.what << l;
                EXPECT_EQ(ops[size_t(l)].addr, at) << c.what << l;
                EXPECT_EQ(ops[size_t(l)].len, wii::GetGxTextureSize(GX_TF_RGBA8, w, w)) << c.what << l;
                // Levels follow each other without gaps, so the next store has to begin where this
                // one ended.
                at += ops[size_t(l)].len;
            }
            EXPECT_EQ(ops[7].kind, u32(SDK_DC_SYNC)) << c.what;
        } else {
            // The caller's data, over the whole chain.
            ASSERT_EQ(ops.size(), 1u);
            EXPECT_EQ(ops[0].kind, u32(SDK_DC_STORE));
            EXPECT_EQ(ops[0].addr, gx);
            EXPECT_EQ(ops[0].len, t->imageSize);
        }
        id += 2;
    }
    // Id 6 is the in-place case and still points into `gx`, so its entry goes before the memory
    // does. Ids 2 and 4 have images of their own.
    Device().DeleteTexture(6);
    wii::FreeMem2(gx);
}

TEST_F(TextureDeviceTest, SamplerSettingsMapThroughTheTables) {
    // Three shapes for the wrap rule: both sides powers of two, only the height (96x64), and
    // neither (100x60).
    std::vector<UInt8> pot = Chain(64, 64, kTexFormatARGB32, 7);
    std::vector<UInt8> npot = Chain(96, 64, kTexFormatARGB32, 1);
    std::vector<UInt8> npotBoth = Chain(100, 60, kTexFormatARGB32, 1);
    Device().UploadTexture2D(2, kTexDim2D, pot.data(), 64, 64, kTexFormatARGB32, 7, false, 0);
    Device().UploadTexture2D(4, kTexDim2D, npot.data(), 96, 64, kTexFormatARGB32, 1, false, 0);
    Device().UploadTexture2D(6, kTexDim2D, npotBoth.data(), 100, 60, kTexFormatARGB32, 1, false, 0);
    struct Case {
        // The first four are what is asked for, the row below what GX should be given. Anisotropy
        // is rounded to the steps GX has: 3 and 16 both become 4, and 0 becomes 1. Without
        // mipmaps, filter 2 has no levels to blend and falls back to GX_LINEAR.
        int id, filter, wrap, aniso;
        bool mips;
        int minFilter, magFilter, wrapS, wrapT, maxAniso;
    } cases[] = {
        {2, 0, 0, 1, true, GX_NEAR_MIP_NEAR, GX_NEAR, GX_REPEAT, GX_REPEAT, GX_ANISO_1},
        {2, 1, 0, 2, true, GX_LIN_MIP_NEAR, GX_LINEAR, GX_REPEAT, GX_REPEAT, GX_ANISO_2},
        {2, 2, 1, 16, true, GX_LIN_MIP_LIN, GX_LINEAR, GX_CLAMP, GX_CLAMP, GX_ANISO_4},
        {2, 2, 0, 3, false, GX_LINEAR, GX_LINEAR, GX_REPEAT, GX_REPEAT, GX_ANISO_4},
        // The forced clamp (2), and modes from a file beyond the tables.
        {2, 1, 2, 1, true, GX_LIN_MIP_NEAR, GX_LINEAR, GX_CLAMP, GX_CLAMP, GX_ANISO_1},
        {2, 7, -3, 0, true, GX_LIN_MIP_LIN, GX_LINEAR, GX_CLAMP, GX_CLAMP, GX_ANISO_1},
        {2, -1, 0, 1, false, GX_NEAR, GX_NEAR, GX_REPEAT, GX_REPEAT, GX_ANISO_1},
        // A side that is no power of two clamps whatever is asked, each side for itself.
        {4, 1, 0, 1, false, GX_LINEAR, GX_LINEAR, GX_CLAMP, GX_REPEAT, GX_ANISO_1},
        {6, 1, 0, 1, false, GX_LINEAR, GX_LINEAR, GX_CLAMP, GX_CLAMP, GX_ANISO_1},
    };
    for (const Case& c : cases) {
        ClearCalls();
        Device().SetTextureParams(c.id, kTexDim2D, c.filter, c.wrap, c.aniso, c.mips);
        // Parameters alter the stored texture object, and GX has its own copy from the last load.
        // The new values therefore show only after Bound() loads the object again.
        EXPECT_TRUE(CallsOf("GXLoadTexObj").empty()) << "the change waits for the next bind";
        const sdk_gx_texmap& map = Bound(c.id);
        EXPECT_EQ(map.minFilter, c.minFilter) << c.filter << " " << c.mips;
        EXPECT_EQ(map.magFilter, c.magFilter) << c.filter;
        EXPECT_EQ(map.wrapS, c.wrapS) << c.wrap;
        EXPECT_EQ(map.wrapT, c.wrapT) << c.wrap;
        EXPECT_EQ(map.aniso, c.maxAniso) << c.aniso;
    }

    // The 0 is the texture unit, not a texture id. The bias stays with the unit, and texture 6
    // picks it up when it is bound there.
    Device().SetTextureBias(0, -1.5f);
    EXPECT_EQ(Bound(6).lodBias, -1.5f);
}

TEST_F(TextureDeviceTest, UnknownIdsAndOtherDimensionsAreReportedWhereTheyAlwaysWere) {
    testsupport::LogCapture log;
    Device().SetTextureParams(4242, kTexDim2D, 1, 0, 1, false);
    EXPECT_TRUE(log.Contains("SetTextureParams with unknown texture 4242 (Filename: TexturesWii "
                             "Line: 95)"))
        << log.All();
    // Emptied so that the next check looks only at what the uploads below report.
    log.Clear();
    std::vector<UInt8> data = Chain(8, 8, kTexFormatARGB32, 1);
    for (TextureDimension d : {kTexDimCUBE, kTexDimRECT, kTexDim3D}) {
        Device().UploadTexture2D(6, d, data.data(), 8, 8, kTexFormatARGB32, 1, false, 0);
        // A refused dimension must not leave a half-made entry, since the id would then count as
        // created.
        EXPECT_FALSE(Device().IsTextureCreated(6));
    }
    EXPECT_TRUE(log.Contains("Incorrect texture dimension! (Filename: TexturesWii Line: 145)"))
        << log.All();
}

TEST_F(TextureDeviceTest, BindingRecordsTheUnitAndCountsTextureChanges) {
    std::vector<UInt8> data = Chain(8, 8, kTexFormatARGB32, 1);
    Device().UploadTexture2D(2, kTexDim2D, data.data(), 8, 8, kTexFormatARGB32, 1, false, 0);
    // The counter is compared as a difference, so whatever the device's setup has already counted
    // does not matter.
    const int before = Device().GetFrameStats().GetStateStats(0).counters[3];
    ClearCalls();

    // An unknown id changes the unit state and sends nothing.
    Device().SetTexture(1, 99, kTexDim2D, true);
    EXPECT_EQ(State().textures[1].texID, 99);
    EXPECT_EQ(State().textures[1].texDim, kTexDim2D);
    EXPECT_TRUE(CallsOf("GXLoadTexObj").empty());

    Device().SetTexture(3, 2, kTexDim2D, false);
    ASSERT_EQ(CallsOf("GXLoadTexObj").size(), 1u);
    // The unit is the last argument in the logged call, so the text is searched for its ending.
    EXPECT_NE(LastCallOf("GXLoadTexObj").find(", 3)"), std::string::npos) << LastCallOf("GXLoadTexObj");
    EXPECT_EQ(TexMap(3).image, Table().GetTexture(2)->image);

    // Units 8 to 15 have a state but no texture map.
    Device().SetTexture(9, 2, kTexDim2D, false);
    EXPECT_EQ(State().textures[9].texID, 2);
    EXPECT_EQ(CallsOf("GXLoadTexObj").size(), 1u);
    // No unit at all: nothing.
    Device().SetTexture(16, 2, kTexDim2D, false);
    Device().SetTexture(-1, 2, kTexDim2D, false);
    Device().ClearTexture(16);

    Device().ClearTexture(3);
    EXPECT_EQ(State().textures[3].texID, -1);
    EXPECT_EQ(State().textures[3].texDim, kTexDimNone);
    EXPECT_EQ(CallsOf("GXLoadTexObj").size(), 1u) << "clearing sends nothing";
    // Four changes count: binding units 1, 3 and 9, and clearing unit 3. The calls with 16 and -1
    // add nothing.
    EXPECT_EQ(Device().GetFrameStats().GetStateStats(0).counters[3], before + 4);
}

TEST_F(TextureDeviceTest, DeletingForgetsTheUnitsAndFreesOwnedMemory) {
    std::vector<UInt8> data = Chain(64, 64, kTexFormatARGB32, 1);
    const unsigned long before = wii::GetMem2Allocated();
    Device().UploadTexture2D(2, kTexDim2D, data.data(), 64, 64, kTexFormatARGB32, 1, false, 0);
    // At least the 16384 bytes of texels. The bound is one-sided because the allocator may count
    // more than the image itself.
    EXPECT_GE(wii::GetMem2Allocated() - before, 64u * 64u * 4u);
    Device().SetTexture(0, 2, kTexDim2D, false);
    Device().SetTexture(5, 2, kTexDim2D, false);
    // Another id, never uploaded, on a third unit. It has to survive the delete, which shows that
    // only units holding the deleted id are reset.
    Device().SetTexture(6, 4, kTexDim2D, false);
    Device().DeleteTexture(2);
    EXPECT_FALSE(Device().IsTextureCreated(2));
    EXPECT_EQ(State().textures[0].texID, -1);
    EXPECT_EQ(State().textures[5].texID, -1);
    EXPECT_EQ(State().textures[6].texID, 4);
    // Exactly the starting amount, so the image and whatever was allocated along with it are
    // returned.
    EXPECT_EQ(wii::GetMem2Allocated(), before);
    Device().DeleteTexture(2); // gone already
}

TEST_F(TextureDeviceTest, GxDataIsCopiedOrUsedInPlace) {
    // 128 bytes for 16x16 and 32 for each of the four smaller levels, 256 in all. The extra 32
    // bytes allocated below leave room for the misaligned upload at data + 4.
    const UInt32 size = wii::GetGxTextureSize(GX_TF_CMPR, 16, 16, 5);
    UInt8* data = static_cast<UInt8*>(wii::AllocMem2(size + 32, 32));
    ASSERT_NE(data, nullptr);
    for (UInt32 i = 0; i < size + 32; ++i)
        data[i] = UInt8(i * 7);

    Device().UploadTexture2D(2, data, 16, 16, GX_TF_CMPR, 5, 0, true);
    const WiiTexture* copied = Table().GetTexture(2);
    ASSERT_NE(copied, nullptr);
    EXPECT_NE(copied->image, data);
    EXPECT_TRUE(copied->ownsImage);
    EXPECT_EQ(std::memcmp(copied->image, data, size), 0);
    EXPECT_EQ(Bound(2).maxLod, 4.0f);

    const unsigned long before = wii::GetMem2Allocated();
    // The seventh argument drops one level. For data used in place this only moves the start
    // pointer, and the texture object begins at 8x8.
    Device().UploadTexture2D(4, data, 16, 16, GX_TF_CMPR, 5, 1, false);
    const WiiTexture* inPlace = Table().GetTexture(4);
    ASSERT_NE(inPlace, nullptr);
    // One dropped level of 16 x 16 CMPR: 128 bytes.
    EXPECT_EQ(inPlace->image, data + 128);
    EXPECT_FALSE(inPlace->ownsImage);
    EXPECT_EQ(GXGetTexObjWidth(&inPlace->texObj), 8);
    // Some growth is allowed for bookkeeping, but it has to stay below the size of the image.
    EXPECT_LT(wii::GetMem2Allocated() - before, size) << "no image memory for data used in place";
    Device().DeleteTexture(4);
    EXPECT_GE(wii::GetMem2Allocated(), before) << "and nothing of the caller's freed";

    // GX reads 32-byte aligned memory only: data off that boundary is copied.
    Device().UploadTexture2D(6, data + 4, 8, 8, GX_TF_CMPR, 1, 0, false);
    const WiiTexture* moved = Table().GetTexture(6);
    ASSERT_NE(moved, nullptr);
    EXPECT_TRUE(moved->ownsImage);
    EXPECT_EQ(uintptr_t(moved->image) % 32, 0u);
    EXPECT_EQ(std::memcmp(moved->image, data + 4, 32), 0);
    Device().DeleteTexture(6);
    // By now texture 4, which borrowed this block, has been deleted. Texture 2 is still in the
    // table but owns a copy, so freeing the block does not affect it.
    wii::FreeMem2(data);
}

TEST_F(TextureDeviceTest, AReuploadKeepsMemoryOfItsShapeAndRemakesAnyOther) {
    std::vector<UInt8> small = Chain(8, 8, kTexFormatARGB32, 1);
    std::vector<UInt8> large = Chain(64, 64, kTexFormatARGB32, 1);
    Device().UploadTexture2D(2, kTexDim2D, small.data(), 8, 8, kTexFormatARGB32, 1, false, 0);
    void* first = Table().GetTexture(2)->image;
    Device().UploadTexture2D(2, kTexDim2D, small.data(), 8, 8, kTexFormatARGB32, 1, false, 0);
    EXPECT_EQ(Table().GetTexture(2)->image, first) << "the same shape reuses the memory";

    // A different size under the same id: 64x64 needs 16384 bytes where the old image had 256, so
    // keeping the old memory would overrun it.
    Device().UploadTexture2D(2, kTexDim2D, large.data(), 64, 64, kTexFormatARGB32, 1, false, 0);
    const WiiTexture* t = Table().GetTexture(2);
    EXPECT_EQ(GXGetTexObjWidth(&t->texObj), 64);
    EXPECT_EQ(t->imageSize, wii::GetGxTextureSize(GX_TF_RGBA8, 64, 64));

    // Engine data never lands in memory that an in-place texture borrowed.
    UInt8* gx = static_cast<UInt8*>(wii::AllocMem2(256, 32));
    // Same size and GX format as the engine upload that follows, so the shape alone would allow
    // reuse. Ownership has to decide, or the conversion would overwrite the caller's buffer.
    Device().UploadTexture2D(4, gx, 8, 8, GX_TF_RGBA8, 1, 0, false);
    Device().UploadTexture2D(4, kTexDim2D, small.data(), 8, 8, kTexFormatARGB32, 1, false, 0);
    EXPECT_NE(Table().GetTexture(4)->image, gx);
    EXPECT_TRUE(Table().GetTexture(4)->ownsImage);
    // Deleted before `gx` is freed. The entry owns its image by now, so the delete frees that one
    // and leaves `gx` to the caller.
    Device().DeleteTexture(4);
    wii::FreeMem2(gx);
}

TEST_F(TextureDeviceTest, MemoryThatCannotBeHadLeavesTheIdOut) {
    // Far fewer bytes than the size passed below. That works because the allocation fails before a
    // texel is read, so the allocation has to stay ahead of the conversion.
    std::vector<UInt8> data(64);
    testsupport::LogCapture log;
    // 8192 x 8192 RGBA8 needs 256 MB.
    Device().UploadTexture2D(2, kTexDim2D, data.data(), 8192, 8192, kTexFormatARGB32, 1, false, 0);
    EXPECT_FALSE(Device().IsTextureCreated(2));
    EXPECT_TRUE(log.Contains("Could not allocate")) << log.All();
    ClearCalls();
    // With no entry in the table, binding is treated like any unknown id: the unit may record it,
    // but GX is sent nothing.
    Device().SetTexture(0, 2, kTexDim2D, false);
    EXPECT_TRUE(CallsOf("GXLoadTexObj").empty());
}

TEST_F(TextureDeviceTest, RenderTextureEntriesKeepTheirMemory) {
    void* image = wii::AllocMem2(1024, 32);
    WiiTexture entry;
    // Only the image pointer and the texture object are filled in; ownsImage keeps the value
    // WiiTexture starts with. The 1024 bytes are 16x16 texels of 4 bytes.
    entry.image = image;
    GXInitTexObj(&entry.texObj, image, 16, 16, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, GX_FALSE);
    Table().AddTexture(8, entry);
    EXPECT_EQ(Table().GetTexture(8)->image, image);
    // An entry can leave through the table or through the device, so both ways are tried on the
    // same image. If either freed it, the FreeMem2 at the end would free it a second time.
    Table().RemoveTexture(8);
    EXPECT_EQ(Table().GetTexture(8), nullptr);
    Table().AddTexture(8, entry);
    Device().DeleteTexture(8);
    wii::FreeMem2(image); // still the render texture's
}

} // namespace
} // namespace gfxtest
