// Braked cars that keep their place: light and heavy cars parked on slopes, along and across,
// at steps of 0.02 and 0.01 s, on the engine's default friction and on more; a heavy car on a
// slope its tires cannot hold slides at what their grip leaves; braked cars carried by
// turntables and moving platforms stay where they stand on them. A parked car's contacts read
// no slip. No run gives a car more energy than gravity or its platform did.
#include "PxTestSupport.h"

#include <sdk/px/Wheel.h>

#include <cmath>

using namespace pxtest;

namespace {

constexpr float kDegree = 3.14159265f / 180.0f;
constexpr float kGravity = 10.0f;
constexpr float kWheelRadius = 0.4f;

px::Quat Turn(float x, float y, float z, float angle) {
    const float s = std::sin(angle / 2);
    return px::Quat(x * s, y * s, z * s, std::cos(angle / 2));
}

// A car of the given mass: a box body (1.2 x 0.4 x 2) on four wheels of radius 0.4 and mass 1
// at (+-0.5, -0.2, +-0.8), springs of 100 and dampers of 10 per kilogram of car (so every mass
// sits alike on them), travel 0.3, the wheel component's reset curves, brakes of 50 N m per
// kilogram (locked) and a wheel material that switches friction off, as the components' are.
// It never sleeps.
class PxCarHoldTest : public PxFixture {
protected:
    px::Actor* Ground(const px::Pose& pose, float friction, bool kinematic = false) {
        px::MaterialDesc m;
        m.staticFriction = m.dynamicFriction = friction;
        px::Material* material = scene->createMaterial(m);
        px::BoxShapeDesc box;
        box.dimensions = px::Vec3(30, 0.5f, 30);
        box.localPose.p = px::Vec3(0, -0.5f, 0);
        box.materialIndex = material->getMaterialIndex();
        px::BodyDesc body;
        body.mass = 1000.0f;
        body.flags = px::kBodyKinematic;
        px::ActorDesc desc;
        desc.globalPose = pose;
        desc.shapes.push_back(&box);
        if (kinematic)
            desc.body = &body;
        return scene->createActor(desc);
    }
    // The car standing 1 above the ground's top face at the pose's place, turned with it.
    void MakeCar(const px::Pose& at, float mass) {
        px::MaterialDesc wheelMaterial;
        wheelMaterial.flags = px::kMaterialDisableFriction;
        px::Material* tire = scene->createMaterial(wheelMaterial);
        px::BodyDesc body;
        body.mass = mass;
        body.sleepLinearVelocity = body.sleepAngularVelocity = 0.0f;
        px::BoxShapeDesc box;
        box.dimensions = px::Vec3(0.6f, 0.2f, 1.0f);
        px::ActorDesc desc;
        desc.globalPose = at;
        desc.body = &body;
        desc.shapes.push_back(&box);
        car = scene->createActor(desc);
        ASSERT_NE(car, nullptr);
        ASSERT_TRUE(car->updateMassFromShapes(0.0f, mass));
        const float corners[4][2] = {{-0.5f, 0.8f}, {0.5f, 0.8f}, {-0.5f, -0.8f}, {0.5f, -0.8f}};
        for (int i = 0; i < 4; ++i) {
            px::WheelShapeDesc w;
            w.localPose.p = px::Vec3(corners[i][0], -0.2f, corners[i][1]);
            w.radius = kWheelRadius;
            w.suspensionTravel = 0.3f;
            w.suspension = {100.0f * mass, 10.0f * mass, 0.0f};
            w.longitudalTireForceFunction = {1, 20000, 2, 10000, 1};
            w.lateralTireForceFunction = {1, 20000, 2, 10000, 1};
            w.inverseWheelMass = 1.0f;
            w.brakeTorque = 50.0f * mass;
            w.materialIndex = tire->getMaterialIndex();
            wheels[i] = px::GetWheelShape(car->createShape(w));
            ASSERT_NE(wheels[i], nullptr);
        }
    }
    // The energy the car holds beside its body's: its springs' (the axles are locked).
    double SpringEnergy() const {
        double e = 0.0;
        for (px::WheelShape* w : wheels) {
            px::WheelContactData contact;
            if (!w->getContact(contact))
                continue;
            const double x = w->getSuspensionTravel() + w->getRadius() - contact.contactPosition;
            if (x > 0.0)
                e += 0.5 * w->getSuspension().spring * x * x;
        }
        return e;
    }
    // The largest slip any contact reads now.
    float LargestSlip() const {
        float largest = 0.0f;
        for (px::WheelShape* w : wheels) {
            px::WheelContactData contact;
            if (w->getContact(contact))
                largest = std::max({largest, std::fabs(contact.longitudalSlip), std::fabs(contact.lateralSlip)});
        }
        return largest;
    }
    void Clear() {
        while (scene->getNbActors() > 0)
            scene->releaseActor(*scene->getActors()[0]);
    }
    static float Distance(const px::Vec3& a, const px::Vec3& b) {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    }

    px::Actor* car = nullptr;
    px::WheelShape* wheels[4] = {};
};

} // namespace

TEST_F(PxCarHoldTest, ParkedCarsOfAnyMassHoldOnSlopesTheirTiresCanHoldAndReadNoSlip) {
    // Each tire can hold 20000 N times the friction, four of them at least 48000 N: more than
    // any of these cars' pull down its slope (2000 kg on 25 degrees: 8450 N). Parked for 1 s
    // after 1 s of settling, each moves less than 1 mm, along the slope as across it (up to
    // 20 degrees: the car rolls over near 25), at either step; its contacts read slips under
    // 0.005, and its energy (body and springs) never rises above the start by more than 5e-4 J
    // a kilogram (the springs are read at the step's cast: 50 micrometres of height).
    const struct {
        float mass, degrees;
        bool across;
        float friction, dt;
    } cases[] = {
        {20, 15, false, 0.6f, 0.02f},   {20, 20, true, 0.6f, 0.02f},    {200, 5, false, 0.6f, 0.02f},
        {200, 25, false, 1.0f, 0.01f},  {2000, 5, false, 0.6f, 0.02f},  {2000, 5, false, 0.6f, 0.01f},
        {2000, 15, false, 0.6f, 0.02f}, {2000, 15, false, 1.0f, 0.01f}, {2000, 25, false, 0.6f, 0.02f},
        {2000, 15, true, 0.6f, 0.01f},  {2000, 20, true, 1.0f, 0.02f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mass << " kg, " << c.degrees << " degrees " << (c.across ? "across" : "along")
                                        << ", friction " << c.friction << ", step " << c.dt);
        const px::Quat tilt = c.across ? Turn(0, 0, 1, c.degrees * kDegree) : Turn(1, 0, 0, c.degrees * kDegree);
        Ground(px::Pose(px::Vec3(0, 0, 0), tilt), c.friction);
        const float a = c.degrees * kDegree;
        const px::Vec3 up = c.across ? px::Vec3(-std::sin(a), std::cos(a), 0) : px::Vec3(0, std::cos(a), std::sin(a));
        MakeCar(px::Pose(up, tilt), c.mass);
        const int second = int(std::lround(1.0f / c.dt));
        Step(second, c.dt);
        const px::Vec3 start = car->getGlobalPosition();
        EnergyWatch watch(*scene, px::Vec3(0, -kGravity, 0));
        double held = SpringEnergy();
        float slip = 0.0f;
        for (int i = 0; i < second; ++i) {
            Step(1, c.dt);
            const double now = SpringEnergy();
            watch.AddWork(held - now);
            held = now;
            watch.Sample();
            slip = std::max(slip, LargestSlip());
        }
        EXPECT_LT(Distance(car->getGlobalPosition(), start), 0.001f);
        EXPECT_LT(slip, 0.005f);
        EXPECT_LT(watch.Gain(), 5e-4 * c.mass);
        car = nullptr;
        Clear();
    }
}

TEST_F(PxCarHoldTest, AHeavyCarOnASlopeItsTiresCannotHoldSlidesAtWhatTheirGripLeaves) {
    // 2000 kg on 10 degrees pulls 3473 N down the slope; four locked tires on friction 0.02
    // pass 4 x 400 N, so the car slides at (3473 - 1600) / 2000 = 0.94 m/s^2 (within 3 %), on
    // friction 0.01 at 1.34 m/s^2. Energy: never above what gravity gave.
    for (float friction : {0.02f, 0.01f}) {
        SCOPED_TRACE(friction);
        const float slope = 10.0f * kDegree;
        const px::Quat tilt = Turn(1, 0, 0, slope);
        Ground(px::Pose(px::Vec3(0, 0, 0), tilt), friction);
        MakeCar(px::Pose(px::Vec3(0, std::cos(slope), std::sin(slope)), tilt), 2000.0f);
        const px::Vec3 down(0, -std::sin(slope), std::cos(slope));
        const auto along = [&](const px::Vec3& v) { return v.x * down.x + v.y * down.y + v.z * down.z; };
        Step(25);
        EnergyWatch watch(*scene, px::Vec3(0, -kGravity, 0));
        double held = SpringEnergy();
        const float v0 = along(car->getLinearVelocity());
        for (int i = 0; i < 50; ++i) {
            Step(1);
            const double now = SpringEnergy();
            watch.AddWork(held - now);
            held = now;
            watch.Sample();
        }
        const float expected = (2000.0f * kGravity * std::sin(slope) - 4.0f * 20000.0f * friction) / 2000.0f;
        EXPECT_NEAR((along(car->getLinearVelocity()) - v0) / 1.0f, expected, 0.03f * expected);
        EXPECT_LT(watch.Gain(), 0.2);
        car = nullptr;
        Clear();
    }
}

TEST_F(PxCarHoldTest, ABrakedCarRidesATurntableOrAMovingPlatformInItsPlace) {
    // A turntable (kinematic) spun up over 1 s to its rate, either way, with a braked car of
    // 20 kg standing at 1.5 or 3 from its axis; then 5 s at that rate. Once the car has leant
    // into the turn on its springs (from 2 s on) it keeps its distance from the axis within
    // 5 mm and its heading on the table within 0.2 degrees: a car that followed the table's
    // tangent each step would drift outwards by r (rate x step)^2 / 2 a step, at 1 rad/s and 3
    // from the axis 12 cm over those 4 s. A platform moving at 1 m/s along or across the car
    // from one step to the next, or bobbing up and down, carries it: it ends within 5 mm of its
    // place on it. Energy: the car's (body and springs) never exceeds the work the platform's
    // pushes did on it (their impulse, the car's change of momentum and of spin less gravity's,
    // against the platform's velocity at the car), allowing 0.02 J.
    const struct {
        float rate, radius; // rad/s, m; a rate of 0 moves the platform instead
        int move;           // 0 along the car, 1 across it, 2 up and down
    } cases[] = {{0.5f, 3.0f, 0}, {-0.5f, 3.0f, 0}, {1.0f, 3.0f, 0}, {-1.0f, 1.5f, 0},
                 {0.0f, 0.0f, 0}, {0.0f, 0.0f, 1},  {0.0f, 0.0f, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate << ", radius " << c.radius << ", move " << c.move);
        px::Actor* table = Ground(px::Pose(), 1.0f, true);
        MakeCar(px::Pose(px::Vec3(c.radius, 1, 0), px::Quat()), 20.0f);
        Step(50);
        const px::Vec3 start = car->getGlobalPosition();
        const double mass = car->getMass(), spin = car->getMassSpaceInertiaTensor().y;
        EnergyWatch watch(*scene, px::Vec3(0, -kGravity, 0));
        double held = SpringEnergy();
        float angle = 0.0f, radiusFrom = 0.0f, headingFrom = 0.0f, worstRadius = 0.0f, worstHeading = 0.0f;
        px::Vec3 offset(0, 0, 0);
        const auto heading = [&] {
            const px::Quat q = car->getGlobalOrientation();
            return std::atan2(2.0f * (q.x * q.z + q.w * q.y), 1.0f - 2.0f * (q.x * q.x + q.y * q.y)) - angle;
        };
        for (int i = 1; i <= 300; ++i) {
            const float t = 0.02f * i;
            // The platform's velocity at the car's centre and its rate of turn this step.
            px::Vec3 carried(0, 0, 0);
            float rate = 0.0f;
            const px::Vec3 at = car->getCMassGlobalPosition();
            if (c.rate != 0.0f) {
                rate = c.rate * std::min(1.0f, t);
                angle += rate * 0.02f;
                table->moveGlobalPose(px::Pose(px::Vec3(0, 0, 0), Turn(0, 1, 0, angle)));
                carried = px::Vec3(rate * at.z, 0, -rate * at.x);
            } else {
                const px::Vec3 next = c.move == 0   ? px::Vec3(0, 0, t)
                                      : c.move == 1 ? px::Vec3(t, 0, 0)
                                                    : px::Vec3(0, 0.3f * std::sin(3.0f * t), 0);
                carried = px::Vec3((next.x - offset.x) / 0.02f, (next.y - offset.y) / 0.02f, (next.z - offset.z) / 0.02f);
                offset = next;
                table->moveGlobalPosition(offset);
            }
            const px::Vec3 v0 = car->getLinearVelocity(), w0 = car->getAngularVelocity();
            Step(1);
            const px::Vec3 v1 = car->getLinearVelocity(), w1 = car->getAngularVelocity();
            const double push = mass * ((v1.x - v0.x) * carried.x + (v1.y - v0.y + kGravity * 0.02) * carried.y +
                                        (v1.z - v0.z) * carried.z) +
                                spin * (w1.y - w0.y) * rate;
            const double now = SpringEnergy();
            watch.AddWork(push + held - now);
            held = now;
            watch.Sample();
            if (c.rate != 0.0f && i == 100) {
                radiusFrom = std::hypot(car->getGlobalPosition().x, car->getGlobalPosition().z);
                headingFrom = heading();
            } else if (c.rate != 0.0f && i > 100) {
                worstRadius = std::max(
                    worstRadius, std::fabs(std::hypot(car->getGlobalPosition().x, car->getGlobalPosition().z) - radiusFrom));
                worstHeading =
                    std::max(worstHeading, std::fabs(std::remainder(heading() - headingFrom, 2.0f * 3.14159265f)));
            }
        }
        if (c.rate != 0.0f) {
            EXPECT_LT(worstRadius, 0.005f);
            EXPECT_LT(worstHeading, 0.2f * kDegree);
        } else {
            EXPECT_LT(Distance(car->getGlobalPosition(),
                               px::Vec3(start.x + offset.x, start.y + offset.y, start.z + offset.z)),
                      0.005f);
        }
        EXPECT_LT(watch.Gain(), 0.02);
        car = nullptr;
        Clear();
    }
}
