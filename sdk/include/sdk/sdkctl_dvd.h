#pragma once
// Host control of the disc stand-in: the read log. The drive's other controls are in sdkctl.h.
#include "sdk/types.h"

#ifdef __cplusplus
extern "C" {
#endif

// One read the program queued (DVDReadAsyncPrio or DVDReadPrio, accepted), as it asked for it.
typedef struct sdk_dvd_read {
    s64 tick;
    char path[128]; // the file's disc path ("/kelvo/Data/x"), cut to fit
    u32 offset;
    u32 length;
    s32 priority;
    void* addr; // the destination
} sdk_dvd_read;
// The reads queued since the last clear or sdkctl_dvd_reset, oldest first: the newest 4096 are
// kept. The pointer stays valid until the next DVD call.
const sdk_dvd_read* sdkctl_dvd_read_log(int* count);
void sdkctl_dvd_clear_read_log(void);

#ifdef __cplusplus
}
#endif
