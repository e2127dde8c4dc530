#pragma once
// The audio tests' common parts: the console's audio started per test, frames pumped on the
// virtual clock, voice owners that record what they are told, and sound data in MEM2.
#include "audio/AudioClip.h"
#include "audio/AudioManager.h"

#include <sdk/ax.h>
#include <sdk/sdkctl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace audiotest {

class AudioStarted : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    static void Frames(int n = 1) { sdkctl_advance(s64(AX_FRAME_TICKS) * n); }
    // Mixes frames and returns what they added to the TV capture (left, right interleaved).
    static std::vector<s16> Mix(int frames);
};

struct RecordingOwner final : wii::AudioVoice {
    void VoiceWasDropped(_AXVPB* voice) override { dropped.push_back(voice); }
    void VoiceStoppedPlaying(_AXVPB* voice) override { stopped.push_back(voice); }
    std::vector<_AXVPB*> dropped, stopped;
};

// A MEM2 copy of the bytes (freed with the object).
class SoundData {
public:
    explicit SoundData(const std::vector<uint8_t>& bytes);
    ~SoundData();
    SoundData(const SoundData&) = delete;
    SoundData& operator=(const SoundData&) = delete;
    UInt8* Bytes() const { return m_Data; }
    UInt32 Physical() const;

private:
    UInt8* m_Data;
};

// Sets a voice up to play PCM16 samples at start (a physical sample address) once.
void SetUpPcm16(_AXVPB* voice, UInt32 start, UInt32 count);
// Puts channel c of a clip on the voice from its start address, length and (ADPCM) header,
// not looping, at ratio 1.0, as a playing source sets its voices up.
void SetUpChannel(_AXVPB* voice, const AudioClip& clip, int channel);

} // namespace audiotest
