#pragma once
// The remote library: connection and device type of the four remote channels, the asynchronous
// information request, the rumble motor, the speaker and its data stream.
//
// On the host the remotes are scripted (sdkctl_wpad_*, sdkctl_kpad_*, or --input FILE). A
// channel outside 0 to 3 is refused by every call (WPAD_ERR_INVALID, or nothing done) and no
// output is written. Completions are events of the sdk scheduler: they run, with interrupts
// disabled, SDK_WPAD_REPLY_TICKS after the request (see sdkctl.h), at the next poll point.
#include "sdk/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WPAD_MAX_CONTROLLERS 4
#define WPAD_CHAN0 0
#define WPAD_CHAN1 1
#define WPAD_CHAN2 2
#define WPAD_CHAN3 3

// ---- Results --------------------------------------------------------------------------------
#define WPAD_ERR_NONE 0
#define WPAD_ERR_NO_CONTROLLER -1 // nothing connected on the channel
#define WPAD_ERR_BUSY -2          // a request of the same kind is still running
#define WPAD_ERR_TRANSFER -3      // the link lost a packet
#define WPAD_ERR_INVALID -4       // bad channel or argument
#define WPAD_ERR_CORRUPTED -7     // the remote sent unreadable data

// ---- Device types (the extension on the remote) ---------------------------------------------
#define WPAD_DEV_CORE 0
#define WPAD_DEV_NUNCHUK 1
#define WPAD_DEV_CLASSIC 2
#define WPAD_DEV_UNSUPPORTED 252 // an extension this library cannot read
#define WPAD_DEV_NOT_FOUND 253   // no remote
#define WPAD_DEV_UNKNOWN 255     // still being identified

// ---- Data formats of a sample; 2, 5, 8 and 9 carry the pointer ------------------------------
#define WPAD_FMT_CORE 0
#define WPAD_FMT_CORE_ACC 1
#define WPAD_FMT_CORE_ACC_DPD 2
#define WPAD_FMT_NUNCHUK 3
#define WPAD_FMT_NUNCHUK_ACC 4
#define WPAD_FMT_NUNCHUK_ACC_DPD 5
#define WPAD_FMT_CLASSIC 6
#define WPAD_FMT_CLASSIC_ACC 7
#define WPAD_FMT_CLASSIC_ACC_DPD 8
#define WPAD_FMT_CORE_ACC_DPD_FULL 9

// ---- Buttons of the held, pressed and released words ----------------------------------------
#define WPAD_BUTTON_LEFT 0x0001
#define WPAD_BUTTON_RIGHT 0x0002
#define WPAD_BUTTON_DOWN 0x0004
#define WPAD_BUTTON_UP 0x0008
#define WPAD_BUTTON_PLUS 0x0010
#define WPAD_BUTTON_2 0x0100
#define WPAD_BUTTON_1 0x0200
#define WPAD_BUTTON_B 0x0400
#define WPAD_BUTTON_A 0x0800
#define WPAD_BUTTON_MINUS 0x1000
#define WPAD_BUTTON_Z 0x2000 // nunchuk
#define WPAD_BUTTON_C 0x4000 // nunchuk
#define WPAD_BUTTON_HOME 0x8000

// Classic controller buttons (the classic block's words).
#define WPAD_CL_BUTTON_UP 0x0001
#define WPAD_CL_BUTTON_DOWN 0x0002
#define WPAD_CL_BUTTON_LEFT 0x0004
#define WPAD_CL_BUTTON_RIGHT 0x0008
#define WPAD_CL_BUTTON_A 0x0010
#define WPAD_CL_BUTTON_B 0x0020
#define WPAD_CL_BUTTON_X 0x0040
#define WPAD_CL_BUTTON_Y 0x0080
#define WPAD_CL_TRIGGER_L 0x0100
#define WPAD_CL_TRIGGER_R 0x0200
#define WPAD_CL_TRIGGER_ZL 0x0400
#define WPAD_CL_TRIGGER_ZR 0x0800
#define WPAD_CL_BUTTON_PLUS 0x1000
#define WPAD_CL_BUTTON_MINUS 0x2000
#define WPAD_CL_BUTTON_HOME 0x4000

// ---- Library memory ---------------------------------------------------------------------------
// The library takes its work memory through these hooks; the free hook reports success with 1.
typedef void* (*WPADAlloc)(u32 size);
typedef BOOL (*WPADFree)(void* block);
void WPADRegisterAllocator(WPADAlloc alloc, WPADFree free);

// ---- Library state ------------------------------------------------------------------------------
#define WPAD_STATUS_DISABLED 0 // before KPADInit
#define WPAD_STATUS_ENABLED 2
s32 WPADGetStatus(void);

// Console setting: the sensor bar above (1) or below (0) the screen.
#define WPAD_SENSOR_BAR_BOTTOM 0
#define WPAD_SENSOR_BAR_TOP 1
u8 WPADGetSensorBarPosition(void);

// ---- Channels -----------------------------------------------------------------------------------
// WPAD_ERR_NONE and the device type when a remote is connected, WPAD_ERR_NO_CONTROLLER and
// WPAD_DEV_NOT_FOUND when not. type may be null.
s32 WPADProbe(s32 chan, u32* type);
// Drops the remote on the channel at once; it stays away until it connects again.
void WPADDisconnect(s32 chan);

// Completion of an asynchronous request: the channel and the result (WPAD_ERR_*).
typedef void (*WPADCallback)(long chan, long result);

// What the remote reports about itself.
typedef struct WPADInfo {
    BOOL pointerOn;         // the pointer sensor is on
    BOOL speakerOn;         // the speaker is on
    BOOL extensionAttached; // an extension is attached
    BOOL batteryLow;        // the battery needs changing soon
    BOOL batteryCritical;   // the battery is about to run out
    u8 batteryLevel;        // 0 (empty) to 4 (full)
    u8 ledPattern;          // the four player lights, bit 0 the first
    u8 protocolRevision;    // of the link
    u8 firmwareRevision;    // of the remote
} WPADInfo;

// Starts reading the remote's information into info. WPAD_ERR_NONE when started: the callback
// (may be null) then gets WPAD_ERR_NONE with info filled, or WPAD_ERR_NO_CONTROLLER when the
// remote went away meanwhile (info untouched). WPAD_ERR_NO_CONTROLLER (no remote),
// WPAD_ERR_BUSY (one request per channel at a time) or WPAD_ERR_INVALID (bad channel, null
// info) start nothing and call nothing.
s32 WPADGetInfoAsync(s32 chan, WPADInfo* info, WPADCallback callback);

// ---- Rumble -------------------------------------------------------------------------------------
#define WPAD_MOTOR_STOP 0
#define WPAD_MOTOR_RUMBLE 1
void WPADControlMotor(s32 chan, u32 command);
// Console setting: whether rumble is allowed.
BOOL WPADIsMotorEnabled(void);

// ---- Speaker ------------------------------------------------------------------------------------
#define WPAD_SPEAKER_OFF 0
#define WPAD_SPEAKER_ON 1
#define WPAD_SPEAKER_MUTE 2
#define WPAD_SPEAKER_UNMUTE 3
#define WPAD_SPEAKER_PLAY 4
// Queues a speaker command: WPAD_ERR_NONE, then the callback (may be null) with WPAD_ERR_NONE,
// or WPAD_ERR_NO_CONTROLLER if the remote went away meanwhile. Commands are carried out in
// order, without waiting for each other. WPAD_ERR_NO_CONTROLLER or WPAD_ERR_INVALID (bad
// channel or command) start nothing.
s32 WPADControlSpeaker(s32 chan, u32 command, WPADCallback callback);
// Whether the link takes another block of speaker data now.
BOOL WPADCanSendStreamData(s32 chan);
// Sends one block of encoded speaker data (at most 20 bytes). WPAD_ERR_NONE, or
// WPAD_ERR_NO_CONTROLLER, WPAD_ERR_BUSY (the link is full), WPAD_ERR_INVALID.
#define WPAD_STREAM_BLOCK_SIZE 20
s32 WPADSendStreamData(s32 chan, const void* data, u32 size);

#ifdef __cplusplus
}
#endif
