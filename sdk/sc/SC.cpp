// Console settings over the harness's values.
#include "sdk/sc.h"
#include "sdk/sdkctl_sc.h"

namespace {

// Keeps one settings record that the SCGet calls read field by field and the sdkctl_sc calls hand
// out or replace whole. Defaults() supplies the starting values, and a reset builds them anew.
sdk_sc_settings Defaults() {
    sdk_sc_settings s;
    s.aspect_ratio = SC_ASPECT_RATIO_4x3;
    s.language = SC_LANG_ENGLISH;
    s.progressive_mode = 0;
    s.eurgb60_mode = 0;
    s.sound_mode = SC_SOUND_STEREO;
    return s;
}

sdk_sc_settings s_settings = Defaults();

} // namespace

extern "C" {

u8 SCGetAspectRatio(void) { return s_settings.aspect_ratio; }
u8 SCGetLanguage(void) { return s_settings.language; }
u8 SCGetProgressiveMode(void) { return s_settings.progressive_mode; }
u8 SCGetEuRgb60Mode(void) { return s_settings.eurgb60_mode; }
u8 SCGetSoundMode(void) { return s_settings.sound_mode; }

void sdkctl_sc_default_settings(sdk_sc_settings* settings) { *settings = Defaults(); }
void sdkctl_sc_set(const sdk_sc_settings* settings) { s_settings = *settings; }
// Returns the live record, so later sets and resets show through the pointer.
const sdk_sc_settings* sdkctl_sc_get(void) { return &s_settings; }
void sdkctl_sc_reset(void) { s_settings = Defaults(); }

} // extern "C"
