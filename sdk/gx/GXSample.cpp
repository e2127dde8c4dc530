// The levels decoded once and kept between draws, and the level of detail a primitive's
// coordinates give (the per-pixel sampling is in GXSample.h).
#include "gx/GXSample.h"

#include "sdk/gxtexdecode.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <utility>

namespace sdk::gx {

// The returned pixels outlive the call's own Trim, because the entry is stamped with the current
// draw, which is not below held.
const u8* DecodedCache::Find(const u8* data, u16 w, u16 h, u32 format) {
    const size_t size = GXGetTexBufferSize(w, h, format, GX_FALSE, 0);
    Decoded& d = levels[DecodedKey{data, w, h, format}];
    // Must be worked out before lastDraw is overwritten: it tells whether a draw still waiting to
    // be filled may point at the old pixels.
    const bool read = d.lastDraw >= held && !d.rgba.empty();
    d.lastDraw = draw;
    if (d.source.size() == size && memcmp(d.source.data(), data, size) == 0)
        return d.rgba.data();
    bytes -= d.source.size();
    // Moving the vector keeps its buffer where it is, so pointers handed out earlier stay valid
    // until Filled.
    if (read)
        retired.push_back(std::move(d.rgba)); // its bytes stay counted until the fill
    else
        bytes -= d.rgba.size();
    d.source.assign(data, data + size);
    d.rgba.assign(size_t(w) * h * 4, 0);
    GXHostDecodeTexture(data, w, h, format, d.rgba.data(), w * 4u);
    bytes += d.source.size() + d.rgba.size();
    const u8* rgba = d.rgba.data();
    Trim();
    return rgba;
}

void DecodedCache::Trim() {
    // Held levels and retired pixels count towards the total but cannot be dropped here, so it may
    // stay above the budget until Filled.
    while (bytes > kDecodedBudget) {
        auto oldest = levels.end();
        for (auto it = levels.begin(); it != levels.end(); ++it)
            if (it->second.lastDraw < held &&
                (oldest == levels.end() || it->second.lastDraw < oldest->second.lastDraw))
                oldest = it;
        if (oldest == levels.end())
            return;
        bytes -= oldest->second.source.size() + oldest->second.rgba.size();
        levels.erase(oldest);
    }
}

void DecodedCache::Filled() {
    for (const HostBytes& r : retired)
        bytes -= r.size();
    retired.clear();
    // Puts every level drawn so far below held, so Trim may drop any of them.
    held = draw + 1;
    Trim();
}

DecodedCache& Decodes() {
    static auto* c = NewHostObject<DecodedCache>();
    return *c;
}

LevelPick PickLevels(const Sampler& s, f32 dsdx, f32 dtdx, f32 dsdy, f32 dtdy) {
    const sdk_gx_texmap& m = *s.map;
    const f64 w = m.width, h = m.height;
    const f64 rx = f64(dsdx) * w * f64(dsdx) * w + f64(dtdx) * h * f64(dtdx) * h;
    const f64 ry = f64(dsdy) * w * f64(dsdy) * w + f64(dtdy) * h * f64(dtdy) * h;
    const f64 rho2 = rx > ry ? rx : ry;
    // Halving the log of the squared length saves a square root: 2 texels per pixel give rho2 4
    // and LOD 1. No change at all falls to the minimum LOD.
    f64 lod = rho2 > 0 ? 0.5 * log2(rho2) : -1000.0;
    lod += f64(m.lodBias);
    // The negated tests also catch NaN, and the minimum wins over a smaller maximum. Only a NaN
    // minimum reaches the reset to 0.
    if (!(lod <= f64(m.maxLod)))
        lod = m.maxLod;
    if (!(lod >= f64(m.minLod)))
        lod = m.minLod;
    if (lod != lod)
        lod = 0;
    lod = lod > 255.0 ? 255.0 : lod;
    LevelPick pick;
    if (!(lod > 0)) {
        pick.linear = !(m.magFilter == GX_NEAR || m.magFilter == GX_NEAR_MIP_NEAR);
        return pick;
    }
    const u8 f = m.minFilter;
    pick.linear =
        f == GX_LINEAR || f == GX_LIN_MIP_NEAR || f == GX_LIN_MIP_LIN || f > GX_LIN_MIP_LIN;
    const int last = int(s.levels.size()) - 1;
    if (f == GX_NEAR_MIP_NEAR || f == GX_LIN_MIP_NEAR) {
        pick.level = u8(std::min(last, int(lod + 0.5)));
    } else if (f == GX_NEAR_MIP_LIN || f == GX_LIN_MIP_LIN) {
        const int below = int(lod);
        if (below >= last) {
            pick.level = u8(last);
        } else {
            pick.level = u8(below);
            pick.next = u8(below + 1);
            // LOD 1.25 blends levels 1 and 2 with weight 64; 1.999 rounds to 256 and becomes level
            // 2 alone.
            pick.weight = int((lod - below) * 256.0 + 0.5);
            if (pick.weight >= 256) {
                pick.level = pick.next;
                pick.weight = 0;
            }
        }
    }
    pick.next = pick.weight ? pick.next : pick.level;
    return pick;
}

} // namespace sdk::gx
