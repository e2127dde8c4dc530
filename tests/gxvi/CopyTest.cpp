// The EFB copies against plain per-pixel forms of them, byte for byte, over a pseudo-random EFB
// and destination: display copies (YUYV, the RGBA picture kept beside it, the columns beyond
// the copied width, the vertical scale, odd sizes, a source leaving the EFB, the clear with its
// update flags) and texture copies in every format (mipmapped too), each on one and on several
// band threads; the clears made with the copies against a plain clear after them; the kept
// picture used only while the XFB holds the copy's bytes, and the presented frames that keep it.
#include <gtest/gtest.h>
#include <sdk/gx.h>
#include <sdk/sdkctl.h>
#include <sdk/vi.h>

#include "gx/GXInternal.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kW = SDK_GX_EFB_WIDTH, kH = SDK_GX_EFB_HEIGHT;
constexpr size_t kGuard = 64; // bytes after a destination that no copy may touch

struct Rng {
    u32 s;
    // A linear congruential step, wrapping modulo 2^32. The same seed gives the same sequence, so
    // a failing case fails again in the same way.
    u32 Next() { return s = s * 1664525u + 1013904223u; }
};

struct Efb {
    std::vector<u32> color, depth;
};

Efb RandomEfb(u32 seed) {
    Rng rng{seed};
    Efb e{std::vector<u32>(size_t(kW) * kH), std::vector<u32>(size_t(kW) * kH)};
    for (size_t i = 0; i < e.color.size(); ++i) {
        e.color[i] = rng.Next();
        // Depths are 24-bit values, so the low 8 bits are dropped.
        e.depth[i] = rng.Next() >> 8;
    }
    return e;
}

std::vector<u8> RandomBytes(size_t n, u32 seed) {
    Rng rng{seed};
    std::vector<u8> v;
    v.reserve(n);
    // The top byte is taken because the low bits of such a generator repeat quickly: the lowest
    // byte has a period of no more than 256 steps.
    while (v.size() < n)
        v.push_back(u8(rng.Next() >> 24));
    return v;
}

// ---- The plain forms ----
int Clamp8(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
// Weights are in 1/256, with 128 added to round. White gives (220 * 255 + 128) >> 8 = 219, plus 16
// is 235; black gives 16.
u8 LumaOf(int r, int g, int b) { return u8(Clamp8(16 + ((66 * r + 129 * g + 25 * b + 128) >> 8))); }
// The three weights add up to 0, here and in VOf, so any grey gives 128. Full blue gives 112 + 128
// = 240.
u8 UOf(int r, int g, int b) { return u8(Clamp8(128 + ((-38 * r - 74 * g + 112 * b + 128) >> 8))); }
u8 VOf(int r, int g, int b) { return u8(Clamp8(128 + ((112 * r - 94 * g - 18 * b + 128) >> 8))); }

// The way back from YUV loses precision and can leave the byte range, hence the clamps. Luma 235
// with neutral chroma gives (298 * 219 + 128) >> 8 = 255. Where a picture has to be made from XFB
// bytes alone, this is the expected colour.
void Decode(int y, int u, int v, u8* p) {
    const int c = y - 16, d = u - 128, e = v - 128;
    p[0] = u8(Clamp8((298 * c + 409 * e + 128) >> 8));
    p[1] = u8(Clamp8((298 * c - 100 * d - 208 * e + 128) >> 8));
    p[2] = u8(Clamp8((298 * c + 516 * d + 128) >> 8));
    p[3] = 255;
}

struct Rect {
    int left, top, w, h;
};

Rect Clip(const u16 src[4]) {
    Rect r;
    // The corner is limited first, so the room left for width and height cannot be negative. A
    // source of {600, 500, 100, 100} becomes 40 x 28 in the 640 x 528 EFB.
    r.left = std::min<int>(src[0], kW);
    r.top = std::min<int>(src[1], kH);
    r.w = std::min<int>(src[2], kW - r.left);
    r.h = std::min<int>(src[3], kH - r.top);
    return r;
}

struct ClearFlags {
    bool color = true, alpha = true, z = true;
    GXPixelFmt format = GX_PF_RGB8_Z24;
};

void PlainClear(Efb& e, Rect r, const ClearFlags& f, GXColor color, u32 z) {
    u32 clear = u32(color.r) << 24 | u32(color.g) << 16 | u32(color.b) << 8 | color.a;
    // Only GX_PF_RGBA6_Z24 keeps the clear colour's alpha here. For the other formats it becomes
    // 255, so kClear ends as 0x129AE7FF.
    if (f.format != GX_PF_RGBA6_Z24)
        clear |= 0xFF;
    for (int y = r.top; y < r.top + r.h; ++y)
        for (int x = r.left; x < r.left + r.w; ++x) {
            u32& c = e.color[size_t(y) * kW + x];
            if (f.color)
                c = (c & 0xFFu) | (clear & 0xFFFFFF00u);
            // A format without alpha has its alpha byte set to 255 even when alpha update is off,
            // and also when colour update is off.
            if (f.alpha || f.format != GX_PF_RGBA6_Z24)
                c = (c & 0xFFFFFF00u) | (clear & 0xFFu);
            if (f.z)
                e.depth[size_t(y) * kW + x] = z;
        }
}

// A display copy pixel by pixel: xfb holds the destination's old bytes and gets the new ones.
// Columns beyond the copied width keep their bytes and have their picture decoded from them;
// a lone last column (an odd stride) takes its V from the next row's first pair (128 on the
// last row).
void PlainDisplayCopy(const Efb& e, Rect r, u32 stride, u32 lines, std::vector<u8>& xfb,
                      std::vector<u8>& rgba) {
    // The old bytes are set aside because a lone last column reads its V from the next row, which
    // this copy may overwrite.
    const std::vector<u8> old = xfb;
    const u32 w = std::min<u32>(u32(r.w), stride);
    rgba.assign(size_t(stride) * lines * 4, 0);
    for (u32 y = 0; y < lines; ++y) {
        const u32 sy = u32(r.top) + std::min<u32>(u32(r.h) - 1, u32(u64(y) * u32(r.h) / lines));
        u8* out = xfb.data() + size_t(y) * stride * 2;
        const u8* was = old.data() + size_t(y) * stride * 2;
        u8* pic = rgba.data() + size_t(y) * stride * 4;
        for (u32 x = 0; x < stride; ++x) {
            const u32 pair = x & ~1u;
            // Pairs are copied whole when their first column is inside the width. With a width of
            // 37, pair 36 is copied and column 37 is written too; the kept columns begin at 38.
            if (pair >= w) {
                // With stride 35, column 34 has no partner, and its V would be byte 34 * 2 + 3 =
                // 71 of the row. That is byte 1 of the next row, since a row has 70 bytes. After
                // the last row there is nothing to read, hence the neutral 128.
                const int v = pair + 1 < stride ? was[pair * 2 + 3]
                              : y + 1 < lines   ? old[size_t(y + 1) * stride * 2 + 1]
                                                : 128;
                Decode(was[x * 2], was[pair * 2 + 1], v, pic + x * 4);
                continue;
            }
            const u32 c0 = e.color[size_t(sy) * kW + r.left + pair];
            // When an odd width ends inside a pair, the missing pixel repeats the one before it,
            // for luma, chroma and picture alike.
            const u32 c1 = pair + 1 < w ? e.color[size_t(sy) * kW + r.left + pair + 1] : c0;
            const u32 c = (x & 1) ? c1 : c0;
            // Luma comes from each pixel alone, chroma from the pair's average, halved with
            // truncation before the conversion.
            const int r0 = int(c0 >> 24), g0 = int((c0 >> 16) & 255), b0 = int((c0 >> 8) & 255);
            const int r1 = int(c1 >> 24), g1 = int((c1 >> 16) & 255), b1 = int((c1 >> 8) & 255);
            out[x * 2] = LumaOf(int(c >> 24), int((c >> 16) & 255), int((c >> 8) & 255));
            out[x * 2 + 1] = (x & 1) ? VOf((r0 + r1) / 2, (g0 + g1) / 2, (b0 + b1) / 2)
                                     : UOf((r0 + r1) / 2, (g0 + g1) / 2, (b0 + b1) / 2);
            // The picture takes the EFB colour itself, not one decoded from YUV, so it is more
            // exact than the XFB bytes. Alpha is not copied but set to 255.
            pic[x * 4] = u8(c >> 24);
            pic[x * 4 + 1] = u8(c >> 16);
            pic[x * 4 + 2] = u8(c >> 8);
            pic[x * 4 + 3] = 255;
        }
    }
}

struct Layout {
    u32 tileW, tileH, tileBytes;
};

// A tile is 32 bytes whatever its shape: 8 x 8 texels at 4 bits, 8 x 4 at 8 bits, 4 x 4 at 16
// bits. RGBA8 needs two such blocks for its 4 x 4 texels.
Layout LayoutOf(GXTexFmt fmt) {
    switch (fmt) {
    case GX_TF_I4: return {8, 8, 32};
    case GX_TF_I8:
    case GX_TF_IA4:
    case GX_TF_Z8: return {8, 4, 32};
    case GX_TF_RGBA8: return {4, 4, 64};
    default: return {4, 4, 32};
    }
}

void PlainTexel(GXTexFmt fmt, u8* tile, u32 x, u32 y, u32 c, u32 depth) {
    const u8 r = u8(c >> 24), g = u8(c >> 16), b = u8(c >> 8), a = u8(c);
    const u8 i = LumaOf(r, g, b);
    // Byte offset of a 16-bit texel in a tile of four per row; x and y count from the tile's
    // corner.
    const u32 at16 = (y * 4 + x) * 2;
    u16 v16 = 0;
    switch (fmt) {
    case GX_TF_I4: {
        u8& byte = tile[y * 4 + x / 2];
        // Two texels share a byte, the even one in the high half, so each write has to keep its
        // neighbour's four bits.
        byte = (x & 1) ? u8((byte & 0xF0) | i >> 4) : u8((byte & 0x0F) | (i >> 4) << 4);
        return;
    }
    case GX_TF_I8: tile[y * 8 + x] = i; return;
    case GX_TF_Z8: tile[y * 8 + x] = u8(depth >> 16); return;
    case GX_TF_IA4: tile[y * 8 + x] = u8((a & 0xF0) | (i >> 4)); return;
    case GX_TF_IA8:
        tile[at16] = a;
        tile[at16 + 1] = i;
        return;
    case GX_TF_RGBA8:
        // Alpha and red go to the first 32 bytes, green and blue to the second. The texel at x =
        // 1, y = 2 has offset 18 and fills bytes 18, 19, 50 and 51.
        tile[at16] = a;
        tile[at16 + 1] = r;
        tile[32 + at16] = g;
        tile[32 + at16 + 1] = b;
        return;
    case GX_TF_RGB565: v16 = u16((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); break;
    default: // GX_TF_RGB5A3
        // From alpha 0xE0 the three alpha bits would all be set, so the texel takes the opaque
        // form with the top bit and 5 bits a channel. Alpha 0xDF gives 6 in the other form, with 4
        // bits a channel.
        v16 = a >= 0xE0 ? u16(0x8000 | (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3))
                        : u16((a >> 5) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | (b >> 4));
        break;
    }
    // The high byte goes first, as in the console's big-endian memory, whatever the byte order of
    // the host.
    tile[at16] = u8(v16 >> 8);
    tile[at16 + 1] = u8(v16);
}

void PlainTextureCopy(const Efb& e, Rect r, GXTexFmt fmt, u32 dstW, u32 dstH, bool mipmap,
                      std::vector<u8>& out) {
    const Layout l = LayoutOf(fmt);
    // Halving drops an odd last row or column, and then the destination limits the size. A 400 x
    // 300 source becomes 200 x 150 and is cut to 100 x 50.
    const u32 dw = std::min(mipmap ? u32(r.w) / 2 : u32(r.w), dstW);
    const u32 dh = std::min(mipmap ? u32(r.h) / 2 : u32(r.h), dstH);
    // The row length in tiles follows the destination's width, not the copied width. A source
    // clipped to 20 columns for a 64-wide RGB texture still has 16 tiles to a row, and the texels
    // it doesn't reach keep their old bytes.
    const u32 tilesX = (dstW + l.tileW - 1) / l.tileW;
    for (u32 y = 0; y < dh; ++y)
        for (u32 x = 0; x < dw; ++x) {
            u32 color = 0, depth = 0;
            if (mipmap) {
                // Each channel and the depth are averaged over a 2 x 2 block, truncating. Four
                // 24-bit depths add up to less than 2^26, so the sum fits in 32 bits.
                u32 sum[4] = {}, dsum = 0;
                for (u32 k = 0; k < 4; ++k) {
                    const size_t i = size_t(r.top + 2 * y + k / 2) * kW + r.left + 2 * x + k % 2;
                    for (int ch = 0; ch < 4; ++ch)
                        sum[ch] += (e.color[i] >> (24 - 8 * ch)) & 255;
                    dsum += e.depth[i];
                }
                color = (sum[0] / 4) << 24 | (sum[1] / 4) << 16 | (sum[2] / 4) << 8 | sum[3] / 4;
                depth = dsum / 4;
            } else {
                const size_t i = size_t(r.top + y) * kW + r.left + x;
                color = e.color[i];
                depth = e.depth[i];
            }
            u8* tile = out.data() + size_t((y / l.tileH) * tilesX + x / l.tileW) * l.tileBytes;
            PlainTexel(fmt, tile, x % l.tileW, y % l.tileH, color, depth);
        }
}

// ---- The fixture ----
class Copy : public testing::Test {
protected:
    alignas(32) static inline u8 s_fifo[0x20000];
    // The four bytes all differ, so a clear that swaps channels shows up in the comparison.
    static constexpr GXColor kClear = {0x12, 0x9A, 0xE7, 0x5C};
    static constexpr u32 kClearZ = 0x00ABCDEF;

    // The thread count survives sdkctl_gx_reset, so it must be put back here or it would carry
    // over into later tests.
    void TearDown() override { sdkctl_gx_set_threads(0); }

    // The processor reset with a pseudo-random EFB, the given band threads and clear state.
    static void Start(int threads, const Efb& efb, const ClearFlags& f) {
        sdkctl_gx_reset();
        GXInit(s_fifo, sizeof(s_fifo));
        sdkctl_gx_set_threads(threads);
        sdkctl_gx_set_pixels(1);
        // The contents go in after the reset and GXInit, so that neither can replace them. They
        // are assigned as copies, leaving the caller's Efb unchanged for its next run and for the
        // expected result.
        sdk::gx::Ctx().efbColor = efb.color;
        sdk::gx::Ctx().efbDepth = efb.depth;
        GXSetPixelFmt(f.format, GX_ZC_LINEAR);
        GXSetCopyClear(kClear, kClearZ);
        // The clear made with a copy obeys the ordinary colour, alpha and depth update flags, so
        // the masks of a case are set through these calls.
        GXSetColorUpdate(f.color ? GX_TRUE : GX_FALSE);
        GXSetAlphaUpdate(f.alpha ? GX_TRUE : GX_FALSE);
        GXSetZMode(GX_TRUE, GX_LEQUAL, f.z ? GX_TRUE : GX_FALSE);
    }

    // The whole EFB is compared, so a clear that strays outside its rectangle fails as well.
    static void ExpectEfb(const Efb& want) {
        EXPECT_TRUE(sdk::gx::Ctx().efbColor == want.color) << "EFB colours";
        EXPECT_TRUE(sdk::gx::Ctx().efbDepth == want.depth) << "EFB depths";
    }
};

// The first differing byte, or -1.
long FirstDifference(const u8* a, const u8* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return long(i);
    return -1;
}

// The lines a display copy of r writes.
u32 LinesOf(Rect r, f32 yScale, u16 dstHeight) {
    // lrintf rounds to the nearest line: 97 rows at 1.37 make 132.89, so 133 lines. A destination
    // height of 0 sets no limit; otherwise it cuts, as when 100 rows at 1.5 give 150 lines and 140
    // are kept.
    const u32 lines = u32(lrintf(f32(r.h) * yScale));
    return dstHeight && lines > dstHeight ? dstHeight : lines;
}

// The XFB and the picture kept beside it after a display copy, against the plain form's.
void ExpectDisplayCopy(const std::vector<u8>& xfb, const std::vector<u8>& wantXfb,
                       const std::vector<u8>& wantRgba, u32 stride, u32 lines) {
    EXPECT_EQ(FirstDifference(xfb.data(), wantXfb.data(), xfb.size()), -1) << "XFB";
    // The lookup needs the same address, stride and line count as the copy, and an XFB unchanged
    // since. The null check ends this helper before the picture is read.
    const u8* rgba = sdk::gx::FindXfbShadow(xfb.data(), stride, lines);
    ASSERT_NE(rgba, nullptr);
    EXPECT_EQ(FirstDifference(rgba, wantRgba.data(), wantRgba.size()), -1) << "picture";
}

TEST_F(Copy, DisplayCopiesMatchThePlainFormOnOneAndSeveralThreads) {
    struct Case {
        const char* what;
        u16 src[4];
        u16 stride, dstHeight;
        f32 yScale;
        bool clear;
        ClearFlags flags;
    };
    const Case cases[] = {
        {"the player's frame", {0, 0, 640, 456}, 640, 456, 1.0f, true, {}},
        {"an odd width beside kept columns", {3, 5, 37, 90}, 64, 90, 1.0f, true, {}},
        {"a source leaving the EFB", {600, 500, 100, 100}, 64, 0, 1.0f, true, {}},
        {"an odd stride the copy fills", {10, 20, 50, 61}, 33, 61, 1.0f, false, {}},
        {"an odd stride with kept columns", {0, 0, 20, 300}, 35, 300, 1.0f, false, {}},
        {"scaled up and cut at the destination", {7, 9, 200, 100}, 208, 140, 1.5f, true, {}},
        {"scaled to a taller buffer", {0, 0, 320, 228}, 320, 0, 1.1578947f, false, {}},
        {"colour update off", {0, 0, 640, 100}, 640, 100, 1.0f, true,
         {false, true, true, GX_PF_RGBA6_Z24}},
        {"alpha and depth update off", {32, 16, 300, 200}, 320, 200, 1.0f, true,
         {true, false, false, GX_PF_RGBA6_Z24}},
        {"alpha kept by an opaque format", {40, 30, 256, 128}, 256, 128, 1.0f, true,
         {false, false, true, GX_PF_RGB8_Z24}},
        {"below the band threads' size", {100, 100, 16, 8}, 16, 8, 1.0f, true, {}},
    };
    // Each use takes a new seed, so the EFB and the destination bytes of a case are unrelated to
    // each other and to those of other cases.
    u32 seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Efb efb = RandomEfb(seed++);
        const Rect r = Clip(c.src);
        u32 lines = u32(lrintf(f32(r.h) * c.yScale));
        if (c.dstHeight && lines > c.dstHeight)
            lines = c.dstHeight;
        const size_t size = size_t(c.stride) * lines * 2;
        // The destination starts with random bytes, so columns that should be kept can be told
        // from columns written with zeros.
        const std::vector<u8> before = RandomBytes(size + kGuard, seed++);
        std::vector<u8> wantXfb = before, wantRgba;
        // The plain form gets just the picture's bytes. The guard is put back behind them
        // afterwards, so the one comparison below also proves that the copy wrote nothing past its
        // end.
        wantXfb.resize(size);
        PlainDisplayCopy(efb, r, c.stride, lines, wantXfb, wantRgba);
        wantXfb.insert(wantXfb.end(), before.end() - kGuard, before.end());
        Efb wantEfb = efb;
        if (c.clear)
            PlainClear(wantEfb, Rect{r.left, r.top, std::min<int>(r.w, c.stride), r.h}, c.flags,
                       kClear, kClearZ);
        for (int threads : {1, 4}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            // A run with a clear changes the EFB, so every thread count starts again from the same
            // contents.
            Start(threads, efb, c.flags);
            GXSetDispCopySrc(c.src[0], c.src[1], c.src[2], c.src[3]);
            GXSetDispCopyYScale(c.yScale);
            GXSetDispCopyDst(c.stride, c.dstHeight);
            std::vector<u8> xfb = before;
            GXCopyDisp(xfb.data(), c.clear ? GX_TRUE : GX_FALSE);
            EXPECT_EQ(FirstDifference(xfb.data(), wantXfb.data(), xfb.size()), -1) << "XFB";
            const u8* rgba = sdk::gx::FindXfbShadow(xfb.data(), c.stride, lines);
            ASSERT_NE(rgba, nullptr);
            EXPECT_EQ(FirstDifference(rgba, wantRgba.data(), wantRgba.size()), -1) << "picture";
            ExpectEfb(wantEfb);
        }
    }
}

TEST_F(Copy, TextureCopiesMatchThePlainFormInEveryFormat) {
    struct Case {
        GXTexFmt fmt;
        u16 src[4];
        u16 dstW, dstH;
        bool mipmap, clear;
    };
    const Case cases[] = {
        {GX_TF_I4, {5, 7, 37, 23}, 37, 23, false, false},
        {GX_TF_I4, {0, 0, 82, 54}, 41, 27, true, true},
        {GX_TF_I8, {0, 0, 640, 120}, 640, 120, false, true},
        {GX_TF_IA4, {11, 3, 29, 30}, 29, 30, false, false},
        {GX_TF_Z8, {1, 2, 130, 66}, 65, 33, true, false},
        {GX_TF_IA8, {620, 510, 64, 32}, 64, 32, false, true}, // leaves the EFB
        {GX_TF_RGB565, {0, 0, 256, 256}, 200, 100, false, false}, // cut by the destination
        {GX_TF_RGB5A3, {9, 9, 63, 45}, 63, 45, false, true},
        {GX_TF_RGBA8, {0, 0, 256, 192}, 128, 96, true, true},
        {GX_TF_RGBA8, {30, 40, 17, 13}, 1024, 16, false, false}, // wider than the EFB
    };
    u32 seed = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.fmt << " source " << c.src[0] << ", "
                                        << c.src[1] << ", " << c.src[2] << " x " << c.src[3]
                                        << (c.mipmap ? " mipmapped" : ""));
        const Efb efb = RandomEfb(seed++);
        const Rect r = Clip(c.src);
        const Layout l = LayoutOf(c.fmt);
        // Partly filled tiles count in full: 37 x 23 texels of I4 need 5 x 3 tiles, 480 bytes.
        const size_t size = size_t((c.dstW + l.tileW - 1) / l.tileW) *
                            ((c.dstH + l.tileH - 1) / l.tileH) * l.tileBytes;
        const std::vector<u8> before = RandomBytes(size + kGuard, seed++);
        // The guard can stay in place here, since PlainTextureCopy finds its tiles from the
        // destination size and not from the vector's length.
        std::vector<u8> want = before;
        PlainTextureCopy(efb, r, c.fmt, c.dstW, c.dstH, c.mipmap, want);
        Efb wantEfb = efb;
        // A texture copy clears its whole clipped source, even if it is halved or cut by the
        // destination.
        if (c.clear)
            PlainClear(wantEfb, r, ClearFlags{}, kClear, kClearZ);
        for (int threads : {1, 4}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            Start(threads, efb, ClearFlags{});
            GXSetTexCopySrc(c.src[0], c.src[1], c.src[2], c.src[3]);
            GXSetTexCopyDst(c.dstW, c.dstH, c.fmt, c.mipmap ? GX_TRUE : GX_FALSE);
            std::vector<u8> tex = before;
            GXCopyTex(tex.data(), c.clear ? GX_TRUE : GX_FALSE);
            EXPECT_EQ(FirstDifference(tex.data(), want.data(), tex.size()), -1);
            ExpectEfb(wantEfb);
        }
    }
}

TEST_F(Copy, KeptPictureIsUsedOnlyWhileTheXfbHoldsTheCopysBytes) {
    constexpr u16 kStride = 640, kLines = 456;
    static std::vector<u8> xfb(size_t(kStride) * kLines * 2);
    Start(0, RandomEfb(7), ClearFlags{});
    GXSetDispCopySrc(0, 0, kStride, kLines);
    GXSetDispCopyDst(kStride, kLines);
    GXCopyDisp(xfb.data(), GX_FALSE);
    const u8* picture = sdk::gx::FindXfbShadow(xfb.data(), kStride, kLines);
    ASSERT_NE(picture, nullptr);
    // One line fewer, or a start one pixel later, describes another picture, although all of its
    // bytes lie inside the copied XFB.
    EXPECT_EQ(sdk::gx::FindXfbShadow(xfb.data(), kStride, kLines - 1), nullptr);
    EXPECT_EQ(sdk::gx::FindXfbShadow(xfb.data() + 2, kStride, kLines), nullptr);
    // The first byte, a chroma byte in the middle (the offset is odd) and the last byte: a change
    // anywhere in the buffer has to be noticed, not just one near its start.
    for (size_t at : {size_t(0), xfb.size() / 2 + 1, xfb.size() - 1}) {
        SCOPED_TRACE(at);
        xfb[at] ^= 0x40;
        EXPECT_EQ(sdk::gx::FindXfbShadow(xfb.data(), kStride, kLines), nullptr);
        // With the byte restored the same pointer must come back, so a failed lookup may not throw
        // the kept picture away.
        xfb[at] ^= 0x40;
        EXPECT_EQ(sdk::gx::FindXfbShadow(xfb.data(), kStride, kLines), picture);
    }
}

// The copies' clears (made in the display copy's own pass, each EFB row once the copy has read
// it for the last time, or shared among the band threads alone) over partial rectangles, update
// masks and vertical scales, on several band threads: the EFB of a plain clear after the copy.
TEST_F(Copy, ClearsOfCopiesMatchAPlainClearAfterTheCopy) {
    struct Case {
        const char* what;
        bool texture;
        u16 src[4];
        u16 dstW, dstH; // a display copy's stride and destination height
        f32 yScale;
        ClearFlags flags;
        bool mipmap = false;
    };
    constexpr GXPixelFmt kRgba6 = GX_PF_RGBA6_Z24;
    // The vertical scales matter for the order of copying and clearing. At 2.0 each source row is
    // read for two lines, at 1.37 some rows are read twice and others once, and with 400 rows into
    // 150 lines many are not read at all but must still be cleared.
    const Case cases[] = {
        {"the player's frame", false, {0, 0, 640, 456}, 640, 456, 1.0f, {}},
        {"a partial rectangle, alpha kept", false, {13, 7, 401, 333}, 416, 333, 1.0f,
         {true, false, true, kRgba6}},
        {"colour kept, alpha set", false, {0, 40, 640, 300}, 640, 300, 1.0f,
         {false, true, true, kRgba6}},
        {"depth alone", false, {5, 5, 600, 200}, 600, 200, 1.0f, {false, false, true, kRgba6}},
        {"nothing updated", false, {0, 0, 320, 240}, 320, 240, 1.0f, {false, false, false, kRgba6}},
        {"each row shown twice", false, {20, 30, 300, 150}, 320, 0, 2.0f, {}},
        {"rows repeated unevenly", false, {0, 11, 640, 97}, 640, 0, 1.37f,
         {true, false, false, kRgba6}},
        {"rows skipped by a short destination", false, {8, 0, 256, 400}, 256, 150, 1.0f, {}},
        {"a source wider than the destination", false, {0, 0, 640, 200}, 500, 200, 1.0f, {}},
        {"a source leaving the EFB", false, {100, 400, 600, 300}, 544, 0, 1.0f,
         {false, true, false, kRgba6}},
        {"no destination width: the clear alone", false, {30, 30, 200, 100}, 0, 100, 1.0f, {}},
        {"a texture copy, alpha kept", true, {3, 9, 250, 180}, 250, 180, 1.0f,
         {true, false, true, kRgba6}},
        {"a texture copy of the whole EFB, colour kept", true, {0, 0, 640, 528}, 640, 528, 1.0f,
         {false, true, false, kRgba6}},
        {"a mipmapped texture copy cut by its destination", true, {0, 0, 400, 300}, 100, 50, 1.0f,
         {}, true},
    };
    u32 seed = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Efb efb = RandomEfb(seed++);
        const Rect r = Clip(c.src);
        const u32 lines = LinesOf(r, c.yScale, c.dstH);
        // With a destination width of 0 a display copy writes no picture, so there is nothing to
        // compare but the EFB.
        const bool copies = !c.texture && c.dstW > 0;
        // RGBA8 tiles of 4 x 4 texels, 64 bytes each.
        const size_t size = c.texture ? size_t((c.dstW + 3) / 4) * ((c.dstH + 3) / 4) * 64
                                      : size_t(c.dstW) * lines * 2;
        const std::vector<u8> before = RandomBytes(size + kGuard, seed++);
        std::vector<u8> wantXfb = before, wantRgba;
        if (copies) {
            wantXfb.resize(size);
            PlainDisplayCopy(efb, r, c.dstW, lines, wantXfb, wantRgba);
            wantXfb.insert(wantXfb.end(), before.end() - kGuard, before.end());
        }
        // A display copy clears no wider than it copies.
        Efb wantEfb = efb;
        // For 640 columns copied into 500, the last 140 keep their EFB contents. Without a
        // destination width, or for a texture copy, the full source width is cleared.
        PlainClear(wantEfb, Rect{r.left, r.top, copies ? std::min<int>(r.w, c.dstW) : r.w, r.h},
                   c.flags, kClear, kClearZ);
        for (int threads : {1, 2, 3, 8}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            Start(threads, efb, c.flags);
            std::vector<u8> out = before;
            if (c.texture) {
                GXSetTexCopySrc(c.src[0], c.src[1], c.src[2], c.src[3]);
                GXSetTexCopyDst(c.dstW, c.dstH, GX_TF_RGBA8, c.mipmap ? GX_TRUE : GX_FALSE);
                GXCopyTex(out.data(), GX_TRUE);
            } else {
                GXSetDispCopySrc(c.src[0], c.src[1], c.src[2], c.src[3]);
                GXSetDispCopyYScale(c.yScale);
                GXSetDispCopyDst(c.dstW, c.dstH);
                GXCopyDisp(out.data(), GX_TRUE);
            }
            // For texture copies the EFB alone is checked here; their texels are compared in the
            // test of all formats.
            ExpectEfb(wantEfb);
            if (copies)
                ExpectDisplayCopy(out, wantXfb, wantRgba, c.dstW, lines);
        }
    }
}

// Rows of one colour (a cleared EFB) are converted once a row: rows whose pixels differ only in
// alpha, or in one channel of their first, a middle or their last pixel, beside random rows,
// over odd widths and strides and columns kept from the XFB.
TEST_F(Copy, DisplayCopiesOfRowsOfOneColourMatchThePlainForm) {
    struct Case {
        const char* what;
        u16 src[4];
        u16 stride, dstHeight;
        f32 yScale;
    };
    const Case cases[] = {
        {"the player's frame", {0, 0, 640, 456}, 640, 456, 1.0f},
        {"an odd width beside kept columns", {3, 5, 37, 90}, 64, 90, 1.0f},
        {"an odd stride the copy fills", {10, 20, 50, 61}, 33, 61, 1.0f},
        {"wider than the destination", {1, 2, 300, 48}, 255, 48, 1.0f},
        {"two pixels a row, scaled", {600, 7, 2, 40}, 16, 0, 1.5f},
    };
    u32 seed = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Efb efb = RandomEfb(seed++);
        const Rect r = Clip(c.src);
        // The last column the copy really reads. For 300 pixels into a stride of 255 this is 254,
        // so the odd pixel placed there affects the result.
        const int last = std::min<int>(r.w, c.stride) - 1;
        Rng rng{seed++};
        for (int y = r.top; y < r.top + r.h; ++y) {
            u32* row = efb.color.data() + size_t(y) * kW + r.left;
            // Kind 0 is one colour throughout, 1 varies in alpha alone, 2 to 4 differ in a single
            // pixel and 5 stays random. Going by the row number puts different kinds next to each
            // other.
            const int kind = y % 6;
            if (kind == 5)
                continue; // random
            const u32 colour = rng.Next();
            for (int x = 0; x < r.w; ++x)
                row[x] = kind == 1 ? (colour & 0xFFFFFF00u) | (rng.Next() >> 24) : colour;
            // Each change flips one bit. The lowest blue bit often leaves the YUV bytes as they
            // were, but the kept picture holds exact colours, so a row wrongly taken as uniform
            // still shows there.
            if (kind == 2)
                row[last] ^= 0x100; // blue
            else if (kind == 3)
                row[last / 2] ^= 0x80000000u; // red
            else if (kind == 4)
                row[0] ^= 0x10000; // green
        }
        const u32 lines = LinesOf(r, c.yScale, c.dstHeight);
        const size_t size = size_t(c.stride) * lines * 2;
        const std::vector<u8> before = RandomBytes(size, seed++);
        std::vector<u8> wantXfb = before, wantRgba;
        PlainDisplayCopy(efb, r, c.stride, lines, wantXfb, wantRgba);
        for (int threads : {1, 3}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            Start(threads, efb, ClearFlags{});
            GXSetDispCopySrc(c.src[0], c.src[1], c.src[2], c.src[3]);
            GXSetDispCopyYScale(c.yScale);
            GXSetDispCopyDst(c.stride, c.dstHeight);
            std::vector<u8> xfb = before;
            GXCopyDisp(xfb.data(), GX_FALSE);
            ExpectDisplayCopy(xfb, wantXfb, wantRgba, c.stride, lines);
        }
    }
}

// A presented frame keeps the picture it showed while its XFB is copied into again, shown again
// or changed by the CPU, and while the ring of kept frames turns over; a frame narrower than its
// XFB's rows too.
TEST_F(Copy, PresentedFramesKeepThePicturesTheyShowed) {
    constexpr u16 kLines = 48;
    alignas(32) static u8 xfbs[2][64 * kLines * 2];
    struct Kept {
        u32 number;
        std::vector<u8> rgba;
    };
    std::vector<Kept> kept;
    // The lambdas below hold this by reference, so a change of width later in the test applies to
    // the pictures they build and expect.
    u32 width = 64;
    Rng rng{77};
    // New EFB colours over the copied rectangle, copied into xfb (cleared or not); the picture
    // a frame of that copy shows.
    const auto copyInto = [&](u8* xfb, bool clear) {
        sdk::gx::Context& ctx = sdk::gx::Ctx();
        std::vector<u8> picture;
        for (u32 y = 0; y < kLines; ++y)
            for (u32 x = 0; x < 64; ++x) {
                // All 64 columns get new colours because the copy is always 64 wide, but the
                // expected picture takes just the columns a frame shows. It is built before the
                // copy, whose clear would wipe the colours.
                const u32 color = ctx.efbColor[size_t(y) * kW + x] = rng.Next();
                if (x < width)
                    picture.insert(picture.end(),
                                   {u8(color >> 24), u8(color >> 16), u8(color >> 8), 255});
            }
        GXCopyDisp(xfb, clear ? GX_TRUE : GX_FALSE);
        return picture;
    };
    const auto show = [&](const u8* xfb, const std::vector<u8>& picture) {
        // The buffer is set, then flushed, and takes effect at the retrace; the newest frame after
        // that is the one just shown.
        VISetNextFrameBuffer(const_cast<u8*>(xfb));
        VIFlush();
        VIWaitForRetrace();
        kept.push_back({sdkctl_vi_frame_count() - 1, picture});
    };
    const auto expectKept = [&] {
        for (const Kept& k : kept) {
            SCOPED_TRACE(testing::Message() << "frame " << k.number);
            const sdk_vi_frame* f = sdkctl_vi_frame(k.number);
            // The ring holds 64 frames. At a count of 74, frame 9 is gone (9 + 64 < 74) and frame
            // 10 must still be there.
            if (k.number + 64 < sdkctl_vi_frame_count()) {
                EXPECT_EQ(f, nullptr);
                continue;
            }
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(f->width, width);
            EXPECT_EQ(FirstDifference(f->rgba, k.rgba.data(), k.rgba.size()), -1);
        }
    };

    sdkctl_vi_reset();
    Start(4, RandomEfb(5), ClearFlags{});
    GXRenderModeObj mode = GXNtsc480IntDf;
    mode.fbWidth = u16(width);
    mode.efbHeight = mode.xfbHeight = kLines;
    VIInit();
    VIConfigure(&mode);
    VISetBlack(FALSE);
    // The copy's size stays 64 x 48 for the whole test, also when the shown width drops to 56.
    GXSetDispCopySrc(0, 0, 64, kLines);
    GXSetDispCopyDst(64, kLines);

    show(xfbs[0], copyInto(xfbs[0], false));
    // The clear belongs to the copy, yet the frame must show the colours from before it. This copy
    // also overwrites the XFB of the frame shown first.
    const std::vector<u8> second = copyInto(xfbs[0], true);
    show(xfbs[0], second);
    show(xfbs[0], second); // shown again without a copy
    expectKept();

    // A CPU write into the XFB: the frame is decoded from its bytes; the earlier ones keep theirs.
    xfbs[0][2 * 64 * 2 + 6] ^= 0x80;
    // The changed byte is the luma of column 3 in row 2, as byte 6 of a row is the fourth luma.
    // One such change makes the kept picture unusable, so the whole frame is now expected in
    // decoded colours.
    std::vector<u8> decoded(size_t(64) * kLines * 4);
    for (u32 y = 0; y < kLines; ++y)
        for (u32 x = 0; x < 64; ++x) {
            // A pair is stored as Y0, U, Y1, V: both pixels share bytes 1 and 3 and differ in
            // their luma.
            const u8* pair = xfbs[0] + (size_t(y) * 64 + (x & ~1u)) * 2;
            u8* to = decoded.data() + (size_t(y) * 64 + x) * 4;
            Decode(pair[(x & 1) ? 2 : 0], pair[1], pair[3], to);
        }
    show(xfbs[0], decoded);
    expectKept();

    // Two XFBs in turn until the ring of kept frames has turned over.
    for (int i = 0; i < 70; ++i) {
        // Seventy more frames are enough to push the first ones out of the 64 kept, while each XFB
        // is overwritten every second frame and every third copy clears.
        u8* xfb = xfbs[i & 1];
        show(xfb, copyInto(xfb, (i % 3) == 0));
    }
    expectKept();

    // A frame narrower than the XFB's rows (kept from the copy's picture a row at a time).
    kept.clear();
    // The list had to be emptied before this, as expectKept compares the width of every listed
    // frame with the current one.
    width = 56;
    mode.fbWidth = u16(width);
    VIConfigure(&mode);
    const std::vector<u8> narrow = copyInto(xfbs[1], false);
    show(xfbs[1], narrow);
    // A second copy into the same XFB: the narrow frame shown just before must still have its own
    // picture.
    show(xfbs[1], copyInto(xfbs[1], false));
    expectKept();
    int problems = 0;
    sdkctl_gx_problems(&problems);
    EXPECT_EQ(problems, 0);
}

} // namespace
