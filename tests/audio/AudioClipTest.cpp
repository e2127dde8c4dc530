// Audio clips: the stored form, the voice addressing, inline and bundle-backed channels, and
// an ADPCM clip from a serialized file played through the mixer.
#include "AudioTestSupport.h"

#include "../serialize/DiscFolder.h"
#include "core/PPtr.h"
#include "platform/wii/WiiMemory.h"
#include "serialize/PersistentManager.h"
#include "serialize/ResourceBundle.h"
#include "serialize/TransferUtility.h"
#include "support/AudioClipWriter.h"
#include "support/AudioData.h"
#include "support/BundleWriter.h"
#include "support/SerializedFileWriter.h"
#include "support/StoredObject.h"

#include <sdk/os.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <sstream>

namespace audiotest {
namespace {

using testsupport::AudioChannelFixture;
using testsupport::AudioClipFixture;

// Engine objects are produced by the object system and have to go back through DestroyObject, not
// through delete. As the deleter of a unique_ptr this also happens when a failed ASSERT leaves the
// test early.
struct DestroyClip {
    void operator()(AudioClip* clip) const { DestroyObject(clip); }
};
typedef std::unique_ptr<AudioClip, DestroyClip> ClipPtr;

ClipPtr NewClip() { return ClipPtr(static_cast<AudioClip*>(Object::Produce(AudioClip::GetClassIDStatic()))); }
ClipPtr MakeClip(const AudioClipFixture& f) { return ClipPtr(testsupport::MakeAudioClip(f)); }

// A pattern that climbs by 7 and wraps at 256: seed 3 gives 3, 10, 17. As 7 and 256 share no
// factor, it repeats only after 256 bytes, so data read from a wrong offset rarely passes.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = uint8_t(seed + i * 7);
    return out;
}

AudioChannelFixture Pcm16(size_t bytes, UInt16 frequency = 32000) { return {Bytes(bytes, 3), AudioClip::kFormatPcm16, frequency}; }
// These are pattern bytes, not a real encoding. That is enough where data is copied or measured;
// the mixer test, which decodes, encodes a tone instead.
AudioChannelFixture Adpcm(size_t bytes, UInt16 frequency = 32000) { return {Bytes(bytes, 9), AudioClip::kFormatAdpcm, frequency}; }

// Flattens the tree to one line per node, two spaces of indent per level, so that order, nesting,
// names and flags are compared as a single text.
std::string Dump(const TypeTree& t, int depth = 0) {
    std::ostringstream out;
    out << std::string(size_t(depth) * 2, ' ') << t.m_Type << " " << t.m_Name << " " << t.m_MetaFlag << "\n";
    for (const TypeTree& c : t.m_Children)
        out << Dump(c, depth + 1);
    return out.str();
}

// A channel without data gives an empty vector, so it can be compared like any other without
// reading through a null pointer.
std::vector<uint8_t> ChannelBytes(const AudioClip& clip, int c) {
    const AudioClip::ChannelInfo& info = clip.GetChannel(c);
    return info.data ? std::vector<uint8_t>(info.data, info.data + info.size_bytes) : std::vector<uint8_t>();
}

// Goes through both slots whatever the fixture holds: those with an entry must own an exact copy,
// those beyond it must be empty. This catches data left over in a slot as well as data that was
// lost.
void ExpectSameChannels(const AudioClip& clip, const AudioClipFixture& f, const char* how) {
    EXPECT_EQ(clip.GetChannelCount(), f.channels.size()) << how;
    EXPECT_EQ(clip.GetLength(), f.length) << how;
    for (int c = 0; c < 2; ++c) {
        const AudioClip::ChannelInfo& info = clip.GetChannel(c);
        if (size_t(c) < f.channels.size()) {
            EXPECT_EQ(ChannelBytes(clip, c), f.channels[c].bytes) << how << " channel " << c;
            EXPECT_EQ(info.format, f.channels[c].format) << how;
            EXPECT_EQ(info.frequency, f.channels[c].frequency) << how;
            EXPECT_TRUE(info.owned) << how;
            EXPECT_EQ(info.bundleID, -1) << how;
            // The Wii's cache lines are 32 bytes long, so a block that starts on such a boundary
            // shares no line with what lies before it.
            EXPECT_EQ(reinterpret_cast<uintptr_t>(info.data) % 32, 0u) << how;
            EXPECT_GE(reinterpret_cast<uintptr_t>(info.data), 0x90000000u) << how << ": in MEM2";
        } else {
            EXPECT_EQ(info.data, nullptr) << how;
            EXPECT_EQ(info.size_bytes, 0u) << how;
            EXPECT_EQ(info.format, AudioClip::kFormatNone) << how << ": slot " << c << " keeps format 255";
        }
    }
}

// Covers no, one and two channels. The last one has 30 bytes, not a multiple of 4, so any padding
// behind the data takes part in the comparison.
TEST(AudioClip, TheStoredFormRoundTripsThroughBothReaders) {
    const AudioClipFixture fixtures[] = {
        {"silence", 0.0f, {}},
        {"mono", 1.5f, {Pcm16(64)}},
        {"stereo", 0.25f, {Adpcm(96 + 24), Pcm16(30, 22050)}},
    };
    for (const AudioClipFixture& f : fixtures) {
        ClipPtr written = MakeClip(f);
        std::vector<unsigned char> bytes;
        WriteObjectToVector(*written, &bytes, 0);
        // The later tests feed the clip streams from the fixture writer, including ones the engine
        // would not write. Byte equality here is what makes those streams a fair input.
        EXPECT_EQ(std::vector<UInt8>(bytes.begin(), bytes.end()), testsupport::WriteAudioClipStream(f, nullptr))
            << f.name << ": the fixture writer lays out what the engine writes";

        ClipPtr streamed = NewClip();
        ASSERT_TRUE(ReadObjectFromVector(streamed.get(), bytes, 0)) << f.name;
        ExpectSameChannels(*streamed, f, "streamed");
        EXPECT_EQ(streamed->GetName(), f.name);

        // The same bytes again, this time read with the help of the type tree. A fresh clip is
        // used so that the result of the first reader cannot hide a failure of the second.
        ClipPtr tolerant = NewClip();
        testsupport::StoredObject stored = testsupport::StoreObject(*written);
        ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, *tolerant)) << f.name;
        ExpectSameChannels(*tolerant, f, "tolerant");
    }
}

TEST(AudioClip, TheTypeTreeHasTheStoredNamesAndFlags) {
    const TypeTree tree = testsupport::AudioClipTree();
    EXPECT_EQ(tree.m_Type, "AudioClip");
    const std::string dump = Dump(tree);
    // The whole tree is fixed, as files already written depend on it: a renamed, reordered or
    // differently flagged node changes the text.
    EXPECT_EQ(dump,
              "AudioClip Base 32768\n"
              "  string m_Name 32769\n"
              "    Array Array 16385\n"
              "      SInt32 size 1\n"
              "      char data 1\n"
              "  unsigned int m_ChannelCount 16\n"
              "  float m_Length 16\n"
              "  vector m_Channels_vector 32768\n"
              "    Array Array 32768\n"
              "      SInt32 size 0\n"
              "      WiiAudioClip_ChannelInfo data 32768\n"
              "        UInt8 format 16384\n"
              "        UInt32 size_bytes 0\n"
              "        UInt16 frequency 16384\n"
              "        ResourceId _RID 16385\n"
              "          UInt32 data 1\n"
              "          UInt32 bundleId 1\n"
              "        TypelessData audio data 16385\n"
              "          SInt32 size 1\n"
              "          UInt8 data 1\n")
        << dump;
}

TEST(AudioClip, ChannelsGiveTheVoicesAddressesLengthsAndMilliseconds) {
    struct Case {
        const char* what;
        AudioChannelFixture channel;
        // The length is in samples: 64000 bytes of PCM16 are 32000, which last 1000 ms at 32 kHz.
        // ADPCM gives two per byte after a 96-byte header, so 104 bytes are 8 * 2 = 16. A file
        // shorter than the header must give 0, not a wrapped unsigned difference. The time is 0
        // for frequency 0, where there is nothing to divide by, and for unknown formats, which
        // still report a length.
        UInt32 length, milliseconds;
    } cases[] = {
        {"PCM16 64000 bytes at 32 kHz", Pcm16(64000), 32000, 1000},
        {"ADPCM 96 + 8 bytes", Adpcm(104, 1000), 16, 16},
        {"PCM8 4000 bytes at 8 kHz", {Bytes(4000, 1), AudioClip::kFormatPcm8, 8000}, 4000, 500},
        {"format none, as PCM8", {Bytes(100, 1), AudioClip::kFormatNone, 1000}, 100, 0},
        {"another format, as PCM8", {Bytes(100, 1), 7, 1000}, 100, 0},
        {"frequency 0", Pcm16(64000, 0), 32000, 0},
        {"ADPCM shorter than its header", Adpcm(50), 0, 0},
        {"ADPCM header alone", Adpcm(96), 0, 0},
    };
    for (const Case& c : cases) {
        ClipPtr clip = MakeClip({"c", 1.0f, {c.channel}});
        // Takes the cached virtual address down to the physical one: 0x90000000, the start of
        // MEM2, becomes 0x10000000.
        const UInt32 physical = UInt32(reinterpret_cast<uintptr_t>(clip->GetChannel(0).data)) - 0x80000000u;
        // A value no case expects, so a length of 0 has to be written and cannot be left over.
        UInt32 length = 12345;
        const UInt32 start = clip->GetLengthAndPtrInSamples(0, &length);
        // The voice counts addresses in units of its sample format: bytes for PCM8, 16-bit words
        // for PCM16, nibbles for ADPCM. Physical 0x10000000 is thus 0x10000000, 0x08000000 or
        // 0x200000C0, the last including 192 nibbles for the 96 header bytes. The start is the
        // same even when the data is too short and the length is 0.
        UInt32 expectedStart = physical;
        if (c.channel.format == AudioClip::kFormatPcm16)
            expectedStart = physical / 2;
        else if (c.channel.format == AudioClip::kFormatAdpcm)
            expectedStart = physical * 2 + 192;
        EXPECT_EQ(start, expectedStart) << c.what;
        EXPECT_EQ(clip->GetPtrInSamples(0), expectedStart) << c.what;
        EXPECT_EQ(length, c.length) << c.what;
        EXPECT_EQ(clip->GetLenghtInMilliseonds(0), c.milliseconds) << c.what;
        EXPECT_TRUE(clip->ReadyToPlay());
    }
    // A slot without data: nothing to put on a voice.
    ClipPtr empty = NewClip();
    UInt32 length = 7;
    EXPECT_EQ(empty->GetLengthAndPtrInSamples(1, &length), 0u);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(empty->GetLenghtInMilliseonds(0), 0u);
    EXPECT_EQ(empty->GetChannel(0).format, AudioClip::kFormatNone);
    // An empty slot counts as owned, with no block behind it.
    EXPECT_TRUE(empty->GetChannel(0).owned);
}

TEST(AudioClip, ReadingTwiceFreesTheFirstBlockAndInlineDataIsFlushed) {
    ClipPtr source = MakeClip({"twice", 1.0f, {Pcm16(4000), Pcm16(2000)}});
    std::vector<unsigned char> bytes;
    WriteObjectToVector(*source, &bytes, 0);
    ClipPtr clip = NewClip();
    ASSERT_TRUE(ReadObjectFromVector(clip.get(), bytes, 0));
    // Taken once the clip holds its first blocks. Reading the same bytes again must come back to
    // this figure; a block that was not freed would raise it.
    const unsigned long used = wii::GetMem2Allocated();
    // Empties the log of cache operations, so that a flush found below belongs to the second read.
    sdkctl_dc_clear();
    ASSERT_TRUE(ReadObjectFromVector(clip.get(), bytes, 0));
    EXPECT_EQ(wii::GetMem2Allocated(), used);
    int count = 0;
    const sdk_dc_op* ops = sdkctl_dc_ops(&count);
    for (int c = 0; c < 2; ++c) {
        bool flushed = false;
        // The log may hold other operations, so one flush with exactly this address and size is
        // enough. The audio hardware reads memory directly, not through the processor's cache, so
        // unflushed samples would be played as whatever memory held before.
        for (int i = 0; i < count; ++i)
            flushed |= ops[i].kind == SDK_DC_FLUSH && ops[i].addr == clip->GetChannel(c).data &&
                       ops[i].len == clip->GetChannel(c).size_bytes;
        EXPECT_TRUE(flushed) << "channel " << c;
    }
    // A one-channel file read into it empties slot 1.
    ClipPtr mono = MakeClip({"mono", 1.0f, {Pcm16(4000)}});
    WriteObjectToVector(*mono, &bytes, 0);
    // Measured after the mono clip exists, so its own block does not count in the difference.
    const unsigned long before = wii::GetMem2Allocated();
    ASSERT_TRUE(ReadObjectFromVector(clip.get(), bytes, 0));
    EXPECT_EQ(clip->GetChannelCount(), 1u);
    EXPECT_EQ(clip->GetChannel(1).data, nullptr);
    EXPECT_EQ(clip->GetChannel(1).format, AudioClip::kFormatNone);
    // Channel 0 needs 4000 bytes as before, while the 2000 of channel 1 are given back. The bound
    // of 1900 leaves room for the allocator's rounding.
    EXPECT_LT(wii::GetMem2Allocated(), before - 1900);
}

TEST(AudioClip, MoreEntriesThanSlotsAndCountsBeyondTheEntries) {
    AudioClipFixture three = {"three", 1.0f, {Pcm16(400), Pcm16(200), Pcm16(100)}};
    std::vector<UInt8> stored = testsupport::WriteAudioClipStream(three, nullptr);
    std::vector<unsigned char> bytes(stored.begin(), stored.end());
    ClipPtr clip = NewClip();
    const unsigned long before = wii::GetMem2Allocated();
    ASSERT_TRUE(ReadObjectFromVector(clip.get(), bytes, 0));
    // The two slots need 400 + 200 = 600 bytes. Loading the third entry's 100 as well would reach
    // 700, so staying under that shows its bytes were skipped without an allocation.
    EXPECT_GE(wii::GetMem2Allocated() - before, 600u);
    EXPECT_LT(wii::GetMem2Allocated() - before, 700u) << "the third entry is read past";
    EXPECT_EQ(clip->GetChannelCount(), 2u);
    EXPECT_EQ(ChannelBytes(*clip, 0), three.channels[0].bytes);
    EXPECT_EQ(ChannelBytes(*clip, 1), three.channels[1].bytes);

    // The stream says two channels but has one entry. The clip is the one used above, so the null
    // check on slot 1 also shows that its old data was dropped.
    AudioClipFixture claims = {"claims", 1.0f, {Pcm16(400)}, 2};
    stored = testsupport::WriteAudioClipStream(claims, nullptr);
    bytes.assign(stored.begin(), stored.end());
    ASSERT_TRUE(ReadObjectFromVector(clip.get(), bytes, 0));
    EXPECT_EQ(clip->GetChannelCount(), 1u) << "no more than the slots filled";
    EXPECT_EQ(clip->GetChannel(1).data, nullptr);

    // A channel without data is written as an empty blob.
    ClipPtr empty = NewClip();
    // No data is a valid setting. Format and frequency are still stored, beside a blob of size 0.
    ASSERT_TRUE(empty->SetChannelData(0, nullptr, 0, AudioClip::kFormatPcm16, 32000));
    std::vector<unsigned char> written;
    WriteObjectToVector(*empty, &written, 0);
    EXPECT_EQ(std::vector<UInt8>(written.begin(), written.end()),
              testsupport::WriteAudioClipStream({"", 0.0f, {{{}, AudioClip::kFormatPcm16, 32000}}}, nullptr));
}

class BundledClip : public ::testing::Test {
protected:
    static constexpr UInt32 kBundle = (5u << 16) | (1u << 12) | bundle::kAudio;
    // The registry is shared by all tests, so ids are taken out again here. A test's clips are
    // locals and are gone by now, so no channel still points into a block. A test may already have
    // removed its id, hence Remove has to accept one that is not registered.
    ~BundledClip() override {
        for (UInt32 id : m_Ids)
            bundle::s_Registry.Remove(id);
    }
    // Puts the finished bundle into MEM2 as if it had been loaded. The padding comes first because
    // it changes the size that is allocated, copied and registered. Call this after the clip's
    // stream has been written, as that step adds the channel data to the writer.
    void* Register(testsupport::BundleWriter& writer, UInt32 id) {
        writer.PadTo(32);
        void* memory = wii::AllocMem2(writer.Bytes().size(), 32);
        std::memcpy(memory, writer.Bytes().data(), writer.Bytes().size());
        bundle::s_Registry.Register(id, memory, UInt32(writer.Bytes().size()), false);
        m_Ids.push_back(id);
        return memory;
    }
    std::vector<UInt32> m_Ids;
};

TEST_F(BundledClip, ABundleChannelIsUsedInPlaceAndItsBlobReadPast) {
    testsupport::BundleWriter writer(kBundle, bundle::kAudio);
    // Three bytes in front keep the channel from being the bundle's first data, so an ignored
    // offset would show as wrong bytes.
    writer.AddBytes({1, 2, 3});
    AudioClipFixture f = {"bundled", 2.0f, {Adpcm(96 + 80), Pcm16(300)}};
    // The last argument is a mask with one bit per channel: 1 puts channel 0 into the bundle and
    // leaves channel 1 in the stream. Without the argument both go into the bundle, as in the next
    // test.
    std::vector<UInt8> stored = testsupport::WriteAudioClipStream(f, &writer, 1u); // channel 0 bundled
    const UInt8* memory = static_cast<const UInt8*>(Register(writer, kBundle));
    std::vector<unsigned char> bytes(stored.begin(), stored.end());

    // Into a slot that owned a block: the block is freed first.
    ClipPtr clip = MakeClip({"before", 1.0f, {Pcm16(5000)}});
    const unsigned long used = wii::GetMem2Allocated();
    ASSERT_TRUE(ReadObjectFromVector(clip.get(), bytes, 0));
    const AudioClip::ChannelInfo& c0 = clip->GetChannel(0);
    EXPECT_FALSE(c0.owned);
    // The id is kept as a signed number because -1 stands for a channel that comes from no bundle.
    EXPECT_EQ(c0.bundleID, SInt32(kBundle));
    // A pointer inside the registered block proves that the data is used where it lies and was not
    // copied.
    EXPECT_GE(c0.data, memory);
    EXPECT_LT(c0.data, memory + writer.Bytes().size());
    EXPECT_EQ(ChannelBytes(*clip, 0), f.channels[0].bytes);
    // Channel 1 is read correctly only if the reader moved past everything stored for channel 0,
    // even though it took those samples from elsewhere.
    EXPECT_EQ(ChannelBytes(*clip, 1), f.channels[1].bytes) << "the channel after the blob";
    EXPECT_TRUE(clip->GetChannel(1).owned);
    // The 5000-byte block is gone and 300 bytes for the inline channel are new; 64 more are
    // allowed for alignment and bookkeeping. A copy of the bundled channel would go over this.
    EXPECT_LE(wii::GetMem2Allocated(), used - 5000 + 300 + 64) << "the old block went";
    EXPECT_EQ(clip->GetLength(), 2.0f);

    // The same through the tolerant reader.
    ClipPtr tolerant = NewClip();
    testsupport::StoredObject object;
    object.tree = testsupport::AudioClipTree();
    object.bytes = bytes;
    ASSERT_TRUE(testsupport::ReadStoredTolerant(object, *tolerant));
    // Both clips now point to the same address in the bundle, so neither may free it.
    EXPECT_EQ(tolerant->GetChannel(0).data, c0.data);
    EXPECT_EQ(ChannelBytes(*tolerant, 1), f.channels[1].bytes);
}

// A channel read in place from a bundle's own block keeps its bytes when the bundle goes: the
// clip copies them before the block is freed, and no longer names the bundle.
TEST_F(BundledClip, ABundleChannelBecomesTheClipsOwnBeforeItsBlockIsFreed) {
    testsupport::BundleWriter writer(kBundle, bundle::kAudio);
    AudioClipFixture f = {"kept", 1.0f, {Pcm16(640), Adpcm(96 + 160)}};
    std::vector<UInt8> stored = testsupport::WriteAudioClipStream(f, &writer);
    const UInt8* memory = static_cast<const UInt8*>(Register(writer, kBundle));
    std::vector<unsigned char> bytes(stored.begin(), stored.end());
    ClipPtr clip = NewClip();
    ASSERT_TRUE(ReadObjectFromVector(clip.get(), bytes, 0));
    // Both channels have to be borrowed at this point, or the checks after the removal would pass
    // without any copy being made.
    ASSERT_FALSE(clip->GetChannel(0).owned);
    ASSERT_FALSE(clip->GetChannel(1).owned);

    // Removing the bundle is what makes the clip take over its data; the test makes no call on the
    // clip itself.
    bundle::s_Registry.Remove(kBundle);
    for (int c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const AudioClip::ChannelInfo& info = clip->GetChannel(c);
        EXPECT_TRUE(info.owned);
        EXPECT_EQ(info.bundleID, -1);
        // The copy is made while the old block is still allocated, so its address cannot fall
        // inside that block. The old address is compared here, not read through.
        EXPECT_FALSE(info.data >= memory && info.data < memory + writer.Bytes().size());
        EXPECT_EQ(ChannelBytes(*clip, c), f.channels[size_t(c)].bytes);
    }
    // A range the clip does not view changes nothing.
    const UInt8* now = clip->GetChannel(0).data;
    // The clip has let go of this range, so there is nothing to take over: the result is false and
    // the data does not move again.
    EXPECT_FALSE(clip->OwnDataBorrowedFrom(memory, 64));
    EXPECT_EQ(clip->GetChannel(0).data, now);
}

TEST_F(BundledClip, AnUnloadedBundleOrARangeOutsideItLeavesNoData) {
    testsupport::BundleWriter writer(kBundle, bundle::kAudio);
    AudioClipFixture f = {"missing", 1.0f, {Pcm16(600)}};
    // This writer is not registered, so the stream names a bundle that cannot be found. Reading
    // still succeeds; the channel just ends up without data, and a voice gets address 0.
    std::vector<UInt8> stored = testsupport::WriteAudioClipStream(f, &writer);
    std::vector<unsigned char> bytes(stored.begin(), stored.end());
    ClipPtr clip = NewClip();
    ASSERT_TRUE(ReadObjectFromVector(clip.get(), bytes, 0));
    EXPECT_EQ(clip->GetChannel(0).data, nullptr) << "not loaded";
    EXPECT_EQ(clip->GetChannel(0).size_bytes, 0u);
    EXPECT_EQ(clip->GetPtrInSamples(0), 0u);

    // Loaded, but shorter than the channel says.
    testsupport::BundleWriter shorter(kBundle, bundle::kAudio);
    shorter.AddBytes(Bytes(100, 0), 32);
    Register(shorter, kBundle);
    ASSERT_TRUE(ReadObjectFromVector(clip.get(), bytes, 0));
    EXPECT_EQ(clip->GetChannel(0).data, nullptr);
    EXPECT_EQ(clip->GetChannel(0).size_bytes, 0u);
    UInt32 length = 1;
    clip->GetLengthAndPtrInSamples(0, &length);
    EXPECT_EQ(length, 0u);
}

// ---- From a file to the mixer ----

class ClipOnAVoice : public AudioStarted {
protected:
    // The loaded clip goes first, while the manager that read it still exists, then the manager,
    // and the audio side of the base class last.
    void TearDown() override {
        DeleteObjectsOfFiles();
        m_PM.reset();
        AudioStarted::TearDown();
    }
    DiscFolder m_Disc;
    std::unique_ptr<PersistentManager> m_PM;
};

TEST_F(ClipOnAVoice, AnAdpcmClipFromAFileSoundsAsItsSourceTone) {
    // Half a second at 32 kHz: 16000 samples of a 440 Hz sine at half amplitude.
    const std::vector<s16> tone = testsupport::Sine(440.0, 0.5, 32000, 16000);
    const std::vector<uint8_t> encoded = testsupport::EncodeAdpcm(tone);
    const std::string path = "/sounds.assets";
    {
        testsupport::SerializedFileWriter file;
        // This clip lives only in this block and is destroyed before the file is mounted, so what
        // plays later can have come from the file alone.
        ClipPtr clip = MakeClip({"tone", 0.5f, {{encoded, AudioClip::kFormatAdpcm, 32000}}});
        file.AddObject(*clip, 1);
        std::vector<UInt8> bytes = file.Build();
        ASSERT_TRUE(m_Disc.Put(path, std::string(bytes.begin(), bytes.end())));
    }
    m_Disc.Mount();
    m_PM.reset(new PathNamePersistentManager(0, 2));
    // Path and file id 1, the id given to AddObject, lead to an instance id; following the pointer
    // made from it loads the clip.
    AudioClip* clip = dynamic_pptr_cast<AudioClip>(
        PPtr<Object>::FromInstanceID(m_PM->GetInstanceIDFromPathAndFileID(path, 1)));
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->GetChannelCount(), 1u);
    EXPECT_EQ(clip->GetLenghtInMilliseonds(0), UInt32(UInt64(encoded.size() - 96) * 2 * 1000 / 32000));

    RecordingOwner owner;
    _AXVPB* voice = AudioManager::AcquireVoice(15, &owner);
    ASSERT_NE(voice, nullptr);
    SetUpChannel(voice, *clip, 0);
    AudioManager::RunVoice(voice);
    // The mixer's sample count before any frame has run. Reading from here puts the voice's first
    // sample at index 0 of the output, which the exact comparison depends on.
    const u64 first = sdkctl_ax_mixed();
    // Enough frames for 16000 samples to be mixed and for the voice to reach its end, since the
    // owner's notice is checked below.
    Frames(170);
    std::vector<s16> out(16000 * 2);
    ASSERT_EQ(sdkctl_ax_read(first, out.data(), 16000), 16000u);
    // ADPCM loses precision, so the output is compared with a decoding of the same data, not with
    // the source tone. The header comes first and the samples start 96 bytes in. A mono clip has
    // to give the same sample on both sides of a stereo pair.
    const std::vector<s16> reference = testsupport::DecodeAdpcm(encoded.data(), encoded.data() + 96, 16000);
    for (size_t i = 0; i < 16000; ++i) {
        ASSERT_EQ(out[i * 2], reference[i]) << i;
        ASSERT_EQ(out[i * 2 + 1], reference[i]) << i;
    }
    // A sine crosses zero twice per cycle, so 440 Hz over half a second gives 440 * 0.5 * 2 = 440
    // crossings. The 2 is the step between samples of one side.
    EXPECT_NEAR(double(testsupport::ZeroCrossings(out.data(), 16000, 2)), 440.0, 2.0);
    // Compares the loudness with the source tone; 1 dB is a factor of about 1.12.
    const double dB = 20.0 * std::log10(testsupport::Rms(out.data(), 16000, 2) /
                                        testsupport::Rms(tone.data(), 16000));
    EXPECT_LT(std::fabs(dB), 1.0) << dB;
    ASSERT_EQ(owner.stopped.size(), 1u) << "told once at its end";
    AudioManager::FreeVoice(voice); // the owner goes before the clip
}

} // namespace
} // namespace audiotest
