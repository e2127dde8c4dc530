#pragma once
// Host control of the movie player stand-in (thp.h).
#include "sdk/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SDK_THP_FAIL_PREPARE 1 // the next THPPlayerPrepare is refused
#define SDK_THP_FAIL_ERROR 2   // the open movie enters the error state (5) now
void sdkctl_thp_fail(int what);
// JPEG frames decoded since the process started.
u32 sdkctl_thp_frames_decoded(void);

#ifdef __cplusplus
}
#endif
