// The constant force: the four vectors each fixed step (world ones as they are, relative ones in
// the body's frame), kinematic bodies, the fixed manager's membership, bodies of ancestors, and
// the stored form.
#include "PhysicsFixture.h"

#include "core/Behaviour.h"
#include "core/ManagerContext.h"
#include "physics/BoxCollider.h"
#include "physics/ConstantForce.h"
#include "support/StoredObject.h"

#include <cmath>

// The fixture adds a real fixed behaviour manager to the physics scene and turns gravity off, so
// the velocities measured come from the constant forces alone. Tests attach a force, activate the
// game object and run Steps, which lets the manager update the forces before physics moves the
// bodies.
class ConstantForceTest : public PhysicsTest {
protected:
    // The base runs first because physics is used here, and the manager must be registered before
    // a force becomes active and looks for it.
    void SetUp() override {
        PhysicsTest::SetUp();
        fixed = new FixedBehaviourManager();
        SetManagerPtrInContext(ManagerContext::kFixedBehaviourManager, fixed);
        physics->SetGravity(Vector3f(0, 0, 0));
    }
    // The base is torn down while the manager is still registered, so behaviours that go away then
    // can still reach it. The context is cleared before the manager is destroyed and so never
    // points to a dead object.
    void TearDown() override {
        PhysicsTest::TearDown();
        SetManagerPtrInContext(ManagerContext::kFixedBehaviourManager, nullptr);
        DestroyObject(fixed);
    }
    ConstantForce& AddForce(Kelvo::GameObject& go) {
        ConstantForce* force = new ConstantForce();
        force->Reset();
        go.AddComponent(*force);
        return *force;
    }
    // n fixed steps: the fixed behaviours, then the physics step.
    int Steps(int n) {
        // One tick of the clock can give no fixed step or several, so the steps that really ran
        // are counted and returned. Callers scale their expected values by that count and not by
        // n.
        int steps = 0;
        for (int i = 0; i < n; ++i) {
            clock += 0.02;
            time->SetTime(clock);
            while (time->StepFixedTime()) {
                // The forces must be applied before the physics step, or each push would only show
                // one step later.
                fixed->Update();
                physics->FixedUpdate();
                ++steps;
            }
        }
        return steps;
    }
    // Looks only at the members already taken in. An addition still waiting in the set is not
    // found, so callers that ask before the first step also have to look at pending.
    bool InManager(ConstantForce& force) {
        return fixed->GetBehaviours().get().count(PPtr<Behaviour>(&force)) != 0;
    }
    FixedBehaviourManager* fixed = nullptr;
    // Runs on across calls, so a second call to Steps continues the time of the first.
    double clock = 0.0;
};

TEST_F(ConstantForceTest, EachStepPushesWithTheFourVectors) {
    // The body is turned a quarter about x: its local y is the world's z, its local z the world's -y.
    const Quaternionf quarterX(std::sqrt(0.5f), 0, 0, std::sqrt(0.5f));
    const struct {
        const char* what;
        Vector3f force, relativeForce, torque, relativeTorque;
        // A force of 10 on a mass of 1 for 0.02 seconds adds 0.2 per step. The relative force
        // along local y shows up along the world's z because of the quarter turn.
        Vector3f velocityPerStep; // world, per fixed step
        Vector3f spinAxis;        // world; zero: no spin
    } cases[] = {
        {"force", {0, 10, 0}, {}, {}, {}, {0, 0.2f, 0}, {}},
        {"relative force", {}, {0, 10, 0}, {}, {}, {0, 0, 0.2f}, {}},
        {"torque", {}, {}, {0, 1, 0}, {}, {}, {0, 1, 0}},
        {"relative torque", {}, {}, {}, {0, 1, 0}, {}, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        Rigidbody& body = MakeBody(Vector3f(0, 0, 0));
        // The cube gives the body the same inertia about each of its axes, so a torque spins it
        // about the torque's own axis.
        AddCollider<BoxCollider>(body.GetGameObject());
        // The turn is given to both the body and its transform, so they agree before the first
        // step.
        body.SetRotation(quarterX);
        TransformOf(body).SetRotation(quarterX);
        ConstantForce& push = AddForce(body.GetGameObject());
        push.SetForce(c.force);
        push.SetRelativeForce(c.relativeForce);
        push.SetTorque(c.torque);
        push.SetRelativeTorque(c.relativeTorque);
        body.GetGameObject().Activate();
        ASSERT_TRUE(push.IsRunning()) << c.what;
        const int steps = Steps(5);
        // With no step run, every expected velocity would be 0 and the force rows would prove
        // nothing.
        ASSERT_GT(steps, 0);
        const Vector3f v = body.GetVelocity();
        // Five steps of the force row, for example, give 0.2 * 5 = 1.
        EXPECT_NEAR(v.x, c.velocityPerStep.x * steps, 1e-3f) << c.what;
        EXPECT_NEAR(v.y, c.velocityPerStep.y * steps, 1e-3f) << c.what;
        EXPECT_NEAR(v.z, c.velocityPerStep.z * steps, 1e-3f) << c.what;
        const Vector3f w = body.GetAngularVelocity();
        if (c.spinAxis == Vector3f(0, 0, 0)) {
            EXPECT_NEAR(Magnitude(w), 0.0f, 1e-4f) << c.what;
        } else {
            EXPECT_GT(Dot(w, c.spinAxis), 0.1f) << c.what;
            // Taking away the part of the spin along the expected axis leaves what lies across it,
            // which must be nearly nothing. The speed itself is only required to be above 0.1.
            EXPECT_NEAR(Magnitude(w - c.spinAxis * Dot(w, c.spinAxis)), 0.0f, 1e-3f) << c.what << ": about that axis";
        }
        // All rows use the origin, so the body has to go before the next one is made there.
        DestroyObject(&body.GetGameObject());
        objects.pop_back();
    }
}

TEST_F(ConstantForceTest, KinematicDisabledAndAncestorBodiesGetNothing) {
    // A kinematic body.
    Rigidbody& kinematic = MakeBody(Vector3f(0, 0, 0));
    kinematic.SetIsKinematic(true);
    AddForce(kinematic.GetGameObject()).SetForce(Vector3f(0, 10, 0));
    kinematic.GetGameObject().Activate();
    // A disabled force on a dynamic body.
    Rigidbody& body = MakeBody(Vector3f(5, 0, 0));
    ConstantForce& disabled = AddForce(body.GetGameObject());
    disabled.SetForce(Vector3f(0, 10, 0));
    body.GetGameObject().Activate();
    // Activation may only have queued the force, so either state shows that it was on its way into
    // the manager before it is disabled.
    ASSERT_TRUE(InManager(disabled) || fixed->GetBehaviours().pending() > 0);
    disabled.SetEnabled(false);
    // A force on a child of a body.
    Rigidbody& parent = MakeBody(Vector3f(10, 0, 0));
    Kelvo::GameObject& child = MakeObject(Vector3f(10, 1, 0), &TransformOf(parent));
    AddForce(child).SetForce(Vector3f(0, 10, 0));
    parent.GetGameObject().Activate();
    // The child is activated separately, so its force really runs and the parent's zero velocity
    // is not due to an inactive child.
    child.Activate();

    Steps(5);
    EXPECT_FALSE(InManager(disabled)) << "a disabled force leaves the fixed manager";
    EXPECT_EQ(kinematic.GetVelocity(), Vector3f(0, 0, 0));
    EXPECT_EQ(kinematic.GetPosition(), Vector3f(0, 0, 0));
    EXPECT_EQ(body.GetVelocity(), Vector3f(0, 0, 0));
    EXPECT_EQ(parent.GetVelocity(), Vector3f(0, 0, 0)) << "only the game object's own body";
}

TEST_F(ConstantForceTest, TheStoredFormRoundTrips) {
    Kelvo::GameObject& go = MakeObject(Vector3f(0, 0, 0));
    ConstantForce& force = AddForce(go);
    force.SetForce(Vector3f(1, 2, 3));
    force.SetRelativeForce(Vector3f(4, 5, 6));
    force.SetTorque(Vector3f(7, 8, 9));
    force.SetRelativeTorque(Vector3f(10, 11, 12));
    testsupport::StoredObject stored = testsupport::StoreObject(force);
    std::vector<std::string> names;
    for (const TypeTree& child : stored.tree.m_Children)
        names.push_back(child.m_Name);
    // Fatal, because names.end() - 4 would point before the start of a shorter list. Only the last
    // four names are compared, as the base class's fields come ahead of them.
    ASSERT_GE(names.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(names.end() - 4, names.end()),
              (std::vector<std::string>{"m_Force", "m_RelativeForce", "m_Torque", "m_RelativeTorque"}));
    // Never added to a game object, so nothing else owns it and the test destroys it at the end.
    ConstantForce* read = new ConstantForce();
    read->Reset();
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, *read));
    EXPECT_EQ(read->GetForce(), Vector3f(1, 2, 3));
    EXPECT_EQ(read->GetRelativeForce(), Vector3f(4, 5, 6));
    EXPECT_EQ(read->GetTorque(), Vector3f(7, 8, 9));
    EXPECT_EQ(read->GetRelativeTorque(), Vector3f(10, 11, 12));
    DestroyObject(read);
}
