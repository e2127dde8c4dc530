// Matrix routines in plain C++.
#include "sdk/mtx.h"

#include <math.h>
#include <string.h>

namespace {
// A stack pointer moves by whole matrices: three rows.
constexpr int kRows = 3;
} // namespace

extern "C" {

void PSMTXIdentity(Mtx m) {
    memset(m, 0, sizeof(Mtx));
    m[0][0] = m[1][1] = m[2][2] = 1.0f;
}

void PSMTXCopy(const Mtx src, Mtx dst) {
    if (src != dst)
        memmove(dst, src, sizeof(Mtx));
}

void PSMTXConcat(const Mtx a, const Mtx b, Mtx ab) {
    Mtx t;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            f32 v = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
            t[r][c] = c == 3 ? v + a[r][3] : v;
        }
    }
    memcpy(ab, t, sizeof(Mtx));
}

namespace {

// Inverse of the 3x3 part into inv (row-major); false when singular.
bool Invert3(const Mtx m, f32 inv[3][3]) {
    f32 c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    f32 c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    f32 c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    f32 det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    if (det == 0.0f || !isfinite(det))
        return false;
    f32 d = 1.0f / det;
    inv[0][0] = c00 * d;
    inv[1][0] = c01 * d;
    inv[2][0] = c02 * d;
    inv[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * d;
    inv[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * d;
    inv[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * d;
    inv[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * d;
    inv[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * d;
    inv[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * d;
    return true;
}

} // namespace

u32 PSMTXInvXpose(const Mtx src, Mtx dst) {
    f32 inv[3][3];
    if (!Invert3(src, inv))
        return 0;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            dst[r][c] = inv[c][r];
        dst[r][3] = 0.0f;
    }
    return 1;
}

u32 PSMTXInverse(const Mtx src, Mtx dst) {
    f32 inv[3][3];
    if (!Invert3(src, inv))
        return 0;
    f32 t[3] = {src[0][3], src[1][3], src[2][3]};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            dst[r][c] = inv[r][c];
        dst[r][3] = -(inv[r][0] * t[0] + inv[r][1] * t[1] + inv[r][2] * t[2]);
    }
    return 1;
}

void PSMTXReorder(const Mtx src, ROMtx dst) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r)
            dst[c][r] = src[r][c];
}

void PSMTXScale(Mtx m, f32 x, f32 y, f32 z) {
    memset(m, 0, sizeof(Mtx));
    m[0][0] = x;
    m[1][1] = y;
    m[2][2] = z;
}

void PSMTXTrans(Mtx m, f32 x, f32 y, f32 z) {
    PSMTXIdentity(m);
    m[0][3] = x;
    m[1][3] = y;
    m[2][3] = z;
}

void PSMTXMultVec(const Mtx m, const Vec* src, Vec* dst) {
    Vec s = *src;
    dst->x = m[0][0] * s.x + m[0][1] * s.y + m[0][2] * s.z + m[0][3];
    dst->y = m[1][0] * s.x + m[1][1] * s.y + m[1][2] * s.z + m[1][3];
    dst->z = m[2][0] * s.x + m[2][1] * s.y + m[2][2] * s.z + m[2][3];
}

void MTXInitStack(MtxStack* sm, u32 numMtx) {
    sm->numMtx = numMtx;
    sm->stackPtr = nullptr;
}

namespace {

// The slot the next push writes, or null when the stack is full (or has no storage).
MtxPtr NextSlot(const MtxStack* sm) {
    if (!sm->stackBase || sm->numMtx == 0)
        return nullptr;
    if (!sm->stackPtr)
        return sm->stackBase;
    if (sm->stackPtr + kRows >= sm->stackBase + sm->numMtx * kRows)
        return nullptr;
    return sm->stackPtr + kRows;
}

} // namespace

MtxPtr MTXPush(MtxStack* sm, const Mtx m) {
    MtxPtr next = NextSlot(sm);
    if (!next)
        return nullptr;
    PSMTXCopy(m, next);
    sm->stackPtr = next;
    return next;
}

MtxPtr MTXPushFwd(MtxStack* sm, const Mtx m) {
    MtxPtr next = NextSlot(sm);
    if (!next)
        return nullptr;
    if (sm->stackPtr)
        PSMTXConcat(sm->stackPtr, m, next);
    else
        PSMTXCopy(m, next);
    sm->stackPtr = next;
    return next;
}

MtxPtr MTXPop(MtxStack* sm) {
    if (!sm->stackPtr)
        return nullptr;
    if (sm->stackPtr == sm->stackBase) {
        sm->stackPtr = nullptr;
        return nullptr;
    }
    sm->stackPtr -= kRows;
    return sm->stackPtr;
}

MtxPtr MTXGetStackPtr(const MtxStack* sm) { return sm->stackPtr; }

void MTX44Identity(Mtx44 m) {
    memset(m, 0, sizeof(Mtx44));
    m[0][0] = m[1][1] = m[2][2] = m[3][3] = 1.0f;
}

void MTXOrtho(Mtx44 m, f32 t, f32 b, f32 l, f32 r, f32 n, f32 f) {
    memset(m, 0, sizeof(Mtx44));
    f32 w = r - l, h = t - b, d = f - n;
    m[0][0] = 2.0f / w;
    m[0][3] = -(r + l) / w;
    m[1][1] = 2.0f / h;
    m[1][3] = -(t + b) / h;
    m[2][2] = -1.0f / d;
    m[2][3] = -f / d;
    m[3][3] = 1.0f;
}

} // extern "C"
