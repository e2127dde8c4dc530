// The device's model-view stack (GX position and normal matrix 0) and projection stack.
#include "core/Logging.h"
#include "gfx/DeviceStateWii.h"
#include "gfx/GfxDevice.h"
#include "gfx/WiiMatrixConversion.h"

#include <sdk/gx.h>

#include <cstring>

namespace wii {
void convertToMatrix4x4f(Matrix4x4f& out, const float m[3][4]) {
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            out.Get(row, column) = m[row][column];
    // The 3x4 form has no fourth row; 0, 0, 0, 1 makes the result affine, so a point with w 1
    // keeps w 1.
    out.Get(3, 0) = 0.0f;
    out.Get(3, 1) = 0.0f;
    out.Get(3, 2) = 0.0f;
    out.Get(3, 3) = 1.0f;
}
} // namespace wii

namespace {

void ToMtx(Mtx out, const float matrix[16]) {
    Matrix4x4f m(matrix);
    wii::convertToMtx(out, m);
}

void SendProjection(const Matrix4x4f& m, bool orthographic) {
    Mtx44 p;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            p[row][column] = m.Get(row, column);
    GXSetProjection(p, orthographic ? GX_ORTHOGRAPHIC : GX_PERSPECTIVE);
}

} // namespace

void GfxDevice::LoadModelView(const Mtx m) {
    GXLoadPosMtxImm(m, GX_PNMTX0);
    // A singular matrix (a scale of 0) has no inverse: its normals become zero.
    Mtx normal = {};
    // Normals need the inverse transpose to stay perpendicular under uneven scale: a scale of (2,
    // 1, 1) gives (0.5, 1, 1). The results are not normalised here.
    PSMTXInvXpose(m, normal);
    GXLoadNrmMtxImm(normal, GX_PNMTX0);
}

void GfxDevice::SetMatrix(const float matrix[16]) {
    Mtx m;
    ToMtx(m, matrix);
    // Replaces the top; an empty stack gets its first entry instead, so a later GetMatrix or
    // MultMatrix finds this matrix.
    if (MtxPtr top = MTXGetStackPtr(&m_ModelViewStack))
        PSMTXCopy(m, top);
    else
        MTXPushFwd(&m_ModelViewStack, m);
    LoadModelView(m);
}

void GfxDevice::MultMatrix(const float matrix[16]) {
    Mtx m;
    ToMtx(m, matrix);
    MtxPtr top = MTXGetStackPtr(&m_ModelViewStack);
    if (!top) {
        // An empty stack stands for identity: the product is the matrix itself.
        top = MTXPushFwd(&m_ModelViewStack, m);
    } else {
        // The new matrix goes on the right, so it acts on a vertex before the transform already on
        // the stack.
        PSMTXConcat(top, m, top);
    }
    LoadModelView(top);
}

void GfxDevice::GetMatrix(float out[16]) const {
    Matrix4x4f m;
    if (MtxPtr top = MTXGetStackPtr(&m_ModelViewStack))
        wii::convertToMatrix4x4f(m, top);
    else
        m = Matrix4x4f::identity;
    std::memcpy(out, m.m_Data, sizeof(m.m_Data));
}

void GfxDevice::PushMatrix() {
    Mtx identity;
    PSMTXIdentity(identity);
    // MTXPushFwd pushes the top multiplied by its argument, so identity duplicates the top. It
    // returns null when the stack is full.
    if (!MTXPushFwd(&m_ModelViewStack, identity))
        DebugStringToFile("Matrix stack full depth reached", 0, "GfxDeviceMatrices", __LINE__,
                          kLogError);
}

void GfxDevice::PopMatrix() {
    // MTXPop returns the new top, or null once the stack is empty. GX is reloaded either way
    // because it does not follow the stack by itself.
    if (MtxPtr top = MTXPop(&m_ModelViewStack)) {
        LoadModelView(top);
    } else {
        Mtx identity;
        PSMTXIdentity(identity);
        LoadModelView(identity);
    }
}

void GfxDevice::SetIdentityMatrix() {
    Mtx identity;
    PSMTXIdentity(identity);
    if (MtxPtr top = MTXGetStackPtr(&m_ModelViewStack))
        PSMTXCopy(identity, top);
    LoadModelView(identity);
}

void GfxDevice::SetNormalization(NormalizationMode mode) { m_State->normalization = mode; }

void GfxDevice::SetProjectionMatrix(const float matrix[16], bool orthographic) {
    Matrix4x4f m(matrix);
    // A render texture is the target: its picture is upside down.
    if (m_State->invertProjectionMatrix) {
        m.Get(1, 1) = -m.Get(1, 1);
        m.Get(1, 3) = -m.Get(1, 3);
    }
    // Clip depth from the engine's -w..w into GX's -w..0.
    for (int column = 0; column < 4; ++column)
        m.Get(2, column) = 0.5f * m.Get(2, column) - 0.5f * m.Get(3, column);
    // The stack keeps the adjusted matrix, so PopMVPMatrices can resend it without repeating the
    // flip or the depth step. With w 1, depth -1 becomes -0.5 - 0.5 = -1 and depth 1 becomes 0.
    m_ProjectionStack.SetMatrix(m.GetPtr());
    // The kind of the top entry lives in slot depth - 1, so the depth must be at least 1 here.
    m_ProjectionKinds[m_ProjectionStack.GetCurrentDepth() - 1] = orthographic ? 1 : 0;
    SendProjection(m, orthographic);
}

int GfxDevice::GetProjectionMatrixType() const {
    return m_ProjectionKinds[m_ProjectionStack.GetCurrentDepth() - 1];
}

void GfxDevice::PushMVPMatrices() {
    PushMatrix();
    const int before = m_ProjectionStack.GetCurrentDepth();
    m_ProjectionStack.Push();
    // An unchanged depth means the push added no entry, and then no kind is copied. Going from
    // depth 2 to 3, slot 2 inherits the kind in slot 1.
    const int after = m_ProjectionStack.GetCurrentDepth();
    if (after != before)
        m_ProjectionKinds[after - 1] = m_ProjectionKinds[before - 1];
}

void GfxDevice::PopMVPMatrices() {
    PopMatrix();
    m_ProjectionStack.Pop();
    // Must follow the pop, so that matrix and kind both come from the uncovered entry.
    SendProjection(m_ProjectionStack.GetMatrix(), GetProjectionMatrixType() != 0);
}
