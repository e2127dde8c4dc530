// The ground under a car's wheels takes their reaction: a free board the car brakes on is pushed
// forward by what slows the car, and a seesaw the car parks on tips by the moment of the car's
// weight.
#include "PxCarSupport.h"

#include <sdk/px/Joints.h>

#include <cstdio>

using namespace pxtest;

namespace {

class PxCarGroundTest : public PxCarFixture {
protected:
    // A dynamic box of half extents h and the given mass at p, of a material of friction 1.
    px::Actor* Board(const px::Vec3& p, const px::Vec3& h, float mass) {
        px::MaterialDesc m;
        m.staticFriction = m.dynamicFriction = 1.0f;
        px::Material* material = scene->createMaterial(m);
        px::BodyDesc body;
        body.mass = mass;
        body.sleepLinearVelocity = body.sleepAngularVelocity = 0.0f;
        px::BoxShapeDesc box;
        box.dimensions = h;
        box.materialIndex = material->getMaterialIndex();
        px::ActorDesc d;
        d.globalPose.p = p;
        d.body = &body;
        d.shapes.push_back(&box);
        px::Actor* a = scene->createActor(d);
        if (a)
            a->updateMassFromShapes(0.0f, mass);
        return a;
    }
    // A body's angular momentum about the x axis through a point.
    static double AngularMomentumX(const px::Actor& a, const px::Vec3& about) {
        const px::Quat frame = Product(a.getGlobalPose().q, a.getCMassLocalPose().q);
        const px::Vec3 wl = RotatedIntoFrame(frame, a.getAngularVelocity());
        const px::Vec3 inertia = a.getMassSpaceInertiaTensor();
        const px::Vec3 spin = RotatedIntoFrame(px::Quat(-frame.x, -frame.y, -frame.z, frame.w),
                                               px::Vec3(inertia.x * wl.x, inertia.y * wl.y, inertia.z * wl.z));
        const px::Vec3 c = a.getCMassGlobalPosition(), v = a.getLinearVelocity();
        return spin.x + a.getMass() * ((c.y - about.y) * v.z - (c.z - about.z) * v.y);
    }
    // The axles' spin about the world's x axis (about the car's x axis, rolling forward positive).
    double AxleMomentumX() const {
        const px::Quat q = car->getGlobalOrientation();
        const double axisX = 1.0 - 2.0 * (q.y * q.y + q.z * q.z);
        double sum = 0.0;
        for (px::WheelShape* w : wheels)
            sum += kCarWheelRadius * kCarWheelRadius / w->getInverseWheelMass() * w->getAxleSpeed();
        return sum * axisX;
    }
    void Lift(float y) {
        const px::Vec3 p = car->getGlobalPosition();
        car->setGlobalPosition(px::Vec3(p.x, p.y + y, p.z));
    }
};

// On a board that slides freely on ice, a car braking (or coasting) keeps the pair's momentum:
// what the tires take from the car they give the board, and the two end together.
TEST_F(PxCarGroundTest, BrakingOnAFreeBoardKeepsThePairsMomentum) {
    struct Case {
        float brake, boardMass;
    };
    const Case cases[] = {{0, 20}, {60, 20}, {150, 10}, {150, 40}, {400, 20}, {400, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE("brake " + std::to_string(c.brake) + " board " + std::to_string(c.boardMass));
        CarGround ice;
        ice.staticFriction = ice.dynamicFriction = 0.0f;
        ice.combine = px::kCombineMultiply; // the board slides on it without friction
        MakeCar(ice);
        px::Actor* board = Board(px::Vec3(0, 0.05f, 2), px::Vec3(1.0f, 0.05f, 8), c.boardMass);
        ASSERT_NE(board, nullptr);
        Lift(0.1f);
        Drive(25);
        Roll(4.0f);
        board->setLinearVelocity(px::Vec3(0, 0, 0));
        for (px::WheelShape* w : wheels)
            w->setBrakeTorque(c.brake);
        const double p0 = kCarMass * car->getLinearVelocity().z;
        EnergyWatch watch(*scene, px::Vec3(0, -kCarGravity, 0));
        double held = HeldEnergy();
        double worst = 0.0;
        for (int i = 0; i < 100; ++i) {
            Drive(1);
            const double now = HeldEnergy();
            watch.AddWork(held - now);
            held = now;
            watch.Sample();
            const double p = kCarMass * car->getLinearVelocity().z + c.boardMass * board->getLinearVelocity().z;
            worst = std::max(worst, std::fabs(p - p0));
        }
        EXPECT_LT(worst, 0.005 * p0);
        EXPECT_LT(watch.Gain(), 0.02);
        const float together = float(p0) / (kCarMass + c.boardMass);
        const float carSpeed = car->getLinearVelocity().z, boardSpeed = board->getLinearVelocity().z;
        if (c.brake >= 150.0f) {
            // Stopped on the board: both at the pair's speed.
            EXPECT_NEAR(carSpeed, together, 0.02f * together);
            EXPECT_NEAR(boardSpeed, together, 0.02f * together);
        } else if (c.brake == 0.0f) {
            EXPECT_NEAR(carSpeed, 4.0f, 0.02f);
            EXPECT_NEAR(boardSpeed, 0.0f, 0.01f);
        } else {
            EXPECT_GT(boardSpeed, 0.2f * together);
        }
        scene->releaseActor(*board);
        ReleaseCar();
    }
}

// A plank hinged off its centre tips towards its longer end; a car parked on the shorter end
// tips it the other way once the moment of its weight is the larger. The wheels' forces are the
// only touch between car and plank, and the hinge turns freely: the pair's angular momentum
// about the hinge's axis changes by gravity's moment alone.
TEST_F(PxCarGroundTest, ACarParkedOnASeesawTipsItByTheMomentOfItsWeight) {
    const float plankMass = 20.0f, plankOffset = 1.0f, halfLength = 4.0f, y = 0.6f;
    const px::Vec3 pivot(0, y, 0);
    for (float ratio : {0.6f, 0.85f, 1.2f, 1.6f}) {
        SCOPED_TRACE("moment ratio " + std::to_string(ratio));
        MakeCar(CarGround{});
        const float carZ = ratio * plankMass * plankOffset / kCarMass;
        car->setGlobalPosition(px::Vec3(0, 1.0f + y + 0.05f, carZ));
        px::Actor* plank = Board(px::Vec3(0, y, -plankOffset), px::Vec3(1.0f, 0.05f, halfLength), plankMass);
        ASSERT_NE(plank, nullptr);
        px::RevoluteJointDesc hinge;
        hinge.actor[0] = plank;
        hinge.localAnchor[0] = px::Vec3(0, 0, plankOffset);
        hinge.localAnchor[1] = pivot;
        for (int i = 0; i < 2; ++i) {
            hinge.localAxis[i] = px::Vec3(1, 0, 0);
            hinge.localNormal[i] = px::Vec3(0, 1, 0);
        }
        ASSERT_NE(scene->createJoint(hinge), nullptr);
        // Held level while the car settles on it.
        plank->raiseBodyFlag(px::kBodyKinematic);
        Drive(50);
        plank->clearBodyFlag(px::kBodyKinematic);
        plank->setLinearVelocity(px::Vec3(0, 0, 0));
        plank->setAngularVelocity(px::Vec3(0, 0, 0));
        // Gravity's moment about the hinge's axis, positive where the car's end (+z) goes down.
        const auto moment = [&] {
            return kCarGravity * (kCarMass * (car->getCMassGlobalPosition().z - pivot.z) +
                                  plankMass * (plank->getCMassGlobalPosition().z - pivot.z));
        };
        const auto momentum = [&] { return AngularMomentumX(*car, pivot) + AngularMomentumX(*plank, pivot) + AxleMomentumX(); };
        const double start = momentum();
        double given = 0.0, before = moment();
        EnergyWatch watch(*scene, px::Vec3(0, -kCarGravity, 0));
        double held = HeldEnergy();
        for (int i = 0; i < 15; ++i) {
            Drive(1);
            const double after = moment();
            given += 0.5 * (before + after) * 0.02;
            before = after;
            const double now = HeldEnergy();
            watch.AddWork(held - now);
            held = now;
            watch.Sample();
            EXPECT_NEAR(momentum() - start, given, 0.03 * std::fabs(given) + 0.02) << "step " << i;
        }
        EXPECT_LT(watch.Gain(), 0.05);
        EXPECT_GT(plank->getAngularVelocity().x * (ratio - 1.0f), 0.0f);
        scene->releaseActor(*plank);
        ReleaseCar();
    }
}

// The body under the wheels may be made kinematic or released while the car stands on it: the
// car then stands on it as on any kinematic ground, or drops to the floor below.
TEST_F(PxCarGroundTest, TheGroundMayTurnKinematicOrGoUnderTheCar) {
    for (bool release : {false, true}) {
        SCOPED_TRACE(release ? "released" : "kinematic");
        MakeCar(CarGround{});
        px::Actor* board = Board(px::Vec3(0, 0.05f, 0), px::Vec3(1.0f, 0.05f, 2), 20.0f);
        ASSERT_NE(board, nullptr);
        Lift(0.1f);
        Drive(25);
        if (release)
            scene->releaseActor(*board);
        else
            board->raiseBodyFlag(px::kBodyKinematic);
        Drive(50);
        const float expected = release ? 0.0f : 0.1f; // the floor's top, or the board's
        for (px::WheelShape* w : wheels) {
            px::WheelContactData contact;
            ASSERT_NE(w->getContact(contact), nullptr);
            EXPECT_NEAR(contact.contactPoint.y, expected, 1e-3f);
        }
        EXPECT_LT(std::fabs(car->getLinearVelocity().y), 0.01f);
        if (!release)
            scene->releaseActor(*board);
        ReleaseCar();
    }
}

} // namespace
