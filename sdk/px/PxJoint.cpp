// Joints over the kit's constraints. Revolute and D6 joints are the kit's six-axis spring
// constraint: linear axes along (axis, normal, axis x normal) of each actor's frame, twist
// about the axis, swing 1 about the normal, swing 2 about the third direction. Their springs
// and position drives are rows of the library's own, not the kit's: each is soft, its impulse
// from the step's end velocity (the kit's spring rows work from the step's start and blow up
// once the spring is stiff for the step, or hold at a fraction of the stiffness when limited).
// The distance joint is a constraint of the library's own: one row along the anchors' line
// while their distance is out of range (with the spring, also while it is about to leave it
// within the step). The joint solve (PxJointSolver.cpp) warm-starts every
// row and solves each tree's equality rows together. The kit's first body is the joint's first
// actor, its second body the joint's second actor (or the world), so that angles and positions
// are those of the first actor relative to the second (the kit's angles are the negative of the
// rotation of its second body relative to its first).
//
// A D6 joint with its linear motions locked and a swing limited past 89 degrees (the middle
// axis of the six-axis constraint's angle decomposition stops at 90) is the kit's cone-twist
// constraint instead: swing spans from the two swing limits, a symmetric twist span about the
// middle of the twist pair, and no drives or bounces.
//
// Where the kit falls short: other swing 1 limits are held within +-89 degrees; the slerp
// drive is three angular springs; soft limits are stiff (their spring and damping are stored
// only); the linear limit holds each linear axis within +-limit (a box, not a sphere);
// projection, gear ratio, motor free spin and limit hardness are stored only; drive force
// limits reach velocity drives only.
#include "PxInternal.h"
#include "PxJointSolver.h"

#include <algorithm>

namespace px {
namespace detail {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kSwing1Bound = 89.0f * kPi / 180.0f;

bool FiniteAll(const NxSpringDesc& s) { return Finite(s.spring) && Finite(s.damper) && Finite(s.targetValue); }
bool FiniteAll(const NxJointLimitSoftDesc& l) {
    return Finite(l.value) && Finite(l.restitution) && Finite(l.spring) && Finite(l.damping);
}
bool FiniteAll(const NxJointDriveDesc& d) { return Finite(d.spring) && Finite(d.damping) && Finite(d.forceLimit); }

// The kit's decomposition of a relative rotation into x, y, z angles (x applied first).
btVector3 EulerXYZ(const btMatrix3x3& m) {
    const btScalar fi = m[2][0];
    if (fi < 1.0f && fi > -1.0f)
        return btVector3(btAtan2(-m[2][1], m[2][2]), btAsin(fi), btAtan2(-m[1][0], m[0][0]));
    if (fi <= -1.0f)
        return btVector3(-btAtan2(m[0][1], m[1][1]), -SIMD_HALF_PI, 0);
    return btVector3(btAtan2(m[0][1], m[1][1]), SIMD_HALF_PI, 0);
}

// A frame whose x is the axis and y the normal (made orthogonal), at the anchor.
btTransform FrameOf(const Vec3& anchor, const Vec3& axisIn, const Vec3& normalIn) {
    btVector3 axis = ToBt(axisIn);
    axis = axis.length2() > 1e-12f ? axis.normalized() : btVector3(1, 0, 0);
    btVector3 normal = ToBt(normalIn);
    normal -= axis * axis.dot(normal);
    if (normal.length2() < 1e-12f) {
        btVector3 q;
        btPlaneSpace1(axis, normal, q);
    }
    normal.normalize();
    const btVector3 third = axis.cross(normal);
    btMatrix3x3 basis(axis.x(), normal.x(), third.x(), axis.y(), normal.y(), third.y(), axis.z(), normal.z(),
                      third.z());
    return btTransform(basis, ToBt(anchor));
}

// A spring's row: its impulse over a step of h is -h k e - S u, e the error at the step's start
// and u the velocity at its end, with the softness S = h c + theta h^2 k. theta = 0 would be the
// plain spring of a symplectic step, which gains energy and blows up once sqrt(k / m) h passes
// 2; theta = 1/2 takes the spring at the middle of the step, which keeps a soft spring's period
// and energy, but past sqrt(k / m) h of about 2 leaves a disturbance flipping from side to side
// for ever; theta = 1 (the step's end) settles a stiff spring within a step. theta runs from 1/2
// to 1 with x = h^2 k / m (m the row's mass): 1/2 + x / (2 x + 8). Any theta of at least 1/2
// never adds energy, at any stiffness, damping and mass. At rest u = 0: the spring holds at k e,
// its exact stiffness.
float SpringSoftness(float stiffness, float damping, float h, float response) {
    const float x = h * h * stiffness * response;
    const float theta = 0.5f + x / (2.0f * x + 8.0f);
    return h * damping + theta * h * h * stiffness;
}

// The change of a row's velocity per unit of its impulse (the inverse of its mass).
float ResponseOf(const btRigidBody& a, const btRigidBody& b, const btVector3& linear1, const btVector3& angular1,
                 const btVector3& linear2, const btVector3& angular2) {
    auto side = [](const btRigidBody& body, const btVector3& linear, const btVector3& angular) {
        return body.getInvMass() * linear.dot(linear * body.getLinearFactor()) +
               angular.dot(body.getInvInertiaTensorWorld() * (angular * body.getAngularFactor()));
    };
    return side(a, linear1, angular1) + side(b, linear2, angular2);
}

// Writes row `row` of a constraint's rows: its Jacobians, the velocity it asks for, no bounds.
void WriteRow(btTypedConstraint::btConstraintInfo2& info, int row, const btVector3& linear1, const btVector3& angular1,
              const btVector3& linear2, const btVector3& angular2, btScalar velocity, btScalar lower, btScalar upper) {
    const int at = row * info.rowskip;
    for (int i = 0; i < 3; ++i) {
        info.m_J1linearAxis[at + i] = linear1[i];
        info.m_J1angularAxis[at + i] = angular1[i];
        info.m_J2linearAxis[at + i] = linear2[i];
        info.m_J2angularAxis[at + i] = angular2[i];
    }
    info.m_constraintError[at] = velocity;
    info.cfm[at] = 0;
    info.m_lowerLimit[at] = lower;
    info.m_upperLimit[at] = upper;
}

// A spring row: error is how far the coordinate whose rate is the row's velocity is from the
// spring's rest; lower and upper bound its impulse (a spring that only pulls, say).
void WriteSpringRow(btTypedConstraint::btConstraintInfo2& info, JointRows& rows, int row, const btVector3& linear1,
                    const btVector3& angular1, const btVector3& linear2, const btVector3& angular2, btScalar error,
                    float stiffness, float damping, const btRigidBody& a, const btRigidBody& b,
                    btScalar lower = -SIMD_INFINITY, btScalar upper = SIMD_INFINITY) {
    const float h = 1.0f / info.fps;
    const float softness =
        SpringSoftness(stiffness, damping, h, ResponseOf(a, b, linear1, angular1, linear2, angular2));
    WriteRow(info, row, linear1, angular1, linear2, angular2, -(h * stiffness / softness) * error, lower, upper);
    rows.softness.push_back(softness);
}

// The kit's six-axis constraint with the springs as rows of the library's own (the kit's own
// spring rows stay off).
class SixAxis final : public btGeneric6DofSpring2Constraint {
public:
    struct Spring {
        bool on = false;
        float stiffness = 0.0f, damping = 0.0f;
        float target = 0.0f; // of the kit's coordinate: linear offset or angle
    };
    SixAxis(btRigidBody& a, btRigidBody& b, const btTransform& fa, const btTransform& fb)
        : btGeneric6DofSpring2Constraint(a, b, fa, fb, RO_XYZ) {}
    Spring springs[6]; // linear x, y, z, angular x, y, z

    void getInfo1(btConstraintInfo1* info) override {
        btGeneric6DofSpring2Constraint::getInfo1(info);
        kitRows = info->m_numConstraintRows;
        for (const Spring& s : springs)
            info->m_numConstraintRows += Acts(s) ? 1 : 0;
    }
    void getInfo2(btConstraintInfo2* info) override {
        btGeneric6DofSpring2Constraint::getInfo2(info);
        JointRows& rows = *static_cast<JointRows*>(getUserConstraintPtr());
        rows.softness.assign(kitRows, 0.0f);
        MarkHolds(*info, rows);
        rows.angles = &Angles;
        const btTransform& a = getCalculatedTransformA();
        const btTransform& b = getCalculatedTransformB();
        int row = kitRows;
        for (int i = 0; i < 6; ++i) {
            const Spring& s = springs[i];
            if (!Acts(s))
                continue;
            const btVector3 zero(0, 0, 0);
            if (i < 3) {
                // The kit's offset is the second frame's origin relative to the first's; the
                // row's velocity is the first's relative to the second's.
                const btVector3 axis = a.getBasis().getColumn(i);
                const btVector3 armA = a.getOrigin() - m_rbA.getCenterOfMassPosition();
                const btVector3 armB = b.getOrigin() - m_rbB.getCenterOfMassPosition();
                const btScalar error = -(getRelativePivotPosition(i) - s.target);
                WriteSpringRow(*info, rows, row, axis, armA.cross(axis), -axis, -armB.cross(axis), error, s.stiffness,
                               s.damping, m_rbA, m_rbB);
            } else {
                const btVector3 axis = getAxis(i - 3);
                const btScalar error = btNormalizeAngle(getAngle(i - 3) - s.target);
                WriteSpringRow(*info, rows, row, zero, axis, zero, -axis, error, s.stiffness, s.damping, m_rbA, m_rbB);
            }
            ++row;
        }
    }

private:
    static bool Acts(const Spring& s) { return s.on && (s.stiffness > 0.0f || s.damping > 0.0f); }
    // The kit writes an axis's rows together, its stop's first: the first row along a locked
    // axis holds it.
    void MarkHolds(const btConstraintInfo2& info, JointRows& rows) {
        rows.hold.assign(kitRows, JointRows::kHoldNone);
        bool seen[6] = {false, false, false, false, false, false};
        const btTransform& a = getCalculatedTransformA();
        for (int r = 0; r < kitRows; ++r) {
            const int at = r * info.rowskip;
            const btVector3 linear(info.m_J1linearAxis[at], info.m_J1linearAxis[at + 1], info.m_J1linearAxis[at + 2]);
            const btVector3 angular(info.m_J1angularAxis[at], info.m_J1angularAxis[at + 1], info.m_J1angularAxis[at + 2]);
            const bool isLinear = linear.length2() > 0.25f;
            int axis = 0;
            btScalar best = 0;
            for (int i = 0; i < 3; ++i) {
                const btScalar d = std::fabs(isLinear ? linear.dot(a.getBasis().getColumn(i)) : angular.dot(getAxis(i)));
                if (d > best) {
                    best = d;
                    axis = i;
                }
            }
            const int slot = isLinear ? axis : 3 + axis;
            if (seen[slot] || best < 0.9f)
                continue;
            seen[slot] = true;
            const bool locked = isLinear ? m_linearLimits.m_lowerLimit[axis] == m_linearLimits.m_upperLimit[axis]
                                         : m_angularLimits[axis].m_loLimit == m_angularLimits[axis].m_hiLimit;
            if (locked)
                rows.hold[r] = isLinear ? JointRows::kHoldPoint : static_cast<signed char>(JointRows::kHoldTurn + axis);
        }
    }
    static void Angles(btTypedConstraint& constraint, const btTransform& a, const btTransform& b, btScalar error[3],
                       btVector3 direction[3]) {
        SixAxis& c = static_cast<SixAxis&>(constraint);
        c.calculateTransforms(a, b);
        for (int axis = 0; axis < 3; ++axis) {
            error[axis] = btNormalizeAngle(c.getAngle(axis) - c.m_angularLimits[axis].m_loLimit);
            direction[axis] = c.getAxis(axis);
        }
    }
    int kitRows = 0;
};

// The kit's cone-twist constraint; its first three rows hold its anchors together.
class ConeTwist final : public btConeTwistConstraint {
public:
    using btConeTwistConstraint::btConeTwistConstraint;
    void getInfo2(btConstraintInfo2* info) override {
        btConeTwistConstraint::getInfo2(info);
        JointRows& rows = *static_cast<JointRows*>(getUserConstraintPtr());
        rows.softness.assign(kitRows, 0.0f);
        rows.hold.assign(kitRows, JointRows::kHoldNone);
        for (int r = 0; r < 3 && r < kitRows; ++r)
            rows.hold[r] = JointRows::kHoldPoint;
        rows.angles = nullptr;
    }
    void getInfo1(btConstraintInfo1* info) override {
        btConeTwistConstraint::getInfo1(info);
        kitRows = info->m_numConstraintRows;
    }

private:
    int kitRows = 0;
};

} // namespace

// What every joint keeps beside its descriptor: the kit constraint with its feedback, the
// kit bodies and frames of the two slots (0 the first actor), and the state.
class JointCore {
public:
    explicit JointCore(SceneImpl& s) : scene(s) {}
    virtual ~JointCore() {}
    virtual Joint& Self() = 0;
    virtual JointDesc& Base() = 0;
    // The kit constraint between kit body a (slot 0) and b (slot 1).
    virtual btTypedConstraint* MakeKit(btRigidBody& a, btRigidBody& b, const btTransform& fa,
                                       const btTransform& fb) = 0;
    // The descriptor's settings onto the kit constraint.
    virtual void Configure() = 0;
    // The force and torque the joint carried in the last step.
    virtual void Measure(float& force, float& torque) const {
        const btVector3 fa = feedback.m_appliedForceBodyA, fb = feedback.m_appliedForceBodyB;
        force = std::max(fa.length(), fb.length());
        // The torque about the anchor, without the lever of the force: on slot 0's body
        // (the kit's first) when it moves, else on slot 1's.
        const bool first = !rb[0]->isStaticObject();
        const btRigidBody& body = first ? *rb[0] : *rb[1];
        const btVector3 anchor = (body.getWorldTransform() * frame[first ? 0 : 1]).getOrigin();
        const btVector3 r = anchor - body.getCenterOfMassPosition();
        const btVector3 tau = first ? feedback.m_appliedTorqueBodyA - r.cross(fa) : feedback.m_appliedTorqueBodyB - r.cross(fb);
        torque = tau.length();
    }

    ActorImpl* ActorAt(int slot) const { return static_cast<ActorImpl*>(const_cast<JointCore*>(this)->Base().actor[slot]); }

    void Build() {
        const JointDesc& d = Base();
        for (int i = 0; i < 2; ++i) {
            ActorImpl* a = ActorAt(i);
            const btTransform local = FrameOf(d.localAnchor[i], d.localAxis[i], d.localNormal[i]);
            if (a && a->body) {
                rb[i] = a->body;
                frame[i] = a->massLocal.inverse() * local;
            } else {
                rb[i] = &btTypedConstraint::getFixedBody();
                frame[i] = a ? a->ActorTransform() * local : local;
            }
        }
        kit = MakeKit(*rb[0], *rb[1], frame[0], frame[1]);
        kit->setUserConstraintType(kJointTag);
        kit->setUserConstraintPtr(&rows);
        rows.softness.clear();
        rows.hold.clear();
        rows.angles = nullptr;
        rows.Forget();
        for (int i = 0; i < 2; ++i)
            rows.pivot[i] = frame[i].getOrigin();
        feedback = btJointFeedback();
        kit->setJointFeedback(&feedback);
        kit->enableFeedback(true);
        // The shared fixed body of the world slot keeps no list of constraints: nothing of a
        // scene may stay in it.
        const bool world = rb[0] == &btTypedConstraint::getFixedBody() || rb[1] == &btTypedConstraint::getFixedBody();
        scene.world->addConstraint(kit, !world);
        Configure();
        Wake();
    }
    void Unbuild() {
        if (!kit)
            return;
        scene.world->removeConstraint(kit);
        delete kit;
        kit = nullptr;
    }
    void Wake() {
        for (int i = 0; i < 2; ++i)
            if (ActorImpl* a = ActorAt(i))
                if (a->IsSimulated())
                    a->wakeUp(kDefaultWakeUpCounter);
    }
    // After a change of settings on a live joint.
    void Reconfigure() {
        if (kit) {
            Configure();
            Wake();
        }
    }

    SceneImpl& scene;
    btTypedConstraint* kit = nullptr;
    JointRows rows; // what the kit constraint and the joint solve share
    btJointFeedback feedback;
    btRigidBody* rb[2] = {nullptr, nullptr};
    btTransform frame[2];
    JointState state = kJointSimulating;
    float breakingForce = 0.0f;
};

namespace {

bool SameFrames(const JointDesc& a, const JointDesc& b) {
    for (int i = 0; i < 2; ++i) {
        const Vec3* va[] = {&a.localAnchor[i], &a.localAxis[i], &a.localNormal[i]};
        const Vec3* vb[] = {&b.localAnchor[i], &b.localAxis[i], &b.localNormal[i]};
        for (int k = 0; k < 3; ++k)
            if (va[k]->x != vb[k]->x || va[k]->y != vb[k]->y || va[k]->z != vb[k]->z)
                return false;
        if (a.actor[i] != b.actor[i])
            return false;
    }
    return true;
}

bool ValidTypeFields(const JointDesc& desc) {
    switch (desc.type) {
    case kJointRevolute: {
        const RevoluteJointDesc& d = static_cast<const RevoluteJointDesc&>(desc);
        return Finite(d.limit.low.value) && Finite(d.limit.high.value) && Finite(d.limit.low.restitution) &&
               Finite(d.limit.high.restitution) && Finite(d.motor.velTarget) && Finite(d.motor.maxForce) &&
               FiniteAll(d.spring);
    }
    case kJointD6: {
        const D6JointDesc& d = static_cast<const D6JointDesc&>(desc);
        const NxJointDriveDesc* drives[] = {&d.xDrive, &d.yDrive, &d.zDrive, &d.swingDrive, &d.twistDrive, &d.slerpDrive};
        for (const NxJointDriveDesc* drive : drives)
            if (!FiniteAll(*drive))
                return false;
        return FiniteAll(d.linearLimit) && FiniteAll(d.swing1Limit) && FiniteAll(d.swing2Limit) &&
               FiniteAll(d.twistLimit.low) && FiniteAll(d.twistLimit.high) && Finite(d.drivePosition) &&
               Finite(d.driveOrientation) && Finite(d.driveLinearVelocity) && Finite(d.driveAngularVelocity);
    }
    case kJointDistance: {
        const DistanceJointDesc& d = static_cast<const DistanceJointDesc&>(desc);
        return Finite(d.minDistance) && Finite(d.maxDistance) && FiniteAll(d.spring);
    }
    }
    return false;
}

// A descriptor the scene can make a joint of: its actors are the scene's, one at least is a
// body, they differ, and every value is finite.
bool ValidDesc(const SceneImpl& scene, const JointDesc& d) {
    bool dynamic = false;
    for (Actor* a : d.actor) {
        if (!a)
            continue;
        if (std::find(scene.actors.begin(), scene.actors.end(), a) == scene.actors.end())
            return false;
        dynamic = dynamic || a->isDynamic();
    }
    if (!dynamic || d.actor[0] == d.actor[1])
        return false;
    for (int i = 0; i < 2; ++i)
        if (!Finite(d.localAnchor[i]) || !Finite(d.localAxis[i]) || !Finite(d.localNormal[i]))
            return false;
    if (std::isnan(d.maxForce) || std::isnan(d.maxTorque))
        return false;
    return ValidTypeFields(d);
}

} // namespace

template <class Interface, class Desc> class JointT : public Interface, public JointCore {
public:
    JointT(SceneImpl& s, const Desc& d) : JointCore(s), desc(d) { Interface::userData = d.userData; }
    ~JointT() override { Unbuild(); }

    JointType getType() const override { return desc.type; }
    Scene& getScene() const override { return scene; }
    JointState getState() const override { return state; }
    void getActors(Actor** actor0, Actor** actor1) const override {
        if (actor0)
            *actor0 = desc.actor[0];
        if (actor1)
            *actor1 = desc.actor[1];
    }
    void setBreakable(float maxForce, float maxTorque) override {
        if (std::isnan(maxForce) || std::isnan(maxTorque)) {
            PX_REPORT(scene.sdk.out, kErrorInvalidParameter, "Joint::setBreakable: not a number");
            return;
        }
        desc.maxForce = maxForce;
        desc.maxTorque = maxTorque;
    }
    void getBreakable(float& maxForce, float& maxTorque) const override {
        maxForce = desc.maxForce;
        maxTorque = desc.maxTorque;
    }
    void saveToDesc(JointDesc& d) const override {
        if (d.type != desc.type) {
            PX_REPORT(scene.sdk.out, kErrorInvalidParameter, "Joint::saveToDesc: a descriptor of another joint type");
            return;
        }
        static_cast<Desc&>(d) = desc;
        d.userData = Interface::userData;
    }
    void loadFromDesc(const JointDesc& d) override {
        if (d.type != desc.type || !ValidDesc(scene, d)) {
            PX_REPORT(scene.sdk.out, kErrorInvalidParameter, "Joint::loadFromDesc: not a valid descriptor of this joint type");
            return;
        }
        const Desc& next = static_cast<const Desc&>(d);
        const bool sameFrames = SameFrames(desc, next);
        desc = next;
        Interface::userData = d.userData;
        if (state != kJointSimulating)
            return;
        if (sameFrames && kit) {
            Reconfigure();
        } else {
            Unbuild();
            Build();
        }
    }

    Joint& Self() override { return *this; }
    JointDesc& Base() override { return desc; }

    Desc desc;
};

namespace {

SixAxis* MakeSixAxis(btRigidBody& a, btRigidBody& b, const btTransform& fa, const btTransform& fb) {
    SixAxis* c = new SixAxis(a, b, fa, fb);
    // Locked and limited axes correct their error quickly: a weld under a lever stays a weld.
    for (int axis = 0; axis < 6; ++axis)
        c->setParam(BT_CONSTRAINT_STOP_ERP, 0.8f, axis);
    return c;
}

// An axis of the six-axis constraint: locked, limited to [lo, hi] or free.
void SetAxisRange(btGeneric6DofSpring2Constraint& c, int axis, int motion, float lo, float hi) {
    if (motion == kD6MotionLocked)
        lo = hi = 0.0f;
    else if (motion != kD6MotionLimited) {
        lo = 1.0f;
        hi = -1.0f; // the kit's free axis
    }
    if (axis < 3) {
        btVector3 lower, upper;
        c.getLinearLowerLimit(lower);
        c.getLinearUpperLimit(upper);
        lower[axis] = lo;
        upper[axis] = hi;
        c.setLinearLowerLimit(lower);
        c.setLinearUpperLimit(upper);
    } else {
        btVector3 lower, upper;
        c.getAngularLowerLimit(lower);
        c.getAngularUpperLimit(upper);
        lower[axis - 3] = lo;
        upper[axis - 3] = hi;
        c.setAngularLowerLimit(lower);
        c.setAngularUpperLimit(upper);
    }
}

// A drive on an axis of the six-axis constraint: a spring toward the target position, a motor
// toward the target velocity.
void SetAxisDrive(SixAxis& c, int axis, const NxJointDriveDesc& drive, float position, float velocity) {
    const bool spring = (drive.driveType & kD6DrivePosition) != 0;
    c.springs[axis] = SixAxis::Spring{spring, drive.spring, drive.damping, position};
    const bool motor = (drive.driveType & kD6DriveVelocity) != 0;
    c.enableMotor(axis, motor);
    if (motor) {
        c.setTargetVelocity(axis, velocity);
        c.setMaxMotorForce(axis, drive.forceLimit);
    }
}

class RevoluteJointImpl final : public JointT<RevoluteJoint, RevoluteJointDesc> {
public:
    using JointT::JointT;
    RevoluteJoint* isRevoluteJoint() override { return this; }
    btTypedConstraint* MakeKit(btRigidBody& a, btRigidBody& b, const btTransform& fa, const btTransform& fb) override {
        return MakeSixAxis(a, b, fa, fb);
    }
    void Configure() override {
        SixAxis& c = *static_cast<SixAxis*>(kit);
        c.setLinearLowerLimit(btVector3(0, 0, 0));
        c.setLinearUpperLimit(btVector3(0, 0, 0));
        const bool limited = (desc.flags & kRevoluteLimitEnabled) != 0;
        SetAxisRange(c, 3, limited ? kD6MotionLimited : kD6MotionFree, desc.limit.low.value, desc.limit.high.value);
        SetAxisRange(c, 4, kD6MotionLocked, 0, 0);
        SetAxisRange(c, 5, kD6MotionLocked, 0, 0);
        c.setBounce(3, std::max(desc.limit.low.restitution, desc.limit.high.restitution));
        const bool motor = (desc.flags & kRevoluteMotorEnabled) != 0;
        c.enableMotor(3, motor);
        c.setTargetVelocity(3, desc.motor.velTarget);
        c.setMaxMotorForce(3, desc.motor.maxForce);
        const bool spring = (desc.flags & kRevoluteSpringEnabled) != 0;
        c.springs[3] = SixAxis::Spring{spring, desc.spring.spring, desc.spring.damper, desc.spring.targetValue};
    }

    void setLimits(const NxJointLimitPairDesc& pair) override {
        if (!Finite(pair.low.value) || !Finite(pair.high.value) || !Finite(pair.low.restitution) ||
            !Finite(pair.high.restitution))
            return;
        desc.limit = pair;
        Reconfigure();
    }
    bool getLimits(NxJointLimitPairDesc& pair) const override {
        pair = desc.limit;
        return (desc.flags & kRevoluteLimitEnabled) != 0;
    }
    void setMotor(const NxMotorDesc& motor) override {
        if (!Finite(motor.velTarget) || !Finite(motor.maxForce))
            return;
        desc.motor = motor;
        Reconfigure();
    }
    bool getMotor(NxMotorDesc& motor) const override {
        motor = desc.motor;
        return (desc.flags & kRevoluteMotorEnabled) != 0;
    }
    void setSpring(const NxSpringDesc& spring) override {
        if (!FiniteAll(spring))
            return;
        desc.spring = spring;
        Reconfigure();
    }
    bool getSpring(NxSpringDesc& spring) const override {
        spring = desc.spring;
        return (desc.flags & kRevoluteSpringEnabled) != 0;
    }
    void setFlags(u32 flags) override {
        desc.flags = flags;
        Reconfigure();
    }
    u32 getFlags() const override { return desc.flags; }
    float getAngle() const override {
        if (!kit)
            return 0.0f;
        btGeneric6DofSpring2Constraint& c = *static_cast<btGeneric6DofSpring2Constraint*>(kit);
        c.calculateTransforms();
        return c.getAngle(0);
    }
    float getVelocity() const override {
        if (!kit)
            return 0.0f;
        btGeneric6DofSpring2Constraint& c = *static_cast<btGeneric6DofSpring2Constraint*>(kit);
        c.calculateTransforms();
        const btVector3 axis = c.getCalculatedTransformB().getBasis().getColumn(0);
        return (rb[0]->getAngularVelocity() - rb[1]->getAngularVelocity()).dot(axis);
    }
};

// A swing span of the cone-twist constraint: a locked swing a sliver (the kit divides by the
// spans), a free one half a turn.
float ConeSpan(int motion, float limit) {
    if (motion == kD6MotionLocked)
        return 1e-3f;
    if (motion != kD6MotionLimited)
        return kPi;
    return std::max(std::fabs(limit), 1e-3f);
}

class D6JointImpl final : public JointT<D6Joint, D6JointDesc> {
public:
    using JointT::JointT;
    D6Joint* isD6Joint() override { return this; }
    // A swing limited past the six-axis constraint's middle axis, with the linear motions
    // locked (a character joint's), takes the kit's cone-twist constraint instead.
    bool WantsCone() const {
        const bool linearLocked =
            desc.xMotion == kD6MotionLocked && desc.yMotion == kD6MotionLocked && desc.zMotion == kD6MotionLocked;
        const bool wideSwing = (desc.swing1Motion == kD6MotionLimited && std::fabs(desc.swing1Limit.value) > kSwing1Bound) ||
                               (desc.swing2Motion == kD6MotionLimited && std::fabs(desc.swing2Limit.value) > kSwing1Bound);
        return linearLocked && wideSwing;
    }
    // The cone-twist's twist span is symmetric: the middle of an uneven low and high is moved
    // into the second frame.
    float TwistCentre() const {
        return desc.twistMotion == kD6MotionLimited ? 0.5f * (desc.twistLimit.low.value + desc.twistLimit.high.value)
                                                    : 0.0f;
    }
    btTypedConstraint* MakeKit(btRigidBody& a, btRigidBody& b, const btTransform& fa, const btTransform& fb) override {
        cone = WantsCone();
        centre = cone ? TwistCentre() : 0.0f;
        if (!cone)
            return MakeSixAxis(a, b, fa, fb);
        // A turn of the second frame about its twist axis (x) shifts the measured twist by the
        // centre and leaves the swing cone, which lives in the first frame, where it is.
        btTransform shifted = fb;
        shifted.setBasis(fb.getBasis() * btMatrix3x3(btQuaternion(btVector3(1, 0, 0), centre)));
        return new ConeTwist(a, b, fa, shifted);
    }
    void Configure() override {
        if (cone != WantsCone() || (cone && centre != TwistCentre())) {
            Unbuild();
            Build();
            return;
        }
        if (cone) {
            // The kit's first span is about the frame's z (swing 2), its second about y (swing 1).
            // Drives, bounces and limit springs are not applied to this form.
            const float twist = desc.twistMotion == kD6MotionLocked ? 0.0f
                                : desc.twistMotion == kD6MotionLimited
                                    ? 0.5f * std::fabs(desc.twistLimit.high.value - desc.twistLimit.low.value)
                                    : kPi;
            static_cast<btConeTwistConstraint*>(kit)->setLimit(ConeSpan(desc.swing2Motion, desc.swing2Limit.value),
                                                                ConeSpan(desc.swing1Motion, desc.swing1Limit.value),
                                                                twist);
            return;
        }
        SixAxis& c = *static_cast<SixAxis*>(kit);
        const float linear = std::fabs(desc.linearLimit.value);
        const int linearMotions[] = {desc.xMotion, desc.yMotion, desc.zMotion};
        for (int i = 0; i < 3; ++i)
            SetAxisRange(c, i, linearMotions[i], -linear, linear);
        SetAxisRange(c, 3, desc.twistMotion, desc.twistLimit.low.value, desc.twistLimit.high.value);
        const float swing1 = std::min(std::fabs(desc.swing1Limit.value), kSwing1Bound);
        SetAxisRange(c, 4, desc.swing1Motion, -swing1, swing1);
        const float swing2 = std::fabs(desc.swing2Limit.value);
        SetAxisRange(c, 5, desc.swing2Motion, -swing2, swing2);
        for (int i = 0; i < 3; ++i)
            c.setBounce(i, desc.linearLimit.restitution);
        c.setBounce(3, std::max(desc.twistLimit.low.restitution, desc.twistLimit.high.restitution));
        c.setBounce(4, desc.swing1Limit.restitution);
        c.setBounce(5, desc.swing2Limit.restitution);

        const NxJointDriveDesc* linearDrives[] = {&desc.xDrive, &desc.yDrive, &desc.zDrive};
        // The kit's linear offsets are the second frame's relative to the first: negated.
        const btVector3 position = -ToBt(desc.drivePosition);
        const btVector3 velocity = -ToBt(desc.driveLinearVelocity);
        for (int i = 0; i < 3; ++i)
            SetAxisDrive(c, i, *linearDrives[i], position[i], velocity[i]);
        const bool slerp = (desc.flags & kD6SlerpDrive) != 0;
        const NxJointDriveDesc* angularDrives[] = {slerp ? &desc.slerpDrive : &desc.twistDrive,
                                                   slerp ? &desc.slerpDrive : &desc.swingDrive,
                                                   slerp ? &desc.slerpDrive : &desc.swingDrive};
        const btVector3 angles = UsableRotation(desc.driveOrientation)
                                     ? EulerXYZ(btMatrix3x3(Normalized(desc.driveOrientation)))
                                     : btVector3(0, 0, 0);
        const btVector3 angularVelocity = ToBt(desc.driveAngularVelocity);
        for (int i = 0; i < 3; ++i)
            SetAxisDrive(c, 3 + i, *angularDrives[i], angles[i], angularVelocity[i]);
    }
    void setDrivePosition(const Vec3& position) override {
        if (Finite(position)) {
            desc.drivePosition = position;
            Reconfigure();
        }
    }
    void setDriveOrientation(const Quat& orientation) override {
        if (Finite(orientation)) {
            desc.driveOrientation = orientation;
            Reconfigure();
        }
    }
    void setDriveLinearVelocity(const Vec3& velocity) override {
        if (Finite(velocity)) {
            desc.driveLinearVelocity = velocity;
            Reconfigure();
        }
    }
    void setDriveAngularVelocity(const Vec3& velocity) override {
        if (Finite(velocity)) {
            desc.driveAngularVelocity = velocity;
            Reconfigure();
        }
    }

    bool cone = false;    // the kit object is the cone-twist constraint
    float centre = 0.0f;  // the twist centre turned into its second frame
};

// A distance joint's constraint: one row along the anchors' line while their distance is out
// of its range. With the spring on the row is the spring's, soft, and it is there too while
// the anchors' rate would take them out within the step, so the spring acts from the moment
// they leave the range (not a step late); it only pulls back from past the maximum and pushes
// back from below the minimum, either way where the range is a single distance. With the
// spring off the row is stiff and only pulls or pushes back into the range.
class DistanceLink final : public btTypedConstraint {
public:
    DistanceLink(btRigidBody& a, btRigidBody& b, const btTransform& fa, const btTransform& fb, const DistanceJointDesc& d)
        : btTypedConstraint(POINT2POINT_CONSTRAINT_TYPE, a, b), pivotA(fa.getOrigin()), pivotB(fb.getOrigin()), desc(d) {}
    void getInfo1(btConstraintInfo1* info) override {
        Measure();
        info->m_numConstraintRows = side != 0 ? 1 : 0;
        info->nub = 0;
    }
    void getInfo2(btConstraintInfo2* info) override {
        JointRows& rows = *static_cast<JointRows*>(getUserConstraintPtr());
        rows.softness.clear();
        rows.hold.clear();
        if (side == 0)
            return;
        // The row's velocity is the rate of the distance.
        const btVector3 armA = worldA - m_rbA.getCenterOfMassPosition();
        const btVector3 armB = worldB - m_rbB.getCenterOfMassPosition();
        if (desc.flags & kDistanceSpringEnabled) {
            const bool point = Max() && Min() && desc.minDistance >= desc.maxDistance;
            // Still inside, the spring starts from the range's end: the step's own stretch is
            // all it answers.
            const float error = point ? distance - desc.maxDistance
                                : side > 0 ? std::max(distance - desc.maxDistance, 0.0f)
                                           : std::min(distance - desc.minDistance, 0.0f);
            WriteSpringRow(*info, rows, 0, line, armA.cross(line), -line, -armB.cross(line), error,
                           desc.spring.spring, desc.spring.damper, m_rbA, m_rbB,
                           point || side > 0 ? -SIMD_INFINITY : 0.0f, point || side < 0 ? SIMD_INFINITY : 0.0f);
            return;
        }
        // Back into the range at the stops' rate, never past it.
        const btScalar velocity = -kStopShare * excess * info->fps;
        WriteRow(*info, 0, line, armA.cross(line), -line, -armB.cross(line), velocity,
                 excess > 0.0f ? -SIMD_INFINITY : 0.0f, excess > 0.0f ? 0.0f : SIMD_INFINITY);
        rows.softness.push_back(0.0f);
    }
    void setParam(int, btScalar, int) override {}
    btScalar getParam(int, int) const override { return 0; }

private:
    // The share of a stiff row's excess closed within a step, as the stops of the other joints.
    static constexpr float kStopShare = 0.8f;
    bool Max() const { return (desc.flags & kDistanceMaxEnabled) != 0; }
    bool Min() const { return (desc.flags & kDistanceMinEnabled) != 0; }
    float Excess(float d) const {
        if (Max() && d > desc.maxDistance)
            return d - desc.maxDistance;
        if (Min() && d < desc.minDistance)
            return d - desc.minDistance;
        return 0.0f;
    }
    void Measure() {
        worldA = m_rbA.getCenterOfMassTransform() * pivotA;
        worldB = m_rbB.getCenterOfMassTransform() * pivotB;
        const btVector3 delta = worldA - worldB;
        distance = delta.length();
        excess = Excess(distance);
        // Where the anchors' velocities and the bodies' forces take them within the step.
        const float h = static_cast<const JointRows*>(getUserConstraintPtr())->step;
        auto rate = [&](const btRigidBody& body, const btVector3& at) {
            return body.getVelocityInLocalPoint(at - body.getCenterOfMassPosition()) +
                   body.getTotalForce() * body.getInvMass() * h;
        };
        const btVector3 ahead = delta + (rate(m_rbA, worldA) - rate(m_rbB, worldB)) * h;
        const float aheadDistance = ahead.length();
        // Anchors at one point take the line they are leaving along, else keep the last one.
        if (distance > 1e-6f)
            line = delta / distance;
        else if (aheadDistance > 1e-6f)
            line = ahead / aheadDistance;
        side = excess > 0.0f ? 1 : excess < 0.0f ? -1 : 0;
        if (side == 0 && (desc.flags & kDistanceSpringEnabled)) {
            const float later = Excess(aheadDistance);
            side = later > 0.0f ? 1 : later < 0.0f ? -1 : 0;
        }
    }
    btVector3 pivotA, pivotB; // in the kit bodies' frames
    const DistanceJointDesc& desc;
    btVector3 worldA, worldB;
    btVector3 line = btVector3(0, 1, 0); // from the second anchor toward the first
    float distance = 0.0f;
    float excess = 0.0f; // out of the range at the step's start: how far (past the maximum > 0)
    int side = 0;        // the row's: 1 the maximum's, -1 the minimum's, 0 none
};

class DistanceJointImpl final : public JointT<DistanceJoint, DistanceJointDesc> {
public:
    using JointT::JointT;
    DistanceJoint* isDistanceJoint() override { return this; }
    btTypedConstraint* MakeKit(btRigidBody& a, btRigidBody& b, const btTransform& fa, const btTransform& fb) override {
        return new DistanceLink(a, b, fa, fb, desc);
    }
    void Configure() override {}
    // Along the anchors' line: no torque of its own.
    void Measure(float& force, float& torque) const override {
        force = std::max(feedback.m_appliedForceBodyA.length(), feedback.m_appliedForceBodyB.length());
        torque = 0.0f;
    }
};

JointCore* CoreOf(Joint* joint) {
    switch (joint->getType()) {
    case kJointRevolute: return static_cast<RevoluteJointImpl*>(joint);
    case kJointD6: return static_cast<D6JointImpl*>(joint);
    case kJointDistance: return static_cast<DistanceJointImpl*>(joint);
    }
    return nullptr;
}

} // namespace

Joint* SceneImpl::createJoint(const JointDesc& desc) {
    if (!ValidDesc(*this, desc)) {
        PX_REPORT(sdk.out, kErrorInvalidParameter, "Scene::createJoint: the descriptor is not valid");
        return nullptr;
    }
    Joint* joint = nullptr;
    switch (desc.type) {
    case kJointRevolute: joint = new RevoluteJointImpl(*this, static_cast<const RevoluteJointDesc&>(desc)); break;
    case kJointD6: joint = new D6JointImpl(*this, static_cast<const D6JointDesc&>(desc)); break;
    case kJointDistance: joint = new DistanceJointImpl(*this, static_cast<const DistanceJointDesc&>(desc)); break;
    }
    if (!joint)
        return nullptr;
    CoreOf(joint)->Build();
    joints.push_back(joint);
    return joint;
}

void SceneImpl::releaseJoint(Joint& joint) {
    auto it = std::find(joints.begin(), joints.end(), &joint);
    if (it == joints.end()) {
        PX_REPORT(sdk.out, kErrorInvalidParameter, "Scene::releaseJoint: not a joint of this scene");
        return;
    }
    joints.erase(it);
    brokenJoints.erase(std::remove(brokenJoints.begin(), brokenJoints.end(), &joint), brokenJoints.end());
    delete CoreOf(&joint);
}

void SceneImpl::ReleaseAllJoints() {
    while (!joints.empty())
        releaseJoint(*joints.back());
}

void SceneImpl::PreStepJoints(float h) {
    for (Joint* joint : joints) {
        JointCore& core = *CoreOf(joint);
        if (!core.kit)
            continue;
        core.feedback = btJointFeedback();
        core.rows.step = h;
        for (int i = 0; i < 2; ++i)
            core.rows.arm[i] = core.rb[i]->getWorldTransform().getBasis() * core.frame[i].getOrigin();
    }
}

// A joint past its force or torque leaves the world at once and waits for fetchResults to
// report it.
void SceneImpl::PostStepJoints(float) {
    for (Joint* joint : joints) {
        JointCore& core = *CoreOf(joint);
        if (!core.kit || core.state != kJointSimulating)
            continue;
        const JointDesc& d = core.Base();
        float force = 0.0f, torque = 0.0f;
        core.Measure(force, torque);
        const bool pastForce = d.maxForce < kMaxReal && force > d.maxForce;
        const bool pastTorque = d.maxTorque < kMaxReal && torque > d.maxTorque;
        if (!pastForce && !pastTorque)
            continue;
        core.Unbuild();
        core.state = kJointBroken;
        core.breakingForce = force;
        brokenJoints.push_back(joint);
    }
}

// Each break once; a notify object answering true has the joint released here.
void SceneImpl::DeliverJointBreaks() {
    while (!brokenJoints.empty()) {
        Joint* joint = brokenJoints.front();
        brokenJoints.erase(brokenJoints.begin());
        if (notify && notify->onJointBreak(CoreOf(joint)->breakingForce, *joint) &&
            std::find(joints.begin(), joints.end(), joint) != joints.end())
            releaseJoint(*joint);
    }
}

// A joint whose actor goes leaves the world and reads broken, unreported; its handle stays
// valid until releaseJoint.
void SceneImpl::DetachJoints(const ActorImpl& actor) {
    for (Joint* joint : joints) {
        JointCore& core = *CoreOf(joint);
        JointDesc& d = core.Base();
        if (d.actor[0] != &actor && d.actor[1] != &actor)
            continue;
        core.Unbuild();
        core.state = kJointBroken;
        for (Actor*& a : d.actor)
            if (a == &actor)
                a = nullptr;
    }
}

} // namespace detail
} // namespace px
