/*
 * Compares CalculateNormals with a double precision reference on a closed sphere and an open
 * height field, then pins exact results for a single triangle and for the fast inverse square
 * root. Sphere and Terrain produce a TestMesh of positions and list indices, which the reference
 * test feeds both to the tested function and to its own summing loop. The reference adds
 * unnormalised cross products at the corners and normalises once per vertex.
 */
#include "mesh/NormalCalculation.h"
#include "mesh/QuantizedMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct TestMesh {
    std::vector<Vector3fBE> positions;
    std::vector<UInt32> indices;
};

// A sphere of rings and segments, the poles shared by their segments.
TestMesh Sphere(int rings, int segments) {
    TestMesh m;
    m.positions.push_back(Vector3f(0, 0, 1));
    // The rings run from 1 to rings - 1, because rings 0 and rings would collapse into the poles,
    // which are single vertices.
    for (int r = 1; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            const double theta = M_PI * r / rings, phi = 2 * M_PI * s / segments;
            m.positions.push_back(Vector3f(float(std::sin(theta) * std::cos(phi)),
                                           float(std::sin(theta) * std::sin(phi)),
                                           float(std::cos(theta))));
        }
    m.positions.push_back(Vector3f(0, 0, -1));
    const UInt32 south = UInt32(m.positions.size() - 1);
    // Vertex 0 is the north pole, hence the 1 added. The modulo closes the seam: with 20 segments,
    // at(1, 20) is 1, the same vertex as at(1, 0), so normals are smoothed across it.
    auto at = [&](int r, int s) { return UInt32(1 + (r - 1) * segments + (s % segments)); };
    for (int s = 0; s < segments; ++s) {
        m.indices.insert(m.indices.end(), {0, at(1, s), at(1, s + 1)});
        // Two triangles fill each quad between rings r and r + 1. The last ring is left to the
        // south pole fan below.
        for (int r = 1; r + 1 < rings; ++r)
            m.indices.insert(m.indices.end(), {at(r, s), at(r + 1, s), at(r + 1, s + 1), at(r, s),
                                               at(r + 1, s + 1), at(r, s + 1)});
        m.indices.insert(m.indices.end(), {at(rings - 1, s), south, at(rings - 1, s + 1)});
    }
    return m;
}

// A bumpy height field.
TestMesh Terrain(int w, int h) {
    TestMesh m;
    // Both bounds are inclusive, since w quads need w + 1 columns: Terrain(16, 12) has 17 x 13 =
    // 221 vertices.
    for (int y = 0; y <= h; ++y)
        for (int x = 0; x <= w; ++x)
            m.positions.push_back(
                Vector3f(x * 0.5f, y * 0.5f, std::sin(x * 0.7f) * std::cos(y * 0.4f)));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // For w = 16 the first quad is a = 0, b = 1, c = 17, d = 18. Both triangles share the
            // diagonal from b to c and wind the same way, so their cross products point to the
            // same side.
            const UInt32 a = y * (w + 1) + x, b = a + 1, c = a + w + 1, d = c + 1;
            m.indices.insert(m.indices.end(), {a, b, c, c, b, d});
        }
    return m;
}

TEST(NormalCalculation, StaysWithinOneStepOfADoubleReference) {
    const TestMesh meshes[] = {Sphere(12, 20), Terrain(16, 12)};
    for (const TestMesh& m : meshes) {
        const int n = int(m.positions.size());
        std::vector<TangentWii> normals(n);
        CalculateNormals(m.positions.data(), m.indices.data(), n, int(m.indices.size() / 3),
                         normals.data());
        std::vector<double> sums(n * 3, 0.0);
        for (size_t t = 0; t < m.indices.size(); t += 3) {
            const Vector3f p0 = m.positions[m.indices[t]].Get();
            const Vector3f p1 = m.positions[m.indices[t + 1]].Get();
            const Vector3f p2 = m.positions[m.indices[t + 2]].Get();
            // Widening before the subtraction keeps the edge differences in double precision.
            const double a[3] = {double(p1.x) - p0.x, double(p1.y) - p0.y, double(p1.z) - p0.z};
            const double b[3] = {double(p2.x) - p0.x, double(p2.y) - p0.y, double(p2.z) - p0.z};
            // The cross product's length is twice the triangle's area. Left unnormalised, it makes
            // larger triangles weigh more in the vertex sum.
            const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                 a[0] * b[1] - a[1] * b[0]};
            for (int k = 0; k < 3; ++k)
                for (int j = 0; j < 3; ++j)
                    sums[m.indices[t + k] * 3 + j] += c[j];
        }
        for (int i = 0; i < n; ++i) {
            const double* s = &sums[i * 3];
            // The vertices of both meshes all belong to triangles whose sums do not cancel, so the
            // division below has a nonzero length.
            const double length = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
            const SInt16 got[3] = {normals[i].GetX(), normals[i].GetY(), normals[i].GetZ()};
            // Stored components are truncated toward zero at 16384 to the unit, so 0.5 becomes
            // 8192. One step of difference is allowed for the float arithmetic.
            for (int j = 0; j < 3; ++j)
                EXPECT_LE(std::fabs(got[j] - std::trunc(s[j] / length * 16384.0)), 1.0)
                    << "vertex " << i << " component " << j;
        }
    }
}

TEST(NormalCalculation, UnitTriangleWindingAndUnusedVertex) {
    const Vector3fBE positions[] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0),
                                    Vector3f(5, 5, 5)};
    const UInt32 forward[] = {0, 1, 2};
    const UInt32 reversed[] = {0, 2, 1};
    TangentWii normals[4];
    CalculateNormals(positions, forward, 4, 1, normals);
    // The edges (1, 0, 0) and (0, 1, 0) cross to (0, 0, 1), which is stored as 16384. Swapping the
    // last two indices negates it.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(normals[i], TangentWii(0, 0, 16384)) << i;
    // No triangle uses vertex 3, so its sum stays zero and must come out as a zero normal, not as
    // NaN.
    EXPECT_EQ(normals[3], TangentWii(0, 0, 0));
    CalculateNormals(positions, reversed, 4, 1, normals);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(normals[i], TangentWii(0, 0, -16384)) << i;
}

TEST(NormalCalculation, FastNormalisation) {
    EXPECT_EQ(FastInvSqrt(1.0f), 1.0f);
    // Zero and negative input give 0 where the plain formula would give infinity or NaN. This is
    // what lets the zero vector normalise to itself below.
    EXPECT_EQ(FastInvSqrt(0.0f), 0.0f);
    EXPECT_EQ(FastInvSqrt(-4.0f), 0.0f);
    EXPECT_NEAR(FastInvSqrt(4.0f), 0.5f, 1e-7f);
    const Vector3f n = NormalizeFast(Vector3f(3, 0, 4));
    EXPECT_NEAR(n.x, 0.6f, 1e-7f);
    EXPECT_NEAR(n.z, 0.8f, 1e-7f);
    EXPECT_EQ(NormalizeFast(Vector3f::zero), Vector3f::zero);
}

} // namespace
