#pragma once
// Console settings: the owner's choices the program reads (screen shape, language, video and
// sound modes).
#include "sdk/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SC_ASPECT_RATIO_4x3 0
#define SC_ASPECT_RATIO_16x9 1

#define SC_LANG_JAPANESE 0
#define SC_LANG_ENGLISH 1
#define SC_LANG_GERMAN 2
#define SC_LANG_FRENCH 3
#define SC_LANG_SPANISH 4
#define SC_LANG_ITALIAN 5
#define SC_LANG_DUTCH 6
#define SC_LANG_SIMP_CHINESE 7
#define SC_LANG_TRAD_CHINESE 8
#define SC_LANG_KOREAN 9

#define SC_SOUND_MONO 0
#define SC_SOUND_STEREO 1
#define SC_SOUND_SURROUND 2

u8 SCGetAspectRatio(void);     // SC_ASPECT_RATIO_*
u8 SCGetLanguage(void);        // SC_LANG_*
u8 SCGetProgressiveMode(void); // 1: progressive scan wanted
u8 SCGetEuRgb60Mode(void);     // 1: a PAL console runs at 60 Hz
u8 SCGetSoundMode(void);       // SC_SOUND_*

#ifdef __cplusplus
}
#endif
