#pragma once
// A half-line from origin along direction; the direction need not be normalised.
#include "core/math/Vector3.h"

class Ray {
public:
    Vector3f origin;
    Vector3f direction;

    Ray() = default;
    Ray(const Vector3f& inOrigin, const Vector3f& inDirection)
        : origin(inOrigin), direction(inDirection) {}
};

static_assert(sizeof(Ray) == 24);
