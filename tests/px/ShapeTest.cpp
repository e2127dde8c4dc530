// Queries: rays (any, closest, all) by group mask, the fields of a hit on a triangle mesh, rays
// that start at or near a face of each kind of shape, sphere overlaps by bounds and exactly,
// sphere and capsule checks.
#include "PxTestSupport.h"

#include <cmath>

using namespace pxtest;

namespace {

struct HitList : px::UserRaycastReport {
    std::vector<px::RaycastHit> hits;
    bool onHit(const px::RaycastHit& hit) override {
        hits.push_back(hit);
        return true;
    }
};

struct ShapeList : px::UserEntityReportShape {
    std::vector<px::Shape*> shapes;
    bool onEvent(px::u32 n, px::Shape** entities) override {
        shapes.insert(shapes.end(), entities, entities + n);
        return true;
    }
};

class Shape : public PxFixture {
protected:
    // A static box of half size 0.5 centred at (x, 0, 0) in the group.
    px::Shape* StaticBox(float x, px::u16 group, bool trigger = false) {
        px::BoxShapeDesc box;
        box.dimensions = px::Vec3(0.5f, 0.5f, 0.5f);
        box.group = group;
        box.shapeFlags = trigger ? px::kTriggerEnable : 0;
        px::ActorDesc desc;
        desc.globalPose.p = px::Vec3(x, 0, 0);
        desc.shapes.push_back(&box);
        return scene->createActor(desc)->getShapes()[0];
    }
};

} // namespace

TEST_F(Shape, RaysFindAnyTheClosestOrAllShapesOfTheMask) {
    px::Shape* near = StaticBox(2, 1);
    px::Shape* far = StaticBox(5, 2, true); // triggers are hit too
    px::Shape* behind = StaticBox(-5, 1);
    const px::Ray ray(px::Vec3(0, 0, 0), px::Vec3(1, 0, 0));
    struct Case {
        px::u32 mask;
        float maxDist;
        px::Shape* closest;
        size_t all;
    } cases[] = {{~0u, 3.4e38f, near, 2}, {1u << 2, 3.4e38f, far, 1}, {1u << 1, 3.4e38f, near, 1},
                 {~0u, 1.4f, nullptr, 0}, {~0u, 4.6f, near, 2},   {0u, 100.0f, nullptr, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(scene->raycastAnyShape(ray, px::kAllShapes, c.mask, c.maxDist), c.closest != nullptr) << c.mask;
        px::RaycastHit hit;
        EXPECT_EQ(scene->raycastClosestShape(ray, px::kAllShapes, hit, c.mask, c.maxDist), c.closest) << c.mask;
        if (c.closest == near) {
            EXPECT_NEAR(hit.distance, 1.5f, 1e-3f);
            EXPECT_NEAR(hit.worldImpact.x, 1.5f, 1e-3f);
            EXPECT_NEAR(hit.worldNormal.x, -1.0f, 1e-3f);
        }
        HitList all;
        EXPECT_EQ(scene->raycastAllShapes(ray, all, px::kAllShapes, c.mask, c.maxDist), c.all) << c.mask;
        EXPECT_EQ(all.hits.size(), c.all);
    }
    EXPECT_FALSE(scene->raycastAnyShape(ray, px::kDynamicShapes)) << "only static shapes here";
    (void)behind;
}

TEST_F(Shape, AHitOnATriangleMeshNamesItsFaceAndBarycentrics) {
    px::Cooking* cooking = px::GetCooking(px::kSDKVersion);
    ASSERT_TRUE(cooking->initCooking(nullptr, &errors));
    // Two triangles of a tilted quad.
    const float points[] = {0, 0, 0, 4, 0, 0, 4, 1, 4, 0, 1, 4};
    const px::u32 faces[] = {0, 2, 1, 0, 3, 2};
    px::TriangleMesh* mesh = CookedMesh(points, 4, faces, 2);
    ASSERT_NE(mesh, nullptr);
    px::TriangleMeshShapeDesc shape;
    shape.meshData = mesh;
    px::ActorDesc actor;
    actor.globalPose.p = px::Vec3(10, 0, 0);
    actor.shapes.push_back(&shape);
    scene->createActor(actor);
    for (float x : {11.0f, 13.0f}) {
        const px::Ray ray(px::Vec3(x, 5, 1.2f), px::Vec3(0, -1, 0));
        px::RaycastHit hit;
        px::Shape* found = scene->raycastClosestShape(ray, px::kAllShapes, hit);
        ASSERT_NE(found, nullptr);
        const px::u32 face = x < 12.0f ? 1u : 0u;
        EXPECT_EQ(hit.faceID, face) << x;
        EXPECT_NEAR(hit.worldImpact.y, 0.3f, 1e-3f);
        EXPECT_NEAR(hit.distance, 4.7f, 1e-3f);
        const px::u32* t = mesh->getTriangles() + 3 * face;
        const px::Vec3* v = mesh->getVertices();
        const float w = 1.0f - hit.u - hit.v;
        EXPECT_NEAR(10.0f + w * v[t[0]].x + hit.u * v[t[1]].x + hit.v * v[t[2]].x, x, 1e-3f);
        EXPECT_NEAR(w * v[t[0]].z + hit.u * v[t[1]].z + hit.v * v[t[2]].z, 1.2f, 1e-3f);
        EXPECT_GT(hit.worldNormal.y, 0.9f);
    }
    cooking->closeCooking();
}

// Rays that start on a face or just off it, pointing into it, hit it at their distance from it
// with its normal, however near; one that starts inside a solid shape does not hit it, even
// where it leaves through the far side within its length.
TEST_F(Shape, RaysThatStartNearAFaceHitItAtItsDistance) {
    px::Cooking* cooking = px::GetCooking(px::kSDKVersion);
    ASSERT_TRUE(cooking->initCooking(nullptr, &errors));
    const auto place = [&](px::ShapeDesc& shape, const px::Vec3& at, const px::Quat& turn = px::Quat()) {
        px::ActorDesc actor;
        actor.globalPose = px::Pose(at, turn);
        actor.shapes.push_back(&shape);
        return scene->createActor(actor)->getShapes()[0];
    };
    const float c30 = std::sqrt(3.0f) / 2.0f; // the box is turned 30 degrees about y
    px::BoxShapeDesc boxDesc;
    boxDesc.dimensions = px::Vec3(1, 0.5f, 1);
    px::Shape* box = place(boxDesc, px::Vec3(0, 0, 0), px::Quat(0, std::sin(0.2617994f), 0, std::cos(0.2617994f)));
    px::SphereShapeDesc sphereDesc;
    sphereDesc.radius = 0.5f;
    px::Shape* sphere = place(sphereDesc, px::Vec3(5, 0, 0));
    px::CapsuleShapeDesc capsuleDesc; // its axis along x
    capsuleDesc.radius = 0.3f;
    capsuleDesc.height = 1.0f;
    px::Shape* capsule = place(capsuleDesc, px::Vec3(10, 0, 0), px::Quat(0, 0, std::sqrt(0.5f), std::sqrt(0.5f)));
    // A square pyramid: base 2 x 2 at y = 0, apex at y = 1.
    const float pyramid[] = {-1, 0, -1, 1, 0, -1, -1, 0, 1, 1, 0, 1, 0, 1, 0};
    px::ConvexShapeDesc hullDesc;
    hullDesc.meshData = CookedHull(pyramid, 5);
    ASSERT_NE(hullDesc.meshData, nullptr);
    px::Shape* hull = place(hullDesc, px::Vec3(15, 0, 0));
    const float quad[] = {-2, 0, -2, 2, 0, -2, -2, 0, 2, 2, 0, 2};
    const px::u32 quadFaces[] = {0, 2, 1, 1, 2, 3};
    px::TriangleMeshShapeDesc meshDesc;
    meshDesc.meshData = CookedMesh(quad, 4, quadFaces, 2);
    ASSERT_NE(meshDesc.meshData, nullptr);
    px::Shape* mesh = place(meshDesc, px::Vec3(20, 0, 0));

    const float r3 = 1.0f / std::sqrt(3.0f), r2 = std::sqrt(0.5f);
    const struct {
        const char* name;
        px::Shape* shape;
        px::Vec3 point;  // on the surface
        px::Vec3 normal; // outwards there
    } faces[] = {
        {"box top", box, {0.2f, 0.5f, 0.1f}, {0, 1, 0}},
        {"box side", box, {c30, 0.1f, -0.5f}, {c30, 0, -0.5f}},
        {"sphere", sphere, {5 + 0.5f * r3, 0.5f * r3, 0.5f * r3}, {r3, r3, r3}},
        {"capsule side", capsule, {10.2f, 0.3f, 0}, {0, 1, 0}},
        {"capsule end", capsule, {10.5f + 0.3f * r2, 0.3f * r2, 0}, {r2, r2, 0}},
        {"hull", hull, {15.5f, 0.5f, 0.1f}, {r2, r2, 0}},
        {"mesh", mesh, {20.3f, 0, 0.7f}, {0, 1, 0}},
    };
    const auto along = [](const px::Vec3& p, const px::Vec3& n, float s) {
        return px::Vec3(p.x + n.x * s, p.y + n.y * s, p.z + n.z * s);
    };
    for (const auto& f : faces) {
        const px::Vec3 in(-f.normal.x, -f.normal.y, -f.normal.z);
        for (float above : {0.0f, 0.001f, 0.004f, 0.0099f, 0.0101f, 0.1f}) {
            const px::Ray ray(along(f.point, f.normal, above), in);
            px::RaycastHit hit;
            ASSERT_TRUE(f.shape->raycast(ray, 2.0f, px::kRaycastAll, hit, false)) << f.name << " " << above;
            px::RaycastHit closest;
            EXPECT_EQ(scene->raycastClosestShape(ray, px::kAllShapes, closest, ~0u, 2.0f), f.shape)
                << f.name << " " << above;
            EXPECT_TRUE(scene->raycastAnyShape(ray, px::kAllShapes, ~0u, 2.0f)) << f.name << " " << above;
            for (const px::RaycastHit& h : {hit, closest}) {
                EXPECT_NEAR(h.distance, above, 1e-4f) << f.name << " " << above;
                EXPECT_NEAR(h.worldImpact.x, f.point.x, 1e-4f) << f.name << " " << above;
                EXPECT_NEAR(h.worldImpact.y, f.point.y, 1e-4f) << f.name << " " << above;
                EXPECT_NEAR(h.worldImpact.z, f.point.z, 1e-4f) << f.name << " " << above;
                EXPECT_NEAR(h.worldNormal.x, f.normal.x, 1e-4f) << f.name << " " << above;
                EXPECT_NEAR(h.worldNormal.y, f.normal.y, 1e-4f) << f.name << " " << above;
                EXPECT_NEAR(h.worldNormal.z, f.normal.z, 1e-4f) << f.name << " " << above;
            }
        }
        // Below the face, pointing further in: inside a solid shape, or behind a mesh's face and
        // heading away from it.
        for (float below : {0.004f, 0.1f}) {
            const px::Ray ray(along(f.point, f.normal, -below), in);
            px::RaycastHit hit;
            EXPECT_FALSE(f.shape->raycast(ray, 2.0f, px::kRaycastAll, hit, false)) << f.name << " " << below;
            EXPECT_FALSE(scene->raycastAnyShape(ray, px::kAllShapes, ~0u, 2.0f)) << f.name << " " << below;
        }
        // From the face outwards: nothing.
        px::RaycastHit hit;
        EXPECT_FALSE(f.shape->raycast(px::Ray(f.point, f.normal), 2.0f, px::kRaycastAll, hit, false)) << f.name;
    }
    // A mesh has no inside: from under it a ray meets its back, the normal facing the ray.
    px::RaycastHit back;
    ASSERT_TRUE(mesh->raycast(px::Ray(px::Vec3(20.3f, -0.004f, 0.7f), px::Vec3(0, 1, 0)), 2.0f, px::kRaycastAll,
                              back, false));
    EXPECT_NEAR(back.distance, 0.004f, 1e-4f);
    EXPECT_NEAR(back.worldNormal.y, -1.0f, 1e-4f);
    cooking->closeCooking();
}

TEST_F(Shape, SphereOverlapsGoByBoundsAndTheExactCheckByShape) {
    // A box turned 45 degrees about z: its bounds reach a corner that the box does not.
    px::BoxShapeDesc box;
    box.dimensions = px::Vec3(1, 1, 1);
    px::ActorDesc desc;
    desc.globalPose.q = px::Quat(0, 0, std::sin(0.3926991f), std::cos(0.3926991f));
    desc.shapes.push_back(&box);
    px::Shape* turned = scene->createActor(desc)->getShapes()[0];
    const px::Sphere corner(px::Vec3(1.3f, 1.3f, 0), 0.2f);
    ShapeList bounds;
    EXPECT_EQ(scene->overlapSphereShapes(corner, px::kAllShapes, 0, nullptr, &bounds), 1u);
    ASSERT_EQ(bounds.shapes.size(), 1u);
    EXPECT_FALSE(turned->checkOverlapSphere(corner));
    ShapeList exact;
    EXPECT_EQ(scene->overlapSphereShapes(corner, px::kAllShapes, 0, nullptr, &exact, ~0u, nullptr, true), 0u);
    EXPECT_FALSE(scene->checkOverlapSphere(corner));

    const px::Sphere side(px::Vec3(1.5f, 0, 0), 0.2f);
    EXPECT_TRUE(turned->checkOverlapSphere(side));
    EXPECT_TRUE(scene->checkOverlapSphere(side));
    EXPECT_FALSE(scene->checkOverlapSphere(side, px::kAllShapes, 1u << 5)) << "another group";
    EXPECT_FALSE(scene->checkOverlapSphere(px::Sphere(px::Vec3(3, 0, 0), 0.2f)));

    // A capsule past the box, and one whose end reaches into it.
    EXPECT_FALSE(scene->checkOverlapCapsule(px::Capsule(px::Vec3(3, -2, 0), px::Vec3(3, 2, 0), 0.5f)));
    EXPECT_TRUE(scene->checkOverlapCapsule(px::Capsule(px::Vec3(3, 0, 0), px::Vec3(1.55f, 0, 0), 0.2f)));
    EXPECT_TRUE(turned->checkOverlapCapsule(px::Capsule(px::Vec3(0, 3, 0), px::Vec3(0, 1.2f, 0), 0.3f)));
}

TEST_F(Shape, BoxesThinnerThanTheMarginKeepTheirOuterSize) {
    // Half heights at and below the kit's rounding margin: a falling box lands on the top face.
    const struct {
        px::Vec3 half;
        float top;
    } cases[] = {{px::Vec3(4, 0.01f, 4), 0.01f}, {px::Vec3(4, 0.002f, 4), 0.002f}, {px::Vec3(4, 2, 0), 2.0f}, {px::Vec3(4, 2, 0.001f), 2.0f}};
    for (const auto& c : cases) {
        px::BoxShapeDesc box;
        box.dimensions = c.half;
        px::ActorDesc desc;
        desc.shapes.push_back(&box);
        px::Actor* floor = scene->createActor(desc);
        px::Actor* body = Body(px::Vec3(0, c.top + 1.0f, 0), 0.25f);
        px::BodyDesc ballBody;
        ballBody.mass = 1.0f;
        px::SphereShapeDesc sphere;
        sphere.radius = 0.25f;
        px::ActorDesc ballDesc;
        ballDesc.globalPose.p = px::Vec3(0.6f, c.top + 1.0f, 0);
        ballDesc.body = &ballBody;
        ballDesc.shapes.push_back(&sphere);
        px::Actor* ball = scene->createActor(ballDesc);
        Step(80);
        EXPECT_NEAR(body->getGlobalPosition().y, c.top + 0.25f, 0.02f) << c.half.y << " " << c.half.z;
        EXPECT_NEAR(ball->getGlobalPosition().y, c.top + 0.25f, 0.02f) << c.half.y << " " << c.half.z;
        EXPECT_FLOAT_EQ(floor->getShapes()[0]->getDimensions().y, c.half.y);
        scene->releaseActor(*ball);
        scene->releaseActor(*body);
        scene->releaseActor(*floor);
    }
}
