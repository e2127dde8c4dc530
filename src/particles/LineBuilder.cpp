/*
 * Expands a polyline into pairs of vertices, one pair per point, written straight to the caller's
 * memory. Build3DLine picks the colour table and hands over to BuildLine, which carries each point
 * into camera space, asks Calculate2DLineExtrusion for the sideways offset and writes the two
 * edges through WriteLineVertex. Width, u and the gradient position advance by fixed steps from
 * one point to the next. The bounds grow by the points as given, not by their camera-space copies.
 */
#include "particles/LineBuilder.h"

#include "core/Endian.h"
#include "gfx/ChunkVertexWriter.h"
#include "mesh/NormalCalculation.h"
#include "mesh/QuantizedMesh.h"
#include "serialize/TransferVisitors.h"

#include <bit>
#include <cmath>
#include <cstring>

template <int N>
template <class TransferFunction>
void Gradient<N>::Transfer(TransferFunction& transfer) {
    // Keys "m_Color[0]" to "m_Color[N - 1]".
    char name[] = "m_Color[0]";
    for (int i = 0; i < N; ++i) {
        // Index 8 is the digit between the brackets, so a single character limits this naming to
        // ten keys.
        name[8] = char('0' + i);
        transfer.Transfer(m_Color[i], name);
    }
}
KELVO_INSTANTIATE_TRANSFER(Gradient<2>)
KELVO_INSTANTIATE_TRANSFER(Gradient<5>)

template <class TransferFunction> void LineParameters::Transfer(TransferFunction& transfer) {
    transfer.Transfer(startWidth, "startWidth", kRecordedFlag800);
    transfer.Transfer(endWidth, "endWidth", kRecordedFlag800);
    transfer.Transfer(color1, "m_StartColor", kRecordedFlag800);
    transfer.Transfer(color2, "m_EndColor", kRecordedFlag800);
}
KELVO_INSTANTIATE_TRANSFER(LineParameters)

Vector2f Calculate2DLineExtrusion(const Vector3f& point, const Vector3f& direction,
                                  float halfWidth) {
    // In camera space the eye is the origin, so this cross product is perpendicular to the plane
    // through the eye and the segment, and its x and y point across the line on screen. Point (0,
    // 0, -10) with direction (-1, 0, 0) gives (0, 10, 0), so a half width of 0.5 offsets by about
    // (0, 0.5).
    const Vector3f c = Cross(point, direction);
    const float squared = c.x * c.x + c.y * c.y;
    if (squared == 0.0f)
        return Vector2f(0.0f, 0.0f);
    const float scale = FastInvSqrt(squared) * halfWidth;
    return Vector2f(c.x * scale, c.y * scale);
}

namespace {

inline UInt8* WriteLineVertex(UInt8* out, float x, float y, float z, const ColorRGBA32& color,
                              float u, float v) {
    static_assert(kLineVertexSize == 20, "position, colour and one coordinate pair");
    return ChunkVertexWriter(out)
        .Position(x, y, z)
        .ColorWord(color.GetWord())
        .TexCoord(UInt16(quantized_mesh::FloatToFixed16(u, 4096.0f)),
                  UInt16(quantized_mesh::FloatToFixed16(v, 4096.0f)))
        .Get();
}

// floor(scale * uStep - 3), never below 0: a line of very many points has steps under 3/65536,
// and a negative step would walk the position before the first key.
UInt32 GradientStep(float scale, float uStep) {
    const float step = std::floor(scale * uStep - 3.0f);
    return step > 0.0f ? UInt32(step) : 0u;
}

template <int N>
void BuildLine(LineParameters& parameters, const Vector3f* points, int count,
               const Gradient<N>& gradient, float gradientScale) {
    const Matrix4x4f& view = parameters.cameraTransform;
    // Needs at least two points, since one would divide by zero; Build3DLine turns shorter lines
    // away.
    const float uStep = 1.0f / float(count - 1);
    const float widthStep = uStep * (parameters.endWidth - parameters.startWidth);
    const UInt32 tStep = GradientStep(gradientScale, uStep);
    MinMaxAABB& bounds = *parameters.bounds;
    UInt8* out = parameters.outVertices;

    float u = 0.0f;
    UInt32 t = 0;
    float width = parameters.startWidth;
    Vector3f p = view.MultiplyPoint3(points[0]);
    Vector3f direction = p - view.MultiplyPoint3(points[1]);
    for (int i = 0; i < count; ++i) {
        Vector3f next = p;
        if (i + 1 < count) {
            next = view.MultiplyPoint3(points[i + 1]);
            direction = p - next;
        }
        // The last point keeps the previous segment's direction.
        const Vector2f e = Calculate2DLineExtrusion(p, direction, 0.5f * width);
        const ColorRGBA32 color = gradient.Evaluate(t);
        out = WriteLineVertex(out, p.x - e.x, p.y - e.y, p.z, color, u, 1.0f);
        out = WriteLineVertex(out, p.x + e.x, p.y + e.y, p.z, color, u, 0.0f);
        width += widthStep;
        u += uStep;
        t += tStep;
        bounds.Encapsulate(points[i]);
        p = next;
    }
    bounds.Encapsulate(points[count - 1]);
}

} // namespace

void Build3DLine(LineParameters& parameters, const Vector3f* points, int count) {
    if (count < 2)
        return;
    if (parameters.gradient) {
        // The scale sits just under 4 x 65536, the start of the last key. With two points the step
        // is 262140, so the last point reads index 3 with weight 255 and Evaluate's index + 1
        // stays at key 4.
        BuildLine(parameters, points, count, *parameters.gradient, 262143.0f);
    } else {
        Gradient<2> gradient;
        gradient.m_Color[0] = parameters.color1;
        gradient.m_Color[1] = parameters.color2;
        // Two keys span one interval: with two points the last position is 65532, index 0 with
        // weight 255.
        BuildLine(parameters, points, count, gradient, 65535.0f);
    }
}
