// The NewDynamics family's collider, material, wheel and character controller rows: their places
// in the table, managed cases (KelvoTest.ColliderTests) over real components, the controller's
// managed hit object and its push request, and null or destroyed objects.
#include "BindingsEnvironment.h"
#include "PhysicsBindingsSupport.h"

#include "bindings/BindingRegistration.h"
#include "bindings/NewDynamicsColliderRecords.h"
#include "core/GameObject.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "physics/BoxCollider.h"
#include "physics/CapsuleCollider.h"
#include "physics/CharacterController.h"
#include "physics/MeshCollider.h"
#include "physics/PhysicMaterial.h"
#include "physics/PhysicsManager.h"
#include "physics/RaycastCollider.h"
#include "physics/Rigidbody.h"
#include "physics/SphereCollider.h"
#include "physics/WheelCollider.h"
#include "scripting/MonoUtility.h"
#include "settings/TimeManager.h"

#include <gtest/gtest.h>

#include <mono/metadata/object.h>

#include <sdk/px/Controller.h>
#include <sdk/px/Physics.h>

#include <string>
#include <vector>

using namespace bindingstest;
using namespace physicsbindingstest;

namespace {

// The vector is passed by value, so its storage holds the argument pointers until the managed call
// returns. A case method reports failures as text and an exception comes back prefixed "threw: ",
// so comparing the result with "" catches both.
std::string Cases(const char* method, std::vector<void*> arguments = {}) {
    return RunCasesOf("ColliderTests", method, arguments.data(), static_cast<int>(arguments.size()));
}

class NewDynamicsColliderTest : public PhysicsWorldTest {
protected:
    // With a unit-sized box the scale gives a slab of 20 by 1 by 20 whose top lies at -0.5 + 0.5 =
    // 0. Heights in the tests that use it can then be read directly as heights above the floor.
    BoxCollider& Floor() {
        Kelvo::GameObject& go = MakeObject(Vector3f(0, -0.5f, 0));
        go.GetComponent<Transform>().SetLocalScale(Vector3f(20, 1, 20));
        return Add<BoxCollider>(go);
    }
};
class NewDynamicsWheelColliderTest : public NewDynamicsColliderTest {};
class NewDynamicsPhysicMaterialTest : public NewDynamicsColliderTest {};
class NewDynamicsCharacterControllerTest : public NewDynamicsColliderTest {};

} // namespace

TEST_F(NewDynamicsColliderTest, EachClassRegistersItsRowsInTableOrder) {
    const BindingTable* table = gBindingTables[8];
    ASSERT_EQ(std::string(table->family), "NewDynamics");
    const struct {
        const char* prefix;
        int count;
    } classes[] = {{"KelvoEngine.ConstantForce::", 8},   {"KelvoEngine.Collider::", 10},
                   {"KelvoEngine.BoxCollider::", 4},     {"KelvoEngine.SphereCollider::", 4},
                   {"KelvoEngine.MeshCollider::", 6},    {"KelvoEngine.CapsuleCollider::", 8},
                   {"KelvoEngine.RaycastCollider::", 4}, {"KelvoEngine.WheelCollider::", 23},
                   {"KelvoEngine.RaycastHit::", 1},      {"KelvoEngine.PhysicMaterial::", 17},
                   {"KelvoEngine.CharacterController::", 17}};
    // Stays -1 when no row starts with the first prefix. The assertion after the loop then ends
    // the test before the index is used on the table.
    int at = -1;
    for (int i = 0; i < table->count; ++i)
        if (std::string(table->names[i]).rfind(classes[0].prefix, 0) == 0) {
            at = i;
            break;
        }
    ASSERT_GE(at, 0);
    // From the constant force on, class by class to the table's end.
    for (const auto& c : classes)
        for (int k = 0; k < c.count; ++k, ++at) {
            // The counts above add up to 102 rows. A table that ends early stops here, before a
            // name past its end is read.
            ASSERT_LT(at, table->count);
            // rfind with position 0 can match at the start of the name only, so this is a prefix
            // test. The "::" in the prefix keeps one class from matching another whose name merely
            // begins the same way.
            EXPECT_EQ(std::string(table->names[at]).rfind(c.prefix, 0), 0u) << at << " " << table->names[at];
        }
    EXPECT_EQ(at, table->count) << "the controller's rows end the table";
    // Counting 17 rows back from the end lands on the controller's first row, which pins the start
    // of the last group as well as its end.
    EXPECT_EQ(std::string(table->names[table->count - 17]), "KelvoEngine.CharacterController::SimpleMove");
}

TEST_F(NewDynamicsColliderTest, MaterialsBoundsAndTheCollidersOwnRay) {
    BoxCollider& box = Add<BoxCollider>(MakeObject(Vector3f(0, 0, 5)));
    EXPECT_EQ(Cases("ColliderCases", {Wrap(&box)}), "");
    EXPECT_EQ(box.GetShape()->getMaterial(), 0) << "without a material the scene's default";
    Kelvo::GameObject& inactive = MakeObject(Vector3f(7, 0, 0));
    BoxCollider& shapeless = Add<BoxCollider>(inactive);
    inactive.Deactivate();
    // The bounds cases are about a collider without a shape, so the test first makes sure that
    // deactivating the object has really left it without one.
    ASSERT_EQ(shapeless.GetShape(), nullptr);
    EXPECT_EQ(Cases("ShapelessBoundsCases", {Wrap(&shapeless)}), "");
}

TEST_F(NewDynamicsColliderTest, PrimitiveRowsReachTheirComponents) {
    BoxCollider& box = Add<BoxCollider>(MakeObject(Vector3f(0, 0, 0)));
    SphereCollider& sphere = Add<SphereCollider>(MakeObject(Vector3f(5, 0, 0)));
    CapsuleCollider& capsule = Add<CapsuleCollider>(MakeObject(Vector3f(10, 0, 0)));
    RaycastCollider& ray = Add<RaycastCollider>(MakeObject(Vector3f(15, 0, 0)));
    MeshCollider& mesh = Add<MeshCollider>(MakeObject(Vector3f(20, 0, 0)));
    EXPECT_EQ(Cases("PrimitiveCases", {Wrap(&box), Wrap(&sphere), Wrap(&capsule), Wrap(&ray), Wrap(&mesh)}), "");
    // The managed cases wrote these values through the bindings. Reading them from the components
    // and shapes shows that they reached the native side and not just a managed getter.
    EXPECT_EQ(box.GetSize(), Vector3f(2, 3, 4));
    // The shape keeps half sizes: the size (2, 3, 4) has y = 3, which gives 1.5 here.
    EXPECT_FLOAT_EQ(box.GetShape()->getDimensions().y, 1.5f);
    EXPECT_FLOAT_EQ(ray.GetShape()->getHeight(), 1.5f);
    EXPECT_EQ(capsule.GetDirection(), 2);
}

TEST_F(NewDynamicsWheelColliderTest, StoredValuesDrivingInputsAndTheGroundHit) {
    Kelvo::GameObject& parked = MakeObject(Vector3f(0, 0, 0));
    WheelCollider& shapeless = Add<WheelCollider>(parked);
    parked.Deactivate();
    Kelvo::GameObject& carried = MakeObject(Vector3f(0, 50, 0));
    Rigidbody& body = Add<Rigidbody>(carried);
    // This body hangs at height 50 and is still in the world during the 30 steps further down.
    // Without gravity it is not pulled down towards the floor and the second wheel.
    body.SetUseGravity(false);
    WheelCollider& live = Add<WheelCollider>(carried);
    EXPECT_EQ(Cases("WheelCases", {Wrap(&shapeless), Wrap(&live)}), "");
    EXPECT_FLOAT_EQ(live.GetSuspensionSpring().spring, 2000.0f);
    EXPECT_FLOAT_EQ(live.GetForwardFriction().stiffnessFactor, 5.0f);

    // A body on a wheel over the floor.
    BoxCollider& floor = Floor();
    Kelvo::GameObject& cart = MakeObject(Vector3f(30, 0, 0));
    (void)cart;
    Kelvo::GameObject& rolling = MakeObject(Vector3f(3, 0.5f, 0));
    Rigidbody& wheelBody = Add<Rigidbody>(rolling);
    // The body stands on a single wheel, so contact forces could tip it over. With its rotation
    // frozen the wheel keeps its direction towards the floor.
    wheelBody.SetFreezeRotation(true);
    WheelCollider& wheel = Add<WheelCollider>(rolling);
    wheel.SetRadius(0.3f);
    // Radius and suspension travel reach 0.3 + 0.2 = 0.5 below the wheel, which is just the height
    // it starts at over the floor's top.
    wheel.SetSuspensionDistance(0.2f);
    JointSpring spring;
    spring.spring = 200.0f;
    spring.damper = 20.0f;
    wheel.SetSuspensionSpring(spring);
    // A ground hit is a product of the simulation, so the world has to step before the script can
    // ask for one. The steps also give the spring and damper time to settle.
    Steps(30);
    EXPECT_EQ(Cases("GroundHitCases", {Wrap(&wheel), Wrap(&floor)}), "");
}

TEST_F(NewDynamicsPhysicMaterialTest, AScriptMaterialHasTheResetValuesAndItsName) {
    EXPECT_EQ(Cases("MaterialCases"), "");
}

TEST_F(NewDynamicsCharacterControllerTest, MoveFlagsAndSettings) {
    Floor();
    CharacterController& cc = Add<CharacterController>(MakeObject(Vector3f(0, 1.1f, 0)));
    clock = 0.02;
    time->SetTime(clock);
    EXPECT_EQ(Cases("ControllerCases", {Wrap(&cc)}), "");
    EXPECT_FLOAT_EQ(cc.GetRadius(), 0.4f);
    EXPECT_FLOAT_EQ(cc.GetSlopeLimit(), 45.0f);
    ASSERT_NE(cc.GetController(), nullptr);
    // The controller keeps the slope limit as a cosine while the component keeps degrees: cos(45)
    // is about 0.7071. The controller is fetched after the managed cases because the message says
    // it is made again when the slope changes.
    EXPECT_NEAR(cc.GetController()->getSlopeLimit(), 0.7071f, 1e-4f) << "made again with the slope";
}

TEST_F(NewDynamicsCharacterControllerTest, TheHitObjectIsFilledInFieldOrderAndCarriesThePushRequest) {
    BoxCollider& box = Add<BoxCollider>(MakeObject(Vector3f(0, 0, 0)));
    CharacterController& cc = Add<CharacterController>(MakeObject(Vector3f(5, 1, 0)));
    // The conversion is reached through a function pointer, so the test makes sure it has been set
    // before calling through it.
    ASSERT_NE(gControllerHitToMono, nullptr);
    ControllerHitData data;
    data.controller = &cc;
    data.collider = &box;
    data.point = Vector3f(1, 2, 3);
    data.normal = Vector3f(0, 1, 0);
    data.moveDirection = Vector3f(1, 0, 0);
    data.moveLength = 0.25f;
    MonoObject* hit = static_cast<MonoObject*>(gControllerHitToMono(data));
    ASSERT_NE(hit, nullptr);
    // The managed fields start right after the object header, so the native struct is laid over
    // that address. Its field order has to match the managed class. It is a reference into the
    // live object, which is why the last check below sees what the script wrote.
    const MonoControllerColliderHitFields& fields =
        *reinterpret_cast<const MonoControllerColliderHitFields*>(reinterpret_cast<char*>(hit) + sizeof(MonoObject));
    EXPECT_EQ(fields.controller, Wrap(&cc));
    EXPECT_EQ(fields.collider, Wrap(&box));
    EXPECT_EQ(fields.push, 0);
    // Asked before the script has run, this shows that a new hit carries no push request. The same
    // call after HitCases must give true.
    EXPECT_FALSE(gControllerHitPushRequest(hit));
    EXPECT_EQ(Cases("HitCases", {hit, Wrap(&cc), Wrap(&box)}), "");
    EXPECT_TRUE(gControllerHitPushRequest(hit)) << "the script's request";
    EXPECT_EQ(fields.push, 1);
}

TEST_F(NewDynamicsColliderTest, ANullOrDestroyedThisRaisesInEveryInstanceRow) {
    bool destroyed = false;
    // Nine nulls stand for the nine objects in the order of the list below, and the flag comes
    // tenth. The flag is a managed value argument, so its address is passed.
    std::vector<void*> nulls(9, nullptr);
    nulls.push_back(&destroyed);
    EXPECT_EQ(Cases("DeadCases", nulls), "");

    Kelvo::GameObject& go = MakeObject(Vector3f(0, 0, 0));
    // Slot 7 is left null to keep the argument order: the material is not a component and cannot
    // be added to the game object, so it is made separately and put in afterwards.
    std::vector<Object*> made = {&Add<BoxCollider>(go),        &Add<BoxCollider>(go),     &Add<SphereCollider>(go),
                                 &Add<MeshCollider>(go),       &Add<CapsuleCollider>(go), &Add<RaycastCollider>(go),
                                 &Add<WheelCollider>(go),      nullptr,                   &Add<CharacterController>(go)};
    PhysicMaterial* material = static_cast<PhysicMaterial*>(Object::Produce(PhysicMaterial::GetClassIDStatic()));
    material->Reset();
    made[7] = material;
    // The wrappers have to be taken while the native objects are alive, since the second run needs
    // managed objects whose native side has gone.
    std::vector<void*> wrappers;
    for (Object* o : made)
        wrappers.push_back(Wrap(o));
    for (Object* o : made) {
        // Components leave the game object before they are destroyed, so it keeps no pointer to
        // them. The cast gives null for the material, which is just destroyed.
        if (Kelvo::Component* c = dynamic_cast<Kelvo::Component*>(o))
            go.RemoveComponent(*c);
        DestroyObject(o);
    }
    destroyed = true;
    wrappers.push_back(&destroyed);
    EXPECT_EQ(Cases("DeadCases", wrappers), "");
}
