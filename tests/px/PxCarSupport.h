#pragma once
// A car for the wheel tests: a box body of mass 20 (1.2 x 0.4 x 2) on four wheels of radius 0.4
// and mass 1 at (+-0.5, -0.2, +-0.8), front wheels first (x -0.5, then +0.5), spring 2000,
// damper 200, travel 0.3, the wheel component's reset curves and a material that switches
// friction off, as the components' wheels have; on a static ground box of its own material,
// level or sloping down ahead (+z). It never sleeps. Also what its runs measure: the energy the
// axles and springs hold beside the body's, and the work of the motors.
#include "PxTestSupport.h"

#include <sdk/px/Wheel.h>

#include <cmath>

namespace pxtest {

constexpr float kCarMass = 20.0f;
constexpr float kCarWheelRadius = 0.4f;
constexpr float kCarWheelbase = 1.6f;
constexpr float kCarTrack = 1.0f;
constexpr float kCarGravity = 10.0f;

struct CarGround {
    float slope = 0.0f; // radians, falling ahead
    float staticFriction = 1.0f, dynamicFriction = 1.0f;
    px::CombineMode combine = px::kCombineAverage;
    bool frictionOff = false;
};
// The wheels' own material: by default one that switches friction off.
struct CarTire {
    bool ownFriction = false;
    float friction = 0.0f;
    px::CombineMode combine = px::kCombineAverage;
};

class PxCarFixture : public PxFixture {
protected:
    void MakeCar(const CarGround& g, float brake = 0.0f, const CarTire& tire = CarTire()) {
        const float slope = g.slope;
        const px::Quat tilt(std::sin(slope / 2), 0, 0, std::cos(slope / 2));
        up = px::Vec3(0, std::cos(slope), std::sin(slope));
        forward = px::Vec3(0, -std::sin(slope), std::cos(slope));
        px::MaterialDesc groundMaterial;
        groundMaterial.staticFriction = g.staticFriction;
        groundMaterial.dynamicFriction = g.dynamicFriction;
        groundMaterial.frictionCombineMode = g.combine;
        groundMaterial.flags = g.frictionOff ? static_cast<px::u32>(px::kMaterialDisableFriction) : 0u;
        px::Material* groundSurface = scene->createMaterial(groundMaterial);
        px::MaterialDesc wheelMaterial;
        if (tire.ownFriction) {
            wheelMaterial.staticFriction = wheelMaterial.dynamicFriction = tire.friction;
            wheelMaterial.frictionCombineMode = tire.combine;
        } else {
            wheelMaterial.flags = px::kMaterialDisableFriction;
        }
        px::Material* wheelSurface = scene->createMaterial(wheelMaterial);
        ASSERT_NE(groundSurface, nullptr);
        ASSERT_NE(wheelSurface, nullptr);
        px::BoxShapeDesc floorBox;
        floorBox.dimensions = px::Vec3(60, 0.5f, 60);
        floorBox.materialIndex = groundSurface->getMaterialIndex();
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
        desc.globalPose = px::Pose(px::Vec3(up.x, up.y, up.z), tilt);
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
            w.materialIndex = wheelSurface->getMaterialIndex();
            wheels[i] = px::GetWheelShape(car->createShape(w));
            ASSERT_NE(wheels[i], nullptr);
        }
    }
    void ReleaseCar() {
        scene->releaseActor(*car);
        scene->releaseActor(*ground);
        car = ground = nullptr;
    }
    // Steps as a game does, a script setting a force each step.
    void Drive(int steps) {
        for (int i = 0; i < steps; ++i) {
            car->addForce(px::Vec3(0, 0, 0));
            Step(1);
        }
    }
    // Rolling at the speed along its heading, the wheels turning with the ground.
    void Roll(float speed) {
        const px::Vec3 heading = Heading();
        car->setLinearVelocity(px::Vec3(heading.x * speed, heading.y * speed, heading.z * speed));
        car->setAngularVelocity(px::Vec3(0, 0, 0));
        for (px::WheelShape* w : wheels)
            w->setAxleSpeed(speed / kCarWheelRadius);
    }
    // The body's forward (+z) in the world.
    px::Vec3 Heading() const {
        const px::Quat q = car->getGlobalOrientation();
        return px::Vec3(2.0f * (q.x * q.z + q.w * q.y), 2.0f * (q.y * q.z - q.w * q.x),
                        1.0f - 2.0f * (q.x * q.x + q.y * q.y));
    }
    static float Dot(const px::Vec3& a, const px::Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    float Speed() const { return Dot(car->getLinearVelocity(), Heading()); }
    // Kinetic energy of the axles: rings of the wheel's mass at its radius.
    double AxleEnergy() const {
        double e = 0.0;
        for (px::WheelShape* w : wheels)
            if (w->getInverseWheelMass() > 0.0f) {
                const double inertia = kCarWheelRadius * kCarWheelRadius / w->getInverseWheelMass();
                e += 0.5 * inertia * double(w->getAxleSpeed()) * w->getAxleSpeed();
            }
        return e;
    }
    // Energy the car holds beside its body's: the axles' and the springs' (compressed past the
    // target by travel + radius - the hit distance).
    double HeldEnergy() const {
        double e = AxleEnergy();
        for (px::WheelShape* w : wheels) {
            px::WheelContactData contact;
            if (!w->getContact(contact))
                continue;
            const px::SpringDesc spring = w->getSuspension();
            const double x = w->getSuspensionTravel() + w->getRadius() - contact.contactPosition -
                             spring.targetValue * w->getSuspensionTravel();
            if (x > 0.0)
                e += 0.5 * spring.spring * x * x;
        }
        return e;
    }
    // The work the motors do this step on axles turning as they are: torque x the mean of the
    // axle's speed before and after the torque's turn.
    double MotorWork(float dt) const {
        double work = 0.0;
        for (px::WheelShape* w : wheels) {
            const double inertia = kCarWheelRadius * kCarWheelRadius / w->getInverseWheelMass();
            const double torque = w->getMotorTorque();
            work += torque * dt * (w->getAxleSpeed() + 0.5 * torque * dt / inertia);
        }
        return work;
    }

    px::Actor* ground = nullptr;
    px::Actor* car = nullptr;
    px::WheelShape* wheels[4] = {};
    px::Vec3 up, forward;
};

} // namespace pxtest
