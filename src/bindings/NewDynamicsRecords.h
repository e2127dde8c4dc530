#pragma once
// The native halves of the managed contact records of the collision messages, filled field by
// field from the physics contact pair (whose own contact point orders its fields differently).
#include "core/math/Vector3.h"

#include <mono/metadata/object.h>

// KelvoEngine.ContactPoint: point, normal, this collider, other collider (32 bytes).
struct MonoContactPoint {
    Vector3f point;
    Vector3f normal;
    MonoObject* thisCollider;
    MonoObject* otherCollider;
};

// The fields of KelvoEngine.Collision after its object header.
struct MonoCollisionFields {
    Vector3f relativeVelocity;
    MonoObject* rigidbody;
    MonoObject* collider;
    MonoArray* contacts;
};

// The managed Collision of one delivery of a physics contact pair (a `Collision*`); installed as
// gContactMessageConverter during static initialisation.
MonoObject* ConvertContactToMono(void* collision);
