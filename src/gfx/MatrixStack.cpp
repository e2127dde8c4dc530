/*
 * Keeps the depth between 1 and 16, so the top at m_Depth - 1 exists for every read and write; a
 * refused push is not remembered, so its matching pop takes away an older matrix.
 */
#include "gfx/MatrixStack.h"

#include "core/Logging.h"

#include <cstring>

void MatrixStack::Reset() {
    m_Depth = 1;
    m_Matrices[0] = Matrix4x4f::identity;
}

void MatrixStack::Push() {
    if (m_Depth >= kStackDepth) {
        DebugStringToFile("Matrix stack full depth reached", 0, "MatrixStack", 25, kLogError);
        return;
    }
    ++m_Depth;
    m_Matrices[m_Depth - 1] = m_Matrices[m_Depth - 2];
}

void MatrixStack::Pop() {
    if (m_Depth < 2) {
        DebugStringToFile("Matrix stack empty", 0, "MatrixStack", 36, kLogError);
        return;
    }
    --m_Depth;
}

void MatrixStack::SetMatrix(const float matrix[16]) {
    std::memcpy(m_Matrices[m_Depth - 1].m_Data, matrix, sizeof(float) * 16);
}
