#pragma once
// Graphics processor: render modes, the command FIFO, vertex formats and immediate vertex
// submission, transform, colour channels, texture coordinate generation, texture environment
// (TEV), texture objects, pixel operations and the copies out of the embedded frame buffer (EFB).
// Matrices are row-major: a position matrix is f32[3][4], a projection f32[4][4].
#include "sdk/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef u8 GXBool;
#define GX_TRUE 1
#define GX_FALSE 0
#define GX_ENABLE 1
#define GX_DISABLE 0

// ---- Render modes -----------------------------------------------------------------------------
// A video mode: the EFB and external frame buffer (XFB) sizes and the picture's place on the
// TV. viTVmode is (TV format << 2) | scan kind (VI_TVMODE_*, vi.h); its low bit set means a
// non-interlaced (double-strike) mode, where a new picture takes two retraces.
typedef struct _GXRenderModeObj {
    u32 viTVmode;
    u16 fbWidth;   // EFB and XFB width in pixels
    u16 efbHeight; // EFB lines drawn
    u16 xfbHeight; // XFB lines the display copy writes
    u16 viXOrigin; // picture position and size on the TV
    u16 viYOrigin;
    u16 viWidth;
    u16 viHeight;
    u32 xFBmode;   // VI_XFBMODE_SF (one field) or VI_XFBMODE_DF (two fields)
    u8 field_rendering;
    u8 aa;
    u8 sample_pattern[12][2];
    u8 vfilter[7];
} GXRenderModeObj;

extern GXRenderModeObj GXNtsc480IntDf;
extern GXRenderModeObj GXNtsc480Prog;
extern GXRenderModeObj GXMpal480IntDf;
extern GXRenderModeObj GXMpal480Prog;
extern GXRenderModeObj GXEurgb60Hz480IntDf;
extern GXRenderModeObj GXEurgb60Hz480Prog;
extern GXRenderModeObj GXPal528IntDf;

// ---- FIFO and synchronisation ---------------------------------------------------------------
typedef struct _GXFifoObj {
    u8 pad[128];
} GXFifoObj;

// Sets the graphics processor to its initial state over a command FIFO (base 32-byte aligned,
// size a multiple of 32). Returns the FIFO object, which lives at the start of the block.
GXFifoObj* GXInit(void* base, u32 size);
// Waits until every command sent so far has been carried out.
void GXDrawDone(void);
// Writes a token into the command stream; GXReadDrawSync returns the last token reached.
void GXSetDrawSync(u16 token);
u16 GXReadDrawSync(void);
void GXPixModeSync(void);

// Performance counters. Each counter counts what its selector names from GXClearGPMetric on.
typedef enum _GXPerf0 {
    GX_PERF0_VERTICES = 0,  // vertices submitted
    GX_PERF0_TRIANGLES = 1, // triangles set up
    GX_PERF0_PIXELS = 2,    // pixels that reached the pixel stage
    GX_PERF0_CLOCKS = 3,    // modelled processor cycles (see sdkctl_gx.h)
    GX_PERF0_NONE = 0xFF,
} GXPerf0;
typedef enum _GXPerf1 {
    GX_PERF1_TEXELS = 0,  // texels fetched
    GX_PERF1_CLOCKS = 21, // modelled processor cycles
    GX_PERF1_NONE = 0xFF,
} GXPerf1;
void GXSetGPMetric(u32 perf0, u32 perf1);
void GXClearGPMetric(void);
void GXReadGPMetric(u32* cnt0, u32* cnt1);

// ---- Vertex formats ---------------------------------------------------------------------------
typedef enum _GXAttr {
    GX_VA_PNMTXIDX = 0,  // position/normal matrix index, one byte
    GX_VA_TEX0MTXIDX = 1, // texture matrix indices 0 to 7, one byte each
    GX_VA_TEX1MTXIDX = 2,
    GX_VA_TEX2MTXIDX = 3,
    GX_VA_TEX3MTXIDX = 4,
    GX_VA_TEX4MTXIDX = 5,
    GX_VA_TEX5MTXIDX = 6,
    GX_VA_TEX6MTXIDX = 7,
    GX_VA_TEX7MTXIDX = 8,
    GX_VA_POS = 9,
    GX_VA_NRM = 10,
    GX_VA_CLR0 = 11,
    GX_VA_CLR1 = 12,
    GX_VA_TEX0 = 13,
    GX_VA_TEX1 = 14,
    GX_VA_TEX2 = 15,
    GX_VA_TEX3 = 16,
    GX_VA_TEX4 = 17,
    GX_VA_TEX5 = 18,
    GX_VA_TEX6 = 19,
    GX_VA_TEX7 = 20,
    GX_VA_MAX_ATTR = 21,
    GX_VA_NULL = 0xFF,
} GXAttr;

typedef enum _GXAttrType {
    GX_NONE = 0,
    GX_DIRECT = 1,  // the value itself is in the stream
    GX_INDEX8 = 2,  // an 8-bit index into the attribute's array
    GX_INDEX16 = 3, // a 16-bit index into the attribute's array
} GXAttrType;

typedef enum _GXVtxFmt {
    GX_VTXFMT0 = 0,
    GX_VTXFMT1,
    GX_VTXFMT2,
    GX_VTXFMT3,
    GX_VTXFMT4,
    GX_VTXFMT5,
    GX_VTXFMT6,
    GX_VTXFMT7,
    GX_MAX_VTXFMT,
} GXVtxFmt;

// Component counts (the meaning depends on the attribute).
typedef enum _GXCompCnt {
    GX_POS_XY = 0,
    GX_POS_XYZ = 1,
    GX_NRM_XYZ = 0,
    GX_CLR_RGB = 0,
    GX_CLR_RGBA = 1,
    GX_TEX_S = 0,
    GX_TEX_ST = 1,
} GXCompCnt;

// Component types: numbers for positions, normals and texture coordinates (integers scaled by
// 2^-frac), colour layouts for colours.
typedef enum _GXCompType {
    GX_U8 = 0,
    GX_S8 = 1,
    GX_U16 = 2,
    GX_S16 = 3,
    GX_F32 = 4,
    GX_RGB565 = 0, // 16 bits
    GX_RGB8 = 1,   // 24 bits
    GX_RGBX8 = 2,  // 32 bits, last byte ignored
    GX_RGBA4 = 3,  // 16 bits
    GX_RGBA6 = 4,  // 24 bits
    GX_RGBA8 = 5,  // 32 bits
} GXCompType;

void GXClearVtxDesc(void);
void GXSetVtxDesc(GXAttr attr, GXAttrType type);
void GXSetVtxAttrFmt(GXVtxFmt fmt, GXAttr attr, GXCompCnt cnt, GXCompType type, u8 frac);
// The array an indexed attribute reads: element i at base + i * stride (big-endian data).
void GXSetArray(GXAttr attr, const void* base, u32 stride);
void GXInvalidateVtxCache(void);

// ---- Primitives and vertex data ---------------------------------------------------------------
typedef enum _GXPrimitive {
    GX_QUADS = 0x80,
    GX_TRIANGLES = 0x90,
    GX_TRIANGLESTRIP = 0x98,
    GX_TRIANGLEFAN = 0xA0,
    GX_LINES = 0xA8,
    GX_LINESTRIP = 0xB0,
    GX_POINTS = 0xB8,
} GXPrimitive;

// Starts a primitive of nverts vertices in a vertex format. The vertex data calls below append
// to the FIFO, attribute by attribute in descriptor order (matrix indices, position, normal,
// colours, texture coordinates); GXEnd decodes the vertices with the descriptor and format
// current at GXBegin. A stream with missing or extra bytes is an error (sdkctl_gx.h).
void GXBegin(GXPrimitive type, GXVtxFmt vtxfmt, u16 nverts);
void GXEnd(void);

void GXMatrixIndex1x8(u8 index);
void GXPosition3f32(f32 x, f32 y, f32 z);
void GXPosition2f32(f32 x, f32 y);
void GXPosition3s16(s16 x, s16 y, s16 z);
void GXPosition2s16(s16 x, s16 y);
void GXPosition3u16(u16 x, u16 y, u16 z);
void GXPosition2u16(u16 x, u16 y);
void GXPosition3s8(s8 x, s8 y, s8 z);
void GXPosition2s8(s8 x, s8 y);
void GXPosition3u8(u8 x, u8 y, u8 z);
void GXPosition2u8(u8 x, u8 y);
void GXPosition1x16(u16 index);
void GXPosition1x8(u8 index);
void GXNormal3f32(f32 x, f32 y, f32 z);
void GXNormal3s16(s16 x, s16 y, s16 z);
void GXNormal3s8(s8 x, s8 y, s8 z);
void GXNormal1x16(u16 index);
void GXNormal1x8(u8 index);
void GXColor1u32(u32 rgba);        // 0xRRGGBBAA
void GXColor4u8(u8 r, u8 g, u8 b, u8 a);
void GXColor3u8(u8 r, u8 g, u8 b);
void GXColor1u16(u16 packed);       // RGB565 or RGBA4
void GXColor1x16(u16 index);
void GXColor1x8(u8 index);
void GXTexCoord2f32(f32 s, f32 t);
void GXTexCoord1f32(f32 s);
void GXTexCoord2s16(s16 s, s16 t);
void GXTexCoord2u16(u16 s, u16 t);
void GXTexCoord2s8(s8 s, s8 t);
void GXTexCoord2u8(u8 s, u8 t);
void GXTexCoord1x16(u16 index);
void GXTexCoord1x8(u8 index);

// ---- Transform ---------------------------------------------------------------------------------
// Position/normal matrix slots, three rows of memory each.
enum {
    GX_PNMTX0 = 0,
    GX_PNMTX1 = 3,
    GX_PNMTX2 = 6,
    GX_PNMTX3 = 9,
    GX_PNMTX4 = 12,
    GX_PNMTX5 = 15,
    GX_PNMTX6 = 18,
    GX_PNMTX7 = 21,
    GX_PNMTX8 = 24,
    GX_PNMTX9 = 27,
};
// Texture matrix slots (GX_TEXMTX0 + 3 * i) and the identity.
enum {
    GX_TEXMTX0 = 30,
    GX_TEXMTX1 = 33,
    GX_TEXMTX2 = 36,
    GX_TEXMTX3 = 39,
    GX_TEXMTX4 = 42,
    GX_TEXMTX5 = 45,
    GX_TEXMTX6 = 48,
    GX_TEXMTX7 = 51,
    GX_TEXMTX8 = 54,
    GX_TEXMTX9 = 57,
    GX_IDENTITY = 60,
};
// Post-transform texture matrix slots (GX_PTTEXMTX0 + 3 * i) and the identity.
enum {
    GX_PTTEXMTX0 = 64,
    GX_PTTEXMTX1 = 67,
    GX_PTTEXMTX2 = 70,
    GX_PTTEXMTX3 = 73,
    GX_PTTEXMTX4 = 76,
    GX_PTTEXMTX5 = 79,
    GX_PTTEXMTX6 = 82,
    GX_PTTEXMTX7 = 85,
    GX_PTTEXMTX8 = 88,
    GX_PTTEXMTX9 = 91,
    GX_PTTEXMTX10 = 94,
    GX_PTTEXMTX11 = 97,
    GX_PTTEXMTX12 = 100,
    GX_PTTEXMTX13 = 103,
    GX_PTTEXMTX14 = 106,
    GX_PTTEXMTX15 = 109,
    GX_PTTEXMTX16 = 112,
    GX_PTTEXMTX17 = 115,
    GX_PTTEXMTX18 = 118,
    GX_PTTEXMTX19 = 121,
    GX_PTIDENTITY = 125,
};

typedef enum _GXTexMtxType {
    GX_MTX3x4 = 0,
    GX_MTX2x4 = 1,
} GXTexMtxType;

typedef enum _GXProjectionType {
    GX_PERSPECTIVE = 0,
    GX_ORTHOGRAPHIC = 1,
} GXProjectionType;

void GXLoadPosMtxImm(const f32 mtx[3][4], u32 id);
// The normal matrix: the upper 3x3 of mtx is used.
void GXLoadNrmMtxImm(const f32 mtx[3][4], u32 id);
void GXSetCurrentMtx(u32 id);
void GXSetProjection(const f32 mtx[4][4], GXProjectionType type);
// Loads two (GX_MTX2x4) or three (GX_MTX3x4) rows into a texture or post-transform slot.
void GXLoadTexMtxImm(const f32 mtx[][4], u32 id, GXTexMtxType type);

void GXSetViewport(f32 left, f32 top, f32 wd, f32 ht, f32 nearz, f32 farz);
// The viewport as set: left, top, width, height, near, far.
void GXGetViewportv(f32* viewport);
void GXSetScissor(u32 left, u32 top, u32 wd, u32 ht);
void GXGetScissor(u32* left, u32* top, u32* wd, u32* ht);

typedef enum _GXCullMode {
    GX_CULL_NONE = 0,
    GX_CULL_FRONT = 1, // front faces run clockwise on the screen
    GX_CULL_BACK = 2,
    GX_CULL_ALL = 3,
} GXCullMode;
void GXSetCullMode(GXCullMode mode);

// ---- Lights and colour channels ---------------------------------------------------------------
typedef struct _GXLightObj {
    u32 data[16];
} GXLightObj;

typedef enum _GXLightID {
    GX_LIGHT0 = 0x001,
    GX_LIGHT1 = 0x002,
    GX_LIGHT2 = 0x004,
    GX_LIGHT3 = 0x008,
    GX_LIGHT4 = 0x010,
    GX_LIGHT5 = 0x020,
    GX_LIGHT6 = 0x040,
    GX_LIGHT7 = 0x080,
    GX_MAX_LIGHT = 0x100,
    GX_LIGHT_NULL = 0,
} GXLightID;

typedef enum _GXSpotFn {
    GX_SP_OFF = 0,
    GX_SP_FLAT,
    GX_SP_COS,
    GX_SP_COS2,
    GX_SP_SHARP,
    GX_SP_RING1,
    GX_SP_RING2,
} GXSpotFn;

void GXInitLightColor(GXLightObj* lt_obj, GXColor color);
void GXInitLightPos(GXLightObj* lt_obj, f32 x, f32 y, f32 z);
void GXInitLightDir(GXLightObj* lt_obj, f32 nx, f32 ny, f32 nz);
void GXInitLightAttn(GXLightObj* lt_obj, f32 a0, f32 a1, f32 a2, f32 k0, f32 k1, f32 k2);
void GXInitLightAttnA(GXLightObj* lt_obj, f32 a0, f32 a1, f32 a2);
void GXInitLightAttnK(GXLightObj* lt_obj, f32 k0, f32 k1, f32 k2);
void GXInitLightSpot(GXLightObj* lt_obj, f32 cutoff, GXSpotFn spot_func);
void GXLoadLightObjImm(const GXLightObj* lt_obj, GXLightID light);

typedef enum _GXChannelID {
    GX_COLOR0 = 0,
    GX_COLOR1 = 1,
    GX_ALPHA0 = 2,
    GX_ALPHA1 = 3,
    GX_COLOR0A0 = 4,
    GX_COLOR1A1 = 5,
    GX_COLOR_ZERO = 6,
    GX_COLOR_NULL = 0xFF,
} GXChannelID;

typedef enum _GXColorSrc {
    GX_SRC_REG = 0,
    GX_SRC_VTX = 1,
} GXColorSrc;

typedef enum _GXDiffuseFn {
    GX_DF_NONE = 0,
    GX_DF_SIGN = 1,
    GX_DF_CLAMP = 2,
} GXDiffuseFn;

typedef enum _GXAttnFn {
    GX_AF_SPEC = 0,
    GX_AF_SPOT = 1,
    GX_AF_NONE = 2,
} GXAttnFn;

void GXSetNumChans(u8 nChans);
void GXSetChanCtrl(GXChannelID chan, GXBool enable, GXColorSrc amb_src, GXColorSrc mat_src,
                   u32 light_mask, GXDiffuseFn diff_fn, GXAttnFn attn_fn);
void GXSetChanMatColor(GXChannelID chan, GXColor mat_color);
void GXSetChanAmbColor(GXChannelID chan, GXColor amb_color);

// ---- Texture coordinate generation ------------------------------------------------------------
typedef enum _GXTexCoordID {
    GX_TEXCOORD0 = 0,
    GX_TEXCOORD1,
    GX_TEXCOORD2,
    GX_TEXCOORD3,
    GX_TEXCOORD4,
    GX_TEXCOORD5,
    GX_TEXCOORD6,
    GX_TEXCOORD7,
    GX_MAX_TEXCOORD,
    GX_TEXCOORD_NULL = 0xFF,
} GXTexCoordID;

typedef enum _GXTexGenType {
    GX_TG_MTX3x4 = 0,
    GX_TG_MTX2x4 = 1,
} GXTexGenType;

typedef enum _GXTexGenSrc {
    GX_TG_POS = 0,
    GX_TG_NRM = 1,
    GX_TG_BINRM = 2,
    GX_TG_TANGENT = 3,
    GX_TG_TEX0 = 4,
    GX_TG_TEX1,
    GX_TG_TEX2,
    GX_TG_TEX3,
    GX_TG_TEX4,
    GX_TG_TEX5,
    GX_TG_TEX6,
    GX_TG_TEX7,
    GX_TG_COLOR0 = 19,
    GX_TG_COLOR1 = 20,
} GXTexGenSrc;

void GXSetNumTexGens(u8 nTexGens);
// Texture coordinate dst = post(normalize(mtx x src)); mtx is GX_IDENTITY or a GX_TEXMTXn slot,
// postmtx GX_PTIDENTITY or a GX_PTTEXMTXn slot.
void GXSetTexCoordGen2(GXTexCoordID dst_coord, GXTexGenType func, GXTexGenSrc src_param, u32 mtx,
                       GXBool normalize, u32 postmtx);

// ---- Texture environment (TEV) ------------------------------------------------------------------
typedef enum _GXTevStageID {
    GX_TEVSTAGE0 = 0,
    GX_TEVSTAGE1,
    GX_TEVSTAGE2,
    GX_TEVSTAGE3,
    GX_TEVSTAGE4,
    GX_TEVSTAGE5,
    GX_TEVSTAGE6,
    GX_TEVSTAGE7,
    GX_TEVSTAGE8,
    GX_TEVSTAGE9,
    GX_TEVSTAGE10,
    GX_TEVSTAGE11,
    GX_TEVSTAGE12,
    GX_TEVSTAGE13,
    GX_TEVSTAGE14,
    GX_TEVSTAGE15,
    GX_MAX_TEVSTAGE,
} GXTevStageID;

typedef enum _GXTexMapID {
    GX_TEXMAP0 = 0,
    GX_TEXMAP1,
    GX_TEXMAP2,
    GX_TEXMAP3,
    GX_TEXMAP4,
    GX_TEXMAP5,
    GX_TEXMAP6,
    GX_TEXMAP7,
    GX_MAX_TEXMAP,
    GX_TEXMAP_NULL = 0xFF,
} GXTexMapID;

// Preset stages (GXSetTevOp). On stage 0 "previous" is the rasterized colour.
typedef enum _GXTevMode {
    GX_MODULATE = 0, // texture x previous
    GX_DECAL = 1,    // previous blended toward texture by texture alpha; alpha of previous
    GX_BLEND = 2,    // previous blended toward one by texture colour; alpha texture x previous
    GX_REPLACE = 3,  // texture
    GX_PASSCLR = 4,  // previous
} GXTevMode;

typedef enum _GXTevColorArg {
    GX_CC_CPREV = 0,
    GX_CC_APREV = 1,
    GX_CC_C0 = 2,
    GX_CC_A0 = 3,
    GX_CC_C1 = 4,
    GX_CC_A1 = 5,
    GX_CC_C2 = 6,
    GX_CC_A2 = 7,
    GX_CC_TEXC = 8,
    GX_CC_TEXA = 9,
    GX_CC_RASC = 10,
    GX_CC_RASA = 11,
    GX_CC_ONE = 12,
    GX_CC_HALF = 13,
    GX_CC_KONST = 14,
    GX_CC_ZERO = 15,
} GXTevColorArg;

typedef enum _GXTevAlphaArg {
    GX_CA_APREV = 0,
    GX_CA_A0 = 1,
    GX_CA_A1 = 2,
    GX_CA_A2 = 3,
    GX_CA_TEXA = 4,
    GX_CA_RASA = 5,
    GX_CA_KONST = 6,
    GX_CA_ZERO = 7,
} GXTevAlphaArg;

// Each stage computes (d +/- ((1 - c) a + c b) + bias) x scale into a register.
typedef enum _GXTevOp {
    GX_TEV_ADD = 0,
    GX_TEV_SUB = 1,
} GXTevOp;

typedef enum _GXTevBias {
    GX_TB_ZERO = 0,
    GX_TB_ADDHALF = 1,
    GX_TB_SUBHALF = 2,
} GXTevBias;

typedef enum _GXTevScale {
    GX_CS_SCALE_1 = 0,
    GX_CS_SCALE_2 = 1,
    GX_CS_SCALE_4 = 2,
    GX_CS_DIVIDE_2 = 3,
} GXTevScale;

typedef enum _GXTevRegID {
    GX_TEVPREV = 0,
    GX_TEVREG0 = 1,
    GX_TEVREG1 = 2,
    GX_TEVREG2 = 3,
    GX_MAX_TEVREG,
} GXTevRegID;

// What a stage's constant (KONST) input reads: a fixed fraction n/8 of one.
typedef enum _GXTevKColorSel {
    GX_TEV_KCSEL_1 = 0,
    GX_TEV_KCSEL_7_8 = 1,
    GX_TEV_KCSEL_3_4 = 2,
    GX_TEV_KCSEL_5_8 = 3,
    GX_TEV_KCSEL_1_2 = 4,
    GX_TEV_KCSEL_3_8 = 5,
    GX_TEV_KCSEL_1_4 = 6,
    GX_TEV_KCSEL_1_8 = 7,
} GXTevKColorSel;
typedef enum _GXTevKAlphaSel {
    GX_TEV_KASEL_1 = 0,
    GX_TEV_KASEL_7_8 = 1,
    GX_TEV_KASEL_3_4 = 2,
    GX_TEV_KASEL_5_8 = 3,
    GX_TEV_KASEL_1_2 = 4,
    GX_TEV_KASEL_3_8 = 5,
    GX_TEV_KASEL_1_4 = 6,
    GX_TEV_KASEL_1_8 = 7,
} GXTevKAlphaSel;

void GXSetNumTevStages(u8 nStages);
void GXSetTevOrder(GXTevStageID stage, GXTexCoordID coord, GXTexMapID map, GXChannelID color);
void GXSetTevColorIn(GXTevStageID stage, GXTevColorArg a, GXTevColorArg b, GXTevColorArg c,
                     GXTevColorArg d);
void GXSetTevAlphaIn(GXTevStageID stage, GXTevAlphaArg a, GXTevAlphaArg b, GXTevAlphaArg c,
                     GXTevAlphaArg d);
void GXSetTevColorOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale,
                     GXBool clamp, GXTevRegID out_reg);
void GXSetTevAlphaOp(GXTevStageID stage, GXTevOp op, GXTevBias bias, GXTevScale scale,
                     GXBool clamp, GXTevRegID out_reg);
void GXSetTevColor(GXTevRegID reg, GXColor color);
void GXSetTevKColorSel(GXTevStageID stage, GXTevKColorSel sel);
void GXSetTevKAlphaSel(GXTevStageID stage, GXTevKAlphaSel sel);
void GXSetTevOp(GXTevStageID stage, GXTevMode mode);

// ---- Texture objects ----------------------------------------------------------------------------
// Texture formats the graphics processor samples. Each level is stored in tiles of 32 bytes
// (64 for RGBA8), tiles row by row from the top; all multi-byte texels are big-endian.
typedef enum _GXTexFmt {
    GX_TF_I4 = 0x0,     // 4-bit intensity, 8x8 tiles
    GX_TF_I8 = 0x1,     // 8-bit intensity, 8x4 tiles
    GX_TF_IA4 = 0x2,    // 4-bit alpha (high nibble), 4-bit intensity, 8x4 tiles
    GX_TF_IA8 = 0x3,    // alpha byte, intensity byte, 4x4 tiles
    GX_TF_RGB565 = 0x4, // 4x4 tiles
    GX_TF_RGB5A3 = 0x5, // opaque 1:5:5:5 or translucent 0:3:4:4:4, 4x4 tiles
    GX_TF_RGBA8 = 0x6,  // 4x4 tiles of 64 bytes: 16 (A, R) pairs, then 16 (G, B) pairs
    GX_TF_CMPR = 0xE,   // 8x8 tiles of 2x2 compressed 4x4 blocks
    // Copy-only format of GXCopyTex: the top 8 bits of depth, laid out as GX_TF_I8.
    GX_TF_Z8 = 0x11,
} GXTexFmt;

typedef enum _GXTexWrapMode {
    GX_CLAMP = 0,
    GX_REPEAT = 1,
    GX_MIRROR = 2,
} GXTexWrapMode;

typedef enum _GXTexFilter {
    GX_NEAR = 0,
    GX_LINEAR = 1,
    GX_NEAR_MIP_NEAR = 2,
    GX_LIN_MIP_NEAR = 3,
    GX_NEAR_MIP_LIN = 4,
    GX_LIN_MIP_LIN = 5,
} GXTexFilter;

typedef enum _GXAnisotropy {
    GX_ANISO_1 = 0,
    GX_ANISO_2 = 1,
    GX_ANISO_4 = 2,
} GXAnisotropy;

// A texture's description; GXLoadTexObj copies it into a texture map slot.
typedef struct _GXTexObj {
    u32 data[8];
} GXTexObj;

// Describes a texture at image (32-byte aligned): clamped to level 0 unless mipmap, then levels
// 0 to 10; filters linear (minification with linear mip blending when mipmapped).
void GXInitTexObj(GXTexObj* obj, void* image, u16 width, u16 height, GXTexFmt format,
                  GXTexWrapMode wrap_s, GXTexWrapMode wrap_t, GXBool mipmap);
void GXInitTexObjLOD(GXTexObj* obj, GXTexFilter min_filt, GXTexFilter mag_filt, f32 min_lod,
                     f32 max_lod, f32 lod_bias, GXBool bias_clamp, GXBool do_edge_lod,
                     GXAnisotropy max_aniso);
void GXInitTexObjMaxLOD(GXTexObj* obj, f32 max_lod);
void GXInitTexObjMinLOD(GXTexObj* obj, f32 min_lod);
void GXInitTexObjWrapMode(GXTexObj* obj, GXTexWrapMode s, GXTexWrapMode t);
void GXInitTexObjFilter(GXTexObj* obj, GXTexFilter min_filt, GXTexFilter mag_filt);
void GXInitTexObjMaxAniso(GXTexObj* obj, GXAnisotropy max_aniso);
void GXInitTexObjLODBias(GXTexObj* obj, f32 lod_bias);
void* GXGetTexObjData(const GXTexObj* obj);
u16 GXGetTexObjWidth(const GXTexObj* obj);
u16 GXGetTexObjHeight(const GXTexObj* obj);
GXTexFmt GXGetTexObjFmt(const GXTexObj* obj);
GXBool GXGetTexObjMipMap(const GXTexObj* obj);
void GXLoadTexObj(const GXTexObj* obj, GXTexMapID id);
void GXInvalidateTexAll(void);

// Bytes of a texture of that format: one level, or with mipmap set a chain of max_lod levels
// (at least one) whose sides halve down to 1 and stay there. 0 for a format the graphics
// processor cannot sample or copy into.
u32 GXGetTexBufferSize(u16 width, u16 height, u32 format, GXBool mipmap, u8 max_lod);

// ---- Pixel operations ---------------------------------------------------------------------------
typedef enum _GXCompare {
    GX_NEVER = 0,
    GX_LESS = 1,
    GX_EQUAL = 2,
    GX_LEQUAL = 3,
    GX_GREATER = 4,
    GX_NEQUAL = 5,
    GX_GEQUAL = 6,
    GX_ALWAYS = 7,
} GXCompare;

typedef enum _GXAlphaOp {
    GX_AOP_AND = 0,
    GX_AOP_OR = 1,
    GX_AOP_XOR = 2,
    GX_AOP_XNOR = 3,
} GXAlphaOp;

typedef enum _GXBlendMode {
    GX_BM_NONE = 0,
    GX_BM_BLEND = 1,
    GX_BM_LOGIC = 2,
    GX_BM_SUBTRACT = 3,
} GXBlendMode;

// Factor 2 and 3 read the other side's colour: the destination's as a source factor, the
// source's as a destination factor.
typedef enum _GXBlendFactor {
    GX_BL_ZERO = 0,
    GX_BL_ONE = 1,
    GX_BL_SRCCLR = 2,
    GX_BL_INVSRCCLR = 3,
    GX_BL_SRCALPHA = 4,
    GX_BL_INVSRCALPHA = 5,
    GX_BL_DSTALPHA = 6,
    GX_BL_INVDSTALPHA = 7,
    GX_BL_DSTCLR = GX_BL_SRCCLR,
    GX_BL_INVDSTCLR = GX_BL_INVSRCCLR,
} GXBlendFactor;

typedef enum _GXLogicOp {
    GX_LO_CLEAR = 0,
    GX_LO_AND = 1,
    GX_LO_REVAND = 2,
    GX_LO_COPY = 3,
    GX_LO_INVAND = 4,
    GX_LO_NOOP = 5,
    GX_LO_XOR = 6,
    GX_LO_OR = 7,
    GX_LO_NOR = 8,
    GX_LO_EQUIV = 9,
    GX_LO_INV = 10,
    GX_LO_REVOR = 11,
    GX_LO_INVCOPY = 12,
    GX_LO_INVOR = 13,
    GX_LO_NAND = 14,
    GX_LO_SET = 15,
} GXLogicOp;

typedef enum _GXFogType {
    GX_FOG_NONE = 0,
    GX_FOG_LIN = 2,
    GX_FOG_EXP = 4,
    GX_FOG_EXP2 = 5,
    GX_FOG_REVEXP = 6,
    GX_FOG_REVEXP2 = 7,
} GXFogType;

void GXSetZMode(GXBool compare_enable, GXCompare func, GXBool update_enable);
// Depth compare before texturing (TRUE) or after texturing and the alpha compare (FALSE).
void GXSetZCompLoc(GXBool before_tex);
void GXSetZScaleOffset(f32 scale, f32 offset);
void GXSetBlendMode(GXBlendMode type, GXBlendFactor src_factor, GXBlendFactor dst_factor,
                    GXLogicOp op);
// A pixel is kept when op(alpha comp0 ref0, alpha comp1 ref1) holds.
void GXSetAlphaCompare(GXCompare comp0, u8 ref0, GXAlphaOp op, GXCompare comp1, u8 ref1);
void GXSetColorUpdate(GXBool update_enable);
void GXSetAlphaUpdate(GXBool update_enable);
void GXSetFog(GXFogType type, GXColor color, f32 startz, f32 endz, f32 nearz, f32 farz);

// ---- Embedded frame buffer and copies ---------------------------------------------------------
typedef enum _GXPixelFmt {
    GX_PF_RGB8_Z24 = 0,  // colour without alpha (alpha reads as 255), 24-bit depth
    GX_PF_RGBA6_Z24 = 1, // 6 bits per channel with alpha, 24-bit depth
    GX_PF_RGB565_Z16 = 2,
    GX_PF_Z24 = 3,
} GXPixelFmt;

typedef enum _GXZFmt16 {
    GX_ZC_LINEAR = 0,
    GX_ZC_NEAR = 1,
    GX_ZC_MID = 2,
    GX_ZC_FAR = 3,
} GXZFmt16;

void GXSetPixelFmt(GXPixelFmt pix_fmt, GXZFmt16 z_fmt);
// The colour and depth a copy with clear leaves in the copied rectangle.
void GXSetCopyClear(GXColor clear_clr, u32 clear_z);

// Display copy: the EFB rectangle to the XFB (YUYV, two bytes a pixel), scaled vertically.
void GXSetDispCopySrc(u16 left, u16 top, u16 wd, u16 ht);
// XFB row width in pixels and the lines written.
void GXSetDispCopyDst(u16 wd, u16 ht);
// Sets the vertical scale; returns the number of XFB lines the current source height gives.
u32 GXSetDispCopyYScale(f32 vscale);
f32 GXGetYScaleFactor(u16 efbHeight, u16 xfbHeight);
// Copies; with clear the copied rectangle is then cleared to the copy-clear values (colour,
// alpha and depth each only where its update is enabled).
void GXCopyDisp(void* dest, GXBool clear);

// Texture copy: the EFB rectangle encoded into a texture format, optionally box-filtered to
// half size (mipmap).
void GXSetTexCopySrc(u16 left, u16 top, u16 wd, u16 ht);
void GXSetTexCopyDst(u16 wd, u16 ht, GXTexFmt fmt, GXBool mipmap);
void GXCopyTex(void* dest, GXBool clear);

#ifdef __cplusplus
}
#endif
