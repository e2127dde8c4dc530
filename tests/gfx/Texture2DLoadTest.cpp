// Two-dimensional textures as files hold them: round trips through the test writer and both
// readers, pixels inline or in a resource bundle, headers that do not match their pixels, the
// persistent manager, and what a loaded texture uploads.
#include "TextureFixtures.h"

#include "core/PPtr.h"
#include "gfx/DXTDecompression.h"
#include "gfx/Image.h"
#include "gfx/TextureRect.h"
#include "platform/wii/WiiMemory.h"
#include "serialize/DiscFolder.h"
#include "serialize/PersistentManager.h"
#include "serialize/ResourceBundle.h"
#include "serialize/TransferFlags.h"
#include "serialize/TransferUtility.h"
#include "support/BundleWriter.h"
#include "support/LogCapture.h"
#include "support/SerializedFileWriter.h"
#include "support/StoredObject.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace gfxtest {
namespace {

using testsupport::Put32;

// Builds textures in memory or as hand-laid bytes, reads them back through one of two readers or a
// persistent manager, and checks the object, the device's table or the pixels drawn. StoredTexture
// can describe headers that contradict their pixels, and ReadInto feeds the same bytes to either
// reader. Where pixels lie in a bundle, TextureBundle registers them under this ID and the stored
// texture carries only a reference, so the bundle has to stay registered as long as a texture
// views it. The tests that draw go through WriteAndLoad first, then compare the frame buffer with
// texels worked out on the CPU.
const UInt32 kBundleId = bundle::MakeBundleId(1, bundle::kLevelReferrer, bundle::kTexture);

// A texture exactly as the streamed writer lays it out, so tests can store what no texture
// would write.
struct StoredTexture {
    // The defaults agree with one another: 8 x 8 texels of 4 bytes make 256, for one image without
    // mip levels. A test can therefore change one field and know that this field caused the
    // result.
    int width = 8, height = 8, imageSize = 256, format = kTexFormatARGB32;
    bool mipMap = false;
    int imageCount = 1, dimension = 2;
    int filter = 1, aniso = 1, wrap = 0;
    float bias = 0.0f;
    bundle::ResourceId rid = NoBundle();
    std::vector<UInt8> imageData = std::vector<UInt8>(256, 0x5A);

    // The ID for pixels stored inline. All bits set reads as -1 when the bundle ID is taken as a
    // signed number, which is what GetBundleID gives for such a texture.
    static bundle::ResourceId NoBundle() {
        bundle::ResourceId id;
        id.bundleId = 0xFFFFFFFFu;
        return id;
    }
    // The order of these writes is the file layout, so it must follow the order the readers
    // expect. Name 4 bytes, four numbers 16, the flag 4, four numbers 16, bias 4, wrap 4 and the
    // bundle reference 8 add up to 56, where the image data count lies.
    std::vector<unsigned char> Bytes() const {
        std::vector<UInt8> out;
        Put32(out, 0); // the name
        for (int v : {width, height, imageSize, format})
            Put32(out, UInt32(v));
        // The flag is one byte, filled up to four so that the next number stays aligned.
        out.insert(out.end(), {UInt8(mipMap), 0, 0, 0});
        for (int v : {imageCount, dimension, filter, aniso})
            Put32(out, UInt32(v));
        // Copies the float's bits into an integer so that it goes out in the same byte order as
        // the other fields.
        UInt32 biasBits;
        std::memcpy(&biasBits, &bias, 4);
        Put32(out, biasBits);
        Put32(out, UInt32(wrap));
        Put32(out, rid.data);
        Put32(out, rid.bundleId);
        // The count comes from the vector and not from imageSize, so a test can make the two
        // disagree.
        Put32(out, UInt32(imageData.size()));
        out.insert(out.end(), imageData.begin(), imageData.end());
        // Pads the array's end to a multiple of four: 2 bytes of data are followed by 2 zeros.
        while (out.size() % 4)
            out.push_back(0);
        return std::vector<unsigned char>(out.begin(), out.end());
    }
};

// Puts the most significant byte first. The caller must make sure that at + 3 lies inside the
// vector, as nothing here checks it.
UInt32 ReadBE32(const std::vector<unsigned char>& bytes, size_t at) {
    return UInt32(bytes[at]) << 24 | UInt32(bytes[at + 1]) << 16 | UInt32(bytes[at + 2]) << 8 |
           bytes[at + 3];
}

// Where the "image data" count lies for a texture without a name.
const size_t kImageDataCountOffset = 56;

// Both readers over the same stored bytes: streamed, and tolerant through the type tree the
// running program makes.
enum Reader { kStreamed, kTolerant };
const Reader kReaders[] = {kStreamed, kTolerant};
const char* Name(Reader r) { return r == kStreamed ? "streamed" : "tolerant"; }

// Gives what the reader returns. A test of damaged data has to look at the texture and the log as
// well, since a refused header shows there.
bool ReadInto(Texture2D& texture, std::vector<unsigned char> bytes, Reader reader) {
    if (reader == kStreamed)
        return ReadObjectFromVector(&texture, bytes, 0);
    // The tolerant reader needs a type description beside the bytes. Storing a fresh texture
    // yields one, and then its bytes are replaced by those under test while the description stays.
    testsupport::StoredObject stored;
    ObjectPtr<Texture2D> layout = Make<Texture2D>();
    stored = testsupport::StoreObject(*layout);
    stored.bytes = bytes;
    return testsupport::ReadStoredTolerant(stored, texture);
}

// A resource bundle of textures registered in MEM2 for one test.
class TextureBundle {
public:
    // Adds the arrays before taking the writer's bytes, as the size and the copy must cover them
    // all. The IDs keep the order of the arrays, so ids[1] refers to the second one.
    explicit TextureBundle(const std::vector<std::vector<UInt8>>& arrays) : m_Writer(kBundleId, bundle::kTexture) {
        for (const std::vector<UInt8>& a : arrays)
            ids.push_back(m_Writer.AddBytes(a));
        size = UInt32(m_Writer.Bytes().size());
        // GX reads texture images from 32-byte boundaries, hence the alignment of the block.
        memory = static_cast<UInt8*>(wii::AllocMem2(size, 32));
        std::memcpy(memory, m_Writer.Bytes().data(), size);
        bundle::s_Registry.Register(kBundleId, memory, size, true);
    }
    // Takes the bundle out of the registry before freeing its memory, so no lookup can find a
    // freed address. Declare the bundle before the textures that view it, so that it is destroyed
    // after them.
    ~TextureBundle() {
        bundle::s_Registry.Remove(kBundleId);
        wii::FreeMem2(memory);
    }
    std::vector<bundle::ResourceId> ids;
    UInt8* memory;
    UInt32 size;

private:
    testsupport::BundleWriter m_Writer;
};

// Checks the pointer, both sides, the image count and the size together, because a texture that
// lost its pixels but kept a size would mislead later code.
bool IsEmpty(const Texture2D& t) {
    return !t.GetRawImageData() && t.GetDataWidth() == 0 && t.GetDataHeight() == 0 &&
           t.GetImageCount() == 0 && t.GetCompleteImageSize() == 0;
}

// Gives every setting a value of its own, so a field that is skipped or swapped with its neighbour
// shows up. Two images with mip levels also make the pixel array longer than one image.
TEST(Texture2DFile, RoundTripsThroughTheWriterAndBothReaders) {
    ObjectPtr<Texture2D> source = MakeFilled(16, 8, kTexFormatARGB32, true, 2);
    source->SetName("bricks");
    source->GetSettings().m_FilterMode = 2;
    source->GetSettings().m_Aniso = 3;
    source->GetSettings().m_MipBias = -0.5f;
    source->GetSettings().m_WrapMode = 1;
    std::vector<unsigned char> bytes;
    WriteObjectToVector(*source, &bytes, 0);
    const int total = 2 * source->GetCompleteImageSize();
    // The name takes 8 bytes more than an empty one.
    EXPECT_EQ(ReadBE32(bytes, kImageDataCountOffset + 8), UInt32(total));
    // The name's 6 letters are padded to 8 bytes. The pixels need no padding, since texels of 4
    // bytes already end on a multiple of four.
    EXPECT_EQ(bytes.size(), kImageDataCountOffset + 8 + 4 + size_t(total));

    for (Reader reader : kReaders) {
        ObjectPtr<Texture2D> copy = Make<Texture2D>();
        ASSERT_TRUE(ReadInto(*copy, bytes, reader)) << Name(reader);
        EXPECT_EQ(copy->GetName(), "bricks");
        EXPECT_EQ(copy->GetDataWidth(), 16) << Name(reader);
        EXPECT_EQ(copy->GetDataHeight(), 8);
        EXPECT_EQ(copy->GetGLWidth(), 16);
        EXPECT_EQ(copy->GetTextureFormat(), TextureFormat(kTexFormatARGB32));
        EXPECT_TRUE(copy->HasMipMap());
        EXPECT_EQ(copy->GetImageCount(), 2);
        EXPECT_EQ(copy->GetDimension(), kTexDim2D);
        EXPECT_EQ(copy->GetCompleteImageSize(), source->GetCompleteImageSize());
        EXPECT_EQ(copy->GetSettings().m_FilterMode, 2);
        EXPECT_EQ(copy->GetSettings().m_Aniso, 3);
        EXPECT_EQ(copy->GetSettings().m_MipBias, -0.5f);
        EXPECT_EQ(copy->GetSettings().m_WrapMode, 1);
        EXPECT_TRUE(copy->OwnsImageData());
        EXPECT_EQ(copy->GetBundleID(), -1);
        // Inline pixels are copied into memory the texture owns, and that copy has to be aligned
        // for GX wherever the bytes lay in the file.
        EXPECT_EQ(uintptr_t(copy->GetRawImageData()) % 32, 0u);
        EXPECT_EQ(std::memcmp(copy->GetRawImageData(), source->GetRawImageData(), size_t(total)), 0)
            << Name(reader);
        // Sixteenths and eighths are exact in a float, so plain equality works here, while the 300
        // x 200 texture further down needs a tolerant comparison.
        EXPECT_EQ(copy->GetTexelSizeX(), 1.0f / 16);
        EXPECT_EQ(copy->GetTexelSizeY(), 1.0f / 8);
    }
}

TEST(Texture2DFile, BundleDataIsViewedNeverFreedAndWrittenAsAPlaceholder) {
    // 64 x 64 DXT1 with its seven levels.
    const int size = CalculateMipMapOffset(64, 64, kTexFormatDXT1, 7);
    std::vector<UInt8> blocks(static_cast<size_t>(size));
    for (size_t i = 0; i < blocks.size(); ++i)
        blocks[i] = UInt8(i * 13);
    // The 12 bytes in front move the blocks away from the bundle's start. A reader that ignored
    // the offset in the reference would then give the wrong address.
    TextureBundle bundle({std::vector<UInt8>(12, 1), blocks});

    StoredTexture stored;
    stored.width = stored.height = 64;
    stored.format = kTexFormatDXT1;
    stored.mipMap = true;
    stored.imageSize = size;
    stored.rid = bundle.ids[1];
    // Unlike the blocks, so that a reader taking the inline bytes for pixels would be noticed.
    stored.imageData = {9, 9, 9, 9};
    for (Reader reader : kReaders) {
        ObjectPtr<Texture2D> texture = Make<Texture2D>();
        ASSERT_TRUE(ReadInto(*texture, stored.Bytes(), reader)) << Name(reader);
        EXPECT_EQ(texture->GetRawImageData(), bundle.memory + 12) << Name(reader);
        EXPECT_FALSE(texture->OwnsImageData());
        EXPECT_EQ(texture->GetBundleID(), int(kBundleId));

        // Written back: the reference, and 4 bytes of placeholder.
        std::vector<unsigned char> written;
        WriteObjectToVector(*texture, &written, 0);
        // The reference lies in the 8 bytes before the count: its data at 48 and the bundle ID at
        // 52.
        EXPECT_EQ(ReadBE32(written, kImageDataCountOffset - 8), stored.rid.data);
        EXPECT_EQ(ReadBE32(written, kImageDataCountOffset - 4), kBundleId);
        EXPECT_EQ(ReadBE32(written, kImageDataCountOffset), 4u);
        // 56 bytes of header, 4 of count and 4 of placeholder make 64. The blocks themselves are
        // not written.
        EXPECT_EQ(written.size(), kImageDataCountOffset + 8);

        // Neither setting the texture up anew nor destroying it frees the bundle.
        const unsigned long before = wii::GetMem2Allocated();
        // Setting up anew makes the texture drop its view and take memory of its own, which the
        // reset then frees. Both paths could free the bundle by mistake.
        ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatRGB24, 0, 1));
        texture.reset();
        // Allows for small changes in the heap. Level 0 alone is 256 blocks of 8 bytes, or 2048,
        // so freeing the bundle would lower the total by more than the 1000 allowed.
        EXPECT_GT(wii::GetMem2Allocated() + 1000, before) << Name(reader);
        EXPECT_EQ(std::memcmp(bundle.memory + 12, blocks.data(), blocks.size()), 0);
    }

    // A placeholder shorter than 4 bytes: nothing past it is read.
    for (size_t length : {0u, 2u}) {
        // The stored array now ends before 4 bytes, yet reading must succeed and still find the
        // blocks through the reference.
        stored.imageData.assign(length, 7);
        ObjectPtr<Texture2D> texture = Make<Texture2D>();
        EXPECT_TRUE(ReadInto(*texture, stored.Bytes(), kStreamed)) << length;
        EXPECT_EQ(texture->GetRawImageData(), bundle.memory + 12);
    }
}

// Each case spoils a valid 8 x 8 texture in one way. With mip levels it needs 256 + 64 + 16 + 4 =
// 340 bytes and has 256. The huge image count times 256 is 2 to the 38th, which is 0 in 32 bits,
// so the check must not be fooled by a product that wrapped.
TEST(Texture2DFile, HeadersThatDoNotMatchTheirPixelsLeaveTheTextureEmpty) {
    TextureBundle bundle({std::vector<UInt8>(300, 1)});
    struct Case {
        const char* what;
        std::function<void(StoredTexture&)> damage;
        const char* message;
    } cases[] = {
        {"format 0", [](StoredTexture& t) { t.format = 0; }, "TextureFormat is invalid!"},
        {"format 21", [](StoredTexture& t) { t.format = 21; }, "TextureFormat is invalid!"},
        {"width 0", [](StoredTexture& t) { t.width = 0; }, "out of range widht / height"},
        {"height 10001", [](StoredTexture& t) { t.height = 10001; }, "out of range widht / height"},
        {"negative width", [](StoredTexture& t) { t.width = -8; }, "out of range widht / height"},
        {"no images", [](StoredTexture& t) { t.imageCount = 0; }, "invalid image count"},
        {"-1 images", [](StoredTexture& t) { t.imageCount = -1; }, "invalid image count"},
        {"image size too small", [](StoredTexture& t) { t.imageSize = 255; }, "too small"},
        {"mips the size lacks", [](StoredTexture& t) { t.mipMap = true; }, "too small"},
        {"two images in one's data", [](StoredTexture& t) { t.imageCount = 2; }, "holds 256 bytes"},
        {"a huge image count", [](StoredTexture& t) { t.imageCount = 0x40000000; }, "holds 256"},
        {"bundle range past its end",
         [&bundle](StoredTexture& t) {
             // The texture wants 256 bytes from 100 on, which would end at 356, while the array
             // holds 300.
             t.rid = bundle::ResourceId::Make(kBundleId, bundle::kTexture, 100);
             t.imageData.assign(4, 0);
         },
         "not in a loaded resource bundle"},
        {"a bundle that is not loaded",
         [](StoredTexture& t) {
             // An ID that was not registered, so the lookup itself has to fail rather than the
             // range check.
             t.rid = bundle::ResourceId::Make(kBundleId + 0x10000, bundle::kTexture, 0);
             t.imageData.assign(4, 0);
         },
         "not in a loaded resource bundle"},
    };
    for (const Case& c : cases)
        for (Reader reader : kReaders) {
            StoredTexture stored;
            c.damage(stored);
            // Starts with pixels of its own, so being empty afterwards is the work of the refused
            // read and not the state it began in.
            ObjectPtr<Texture2D> texture = MakeFilled(4, 4, kTexFormatRGB24, false);
            testsupport::LogCapture log;
            ReadInto(*texture, stored.Bytes(), reader);
            EXPECT_TRUE(log.Contains(c.message)) << c.what << " " << Name(reader) << ": " << log.All();
            EXPECT_TRUE(log.Contains("Filename: Texture2D")) << c.what;
            EXPECT_TRUE(IsEmpty(*texture)) << c.what << " " << Name(reader);
            // An empty texture refuses what needs pixels and uploads nothing.
            ImageReference view;
            EXPECT_FALSE(texture->GetWriteImageReference(&view, 0, 0));
            texture->UpdateImageData();
        }
    // The largest side is accepted.
    StoredTexture wide;
    // 10000 x 1 texels of 4 bytes are 40000 bytes. Together with the refused 10001 above, this
    // fixes the limit exactly.
    wide.width = 10000;
    wide.height = 1;
    wide.imageSize = 40000;
    wide.imageData.assign(40000, 3);
    ObjectPtr<Texture2D> texture = Make<Texture2D>();
    EXPECT_TRUE(ReadInto(*texture, wide.Bytes(), kStreamed));
    EXPECT_EQ(texture->GetDataWidth(), 10000);
}

// An odd dimension is replaced and does not reject the texture: the read still succeeds and the
// width of 8 is kept.
TEST(Texture2DFile, AStoredDimensionNoTextureHasReadsAsUnknown) {
    const struct {
        int stored;
        TextureDimension read;
    } cases[] = {{2, kTexDim2D}, {4, kTexDimCUBE}, {-1, kTexDimUnknown}, {8, kTexDimUnknown},
                 {-2, kTexDimUnknown}, {0x7FFFFFFF, kTexDimUnknown}};
    for (const auto& c : cases)
        for (Reader reader : kReaders) {
            StoredTexture stored;
            stored.dimension = c.stored;
            ObjectPtr<Texture2D> texture = Make<Texture2D>();
            ASSERT_TRUE(ReadInto(*texture, stored.Bytes(), reader)) << c.stored;
            EXPECT_EQ(texture->GetDimension(), c.read) << c.stored << " " << Name(reader);
            EXPECT_EQ(texture->GetDataWidth(), 8);
        }
}

TEST(Texture2DFile, ExtractionStartsFromTheLevelNearestTheDestination) {
    // The side that shrinks most decides: 256 x 64 into 64 x 64 gives level 2, though the height
    // does not shrink. 300 into 16 is a ratio of 18.75, between 16 and 32, and gives 5 rather than
    // 4. Enlarging and empty sizes give level 0.
    EXPECT_EQ(SourceMipLevelForBlit(256, 256, 64, 64), 2);
    EXPECT_EQ(SourceMipLevelForBlit(256, 256, 300, 300), 0);
    EXPECT_EQ(SourceMipLevelForBlit(256, 64, 64, 64), 2);
    EXPECT_EQ(SourceMipLevelForBlit(300, 200, 16, 16), 5);
    EXPECT_EQ(SourceMipLevelForBlit(0, 0, 0, 0), 0);

    // MakeFilled gives each level a colour of its own, so the colour of a single pixel tells which
    // level was read.
    ObjectPtr<Texture2D> texture = MakeFilled(256, 256, kTexFormatARGB32, true);
    struct Case {
        int side, level;
    } cases[] = {{64, 2}, {300, 0}, {1, 8}, {16, 4}};
    for (const Case& c : cases) {
        Image image(c.side, c.side, kTexFormatRGBA32);
        ASSERT_TRUE(texture->ExtractImage(&image, 0));
        const std::vector<UInt8> argb = LevelColour(c.level);
        const UInt8* p = image.GetRowPtr(c.side / 2) + (c.side / 2) * 4;
        // The source stores alpha first and the destination last, so red is byte 1 of the source
        // and byte 0 of the result.
        EXPECT_EQ(p[0], argb[1]) << c.side;
        EXPECT_EQ(p[1], argb[2]) << c.side;
        EXPECT_EQ(p[2], argb[3]) << c.side;
        EXPECT_EQ(p[3], argb[0]) << c.side;
    }
    EXPECT_FALSE(texture->ExtractImage(nullptr, 0));
    Image image(8, 8, kTexFormatRGBA32);
    EXPECT_FALSE(texture->ExtractImage(&image, 1)) << "one image only";

    // DXT is decompressed first: the destination holds the decoded blocks.
    ObjectPtr<Texture2D> dxt = Make<Texture2D>();
    ASSERT_TRUE(dxt->InitTexture(8, 8, kTexFormatDXT1, 0, 1));
    // 8 x 8 texels are four DXT1 blocks of 8 bytes, 32 in all.
    for (int i = 0; i < 32; ++i)
        dxt->GetRawImageData()[i] = UInt8(i * 37 + 5);
    std::vector<UInt8> decoded(8 * 8 * 4);
    DecompressDXT(kTexFormatDXT1, 8, 8, dxt->GetRawImageData(), 8, 8, decoded.data());
    Image extracted(8, 8, kTexFormatRGBA32);
    ASSERT_TRUE(dxt->ExtractImage(&extracted, 0));
    // Source and destination are the same size, so no scaling comes between them and the bytes
    // must match exactly.
    EXPECT_EQ(std::memcmp(extracted.GetImageData(), decoded.data(), decoded.size()), 0);

    // Tiles of native GX formats are no rows: refused.
    for (TextureFormat native : {kTexFormatWiiRGBA8, kTexFormatWiiCMPR}) {
        ObjectPtr<Texture2D> gx = Make<Texture2D>();
        ASSERT_TRUE(gx->InitTexture(8, 8, native, 1, 1));
        testsupport::LogCapture log;
        EXPECT_FALSE(gx->ExtractImage(&extracted, 0)) << native;
        gx->RebuildMipMap();
        EXPECT_TRUE(log.Contains("native GX textures is not supported")) << log.All();
    }
}

TEST(Texture2DFile, ResizingKeepsOrChangesTheShapeButNotTheCompression) {
    ObjectPtr<Texture2D> texture = MakeFilled(16, 16, kTexFormatRGB24, true);
    for (TextureFormat f : {kTexFormatDXT1, kTexFormatDXT3, kTexFormatDXT5, kTexFormatWiiCMPR}) {
        testsupport::LogCapture log;
        // The refusal has to come before the old pixels are dropped, which is why the width is
        // still 16 afterwards.
        EXPECT_FALSE(texture->Resize(8, 8, f, false)) << f;
        EXPECT_TRUE(log.Contains("Can't resize to a compressed texture format")) << f;
        EXPECT_EQ(texture->GetDataWidth(), 16);
    }
    // Without a format and a mip flag, the texture keeps those it has.
    EXPECT_TRUE(texture->Resize(32, 8));
    EXPECT_EQ(texture->GetDataWidth(), 32);
    EXPECT_EQ(texture->GetTextureFormat(), TextureFormat(kTexFormatRGB24));
    EXPECT_TRUE(texture->HasMipMap());
    EXPECT_TRUE(texture->Resize(4, 4, kTexFormatAlpha8, false));
    EXPECT_FALSE(texture->HasMipMap());
    EXPECT_EQ(texture->GetImageCount(), 1);
}

TEST_F(TextureDeviceTest, ALoadedTextureUploadsWithItsSettings) {
    // 300 x 200 clamps on every upload, whatever its wrap mode.
    ObjectPtr<Texture2D> npot = MakeFilled(300, 200, kTexFormatRGB24, false);
    npot->AwakeFromLoad(true);
    ASSERT_TRUE(Device().IsTextureCreated(npot->GetInstanceID()));
    // The first round sees the upload made on waking, the second the one made by UpdateImageData
    // at the end of the first.
    for (int round = 0; round < 2; ++round) {
        const sdk_gx_texmap& map = Bound(npot->GetInstanceID());
        EXPECT_EQ(map.wrapS, GX_CLAMP) << round;
        EXPECT_EQ(map.wrapT, GX_CLAMP) << round;
        EXPECT_EQ(map.width, 300);
        npot->UpdateImageData();
    }
    EXPECT_FLOAT_EQ(npot->GetTexelSizeX(), 1.0f / 300);
    EXPECT_FLOAT_EQ(npot->GetTexelSizeY(), 1.0f / 200);

    // Sampler settings reach the device with the upload.
    ObjectPtr<Texture2D> pot = MakeFilled(64, 64, kTexFormatARGB32, true);
    pot->GetSettings().m_FilterMode = 0;
    pot->UpdateImageDataDontTouchMipmap();
    EXPECT_EQ(Bound(pot->GetInstanceID()).minFilter, GX_NEAR_MIP_NEAR);
    // Bound leaves the texture on unit 0, so the same map can be read again without binding.
    EXPECT_EQ(TexMap(0).wrapS, GX_REPEAT);

    // Reloading deletes the device texture (its units forget it) and uploads it again.
    Device().SetTexture(2, pot->GetInstanceID(), kTexDim2D, false);
    pot->Reload();
    EXPECT_EQ(State().textures[2].texID, -1);
    EXPECT_TRUE(Device().IsTextureCreated(pot->GetInstanceID()));

    // A new master texture limit reloads it with that many levels fewer.
    {
        ObjectPtr<Texture2D> large = MakeFilled(256, 256, kTexFormatARGB32, true);
        large->AwakeFromLoad(true);
        // Two levels fewer: 256 becomes 64, and 9 levels become 7, so the highest LOD is 6. The
        // limit is shared by all textures and has to go back to 0, or later uploads would shrink
        // too.
        Texture::SetMasterTextureLimit(2);
        EXPECT_EQ(Bound(large->GetInstanceID()).width, 64);
        EXPECT_EQ(TexMap(0).maxLod, 6.0f);
        Texture::SetMasterTextureLimit(0);
        EXPECT_EQ(Bound(large->GetInstanceID()).width, 256);
    }

    // Native GX data is used where it lies.
    ObjectPtr<Texture2D> native = Make<Texture2D>();
    ASSERT_TRUE(native->InitTexture(16, 16, kTexFormatWiiCMPR, 0, 1));
    native->UpdateImageDataDontTouchMipmap();
    const WiiTexture* entry = Table().GetTexture(native->GetInstanceID());
    ASSERT_NE(entry, nullptr);
    // The device's entry points at the texture's own pixels and does not own them, so they must
    // live as long as the entry does.
    EXPECT_EQ(entry->image, native->GetRawImageData());
    EXPECT_FALSE(entry->ownsImage);

    // Destruction takes the device texture with it.
    const int id = native->GetInstanceID();
    native.reset();
    EXPECT_FALSE(Device().IsTextureCreated(id));

    // A texture without pixels uploads nothing.
    ObjectPtr<Texture2D> empty = Make<Texture2D>();
    empty->AwakeFromLoad(true);
    EXPECT_FALSE(Device().IsTextureCreated(empty->GetInstanceID()));
}

TEST(Texture2DFile, WokenBeforeTheDeviceExistsItUploadsNothing) {
    // The calls below are only worth testing with no device, so a device left over from another
    // test has to stop this one.
    ASSERT_EQ(s_device, nullptr);
    ObjectPtr<Texture2D> texture = MakeFilled(8, 8, kTexFormatARGB32, false);
    texture->AwakeFromLoad(true);
    texture->Reload();
    texture->ApplySettings();
}

TEST_F(TextureDeviceTest, RectangleTexturesArePowersOfTwoAndStayData) {
    ObjectPtr<TextureRect> rect = Make<TextureRect>();
    testsupport::LogCapture log;
    EXPECT_FALSE(rect->InitTexture(320, 240, kTexFormatARGB32, 0, 1));
    EXPECT_TRUE(log.Contains("Texture has non-power of two size")) << log.All();
    ASSERT_TRUE(rect->InitTexture(64, 32, kTexFormatARGB32, 0, 1));
    EXPECT_EQ(rect->GetDimension(), kTexDimRECT);
    EXPECT_EQ(rect->GetWrapMode(), 0);
    // Forgets the calls made so far, so the empty list below speaks for UpdateImageData alone.
    // That call still has one effect: it turns the wrap mode from 0 to 1.
    ClearCalls();
    rect->UpdateImageData();
    EXPECT_FALSE(Device().IsTextureCreated(rect->GetInstanceID()));
    EXPECT_EQ(rect->GetWrapMode(), 1);
    EXPECT_TRUE(Calls().empty());
}

// ---- Through the persistent manager ----

class Texture2DPersistent : public TextureDeviceTest {
protected:
    // The manager goes before the device does, since the base class takes the device down.
    void TearDown() override {
        m_PM.reset();
        TextureDeviceTest::TearDown();
    }
    // The texture written as local ID 1 of path, read back under a fresh manager.
    Texture2D* WriteAndLoad(const std::string& path, Texture2D& texture) {
        testsupport::SerializedFileWriter writer;
        writer.AddObject(texture, 1);
        std::vector<UInt8> bytes = writer.Build();
        // An ASSERT cannot be used in a function that returns a value, so a failed write is only
        // reported here and the caller checks the result for null.
        EXPECT_TRUE(m_Disc.Put(path, std::string(bytes.begin(), bytes.end())));
        m_Disc.Mount();
        m_PM.reset(new PathNamePersistentManager(0, 2));
        return dynamic_pptr_cast<Texture2D>(
            PPtr<Object>::FromInstanceID(m_PM->GetInstanceIDFromPathAndFileID(path, 1)));
    }
    DiscFolder m_Disc;
    std::unique_ptr<PersistentManager> m_PM;
};

TEST_F(Texture2DPersistent, ALoadedTextureWakesUploaded) {
    ObjectPtr<Texture2D> source = MakeFilled(8, 8, kTexFormatARGB32, true);
    Texture2D* loaded = WriteAndLoad("/textures.assets", *source);
    // From here on only the loaded copy is left, so nothing below can pass by looking at the
    // source.
    source.reset();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetDataWidth(), 8);
    EXPECT_TRUE(Device().IsTextureCreated(loaded->GetInstanceID()));
    // 8 x 8 has the levels 8, 4, 2 and 1, so the highest LOD is 3.
    EXPECT_EQ(Bound(loaded->GetInstanceID()).maxLod, 3.0f);
    DeleteObjectsOfFiles();
}

// Pictures of loaded textures, bound to unit 0 by the device and drawn with plain GX: one
// stage showing texture map 0 over a screen-space quad.
class TexturePicture : public Texture2DPersistent {
protected:
    // Binds the texture, draws it over (0, 0) to (side, side) and gives the EFB's RGBA rows
    // over that square.
    std::vector<UInt8> Draw(const Texture2D& texture, int side) {
        const float black[4] = {0, 0, 0, 1};
        SetUpScreenDrawing(black);
        Device().SetTexture(0, texture.GetInstanceID(), kTexDim2D, false);
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_POS, GX_POS_XY, GX_F32, 0);
        GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
        // No colour channel is set up, which is why the stage is ordered with GX_COLOR_NULL and
        // its colour comes from the texture alone.
        GXSetNumChans(0);
        GXSetNumTexGens(1);
        // The identity matrix passes the texture coordinates through unchanged.
        GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_FALSE,
                          GX_PTIDENTITY);
        GXSetNumTevStages(1);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
        GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
        const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        GXBegin(GX_QUADS, GX_VTXFMT7, 4);
        for (const auto& c : corners) {
            // Positions run to side while texture coordinates run to 1, so the whole texture fills
            // the square: at side 64, a texel of an 8 x 8 texture covers 8 x 8 pixels.
            GXPosition2f32(c[0] * float(side), c[1] * float(side));
            GXTexCoord2f32(c[0], c[1]);
        }
        GXEnd();
        int problems = 0;
        const sdk_gx_problem* p = sdkctl_gx_problems(&problems);
        EXPECT_EQ(problems, 0) << (problems ? p[0].text : "");
        std::vector<UInt8> rows;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                int rgba[4];
                EfbPixel(x, y, rgba);
                // Alpha is written as 255 whatever the frame buffer holds, so pictures are
                // compared by colour only. Blocks does the same.
                rows.insert(rows.end(), {UInt8(rgba[0]), UInt8(rgba[1]), UInt8(rgba[2]), 255});
            }
        return rows;
    }
    // The texels of an 8 x 8 RGBA picture, each spread over its 8 x 8 block of 64 x 64.
    static std::vector<UInt8> Blocks(const std::vector<UInt8>& texels) {
        std::vector<UInt8> rows;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                // Pixel (17, 9) falls on column 2 of row 1, which is texel 10 and starts at byte
                // 40. The picture must hold 64 texels, or 256 bytes.
                const UInt8* t = &texels[size_t((y / 8) * 8 + x / 8) * 4];
                rows.insert(rows.end(), {t[0], t[1], t[2], 255});
            }
        return rows;
    }
};

TEST_F(TexturePicture, EachTexelCoversItsBlock) {
    ObjectPtr<Texture2D> source = MakeFilled(8, 8, kTexFormatARGB32, false);
    std::vector<UInt8> texels; // R, G, B, A
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            UInt8* p = source->GetRawImageData() + (y * 8 + x) * 4;
            // Red follows the column and green the row, so no two texels are alike and a swapped
            // or shifted one shows. The largest values are 215 and 149, so nothing wraps in a
            // byte.
            const UInt8 argb[4] = {255, UInt8(30 * x + 5), UInt8(30 * y + 5), UInt8(100 + x * y)};
            std::memcpy(p, argb, 4);
            texels.insert(texels.end(), {argb[1], argb[2], argb[3], 255});
        }
    // Nearest filtering and clamping keep neighbouring texels from blending, which lets the
    // picture be compared exactly.
    source->GetSettings().m_FilterMode = kTexFilterNearest;
    source->GetSettings().m_WrapMode = kTexWrapClamp;
    Texture2D* loaded = WriteAndLoad("/picture.assets", *source);
    source.reset();
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(Draw(*loaded, 64) == Blocks(texels));
    DeleteObjectsOfFiles();
}

TEST_F(TexturePicture, BundleDxt1BlocksShowAsTheyDecompress) {
    // Four blocks, each using only its two end colours (indices 0 and 1).
    std::vector<UInt8> blocks;
    // In each pair the first colour is the larger number, which selects DXT1's opaque mode with
    // four colours. Using only the two ends avoids blended colours, which decoders may round
    // differently.
    const UInt16 ends[4][2] = {
        {0xF800, 0x001F}, {0x07E0, 0x0000}, {0xFFFF, 0x8410}, {0xFD20, 0x041F}};
    // Two bits per texel, lowest byte first, one byte per row. 0x55550000 gives the bytes 00, 00,
    // 55, 55: two rows of the first colour above two rows of the second.
    const UInt32 indices[4] = {0x55550000, 0x11441144, 0x00000000, 0x01010101};
    for (int b = 0; b < 4; ++b) {
        for (UInt16 e : ends[b])
            blocks.insert(blocks.end(), {UInt8(e), UInt8(e >> 8)}); // little-endian words
        for (int i = 0; i < 4; ++i)
            blocks.push_back(UInt8(indices[b] >> (8 * i)));
    }
    TextureBundle bundle({std::vector<UInt8>(40, 0), blocks});
    StoredTexture stored;
    stored.format = kTexFormatDXT1;
    stored.imageSize = 32;
    stored.filter = kTexFilterNearest;
    stored.wrap = kTexWrapClamp;
    stored.rid = bundle.ids[1];
    stored.imageData = {0, 0, 0, 0};
    ObjectPtr<Texture2D> source = Make<Texture2D>();
    // The source only views the bundle, so writing it out stores the reference and a placeholder.
    // The loaded copy then has to find the blocks through the registry again.
    ASSERT_TRUE(ReadInto(*source, stored.Bytes(), kStreamed));
    Texture2D* loaded = WriteAndLoad("/dxt.assets", *source);
    source.reset();
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->GetRawImageData(), bundle.memory + 40);
    std::vector<UInt8> texels(8 * 8 * 4);
    DecompressDXT(kTexFormatDXT1, 8, 8, blocks.data(), 8, 8, texels.data());
    EXPECT_TRUE(Draw(*loaded, 64) == Blocks(texels));
    DeleteObjectsOfFiles();
}

TEST_F(TexturePicture, TheLevelDrawnFollowsTheSizeOnScreenAndTheMasterLimit) {
    ObjectPtr<Texture2D> source = MakeFilled(256, 256, kTexFormatARGB32, true);
    Texture2D* loaded = WriteAndLoad("/mips.assets", *source);
    source.reset();
    ASSERT_NE(loaded, nullptr);
    const std::vector<UInt8> level2 = LevelColour(2);
    auto shows = [&](const std::vector<UInt8>& rows, int x, int y) {
        // The rows form a square, so its side is the root of the pixel count: 16384 bytes are 4096
        // pixels, 64 to a side. The level's colour is kept alpha first, hence the shift by one
        // below.
        const UInt8* p = &rows[size_t(y * int(std::sqrt(rows.size() / 4)) + x) * 4];
        return p[0] == level2[1] && p[1] == level2[2] && p[2] == level2[3];
    };
    // 256 texels over 64 pixels are 4 to a pixel, which calls for level 2.
    std::vector<UInt8> small = Draw(*loaded, 64);
    EXPECT_TRUE(shows(small, 0, 0) && shows(small, 31, 40) && shows(small, 63, 63));
    // Two levels dropped: level 2 is what was uploaded as level 0, magnified at full size.
    Texture::SetMasterTextureLimit(2);
    // Drawn at 256 the texture would normally show level 0, so seeing level 2's colour proves that
    // the upload began there.
    std::vector<UInt8> full = Draw(*loaded, 256);
    EXPECT_EQ(Bound(loaded->GetInstanceID()).width, 64);
    // Put back before the last checks, as the limit would otherwise carry over into other tests.
    Texture::SetMasterTextureLimit(0);
    EXPECT_TRUE(shows(full, 0, 0) && shows(full, 128, 100) && shows(full, 255, 255));
    DeleteObjectsOfFiles();
}

} // namespace
} // namespace gfxtest
