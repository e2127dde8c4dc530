/*
 * Checks axis-aligned boxes in two forms, AABB as a centre with a half-size extent and MinMaxAABB
 * as two corners, and the free functions that merge, rotate, transform and measure them. The
 * expected values are written out by hand, so a changed corner order, border rule or member order
 * shows as a plain mismatch. Results that pass through a sine, cosine or square root are compared
 * with a tolerance by VectorsNear, while sums of exactly representable numbers are compared
 * exactly. The tests build their own boxes and can run in any order.
 */
#include "MathExpect.h"

#include "core/Transform.h"
#include "core/math/AABB.h"
#include "core/math/Matrix3x3.h"
#include "core/math/Matrix4x4.h"
#include "core/math/Quaternion.h"
#include "serialize/ProxyTransfer.h"
#include "serialize/TypeTree.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

namespace {

// An empty MinMaxAABB has its minimum at +infinity and its maximum at -infinity, so the first
// point taken in becomes both corners by plain min and max.
const Vector3f kInf = Vector3f::infinityVec;

// The corners are centre minus and plus extent: on y, 2 - 1 = 1 and 2 + 1 = 3. The numbers are
// exact in binary, which is why the way back can be compared without a tolerance.
TEST(AABB, ConversionsBetweenTheTwoForms) {
    const AABB box(Vector3f(1, 2, 3), Vector3f(0.5f, 1, 2));
    const MinMaxAABB mm(box);
    EXPECT_EQ(mm.GetMin(), Vector3f(0.5f, 1, 1));
    EXPECT_EQ(mm.GetMax(), Vector3f(1.5f, 3, 5));
    const AABB back(mm);
    EXPECT_EQ(back.m_Center, box.m_Center);
    EXPECT_EQ(back.m_Extent, box.m_Extent);

    // Expand moves each face outwards by the amount, so a side grows by twice as much. Both forms
    // have to agree: on x the extent goes from 0.5 to 1.5, the corners from 0.5 and 1.5 to -0.5
    // and 2.5.
    AABB grown = box;
    grown.Expand(1);
    EXPECT_EQ(grown.m_Extent, Vector3f(1.5f, 2, 3));
    MinMaxAABB grownMM = mm;
    grownMM.Expand(1);
    EXPECT_EQ(grownMM.GetMin(), Vector3f(-0.5f, 0, 0));
    EXPECT_EQ(grownMM.GetMax(), Vector3f(2.5f, 4, 6));
}

TEST(AABB, VertexOrderOfBothForms) {
    const AABB box(Vector3f(0, 0, 0), Vector3f(1, 2, 3));
    Vector3f v[8];
    box.GetVertices(v);
    // The index is read as three bits, x lowest, then y, then z, a set bit meaning the positive
    // side. Corner 5 is binary 101, which is (1, -2, 3).
    const Vector3f expectedAABB[8] = {{-1, -2, -3}, {1, -2, -3}, {-1, 2, -3}, {1, 2, -3},
                                      {-1, -2, 3},  {1, -2, 3},  {-1, 2, 3},  {1, 2, 3}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(v[i], expectedAABB[i]) << i;

    MinMaxAABB(box).GetVertices(v);
    // This form walks round the rectangle at each z instead, so corners 2 and 3, and 6 and 7, are
    // exchanged against the order above. Code that indexes corners has to know which form they
    // came from.
    const Vector3f expectedMinMax[8] = {{-1, -2, -3}, {1, -2, -3}, {1, 2, -3}, {-1, 2, -3},
                                        {-1, -2, 3},  {1, -2, 3},  {1, 2, 3},  {-1, 2, 3}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(v[i], expectedMinMax[i]) << i;
}

TEST(AABB, IsInsideIncludesTheBorders) {
    const AABB box(Vector3f(1, 1, 1), Vector3f(1, 1, 1));
    // The box spans 0 to 2 on each axis. Two opposite corners count as inside, and the three
    // misses leave through a different axis each, so a forgotten axis is caught.
    const struct {
        Vector3f p;
        bool inside;
    } cases[] = {
        {{1, 1, 1}, true},   {{0, 0, 0}, true},     {{2, 2, 2}, true},
        {{2.001f, 1, 1}, false}, {{1, -0.001f, 1}, false}, {{1, 1, 2.5f}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(box.IsInside(c.p), c.inside) << c.p;
}

TEST(MinMaxAABB, EmptyBoxAndEncapsulation) {
    MinMaxAABB mm;
    EXPECT_TRUE(mm.IsEmpty());
    EXPECT_EQ(mm.GetMin(), kInf);
    EXPECT_EQ(mm.GetMax(), -kInf);
    mm.Encapsulate(Vector3f(1, -2, 3));
    EXPECT_FALSE(mm.IsEmpty());
    EXPECT_EQ(mm.GetMin(), Vector3f(1, -2, 3));
    EXPECT_EQ(mm.GetMax(), Vector3f(1, -2, 3));
    // The box spans -1 to 1 and is joined with the point (1, -2, 3): y keeps its minimum of -2
    // from the point, x and z take -1 from the box, and z keeps its maximum of 3.
    mm.Encapsulate(AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1)));
    EXPECT_EQ(mm.GetMin(), Vector3f(-1, -2, -1));
    EXPECT_EQ(mm.GetMax(), Vector3f(1, 1, 3));
    mm.Init();
    EXPECT_TRUE(mm.IsEmpty());
}

TEST(MinMaxAABB, AddAABBSkipsEmptyBoxes) {
    const MinMaxAABB empty;
    const MinMaxAABB a(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
    const MinMaxAABB b(Vector3f(-2, 0.5f, 0.5f), Vector3f(0.5f, 3, 0.5f));
    // Only one corner at its empty value still makes the box empty.
    const MinMaxAABB halfEmpty(kInf, Vector3f(5, 5, 5));
    // The last case tells skipping from plain merging: min and max over halfEmpty and a would give
    // a maximum of (5, 5, 5), but the empty operand is dropped whole and the sum is a itself.
    const struct {
        MinMaxAABB lhs, rhs;
        bool empty;
        Vector3f min, max;
    } cases[] = {
        {empty, empty, true, kInf, -kInf},
        {empty, a, false, {0, 0, 0}, {1, 1, 1}},
        {a, empty, false, {0, 0, 0}, {1, 1, 1}},
        {a, b, false, {-2, 0, 0}, {1, 3, 1}},
        {halfEmpty, a, false, {0, 0, 0}, {1, 1, 1}},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const MinMaxAABB sum = AddAABB(cases[i].lhs, cases[i].rhs);
        EXPECT_EQ(sum.IsEmpty(), cases[i].empty) << i;
        EXPECT_EQ(sum.GetMin(), cases[i].min) << i;
        EXPECT_EQ(sum.GetMax(), cases[i].max) << i;
    }
}

TEST(AABB, RotationAboutZSwapsTheExtentsOfXAndY) {
    const AABB box(Vector3f(1, 0, 0), Vector3f(1, 2, 3));
    // A quaternion holds the sine and cosine of half the angle, so 45 degrees here is a turn of
    // 90. The centre (1, 0, 0) goes to (0, 1, 0) and is then moved to (10, 1, 0).
    const Quaternionf q(0, 0, std::sin(45 * kDeg), std::cos(45 * kDeg));
    AABB out;
    TransformAABB(box, q, Vector3f(10, 0, 0), out);
    EXPECT_TRUE(VectorsNear(out.m_Extent, Vector3f(2, 1, 3)));
    EXPECT_TRUE(VectorsNear(out.m_Center, Vector3f(10, 1, 0)));

    // The way back regains the box because a quarter turn maps axes onto axes. At other angles the
    // fitted box is larger than the turned one, and the round trip would not return the original
    // extent.
    AABB local;
    InverseTransformAABB(out, q, Vector3f(10, 0, 0), local);
    EXPECT_TRUE(VectorsNear(local.m_Extent, box.m_Extent));
    EXPECT_TRUE(VectorsNear(local.m_Center, box.m_Center));

    // In place.
    AABB same = box;
    // Input and output are one object here, so the result must not depend on members that were
    // already overwritten.
    TransformAABB(same, q, Vector3f(10, 0, 0), same);
    EXPECT_TRUE(VectorsNear(same.m_Center, Vector3f(10, 1, 0)));
}

TEST(AABB, RotateExtentsOfA45DegreeTurn) {
    Matrix3x3f m;
    m.SetAxisAngle(Vector3f::zAxis, 45 * kDeg);
    // Each new extent sums the old ones weighted by the absolute values of a matrix row: x becomes
    // s * 1 + s * 1, about 1.414. Without the absolute values the negative sine would cancel one
    // of them to 0.
    const float s = std::sqrt(0.5f);
    EXPECT_TRUE(VectorsNear(RotateExtents(Vector3f(1, 1, 1), m), Vector3f(2 * s, 2 * s, 1)));
    EXPECT_TRUE(VectorsNear(RotateExtents(Vector3f(1, 1, 1), Matrix4x4f(m)),
                            Vector3f(2 * s, 2 * s, 1)));
}

TEST(AABB, MatrixTransformChoosesByTheScaleBits) {
    const AABB box(Vector3f(1, 1, 0), Vector3f(1, 2, 3));
    Matrix4x4f m;
    m.SetTRS(Vector3f(0, 0, 5),
             Quaternionf(0, 0, std::sin(45 * kDeg), std::cos(45 * kDeg)), Vector3f(2, 2, 2));
    // Without a scale bit the extent is rotated, otherwise the corners are fitted; for an
    // affine matrix both give the same box.
    const int types[] = {kNoScaleTransform, kUniformScaleTransform, kNonUniformScaleTransform,
                         kOddNegativeScaleTransform};
    // Scaling by 2, turning by 90 degrees and moving by 5 on z takes the centre (1, 1, 0) through
    // (2, 2, 0) and (-2, 2, 0) to (-2, 2, 5), and the extent (1, 2, 3) through (2, 4, 6) to (4, 2,
    // 6).
    for (int type : types) {
        AABB out;
        TransformAABB(box, m, type, out);
        EXPECT_TRUE(VectorsNear(out.m_Extent, Vector3f(4, 2, 6), 1e-4f)) << type;
        EXPECT_TRUE(VectorsNear(out.m_Center, Vector3f(-2, 2, 5), 1e-4f)) << type;
    }
}

TEST(AABB, DistanceAndClosestPoint) {
    const AABB box(Vector3f(1, 2, 3), Vector3f(1, 1, 1));
    // The box spans (0, 1, 2) to (2, 3, 4). The closest point clamps each coordinate to that span,
    // and the distance is the sum of the squared overshoots: for (5, 6, 7) that is 9 + 9 + 9 = 27.
    const struct {
        Vector3f p;
        Vector3f closest;
        float sqrDistance;
    } cases[] = {
        {{1.5f, 2.5f, 3}, {1.5f, 2.5f, 3}, 0},       // inside: the point itself
        {{2, 3, 4}, {2, 3, 4}, 0},                   // a corner
        {{4, 2, 3}, {2, 2, 3}, 4},                   // extent.x + 2 beyond the face
        {{-1, 0, 3}, {0, 1, 3}, 2},                  // beyond an edge
        {{5, 6, 7}, {2, 3, 4}, 27},                  // beyond a corner
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CalculateSqrDistance(c.p, box), c.sqrDistance) << c.p;
        // Both outputs start at values that no case expects, so one left unwritten fails the
        // comparison.
        Vector3f out(-9, -9, -9);
        float sqr = -1;
        CalculateClosestPoint(c.p, box, out, sqr);
        EXPECT_EQ(out, c.closest) << c.p;
        EXPECT_EQ(sqr, c.sqrDistance) << c.p;
    }
}

TEST(AABB, SerializedAsCenterThenExtent) {
    AABB box(Vector3f(1, 2, 3), Vector3f(4, 5, 6));
    TypeTree tree;
    // The tree describes the serialized layout: two vectors of three 4-byte floats, 12 bytes each
    // and 24 together. The order of the children is part of that layout, hence the comparison of
    // whole lists below.
    GenerateTypeTree(box, &tree, 0);
    EXPECT_EQ(tree.m_Type, "AABB");
    EXPECT_EQ(tree.m_ByteSize, 24);
    EXPECT_EQ(tree.m_Version, 1);
    EXPECT_EQ(tree.m_MetaFlag, 0);
    std::vector<std::string> names, types;
    for (const TypeTree& child : tree.m_Children) {
        names.push_back(child.m_Name);
        types.push_back(child.m_Type);
        EXPECT_EQ(child.m_ByteSize, 12) << child.m_Name;
        EXPECT_EQ(child.m_Children.size(), 3u) << child.m_Name;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"m_Center", "m_Extent"}));
    EXPECT_EQ(types, (std::vector<std::string>{"Vector3f", "Vector3f"}));
}

} // namespace
