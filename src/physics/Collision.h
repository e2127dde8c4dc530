#pragma once
// One reported contact pair, the payload of the collision messages, and its contact points.
#include "core/Types.h"
#include "core/math/Vector3.h"

#include <vector>

class Collider;
class Rigidbody;

struct ContactPoint {
    Collider* thisCollider;  // the first shape of the shape pair
    Collider* otherCollider; // the second
    Vector3f point;
    Vector3f normal; // of the contact patch
};

// A global class: the scripts' dispatch converts a payload tagged "Collision *".
struct Collision {
    UInt32 events;   // start of touch 2, end of touch 4, touching 8
    bool flipped;    // false while side A is told, true for side B
    Rigidbody* rigidbodyA; // null for a static actor
    Rigidbody* rigidbodyB;
    Collider* colliderA;   // the first shape of each actor, whichever touched
    Collider* colliderB;
    Vector3f sumNormalForce;
    Vector3f sumFrictionForce;
    Vector3f relativeVelocity; // A's minus B's; a static actor counts as zero
    std::vector<ContactPoint> contacts; // in stream order
};
