#pragma once
// A stack of 16 engine matrices: the device's projection stack. Over- and underflow are logged
// and change nothing.
#include "core/math/Matrix4x4.h"

class MatrixStack {
public:
    enum { kStackDepth = 16 };

    MatrixStack() { Reset(); }
    // Depth 1, the top identity.
    void Reset();
    // A copy of the top becomes the new top.
    void Push();
    void Pop();
    void SetMatrix(const float matrix[16]);
    const Matrix4x4f& GetMatrix() const { return m_Matrices[m_Depth - 1]; }
    const Matrix4x4f& GetMatrix4x4f(int index) const { return m_Matrices[index]; }
    int GetCurrentDepth() const { return m_Depth; }

private:
    Matrix4x4f m_Matrices[kStackDepth];
    int m_Depth;
};
