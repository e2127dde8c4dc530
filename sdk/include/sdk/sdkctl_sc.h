#pragma once
// ---- Console settings (SC) --------------------------------------------------------------------
// The values the SC getters report. Defaults: 4:3, English, interlaced, 50 Hz, stereo.
#include "sdk/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sdk_sc_settings {
    u8 aspect_ratio;     // SC_ASPECT_RATIO_*
    u8 language;         // SC_LANG_* (any byte; the program decides what it falls back to)
    u8 progressive_mode; // 1: progressive
    u8 eurgb60_mode;     // 1: 60 Hz on a PAL console
    u8 sound_mode;       // SC_SOUND_*
} sdk_sc_settings;

void sdkctl_sc_default_settings(sdk_sc_settings* settings);
void sdkctl_sc_set(const sdk_sc_settings* settings);
const sdk_sc_settings* sdkctl_sc_get(void);
// Back to the defaults.
void sdkctl_sc_reset(void);

#ifdef __cplusplus
}
#endif
