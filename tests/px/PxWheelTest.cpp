// Wheel shapes: a box body on four wheels settles on its springs, drives, brakes, steers and
// holds sideways; contacts, flags, mass and the release of the touched ground.
#include "PxTestSupport.h"

#include <sdk/px/Wheel.h>

#include <cmath>

using namespace pxtest;

namespace {

constexpr float kMass = 10.0f;
constexpr float kSpring = 2000.0f;

// Tires grip by their curves alone on ground of friction 1; the library's default material
// (0, which the wheels and grounds here use) has none.
void GripLikeTheCurves(px::Scene& scene) {
    px::Material* material = scene.getMaterialFromIndex(0);
    material->setStaticFriction(1.0f);
    material->setDynamicFriction(1.0f);
}

class PxWheelTest : public PxFixture {
protected:
    void SetUp() override {
        PxFixture::SetUp();
        GripLikeTheCurves(*scene);
        floor = Floor();
    }

    // A box body (1.2 × 0.4 × 2, mass 10) at height y, with four wheels at its lower corners.
    void MakeCart(float y) {
        px::BodyDesc body;
        body.mass = kMass;
        px::BoxShapeDesc box;
        box.dimensions = px::Vec3(0.6f, 0.2f, 1.0f);
        px::ActorDesc desc;
        desc.globalPose.p = px::Vec3(0, y, 0);
        desc.body = &body;
        desc.shapes.push_back(&box);
        cart = scene->createActor(desc);
        ASSERT_NE(cart, nullptr);
        const float corners[4][2] = {{-0.6f, 0.7f}, {0.6f, 0.7f}, {-0.6f, -0.7f}, {0.6f, -0.7f}};
        for (int i = 0; i < 4; ++i) {
            px::WheelShapeDesc wheel;
            wheel.localPose.p = px::Vec3(corners[i][0], -0.2f, corners[i][1]);
            wheel.radius = 0.3f;
            wheel.suspensionTravel = 0.2f;
            wheel.suspension = {kSpring, 100.0f, 0.0f};
            wheel.longitudalTireForceFunction = {1, 20000, 2, 10000, 1};
            wheel.lateralTireForceFunction = {1, 20000, 2, 10000, 1};
            wheel.inverseWheelMass = 1.0f;
            wheel.wheelFlags = 6;
            wheel.materialIndex = 2;
            px::Shape* shape = cart->createShape(wheel);
            ASSERT_NE(shape, nullptr);
            wheels[i] = px::GetWheelShape(shape);
            ASSERT_NE(wheels[i], nullptr);
        }
    }

    float Speed() const { return std::sqrt(cart->getLinearVelocity().x * cart->getLinearVelocity().x +
                                           cart->getLinearVelocity().z * cart->getLinearVelocity().z); }

    px::Actor* floor = nullptr;
    px::Actor* cart = nullptr;
    px::WheelShape* wheels[4] = {};
};

} // namespace

TEST_F(PxWheelTest, SettlesOnItsSpringsWithTheWeightSharedByTheWheels) {
    MakeCart(0.6f);
    Step(150);
    EXPECT_LT(std::fabs(cart->getLinearVelocity().y), 0.05f);
    const float share = kMass * 10.0f / 4.0f;
    for (px::WheelShape* wheel : wheels) {
        px::WheelContactData contact;
        ASSERT_EQ(wheel->getContact(contact), floor->getShapes()[0]);
        EXPECT_NEAR(contact.contactForce, share, share * 0.2f);
        // Compressed by about its share of the weight over the spring.
        const float compression = wheel->getSuspensionTravel() + wheel->getRadius() - contact.contactPosition;
        EXPECT_NEAR(compression, share / kSpring, 0.006f);
        EXPECT_NEAR(contact.contactPoint.y, 0.0f, 1e-3f);
        EXPECT_NEAR(contact.contactNormal.y, 1.0f, 1e-3f);
        // The two tire directions lie in the ground and differ.
        EXPECT_NEAR(contact.longitudalDirection.z, 1.0f, 1e-3f);
        EXPECT_NEAR(contact.lateralDirection.x, 1.0f, 1e-3f);
    }
    // The body rides above the floor on its wheels.
    EXPECT_GT(cart->getGlobalPosition().y - 0.2f, 0.2f);
}

TEST_F(PxWheelTest, MotorDrivesForwardAndBrakeStops) {
    MakeCart(0.6f);
    Step(50);
    const float z0 = cart->getGlobalPosition().z;
    wheels[2]->setMotorTorque(5.0f);
    wheels[3]->setMotorTorque(5.0f);
    cart->wakeUp(0.4f); // the setters leave waking to the caller
    Step(60);
    EXPECT_GT(cart->getGlobalPosition().z - z0, 0.5f);
    EXPECT_GT(wheels[2]->getAxleSpeed(), 1.0f);
    EXPECT_GT(wheels[0]->getAxleSpeed(), 1.0f); // the free wheels roll along
    EXPECT_LT(std::fabs(cart->getGlobalPosition().x), 0.05f);
    for (px::WheelShape* wheel : wheels) {
        wheel->setMotorTorque(0.0f);
        wheel->setBrakeTorque(50.0f);
    }
    cart->wakeUp(0.4f);
    Step(100);
    EXPECT_LT(Speed(), 0.05f);
    EXPECT_NEAR(wheels[2]->getAxleSpeed(), 0.0f, 0.2f);
}

TEST_F(PxWheelTest, SteeredWheelsTurnTheHeading) {
    // Both front wheels at one angle, as games steer. The two would keep circles of their
    // own; their tires (20000 N a radian of slip) share the difference, each slipping by half
    // of it. On this cart of 10 kg that costs as much as a drag of about 180 N at 0.4 rad, five
    // times what its motors pass (the cart stands), and of 7 N at 0.17 rad.
    MakeCart(0.6f);
    Step(50);
    wheels[0]->setSteerAngle(0.17f);
    wheels[1]->setSteerAngle(0.17f);
    wheels[2]->setMotorTorque(5.0f);
    wheels[3]->setMotorTorque(5.0f);
    cart->wakeUp(0.4f);
    Step(100);
    // Forward (+z) turned towards +x: a positive turn about y.
    const px::Quat q = cart->getGlobalOrientation();
    const float forwardX = 2.0f * (q.x * q.z + q.w * q.y);
    EXPECT_GT(forwardX, 0.1f);
    EXPECT_GT(cart->getGlobalPosition().x, 0.05f);
}

TEST_F(PxWheelTest, SidewaysFrictionStopsASidewaysSlide) {
    // The tires stop the treads at once. At 1 m/s the cart rocks on its springs to rest within
    // 0.6 s; at 3 m/s tires this grippy trip it onto its outer wheels, and it comes down again
    // and stands. Sliding freely it would pass 0.6 and 1.7 in 0.6 s.
    const struct {
        float speed;
        int steps;
        float farthest;
    } cases[] = {{1.0f, 30, 0.1f}, {3.0f, 150, 1.0f}};
    for (const auto& c : cases) {
        MakeCart(0.6f);
        Step(50);
        cart->setLinearVelocity(px::Vec3(c.speed, 0, 0));
        cart->wakeUp(0.4f);
        float farthest = 0.0f;
        for (int i = 0; i < c.steps; ++i) {
            Step(1);
            farthest = std::max(farthest, std::fabs(cart->getGlobalPosition().x));
        }
        EXPECT_LT(std::fabs(cart->getLinearVelocity().x), 0.1f) << c.speed;
        EXPECT_LT(farthest, c.farthest) << c.speed;
        EXPECT_NEAR(cart->getGlobalPosition().y, 0.6875f, 0.01f) << c.speed << ": on its four wheels";
        scene->releaseActor(*cart);
    }
}

TEST_F(PxWheelTest, ContactOnlyOnTheGroundAndForgottenWithTheGround) {
    MakeCart(3.0f);
    Step(1);
    px::WheelContactData contact;
    contact.contactForce = -7.0f;
    EXPECT_EQ(wheels[0]->getContact(contact), nullptr);
    EXPECT_EQ(contact.contactForce, -7.0f); // untouched without contact
    Step(80);
    EXPECT_NE(wheels[0]->getContact(contact), nullptr);
    scene->releaseActor(*floor);
    EXPECT_EQ(wheels[0]->getContact(contact), nullptr);
    Step(1);
}

TEST_F(PxWheelTest, AddsNoMassIsNeverATriggerAndKeepsItsFlagsAndMaterial) {
    MakeCart(0.6f);
    px::Shape& shape = wheels[0]->getShape();
    EXPECT_EQ(shape.getType(), px::kShapeWheel);
    EXPECT_EQ(wheels[0]->getWheelFlags(), 6u);
    EXPECT_EQ(shape.getMaterial(), 2);
    shape.setFlag(px::kTriggerOnEnter, true);
    EXPECT_EQ(shape.getFlags() & px::kTriggerEnable, 0u);
    ASSERT_TRUE(cart->updateMassFromShapes(1.0f, 0.0f));
    EXPECT_NEAR(cart->getMass(), 1.2f * 0.4f * 2.0f, 1e-4f); // the box alone
    // Rays and other shapes pass through a wheel.
    px::RaycastHit hit;
    const px::Ray ray(px::Vec3(-0.6f, -0.2f, 5), px::Vec3(0, 0, -1));
    EXPECT_FALSE(shape.raycast(ray, 10.0f, px::kRaycastAll, hit, false));
    px::WheelShapeDesc trigger;
    trigger.shapeFlags = px::kTriggerEnable;
    px::Shape* second = cart->createShape(trigger);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getFlags() & px::kTriggerEnable, 0u);
    EXPECT_EQ(px::GetWheelShape(floor->getShapes()[0]), nullptr);
}

TEST_F(PxWheelTest, SettersKeepTheirValuesAndRefuseNonFiniteOnes) {
    MakeCart(0.6f);
    px::WheelShape& w = *wheels[0];
    w.setSteerAngle(0.5f);
    w.setSteerAngle(NAN);
    EXPECT_FLOAT_EQ(w.getSteerAngle(), 0.5f);
    w.setInverseWheelMass(100000.0f);
    EXPECT_FLOAT_EQ(w.getInverseWheelMass(), 100000.0f);
    w.setSuspension({1, 2, 3});
    EXPECT_FLOAT_EQ(w.getSuspension().targetValue, 3.0f);
    w.setRadius(INFINITY);
    EXPECT_FLOAT_EQ(w.getRadius(), 0.3f);
    px::WheelShapeDesc bad;
    bad.radius = NAN;
    EXPECT_EQ(cart->createShape(bad), nullptr);
}

TEST_F(PxWheelTest, AShapesOwnRayTakesAnyDirectionButZero) {
    // A ray straight down onto the floor from 2 above, its direction of length 4, 1 and 0.
    px::Shape& ground = *floor->getShapes()[0];
    for (float scale : {4.0f, 1.0f}) {
        px::RaycastHit hit;
        ASSERT_TRUE(ground.raycast(px::Ray(px::Vec3(0, 2, 0), px::Vec3(0, -scale, 0)), 10.0f, px::kRaycastAll, hit, false));
        EXPECT_NEAR(hit.distance, 2.0f, 1e-3f) << scale;
        EXPECT_NEAR(hit.worldImpact.y, 0.0f, 1e-3f) << scale;
    }
    px::RaycastHit hit;
    EXPECT_FALSE(ground.raycast(px::Ray(px::Vec3(0, 2, 0), px::Vec3(0, 0, 0)), 10.0f, px::kRaycastAll, hit, false));
}

TEST(PxTireFunctionTest, RisesToTheExtremumThenFallsToTheAsymptote) {
    const px::TireFunctionDesc f{1, 20000, 2, 10000, 1};
    const struct {
        float slip, value;
    } cases[] = {{0, 0}, {0.5f, 10000}, {1, 20000}, {-1, 20000}, {1.5f, 15000}, {2, 10000}, {9, 10000}};
    for (const auto& c : cases)
        EXPECT_NEAR(f.Evaluate(c.slip), c.value, 1e-2f) << c.slip;
    const px::TireFunctionDesc defaults;
    EXPECT_NEAR(defaults.Evaluate(1.0f), 20000.0f, 1e-2f); // 0.02 × 1000000
}

namespace {

// A cart on one wheel: a body of mass 10 with frozen rotation, its wheel of radius 0.4 and mass
// 1 with the wheel component's reset curves, spring 1000, damper 100 and travel 0.3, on ground
// that may slope down along the cart's forward (+z). It never sleeps, so a creep shows in its
// speed instead of ending in sleep.
constexpr float kCartMass = 10.0f;
constexpr float kWheelRadius = 0.4f;

class PxBrakeTest : public PxFixture {
protected:
    void SetUp() override {
        PxFixture::SetUp();
        GripLikeTheCurves(*scene);
    }
    // across: the slope falls to the cart's left (-x) instead of ahead.
    void MakeCart(float inverseWheelMass, float slope = 0.0f, bool across = false) {
        const px::Quat tilt = across ? px::Quat(0, 0, std::sin(slope / 2), std::cos(slope / 2))
                                     : px::Quat(std::sin(slope / 2), 0, 0, std::cos(slope / 2));
        up = across ? px::Vec3(-std::sin(slope), std::cos(slope), 0) : px::Vec3(0, std::cos(slope), std::sin(slope));
        forward = across ? px::Vec3(0, 0, 1) : px::Vec3(0, -std::sin(slope), std::cos(slope));
        side = across ? px::Vec3(std::cos(slope), std::sin(slope), 0) : px::Vec3(1, 0, 0);
        px::BoxShapeDesc floorBox;
        floorBox.dimensions = px::Vec3(10, 0.5f, 10);
        px::ActorDesc floorDesc;
        floorDesc.globalPose = px::Pose(px::Vec3(0, -0.5f * up.y, -0.5f * up.z), tilt);
        floorDesc.shapes.push_back(&floorBox);
        ground = scene->createActor(floorDesc);
        ASSERT_NE(ground, nullptr);
        px::BodyDesc body;
        body.mass = kCartMass;
        body.flags = px::kBodyFrozenRot;
        body.sleepLinearVelocity = body.sleepAngularVelocity = 0.0f;
        px::BoxShapeDesc box;
        box.dimensions = px::Vec3(0.6f, 0.2f, 1.0f);
        px::ActorDesc desc;
        desc.globalPose = px::Pose(px::Vec3(0, 0.8f * up.y, 0.8f * up.z), tilt);
        desc.body = &body;
        desc.shapes.push_back(&box);
        cart = scene->createActor(desc);
        ASSERT_NE(cart, nullptr);
        px::WheelShapeDesc w;
        w.localPose.p = px::Vec3(0, -0.2f, 0);
        w.radius = kWheelRadius;
        w.suspensionTravel = 0.3f;
        w.suspension = {1000.0f, 100.0f, 0.0f};
        w.longitudalTireForceFunction = {1, 20000, 2, 10000, 1};
        w.lateralTireForceFunction = {1, 20000, 2, 10000, 1};
        w.inverseWheelMass = inverseWheelMass;
        wheel = px::GetWheelShape(cart->createShape(w));
        ASSERT_NE(wheel, nullptr);
    }
    void Release() {
        scene->releaseActor(*cart);
        scene->releaseActor(*ground);
    }
    // Rolling forward at the speed, the wheel turning with the ground.
    void Roll(float speed) {
        cart->setLinearVelocity(px::Vec3(forward.x * speed, forward.y * speed, forward.z * speed));
        wheel->setAxleSpeed(speed / kWheelRadius);
    }
    static float Along(const px::Vec3& v, const px::Vec3& d) { return v.x * d.x + v.y * d.y + v.z * d.z; }
    float Speed() const { return Along(cart->getLinearVelocity(), forward); }
    float Place() const { return Along(cart->getGlobalPosition(), forward); }

    px::Actor* ground = nullptr;
    px::Actor* cart = nullptr;
    px::WheelShape* wheel = nullptr;
    px::Vec3 up, forward, side;
};

} // namespace

TEST_F(PxBrakeTest, ABrakeThatCanStopTheCartStopsItWithinItsTimeAndHoldsIt) {
    // 100 N m at radius 0.4 pass 250 N: 3.99 m/s take 3.99 / (250 / 11) = 0.18 s, the wheel's
    // mass of 1 turning with the ground adding to the body's 10.
    MakeCart(1.0f);
    Step(50); // settled on its spring
    Roll(3.99f);
    wheel->setBrakeTorque(100.0f);
    int steps = 0;
    while (Speed() > 0.01f && steps < 100) {
        Step(1);
        ++steps;
    }
    EXPECT_LE(steps, 11) << "stops in 0.18 s";
    EXPECT_GE(steps, 8) << "no sooner than its torque allows";
    Step(100);
    EXPECT_NEAR(Speed(), 0.0f, 1e-3f);
    EXPECT_NEAR(wheel->getAxleSpeed(), 0.0f, 1e-3f);
    const float place = Place();
    Step(100);
    EXPECT_NEAR(Place(), place, 1e-3f) << "held at rest";
    EXPECT_NEAR(wheel->getAxleSpeed(), 0.0f, 1e-3f);
}

TEST_F(PxBrakeTest, ABrakeSlowsTheCartByWhatItsTorquePassesAndNoMore) {
    // The deceleration over the first 0.1 s: brake / radius over the body's mass and the
    // wheel's (mass 1 at its radius), while the wheel keeps turning with the ground.
    const struct {
        float brake;
        float deceleration;
    } cases[] = {{0.0f, 0.0f}, {10.0f, 10.0f / kWheelRadius / 11.0f}, {25.0f, 25.0f / kWheelRadius / 11.0f},
                 {50.0f, 50.0f / kWheelRadius / 11.0f}};
    for (const auto& c : cases) {
        MakeCart(1.0f);
        Step(50);
        Roll(3.99f);
        wheel->setBrakeTorque(c.brake);
        Step(5);
        const float deceleration = (3.99f - Speed()) / 0.1f;
        EXPECT_NEAR(deceleration, c.deceleration, 0.02f * c.deceleration + 0.02f) << c.brake;
        EXPECT_LE(deceleration, c.brake / kWheelRadius / kCartMass + 0.02f) << c.brake;
        EXPECT_NEAR(wheel->getAxleSpeed() * kWheelRadius, Speed(), 0.01f) << c.brake << ": rolls, not locked";
        Release();
    }
}

TEST_F(PxBrakeTest, ABrakedCartHoldsWhatItsTorqueCanTake) {
    // The brake passes up to 100 / 0.4 = 250 N. It holds against a push of 150 N and the 34 N
    // of its weight down a slope of 20 degrees; a push of 400 N moves the cart at
    // (400 - 250) / 11, the brake giving way.
    const struct {
        float slope, push;
        bool held;
    } cases[] = {{0.0f, 150.0f, true}, {0.0f, 400.0f, false}, {0.349066f, 0.0f, true}};
    for (const auto& c : cases) {
        MakeCart(1.0f, c.slope);
        wheel->setBrakeTorque(100.0f);
        Step(50);
        const float place = Place();
        for (int i = 0; i < 25; ++i) {
            cart->addForce(px::Vec3(forward.x * c.push, forward.y * c.push, forward.z * c.push));
            Step(1);
        }
        if (c.held) {
            EXPECT_NEAR(Place(), place, 1e-3f) << c.slope << " " << c.push;
            EXPECT_NEAR(Speed(), 0.0f, 1e-3f) << c.slope << " " << c.push;
            EXPECT_NEAR(wheel->getAxleSpeed(), 0.0f, 1e-3f) << c.slope << " " << c.push;
        } else {
            EXPECT_NEAR(Speed() / 0.5f, (c.push - 250.0f) / 11.0f, 0.3f) << c.push;
        }
        Release();
    }
}

TEST_F(PxBrakeTest, AWheelWithoutMassNeitherBrakesNorBreaks) {
    // Inverse wheel mass 0: an axle of no give, which neither motor nor brake turns; the cart
    // rolls on with finite values.
    MakeCart(0.0f);
    Step(50);
    Roll(3.99f);
    wheel->setBrakeTorque(100.0f);
    wheel->setMotorTorque(10.0f);
    Step(20);
    EXPECT_NEAR(Speed(), 3.99f, 0.05f);
    EXPECT_NEAR(wheel->getAxleSpeed(), 3.99f / kWheelRadius, 1e-3f);
    px::WheelContactData contact;
    ASSERT_NE(wheel->getContact(contact), nullptr);
    EXPECT_TRUE(std::isfinite(contact.longitudalSlip) && std::isfinite(contact.contactForce));
}

TEST_F(PxBrakeTest, ABrakedCartParkedAcrossASlopeStaysPut) {
    // Across 20 degrees its weight pulls 34 N sideways a step at a time; the sideways tire force
    // stops what the step would leave, also at rest, where the slip the step starts with is 0.
    MakeCart(1.0f, 0.349066f, true);
    wheel->setBrakeTorque(100.0f);
    Step(50);
    const px::Vec3 start = cart->getGlobalPosition();
    float fastest = 0.0f;
    for (int i = 0; i < 100; ++i) {
        cart->addForce(px::Vec3(0, 0, 0)); // a script's force each step keeps it awake
        Step(1);
        fastest = std::max(fastest, std::fabs(Along(cart->getLinearVelocity(), side)));
    }
    const px::Vec3 end = cart->getGlobalPosition();
    const px::Vec3 moved(end.x - start.x, end.y - start.y, end.z - start.z);
    EXPECT_LT(std::fabs(Along(moved, side)), 0.01f);
    EXPECT_LT(std::fabs(Along(moved, forward)), 0.01f);
    EXPECT_LT(fastest, 0.005f);
    EXPECT_FALSE(cart->isSleeping());
}

namespace {

// A car: a box body of mass 20 (1.2 x 0.4 x 2) on four wheels of radius 0.4 and mass 1 at
// (+-0.5, -0.2, +-0.8), spring 2000, damper 200, travel 0.3, the wheel component's reset curves,
// on ground sloping down ahead (+z) or to the left (-x). It never sleeps.
constexpr float kCarMass = 20.0f;
constexpr float kCarWheelRadius = 0.4f;
constexpr float kGravity = 10.0f;

class PxCarTest : public PxFixture {
protected:
    void SetUp() override {
        PxFixture::SetUp();
        GripLikeTheCurves(*scene);
    }
    void MakeCar(float slope, bool across, float brake) {
        const px::Quat tilt = across ? px::Quat(0, 0, std::sin(slope / 2), std::cos(slope / 2))
                                     : px::Quat(std::sin(slope / 2), 0, 0, std::cos(slope / 2));
        const px::Vec3 up =
            across ? px::Vec3(-std::sin(slope), std::cos(slope), 0) : px::Vec3(0, std::cos(slope), std::sin(slope));
        forward = across ? px::Vec3(0, 0, 1) : px::Vec3(0, -std::sin(slope), std::cos(slope));
        side = across ? px::Vec3(std::cos(slope), std::sin(slope), 0) : px::Vec3(1, 0, 0);
        px::BoxShapeDesc floorBox;
        floorBox.dimensions = px::Vec3(20, 0.5f, 20);
        px::ActorDesc floorDesc;
        floorDesc.globalPose = px::Pose(px::Vec3(-0.5f * up.x, -0.5f * up.y, -0.5f * up.z), tilt);
        floorDesc.shapes.push_back(&floorBox);
        ground = scene->createActor(floorDesc);
        ASSERT_NE(ground, nullptr);
        px::BodyDesc body;
        body.mass = kCarMass;
        body.sleepLinearVelocity = body.sleepAngularVelocity = 0.0f;
        px::BoxShapeDesc box;
        box.dimensions = px::Vec3(0.6f, 0.2f, 1.0f);
        px::ActorDesc desc;
        desc.globalPose = px::Pose(px::Vec3(1.0f * up.x, 1.0f * up.y, 1.0f * up.z), tilt);
        desc.body = &body;
        desc.shapes.push_back(&box);
        car = scene->createActor(desc);
        ASSERT_NE(car, nullptr);
        ASSERT_TRUE(car->updateMassFromShapes(0.0f, kCarMass));
        const float corners[4][2] = {{-0.5f, 0.8f}, {0.5f, 0.8f}, {-0.5f, -0.8f}, {0.5f, -0.8f}};
        for (int i = 0; i < 4; ++i) {
            px::WheelShapeDesc w;
            w.localPose.p = px::Vec3(corners[i][0], -0.2f, corners[i][1]);
            w.radius = kCarWheelRadius;
            w.suspensionTravel = 0.3f;
            w.suspension = {2000.0f, 200.0f, 0.0f};
            w.longitudalTireForceFunction = {1, 20000, 2, 10000, 1};
            w.lateralTireForceFunction = {1, 20000, 2, 10000, 1};
            w.inverseWheelMass = 1.0f;
            w.brakeTorque = brake;
            wheels[i] = px::GetWheelShape(car->createShape(w));
            ASSERT_NE(wheels[i], nullptr);
        }
    }
    // Steps as a game would, a script setting a force each step.
    void Drive(int steps) {
        for (int i = 0; i < steps; ++i) {
            car->addForce(px::Vec3(0, 0, 0));
            Step(1);
        }
    }
    static float Along(const px::Vec3& v, const px::Vec3& d) { return v.x * d.x + v.y * d.y + v.z * d.z; }
    px::Vec3 Place() const { return car->getGlobalPosition(); }
    static px::Vec3 Moved(const px::Vec3& from, const px::Vec3& to) {
        return px::Vec3(to.x - from.x, to.y - from.y, to.z - from.z);
    }

    px::Actor* ground = nullptr;
    px::Actor* car = nullptr;
    px::WheelShape* wheels[4] = {};
    px::Vec3 forward, side;
};

constexpr float kDegree = 3.14159265f / 180.0f;

} // namespace

TEST_F(PxCarTest, BrakesThatCanHoldTheCarParkItOnASlope) {
    // 5 N m a wheel at radius 0.4 hold 50 N in all against the 17, 35 and 48 N of its weight
    // down 5, 10 and 14 degrees; the suspension takes the pitch the brakes give the body. (It
    // settles on its springs with stronger brakes: at 14 degrees those of 5 N m leave 1.6 N to
    // stop what the drop onto the slope gave it.)
    for (float degrees : {5.0f, 10.0f, 14.0f}) {
        MakeCar(degrees * kDegree, false, 100.0f);
        Drive(100);
        for (px::WheelShape* w : wheels)
            w->setBrakeTorque(5.0f);
        Drive(25);
        const px::Vec3 start = Place();
        Drive(50);
        const px::Vec3 moved = Moved(start, Place());
        EXPECT_LT(std::sqrt(Along(moved, moved)), 0.005f) << degrees;
        EXPECT_LT(std::fabs(Along(car->getLinearVelocity(), forward)), 0.005f) << degrees;
        for (px::WheelShape* w : wheels)
            EXPECT_NEAR(w->getAxleSpeed(), 0.0f, 0.01f) << degrees;
        EXPECT_FALSE(car->isSleeping());
        scene->releaseActor(*car);
        scene->releaseActor(*ground);
    }
}

TEST_F(PxCarTest, BrakesTooWeakToHoldLetTheCarRollAtWhatTheyLeave) {
    // Rolling, each wheel's brake holds back brake / radius and its axle (mass 1 at its radius)
    // takes a share as a mass of 1: a = (M g sin(slope) - 4 brake / radius) / (M + 4).
    const struct {
        float degrees, brake;
    } cases[] = {{10.0f, 0.0f}, {10.0f, 1.0f}, {14.0f, 2.0f}, {20.0f, 5.0f}};
    for (const auto& c : cases) {
        MakeCar(c.degrees * kDegree, false, 100.0f);
        Drive(100);
        for (px::WheelShape* w : wheels)
            w->setBrakeTorque(c.brake);
        Drive(10);
        const float v0 = Along(car->getLinearVelocity(), forward);
        Drive(25);
        const float measured = (Along(car->getLinearVelocity(), forward) - v0) / 0.5f;
        const float expected =
            (kCarMass * kGravity * std::sin(c.degrees * kDegree) - 4.0f * c.brake / kCarWheelRadius) / (kCarMass + 4.0f);
        EXPECT_NEAR(measured, expected, 0.03f * expected) << c.degrees << " " << c.brake;
        // The wheels roll with the ground.
        for (px::WheelShape* w : wheels)
            EXPECT_NEAR(w->getAxleSpeed() * kCarWheelRadius, Along(car->getLinearVelocity(), forward), 0.02f)
                << c.degrees << " " << c.brake;
        scene->releaseActor(*car);
        scene->releaseActor(*ground);
    }
}

TEST_F(PxCarTest, ACarBrakedAcrossASlopeStaysPut) {
    // Across the slope its weight pulls sideways; the sideways tire forces hold it, with roll
    // and suspension as they are.
    for (float degrees : {5.0f, 10.0f, 20.0f}) {
        MakeCar(degrees * kDegree, true, 100.0f);
        Drive(100);
        const px::Vec3 start = Place();
        Drive(100);
        const px::Vec3 moved = Moved(start, Place());
        EXPECT_LT(std::fabs(Along(moved, side)), 0.01f) << degrees;
        EXPECT_LT(std::fabs(Along(moved, forward)), 0.01f) << degrees;
        EXPECT_LT(std::fabs(Along(car->getLinearVelocity(), side)), 0.005f) << degrees;
        scene->releaseActor(*car);
        scene->releaseActor(*ground);
    }
}

TEST_F(PxCarTest, AParkedCarHoldsWhileBoxesStartToSlideBesideIt) {
    // A contact that starts to slide makes the solver run the step again; the car's wheels must
    // be solved afresh in each run, not carry over what the first run gave them. A box beside
    // the car starts to slide every other step.
    px::Material* floor = scene->getMaterialFromIndex(0);
    floor->setStaticFriction(0.6f); // the boxes rest on the slope until pushed
    floor->setDynamicFriction(0.3f);
    MakeCar(10.0f * kDegree, false, 100.0f);
    constexpr int kBoxes = 25;
    px::Actor* boxes[kBoxes];
    for (int i = 0; i < kBoxes; ++i) {
        const float x = 2.0f + 0.6f * (i % 5), z = -3.0f + 1.2f * (i / 5);
        const px::Vec3 at(x * side.x + z * forward.x, 0.5f + z * forward.y, x * side.z + z * forward.z);
        boxes[i] = Body(at, 0.25f);
        ASSERT_NE(boxes[i], nullptr);
    }
    Drive(100);
    for (px::WheelShape* w : wheels)
        w->setBrakeTorque(5.0f); // 50 N of hold against 35 N of pull
    Drive(25);
    const px::Vec3 start = Place();
    for (int step = 0; step < 2 * kBoxes; ++step) {
        for (int i = 0; i <= step / 2 && i < kBoxes; ++i)
            boxes[i]->addForce(px::Vec3(30.0f * side.x, 30.0f * side.y, 30.0f * side.z));
        Drive(1);
    }
    const px::Vec3 moved = Moved(start, Place());
    EXPECT_LT(std::sqrt(Along(moved, moved)), 0.005f);
    EXPECT_LT(std::fabs(Along(car->getLinearVelocity(), forward)), 0.005f);
}
