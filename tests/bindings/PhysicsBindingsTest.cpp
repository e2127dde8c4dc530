// The NewDynamics family's rows: their names in table order, managed cases
// (KelvoTest.PhysicsTests) on a small world of real colliders, a gravity set by a script moving
// a body, the managed Collision the collision messages carry to each side, and the rigid body's
// and constant force's rows over their components.
#include "BindingsEnvironment.h"
#include "PhysicsBindingsSupport.h"

#include "bindings/BindingRegistration.h"
#include "bindings/NewDynamicsRecords.h"
#include "core/GameObject.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "mesh/Mesh.h"
#include "physics/BoxCollider.h"
#include "physics/ConstantForce.h"
#include "physics/Collision.h"
#include "physics/MeshCollider.h"
#include "physics/PhysicsManager.h"
#include "physics/Rigidbody.h"
#include "settings/TimeManager.h"
#include "scripting/MonoBehaviour.h"
#include "scripting/MonoManager.h"
#include "scripting/MonoUtility.h"

#include <gtest/gtest.h>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <string>
#include <utility>
#include <vector>

using namespace bindingstest;
using namespace physicsbindingstest;

namespace {

// Tests physics bindings from two sides: a managed case, called by name, drives a component
// through the table and returns its failures as text, and native getters then read the same
// component. The fixtures build on each other: the base makes the managers and steps time, the
// next keeps meshes for mesh colliders, and the last makes bodies free of gravity. Where native
// checks follow a case, they depend on the values that case left behind, so the two have to change
// together.
const char kCases[] = "PhysicsTests";

std::string Cases(const char* method, std::vector<void*> arguments = {}) {
    return CasesOf(kCases, method, std::move(arguments));
}

class NewDynamicsPhysicsTest : public PhysicsWorldTest {
protected:
    void TearDown() override {
        // Game objects go first because their mesh colliders share the meshes destroyed next. The
        // base TearDown calls DestroyGameObjects again, finds the list empty, and goes on to the
        // managers.
        DestroyGameObjects();
        for (Mesh* m : meshes)
            DestroyObject(m);
        PhysicsWorldTest::TearDown();
    }
    // A 10 x 10 floor at y = 0 of two triangles, (0, 2, 1) and (1, 2, 3).
    MeshCollider& Floor() {
        Mesh* mesh = new Mesh();
        meshes.push_back(mesh);
        // Flat in mesh space; the object below stands at y = -10, so in the world the floor lies
        // at y = -10.
        const Vector3f v[4] = {{-5, 0, -5}, {5, 0, -5}, {-5, 0, 5}, {5, 0, 5}};
        // One linear map covers both triangles: u = 0.5 + x / 20 and v = 0.75 + z / 20. At x = 1,
        // z = 2 the interpolated coordinate is (0.55, 0.85), whichever triangle is hit.
        const Vector2f uv[4] = {{0.25f, 0.5f}, {0.75f, 0.5f}, {0.25f, 1.0f}, {0.75f, 1.0f}};
        const UInt32 indices[6] = {0, 2, 1, 1, 2, 3};
        EXPECT_TRUE(mesh->SetVertices(v, 4));
        EXPECT_TRUE(mesh->SetUV(uv, 4));
        EXPECT_TRUE(mesh->SetTriangles(indices, 6, 0, false));
        MeshCollider& collider = Add<MeshCollider>(MakeObject(Vector3f(0, -10, 0)));
        collider.SetSharedMesh(mesh);
        return collider;
    }

    std::vector<Mesh*> meshes;
};

TEST_F(NewDynamicsPhysicsTest, TheWorldRowsSitAtTheirPlacesInTheTable) {
    const BindingTable* table = nullptr;
    for (int i = 0; i < kBindingFamilyCount; ++i)
        if (gBindingTables[i] && std::string(gBindingTables[i]->family) == "NewDynamics")
            table = gBindingTables[i];
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table, gBindingTables[8]) << "the ninth family";
    EXPECT_EQ(table->calls, 281);
    EXPECT_TRUE(table->complete);
    ASSERT_GE(table->count, 24);
    const char* const first[] = {"get_gravity", "set_gravity", "get_minPenetrationForPenalty",
                                 "set_minPenetrationForPenalty", "get_bounceThreshold", "set_bounceThreshold",
                                 "get_sleepVelocity", "set_sleepVelocity", "get_sleepAngularVelocity",
                                 "set_sleepAngularVelocity", "get_maxAngularVelocity", "set_maxAngularVelocity",
                                 "get_solverIterationCount", "set_solverIterationCount", "get_penetrationPenaltyForce",
                                 "set_penetrationPenaltyForce", "Internal_Raycast", "Internal_RaycastTest",
                                 "RaycastAll", "OverlapSphere", "CheckSphere", "CheckCapsule", "IgnoreCollision"};
    for (int i = 0; i < 23; ++i)
        EXPECT_EQ(table->names[i], std::string("KelvoEngine.Physics::") + first[i]) << i;
    // The position is left open here, only the number of rows counts: each match adds 1, so a
    // missing row gives 0 and a doubled one 2.
    int texCoord = 0;
    for (int i = 0; i < table->count; ++i)
        texCoord += std::string(table->names[i]) == "KelvoEngine.RaycastHit::CalculateRaycastTexCoord";
    EXPECT_EQ(texCoord, 1);
}

TEST_F(NewDynamicsPhysicsTest, SettingsReadBackAndAScriptsGravityMovesABody) {
    EXPECT_EQ(Cases("SettingsCases"), "");
    EXPECT_EQ(physics->GetGravity().y, -20.0f) << "the manager holds the script's gravity";
    Rigidbody& body = Add<Rigidbody>(MakeObject(Vector3f(0, 50, 0)));
    Step();
    // Whatever the number of fixed steps the frame ran, the velocity gained is the gravity's.
    const Vector3f v = body.GetVelocity();
    // Guards the divisions below: a frame that held no fixed step would leave the velocity at 0.
    ASSERT_LT(v.y, -0.1f);
    // The velocity is the gravity times the elapsed time, and the time cancels in a ratio. The
    // expected ratios fit a gravity of (1, -20, 2): 1 / -20 = -0.05 here and 2 / -20 = -0.1 for z.
    EXPECT_NEAR(v.x / v.y, -1.0f / 20.0f, 1e-4f);
    EXPECT_NEAR(v.z / v.y, -2.0f / 20.0f, 1e-4f);
}

TEST_F(NewDynamicsPhysicsTest, QueriesGiveManagedRecordsAndColliders) {
    BoxCollider& box = Add<BoxCollider>(MakeObject(Vector3f(0, 0, 5)));
    EXPECT_EQ(Cases("QueryCases", {Wrap(&box)}), "");
}

TEST_F(NewDynamicsPhysicsTest, IgnoreCollisionRaisesForANullCollider) {
    BoxCollider& box = Add<BoxCollider>(MakeObject(Vector3f(0, 0, 5)));
    EXPECT_EQ(Cases("IgnoreCases", {Wrap(&box)}), "");
}

// Three colliders cover three ways a texture coordinate can be asked for: a mesh with UVs, a shape
// that is no mesh, and a mesh collider whose mesh is null.
TEST_F(NewDynamicsPhysicsTest, TexCoordInterpolatesTheTrianglesUVs) {
    MeshCollider& floor = Floor();
    BoxCollider& box = Add<BoxCollider>(MakeObject(Vector3f(0, 0, 5)));
    MeshCollider& meshless = Add<MeshCollider>(MakeObject(Vector3f(20, 0, 0)));
    ASSERT_EQ(static_cast<Mesh*>(meshless.GetSharedMesh()), nullptr);
    EXPECT_EQ(Cases("TexCoordCases", {Wrap(&floor), Wrap(&box), Wrap(&meshless)}), "");
}

// One contact pair delivered to both sides: opposite normals and relative velocities, swapped
// this/other colliders, and each side hears of the other side's body and collider.
TEST_F(NewDynamicsPhysicsTest, TheTwoDeliveriesOfACollisionMirrorEachOther) {
    ASSERT_EQ(gContactMessageConverter, &ConvertContactToMono) << "installed at static initialisation";
    Kelvo::GameObject& a = MakeObject(Vector3f(0, 2, 0));
    Rigidbody& bodyA = Add<Rigidbody>(a);
    BoxCollider& colliderA = Add<BoxCollider>(a);
    BoxCollider& colliderB = Add<BoxCollider>(MakeObject(Vector3f(0, 0, 0)));
    Collision pair{};
    pair.rigidbodyA = &bodyA;
    pair.rigidbodyB = nullptr; // a static actor
    pair.colliderA = &colliderA;
    pair.colliderB = &colliderB;
    pair.relativeVelocity = Vector3f(0, -3, 1);
    pair.contacts.push_back({&colliderA, &colliderB, Vector3f(0.5f, 1, 0), Vector3f(0, 1, 0)});
    pair.contacts.push_back({&colliderA, &colliderB, Vector3f(-0.5f, 1, 0), Vector3f(0, 0, 1)});

    // With flipped false the delivery is to A, which hears of B: no body, since B is static, and
    // collider B. With flipped true it is to B, which hears of A's body and collider.
    const struct {
        bool flipped;
        Object* body;
        Object* collider;
        // Applies to the velocity only. Unflipped, (0, -3, 1) arrives as (0, 3, -1); flipped, it
        // arrives unchanged. Contact normals go the other way round: kept when unflipped, negated
        // when flipped.
        float sign;
        Object* thisCollider;
        Object* otherCollider;
    } sides[] = {
        {false, nullptr, &colliderB, -1.0f, &colliderA, &colliderB},
        {true, &bodyA, &colliderA, 1.0f, &colliderB, &colliderA},
    };
    for (const auto& side : sides) {
        pair.flipped = side.flipped;
        MonoObject* managed = gContactMessageConverter(&pair);
        ASSERT_NE(managed, nullptr);
        EXPECT_EQ(mono_object_get_class(managed), Manager().GetCommonClasses().collision);
        // A managed object's fields start right after its MonoObject header, so the native struct
        // is laid over that memory. Its fields have to match the managed class in order and size,
        // or the reads below take the wrong bytes.
        const MonoCollisionFields& fields =
            *reinterpret_cast<const MonoCollisionFields*>(reinterpret_cast<const char*>(managed) + sizeof(MonoObject));
        // Wrappers are compared by address, which holds only while Wrap gives the same managed
        // object for a component as the converter stored.
        EXPECT_EQ(fields.rigidbody, Wrap(side.body)) << side.flipped;
        EXPECT_EQ(fields.collider, Wrap(side.collider)) << side.flipped;
        EXPECT_EQ(fields.relativeVelocity.y, -3.0f * side.sign) << side.flipped;
        EXPECT_EQ(fields.relativeVelocity.z, 1.0f * side.sign) << side.flipped;
        ASSERT_NE(fields.contacts, nullptr);
        ASSERT_EQ(mono_array_length(fields.contacts), 2u);
        for (int i = 0; i < 2; ++i) {
            const MonoContactPoint& c = mono_array_get(fields.contacts, MonoContactPoint, i);
            EXPECT_EQ(c.point, pair.contacts[i].point) << i;
            EXPECT_EQ(c.normal, pair.contacts[i].normal * (side.flipped ? -1.0f : 1.0f)) << i;
            EXPECT_EQ(c.thisCollider, Wrap(side.thisCollider)) << i;
            EXPECT_EQ(c.otherCollider, Wrap(side.otherCollider)) << i;
        }
    }
    EXPECT_EQ(gContactMessageConverter(nullptr), nullptr);
}

bool Dirty(const Object& o) { return ((o.GetFlagWord() >> 30) & 1) != 0; }

class NewDynamicsRigidbodyTest : public NewDynamicsPhysicsTest {
protected:
    Rigidbody& Body(const Vector3f& at) {
        Kelvo::GameObject& go = MakeObject(at);
        Add<BoxCollider>(go);
        Rigidbody& body = Add<Rigidbody>(go);
        // Without gravity, a step changes the velocity only by what a test applies, so results can
        // be traced to its forces.
        body.SetUseGravity(false);
        return body;
    }
};

TEST_F(NewDynamicsRigidbodyTest, TheRowsSitAtTheirPlaces) {
    const BindingTable* table = gBindingTables[8];
    ASSERT_GE(table->count, 88);
    int rigidbody = 0, constantForce = 0;
    for (int i = 0; i < table->count; ++i) {
        const std::string name = table->names[i];
        if (name.rfind("KelvoEngine.Rigidbody::", 0) == 0) {
            // The running count doubles as the expected offset, so the rows have to be contiguous
            // and start at 23: 56 of them fill 23 to 78. The same scheme puts 8 constant force
            // rows at 179 to 186.
            EXPECT_EQ(i, 23 + rigidbody) << name;
            ++rigidbody;
        }
        if (name.rfind("KelvoEngine.ConstantForce::", 0) == 0) {
            EXPECT_EQ(i, 179 + constantForce) << name << ": after the joints'";
            ++constantForce;
        }
    }
    EXPECT_EQ(rigidbody, 56);
    EXPECT_EQ(constantForce, 8);
    EXPECT_EQ(table->names[23], std::string("KelvoEngine.Rigidbody::get_velocity"));
    EXPECT_EQ(table->names[78], std::string("KelvoEngine.Rigidbody::set_maxAngularVelocity"));
}

TEST_F(NewDynamicsRigidbodyTest, PropertiesReachTheComponent) {
    Rigidbody& body = Body(Vector3f(0, 5, 0));
    // The case leaves its values on the body; the native checks below expect exactly those, such
    // as y = 6 for a body made at y = 5.
    EXPECT_EQ(Cases("RigidbodyPropertyCases", {Wrap(&body)}), "");
    // Read back through the component itself.
    EXPECT_EQ(body.GetVelocity(), Vector3f(1, 2, 3));
    EXPECT_FLOAT_EQ(body.GetMass(), 4.0f);
    EXPECT_FLOAT_EQ(body.GetDrag(), 0.25f);
    EXPECT_FALSE(body.GetUseGravity());
    EXPECT_EQ(body.GetSolverIterationCount(), 9);
    EXPECT_EQ(body.GetInterpolation(), 1);
    EXPECT_NEAR(body.GetPosition().y, 6.0f, 1e-5f);
}

TEST_F(NewDynamicsRigidbodyTest, AForceThroughTheBindingIsTheComponentsOwn) {
    Rigidbody& scripted = Body(Vector3f(0, 5, 0));
    // A twin ten units away takes its forces natively, so the expected motion is computed by the
    // engine and not written down as numbers.
    Rigidbody& native = Body(Vector3f(10, 5, 0));
    EXPECT_EQ(Cases("RigidbodyMethodCases", {Wrap(&scripted)}), "");
    native.AddForce(Vector3f(0, 10, 0), 2);
    native.AddRelativeForce(Vector3f(1, 0, 0), 2);
    native.AddTorque(Vector3f(0, 1, 0), 2);
    Step();
    // Rules out an empty match: two bodies that never moved would pass the comparisons below.
    EXPECT_GT(scripted.GetVelocity().y, 1.0f);
    EXPECT_NEAR(scripted.GetVelocity().y, native.GetVelocity().y, 1e-4f);
    EXPECT_NEAR(scripted.GetVelocity().x, native.GetVelocity().x, 1e-4f);
    EXPECT_NEAR(scripted.GetAngularVelocity().y, native.GetAngularVelocity().y, 1e-4f);
}

// A static method of PhysicsTests answering a value; null when it threw.
MonoObject* Answer(const char* method, std::vector<void*> arguments) {
    return InvokeOf(kCases, method, std::move(arguments));
}

TEST_F(NewDynamicsRigidbodyTest, ClosestPointOnBoundsGivesOnlyThePoint) {
    Rigidbody& body = Body(Vector3f(0, 5, 0));
    Vector3f expected;
    float sqrDistance = 0.0f;
    body.ClosestPointOnBounds(Vector3f(0, 100, 0), expected, sqrDistance);
    ASSERT_GT(sqrDistance, 0.0f) << "the distance the row drops";
    Vector3f position(0, 100, 0);
    // The body goes in as its wrapper, while the vector, a value type, goes in as a pointer to its
    // data; the answer comes back boxed.
    MonoObject* point = Answer("ClosestPoint", {Wrap(&body), &position});
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(*static_cast<Vector3f*>(mono_object_unbox(point)), expected);
}

TEST_F(NewDynamicsRigidbodyTest, GetInterpolationReadsTheStoredByte) {
    Rigidbody& body = Body(Vector3f(0, 5, 0));
    body.SetInterpolation(7); // a byte outside the three modes, as a damaged file could give
    MonoObject* result = Answer("Interpolation", {Wrap(&body)});
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(*static_cast<int*>(mono_object_unbox(result)), 7);
}

TEST_F(NewDynamicsRigidbodyTest, ANullOrDestroyedThisRaises) {
    EXPECT_EQ(Cases("DeadRigidbodyCases", {nullptr}), "");
    Rigidbody& body = Body(Vector3f(0, 5, 0));
    // Taken while the body lives: the managed object outlasts the native one, which is the state
    // the case needs.
    MonoObject* wrapper = Wrap(&body);
    Kelvo::GameObject& go = body.GetGameObject();
    // The game object stays in the fixture's list and is destroyed in TearDown, so the body is
    // detached first and not left there as a dangling component.
    go.RemoveComponent(body);
    DestroyObject(&body);
    EXPECT_EQ(Cases("DeadRigidbodyCases", {wrapper}), "");
}

TEST_F(NewDynamicsRigidbodyTest, ConstantForceSettersStoreWithoutADirtyMark) {
    Kelvo::GameObject& go = MakeObject(Vector3f(0, 0, 0));
    ConstantForce& force = Add<ConstantForce>(go);
    // Clears any mark left from making the component, so that one found after the case could only
    // come from what the case did.
    force.SetPersistentMarks(false);
    ASSERT_FALSE(Dirty(force));
    EXPECT_EQ(Cases("ConstantForceCases", {Wrap(&force)}), "");
    EXPECT_EQ(force.GetForce(), Vector3f(0, 10, 0));
    EXPECT_EQ(force.GetRelativeForce(), Vector3f(1, 0, 0));
    EXPECT_EQ(force.GetTorque(), Vector3f(0, 1, 0));
    EXPECT_EQ(force.GetRelativeTorque(), Vector3f(0, 0, 2));
    EXPECT_FALSE(Dirty(force)) << "the setters mark nothing";

    MonoObject* wrapper = Wrap(&force);
    go.RemoveComponent(force);
    DestroyObject(&force);
    EXPECT_EQ(Cases("DeadConstantForceCases", {wrapper}), "");
    EXPECT_EQ(Cases("DeadConstantForceCases", {nullptr}), "");
}

} // namespace
