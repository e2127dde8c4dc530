// The wheel collider: library values from the stored fields and the scale, the driving inputs
// kept in the shape, wake-ups, the stored form without collider fields, the reset values, and
// a box body on four wheels that settles, drives, brakes and reports its ground hits.
#include "PhysicsFixture.h"

#include "core/math/Matrix4x4.h"
#include "physics/BoxCollider.h"
#include "physics/PhysicMaterial.h"
#include "physics/PhysicsConversions.h"
#include "physics/WheelCollider.h"
#include "serialize/TransferUtility.h"
#include "support/StoredObject.h"

#include <sdk/px/Physics.h>
#include <sdk/px/Wheel.h>

#include <cmath>
#include <functional>

namespace {
// Checks the wheel collider from single values up to a moving cart. The first tests compare stored
// properties with the library wheel, including unit changes and the Y scale, and show which values
// live only in the shape and vanish when it is made again. For the later ones the fixture builds a
// floor and a cart and keeps pointers to the floor's collider and the wheels, which the tests
// steer, drive and question. Contacts come from simulated steps, so Steps runs before a wheel is
// expected to report the ground.
constexpr float kPi = 3.14159265358979f;

// Looks at direct children only; a name nested deeper is not found.
bool HasField(const TypeTree& tree, const std::string& name) {
    for (const TypeTree& child : tree.m_Children)
        if (child.m_Name == name)
            return true;
    return false;
}

void ExpectCurve(const WheelFrictionCurve& c, float a, float b, float d, float e, float f) {
    EXPECT_FLOAT_EQ(c.extremumSlip, a);
    EXPECT_FLOAT_EQ(c.extremumValue, b);
    EXPECT_FLOAT_EQ(c.asymptoteSlip, d);
    EXPECT_FLOAT_EQ(c.asymptoteValue, e);
    EXPECT_FLOAT_EQ(c.stiffnessFactor, f);
}
} // namespace

class WheelColliderTest : public PhysicsTest {
protected:
    // Frame is given absolute time, so the clock has to keep growing over all calls in one test.
    void Steps(int n) {
        for (int i = 0; i < n; ++i) {
            clock += 0.02;
            Frame(clock);
        }
    }
    // The top lies at y = 0, as a box of height 1 is centred at -0.5. The collider is remembered
    // so that a ground hit can be compared with it.
    Kelvo::GameObject& Floor() {
        Kelvo::GameObject& floor = MakeObject(Vector3f(0, -0.5f, 0));
        floor.GetComponent<Transform>().SetLocalScale(Vector3f(20, 1, 20));
        floorCollider = &AddCollider<BoxCollider>(floor);
        return floor;
    }
    // With these values a wheel reaches 0.3 + 0.2 = 0.5 below its centre when the suspension is
    // fully out.
    WheelCollider& AddWheel(Kelvo::GameObject& go) {
        WheelCollider& wheel = AddCollider<WheelCollider>(go);
        wheel.SetRadius(0.3f);
        wheel.SetSuspensionDistance(0.2f);
        JointSpring spring;
        spring.spring = 2000.0f;
        spring.damper = 100.0f;
        wheel.SetSuspensionSpring(spring);
        return wheel;
    }
    // A box body of mass 10 with four wheel children at its lower corners.
    Rigidbody& Cart(const Vector3f& position) {
        Rigidbody& body = MakeBody(position);
        body.SetMass(10.0f);
        BoxCollider& box = AddCollider<BoxCollider>(body.GetGameObject());
        box.SetSize(Vector3f(1.2f, 0.4f, 2.0f));
        // Wheels 0 and 1 are at the front, towards +Z, and 2 and 3 at the back; the tests steer
        // the first pair and drive the second by these indices.
        const float corners[4][2] = {{-0.6f, 0.7f}, {0.6f, 0.7f}, {-0.6f, -0.7f}, {0.6f, -0.7f}};
        for (int i = 0; i < 4; ++i) {
            Kelvo::GameObject& child = MakeObject(Vector3f(0, 0, 0), &TransformOf(body));
            // Placed relative to the body, so the corners hold wherever the cart stands; -0.2 is
            // the underside of the 0.4 high box.
            child.GetComponent<Transform>().SetLocalPosition(Vector3f(corners[i][0], -0.2f, corners[i][1]));
            wheels[i] = &AddWheel(child);
        }
        return body;
    }

    double clock = 0.0;
    BoxCollider* floorCollider = nullptr;
    // Filled by Cart and not owned here; null in a test that builds no cart.
    WheelCollider* wheels[4] = {};
};

TEST_F(WheelColliderTest, ConstructorCurvesAndResetValues) {
    // Made without a game object, so it has no shape, and its curves are still the constructor's
    // until Reset replaces them.
    WheelCollider* loose = new WheelCollider();
    ExpectCurve(loose->GetForwardFriction(), 1, 0.02f, 2, 0.01f, 1000000);
    ExpectCurve(loose->GetSidewaysFriction(), 1, 0.02f, 2, 0.01f, 1000000);
    loose->Reset();
    EXPECT_FLOAT_EQ(loose->GetSuspensionSpring().spring, 1.0f);
    EXPECT_FLOAT_EQ(loose->GetSuspensionSpring().damper, 0.0f);
    EXPECT_FLOAT_EQ(loose->GetSuspensionSpring().targetPosition, 0.0f);
    EXPECT_FLOAT_EQ(loose->GetMass(), 1.0f);
    EXPECT_FLOAT_EQ(loose->GetRadius(), 1.0f);
    EXPECT_FLOAT_EQ(loose->GetSuspensionDistance(), 0.1f);
    ExpectCurve(loose->GetForwardFriction(), 1, 20000, 2, 10000, 1);
    ExpectCurve(loose->GetSidewaysFriction(), 1, 20000, 2, 10000, 1);
    // Without a shape the driving inputs are lost and read 0.
    loose->SetMotorTorque(100.0f);
    loose->SetSteerAngle(30.0f);
    EXPECT_EQ(loose->GetMotorTorque(), 0.0f);
    EXPECT_EQ(loose->GetSteerAngle(), 0.0f);
    EXPECT_FALSE(loose->IsGrounded());
    EXPECT_EQ(loose->GetRpm(), 0.0f);
    WheelHit hit;
    EXPECT_FALSE(loose->GetGroundHit(hit));
    DestroyObject(loose);
}

TEST_F(WheelColliderTest, LibraryValuesOfALiveWheel) {
    Rigidbody& body = MakeBody(Vector3f(0, 5, 0));
    Kelvo::GameObject& child = MakeObject(Vector3f(0, 5, 0), &TransformOf(body));
    child.GetComponent<Transform>().SetLocalScale(Vector3f(3, 2, 3));
    WheelCollider& wheel = AddCollider<WheelCollider>(child);
    wheel.SetRadius(0.5f);
    wheel.SetSuspensionDistance(0.25f);
    // Good only until Create makes the shape again; the checks after that ask the wheel for its
    // shape anew.
    px::WheelShape* kit = wheel.GetWheelShape();
    ASSERT_NE(kit, nullptr);
    EXPECT_FLOAT_EQ(kit->getRadius(), 1.0f); // only the Y scale counts
    EXPECT_FLOAT_EQ(kit->getSuspensionTravel(), 0.5f);
    EXPECT_EQ(kit->getWheelFlags(), 6u);
    EXPECT_EQ(wheel.GetShape()->getMaterial(), 2);
    // A mass of 0 is raised to 0.00001, since the library holds the inverse: 1 / 0.00001 = 100000,
    // where 0 would have none.
    wheel.SetMass(0.0f);
    EXPECT_FLOAT_EQ(wheel.GetMass(), 0.00001f);
    EXPECT_FLOAT_EQ(kit->getInverseWheelMass(), 100000.0f);
    wheel.SetSteerAngle(30.0f);
    EXPECT_NEAR(wheel.GetSteerAngle(), 30.0f, 1e-4f);
    // Degrees in the component, radians in the library: 30 * pi / 180 = pi / 6.
    EXPECT_NEAR(kit->getSteerAngle(), kPi / 6.0f, 1e-6f);
    JointSpring spring;
    spring.spring = 5;
    spring.damper = 6;
    spring.targetPosition = 0.5f; // a position: no conversion
    wheel.SetSuspensionSpring(spring);
    EXPECT_FLOAT_EQ(kit->getSuspension().targetValue, 0.5f);
    // The axle speed is in radians a second: 2 pi is one turn a second, so 60 a minute.
    kit->setAxleSpeed(2.0f * kPi);
    EXPECT_NEAR(wheel.GetRpm(), 60.0f, 1e-4f);
    wheel.SetMotorTorque(7.0f);
    wheel.SetBrakeTorque(8.0f);
    EXPECT_FLOAT_EQ(wheel.GetMotorTorque(), 7.0f);
    EXPECT_FLOAT_EQ(wheel.GetBrakeTorque(), 8.0f);

    // A material replaces index 2 until the shape is made again, which also forgets the inputs.
    PhysicMaterial* material = static_cast<PhysicMaterial*>(Object::Produce(PhysicMaterial::GetClassIDStatic()));
    material->Reset();
    wheel.SetMaterial(PPtr<PhysicMaterial>(material));
    EXPECT_EQ(wheel.GetShape()->getMaterial(), material->GetMaterialIndex());
    wheel.SetIsTrigger(true);
    EXPECT_EQ(wheel.GetShape()->getFlags() & px::kTriggerEnable, 0u) << "the library wheel is never a trigger";
    // The torques and the steering angle were held by the old shape alone, so they start again
    // from 0.
    wheel.Create();
    EXPECT_EQ(wheel.GetShape()->getMaterial(), 2);
    EXPECT_FALSE(wheel.GetIsTrigger());
    EXPECT_EQ(wheel.GetMotorTorque(), 0.0f);
    EXPECT_EQ(wheel.GetBrakeTorque(), 0.0f);
    EXPECT_EQ(wheel.GetSteerAngle(), 0.0f);
    // Drops the reference first, so that the wheel is not left pointing at a destroyed material.
    wheel.SetMaterial(PPtr<PhysicMaterial>());
    DestroyObject(material);
}

TEST_F(WheelColliderTest, EveryStoredPropertySetterWakesTheBody) {
    Rigidbody& body = MakeBody(Vector3f(0, 5, 0));
    body.SetUseGravity(false);
    WheelCollider& wheel = AddCollider<WheelCollider>(body.GetGameObject());
    const std::function<void()> setters[] = {
        [&] { wheel.SetCenter(Vector3f(0, 0.1f, 0)); },
        [&] { wheel.SetRadius(0.4f); },
        [&] { wheel.SetSuspensionDistance(0.3f); },
        [&] { wheel.SetSuspensionSpring(JointSpring()); },
        [&] { wheel.SetForwardFriction(WheelFrictionCurve()); },
        [&] { wheel.SetSidewaysFriction(WheelFrictionCurve()); },
        [&] { wheel.SetMass(2.0f); },
        [&] { wheel.SetMotorTorque(1.0f); },
        [&] { TransformOf(wheel).SetPosition(Vector3f(1, 5, 0)); },
    };
    int i = 0;
    for (const auto& set : setters) {
        // The setter before has woken the body, so it is put to sleep again for each one;
        // otherwise a setter that wakes nothing would pass.
        body.Sleep();
        ASSERT_TRUE(body.IsSleeping());
        set();
        EXPECT_FALSE(body.IsSleeping()) << i++;
    }
}

TEST_F(WheelColliderTest, StoredWithoutColliderFieldsAndReadByBothReaders) {
    Kelvo::GameObject& go = MakeObject(Vector3f(0, 0, 0));
    WheelCollider& wheel = AddCollider<WheelCollider>(go);
    wheel.SetCenter(Vector3f(1, 2, 3));
    wheel.SetRadius(0.7f);
    wheel.SetSuspensionDistance(0.4f);
    JointSpring spring;
    spring.spring = 11;
    spring.damper = 12;
    spring.targetPosition = 13;
    wheel.SetSuspensionSpring(spring);
    wheel.SetMass(3.0f);
    WheelFrictionCurve curve{1, 2, 3, 4, 5};
    // Only the sideways curve is changed, so the forward check at the end would show the two being
    // mixed up.
    wheel.SetSidewaysFriction(curve);
    testsupport::StoredObject stored = testsupport::StoreObject(wheel);
    EXPECT_FALSE(HasField(stored.tree, "m_Material"));
    EXPECT_FALSE(HasField(stored.tree, "m_IsTrigger"));
    EXPECT_TRUE(HasField(stored.tree, "m_SuspensionSpring"));

    // Reader 0 depends on the byte order alone, reader 1 on the stored type tree.
    for (int reader = 0; reader < 2; ++reader) {
        WheelCollider& copy = AddCollider<WheelCollider>(MakeObject(Vector3f(0, 0, 0)));
        if (reader == 0)
            ASSERT_TRUE(ReadObjectFromVector(&copy, stored.bytes, 0));
        else
            ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, copy));
        EXPECT_EQ(copy.GetCenter(), Vector3f(1, 2, 3)) << reader;
        EXPECT_FLOAT_EQ(copy.GetRadius(), 0.7f);
        EXPECT_FLOAT_EQ(copy.GetSuspensionDistance(), 0.4f);
        EXPECT_FLOAT_EQ(copy.GetSuspensionSpring().targetPosition, 13.0f);
        EXPECT_FLOAT_EQ(copy.GetMass(), 3.0f);
        ExpectCurve(copy.GetSidewaysFriction(), 1, 2, 3, 4, 5);
        ExpectCurve(copy.GetForwardFriction(), 1, 20000, 2, 10000, 1);
    }
}

TEST_F(WheelColliderTest, ACartSettlesOnItsWheelsDrivesAndBrakes) {
    Floor();
    // The wheel centres start at 0.45 and reach down 0.5, so they meet the floor at once instead
    // of dropping onto it.
    Rigidbody& cart = Cart(Vector3f(0, 0.65f, 0));
    Steps(5);
    Steps(80);
    // A quarter of the weight, 98.1 / 4 = 24.5 N; the check allows about 6.1 N either way.
    const float share = 10.0f * 9.81f / 4.0f;
    for (WheelCollider* wheel : wheels) {
        EXPECT_TRUE(wheel->IsGrounded());
        WheelHit hit;
        ASSERT_TRUE(wheel->GetGroundHit(hit));
        EXPECT_EQ(hit.collider, floorCollider);
        EXPECT_NEAR(hit.force, share, share * 0.25f);
        EXPECT_NEAR(hit.point.y, 0.0f, 1e-3f);
        // Two unit vectors at a right angle differ by about 1.41, while equal ones would give 0.
        EXPECT_GT(Magnitude(hit.forwardDir - hit.sidewaysDir), 1.0f);
    }
    EXPECT_GT(cart.GetPosition().y - 0.2f, 0.2f) << "the body rides above the floor";

    const float z0 = cart.GetPosition().z;
    wheels[2]->SetMotorTorque(5.0f);
    wheels[3]->SetMotorTorque(5.0f);
    Steps(60);
    EXPECT_GT(cart.GetPosition().z - z0, 0.5f);
    EXPECT_GT(wheels[2]->GetRpm(), 10.0f);
    for (WheelCollider* wheel : wheels) {
        // The motor torque stays until it is changed, so without this the brakes would work
        // against the motors.
        wheel->SetMotorTorque(0.0f);
        wheel->SetBrakeTorque(50.0f);
    }
    Steps(100);
    EXPECT_LT(Magnitude(cart.GetVelocity()), 0.05f);
}

TEST_F(WheelColliderTest, NotGroundedInTheAirAndASteeredCartTurns) {
    Floor();
    Rigidbody& cart = Cart(Vector3f(0, 3, 0));
    // Only 0.04 s. The wheels' reach ends 2.3 above the floor, a fall of about 0.7 s, which the
    // next 80 steps cover with time to settle.
    Steps(2);
    EXPECT_FALSE(wheels[0]->IsGrounded());
    Steps(80);
    EXPECT_TRUE(wheels[0]->IsGrounded());
    // Both front wheels at one angle: their tires (the reset curves, 20000 N a radian of slip)
    // share the difference of the two wheels' circles, which costs this cart of 10 kg as much as
    // a drag of some 250 N at 25 degrees, more than its motors pass, and of 7 N at 10 degrees.
    wheels[0]->SetSteerAngle(10.0f);
    wheels[1]->SetSteerAngle(10.0f);
    wheels[2]->SetMotorTorque(5.0f);
    wheels[3]->SetMotorTorque(5.0f);
    Steps(100);
    // The cart's forward axis starts as +Z, so a positive x means that a positive angle steers
    // towards +X.
    const Vector3f forward = cart.GetRotation() * Vector3f(0, 0, 1);
    EXPECT_GT(forward.x, 0.1f);
}

TEST_F(WheelColliderTest, AReleasedGroundLeavesNoContact) {
    Kelvo::GameObject& floor = Floor();
    Cart(Vector3f(0, 0.65f, 0));
    Steps(40);
    ASSERT_TRUE(wheels[0]->IsGrounded());
    // No step runs after this, so the answer has to change at once, not when a later step finds no
    // ground.
    floorCollider->Cleanup();
    WheelHit hit;
    // A marker value: it has to survive, as a failed call leaves the hit untouched.
    hit.force = -1.0f;
    EXPECT_FALSE(wheels[0]->GetGroundHit(hit));
    EXPECT_EQ(hit.force, -1.0f);
    (void)floor;
}
