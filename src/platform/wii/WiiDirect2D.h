#pragma once
// Whole-file disc reads into MEM1, texture-palette images, and the immediate 2D drawing the
// player's own screens use while the engine's renderer is not drawing.
#include <sdk/gx.h>
#include <sdk/tpl.h>

#include <cstddef>

namespace wii {

typedef void* (*ReadAllocator)(size_t size, int alignment);

// The whole disc file in a buffer of its length rounded up to 32 bytes, 32-byte aligned, from
// allocator; the true length in *size when asked. Null when the file cannot be opened, is
// empty, or no buffer can be had.
void* ReadDvdFile(ReadAllocator allocator, const char* path, unsigned long* size);
// Both from MEM1.
void* AllocTextureTemp(size_t size, int alignment);
void* AllocTemp1(size_t size, int alignment);
// A texture-palette file read into MEM1 and bound; null when it is missing or malformed.
TPLPalette* LoadBindImage(const char* path);
// The same; a file that is there but does not bind also gets the host's line, which ends with
// |withoutIt|: what the program does without the picture.
TPLPalette* LoadBindImage(const char* path, const char* withoutIt);

namespace direct {
// Copy clear colour (depth 0xFFFFFF), colour and alpha writes, a viewport over the frame
// buffer, an orthographic projection over the virtual screen (top left origin), identity
// model-view, vertex format 5 with s16 positions of fractionBits fraction bits, one unlit
// channel of the given colour; textured: s16 texture coordinates and texture x colour,
// otherwise the colour. No blending, fog or depth test.
void Prepare2DRenderState(GXColor clear, bool textured, GXColor colour, int fractionBits);
// One quad in the prepared format; corners clockwise from the top left. Positions in the
// prepared fixed point (pixels shifted left by the fraction bits); texture coordinates 0 and 1.
void Submit2DRect(int x, int y, int width, int height, bool textured, int fractionBits);
// Loads image index of a bound file into texture map 0; false when there is no such image.
bool LoadImage(TPLPalette* file, unsigned index);
// The whole virtual screen in one colour (untextured).
void FillScreen(GXColor colour);
} // namespace direct

} // namespace wii
