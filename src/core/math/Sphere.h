#pragma once
// A sphere as centre and radius.
#include "core/math/Vector3.h"

class Sphere {
public:
    Vector3f m_Center;
    float m_Radius;

    Sphere() = default; // members left unset
    Sphere(const Vector3f& center, float radius) : m_Center(center), m_Radius(radius) {}

    const Vector3f& GetCenter() const { return m_Center; }
    float GetRadius() const { return m_Radius; }
};

static_assert(sizeof(Sphere) == 16);
