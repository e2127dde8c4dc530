#pragma once
// Audio output (AI): the stream the mixer's frames go out on.
#include "sdk/types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Starts audio output; the stack argument is not used.
void AIInit(u8* stack);
// TRUE once output runs (after a few polls: see sdkctl_ax_set_ready_polls).
BOOL AICheckInit(void);
// Stops audio output.
void AIReset(void);

#ifdef __cplusplus
}
#endif
