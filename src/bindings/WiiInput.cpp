// Custom bodies of the WiiInput family: the remotes (WiiInput) and the streamed sounds
// (WiiAudioStream). The remote rows hand KPAD and WPAD their arguments in order and return
// their results unchanged. The streamed sounds' instance
// keeps the sound in its first field and the sound's id in its second; every member forwards
// both to the table's handle operations, which check the pair before they read the sound.
#include "bindings/BindingBodies.gen.h"

#include "audio/AudioClip.h"
#include "audio/RemoteSpeakerContext.h"
#include "audio/StreamingSound.h"
#include "bindings/BindingUtility.h"
#include "bindings/WiiInputBindings.h"
#include "platform/wii/RumblePlayback.h"
#include "platform/wii/WiiInput.h"
#include "scripting/MonoUtility.h"

#include <sdk/kpad.h>
#include <sdk/wpad.h>

#include <cstring>

namespace {

// The id lies behind the object header and the pointer-sized first field: with 4-byte pointers
// that is 8 + 4 = 12 bytes into the object. A null instance reads as id 0.
UInt32 IdOf(MonoObject* self) {
    UInt32 id = 0;
    if (self)
        std::memcpy(&id, reinterpret_cast<const char*>(self) + sizeof(MonoObject) + sizeof(void*), sizeof(id));
    return id;
}

// Writes at the offset IdOf reads from, so the two must change together, and both depend on the
// field order of the managed class.
void SetId(MonoObject* self, UInt32 id) {
    if (self)
        std::memcpy(reinterpret_cast<char*>(self) + sizeof(MonoObject) + sizeof(void*), &id, sizeof(id));
}

// The first half of the pair. The pointer may outlive its sound, so it is only passed on with
// IdOf's value and not dereferenced in these bodies.
wii::StreamingSound* SoundOf(MonoObject* self) { return GetHandleField<wii::StreamingSound>(self); }

} // namespace

// ---- The remotes ----

namespace {

// The player's own tables have four entries: other channels reach nothing.
bool ValidChannel(int channel) { return channel >= 0 && channel < 4; }

// The two checked members: the channel read unsigned, so negatives are out of range too.
wii::WPadStatusInfo& CheckedStatusInfo(int channel) {
    // Goes to the lookup without ValidChannel, because a bad channel has to end in an exception
    // here and not in a quiet default.
    wii::WPadStatusInfo* info = wii::GetWPadStatusInfo(unsigned(channel));
    if (!info)
        RaiseOutOfRangeException("Channel index is out of range");
    // The raise above does not return, so the reference is not bound to a null pointer and callers
    // need no test of their own.
    return *info;
}

// KPAD's vectors and the engine's are separate types, so the components are copied one by one and
// neither layout is relied on.
Vector2f V2(const KPADVec2& v) { return Vector2f(v.x, v.y); }
Vector3f V3(const KPADVec3& v) { return Vector3f(v.x, v.y, v.z); }

} // namespace

// From here to the stick clamps the channel goes to KPAD without a ValidChannel test: that test
// guards the player's own four-entry tables, which these calls do not use.
void WiiInput_CUSTOM_Reset() { KPADReset(); }
void WiiInput_CUSTOM_SetPosParam(int channel, float playRadius, float sensitivity) {
    KPADSetPosParam(channel, playRadius, sensitivity);
}
void WiiInput_CUSTOM_SetHoriParam(int channel, float playRadius, float sensitivity) {
    KPADSetHoriParam(channel, playRadius, sensitivity);
}
void WiiInput_CUSTOM_SetDistParam(int channel, float playRadius, float sensitivity) {
    KPADSetDistParam(channel, playRadius, sensitivity);
}
void WiiInput_CUSTOM_SetAccParam(int channel, float playRadius, float sensitivity) {
    KPADSetAccParam(channel, playRadius, sensitivity);
}
void WiiInput_CUSTOM_SetBtnRepeat(int channel, float delay, float pulse) { KPADSetBtnRepeat(channel, delay, pulse); }
void WiiInput_CUSTOM_SetObjInterval(float interval) { KPADSetObjInterval(interval); }
void WiiInput_CUSTOM_SetSensorHeight(int channel, float level) { KPADSetSensorHeight(channel, level); }
int WiiInput_CUSTOM_CalibrateDPD(int channel) { return KPADCalibrateDPD(channel); }
void WiiInput_CUSTOM_EnableDPD(int channel) { KPADEnableDPD(channel); }
void WiiInput_CUSTOM_DisableDPD(int channel) { KPADDisableDPD(channel); }
void WiiInput_CUSTOM_EnableAimingMode(int channel) { KPADEnableAimingMode(channel); }
void WiiInput_CUSTOM_DisableAimingMode(int channel) { KPADDisableAimingMode(channel); }
void WiiInput_CUSTOM_SetFSStickClamp(unsigned char minimum, unsigned char maximum) {
    KPADSetFSStickClamp(minimum, maximum);
}
void WiiInput_CUSTOM_EnableStickCrossClamp() { KPADEnableStickCrossClamp(); }
void WiiInput_CUSTOM_DisableStickCrossClamp() { KPADDisableStickCrossClamp(); }
// The mask keeps the low byte, so a script sees 0 to 255 and never a negative number.
int WiiInput_CUSTOM_GetSensorBarPosition() { return WPADGetSensorBarPosition() & 0xff; }

bool WiiInput_CUSTOM_IsPadInfoReady(int channel) {
    // A channel outside 0 to 3 simply answers false, so a script may poll this freely, while
    // RequestPadInfo and GetPadInfo raise for the same channel.
    const wii::WPadStatusInfo* info = ValidChannel(channel) ? wii::GetWPadStatusInfo(unsigned(channel)) : nullptr;
    return info && info->ready != 0;
}

int WiiInput_CUSTOM_RequestPadInfo(int channel) {
    wii::WPadStatusInfo& info = CheckedStatusInfo(channel);
    // Cleared before the request starts, so that an answer left from an earlier request is not
    // taken for this one. Clearing it after the call could wipe out a completion that had already
    // arrived.
    info.ready = 0;
    // The SDK fills info.info after this call returns, so the record must outlive the request; it
    // belongs to the player's table, not to this function's stack. The stored result only tells
    // whether the request was accepted.
    info.result = WPADGetInfoAsync(channel, &info.info, wii::WPadStatusCallback);
    return info.result;
}

// Returned by value: the script gets a snapshot that a later completion does not change. Poll
// IsPadInfoReady first, as a request still running may not have filled the record.
wii::WPadStatusInfo WiiInput_CUSTOM_GetPadInfo(int channel) { return CheckedStatusInfo(channel); }

void WiiInput_CUSTOM_ControlMotor(int channel, int command) {
    // A pattern still playing would go on switching the motor and override the direct command, so
    // it is stopped first. The command itself goes to WPAD for other channels too.
    if (ValidChannel(channel))
        wii::StopRumbleMotorPlayback(channel);
    WPADControlMotor(channel, u32(command));
}

bool WiiInput_CUSTOM_IsMotorEnabled() { return WPADIsMotorEnabled() != 0; }

void WiiInput_CUSTOM_PlayRumbleMotor(int channel, MonoArray* pattern, int bitCount) {
    // At most the array's bits. A pattern of no bits (a count of 0, or an empty array) still
    // plays: it switches the motor off at the next tick. A negative count or a null array plays
    // nothing.
    if (!ValidChannel(channel) || !pattern || bitCount < 0)
        return;
    // One byte carries eight pattern bits, so the array's length sets the limit: 3 bytes give 24
    // bits.
    const int available = int(mono_array_length_safe(pattern)) * 8;
    // A script asking for 30 bits of a 3-byte array gets 24, so playback does not read past the
    // array's end. A smaller request, such as 10, is kept.
    const int bits = bitCount < available ? bitCount : available;
    // An element size of 1 makes this the address of the first byte. With no bits to play there is
    // no element to point at, so the pointer stays null and the count of 0 goes with it.
    const unsigned char* data =
        bits > 0 ? reinterpret_cast<const unsigned char*>(mono_array_addr_with_size(pattern, 1, 0)) : nullptr;
    wii::PlayPatternForRumbleMotor(channel, data, unsigned(bits));
}

void WiiInput_CUSTOM_StopRumbleMotorPlayback(int channel) {
    if (ValidChannel(channel))
        wii::StopRumbleMotorPlayback(channel);
}

bool WiiInput_CUSTOM_IsRumbleMotorPlaybackPlaying(int channel) {
    return ValidChannel(channel) && wii::IsRumbleMotorPlaying(channel);
}

void WiiInput_CUSTOM_PlayRemoteAudio(int channel, Reference<AudioClip> clip, int priority) {
    // A null or destroyed clip does nothing, and raises nothing.
    AudioClip* resolved = clip.GetPtr();
    // The clip is resolved once and tested before use. A negative priority wraps to a large
    // unsigned value.
    if (resolved && ValidChannel(channel))
        wii::PlayRemoteAudio(channel, resolved, UInt32(priority));
}

void WiiInput_CUSTOM_StopRemoteAudio(int channel) {
    if (ValidChannel(channel))
        wii::StopRemoteAudio(channel);
}

bool WiiInput_CUSTOM_IsRemoteAudioPlaying(int channel) {
    return ValidChannel(channel) && wii::IsRemoteAudioPlaying(channel);
}

void WiiInput_CUSTOM_SetRemoteAudioVolume(int channel, float volume) {
    if (ValidChannel(channel))
        wii::SetRemoteAudioVolume(channel, volume);
}

float WiiInput_CUSTOM_GetRemoteAudioVolume(int channel) {
    // Other channels have no stored volume and read as silent.
    return ValidChannel(channel) ? wii::GetRemoteAudioVolume(channel) : 0.0f;
}

void WiiInput_CUSTOM_SetMouseSensitivity(Vector2f sensitivity) { wii::SetMouseSensitivityForRemote(sensitivity); }
void WiiInput_CUSTOM_SetMouseButtonMapping(int mouseButton, int remoteButtons) {
    wii::SetMouseButtonMappingForRemote(mouseButton, unsigned(remoteButtons));
}
void WiiInput_CUSTOM_Disconnect(int channel) { WPADDisconnect(channel); }
int WiiInput_CUSTOM_GetStatus() { return WPADGetStatus(); }

int WiiInput_CUSTOM_Probe(int channel, int* deviceType) {
    // Starts at 0 so that the script does not receive an uninitialised value if the probe fails
    // without writing a type.
    u32 type = 0;
    const s32 result = WPADProbe(channel, &type);
    // The type is optional for the caller, and it is handed over whatever the result is, so the
    // result must be looked at first.
    if (deviceType)
        *deviceType = int(type);
    return result;
}

WiiRemoteCpp WiiInput_CUSTOM_GetControllerState(int channel) {
    // Zeroed first: without a sample the script gets all zeros, and an extension block that does
    // not apply stays zero instead of holding stack contents.
    WiiRemoteCpp out = {};
    // Out-of-range channels are folded onto the last remote instead of being refused: 7 reads
    // channel 3, and so does -1, which is 4294967295 as unsigned.
    const KPADStatus* s = GetWiiRemoteState(unsigned(channel) > 3 ? 3 : channel);
    if (!s)
        return out;
    out.held = s->held;
    out.pressed = s->pressed;
    out.released = s->released;
    out.acc = V3(s->acc);
    out.accMagnitude = s->accMagnitude;
    out.accSpeed = s->accSpeed;
    out.pointer = V2(s->pointer);
    out.pointerMove = V2(s->pointerMove);
    out.pointerSpeed = s->pointerSpeed;
    out.horizon = V2(s->horizon);
    out.horizonMove = V2(s->horizonMove);
    out.horizonSpeed = s->horizonSpeed;
    out.distance = s->distance;
    out.distanceMove = s->distanceMove;
    out.distanceSpeed = s->distanceSpeed;
    out.accVertical = V2(s->accVertical);
    out.devType = s->devType;
    out.error = s->error;
    out.pointerValid = s->pointerValid;
    out.dataFormat = s->dataFormat;
    // The extension data is read only as the kind devType names. With a nunchuk the classic block
    // stays zero, with a classic controller the nunchuk block does, and with any other type both
    // do.
    if (s->devType == WPAD_DEV_NUNCHUK) {
        out.nunchukStick = V2(s->ext.nunchuk.stick);
        out.nunchukAcc = V3(s->ext.nunchuk.acc);
        out.nunchukAccMagnitude = s->ext.nunchuk.accMagnitude;
        out.nunchukAccSpeed = s->ext.nunchuk.accSpeed;
    } else if (s->devType == WPAD_DEV_CLASSIC) {
        out.classicHeld = s->ext.classic.held;
        out.classicPressed = s->ext.classic.pressed;
        out.classicReleased = s->ext.classic.released;
        out.classicLeftStick = V2(s->ext.classic.leftStick);
        out.classicRightStick = V2(s->ext.classic.rightStick);
        out.classicLeftTrigger = s->ext.classic.leftTrigger;
        out.classicRightTrigger = s->ext.classic.rightTrigger;
    }
    return out;
}

// ---- The streamed sounds ----

int WiiAudioStream_Get_Custom_PropActiveStreams() { return wii::CountStreams(); }

bool WiiAudioStream_CUSTOM_PlayStream(MonoObject* self, MonoString* first, MonoString* second, int priority,
                                      float volume) {
    // The converted strings are held in locals because the call below takes their raw character
    // pointers, which must stay valid until it returns.
    const std::string a = MonoStringToCpp(first);
    const std::string b = MonoStringToCpp(second);
    UInt32 id = ~0u;
    wii::StreamingSound* sound =
        wii::PlayStreamingSound(a.c_str(), b.c_str(), UInt32(priority), volume, &id);
    // The pair is stored on failure too, as null and ~0, so an instance that played something
    // before does not keep the old sound's handle after a failed start.
    SetHandleField(self, sound);
    SetId(self, sound ? id : ~0u);
    return sound != nullptr;
}

// The two fields are left as they are. Later calls on this instance pass the same pair, and the
// handle operations decide whether it still names a sound.
void WiiAudioStream_CUSTOM_StopStream(MonoObject* self) { wii::StopStream(IdOf(self), SoundOf(self)); }

void WiiAudioStream_CUSTOM_PauseStream(MonoObject* self, bool pause) {
    wii::PauseStream(IdOf(self), SoundOf(self), pause);
}

bool WiiAudioStream_CUSTOM_IsStreamPaused(MonoObject* self) { return wii::IsStreamPaused(IdOf(self), SoundOf(self)); }

bool WiiAudioStream_CUSTOM_IsStreamActive(MonoObject* self) { return wii::IsStreamActive(IdOf(self), SoundOf(self)); }

void WiiAudioStream_CUSTOM_SetStreamVolume(MonoObject* self, float volume) {
    wii::SetStreamVolume(IdOf(self), SoundOf(self), volume);
}

float WiiAudioStream_CUSTOM_GetStreamVolume(MonoObject* self) { return wii::GetStreamVolume(IdOf(self), SoundOf(self)); }

int WiiAudioStream_CUSTOM_GetStreamPosition(MonoObject* self) {
    return int(wii::GetStreamPosition(IdOf(self), SoundOf(self)));
}

int WiiAudioStream_CUSTOM_GetStreamLength(MonoObject* self) {
    return int(wii::GetStreamLength(IdOf(self), SoundOf(self)));
}

bool WiiAudioStream_CUSTOM_IsStreamLooped(MonoObject* self) { return wii::IsStreamLooped(IdOf(self), SoundOf(self)); }

void WiiAudioStream_CUSTOM_LoopStream(MonoObject* self, bool loop) {
    wii::LoopStream(IdOf(self), SoundOf(self), loop);
}
