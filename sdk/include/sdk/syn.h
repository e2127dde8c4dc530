#pragma once
// The synthesizer (SYN). Nothing is synthesized: the stand-in records its calls.
#include "sdk/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SYN_VOICE_RECORD_SIZE 148 // bytes of caller memory per mixer voice

void SYNInitSpecifyMem(void* mem);
void SYNQuit(void);
void SYNRunAudioFrame(void);

#ifdef __cplusplus
}
#endif
