#pragma once
// Host control of the graphics processor stand-in: the state it last received, the call log,
// the decoded draws, the copies, the validator's findings and the embedded frame buffer.
// Frames are numbered as the video interface presents them (sdkctl_vi.h): everything sent
// before the first presented frame's retrace belongs to frame 0, and so on.
#include "sdk/gx.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- State model --------------------------------------------------------------------------------
typedef struct sdk_gx_vtx_attr_fmt {
    u8 cnt, type, frac, pad;
} sdk_gx_vtx_attr_fmt;

typedef struct sdk_gx_array {
    const void* base;
    u32 stride;
} sdk_gx_array;

typedef struct sdk_gx_light {
    GXColor color;
    f32 pos[3], dir[3];
    f32 a[3], k[3]; // angle and distance attenuation
} sdk_gx_light;

typedef struct sdk_gx_chan {
    u8 enable, ambSrc, matSrc, diffFn, attnFn, pad[3];
    u32 lightMask;
} sdk_gx_chan;

typedef struct sdk_gx_texgen {
    u8 type, src, normalize, pad;
    u32 mtx, postMtx;
} sdk_gx_texgen;

typedef struct sdk_gx_tev_op {
    u8 op, bias, scale, clamp, reg, pad[3];
} sdk_gx_tev_op;

typedef struct sdk_gx_tev_stage {
    u8 coord, map, chan, kcSel, kaSel, pad[3];
    u8 colorIn[4], alphaIn[4];
    sdk_gx_tev_op colorOp, alphaOp;
} sdk_gx_tev_stage;

// A texture map slot: what GXLoadTexObj copied.
typedef struct sdk_gx_texmap {
    u8 loaded, format, wrapS, wrapT;
    u8 minFilter, magFilter, mipmap, aniso;
    u16 width, height;
    const void* image;
    f32 minLod, maxLod, lodBias;
} sdk_gx_texmap;

typedef struct sdk_gx_state {
    u8 vtxDesc[GX_VA_MAX_ATTR];              // GXAttrType per attribute
    sdk_gx_vtx_attr_fmt vtxFmt[GX_MAX_VTXFMT][GX_VA_MAX_ATTR];
    sdk_gx_array array[GX_VA_MAX_ATTR];
    f32 posMtx[10][3][4];                    // slot GX_PNMTXn = index n
    f32 nrmMtx[10][3][3];
    u32 currentMtx;
    f32 texMtx[10][3][4];                    // slot GX_TEXMTXn
    u8 texMtxType[10];                       // GX_MTX3x4 or GX_MTX2x4 as loaded
    u8 projType;
    u8 pad0;
    f32 postMtx[20][3][4];                   // slot GX_PTTEXMTXn
    f32 proj[4][4];
    sdk_gx_light light[8];
    u8 numChans, numTexGens, numTevStages, pad1;
    sdk_gx_chan chan[4];                     // GX_COLOR0, GX_COLOR1, GX_ALPHA0, GX_ALPHA1
    GXColor matColor[2], ambColor[2];
    sdk_gx_texgen texGen[GX_MAX_TEXCOORD];
    sdk_gx_tev_stage tev[GX_MAX_TEVSTAGE];
    GXColor tevReg[GX_MAX_TEVREG];           // GX_TEVPREV, GX_TEVREG0 to 2
    sdk_gx_texmap texmap[GX_MAX_TEXMAP];
    u8 zEnable, zFunc, zUpdate, zCompBeforeTex;
    u8 blendMode, blendSrc, blendDst, logicOp;
    u8 alphaComp0, alphaRef0, alphaOp, alphaComp1, alphaRef1;
    u8 colorUpdate, alphaUpdate, cullMode;
    u8 fogType, pixelFmt, zFmt, pad2;
    GXColor fogColor;
    f32 fogStart, fogEnd, fogNear, fogFar;
    f32 zScale, zOffset;
    f32 viewport[6];                         // left, top, width, height, near, far
    u32 scissor[4];                          // left, top, width, height
    GXColor copyClearColor;
    u32 copyClearZ;
    u16 dispCopySrc[4];                      // left, top, width, height
    u16 dispCopyDstWidth, dispCopyDstHeight;
    f32 dispCopyYScale;
    u16 texCopySrc[4];
    u16 texCopyDstWidth, texCopyDstHeight;
    u8 texCopyFmt, texCopyMipmap, pad3[2];
    u32 gpMetric[2];                         // selectors
    u16 drawSync, pad4;
} sdk_gx_state;

// The state as it is now.
const sdk_gx_state* sdkctl_gx_current_state(void);
// A state a draw was made with (sdk_gx_draw.state_id); null once it was dropped.
const sdk_gx_state* sdkctl_gx_state(u32 state_id);

// ---- Draws ------------------------------------------------------------------------------------
typedef struct sdk_gx_vertex {
    u8 pnMtxIdx;        // the vertex's matrix index, or the current matrix when not sent
    u8 texMtxIdx[8];
    u8 pad[3];
    f32 pos[3];         // model space; z 0 for a 2D position
    f32 nrm[3];
    GXColor clr[2];
    f32 tex[8][2];
} sdk_gx_vertex;

typedef struct sdk_gx_draw {
    u32 frame, seq;     // seq: position in the call log's numbering
    u8 prim, vtxfmt;
    u8 valid;           // 0: the stream was malformed; no vertices, nothing drawn
    u8 pad;
    u32 n;
    const sdk_gx_vertex* v;
    u32 state_id;
} sdk_gx_draw;

// The draws of a frame, in order; the last 16 frames are kept, and of those no more than the
// record budget: when the draw records and their state snapshots would take more than
// SDK_GX_RECORD_BUDGET bytes (a program that draws on without presenting), the oldest draws
// are dropped. The records are the host's own memory, never the console's. The pointers stay
// valid until the next GX call.
#define SDK_GX_RECORD_BUDGET ((size_t)64 << 20)
const sdk_gx_draw* sdkctl_gx_draws(u32 frame, int* count);
// Bytes the draw records and state snapshots take now.
size_t sdkctl_gx_record_bytes(void);

// ---- Copies ------------------------------------------------------------------------------------
enum { SDK_GX_COPY_DISP = 0, SDK_GX_COPY_TEX = 1 };
typedef struct sdk_gx_copy {
    u32 frame, seq;
    int kind;
    u16 src[4];         // left, top, width, height in the EFB
    void* dst;
    u32 fmt;            // texture copies: GXTexFmt
    u16 dstWidth, dstHeight;
    u8 clear, mipmap, pad[2];
} sdk_gx_copy;
const sdk_gx_copy* sdkctl_gx_copies(u32 frame, int* count);

// ---- Call log -----------------------------------------------------------------------------------
// Every GX call but the per-vertex data writes and the texture-object set-up (GXInitTexObj and
// its kin), as text: "GXSetZMode(1, 3, 1)". Integers in
// decimal, floats with %g, pointers as 0x%08x, colours as (r, g, b, a). The newest 16384 are
// kept.
typedef struct sdk_gx_call {
    u32 seq, frame;
    char text[120];
} sdk_gx_call;
const sdk_gx_call* sdkctl_gx_calls(int* count);
void sdkctl_gx_clear_calls(void);

// ---- Validator ----------------------------------------------------------------------------------
// Problems the stand-in noticed in what it was sent: a malformed vertex stream, vertex data
// outside GXBegin/GXEnd, a draw with no TEV stage, a stage sampling a texture map that holds
// no texture or a coordinate that is not generated, a texture matrix slot that is not a
// multiple of 3 from GX_TEXMTX0, an array stride above 255, a copy into null memory, a texture
// object with a misaligned image, a side of 0 or above 1024 or a format that cannot be sampled,
// one loaded whose levels do not lie in one arena. Each
// message starts with the call it concerns ("GXEnd: ...").
typedef struct sdk_gx_problem {
    u32 seq, frame;
    char text[160];
} sdk_gx_problem;
const sdk_gx_problem* sdkctl_gx_problems(int* count);
void sdkctl_gx_clear_problems(void);

// ---- Embedded frame buffer -------------------------------------------------------------------
// The EFB: 640 x 528 pixels, bytes R, G, B, A a pixel (alpha 255 unless the pixel format is
// GX_PF_RGBA6_Z24), rows of 640 pixels.
#define SDK_GX_EFB_WIDTH 640
#define SDK_GX_EFB_HEIGHT 528
const u8* sdkctl_gx_efb(void);
// Depth of an EFB pixel (24 bits), 0 outside.
u32 sdkctl_gx_efb_depth(u32 x, u32 y);

// The performance counters' clock selectors (GX_PERF0_CLOCKS, GX_PERF1_CLOCKS) count modelled
// cycles: 8 a vertex and 1 a pixel that reaches the pixel stage.
#define SDK_GX_CYCLES_PER_VERTEX 8
#define SDK_GX_CYCLES_PER_PIXEL 1

// Forgets logs, draws, copies, problems and states, and sets the processor to the state after
// GXInit (the EFB cleared to black, depth to the maximum).
void sdkctl_gx_reset(void);

// Pixel work, on at start and kept by sdkctl_gx_reset. Off, draws, copies, states and problems
// are still recorded, but nothing is rasterized and copies move no pixels (the frame buffers
// keep what they held): for tests that run many frames and look only at what was sent.
void sdkctl_gx_set_pixels(int on);

// Threads that share the pixel work of a large draw, each filling its own bands of rows (the
// EFB holds the same pixels whatever the number). 1 fills on the calling thread alone; 0 or
// less sets the default, the host's processor count up to 8. Kept by sdkctl_gx_reset.
void sdkctl_gx_set_threads(int n);
int sdkctl_gx_threads(void);

// Perspective triangles have their values (depth, colours over w, coordinates over q)
// interpolated in fixed point with integer steps and divisions (1, the default) or from float
// barycentric weights at every pixel (0), the slower way, for tests that compare the two.
// Triangles whose values do not fit the fixed-point ranges take the float way either way.
// Kept by sdkctl_gx_reset.
void sdkctl_gx_set_fixed_perspective(int on);

// Large perspective triangles drawn with a single texture stage take a quicker fill (on, 1,
// the default) or the general per-pixel stage (0); both give the same pixels and counters,
// which tests compare. Kept by sdkctl_gx_reset.
void sdkctl_gx_set_quick_fill(int on);

#ifdef __cplusplus
}
#endif
