// A console program of its own for the host options: brings video up and presents a red
// picture over a black one every frame until the host's frame limit ends the run.
#include "platform/wii/WiiDeviceContext.h"

#include <sdk/gx.h>

int KelvoMain(int, char**) {
    InitializeVI();
    f32 ortho[4][4] = {{2.0f / 640, 0, 0, -1}, {0, -2.0f / 456, 0, 1}, {0, 0, -1, -1}, {0, 0, 0, 1}};
    f32 id[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    for (;;) {
        GXSetProjection(ortho, GX_ORTHOGRAPHIC);
        GXLoadPosMtxImm(id, GX_PNMTX0);
        GXClearVtxDesc();
        GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
        GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XY, GX_F32, 0);
        GXSetNumChans(1);
        GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
        GXSetChanMatColor(GX_COLOR0A0, GXColor{255, 0, 0, 255});
        GXSetNumTexGens(0);
        GXSetNumTevStages(1);
        GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
        GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
        GXBegin(GX_QUADS, GX_VTXFMT0, 4);
        GXPosition2f32(0, 0);
        GXPosition2f32(64, 0);
        GXPosition2f32(64, 32);
        GXPosition2f32(0, 32);
        GXEnd();
        PresentVI(true);
    }
}
