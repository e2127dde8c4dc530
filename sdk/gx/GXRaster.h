#pragma once
// The rasterizer into the embedded frame buffer (EFB; the copies out of it are in GXCopy.cpp).
// Triangles and lines are transformed by the position matrix and the projection, lit per
// vertex, given generated texture coordinates, cut by the near plane in clip space when they
// cross it, mapped by the viewport, filled (triangles with the top-left rule, lines one pixel
// wide) inside the scissor box, combined by the TEV stages, alpha-tested, depth-tested, fogged
// and blended into the EFB (RGBA8 words, 24-bit depth). Points are not drawn. Textures are
// sampled at the level of detail each primitive's coordinates give, with the object's filters.
//
// A draw passes the stages in this order, each in files of its own:
// - GXSetup.cpp: at GXEnd, the vertices transformed, lit and given their coordinates, the
//   draw's state taken, the primitives assembled, culled and bounded, their levels picked,
//   their planes and the quick fill's tables made;
// - GXClip: the primitives that cross the near plane cut there;
// - GXSample: the level of detail and the decoded levels (and, per pixel, the sampling);
// - GXQueue.cpp: the draw queued and the queue filled band by band, on the band threads;
// - GXEdges.h and GXRaster.cpp: the edges and spans of the fills (screen-space, fixed-point
//   perspective, float perspective, lines); GXQuick.cpp the quick fill beside them;
// - GXShade.h: the pixel stage every general fill ends in: depth, the TEV stages (GXTev.h),
//   the alpha compare, then fog, blending and the EFB write (GXEfb).
// This header holds what a draw is between its set-up and its fill.
#include "gx/GXEfb.h"
#include "gx/GXSample.h"
#include "gx/GXTev.h"

#include <math.h>

#include <vector>

namespace sdk::gx {

// A vertex after transform: window position, 1/w, and attributes divided by w.
struct Out {
    f32 x, y, z, invW;
    f32 clr[2][4];
    f32 tex[8][3];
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

    // The members by the file that defines them. Those of a .cpp file's group that are
    // declared inline are used in that file alone.
    //
    // Set-up at GXEnd (GXSetup.cpp): the draw's state (its samplers and TEV stages among it),
    // then each triangle culled, bounded, given its levels, its fixed-point planes and its quick
    // fill's table; each line.
    inline Raster(const sdk_gx_state& s, Context& c);
    static inline void SampledCoord(const Out& o, u32 t, f32& sC, f32& tC);
    inline void PickForTriangle(const Out& A, const Out& B, const Out& C, LevelPick* picks);
    static inline void Decode(Sampler& s, const LevelPick& pick);
    inline void PickForLine(const Out& A, const Out& B, f32 len, bool xMajor, LevelPick* picks);
    template <class Ready> void Triangle(const Out& a, const Out& b, const Out& c, Ready ready);
    inline void SetUpFixed(const Prim& p, FixedPersp& f) const;
    inline bool Affine(const Out& A, const Out& B, const Out& C) const;
    inline void Line(const Out& A, const Out& B);

    // Shared by the set-up and the float fill (below the class).
    static inline bool KnownChannel(const Out& A, const Out& B, const Out& C, int c,
                                    Rgba& value);

    // The pixel stage (GXShade.h).
    template <class TexelOf>
    GX_PIXEL_INLINE void ShadeWith(Band& band, int px, int py, u32 zv, const Rgba ras[2],
                                   TexelOf texelOf) const;
    GX_PIXEL_INLINE Rgba Fogged(Band& band, u32 zv, Rgba src) const;
    GX_PIXEL_INLINE void CombineSingle(int (*in)[3], int out[4]) const;
    template <class TexelOf>
    GX_PIXEL_INLINE void StageInputs(int (*in)[3], u32 s, const Rgba ras[2],
                                     TexelOf texelOf) const;
    template <class TexelOf>
    GX_PIXEL_INLINE Rgba TevStagesWith(int (*in)[3], const Rgba ras[2], TexelOf texelOf) const;

    // The edges and the rows' values the fills share (GXEdges.h).
    static inline bool TopLeft(f32 px, f32 py, f32 qx, f32 qy);
    struct AffineEdges;
    static inline Rgba AffineRas(const s64* p);
    struct FloatEdges;
    struct RowDepths;
    GX_PIXEL_INLINE void RowDepth(s64 z, s64 dz, int n, RowDepths& out) const;
    inline bool FixedRow(const Band& band, const FloatEdges& edges, const FixedPersp& f,
                         const FixedSpan& span, int n, int y, int& xs, int& xe, s64* cur) const;

    // The fills (GXRaster.cpp): a band's rows of every primitive, screen-space triangles,
    // perspective triangles in floats and on fixed-point planes, lines.
    void FillBand(Band& band) const;
    void AffineTriangle(Band& band, const Prim& prim) const;
    static inline s64 Scale(s64 v, u32 size);
    inline int Attributes(const Out& v, f32 attr[8 + 24]) const;
    inline int UsedAttributes(int idx[8 + 24], u8 fixed, const bool qIsInvW[8]) const;
    void Shade(Band& band, const LevelPick* picks, int px, int py, f32 z, const f32 attr[],
               f32 invW, u8 fixed = 0, const Rgba* known = nullptr) const;
    inline void PerspectiveTriangle(Band& band, const Prim& prim) const;
    inline void FixedTriangle(Band& band, const Prim& prim) const;
    inline void FixedRowsGeneral(Band& band, const Prim& prim, const FixedSpan& span) const;
    template <int kClr, int kCoord>
    void FixedRows(Band& band, const Prim& prim, const FixedSpan& span, int channel) const;
    struct CoordPosition;
    void FixedRowsOneCoord(Band& band, const Prim& prim, const FixedSpan& span) const;
    // Where a line's pixels lie (LineAlong).
    struct LineGeometry {
        f32 from, len, minorFrom, minorStep;
        int first, end, minorLo, minorHi;
        bool xMajor;
    };
    bool LineAlong(const Out& A, const Out& B, LineGeometry& g) const;
    inline void FillLine(Band& band, const Prim& prim) const;

    // The quick fill (GXQuick.cpp).
    int QuickSetUp(const Prim& p);
    // Below this many pixels of its bounding box a triangle does not get a table of its own
    // (making one costs about as much as filling that many pixels the general way); it still
    // shares one made for another triangle of its draw.
    static constexpr u64 kQuickPixels = 256;
    static constexpr size_t kQuickLuts = 64; // tables a draw makes at most
    static inline bool SameRas(const Rgba& p, const Rgba& q);
    inline const Level& QuickLevel(const Prim& p) const;
    bool QuickFill(Band& band, const Prim& prim, const FixedSpan& span) const;
    bool QuickAffine(Band& band, const Prim& prim, const AffineEdges& edges) const;
    // How a pixel goes into the frame: the texel as it is, the stage's result as it is,
    // multiplied into the frame, blended by the factors (kBlendFactors), or by WritePixel
    // (subtraction and logic operations).
    enum QuickWrite { kQuickCopy, kQuickPlain, kQuickMultiply, kQuickBlend, kQuickOther };
    template <class Walk>
    void QuickWith(Band& band, const Prim& prim, const QuickLut& lut, Walk& walk) const;
    template <bool kLinear, class Walk>
    void QuickRowsBy(QuickWrite write, Band& band, const Prim& prim, const QuickLut& lut,
                     const Level& l, Walk& walk) const;
    static GX_PIXEL_INLINE int QuickWrap(int i, int mask, int last);
    static GX_PIXEL_INLINE int QuickClampPosition(int v);
    struct QuickLut {
        Rgba ras[2];  // the known colours it was made with
        u8 v[4][256]; // result channel by the value of the texel channel it reads
        bool identity; // every channel its texel's
    };
    template <bool kLinear, QuickWrite kWrite, class Walk>
    void QuickRows(Band& band, const Prim& prim, const QuickLut& lut, const Level& l,
                   Walk& walk) const;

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
};

// Whether colour channel c comes out the same at every pixel of a perspective triangle,
// and as what. A pixel's value is sum(l_i clr_i) / sum(l_i invW_i) x 255 with weights
// l_i >= 0, so it lies between the corners' clr_i / invW_i, give or take the float
// rounding of a dozen operations (well under 1e-5 of the value while the corners' values
// stay in the normal range); when the whole interval rounds to one byte, that byte is the
// pixel's.
inline bool Raster::KnownChannel(const Out& A, const Out& B, const Out& C, int c, Rgba& value) {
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

} // namespace sdk::gx
