// The rasterizer into the embedded frame buffer (EFB; the copies out of it are in GXCopy.cpp).
// Triangles and lines are transformed by the position matrix and the projection, lit per
// vertex, given generated texture coordinates, cut by the near plane in clip space when they
// cross it, mapped by the viewport, filled (triangles with the top-left rule, lines one pixel
// wide) inside the scissor box, combined by the TEV stages, alpha-tested, depth-tested, fogged
// and blended into the EFB (RGBA8 words, 24-bit depth). Points are not drawn. Textures are
// sampled at the level of detail each primitive's coordinates give, with the object's filters.
#include "gx/GXInternal.h"

#include "sdk/gxtexdecode.h"

#include <emmintrin.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>

namespace sdk::gx {
namespace {

// For the helpers every pixel calls: under the emulator each call's return is a lookup of
// where to go on.
#define GX_PIXEL_INLINE inline __attribute__((always_inline))

bool s_fixedPerspective = true; // sdkctl_gx_set_fixed_perspective
bool s_quickFill = true;        // sdkctl_gx_set_quick_fill

constexpr int kW = SDK_GX_EFB_WIDTH;
constexpr int kH = SDK_GX_EFB_HEIGHT;

struct Rgba {
    int r, g, b, a;
};

// A vertex after transform: window position, 1/w, and attributes divided by w.
struct Out {
    f32 x, y, z, invW;
    f32 clr[2][4];
    f32 tex[8][3];
};

GX_PIXEL_INLINE int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
inline f32 Clampf(f32 v, f32 lo, f32 hi) { return v < lo ? lo : v > hi ? hi : v; }

// Float to int per pixel without the C library, whose rounding goes through the x87 unit (slow
// under emulation): saturated to +/-2^30, NaN gives 0.
inline int FloorToInt(f32 v) {
    if (!(v > -1073741824.0f))
        return v != v ? 0 : -1073741824;
    if (v > 1073741824.0f)
        return 1073741824;
    const int i = int(v);
    return f32(i) > v ? i - 1 : i;
}
inline int RoundToInt(f32 v) { return FloorToInt(v + 0.5f); }
// Clamp(RoundToInt(v), 0, 255) with fewer float operations (each costs a call under emulation).
inline int RoundToByte(f32 v) {
    const f32 y = v + 0.5f;
    return y >= 0.0f ? (y < 256.0f ? int(y) : 255) : 0;
}
// u32(RoundToInt(Clampf(z, 0, 1) x 16777215)) likewise (a NaN depth gives 0).
inline u32 RoundToDepth(f32 z) {
    const f32 y = (z < 0.0f ? 0.0f : z > 1.0f ? 1.0f : z) * 16777215.0f + 0.5f;
    return y >= 0.0f ? u32(int(y)) : 0;
}

// floor(n / d) for 0 < d < 2^31 and |n| < 2^61, saturated to +/-(2^31 - 1) where it does not
// fit in 32 bits: one 64-by-32-bit division (the 64-bit one of the C library is many times
// slower under emulation). The quotient fits when -d <= floor(n / 2^31) < d.
GX_PIXEL_INLINE int DivFloor(s64 n, int d) {
    const int high = int(n >> 31);
    if (u32(high + d) >= 2 * u32(d))
        return high < 0 ? -0x7FFFFFFF : 0x7FFFFFFF;
#if defined(__i386__)
    int q, r;
    __asm__("idivl %4" : "=a"(q), "=d"(r) : "a"(int(u32(u64(n)))), "d"(int(n >> 32)), "rm"(d) : "cc");
#else
    const int q = int(n / d), r = int(n % d);
#endif
    return q + (r >> 31); // truncated toward zero: one less where the remainder is negative
}

// A value in fixed point from a finite double, s64(v) with v clamped to +/-4e18, through its
// bits: the 32-bit conversion of a double to 64 bits goes through the x87 unit (slow under
// emulation).
inline s64 ToFixed(f64 v) {
    u64 bits;
    memcpy(&bits, &v, sizeof(bits));
    const u64 kMaxBits = 0x43CBC16D674EC800ull; // 4e18
    const u64 magnitude = bits & ~(u64(1) << 63);
    const u64 m = magnitude > kMaxBits ? kMaxBits : magnitude;
    const int e = int(m >> 52) - 1075; // |v| = mantissa x 2^e, e <= 9 after the clamp
    const u64 mantissa = (m & ((u64(1) << 52) - 1)) | (u64(1) << 52);
    const u64 whole = e >= 0 ? mantissa << e : e > -53 ? mantissa >> -e : 0;
    return bits >> 63 ? -s64(whole) : s64(whole);
}

// m (x, y, z, 1): every position and texture source transformed here has a w of 1.
void Mul34(const f32 m[3][4], const f32 v[3], f32 out[3]) {
    for (int r = 0; r < 3; ++r)
        out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2] + m[r][3];
}

// Each byte over 255, as colours enter lighting: the same floats as dividing each time, without
// the conversion and the division (each a call under the emulator).
const f32* ByteUnits() {
    static const struct Table {
        f32 v[256];
        Table() {
            for (int i = 0; i < 256; ++i)
                v[i] = f32(i) / 255.0f;
        }
    } table;
    return table.v;
}

void ToUnits(GXColor c, f32 out[4]) {
    const f32* units = ByteUnits();
    out[0] = units[c.r], out[1] = units[c.g], out[2] = units[c.b], out[3] = units[c.a];
}

// ---- Texture coordinate generation ----
void TexGen(const sdk_gx_state& st, const sdk_gx_texgen& g, const sdk_gx_vertex& v, f32 out[3]) {
    f32 src[3] = {0, 0, 1};
    if (g.src == GX_TG_POS) {
        memcpy(src, v.pos, sizeof(f32) * 3);
    } else if (g.src == GX_TG_NRM) {
        memcpy(src, v.nrm, sizeof(f32) * 3);
    } else if (g.src >= GX_TG_TEX0 && g.src <= GX_TG_TEX7) {
        src[0] = v.tex[g.src - GX_TG_TEX0][0];
        src[1] = v.tex[g.src - GX_TG_TEX0][1];
    }
    f32 stq[3] = {src[0], src[1], 1.0f};
    if (g.mtx != GX_IDENTITY && g.mtx >= GX_TEXMTX0 && g.mtx < GX_IDENTITY) {
        const f32(*m)[4] = st.texMtx[(g.mtx - GX_TEXMTX0) / 3];
        Mul34(m, src, stq);
        if (g.type == GX_TG_MTX2x4)
            stq[2] = 1.0f;
    } else if (g.type == GX_TG_MTX3x4) {
        stq[2] = src[2];
    }
    if (g.normalize) {
        f32 len = sqrtf(stq[0] * stq[0] + stq[1] * stq[1] + stq[2] * stq[2]);
        if (len > 0)
            for (f32& c : stq)
                c /= len;
    }
    if (g.postMtx != GX_PTIDENTITY && g.postMtx >= GX_PTTEXMTX0 && g.postMtx < GX_PTIDENTITY) {
        const f32 in[3] = {stq[0], stq[1], stq[2]};
        Mul34(st.postMtx[(g.postMtx - GX_PTTEXMTX0) / 3], in, stq);
    }
    memcpy(out, stq, sizeof(stq));
}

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

// How a draw's vertices are transformed, lit and projected, with what every vertex shares
// taken from the state once. A vertex's position comes first and its colours and coordinates
// on their own, so that corners of triangles that are culled are never lit. Only the colour
// channels some TEV stage reads are lit (the others are left 0, as nothing reads them), each
// half of a channel (colour, alpha) computes only its own components, and a light's direction
// and spot attenuation are worked out once for both halves: every value is the same float
// operations, in the same order, as lighting all four components of both channels.
struct VertexSetup {
    // One half of a lit colour channel: the colour (components 0 to 2) or the alpha (3).
    struct Half {
        bool enable, matVtx, ambVtx, spot;
        u8 diffFn;
        int first, end;
        f32 mat[4], amb[4]; // the register colours over 255
        int nlights;
        u8 lights[8]; // in the mask, in order
    };
    enum : u8 { kAdded = 1, kDot = 2, kSpot = 4 };

    const sdk_gx_state& st;
    bool ortho;
    u32 ntex;
    f32 halfWidth, halfHeight, depthRange; // of the viewport
    bool lit[2];                           // the colour channels that are read
    Half half[2][2];
    bool normal = false; // some half takes the normal's dot product with a light's direction
    int nlights = 0;     // the lights some half adds, in order
    u8 lights[8];
    u8 needs[8] = {};    // per light: kAdded, and kDot or kSpot where a half reads those
    f32 lightColor[8][4];

    VertexSetup(const sdk_gx_state& s, const bool read[2]) : st(s) {
        ortho = st.projType == GX_ORTHOGRAPHIC;
        ntex = st.numTexGens;
        halfWidth = st.viewport[2] * 0.5f;
        halfHeight = st.viewport[3] * 0.5f;
        depthRange = st.viewport[5] - st.viewport[4];
        for (int c = 0; c < 2; ++c) {
            lit[c] = c < st.numChans && read[c];
            if (!lit[c])
                continue;
            for (int h = 0; h < 2; ++h) {
                const sdk_gx_chan& ch = st.chan[h == 0 ? c : c + 2];
                Half& p = half[c][h];
                p.enable = ch.enable != 0;
                p.matVtx = ch.matSrc == GX_SRC_VTX;
                p.ambVtx = ch.ambSrc == GX_SRC_VTX;
                p.spot = ch.attnFn == GX_AF_SPOT;
                p.diffFn = ch.diffFn;
                p.first = h == 0 ? 0 : 3;
                p.end = h == 0 ? 3 : 4;
                ToUnits(st.matColor[c], p.mat);
                ToUnits(st.ambColor[c], p.amb);
                p.nlights = 0;
                if (!p.enable)
                    continue;
                for (int i = 0; i < 8; ++i) {
                    if (!(ch.lightMask & (1u << i)))
                        continue;
                    p.lights[p.nlights++] = u8(i);
                    needs[i] |= u8(kAdded | (p.diffFn != GX_DF_NONE ? kDot : 0) |
                                   (p.spot ? kSpot : 0));
                }
                normal = normal || (p.diffFn != GX_DF_NONE && p.nlights > 0);
            }
        }
        for (int i = 0; i < 8; ++i)
            if (needs[i]) {
                lights[nlights++] = u8(i);
                ToUnits(st.light[i].color, lightColor[i]);
            }
    }

    // The position in clip space and in eye space; the outcode (always 0 for orthographic
    // draws, whose w is 1).
    u8 Position(const sdk_gx_vertex& v, ClipVtx& o, f32 eye[3]) const {
        const u32 slot = v.pnMtxIdx / 3 < 10 ? v.pnMtxIdx / 3 : 0;
        Mul34(st.posMtx[slot], v.pos, eye);
        const int rows = ortho ? 3 : 4;
        for (int r = 0; r < rows; ++r)
            o.pos[r] = st.proj[r][0] * eye[0] + st.proj[r][1] * eye[1] +
                       st.proj[r][2] * eye[2] + st.proj[r][3];
        if (ortho) {
            o.pos[3] = 1.0f;
            return 0;
        }
        return Outcode(o.pos);
    }

    // The lit colours and generated coordinates of a vertex whose position is in eye.
    void Attributes(const sdk_gx_vertex& v, const f32 eye[3], ClipVtx& o) const {
        f32 n[3] = {0, 0, 0};
        if (normal) {
            const u32 slot = v.pnMtxIdx / 3 < 10 ? v.pnMtxIdx / 3 : 0;
            const f32* nm = &st.nrmMtx[slot][0][0];
            for (int r = 0; r < 3; ++r)
                n[r] = nm[r * 3] * v.nrm[0] + nm[r * 3 + 1] * v.nrm[1] + nm[r * 3 + 2] * v.nrm[2];
            f32 len = sqrtf(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (len > 0)
                for (f32& c : n)
                    c /= len;
        }
        f32 dots[8], attns[8];
        for (int j = 0; j < nlights; ++j) {
            const int i = lights[j];
            if (!(needs[i] & (kDot | kSpot)))
                continue;
            const sdk_gx_light& l = st.light[i];
            f32 d[3] = {l.pos[0] - eye[0], l.pos[1] - eye[1], l.pos[2] - eye[2]};
            f32 dist = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            f32 L[3] = {0, 0, 0};
            if (dist > 0)
                for (int k = 0; k < 3; ++k)
                    L[k] = d[k] / dist;
            if (needs[i] & kDot)
                dots[i] = n[0] * L[0] + n[1] * L[1] + n[2] * L[2];
            if (needs[i] & kSpot) {
                f32 c = -(L[0] * l.dir[0] + L[1] * l.dir[1] + L[2] * l.dir[2]);
                f32 aa = std::max(0.0f, l.a[0] + l.a[1] * c + l.a[2] * c * c);
                f32 da = l.k[0] + l.k[1] * dist + l.k[2] * dist * dist;
                attns[i] = da > 0 ? aa / da : 0.0f;
            }
        }
        const f32* units = ByteUnits();
        for (int c = 0; c < 2; ++c) {
            f32* out = o.clr[c];
            if (!lit[c]) {
                out[0] = out[1] = out[2] = out[3] = 0.0f;
                continue;
            }
            const GXColor vc = v.clr[c];
            const f32 fromVertex[4] = {units[vc.r], units[vc.g], units[vc.b], units[vc.a]};
            for (int h = 0; h < 2; ++h) {
                const Half& p = half[c][h];
                const f32* m = p.matVtx ? fromVertex : p.mat;
                if (!p.enable) {
                    for (int k = p.first; k < p.end; ++k)
                        out[k] = m[k];
                    continue;
                }
                const f32* amb = p.ambVtx ? fromVertex : p.amb;
                f32 sum[4];
                for (int k = p.first; k < p.end; ++k)
                    sum[k] = amb[k];
                for (int j = 0; j < p.nlights; ++j) {
                    const int i = p.lights[j];
                    const f32 diffuse = p.diffFn == GX_DF_NONE   ? 1.0f
                                        : p.diffFn == GX_DF_SIGN ? dots[i]
                                                                 : std::max(dots[i], 0.0f);
                    const f32* lc = lightColor[i];
                    if (p.spot)
                        for (int k = p.first; k < p.end; ++k)
                            sum[k] += lc[k] * diffuse * attns[i];
                    else
                        for (int k = p.first; k < p.end; ++k)
                            sum[k] += lc[k] * diffuse; // (an attenuation of 1)
                }
                for (int k = p.first; k < p.end; ++k)
                    out[k] = m[k] * Clampf(sum[k], 0.0f, 1.0f);
            }
        }
        for (u32 t = 0; t < ntex; ++t)
            TexGen(st, st.texGen[t], v, o.tex[t]);
    }

    // The window position, depth and 1/w of a vertex inside the volume.
    void ProjectPosition(const ClipVtx& c, Out& o) const {
        const f32 invW = 1.0f / c.pos[3];
        const f32* vp = st.viewport;
        o.x = vp[0] + halfWidth * (c.pos[0] * invW + 1.0f);
        o.y = vp[1] + halfHeight * (1.0f - c.pos[1] * invW);
        f32 depth = c.pos[2] * invW + 1.0f;
        depth = vp[4] + depthRange * depth;
        o.z = Clampf(depth * st.zScale + st.zOffset, 0.0f, 1.0f);
        o.invW = invW;
    }

    // Its colours and coordinates over w, once its position is projected.
    void ProjectAttributes(const ClipVtx& c, Out& o) const {
        const f32 invW = o.invW;
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i < 4; ++i)
                o.clr[k][i] = lit[k] ? c.clr[k][i] * invW : 0.0f;
        for (u32 t = 0; t < ntex; ++t)
            for (int i = 0; i < 3; ++i)
                o.tex[t][i] = c.tex[t][i] * invW;
    }

    void Project(const ClipVtx& c, Out& o) const {
        ProjectPosition(c, o);
        ProjectAttributes(c, o);
    }
};

// The vertices of the draw being set up, kept from draw to draw (set-up runs on the calling
// thread alone) so that a draw allocates nothing for them; a very large draw's are given back
// after it.
struct VertexWork {
    ClipVtx clip;
    Out out; // inside the volume: its projection
    f32 eye[3];
    u32 same; // an earlier vertex equal to it in every byte (itself if none)
    u8 code;
    bool done; // lit, its coordinates generated and (inside the volume) projected
};
constexpr u32 kKeptVertices = 4096;

struct VertexScratch {
    std::vector<VertexWork, HostAllocator<VertexWork>> work;

    static VertexScratch& Get() {
        static auto* s = NewHostObject<VertexScratch>();
        return *s;
    }

    // Marks each vertex with an earlier one equal to it in every byte, among the few before
    // it (where a triangle list repeats the corners its neighbouring triangles share). A
    // vertex's results depend on its bytes and the state alone, so those need setting up once.
    void FindSame(const sdk_gx_vertex* v, u32 n) {
        typedef u32 __attribute__((may_alias)) Word;
        constexpr u32 kWords = sizeof(sdk_gx_vertex) / 4;
        constexpr u32 kWindow = 6;
        static_assert(sizeof(sdk_gx_vertex) % 4 == 0 && alignof(sdk_gx_vertex) >= 4,
                      "vertices are whole words");
        for (u32 i = 0; i < n; ++i) {
            work[i].same = i;
            const Word* a = reinterpret_cast<const Word*>(&v[i]);
            for (u32 d = 1; d <= kWindow && d <= i; ++d) {
                const Word* b = reinterpret_cast<const Word*>(&v[i - d]);
                if (a[3] != b[3]) // the position's x: the usual difference
                    continue;
                u32 k = 0;
                while (k < kWords && a[k] == b[k])
                    ++k;
                if (k == kWords) {
                    work[i].same = work[i - d].same;
                    break;
                }
            }
        }
    }

    // A very large draw's are given back after it.
    void Trim() {
        if (work.size() > kKeptVertices) {
            work.clear();
            work.shrink_to_fit();
        }
    }
};

// The point at t from a to b, every value interpolated in clip space.
void Lerp(const ClipVtx& a, const ClipVtx& b, f32 t, u32 ntex, ClipVtx& o) {
    for (int i = 0; i < 4; ++i)
        o.pos[i] = a.pos[i] + t * (b.pos[i] - a.pos[i]);
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 4; ++i)
            o.clr[k][i] = a.clr[k][i] + t * (b.clr[k][i] - a.clr[k][i]);
    for (u32 k = 0; k < ntex; ++k)
        for (int i = 0; i < 3; ++i)
            o.tex[k][i] = a.tex[k][i] + t * (b.tex[k][i] - a.tex[k][i]);
}

// Signed distance of a clip-space point from the plane of an outcode bit (>= 0 inside).
inline f32 PlaneDistance(const ClipVtx& v, u8 plane) {
    return plane == kBeforeNear ? v.pos[2] + v.pos[3] : v.pos[3] - kMinW;
}

// Cuts a convex polygon (n corners, in order) by one plane; returns the corners left (at most
// n + 1), in the same order.
int ClipPolygon(const ClipVtx* in, int n, u8 plane, u32 ntex, ClipVtx* out) {
    int m = 0;
    for (int i = 0; i < n; ++i) {
        const ClipVtx& a = in[i];
        const ClipVtx& b = in[(i + 1) % n];
        const f32 da = PlaneDistance(a, plane), db = PlaneDistance(b, plane);
        if (da >= 0.0f)
            out[m++] = a;
        if ((da >= 0.0f) != (db >= 0.0f))
            Lerp(a, b, da / (da - db), ntex, out[m++]);
    }
    return m;
}

// ---- Textures ----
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

    const u8* Find(const u8* data, u16 w, u16 h, u32 format) {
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

    void Trim() {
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

    // Every draw set up has been filled.
    void Filled() {
        for (const HostBytes& r : retired)
            bytes -= r.size();
        retired.clear();
        held = draw + 1;
        Trim();
    }
};

DecodedCache& Decodes() {
    static auto* c = NewHostObject<DecodedCache>();
    return *c;
}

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

// Whether a map's LOD range leaves it one level of detail whatever the coordinates (a minimum
// not below the maximum, or either not a number): PickLevels then needs no rates of change.
inline bool FixedLod(const Sampler& s) { return !(s.map->minLod < s.map->maxLod); }

// ---- TEV ----
inline int KFraction(u8 sel) { return (8 - (sel & 7)) * 255 / 8; }

// A TEV operation as the pixel stage applies it: the sign of the lerp, the bias, a shift or the
// halving of the scale, and the clamp's range.
struct TevOp {
    int sign = 1, bias = 0, shift = 0, lo = 0, hi = 255;
    bool half = false;
    explicit TevOp(const sdk_gx_tev_op& op = {}) {
        sign = op.op == GX_TEV_SUB ? -1 : 1;
        bias = op.bias == GX_TB_ADDHALF ? 128 : op.bias == GX_TB_SUBHALF ? -128 : 0;
        shift = op.scale == GX_CS_SCALE_2 ? 1 : op.scale == GX_CS_SCALE_4 ? 2 : 0;
        half = op.scale == GX_CS_DIVIDE_2;
        lo = op.clamp ? 0 : -1024;
        hi = op.clamp ? 255 : 1023;
    }
};

// (d +/- lerp(a, b, c) + bias) x scale, clamped, without branches.
GX_PIXEL_INLINE int CombineBy(int a, int b, int c, int d, const TevOp& op) {
    a = a < 0 ? 0 : a > 255 ? 255 : a;
    b = b < 0 ? 0 : b > 255 ? 255 : b;
    c = c < 0 ? 0 : c > 255 ? 255 : c;
    const int lerp = (a * (255 - c) + b * c + 127) / 255;
    int v = d + op.sign * lerp + op.bias;
    v = op.half ? v / 2 : v * (1 << op.shift);
    return v < op.lo ? op.lo : v > op.hi ? op.hi : v;
}

// The function's three bits pass on less, equal and greater (GX_NEVER 0 ... GX_ALWAYS 7).
GX_PIXEL_INLINE bool Compare(u8 func, u32 a, u32 b) {
    if (func > GX_ALWAYS)
        return true;
    const int bit = a < b ? 0 : a == b ? 1 : 2;
    return (func >> bit) & 1;
}

bool AlphaTest(const sdk_gx_state& st, int alpha) {
    bool p0 = Compare(st.alphaComp0, u32(alpha), st.alphaRef0);
    bool p1 = Compare(st.alphaComp1, u32(alpha), st.alphaRef1);
    if (st.alphaOp == GX_AOP_AND)
        return p0 && p1;
    if (st.alphaOp == GX_AOP_OR)
        return p0 || p1;
    if (st.alphaOp == GX_AOP_XOR)
        return p0 != p1;
    return p0 == p1;
}

// ---- Blending ----
// The colour factor of the source is the destination's colour ('other'), and the other way
// round.
// A factor (GX_BL_ZERO 0 ... GX_BL_INVDSTALPHA 7, later codes as 7) is k + other x o +
// sa x s + da x d, so that blending takes no branch.
struct BlendFactor {
    int k, o, s, d;
};
constexpr BlendFactor kBlendFactors[8] = {{0, 0, 0, 0},  {255, 0, 0, 0},  {0, 1, 0, 0},
                                          {255, -1, 0, 0}, {0, 0, 1, 0},   {255, 0, -1, 0},
                                          {0, 0, 0, 1},  {255, 0, 0, -1}};
GX_PIXEL_INLINE int Factor(const BlendFactor& f, int other, int sa, int da) {
    return f.k + f.o * other + f.s * sa + f.d * da;
}

u8 Logic(u8 op, u8 s, u8 d) {
    switch (op) {
    case GX_LO_CLEAR: return 0;
    case GX_LO_AND: return s & d;
    case GX_LO_REVAND: return s & u8(~d);
    case GX_LO_COPY: return s;
    case GX_LO_INVAND: return u8(~s) & d;
    case GX_LO_NOOP: return d;
    case GX_LO_XOR: return s ^ d;
    case GX_LO_OR: return s | d;
    case GX_LO_NOR: return u8(~(s | d));
    case GX_LO_EQUIV: return u8(~(s ^ d));
    case GX_LO_INV: return u8(~d);
    case GX_LO_REVOR: return s | u8(~d);
    case GX_LO_INVCOPY: return u8(~s);
    case GX_LO_INVOR: return u8(~s) | d;
    case GX_LO_NAND: return u8(~(s & d));
    default: return 0xFF;
    }
}


// How a pixel's packed colour goes into the EFB: the channels written replace those of the
// EFB; an RGBA6 EFB keeps 6 bits a channel (the top two repeated below them), another format
// has no alpha (read as 255).
struct EfbWrite {
    u32 written, keep, repeat, fill;
    explicit EfbWrite(const sdk_gx_state& st) {
        const bool hasAlpha = st.pixelFmt == GX_PF_RGBA6_Z24;
        written = (st.colorUpdate ? 0xFFFFFF00u : 0u) | (hasAlpha && st.alphaUpdate ? 0xFFu : 0u);
        keep = hasAlpha ? 0xFCFCFCFCu : ~0u;
        repeat = hasAlpha ? 0x03030303u : 0u;
        fill = hasAlpha ? 0u : 0xFFu;
    }
    GX_PIXEL_INLINE u32 Merge(u32 out, u32 old) const {
        const u32 v = (out & written) | (old & ~written);
        return (v & keep) | ((v >> 6) & repeat) | fill;
    }
};

GX_PIXEL_INLINE void WritePixel(const sdk_gx_state& st, u32& dst, Rgba s) {
    Rgba d = {int(dst >> 24), int((dst >> 16) & 255), int((dst >> 8) & 255), int(dst & 255)};
    Rgba o = s;
    if (st.blendMode == GX_BM_BLEND) {
        int* out[4] = {&o.r, &o.g, &o.b, &o.a};
        const int sv[4] = {s.r, s.g, s.b, s.a}, dv[4] = {d.r, d.g, d.b, d.a};
        const BlendFactor& fs = kBlendFactors[st.blendSrc > 7 ? 7 : st.blendSrc];
        const BlendFactor& fd = kBlendFactors[st.blendDst > 7 ? 7 : st.blendDst];
        for (int c = 0; c < 4; ++c) {
            const int sf = Factor(fs, dv[c], s.a, d.a);
            const int df = Factor(fd, sv[c], s.a, d.a);
            // Both products are at least 0: an unsigned division by 255 is a multiplication.
            const int v = int(u32(sv[c] * sf + dv[c] * df + 127) / 255u);
            *out[c] = v > 255 ? 255 : v;
        }
    } else if (st.blendMode == GX_BM_SUBTRACT) {
        o = Rgba{Clamp(d.r - s.r, 0, 255), Clamp(d.g - s.g, 0, 255), Clamp(d.b - s.b, 0, 255),
                 Clamp(d.a - s.a, 0, 255)};
    } else if (st.blendMode == GX_BM_LOGIC) {
        o = Rgba{Logic(st.logicOp, u8(s.r), u8(d.r)), Logic(st.logicOp, u8(s.g), u8(d.g)),
                 Logic(st.logicOp, u8(s.b), u8(d.b)), Logic(st.logicOp, u8(s.a), u8(d.a))};
    }
    dst = EfbWrite(st).Merge(u32(o.r) << 24 | u32(o.g) << 16 | u32(o.b) << 8 | u32(o.a), dst);
}

// ---- Fog ----
// 2^-x for x >= 0 without the C library (its exponentials go through the x87 unit, slow under
// emulation): the whole part through the exponent bits, the fraction by a series good to 2e-5.
GX_PIXEL_INLINE f32 Exp2Neg(f32 x) {
    if (!(x > 0.0f))
        return 1.0f;
    if (!(x < 126.0f))
        return 0.0f;
    // The whole part i and f32(i) without conversions: x + 2^23 rounds x to an integer r in
    // the low mantissa bits, one less where r lies above x.
    const f32 t = x + 8388608.0f;
    u32 tBits;
    memcpy(&tBits, &t, sizeof(tBits));
    f32 whole = t - 8388608.0f;
    const bool over = whole > x;
    const int i = int(tBits - 0x4B000000u) - int(over);
    whole -= over ? 1.0f : 0.0f;
    const f32 y = (x - whole) * 0.693147181f; // 2^-f = e^-y
    const f32 e =
        1.0f +
        y * (-1.0f +
             y * (0.5f + y * (-1.0f / 6 + y * (1.0f / 24 + y * (-1.0f / 120 + y * (1.0f / 720))))));
    const u32 bits = u32(127 - i) << 23;
    f32 scale;
    memcpy(&scale, &bits, sizeof(scale));
    return e * scale;
}

// The fog of GXSetFog: the eye depth ze of a pixel from its depth z with the fog's near and far
// (ze = near far / (far - z (far - near))), z' = (ze - start) / (end - start), and the factor
// F = z' (linear), 1 - 2^(-8 z') (exponential) or 1 - 2^(-8 z'^2) (exponential squared), with
// z' taken from 0 on and F clamped to 0..1. The colour moves toward the fog colour by F.
struct Fog {
    bool on = false;
    u8 type = GX_FOG_NONE;
    bool step = false; // start == end: no fog before start, all fog from there
    f32 nearFar = 0, far = 0, farMinusNear = 0, start = 0, invRange = 0;
    int color[3] = {0, 0, 0};

    explicit Fog(const sdk_gx_state& st) {
        type = st.fogType;
        on = type == GX_FOG_LIN || type == GX_FOG_EXP || type == GX_FOG_EXP2;
        if (!on)
            return;
        nearFar = st.fogNear * st.fogFar;
        far = st.fogFar;
        farMinusNear = st.fogFar - st.fogNear;
        start = st.fogStart;
        step = st.fogEnd == st.fogStart;
        invRange = step ? 0.0f : 1.0f / (st.fogEnd - st.fogStart);
        color[0] = st.fogColor.r;
        color[1] = st.fogColor.g;
        color[2] = st.fogColor.b;
    }

    // zv is a 24-bit depth.
    GX_PIXEL_INLINE f32 Factor(u32 zv) const {
        // f32(zv) without a conversion: the float whose mantissa bits are zv's low 23 is
        // 2^23 + those bits, which is zv itself where its bit 23 is set.
        static const f32 kLess[2] = {8388608.0f, 0.0f};
        const u32 bits = 0x4B000000u | (zv & 0x7FFFFFu);
        f32 zf;
        memcpy(&zf, &bits, sizeof(zf));
        const f32 z = (zf - kLess[(zv >> 23) & 1]) * (1.0f / 16777215.0f);
        const f32 denom = far - z * farMinusNear;
        const f32 ze = denom > 0.0f ? nearFar / denom : 3.0e38f;
        const f32 zp = step ? (ze >= start ? 3.0e38f : 0.0f) : (ze - start) * invRange;
        if (!(zp > 0.0f))
            return 0.0f;
        f32 f = type == GX_FOG_LIN  ? zp
                : type == GX_FOG_EXP ? 1.0f - Exp2Neg(8.0f * zp)
                                     : 1.0f - Exp2Neg(8.0f * zp * zp);
        return f > 1.0f ? 1.0f : f;
    }

    // Clamp(RoundToInt(c + f (fog - c)), 0, 255) per channel, in floats: c + f (fog - c) lies
    // between c and the fog colour (0..255), so rounding is a truncation of it plus 0.5. As
    // that is computed in integers first from f22 = f in 2^-22 (truncated), t = c 2^22 +
    // f22 (fog - c) + 2^21 is within 2^-14 of the exact c + f (fog - c) + 0.5 (in 2^-22), and
    // the three float roundings within 2^-14 of it too: where t lies 2^-13 or more from a
    // whole number, its whole part is the float's result. Only the channels of a pixel where
    // one lies closer take the floats (their small integers as floats from a table: each
    // conversion costs a call under emulation).
    GX_PIXEL_INLINE Rgba Apply(Rgba c, f32 f, int f22) const {
        if (f <= 0.0f)
            return c;
        auto mix = [&](int v, int fogValue, bool& unsure) {
            const int t = (v << 22) + f22 * (fogValue - v) + (1 << 21);
            unsure |= u32((t & 0x3FFFFF) - 512) >= u32(0x400000 - 1024);
            return t >> 22;
        };
        bool unsure = false;
        const Rgba out = {mix(c.r, color[0], unsure), mix(c.g, color[1], unsure),
                          mix(c.b, color[2], unsure), c.a};
        if (__builtin_expect(!unsure, 1))
            return out;
        const f32* small = SmallFloats();
        auto mixFloat = [&](int v, int fogValue) {
            const int i = int(small[v] + f * small[fogValue - v] + 0.5f);
            return i < 0 ? 0 : i > 255 ? 255 : i;
        };
        return Rgba{mixFloat(c.r, color[0]), mixFloat(c.g, color[1]), mixFloat(c.b, color[2]),
                    c.a};
    }

    // f as Apply's f22 (f lies in 0..1).
    static int Fixed22(f32 f) { return int(f * 4194304.0f); }

    // Factor and Fixed22 of n depths, four at a time in vector registers: the same float
    // operations in the same order, with a selection where Factor branches (under the emulator
    // a vector operation costs about what its four scalar ones do, but it sets no flags and
    // ends no block); the last n % 4 one at a time.
    void Factors(const u32* zv, int n, f32* f, int* f22) const {
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
        const __m128 big = _mm_set1_ps(3.0e38f);
        auto select = [](__m128 mask, __m128 a, __m128 b) {
            return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
        };
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            __m128i zi;
            memcpy(&zi, zv + i, sizeof(zi));
            const __m128 z = _mm_mul_ps(_mm_cvtepi32_ps(zi), _mm_set1_ps(1.0f / 16777215.0f));
            const __m128 denom = _mm_sub_ps(_mm_set1_ps(far), _mm_mul_ps(z, _mm_set1_ps(farMinusNear)));
            const __m128 ze = select(_mm_cmpgt_ps(denom, zero),
                                     _mm_div_ps(_mm_set1_ps(nearFar), denom), big);
            const __m128 startV = _mm_set1_ps(start);
            const __m128 zp = step ? select(_mm_cmpge_ps(ze, startV), big, zero)
                                   : _mm_mul_ps(_mm_sub_ps(ze, startV), _mm_set1_ps(invRange));
            __m128 r = zp;
            if (type != GX_FOG_LIN) {
                const __m128 x8 = _mm_mul_ps(_mm_set1_ps(8.0f), zp);
                const __m128 x = type == GX_FOG_EXP ? x8 : _mm_mul_ps(x8, zp);
                // Exp2Neg, its whole part by truncation (x >= 0 where it is used); at x = 0 the
                // series gives 1 exactly, as Exp2Neg's test of x > 0 does.
                const __m128i i32 = _mm_cvttps_epi32(x);
                const __m128 whole = _mm_cvtepi32_ps(i32);
                const __m128 y = _mm_mul_ps(_mm_sub_ps(x, whole), _mm_set1_ps(0.693147181f));
                __m128 e = _mm_add_ps(_mm_set1_ps(-1.0f / 120),
                                      _mm_mul_ps(y, _mm_set1_ps(1.0f / 720)));
                e = _mm_add_ps(_mm_set1_ps(1.0f / 24), _mm_mul_ps(y, e));
                e = _mm_add_ps(_mm_set1_ps(-1.0f / 6), _mm_mul_ps(y, e));
                e = _mm_add_ps(_mm_set1_ps(0.5f), _mm_mul_ps(y, e));
                e = _mm_add_ps(_mm_set1_ps(-1.0f), _mm_mul_ps(y, e));
                e = _mm_add_ps(one, _mm_mul_ps(y, e));
                const __m128i scale =
                    _mm_slli_epi32(_mm_sub_epi32(_mm_set1_epi32(127), i32), 23);
                __m128 p = _mm_mul_ps(e, _mm_castsi128_ps(scale));
                p = select(_mm_cmplt_ps(x, _mm_set1_ps(126.0f)), p, zero);
                r = _mm_sub_ps(one, p);
            }
            r = select(_mm_cmpgt_ps(r, one), one, r);
            r = _mm_and_ps(_mm_cmpgt_ps(zp, zero), r);
            const __m128i r22 = _mm_cvttps_epi32(_mm_mul_ps(r, _mm_set1_ps(4194304.0f)));
            memcpy(f + i, &r, sizeof(r));
            memcpy(f22 + i, &r22, sizeof(r22));
        }
        for (; i < n; ++i) {
            f[i] = Factor(zv[i]);
            f22[i] = Fixed22(f[i]);
        }
    }

    // f32(i) for i from -255 to 255, at [i].
    static const f32* SmallFloats() {
        static const struct Table {
            f32 v[511];
            Table() {
                for (int i = -255; i <= 255; ++i)
                    v[i + 255] = f32(i);
            }
        } table;
        return table.v + 255;
    }
};

// The rows of the EFB one fill covers: every row, or one band of an interleaved split (blocks
// of 1 << kBandShift rows dealt out in turn), so that threads filling different bands never
// touch the same pixel and every pixel still sees the primitives of a draw in their order.
constexpr int kBandShift = 3;
constexpr int kTevRowCount = 17;
struct Band {
    int index = 0, count = 1;
    Counters counters = {}; // pixels and texels of this band
    // The TEV inputs by selector (see Raster::TevStage): constant rows set once per draw, the
    // registers the stages write reset at every pixel.
    int tev[kTevRowCount][3];
    u32 fogDepth = ~0u; // the depth whose fog factor is fogFactor (none: depths are 24-bit)
    f32 fogFactor = 0;
    int fogFixed = 0; // fogFactor in 2^-22
    bool Has(int y) const { return count == 1 || (y >> kBandShift) % count == index; }
};

// A value over a triangle as a plane on the screen: its value at the first corner and its rate
// of change per pixel along x and y, in the fixed-point units it is stepped in.
struct Plane {
    f64 v, dx, dy;
};

// What a row of a fixed-point triangle steps, in this order: depth (0 throughout without
// depth), 1/w, the colours not known for the whole triangle, then per coordinate s, t and
// (when it has one) its own divisor. Set up once per triangle.
struct FixedSpan {
    u8 fixed = 0;        // colour channels known for the whole triangle (bit c), as known[c]
    Rgba known[2] = {};
    int nclr = 0;        // colours stepped: channel x 4 + component of each
    u8 clrSlot[8];
    s8 channel = -1;     // the channel whose four components are the colours stepped, or -1
    bool useZ = false;
    enum { kMaxValues = 2 + 8 + 3 * 8 };
    int n = 0;
    int coordAt[8], divAt[8]; // a coordinate's s (t follows) and its divisor
    s64 step[kMaxValues];     // along x, per pixel
};

// A perspective triangle's values as planes in fixed point, so that a pixel needs only integer
// steps and divisions: each value over w (a numerator) and its divisor (1/w, or q/w for a
// projected coordinate) are linear on the screen. Depth is in 1/65536 of its 24-bit unit, a
// colour channel's quotient in 1/65536 of a level, a coordinate's in 1/2^shift of the texture;
// divisors carry 8 more fraction bits than they are divided by.
struct FixedPersp {
    bool ok = false;
    f64 x0 = 0, y0 = 0; // the first corner, where the planes are given
    FixedSpan span;
    Plane plane[FixedSpan::kMaxValues]; // the values stepped, in the span's order
    int ncoord = 0;
    struct Coord {
        u8 t;        // the generated coordinate
        bool ownDiv; // divided by its own q/w, else by 1/w
        int shift;
    } coord[8];
    s8 coordOf[8]; // a generated coordinate's index in coord, or -1
};

// A primitive set up for filling: a triangle's corners in fill order (front side clockwise) or
// a line's two ends, and the levels each TEV stage samples over it.
struct Prim {
    Out v[3];
    LevelPick picks[GX_MAX_TEVSTAGE];
    int bx0, bx1, by0, by1; // the pixels a triangle may cover
    f32 area;               // a triangle's doubled area (positive); 0 for a line
    bool affine;
    int fixed; // a perspective triangle's planes in Raster::fixeds when its values fit, or -1
    int quick; // the quick fill's table in Raster::quickLuts, or -1 (Raster::QuickSetUp)
};

// Below this many pixels of bounding boxes the queued draws are filled on the calling thread:
// handing them to the band threads would cost more than it saves.
constexpr u64 kParallelPixels = 8192;

// A draw set up at GXEnd and queued to be filled with the draws around it (FillDraws): it owns
// a copy of the state it was drawn with, and its samplers read levels decoded at set-up.
struct Raster {
    const sdk_gx_state st;
    Context& ctx;
    Sampler samplers[GX_MAX_TEXMAP];
    std::vector<Prim, HostAllocator<Prim>> prims; // set up on the calling thread
    std::vector<FixedPersp, HostAllocator<FixedPersp>> fixeds;
    bool samplesTexture = false; // some TEV stage samples a map that can be read
    int x0, y0, x1, y1; // scissor box within the EFB, inclusive-exclusive
    bool usesRas[2] = {false, false}; // colour channels some TEV stage reads
    const Fog fog;

    // The TEV stages as the pixel stage reads them: a table of inputs (rows by colour selector,
    // GX_CC_CPREV 0 ... GX_CC_ZERO 15, each with the three channels; a register's alpha row
    // holds it three times), and per stage the rows its selectors read.
    enum { kTexRow = 8, kRasRow = 10, kKonstRow = 14, kZeroRow = 15, kKonstAlphaRow = 16,
           kTevRows = kTevRowCount };
    struct TevStage {
        u8 color[4], alpha[4]; // rows of the inputs
        u8 colorReg, alphaReg; // registers written
        s8 ras;                // the colour channel read, or -1
        bool samples;          // a texture map that can be read, with its coordinates
        bool readsTex, readsRas, readsKonst; // rows the inputs read
        int kc, ka;
        TevOp colorOp, alphaOp;
        // For a single stage, whose inputs all lie in 0..255: the result is one input (copy) or
        // the product of two (as a modulation, lerp(0, b, c) scaled), else the general formula.
        u8 colorForm, alphaForm;
        u8 colorRows[2], alphaRows[2];
    };
    enum : u8 { kFormGeneral, kFormCopy, kFormProduct };
    // A single stage whose result channels each read the same channel of its texel (or the
    // colour channels all its alpha) and otherwise constants (see QuickSetUp).
    bool quickStage = false;
    bool quickAlphaColour = false; // its colour inputs read the texel's alpha, not its colour
    bool quickAlphaPasses = false; // the alpha compare passes every alpha
    struct QuickLut;
    std::vector<QuickLut, HostAllocator<QuickLut>> quickLuts; // the quick fill's, made at set-up
    bool alphaPasses[256]; // the alpha compare's result by alpha
    TevStage tevStages[GX_MAX_TEVSTAGE];
    int tevStart[kTevRows][3] = {};
    u8 lastColorReg = GX_TEVPREV, lastAlphaReg = GX_TEVPREV; // the registers of the result
    u8 writtenRows[8]; // the register rows some stage writes, reset at every pixel
    int nwritten = 0;

    Raster(const sdk_gx_state& s, Context& c) : st(s), ctx(c), fog(s) {
        // The alpha compare's table as the draw before made it, when its settings are those
        // (256 tests cost more than the rest of the set-up of a small draw).
        static struct {
            u8 key[5] = {};
            bool made = false;
            bool passes[256];
        } last;
        const u8 key[5] = {st.alphaComp0, st.alphaRef0, st.alphaOp, st.alphaComp1,
                           st.alphaRef1};
        if (!last.made || memcmp(last.key, key, sizeof(key)) != 0) {
            for (int a = 0; a < 256; ++a)
                last.passes[a] = AlphaTest(st, a);
            memcpy(last.key, key, sizeof(key));
            last.made = true;
        }
        memcpy(alphaPasses, last.passes, sizeof(alphaPasses));
        for (u32 i = 0; i < st.numTevStages; ++i) {
            const u8 chan = st.tev[i].chan;
            if (chan == GX_COLOR0A0 || chan == GX_COLOR0 || chan == GX_ALPHA0)
                usesRas[0] = true;
            else if (chan == GX_COLOR1A1 || chan == GX_COLOR1 || chan == GX_ALPHA1)
                usesRas[1] = true;
        }
        x0 = Clamp(int(st.scissor[0]), 0, kW);
        y0 = Clamp(int(st.scissor[1]), 0, kH);
        x1 = Clamp(int(st.scissor[0] + st.scissor[2]), 0, kW);
        y1 = Clamp(int(st.scissor[1] + st.scissor[3]), 0, kH);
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
        for (int r = 0; r < 4; ++r) {
            const GXColor& c = st.tevReg[r];
            tevStart[2 * r][0] = c.r, tevStart[2 * r][1] = c.g, tevStart[2 * r][2] = c.b;
            tevStart[2 * r + 1][0] = tevStart[2 * r + 1][1] = tevStart[2 * r + 1][2] = c.a;
        }
        for (int ch = 0; ch < 3; ++ch) {
            tevStart[12][ch] = 255;
            tevStart[13][ch] = 128;
        }
        static const u8 kAlphaRows[8] = {1, 3, 5, 7, kTexRow + 1, kRasRow + 1, kKonstAlphaRow,
                                         kZeroRow};
        for (u32 i = 0; i < st.numTevStages; ++i) {
            const sdk_gx_tev_stage& t = st.tev[i];
            TevStage& p = tevStages[i];
            for (int k = 0; k < 4; ++k) {
                p.color[k] = u8(t.colorIn[k] > 15 ? 15 : t.colorIn[k]);
                p.alpha[k] = kAlphaRows[t.alphaIn[k] > 7 ? 7 : t.alphaIn[k]];
            }
            p.colorReg = t.colorOp.reg & 3;
            p.alphaReg = t.alphaOp.reg & 3;
            p.ras = t.chan == GX_COLOR0A0 || t.chan == GX_COLOR0 || t.chan == GX_ALPHA0   ? 0
                    : t.chan == GX_COLOR1A1 || t.chan == GX_COLOR1 || t.chan == GX_ALPHA1 ? 1
                                                                                          : -1;
            p.samples = t.map < GX_MAX_TEXMAP && samplers[t.map].ok && t.coord < st.numTexGens;
            p.kc = KFraction(t.kcSel);
            p.ka = KFraction(t.kaSel);
            p.colorOp = TevOp(t.colorOp);
            p.alphaOp = TevOp(t.alphaOp);
            auto reads = [&](int lo, int hi) {
                for (int k = 0; k < 4; ++k)
                    if ((p.color[k] >= lo && p.color[k] <= hi) ||
                        (p.alpha[k] >= lo && p.alpha[k] <= hi))
                        return true;
                return false;
            };
            p.readsTex = reads(kTexRow, kTexRow + 1);
            p.readsRas = reads(kRasRow, kRasRow + 1);
            p.readsKonst = reads(kKonstRow, kKonstRow) || reads(kKonstAlphaRow, kKonstAlphaRow);
            auto form = [](const u8 in[4], const TevOp& op, u8 rows[2]) {
                const bool plain = op.sign == 1 && op.bias == 0 && !op.half && op.lo <= 0 &&
                                   op.hi >= 255;
                if (plain && op.shift == 0 && in[3] == kZeroRow && in[2] == kZeroRow) {
                    rows[0] = in[0]; // lerp(a, b, 0) = a
                    return kFormCopy;
                }
                if (plain && op.shift == 0 && in[3] == kZeroRow && in[2] == 12) {
                    rows[0] = in[1]; // lerp(a, b, 255) = b
                    return kFormCopy;
                }
                if (plain && op.hi == 255 && in[3] == kZeroRow && in[0] == kZeroRow) {
                    rows[0] = in[1];
                    rows[1] = in[2];
                    return kFormProduct;
                }
                return kFormGeneral;
            };
            p.colorForm = form(p.color, p.colorOp, p.colorRows);
            p.alphaForm = form(p.alpha, p.alphaOp, p.alphaRows);
            lastColorReg = p.colorReg;
            lastAlphaReg = p.alphaReg;
            for (const u8 row : {u8(2 * p.colorReg), u8(2 * p.alphaReg + 1)})
                if (std::find(writtenRows, writtenRows + nwritten, row) == writtenRows + nwritten)
                    writtenRows[nwritten++] = row;
        }
        // Colour inputs reading both the texel's colour and its alpha would need two texel
        // values at once.
        quickStage = st.numTevStages == 1 && tevStages[0].samples;
        bool readsTexColour = false;
        for (int k = 0; k < 4; ++k) {
            readsTexColour = readsTexColour || tevStages[0].color[k] == kTexRow;
            quickAlphaColour = quickAlphaColour || tevStages[0].color[k] == kTexRow + 1;
        }
        quickStage = quickStage && !(readsTexColour && quickAlphaColour);
        quickAlphaPasses = std::all_of(alphaPasses, alphaPasses + 256, [](bool p) { return p; });
    }

    // A vertex's coordinate pair t as it is sampled: over q when q is neither 0 nor 1.
    static void SampledCoord(const Out& o, u32 t, f32& sC, f32& tC) {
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
    void PickForTriangle(const Out& A, const Out& B, const Out& C, LevelPick* picks) {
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
    static void Decode(Sampler& s, const LevelPick& pick) {
        s.At(pick.level);
        if (pick.weight)
            s.At(pick.next);
    }

    // Along a line, the rate of change per pixel of its major axis.
    void PickForLine(const Out& A, const Out& B, f32 len, bool xMajor, LevelPick* picks) {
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

    // The pixel stage after rasterization: early or late depth, the TEV stages (texelOf
    // gives a stage's texel), alpha compare, fog, blending.
    template <class TexelOf>
    GX_PIXEL_INLINE void ShadeWith(Band& band, int px, int py, u32 zv, const Rgba ras[2], TexelOf texelOf) const {
        u32& depth = ctx.efbDepth[size_t(py) * kW + px];
        u32& color = ctx.efbColor[size_t(py) * kW + px];
        ++band.counters.pixels;
        if (st.zEnable && st.zCompBeforeTex) {
            if (!Compare(st.zFunc, zv, depth))
                return;
            if (st.zUpdate)
                depth = zv;
        }
        // The inputs by selector number as rows of a table of three channels, the registers
        // first (those the stages write set again per pixel), then the stage's texel,
        // rasterized colour and constants (written by each stage before it reads them).
        int(*in)[3] = band.tev;
        Rgba src;
        if (st.numTevStages == 1) {
            // One stage reads the registers as they start (it writes them only after), so they
            // need no resetting, and its result is the pixel's.
            StageInputs(in, 0, ras, texelOf);
            int out[4];
            CombineSingle(in, out);
            src = Rgba{out[0], out[1], out[2], out[3]};
        } else {
            src = TevStagesWith(in, ras, texelOf);
        }
        if (!alphaPasses[src.a])
            return;
        if (st.zEnable && !st.zCompBeforeTex) {
            if (!Compare(st.zFunc, zv, depth))
                return;
            if (st.zUpdate)
                depth = zv;
        }
        if (fog.on)
            src = Fogged(band, zv, src);
        WritePixel(st, color, src);
    }

    // A colour fogged at depth zv. Neighbouring pixels often share a depth (along the rows of
    // a level floor): the last factor is kept per band.
    GX_PIXEL_INLINE Rgba Fogged(Band& band, u32 zv, Rgba src) const {
        if (zv != band.fogDepth) {
            band.fogDepth = zv;
            band.fogFactor = fog.Factor(zv);
            band.fogFixed = Fog::Fixed22(band.fogFactor);
        }
        return fog.Apply(src, band.fogFactor, band.fogFixed);
    }

    // The single stage's colour and alpha from its table of inputs (the registers as they
    // start, its own rows written): one input, the product of two, or the general formula.
    GX_PIXEL_INLINE void CombineSingle(int (*in)[3], int out[4]) const {
        const TevStage& t = tevStages[0];
        if (t.colorForm == kFormCopy) {
            const int* a = in[t.colorRows[0]];
            out[0] = a[0], out[1] = a[1], out[2] = a[2];
        } else if (t.colorForm == kFormProduct) {
            const int *b = in[t.colorRows[0]], *c = in[t.colorRows[1]];
            for (int ch = 0; ch < 3; ++ch) {
                const int v = ((b[ch] * c[ch] + 127) / 255) << t.colorOp.shift;
                out[ch] = v > 255 ? 255 : v;
            }
        } else {
            const int *c0 = in[t.color[0]], *c1 = in[t.color[1]], *c2 = in[t.color[2]],
                      *c3 = in[t.color[3]];
            for (int ch = 0; ch < 3; ++ch)
                out[ch] = Clamp(CombineBy(c0[ch], c1[ch], c2[ch], c3[ch], t.colorOp), 0, 255);
        }
        if (t.alphaForm == kFormCopy) {
            out[3] = in[t.alphaRows[0]][0];
        } else if (t.alphaForm == kFormProduct) {
            const int v = ((in[t.alphaRows[0]][0] * in[t.alphaRows[1]][0] + 127) / 255)
                          << t.alphaOp.shift;
            out[3] = v > 255 ? 255 : v;
        } else {
            out[3] = Clamp(CombineBy(in[t.alpha[0]][0], in[t.alpha[1]][0], in[t.alpha[2]][0],
                                     in[t.alpha[3]][0], t.alphaOp),
                           0, 255);
        }
    }

    // Stage s's own rows of the table: its texel (sampled whenever it samples, so the texel
    // count holds), rasterized colour and constants, each written only when an input reads it.
    template <class TexelOf>
    GX_PIXEL_INLINE void StageInputs(int (*in)[3], u32 s, const Rgba ras[2], TexelOf texelOf) const {
        const TevStage& t = tevStages[s];
        Rgba tex = {0, 0, 0, 0};
        if (t.samples)
            tex = texelOf(st.tev[s]);
        if (t.readsTex) {
            in[kTexRow][0] = tex.r, in[kTexRow][1] = tex.g, in[kTexRow][2] = tex.b;
            in[kTexRow + 1][0] = in[kTexRow + 1][1] = in[kTexRow + 1][2] = tex.a;
        }
        if (t.readsRas) {
            const Rgba r = t.ras >= 0 ? ras[t.ras] : Rgba{0, 0, 0, 0};
            in[kRasRow][0] = r.r, in[kRasRow][1] = r.g, in[kRasRow][2] = r.b;
            in[kRasRow + 1][0] = in[kRasRow + 1][1] = in[kRasRow + 1][2] = r.a;
        }
        if (t.readsKonst) {
            in[kKonstRow][0] = in[kKonstRow][1] = in[kKonstRow][2] = t.kc;
            in[kKonstAlphaRow][0] = t.ka;
        }
    }

    // The TEV stages one after another over the table of inputs; the pixel's colour and alpha.
    template <class TexelOf>
    GX_PIXEL_INLINE Rgba TevStagesWith(int (*in)[3], const Rgba ras[2], TexelOf texelOf) const {
        for (int i = 0; i < nwritten; ++i) {
            const int* from = tevStart[writtenRows[i]];
            int* to = in[writtenRows[i]];
            to[0] = from[0], to[1] = from[1], to[2] = from[2];
        }
        for (u32 s = 0; s < st.numTevStages; ++s) {
            const TevStage& t = tevStages[s];
            StageInputs(in, s, ras, texelOf);
            const int *c0 = in[t.color[0]], *c1 = in[t.color[1]], *c2 = in[t.color[2]],
                      *c3 = in[t.color[3]];
            int out[3];
            for (int ch = 0; ch < 3; ++ch)
                out[ch] = CombineBy(c0[ch], c1[ch], c2[ch], c3[ch], t.colorOp);
            const int outA = CombineBy(in[t.alpha[0]][0], in[t.alpha[1]][0], in[t.alpha[2]][0],
                                       in[t.alpha[3]][0], t.alphaOp);
            int* cr = in[2 * t.colorReg];
            cr[0] = out[0], cr[1] = out[1], cr[2] = out[2];
            int* ar = in[2 * t.alphaReg + 1];
            ar[0] = ar[1] = ar[2] = outA;
        }
        const int* lc = in[2 * lastColorReg];
        return Rgba{Clamp(lc[0], 0, 255), Clamp(lc[1], 0, 255), Clamp(lc[2], 0, 255),
                    Clamp(in[2 * lastAlphaReg + 1][0], 0, 255)};
    }

    // A pixel of a perspective triangle: attributes divided by w, and 1/w, interpolated.
    // 'fixed' holds the colour channels known for the whole primitive (bit c for channel c,
    // its value in known[c]); their attributes are not read.
    void Shade(Band& band, const LevelPick* picks, int px, int py, f32 z, const f32 attr[],
               f32 invW, u8 fixed = 0, const Rgba* known = nullptr) const {
        const u32 zv = st.zEnable || fog.on ? RoundToDepth(z) : 0;
        const f32 w = invW > 0 ? 1.0f / invW : 0.0f;
        Rgba ras[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
        for (int c = 0; c < 2; ++c) {
            if (!usesRas[c])
                continue;
            if (fixed & (1u << c)) {
                ras[c] = known[c];
                continue;
            }
            const f32* a = attr + c * 4;
            const f32 k = w * 255.0f;
            ras[c] = Rgba{RoundToByte(a[0] * k), RoundToByte(a[1] * k), RoundToByte(a[2] * k),
                          RoundToByte(a[3] * k)};
        }
        ShadeWith(band, px, py, zv, ras, [&](const sdk_gx_tev_stage& t) {
            const f32* tc = attr + 8 + t.coord * 3;
            f32 q = tc[2] * w;
            f32 sC = tc[0] * w, tC = tc[1] * w;
            if (q != 0.0f && q != 1.0f) {
                sC /= q;
                tC /= q;
            }
            return SampleMip(samplers[t.map], picks[&t - st.tev],
                             [&](u32 size, int axis) {
                                 return FloorToInt((axis ? tC : sC) * f32(size) * 256.0f);
                             },
                             band.counters);
        });
    }

    static bool TopLeft(f32 px, f32 py, f32 qx, f32 qy) {
        f32 dy = qy - py, dx = qx - px;
        return (dy == 0 && dx > 0) || dy < 0;
    }

    // ready() completes the corners' colours and coordinates, which only a triangle that is
    // drawn needs.
    template <class Ready> void Triangle(const Out& a, const Out& b, const Out& c, Ready ready) {
        f32 area = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
        if (area == 0.0f || !std::isfinite(area))
            return;
        bool front = area > 0; // clockwise on the screen (y down)
        if (st.cullMode == GX_CULL_ALL || (st.cullMode == GX_CULL_BACK && !front) ||
            (st.cullMode == GX_CULL_FRONT && front))
            return;
        ++ctx.counters.triangles;
        const Out* v[3] = {&a, &b, &c};
        if (!front)
            std::swap(v[1], v[2]);
        area = std::fabs(area);
        f32 minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
        f32 minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
        int bx0 = std::max(x0, FloorToInt(minX)), bx1 = std::min(x1, FloorToInt(maxX) + 2);
        int by0 = std::max(y0, FloorToInt(minY)), by1 = std::min(y1, FloorToInt(maxY) + 2);
        if (bx0 >= bx1 || by0 >= by1)
            return;
        ready();
        Prim& p = prims.emplace_back();
        for (int i = 0; i < 3; ++i)
            p.v[i] = *v[i];
        if (samplesTexture)
            PickForTriangle(p.v[0], p.v[1], p.v[2], p.picks);
        p.bx0 = bx0, p.bx1 = bx1, p.by0 = by0, p.by1 = by1;
        p.area = area;
        p.affine = Affine(p.v[0], p.v[1], p.v[2]);
        p.fixed = -1;
        if (!p.affine && s_fixedPerspective) {
            FixedPersp& f = fixeds.emplace_back();
            SetUpFixed(p, f);
            if (f.ok)
                p.fixed = int(fixeds.size()) - 1;
            else
                fixeds.pop_back();
        }
        p.quick = QuickSetUp(p);
    }

    // The planes of a perspective triangle's values in fixed point; left not ok (the float
    // interpolation takes the triangle) where a value cannot be held to the precision it is
    // used at: 1/w or q/w varying by more than 2^22 over the triangle, a projected coordinate
    // whose q changes sign or is 0 at some corner only, coordinates too large for the texel
    // positions of the maps that sample them, colours out of range.
    void SetUpFixed(const Prim& p, FixedPersp& f) const {
        const Out* V[3] = {&p.v[0], &p.v[1], &p.v[2]};
        f.x0 = V[0]->x;
        f.y0 = V[0]->y;
        const f64 bx = f64(V[1]->x) - f.x0, by = f64(V[1]->y) - f.y0;
        const f64 cx = f64(V[2]->x) - f.x0, cy = f64(V[2]->y) - f.y0;
        const f64 det = bx * cy - cx * by;
        if (!(std::fabs(det) > 0))
            return;
        auto plane = [&](const f64 a[3], Plane& out) {
            out.v = a[0];
            out.dx = ((a[1] - a[0]) * cy - (a[2] - a[0]) * by) / det;
            out.dy = ((a[2] - a[0]) * bx - (a[1] - a[0]) * cx) / det;
            const f64 kLimit = 2.3e18; // stepped values stay within 64 bits
            return std::fabs(out.v) < kLimit && std::fabs(out.dx) < kLimit &&
                   std::fabs(out.dy) < kLimit;
        };
        // A divisor's corners scaled so the largest is 2^30 (2^38 with its fraction bits);
        // kScale gets the factor.
        auto divisor = [&](const f64 d[3], Plane& out, f64& kScale) {
            f64 hi = 0, lo = 1e300;
            for (int i = 0; i < 3; ++i) {
                if (!(d[i] >= 1e-30 && d[i] <= 1e30))
                    return false;
                hi = std::max(hi, d[i]);
                lo = std::min(lo, d[i]);
            }
            if (lo * 4194304.0 < hi)
                return false;
            kScale = 1073741824.0 / hi;
            const f64 a[3] = {d[0] * kScale * 256.0, d[1] * kScale * 256.0, d[2] * kScale * 256.0};
            return plane(a, out);
        };
        FixedSpan& span = f.span;
        for (int c = 0; c < 2; ++c)
            if (usesRas[c] && KnownChannel(p.v[0], p.v[1], p.v[2], c, span.known[c]))
                span.fixed |= u8(1u << c);
        int n = 0;
        span.useZ = st.zEnable || fog.on;
        f.plane[n++] = Plane{0, 0, 0};
        if (span.useZ) {
            f64 a[3];
            for (int i = 0; i < 3; ++i)
                a[i] = f64(Clampf(V[i]->z, 0.0f, 1.0f)) * 16777215.0 * 65536.0;
            if (!plane(a, f.plane[0]))
                return;
        }
        const f64 iw[3] = {V[0]->invW, V[1]->invW, V[2]->invW};
        f64 kI;
        if (!divisor(iw, f.plane[n++], kI))
            return;
        // A known channel's planes are not stepped, but must fit all the same.
        for (int c = 0; c < 2; ++c) {
            if (!usesRas[c])
                continue;
            const bool known = span.fixed & (1u << c);
            for (int k = 0; k < 4; ++k) {
                f64 a[3];
                for (int i = 0; i < 3; ++i) {
                    const f64 x = V[i]->clr[c][k];
                    if (!(std::fabs(x / iw[i]) <= 64.0))
                        return;
                    a[i] = x * kI * 255.0 * 65536.0;
                }
                Plane unused;
                if (!plane(a, known ? unused : f.plane[n]))
                    return;
                if (!known) {
                    span.clrSlot[span.nclr++] = u8(c * 4 + k);
                    ++n;
                }
            }
        }
        // The coordinates sampled, with the largest texture each is sampled from.
        int largest[8] = {};
        bool sampled[8] = {};
        for (u32 i = 0; i < st.numTevStages; ++i)
            if (tevStages[i].samples) {
                const u8 t = st.tev[i].coord;
                const sdk_gx_texmap& m = *samplers[st.tev[i].map].map;
                sampled[t] = true;
                largest[t] = std::max({largest[t], int(m.width), int(m.height)});
            }
        f.ncoord = 0;
        for (u32 t = 0; t < st.numTexGens; ++t) {
            f.coordOf[t] = -1;
            if (!sampled[t])
                continue;
            FixedPersp::Coord& co = f.coord[f.ncoord];
            co.t = u8(t);
            Plane q;
            f64 qw[3], sw[3], uw[3], d[3];
            int zeros = 0, negative = 0;
            for (int i = 0; i < 3; ++i) {
                qw[i] = V[i]->tex[t][2];
                sw[i] = V[i]->tex[t][0];
                uw[i] = V[i]->tex[t][1];
                zeros += qw[i] == 0;
                negative += qw[i] < 0;
            }
            const bool qIsInvW =
                V[0]->tex[t][2] == V[0]->invW && V[1]->tex[t][2] == V[1]->invW &&
                V[2]->tex[t][2] == V[2]->invW;
            f64 kD = kI;
            co.ownDiv = !qIsInvW && zeros == 0;
            if (co.ownDiv) {
                if (negative != 0 && negative != 3)
                    return;
                const f64 sign = negative ? -1.0 : 1.0;
                for (int i = 0; i < 3; ++i) {
                    qw[i] *= sign;
                    sw[i] *= sign;
                    uw[i] *= sign;
                }
                if (!divisor(qw, q, kD))
                    return;
                for (int i = 0; i < 3; ++i)
                    d[i] = qw[i];
            } else {
                if (!qIsInvW && zeros != 3)
                    return;
                for (int i = 0; i < 3; ++i)
                    d[i] = iw[i];
            }
            f64 most = 0;
            for (int i = 0; i < 3; ++i)
                most = std::max({most, std::fabs(sw[i] / d[i]), std::fabs(uw[i] / d[i])});
            if (!(most < 1e9))
                return;
            int shift = 30;
            while (shift > 0 && most * std::ldexp(1.0, shift) >= 536870912.0)
                --shift;
            int need = 8;
            while ((1 << (need - 8)) < largest[t])
                ++need;
            if (shift < need)
                return;
            co.shift = shift;
            const f64 k = kD * std::ldexp(1.0, shift);
            const f64 sa[3] = {sw[0] * k, sw[1] * k, sw[2] * k};
            const f64 ua[3] = {uw[0] * k, uw[1] * k, uw[2] * k};
            span.coordAt[f.ncoord] = n;
            if (!plane(sa, f.plane[n++]) || !plane(ua, f.plane[n++]))
                return;
            span.divAt[f.ncoord] = 1;
            if (co.ownDiv) {
                span.divAt[f.ncoord] = n;
                f.plane[n++] = q;
            }
            f.coordOf[t] = s8(f.ncoord++);
        }
        span.n = n;
        for (int j = 0; j < n; ++j)
            span.step[j] = ToFixed(f.plane[j].dx);
        bool inOrder = span.nclr == 4;
        for (int j = 0; j < span.nclr && inOrder; ++j)
            inOrder = span.clrSlot[j] == span.clrSlot[0] / 4 * 4 + j;
        span.channel = inOrder ? s8(span.clrSlot[0] / 4) : s8(-1);
        f.ok = true;
    }

    static void* operator new(size_t size) { return HostAllocator<u8>().allocate(size); }
    static void operator delete(void* p) { free(p); }

    // The pixels of the triangles' bounding boxes, and the host memory the draw holds.
    u64 Work() const {
        u64 work = 0;
        for (const Prim& p : prims)
            if (p.area > 0)
                work += u64(p.bx1 - p.bx0) * u64(p.by1 - p.by0);
        return work;
    }
    size_t Bytes() const {
        return sizeof(Raster) + prims.capacity() * sizeof(Prim) +
               fixeds.capacity() * sizeof(FixedPersp) + quickLuts.capacity() * sizeof(QuickLut);
    }

    // The primitives' pixels in one band's rows; the band counts its pixels and texels. A
    // triangle none of whose rows are the band's is passed over without its set-up.
    void FillBand(Band& band) const {
        memcpy(band.tev, tevStart, sizeof(band.tev));
        const auto meets = [&](const Prim& p) {
            if (band.count == 1)
                return true;
            const int b0 = p.by0 >> kBandShift, b1 = (p.by1 - 1) >> kBandShift;
            if (b1 - b0 + 1 >= band.count)
                return true;
            const int r0 = b0 % band.count, r1 = b1 % band.count;
            return r0 <= r1 ? band.index >= r0 && band.index <= r1
                            : band.index >= r0 || band.index <= r1;
        };
        for (const Prim& p : prims) {
            if (p.area > 0 && !meets(p))
                continue;
            if (p.area <= 0)
                FillLine(band, p);
            else if (p.affine)
                AffineTriangle(band, p);
            else if (p.fixed >= 0)
                FixedTriangle(band, p);
            else
                PerspectiveTriangle(band, p);
        }
    }

    // The three corners share 1/w (every orthographic draw), each generated coordinate has
    // one q, and the corners lie within 16384 pixels: values are then linear on the screen.
    bool Affine(const Out& A, const Out& B, const Out& C) const {
        if (!(A.invW == B.invW && B.invW == C.invW && A.invW > 0))
            return false;
        for (u32 t = 0; t < st.numTexGens; ++t)
            if (!(A.tex[t][2] == B.tex[t][2] && B.tex[t][2] == C.tex[t][2]))
                return false;
        for (const Out* o : {&A, &B, &C})
            if (!(std::fabs(o->x) < 16384.0f && std::fabs(o->y) < 16384.0f))
                return false;
        return true;
    }

    // A screen-space triangle's edges on the 1/16-pixel grid in integers (exact, the top-left
    // rule decided without rounding), and its values as planes in fixed point: colours x 255
    // and depth x 16777215 in 1/65536, coordinates in 1/2^32 of the texture.
    struct AffineEdges {
        enum { kClr = 0, kTex = 8, kZ = kTex + 16, kCount = kZ + 1 };
        s64 ex[3], ey[3], ec[3]; // edge i runs from corner i+1 to corner i+2, >= 0 inside
        bool tl[3];
        bool ok = false; // not collapsed on the grid
        bool used[kCount] = {};
        f64 ddx[kCount], ddy[kCount], dc[kCount];
        int live[kCount], nlive = 0; // the values in use, densely
        s64 step[kCount];            // per pixel along a row

        AffineEdges(const Raster& r, const Prim& prim) {
            const Out& A = prim.v[0];
            const Out* V[3] = {&prim.v[0], &prim.v[1], &prim.v[2]};
            s64 X[3], Y[3];
            for (int i = 0; i < 3; ++i) {
                X[i] = RoundToInt(V[i]->x * 16.0f);
                Y[i] = RoundToInt(V[i]->y * 16.0f);
            }
            for (int i = 0; i < 3; ++i) {
                const int p = (i + 1) % 3, q = (i + 2) % 3;
                ex[i] = -(Y[q] - Y[p]);
                ey[i] = X[q] - X[p];
                ec[i] = (Y[q] - Y[p]) * X[p] - (X[q] - X[p]) * Y[p];
                const s64 dy = Y[q] - Y[p], dx = X[q] - X[p];
                tl[i] = (dy == 0 && dx > 0) || dy < 0;
            }
            const s64 area2 = ex[0] * X[0] + ey[0] * Y[0] + ec[0];
            if (area2 <= 0)
                return; // collapsed on the grid
            ok = true;
            const f32 w = 1.0f / A.invW;
            const int ntex = int(r.st.numTexGens);
            f64 val[3][kCount];
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < 4; ++k)
                    used[kClr + c * 4 + k] = r.usesRas[c];
            for (int t = 0; t < ntex; ++t)
                used[kTex + t * 2] = used[kTex + t * 2 + 1] = true;
            used[kZ] = r.st.zEnable != 0 || r.fog.on;
            for (int i = 0; i < 3; ++i) {
                for (int k = 0; k < 8; ++k)
                    val[i][kClr + k] = f64(V[i]->clr[k / 4][k % 4] * w) * 255.0 * 65536.0;
                for (int t = 0; t < ntex; ++t) {
                    f64 sC = V[i]->tex[t][0] * w, tC = V[i]->tex[t][1] * w;
                    const f32 q = V[i]->tex[t][2] * w;
                    if (q != 0.0f && q != 1.0f) {
                        sC /= q;
                        tC /= q;
                    }
                    val[i][kTex + t * 2] = sC * 4294967296.0;
                    val[i][kTex + t * 2 + 1] = tC * 4294967296.0;
                }
                val[i][kZ] = f64(Clampf(V[i]->z, 0.0f, 1.0f)) * 16777215.0 * 65536.0;
            }
            // Per value: the step from one pixel to the next, and the value at a pixel centre.
            const f64 inv = 1.0 / f64(area2);
            for (int k = 0; k < kCount; ++k) {
                if (!used[k])
                    continue;
                ddx[k] = ddy[k] = dc[k] = 0;
                for (int i = 0; i < 3; ++i) {
                    ddx[k] += f64(ex[i]) * val[i][k];
                    ddy[k] += f64(ey[i]) * val[i][k];
                    dc[k] += f64(ec[i]) * val[i][k];
                }
                ddx[k] *= inv;
                ddy[k] *= inv;
                dc[k] *= inv;
            }
            for (int k = 0; k < kCount; ++k)
                if (used[k])
                    live[nlive++] = k;
            for (int j = 0; j < nlive; ++j)
                step[live[j]] = ToFixed(ddx[live[j]] * 16.0);
        }

        // The value k at the pixel centre (px, py) in 1/16 pixel.
        s64 At(int k, s64 px, s64 py) const { return ToFixed(ddx[k] * f64(px) + ddy[k] * f64(py) + dc[k]); }

        // Row y's pixels [x, runEnd) inside the triangle, and the values in use at x; false
        // where there are none. The pixels inside a row are one run (each edge is monotonic
        // along it).
        bool Row(const Prim& prim, int y, int& x, int& runEnd, s64 cur[kCount]) const {
            const int bx0 = prim.bx0, bx1 = prim.bx1;
            const s64 py = 16 * s64(y) + 8;
            // Columns where every edge can be non-negative, widened by a pixel each side.
            int xs = bx0, xe = bx1;
            bool none = false;
            for (int i = 0; i < 3; ++i) {
                const s64 rest = ey[i] * py + ec[i];
                if (ex[i] > 0) {
                    // 16x + 8 >= -rest / ex
                    const f64 at = (f64(-rest) / f64(ex[i]) - 8.0) / 16.0;
                    if (at > f64(xs))
                        xs = at > f64(bx1) ? bx1 : int(at);
                } else if (ex[i] < 0) {
                    const f64 at = (f64(-rest) / f64(ex[i]) - 8.0) / 16.0 + 2.0;
                    if (at < f64(xe))
                        xe = at < f64(bx0) ? bx0 : int(at);
                } else if (rest < 0) {
                    none = true;
                }
            }
            xs = std::max(bx0, xs - 1);
            if (none || xs >= xe)
                return false;
            const s64 px0 = 16 * s64(xs) + 8;
            s64 e[3];
            for (int i = 0; i < 3; ++i)
                e[i] = ex[i] * px0 + ey[i] * py + ec[i];
            for (int j = 0; j < nlive; ++j)
                cur[live[j]] = At(live[j], px0, py);
            // Step to the run's first pixel, then take its length from the edges that fall
            // along the row.
            auto inside = [&] {
                return e[0] >= 0 && e[1] >= 0 && e[2] >= 0 && (e[0] != 0 || tl[0]) &&
                       (e[1] != 0 || tl[1]) && (e[2] != 0 || tl[2]);
            };
            x = xs;
            for (; x < xe && !inside(); ++x) {
                for (int i = 0; i < 3; ++i)
                    e[i] += ex[i] * 16;
                for (int j = 0; j < nlive; ++j)
                    cur[live[j]] += step[live[j]];
            }
            if (x >= xe)
                return false;
            runEnd = xe;
            for (int i = 0; i < 3; ++i)
                if (ex[i] < 0) {
                    // e + 16 ex k must stay >= 0 (> 0 off a top-left edge).
                    const s64 room = tl[i] ? e[i] : e[i] - 1;
                    const s64 last = s64(x) + room / (-16 * ex[i]);
                    if (last + 1 < s64(runEnd))
                        runEnd = int(last + 1);
                }
            return true;
        }
    };

    // Colours, coordinates and depth stepped across each row of the integer edges in fixed
    // point. A triangle the quick fill takes goes there.
    void AffineTriangle(Band& band, const Prim& prim) const {
        const int by0 = prim.by0, by1 = prim.by1;
        const LevelPick* picks = prim.picks;
        const AffineEdges edges(*this, prim);
        if (!edges.ok)
            return;
        if (QuickAffine(band, prim, edges))
            return;
        enum { kClr = AffineEdges::kClr, kTex = AffineEdges::kTex, kZ = AffineEdges::kZ,
               kCount = AffineEdges::kCount };
        const bool* used = edges.used;
        const s64* step = edges.step;
        // Along the run only the values that change are stepped; a colour channel that does
        // not change along rows is converted once a row.
        int moving[kCount], nmoving = 0;
        for (int j = 0; j < edges.nlive; ++j)
            if (step[edges.live[j]] != 0)
                moving[nmoving++] = edges.live[j];
        bool rowColour[2] = {false, false};
        for (int c = 0; c < 2; ++c) {
            rowColour[c] = usesRas[c];
            for (int k = 0; k < 4; ++k)
                rowColour[c] = rowColour[c] && step[kClr + c * 4 + k] == 0;
        }
        s64 cur[kCount];
        auto toRas = [&](int c) { return AffineRas(cur + kClr + c * 4); };

        for (int y = by0; y < by1; ++y) {
            if (!band.Has(y))
                continue;
            int x, runEnd;
            if (!edges.Row(prim, y, x, runEnd, cur))
                continue;
            // Without textures a pixel's result depends only on its colours, its depth and what
            // the EFB holds there: a run of equal inputs (a flat fill) is shaded once.
            bool havePrevious = false;
            Rgba prevRas[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
            u32 prevZ = 0, prevColor = 0, prevDepth = 0, outColor = 0, outDepth = 0;
            Rgba rowRas[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
            for (int c = 0; c < 2; ++c)
                if (rowColour[c])
                    rowRas[c] = toRas(c);
            for (; x < runEnd; ++x) {
                {
                    Rgba ras[2] = {rowRas[0], rowRas[1]};
                    for (int c = 0; c < 2; ++c)
                        if (usesRas[c] && !rowColour[c])
                            ras[c] = toRas(c);
                    u32 zv = 0;
                    if (used[kZ]) {
                        const s64 z = (cur[kZ] + 32768) >> 16;
                        zv = u32(z < 0 ? 0 : z > 16777215 ? 16777215 : z);
                    }
                    u32& color = ctx.efbColor[size_t(y) * kW + x];
                    u32& depth = ctx.efbDepth[size_t(y) * kW + x];
                    if (!samplesTexture) {
                        auto same = [](const Rgba& p, const Rgba& q) {
                            return p.r == q.r && p.g == q.g && p.b == q.b && p.a == q.a;
                        };
                        if (havePrevious && zv == prevZ && color == prevColor &&
                            depth == prevDepth && same(ras[0], prevRas[0]) &&
                            same(ras[1], prevRas[1])) {
                            ++band.counters.pixels;
                            color = outColor;
                            depth = outDepth;
                        } else {
                            havePrevious = true;
                            prevRas[0] = ras[0];
                            prevRas[1] = ras[1];
                            prevZ = zv;
                            prevColor = color;
                            prevDepth = depth;
                            ShadeWith(band, x, y, zv, ras, [](const sdk_gx_tev_stage&) {
                                return Rgba{0, 0, 0, 0};
                            });
                            outColor = color;
                            outDepth = depth;
                        }
                    } else {
                        ShadeWith(band, x, y, zv, ras, [&](const sdk_gx_tev_stage& t) {
                            // Texel position x 256: coordinate x size / 2^24.
                            const s64 sC = cur[kTex + t.coord * 2];
                            const s64 tC = cur[kTex + t.coord * 2 + 1];
                            return SampleMip(samplers[t.map], picks[&t - st.tev],
                                             [&](u32 size, int axis) {
                                                 return TexelPosition(Scale(axis ? tC : sC, size));
                                             },
                                             band.counters);
                        });
                    }
                }
                for (int j = 0; j < nmoving; ++j)
                    cur[moving[j]] += step[moving[j]];
            }
        }
    }

    // A screen-space colour from its four values in 1/65536 of a level.
    static Rgba AffineRas(const s64* p) {
        auto ch = [](s64 v) { return Clamp(int((v + 32768) >> 16), 0, 255); };
        return Rgba{ch(p[0]), ch(p[1]), ch(p[2]), ch(p[3])};
    }

    // v / 2^32 x size x 256, rounded down, without overflowing 64 bits.
    static s64 Scale(s64 v, u32 size) {
        if (!(size & (size - 1))) // a power of two: the same floor as one shift
            return v >> (24 - __builtin_ctz(size));
        const s64 hi = v >> 24;               // in 1/256
        const s64 lo = v & 0xFFFFFF;          // the rest, in 1/2^32
        return hi * s64(size) + ((lo * s64(size)) >> 24);
    }

    // A vertex's attributes over w as Shade takes them: two colours, then the generated
    // texture coordinates. Returns their number.
    int Attributes(const Out& v, f32 attr[8 + 24]) const {
        memcpy(attr, v.clr, sizeof(f32) * 8);
        for (u32 t = 0; t < st.numTexGens; ++t)
            memcpy(attr + 8 + 3 * t, v.tex[t], sizeof(f32) * 3);
        return 8 + 3 * int(st.numTexGens);
    }

    // The attributes Shade reads: the colour channels in use and the coordinates of stages
    // that sample. Returns their number; the others are left as they are.
    // A coordinate whose q over w is 1/w at every corner (q = 1, as 2x4 matrices give)
    // interpolates to 1/w itself: those are in qIsInvW and not in idx.
    int UsedAttributes(int idx[8 + 24], u8 fixed, const bool qIsInvW[8]) const {
        int n = 0;
        for (int c = 0; c < 2; ++c)
            if (usesRas[c] && !(fixed & (1u << c)))
                for (int k = 0; k < 4; ++k)
                    idx[n++] = c * 4 + k;
        bool coord[8] = {};
        for (u32 s = 0; s < st.numTevStages; ++s)
            if (tevStages[s].samples)
                coord[st.tev[s].coord] = true;
        for (u32 t = 0; t < st.numTexGens; ++t)
            if (coord[t])
                for (int k = 0; k < (qIsInvW[t] ? 2 : 3); ++k)
                    idx[n++] = 8 + 3 * int(t) + k;
        return n;
    }

    // A perspective triangle's coverage from its edge functions in floats: each row is walked
    // only over the columns its edges can admit, found with a bound on the float rounding, and
    // the run of pixels that pass is found at its two ends.
    struct FloatEdges {
        // Edge i runs from p to q, opposite vertex i: (q.x - p.x)(y - p.y) - (q.y - p.y)(x - p.x),
        // its row part computed once a row (the same float value). Top-left edges own their
        // pixels.
        const Out* P[3];
        f32 dx[3], dy[3];
        bool tl[3];
        int bx0, bx1;
        f64 maxPx;

        explicit FloatEdges(const Prim& prim) : bx0(prim.bx0), bx1(prim.bx1) {
            const Out &A = prim.v[0], &B = prim.v[1], &C = prim.v[2];
            P[0] = &B, P[1] = &C, P[2] = &A;
            const Out* Q[3] = {&C, &A, &B};
            for (int i = 0; i < 3; ++i) {
                dx[i] = Q[i]->x - P[i]->x;
                dy[i] = Q[i]->y - P[i]->y;
            }
            tl[0] = TopLeft(B.x, B.y, C.x, C.y);
            tl[1] = TopLeft(C.x, C.y, A.x, A.y);
            tl[2] = TopLeft(A.x, A.y, B.x, B.y);
            maxPx = f64(bx1) + 1.0; // columns are never negative
        }

        // The pixels [xs, xe) of row y that the triangle covers, and the edges' row parts.
        void Span(int y, int& xs, int& xe, f32 row[3]) const {
            const f32 py = f32(y) + 0.5f;
            for (int i = 0; i < 3; ++i)
                row[i] = dx[i] * (py - P[i]->y);
            // e = row - dy (px - p.x) in floats is within err of the exact value, err a few
            // roundings of the terms' size: columns where the exact value is below -err cannot
            // pass, and the value is monotonic along the row.
            xs = bx0, xe = bx1;
            for (int i = 0; i < 3; ++i) {
                if (dy[i] == 0.0f)
                    continue;
                const f64 d = dy[i], r = row[i], px0 = P[i]->x;
                const f64 err = 4.0 * (1.0 / 16777216.0) *
                                    (std::fabs(d) * (maxPx + std::fabs(px0)) + std::fabs(r)) +
                                1e-30; // and what a product lost below the normal range
                // d (px - p.x) <= r + err.
                const f64 at = px0 + (r + err) / d - 0.5; // the limiting column, as x
                if (!std::isfinite(at))
                    continue;
                if (d > 0) {
                    if (at + 2.0 < f64(xe))
                        xe = at + 2.0 < f64(bx0) ? bx0 : int(at + 2.0);
                } else {
                    if (at - 1.0 > f64(xs))
                        xs = at - 1.0 > f64(bx1) ? bx1 : int(at - 1.0);
                }
            }
            // Rounding keeps each edge's float value monotonic along the row, so the pixels
            // that pass are one run: find its ends.
            auto passes = [&](int x) {
                const f32 px = f32(x) + 0.5f;
                const f32 e0 = row[0] - dy[0] * (px - P[0]->x);
                const f32 e1 = row[1] - dy[1] * (px - P[1]->x);
                const f32 e2 = row[2] - dy[2] * (px - P[2]->x);
                if (e0 < 0 || e1 < 0 || e2 < 0)
                    return false;
                return !((e0 == 0 && !tl[0]) || (e1 == 0 && !tl[1]) || (e2 == 0 && !tl[2]));
            };
            while (xs < xe && !passes(xs))
                ++xs;
            while (xe > xs && !passes(xe - 1))
                --xe;
        }
    };

    // A perspective triangle whose values would not fit the fixed-point planes: barycentric
    // weights from the edge functions in floats at every pixel, and the values that are read
    // interpolated from them.
    void PerspectiveTriangle(Band& band, const Prim& prim) const {
        const Out &A = prim.v[0], &B = prim.v[1], &C = prim.v[2];
        const int by0 = prim.by0, by1 = prim.by1;
        const f32 area = prim.area;
        const Out* v[3] = {&A, &B, &C};
        f32 attr[3][8 + 24];
        for (int i = 0; i < 3; ++i)
            Attributes(*v[i], attr[i]);
        u8 fixed = 0;
        Rgba known[2];
        for (int c = 0; c < 2; ++c)
            if (usesRas[c] && KnownChannel(A, B, C, c, known[c]))
                fixed |= u8(1u << c);
        bool qIsInvW[8] = {};
        int qSlots[8], nq = 0;
        for (u32 t = 0; t < st.numTexGens; ++t) {
            qIsInvW[t] = A.tex[t][2] == A.invW && B.tex[t][2] == B.invW && C.tex[t][2] == C.invW;
            if (qIsInvW[t])
                qSlots[nq++] = 8 + 3 * int(t) + 2;
        }
        int idx[8 + 24];
        const int nused = UsedAttributes(idx, fixed, qIsInvW);
        const FloatEdges edges(prim);
        const f32 inv = 1.0f / area;
        f32 pix[8 + 24];
        for (int y = by0; y < by1; ++y) {
            if (!band.Has(y))
                continue;
            int xs, xe;
            f32 row[3];
            edges.Span(y, xs, xe, row);
            const Out* const* P = edges.P;
            const f32* dy = edges.dy;
            f32 px = f32(xs) + 0.5f;
            for (int x = xs; x < xe; ++x, px += 1.0f) {
                const f32 e0 = row[0] - dy[0] * (px - P[0]->x);
                const f32 e1 = row[1] - dy[1] * (px - P[1]->x);
                const f32 e2 = row[2] - dy[2] * (px - P[2]->x);
                f32 l0 = e0 * inv, l1 = e1 * inv, l2 = e2 * inv;
                f32 z = l0 * A.z + l1 * B.z + l2 * C.z;
                f32 invW = l0 * A.invW + l1 * B.invW + l2 * C.invW;
                for (int j = 0; j < nused; ++j) {
                    const int k = idx[j];
                    pix[k] = l0 * attr[0][k] + l1 * attr[1][k] + l2 * attr[2][k];
                }
                for (int j = 0; j < nq; ++j)
                    pix[qSlots[j]] = invW;
                Shade(band, prim.picks, x, y, z, pix, invW, fixed, known);
            }
        }
    }

    // A perspective triangle from its fixed-point planes: the same coverage as in floats, and
    // per pixel integer steps along the row and one division per value read.
    void FixedTriangle(Band& band, const Prim& prim) const {
        const FixedPersp& f = fixeds[size_t(prim.fixed)];
        if (f.span.nclr == 0 && f.ncoord == 1 && !f.coord[0].ownDiv)
            FixedRowsOneCoord(band, prim, f.span);
        else
            FixedRowsGeneral(band, prim, f.span);
    }

    // Any perspective triangle with fixed-point planes: colours divided per pixel, each
    // coordinate by its own divisor. The usual vertex-coloured draws (one colour channel's
    // four components, untextured or with one coordinate over 1/w) take a fill with those
    // counts fixed, whose loops the compiler unrolls (each branch ends a block of translated
    // code under the emulator).
    void FixedRowsGeneral(Band& band, const Prim& prim, const FixedSpan& span) const {
        const FixedPersp& f = fixeds[size_t(prim.fixed)];
        const int channel = span.channel;
        if (channel >= 0 && f.ncoord == 0)
            FixedRows<4, 0>(band, prim, span, channel);
        else if (channel >= 0 && f.ncoord == 1 && !f.coord[0].ownDiv)
            FixedRows<4, 1>(band, prim, span, channel);
        else
            FixedRows<-1, -1>(band, prim, span, -1);
    }

    // The rows of FixedRowsGeneral, with kClr colour planes (those of 'channel' in order) and
    // kCoord coordinates over 1/w, or (-1) the counts of the span.
    //
    // A colour's level at a pixel is Clamp(floor((n + 32768 d) / (65536 d)), 0, 255) for its
    // numerator n and divisor d (what dividing and rounding the quotient's 1/65536 gives), so
    // the level L of the pixel before is the pixel's again exactly when
    // 0 <= n - (65536 L - 32768) d < 65536 d: a multiplication checks it, and only where a
    // level changes (or stays at a clamp) does the colour take the division.
    template <int kClr, int kCoord>
    void FixedRows(Band& band, const Prim& prim, const FixedSpan& span, int channel) const {
        const FixedPersp& f = fixeds[size_t(prim.fixed)];
        const FloatEdges edges(prim);
        const int nclr = kClr >= 0 ? kClr : span.nclr;
        const int ncoord = kCoord >= 0 ? kCoord : f.ncoord;
        const int n = kClr >= 0 ? 2 + kClr + 2 * kCoord : span.n;
        s64 cur[FixedSpan::kMaxValues];
        int pos[8][2]; // the coordinates' quotients at the pixel
        int lv[8] = {}, below[8]; // the colours' last levels, and 65536 level - 32768
        for (int j = 0; j < nclr; ++j)
            below[j] = -32768;
        Rgba base[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
        for (int c = 0; c < 2; ++c)
            if (span.fixed & (1u << c))
                base[c] = span.known[c];
        RowDepths depths;
        for (int y = prim.by0; y < prim.by1; ++y) {
            int xs, xe;
            if (!FixedRow(band, edges, f, span, n, y, xs, xe, cur))
                continue;
            RowDepth(cur[0], span.step[0], xe - xs, depths);
            for (int x = xs; x < xe; ++x) {
                const s64 w = cur[1];
                const u32 zv = depths.At(band, fog, x - xs);
                Rgba ras[2] = {base[0], base[1]};
                if (nclr) {
                    const int d = std::max(1, int(w >> 8));
                    const u64 range = u64(d) << 16;
                    u32 miss = 0;
                    for (int j = 0; j < nclr; ++j)
                        miss |= u32(u64(cur[2 + j] - s64(below[j]) * d) >= range) << j;
                    if (__builtin_expect(miss != 0, 0)) {
                        for (int j = 0; j < nclr; ++j) {
                            if (!(miss & (1u << j)))
                                continue;
                            const int q = DivFloor(cur[2 + j], d);
                            lv[j] = q >= 0 ? std::min(255, int((s64(q) + 32768) >> 16)) : 0;
                            below[j] = lv[j] * 65536 - 32768;
                        }
                    }
                    if (kClr == 4) {
                        ras[channel] = Rgba{lv[0], lv[1], lv[2], lv[3]};
                    } else {
                        for (int j = 0; j < nclr; ++j) {
                            const int slot = span.clrSlot[j];
                            int* c = &ras[slot / 4].r;
                            c[slot % 4] = lv[j];
                        }
                    }
                }
                for (int j = 0; j < ncoord; ++j) {
                    const int at = span.coordAt[j];
                    const int d = std::max(1, int(cur[span.divAt[j]] >> 8));
                    pos[j][0] = QuickDivFloor(cur[at], d);
                    pos[j][1] = QuickDivFloor(cur[at + 1], d);
                }
                ShadeWith(band, x, y, zv, ras, [&](const sdk_gx_tev_stage& t) {
                    const int j = f.coordOf[t.coord];
                    return SampleMip(samplers[t.map], prim.picks[&t - st.tev],
                                     CoordPosition(pos[j], f.coord[j].shift), band.counters);
                });
                for (int k = 1; k < n; ++k)
                    cur[k] += span.step[k];
            }
        }
    }

    // A row's depths from the depth plane's value z at its first pixel, stepped by dz, and with
    // fog the factors of each run of equal depths (a row across a wall facing the view has
    // one); At gives pixel i's depth and puts its factor where Fogged finds it.
    struct RowDepths {
        int run[kW];       // pixel i's run
        u32 zv[kW];        // the runs' depths
        f32 fog[kW];
        int fog22[kW];
        GX_PIXEL_INLINE u32 At(Band& band, const Fog& fogOf, int i) const {
            const int r = run[i];
            if (fogOf.on) {
                band.fogDepth = zv[r];
                band.fogFactor = fog[r];
                band.fogFixed = fog22[r];
            }
            return zv[r];
        }
    };
    GX_PIXEL_INLINE void RowDepth(s64 z, s64 dz, int n, RowDepths& out) const {
        int runs = 0;
        u32 last = ~0u; // no depth
        for (int i = 0; i < n; ++i, z += dz) {
            // Clamped to 0..2^24 - 1 by masks (a branch ends a translated block).
            const s64 zr = (z + 32768) >> 16;
            const u32 negative = u32(int(u64(zr) >> 32) >> 31);
            const u32 over = 0u - u32(zr > 16777215);
            const u32 zv = ((u32(u64(zr)) & ~over) | (16777215u & over)) & ~negative;
            out.zv[runs] = zv;
            runs += zv != last;
            out.run[i] = runs - 1;
            last = zv;
        }
        if (fog.on)
            fog.Factors(out.zv, runs, out.fog, out.fog22);
    }

    // Row y of a triangle on fixed-point planes, where this band holds it: the run [xs, xe) the
    // triangle covers and the first n stepped values at its first pixel. False where there is
    // nothing to fill.
    bool FixedRow(const Band& band, const FloatEdges& edges, const FixedPersp& f,
                  const FixedSpan& span, int n, int y, int& xs, int& xe, s64* cur) const {
        if (!band.Has(y))
            return false;
        f32 row[3];
        edges.Span(y, xs, xe, row);
        if (xs >= xe)
            return false;
        const f64 ox = f64(xs) + 0.5 - f.x0, oy = f64(y) + 0.5 - f.y0;
        cur[0] = 0;
        for (int k = span.useZ ? 0 : 1; k < n; ++k) {
            const Plane& p = f.plane[k];
            cur[k] = ToFixed(p.v + p.dx * ox + p.dy * oy);
        }
        return true;
    }

    // A coordinate's texel position at a pixel from its quotients q (in 1/2^shift of the
    // texture) for a level size texels wide or high. The set-up keeps shift >= 8 + log2 of
    // every size sampled, so a power of two is a right shift of the quotient.
    struct CoordPosition {
        const int* q;
        int shift;
        CoordPosition(const int* quotients, int s) : q(quotients), shift(s) {}
        GX_PIXEL_INLINE int operator()(u32 size, int axis) const {
            if (!(size & (size - 1))) {
                const int v = q[axis] >> (shift - 8 - __builtin_ctz(size));
                const int kMax = 1 << 30;
                return v < -kMax ? -kMax : v > kMax ? kMax : v;
            }
            return TexelPosition((s64(q[axis]) * s64(size * 256)) >> shift);
        }
    };

    // The usual perspective triangle: one coordinate over 1/w and no colour to divide, its
    // four values stepped without a loop.
    void FixedRowsOneCoord(Band& band, const Prim& prim, const FixedSpan& span) const {
        if (QuickFill(band, prim, span))
            return;
        const FixedPersp& f = fixeds[size_t(prim.fixed)];
        const FloatEdges edges(prim);
        Rgba ras[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
        if (span.fixed & 1)
            ras[0] = span.known[0];
        if (span.fixed & 2)
            ras[1] = span.known[1];
        const int shift = f.coord[0].shift;
        const s64 dw = span.step[1], ds = span.step[2], du = span.step[3];
        RowDepths depths;
        for (int y = prim.by0; y < prim.by1; ++y) {
            int xs, xe;
            s64 cur[4];
            if (!FixedRow(band, edges, f, span, 4, y, xs, xe, cur))
                continue;
            RowDepth(cur[0], span.step[0], xe - xs, depths);
            s64 w = cur[1], sv = cur[2], uv = cur[3];
            for (int x = xs; x < xe; ++x) {
                const u32 zv = depths.At(band, fog, x - xs);
                const int d = std::max(1, int(w >> 8));
                const int pos[2] = {QuickDivFloor(sv, d), QuickDivFloor(uv, d)};
                ShadeWith(band, x, y, zv, ras, [&](const sdk_gx_tev_stage& t) {
                    return SampleMip(samplers[t.map], prim.picks[&t - st.tev],
                                     CoordPosition(pos, shift), band.counters);
                });
                w += dw;
                sv += ds;
                uv += du;
            }
        }
    }

    // The quick fill of a triangle whose single stage reads one level (power-of-two sized,
    // clamped or repeated) and otherwise constants: the stage's result is looked up per channel
    // from the texel channel it reads (a table made at set-up, QuickSetUp), and depth and alpha
    // tests select the values written instead of branching (every branch is costly under the
    // emulator). Perspective triangles with one coordinate over 1/w (QuickFill) and
    // screen-space ones (QuickAffine) take it; the results are those of the pixel stage above.

    // At set-up: the table of a triangle the quick fill can take, shared by the draw's
    // triangles with the same known colours; -1 where the general stage fills it.
    int QuickSetUp(const Prim& p) {
        if (!s_quickFill || !quickStage || p.picks[0].weight)
            return -1;
        const Level& l = QuickLevel(p);
        const bool pot = !(l.w & (l.w - 1)) && !(l.h & (l.h - 1));
        if (!pot || !l.s.plain || !l.t.plain || !l.rgba)
            return -1;
        Rgba ras[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
        if (p.affine) {
            // A colour the same at the three corners (the fill checks that its planes are flat).
            const f32 w = 1.0f / p.v[0].invW;
            for (int c = 0; c < 2; ++c) {
                if (!usesRas[c])
                    continue;
                s64 at[4];
                for (int k = 0; k < 4; ++k) {
                    const f32 v = p.v[0].clr[c][k] * w;
                    if (!(v == p.v[1].clr[c][k] * w && v == p.v[2].clr[c][k] * w))
                        return -1;
                    at[k] = ToFixed(f64(v) * 255.0 * 65536.0);
                }
                ras[c] = AffineRas(at);
            }
        } else {
            if (p.fixed < 0)
                return -1;
            // The rows of FixedRowsOneCoord: no colour to divide.
            const FixedPersp& f = fixeds[size_t(p.fixed)];
            if (f.ncoord != 1 || f.coord[0].ownDiv || f.span.nclr != 0)
                return -1;
            for (int c = 0; c < 2; ++c)
                if (usesRas[c])
                    ras[c] = f.span.known[c];
        }
        for (size_t i = 0; i < quickLuts.size(); ++i)
            if (SameRas(quickLuts[i].ras[0], ras[0]) && SameRas(quickLuts[i].ras[1], ras[1]))
                return int(i);
        const u64 pixels = u64(p.bx1 - p.bx0) * u64(p.by1 - p.by0);
        if (pixels < kQuickPixels || quickLuts.size() >= kQuickLuts)
            return -1;
        // The stage over each texel value, with the primitive's known colours.
        QuickLut& lut = quickLuts.emplace_back();
        lut.ras[0] = ras[0];
        lut.ras[1] = ras[1];
        int in[kTevRows][3];
        memcpy(in, tevStart, sizeof(in));
        for (int v = 0; v < 256; ++v) {
            StageInputs(in, 0, ras, [v](const sdk_gx_tev_stage&) { return Rgba{v, v, v, v}; });
            int out[4];
            CombineSingle(in, out);
            for (int c = 0; c < 4; ++c)
                lut.v[c][v] = u8(out[c]);
        }
        lut.identity = true;
        for (int c = 0; c < 4; ++c)
            for (int v = 0; v < 256; ++v)
                lut.identity = lut.identity && lut.v[c][v] == v;
        return int(quickLuts.size()) - 1;
    }

    // Below this many pixels of its bounding box a triangle does not get a table of its own
    // (making one costs about as much as filling that many pixels the general way); it still
    // shares one made for another triangle of its draw.
    static constexpr u64 kQuickPixels = 256;
    static constexpr size_t kQuickLuts = 64; // tables a draw makes at most

    static bool SameRas(const Rgba& p, const Rgba& q) {
        return p.r == q.r && p.g == q.g && p.b == q.b && p.a == q.a;
    }

    const Level& QuickLevel(const Prim& p) const {
        return samplers[st.tev[0].map].Get(p.picks[0].level);
    }

    // A perspective triangle with one coordinate over 1/w and no colour to divide.
    bool QuickFill(Band& band, const Prim& prim, const FixedSpan& span) const {
        if (!s_quickFill || prim.quick < 0)
            return false;
        const QuickLut& lut = quickLuts[size_t(prim.quick)];
        for (int c = 0; c < 2; ++c)
            if (usesRas[c] && !SameRas(span.known[c], lut.ras[c]))
                return false;
        QuickPersp walk(*this, band, prim, span, QuickLevel(prim));
        QuickWith(band, prim, lut, walk);
        return true;
    }

    // A screen-space triangle whose colours are flat (the same value at every pixel).
    bool QuickAffine(Band& band, const Prim& prim, const AffineEdges& edges) const {
        if (!s_quickFill || prim.quick < 0)
            return false;
        const QuickLut& lut = quickLuts[size_t(prim.quick)];
        for (int c = 0; c < 2; ++c) {
            if (!usesRas[c])
                continue;
            s64 at[4];
            for (int k = 0; k < 4; ++k) {
                const int j = AffineEdges::kClr + c * 4 + k;
                if (edges.ddx[j] != 0.0 || edges.ddy[j] != 0.0)
                    return false;
                at[k] = edges.At(j, 0, 0); // every pixel's value, the planes being flat
            }
            if (!SameRas(AffineRas(at), lut.ras[c]))
                return false;
        }
        QuickScreen walk(*this, band, prim, edges, QuickLevel(prim));
        QuickWith(band, prim, lut, walk);
        return true;
    }

    // How a pixel goes into the frame: the texel as it is, the stage's result as it is,
    // multiplied into the frame, blended by the factors (kBlendFactors), or by WritePixel
    // (subtraction and logic operations).
    enum QuickWrite { kQuickCopy, kQuickPlain, kQuickMultiply, kQuickBlend, kQuickOther };

    // Multiplying into the frame: the source's factor the destination's colour, the
    // destination's zero.
    template <class Walk>
    void QuickWith(Band& band, const Prim& prim, const QuickLut& lut, Walk& walk) const {
        const Level& l = QuickLevel(prim);
        const bool blends = st.blendMode == GX_BM_BLEND || st.blendMode == GX_BM_SUBTRACT ||
                            st.blendMode == GX_BM_LOGIC;
        const bool multiplies = st.blendMode == GX_BM_BLEND && st.blendSrc == GX_BL_DSTCLR &&
                                st.blendDst == GX_BL_ZERO;
        // The texel itself, every alpha passing, no depth written and no fog (a sky).
        const bool copies = lut.identity && quickAlphaPasses && !quickAlphaColour &&
                            !(st.zEnable && st.zUpdate) && !fog.on;
        const QuickWrite write = !blends                       ? copies ? kQuickCopy : kQuickPlain
                                 : multiplies                  ? kQuickMultiply
                                 : st.blendMode == GX_BM_BLEND ? kQuickBlend
                                                               : kQuickOther;
        if (prim.picks[0].linear)
            QuickRowsBy<true>(write, band, prim, lut, l, walk);
        else
            QuickRowsBy<false>(write, band, prim, lut, l, walk);
    }

    template <bool kLinear, class Walk>
    void QuickRowsBy(QuickWrite write, Band& band, const Prim& prim, const QuickLut& lut,
                     const Level& l, Walk& walk) const {
        write == kQuickCopy       ? QuickRows<kLinear, kQuickCopy>(band, prim, lut, l, walk)
        : write == kQuickPlain    ? QuickRows<kLinear, kQuickPlain>(band, prim, lut, l, walk)
        : write == kQuickMultiply ? QuickRows<kLinear, kQuickMultiply>(band, prim, lut, l, walk)
        : write == kQuickBlend    ? QuickRows<kLinear, kQuickBlend>(band, prim, lut, l, walk)
                                  : QuickRows<kLinear, kQuickOther>(band, prim, lut, l, walk);
    }

    // WrapBy for a plain rule, with conditional moves only.
    static GX_PIXEL_INLINE int QuickWrap(int i, int mask, int last) {
        int m = i & mask;
        m = m > last ? last : m;
        return m < 0 ? 0 : m;
    }

    // DivFloor with its saturation selected by masks rather than branched to (the compiler
    // would branch round the division).
    static GX_PIXEL_INLINE int QuickDivFloor(s64 n, int d) {
        const int high = int(n >> 31);
        const u32 fits = 0u - u32(u32(high + d) < 2 * u32(d));
        const u32 lo = u32(u64(n)) & fits, hi = u32(u64(n) >> 32) & fits;
        int q, r;
#if defined(__i386__)
        __asm__("idivl %4" : "=a"(q), "=d"(r) : "a"(lo), "d"(hi), "rm"(d) : "cc");
#else
        const s64 safe = s64(u64(hi) << 32 | lo);
        q = int(safe / d), r = int(safe % d);
#endif
        const u32 saturated = 0x7FFFFFFFu + (u32(high >> 31) & 2u); // +/-(2^31 - 1)
        return int((u32(q + (r >> 31)) & fits) | (saturated & ~fits));
    }

    static GX_PIXEL_INLINE int QuickClampPosition(int v) {
        const int kMax = 1 << 30;
        v = v > kMax ? kMax : v;
        return v < -kMax ? -kMax : v;
    }

    // The rows of a perspective triangle on its fixed-point planes: per pixel its depth (in
    // 1/65536) and texel position (in 1/256 of a texel of the level), then the next pixel's.
    struct QuickPersp {
        const Raster& r;
        const Band& band;
        const FixedPersp& f;
        const FloatEdges edges;
        const FixedSpan& span;
        int sx, sy;
        s64 dz, dw, ds, du, z = 0, w = 0, sv = 0, uv = 0;
        QuickPersp(const Raster& raster, const Band& b, const Prim& prim, const FixedSpan& sp,
                   const Level& l)
            : r(raster), band(b), f(raster.fixeds[size_t(prim.fixed)]), edges(prim), span(sp) {
            const int shift = f.coord[0].shift;
            sx = shift - 8 - __builtin_ctz(l.w);
            sy = shift - 8 - __builtin_ctz(l.h);
            dz = span.step[0], dw = span.step[1], ds = span.step[2], du = span.step[3];
        }
        bool Row(int y, int& xs, int& xe) {
            s64 cur[4];
            if (!r.FixedRow(band, edges, f, span, 4, y, xs, xe, cur))
                return false;
            z = cur[0], w = cur[1], sv = cur[2], uv = cur[3];
            return true;
        }
        GX_PIXEL_INLINE void Pixel(s64& depth, int& fx, int& fy) {
            depth = z; // without depth the plane is 0 throughout
            const int d = std::max(1, int(w >> 8));
            fx = QuickClampPosition(QuickDivFloor(sv, d) >> sx);
            fy = QuickClampPosition(QuickDivFloor(uv, d) >> sy);
            z += dz;
            w += dw;
            sv += ds;
            uv += du;
        }
    };

    // The rows of a screen-space triangle on its integer edges, the same per pixel.
    struct QuickScreen {
        const Prim& prim;
        const Band& band;
        const AffineEdges& edges;
        int coord, sx, sy;
        s64 dz = 0, ds, du, z = 0, sv = 0, uv = 0;
        QuickScreen(const Raster& r, const Band& b, const Prim& p, const AffineEdges& e,
                    const Level& l)
            : prim(p), band(b), edges(e) {
            coord = AffineEdges::kTex + r.st.tev[0].coord * 2;
            sx = 24 - __builtin_ctz(l.w);
            sy = 24 - __builtin_ctz(l.h);
            if (edges.used[AffineEdges::kZ])
                dz = edges.step[AffineEdges::kZ];
            ds = edges.step[coord];
            du = edges.step[coord + 1];
        }
        bool Row(int y, int& xs, int& xe) {
            if (!band.Has(y))
                return false;
            s64 cur[AffineEdges::kCount];
            if (!edges.Row(prim, y, xs, xe, cur))
                return false;
            z = edges.used[AffineEdges::kZ] ? cur[AffineEdges::kZ] : 0;
            sv = cur[coord];
            uv = cur[coord + 1];
            return true;
        }
        // Texel positions as the general stage's: coordinate x size / 2^24, cut to +/-2^30
        // (in 32-bit selections: each 64-bit comparison would branch).
        static GX_PIXEL_INLINE int Position(s64 v, int shift) {
            const u64 p = u64(v >> shift);
            const int hi = int(p >> 32), lo = int(u32(p));
            const u32 fits = 0u - u32(hi == (lo >> 31)); // p fits in 32 bits
            const int kMax = 1 << 30;
            const int saturated = kMax ^ (hi >> 31 & (kMax ^ -kMax));
            return QuickClampPosition(int((u32(lo) & fits) | (u32(saturated) & ~fits)));
        }
        GX_PIXEL_INLINE void Pixel(s64& depth, int& fx, int& fy) {
            depth = z;
            fx = Position(sv, sx);
            fy = Position(uv, sy);
            z += dz;
            sv += ds;
            uv += du;
        }
    };

    struct QuickLut {
        Rgba ras[2];  // the known colours it was made with
        u8 v[4][256]; // result channel by the value of the texel channel it reads
        bool identity; // every channel its texel's
    };


    template <bool kLinear, QuickWrite kWrite, class Walk>
    void QuickRows(Band& band, const Prim& prim, const QuickLut& lut, const Level& l,
                   Walk& walk) const {
        const int sMask = l.s.mask, sLast = l.s.last, tMask = l.t.mask, tLast = l.t.last;
        const u8* texels = l.rgba;
        const size_t pitch = size_t(l.w) * 4;
        const u8 *lr = lut.v[0], *lg = lut.v[1], *lb = lut.v[2], *la = lut.v[3];
        // The texel channels the result's colour channels read: their own, or all alpha.
        const int alphaColour = quickAlphaColour ? -1 : 0;
        // Depth: the compare's bits (always without a depth test), the depth written where the
        // test passed (early) or where both tests did (late), and texels counted as the pixel
        // stage counts them (not after an early depth test fails).
        const u32 zfunc = st.zEnable && st.zFunc <= GX_ALWAYS ? u32(st.zFunc) : u32(GX_ALWAYS);
        const bool early = st.zEnable && st.zCompBeforeTex;
        const u32 late = early ? 0u : 1u;
        const u32 zWrites = st.zEnable && st.zUpdate ? 1u : 0u;
        const EfbWrite efb(st);
        // A blend factor is k + other x o + sa x s + da x d: the part of the alphas is the
        // same for the three colour channels.
        const BlendFactor& fs = kBlendFactors[st.blendSrc > 7 ? 7 : st.blendSrc];
        const BlendFactor& fd = kBlendFactors[st.blendDst > 7 ? 7 : st.blendDst];
        u32 pixels = 0, texelCount = 0;
        RowDepths depths;
        for (int y = prim.by0; y < prim.by1; ++y) {
            int xs, xe;
            if (!walk.Row(y, xs, xe))
                continue;
            u32* colorRow = &ctx.efbColor[size_t(y) * kW];
            u32* depthRow = &ctx.efbDepth[size_t(y) * kW];
            pixels += u32(xe - xs);
            // With fog, a row of more than one depth takes its depths and their factors at
            // once (see RowDepth); in a row of one (along a level floor, its ends' depth, as
            // depths are monotonic along it) Fogged keeps the one factor.
            bool rowFog = false;
            if (fog.on) {
                auto depthOf = [](s64 z) {
                    const s64 zr = (z + 32768) >> 16;
                    return zr < 0 ? 0 : zr > 16777215 ? 16777215 : zr;
                };
                rowFog = depthOf(walk.z) != depthOf(walk.z + walk.dz * (xe - xs - 1));
                if (rowFog)
                    RowDepth(walk.z, walk.dz, xe - xs, depths);
            }
            for (int x = xs; x < xe; ++x) {
                s64 z;
                int fx, fy;
                walk.Pixel(z, fx, fy);
                const s64 zr = (z + 32768) >> 16;
                const u32 negative = u32(int(u64(zr) >> 32) >> 31);
                const u32 over = 0u - u32(zr > 16777215);
                const u32 zv = ((u32(u64(zr)) & ~over) | (16777215u & over)) & ~negative;
                const u32 oldDepth = depthRow[x];
                const u32 zPass = (zfunc >> (u32(zv >= oldDepth) + u32(zv > oldDepth))) & 1u;
                int t[4];
                if (kLinear) {
                    const int fxi = fx - 128, fyi = fy - 128;
                    const int x0 = fxi >> 8, y0 = fyi >> 8, ax = fxi & 255, ay = fyi & 255;
                    const int xa = QuickWrap(x0, sMask, sLast), xb = QuickWrap(x0 + 1, sMask, sLast);
                    const u8* rowA = texels + size_t(QuickWrap(y0, tMask, tLast)) * pitch;
                    const u8* rowB = texels + size_t(QuickWrap(y0 + 1, tMask, tLast)) * pitch;
                    u32 w0, w1, w2, w3;
                    memcpy(&w0, rowA + xa * 4, 4);
                    memcpy(&w1, rowA + xb * 4, 4);
                    memcpy(&w2, rowB + xa * 4, 4);
                    memcpy(&w3, rowB + xb * 4, 4);
                    // Two channels at a time in 16-bit lanes across (each lane stays below
                    // 2^16), then each channel down.
                    const u32 bx = u32(256 - ax), ux = u32(ax);
                    const u32 by = u32(256 - ay), uy = u32(ay);
                    const u32 m = 0x00FF00FFu;
                    const u32 topRB = (w0 & m) * bx + (w1 & m) * ux;
                    const u32 topGA = ((w0 >> 8) & m) * bx + ((w1 >> 8) & m) * ux;
                    const u32 botRB = (w2 & m) * bx + (w3 & m) * ux;
                    const u32 botGA = ((w2 >> 8) & m) * bx + ((w3 >> 8) & m) * ux;
                    auto down = [&](u32 top, u32 bottom) {
                        return int((top * by + bottom * uy + 32768u) >> 16);
                    };
                    t[0] = down(topRB & 0xFFFFu, botRB & 0xFFFFu);
                    t[2] = down(topRB >> 16, botRB >> 16);
                    t[1] = down(topGA & 0xFFFFu, botGA & 0xFFFFu);
                    t[3] = down(topGA >> 16, botGA >> 16);
                } else {
                    const int xc = QuickWrap(fx >> 8, sMask, sLast);
                    const int yc = QuickWrap(fy >> 8, tMask, tLast);
                    u32 w0;
                    memcpy(&w0, texels + size_t(yc) * pitch + size_t(xc) * 4, 4);
                    t[0] = int(w0 & 255), t[1] = int((w0 >> 8) & 255);
                    t[2] = int((w0 >> 16) & 255), t[3] = int(w0 >> 24);
                }
                texelCount += (zPass | late) * (kLinear ? 4u : 1u);
                if (kWrite == kQuickCopy) {
                    const u32 packed = u32(t[0]) << 24 | u32(t[1]) << 16 | u32(t[2]) << 8 | u32(t[3]);
                    u32& color = colorRow[x];
                    const u32 old = color;
                    color = old ^ ((old ^ efb.Merge(packed, old)) & (0u - zPass));
                    continue;
                }
                const u32 a = la[t[3]];
                const u32 pass = zPass & u32(alphaPasses[a]);
                // Selected by masks rather than branches.
                const u32 depthMask = 0u - ((early ? zPass : pass) & zWrites);
                depthRow[x] = oldDepth ^ ((oldDepth ^ zv) & depthMask);
                const u32 r = lr[t[0] ^ ((t[0] ^ t[3]) & alphaColour)];
                const u32 g = lg[t[1] ^ ((t[1] ^ t[3]) & alphaColour)];
                const u32 b = lb[t[2] ^ ((t[2] ^ t[3]) & alphaColour)];
                u32& color = colorRow[x];
                if (kWrite != kQuickOther) {
                    u32 packed = r << 24 | g << 16 | b << 8 | a;
                    if (fog.on) {
                        // (A pixel that fails still fogs: the factor depends on its depth alone.)
                        if (rowFog)
                            depths.At(band, fog, x - xs); // the factor where Fogged finds it
                        const Rgba c = Fogged(band, zv, Rgba{int(r), int(g), int(b), int(a)});
                        packed = u32(c.r) << 24 | u32(c.g) << 16 | u32(c.b) << 8 | a;
                    }
                    const u32 old = color;
                    if (kWrite == kQuickMultiply) {
                        // Each channel (s d + 127) / 255, as the general blend gives it.
                        auto mul = [&](int at) {
                            const u32 v = ((packed >> at) & 255u) * ((old >> at) & 255u) + 127u;
                            return (v / 255u) << at;
                        };
                        packed = mul(24) | mul(16) | mul(8) | mul(0);
                    }
                    if (kWrite == kQuickBlend) {
                        // Each channel (s sf + d df + 127) / 255, at most 255, as WritePixel.
                        const int sa = int(packed & 255u), da = int(old & 255u);
                        const int sAlphas = fs.k + fs.s * sa + fs.d * da;
                        const int dAlphas = fd.k + fd.s * sa + fd.d * da;
                        auto mix = [&](int at) {
                            const int sv = int((packed >> at) & 255u), dv = int((old >> at) & 255u);
                            const int sf = sAlphas + fs.o * dv, df = dAlphas + fd.o * sv;
                            const u32 v = u32(sv * sf + dv * df + 127) / 255u;
                            return ((v | (0u - u32(v > 255u))) & 255u) << at;
                        };
                        packed = mix(24) | mix(16) | mix(8) | mix(0);
                    }
                    const u32 out = efb.Merge(packed, old);
                    color = old ^ ((old ^ out) & (0u - pass));
                } else if (pass) {
                    Rgba src{int(r), int(g), int(b), int(a)};
                    if (fog.on) {
                        if (rowFog)
                            depths.At(band, fog, x - xs);
                        src = Fogged(band, zv, src);
                    }
                    WritePixel(st, color, src);
                }
            }
        }
        band.counters.pixels += pixels;
        band.counters.texels += texelCount;
    }

    // Whether colour channel c comes out the same at every pixel of a perspective triangle,
    // and as what. A pixel's value is sum(l_i clr_i) / sum(l_i invW_i) x 255 with weights
    // l_i >= 0, so it lies between the corners' clr_i / invW_i, give or take the float
    // rounding of a dozen operations (well under 1e-5 of the value while the corners' values
    // stay in the normal range); when the whole interval rounds to one byte, that byte is the
    // pixel's.
    static bool KnownChannel(const Out& A, const Out& B, const Out& C, int c, Rgba& value) {
        const Out* v[3] = {&A, &B, &C};
        for (const Out* o : v)
            if (!(o->invW >= 1e-15f && o->invW <= 1e15f))
                return false;
        int out[4];
        for (int k = 0; k < 4; ++k) {
            f64 lo = 0, hi = 0;
            for (int i = 0; i < 3; ++i) {
                const f32 x = v[i]->clr[c][k];
                if (x != 0.0f && !(std::fabs(x) >= 1e-25f && std::fabs(x) <= 1e25f))
                    return false;
                const f64 ratio = f64(x) / f64(v[i]->invW) * 255.0;
                lo = i == 0 || ratio < lo ? ratio : lo;
                hi = i == 0 || ratio > hi ? ratio : hi;
            }
            lo -= 1e-5 * std::fabs(lo) + 1e-5;
            hi += 1e-5 * std::fabs(hi) + 1e-5;
            auto byte = [](f64 u) {
                const f64 y = u + 0.5;
                return y >= 0.0 ? (y < 256.0 ? int(y) : 255) : 0;
            };
            out[k] = byte(lo);
            if (byte(hi) != out[k])
                return false;
        }
        value = Rgba{out[0], out[1], out[2], out[3]};
        return true;
    }

    // Where a line's pixels lie: the ends snapped, the major axis, the centres along it from
    // the lower end up to the higher within the scissor box. False when there is nothing to draw.
    struct LineGeometry {
        f32 from, len, minorFrom, minorStep;
        int first, end, minorLo, minorHi;
        bool xMajor;
    };
    bool LineAlong(const Out& A, const Out& B, LineGeometry& g) const {
        auto snap = [](f32 v) {
            return std::fabs(v) < 1048576.0f ? f32(RoundToInt(v * 16.0f)) * (1.0f / 16) : v;
        };
        const f32 ax = snap(A.x), ay = snap(A.y), bx = snap(B.x), by = snap(B.y);
        const f32 dx = bx - ax, dy = by - ay;
        g.xMajor = std::fabs(dx) >= std::fabs(dy);
        g.len = g.xMajor ? dx : dy;
        if (!(g.len != 0.0f) || !std::isfinite(g.len) || !std::isfinite(g.xMajor ? dy : dx))
            return false;
        g.from = g.xMajor ? ax : ay;
        const f32 to = g.xMajor ? bx : by;
        g.minorFrom = g.xMajor ? ay : ax;
        g.minorStep = (g.xMajor ? dy : dx) / g.len;
        // Centres i + 0.5 from the lower end up to the higher: i from ceil(lo - 0.5) on.
        const f32 lo = std::min(g.from, to), hi = std::max(g.from, to);
        g.first = std::max(-FloorToInt(0.5f - lo), g.xMajor ? x0 : y0);
        g.end = std::min(-FloorToInt(0.5f - hi), g.xMajor ? x1 : y1);
        g.minorLo = g.xMajor ? y0 : x0;
        g.minorHi = g.xMajor ? y1 : x1;
        return true;
    }

    // A line one pixel wide: along its major axis, every pixel whose centre lies from the first
    // end up to (not including) the last gets the pixel of the line at that centre, with depth,
    // colours and coordinates interpolated (perspective-correct, as on triangles). The ends
    // are snapped to the 1/16-pixel grid first, as triangle corners are, so an end placed on a
    // pixel centre is decided without rounding.
    void Line(const Out& A, const Out& B) {
        LineGeometry g;
        if (!LineAlong(A, B, g))
            return;
        Prim& p = prims.emplace_back();
        p.v[0] = A;
        p.v[1] = B;
        p.area = 0;
        p.affine = false;
        p.quick = -1;
        p.bx0 = p.bx1 = p.by0 = p.by1 = 0;
        if (samplesTexture)
            PickForLine(A, B, g.len, g.xMajor, p.picks);
    }

    void FillLine(Band& band, const Prim& prim) const {
        const Out &A = prim.v[0], &B = prim.v[1];
        LineGeometry g;
        if (!LineAlong(A, B, g))
            return;
        f32 a[8 + 24], b[8 + 24], pix[8 + 24];
        const int nattr = Attributes(A, a);
        Attributes(B, b);
        for (int i = g.first; i < g.end; ++i) {
            const f32 c = f32(i) + 0.5f;
            const f32 t = (c - g.from) / g.len;
            const int m = FloorToInt(g.minorFrom + (c - g.from) * g.minorStep);
            if (m < g.minorLo || m >= g.minorHi || !band.Has(g.xMajor ? m : i))
                continue;
            for (int k = 0; k < nattr; ++k)
                pix[k] = a[k] + t * (b[k] - a[k]);
            const f32 z = A.z + t * (B.z - A.z), invW = A.invW + t * (B.invW - A.invW);
            Shade(band, prim.picks, g.xMajor ? i : m, g.xMajor ? m : i, z, pix, invW);
        }
    }
};

// The draws set up and not yet filled, oldest first, with their pixels of bounding boxes and
// the host memory they hold.
//
// Once the queue holds enough pixels the band threads start filling it in the background: the
// rows are dealt out as bands (kBandsPerThread per thread), and each band is filled draw after
// draw, in order, by one thread at a time, taking every draw queued so far; a thread keeps to
// the band it filled last while that has draws left (its rows stay in its cache). FillDraws
// closes the queue, fills what is left with the calling thread's help and waits for the rest.
constexpr int kBandsPerThread = 4;
constexpr int kMaxBands = kMaxBandThreads * kBandsPerThread;
constexpr int kQueueDraws = 1024;

struct DrawQueue {
    Raster* draws[kQueueDraws];
    int count = 0; // written by the calling thread only
    u64 work = 0;
    size_t bytes = 0;
    bool on = true; // SetQueueDraws

    std::mutex m; // guards what follows while the queue is filled in the background
    std::condition_variable more;
    bool background = false, closing = false;
    int bands = 1, threads = 1;
    int published = 0;     // the draws the band threads may fill
    int waiting = 0;       // threads waiting for more
    int filled[kMaxBands]; // draws each band has filled
    bool busy[kMaxBands];  // a thread is filling the band
    Counters sums[kMaxBandThreads];
    std::function<void(int)> task;
};
constexpr size_t kQueueBytes = size_t(16) << 20;

DrawQueue& Queued() {
    static auto* q = NewHostObject<DrawQueue>();
    return *q;
}

// Band thread k's part of a background fill: bands with draws left until the queue is closed
// and none are left.
void FillInBackground(int k) {
    DrawQueue& q = Queued();
    std::unique_lock<std::mutex> lock(q.m);
    int last = k * q.bands / q.threads;
    for (;;) {
        int b = -1;
        for (int i = 0; i < q.bands && b < 0; ++i) {
            const int c = (last + i) % q.bands;
            if (!q.busy[c] && q.filled[c] < q.published)
                b = c;
        }
        if (b < 0) {
            if (q.closing)
                return;
            ++q.waiting;
            q.more.wait(lock);
            --q.waiting;
            continue;
        }
        q.busy[b] = true;
        const int from = q.filled[b], to = q.published;
        lock.unlock();
        Counters& sum = q.sums[k];
        for (int i = from; i < to; ++i) {
            Band band;
            band.index = b;
            band.count = q.bands;
            q.draws[i]->FillBand(band);
            sum.pixels += band.counters.pixels;
            sum.texels += band.counters.texels;
        }
        lock.lock();
        q.filled[b] = to;
        q.busy[b] = false;
        last = b;
    }
}

void StartBackground(DrawQueue& q) {
    const int n = BandThreads();
    if (n <= 1)
        return;
    std::lock_guard<std::mutex> lock(q.m);
    q.threads = n;
    q.bands = n * kBandsPerThread;
    for (int b = 0; b < q.bands; ++b) {
        q.filled[b] = 0;
        q.busy[b] = false;
    }
    for (Counters& c : q.sums)
        c = Counters{};
    q.published = q.count;
    q.closing = false;
    if (!q.task)
        q.task = FillInBackground;
    q.background = StartBands(n, q.task);
}

void Queue(std::unique_ptr<Raster> r) {
    DrawQueue& q = Queued();
    if (r->prims.empty()) {
        if (q.count == 0)
            Decodes().Filled();
        return;
    }
    q.work += r->Work();
    q.bytes += r->Bytes();
    q.draws[q.count++] = r.release();
    if (q.background) {
        std::lock_guard<std::mutex> lock(q.m);
        q.published = q.count;
        if (q.waiting)
            q.more.notify_all();
    } else if (q.on && q.work >= kParallelPixels) {
        StartBackground(q);
    }
    if (!q.on || q.count == kQueueDraws || q.bytes > kQueueBytes ||
        Decodes().bytes > kDecodedBudget)
        FillDraws();
}

} // namespace

// Each band fills every queued draw in order, so every pixel sees the draws, and the
// primitives of each, in the order they were drawn.
void FillDraws() {
    DrawQueue& q = Queued();
    if (q.count == 0)
        return;
    Context& ctx = Ctx();
    if (q.background) {
        {
            std::lock_guard<std::mutex> lock(q.m);
            q.closing = true;
            q.more.notify_all();
        }
        FillInBackground(0);
        JoinBands();
        q.background = false;
        for (int k = 0; k < q.threads; ++k) {
            ctx.counters.pixels += q.sums[k].pixels;
            ctx.counters.texels += q.sums[k].texels;
        }
    } else {
        // Too little to share, one thread, or no threads to be had: bands dealt out as above,
        // on the calling thread alone or over the threads at once.
        const int n = q.work >= kParallelPixels ? BandThreads() : 1;
        const int bands = n > 1 ? n * kBandsPerThread : 1;
        std::atomic<int> next{0};
        Counters sums[kMaxBandThreads] = {};
        RunBands(n, [&](int k) {
            for (int b; (b = next.fetch_add(1)) < bands;)
                for (int i = 0; i < q.count; ++i) {
                    Band band;
                    band.index = b;
                    band.count = bands;
                    q.draws[i]->FillBand(band);
                    sums[k].pixels += band.counters.pixels;
                    sums[k].texels += band.counters.texels;
                }
        });
        for (int k = 0; k < n; ++k) {
            ctx.counters.pixels += sums[k].pixels;
            ctx.counters.texels += sums[k].texels;
        }
    }
    for (int i = 0; i < q.count; ++i)
        delete q.draws[i];
    q.count = 0;
    q.work = 0;
    q.bytes = 0;
    Decodes().Filled();
}

void SetQueueDraws(bool on) {
    FillDraws();
    Queued().on = on;
}

void Rasterize(const sdk_gx_draw& draw, const sdk_gx_state& st) {
    Context& ctx = Ctx();
    ++ctx.efbGeneration;
    DecodedCache& decodes = Decodes();
    if (Queued().count == 0)
        decodes.held = decodes.draw + 1;
    ++decodes.draw;
    std::unique_ptr<Raster> owned(new Raster(st, ctx));
    Raster& r = *owned;
    const bool lines = draw.prim == GX_LINES || draw.prim == GX_LINESTRIP;
    if (r.x0 >= r.x1 || r.y0 >= r.y1 || draw.n < (lines ? 2u : 3u))
        return;
    // Positions first; a vertex is lit and its coordinates generated when a primitive that is
    // drawn needs it (a culled triangle, or one outside the scissor box, needs none).
    const VertexSetup setup(st, r.usesRas);
    VertexScratch& scratch = VertexScratch::Get();
    if (scratch.work.size() < draw.n)
        scratch.work.resize(draw.n);
    VertexWork* const w = scratch.work.data();
    // Triangle lists repeat the corners their triangles share; strips and fans share them.
    const bool findSame = draw.prim == GX_TRIANGLES;
    if (findSame)
        scratch.FindSame(draw.v, draw.n);
    for (u32 i = 0; i < draw.n; ++i) {
        VertexWork& x = w[i];
        if (!findSame)
            x.same = i;
        else if (x.same != i)
            continue;
        x.code = setup.Position(draw.v[i], x.clip, x.eye);
        x.done = false;
        if (!x.code)
            setup.ProjectPosition(x.clip, x.out);
    }
    auto finish = [&](u32 i) {
        VertexWork& x = w[i];
        if (x.done)
            return;
        x.done = true;
        setup.Attributes(draw.v[i], x.eye, x.clip);
        if (!x.code)
            setup.ProjectAttributes(x.clip, x.out);
    };
    // Room for the primitives the draw can make, up to 64 (each a copy of all before it when
    // the vectors grow); cut triangles can make more.
    const u32 n = draw.n;
    u32 most = draw.prim == GX_QUADS           ? n / 4 * 2
               : draw.prim == GX_TRIANGLES     ? n / 3
               : draw.prim == GX_LINES         ? n / 2
               : draw.prim == GX_LINESTRIP     ? n - 1
                                               : n - 2;
    most = std::min(most, 64u);
    r.prims.reserve(most);
    if (!lines && !setup.ortho && s_fixedPerspective)
        r.fixeds.reserve(most);
    const u32 ntex = st.numTexGens;
    // A triangle wholly inside is drawn as it is, one wholly outside a plane is dropped, and
    // one across the near plane (or the eye plane) is cut there in clip space, its values
    // interpolated, and drawn as a fan of what is left.
    auto tri = [&](u32 a, u32 b, u32 c) {
        a = w[a].same, b = w[b].same, c = w[c].same;
        const u8 any = w[a].code | w[b].code | w[c].code;
        if (!any) {
            r.Triangle(w[a].out, w[b].out, w[c].out, [&] {
                finish(a);
                finish(b);
                finish(c);
            });
            return;
        }
        if (w[a].code & w[b].code & w[c].code)
            return;
        finish(a);
        finish(b);
        finish(c);
        ClipVtx poly[2][5] = {{w[a].clip, w[b].clip, w[c].clip}, {}};
        int n = 3, cur = 0;
        for (u8 plane : {kBeforeNear, kBehindEye}) {
            if (!(any & plane))
                continue;
            n = ClipPolygon(poly[cur], n, plane, ntex, poly[cur ^ 1]);
            cur ^= 1;
            if (n < 3)
                return;
        }
        Out o[5];
        for (int i = 0; i < n; ++i)
            setup.Project(poly[cur][i], o[i]);
        for (int i = 1; i + 1 < n; ++i)
            r.Triangle(o[0], o[i], o[i + 1], [] {});
    };
    auto segment = [&](u32 a, u32 b) {
        if (w[a].code & w[b].code)
            return;
        finish(a);
        finish(b);
        if (!(w[a].code | w[b].code)) {
            r.Line(w[a].out, w[b].out);
            return;
        }
        ClipVtx p = w[a].clip, q = w[b].clip;
        for (u8 plane : {kBeforeNear, kBehindEye}) {
            const f32 dp = PlaneDistance(p, plane), dq = PlaneDistance(q, plane);
            if (dp >= 0.0f && dq >= 0.0f)
                continue;
            if (!(dp >= 0.0f) && !(dq >= 0.0f))
                return;
            ClipVtx m;
            Lerp(p, q, dp / (dp - dq), ntex, m);
            (dp >= 0.0f ? q : p) = m;
        }
        Out op, oq;
        setup.Project(p, op);
        setup.Project(q, oq);
        r.Line(op, oq);
    };
    switch (draw.prim) {
    case GX_QUADS:
        for (u32 i = 0; i + 3 < draw.n; i += 4) {
            tri(i, i + 1, i + 2);
            tri(i, i + 2, i + 3);
        }
        break;
    case GX_TRIANGLES:
        for (u32 i = 0; i + 2 < draw.n; i += 3)
            tri(i, i + 1, i + 2);
        break;
    case GX_TRIANGLESTRIP:
        for (u32 i = 0; i + 2 < draw.n; ++i) {
            if (i & 1)
                tri(i + 1, i, i + 2);
            else
                tri(i, i + 1, i + 2);
        }
        break;
    case GX_TRIANGLEFAN:
        for (u32 i = 1; i + 1 < draw.n; ++i)
            tri(0, i, i + 1);
        break;
    case GX_LINES:
        for (u32 i = 0; i + 1 < draw.n; i += 2)
            segment(i, i + 1);
        break;
    case GX_LINESTRIP:
        for (u32 i = 0; i + 1 < draw.n; ++i)
            segment(i, i + 1);
        break;
    default: break;
    }
    scratch.Trim();
    Queue(std::move(owned));
}

void SetFixedPerspective(bool on) { s_fixedPerspective = on; }

} // namespace sdk::gx

extern "C" void sdkctl_gx_set_quick_fill(int on) { sdk::gx::s_quickFill = on != 0; }
