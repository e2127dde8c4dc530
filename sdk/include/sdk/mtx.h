#pragma once
// Matrix routines of the console: 3x4 row-major matrices (the fourth column is the
// translation), 4x4 projections, a forward-multiplying matrix stack and the reordered form the
// skinning routine reads.
#include "sdk/types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef f32 Mtx[3][4];
typedef f32 Mtx44[4][4];
typedef f32 (*MtxPtr)[4];
// Reordered 3x4: the four columns, each three floats (ro[c][r] = m[r][c]).
typedef f32 ROMtx[4][3];
typedef f32 (*ROMtxPtr)[3];

typedef struct Vec {
    f32 x, y, z;
} Vec;

// A stack over caller storage: set stackBase to room for numMtx matrices (an Mtx array), then
// MTXInitStack. stackPtr is the top matrix, or null while the stack is empty.
typedef struct MtxStack {
    u32 numMtx;
    MtxPtr stackBase;
    MtxPtr stackPtr;
} MtxStack;

void PSMTXIdentity(Mtx m);
void PSMTXCopy(const Mtx src, Mtx dst);
// ab = a x b (b applied first). ab may be a or b.
void PSMTXConcat(const Mtx a, const Mtx b, Mtx ab);
// Inverse transpose of the 3x3 part, zero translation; 0 (dst untouched) when singular.
u32 PSMTXInvXpose(const Mtx src, Mtx dst);
// Inverse of an affine 3x4; 0 (dst untouched) when singular.
u32 PSMTXInverse(const Mtx src, Mtx dst);
void PSMTXReorder(const Mtx src, ROMtx dst);
void PSMTXScale(Mtx m, f32 x, f32 y, f32 z);
void PSMTXTrans(Mtx m, f32 x, f32 y, f32 z);
// dst = m applied to src as a point. dst may be src.
void PSMTXMultVec(const Mtx m, const Vec* src, Vec* dst);

void MTXInitStack(MtxStack* sm, u32 numMtx);
// Pushes a copy of m; returns the new top, or null when full.
MtxPtr MTXPush(MtxStack* sm, const Mtx m);
// Pushes top x m (m itself on an empty stack); returns the new top, or null when full.
MtxPtr MTXPushFwd(MtxStack* sm, const Mtx m);
// Drops the top; returns the new top, or null once the stack is empty.
MtxPtr MTXPop(MtxStack* sm);
MtxPtr MTXGetStackPtr(const MtxStack* sm);

// Orthographic projection: x from l..r and y from b..t to -1..1, z from -n..-f to -1..0
// (the graphics processor's clip depth; the eye looks down -z).
void MTXOrtho(Mtx44 m, f32 t, f32 b, f32 l, f32 r, f32 n, f32 f);
void MTX44Identity(Mtx44 m);

#define MTXIdentity PSMTXIdentity
#define MTXCopy PSMTXCopy
#define MTXConcat PSMTXConcat
#define MTXInvXpose PSMTXInvXpose
#define MTXInverse PSMTXInverse
#define MTXReorder PSMTXReorder
#define MTXScale PSMTXScale
#define MTXTrans PSMTXTrans
#define MTXMultVec PSMTXMultVec

#ifdef __cplusplus
}
#endif
