#pragma once
// The blitter behind Surface::BlitImage: a row routine chosen once per (destination format,
// source format, blit kind), with its precomputed channel moves, kept in a cache of 64 slots.
#include "gfx/prcore/PixelFormat.h"

namespace prcore {

// Blit kinds: bits of what a blit has to do.
enum {
    BLIT_KIND_STRETCH = 1,  // the sizes differ and the source is sampled
    BLIT_KIND_REMAP = 2,    // the formats differ and every pixel is converted
    BLIT_KIND_BILINEAR = 4, // stretch with bilinear filtering, never together with a remap
};

// The job of one destination row.
struct InnerInfo {
    uint8* destination;
    const uint8* source;  // for scaling, the row at or above the sample point
    const uint8* source2; // bilinear: the row below, or the same row at the bottom edge
    int count;            // destination pixels to write
    uint32 u;             // 16.16 source x of the first destination pixel
    int32_t du;           // 16.16 source x step per destination pixel
    uint32 vfrac;         // bilinear: weight of source2, 0 to 0xFFFF
};

class Blitter;
typedef void (*BlitRoutine)(Blitter* blitter, const InnerInfo* info);

class Blitter {
public:
    Blitter(const PixelFormat& destination, const PixelFormat& source, int kind);
    ~Blitter() {}

    BlitMask m_Red;       // moves the source's red, or normalises it for bilinear filtering
    BlitMask m_Green;
    BlitMask m_Blue;
    BlitMask m_Alpha;
    BlitMask m_Intensity; // a luminance byte into the destination's intensity bits
    uint32 m_AlphaFill = 0; // the destination's alpha mask when the source has no alpha
    PixelFormat m_Destination;
    PixelFormat m_Source;
    int m_Kind;
    BlitRoutine m_Routine = nullptr; // null: the combination is not supported
    bool m_Reported = false;         // the missing routine has been logged

private:
    void SetGenericMoves();
};

// A cached blitter for the combination (a bilinear request between different formats becomes
// a nearest-neighbour one); null when none could be allocated.
Blitter* GetBlitter(const PixelFormat& destination, const PixelFormat& source, int kind);
int HashValue(const PixelFormat& format);
// A move that normalises a channel to a byte with its top bit at bit 7 and puts a filtered
// byte back: an empty mask gives right shift 32, so the channel contributes nothing.
void MakeBlitMaskBilinear(BlitMask& move, uint32 mask);
// Empties the cache. BlitImage runs it before its first blit.
void BitmapBlitterInitialize();

} // namespace prcore
