// The custom bodies of the Math family (src/bindings/manifest/Math.manifest): the value types
// cross unconverted and go to the single-precision math of src/core/math; a few rows clamp,
// convert degrees or fall back on their own.
#include "bindings/BindingBodies.gen.h"
#include "core/Logging.h"
#include "core/math/AABB.h"
#include "core/math/FloatConversion.h"
#include "core/math/Intersection.h"
#include "core/math/Matrix3x3.h"
#include "core/math/Matrix4x4.h"
#include "core/math/PerlinNoise.h"
#include "core/math/Quaternion.h"
#include "core/math/Ray.h"
#include "core/math/Vector3.h"

#include <cmath>

namespace {

float Clamp01(float t) { return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t); }

// The rotation by r radians about the axis, whatever its length; the identity for an axis no
// longer than 1e-6.
Quaternionf AxisAngleToQuaternionSafe(const Vector3f& axis, float r) {
    const float m = Magnitude(axis);
    if (m > 0.000001f) {
        const float h = r * 0.5f;
        const float s = std::sin(h) / m;
        return {axis.x * s, axis.y * s, axis.z * s, std::cos(h)};
    }
    return {0.0f, 0.0f, 0.0f, 1.0f};
}

} // namespace

// ---- KelvoEngine.Vector3 ----

Vector3f Vector3_CUSTOM_Slerp(Vector3f a, Vector3f b, float t) { return Slerp(a, b, Clamp01(t)); }

void Vector3_CUSTOM_Internal_OrthoNormalize2(Vector3f* a, Vector3f* b) { OrthoNormalize(*a, *b); }

void Vector3_CUSTOM_Internal_OrthoNormalize3(Vector3f* a, Vector3f* b, Vector3f* c) { OrthoNormalize(*a, *b, *c); }

Vector3f Vector3_CUSTOM_RotateTowards(Vector3f current, Vector3f target, float maxRadiansDelta,
                                      float maxMagnitudeDelta) {
    return RotateTowards(current, target, maxRadiansDelta, maxMagnitudeDelta);
}

// ---- KelvoEngine.Quaternion ----

// Degrees: the angle goes to radians as pi * (2 * (angle / 360)), in that order.
Quaternionf Quaternion_CUSTOM_AngleAxis(float angle, Vector3f axis) {
    return AxisAngleToQuaternionSafe(axis, kPI * (2.0f * (angle / 360.0f)));
}

Quaternionf Quaternion_CUSTOM_AxisAngle(Vector3f axis, float angle) { return AxisAngleToQuaternionSafe(axis, angle); }

Quaternionf Quaternion_CUSTOM_FromToRotation(Vector3f fromDirection, Vector3f toDirection) {
    return FromToQuaternionSafe(fromDirection, toDirection);
}

// The look rotation; with up along forward, the turn of z onto forward; a zero forward logs
// and gives the identity.
Quaternionf Quaternion_CUSTOM_LookRotation(Vector3f forward, Vector3f upwards) {
    Quaternionf q(0.0f, 0.0f, 0.0f, 1.0f);
    if (LookRotationToQuaternion(forward, upwards, &q))
        return q;
    const float m = Magnitude(forward);
    if (m > Vector3f::epsilon) {
        Matrix3x3f turn;
        turn.SetFromToRotation(Vector3f::zAxis, forward / m);
        MatrixToQuaternion(turn, q);
        return q;
    }
    DebugStringToFile("Look rotation viewing vector is zero", 0, kMathFile, Quaternion_CUSTOM_LookRotation_Line,
                      kLogWarning);
    return Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
}

Quaternionf Quaternion_CUSTOM_Slerp(Quaternionf a, Quaternionf b, float t) { return Slerp(a, b, Clamp01(t)); }

Quaternionf Quaternion_CUSTOM_Lerp(Quaternionf a, Quaternionf b, float t) { return Lerp(a, b, Clamp01(t)); }

// Only x, y and z are negated: a quaternion that is not of unit length keeps its length.
Quaternionf Quaternion_CUSTOM_Inverse(Quaternionf rotation) { return Conjugate(rotation); }

Vector3f Quaternion_CUSTOM_Internal_ToEulerRad(Quaternionf rotation) {
    return QuaternionToEuler(NormalizeSafe(rotation));
}

Quaternionf Quaternion_CUSTOM_Internal_FromEulerRad(Vector3f euler) { return EulerToQuaternion(euler); }

// w is clamped to [-1, 1] (a normalised w a rounding step beyond would make acos NaN), and the x
// axis is taken when 1 - w^2 is not above 0 (no turn, or a full turn at w = -1), where the
// division would give infinity or NaN.
void Quaternion_CUSTOM_Internal_ToAxisAngleRad(Quaternionf q, Vector3f* axis, float* angle) {
    const Quaternionf n = NormalizeSafe(q);
    const float w = n.w < -1.0f ? -1.0f : (n.w > 1.0f ? 1.0f : n.w);
    *angle = 2.0f * std::acos(w);
    const float rest = 1.0f - w * w;
    if (CompareApproximately(*angle, 0.0f, 0.000001f) || !(rest > 0.0f)) {
        *axis = Vector3f::xAxis;
        return;
    }
    *axis = Vector3f(n.x, n.y, n.z) * (1.0f / std::sqrt(rest));
}

// ---- KelvoEngine.Matrix4x4 ----

// The zero matrix for a singular m.
Matrix4x4f Matrix4x4_CUSTOM_Inverse(Matrix4x4f m) {
    InvertMatrix4x4_Full(m.GetPtr(), m.GetPtr());
    return m;
}

bool Matrix4x4_CUSTOM_Invert(Matrix4x4f inMatrix, Matrix4x4f* dest) {
    return InvertMatrix4x4_Full(inMatrix.GetPtr(), dest->GetPtr());
}

Matrix4x4f Matrix4x4_CUSTOM_Transpose(Matrix4x4f m) {
    m.Transpose();
    return m;
}

bool Matrix4x4_Get_Custom_PropIsIdentity(Matrix4x4f* self) { return self->IsIdentity(0.00001f); }

Matrix4x4f Matrix4x4_CUSTOM_TRS(Vector3f pos, Quaternionf q, Vector3f s) {
    Matrix4x4f m;
    m.SetTRS(pos, q, s);
    return m;
}

Matrix4x4f Matrix4x4_CUSTOM_Ortho(float left, float right, float bottom, float top, float zNear, float zFar) {
    Matrix4x4f m;
    m.SetOrtho(left, right, bottom, top, zNear, zFar);
    return m;
}

Matrix4x4f Matrix4x4_CUSTOM_Perspective(float fov, float aspect, float zNear, float zFar) {
    Matrix4x4f m;
    m.SetPerspective(fov, aspect, zNear, zFar);
    return m;
}

// ---- KelvoEngine.Bounds ----

bool Bounds_CUSTOM_Internal_Contains(AABB m, Vector3f point) { return m.IsInside(point); }

float Bounds_CUSTOM_Internal_SqrDistance(AABB m, Vector3f point) { return CalculateSqrDistance(point, m); }

bool Bounds_CUSTOM_Internal_IntersectRay(Ray* ray, AABB* bounds, float* dist) {
    return IntersectRayAABB(*ray, *bounds, *dist);
}

// ---- KelvoEngine.Mathf ----

// On the unsigned value: p the smallest power of two not below it (0 wraps to 0, and so does
// anything above 2^31), then the nearer of p / 2 and p, p on a tie.
int Mathf_CUSTOM_ClosestPowerOfTwo(int value) {
    const UInt32 v = static_cast<UInt32>(value);
    UInt32 p = v - 1;
    p |= p >> 1;
    p |= p >> 2;
    p |= p >> 4;
    p |= p >> 8;
    p |= p >> 16;
    p += 1;
    const UInt32 half = p >> 1;
    return static_cast<int>(v - half < p - v ? half : p);
}

float Mathf_CUSTOM_PerlinNoise(float x, float y) { return (PerlinNoise::Noise(x, y) + 0.69f) / 1.483f; }
