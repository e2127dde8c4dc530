// Texture sampling's set-up: the levels decoded once and kept, the samplers of a draw and the
// levels each primitive samples (the per-pixel sampling is in GXSample.h).
#include "gx/GXRaster.h"

#include "sdk/gxtexdecode.h"

#include <math.h>
#include <string.h>

#include <algorithm>

namespace sdk::gx {

const u8* DecodedCache::Find(const u8* data, u16 w, u16 h, u32 format) {
    const size_t size = GXGetTexBufferSize(w, h, format, GX_FALSE, 0);
    Decoded& d = levels[DecodedKey{data, w, h, format}];
    const bool read = d.lastDraw >= held && !d.rgba.empty();
    d.lastDraw = draw;
    if (d.source.size() == size && memcmp(d.source.data(), data, size) == 0)
        return d.rgba.data();
    bytes -= d.source.size();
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
    f64 lod = rho2 > 0 ? 0.5 * log2(rho2) : -1000.0;
    lod += f64(m.lodBias);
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

// The samplers of the maps the TEV stages read: each map's chain of levels, checked against
// memory and the formats the sampler reads (decoded only when a primitive samples a level).
void Raster::SetUpSamplers() {
    for (u32 s = 0; s < st.numTevStages; ++s) {
        u8 m = st.tev[s].map;
        if (m >= GX_MAX_TEXMAP || samplers[m].map)
            continue;
        Sampler& sm = samplers[m];
        sm.map = &st.texmap[m];
        if (!sm.map->loaded || !sm.map->width || !sm.map->height)
            continue;
        if (!InOneArena(sm.map->image, ChainBytes(sm.map->width, sm.map->height,
                                                  sm.map->format, sm.map->mipmap,
                                                  sm.map->maxLod))) {
            Problem("GXEnd: texture map %u lies outside memory", m);
            continue;
        }
        sm.ok = CanSample(sm.map->format);
        if (!sm.ok) {
            Problem("GXEnd: texture map %u has format %u, which cannot be sampled", m,
                    sm.map->format);
            continue;
        }
        const u32 n = ChainLevels(sm.map->width, sm.map->height, sm.map->mipmap,
                                  sm.map->maxLod);
        sm.levels.resize(n);
        const u8* at = static_cast<const u8*>(sm.map->image);
        u16 w = sm.map->width, h = sm.map->height;
        for (Level& l : sm.levels) {
            l.w = w;
            l.h = h;
            l.s.Set(w, sm.map->wrapS);
            l.t.Set(h, sm.map->wrapT);
            l.data = at;
            at += GXGetTexBufferSize(w, h, sm.map->format, GX_FALSE, 0);
            w = w > 1 ? u16(w / 2) : 1;
            h = h > 1 ? u16(h / 2) : 1;
        }
    }
    for (u32 i = 0; i < st.numTevStages; ++i) {
        const sdk_gx_tev_stage& t = st.tev[i];
        if (t.map < GX_MAX_TEXMAP && samplers[t.map].ok && t.coord < st.numTexGens)
            samplesTexture = true;
    }
}

// A vertex's coordinate pair t as it is sampled: over q when q is neither 0 nor 1.
inline void Raster::SampledCoord(const Out& o, u32 t, f32& sC, f32& tC) {
    const f32 w = o.invW != 0.0f ? 1.0f / o.invW : 0.0f;
    sC = o.tex[t][0] * w;
    tC = o.tex[t][1] * w;
    const f32 q = o.tex[t][2] * w;
    if (q != 0.0f && q != 1.0f) {
        sC /= q;
        tC /= q;
    }
}

// The levels each stage samples over one triangle: its coordinates' rate of change on the
// screen is taken as constant over the triangle (exact for screen-space draws).
void Raster::PickForTriangle(const Out& A, const Out& B, const Out& C, LevelPick* picks) {
    const f32 bx = B.x - A.x, by = B.y - A.y, cx = C.x - A.x, cy = C.y - A.y;
    const f32 det = bx * cy - cx * by;
    for (u32 i = 0; i < st.numTevStages; ++i) {
        const sdk_gx_tev_stage& t = st.tev[i];
        if (!(t.map < GX_MAX_TEXMAP && samplers[t.map].ok && t.coord < st.numTexGens))
            continue;
        if (FixedLod(samplers[t.map])) {
            picks[i] = PickLevels(samplers[t.map], 0.0f, 0.0f, 0.0f, 0.0f);
            Decode(samplers[t.map], picks[i]);
            continue;
        }
        f32 s[3], u[3];
        SampledCoord(A, t.coord, s[0], u[0]);
        SampledCoord(B, t.coord, s[1], u[1]);
        SampledCoord(C, t.coord, s[2], u[2]);
        const f32 ds1 = s[1] - s[0], ds2 = s[2] - s[0], du1 = u[1] - u[0], du2 = u[2] - u[0];
        picks[i] = PickLevels(samplers[t.map], (ds1 * cy - ds2 * by) / det,
                              (du1 * cy - du2 * by) / det, (ds2 * bx - ds1 * cx) / det,
                              (du2 * bx - du1 * cx) / det);
        Decode(samplers[t.map], picks[i]);
    }
}

// The levels a pick reads are decoded before the fill, which only reads them (from several
// threads at once).
inline void Raster::Decode(Sampler& s, const LevelPick& pick) {
    s.At(pick.level);
    if (pick.weight)
        s.At(pick.next);
}

// Along a line, the rate of change per pixel of its major axis.
void Raster::PickForLine(const Out& A, const Out& B, f32 len, bool xMajor, LevelPick* picks) {
    for (u32 i = 0; i < st.numTevStages; ++i) {
        const sdk_gx_tev_stage& t = st.tev[i];
        if (!(t.map < GX_MAX_TEXMAP && samplers[t.map].ok && t.coord < st.numTexGens))
            continue;
        if (FixedLod(samplers[t.map])) {
            picks[i] = PickLevels(samplers[t.map], 0.0f, 0.0f, 0.0f, 0.0f);
            Decode(samplers[t.map], picks[i]);
            continue;
        }
        f32 sa, ua, sb, ub;
        SampledCoord(A, t.coord, sa, ua);
        SampledCoord(B, t.coord, sb, ub);
        const f32 ds = (sb - sa) / std::fabs(len), du = (ub - ua) / std::fabs(len);
        picks[i] = xMajor ? PickLevels(samplers[t.map], ds, du, 0.0f, 0.0f)
                          : PickLevels(samplers[t.map], 0.0f, 0.0f, ds, du);
        Decode(samplers[t.map], picks[i]);
    }
}

} // namespace sdk::gx
