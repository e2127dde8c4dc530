#pragma once
// Host control of the video interface stand-in: the console's TV settings and the frames it
// presented. A frame is presented at each retrace that follows a VIFlush; frames are numbered
// from 0 in presentation order, and the graphics processor's logs use the same numbers.
#include "sdk/types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Console settings (kept by sdkctl_vi_reset): the TV format VIGetTvFormat reports (default
// VI_NTSC; any number may be set, to test callers that refuse it), whether a digital cable is
// connected (default 0) and the scan mode VIGetScanMode reports (-1, the default: that of the
// configured mode).
void sdkctl_vi_set_tv_format(u32 format);
void sdkctl_vi_set_dtv(u32 connected);
void sdkctl_vi_set_scan_mode(s32 mode);

// A presented frame, decoded to RGBA (rows of width pixels, 4 bytes R, G, B, A each).
typedef struct sdk_vi_frame {
    u32 number;      // presentation order, from 0
    s64 tick;        // the retrace's time
    u32 width, height;
    int black;       // the picture was blanked (all pixels black)
    const void* xfb; // the frame buffer shown; null when none was set
    const u8* rgba;
} sdk_vi_frame;

// Frames presented so far.
u32 sdkctl_vi_frame_count(void);
// The frame with that number while it is among the newest 64; null otherwise. The pointer stays
// valid until that frame leaves the ring.
const sdk_vi_frame* sdkctl_vi_frame(u32 number);
// Writes frame 'number' (or every kept frame for -1) as "frame_%06u.png" into dir. FALSE when
// a file could not be written or the frame is not kept.
int sdkctl_vi_dump_png(const char* dir, s64 number);
// Writes an RGBA image as a PNG file. FALSE on a failure.
int sdkctl_vi_write_png(const char* path, const u8* rgba, u32 width, u32 height);

// The configured mode's TV mode and XFB size, and the state VIFlush committed.
typedef struct sdk_vi_status {
    int configured;
    u32 tv_mode;           // VI_TVMODE_*
    u32 fb_width, xfb_height;
    int black;
    const void* next_fb;   // committed frame buffer
    u32 retraces;          // VIGetRetraceCount
    s64 field_ticks;       // ticks of one field of the configured mode
    int dimming_enabled;
    u32 time_to_dimming;
    u8 trap_filter;
} sdk_vi_status;
const sdk_vi_status* sdkctl_vi_status(void);

// Forgets the frames and sets the interface to its state before VIInit.
void sdkctl_vi_reset(void);

#ifdef __cplusplus
}
#endif
