/*
 * Low-level helpers for the console: cache-line copies and fills, walks along the stack's frame
 * chain, a pointer range check, vector angles and a flat coloured bar drawn through GX. The stack
 * walkers share one word reader and one test for the chain's end. The bar sets up its own
 * projection and pipeline state before it sends a quad, and leaves that state in place afterwards.
 */
#include "scripting/ConsoleSupport.h"

#include <sdk/mtx.h>
#include <sdk/os.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// DCZeroRange works on whole 32-byte cache lines, so a misaligned destination would have
// neighbouring bytes cleared as well. Only the destination is checked; the source may have any
// alignment.
void CheckLineAligned(const char* what, const void* destination) {
    if (reinterpret_cast<uintptr_t>(destination) % 32 != 0)
        OSPanic("ConsoleSupport", __LINE__, "%s: destination %p is not 32-byte aligned", what,
                destination);
}

u32 Word(u32 address) {
    return *reinterpret_cast<const u32*>(static_cast<uintptr_t>(address));
}

// Besides null and all ones, an address that is not a multiple of four ends the chain, because no
// frame starts there and reading it would be meaningless.
bool EndOfChain(u32 frame) {
    return frame == 0 || frame == 0xFFFFFFFFu || frame % 4 != 0;
}

u16 Coordinate(long v) {
    return static_cast<u16>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
}

} // namespace

extern "C" {

// Each destination line is zeroed before its source line is read, so the two ranges must not
// overlap. A length of 70 makes two full lines and 6 single bytes; the tail is not zeroed first,
// as that would wipe bytes beyond the destination.
void rvl_zero_copy32(void* destination, const void* source, unsigned long length) {
    CheckLineAligned("rvl_zero_copy32", destination);
    unsigned char* d = static_cast<unsigned char*>(destination);
    const unsigned char* s = static_cast<const unsigned char*>(source);
    unsigned long lines = length / 32;
    for (unsigned long i = 0; i < lines; ++i, d += 32, s += 32) {
        DCZeroRange(d, 32);
        u32 words[8];
        std::memcpy(words, s, 32);
        std::memcpy(d, words, 32);
    }
    for (unsigned long i = 0; i < length % 32; ++i)
        d[i] = s[i];
}

void rvl_zero_fill32(void* destination, unsigned long length) {
    CheckLineAligned("rvl_zero_fill32", destination);
    unsigned char* d = static_cast<unsigned char*>(destination);
    unsigned long lines = length / 32;
    for (unsigned long i = 0; i < lines; ++i, d += 32)
        DCZeroRange(d, 32);
    for (unsigned long i = 0; i < length % 32; ++i)
        d[i] = 0;
}

int rvl_support_get_callstack1(void** frames, u32 frame, int count) {
    int n = 0;
    while (n < count && !EndOfChain(frame)) {
        // The return address is stored before the link is judged, so the last frame of a broken
        // chain still counts. Requiring each link to be higher than the one before also keeps a
        // looping chain from filling the array.
        frames[n++] = reinterpret_cast<void*>(static_cast<uintptr_t>(Word(frame + 4)));
        u32 next = Word(frame);
        if (next != 0 && next != 0xFFFFFFFFu && next <= frame)
            break; // a chain that does not lead up the stack is broken
        frame = next;
    }
    return n;
}

int rvl_support_ptr_valid(void* const* address) {
    u32 p = static_cast<u32>(reinterpret_cast<uintptr_t>(*address));
    // The accepted ranges are 24 MB from 0x80000000 and 128 MB from 0x90000000. The value stored
    // at the address is tested, not the address itself, which must be readable.
    if ((p >= 0x80000000u && p <= 0x817fffffu) || (p >= 0x90000000u && p <= 0x97ffffffu))
        return 1;
    std::printf("address-value-at %p is invalid (= %p)\n", static_cast<const void*>(address),
                *address);
    return 0;
}

} // extern "C"

namespace rvlport {

// From this function's own frame n + 1 links up, then that frame's return address. The i386
// frame has the console's shape: the caller's frame address, then the return address.
__attribute__((noinline)) void* builtin_return_address(unsigned n) {
    u32 frame = static_cast<u32>(reinterpret_cast<uintptr_t>(__builtin_frame_address(0)));
    // With n = 0 one link is followed, from this frame to the caller's, giving the address the
    // caller will return to. Inlining would remove this function's own frame and shift the count
    // by one.
    for (unsigned i = 0; i <= n; ++i) {
        if (EndOfChain(frame))
            return nullptr;
        frame = Word(frame);
    }
    // The loop tests a frame before leaving it, so the last one reached still needs its own test
    // before it is read.
    if (EndOfChain(frame))
        return nullptr;
    return reinterpret_cast<void*>(static_cast<uintptr_t>(Word(frame + 4)));
}

} // namespace rvlport

namespace rvlaux {

void VectorToDistanceAndHVAngle(float x, float y, float z, float& horizontal, float& vertical,
                                float& distance) {
    // One unit in the last place below the float nearest to pi.
    const u32 bits = 0x40490FDAu;
    float p;
    std::memcpy(&p, &bits, sizeof(p));
    float h = std::atan2(x, z);
    float v = std::atan2(y, z);
    // For x other than 0 the angle is measured from the negative z axis and takes the sign of x.
    // With x = 1 and z = -1, h is about 2.356 and the result 0.785; with x = -1 it is -0.785.
    horizontal = x > 0.0f ? p - h : -h - p;
    vertical = y > 0.0f ? p - v : -v - p;
    distance = std::sqrt(x * x + y * y + z * z);
}

// Both edges are clamped separately, so a quad reaching past zero is cut, not moved: x = -10 with
// width 30 spans 0 to 20. Vertex format 7 must already describe direct 16-bit x and y positions.
void FeedQuadInt(int x, int y, int width, int height) {
    const u16 x0 = Coordinate(x), y0 = Coordinate(y);
    const u16 x1 = Coordinate(static_cast<long>(x) + width);
    const u16 y1 = Coordinate(static_cast<long>(y) + height);
    GXBegin(GX_QUADS, GX_VTXFMT7, 4);
    GXPosition2u16(x0, y0);
    GXPosition2u16(x1, y0);
    GXPosition2u16(x1, y1);
    GXPosition2u16(x0, y1);
    GXEnd();
}

void LoadOrthographicView(f32 top, f32 bottom, f32 left, f32 right, f32 nearZ, f32 farZ) {
    Mtx44 projection;
    MTXOrtho(projection, top, bottom, left, right, nearZ, farZ);
    GXSetProjection(projection, GX_ORTHOGRAPHIC);
    // Identity matrices leave vertices in the projection's own units. Matrix slot 0 is overwritten
    // and stays current.
    Mtx identity;
    PSMTXIdentity(identity);
    GXLoadPosMtxImm(identity, GX_PNMTX0);
    GXLoadNrmMtxImm(identity, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
}

void DrawBar(int x, int y, int width, int height, GXColor colour) {
    // Attributes left enabled by earlier drawing would make GX expect more data per vertex than
    // the quad sends.
    GXClearVtxDesc();
    f32 viewport[6];
    GXGetViewportv(viewport);
    // The viewport array holds left, top, width and height first. For 0, 0, 640, 480 the
    // projection spans 640 by 480 units with y growing downwards, so the bar is placed in viewport
    // pixels.
    const f32 left = viewport[0], top = viewport[1];
    LoadOrthographicView(top, top + viewport[3], left, left + viewport[2], -1.0f, 1.0f);

    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_POS, GX_POS_XY, GX_U16, 0);

    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT_NULL, GX_DF_NONE,
                  GX_AF_NONE);
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevColor(GX_TEVREG0, colour);
    // With the first three inputs zero, the stage's sum is just the fourth, the register loaded
    // with the bar's colour. Alpha works the same way, so neither texture nor lighting plays a
    // part.
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_C0);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_A0);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);

    // The colour's alpha sets the bar's opacity: 255 covers what is behind it and 0 leaves it
    // unchanged.
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
    GXSetColorUpdate(GX_TRUE);
    const GXColor none = {0, 0, 0, 0};
    GXSetFog(GX_FOG_NONE, none, 0.0f, 1.0f, 0.1f, 1.0f);

    FeedQuadInt(x, y, width, height);
}

} // namespace rvlaux
