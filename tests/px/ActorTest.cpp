// Actors: one step per simulate call, mass from shapes, the force modes, damping, the angular
// velocity limit, sleeping, kinematic moves and teleports.
#include "PxTestSupport.h"

#include <algorithm>
#include <cmath>

using namespace pxtest;

// Checks how single bodies move, spin, sleep and carry mass, by building them in the fixture's
// scene, advancing it with Step and comparing the result with values worked out by hand. Step
// without a time takes 0.02 s, and gravity is 10 downwards until a test sets another. Bodies made
// with a second argument of zero have no shape, so contacts cannot disturb their numbers; tests
// about contacts, shapes or kinematic pushes use shaped ones. The tests act on the shared scene
// directly, and the last one even replaces it.
class Actor : public PxFixture {};

namespace {
// Absolute tolerance for values near one. Looser bounds stand beside the checks where larger
// numbers or several steps add rounding.
constexpr float kTol = 1e-4f;
}

// The speed must be 10 * dt * n after n calls, so for 0.3 s it is 3 after the first and 15 after
// the fifth. A long step cut short, or time carried over to a later call, would break that line.
TEST_F(Actor, EachSimulateIsOneStepWhateverTheTime) {
    for (float dt : {0.02f, 0.05f, 0.3f}) {
        px::Actor* body = Body(px::Vec3(0, 100, 0), 0.0f);
        for (int n = 1; n <= 5; ++n) {
            Step(1, dt);
            EXPECT_NEAR(body->getLinearVelocity().y, -10.0f * dt * n, 1e-3f) << dt << " " << n;
        }
        // The next time step counts n from 1 again, so it needs a new body at rest.
        scene->releaseActor(*body);
    }
    // Nearly no time makes no step.
    px::Actor* body = Body(px::Vec3(0, 100, 0), 0.0f);
    // Had this step run, gravity would leave a speed of about 1e-8, which is why the check below
    // is for exact zero.
    Step(1, 1e-9f);
    EXPECT_EQ(body->getLinearVelocity().y, 0.0f);
}

TEST_F(Actor, BodiesOfAnotherSceneNeverMoveWhileThisOneSteps) {
    px::SceneDesc desc;
    desc.gravity = px::Vec3(0, -10, 0);
    px::Scene* inactive = sdk->createScene(desc);
    px::BodyDesc body;
    body.mass = 1.0f;
    body.massSpaceInertia = px::Vec3(1, 1, 1);
    // With this velocity and the scene's own gravity, a single stray step would show in x as well
    // as in y.
    body.linearVelocity = px::Vec3(1, 0, 0);
    px::ActorDesc actor;
    actor.body = &body;
    px::Actor* resting = inactive->createActor(actor);
    ASSERT_NE(resting, nullptr);
    // Gives the stepped scene a body of its own to simulate.
    Body(px::Vec3(0, 5, 0), 0.0f);
    Step(10);
    EXPECT_EQ(resting->getGlobalPosition().x, 0.0f);
    EXPECT_EQ(resting->getGlobalPosition().y, 0.0f);
    EXPECT_EQ(resting->getLinearVelocity().x, 1.0f);
}

TEST_F(Actor, AShapelessBodyIsSimulatedAndTouchesNothing) {
    Floor();
    px::Actor* body = Body(px::Vec3(0, 0.2f, 0), 0.0f);
    EXPECT_FLOAT_EQ(body->getMass(), 1.0f);
    // One second of free fall covers about 5 m, so the body should end near -4.9; the bound of -3
    // leaves a margin.
    Step(50);
    EXPECT_LT(body->getGlobalPosition().y, -3.0f) << "falls through the floor";
}

TEST_F(Actor, MassFromShapesByDensityOrTotalMass) {
    px::BodyDesc body;
    body.mass = 1.0f;
    px::ActorDesc desc;
    desc.body = &body;
    desc.globalPose.p = px::Vec3(5, 6, 7);
    px::Actor* actor = scene->createActor(desc);
    px::BoxShapeDesc box;
    box.dimensions = px::Vec3(0.5f, 0.5f, 0.5f); // a unit box
    box.localPose.p = px::Vec3(-1, 0, 0);
    actor->createShape(box);
    // The arguments are density and total mass, and the one left at zero is not used. A unit box
    // of mass m has inertia m * (1 + 1) / 12 about each axis, hence 1/6 here.
    ASSERT_TRUE(actor->updateMassFromShapes(0.0f, 1.0f));
    EXPECT_NEAR(actor->getMass(), 1.0f, kTol);
    EXPECT_NEAR(actor->getMassSpaceInertiaTensor().x, 1.0f / 6.0f, kTol);
    EXPECT_NEAR(actor->getMassSpaceInertiaTensor().y, 1.0f / 6.0f, kTol);
    EXPECT_NEAR(actor->getCMassLocalPose().p.x, -1.0f, kTol);

    // A second unit box: the centre of mass lies between them, the actor stays where it was.
    box.localPose.p = px::Vec3(1, 0, 0);
    actor->createShape(box);
    ASSERT_TRUE(actor->updateMassFromShapes(2.0f, 0.0f));
    EXPECT_NEAR(actor->getMass(), 4.0f, kTol) << "density 2 over two unit boxes";
    EXPECT_NEAR(actor->getCMassLocalPose().p.x, 0.0f, kTol);
    EXPECT_NEAR(actor->getCMassGlobalPosition().x, 5.0f, kTol);
    EXPECT_NEAR(actor->getGlobalPosition().x, 5.0f, kTol);
    EXPECT_NEAR(actor->getGlobalPosition().y, 6.0f, kTol);
    EXPECT_NEAR(actor->getShapes()[1]->getGlobalPose().p.x, 6.0f, kTol);
    // About the long axis each box counts m/6; across it the parallel axis adds m d^2.
    const px::Vec3 inertia = actor->getMassSpaceInertiaTensor();
    // Taking the largest and smallest values avoids relying on which axis of the mass frame comes
    // first. With mass 4 they are 0.667 along the row of boxes and 4.667 across it.
    const float across = std::max({inertia.x, inertia.y, inertia.z});
    const float along = std::min({inertia.x, inertia.y, inertia.z});
    EXPECT_NEAR(along, 4.0f / 6.0f, 1e-3f);
    EXPECT_NEAR(across, 4.0f / 6.0f + 4.0f * 1.0f, 1e-3f);

    // Triggers have no mass; a body of only triggers has none to take.
    actor->getShapes()[0]->setFlag(px::kTriggerEnable, true);
    actor->getShapes()[1]->setFlag(px::kTriggerEnable, true);
    // A refused update must leave the earlier mass of 4 in place.
    EXPECT_FALSE(actor->updateMassFromShapes(1.0f, 0.0f));
    EXPECT_NEAR(actor->getMass(), 4.0f, kTol);
}

TEST_F(Actor, MovingTheCentreOfMassKeepsTheActorFrame) {
    px::Actor* body = Body(px::Vec3(1, 2, 3));
    body->setGlobalOrientation(px::Quat(0, 0.7071068f, 0, 0.7071068f));
    // Only the centre may move, by one unit along the turned axis: world z goes from 3 to 2 for
    // the centre while the actor and its shape stay put.
    body->setCMassLocalPose(px::Pose(px::Vec3(1, 0, 0), px::Quat()));
    EXPECT_NEAR(body->getGlobalPosition().x, 1.0f, kTol);
    EXPECT_NEAR(body->getGlobalPosition().z, 3.0f, kTol);
    // Turned a quarter about y, the local x axis is the world's -z.
    EXPECT_NEAR(body->getCMassGlobalPosition().z, 2.0f, kTol);
    EXPECT_NEAR(body->getShapes()[0]->getGlobalPose().p.x, 1.0f, kTol) << "the shape stays on the actor";
}

namespace {
// The velocity right after the call and after one step, for a push of 1 on a body of mass 2
// and a twist of 2 on its inertia of 4, in steps of 0.5 s.
struct ForceCase {
    // The expected speeds follow from the mode. A force gives 1 / 2 * 0.5 = 0.25, an impulse 1 / 2
    // = 0.5, a velocity change 1, an acceleration 1 * 0.5 = 0.5; torques divide by the inertia of
    // 4 instead. The smooth modes reach the same speed as their plain forms, but only once the
    // step has run.
    px::ForceMode mode;
    float forceNow, forceAfter, torqueNow, torqueAfter;
};
} // namespace

TEST_F(Actor, ForceModesAddVelocityAtOnceOrOverTheStep) {
    scene->setGravity(px::Vec3());
    const ForceCase cases[] = {
        {px::kForce, 0.0f, 0.25f, 0.0f, 0.25f},
        {px::kImpulse, 0.5f, 0.5f, 0.5f, 0.5f},
        {px::kVelocityChange, 1.0f, 1.0f, 2.0f, 2.0f},
        {px::kSmoothImpulse, 0.0f, 0.5f, 0.0f, 0.5f},
        {px::kSmoothVelocityChange, 0.0f, 1.0f, 0.0f, 2.0f},
        {px::kAcceleration, 0.0f, 0.5f, 0.0f, 1.0f},
    };
    for (const ForceCase& c : cases) {
        for (bool torque : {false, true}) {
            px::BodyDesc body;
            body.mass = 2.0f;
            body.massSpaceInertia = px::Vec3(4, 4, 4);
            body.angularDamping = 0.0f;
            // Zero damping and a high limit keep the torque cases from being slowed or clamped.
            body.maxAngularVelocity = 100.0f;
            px::ActorDesc desc;
            desc.body = &body;
            px::Actor* a = scene->createActor(desc);
            if (torque)
                a->addTorque(px::Vec3(0, 2, 0), c.mode);
            else
                a->addForce(px::Vec3(1, 0, 0), c.mode);
            auto speed = [&] { return torque ? a->getAngularVelocity().y : a->getLinearVelocity().x; };
            const char* what = torque ? " torque" : " force";
            EXPECT_NEAR(speed(), torque ? c.torqueNow : c.forceNow, kTol) << c.mode << what;
            Step(1, 0.5f);
            EXPECT_NEAR(speed(), torque ? c.torqueAfter : c.forceAfter, kTol) << c.mode << what;
            // No new push is added, so an unchanged speed shows that the first step used the push
            // up.
            Step(1, 0.5f);
            EXPECT_NEAR(speed(), torque ? c.torqueAfter : c.forceAfter, kTol) << c.mode << what << ": only one step";
            scene->releaseActor(*a);
        }
    }
}

TEST_F(Actor, DampingSlowsWithoutStoppingAndTheAngularLimitHolds) {
    scene->setGravity(px::Vec3());
    px::Actor* body = Body(px::Vec3(), 0.0f);
    body->setLinearDamping(5.0f);
    body->setLinearVelocity(px::Vec3(10, 0, 0));
    // Damping times step is 0.1, so about a tenth of the speed goes; the wide bounds accept a
    // linear or an exponential decay.
    Step(1, 0.02f);
    const float v = body->getLinearVelocity().x;
    EXPECT_GT(v, 8.0f);
    EXPECT_LT(v, 9.99f);
    // Here damping times step is 2, and a plain factor of 1 - 2 would be negative or clamped to
    // zero. The body must still keep some forward speed.
    body->setLinearDamping(100.0f); // past what the kit's own damping would take as a full stop
    Step(1, 0.02f);
    EXPECT_GT(body->getLinearVelocity().x, 0.0f);

    body->setAngularDamping(0.0f);
    body->setMaxAngularVelocity(3.0f);
    body->setAngularVelocity(px::Vec3(0, 0, 30));
    Step(1);
    EXPECT_NEAR(body->getAngularVelocity().z, 3.0f, kTol);
    body->addTorque(px::Vec3(0, 0, 1000), px::kImpulse);
    Step(1);
    EXPECT_NEAR(body->getAngularVelocity().z, 3.0f, kTol);
}

TEST_F(Actor, ABodySleepsAfterItsWakeCounterAndWakesOnWakeUp) {
    scene->setGravity(px::Vec3());
    px::Actor* body = Body(px::Vec3(), 0.0f);
    EXPECT_FALSE(body->isSleeping());
    Step(19); // 0.38 s of stillness
    EXPECT_FALSE(body->isSleeping());
    // 21 still steps make 0.42 s, so the two checks bracket the moment of falling asleep between
    // 0.38 and 0.42 s.
    Step(2);
    EXPECT_TRUE(body->isSleeping());
    body->wakeUp();
    EXPECT_FALSE(body->isSleeping());
    // Staying awake this long again shows that wakeUp restarted the full wait.
    Step(19);
    EXPECT_FALSE(body->isSleeping());
    // Moving faster than the thresholds keeps it awake; a sleeping body is not moved by gravity.
    body->setLinearVelocity(px::Vec3(1, 0, 0));
    // 0.8 s is about twice the time in which a still body falls asleep.
    Step(40);
    EXPECT_FALSE(body->isSleeping());
    body->putToSleep();
    // Set after the body is asleep: the change must not wake it, or five steps would give it a
    // speed of -1.
    scene->setGravity(px::Vec3(0, -10, 0));
    Step(5);
    EXPECT_TRUE(body->isSleeping());
    EXPECT_EQ(body->getLinearVelocity().y, 0.0f);
}

TEST_F(Actor, GravityCanBeSwitchedOffPerBodyAndRotationFrozen) {
    px::Actor* floating = Body(px::Vec3(), 0.0f);
    floating->raiseBodyFlag(px::kBodyDisableGravity);
    px::Actor* falling = Body(px::Vec3(5, 0, 0), 0.0f);
    Step(3);
    EXPECT_EQ(floating->getLinearVelocity().y, 0.0f);
    EXPECT_LT(falling->getLinearVelocity().y, 0.0f);
    // A new gravity reaches every body, awake or not.
    falling->putToSleep();
    // The falling body had gained -0.6 in three steps, while one step of the new gravity adds only
    // 0.2. The speed turns positive only if the old velocity was dropped on the way through sleep.
    scene->setGravity(px::Vec3(0, 10, 0));
    falling->wakeUp();
    Step(1);
    EXPECT_GT(falling->getLinearVelocity().y, 0.0f);

    floating->raiseBodyFlag(px::kBodyFrozenRot);
    floating->addTorque(px::Vec3(5, 5, 5), px::kImpulse);
    Step(1);
    EXPECT_EQ(floating->getAngularVelocity().x, 0.0f);
    EXPECT_TRUE(floating->readBodyFlag(px::kBodyFrozenRot));
}

TEST_F(Actor, KinematicMovesReachTheirTargetInOneStepAndPush) {
    scene->setGravity(px::Vec3());
    px::Actor* mover = Body(px::Vec3(0, 0, 0));
    mover->raiseBodyFlag(px::kBodyKinematic);
    EXPECT_FLOAT_EQ(mover->getMass(), 1.0f) << "the library keeps the mass";
    px::Actor* ball = Body(px::Vec3(1.05f, 0, 0));
    // Forces do nothing on a kinematic body.
    mover->addForce(px::Vec3(100, 0, 0), px::kImpulse);
    EXPECT_EQ(mover->getLinearVelocity().x, 0.0f);

    // Covering 0.5 m in one step of 0.02 s means a speed of 25, which the mover reports and passes
    // on in part to the ball in its way.
    mover->moveGlobalPosition(px::Vec3(0.5f, 0, 0));
    EXPECT_FLOAT_EQ(mover->getGlobalPosition().x, 0.0f) << "the move happens during the step";
    Step(1);
    EXPECT_NEAR(mover->getGlobalPosition().x, 0.5f, kTol);
    EXPECT_NEAR(mover->getLinearVelocity().x, 25.0f, 1e-2f);
    EXPECT_GT(ball->getLinearVelocity().x, 1.0f) << "pushed";
    Step(1);
    EXPECT_NEAR(mover->getLinearVelocity().x, 0.0f, kTol) << "no move, no velocity";

    // A teleport carries no velocity.
    mover->setGlobalPosition(px::Vec3(-10, 0, 0));
    Step(1);
    EXPECT_NEAR(mover->getGlobalPosition().x, -10.0f, kTol);
    EXPECT_NEAR(mover->getLinearVelocity().x, 0.0f, kTol);

    // Back to dynamic, with its mass.
    mover->clearBodyFlag(px::kBodyKinematic);
    // An impulse of 2 gives a speed of 2 only if the mass is 1 again and no kinematic velocity is
    // left over.
    mover->addForce(px::Vec3(2, 0, 0), px::kImpulse);
    EXPECT_NEAR(mover->getLinearVelocity().x, 2.0f, kTol);
}

TEST_F(Actor, TheBodyStateSurvivesASaveToADescription) {
    px::Actor* body = Body(px::Vec3(1, 2, 3));
    body->setLinearVelocity(px::Vec3(1, 2, 3));
    body->setAngularDamping(0.5f);
    body->setSolverIterationCount(11);
    body->raiseBodyFlag(px::kBodyDisableGravity);
    body->setMass(3.0f);
    px::BodyDesc saved;
    ASSERT_TRUE(body->saveBodyToDesc(saved));
    px::ActorDesc desc;
    desc.body = &saved;
    // The description has no shapes, so the copy's mass can come only from the saved body.
    px::Actor* copy = scene->createActor(desc);
    ASSERT_NE(copy, nullptr);
    EXPECT_FLOAT_EQ(copy->getLinearVelocity().z, 3.0f);
    EXPECT_FLOAT_EQ(copy->getAngularDamping(), 0.5f);
    EXPECT_EQ(copy->getSolverIterationCount(), 11u);
    EXPECT_TRUE(copy->readBodyFlag(px::kBodyDisableGravity));
    EXPECT_FLOAT_EQ(copy->getMass(), 3.0f);
}

TEST_F(Actor, SameInputsGiveTheSamePoses) {
    auto run = [&] {
        // Each run puts a new scene into the fixture's member, because Floor and Body build in
        // that one and both runs must start from the same state.
        sdk->releaseScene(*scene);
        px::SceneDesc desc;
        desc.gravity = px::Vec3(0, -10, 0);
        scene = sdk->createScene(desc);
        Floor();
        std::vector<px::Actor*> boxes;
        for (int i = 0; i < 6; ++i)
            boxes.push_back(Body(px::Vec3(0.3f * i, 0.5f + 1.1f * i, 0.1f * i)));
        // The boxes start staggered sideways and in height, so the 1.2 s include falls and
        // contacts rather than free motion alone.
        Step(60);
        std::vector<float> poses;
        for (px::Actor* a : boxes) {
            px::Pose p = a->getGlobalPose();
            // Poses are copied out as plain numbers, since the next run releases the scene these
            // actors belong to.
            poses.insert(poses.end(), {p.p.x, p.p.y, p.p.z, p.q.x, p.q.y, p.q.z, p.q.w});
        }
        return poses;
    };
    std::vector<float> first = run();
    // The floats are compared exactly, without a tolerance, so even a rounding difference between
    // the runs fails.
    EXPECT_EQ(first, run());
}
