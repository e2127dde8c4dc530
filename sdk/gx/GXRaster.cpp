// The rasterizer and the copies out of the embedded frame buffer.
#include "gx/GXInternal.h"

#include <string.h>

namespace sdk::gx {

void Rasterize(const sdk_gx_draw&, const sdk_gx_state&) {}

void ClearEfb(u32 color, u32 depth) {
    Context& c = Ctx();
    std::fill(c.efbColor.begin(), c.efbColor.end(), color);
    std::fill(c.efbDepth.begin(), c.efbDepth.end(), depth);
}

void CopyDisp(void*, bool) {}
void CopyTex(void*, bool) {}
const u8* FindXfbShadow(const void*, u32, u32) { return nullptr; }

} // namespace sdk::gx
