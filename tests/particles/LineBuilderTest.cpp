// The line builder: the strip's vertices against hand values, the colour gradients, the bounds
// and the points where the extrusion has no direction.
#include "ParticlesTestSupport.h"

#include "core/math/Quaternion.h"
#include "particles/LineBuilder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using particlestest::DecodeLineVertices;
using particlestest::LineVertex;

// Builds the line with the parameters (output and bounds set here) and reads the strip back.
std::vector<LineVertex> Build(LineParameters parameters, const std::vector<Vector3f>& points,
                              MinMaxAABB* bounds = nullptr) {
    // Two vertices for each point, the exact size that Build3DLine fills. The parameters come in
    // by value, so pointing them at this buffer leaves the caller's copy unchanged.
    std::vector<UInt8> bytes(points.size() * 2 * kLineVertexSize);
    MinMaxAABB own;
    parameters.outVertices = bytes.data();
    // The builder is given a box in either case; the local one is dropped when the caller does not
    // ask for the bounds.
    parameters.bounds = bounds ? bounds : &own;
    Build3DLine(parameters, points.data(), int(points.size()));
    return DecodeLineVertices(bytes.data(), int(points.size()) * 2);
}

// Compares channel by channel because a decoded vertex holds its colour as four separate bytes.
bool SameColor(const LineVertex& v, const ColorRGBA32& c) {
    return v.r == c.r && v.g == c.g && v.b == c.b && v.a == c.a;
}

TEST(LineBuilderTest, StripVerticesAgainstHandValues) {
    // The identity view looks down -z; the extrusion is (point x direction) in x and y.
    const struct {
        const char* name;
        std::vector<Vector3f> points;
        float startWidth, endWidth;
        std::vector<std::vector<float>> want; // x, y, z, u, v per vertex
    } cases[] = {
        {"widths 1 and 3",
         {{0, 0, -5}, {1, 0, -5}},
         1,
         3,
         {{0, -0.5f, -5, 0, 1}, {0, 0.5f, -5, 0, 0}, {1, -1.5f, -5, 1, 1}, {1, 1.5f, -5, 1, 0}}},
        {"a corner; the last point keeps the previous direction",
         {{0, 0, -5}, {1, 0, -5}, {1, 1, -5}},
         1,
         1,
         {{0, -0.5f, -5, 0, 1},
          {0, 0.5f, -5, 0, 0},
          {1.5f, 0, -5, 0.5f, 1},
          {0.5f, 0, -5, 0.5f, 0},
          {1.5f, 1, -5, 1, 1},
          {0.5f, 1, -5, 1, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineParameters parameters;
        parameters.startWidth = c.startWidth;
        parameters.endWidth = c.endWidth;
        const std::vector<LineVertex> v = Build(parameters, c.points);
        // Stops the test on a wrong count, since the loop indexes both lists together.
        ASSERT_EQ(v.size(), c.want.size());
        for (size_t i = 0; i < v.size(); ++i) {
            EXPECT_NEAR(v[i].x, c.want[i][0], 1e-5f) << i;
            EXPECT_NEAR(v[i].y, c.want[i][1], 1e-5f) << i;
            EXPECT_NEAR(v[i].z, c.want[i][2], 1e-5f) << i;
            EXPECT_NEAR(v[i].u, c.want[i][3], 1.0f / 4096.0f) << i;
            EXPECT_EQ(v[i].v, c.want[i][4]) << i;
        }
    }
}

TEST(LineBuilderTest, TheViewCarriesThePointsAndTheBoundsTakeThemAsGiven) {
    LineParameters parameters;
    // Moves the points 10 further along -z without touching x or y, so the first one, at depth 3,
    // comes out at -7.
    parameters.cameraTransform.SetTranslate(Vector3f(0, 0, -10));
    const std::vector<Vector3f> points = {{-1, 2, 3}, {4, -5, 6}, {0, 0, -7}};
    MinMaxAABB bounds;
    const std::vector<LineVertex> v = Build(parameters, points, &bounds);
    for (size_t i = 0; i < points.size(); ++i) {
        // Both vertices of a pair lie about the carried point at its depth.
        EXPECT_FLOAT_EQ(v[2 * i].z, points[i].z - 10.0f) << i;
        // The two vertices are offset by the same amount in opposite directions, so their mean is
        // the point itself, whatever the width.
        EXPECT_NEAR((v[2 * i].x + v[2 * i + 1].x) * 0.5f, points[i].x, 1e-5f) << i;
        EXPECT_NEAR((v[2 * i].y + v[2 * i + 1].y) * 0.5f, points[i].y, 1e-5f) << i;
    }
    // The box is in the space of the input points: its lowest z is the -7 of the third point, not
    // the -17 that the view makes of it.
    EXPECT_EQ(bounds.GetMin(), Vector3f(-1, -5, -7));
    EXPECT_EQ(bounds.GetMax(), Vector3f(4, 2, 6));
}

TEST(LineBuilderTest, TwoColoursApproachTheEndColourWithoutReachingIt) {
    LineParameters parameters;
    parameters.color1 = ColorRGBA32(255, 0, 0, 255);
    parameters.color2 = ColorRGBA32(0, 0, 255, 255);
    const std::vector<LineVertex> v = Build(parameters, {{0, 0, -5}, {1, 0, -5}});
    EXPECT_TRUE(SameColor(v[0], parameters.color1));
    EXPECT_TRUE(SameColor(v[1], parameters.color1));
    // t = floor(65535 - 3) = 65532: weight 255 of 256.
    const ColorRGBA32 last = Lerp(parameters.color1, parameters.color2, 255);
    EXPECT_TRUE(SameColor(v[2], last));
    EXPECT_TRUE(SameColor(v[3], last));
    // Worked out by hand, so that Lerp is not checked only against itself: blue is 255 * 255 /
    // 256, about 254.004, cut to 254, and the red left over is 255 / 256, cut to 0.
    EXPECT_TRUE(SameColor(v[2], ColorRGBA32(0, 0, 254, 255)));
}

TEST(LineBuilderTest, FiveKeysSpreadOverTheLine) {
    Gradient<5> gradient;
    // Neighbouring keys differ in all four channels and every value fits a byte (at i = 4: 240, 0,
    // 40, 55), so a colour taken from the wrong key shows up.
    for (int i = 0; i < 5; ++i)
        gradient.m_Color[i] =
            ColorRGBA32(UInt8(i * 60), UInt8(240 - i * 60), UInt8(i * 10), UInt8(255 - i * 50));
    LineParameters parameters;
    // Only the address is kept, so the gradient has to outlive the Build call.
    parameters.gradient = &gradient;
    std::vector<Vector3f> points;
    for (int i = 0; i < 5; ++i)
        points.push_back(Vector3f(float(i), 0, -5));
    const std::vector<LineVertex> v = Build(parameters, points);
    EXPECT_TRUE(SameColor(v[0], gradient.m_Color[0]));
    // Point i sits at t = 65532 i: just short of key i.
    for (int i = 1; i < 5; ++i) {
        // At i = 4, t is 262128: the upper part is 3 and the next eight bits are 255, so the last
        // point still blends keys 3 and 4 and never asks for a key beyond the fifth.
        const UInt32 t = 65532u * UInt32(i);
        EXPECT_TRUE(SameColor(v[size_t(2 * i)], gradient.Evaluate(t))) << i;
        EXPECT_EQ(t >> 16, UInt32(i - 1)) << i;
        EXPECT_EQ((t >> 8) & 0xFF, 255u) << i;
    }
}

TEST(LineBuilderTest, PointsWithoutAnExtrusionDirectionGiveAZeroExtrusion) {
    // The extrusion comes from the cross product of point and direction, and each case makes it
    // zero in its own way: the two are parallel, the direction is zero, or the point is zero.
    const struct {
        const char* name;
        std::vector<Vector3f> points;
    } cases[] = {
        {"a segment pointing at the camera", {{0, 0, -5}, {0, 0, -10}}},
        {"repeated points", {{1, 1, -5}, {1, 1, -5}, {1, 1, -5}}},
        {"a point at the camera", {{0, 0, 0}, {1, 0, -5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<LineVertex> v = Build(LineParameters(), c.points);
        for (const LineVertex& vertex : v) {
            ASSERT_TRUE(std::isfinite(vertex.x) && std::isfinite(vertex.y) &&
                        std::isfinite(vertex.z));
        }
        // With a zero extrusion both vertices of the first pair fall on the same spot, so the
        // strip has no width there.
        EXPECT_EQ(v[0].x, v[1].x);
        EXPECT_EQ(v[0].y, v[1].y);
    }
    // Exactly zero is expected, not a tiny or undefined vector from normalising a zero length.
    const Vector2f zero = Calculate2DLineExtrusion(Vector3f(0, 0, -5), Vector3f(0, 0, 1), 3.0f);
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    // The cross product of (0, 0, -1) and (1, 0, 0) is (0, -1, 0), scaled here by the full third
    // argument to -2. The strip above moves each vertex by half its width instead.
    const Vector2f e = Calculate2DLineExtrusion(Vector3f(0, 0, -1), Vector3f(1, 0, 0), 2.0f);
    EXPECT_NEAR(e.x, 0.0f, 1e-6f);
    EXPECT_NEAR(e.y, -2.0f, 1e-5f);
}

// Very long lines have gradient steps below 3 / 65536: the step stops at 0 rather than walking
// before the first key.
TEST(LineBuilderTest, ManyPointsKeepTheGradientStepAtZero) {
    Gradient<5> gradient;
    for (int i = 0; i < 5; ++i)
        gradient.m_Color[i] = ColorRGBA32(UInt8(10 + i), 20, 30, 40);
    // One key interval shared among 21846 steps, or four among 87382, comes to just under 3 in
    // units of 1/65536. Taking off the 3 would make the step negative, so it has to be held at 0.
    const struct {
        int count;
        bool fiveKeys;
    } cases[] = {{21847, false}, {87383, true}};
    for (const auto& c : cases) {
        LineParameters parameters;
        // The same colour as the gradient's first key, so both cases can be checked against one
        // expected value.
        parameters.color1 = gradient.m_Color[0];
        parameters.color2 = ColorRGBA32(200, 200, 200, 200);
        parameters.gradient = c.fiveKeys ? &gradient : nullptr;
        std::vector<Vector3f> points(size_t(c.count));
        for (int i = 0; i < c.count; ++i)
            points[size_t(i)] = Vector3f(float(i) * 0.001f, 0, -5);
        std::vector<UInt8> bytes(points.size() * 2 * kLineVertexSize);
        MinMaxAABB bounds;
        parameters.outVertices = bytes.data();
        parameters.bounds = &bounds;
        Build3DLine(parameters, points.data(), c.count);
        // The colour bytes of every vertex: all the first key's.
        const UInt32 first = gradient.m_Color[0].GetWord();
        // Mismatches are counted and checked once, so a failure gives one message instead of up to
        // 174766.
        int others = 0;
        for (size_t i = 0; i < points.size() * 2; ++i)
            others += std::memcmp(&bytes[i * kLineVertexSize + 12], &first, 4) != 0;
        EXPECT_EQ(others, 0) << c.count;
    }
}

} // namespace
