#pragma once
// One ray hit as the physics components and scripts see it, filled from the library's record.
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/Types.h"

namespace px {
struct RaycastHit;
}
class Collider;

struct RaycastHit {
    Vector3f point;        // world impact point
    Vector3f normal;       // world surface normal
    UInt32 faceIndex;      // the triangle hit on a mesh
    float distance;        // from the ray origin
    Vector2f barycentric;  // (u, v) inside the triangle hit
    Collider* collider;    // the shape's collider
};
static_assert(sizeof(RaycastHit) == 44, "point, normal, face, distance, barycentric, collider");

// Field for field from the library's hit: shape user data, impact, normal, face, distance, u, v.
void NxToRaycastHit(const px::RaycastHit& in, RaycastHit& out);
