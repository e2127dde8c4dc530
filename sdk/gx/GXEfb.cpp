// The logic operations (see GXEfb.h).
#include "gx/GXEfb.h"

namespace sdk::gx {

// Combines one channel's source and destination bits; WritePixel calls it per channel, alpha
// included, before the update masks apply.
u8 Logic(u8 op, u8 s, u8 d) {
    switch (op) {
    case GX_LO_CLEAR: return 0;
    case GX_LO_AND: return s & d;
    // With s 0xF0 and d 0x3C, ~d is 0xC3 and the result 0xC0.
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
    // GX_LO_SET and unlisted codes give all ones.
    default: return 0xFF;
    }
}

} // namespace sdk::gx
