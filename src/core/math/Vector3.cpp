/*
 * Implements the stepping, turning and basis-building operations on vectors. RotateTowards and
 * Slerp treat direction and length separately, turning the unit direction through a matrix and
 * then scaling it, and fall back to straight-line motion where no direction or turning axis can be
 * found reliably.
 */
#include "core/math/Vector3.h"

#include "core/math/FloatConversion.h"
#include "core/math/Matrix3x3.h"

void OrthoNormalize(Vector3f& a, Vector3f& b) {
    const float aLength = Magnitude(a);
    if (aLength > Vector3f::epsilon)
        a /= aLength;
    else
        a = Vector3f::xAxis;

    // a has unit length here, so the dot product is the part of b along a. With a = (1, 0, 0), b =
    // (1, 1, 0) becomes (0, 1, 0).
    b -= a * Dot(a, b);
    const float bLength = Magnitude(b);
    if (bLength > Vector3f::epsilon)
        b /= bLength;
    else
        b = OrthoNormalVectorFast(a);
}

void OrthoNormalize(Vector3f& a, Vector3f& b, Vector3f& c) {
    OrthoNormalize(a, b);
    // Both projections are read from the original c before it changes, and a and b are already
    // perpendicular units.
    c -= a * Dot(a, c) + b * Dot(b, c);
    const float cLength = Magnitude(c);
    if (cLength > Vector3f::epsilon)
        c /= cLength;
    else
        c = Cross(a, b);
}

Vector3f MoveTowards(const Vector3f& current, const Vector3f& target, float maxDelta) {
    const Vector3f delta = target - current;
    const float sqrDistance = Dot(delta, delta);
    if (sqrDistance <= maxDelta * maxDelta)
        return target;
    const float distance = std::sqrt(sqrDistance);
    // Reached with a tiny distance only when maxDelta is smaller still, such as 0; staying put
    // avoids dividing by almost nothing.
    if (distance > Vector3f::epsilon)
        return current + delta / distance * maxDelta;
    return current;
}

float ClampedMove(float from, float to, float maxDelta) {
    // Going from 5 to 2 with maxDelta 1 gives delta -3 and a result of 4.
    const float delta = to - from;
    if (delta > 0.0f)
        return from + (delta < maxDelta ? delta : maxDelta);
    return from - (-delta < maxDelta ? -delta : maxDelta);
}

namespace {

// The callers below pass an axis of unit length.
Vector3f RotateAbout(const Vector3f& axis, float angle, const Vector3f& v) {
    Matrix3x3f rotation;
    rotation.SetAxisAngle(axis, angle);
    return rotation.MultiplyVector3(v);
}

} // namespace

Vector3f RotateTowards(const Vector3f& from, const Vector3f& to, float maxAngle,
                       float maxMagnitudeDelta) {
    const float fromLength = Magnitude(from);
    const float toLength = Magnitude(to);
    if (fromLength <= Vector3f::epsilon || toLength <= Vector3f::epsilon)
        return MoveTowards(from, to, maxMagnitudeDelta);

    const Vector3f fromDir = from / fromLength;
    const Vector3f toDir = to / toLength;
    const float dot = Dot(fromDir, toDir);
    // Nearly parallel directions give a cross product too short to yield a dependable axis.
    if (dot > 0.99999f)
        return MoveTowards(from, to, maxMagnitudeDelta);

    Vector3f axis;
    float turn;
    // Opposite directions also have a vanishing cross product, so a perpendicular of fromDir
    // serves as the axis.
    if (dot < -0.99999f) {
        axis = OrthoNormalVectorFast(fromDir);
        turn = maxAngle;
    } else {
        const float angle = std::acos(dot);
        axis = Cross(fromDir, toDir);
        axis /= Magnitude(axis);
        turn = angle < maxAngle ? angle : maxAngle;
    }
    return RotateAbout(axis, turn, fromDir) * ClampedMove(fromLength, toLength, maxMagnitudeDelta);
}

Vector3f Slerp(const Vector3f& from, const Vector3f& to, float t) {
    const float fromLength = Magnitude(from);
    const float toLength = Magnitude(to);
    if (fromLength < Vector3f::epsilon || toLength < Vector3f::epsilon)
        return from * (1.0f - t) + to * t;

    // From (2, 0, 0) to (0, 4, 0) at t = 0.5 the length is 3 and the turn is pi / 4.
    const float length = toLength * t + fromLength * (1.0f - t);
    const float dot = Dot(from, to) / (fromLength * toLength);
    if (dot > 0.99999f)
        return from * (1.0f - t) + to * t;

    const Vector3f fromDir = from / fromLength;
    if (dot < -0.99999f)
        return RotateAbout(OrthoNormalVectorFast(fromDir), t * kPI, fromDir) * length;

    Vector3f axis = Cross(from, to);
    axis /= Magnitude(axis);
    return RotateAbout(axis, std::acos(dot) * t, fromDir) * length;
}
