#pragma once
// Video interface: the TV format, the video mode, the frame buffer shown at each vertical
// retrace, blanking and screen dimming.
#include "sdk/gx.h"

#ifdef __cplusplus
extern "C" {
#endif

// TV formats.
#define VI_NTSC 0
#define VI_PAL 1
#define VI_MPAL 2
#define VI_DEBUG 3
#define VI_DEBUG_PAL 4
#define VI_EURGB60 5

// Scan kinds.
#define VI_INTERLACE 0
#define VI_NON_INTERLACE 1
#define VI_PROGRESSIVE 2

// TV modes of a render mode: (format << 2) | scan kind.
#define VI_TVMODE(format, scan) (((format) << 2) + (scan))
typedef enum _VITVMode {
    VI_TVMODE_NTSC_INT = VI_TVMODE(VI_NTSC, VI_INTERLACE),
    VI_TVMODE_NTSC_DS = VI_TVMODE(VI_NTSC, VI_NON_INTERLACE),
    VI_TVMODE_NTSC_PROG = VI_TVMODE(VI_NTSC, VI_PROGRESSIVE),
    VI_TVMODE_PAL_INT = VI_TVMODE(VI_PAL, VI_INTERLACE),
    VI_TVMODE_PAL_DS = VI_TVMODE(VI_PAL, VI_NON_INTERLACE),
    VI_TVMODE_MPAL_INT = VI_TVMODE(VI_MPAL, VI_INTERLACE),
    VI_TVMODE_MPAL_DS = VI_TVMODE(VI_MPAL, VI_NON_INTERLACE),
    VI_TVMODE_MPAL_PROG = VI_TVMODE(VI_MPAL, VI_PROGRESSIVE),
    VI_TVMODE_EURGB60_INT = VI_TVMODE(VI_EURGB60, VI_INTERLACE),
    VI_TVMODE_EURGB60_DS = VI_TVMODE(VI_EURGB60, VI_NON_INTERLACE),
    VI_TVMODE_EURGB60_PROG = VI_TVMODE(VI_EURGB60, VI_PROGRESSIVE),
} VITVMode;

// XFB modes: one field per buffer or both fields.
#define VI_XFBMODE_SF 0
#define VI_XFBMODE_DF 1

// Sets the interface up; the picture stays black until VISetBlack(FALSE) is flushed.
void VIInit(void);
// Takes the mode's size and timing; shown from the next flush on.
void VIConfigure(const GXRenderModeObj* rm);
// Queues the XFB to show (fbWidth rounded up to 16 pixels a row, YUYV); VIFlush commits the
// queued changes, which take effect at the next retrace.
void VISetNextFrameBuffer(void* fb);
void VISetBlack(BOOL black);
void VIFlush(void);
// Waits for the next vertical retrace: one field, 1/59.94 s (1/50 s on a 50 Hz PAL mode).
void VIWaitForRetrace(void);
u32 VIGetRetraceCount(void);

// The console's TV format (VI_NTSC, VI_PAL, VI_MPAL, VI_EURGB60, ...).
u32 VIGetTvFormat(void);
// 1 when a digital (component) cable is connected: progressive scan is possible only then.
u32 VIGetDTVStatus(void);
u32 VIGetScanMode(void);
void VISetTrapFilter(u8 filter);

// Screen dimming after a time without input.
BOOL VIEnableDimming(BOOL enable); // returns the previous setting
void VIResetDimmingCount(void);
u32 VIGetDimmingCount(void);       // retraces since the last reset
BOOL VISetTimeToDimming(u32 time);

#ifdef __cplusplus
}
#endif
