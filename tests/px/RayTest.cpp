// Rays met exactly: starts on the edges and corners of boxes and hulls, the cooked faces of hulls
// off the cooking grid, mesh vertices and edges far from the origin, starts a few millimetres in
// and out of shapes far from the origin, flat hulls and rays of length 0. Each ray goes through
// the shape's own test and the scene's closest and any queries, which must agree.
#include "PxTestSupport.h"

#include <cmath>
#include <random>
#include <string>

using namespace pxtest;

namespace {

px::Vec3 Add(const px::Vec3& a, const px::Vec3& b) { return px::Vec3(a.x + b.x, a.y + b.y, a.z + b.z); }
px::Vec3 Sub(const px::Vec3& a, const px::Vec3& b) { return px::Vec3(a.x - b.x, a.y - b.y, a.z - b.z); }
px::Vec3 Scale(const px::Vec3& a, float s) { return px::Vec3(a.x * s, a.y * s, a.z * s); }
float Dot(const px::Vec3& a, const px::Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
px::Vec3 Cross(const px::Vec3& a, const px::Vec3& b) {
    return px::Vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
px::Vec3 Unit(const px::Vec3& a) { return Scale(a, 1.0f / std::sqrt(Dot(a, a))); }
// v turned by the unit quaternion q.
px::Vec3 Turn(const px::Quat& q, const px::Vec3& v) {
    const px::Vec3 u(q.x, q.y, q.z);
    const px::Vec3 t = Scale(Cross(u, v), 2.0f);
    return Add(Add(v, Scale(t, q.w)), Cross(u, t));
}
std::string Text(const px::Vec3& v) {
    return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

struct Answer {
    bool hit = false;
    float distance = 0.0f;
    px::Vec3 normal;
};

// A ray at a shape in world coordinates, and its answer.
struct RayCase {
    const char* name;
    px::Shape* shape;
    px::Vec3 from, dir;
    float maxDist;
    bool hit;
    float distance;
    px::Vec3 normal;
};

class Ray : public PxFixture {
protected:
    void SetUp() override {
        PxFixture::SetUp();
        ASSERT_TRUE(px::GetCooking(px::kSDKVersion)->initCooking(nullptr, &errors));
    }
    void TearDown() override {
        px::GetCooking(px::kSDKVersion)->closeCooking();
        PxFixture::TearDown();
    }

    px::Shape* Place(px::ShapeDesc& shape, const px::Vec3& at, const px::Quat& turn = px::Quat()) {
        px::ActorDesc actor;
        actor.globalPose = px::Pose(at, turn);
        actor.shapes.push_back(&shape);
        px::Actor* made = scene->createActor(actor);
        return made ? made->getShapes()[0] : nullptr;
    }
    px::Shape* PlaceHull(px::ConvexMesh* hull, const px::Vec3& at, const px::Quat& turn = px::Quat()) {
        px::ConvexShapeDesc desc;
        desc.meshData = hull;
        return hull ? Place(desc, at, turn) : nullptr;
    }
    px::Shape* PlaceBox(const px::Vec3& half, const px::Vec3& at, const px::Quat& turn = px::Quat()) {
        px::BoxShapeDesc desc;
        desc.dimensions = half;
        return Place(desc, at, turn);
    }

    // The ray through the shape's own test and the scene's queries (the shape being the only one
    // in the ray's way); a failure where they disagree.
    Answer Cast(px::Shape* shape, const px::Vec3& from, const px::Vec3& dir, float maxDist, const std::string& what) {
        const px::Ray ray(from, dir);
        Answer own;
        px::RaycastHit hit;
        own.hit = shape->raycast(ray, maxDist, px::kRaycastAll, hit, false);
        own.distance = hit.distance;
        own.normal = hit.worldNormal;
        px::RaycastHit closest;
        px::Shape* found = scene->raycastClosestShape(ray, px::kAllShapes, closest, ~0u, maxDist);
        EXPECT_EQ(found, own.hit ? shape : nullptr) << what;
        EXPECT_EQ(scene->raycastAnyShape(ray, px::kAllShapes, ~0u, maxDist), own.hit) << what;
        if (own.hit && found == shape) {
            EXPECT_FLOAT_EQ(closest.distance, own.distance) << what;
            EXPECT_NEAR(Dot(closest.worldNormal, own.normal), 1.0f, 1e-6f) << what;
        }
        return own;
    }
    void Expect(const RayCase& c, float distanceTolerance) {
        const Answer a = Cast(c.shape, c.from, Unit(c.dir), c.maxDist, c.name);
        ASSERT_EQ(a.hit, c.hit) << c.name;
        if (!c.hit)
            return;
        EXPECT_NEAR(a.distance, c.distance, distanceTolerance) << c.name;
        EXPECT_NEAR(Dot(a.normal, c.normal), 1.0f, 1e-5f) << c.name << " " << Text(a.normal);
    }
};

// The eight corners of a cube of half size 0.5, as points for a hull.
std::vector<float> CubeCorners() {
    std::vector<float> points;
    for (int i = 0; i < 8; ++i)
        points.insert(points.end(), {i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f});
    return points;
}

} // namespace

// Starts on an edge or a corner: a ray that heads into the solid hits at 0 with the normal of the
// face it enters most squarely; one that leaves through any face it starts on, or slides along
// one, meets nothing; a start just inside the faces counts as on them. The same table holds for a
// box and for the hull of a cube's corners, both turned and moved.
TEST_F(Ray, StartsOnEdgesAndCornersHitOnlyWhenHeadingIn) {
    const px::Quat turn(0.0f, std::sin(0.3f), 0.0f, std::cos(0.3f));
    const std::vector<float> corners = CubeCorners();
    px::Shape* shapes[] = {PlaceBox(px::Vec3(0.5f, 0.5f, 0.5f), px::Vec3(3, 1, -2), turn),
                           PlaceHull(CookedHull(corners.data(), 8), px::Vec3(-3, 2, 1.5f), turn)};
    ASSERT_NE(shapes[1], nullptr);
    const float r2 = std::sqrt(0.5f), r3 = 1.0f / std::sqrt(3.0f);
    const struct {
        const char* name;
        px::Vec3 start, dir; // in the shape's frame
        bool hit;
        float distance;
        px::Vec3 normal;
    } cases[] = {
        {"edge, leaving diagonally", {-0.5f, 0.5f, 0}, {r2, r2, 0}, false, 0, {}},
        {"corner, leaving", {-0.5f, 0.5f, 0.5f}, {r3, r3, r3}, false, 0, {}},
        {"edge 5e-6 inside both faces, leaving", {-0.5f + 5e-6f, 0.5f - 5e-6f, 0}, {r2, r2, 0}, false, 0, {}},
        {"edge, sliding along the top", {-0.5f, 0.5f, 0}, {1, 0, 0}, false, 0, {}},
        {"top, sliding along it", {0, 0.5f, 0}, {1, 0, 0}, false, 0, {}},
        {"corner, sliding along the front", {-0.5f, 0.5f, 0.5f}, {0.6f, -0.8f, 0}, false, 0, {}},
        {"edge, along the side downwards", {-0.5f, 0.5f, 0}, {0, -1, 0}, false, 0, {}},
        {"8e-6 inside the top near the edge, heading in", {-0.5f + 2e-5f, 0.5f - 8e-6f, 0}, {0.995f, -0.0998f, 0},
         true, 0, {0, 1, 0}},
        {"edge, heading in mostly through the side", {-0.5f, 0.5f, 0}, {0.8f, -0.6f, 0}, true, 0, {-1, 0, 0}},
        {"edge, heading in mostly through the top", {-0.5f, 0.5f, 0}, {0.6f, -0.8f, 0}, true, 0, {0, 1, 0}},
        {"corner, heading in", {-0.5f, 0.5f, 0.5f}, {0.48f, -0.6f, -0.64f}, true, 0, {0, 0, 1}},
        {"just off the edge, coming in through the top", {-0.501f, 0.502f, 0}, {r2, -r2, 0}, true, 0.002f * 1.4142136f,
         {0, 1, 0}},
        {"just off the edge, passing by", {-0.502f, 0.501f, 0}, {r2, r2, 0}, false, 0, {}},
    };
    for (px::Shape* shape : shapes) {
        const px::Pose pose = shape->getGlobalPose();
        for (const auto& c : cases) {
            const std::string what = std::string(shape->getType() == px::kShapeBox ? "box: " : "hull: ") + c.name;
            const px::Vec3 from = Add(pose.p, Turn(pose.q, c.start));
            const Answer a = Cast(shape, from, Turn(pose.q, Unit(c.dir)), 2.0f, what);
            ASSERT_EQ(a.hit, c.hit) << what;
            if (!c.hit)
                continue;
            EXPECT_NEAR(a.distance, c.distance, 1e-5f) << what;
            const px::Vec3 normal = Turn(pose.q, c.normal);
            EXPECT_NEAR(Dot(a.normal, normal), 1.0f, 1e-5f) << what << " " << Text(a.normal);
        }
    }
}

// A hull's faces are the triangles it stores: a ray from the centroid of each, heading in along
// its normal, hits at 0, and one from 1 mm out hits at 1 mm, on hulls whose points are not on the
// cooking's grid, of a size of 2 and of 200 units.
TEST_F(Ray, EveryCookedFaceOfAHullIsHitFromItsCentroid) {
    std::vector<std::vector<float>> clouds = {{0.3f, -0.6f, -0.5f, -0.3f, 0.4f, 0.0f, 0.2f, 0.9f, -1.0f, 0.6f, 0.1f, 1.0f}};
    std::mt19937 random(20261217u);
    std::uniform_real_distribution<float> coordinate(-1.0f, 1.0f);
    for (int c = 0; c < 12; ++c) {
        std::vector<float> points;
        for (int i = 0; i < 3 * (6 + c); ++i)
            points.push_back(coordinate(random));
        clouds.push_back(points);
    }
    int faces = 0;
    for (float size : {1.0f, 100.0f}) {
        for (size_t k = 0; k < clouds.size(); ++k) {
            std::vector<float> points = clouds[k];
            for (float& p : points)
                p *= size;
            px::ConvexMesh* hull = CookedHull(points.data(), static_cast<px::u32>(points.size() / 3));
            ASSERT_NE(hull, nullptr) << k;
            px::Shape* shape = PlaceHull(hull, px::Vec3(0, 0, 0));
            const px::Vec3* v = hull->getVertices();
            const px::u32* t = hull->getTriangles();
            for (px::u32 f = 0; f < hull->getTriangleCount(); ++f) {
                const px::Vec3 &a = v[t[3 * f]], &b = v[t[3 * f + 1]], &c = v[t[3 * f + 2]];
                const px::Vec3 n = Cross(Sub(b, a), Sub(c, a));
                if (!(Dot(n, n) > 1e-12f * size * size))
                    continue;
                const px::Vec3 out = Unit(n);
                const px::Vec3 centroid(static_cast<float>((double(a.x) + b.x + c.x) / 3.0),
                                        static_cast<float>((double(a.y) + b.y + c.y) / 3.0),
                                        static_cast<float>((double(a.z) + b.z + c.z) / 3.0));
                const std::string what = "size " + std::to_string(size) + " hull " + std::to_string(k) + " face " +
                                         std::to_string(f);
                for (float off : {0.0f, 0.001f}) {
                    const Answer hit = Cast(shape, Add(centroid, Scale(out, off)), Scale(out, -1.0f), 4.0f * size, what);
                    ASSERT_TRUE(hit.hit) << what << " from " << off;
                    EXPECT_NEAR(hit.distance, off, 1e-4f) << what;
                    EXPECT_NEAR(Dot(hit.normal, out), 1.0f, 1e-4f) << what;
                }
                ++faces;
            }
            scene->releaseActor(shape->getActor());
            sdk->releaseConvexMesh(*hull);
        }
    }
    EXPECT_GT(faces, 200);
}

// A bumpy patch of 0.1 cells far from the origin is watertight to rays: every ray aimed at one of
// its vertices or at a point of one of its edges hits it, from any side above.
TEST_F(Ray, MeshesFarFromTheOriginLetNoRayThroughTheirVerticesOrEdges) {
    // The 3 x 3 patch a ray slipped through at its centre vertex, with that ray.
    const float heights[9] = {-0.0191838201f, -0.0259015895f, -0.0288314857f, -0.0164572373f, -0.029233152f,
                              0.0237804446f,  -0.023475837f,  0.00107391365f, 0.0236342493f};
    std::vector<float> points;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            points.insert(points.end(), {1000.0f + 0.1f * float(i), heights[3 * i + j], 1000.0f + 0.1f * float(j)});
    std::vector<px::u32> triangles;
    for (px::u32 i = 0; i < 2; ++i)
        for (px::u32 j = 0; j < 2; ++j) {
            const px::u32 a = 3 * i + j, b = a + 3, c = a + 1, d = a + 4;
            triangles.insert(triangles.end(), {a, c, b, b, c, d});
        }
    px::TriangleMeshShapeDesc patch;
    patch.meshData = CookedMesh(points.data(), 9, triangles.data(), 8);
    ASSERT_NE(patch.meshData, nullptr);
    px::Shape* small = Place(patch, px::Vec3(0, 0, 0));
    const Answer slipped = Cast(small, px::Vec3(1000.47675f, 1.88910139f, 999.67804f),
                                px::Vec3(-0.188378945f, -0.959167242f, 0.210977599f), 5.0f, "the centre vertex");
    ASSERT_TRUE(slipped.hit);
    const px::Vec3 centre(points[12], points[13], points[14]);
    const px::Vec3 toCentre = Sub(centre, px::Vec3(1000.47675f, 1.88910139f, 999.67804f));
    EXPECT_NEAR(slipped.distance, std::sqrt(Dot(toCentre, toCentre)), 1e-3f);
    scene->releaseActor(small->getActor());

    // A 10 x 10 grid of cells there, of random heights, at a pose of its own too.
    constexpr int kSide = 11;
    std::mt19937 random(1000u);
    std::uniform_real_distribution<float> bump(-0.03f, 0.03f), unit(0.0f, 1.0f);
    points.clear();
    for (int i = 0; i < kSide; ++i)
        for (int j = 0; j < kSide; ++j)
            points.insert(points.end(), {1000.0f + 0.1f * float(i), bump(random), 1000.0f + 0.1f * float(j)});
    triangles.clear();
    for (px::u32 i = 0; i + 1 < kSide; ++i)
        for (px::u32 j = 0; j + 1 < kSide; ++j) {
            const px::u32 a = kSide * i + j, b = a + kSide, c = a + 1, d = a + kSide + 1;
            triangles.insert(triangles.end(), {a, c, b, b, c, d});
        }
    px::TriangleMeshShapeDesc grid;
    grid.meshData = CookedMesh(points.data(), kSide * kSide, triangles.data(), px::u32(triangles.size() / 3));
    ASSERT_NE(grid.meshData, nullptr);
    const px::Vec3* v = static_cast<px::TriangleMesh*>(grid.meshData)->getVertices();
    for (bool posed : {false, true}) {
        const px::Pose pose = posed ? px::Pose(px::Vec3(-2000, 3, 500), px::Quat(0, std::sin(0.1f), 0, std::cos(0.1f)))
                                    : px::Pose();
        px::Shape* shape = Place(grid, pose.p, pose.q);
        int rays = 0, misses = 0;
        const auto aim = [&](const px::Vec3& local, const std::string& what) {
            const px::Vec3 target = Add(pose.p, Turn(pose.q, local));
            for (int r = 0; r < 4; ++r) {
                // From 1 to 2 away, up to 20 degrees off the vertical: steeper than any slope of the patch.
                const float angle = 6.2831853f * unit(random), tilt = 0.35f * unit(random), range = 1.0f + unit(random);
                const px::Vec3 back(std::sin(tilt) * std::cos(angle), std::cos(tilt), std::sin(tilt) * std::sin(angle));
                const px::Vec3 from = Add(target, Scale(back, range));
                const px::Vec3 dir = Unit(Sub(target, from));
                const Answer a = Cast(shape, from, dir, 5.0f, what);
                ++rays;
                if (!a.hit || std::fabs(a.distance - range) > 0.01f) {
                    ++misses;
                    ADD_FAILURE() << what << " from " << Text(from) << " along " << Text(dir) << ": "
                                  << (a.hit ? std::to_string(a.distance) : std::string("no hit"));
                }
            }
        };
        for (int i = 1; i + 1 < kSide; ++i)
            for (int j = 1; j + 1 < kSide; ++j) {
                const int a = kSide * i + j;
                aim(v[a], "vertex " + std::to_string(a));
                for (int other : {a + 1, a + kSide, a + kSide - 1}) {
                    const float s = unit(random);
                    aim(Add(Scale(v[a], 1.0f - s), Scale(v[other], s)), "edge " + std::to_string(a) + "-" +
                                                                         std::to_string(other));
                }
            }
        EXPECT_EQ(misses, 0) << "of " << rays << (posed ? " (posed)" : "");
        scene->releaseActor(shape->getActor());
    }
}

// Far from the origin the band that counts as on the surface stays a few float steps wide: a start
// 9 mm inside a box misses it, one 3 mm out hits it at its distance, and a mesh face is met from 9
// mm behind it.
TEST_F(Ray, StartsAFewMillimetresFromShapesFarFromTheOrigin) {
    px::Shape* box = PlaceBox(px::Vec3(0.5f, 0.5f, 0.5f), px::Vec3(10000, 0, 0));
    const float wall[] = {0, -1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1};
    const px::u32 wallFaces[] = {0, 2, 1, 1, 2, 3}; // facing -x
    px::TriangleMeshShapeDesc meshDesc;
    meshDesc.meshData = CookedMesh(wall, 4, wallFaces, 2);
    ASSERT_NE(meshDesc.meshData, nullptr);
    px::Shape* mesh = Place(meshDesc, px::Vec3(10000, 0, 10));
    const RayCase cases[] = {
        {"box, 9 mm inside, heading in", box, {9999.509f, 0, 0}, {1, 0, 0}, 1.0f, false, 0, {}},
        {"box, 9 mm inside, heading out", box, {9999.509f, 0, 0}, {-1, 0, 0}, 1.0f, false, 0, {}},
        {"box, 3 mm out, heading in", box, {9999.497f, 0, 0}, {1, 0, 0}, 1.0f, true, 0.003f, {-1, 0, 0}},
        {"box, on the face, heading in", box, {9999.5f, 0, 0}, {1, 0, 0}, 1.0f, true, 0, {-1, 0, 0}},
        {"box, on the face, heading out", box, {9999.5f, 0, 0}, {-1, 0, 0}, 1.0f, false, 0, {}},
        {"mesh, 9 mm in front", mesh, {9999.991f, 0, 10}, {1, 0, 0}, 1.0f, true, 0.009f, {-1, 0, 0}},
        {"mesh, 9 mm behind, heading to it", mesh, {10000.009f, 0, 10}, {-1, 0, 0}, 1.0f, true, 0.009f, {1, 0, 0}},
        {"mesh, 9 mm behind, heading away", mesh, {10000.009f, 0, 10}, {1, 0, 0}, 1.0f, false, 0, {}},
    };
    for (const RayCase& c : cases)
        Expect(c, 1.5e-3f); // a float step is about 1 mm here
}

// A hull flat enough to have no inside is met as the flat shape it is, from either side, at its
// distance; a ray of length 0 that starts on a surface heading in hits it at 0.
TEST_F(Ray, FlatHullsAreMetExactlyAndRaysOfLengthZeroHitWhereTheyStart) {
    // A unit square with one corner raised by a hair: the cooking finds a volume in it.
    const float flat[] = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 2e-7f, 1};
    px::ConvexMesh* hull = CookedHull(flat, 4);
    ASSERT_NE(hull, nullptr);
    px::Shape* sheet = PlaceHull(hull, px::Vec3(0, 0, 0));
    px::Shape* box = PlaceBox(px::Vec3(0.5f, 0.5f, 0.5f), px::Vec3(5, 0, 0));
    px::SphereShapeDesc sphereDesc;
    sphereDesc.radius = 0.5f;
    px::Shape* sphere = Place(sphereDesc, px::Vec3(10, 0, 0));
    const RayCase cases[] = {
        {"flat hull, 5 mm above", sheet, {0.4f, 0.005f, 0.3f}, {0, -1, 0}, 1.0f, true, 0.005f, {0, 1, 0}},
        {"flat hull, 5 mm below", sheet, {0.4f, -0.005f, 0.3f}, {0, 1, 0}, 1.0f, true, 0.005f, {0, -1, 0}},
        {"flat hull, 0.1 above, slanted", sheet, {0.2f, 0.1f, 0.2f}, {0.6f, -0.8f, 0}, 1.0f, true, 0.125f, {0, 1, 0}},
        {"flat hull, beside it", sheet, {1.1f, 0.005f, 0.5f}, {0, -1, 0}, 1.0f, false, 0, {}},
        {"flat hull, heading away", sheet, {0.4f, 0.005f, 0.3f}, {0, 1, 0}, 1.0f, false, 0, {}},
        {"box top, length 0, heading in", box, {5.1f, 0.5f, 0.2f}, {0, -1, 0}, 0.0f, true, 0, {0, 1, 0}},
        {"box top, length 0, heading out", box, {5.1f, 0.5f, 0.2f}, {0, 1, 0}, 0.0f, false, 0, {}},
        {"box, 1 mm above, length 0", box, {5.1f, 0.501f, 0.2f}, {0, -1, 0}, 0.0f, false, 0, {}},
        {"sphere, length 0, heading in", sphere, {10.5f, 0, 0}, {-1, 0, 0}, 0.0f, true, 0, {1, 0, 0}},
        {"flat hull, length 0, on it", sheet, {0.4f, 0, 0.3f}, {0, -1, 0}, 0.0f, true, 0, {0, 1, 0}},
    };
    for (const RayCase& c : cases)
        Expect(c, 1e-5f);
}

// A flat fan of six triangles around a vertex at the origin (cells of 0.1 and 0.01): every ray
// exactly through the vertex, from either side and any tilt, hits it, though the volumes it
// makes with the edges there are all 0 and only their rounding gives them a sign.
TEST_F(Ray, RaysThroughAVertexAtTheOriginHitTheFanAroundIt) {
    for (float cell : {0.1f, 0.01f}) {
        std::vector<float> points = {0, 0, 0};
        for (int i = 0; i < 6; ++i)
            points.insert(points.end(), {cell * std::cos(1.0471976f * float(i)), 0.0f, cell * std::sin(1.0471976f * float(i))});
        std::vector<px::u32> triangles;
        for (px::u32 i = 0; i < 6; ++i)
            triangles.insert(triangles.end(), {0, 1 + (i + 1) % 6, 1 + i});
        px::TriangleMeshShapeDesc fan;
        fan.meshData = CookedMesh(points.data(), 7, triangles.data(), 6);
        ASSERT_NE(fan.meshData, nullptr);
        px::Shape* shape = Place(fan, px::Vec3(0, 0, 0));
        ASSERT_NE(shape, nullptr);
        std::mt19937 random(83u);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        int misses = 0;
        constexpr int kRays = 3000;
        for (int r = 0; r < kRays; ++r) {
            // Up to 80 degrees off the normal, from above and below, 1/4 to 2 away: a start that
            // is the direction scaled by a power of two lies on the line through the vertex.
            const float angle = 6.2831853f * unit(random), tilt = 1.4f * unit(random);
            const float range = std::ldexp(1.0f, r % 4 - 2);
            const float side = r % 8 < 4 ? 1.0f : -1.0f;
            const px::Vec3 dir = Unit(px::Vec3(std::sin(tilt) * std::cos(angle), -side * std::cos(tilt),
                                               std::sin(tilt) * std::sin(angle)));
            const px::Vec3 from = Scale(dir, -range);
            px::RaycastHit hit;
            if (!shape->raycast(px::Ray(from, dir), 5.0f, px::kRaycastAll, hit, false) ||
                std::fabs(hit.distance - range) > 1e-4f) {
                if (++misses <= 3)
                    ADD_FAILURE() << "cell " << cell << " from " << Text(from) << " along " << Text(dir);
            }
        }
        EXPECT_EQ(misses, 0) << "of " << kRays << " at cell " << cell;
        // The scene's queries agree on a few of them.
        for (const px::Vec3& d : {px::Vec3(0.3f, -1, 0.2f), px::Vec3(-0.7f, 1, 0.1f)}) {
            const px::Vec3 dir = Unit(d);
            Cast(shape, Scale(dir, -1.0f), dir, 5.0f, "the vertex");
        }
        scene->releaseActor(shape->getActor());
    }
}
