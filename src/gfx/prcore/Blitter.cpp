/*
 * Copies one surface's pixels into another, converting layout, scaling, or both, one row at a
 * time. Surface::BlitImage works out which of these a pair of surfaces needs and asks GetBlitter
 * for a Blitter, which comes from a 64-slot cache or is built there. The Blitter constructor picks
 * a single row routine: one made for the pair when both layouts are common, otherwise a generic
 * one driven by shift-and-mask moves stored in the Blitter. The driver then fills an InnerInfo for
 * each destination row and calls that routine. Horizontal and vertical positions are 16.16 fixed
 * point throughout.
 */
#include "gfx/prcore/Blitter.h"

#include "core/Logging.h"
#include "core/StringHelpers.h"
#include "gfx/prcore/PixelAccess.h"
#include "gfx/prcore/Surface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <type_traits>

namespace prcore {

namespace {

// ---- Channel moves ------------------------------------------------------------------------

// A move made by MakeBlitMask: its shifts are always below 32.
inline uint32 Move(const BlitMask& m, uint32 p) { return ((p >> m.right) << m.left) & m.mask; }

// ConvertCommon evaluates this at compile time, so the dedicated routines carry their shifts as
// constants and ignore the Blitter they are passed.
constexpr BlitMask MakeMove(uint32 source, uint32 destination) {
    BlitMask m;
    MakeBlitMask(m, source, destination);
    return m;
}

// Bilinear moves: normalise to a byte, and put a byte back.
inline uint32 Normalize(const BlitMask& m, uint32 p) {
    // A right shift of 32 is how MakeBlitMaskBilinear marks an absent channel. It is tested first
    // because shifting a 32-bit value by 32 is undefined.
    return m.right < 32 ? ((p >> m.right) << m.left) & 0xFF : 0;
}
// Runs the shifts of Normalize backwards, then masks, so that filtered bits below the channel's
// own width cannot spill into a neighbour. With the mask 0x1F (left 3, right 0) a full channel
// normalises to 0xF8 and comes back as 0x1F.
inline uint32 Restore(const BlitMask& m, uint32 r) {
    return m.right < 32 ? ((r >> m.left) << m.right) & m.mask : 0;
}

// The moves can simply be ORed together because each one is masked to its own destination channel.
inline uint32 ConvertColor(const Blitter& b, uint32 p) {
    return b.m_AlphaFill | Move(b.m_Red, p) | Move(b.m_Green, p) | Move(b.m_Blue, p) |
           Move(b.m_Alpha, p);
}

// Works in two stages: the colour moves bring each channel to a byte, as SetGenericMoves arranges
// for an intensity destination, and m_Intensity then moves the resulting luminance into place.
inline uint32 ConvertIntensity(const Blitter& b, uint32 p) {
    uint32 l = Luminance(Move(b.m_Red, p), Move(b.m_Green, p), Move(b.m_Blue, p));
    return b.m_AlphaFill | Move(b.m_Intensity, l) | Move(b.m_Alpha, p);
}

// The choice is a template argument, so it costs no test per pixel.
template <bool Intensity> inline uint32 Convert(const Blitter& b, uint32 p) {
    return Intensity ? ConvertIntensity(b, p) : ConvertColor(b, p);
}

// ---- Generic routines, by bytes per pixel -------------------------------------------------

template <int S, int D, bool Intensity> void RemapRow(Blitter* b, const InnerInfo* info) {
    const uint8* s = info->source;
    uint8* d = info->destination;
    for (int i = 0; i < info->count; ++i, s += S, d += D)
        WritePixel<D>(d, Convert<Intensity>(*b, ReadPixel<S>(s)));
}

// Nearest sampling: the upper 16 bits of u are the source pixel index, the lower 16 the fraction,
// which is dropped here. With u = 0x18000 and S = 2, the pixel at byte offset 2 is read.
template <int S, int D, bool Intensity> void StretchRemapRow(Blitter* b, const InnerInfo* info) {
    uint8* d = info->destination;
    uint32 u = info->u;
    for (int i = 0; i < info->count; ++i, d += D, u += info->du)
        WritePixel<D>(d, Convert<Intensity>(*b, ReadPixel<S>(info->source + (u >> 16) * S)));
}

// Used only when both surfaces share a layout, so the bytes are copied without being interpreted
// and the Blitter is not needed.
template <int S> void StretchRow(Blitter*, const InnerInfo* info) {
    uint8* d = info->destination;
    uint32 u = info->u;
    for (int i = 0; i < info->count; ++i, d += S, u += info->du)
        memcpy(d, info->source + (u >> 16) * S, S);
}

// The four samples around a point. The right-hand pair is read only when it has weight: where
// the fraction is 0 the sample may be the last of the row.
template <int S> struct Samples {
    // The first digit is the row (0 from source, 1 from source2), the second the column.
    uint32 p00, p01, p10, p11;
    Samples(const InnerInfo* info, uint32 u) {
        const uint8* s0 = info->source + (u >> 16) * S;
        const uint8* s1 = info->source2 + (u >> 16) * S;
        p00 = ReadPixel<S>(s0);
        p10 = ReadPixel<S>(s1);
        // Where there is no weight to the right, the left sample stands in. Filter multiplies it
        // by zero, so the result is unaffected.
        bool right = (u & 0xFFFF) != 0;
        p01 = right ? ReadPixel<S>(s0 + S) : p00;
        p11 = right ? ReadPixel<S>(s1 + S) : p10;
    }
};

// Interpolates along both rows by fx, then between them by fy, rounding down each time. With 5
// bits, q00 = 10, q01 = 20 and fx = 8, the top row gives (24 * 10 + 8 * 20) >> 5 = 12.
inline uint32 Filter(uint32 q00, uint32 q01, uint32 q10, uint32 q11, uint32 fx, uint32 fy,
                     int bits) {
    // The two weights add up to this, so no product sum exceeds the largest sample times one. For
    // byte samples and 16 bits that is 0xFF0000, which fits in 32 bits.
    uint32 one = 1u << bits;
    uint32 top = ((one - fx) * q00 + fx * q01) >> bits;
    uint32 bottom = ((one - fx) * q10 + fx * q11) >> bits;
    return ((one - fy) * top + fy * bottom) >> bits;
}

// Source and destination have the same layout here, because GetBlitter drops filtering whenever a
// conversion is needed. One set of moves therefore serves for both taking channels out and putting
// them back.
template <int S, bool Intensity> void BilinearRow(Blitter* b, const InnerInfo* info) {
    const BlitMask* colour[4] = {&b->m_Red, &b->m_Green, &b->m_Blue, &b->m_Alpha};
    const BlitMask* ia[2] = {&b->m_Intensity, &b->m_Alpha};
    const BlitMask* const* moves = Intensity ? ia : colour;
    const int channels = Intensity ? 2 : 4;
    uint8* d = info->destination;
    uint32 u = info->u;
    for (int i = 0; i < info->count; ++i, d += S, u += info->du) {
        Samples<S> q(info, u);
        uint32 out = 0;
        for (int c = 0; c < channels; ++c) {
            const BlitMask& m = *moves[c];
            // Each channel is filtered as a byte with the full 16-bit fractions. A channel whose
            // mask is zero normalises to 0 and adds nothing to the pixel.
            uint32 r = Filter(Normalize(m, q.p00), Normalize(m, q.p01), Normalize(m, q.p10),
                              Normalize(m, q.p11), u & 0xFFFF, info->vfrac, 16);
            out |= Restore(m, r);
        }
        WritePixel<S>(d, out);
    }
}

// The row routines by name: the digits give the bytes per pixel of the source, then of the
// destination; "ia" an intensity-alpha destination (or layout), "rgba" a colour one.
#define KELVO_SIZES(M) M(1) M(2) M(3) M(4)
// The order matters: the source size varies slowest, so entry (source - 1) * 4 + (destination - 1)
// of a table built from this list is the right one. For 3 bytes to 2 that is entry 9.
#define KELVO_SIZE_PAIRS(M)                                                                        \
    M(1, 1) M(1, 2) M(1, 3) M(1, 4) M(2, 1) M(2, 2) M(2, 3) M(2, 4) M(3, 1) M(3, 2) M(3, 3)       \
        M(3, 4) M(4, 1) M(4, 2) M(4, 3) M(4, 4)

// Token pasting turns each size pair into four plain functions, which can be stored in the
// BlitRoutine tables below.
#define KELVO_DEFINE_PAIR_ROUTINES(S, D)                                                           \
    void inner_remap_##S##rgba_##D##rgba(Blitter* b, const InnerInfo* i) {                        \
        RemapRow<S, D, false>(b, i);                                                               \
    }                                                                                              \
    void inner_remap_##S##rgba_##D##ia(Blitter* b, const InnerInfo* i) {                          \
        RemapRow<S, D, true>(b, i);                                                                \
    }                                                                                              \
    void inner_stretch_remap_##S##rgba_##D##rgba(Blitter* b, const InnerInfo* i) {                \
        StretchRemapRow<S, D, false>(b, i);                                                        \
    }                                                                                              \
    void inner_stretch_remap_##S##rgba_##D##ia(Blitter* b, const InnerInfo* i) {                  \
        StretchRemapRow<S, D, true>(b, i);                                                         \
    }
KELVO_SIZE_PAIRS(KELVO_DEFINE_PAIR_ROUTINES)

// The copy-stretch routines of the two layouts are the same: a sampled pixel is copied.
#define KELVO_DEFINE_SIZE_ROUTINES(S)                                                              \
    void inner_stretch_##S##ia(Blitter* b, const InnerInfo* i) { StretchRow<S>(b, i); }            \
    void inner_stretch_##S##rgba(Blitter* b, const InnerInfo* i) { StretchRow<S>(b, i); }          \
    void inner_stretch_##S##ia_bilinear(Blitter* b, const InnerInfo* i) {                         \
        BilinearRow<S, true>(b, i);                                                                \
    }                                                                                              \
    void inner_stretch_##S##rgba_bilinear(Blitter* b, const InnerInfo* i) {                       \
        BilinearRow<S, false>(b, i);                                                               \
    }
KELVO_SIZES(KELVO_DEFINE_SIZE_ROUTINES)

#define KELVO_ENTRY_REMAP_RGBA(S, D) inner_remap_##S##rgba_##D##rgba,
#define KELVO_ENTRY_REMAP_IA(S, D) inner_remap_##S##rgba_##D##ia,
#define KELVO_ENTRY_STRETCH_REMAP_RGBA(S, D) inner_stretch_remap_##S##rgba_##D##rgba,
#define KELVO_ENTRY_STRETCH_REMAP_IA(S, D) inner_stretch_remap_##S##rgba_##D##ia,
#define KELVO_ENTRY_STRETCH_IA(S) inner_stretch_##S##ia,
#define KELVO_ENTRY_STRETCH_RGBA(S) inner_stretch_##S##rgba,
#define KELVO_ENTRY_BILINEAR_IA(S) inner_stretch_##S##ia_bilinear,
#define KELVO_ENTRY_BILINEAR_RGBA(S) inner_stretch_##S##rgba_bilinear,

// [source bytes - 1][destination bytes - 1], or [source bytes - 1].
const BlitRoutine kRemapRgba[16] = {KELVO_SIZE_PAIRS(KELVO_ENTRY_REMAP_RGBA)};
const BlitRoutine kRemapIa[16] = {KELVO_SIZE_PAIRS(KELVO_ENTRY_REMAP_IA)};
const BlitRoutine kStretchRemapRgba[16] = {KELVO_SIZE_PAIRS(KELVO_ENTRY_STRETCH_REMAP_RGBA)};
const BlitRoutine kStretchRemapIa[16] = {KELVO_SIZE_PAIRS(KELVO_ENTRY_STRETCH_REMAP_IA)};
const BlitRoutine kStretchIa[4] = {KELVO_SIZES(KELVO_ENTRY_STRETCH_IA)};
const BlitRoutine kStretchRgba[4] = {KELVO_SIZES(KELVO_ENTRY_STRETCH_RGBA)};
const BlitRoutine kBilinearIa[4] = {KELVO_SIZES(KELVO_ENTRY_BILINEAR_IA)};
const BlitRoutine kBilinearRgba[4] = {KELVO_SIZES(KELVO_ENTRY_BILINEAR_RGBA)};

// ---- The six common layouts and their dedicated routines ----------------------------------

template <int Index, int Bytes, uint32 R, uint32 G, uint32 B, uint32 A> struct CommonFormat {
    // Must equal the layout's position in StdFormats, since the index found there is compared with
    // this one in FindDedicated and also selects from kDedicatedBilinear.
    static constexpr int kIndex = Index;
    static constexpr int kBytes = Bytes;
    // A zero kAlpha means the layout has no alpha, which ConvertCommon and DedicatedBilinear both
    // test for.
    static constexpr uint32 kRed = R, kGreen = G, kBlue = B, kAlpha = A;
};
typedef CommonFormat<0, 1, 0xE0, 0x1C, 0x03, 0> rgb332;
typedef CommonFormat<1, 2, 0xF800, 0x07E0, 0x001F, 0> rgb565;
typedef CommonFormat<2, 3, 0xFF0000, 0xFF00, 0xFF, 0> rgb888;
typedef CommonFormat<3, 2, 0x7C00, 0x03E0, 0x001F, 0x8000> argb1555;
typedef CommonFormat<4, 2, 0x0F00, 0x00F0, 0x000F, 0xF000> argb4444;
typedef CommonFormat<5, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000> argb8888;

template <class F> constexpr PixelFormat MakeFormat() {
    return PixelFormat(F::kBytes * 8, F::kRed, F::kGreen, F::kBlue, F::kAlpha,
                       PIXELFORMAT_INTEGER);
}

// The recognised layouts: the six common ones, then the 8-bit intensity layout, which has no
// dedicated routines.
const PixelFormat* StdFormats() {
    // Built on the first call and kept for the rest of the run.
    static const PixelFormat stdformats[7] = {
        MakeFormat<rgb332>(),   MakeFormat<rgb565>(),   MakeFormat<rgb888>(),
        MakeFormat<argb1555>(), MakeFormat<argb4444>(), MakeFormat<argb8888>(),
        PixelFormat(8, 0xFF, 0, PIXELFORMAT_INTEGER),
    };
    return stdformats;
}
const int kCommonFormatCount = 6;

// Index 0 to 5 of a common layout, 6 for the intensity layout, -1 for any other.
int FindStdFormat(const PixelFormat& f) {
    // A layout counts as known only if it compares equal as a whole. A 16-bit format with other
    // masks gets -1 and takes the generic routines.
    const PixelFormat* formats = StdFormats();
    for (int i = 0; i < 7; ++i)
        if (formats[i] == f)
            return i;
    return -1;
}

// The generic conversion between two common layouts, except where a narrow alpha widens: there
// the dedicated routines replicate it (1 bit to all ones, a nibble a to a * 0x11).
template <class S, class D> inline uint32 ConvertCommon(uint32 p) {
    constexpr BlitMask red = MakeMove(S::kRed, D::kRed);
    constexpr BlitMask green = MakeMove(S::kGreen, D::kGreen);
    constexpr BlitMask blue = MakeMove(S::kBlue, D::kBlue);
    constexpr BlitMask alpha = MakeMove(S::kAlpha, D::kAlpha);
    uint32 out = Move(red, p) | Move(green, p) | Move(blue, p);
    // A source without alpha becomes fully opaque. Where alpha widens, a single shift could not
    // fill the lower bits: the nibble 0xA of argb4444 becomes 0xAA in argb8888, and 0xF becomes
    // 0xFF, so opaque stays opaque.
    if constexpr (S::kAlpha == 0)
        out |= D::kAlpha;
    else if constexpr (std::is_same_v<S, argb1555> && std::is_same_v<D, argb4444>)
        out |= (p & 0x8000) ? 0xF000 : 0;
    else if constexpr (std::is_same_v<S, argb1555> && std::is_same_v<D, argb8888>)
        out |= (p & 0x8000) ? 0xFF000000 : 0;
    else if constexpr (std::is_same_v<S, argb4444> && std::is_same_v<D, argb8888>)
        out |= ((p >> 12) & 0xF) * 0x11u << 24;
    else
        out |= Move(alpha, p);
    return out;
}

template <class S, class D> void DedicatedRemap(Blitter*, const InnerInfo* info) {
    const uint8* s = info->source;
    uint8* d = info->destination;
    int n = info->count;
    if constexpr (S::kBytes == 2 && D::kBytes == 2) {
        // Between 16-bit layouts, two pixels per 32-bit word when both rows share their
        // alignment: a leading pixel on an address of 2 modulo 4, then pairs, then a trailing
        // pixel for an odd count.
        uintptr_t sa = reinterpret_cast<uintptr_t>(s), da = reinterpret_cast<uintptr_t>(d);
        // Rows whose alignments differ, or that start on an odd address, skip the word loop
        // altogether and are handled by the single-pixel loop at the end.
        if ((sa & 3) == (da & 3) && (sa & 1) == 0) {
            // After this one pixel both pointers are on a multiple of 4, which the word loop
            // relies on.
            if ((sa & 3) == 2 && n > 0) {
                WritePixel<2>(d, ConvertCommon<S, D>(ReadPixel<2>(s)));
                s += 2, d += 2, --n;
            }
            for (; n >= 2; s += 4, d += 4, n -= 2) {
                // Each half of the word is converted on its own and goes back into the same half,
                // so pixel order is kept whichever half comes first in memory.
                uint32 w = ReadPixel<4>(s);
                WritePixel<4>(d, ConvertCommon<S, D>(w >> 16) << 16 |
                                     ConvertCommon<S, D>(w & 0xFFFF));
            }
        }
    }
    // Finishes an odd count after the word loop, and does the entire row for every other
    // combination of sizes or alignments.
    for (; n > 0; s += S::kBytes, d += D::kBytes, --n)
        WritePixel<D::kBytes>(d, ConvertCommon<S, D>(ReadPixel<S::kBytes>(s)));
}

// Same stepping as StretchRemapRow, but with the conversion fixed at compile time.
template <class S, class D> void DedicatedStretchRemap(Blitter*, const InnerInfo* info) {
    uint8* d = info->destination;
    uint32 u = info->u;
    for (int i = 0; i < info->count; ++i, d += D::kBytes, u += info->du)
        WritePixel<D::kBytes>(
            d, ConvertCommon<S, D>(ReadPixel<S::kBytes>(info->source + (u >> 16) * S::kBytes)));
}

// Bilinear filtering of each channel in its own width with weights of Bits bits. argb1555
// keeps the alpha bit of the top-left sample.
template <class F, int Bits> void DedicatedBilinear(Blitter*, const InnerInfo* info) {
    const uint32 masks[4] = {F::kRed, F::kGreen, F::kBlue, F::kAlpha};
    const bool alphaBit = std::is_same_v<F, argb1555>;
    // Keeps only the top Bits bits of the fraction. With 5 bits, 0x8000 becomes 16, half of the 32
    // that Filter uses as its whole weight.
    const uint32 fy = info->vfrac >> (16 - Bits);
    uint8* d = info->destination;
    uint32 u = info->u;
    for (int i = 0; i < info->count; ++i, d += F::kBytes, u += info->du) {
        Samples<F::kBytes> q(info, u);
        uint32 fx = (u & 0xFFFF) >> (16 - Bits);
        // A one-bit alpha cannot hold a blend, so it is taken over here and the channel loop stops
        // after blue.
        uint32 out = alphaBit ? q.p00 & F::kAlpha : 0;
        for (int c = 0; c < (alphaBit ? 3 : 4); ++c) {
            uint32 mask = masks[c];
            // rgb565 and rgb888 have no alpha, and a zero mask has no lowest bit to shift by.
            if (!mask)
                continue;
            int shift = LowestBit(mask);
            // Channels are brought down to bit 0 first, so even the top byte of argb8888 is
            // filtered as a value of at most 255 and the products cannot overflow.
            uint32 r = Filter((q.p00 & mask) >> shift, (q.p01 & mask) >> shift,
                              (q.p10 & mask) >> shift, (q.p11 & mask) >> shift, fx, fy, Bits);
            out |= (r << shift) & mask;
        }
        WritePixel<F::kBytes>(d, out);
    }
}

void inner_stretch_rgb565_bilinear(Blitter* b, const InnerInfo* i) {
    DedicatedBilinear<rgb565, 5>(b, i);
}
void inner_stretch_argb1555_bilinear(Blitter* b, const InnerInfo* i) {
    DedicatedBilinear<argb1555, 5>(b, i);
}
void inner_stretch_argb4444_bilinear(Blitter* b, const InnerInfo* i) {
    DedicatedBilinear<argb4444, 4>(b, i);
}
void inner_stretch_rgb888_bilinear(Blitter* b, const InnerInfo* i) {
    DedicatedBilinear<rgb888, 8>(b, i);
}
void inner_stretch_argb8888_bilinear(Blitter* b, const InnerInfo* i) {
    DedicatedBilinear<argb8888, 8>(b, i);
}
// By common layout index; rgb332 takes the generic 1-byte routine.
const BlitRoutine kDedicatedBilinear[kCommonFormatCount] = {
    nullptr,
    inner_stretch_rgb565_bilinear,
    inner_stretch_rgb888_bilinear,
    inner_stretch_argb1555_bilinear,
    inner_stretch_argb4444_bilinear,
    inner_stretch_argb8888_bilinear,
};

// Every ordered pair of two different common layouts, 30 in all. Equal layouts are left out
// because they need no conversion. A pair added here gets its functions and its kDedicated entry
// together.
#define KELVO_COMMON_PAIRS(M)                                                                      \
    M(rgb332, rgb565) M(rgb332, rgb888) M(rgb332, argb1555) M(rgb332, argb4444)                   \
    M(rgb332, argb8888) M(rgb565, rgb332) M(rgb565, rgb888) M(rgb565, argb1555)                   \
    M(rgb565, argb4444) M(rgb565, argb8888) M(rgb888, rgb332) M(rgb888, rgb565)                   \
    M(rgb888, argb1555) M(rgb888, argb4444) M(rgb888, argb8888) M(argb1555, rgb332)               \
    M(argb1555, rgb565) M(argb1555, rgb888) M(argb1555, argb4444) M(argb1555, argb8888)           \
    M(argb4444, rgb332) M(argb4444, rgb565) M(argb4444, rgb888) M(argb4444, argb1555)             \
    M(argb4444, argb8888) M(argb8888, rgb332) M(argb8888, rgb565) M(argb8888, rgb888)             \
    M(argb8888, argb1555) M(argb8888, argb4444)

#define KELVO_DEFINE_DEDICATED(S, D)                                                               \
    void inner_remap_##S##_##D(Blitter* b, const InnerInfo* i) { DedicatedRemap<S, D>(b, i); }    \
    void inner_stretch_remap_##S##_##D(Blitter* b, const InnerInfo* i) {                          \
        DedicatedStretchRemap<S, D>(b, i);                                                         \
    }
KELVO_COMMON_PAIRS(KELVO_DEFINE_DEDICATED)

struct DedicatedPair {
    // Common layout indices, as FindStdFormat returns them.
    int source, destination;
    BlitRoutine remap, stretchRemap;
};
#define KELVO_ENTRY_DEDICATED(S, D)                                                                \
    {S::kIndex, D::kIndex, inner_remap_##S##_##D, inner_stretch_remap_##S##_##D},
const DedicatedPair kDedicated[] = {KELVO_COMMON_PAIRS(KELVO_ENTRY_DEDICATED)};

// Null when the two indices are equal, since the table has no such entry.
const DedicatedPair* FindDedicated(int source, int destination) {
    for (const DedicatedPair& p : kDedicated)
        if (p.source == source && p.destination == destination)
            return &p;
    return nullptr;
}

// ---- The cache ----------------------------------------------------------------------------

Blitter* s_Blitters[64];
bool s_BlitterInitialized;

} // namespace

// ---- Blitter ------------------------------------------------------------------------------

void MakeBlitMaskBilinear(BlitMask& m, uint32 mask) {
    if (!mask) {
        m.left = 0;
        m.right = 32;
        m.mask = 0;
        return;
    }
    int h = HighestBit(mask);
    // For the mask 0x1F the highest bit is 4, giving left 3 and right 0. For 0xF800 it is 15,
    // giving left 0 and right 8.
    m.left = 7 - h > 0 ? uint32(7 - h) : 0;
    m.right = 7 - h > 0 ? 0 : uint32(h - 7);
    // Only the bits that fit in the byte are kept. The ten-bit mask 0x3FF has right 2 and keeps
    // 0x3FC, so its two lowest bits come out as zero.
    m.mask = mask & ((0xFFu >> m.left) << m.right);
}

// Prepares the moves for the generic conversion routines, which read them for every pixel. The
// dedicated routines do without it.
void Blitter::SetGenericMoves() {
    const PixelFormat& s = m_Source;
    const PixelFormat& d = m_Destination;
    // An intensity source feeds red, green and blue alike.
    uint32 red = s.IsIntensity() ? s.GetIntensityMask() : s.GetRedMask();
    uint32 green = s.IsIntensity() ? s.GetIntensityMask() : s.GetGreenMask();
    uint32 blue = s.GetBlueMask();
    // Luminance needs byte-sized inputs, so colours are moved to 0xFF first and a fourth move
    // takes the result to the destination's own intensity mask.
    if (d.IsIntensity()) {
        MakeBlitMask(m_Red, red, 0xFF);
        MakeBlitMask(m_Green, green, 0xFF);
        MakeBlitMask(m_Blue, blue, 0xFF);
        MakeBlitMask(m_Intensity, 0xFF, d.GetIntensityMask());
    } else {
        MakeBlitMask(m_Red, red, d.GetRedMask());
        MakeBlitMask(m_Green, green, d.GetGreenMask());
        MakeBlitMask(m_Blue, blue, d.GetBlueMask());
    }
    MakeBlitMask(m_Alpha, s.GetAlphaMask(), d.GetAlphaMask());
    // Set only when the source has no alpha, making the result opaque. It is also zero when the
    // destination has none, so ConvertColor and ConvertIntensity can OR it in without a test.
    m_AlphaFill = s.GetAlphaMask() ? 0 : d.GetAlphaMask();
}

// Selects the routine once, so that nothing about the layouts has to be decided again per row.
// Combinations it does not support are left without a choice, which BlitImage checks for before
// calling.
Blitter::Blitter(const PixelFormat& destination, const PixelFormat& source, int kind)
    : m_Destination(destination), m_Source(source), m_Kind(kind) {
    int sb = source.GetBytes(), db = destination.GetBytes();
    // The routine tables cover 1 to 4 bytes per pixel; any other size would index outside them.
    if (sb < 1 || sb > 4 || db < 1 || db > 4)
        return;
    int si = FindStdFormat(source), di = FindStdFormat(destination);
    // Index 6, the intensity layout, is recognised but has no dedicated routines, hence the upper
    // bound.
    bool common = si >= 0 && si < kCommonFormatCount && di >= 0 && di < kCommonFormatCount;
    int pair = (sb - 1) * 4 + (db - 1);
    switch (kind) {
    case BLIT_KIND_REMAP:
    case BLIT_KIND_REMAP | BLIT_KIND_STRETCH:
        // The moves stay unset on this path, because the dedicated routines have their conversion
        // built in.
        if (common) {
            const DedicatedPair* p = FindDedicated(si, di);
            if (p)
                m_Routine = kind == BLIT_KIND_REMAP ? p->remap : p->stretchRemap;
            return;
        }
        SetGenericMoves();
        if (kind == BLIT_KIND_REMAP)
            m_Routine = (destination.IsIntensity() ? kRemapIa : kRemapRgba)[pair];
        else
            m_Routine = (destination.IsIntensity() ? kStretchRemapIa : kStretchRemapRgba)[pair];
        return;
    case BLIT_KIND_STRETCH:
        // Without a remap both layouts are equal, so the source alone decides the table.
        m_Routine = (source.IsIntensity() ? kStretchIa : kStretchRgba)[sb - 1];
        return;
    case BLIT_KIND_STRETCH | BLIT_KIND_BILINEAR:
        // The rgb332 entry is null, so that layout falls through to the generic branch and gets
        // its bilinear moves there.
        if (si >= 0 && si < kCommonFormatCount && kDedicatedBilinear[si]) {
            m_Routine = kDedicatedBilinear[si];
        } else if (source.IsIntensity()) {
            MakeBlitMaskBilinear(m_Intensity, source.GetIntensityMask());
            MakeBlitMaskBilinear(m_Alpha, source.GetAlphaMask());
            m_Routine = kBilinearIa[sb - 1];
        } else {
            MakeBlitMaskBilinear(m_Red, source.GetRedMask());
            MakeBlitMaskBilinear(m_Green, source.GetGreenMask());
            MakeBlitMaskBilinear(m_Blue, source.GetBlueMask());
            MakeBlitMaskBilinear(m_Alpha, source.GetAlphaMask());
            m_Routine = kBilinearRgba[sb - 1];
        }
        return;
    default:
        return;
    }
}

// Different formats may share a value. That is harmless, because GetBlitter compares the full
// formats before using a cached entry.
int HashValue(const PixelFormat& f) {
    uint32 h = uint32(HighestBit(f.GetGreenMask())) ^ uint32(HighestBit(f.GetRedMask())) ^
               uint32(HighestBit(f.GetBlueMask())) ^ uint32(HighestBit(f.GetAlphaMask())) ^
               ((f.GetFlags() >> 3) & 0x1FFF);
    return int(h);
}

// Also serves to empty the cache. Any Blitter pointer obtained earlier is dangling afterwards.
void BitmapBlitterInitialize() {
    for (Blitter*& b : s_Blitters) {
        delete b;
        b = nullptr;
    }
    s_BlitterInitialized = true;
}

// The cache keeps ownership of the result. The pointer is good only until a later call gives its
// slot to another combination, so it should be fetched for each blit and not stored.
Blitter* GetBlitter(const PixelFormat& destination, const PixelFormat& source, int kind) {
    if (!s_BlitterInitialized)
        BitmapBlitterInitialize();
    // Filtering is not combined with conversion, so such a request falls back to nearest sampling.
    // This comes before the lookup so that the cached m_Kind matches the reduced kind.
    if (kind & BLIT_KIND_REMAP)
        kind &= ~BLIT_KIND_BILINEAR;
    // Shifting one of the two keeps equal formats from cancelling each other out to zero.
    uint32 hash = uint32(HashValue(destination)) ^ (uint32(HashValue(source)) << 1);
    // The low four bits come from the formats and the kind is mixed in above them; the final mask
    // keeps the slot inside the 64 entries. Filtered and unfiltered stretches of one format share
    // a slot and replace each other.
    uint32 slot = ((uint32(kind & ~BLIT_KIND_BILINEAR) << 4) ^ (hash & 15)) & 63;
    Blitter*& cached = s_Blitters[slot];
    if (cached && cached->m_Source == source && cached->m_Destination == destination &&
        cached->m_Kind == kind)
        return cached;
    // Built before the old entry is deleted, so a failed allocation leaves the cache as it was.
    Blitter* b = new (std::nothrow) Blitter(destination, source, kind);
    if (!b)
        return nullptr;
    delete cached;
    cached = b;
    return b;
}

// ---- The driver ---------------------------------------------------------------------------

namespace {

// 16.16 stepping holds source sides up to this.
const int kMaxScaledSide = 32767;

// The 16.16 step and first sample along one side. Nearest sampling takes the centre of each
// destination pixel's span. Bilinear shrinking does too, moved half a source pixel so that the
// filter covers the span; bilinear enlarging puts the first and last destination pixels on the
// first and last source pixels.
void SampleSteps(int source, int destination, bool bilinear, int32_t& step, uint32& start) {
    if (!bilinear) {
        // From 4 pixels to 2 the step is 0x20000 and the start 0x10000, so pixels 1 and 3 are
        // taken.
        step = (source << 16) / destination;
        start = uint32(step >> 1);
    } else if (destination < source) {
        step = (source << 16) / destination;
        // From 4 pixels to 2 this starts at 0x8000, so the samples fall at 0.5 and 2.5 and average
        // pixels 0 with 1 and 2 with 3. The step is at least 0x10000 when shrinking, so the start
        // cannot go below zero.
        start = uint32((step >> 1) - 0x8000);
    } else {
        // Rounding the step down means the last position never passes the last source pixel. Equal
        // sides give a step of exactly 0x10000, a plain copy along that side. The inner test
        // avoids dividing by zero when both sides are 1.
        step = ((source - 1) << 16) / (destination > 1 ? destination - 1 : 1);
        start = 0;
    }
}

} // namespace

// Writes into this surface from the source. Surfaces that are empty or have no image are left
// alone without a message.
void Surface::BlitImage(const Surface& source, BlitMode mode) {
    if (!s_BlitterInitialized)
        BitmapBlitterInitialize();
    const Surface& s = source;
    if (m_Width <= 0 || m_Height <= 0 || !m_Image || s.m_Width <= 0 || s.m_Height <= 0 ||
        !s.m_Image)
        return;

    // Unequal sizes lead to scaling only in the two scaling modes. In any other mode the images
    // are aligned at the top left and only the area they share is written.
    bool differ = m_Width != s.m_Width || m_Height != s.m_Height;
    int kind = 0;
    if (m_Format != s.m_Format)
        kind |= BLIT_KIND_REMAP;
    if (mode == BLIT_SCALE && differ)
        kind |= BLIT_KIND_STRETCH;
    if (mode == BLIT_BILINEAR_SCALE && differ)
        kind |= BLIT_KIND_STRETCH | BLIT_KIND_BILINEAR;

    int rows = std::min(m_Height, s.m_Height);
    // Same layout and no scaling: rows are copied as raw bytes. This comes before the integer
    // check, so floating-point surfaces can still be copied this way.
    if (kind == 0) {
        size_t bytes = size_t(std::min(m_Width, s.m_Width)) * size_t(m_Format.GetBytes());
        for (int y = 0; y < rows; ++y)
            memmove(m_Image + ptrdiff_t(y) * m_Pitch, s.m_Image + ptrdiff_t(y) * s.m_Pitch,
                    bytes);
        return;
    }

    if (!m_Format.IsInteger() || !s.m_Format.IsInteger()) {
        printf("Float blitting is not supported in the standalone player\n");
        return;
    }

    Blitter* b = GetBlitter(m_Format, s.m_Format, kind);
    if (!b)
        return;
    // The failed Blitter stays in the cache with its flag set, so repeated blits of the same kind
    // log the error once for as long as it keeps its slot.
    if (!b->m_Routine) {
        if (!b->m_Reported)
            DebugStringToFile(Format("No blitter for %d-bit pixels from %d-bit pixels (kind %d)",
                                     m_Format.GetBits(), s.m_Format.GetBits(), b->m_Kind)
                                  .c_str(),
                              0, "Blitter", __LINE__, kLogError);
        b->m_Reported = true;
        return;
    }

    InnerInfo info;
    // Conversion without scaling: source and destination advance together one pixel at a time, so
    // the stepping fields are unused and merely zeroed.
    if (!(b->m_Kind & BLIT_KIND_STRETCH)) {
        info.count = std::min(m_Width, s.m_Width);
        info.u = 0;
        info.du = 0;
        info.vfrac = 0;
        for (int y = 0; y < rows; ++y) {
            info.destination = m_Image + ptrdiff_t(y) * m_Pitch;
            info.source = info.source2 = s.m_Image + ptrdiff_t(y) * s.m_Pitch;
            b->m_Routine(b, &info);
        }
        return;
    }

    // Positions are side lengths shifted left by 16, and 32767 << 16 is the largest that still
    // fits a signed 32-bit value.
    if (m_Width > kMaxScaledSide || m_Height > kMaxScaledSide || s.m_Width > kMaxScaledSide ||
        s.m_Height > kMaxScaledSide) {
        DebugStringToFile(Format("Cannot scale an image of %dx%d to %dx%d: sides above %d",
                                 s.m_Width, s.m_Height, m_Width, m_Height, kMaxScaledSide)
                              .c_str(),
                          0, "Blitter", __LINE__, kLogError);
        return;
    }

    int32_t du, dv;
    uint32 u, v;
    // Taken from the Blitter rather than from mode, because GetBlitter may have dropped the
    // filtering and the sample positions must suit the routine that will run.
    const bool bilinear = (b->m_Kind & BLIT_KIND_BILINEAR) != 0;
    SampleSteps(s.m_Width, m_Width, bilinear, du, u);
    SampleSteps(s.m_Height, m_Height, bilinear, dv, v);

    // The horizontal stepping is the same for every row, so it is set once. The routines advance
    // their own copies and leave info unchanged.
    info.count = m_Width;
    info.u = u;
    info.du = du;
    for (int y = 0; y < m_Height; ++y, v += uint32(dv)) {
        int row = int(v >> 16);
        info.destination = m_Image + ptrdiff_t(y) * m_Pitch;
        info.source = s.m_Image + ptrdiff_t(row) * s.m_Pitch;
        // On the last source row there is nothing below, so the row is blended with itself instead
        // of reading past the image.
        info.source2 = row + 1 < s.m_Height ? info.source + s.m_Pitch : info.source;
        // Read only by the bilinear routines, as the weight of source2 against source.
        info.vfrac = v & 0xFFFF;
        b->m_Routine(b, &info);
    }
}

} // namespace prcore
