#pragma once
// Screen-space drawing set-up shared by the video tests and the frames probe.
#include <sdk/gx.h>
#include <sdk/sdkctl.h>

#include <cstddef>
#include <ostream>

namespace gxvi_test {

// Pixel coordinates over 640 x 456, one colour channel giving 'color', no texture, no depth
// test; then one quad with corners clockwise from (x0, y0).
void DrawScreenQuad(f32 x0, f32 y0, f32 x1, f32 y1, GXColor color);

// Pixel coordinates over 640 x 456 with viewport and scissor over it, vertex format 0 of
// direct f32 positions, RGBA8 colours (and f32 texture coordinates when enabled), one unlit
// channel of the vertex colour passed through one TEV stage; no depth test, blending or culling.
void SetUpVertexColouredScreen();

// SetUpVertexColouredScreen with 3D positions through a perspective over a width x height
// viewport at the EFB's corner (90 degrees across its width, square pixels) and the depth the
// graphics device gives (clip depth from -w at the near plane to 0 at the far one).
void SetUpPerspectiveView(int width, int height, f32 nearZ, f32 farZ);

// Texture map 0 sampled by TEV stage 0 at texture coordinate 0 (the vertices' TEX0 through the
// identity), combined with the colour channel by 'mode'.
void SampleMap0(GXTevMode mode);

// SampleMap0 with texture coordinate 0 projected from the position: (x, y, -z) over the
// position's depth, no TEX0 sent.
void SampleMap0FromPosition(GXTevMode mode);

// One EFB pixel as read back, printed by tests as (r, g, b, a).
struct Pixel {
    int r, g, b, a;
    bool operator==(const Pixel&) const = default;
};

inline void PrintTo(const Pixel& p, std::ostream* os) {
    *os << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}

inline Pixel Efb(int x, int y) {
    const u8* p = sdkctl_gx_efb() + (std::size_t(y) * SDK_GX_EFB_WIDTH + x) * 4;
    return Pixel{p[0], p[1], p[2], p[3]};
}

} // namespace gxvi_test
