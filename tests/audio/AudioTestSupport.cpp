/*
 * Starts the console's audio for each test, reads back what the mixer produced, and points voices
 * at sample data. A test places bytes in MEM2 through SoundData or a clip, sets a voice up with
 * SetUpPcm16 or SetUpChannel, then calls Mix, which advances the virtual clock and returns the new
 * samples. Both set-up functions write a voice's fields with interrupts disabled, so the audio
 * frame callback cannot run between two of the writes.
 */
#include "AudioTestSupport.h"

#include "core/Endian.h"
#include "platform/wii/WiiMemory.h"
#include "support/EngineStartup.h"

#include <sdk/os.h>

#include <cstring>

namespace audiotest {
namespace {

// Registered during static initialization, so the object model is up before the first test's
// SetUp. Google Test owns the environment and deletes it.
struct ObjectModelEnvironment : ::testing::Environment {
    void SetUp() override { testsupport::StartObjectModel(); }
};
::testing::Environment* const s_ObjectModel =
    ::testing::AddGlobalTestEnvironment(new ObjectModelEnvironment);

} // namespace

void AudioStarted::SetUp() {
    sdkctl_ax_reset();
    // These statics outlive a test in the same process, so they are zeroed before audio starts
    // again.
    AudioManager::s_VoiceIncreaseStart = 0;
    AudioManager::s_VoiceDecreaseStart = 0;
    AudioManager::s_VoicesStateSaved = 0;
    InitializeAX();
}

void AudioStarted::TearDown() {
    FreeAX();
    sdkctl_ax_reset();
}

std::vector<s16> AudioStarted::Mix(int frames) {
    // Noted before the clock moves, so the read below starts at the first new sample.
    const u64 first = sdkctl_ax_mixed();
    Frames(frames);
    // Two values per sample pair, left and right; the read counts pairs, hence size / 2.
    std::vector<s16> out(size_t(frames) * AX_SAMPLES_PER_FRAME * 2);
    EXPECT_EQ(sdkctl_ax_read(first, out.data(), u32(out.size() / 2)), out.size() / 2);
    return out;
}

SoundData::SoundData(const std::vector<uint8_t>& bytes)
    : m_Data(static_cast<UInt8*>(wii::AllocMem2(bytes.size() + 32, 32))) {
    std::memcpy(m_Data, bytes.data(), bytes.size());
}
SoundData::~SoundData() { wii::FreeMem2(m_Data); }
// Turns the cached address into a physical one by subtraction: 0x90001000 becomes 0x10001000.
UInt32 SoundData::Physical() const { return UInt32(reinterpret_cast<uintptr_t>(m_Data)) - 0x80000000u; }

void SetUpPcm16(_AXVPB* voice, UInt32 start, UInt32 count) {
    BOOL level = OSDisableInterrupts();
    AXPBADDR addr = {};
    addr.format = AX_PB_FORMAT_PCM16;
    // The end address is inclusive: start 1000 with count 100 ends at 1099.
    addr.loopAddress = start + count - 1;
    addr.endAddress = start + count - 1;
    addr.currentAddress = start;
    AXSetVoiceAddr(voice, &addr);
    AXPBADPCM adpcm = {};
    adpcm.gain = 2048;
    AXSetVoiceAdpcm(voice, &adpcm);
    OSRestoreInterrupts(level);
}

void SetUpChannel(_AXVPB* voice, const AudioClip& clip, int channel) {
    const AudioClip::ChannelInfo& c = clip.GetChannel(channel);
    UInt32 length = 0;
    const UInt32 start = clip.GetLengthAndPtrInSamples(channel, &length);
    BOOL level = OSDisableInterrupts();
    AXPBADDR addr = {};
    addr.format = c.format;
    AXPBADPCM adpcm = {};
    if (c.format == AudioClip::kFormatAdpcm) {
        // The header's fields by byte offset (big-endian). A playing source starts at the loop
        // start, not at the initial offset, and a voice that does not loop gets the loop end as
        // its loop address; with the loop context from the header's loop values.
        enum {
            kNibbles = 4,
            kLoopStart = 16,
            kLoopEnd = 20,
            kCoefficients = 28,
            kGain = 60,
            kPredScale = 62,
            kHistory1 = 64,
            kHistory2 = 66,
            kLoopPredScale = 68,
            kLoopHistory1 = 70,
            kLoopHistory2 = 72,
        };
        const UInt8* h = c.data;
        // The header's positions are relative to the clip's start, so start is added to each. The
        // nibble count becomes an inclusive end by subtracting 1; length goes unused in this
        // branch.
        addr.loopAddress = start + ReadBE32(h + kLoopEnd);
        addr.endAddress = start + ReadBE32(h + kNibbles) - 1;
        addr.currentAddress = start + ReadBE32(h + kLoopStart);
        // Sixteen big-endian values fill eight pairs: i = 5 is read from byte 38 into a[2][1].
        for (int i = 0; i < 16; ++i)
            adpcm.a[i / 2][i % 2] = ReadBE16(h + kCoefficients + i * 2);
        adpcm.gain = ReadBE16(h + kGain);
        adpcm.pred_scale = ReadBE16(h + kPredScale);
        adpcm.yn1 = ReadBE16(h + kHistory1);
        adpcm.yn2 = ReadBE16(h + kHistory2);
        AXPBADPCMLOOP loop = {ReadBE16(h + kLoopPredScale), ReadBE16(h + kLoopHistory1),
                              ReadBE16(h + kLoopHistory2)};
        AXSetVoiceAdpcmLoop(voice, &loop);
    } else {
        addr.loopAddress = start + length - 1;
        addr.endAddress = start + length - 1;
        addr.currentAddress = start;
        adpcm.gain = c.format == AudioClip::kFormatPcm16 ? 2048 : 256;
    }
    AXSetVoiceAddr(voice, &addr);
    AXSetVoiceAdpcm(voice, &adpcm);
    AXSetVoiceType(voice, AX_PB_TYPE_NORMAL);
    AXPBSRC src = {};
    // The whole part of the ratio; the fraction stays zero from the initializer.
    src.ratioHi = 1;
    AXSetVoiceSrc(voice, &src);
    AXSetVoiceSrcType(voice, AX_SRC_TYPE_LINEAR);
    OSRestoreInterrupts(level);
}

} // namespace audiotest
