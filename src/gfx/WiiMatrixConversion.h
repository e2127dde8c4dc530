#pragma once
// Engine matrices (column-major 4x4) as the matrix routines' row-major 3x4 matrices.
#include "core/math/Matrix4x4.h"

namespace wii {

// Rows 0 to 2 of m.
inline void convertToMtx(float out[3][4], const Matrix4x4f& m) {
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 4; ++column)
            out[row][column] = m.Get(row, column);
}

} // namespace wii
