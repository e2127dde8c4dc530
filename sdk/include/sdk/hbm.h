#pragma once
// The Home button menu: the console's own menu over the game (return to the system menu,
// reset, the operations manual, remote settings), run frame by frame by the program.
#include "sdk/kpad.h"

#ifdef __cplusplus
extern "C" {
#endif

// What HBMCalc reports.
typedef enum HBMSelectBtnNum {
    HBM_SELECT_NULL = -1,     // the menu stays open
    HBM_SELECT_HOMEBTN = 0,   // closed: back to the game
    HBM_SELECT_BTN1 = 1,      // return to the system menu
    HBM_SELECT_BTN2 = 2,      // reset
    HBM_SELECT_BTN3 = 3,      // operations manual
    HBM_SELECT_BTN4 = 4,      // operations manual (second entry)
    HBM_SELECT_RESETCLOSE = 5 // reset after closing
} HBMSelectBtnNum;

typedef int (*HBMSoundCallback)(int event, int id);

typedef struct HBMDataInfo {
    void* layoutBuf;  // the layout archive of the console language
    void* spkSeBuf;   // the remote-speaker sound archive
    void* msgBuf;     // the message table
    void* configBuf;  // the configuration text
    void* mem;        // work memory
    HBMSoundCallback sound_callback;
    int backFlag;
    int region;
    int cursor;
    int messageFlag;
    u32 configBufSize;
    u32 memSize;
    f32 frameDelta;   // animation step per frame (1.2 at 50 Hz)
    f32 adjustX;      // horizontal stretch of the layout (wide screens)
    f32 adjustY;
    void* pAllocator; // null: the work memory is used
} HBMDataInfo;

// Per remote channel: the latest sample or null, and the cursor position it gave.
typedef struct HBMKPadData {
    KPADStatus* kpad;
    f32 posX;
    f32 posY;
    u32 useDevType;
} HBMKPadData;
typedef struct HBMControllerData {
    HBMKPadData wiiCon[4];
} HBMControllerData;

// Takes the resources. A missing resource (a null buffer or no work memory) leaves the menu
// unusable: HBMCalc then closes it at once.
void HBMCreate(const HBMDataInfo* info);
void HBMDelete(void);
// Opens the menu (its cursor and animation start over).
void HBMInit(void);
// One frame of the menu; returns an HBMSelectBtnNum.
int HBMCalc(const HBMControllerData* controllers);
void HBMDraw(void);
// Starts fading the menu to black (after a console reset press).
void HBMStartBlackOut(void);
void HBMSetAdjustFlag(BOOL flag);
void HBMCreateSound(void* soundData, void* memBuf, u32 memSize);
void HBMDeleteSound(void);

#ifdef __cplusplus
}
#endif
