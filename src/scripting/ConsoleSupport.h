#pragma once
// Small console helpers that the player and the script runtime's port share: stack walks, a
// pointer check, cache-line copy and fill, audio angles and a flat diagnostic rectangle.
#include <sdk/gx.h>

extern "C" {
// Copies in 32-byte lines (each destination line cleared in the cache first, so it is never
// read from memory); the bytes past the last whole line are copied one by one. The destination
// must be 32-byte aligned: the console clears whole lines, so a misaligned one is stopped.
void rvl_zero_copy32(void* destination, const void* source, unsigned long length);
// Zeroes the same way.
void rvl_zero_fill32(void* destination, unsigned long length);

// Walks the stack's chain of frames from 'frame' (each frame: the caller's frame, then the
// saved return address) and stores up to count return addresses, one per frame; how many.
// The walk stops at a link of 0 or -1 and at a frame that is misaligned or does not lie
// further up the stack.
int rvl_support_get_callstack1(void** frames, u32 frame, int count);

// True when the pointer stored at 'address' lies in cached MEM1 (0x80000000 to 0x817fffff) or
// cached MEM2 (0x90000000 to 0x97ffffff); otherwise prints it and answers false.
int rvl_support_ptr_valid(void* const* address);
}

namespace rvlport {
// The return address n frames up from its caller, by the same chain; 0 when a link of 0 or -1
// comes first. (The compiler's __builtin_return_address cannot be defined, hence the name.)
void* builtin_return_address(unsigned n);
} // namespace rvlport

namespace rvlaux {
// The horizontal and vertical angles and the distance of a listener-space vector, as the
// console's audio positioning expects them.
void VectorToDistanceAndHVAngle(float x, float y, float z, float& horizontal, float& vertical,
                                float& distance);
// A flat rectangle blended over the frame, in the current viewport's pixels: sets every GX
// state it needs and draws one quad in vertex format 7.
void DrawBar(int x, int y, int width, int height, GXColor colour);
// One quad in vertex format 7 (unsigned 16-bit positions, corners clamped to 0 to 65535).
void FeedQuadInt(int x, int y, int width, int height);
// An orthographic projection over top to bottom and left to right, with the identity as
// position and normal matrix 0, made current: the screen-space view of flat drawing.
void LoadOrthographicView(f32 top, f32 bottom, f32 left, f32 right, f32 nearZ, f32 farZ);
} // namespace rvlaux
