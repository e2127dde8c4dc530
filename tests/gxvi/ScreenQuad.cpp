/*
 * Sets up fixed-function GX state for tests that draw in pixel or perspective coordinates. All of
 * it goes into GX's global state, so the last call wins and settings left untouched carry over
 * from earlier calls. The perspective set-up builds on the screen one and replaces its projection,
 * viewport, scissor and position format. The sampling functions must follow a set-up, which clears
 * the vertex descriptor and turns texture coordinates off.
 */
#include "ScreenQuad.h"

namespace gxvi_test {

void DrawScreenQuad(f32 x0, f32 y0, f32 x1, f32 y1, GXColor color) {
    // Maps x = 0..640 to -1..1 and y = 0..456 to 1..-1, so y grows downwards: y = 114 gives 0.5.
    f32 ortho[4][4] = {{2.0f / 640, 0, 0, -1}, {0, -2.0f / 456, 0, 1}, {0, 0, -1, -1}, {0, 0, 0, 1}};
    GXSetProjection(ortho, GX_ORTHOGRAPHIC);
    f32 id[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    GXLoadPosMtxImm(id, GX_PNMTX0);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XY, GX_F32, 0);
    GXSetNumChans(1);
    // With lighting off and the material taken from the register, 'color' reaches the TEV stage
    // unchanged and vertices carry positions only.
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetChanMatColor(GX_COLOR0A0, color);
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    GXPosition2f32(x0, y0);
    GXPosition2f32(x1, y0);
    GXPosition2f32(x1, y1);
    GXPosition2f32(x0, y1);
    GXEnd();
}

void SetUpVertexColouredScreen() {
    f32 ortho[4][4] = {{2.0f / 640, 0, 0, -1}, {0, -2.0f / 456, 0, 1}, {0, 0, -1, -1}, {0, 0, 0, 1}};
    GXSetProjection(ortho, GX_ORTHOGRAPHIC);
    f32 id[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    GXLoadPosMtxImm(id, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    GXSetViewport(0, 0, 640, 456, 0, 1);
    GXSetScissor(0, 0, 640, 456);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XY, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    // Only the format is set here; TEX0 stays out of the vertices until SampleMap0 enables it.
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
    GXSetCullMode(GX_CULL_NONE);
}

void SetUpPerspectiveView(int width, int height, f32 nearZ, f32 farZ) {
    SetUpVertexColouredScreen();
    const f32 n = nearZ, f = farZ, aspect = f32(width) / f32(height);
    // With near 1 and far 20, z = -1 gives depth 1/19 - 20/19 = -1 with w = 1, and z = -20 gives
    // 0. The two distances must differ.
    f32 proj[4][4] = {
        {1, 0, 0, 0}, {0, aspect, 0, 0}, {0, 0, n / (n - f), f * n / (n - f)}, {0, 0, -1, 0}};
    GXSetProjection(proj, GX_PERSPECTIVE);
    GXSetViewport(0, 0, f32(width), f32(height), 0, 1);
    GXSetScissor(0, 0, u32(width), u32(height));
    // Replaces the two-component format set above, so each vertex must now send z too.
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
}

void SampleMap0(GXTevMode mode) {
    // From here each vertex must also send two floats, after its colour.
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetNumTexGens(1);
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_FALSE, GX_PTIDENTITY);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, mode);
}

void SampleMap0FromPosition(GXTevMode mode) {
    // The third row makes the divisor -z, positive ahead of the eye: (1, 2, -4) samples at (0.25,
    // 0.5).
    f32 m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}};
    GXLoadTexMtxImm(m, GX_TEXMTX0, GX_MTX3x4);
    GXSetNumTexGens(1);
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX3x4, GX_TG_POS, GX_TEXMTX0, GX_FALSE, GX_PTIDENTITY);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, mode);
}

} // namespace gxvi_test
