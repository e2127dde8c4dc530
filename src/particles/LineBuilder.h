#pragma once
// Turns a polyline into a flat triangle strip that faces the camera, with the width and the
// colour running from the first point to the last. The line, trail and particle renderers
// build their geometry with it directly in camera space, two vertices per point, into the
// device's dynamic vertex buffer; the device draws it with an identity model-view matrix.
#include "core/Types.h"
#include "core/math/AABB.h"
#include "core/math/Color.h"
#include "core/math/Matrix4x4.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "serialize/SerializationMacros.h"

// Colour keys spread evenly over a line. A position along it is 16.16 fixed point: the key
// index in the high half, the blend weight in bits 8 to 15, so the last key is approached but
// never reached exactly.
template <int N> struct Gradient {
    ColorRGBA32 m_Color[N];

    ColorRGBA32 Evaluate(UInt32 t) const {
        const UInt32 index = t >> 16;
        return Lerp(m_Color[index], m_Color[index + 1], int((t >> 8) & 0xFF));
    }

    KELVO_DECLARE_SERIALIZE("Gradient")
};

// What a build reads. The caller points outVertices, bounds and (for a five-key line) gradient
// at its own memory and sets the view matrix before each build.
struct LineParameters {
    UInt8* outVertices;    // 2 vertices per point
    MinMaxAABB* bounds;    // grown by every input point
    Gradient<5>* gradient; // null: the two colours below
    ColorRGBA32 color1;    // "m_StartColor"
    ColorRGBA32 color2;    // "m_EndColor"
    Matrix4x4f cameraTransform;
    float startWidth;
    float endWidth;

    LineParameters()
        : outVertices(nullptr), bounds(nullptr), gradient(nullptr), color1(255, 255, 255, 255),
          color2(255, 255, 255, 255), cameraTransform(Matrix4x4f::identity), startWidth(1.0f),
          endWidth(1.0f) {}

    KELVO_DECLARE_SERIALIZE("LineParameters")
};

// A builder vertex: position in camera space (3 floats), colour (r, g, b, a bytes), texture
// coordinates (two SInt16 of value x 4096), all big-endian.
inline constexpr int kLineVertexSize = 20;

// The x and y of point x direction, normalised in 2D and scaled by halfWidth; zero where the
// cross product has no 2D length (a direction pointing at the camera, a repeated point).
Vector2f Calculate2DLineExtrusion(const Vector3f& point, const Vector3f& direction,
                                  float halfWidth);

// Writes 2 x count vertices; count must be at least 2. u runs from 0 to 1 along the line, v is
// 1 on the first vertex of each pair and 0 on the second.
void Build3DLine(LineParameters& parameters, const Vector3f* points, int count);

// The most points a strip of the device's dynamic buffer can draw: its batches send 16-bit
// vertex indices, so a strip stops at 65,536 vertices.
inline constexpr int kMaxLinePoints = 32767;
