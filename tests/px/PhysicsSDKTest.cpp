// The SDK: its refusals, parameters and meshes; cooking through a stream; where the kit's
// memory comes from.
#include "PxTestSupport.h"

#include <sdk/sdkctl_px.h>

#include <cmath>

using namespace pxtest;

// Neither fixture adds anything to PxFixture; the two names only group the tests. GoogleTest
// builds a new fixture object for each test, and the tests work through its sdk, scene, errors and
// allocator.
class PhysicsSDK : public PxFixture {};
class Cooking : public PxFixture {};

TEST_F(PhysicsSDK, RefusesAWrongVersionOrNoAllocatorAndSaysSo) {
    // These locals hide the fixture's members of the same names, so the count of exactly two
    // errors below holds only what the calls here report.
    CountingAllocator allocator;
    KeptErrors errors;
    EXPECT_EQ(px::CreatePhysicsSDK(0x02050000, &allocator, &errors), nullptr);
    EXPECT_EQ(px::CreatePhysicsSDK(px::kSDKVersion, nullptr, &errors), nullptr);
    // Asserted rather than expected, because the next lines index the first error and would read
    // past the end of an empty list.
    ASSERT_EQ(errors.errors.size(), 2u);
    EXPECT_EQ(errors.errors[0].code, px::kErrorInvalidParameter);
    EXPECT_EQ(errors.errors[0].file, "PxSdk.cpp") << "the library's own file";
    EXPECT_GT(errors.errors[0].line, 0);
    EXPECT_EQ(px::CreatePhysicsSDK(0x02050000, &allocator, nullptr), nullptr) << "no sink: no report, no crash";

    px::PhysicsSDK* sdk = px::CreatePhysicsSDK(px::kSDKVersion, &allocator, &errors);
    ASSERT_NE(sdk, nullptr);
    sdk->release();
}

TEST_F(PhysicsSDK, TheTestControlFailsTheNextCreationOnce) {
    CountingAllocator allocator;
    // The arguments of both calls below are valid, so the null can only come from the control. The
    // second call succeeding shows that the first one used the failure up.
    sdkctl_px_fail_next_sdk();
    EXPECT_EQ(px::CreatePhysicsSDK(px::kSDKVersion, &allocator, nullptr), nullptr);
    px::PhysicsSDK* sdk = px::CreatePhysicsSDK(px::kSDKVersion, &allocator, nullptr);
    ASSERT_NE(sdk, nullptr);
    sdk->release();

    px::Cooking* cooking = px::GetCooking(px::kSDKVersion);
    ASSERT_NE(cooking, nullptr);
    // The failure is armed after the cooking interface was fetched and strikes at initCooking.
    // Only the second call opens cooking, so one closeCooking balances it.
    sdkctl_px_fail_next_cooking();
    EXPECT_FALSE(cooking->initCooking(nullptr, nullptr));
    EXPECT_TRUE(cooking->initCooking(nullptr, nullptr));
    cooking->closeCooking();
    EXPECT_EQ(px::GetCooking(0x02050000), nullptr);
}

TEST_F(PhysicsSDK, ParametersRoundTripAndStartFromTheLibraryDefaults) {
    EXPECT_FLOAT_EQ(sdk->getParameter(px::kParamSkinWidth), px::kDefaultSkinWidth);
    EXPECT_FLOAT_EQ(sdk->getParameter(px::kParamDefaultSleepLinVelSquared), 0.15f * 0.15f);
    EXPECT_FLOAT_EQ(sdk->getParameter(px::kParamDefaultSleepAngVelSquared), 0.14f * 0.14f);
    EXPECT_FLOAT_EQ(sdk->getParameter(px::kParamBounceThreshold), -2.0f);
    EXPECT_FLOAT_EQ(sdk->getParameter(px::kParamMaxAngularVelocity), 7.0f);
    for (px::SDKParameter p : {px::kParamSkinWidth, px::kParamDefaultSleepLinVelSquared,
                               px::kParamDefaultSleepAngVelSquared, px::kParamBounceThreshold,
                               px::kParamMaxAngularVelocity}) {
        // Adding the enumerator's number gives each parameter its own value, and eighths are exact
        // in a float.
        EXPECT_TRUE(sdk->setParameter(p, 0.125f + float(int(p))));
        EXPECT_FLOAT_EQ(sdk->getParameter(p), 0.125f + float(int(p))) << p;
    }
    EXPECT_FALSE(sdk->setParameter(px::kParamSkinWidth, NAN));
    EXPECT_FALSE(sdk->setParameter(static_cast<px::SDKParameter>(99), 1.0f));
    // Skin width is enumerator 1, so the loop left it at 0.125 + 1 = 1.125. Reading it here shows
    // that neither the later parameters' sets nor the two refused ones wrote over it.
    EXPECT_FLOAT_EQ(sdk->getParameter(px::kParamSkinWidth), 1.125f);
    // New bodies take the defaults: sleep speeds are the roots of the squares.
    sdk->setParameter(px::kParamDefaultSleepLinVelSquared, 0.25f);
    sdk->setParameter(px::kParamMaxAngularVelocity, 3.0f);
    px::Actor* body = Body(px::Vec3());
    EXPECT_FLOAT_EQ(body->getSleepLinearVelocity(), 0.5f);
    EXPECT_FLOAT_EQ(body->getMaxAngularVelocity(), 3.0f);
}

TEST_F(PhysicsSDK, DescriptionsWithValuesThatAreNotFiniteAreRefused) {
    px::BodyDesc body;
    body.mass = 1.0f;
    // Everything else in the description is valid, so each refusal below has one cause. That is
    // also why each bad value is put back before the next is tried.
    body.massSpaceInertia = px::Vec3(1, 1, 1);
    px::ActorDesc actor;
    actor.body = &body;
    actor.globalPose.p.y = INFINITY;
    EXPECT_EQ(scene->createActor(actor), nullptr);
    actor.globalPose.p.y = 0.0f;
    // The actor description holds a pointer to the body, so this change reaches the next
    // createActor without assigning the body again.
    body.linearVelocity.x = NAN;
    EXPECT_EQ(scene->createActor(actor), nullptr);
    body.linearVelocity.x = 0.0f;
    px::BoxShapeDesc box;
    box.dimensions = px::Vec3(1, NAN, 1);
    actor.shapes.push_back(&box);
    EXPECT_EQ(scene->createActor(actor), nullptr);
    px::MaterialDesc material;
    material.restitution = NAN;
    EXPECT_EQ(scene->createMaterial(material), nullptr);
    // One report for each refusal: three actors and one material. The count is read before the
    // setters below are given their bad values.
    EXPECT_EQ(errors.errors.size(), 4u);
    EXPECT_EQ(scene->getNbActors(), 0u);

    // A body whose velocity a caller tries to spoil keeps the old one.
    px::Actor* good = Body(px::Vec3());
    good->setLinearVelocity(px::Vec3(1, 0, 0));
    // The setter's result is not looked at, so the refusal shows only in what is read back: the 1
    // set just before, not NaN.
    good->setLinearVelocity(px::Vec3(NAN, 0, 0));
    EXPECT_FLOAT_EQ(good->getLinearVelocity().x, 1.0f);
    good->setGlobalPose(px::Pose(px::Vec3(INFINITY, 0, 0), px::Quat()));
    EXPECT_FLOAT_EQ(good->getGlobalPosition().x, 0.0f);
}

TEST_F(PhysicsSDK, TheKitsMemoryComesFromTheSDKsAllocator) {
    // Taken once the fixture is up, so the comparison below counts only what the bodies, the floor
    // and the steps allocate.
    const int before = allocator.allocations;
    for (int i = 0; i < 10; ++i)
        Body(px::Vec3(float(i) * 2.0f, 5, 0));
    Floor();
    Step(5);
    EXPECT_GT(allocator.allocations, before + 10);
    // The bodies and the floor are still in the scene here, so the release has to give back their
    // blocks as well. The totals compared below include the fixture's own setup.
    sdk->release();
    // The pointer dangles after the release; null keeps later code from using it.
    sdk = nullptr;
    EXPECT_EQ(allocator.frees, allocator.allocations) << "every block went back";
}

// ---- Cooking ----

namespace {
const float kTetrahedron[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
// With the right-hand rule these faces point outwards. Face 0, 2, 1 spans y then x, so its normal
// is (0, 0, -1), away from the fourth corner.
const px::u32 kTetrahedronFaces[] = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};

// Outward: each face's normal points away from the centroid.
bool WoundOutwards(const px::Vec3* v, const px::u32* t, px::u32 count, bool outwards) {
    // The mean of all triangle corners, so a vertex counts once for each triangle using it. It
    // lies inside a closed convex mesh, which the test below depends on; a mesh with hollows could
    // fail it though wound correctly.
    px::Vec3 c;
    for (px::u32 i = 0; i < 3 * count; ++i) {
        c.x += v[t[i]].x / (3.0f * count);
        c.y += v[t[i]].y / (3.0f * count);
        c.z += v[t[i]].z / (3.0f * count);
    }
    for (px::u32 f = 0; f < count; ++f) {
        const px::Vec3 &a = v[t[3 * f]], &b = v[t[3 * f + 1]], &d = v[t[3 * f + 2]];
        const float ex = b.x - a.x, ey = b.y - a.y, ez = b.z - a.z;
        const float fx = d.x - a.x, fy = d.y - a.y, fz = d.z - a.z;
        const float nx = ey * fz - ez * fy, ny = ez * fx - ex * fz, nz = ex * fy - ey * fx;
        // Only the sign matters, so the normal stays unnormalised. For the tetrahedron's face 0,
        // 2, 1 the centroid is at z = 0.25 and s = -1 * (0 - 0.25) = 0.25, outwards.
        const float s = nx * (a.x - c.x) + ny * (a.y - c.y) + nz * (a.z - c.z);
        if ((s > 0) != outwards)
            return false;
    }
    return true;
}
} // namespace

TEST_F(Cooking, CookedMeshesRoundTripThroughAStreamWithAndWithoutFlip) {
    px::Cooking* cooking = px::GetCooking(px::kSDKVersion);
    ASSERT_TRUE(cooking->initCooking(nullptr, &errors));
    for (bool flip : {false, true}) {
        // A cube's eight corners (and its centre, which the hull drops).
        std::vector<float> points;
        // The three bits of i choose the signs of x, y and z: i = 5 gives (1, -1, 1).
        for (int i = 0; i < 8; ++i)
            points.insert(points.end(), {i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f});
        points.insert(points.end(), {0, 0, 0});
        px::ConvexMesh* hull =
            CookedHull(points.data(), 9, px::kConvexComputeConvex | (flip ? px::kConvexFlipNormals : 0));
        ASSERT_NE(hull, nullptr);
        EXPECT_EQ(hull->getVertexCount(), 8u);
        // Six square sides of two triangles each.
        EXPECT_EQ(hull->getTriangleCount(), 12u);
        EXPECT_TRUE(WoundOutwards(hull->getVertices(), hull->getTriangles(), 12, !flip)) << flip;

        px::TriangleMesh* triangles =
            CookedMesh(kTetrahedron, 4, kTetrahedronFaces, 4, flip ? px::kMeshFlipNormals : 0);
        ASSERT_NE(triangles, nullptr);
        ASSERT_EQ(triangles->getTriangleCount(), 4u);
        const px::u32* t = triangles->getTriangles();
        EXPECT_EQ(t[0], 0u);
        // Flipping swaps a face's second and third index and keeps the first: 0, 2, 1 becomes 0,
        // 1, 2.
        EXPECT_EQ(t[1], flip ? 1u : 2u);
        EXPECT_EQ(t[2], flip ? 2u : 1u);
        EXPECT_FLOAT_EQ(triangles->getVertices()[3].z, 1.0f);
        EXPECT_TRUE(WoundOutwards(triangles->getVertices(), t, 4, !flip));
        EXPECT_EQ(sdk->getNbConvexMeshes(), 1u);
        EXPECT_EQ(sdk->getNbTriangleMeshes(), 1u);
        sdk->releaseConvexMesh(*hull);
        // Both counts must be back at 0 before the next pass, which again expects exactly one mesh
        // of each sort.
        EXPECT_EQ(sdk->getNbConvexMeshes(), 0u);
        sdk->releaseTriangleMesh(*triangles);
        EXPECT_EQ(sdk->getNbTriangleMeshes(), 0u);
    }
    // A stream that is no cooked mesh, or one cut short, makes nothing.
    BytesStream junk;
    junk.storeDword(1234).storeDword(3).storeDword(1);
    EXPECT_EQ(sdk->createTriangleMesh(junk), nullptr);
    BytesStream cut;
    px::TriangleMeshDesc mesh;
    mesh.numVertices = 4;
    mesh.numTriangles = 4;
    // Three 4-byte values without padding, for the points and the index triples alike.
    mesh.pointStrideBytes = 12;
    mesh.triangleStrideBytes = 12;
    mesh.points = kTetrahedron;
    mesh.triangles = kTetrahedronFaces;
    // The whole mesh must cook first, so that the cut alone explains the refusal.
    ASSERT_TRUE(cooking->cookTriangleMesh(mesh, cut));
    cut.bytes.resize(8); // the triangle count reads 0
    EXPECT_EQ(sdk->createTriangleMesh(cut), nullptr);
    cooking->closeCooking();
}

TEST_F(Cooking, AMeshInUseIsNotReleased) {
    px::Cooking* cooking = px::GetCooking(px::kSDKVersion);
    ASSERT_TRUE(cooking->initCooking(nullptr, &errors));
    px::ConvexMesh* hull = CookedHull(kTetrahedron, 4);
    ASSERT_NE(hull, nullptr);
    px::ConvexShapeDesc shape;
    shape.meshData = hull;
    px::ActorDesc actor;
    actor.shapes.push_back(&shape);
    px::Actor* a = scene->createActor(actor);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(hull->getReferenceCount(), 1u);
    // Drops whatever came before, so the single error below belongs to the refused release.
    errors.errors.clear();
    sdk->releaseConvexMesh(*hull);
    EXPECT_EQ(errors.errors.size(), 1u);
    scene->releaseActor(*a);
    // The hull is read through its old pointer, which the refused release left valid. This has to
    // come before the next release, which destroys it and adds no second error.
    EXPECT_EQ(hull->getReferenceCount(), 0u);
    sdk->releaseConvexMesh(*hull);
    EXPECT_EQ(errors.errors.size(), 1u);
    cooking->closeCooking();
}
