#pragma once
// Rumble patterns: a remote's motor switched on and off by a bit pattern, one bit every period
// (10 ms), from a periodic alarm.
#include "core/Types.h"

#include <sdk/os.h>

namespace wii {

class RumblePlayback {
public:
    enum { kChannels = 4, kPatternBytes = 100, kMaxBits = kPatternBytes * 8 };

    struct State {
        UInt16 m_BitCount = 0;
        UInt16 m_Position = 0; // the next bit to play
        UInt8 m_Pattern[kPatternBytes] = {};
        UInt8 m_LastMotorValue = 0xFF; // 0 off, 1 on, 0xFF nothing sent yet

        // Bit i, the most significant bit of each byte first; false past the pattern's bytes.
        bool GetBit(unsigned long i) const;
    };

    explicit RumblePlayback(int periodMs);
    RumblePlayback(const RumblePlayback&) = delete;
    RumblePlayback& operator=(const RumblePlayback&) = delete;

    static void AlarmEntryPoint(OSAlarm* alarm, OSContext* context);
    // One tick: every playing channel plays its next bit, or ends with the motor off.
    void UpdateMotors();
    // Replaces the channel's pattern with the first 'bits' bits of data (at most kMaxBits; a
    // longer pattern is cut). A channel outside 0 to 3, or no data for a non-empty pattern, is
    // refused and nothing changes.
    void Play(int channel, const unsigned char* data, unsigned long bits);
    // Ends the channel's pattern; the motor keeps its state.
    void Stop(int channel);
    bool IsPlaying(int channel) const;

    State m_States[kChannels];
    SInt32 m_Playing[kChannels] = {};
    int m_Period;
    OSAlarm m_Alarm;
};

// The one player, made on first use with a period of 10 ms.
RumblePlayback& GetRumblePlayback();
extern bool s_RumblePlaybackInitialized;

void PlayPatternForRumbleMotor(long channel, const unsigned char* data, unsigned long bits);
void StopRumbleMotorPlayback(long channel);
bool IsRumbleMotorPlaying(long channel);

} // namespace wii
