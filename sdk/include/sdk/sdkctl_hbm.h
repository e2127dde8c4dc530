#pragma once
// ---- Home button menu (HBM) -------------------------------------------------------------------
// While the menu is open HBMCalc returns HBM_SELECT_NULL, except: a scripted action falls due
// (the first HBMCalc at or after its tick returns it, once), HOME is newly pressed on a
// channel after the menu's first frame (HBM_SELECT_HOMEBTN), or the black-out HBMStartBlackOut
// began has run its half second (HBM_SELECT_BTN2, the reset). A menu created with a missing
// resource returns HBM_SELECT_HOMEBTN at once. The menu says on a host line when it opens,
// when it fades to black and how it closes.
#include "sdk/hbm.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sdk_hbm_state {
    int created;      // HBMCreate calls
    int usable;       // every resource was given
    int open;         // between HBMInit and a closing HBMCalc result
    int inits;        // HBMInit calls
    int calcs;        // HBMCalc calls
    int draws;        // HBMDraw calls
    int blackouts;    // HBMStartBlackOut calls
    int adjust;       // the HBMSetAdjustFlag value
    int sound;        // HBMCreateSound got data and work memory
    u32 soundMemSize;
    HBMDataInfo info; // as given to HBMCreate
} sdk_hbm_state;

const sdk_hbm_state* sdkctl_hbm_state(void);
// From tick on, the next HBMCalc returns action.
void sdkctl_hbm_action_at(s64 tick, int action);
// Forgets the state and the scripted actions.
void sdkctl_hbm_reset(void);

#ifdef __cplusplus
}
#endif
