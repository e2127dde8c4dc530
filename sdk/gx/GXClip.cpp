// Clipping against the near plane and the eye plane (see GXClip.h).
#include "gx/GXClip.h"

namespace sdk::gx {

void Lerp(const ClipVtx& a, const ClipVtx& b, f32 t, u32 ntex, ClipVtx& o) {
    for (int i = 0; i < 4; ++i)
        o.pos[i] = a.pos[i] + t * (b.pos[i] - a.pos[i]);
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 4; ++i)
            o.clr[k][i] = a.clr[k][i] + t * (b.clr[k][i] - a.clr[k][i]);
    // Coordinates from ntex on are left unset in o.
    for (u32 k = 0; k < ntex; ++k)
        for (int i = 0; i < 3; ++i)
            o.tex[k][i] = a.tex[k][i] + t * (b.tex[k][i] - a.tex[k][i]);
}

// out needs room for n + 1 corners and must not overlap in, whose later corners are read after the
// first are written.
int ClipPolygon(const ClipVtx* in, int n, u8 plane, u32 ntex, ClipVtx* out) {
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const ClipVtx& a = in[i];
        const ClipVtx& b = in[(i + 1) % n];
        const f32 da = PlaneDistance(a, plane), db = PlaneDistance(b, plane);
        if (da >= 0.0f)
            out[m++] = a;
        // One end is inside and the other outside, so da - db is not zero: da = 3 and db = -1 cut
        // at t = 0.75.
        if ((da >= 0.0f) != (db >= 0.0f))
            Lerp(a, b, da / (da - db), ntex, out[m++]);
    }
    return m;
}

} // namespace sdk::gx
