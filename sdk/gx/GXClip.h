#pragma once
// Clipping in clip space: a perspective triangle or line that crosses the near plane (or comes
// too close to the eye to divide by w) is cut there, its values interpolated; what lies wholly
// before it is dropped. Orthographic draws are not clipped.
#include "gx/GXInternal.h"

namespace sdk::gx {

// A vertex in clip space, lit and with its generated coordinates: what clipping interpolates.
// Clip-space depth runs from -w (the near plane) to 0 (the far plane).
struct ClipVtx {
    f32 pos[4];
    f32 clr[2][4];
    f32 tex[8][3];
};

// Where a perspective vertex lies outside the volume that is drawn: in front of the near plane
// (z < -w), or at or behind the eye (w too small to divide by).
enum : u8 { kBeforeNear = 1, kBehindEye = 2 };
constexpr f32 kMinW = 1e-6f;

inline u8 Outcode(const f32 pos[4]) {
    return u8((pos[2] + pos[3] >= 0.0f ? 0 : kBeforeNear) | (pos[3] >= kMinW ? 0 : kBehindEye));
}

// The point at t from a to b, every value interpolated in clip space.
void Lerp(const ClipVtx& a, const ClipVtx& b, f32 t, u32 ntex, ClipVtx& o);

// Signed distance of a clip-space point from the plane of an outcode bit (>= 0 inside).
inline f32 PlaneDistance(const ClipVtx& v, u8 plane) {
    return plane == kBeforeNear ? v.pos[2] + v.pos[3] : v.pos[3] - kMinW;
}

// Cuts a convex polygon (n corners, in order) by one plane; returns the corners left (at most
// n + 1), in the same order.
int ClipPolygon(const ClipVtx* in, int n, u8 plane, u32 ntex, ClipVtx* out);

} // namespace sdk::gx
