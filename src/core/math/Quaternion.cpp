/*
 * Converts rotations between quaternions, matrices and Euler angles, and blends them. Both
 * quaternion-to-matrix overloads share one writer that differs only in column stride, and the 4x4
 * overload of the reverse conversion first reduces its input to a Matrix3x3f. Euler extraction,
 * from-to and look rotations also pass through a temporary Matrix3x3f, so they follow that class's
 * conventions. No state is kept between calls.
 */
#include "core/math/Quaternion.h"

#include "core/math/Matrix3x3.h"
#include "core/math/Matrix4x4.h"

Quaternionf Lerp(const Quaternionf& a, const Quaternionf& b, float t) {
    // Blending towards -b when the two are more than a half turn apart keeps the shorter arc.
    const Quaternionf target = Dot(a, b) < 0.0f ? -b : b;
    Quaternionf r = a + (target - a) * t;
    // The straight blend cuts inside the unit sphere. For unit inputs and t in 0..1 the
    // non-negative dot keeps its length at or above sqrt(0.5), so the divisor stays well away from
    // zero.
    r /= std::sqrt(Dot(r, r));
    return r;
}

Quaternionf Slerp(const Quaternionf& a, const Quaternionf& b, float t) {
    float d = Dot(a, b);
    Quaternionf target = b;
    if (d < 0.0f) {
        target = -b;
        d = -d;
    }
    // Below 0.95 the angle exceeds about 0.318 radians, so its sine is at least about 0.31 and the
    // reciprocal stays small. Closer pairs go to Lerp, which also keeps a dot rounded above 1 out
    // of acos.
    if (d < 0.95f) {
        const float angle = std::acos(d);
        const float invSin = 1.0f / std::sin(angle);
        return (a * std::sin((1.0f - t) * angle) + target * std::sin(t * angle)) * invSin;
    }
    return Lerp(a, target, t);
}

namespace {

// Writes the rotation of q into the 3x3 block of a column-major matrix with `stride` floats
// per column.
void WriteRotation(const Quaternionf& q, float* m, int stride) {
    const float x2 = q.x * 2.0f, y2 = q.y * 2.0f, z2 = q.z * 2.0f;
    const float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    const float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
    auto at = [m, stride](int row, int column) -> float& { return m[column * stride + row]; };
    // A quarter turn about z has z = w = 0.7071, so zz and wz are both 1: (0, 0) becomes 0, (1, 0)
    // becomes 1 and (0, 1) becomes -1, which takes x onto y.
    at(0, 0) = 1.0f - (yy + zz);
    at(1, 1) = 1.0f - (xx + zz);
    at(2, 2) = 1.0f - (xx + yy);
    at(1, 0) = xy + wz;
    at(0, 1) = xy - wz;
    at(2, 0) = xz - wy;
    at(0, 2) = xz + wy;
    at(2, 1) = yz + wx;
    at(1, 2) = yz - wx;
}

} // namespace

void QuaternionToMatrix(const Quaternionf& q, Matrix3x3f& m) {
    WriteRotation(q, m.GetPtr(), 3);
}

void QuaternionToMatrix(const Quaternionf& q, Matrix4x4f& m) {
    WriteRotation(q, m.GetPtr(), 4);
    // With a stride of 4 the writer skips the fourth row and fourth column, so they are filled
    // here.
    m[3] = m[7] = m[11] = 0.0f;
    m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
}

void MatrixToQuaternion(const Matrix3x3f& m, Quaternionf& q) {
    const float trace = m.Get(0, 0) + m.Get(1, 1) + m.Get(2, 2);
    // For a rotation the trace equals 4w² - 1, so a positive trace means |w| is above 0.5 and s,
    // which is 2|w|, is a sound divisor.
    if (trace > 0.0f) {
        float s = std::sqrt(trace + 1.0f);
        q.w = 0.5f * s;
        s = 0.5f / s;
        q.x = (m.Get(2, 1) - m.Get(1, 2)) * s;
        q.y = (m.Get(0, 2) - m.Get(2, 0)) * s;
        q.z = (m.Get(1, 0) - m.Get(0, 1)) * s;
    } else {
        // Start from the largest diagonal element; ties keep the lower index.
        int i = 0;
        if (m.Get(1, 1) > m.Get(0, 0))
            i = 1;
        if (m.Get(2, 2) > m.Get(i, i))
            i = 2;
        // Taking j and k cyclically after i keeps the sign of the w difference below the same for
        // each choice of i.
        const int j = (i + 1) % 3;
        const int k = (j + 1) % 3;
        float v[3];
        // s is twice the size of component i. A half turn about y has the diagonal (-1, 1, -1), so
        // i = 1, s = 2 and v[1] = 1.
        float s = std::sqrt((m.Get(i, i) - m.Get(j, j) - m.Get(k, k)) + 1.0f);
        v[i] = 0.5f * s;
        s = 0.5f / s;
        q.w = (m.Get(k, j) - m.Get(j, k)) * s;
        v[j] = (m.Get(j, i) + m.Get(i, j)) * s;
        v[k] = (m.Get(k, i) + m.Get(i, k)) * s;
        q.x = v[0];
        q.y = v[1];
        q.z = v[2];
    }
    // Removes the length error left by rounding or a slightly skewed matrix.
    q /= std::sqrt(Dot(q, q));
}

void MatrixToQuaternion(const Matrix4x4f& m, Quaternionf& q) {
    MatrixToQuaternion(Matrix3x3f(m), q);
}

Quaternionf EulerToQuaternion(const Vector3f& angles) {
    // A unit quaternion stores the sine and cosine of half the angle.
    const Vector3f half = angles * 0.5f;
    const Quaternionf qx(std::sin(half.x), 0.0f, 0.0f, std::cos(half.x));
    const Quaternionf qy(0.0f, std::sin(half.y), 0.0f, std::cos(half.y));
    const Quaternionf qz(0.0f, 0.0f, std::sin(half.z), std::cos(half.z));
    return (qy * qx) * qz;
}

Vector3f QuaternionToEuler(const Quaternionf& q) {
    Matrix3x3f m;
    QuaternionToMatrix(q, m);
    Vector3f angles;
    MatrixToEuler(m, angles);
    return angles;
}

Quaternionf FromToQuaternion(const Vector3f& from, const Vector3f& to) {
    Matrix3x3f m;
    m.SetFromToRotation(from, to);
    Quaternionf q;
    MatrixToQuaternion(m, q);
    return q;
}

Quaternionf FromToQuaternionSafe(const Vector3f& from, const Vector3f& to) {
    const float fromLength = Magnitude(from);
    const float toLength = Magnitude(to);
    if (fromLength < Vector3f::epsilon || toLength < Vector3f::epsilon)
        return {0.0f, 0.0f, 0.0f, 1.0f};
    return FromToQuaternion(from / fromLength, to / toLength);
}

bool LookRotationToQuaternion(const Vector3f& view, const Vector3f& up, Quaternionf* out) {
    Matrix3x3f m;
    if (!LookRotationToMatrix(view, up, &m))
        return false;
    MatrixToQuaternion(m, *out);
    return true;
}
