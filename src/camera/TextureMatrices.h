#pragma once
// Small matrices that the texture-coordinate set-ups of lights and projectors are built from.
#include "core/math/Matrix4x4.h"

namespace texturematrices {

inline Matrix4x4f Translation(float x, float y, float z) {
    Matrix4x4f m;
    m.SetTranslate(Vector3f(x, y, z));
    return m;
}

inline Matrix4x4f Scaling(float x, float y, float z) {
    Matrix4x4f m;
    m.SetScale(Vector3f(x, y, z));
    return m;
}

// The identity whose first row is (0, 0, 1, 0): the generated s coordinate becomes z.
// Column-major, so row 0 is elements 0, 4, 8 and 12.
inline Matrix4x4f ZToS() {
    Matrix4x4f m = Matrix4x4f::identity;
    m.Get(0, 0) = 0.0f;
    m.Get(0, 2) = 1.0f;
    return m;
}

} // namespace texturematrices
