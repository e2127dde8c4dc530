#pragma once
// Screen-space drawing set-up shared by the video tests and the frames probe.
#include <sdk/gx.h>

namespace gxvi_test {

// Pixel coordinates over 640 x 456, one colour channel giving 'color', no texture, no depth
// test; then one quad with corners clockwise from (x0, y0).
void DrawScreenQuad(f32 x0, f32 y0, f32 x1, f32 y1, GXColor color);

// Pixel coordinates over 640 x 456 with viewport and scissor over it, vertex format 0 of
// direct f32 positions, RGBA8 colours (and f32 texture coordinates when enabled), one unlit
// channel of the vertex colour passed through one TEV stage; no depth test, blending or culling.
void SetUpVertexColouredScreen();

} // namespace gxvi_test
