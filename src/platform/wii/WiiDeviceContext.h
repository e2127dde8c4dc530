#pragma once
// Video output: the console's video mode chosen from its TV settings, the two external frame
// buffers, the graphics command FIFO, and the presentation of finished frames.
#include <sdk/gx.h>

#include <utility>

// Brings video up once, before any other graphics work: mode, frame buffers, FIFO, a black
// picture shown (still blanked until the first PresentVI).
void InitializeVI();
// Fills the video mode from the TV format, the cable, the progressive and 60 Hz settings;
// wide (1) only moves and widens the picture. Stops the program on an unknown TV format.
void SetupRenderMode(int wide);
// Copies the EFB into the next XFB, shows it and waits for the retrace; with clear the EFB is
// cleared to the copy-clear colour once copied.
void PresentVI(bool clear);

namespace wii {

// EFB pixel and depth formats of the screen (both 0 after start-up).
extern int s_CurrentPixelFormat;
extern int s_CurrentZFormat;

// The virtual screen the engine draws for: 456 high, 608 (4:3) or 810 (16:9) wide.
extern int vscr_width;
extern int vscr_height;

const GXRenderModeObj* GetFramebufferInfo();
// The XFB the next frame is copied into.
void* GetCurrentXFBPtr();
// (pixel format, depth format)
std::pair<int, int> GetCurrentEfbFormat();

} // namespace wii
