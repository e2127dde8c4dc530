/*
 * Plays on/off bit patterns on the remotes' rumble motors. One periodic alarm, started by the
 * constructor, calls UpdateMotors, which consumes one bit per playing channel on each tick. Play
 * copies a pattern into the channel's state; that state and the playing flags are shared with the
 * alarm, so they are changed with interrupts disabled. The free functions at the end check the
 * channel and forward to a single player with a 10 ms period.
 */
#include "platform/wii/RumblePlayback.h"

#include <sdk/wpad.h>

#include <cstring>
#include <new>

namespace wii {

bool RumblePlayback::State::GetBit(unsigned long i) const {
    if (i >= static_cast<unsigned long>(kMaxBits))
        return false;
    // The highest bit of each byte plays first: bit 10 is in byte 1, shifted down by 5.
    return (m_Pattern[i / 8] >> (7 - i % 8)) & 1;
}

RumblePlayback::RumblePlayback(int periodMs) : m_Period(periodMs) {
    OSCreateAlarm(&m_Alarm);
    // Must be set before the alarm starts, because the handler finds its object through it. The
    // object must never move afterwards.
    OSSetAlarmUserData(&m_Alarm, this);
    // The timer runs at a quarter of the bus clock: a 243 MHz bus gives 60750 ticks per
    // millisecond.
    const OSTime ticksPerMs = static_cast<OSTime>(__OSBusClock / 4 / 1000);
    OSSetPeriodicAlarm(&m_Alarm, OSGetTime(), static_cast<OSTime>(periodMs) * ticksPerMs,
                       AlarmEntryPoint);
}

void RumblePlayback::AlarmEntryPoint(OSAlarm* alarm, OSContext*) {
    static_cast<RumblePlayback*>(OSGetAlarmUserData(alarm))->UpdateMotors();
}

void RumblePlayback::UpdateMotors() {
    for (int channel = 0; channel < kChannels; ++channel) {
        if (m_Playing[channel] != 1)
            continue;
        State& s = m_States[channel];
        if (s.m_Position < s.m_BitCount) {
            const UInt8 bit = s.GetBit(s.m_Position) ? 1 : 0;
            // A command goes out only on a change: starting from 0xFF, the bits 1, 1, 0 send
            // rumble, nothing, stop.
            if (bit != s.m_LastMotorValue || s.m_LastMotorValue == 0xFF)
                WPADControlMotor(channel, bit ? WPAD_MOTOR_RUMBLE : WPAD_MOTOR_STOP);
            s.m_LastMotorValue = bit;
            ++s.m_Position;
        } else {
            // The end is noticed one tick after the last bit, so that bit lasts a full period too.
            m_Playing[channel] = 0;
            WPADControlMotor(channel, WPAD_MOTOR_STOP);
        }
    }
}

void RumblePlayback::Play(int channel, const unsigned char* data, unsigned long bits) {
    // Null data is accepted with zero bits; the next tick then just stops the motor.
    if (channel < 0 || channel >= kChannels || (!data && bits > 0))
        return;
    if (bits > static_cast<unsigned long>(kMaxBits))
        bits = kMaxBits;
    State fresh;
    fresh.m_BitCount = static_cast<UInt16>(bits);
    // Rounds up to whole bytes, so 10 bits copy 2. The caller's data is not needed after this
    // call.
    if (bits > 0)
        std::memcpy(fresh.m_Pattern, data, (bits + 7) / 8);
    // The alarm must not see a half-copied state; the copy from the caller's data is done
    // beforehand to keep this section short.
    BOOL level = OSDisableInterrupts();
    m_States[channel] = fresh;
    m_Playing[channel] = 1;
    OSRestoreInterrupts(level);
}

void RumblePlayback::Stop(int channel) {
    if (channel < 0 || channel >= kChannels || m_Playing[channel] == 0)
        return;
    BOOL level = OSDisableInterrupts();
    m_Playing[channel] = 0;
    OSRestoreInterrupts(level);
}

bool RumblePlayback::IsPlaying(int channel) const {
    return channel >= 0 && channel < kChannels && m_Playing[channel] == 1;
}

bool s_RumblePlaybackInitialized = false;

namespace {
alignas(RumblePlayback) unsigned char s_RumblePlayback[sizeof(RumblePlayback)];
}

RumblePlayback& GetRumblePlayback() {
    if (!s_RumblePlaybackInitialized) {
        // Construction starts the alarm, so it begins with the first use. Static storage keeps the
        // address fixed for it.
        new (s_RumblePlayback) RumblePlayback(10);
        s_RumblePlaybackInitialized = true;
    }
    return *reinterpret_cast<RumblePlayback*>(s_RumblePlayback);
}

// Channels arrive from scripts as long: anything outside 0 to 3 is refused before it is
// narrowed.
void PlayPatternForRumbleMotor(long channel, const unsigned char* data, unsigned long bits) {
    if (channel >= 0 && channel < RumblePlayback::kChannels)
        GetRumblePlayback().Play(static_cast<int>(channel), data, bits);
}

void StopRumbleMotorPlayback(long channel) {
    if (channel >= 0 && channel < RumblePlayback::kChannels)
        GetRumblePlayback().Stop(static_cast<int>(channel));
}

bool IsRumbleMotorPlaying(long channel) {
    // The channel test comes first, so a bad channel gives false without creating the player.
    return channel >= 0 && channel < RumblePlayback::kChannels &&
           GetRumblePlayback().IsPlaying(static_cast<int>(channel));
}

} // namespace wii
