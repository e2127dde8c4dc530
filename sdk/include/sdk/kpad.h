#pragma once
// The remote processing library: buttons, motion, pointer and extension readings of each
// channel as samples, and the tuning of that processing.
//
// A connected remote delivers one sample every SDK_KPAD_SAMPLE_TICKS (see sdkctl.h). KPADRead
// hands out the samples that arrived since the previous read, newest first; "pressed" and
// "released" come from comparing each sample's held word with the sample before it.
#include "sdk/wpad.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KPADVec2 {
    f32 x, y;
} KPADVec2;

typedef struct KPADVec3 {
    f32 x, y, z;
} KPADVec3;

typedef struct KPADNunchukStatus {
    KPADVec2 stick; // -1 to 1, y up
    KPADVec3 acc;
    f32 accMagnitude;
    f32 accSpeed; // change of the magnitude
} KPADNunchukStatus;

typedef struct KPADClassicStatus {
    u32 held;     // WPAD_CL_BUTTON_*
    u32 pressed;  // went down in this sample
    u32 released; // went up in this sample
    KPADVec2 leftStick;
    KPADVec2 rightStick;
    f32 leftTrigger; // 0 to 1
    f32 rightTrigger;
} KPADClassicStatus;

// One sample of a remote.
typedef struct KPADStatus {
    u32 held;     // WPAD_BUTTON_* held
    u32 pressed;  // went down in this sample
    u32 released; // went up in this sample
    KPADVec3 acc;
    f32 accMagnitude;
    f32 accSpeed;
    KPADVec2 pointer; // about -1 to 1 across the pointing range, y down
    KPADVec2 pointerMove;
    f32 pointerSpeed;
    KPADVec2 horizon; // the remote's roll as a unit vector
    KPADVec2 horizonMove;
    f32 horizonSpeed;
    f32 distance; // to the sensor bar, metres
    f32 distanceMove;
    f32 distanceSpeed;
    KPADVec2 accVertical;
    u8 devType;      // WPAD_DEV_*
    s8 error;        // WPAD_ERR_*
    s8 pointerValid; // the pointer fields are valid
    u8 dataFormat;   // WPAD_FMT_*
    union {
        KPADNunchukStatus nunchuk;
        KPADClassicStatus classic;
    } ext;
} KPADStatus;

#define KPAD_MAX_READ_BUFS 16

void KPADInit(void);
// Restarts the processing: the next sample's pressed word is taken against an empty held word.
void KPADReset(void);
// Copies up to length samples, newest first; returns how many (0: nothing new, no remote, or
// a bad channel or buffer). Older samples beyond length are dropped.
s32 KPADRead(s32 chan, KPADStatus samples[], u32 length);

// ---- Tuning (stored; the readings do not depend on it) -------------------------------------------
void KPADSetPosParam(s32 chan, f32 playRadius, f32 sensitivity);
void KPADSetHoriParam(s32 chan, f32 playRadius, f32 sensitivity);
void KPADSetDistParam(s32 chan, f32 playRadius, f32 sensitivity);
void KPADSetAccParam(s32 chan, f32 playRadius, f32 sensitivity);
void KPADSetBtnRepeat(s32 chan, f32 delaySeconds, f32 pulseSeconds);
void KPADSetObjInterval(f32 interval);
void KPADSetSensorHeight(s32 chan, f32 level);
s32 KPADCalibrateDPD(s32 chan);
void KPADEnableDPD(s32 chan);
void KPADDisableDPD(s32 chan);
void KPADEnableAimingMode(s32 chan);
void KPADDisableAimingMode(s32 chan);
void KPADSetFSStickClamp(u8 min, u8 max);
void KPADEnableStickCrossClamp(void);
void KPADDisableStickCrossClamp(void);

#ifdef __cplusplus
}
#endif
