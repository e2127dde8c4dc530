/*
 * Builds 3x3 rotation and scale matrices, multiplies, transposes and inverts them, and reads Euler
 * angles back out. The Set methods overwrite all nine elements and return the matrix itself, so
 * calls can be chained. Inversion widens to a 4x4 matrix and uses its elimination, while the look
 * rotation derives three perpendicular unit axes and stores them as columns. No state is kept
 * outside the matrices passed in.
 */
#include "core/math/Matrix3x3.h"

#include "core/math/FloatConversion.h"
#include "core/math/Matrix4x4.h"

Matrix3x3f::Matrix3x3f(const Matrix4x4f& m) {
    *this = m;
}

Matrix3x3f& Matrix3x3f::operator=(const Matrix4x4f& m) {
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row)
            Get(row, column) = m.Get(row, column);
    return *this;
}

Matrix3x3f& Matrix3x3f::SetIdentity() {
    return SetScale(Vector3f::one);
}

Matrix3x3f& Matrix3x3f::SetScale(const Vector3f& s) {
    for (float& e : m_Data)
        e = 0.0f;
    m_Data[0] = s.x;
    m_Data[4] = s.y;
    m_Data[8] = s.z;
    return *this;
}

Matrix3x3f& Matrix3x3f::SetOrthoNormalBasis(const Vector3f& x, const Vector3f& y,
                                            const Vector3f& z) {
    const Vector3f* columns[3] = {&x, &y, &z};
    for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 3; ++row)
            Get(row, column) = (*columns[column])[row];
    return *this;
}

Matrix3x3f& Matrix3x3f::SetOrthoNormalBasisInverse(const Vector3f& x, const Vector3f& y,
                                                   const Vector3f& z) {
    SetOrthoNormalBasis(x, y, z);
    return Transpose();
}

// Adds c times the identity, t times the outer product of the axis with itself, and s times its
// cross-product matrix. For the z axis and a quarter turn, s = 1 and c = 0 give Get(1, 0) = 1 and
// Get(0, 1) = -1, so x turns to y.
Matrix3x3f& Matrix3x3f::SetAxisAngle(const Vector3f& axis, float angle) {
    const float s = std::sin(angle);
    const float c = std::cos(angle);
    const float t = 1.0f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    Get(0, 0) = c + t * x * x;
    Get(1, 1) = c + t * y * y;
    Get(2, 2) = c + t * z * z;
    Get(1, 0) = t * x * y + z * s;
    Get(0, 1) = t * x * y - z * s;
    Get(2, 0) = t * x * z - y * s;
    Get(0, 2) = t * x * z + y * s;
    Get(2, 1) = t * y * z + x * s;
    Get(1, 2) = t * y * z - x * s;
    return *this;
}

Matrix3x3f& Matrix3x3f::SetFromToRotation(const Vector3f& from, const Vector3f& to) {
    const Vector3f v = Cross(from, to);
    const float e = Dot(from, to);
    // Nearly parallel vectors leave a cross product close to zero, and h below would approach 0 /
    // 0.
    if (static_cast<double>(e) > 0.999999)
        return SetIdentity();

    if (static_cast<double>(e) < -0.999999) {
        // Nearly opposite: a half turn about an axis perpendicular to from.
        Vector3f left(0.0f, from.z, -from.y);
        if (static_cast<double>(Dot(left, left)) < 1e-6)
            left = Vector3f(-from.z, 0.0f, from.x);
        left /= Magnitude(left);
        const Vector3f up = Cross(left, from);
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                Get(row, column) =
                    -from[row] * from[column] + up[row] * up[column] - left[row] * left[column];
        return *this;
    }

    // For unit vectors |v|^2 is 1 - e^2, so h equals 1 / (1 + e). Turning x onto y gives v = (0,
    // 0, 1), e = 0 and h = 1.
    const float h = (1.0f - e) / Dot(v, v);
    Get(0, 0) = e + h * v.x * v.x;
    Get(1, 1) = e + h * v.y * v.y;
    Get(2, 2) = e + h * v.z * v.z;
    Get(0, 1) = h * v.x * v.y - v.z;
    Get(1, 0) = h * v.x * v.y + v.z;
    Get(0, 2) = h * v.x * v.z + v.y;
    Get(2, 0) = h * v.x * v.z - v.y;
    Get(1, 2) = h * v.y * v.z - v.x;
    Get(2, 1) = h * v.y * v.z + v.x;
    return *this;
}

Matrix3x3f& Matrix3x3f::Transpose() {
    for (int row = 0; row < 3; ++row)
        for (int column = row + 1; column < 3; ++column) {
            const float t = Get(row, column);
            Get(row, column) = Get(column, row);
            Get(column, row) = t;
        }
    return *this;
}

// The added row and column are those of the identity, so the upper-left block of the 4x4 inverse
// is the 3x3 inverse.
bool Matrix3x3f::Invert() {
    Matrix4x4f wide(*this);
    const bool invertible = InvertMatrix4x4_Full(wide.GetPtr(), wide.GetPtr());
    *this = wide;
    return invertible;
}

Matrix3x3f& Matrix3x3f::InvertTranspose() {
    Invert();
    return Transpose();
}

Matrix3x3f& Matrix3x3f::operator*=(const Matrix3x3f& other) {
    // The product needs its own storage: later elements still read the old rows, and other may be
    // this same matrix.
    Matrix3x3f product;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            product.Get(row, column) =
                (Get(row, 0) * other.Get(0, column) + Get(row, 1) * other.Get(1, column)) +
                Get(row, 2) * other.Get(2, column);
    return *this = product;
}

bool LookRotationToMatrix(const Vector3f& view, const Vector3f& up, Matrix3x3f* out) {
    Vector3f z = view;
    const float zLength = Magnitude(z);
    if (zLength < Vector3f::epsilon)
        return false;
    z /= zLength;

    Vector3f x = Cross(up, z);
    const float xLength = Magnitude(x);
    // This length also scales with up itself, so a zero up vector ends here too.
    if (xLength < Vector3f::epsilon)
        return false; // up parallel to view
    x /= xLength;

    const Vector3f y = Cross(z, x);
    if (!CompareApproximately(Dot(y, y), 1.0f, 1e-6f))
        return false;

    out->SetOrthoNormalBasis(x, y, z);
    return true;
}

namespace {

// Folds an angle from (-2*pi, 4*pi) into [0, 2*pi), leaving values within 0.0001 of the
// interval's ends as they are.
float MakePositive(float angle) {
    if (angle < -0.0001f)
        return static_cast<float>(static_cast<double>(angle) + static_cast<double>(kTwoPI));
    if (angle > 6.2830853f)
        return static_cast<float>(static_cast<double>(angle) - static_cast<double>(kTwoPI));
    return angle;
}

} // namespace

bool MatrixToEuler(const Matrix3x3f& m, Vector3f& angles) {
    const float m12 = m.Get(1, 2);
    bool regular;
    // m12 is minus the sine of x. Within about 2.6 degrees of a quarter turn cos(x) nears zero,
    // and with it both arguments of each atan2 below, so the poles are handled apart.
    if (m12 < 0.999f && m12 > -0.999f) {
        angles.x = std::asin(-m12);
        angles.y = std::atan2(m.Get(0, 2), m.Get(2, 2));
        angles.z = std::atan2(m.Get(1, 0), m.Get(1, 1));
        regular = true;
    } else if (m12 <= -0.999f) {
        angles.x = kHalfPI;
        // At this pole y and z turn about the same axis and only y - z can be recovered; at the
        // other pole it is y + z. Setting z to 0 puts it all into y.
        angles.y = std::atan2(m.Get(0, 1), m.Get(0, 0));
        angles.z = 0.0f;
        regular = false;
    } else {
        angles.x = -kHalfPI;
        angles.y = std::atan2(-m.Get(0, 1), m.Get(0, 0));
        angles.z = 0.0f;
        regular = false;
    }
    angles.x = MakePositive(angles.x);
    angles.y = MakePositive(angles.y);
    angles.z = MakePositive(angles.z);
    return regular;
}
