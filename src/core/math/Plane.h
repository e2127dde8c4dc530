#pragma once
// A plane as a normal and a distance: the signed distance of p is Dot(normal, p) + d, and a
// point with a distance of 0 or more lies in front of (inside) the plane.
#include "core/math/Vector3.h"

class Plane {
public:
    Vector3f normal;
    float d;

    Plane() = default; // members left unset
    Plane(const Vector3f& inNormal, float inD) : normal(inNormal), d(inD) {}

    const Vector3f& GetNormal() const { return normal; }
    float GetDistance() const { return d; }
    float GetDistanceToPoint(const Vector3f& p) const { return Dot(normal, p) + d; }

    void SetABCD(float a, float b, float c, float inD) {
        normal.Set(a, b, c);
        d = inD;
        Normalize();
    }
    // Scales the plane to a unit normal. A zero normal is not guarded against: it yields
    // infinite or NaN members, as callers pass planes built from real geometry only.
    void Normalize() {
        const float k = 1.0f / Magnitude(normal);
        d *= k;
        normal *= k;
    }
};

static_assert(sizeof(Plane) == 16);
