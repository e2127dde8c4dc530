#pragma once
// Texture sampling: the decoded levels kept between draws, how a texel index wraps, one level
// sampled nearest or bilinear, two levels blended, and the level of detail a primitive's
// coordinates give. The per-pixel helpers are forced inline.
#include "gx/GXPixel.h"

#include <map>
#include <vector>

namespace sdk::gx {

// Levels decoded to RGBA, kept between draws: a level is found by where it lies, its size and
// format, and used again while its bytes are still those it was decoded from (compared at every
// draw that samples it, so a level the CPU or a texture copy rewrote is decoded again). The
// least recently drawn go first when the kept bytes pass kDecodedBudget.
struct DecodedKey {
    const u8* data;
    u16 w, h;
    u32 format;
    auto operator<=>(const DecodedKey&) const = default;
};
// Host memory, not the console's heap that the player's operator new hands out.
using HostBytes = std::vector<u8, HostAllocator<u8>>;
struct Decoded {
    HostBytes source, rgba;
    u32 lastDraw = 0;
};
constexpr size_t kDecodedBudget = size_t(48) << 20;

struct DecodedCache {
    std::map<DecodedKey, Decoded, std::less<DecodedKey>,
             HostAllocator<std::pair<const DecodedKey, Decoded>>>
        levels;
    size_t bytes = 0;
    u32 draw = 0; // the draw being set up
    // The first draw not yet filled: the levels of it and later draws are read by a fill to
    // come, so they are never dropped, and one decoded again keeps its old pixels in retired.
    u32 held = 0;
    std::vector<HostBytes, HostAllocator<HostBytes>> retired;

    const u8* Find(const u8* data, u16 w, u16 h, u32 format);
    void Trim();
    // Every draw set up has been filled.
    void Filled();
};

DecodedCache& Decodes();

// One level of a texture object, decoded (or found decoded) the first time a draw samples it.
// How a texel index wraps along one axis of a level: repeats of a power-of-two size and clamps
// as a mask and a clamp (no branch), the other modes through Wrap.
struct WrapRule {
    int mask = -1, last = 0;
    u8 mode = GX_CLAMP;
    bool plain = true;
    void Set(int size, u8 wrapMode) {
        mode = wrapMode;
        last = size - 1;
        const bool pot = !(size & (size - 1));
        plain = wrapMode == GX_CLAMP || (wrapMode == GX_REPEAT && pot);
        mask = wrapMode == GX_REPEAT && pot ? size - 1 : -1;
    }
};

struct Level {
    u16 w = 0, h = 0;
    const u8* data = nullptr;
    const u8* rgba = nullptr;
    WrapRule s, t;
};

struct Sampler {
    const sdk_gx_texmap* map = nullptr;
    // The chain the object may reach, one after another in memory (host memory: the console
    // heap's allocations cost several microseconds each under the emulator).
    std::vector<Level, HostAllocator<Level>> levels;
    bool ok = false;

    Level& At(u32 i) {
        Level& l = levels[i];
        if (!l.rgba)
            l.rgba = Decodes().Find(l.data, l.w, l.h, map->format);
        return l;
    }
    // A level decoded earlier.
    const Level& Get(u32 i) const { return levels[i]; }
};

// The levels one primitive samples a texture map with: the nearer level, the one above it and
// its weight in 1/256 (blended mip filters), and the texel filter.
struct LevelPick {
    u8 level = 0, next = 0;
    int weight = 0;
    bool linear = false;
};

// The per-pixel helpers below use tables and plain conditions rather than switches: under the
// emulator every jump table costs a lookup.
GX_PIXEL_INLINE int Wrap(int i, int size, u8 mode) {
    // Power-of-two sizes (nearly every texture) without a division.
    if (mode != GX_CLAMP && !(size & (size - 1))) {
        if (mode == GX_REPEAT)
            return i & (size - 1);
        if (mode == GX_MIRROR) {
            const int m = i & (2 * size - 1);
            return m < size ? m : 2 * size - 1 - m;
        }
    }
    if (mode == GX_REPEAT) {
        int m = i % size;
        return m < 0 ? m + size : m;
    }
    if (mode == GX_MIRROR) {
        int period = 2 * size;
        int m = i % period;
        if (m < 0)
            m += period;
        return m < size ? m : period - 1 - m;
    }
    return Clamp(i, 0, size - 1);
}

// A texel index wrapped by a level's rule.
GX_PIXEL_INLINE int WrapBy(int i, const WrapRule& r) {
    if (r.plain) {
        const int m = i & r.mask;
        return m < 0 ? 0 : m > r.last ? r.last : m;
    }
    return Wrap(i, r.last + 1, r.mode);
}

GX_PIXEL_INLINE Rgba Texel(const Level& l, int x, int y) {
    const u8* p = l.rgba + (size_t(y) * l.w + x) * 4;
    return Rgba{p[0], p[1], p[2], p[3]};
}

// A texel position in 1/256 of a texel, as a 32-bit number (far repeats are cut short).
GX_PIXEL_INLINE int TexelPosition(s64 v) {
    return int(v < -(s64(1) << 30) ? -(s64(1) << 30) : v > (s64(1) << 30) ? (s64(1) << 30) : v);
}

// One level at (fx, fy) in 1/256 of its texels: nearest, or bilinear between texel centres.
// (On a texel centre, as a picture drawn 1:1 is, the weights give that texel exactly.)
GX_PIXEL_INLINE Rgba SampleLevel(const Level& l, bool linear, int fx, int fy, Counters& counters) {
    if (!linear) {
        ++counters.texels;
        return Texel(l, WrapBy(fx >> 8, l.s), WrapBy(fy >> 8, l.t));
    }
    const int fxi = fx - 128, fyi = fy - 128;
    const int x0 = fxi >> 8, y0 = fyi >> 8, ax = fxi & 255, ay = fyi & 255;
    const int xa = WrapBy(x0, l.s), ya = WrapBy(y0, l.t);
    const int xb = WrapBy(x0 + 1, l.s), yb = WrapBy(y0 + 1, l.t);
    counters.texels += 4;
    const u8* rowA = l.rgba + size_t(ya) * l.w * 4;
    const u8* rowB = l.rgba + size_t(yb) * l.w * 4;
    const u8 *t0 = rowA + xa * 4, *t1 = rowA + xb * 4, *t2 = rowB + xa * 4, *t3 = rowB + xb * 4;
    const int bx = 256 - ax, by = 256 - ay;
    auto mix = [&](int c) {
        const int top = t0[c] * bx + t1[c] * ax;
        const int bottom = t2[c] * bx + t3[c] * ax;
        return (top * by + bottom * ay + 32768) >> 16;
    };
    return Rgba{mix(0), mix(1), mix(2), mix(3)};
}

// The picked levels at a position: position(size) gives the coordinate in 1/256 of a texel of
// a level that many texels wide (or high); two levels are blended by the pick's weight.
template <class Position>
GX_PIXEL_INLINE Rgba SampleMip(const Sampler& s, const LevelPick& pick, Position position, Counters& counters) {
    const Level& a = s.Get(pick.level);
    const Rgba ta = SampleLevel(a, pick.linear, position(a.w, 0), position(a.h, 1), counters);
    if (!pick.weight)
        return ta;
    const Level& b = s.Get(pick.next);
    const Rgba tb = SampleLevel(b, pick.linear, position(b.w, 0), position(b.h, 1), counters);
    auto mix = [&](int Rgba::*c) {
        return ((ta.*c) * (256 - pick.weight) + (tb.*c) * pick.weight + 128) >> 8;
    };
    return Rgba{mix(&Rgba::r), mix(&Rgba::g), mix(&Rgba::b), mix(&Rgba::a)};
}

// The level of detail from the rate of change of a coordinate pair on the screen (per pixel,
// in normalised coordinates, along x and along y), the object's bias and LOD range; then the
// filter: at or below LOD 0 the magnification filter on level 0, above it the minification
// filter, whose mip mode takes the nearest level or blends the two around the LOD.
LevelPick PickLevels(const Sampler& s, f32 dsdx, f32 dtdx, f32 dsdy, f32 dtdy);

// Whether a map's LOD range leaves it one level of detail whatever the coordinates (a minimum
// not below the maximum, or either not a number): PickLevels then needs no rates of change.
inline bool FixedLod(const Sampler& s) { return !(s.map->minLod < s.map->maxLod); }

} // namespace sdk::gx
