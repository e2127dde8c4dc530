// The copies out of the embedded frame buffer (EFB) and its clears. A display copy writes YUYV
// into the external frame buffer (XFB) and keeps the exact RGBA picture beside it, with the
// bytes it wrote there: the video interface shows that picture while the XFB still holds them.
// A texture copy encodes the EFB (box-filtered to half size when mipmapped) into the tiles of a
// texture format. Large copies share their rows among the band threads; every byte comes out
// the same whatever their number.
#include "gx/GXPicture.h"

#include <emmintrin.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "words are stored in the host's order");

namespace sdk::gx {
namespace {

constexpr int kW = SDK_GX_EFB_WIDTH;
constexpr int kH = SDK_GX_EFB_HEIGHT;
// Copies of at least this many pixels share their rows among the band threads.
constexpr size_t kBandPixels = 8192;

// part(first, end) over the rows [0, rows): in one piece, or in contiguous pieces, one per band
// thread, when there are enough pixels to pay for waking them. snap(y) moves a boundary between
// two pieces to a row at or after y (the display copy keeps each EFB row in one piece).
template <class Snap>
void ForRows(u32 rows, size_t pixels, const std::function<void(u32, u32)>& part, Snap snap) {
    const int n = pixels >= kBandPixels ? std::min<int>(BandThreads(), int(rows)) : 1;
    if (n <= 1) {
        part(0, rows);
        return;
    }
    RunBands(n, [&](int k) {
        const u32 first = k == 0 ? 0 : snap(u32(u64(rows) * u32(k) / u32(n)));
        const u32 end = k + 1 == n ? rows : snap(u32(u64(rows) * u32(k + 1) / u32(n)));
        part(first, end);
    });
}

void ForRows(u32 rows, size_t pixels, const std::function<void(u32, u32)>& part) {
    ForRows(rows, pixels, part, [](u32 y) { return y; });
}

inline void Store32(u8* p, u32 v) { memcpy(p, &v, 4); }

// n words of v from p (any alignment); sixteen bytes a store, which the emulator makes as cheap
// as one word.
void Fill32(u8* p, size_t n, u32 v) {
    const __m128i x = _mm_set1_epi32(int(v));
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i * 4), x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i * 4 + 16), x);
    }
    for (; i < n; ++i)
        Store32(p + i * 4, v);
}

void Fill32(u32* p, size_t n, u32 v) { Fill32(reinterpret_cast<u8*>(p), n, v); }

// Whether the n pixels from src share src[0]'s colour (their alphas aside: neither the XFB nor
// the picture shows alpha). The last pixel is tried first, so most rows of a picture cost one
// test.
bool OneColour(const u32* src, u32 n) {
    const u32 c = src[0];
    if ((src[n - 1] ^ c) & 0xFFFFFF00u)
        return false;
    u32 diff = 0, x = 0;
    for (; x + 4 <= n; x += 4)
        diff |= (src[x] ^ c) | (src[x + 1] ^ c) | (src[x + 2] ^ c) | (src[x + 3] ^ c);
    for (; x < n; ++x)
        diff |= src[x] ^ c;
    return (diff & 0xFFFFFF00u) == 0;
}

// ---- YUYV ----
// Video-range luma of a pixel, 16 to 235.
inline u8 Y(int r, int g, int b) { return u8(16 + ((66 * r + 129 * g + 25 * b + 128) >> 8)); }

// The XFB bytes Y0 U Y1 V of a pixel pair (0xRRGGBBAA each) as one word: Y = 16 + ((66 r + 129 g
// + 25 b + 128) >> 8) of each pixel, U = 128 + ((-38 r - 74 g + 112 b + 128) >> 8) and V = 128 +
// ((112 r - 94 g - 18 b + 128) >> 8) of the pair's mean colour (each channel's sum halved). All
// lie in 16 to 240, so nothing needs clamping, and the sums are worked two to a word in 16-bit
// halves: (r << 16 | b) times (66 + 25 << 16) holds 66 r + 25 b in its high half, and U and V are
// the halves of one sum biased by 112 x 256 so that neither goes below 0 or carries.
inline u32 YuyvPair(u32 c0, u32 c1) {
    const u32 rb0 = (c0 >> 8) & 0x00FF00FFu, rb1 = (c1 >> 8) & 0x00FF00FFu;
    const u32 g0 = (c0 >> 16) & 0xFFu, g1 = (c1 >> 16) & 0xFFu;
    const u32 y0 = ((rb0 * (66u + (25u << 16))) >> 16) + 129u * g0;
    const u32 y1 = ((rb1 * (66u + (25u << 16))) >> 16) + 129u * g1;
    const u32 ys = ((((y1 << 16 | y0) + 0x00800080u) >> 8) & 0x00FF00FFu) + 0x00100010u;
    const u32 mean = ((rb0 + rb1) >> 1) & 0x00FF00FFu;
    const u32 r = mean >> 16, g = (g0 + g1) >> 1, b = mean & 0xFFu;
    const u32 uv = r * ((112u << 16) - 38u) - g * ((94u << 16) + 74u) + b * (112u - (18u << 16)) +
                   (128u + 112u * 256u) * 0x10001u;
    return ys | ((uv & 0xFF00FF00u) + 0x10001000u);
}

// The shadow's bytes R G B 255 of a pixel as one word.
inline u32 ShadowPixel(u32 c) { return __builtin_bswap32(c) | 0xFF000000u; }

// What a display copy left in an XFB: the picture (shared with the presented frames that show
// it, so a copy into that XFB then writes a picture of its own), and the XFB's bytes it was made
// with.
struct Shadow {
    u32 stride, lines;
    SharedPicture rgba;
    std::vector<u8, HostAllocator<u8>> bytes;
};
typedef std::map<const void*, Shadow, std::less<const void*>,
                 HostAllocator<std::pair<const void* const, Shadow>>>
    ShadowMap;
ShadowMap& Shadows() {
    static auto* s = NewHostObject<ShadowMap>();
    return *s;
}

// Pictures no one holds any more, kept for the next that needs one: new memory costs a page
// fault a page.
std::array<SharedPicture, 2>& Spares() {
    static auto* s = NewHostObject<std::array<SharedPicture, 2>>();
    return *s;
}

// The clear of a copy: the columns [left, left + w) of EFB rows, colour and alpha set where
// their update flags allow (alpha always in an opaque format), depth when z updates.
struct EfbClear {
    u32 *colors, *depths;
    u32 left, w;
    u32 keep, set, depth;
    bool z;

    EfbClear(const sdk_gx_state& st, int left_, int w_) {
        Context& c = Ctx();
        colors = c.efbColor.data();
        depths = c.efbDepth.data();
        left = u32(left_);
        w = u32(w_);
        u32 clear = Pack(st.copyClearColor);
        if (st.pixelFmt != GX_PF_RGBA6_Z24)
            clear |= 0xFF;
        keep = (st.colorUpdate ? 0 : 0xFFFFFF00u) |
               (st.alphaUpdate || st.pixelFmt != GX_PF_RGBA6_Z24 ? 0 : 0xFFu);
        set = clear & ~keep;
        depth = st.copyClearZ;
        z = st.zUpdate;
    }

    // The rows [first, end) of the EFB.
    void Rows(u32 first, u32 end) const {
        if (first >= end)
            return;
        // Full rows are one run.
        const bool whole = w == u32(kW);
        for (u32 y = first; y < end; y = whole ? end : y + 1) {
            const size_t at = size_t(y) * kW + left;
            const size_t n = whole ? size_t(end - first) * kW : size_t(w);
            u32* row = colors + at;
            if (keep == 0)
                Fill32(row, n, set);
            else if (keep != 0xFFFFFFFFu)
                for (size_t x = 0; x < n; ++x)
                    row[x] = (row[x] & keep) | set;
            if (z)
                Fill32(depths + at, n, depth);
        }
    }
};

// One display copy: the source rectangle clipped to the EFB (w no wider than the XFB).
struct DisplayCopy {
    const u32* efb;
    u32 left, top, w, h, stride, lines;
    u8 *xfb, *rgba, *bytes;
    // Odd strides only: the byte the last pixel of each row reads its V from (the next row's
    // first V, as it was before the copy; the last row has none and gets 128).
    const u8* lastV;

    // With a clear, each EFB row is cleared once the copy has read it for the last time (the
    // rows of the source it skips with it), by the piece that read it.
    const EfbClear* clear;

    // Columns [0, converted) come from the EFB; those after keep what the XFB held.
    u32 Converted() const { return std::min(w + (w & 1), stride); }

    // The EFB row of XFB row y (y h stays below 2^26: no 64-bit division).
    u32 SourceRow(u32 y) const { return top + std::min<u32>(h - 1, y * h / lines); }
    // The first EFB row a piece from XFB row y on clears (the rectangle's end past the last).
    u32 ClearFrom(u32 y) const { return y < lines ? SourceRow(y) : top + h; }
    // The first XFB row at or after y that reads another EFB row than the row before it, so
    // that no EFB row is read by two pieces.
    u32 Snap(u32 y) const {
        while (y > 0 && y < lines && SourceRow(y) == SourceRow(y - 1))
            ++y;
        return y;
    }

    void Rows(u32 first, u32 end) const {
        const u32 converted = Converted();
        u32 previous = ~0u, cleared = ClearFrom(first);
        for (u32 y = first; y < end; ++y) {
            const u32 sy = SourceRow(y);
            u8* out = xfb + size_t(y) * stride * 2;
            u8* px = rgba + size_t(y) * stride * 4;
            u8* mirror = bytes + size_t(y) * stride * 2;
            if (sy == previous) {
                // A row repeated by the vertical scale.
                memcpy(out, out - size_t(stride) * 2, size_t(converted) * 2);
                memcpy(mirror, mirror - size_t(stride) * 2, size_t(converted) * 2);
                memcpy(px, px - size_t(stride) * 4, size_t(converted) * 4);
            } else {
                Convert(efb + size_t(sy) * kW + left, out, px, mirror);
            }
            previous = sy;
            if (converted < stride) {
                Keep(converted, out, px, lastV ? lastV[y] : 0);
                memcpy(mirror + converted * 2, out + converted * 2, size_t(stride - converted) * 2);
            }
            if (clear) {
                const u32 next = ClearFrom(y + 1);
                if (next != sy) {
                    clear->Rows(cleared, next);
                    cleared = next;
                }
            }
        }
    }

    void Convert(const u32* src, u8* out, u8* px, u8* mirror) const {
        const u32 n = w;
        u32 x = 0;
        if (n >= 2 && OneColour(src, n)) {
            // A row of one colour (a cleared EFB): its pairs are all the same.
            const u32 pair = YuyvPair(src[0], src[0]);
            x = n & ~1u;
            Fill32(out, x / 2, pair);
            Fill32(mirror, x / 2, pair);
            Fill32(px, x, ShadowPixel(src[0]));
        }
        for (; x + 1 < n; x += 2) {
            const u32 pair = YuyvPair(src[x], src[x + 1]);
            Store32(out + x * 2, pair);
            Store32(mirror + x * 2, pair);
            Store32(px + x * 4, ShadowPixel(src[x]));
            Store32(px + x * 4 + 4, ShadowPixel(src[x + 1]));
        }
        if (x < n) {
            // An odd width: the last pixel stands for both of its pair.
            const u32 pair = YuyvPair(src[x], src[x]), shadow = ShadowPixel(src[x]);
            Store32(px + x * 4, shadow);
            if (x + 1 < stride) {
                Store32(out + x * 2, pair);
                Store32(mirror + x * 2, pair);
                Store32(px + x * 4 + 4, shadow);
            } else {
                memcpy(out + x * 2, &pair, 2);
                memcpy(mirror + x * 2, &pair, 2);
            }
        }
    }

    // The columns from `from` (even) on keep the XFB's bytes; their picture is decoded from them.
    void Keep(u32 from, u8* out, u8* px, u8 oddV) const {
        for (u32 x = from; x < stride; x += 2) {
            const u8* pair = out + x * 2;
            const bool both = x + 1 < stride;
            const int u = pair[1], v = both ? pair[3] : oddV;
            Store32(px + x * 4, YuyvToRgba(pair[0], u, v));
            if (both)
                Store32(px + x * 4 + 4, YuyvToRgba(pair[2], u, v));
        }
    }
};

// Whether two runs of n bytes are the same, a word at a time (a match reads them all).
bool SameBytes(const u8* a, const u8* b, size_t n) {
    u32 diff = 0;
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        u32 x[4], y[4];
        memcpy(x, a + i, 16);
        memcpy(y, b + i, 16);
        diff |= (x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2]) | (x[3] ^ y[3]);
    }
    for (; i < n; ++i)
        diff |= u32(a[i] ^ b[i]);
    return diff == 0;
}

// The clear of a copy alone: its rows shared among the band threads when there are enough.
void ClearRect(const sdk_gx_state& st, int left, int top, int w, int h) {
    Context& c = Ctx();
    ++c.efbGeneration;
    const EfbClear clear(st, left, w);
    ForRows(u32(h), size_t(w) * u32(h),
            [&](u32 first, u32 end) { clear.Rows(u32(top) + first, u32(top) + end); });
}

// The source rectangle clipped to the EFB; false when nothing is left.
bool ClipRect(const u16 src[4], int& left, int& top, int& w, int& h) {
    left = std::min<int>(src[0], kW);
    top = std::min<int>(src[1], kH);
    w = std::min<int>(src[2], kW - left);
    h = std::min<int>(src[3], kH - top);
    return w > 0 && h > 0;
}

// ---- Texture copy encoding ----
struct CopyLayout {
    u32 tileW, tileH, tileBytes;
};

constexpr CopyLayout LayoutOf(u32 fmt) {
    switch (fmt) {
    case GX_TF_I4: return {8, 8, 32};
    case GX_TF_I8:
    case GX_TF_IA4:
    case GX_TF_Z8: return {8, 4, 32};
    case GX_TF_IA8:
    case GX_TF_RGB565:
    case GX_TF_RGB5A3: return {4, 4, 32};
    case GX_TF_RGBA8: return {4, 4, 64};
    default: return {0, 0, 0};
    }
}

bool CopyLayoutOf(u32 fmt, CopyLayout& l) {
    l = LayoutOf(fmt);
    return l.tileW != 0;
}

inline u8 Intensity(u32 c) { return Y(int(c >> 24), int((c >> 16) & 255), int((c >> 8) & 255)); }

inline void EncodeTexel(u32 fmt, u8* tile, u32 x, u32 y, u32 c, u32 depth) {
    u8 r = u8(c >> 24), g = u8(c >> 16), b = u8(c >> 8), a = u8(c);
    switch (fmt) {
    case GX_TF_I4: {
        u8& byte = tile[y * 4 + x / 2];
        u8 i = Intensity(c) >> 4;
        byte = (x & 1) ? u8((byte & 0xF0) | i) : u8((byte & 0x0F) | i << 4);
        return;
    }
    case GX_TF_I8: tile[y * 8 + x] = Intensity(c); return;
    case GX_TF_Z8: tile[y * 8 + x] = u8(depth >> 16); return;
    case GX_TF_IA4: tile[y * 8 + x] = u8((a & 0xF0) | (Intensity(c) >> 4)); return;
    case GX_TF_IA8:
        tile[(y * 4 + x) * 2] = a;
        tile[(y * 4 + x) * 2 + 1] = Intensity(c);
        return;
    case GX_TF_RGB565: {
        u16 v = u16((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
        tile[(y * 4 + x) * 2] = u8(v >> 8);
        tile[(y * 4 + x) * 2 + 1] = u8(v);
        return;
    }
    case GX_TF_RGB5A3: {
        u16 v = a >= 0xE0 ? u16(0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3))
                          : u16((a >> 5) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4));
        tile[(y * 4 + x) * 2] = u8(v >> 8);
        tile[(y * 4 + x) * 2 + 1] = u8(v);
        return;
    }
    case GX_TF_RGBA8: {
        u32 i = (y * 4 + x) * 2;
        tile[i] = a;
        tile[i + 1] = r;
        tile[32 + i] = g;
        tile[32 + i + 1] = b;
        return;
    }
    default: return;
    }
}

// One texture copy: the destination's texels [0, dw) x [0, dh) from the EFB at (left, top).
struct TexCopy {
    const u32 *colors, *depths;
    u32 left, top, dw, dh, tilesX;
    bool mipmap;
    u8* out;

    template <u32 Fmt> void Rows(u32 first, u32 end) const {
        constexpr CopyLayout l = LayoutOf(Fmt);
        for (u32 y = first; y < end; ++y) {
            u8* tiles = out + size_t(y / l.tileH) * tilesX * l.tileBytes;
            if (mipmap) {
                // The box filter of the 2 x 2 pixels, each channel's sum over 4, two channels
                // to a word.
                const size_t at = size_t(top + 2 * y) * kW + left;
                const u32 *c0 = colors + at, *c1 = c0 + kW, *d0 = depths + at, *d1 = d0 + kW;
                for (u32 x = 0; x < dw; ++x) {
                    const u32 a = c0[2 * x], b = c0[2 * x + 1], c = c1[2 * x], d = c1[2 * x + 1];
                    const u32 ga = (a & 0x00FF00FFu) + (b & 0x00FF00FFu) + (c & 0x00FF00FFu) +
                                   (d & 0x00FF00FFu);
                    const u32 rb = ((a >> 8) & 0x00FF00FFu) + ((b >> 8) & 0x00FF00FFu) +
                                   ((c >> 8) & 0x00FF00FFu) + ((d >> 8) & 0x00FF00FFu);
                    const u32 color = ((rb >> 2) & 0x00FF00FFu) << 8 | ((ga >> 2) & 0x00FF00FFu);
                    const u32 depth = (d0[2 * x] + d0[2 * x + 1] + d1[2 * x] + d1[2 * x + 1]) / 4;
                    EncodeTexel(Fmt, tiles + (x / l.tileW) * l.tileBytes, x % l.tileW,
                                y % l.tileH, color, depth);
                }
            } else {
                const size_t at = size_t(top + y) * kW + left;
                const u32 *c = colors + at, *d = depths + at;
                for (u32 x = 0; x < dw; ++x)
                    EncodeTexel(Fmt, tiles + (x / l.tileW) * l.tileBytes, x % l.tileW,
                                y % l.tileH, c[x], d[x]);
            }
        }
    }

    void Run(u32 fmt) const {
        const auto rows = [&](auto part) { ForRows(dh, size_t(dw) * dh, part); };
        switch (fmt) {
        case GX_TF_I4: rows([this](u32 a, u32 b) { Rows<GX_TF_I4>(a, b); }); return;
        case GX_TF_I8: rows([this](u32 a, u32 b) { Rows<GX_TF_I8>(a, b); }); return;
        case GX_TF_IA4: rows([this](u32 a, u32 b) { Rows<GX_TF_IA4>(a, b); }); return;
        case GX_TF_Z8: rows([this](u32 a, u32 b) { Rows<GX_TF_Z8>(a, b); }); return;
        case GX_TF_IA8: rows([this](u32 a, u32 b) { Rows<GX_TF_IA8>(a, b); }); return;
        case GX_TF_RGB565: rows([this](u32 a, u32 b) { Rows<GX_TF_RGB565>(a, b); }); return;
        case GX_TF_RGB5A3: rows([this](u32 a, u32 b) { Rows<GX_TF_RGB5A3>(a, b); }); return;
        case GX_TF_RGBA8: rows([this](u32 a, u32 b) { Rows<GX_TF_RGBA8>(a, b); }); return;
        default: return;
        }
    }
};

} // namespace

void ClearEfb(u32 color, u32 depth) {
    FillDraws();
    Context& c = Ctx();
    ++c.efbGeneration;
    std::fill(c.efbColor.begin(), c.efbColor.end(), color);
    std::fill(c.efbDepth.begin(), c.efbDepth.end(), depth);
}

void CopyDisp(void* dest, bool clear) {
    FillDraws();
    Context& c = Ctx();
    const sdk_gx_state& st = c.st;
    int left, top, w, h;
    bool any = ClipRect(st.dispCopySrc, left, top, w, h);
    u32 stride = st.dispCopyDstWidth;
    u32 lines = any ? u32(lrintf(f32(h) * st.dispCopyYScale)) : 0;
    if (st.dispCopyDstHeight && lines > st.dispCopyDstHeight)
        lines = st.dispCopyDstHeight;
    sdk_gx_copy rec = {c.frame, c.seq, SDK_GX_COPY_DISP,
                       {st.dispCopySrc[0], st.dispCopySrc[1], st.dispCopySrc[2], st.dispCopySrc[3]},
                       dest, 0, u16(stride), u16(lines), u8(clear), 0, {}};
    c.copies.push_back(rec);
    if (!dest) {
        Problem("GXCopyDisp: no destination");
    } else if (!InOneArena(dest, size_t(stride) * lines * 2)) {
        Problem("GXCopyDisp: the frame buffer lies outside memory");
    } else if (any && stride && lines && c.pixels) {
        if (u32(w) > stride)
            w = int(stride);
        u8* xfb = static_cast<u8*>(dest);
        const size_t size = size_t(stride) * lines * 2;
        Shadow& sh = Shadows()[dest];
        sh.stride = stride;
        sh.lines = lines;
        // A picture a presented frame still shows is left to it.
        if (!sh.rgba || sh.rgba.use_count() > 1)
            sh.rgba = NewPicture(size * 2);
        else
            sh.rgba->resize(size * 2);
        sh.bytes.resize(size);
        HostVector<u8> lastV;
        if ((stride & 1) && u32(w) < stride) {
            lastV.assign(lines, 128);
            for (u32 y = 0; y + 1 < lines; ++y)
                lastV[y] = xfb[size_t(y + 1) * stride * 2 + 1];
        }
        // The clear is made in the same pass, each EFB row right after the copy's last read of it.
        std::optional<EfbClear> clearing;
        if (clear) {
            ++c.efbGeneration;
            clearing.emplace(st, left, w);
        }
        const DisplayCopy copy = {c.efbColor.data(),   u32(left),       u32(top),
                                  u32(w),              u32(h),          stride,
                                  lines,               xfb,             sh.rgba->data(),
                                  sh.bytes.data(),     lastV.empty() ? nullptr : lastV.data(),
                                  clearing ? &*clearing : nullptr};
        const auto rows = [&](u32 first, u32 end) { copy.Rows(first, end); };
        ForRows(lines, size_t(stride) * lines, rows, [&](u32 y) { return copy.Snap(y); });
    } else if (clear && any && c.pixels) {
        ClearRect(st, left, top, w, h);
    }
}

void CopyTex(void* dest, bool clear) {
    FillDraws();
    Context& c = Ctx();
    const sdk_gx_state& st = c.st;
    int left, top, w, h;
    bool any = ClipRect(st.texCopySrc, left, top, w, h);
    sdk_gx_copy rec = {c.frame, c.seq, SDK_GX_COPY_TEX,
                       {st.texCopySrc[0], st.texCopySrc[1], st.texCopySrc[2], st.texCopySrc[3]},
                       dest, st.texCopyFmt, st.texCopyDstWidth, st.texCopyDstHeight, u8(clear),
                       st.texCopyMipmap, {}};
    c.copies.push_back(rec);
    // Only the part of the source on the EFB is read (and cleared); the texels beyond it keep
    // what the texture held.
    if (u32(st.texCopySrc[0]) + st.texCopySrc[2] > kW || u32(st.texCopySrc[1]) + st.texCopySrc[3] > kH)
        Problem("GXCopyTex: the source (%u, %u, %u, %u) leaves the EFB; only its part on it is copied",
                unsigned(st.texCopySrc[0]), unsigned(st.texCopySrc[1]), unsigned(st.texCopySrc[2]),
                unsigned(st.texCopySrc[3]));
    // The tiles are laid out for the destination size GXSetTexCopyDst gave.
    const u32 dstW = st.texCopyDstWidth, dstH = st.texCopyDstHeight;
    CopyLayout l;
    if (!dest) {
        Problem("GXCopyTex: no destination");
    } else if (!CopyLayoutOf(st.texCopyFmt, l)) {
        Problem("GXCopyTex: format %u cannot be copied into", st.texCopyFmt);
    } else if (!InOneArena(dest, size_t((dstW + l.tileW - 1) / l.tileW) *
                                     ((dstH + l.tileH - 1) / l.tileH) * l.tileBytes)) {
        Problem("GXCopyTex: the texture lies outside memory");
    } else if (any && c.pixels) {
        // Box-filtered half size when mipmapped; no texel outside the destination is written.
        const TexCopy copy = {c.efbColor.data(),
                              c.efbDepth.data(),
                              u32(left),
                              u32(top),
                              std::min(st.texCopyMipmap ? u32(w) / 2 : u32(w), dstW),
                              std::min(st.texCopyMipmap ? u32(h) / 2 : u32(h), dstH),
                              (dstW + l.tileW - 1) / l.tileW,
                              st.texCopyMipmap != 0,
                              static_cast<u8*>(dest)};
        copy.Run(st.texCopyFmt);
    }
    if (clear && any && c.pixels)
        ClearRect(st, left, top, w, h);
}

SharedPicture ShareXfbShadow(const void* xfb, u32 widthPixels, u32 height) {
    auto it = Shadows().find(xfb);
    if (it == Shadows().end() || !xfb)
        return nullptr;
    const Shadow& sh = it->second;
    if (sh.stride != widthPixels || sh.lines != height ||
        !SameBytes(static_cast<const u8*>(xfb), sh.bytes.data(), sh.bytes.size()))
        return nullptr;
    return sh.rgba;
}

const u8* FindXfbShadow(const void* xfb, u32 widthPixels, u32 height) {
    const SharedPicture picture = ShareXfbShadow(xfb, widthPixels, height);
    return picture ? picture->data() : nullptr;
}

SharedPicture NewPicture(size_t bytes) {
    SharedPicture picture;
    for (SharedPicture& spare : Spares())
        if (spare) {
            picture = std::move(spare);
            break;
        }
    if (!picture)
        picture = std::allocate_shared<Picture>(HostAllocator<Picture>());
    picture->resize(bytes);
    return picture;
}

void DropPicture(SharedPicture&& picture) {
    SharedPicture dropped = std::move(picture);
    if (!dropped || dropped.use_count() != 1)
        return;
    for (SharedPicture& spare : Spares())
        if (!spare) {
            spare = std::move(dropped);
            return;
        }
}

} // namespace sdk::gx
