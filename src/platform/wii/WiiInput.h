#pragma once
// The remotes as the engine's keyboard, mouse and joystick: reads the four remote channels once
// per pass of the main loop, picks one remote and reports its buttons as keys, its pointer as
// the mouse position with two mouse buttons and GUI pointer events, and the nunchuk stick as
// joystick axes. Also keeps the raw readings for the screens that run their own loops and for
// the scripts, and the per-remote status records that scripts request.
#include "core/Types.h"
#include "core/math/Vector2.h"

#include <sdk/kpad.h>
#include <sdk/wpad.h>

#include <cstddef>

class InputEvent;

// The readings of one remote channel.
struct RemoteState {
    KPADStatus samples[KPAD_MAX_READ_BUFS]; // newest first
    SInt32 count;                           // samples of the last read
    SInt32 cleared;                         // the newest sample was blanked for a missing remote
};

// Registers the remote library's memory hooks (MEM2), starts it and drops remotes left
// connected on channels 1 to 3. Once, at start-up.
void InputInit();
// Refreshes the four channels' readings.
void ReadKPadData();
// The channel's newest sample, or null for a channel outside 0 to 3.
const KPADStatus* GetWiiRemoteState(int channel);
// The number of samples of the channel's last read; 0 for a channel outside 0 to 3.
int GetWiiRemoteStateSamples(int channel);
// Zeroes the readings of all four channels.
void ResetInput();
// Once per pass of the main loop, before the frame: reads the remotes and applies the first
// usable one to the input manager.
void InputProcess();

namespace wii {

// The pointer-event state: the last reported pointer position and pointer buttons.
struct StateForInputEvent {
    int x, y;
    bool button0, button1;
};
extern StateForInputEvent ies;
// The pointer's reach multiplier, default (1, 1).
extern Vector2f s_Sensitivity;
// The remote buttons that act as the first and second pointer button (A and B by default).
extern UInt16 s_ButtonMask[2];
// Bit 0x02: a nunchuk was seen, so its axes are zeroed once when it goes away.
extern UInt8 s_ValidInput;

// What a script's status request for a remote returns: the remote's info record, a ready
// byte that the completion sets, and the request's result.
struct WPadStatusInfo {
    WPADInfo info;
    UInt8 ready;
    UInt8 padding[3];
    SInt32 result;
    UInt8 reserved[4];
};
static_assert(sizeof(WPADInfo) == 24, "the remote's info record");
static_assert(sizeof(WPadStatusInfo) == 36, "copied whole to the scripts");
static_assert(offsetof(WPadStatusInfo, ready) == 24);
static_assert(offsetof(WPadStatusInfo, result) == 28);

// The first channel whose newest sample is usable (no error, a known device); 0 when none is.
int FindFirstValidWiiRemote(const KPADStatus* const newest[WPAD_MAX_CONTROLLERS]);
// Reports the channel's newest sample to the input manager and queues the pointer events.
void ApplyWiiRemoteToInputManager(int channel);
// The pointer fields of a GUI event, from the input manager's mouse position.
void InitEventMousePosition(InputEvent& event);
void SetMouseSensitivityForRemote(const Vector2f& sensitivity);
// Index 0 or 1: the remote buttons of that pointer button (the low 16 bits); others are ignored.
void SetMouseButtonMappingForRemote(int index, unsigned int mask);
// The channel's status record, or null for a channel outside 0 to 3.
WPadStatusInfo* GetWPadStatusInfo(unsigned int channel);
// Completion of a status request: stores the result and sets the ready byte.
void WPadStatusCallback(long channel, long result);

// The virtual screen the pointer is mapped onto, in pixels (608 or 810 wide, 456 high; 608 by
// 456 until set): start-up sets it from the video mode once video is up.
void SetRemoteScreenSize(int width, int height);
int GetRemoteScreenWidth();
int GetRemoteScreenHeight();

} // namespace wii
