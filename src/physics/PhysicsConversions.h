/*
 * Copies vectors and quaternions component by component in both directions, with w last on either
 * side, so no axis or sign changes.
 */
#pragma once
// Engine math to the physics library's and back.
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"

#include <sdk/px/Foundation.h>

inline px::Vec3 ToPx(const Vector3f& v) { return px::Vec3(v.x, v.y, v.z); }
inline Vector3f FromPx(const px::Vec3& v) { return Vector3f(v.x, v.y, v.z); }
inline px::Quat ToPx(const Quaternionf& q) { return px::Quat(q.x, q.y, q.z, q.w); }
inline Quaternionf FromPx(const px::Quat& q) { return Quaternionf(q.x, q.y, q.z, q.w); }
