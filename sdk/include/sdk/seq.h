#pragma once
// The sequencer (SEQ). Nothing is sequenced: the stand-in records its calls.
#include "sdk/types.h"

#ifdef __cplusplus
extern "C" {
#endif

void SEQInit(void);
void SEQQuit(void);
void SEQRunAudioFrame(void);

#ifdef __cplusplus
}
#endif
