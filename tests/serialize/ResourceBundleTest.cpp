/*
 * Exercises resource bundles along their whole path: from files in a disc folder, through loading
 * into shared buffers or blocks of their own, to arrays that point straight into the loaded bytes.
 * A loading test puts its files, mounts the folder, loads by path prefix, index, type mask and
 * referrer, and then looks the bundles up in s_Registry by the id MakeBundleId builds. The mask
 * has one bit per type, so 0x5 asks for texture (bit 0) and audio (bit 2). The registry and the
 * level buffers outlive a single test, which is why the fixture empties both when it is destroyed.
 */
#include "DiscFolder.h"

#include "core/ManagerContext.h"
#include "core/NamedObject.h"
#include "platform/wii/WiiMemory.h"
#include "serialize/ResourceBundle.h"
#include "serialize/TransferUtility.h"
#include "serialize/TransferVisitors.h"
#include "settings/BuildSettings.h"
#include "support/BundleWriter.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace bundle;

namespace {

// An array that is either owned or a view of bundle memory, like the engine's bundle-backed
// arrays.
template <class T> struct ViewArray {
    typedef T value_type;
    std::vector<T> owned;
    // Not owned: the memory behind it has to stay loaded for as long as the elements are read.
    const T* view = nullptr;
    size_t viewCount = 0;
    bool isView = false;
    size_t size() const { return isView ? viewCount : owned.size(); }
    // Keeps just the pointer and drops the owned elements, so data must not point into owned.
    // Nothing here switches back to owned storage, and size() reports viewCount from then on.
    void SetView(const T* data, size_t count) {
        owned.clear();
        view = data;
        viewCount = count;
        isView = true;
    }
};

} // namespace

// An asset whose samples may live in an audio bundle.
class Samples : public NamedObject {
    REGISTER_DERIVED_CLASS(Samples, NamedObject, 903)
    DECLARE_OBJECT_SERIALIZE()
public:
    // Has all bits set until a test assigns it, which marks the samples as stored inline with the
    // object.
    ResourceId m_RID;
    ViewArray<UInt16> m_Samples;
    int m_After = 0;
};
IMPLEMENT_CLASS(Samples)
template <class TransferFunction> void Samples::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    // True means the samples are inline and this function has to transfer the array itself.
    // Otherwise the call has already dealt with the array, and a second transfer would take the
    // bytes of m_After for an element count.
    if (util::readAndOrTerminate(transfer, m_RID, m_Samples, "samples_RID", "samples_SIZE", "m_Samples"))
        transfer.Transfer(m_Samples.owned, "m_Samples");
    // Samples are 16 bits wide, so an odd count, such as three in 6 bytes, would leave m_After off
    // a 4-byte boundary.
    transfer.Align();
    transfer.Transfer(m_After, "m_After");
}
IMPLEMENT_OBJECT_SERIALIZE(Samples)

namespace {

// Steps by 7 from the seed and wraps at a byte, so Blob(500, 2) starts 2, 9, 16. As 7 and 256
// share no factor, the pattern repeats after 256 bytes and not sooner, and data from a wrong
// offset or file shows up in a comparison.
std::string Blob(size_t n, char seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(seed + i * 7);
    return s;
}

// Bundle files under /kelvo/Data of a disc folder, with build settings naming levels 0 to 3
// ("mainData", "level0", "level1", "level2").
class Bundles : public ::testing::Test {
protected:
    Bundles() {
        m_Settings.m_Levels = {"Scenes/Start.scene", "Scenes/Forest.scene", "Scenes/Cave.scene",
                               "Scenes/Castle.scene"};
        // Called after m_Levels has changed and before any name is asked for; the test that adds a
        // fifth level does the same.
        m_Settings.AwakeFromLoad(true);
        SetManagerPtrInContext(ManagerContext::kBuildSettings, &m_Settings);
    }
    ~Bundles() override {
        // The ids are copied first because Remove changes the map that this loop walks.
        std::vector<UInt32> ids;
        for (const auto& e : s_Registry.GetBundles())
            ids.push_back(e.first);
        for (UInt32 id : ids)
            s_Registry.Remove(id);
        // Level buffers are freed after the registry is empty, since shared bundles point into
        // them.
        for (BundleBuffer& b : s_BundleBuffers)
            wii::FreeMem2(b.memory);
        s_BundleBuffers.clear();
        // The context holds a plain pointer to m_Settings, which is destroyed right after this
        // body ends.
        SetManagerPtrInContext(ManagerContext::kBuildSettings, nullptr);
    }
    void Put(const std::string& name, const std::string& bytes) {
        ASSERT_TRUE(m_Disc.Put("/kelvo/Data/" + name, bytes));
    }
    // Tests put their files into the folder before they call this.
    void Mount() { m_Disc.Mount(); }
    static bool Loaded(UInt32 id) { return s_Registry.IsRegistered(id); }
    // Passes kTexture whatever the bundle's type is; the tests also fetch audio, mesh and
    // animation bytes through it, as the id alone picks the bundle.
    static const char* Data(UInt32 id) {
        return static_cast<const char*>(s_Registry.GetData(id, kTexture, 0));
    }

    DiscFolder m_Disc;
    BuildSettings m_Settings;
};

TEST(ResourceId, BitsOfBundleIDsAndReferences) {
    // The index fills the upper 16 bits, the referrer starts at bit 12 and the type sits below it:
    // 3, 1 and 1 give 0x00031001. A group key sets all twelve low bits in place of a type, so it
    // stands for the index and referrer as a whole.
    EXPECT_EQ(MakeBundleId(3, kLevelReferrer, kMesh), 0x00031001u);
    EXPECT_EQ(MakeGroupKey(3, kLevelReferrer), 0x00031FFFu);
    ResourceId inline_;
    EXPECT_EQ(inline_.data, 0xFFFFFFFFu);
    EXPECT_FALSE(inline_.DesignatesBundleData());
    ResourceId mesh;
    // Type and offset share one word: 0x101 splits into type 1 and offset 0x100.
    mesh.data = 0x00000101;
    EXPECT_TRUE(mesh.DesignatesBundleData());
    EXPECT_EQ(mesh.GetType(), 1u);
    EXPECT_EQ(mesh.GetOffset(), 0x100u);
    // 0x1234 is a multiple of 4 but not of 16, so just two bits are free below it. A type such as
    // 15 needs four bits, and the loop checks that neither value spills into the other.
    for (unsigned type : {0u, 3u, 5u, 15u}) {
        ResourceId id = ResourceId::Make(7, type, 0x1234);
        EXPECT_EQ(id.GetType(), type);
        EXPECT_EQ(id.GetOffset(), 0x1234u);
        EXPECT_EQ(id.bundleId, 7u);
    }
    EXPECT_STREQ(GetResourceTypeName(kAnimation), "Animation");
    EXPECT_STREQ(GetResourceTypeName(4), "unknown (file corruption?)");
    EXPECT_EQ(MakeBundleName("/kelvo/Data/level2", kAudio), "/kelvo/Data/level2-Audio.kres");
    EXPECT_EQ(StringizeBundleId(MakeBundleId(3, kAssetBundleReferrer, kMesh)), "asset-bundle:3/Mesh");
}

TEST_F(Bundles, NamesComeFromTheBuildSettings) {
    EXPECT_EQ(StringizeBundleId(MakeBundleId(3, kLevelReferrer, kMesh)), "Castle:3/Mesh");
    // Index 0 is mainData and index n is level n - 1, so index 3 belongs to level2.
    EXPECT_EQ(FormatBundlePrefix(3), "/kelvo/Data/level2");
    EXPECT_EQ(FormatBundlePrefix(0), "/kelvo/Data/mainData");
    // A long level path is not cut.
    std::string longName(300, 'x');
    m_Settings.m_Levels.push_back("Scenes/" + longName + ".scene");
    m_Settings.AwakeFromLoad(true);
    EXPECT_EQ(StringizeBundleId(MakeBundleId(4, kLevelReferrer, kTexture)), longName + ":4/Texture");
}

TEST_F(Bundles, ALevelBufferHoldsTheLargestLevelBackToBack) {
    Put("level2-Texture.kres", Blob(1000, 1));
    Put("level2-Audio.kres", Blob(500, 2));
    Put("level0-Mesh.kres", Blob(700, 3));
    Mount();
    // The nines make sure that the zero expected for texture was really written and not left over.
    unsigned long offsets[4] = {9, 9, 9, 9};
    // Texture takes 1000 bytes and audio 500, with audio placed directly after texture.
    EXPECT_EQ(CalculateBundleBufferSizes(offsets, 3, 0x5), 1500u);
    EXPECT_EQ(offsets[kTexture], 0u);
    EXPECT_EQ(offsets[kAudio], 1000u);
    // Both levels share one buffer, sized for the larger: level 3 needs 1500 bytes and level 1
    // needs 700.
    int levels[] = {3, 1};
    unsigned short masks[] = {0x5, 0xF};
    void* memory = DefineBundlesBuffer(levels, masks, 2);
    ASSERT_NE(memory, nullptr);
    unsigned long found[4] = {0, 0, 0, 0};
    BundleBuffer* buffer = FindBundleBuffer(1, kLevelReferrer, &found);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->memory, memory);
    EXPECT_EQ(buffer->size, 1500u);
    EXPECT_EQ(found[kMesh], 0u) << "level 1 has only a mesh bundle";
    // The referrer is part of the lookup, so an asset bundle with index 1 does not match level 1.
    // Level 2 was not among the levels the buffer was defined for.
    EXPECT_EQ(FindBundleBuffer(1, kAssetBundleReferrer, &found), nullptr);
    EXPECT_EQ(FindBundleBuffer(2, kLevelReferrer, &found), nullptr);

    LoadBundles(FormatBundlePrefix(3), 3, 0x5, kLevelReferrer, nullptr);
    UInt32 texture = MakeBundleId(3, kLevelReferrer, kTexture), audio = MakeBundleId(3, kLevelReferrer, kAudio);
    ASSERT_TRUE(Loaded(texture) && Loaded(audio));
    EXPECT_EQ(Data(texture), static_cast<char*>(memory));
    EXPECT_EQ(Data(audio), static_cast<char*>(memory) + 1000);
    EXPECT_EQ(std::string(Data(audio), 500), Blob(500, 2));
    // Shared means that the bundle lies in a buffer and has no block of its own.
    EXPECT_TRUE(s_Registry.GetBundles().at(audio).IsShared());
    // The next level of the buffer overwrites the bundles it meets, which go.
    LoadBundles(FormatBundlePrefix(1), 1, 0xF, kLevelReferrer, nullptr);
    // Level 1 fills bytes 0 to 699. That cuts into the texture bundle at 0 to 999 but ends before
    // the audio bundle at 1000.
    EXPECT_FALSE(Loaded(texture));
    EXPECT_TRUE(Loaded(audio)) << "beyond the 700 bytes of level 1";
    UInt32 mesh = MakeBundleId(1, kLevelReferrer, kMesh);
    ASSERT_TRUE(Loaded(mesh));
    EXPECT_EQ(std::string(Data(mesh), 700), Blob(700, 3));
    EXPECT_EQ(s_Registry.GetBundles().size(), 2u) << "missing files are skipped";
}

TEST_F(Bundles, LoadingTwiceReadsNothingNewAndReleaseDropsAll) {
    Put("level0-Texture.kres", Blob(64, 1));
    Put("level0-Animation.kres", Blob(12, 2));
    Put("level0-Mesh.kres", "");
    Mount();
    LoadBundles(FormatBundlePrefix(1), 1, 0xF, kLevelReferrer, nullptr);
    UInt32 texture = MakeBundleId(1, kLevelReferrer, kTexture);
    UInt32 animation = MakeBundleId(1, kLevelReferrer, kAnimation);
    ASSERT_TRUE(Loaded(texture) && Loaded(animation));
    EXPECT_FALSE(Loaded(MakeBundleId(1, kLevelReferrer, kMesh))) << "an empty file is skipped";
    // No buffer is defined for level 1 here and none is passed in, so each bundle gets its own
    // block.
    EXPECT_FALSE(s_Registry.GetBundles().at(texture).IsShared());
    // The Wii's graphics hardware reads textures from 32-byte aligned addresses; animation keys
    // are held to 8 bytes.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Data(texture)) % 32, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Data(animation)) % 8, 0u);
    // An unchanged address after the second load shows that the bundle was kept and not read into
    // a new block.
    const char* before = Data(texture);
    LoadBundles(FormatBundlePrefix(1), 1, 0xF, kLevelReferrer, nullptr);
    EXPECT_EQ(Data(texture), before);
    EXPECT_EQ(s_Registry.GetBundles().size(), 2u);
    ResourceId id = ResourceId::Make(texture, kTexture, 8);
    EXPECT_EQ(static_cast<const char*>(Get(id)), before + 8);
    ReleaseBundles(1, kLevelReferrer);
    EXPECT_TRUE(s_Registry.GetBundles().empty());
    // A reference may outlive its bundle: it is resolved through the registry on each call and
    // then gives null, not a stale address.
    EXPECT_EQ(Get(id), nullptr);
    EXPECT_EQ(s_Registry.Remove(texture), 0u);
}

// Animation bundles hold only 32-bit keys, turned into host order once as they are read; the
// other types keep the disc's bytes. Loading again converts nothing twice.
TEST_F(Bundles, AnimationBundlesAreReadInHostOrder) {
    // The length is given because the literal contains zero bytes, which would otherwise end the
    // string early. The 10 bytes are two words and a remainder of two.
    const std::string bytes = std::string("\x3F\x80\x00\x00\x40\x00\x00\x00\x01\x02", 10);
    Put("level0-Animation.kres", bytes);
    Put("level0-Audio.kres", bytes);
    Mount();
    LoadBundles(FormatBundlePrefix(1), 1, 0xF, kLevelReferrer, nullptr);
    // A second conversion would swap each word back to disc order, and the float checks below
    // would fail.
    LoadBundles(FormatBundlePrefix(1), 1, 0xF, kLevelReferrer, nullptr);
    const char* keys = Data(MakeBundleId(1, kLevelReferrer, kAnimation));
    ASSERT_NE(keys, nullptr);
    float words[2];
    std::memcpy(words, keys, 8);
    EXPECT_EQ(words[0], 1.0f);
    EXPECT_EQ(words[1], 2.0f);
    EXPECT_EQ(std::string(keys + 8, 2), "\x01\x02") << "a trailing partial word stays as it is";
    EXPECT_EQ(std::string(Data(MakeBundleId(1, kLevelReferrer, kAudio)), 10), bytes);

    char other[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ConvertBundleToHostOrder(kMesh, other, 8);
    EXPECT_EQ(other[0], 1);
    // Each group of four bytes is reversed on its own, so 1 2 3 4 becomes 4 3 2 1 and the second
    // group does not mix with the first.
    ConvertBundleToHostOrder(kAnimation, other, 8);
    EXPECT_EQ(std::string(other, 8), std::string("\x04\x03\x02\x01\x08\x07\x06\x05", 8));
}

TEST_F(Bundles, ALevelChangeKeepsTheFirstLevelAndAssetBundles) {
    Put("mainData-Texture.kres", Blob(40, 1));
    Put("level0-Texture.kres", Blob(40, 2));
    Put("things-Mesh.kres", Blob(40, 3));
    Mount();
    LoadBundles(FormatBundlePrefix(0), 0, 1, kLevelReferrer, nullptr);
    LoadBundles(FormatBundlePrefix(1), 1, 1, kLevelReferrer, nullptr);
    // Shares index 1 with the level loaded above, so the checks below show that the referrer, not
    // the index, decides what is unloaded.
    LoadBundles("/kelvo/Data/things", 1, 2, kAssetBundleReferrer, nullptr);
    ASSERT_EQ(s_Registry.GetBundles().size(), 3u);
    UnloadLoadedBundles();
    EXPECT_TRUE(Loaded(MakeBundleId(0, kLevelReferrer, kTexture)));
    EXPECT_FALSE(Loaded(MakeBundleId(1, kLevelReferrer, kTexture)));
    EXPECT_TRUE(Loaded(MakeBundleId(1, kAssetBundleReferrer, kMesh)));
}

TEST_F(Bundles, AssetBundleBuffersHandOutRoundedBlocksThatFit) {
    {
        AssetBundleBuffer buffer(96);
        ASSERT_NE(buffer.GetBuffer(), nullptr);
        char* base = static_cast<char*>(buffer.GetBuffer());
        // Requests are rounded up to a multiple of 32, so 33 bytes take 64 of the 96. The refused
        // request that follows uses up nothing, and the last 32 bytes can still be handed out.
        EXPECT_EQ(buffer.GetMemory(33), base);
        EXPECT_EQ(buffer.GetUsed(), 64u);
        EXPECT_EQ(buffer.GetMemory(33), nullptr) << "33 bytes take 64, only 32 are left";
        EXPECT_EQ(buffer.GetMemory(32), base + 64);
        EXPECT_EQ(buffer.GetMemory(1), nullptr);
        EXPECT_EQ(buffer.GetUsed(), 96u);
        // Rounded up to a multiple of 32 this becomes 2 to the power of 32, which is 0 in 32-bit
        // arithmetic and would seem to fit even a full buffer.
        EXPECT_EQ(buffer.GetMemory(0xFFFFFFF0ul), nullptr);
    }
    AssetBundleBuffer none(0);
    EXPECT_EQ(none.GetMemory(1), nullptr);
}

TEST_F(Bundles, AssetBundlesUseTheirBufferOrABlockOfTheirOwn) {
    Put("pack-Texture.kres", Blob(100, 1));
    Put("pack-Audio.kres", Blob(300, 2));
    Mount();
    // The texture's 100 bytes are rounded to 128, which leaves 128 of 256, so the 300 bytes of
    // audio need their own block.
    auto buffer = std::make_unique<AssetBundleBuffer>(256);
    LoadBundles("/kelvo/Data/pack", 9, 0x5, kAssetBundleReferrer, buffer.get());
    UInt32 texture = MakeBundleId(9, kAssetBundleReferrer, kTexture);
    UInt32 audio = MakeBundleId(9, kAssetBundleReferrer, kAudio);
    ASSERT_TRUE(Loaded(texture) && Loaded(audio));
    EXPECT_TRUE(s_Registry.GetBundles().at(texture).IsShared());
    EXPECT_FALSE(s_Registry.GetBundles().at(audio).IsShared()) << "too large for what is left";
    EXPECT_EQ(Data(texture), static_cast<char*>(buffer->GetBuffer()));
    EXPECT_EQ(std::string(Data(audio), 300), Blob(300, 2));
    EXPECT_TRUE(buffer->FindLoaded(MakeGroupKey(9, kAssetBundleReferrer)));
    // A bundle's own id finds the buffer of its group, just as a group key is used for the lookup
    // below.
    EXPECT_EQ(FindAssetBundleBuffer(MakeBundleId(9, kAssetBundleReferrer, 0)), buffer.get());
    EXPECT_EQ(FindAssetBundleBuffer(MakeGroupKey(8, kAssetBundleReferrer)), nullptr);
    // Giving the buffer back drops what lives in it.
    buffer.reset();
    EXPECT_FALSE(Loaded(texture));
    EXPECT_TRUE(Loaded(audio));
    // Asset bundle buffers are listed here while they exist; level buffers are kept apart in
    // s_BundleBuffers.
    EXPECT_TRUE(g_BundleBuffers.empty());
}

TEST_F(Bundles, BadIndicesAndMissingMemoryLoadNothing) {
    Put("x-Texture.kres", Blob(64, 1));
    // Larger than MEM2, without the host holding it in memory.
    Put("level0-Texture.kres", "");
    // Extends the empty file to 80 MiB, more than the 64 MB of MEM2.
    ASSERT_EQ(truncate(m_Disc.HostPath("/kelvo/Data/level0-Texture.kres").c_str(), 80 << 20), 0);
    Mount();
    testsupport::LogCapture log;
    // The index has 16 bits in a bundle id, so 0x10000 is the first value that no longer fits.
    LoadBundles("/kelvo/Data/x", 0x10000, 1, kAssetBundleReferrer, nullptr);
    LoadBundles("/kelvo/Data/x", -1, 1, kAssetBundleReferrer, nullptr);
    EXPECT_TRUE(s_Registry.GetBundles().empty());
    EXPECT_TRUE(log.Contains("out of range"));
    ReleaseBundles(-1, kLevelReferrer);
    // A level buffer whose memory cannot be had leaves its levels to blocks of their own.
    int level[] = {1};
    unsigned short mask[] = {1};
    EXPECT_EQ(DefineBundlesBuffer(level, mask, 1), nullptr);
    // The failed buffer stays listed with size 0, so the load below tries a block of its own,
    // which cannot be had either.
    EXPECT_EQ(s_BundleBuffers.back().size, 0u);
    LoadBundles(FormatBundlePrefix(1), 1, 1, kLevelReferrer, nullptr);
    EXPECT_FALSE(Loaded(MakeBundleId(1, kLevelReferrer, kTexture)));
    EXPECT_TRUE(log.Contains("No memory for the bundle"));
}

TEST_F(Bundles, ReferencesAreCheckedAgainstTheirBundle) {
    std::vector<UInt16> samples = {1, 2, 0x1234, 0xFFFF};
    testsupport::BundleWriter writer(MakeBundleId(2, kAssetBundleReferrer, kAudio), kAudio);
    // Three bytes are padded to four, so the samples start at offset 4 and the bundle ends at 4 +
    // 4 * 2 = 12.
    writer.AddBytes({9, 9, 9});
    ResourceId id = writer.Add(samples);
    EXPECT_EQ(id.GetOffset(), 4u);
    Put("snd-Audio.kres", writer.String());
    Mount();
    LoadBundles("/kelvo/Data/snd", 2, 1u << kAudio, kAssetBundleReferrer, nullptr);
    const UInt8* bytes = static_cast<const UInt8*>(Get(id, 8));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[4], 0x12);
    EXPECT_EQ(bytes[5], 0x34) << "big-endian as on the disc";
    // Offset 4 plus 9 bytes is 13, against a bundle of 12. Offset 12 passes when no size is asked
    // for, while 16 does not.
    EXPECT_EQ(Get(id, 9), nullptr) << "one byte past the end";
    EXPECT_NE(Get(ResourceId::Make(id.bundleId, kAudio, 12)), nullptr) << "the end itself";
    EXPECT_EQ(Get(ResourceId::Make(id.bundleId, kAudio, 16)), nullptr);
    EXPECT_EQ(Get(ResourceId::Make(id.bundleId, kAudio, 0x3FFFFFFC), 4), nullptr);
}

TEST_F(Bundles, ABundleBackedArrayBecomesAViewOfItsBundle) {
    std::vector<UInt16> stored = {10, 20, 30};
    testsupport::BundleWriter writer(MakeBundleId(4, kAssetBundleReferrer, kAudio), kAudio);
    ResourceId id = writer.Add(stored);
    Put("clip-Audio.kres", writer.String());
    Mount();
    LoadBundles("/kelvo/Data/clip", 4, 1u << kAudio, kAssetBundleReferrer, nullptr);

    // In the bundle: reference, count, and an empty inline array.
    Samples source;
    source.m_RID = id;
    // The view's pointer is not stored in the object data; the reference and the count are what
    // reading needs to rebuild it.
    source.m_Samples.SetView(static_cast<const UInt16*>(Get(id)), 3);
    source.m_After = 77;
    std::vector<unsigned char> data;
    WriteObjectToVector(source, &data, 0);
    EXPECT_EQ(data.size(), 4u + 8u + 4u + 4u + 4u) << "name, reference, count, empty array, after";
    Samples read;
    ASSERT_TRUE(ReadObjectFromVector(&read, data, 0));
    ASSERT_TRUE(read.m_Samples.isView);
    EXPECT_EQ(read.m_Samples.viewCount, 3u);
    // The same address shows that the samples were not copied.
    EXPECT_EQ(read.m_Samples.view, Get(id));
    EXPECT_EQ(read.m_After, 77);

    // Inline: the caller transfers the array itself.
    Samples inlineSource;
    // m_RID keeps its initial value here, which selects the inline form.
    inlineSource.m_Samples.owned = {5, 6};
    inlineSource.m_After = 3;
    WriteObjectToVector(inlineSource, &data, 0);
    Samples inlineRead;
    ASSERT_TRUE(ReadObjectFromVector(&inlineRead, data, 0));
    EXPECT_FALSE(inlineRead.m_Samples.isView);
    EXPECT_EQ(inlineRead.m_Samples.owned, (std::vector<UInt16>{5, 6}));
    EXPECT_EQ(inlineRead.m_After, 3);

    // A count beyond the bundle gives an empty array and a report; an unloaded bundle is
    // silently absent.
    testsupport::LogCapture log;
    // 1000 samples need 2000 bytes, but the bundle holds three samples in 6 bytes.
    source.m_Samples.SetView(static_cast<const UInt16*>(Get(id)), 1000);
    WriteObjectToVector(source, &data, 0);
    ASSERT_TRUE(ReadObjectFromVector(&read, data, 0));
    // The object still held a view of three samples from the first read, so a rejected count has
    // to replace it.
    EXPECT_EQ(read.m_Samples.size(), 0u);
    EXPECT_TRUE(log.Contains("lies outside the bundle"));
    // The host's line names the bundle's file, once however many references ask too much.
    const std::string hint = "hint: the disc folder's kelvo/Data/clip-Audio.kres could not be read: it is cut "
                             "short or damaged (its ";
    EXPECT_TRUE(log.Contains(hint)) << log.All();
    ASSERT_TRUE(ReadObjectFromVector(&read, data, 0));
    // The inner find gives the first occurrence and the outer one searches from the next
    // character, so npos means that the hint was logged once over both reads.
    EXPECT_EQ(log.All().find(hint, log.All().find(hint) + 1), std::string::npos) << log.All();
    log.Clear();
    ReleaseBundles(4, kAssetBundleReferrer);
    // The bundle's memory is gone, so the old pointer is dropped while the count and the reference
    // in m_RID stay.
    source.m_Samples.SetView(nullptr, 3);
    WriteObjectToVector(source, &data, 0);
    ASSERT_TRUE(ReadObjectFromVector(&read, data, 0));
    EXPECT_EQ(read.m_Samples.size(), 0u);
    EXPECT_FALSE(log.Contains("outside"));
}

} // namespace
