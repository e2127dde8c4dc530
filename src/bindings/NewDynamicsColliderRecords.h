#pragma once
// The native halves of the managed records of the collider rows: the wheel's ground hit (the
// native WheelHit's order with a managed collider last) and the fields of the controller's hit
// object after its object header.
#include "core/Types.h"
#include "core/math/Vector3.h"

#include <mono/metadata/object.h>

// KelvoEngine.WheelHit (64 bytes).
struct MonoWheelHit {
    Vector3f point;
    Vector3f normal;
    Vector3f forwardDir;
    Vector3f sidewaysDir;
    float force;
    float forwardSlip;
    float sidewaysSlip;
    MonoObject* collider;
};
static_assert(sizeof(MonoWheelHit) == 64, "fifteen floats and a reference");

// The fields of KelvoEngine.ControllerColliderHit after its object header.
struct MonoControllerColliderHitFields {
    MonoObject* controller;
    MonoObject* collider;
    Vector3f point;
    Vector3f normal;
    Vector3f moveDirection;
    float moveLength;
    SInt16 push; // the script's push request, 16 bits as the managed field
};
static_assert(sizeof(MonoControllerColliderHitFields) == 52,
              "two references, three vectors, a float and a 16-bit word padded to the word");
