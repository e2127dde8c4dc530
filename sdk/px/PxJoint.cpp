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
// axis of the six-axis constraint's angle decomposition stops at 90) is a cone constraint of
// our own instead (ConeConstraint): an elliptical swing cone from the two swing limits and the
// twist pair's own low and high, and no drives or bounces.
//
// Limits: a limit about to be struck slows its axis before the step to close its stop's share
// of the gap and bounces it after the step by its end's bounce (BounceOffLimits); the six-axis
// form's twist and swing 2 stops are scaled to their angles' rates (HoldAngleStops), and the rows of a joint
// near a limit take kLimitIterations times the world's solver iterations.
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
// The share of a locked or limited axis's error its row closes in a step.
constexpr float kStopShare = 0.8f;
// The rows of a joint near one of its limits take this many times the world's solver
// iterations: a limb that a landing or a blow turns fast against its limit is stopped there,
// where in the world's count the rows of a body's several joints and contacts did not agree
// before the iterations ran out. The rows beyond the world's count are those joints' alone.
constexpr int kLimitIterations = 6;
// A limit struck in a step is met at this share of what the stop lets the step close: the kit's
// row stops an axis dead that would reach the limit within the step.
constexpr float kArrival = 0.95f;
// Near a limit: an angle within this of it (radians), or that its speed would carry onto it
// in kLimitReach steps; a limited linear axis always.
constexpr float kLimitMargin = 0.25f;
constexpr float kLimitReach = 3.0f;

bool FiniteAll(const NxSpringDesc& s) { return Finite(s.spring) && Finite(s.damper) && Finite(s.targetValue); }
bool FiniteAll(const NxJointLimitSoftDesc& l) {
    return Finite(l.value) && Finite(l.restitution) && Finite(l.spring) && Finite(l.damping);
}
bool FiniteAll(const NxJointDriveDesc& d) { return Finite(d.spring) && Finite(d.damping) && Finite(d.forceLimit); }

// The kit's decomposition of a rotation matrix m into angles x, y, z: those of its transpose,
// m^T = Rx(x) Ry(y) Rz(z).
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
        // The counts of rows do not depend on where the bodies are.
        btTransform ta, tb;
        if (StartPoses(ta, tb)) {
            calculateTransforms(ta, tb);
            for (int i = 0; i < 3; ++i)
                testAngularLimitMotor(i);
        }
        kitRows = info->m_numConstraintRows;
        for (const Spring& s : springs)
            info->m_numConstraintRows += Acts(s) ? 1 : 0;
    }
    void getInfo2(btConstraintInfo2* info) override {
        btTransform ta, tb;
        if (StartPoses(ta, tb)) {
            calculateTransforms(ta, tb);
            const int row = setAngularLimits(info, 0, ta, tb, m_rbA.getLinearVelocity(), m_rbB.getLinearVelocity(),
                                             m_rbA.getAngularVelocity(), m_rbB.getAngularVelocity());
            setLinearLimits(info, row, ta, tb, m_rbA.getLinearVelocity(), m_rbB.getLinearVelocity(),
                            m_rbA.getAngularVelocity(), m_rbB.getAngularVelocity());
        } else {
            btGeneric6DofSpring2Constraint::getInfo2(info);
        }
        JointRows& rows = *static_cast<JointRows*>(getUserConstraintPtr());
        rows.softness.assign(kitRows, 0.0f);
        if (!PointLocked())
            TurnLinearRowsWithFrame(*info);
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
                // The first body's point at the second's anchor (TurnLinearRowsWithFrame).
                const btVector3 armA = (PointLocked() ? a : b).getOrigin() - m_rbA.getCenterOfMassPosition();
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
    // A kinematic body stands at the end of its move for the step, where the kit's rows would
    // measure it, while their velocities carry it the step's travel once more: a limit or a
    // spring to a moving holder lagged it by that travel. The rows measure both bodies where
    // they start the step instead: a kinematic body's start is its end less the step's move at
    // its velocity. False where neither body is kinematic and moving.
    bool StartPoses(btTransform& ta, btTransform& tb) {
        const float h = static_cast<const JointRows*>(getUserConstraintPtr())->step;
        bool moved = false;
        auto start = [&](const btRigidBody& body, btTransform& out) {
            out = body.getCenterOfMassTransform();
            if (h <= 0 || !body.isKinematicObject())
                return;
            const btVector3 v = body.getLinearVelocity(), w = body.getAngularVelocity();
            if (v.isZero() && w.isZero())
                return;
            btTransformUtil::integrateTransform(body.getCenterOfMassTransform(), -v, -w, h, out);
            moved = true;
        };
        start(m_rbA, ta);
        start(m_rbB, tb);
        return moved;
    }
    // A linear offset is the anchors' along an axis of the first frame, which turns with the
    // first body: its rate holds, beside the anchors' relative velocity, the turn of the axis
    // against the offset between them. The kit's rows leave that part out (they act at each
    // body's own anchor), so that with the anchors apart (a limited or free linear axis) the
    // rows push and turn the bodies as if the offset did not turn: there the first body's part
    // of each linear row acts at the second's anchor instead. With every linear axis locked the
    // rows hold the anchors together, along any directions, as the kit writes them.
    void TurnLinearRowsWithFrame(btConstraintInfo2& info) {
        const btVector3 apart = getCalculatedTransformB().getOrigin() - getCalculatedTransformA().getOrigin();
        for (int r = 0; r < kitRows; ++r) {
            const int at = r * info.rowskip;
            const btVector3 linear(info.m_J1linearAxis[at], info.m_J1linearAxis[at + 1], info.m_J1linearAxis[at + 2]);
            if (linear.length2() <= 0.25f)
                continue;
            const btVector3 turn = apart.cross(linear);
            for (int i = 0; i < 3; ++i)
                info.m_J1angularAxis[at + i] += turn[i];
        }
    }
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
                rows.hold[r] = !isLinear ? static_cast<signed char>(JointRows::kHoldTurn + axis)
                               : PointLocked() ? JointRows::kHoldPoint
                                               : JointRows::kHoldAlong;
        }
    }
    bool PointLocked() const {
        for (int i = 0; i < 3; ++i)
            if (m_linearLimits.m_lowerLimit[i] != 0 || m_linearLimits.m_upperLimit[i] != 0)
                return false;
        return true;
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
    virtual void PreStep(float) {}
    // After the step, before its breaks are looked at.
    virtual void PostStep(float) {}
    // Set by PreStep: an axis of the joint is near its limit, and its rows take more of the
    // solver's iterations in the step (kLimitIterations).
    bool nearLimit = false;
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

    // The kit bodies and frames of the two slots from the descriptor's frames, which are in
    // each actor's frame: a body's frame relative to its centre of mass, the world's (or a
    // static actor's) in the world.
    void ComputeFrames() {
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
    }
    // The kit constraint takes frame[] anew.
    virtual void SetKitFrames() {}
    // After a body's centre of mass moved: the anchors stay where they are on the actors.
    void RefreshFrames() {
        if (!kit)
            return;
        ComputeFrames();
        SetKitFrames();
        for (int i = 0; i < 2; ++i)
            rows.pivot[i] = frame[i].getOrigin();
        rows.Forget();
        Wake();
    }

    void Build() {
        ComputeFrames();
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
    // Whether a body of the joint moves in this step.
    bool Awake() const {
        for (int i = 0; i < 2; ++i)
            if (const ActorImpl* a = ActorAt(i))
                if (a->IsSimulated() && !a->sleeping)
                    return true;
        return false;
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
        c->setParam(BT_CONSTRAINT_STOP_ERP, kStopShare, axis);
    return c;
}

// The six-axis constraint's angles (x, y, z: the first frame's rotation relative to the
// second's taken apart about x, then y, then z) change at the bodies' relative angular
// velocity along its three axes, x's and z's divided by cos y. The relative angular velocity
// is x's rate about the second frame's x, y's about the kit's y axis and z's about the first
// frame's z; the kit's x axis is at right angles to the last two, so only x's rate shows along
// it, at the cos y between it and the second frame's x; z's likewise. The axes returned are
// scaled to the angles' rates (cos y held at 0.05 or more).
btScalar AngleShare(const btGeneric6DofSpring2Constraint& c) { return btMax(btCos(c.getAngle(1)), btScalar(0.05)); }
void AngleRateAxes(const btGeneric6DofSpring2Constraint& c, btVector3 out[3]) {
    const btScalar share = AngleShare(c);
    out[0] = c.getAxis(0) / share;
    out[1] = c.getAxis(1);
    out[2] = c.getAxis(2) / share;
}

// The kit's row for an angle holds the rate along its axis to its stop share of the angle's
// error, which is x's (and z's) rate times cos y: the x and z stops are given cos y of the
// share, so that with swing 1 away from 0 a twist or swing 2 limit lets its gap close by the
// share in a step and no more (by 1 / cos y of it, it passed the limit) and pulls back by the
// share of what is past it. With the angles of the bodies' poses (after calculateTransforms).
void HoldAngleStops(btGeneric6DofSpring2Constraint& c) {
    const btScalar cosine = btCos(c.getAngle(1));
    c.setParam(BT_CONSTRAINT_STOP_ERP, kStopShare * cosine, 3);
    c.setParam(BT_CONSTRAINT_STOP_ERP, kStopShare * cosine, 5);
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

// A drive on an axis of the six-axis constraint, its targets as the first actor's frame relative
// to the second's; `sign` turns the target position into the kit's. A position drive is a spring
// toward the target position, a velocity drive a motor toward the target velocity within the
// force limit. A drive of both is a spring toward the position with its damper toward the
// velocity: the spring's rest point moved by damping / spring x velocity gives that force (the
// force limit is not applied); without a spring it is the motor.
void SetAxisDrive(SixAxis& c, int axis, const NxJointDriveDesc& drive, float position, float velocity, float sign) {
    const bool both = (drive.driveType & kD6DrivePosition) && (drive.driveType & kD6DriveVelocity);
    const bool spring = (drive.driveType & kD6DrivePosition) != 0 && !(both && drive.spring <= 0.0f);
    const float rest = sign * (both ? position + drive.damping / drive.spring * velocity : position);
    c.springs[axis] = SixAxis::Spring{spring, drive.spring, drive.damping, spring ? rest : 0.0f};
    const bool motor = (drive.driveType & kD6DriveVelocity) != 0 && !spring;
    c.enableMotor(axis, motor);
    if (motor) {
        c.setTargetVelocity(axis, velocity);
        c.setMaxMotorForce(axis, drive.forceLimit);
    }
}

// What the limited axes of a six-axis constraint bounce with: per axis (linear x, y, z, then
// twist, swing 1, swing 2) its motion, its range and the bounce at each end. Linear ranges are
// the first frame's offset from the second's, angles the kit's.
struct AxisBounces {
    int motion[6] = {kD6MotionFree, kD6MotionFree, kD6MotionFree, kD6MotionFree, kD6MotionFree, kD6MotionFree};
    float low[6] = {}, high[6] = {};
    float lowBounce[6] = {}, highBounce[6] = {};
    void Set(int axis, int m, float lo, float hi, float lowE, float highE) {
        motion[axis] = m;
        low[axis] = lo;
        high[axis] = hi;
        lowBounce[axis] = lowE;
        highBounce[axis] = highE;
    }
};

// A joint's limits struck before a step, for their bounce after it: per axis the end struck
// (0 low, 1 high, -1 none), the approach speed and the gap it had.
struct LimitStrikes {
    int end[6] = {-1, -1, -1, -1, -1, -1};
    btScalar speed[6] = {}, gap[6] = {};
    double removed = 0.0; // the kinetic energy the arrival took
    double kinetic = 0.0; // the bodies' kinetic energy after the arrival
    bool any = false;
};

// A body's kinetic energy (0 for one that does not move).
double KineticEnergy(const btRigidBody& body) {
    if (body.getInvMass() <= 0)
        return 0.0;
    const btVector3 v = body.getLinearVelocity();
    const btVector3 w = body.getWorldTransform().getBasis().transpose() * body.getAngularVelocity();
    const btVector3& inverse = body.getInvInertiaDiagLocal();
    double energy = double(v.length2()) / body.getInvMass();
    for (int i = 0; i < 3; ++i)
        if (inverse[i] > 0)
            energy += double(w[i]) * w[i] / inverse[i];
    return 0.5 * energy;
}

// The limits bounce here, around the step, and not in the kit's rows (whose bounce is left
// off). Before the step (`after` false), an axis the step would carry onto a limit (the kit's
// limit row would start to hold it) is slowed to close the stops' share of its gap in the step
// (kArrival of it); after the step it leaves at that end's bounce times its approach speed (0:
// it stays where it came to, a quarter of that gap short of the limit at most). Each impulse is found together with the
// joint's locked axes, which keep their velocities, so that the whole of it turns the bodies
// about the anchor; a bounce row among the solver's iterations reached only part of its speed
// before the iterations ran out. Each of the joint's other limits is held in the same solve
// where the impulse would carry it onto its own end (a swing's impulse has a part about the
// limb's own axis, which alone turns a slender limb fast): it then closes its gap by the stops'
// share in the step and no more. Before the step, also gives each axis its stop share
// (HoldAngleStops) and says whether an axis is near its limit.
bool BounceOffLimits(btGeneric6DofSpring2Constraint& c, const AxisBounces& limits, float dt, LimitStrikes& strikes,
                     bool after) {
    const LimitStrikes before = strikes;
    strikes = LimitStrikes();
    btRigidBody& a = c.getRigidBodyA();
    btRigidBody& b = c.getRigidBodyB();
    c.calculateTransforms();
    const btTransform& ta = c.getCalculatedTransformA();
    const btTransform& tb = c.getCalculatedTransformB();
    // With a linear axis not locked, the linear rows act on the first body at the second's
    // anchor (SixAxis::TurnLinearRowsWithFrame).
    const bool pointLocked =
        limits.motion[0] == kD6MotionLocked && limits.motion[1] == kD6MotionLocked && limits.motion[2] == kD6MotionLocked;
    const btVector3 armA = (pointLocked ? ta : tb).getOrigin() - a.getCenterOfMassPosition();
    const btVector3 armB = tb.getOrigin() - b.getCenterOfMassPosition();
    btVector3 rates[3];
    AngleRateAxes(c, rates);
    struct Row {
        btVector3 linearA, angularA, linearB, angularB; // the row's direction on each body
        btScalar rate;                                   // the bodies' velocity along it
        bool locked;                                     // a locked axis, whose velocity stays
        int axis;
        btScalar gap[2];    // a limit's distance to its low and its high end
        btScalar room[2];   // what the step may close at each end: the stops' share of the gap
        btScalar bounce[2];
        int end;          // a limit row in the solve: 0 held at its low end, 1 at its high end; -1 not
        bool struck;      // struck at that end (and not carried onto it by the solve)
        btScalar target;  // the rate it is to have after the impulses
    };
    Row rows[6];
    int count = 0;
    bool near = false;
    for (int axis = 0; axis < 6; ++axis) {
        const int motion = limits.motion[axis];
        if (motion != kD6MotionLocked && motion != kD6MotionLimited)
            continue;
        Row& row = rows[count++];
        btScalar coordinate;
        if (axis < 3) {
            const btVector3 d = ta.getBasis().getColumn(axis);
            row.linearA = d;
            row.angularA = armA.cross(d);
            row.linearB = -d;
            row.angularB = -armB.cross(d);
            coordinate = -c.getRelativePivotPosition(axis);
        } else {
            // A locked angle as the kit holds it, a limited one along its own rate.
            const btVector3 d = motion == kD6MotionLocked ? c.getAxis(axis - 3) : rates[axis - 3];
            row.linearA = row.linearB = btVector3(0, 0, 0);
            row.angularA = d;
            row.angularB = -d;
            coordinate = c.getAngle(axis - 3);
        }
        row.rate = row.linearA.dot(a.getLinearVelocity()) + row.angularA.dot(a.getAngularVelocity()) +
                   row.linearB.dot(b.getLinearVelocity()) + row.angularB.dot(b.getAngularVelocity());
        row.locked = motion == kD6MotionLocked;
        row.axis = axis;
        row.end = -1;
        row.struck = false;
        row.target = row.rate;
        if (!row.locked) {
            // The kit's limit row starts to hold where the step's travel passes its pull-back
            // share of the gap.
            row.gap[0] = btMax(btScalar(0), coordinate - btScalar(limits.low[axis]));
            row.gap[1] = btMax(btScalar(0), btScalar(limits.high[axis]) - coordinate);
            row.room[0] = kStopShare * row.gap[0];
            row.room[1] = kStopShare * row.gap[1];
            row.bounce[0] = btClamped(btScalar(limits.lowBounce[axis]), btScalar(0), btScalar(1));
            row.bounce[1] = btClamped(btScalar(limits.highBounce[axis]), btScalar(0), btScalar(1));
            near = near || axis < 3 || row.gap[0] < kLimitMargin + btMax(btScalar(0), -row.rate) * dt * kLimitReach ||
                   row.gap[1] < kLimitMargin + btMax(btScalar(0), row.rate) * dt * kLimitReach;
        }
    }
    // The end a velocity along a limit row carries it onto in the step, or -1.
    auto endStruck = [dt](const Row& r, btScalar rate) {
        if (rate < 0 && -rate * dt > r.room[0])
            return 0;
        if (rate > 0 && rate * dt > r.room[1])
            return 1;
        return -1;
    };
    bool any = false;
    for (int i = 0; i < count; ++i) {
        Row& r = rows[i];
        if (r.locked)
            continue;
        if (!after) {
            r.end = endStruck(r, r.rate);
        } else if (before.end[r.axis] >= 0 &&
                   r.gap[before.end[r.axis]] <= btScalar(0.5) * before.gap[r.axis] + btScalar(1e-4)) {
            r.end = before.end[r.axis]; // it came most of the way to its limit
        }
        r.struck = r.end >= 0;
        any = any || r.struck;
    }
    if (!after)
        HoldAngleStops(c);
    if (!any)
        return near;
    // The velocity change of each body per unit of impulse along a row, and the rows' response
    // to each other's impulses.
    btVector3 dv[6][2], dw[6][2];
    for (int i = 0; i < count; ++i) {
        dv[i][0] = rows[i].linearA * a.getLinearFactor() * a.getInvMass();
        dw[i][0] = (a.getInvInertiaTensorWorld() * rows[i].angularA) * a.getAngularFactor();
        dv[i][1] = rows[i].linearB * b.getLinearFactor() * b.getInvMass();
        dw[i][1] = (b.getInvInertiaTensorWorld() * rows[i].angularB) * b.getAngularFactor();
    }
    double response[6][6];
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < count; ++j)
            response[i][j] = rows[i].linearA.dot(dv[j][0]) + rows[i].angularA.dot(dw[j][0]) +
                             rows[i].linearB.dot(dv[j][1]) + rows[i].angularB.dot(dw[j][1]);
    // The impulses of the rows in the solve (locked rows and held limits) that give each its
    // target (Gaussian elimination; a row the bodies cannot answer gets none); the others get
    // none. A struck end arrives at its limit before the step and leaves at its bounce after it
    // (`scale` 0: every bounce taken as 0); an end the solve carries a limit onto closes its
    // room in the step.
    double impulse[6];
    auto solveActive = [&](double scale) {
        int index[6], n = 0;
        for (int i = 0; i < count; ++i) {
            impulse[i] = 0.0;
            Row& r = rows[i];
            if (r.locked) {
                r.target = r.rate;
            } else if (r.end >= 0) {
                const btScalar toward = r.end == 0 ? -1 : 1;
                if (!r.struck)
                    r.target = toward * r.room[r.end] / dt;
                else if (!after)
                    r.target = toward * btMin(toward * r.rate, kArrival * r.room[r.end] / dt);
                else
                    r.target = -toward * btScalar(scale) * r.bounce[r.end] * before.speed[r.axis];
            } else {
                continue;
            }
            index[n++] = i;
        }
        double m[6][7];
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j)
                m[i][j] = response[index[i]][index[j]];
            m[i][n] = rows[index[i]].target - rows[index[i]].rate;
        }
        bool usable[6] = {};
        for (int col = 0; col < n; ++col) {
            int best = col;
            for (int r = col + 1; r < n; ++r)
                if (std::fabs(m[r][col]) > std::fabs(m[best][col]))
                    best = r;
            if (std::fabs(m[best][col]) < 1e-9)
                continue;
            for (int k = 0; k <= n; ++k)
                std::swap(m[best][k], m[col][k]);
            usable[col] = true;
            for (int r = 0; r < n; ++r) {
                const double f = r == col ? 0.0 : m[r][col] / m[col][col];
                for (int k = col; k <= n && f != 0.0; ++k)
                    m[r][k] -= f * m[col][k];
            }
        }
        for (int i = 0; i < n; ++i)
            impulse[index[i]] = usable[i] ? m[i][n] / m[i][i] : 0.0;
    };
    // The rows' rates after the impulses.
    auto rateAfter = [&](int i) {
        double change = 0.0;
        for (int j = 0; j < count; ++j)
            change += response[i][j] * impulse[j];
        return rows[i].rate + change;
    };
    // The solve and the limits it holds: a limit the impulses carry onto an end joins it, one
    // whose impulse would pull it onto its end leaves it.
    auto solve = [&](double scale) {
        for (int i = 0; i < count; ++i)
            if (!rows[i].struck)
                rows[i].end = -1;
        for (int pass = 0; pass < 2 * count; ++pass) {
            solveActive(scale);
            bool changed = false;
            for (int i = 0; i < count && !changed; ++i) {
                Row& r = rows[i];
                if (r.locked || r.struck)
                    continue;
                if (r.end < 0) {
                    if ((r.end = endStruck(r, btScalar(rateAfter(i)))) >= 0)
                        changed = true;
                } else if ((r.end == 0) == (impulse[i] < 0)) {
                    r.end = -1;
                    changed = true;
                }
            }
            if (!changed)
                break;
        }
        // The kinetic energy the impulses add: impulse . (rate + half the change they make).
        double gain = 0.0;
        for (int i = 0; i < count; ++i)
            gain += impulse[i] * 0.5 * (rows[i].rate + rateAfter(i));
        return gain;
    };
    double gain = 0.0;
    if (!after) {
        // The arrival slows the bodies; what it took the bounce may give back.
        gain = solve(1.0);
        strikes.removed = btMax(0.0, -gain);
        for (int i = 0; i < count; ++i)
            if (rows[i].struck) {
                const int axis = rows[i].axis;
                strikes.end[axis] = rows[i].end;
                strikes.speed[axis] = btFabs(rows[i].rate);
                strikes.gap[axis] = rows[i].gap[rows[i].end];
                strikes.any = true;
            }
    } else {
        // A bounce gives back no more than its arrival took (two ends at once could trade
        // speed between them) and what the step took beyond it (the limit row may slow the
        // axis further as it arrives): past it, every bounce is taken as 0.
        const double spent = btMax(0.0, before.kinetic - KineticEnergy(a) - KineticEnergy(b));
        if (solve(1.0) > before.removed + spent + 1e-6)
            solve(0.0);
    }
    btVector3 va = a.getLinearVelocity(), wa = a.getAngularVelocity();
    btVector3 vb = b.getLinearVelocity(), wb = b.getAngularVelocity();
    for (int i = 0; i < count; ++i) {
        const btScalar p = btScalar(impulse[i]);
        va += dv[i][0] * p;
        wa += dw[i][0] * p;
        vb += dv[i][1] * p;
        wb += dw[i][1] * p;
    }
    if (a.getInvMass() > 0) {
        a.setLinearVelocity(va);
        a.setAngularVelocity(wa);
    }
    if (b.getInvMass() > 0) {
        b.setLinearVelocity(vb);
        b.setAngularVelocity(wb);
    }
    if (!after)
        strikes.kinetic = KineticEnergy(a) + KineticEnergy(b);
    return true;
}

class RevoluteJointImpl final : public JointT<RevoluteJoint, RevoluteJointDesc> {
public:
    using JointT::JointT;
    RevoluteJoint* isRevoluteJoint() override { return this; }
    btTypedConstraint* MakeKit(btRigidBody& a, btRigidBody& b, const btTransform& fa, const btTransform& fb) override {
        return MakeSixAxis(a, b, fa, fb);
    }
    void SetKitFrames() override { static_cast<btGeneric6DofSpring2Constraint*>(kit)->setFrames(frame[0], frame[1]); }
    void Configure() override {
        SixAxis& c = *static_cast<SixAxis*>(kit);
        c.setLinearLowerLimit(btVector3(0, 0, 0));
        c.setLinearUpperLimit(btVector3(0, 0, 0));
        const bool limited = (desc.flags & kRevoluteLimitEnabled) != 0;
        SetAxisRange(c, 3, limited ? kD6MotionLimited : kD6MotionFree, desc.limit.low.value, desc.limit.high.value);
        SetAxisRange(c, 4, kD6MotionLocked, 0, 0);
        SetAxisRange(c, 5, kD6MotionLocked, 0, 0);
        c.setBounce(3, 0.0f); // the library bounces (BounceOffLimits)
        const bool motor = (desc.flags & kRevoluteMotorEnabled) != 0;
        c.enableMotor(3, motor);
        c.setTargetVelocity(3, desc.motor.velTarget);
        c.setMaxMotorForce(3, desc.motor.maxForce);
        const bool spring = (desc.flags & kRevoluteSpringEnabled) != 0;
        c.springs[3] = SixAxis::Spring{spring, desc.spring.spring, desc.spring.damper, desc.spring.targetValue};
    }

    AxisBounces Limits() const {
        AxisBounces limits;
        limits.motion[0] = limits.motion[1] = limits.motion[2] = kD6MotionLocked;
        limits.motion[4] = limits.motion[5] = kD6MotionLocked;
        if (desc.flags & kRevoluteLimitEnabled)
            limits.Set(3, kD6MotionLimited, desc.limit.low.value, desc.limit.high.value, desc.limit.low.restitution,
                       desc.limit.high.restitution);
        return limits;
    }
    void PreStep(float dt) override {
        strikes = LimitStrikes();
        if (Awake())
            nearLimit = BounceOffLimits(*static_cast<btGeneric6DofSpring2Constraint*>(kit), Limits(), dt, strikes, false);
    }
    void PostStep(float dt) override {
        if (strikes.any)
            BounceOffLimits(*static_cast<btGeneric6DofSpring2Constraint*>(kit), Limits(), dt, strikes, true);
    }
    LimitStrikes strikes; // the limit struck before the step, to bounce after it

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

// The cone form of a D6 joint: the anchors held together, the first frame's axis kept within
// a cone about the second's (an ellipse of the swing 1 and swing 2 limits, about the second
// frame's normal and third direction) and its twist about its own axis within the twist
// pair. The swing is the shortest turn of the second frame's axis onto the first's, the twist
// what is left of the relative rotation after it, so the angles hold to any swing short of a
// half turn. Every limit row is there before its limit is reached (it lets the gap close by
// its pull-back share in a step), so a fast limb meets the limit instead of passing it and
// being pushed back. A locked swing holds the axis in the plane of the other; drives and
// bounces are not applied.
class ConeConstraint final : public btTypedConstraint {
public:
    // Each motion locked, limited or free; the limits in radians.
    int swing1Motion = kD6MotionLimited, swing2Motion = kD6MotionLimited, twistMotion = kD6MotionLocked;
    float swing1 = kPi, swing2 = kPi, twistLow = 0.0f, twistHigh = 0.0f;

    ConeConstraint(btRigidBody& a, btRigidBody& b, const btTransform& fa, const btTransform& fb)
        : btTypedConstraint(CONETWIST_CONSTRAINT_TYPE, a, b), frameA(fa), frameB(fb) {}
    void setFrames(const btTransform& fa, const btTransform& fb) {
        frameA = fa;
        frameB = fb;
    }
    void getInfo1(btConstraintInfo1* info) override {
        Plan(rows);
        info->m_numConstraintRows = rowCount;
        info->nub = 0;
    }
    void getInfo2(btConstraintInfo2* info) override {
        Plan(rows);
        const btScalar pull = kPullBack * info->fps;
        for (int i = 0; i < rowCount; ++i) {
            const Row& r = rows[i];
            const int at = i * info->rowskip;
            for (int k = 0; k < 3; ++k) {
                info->m_J1linearAxis[at + k] = r.linear[k];
                info->m_J1angularAxis[at + k] = r.angularA[k];
                info->m_J2linearAxis[at + k] = -r.linear[k];
                info->m_J2angularAxis[at + k] = r.angularB[k];
            }
            // An equality row closes its error by the pull-back share a step; a limit row lets
            // its gap close by that share and pushes only away from the limit.
            info->m_constraintError[at] = r.limit ? -pull * r.error : pull * r.error;
            info->m_lowerLimit[at] = r.limit ? 0 : -SIMD_INFINITY;
            info->m_upperLimit[at] = SIMD_INFINITY;
            info->cfm[at] = 0;
        }
        // For the joint solve: all rows stiff, the first three hold the anchors together.
        JointRows& shared = *static_cast<JointRows*>(getUserConstraintPtr());
        shared.softness.assign(rowCount, 0.0f);
        shared.hold.assign(rowCount, JointRows::kHoldNone);
        for (int i = 0; i < 3; ++i)
            shared.hold[i] = JointRows::kHoldPoint;
        shared.angles = nullptr;
    }
    void setParam(int, btScalar, int) override {}
    btScalar getParam(int, int) const override { return 0; }

private:
    static constexpr btScalar kPullBack = 0.8f; // as the six-axis constraint's stops
    struct Row {
        btVector3 linear = btVector3(0, 0, 0), angularA = btVector3(0, 0, 0), angularB = btVector3(0, 0, 0);
        btScalar error = 0; // equality: what to close along the row; limit: the gap left
        bool limit = false;
    };
    static Row Angular(const btVector3& axis, btScalar error, bool limit) {
        Row r;
        r.angularA = axis;
        r.angularB = -axis;
        r.error = error;
        r.limit = limit;
        return r;
    }
    // The rows of the bodies' present poses.
    void Plan(Row* out) {
        rowCount = 0;
        const btTransform ta = m_rbA.getCenterOfMassTransform() * frameA;
        const btTransform tb = m_rbB.getCenterOfMassTransform() * frameB;
        // The anchors: three rows along the world's axes.
        const btVector3 armA = ta.getOrigin() - m_rbA.getCenterOfMassPosition();
        const btVector3 armB = tb.getOrigin() - m_rbB.getCenterOfMassPosition();
        const btVector3 gap = tb.getOrigin() - ta.getOrigin();
        for (int k = 0; k < 3; ++k) {
            btVector3 d(0, 0, 0);
            d[k] = 1;
            Row& r = out[rowCount++];
            r.linear = d;
            r.angularA = armA.cross(d);
            r.angularB = -armB.cross(d);
            r.error = gap[k];
        }
        const btMatrix3x3& basisA = ta.getBasis();
        const btMatrix3x3& basisB = tb.getBasis();
        const btVector3 a = basisA.getColumn(0);
        const btVector3 b = basisB.getColumn(0), yB = basisB.getColumn(1), zB = basisB.getColumn(2);
        const btScalar along = btClamped(a.dot(b), btScalar(-1), btScalar(1));
        const btScalar phi = btAcos(along);
        btVector3 radial = a - b * along; // the direction the axis swung toward
        const btScalar sinPhi = radial.length();
        // Swing 2 turns the axis toward the normal (y), swing 1 toward the minus third (z).
        const bool lock1 = swing1Motion == kD6MotionLocked, lock2 = swing2Motion == kD6MotionLocked;
        if (lock1 || lock2) {
            if (lock2)
                out[rowCount++] = Angular(a.cross(yB), -a.dot(yB), false);
            if (lock1)
                out[rowCount++] = Angular(a.cross(zB), -a.dot(zB), false);
            // The other swing about its own axis, within its limit.
            const bool limited = lock1 ? swing2Motion == kD6MotionLimited : swing1Motion == kD6MotionLimited;
            if (!(lock1 && lock2) && limited) {
                const btVector3 about = lock1 ? zB : yB;
                const btScalar angle = lock1 ? btAtan2(a.dot(yB), along) : btAtan2(-a.dot(zB), along);
                const btScalar span = lock1 ? swing2 : swing1;
                out[rowCount++] = Angular(about, angle + span, true);  // at -span
                out[rowCount++] = Angular(-about, span - angle, true); // at +span
            }
        } else if (sinPhi > 1e-6f && (swing1Motion == kD6MotionLimited || swing2Motion == kD6MotionLimited)) {
            // The ellipse: its swing angle at this direction, limit(psi) = 1 / sqrt(sin^2 psi /
            // s1^2 + cos^2 psi / s2^2), psi the direction's angle from the normal toward the
            // third direction; a free swing spans half a turn.
            radial /= sinPhi;
            const btScalar s1 = swing1Motion == kD6MotionLimited ? btMax(swing1, btScalar(1e-3)) : kPi;
            const btScalar s2 = swing2Motion == kD6MotionLimited ? btMax(swing2, btScalar(1e-3)) : kPi;
            const btScalar c = radial.dot(yB), s = radial.dot(zB);
            const btScalar inv = s * s / (s1 * s1) + c * c / (s2 * s2);
            const btScalar limit = 1 / btSqrt(inv);
            if (phi > 0.5f * limit) {
                // The gap's rate: the swing's own (about b x radial) less the limit's change
                // as the direction turns (psi's rate is along b - cot(phi) radial).
                const btVector3 about = b.cross(radial);
                const btScalar slope = -limit * limit * limit * s * c * (1 / (s1 * s1) - 1 / (s2 * s2));
                const btVector3 axis = about - (b - radial * (along / sinPhi)) * slope;
                out[rowCount++] = Angular(-axis, limit - phi, true);
            }
        }
        if (twistMotion == kD6MotionLocked || twistMotion == kD6MotionLimited) {
            // The twist: the relative rotation after the swing's shortest turn, about the axis;
            // its rate is the relative angular velocity along (a + b) / (1 + a . b).
            const btQuaternion relative = tb.getRotation().inverse() * ta.getRotation();
            const btVector3 v = quatRotate(relative, btVector3(1, 0, 0));
            const btQuaternion swing = shortestArcQuat(btVector3(1, 0, 0), v.normalized());
            const btQuaternion twist = swing.inverse() * relative;
            const btScalar theta = btNormalizeAngle(2 * btAtan2(twist.x(), twist.w()));
            const btVector3 axis = (a + b) / btMax(1 + along, btScalar(1e-3));
            if (twistMotion == kD6MotionLocked) {
                out[rowCount++] = Angular(axis, -theta, false);
            } else {
                out[rowCount++] = Angular(axis, theta - twistLow, true);
                out[rowCount++] = Angular(-axis, twistHigh - theta, true);
            }
        }
    }

    btTransform frameA, frameB;
    Row rows[10];
    int rowCount = 0;
};

class D6JointImpl final : public JointT<D6Joint, D6JointDesc> {
public:
    using JointT::JointT;
    D6Joint* isD6Joint() override { return this; }
    // A swing limited past the six-axis constraint's middle axis, with the linear motions
    // locked (a character joint's), takes the cone constraint instead.
    bool WantsCone() const {
        const bool linearLocked =
            desc.xMotion == kD6MotionLocked && desc.yMotion == kD6MotionLocked && desc.zMotion == kD6MotionLocked;
        const bool wideSwing = (desc.swing1Motion == kD6MotionLimited && std::fabs(desc.swing1Limit.value) > kSwing1Bound) ||
                               (desc.swing2Motion == kD6MotionLimited && std::fabs(desc.swing2Limit.value) > kSwing1Bound);
        return linearLocked && wideSwing;
    }
    btTypedConstraint* MakeKit(btRigidBody& a, btRigidBody& b, const btTransform& fa, const btTransform& fb) override {
        cone = WantsCone();
        if (!cone)
            return MakeSixAxis(a, b, fa, fb);
        return new ConeConstraint(a, b, fa, fb);
    }
    void SetKitFrames() override {
        if (cone)
            static_cast<ConeConstraint*>(kit)->setFrames(frame[0], frame[1]);
        else
            static_cast<btGeneric6DofSpring2Constraint*>(kit)->setFrames(frame[0], frame[1]);
    }
    void Configure() override {
        if (cone != WantsCone()) {
            Unbuild();
            Build();
            return;
        }
        if (cone) {
            ConeConstraint& c = *static_cast<ConeConstraint*>(kit);
            c.swing1Motion = desc.swing1Motion;
            c.swing2Motion = desc.swing2Motion;
            c.twistMotion = desc.twistMotion;
            c.swing1 = std::fabs(desc.swing1Limit.value);
            c.swing2 = std::fabs(desc.swing2Limit.value);
            c.twistLow = std::min(desc.twistLimit.low.value, desc.twistLimit.high.value);
            c.twistHigh = std::max(desc.twistLimit.low.value, desc.twistLimit.high.value);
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
        for (int i = 0; i < 6; ++i)
            c.setBounce(i, 0.0f); // the library bounces (BounceOffLimits)

        const NxJointDriveDesc* linearDrives[] = {&desc.xDrive, &desc.yDrive, &desc.zDrive};
        // The kit's linear offsets are the second frame's relative to the first: its rest points
        // are the target positions negated. Its linear motors drive the first body's velocity
        // along the axis, and its angles are the first frame's rotation relative to the second's
        // taken apart about x, then y, then z, as the target orientation is.
        const btVector3 position = ToBt(desc.drivePosition);
        const btVector3 velocity = ToBt(desc.driveLinearVelocity);
        for (int i = 0; i < 3; ++i)
            SetAxisDrive(c, i, *linearDrives[i], position[i], velocity[i], -1.0f);
        const bool slerp = (desc.flags & kD6SlerpDrive) != 0;
        const NxJointDriveDesc* angularDrives[] = {slerp ? &desc.slerpDrive : &desc.twistDrive,
                                                   slerp ? &desc.slerpDrive : &desc.swingDrive,
                                                   slerp ? &desc.slerpDrive : &desc.swingDrive};
        const btVector3 angles = UsableRotation(desc.driveOrientation)
                                     ? EulerXYZ(btMatrix3x3(Normalized(desc.driveOrientation)).transpose())
                                     : btVector3(0, 0, 0);
        const btVector3 angularVelocity = ToBt(desc.driveAngularVelocity);
        for (int i = 0; i < 3; ++i)
            SetAxisDrive(c, 3 + i, *angularDrives[i], angles[i], angularVelocity[i], 1.0f);
    }
    AxisBounces Limits() const {
        AxisBounces limits;
        const float linear = std::fabs(desc.linearLimit.value), e = desc.linearLimit.restitution;
        const int linearMotions[] = {desc.xMotion, desc.yMotion, desc.zMotion};
        for (int i = 0; i < 3; ++i)
            limits.Set(i, linearMotions[i], -linear, linear, e, e);
        limits.Set(3, desc.twistMotion, desc.twistLimit.low.value, desc.twistLimit.high.value,
                   desc.twistLimit.low.restitution, desc.twistLimit.high.restitution);
        const float swing1 = std::min(std::fabs(desc.swing1Limit.value), kSwing1Bound);
        limits.Set(4, desc.swing1Motion, -swing1, swing1, desc.swing1Limit.restitution, desc.swing1Limit.restitution);
        const float swing2 = std::fabs(desc.swing2Limit.value);
        limits.Set(5, desc.swing2Motion, -swing2, swing2, desc.swing2Limit.restitution, desc.swing2Limit.restitution);
        return limits;
    }
    void PreStep(float dt) override {
        strikes = LimitStrikes();
        if (!Awake())
            return;
        if (cone) {
            // The cone's limit rows: taken as near whenever there is one.
            nearLimit = desc.twistMotion == kD6MotionLimited || desc.swing1Motion == kD6MotionLimited ||
                        desc.swing2Motion == kD6MotionLimited;
            return;
        }
        nearLimit = BounceOffLimits(*static_cast<btGeneric6DofSpring2Constraint*>(kit), Limits(), dt, strikes, false);
    }
    void PostStep(float dt) override {
        if (strikes.any && !cone)
            BounceOffLimits(*static_cast<btGeneric6DofSpring2Constraint*>(kit), Limits(), dt, strikes, true);
    }
    LimitStrikes strikes; // the limits struck before the step, to bounce after it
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

    bool cone = false; // the kit object is the cone constraint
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
    void setPivots(const btVector3& a, const btVector3& b) {
        pivotA = a;
        pivotB = b;
    }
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
    void SetKitFrames() override { static_cast<DistanceLink*>(kit)->setPivots(frame[0].getOrigin(), frame[1].getOrigin()); }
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

void SceneImpl::MassFrameMoved(const ActorImpl& actor) {
    for (Joint* joint : joints) {
        JointCore& core = *CoreOf(joint);
        if (core.ActorAt(0) == &actor || core.ActorAt(1) == &actor)
            core.RefreshFrames();
    }
}

void SceneImpl::ReleaseAllJoints() {
    while (!joints.empty())
        releaseJoint(*joints.back());
}

void SceneImpl::PreStepJoints(float h) {
    const int iterations = world->getSolverInfo().m_numIterations;
    for (Joint* joint : joints) {
        JointCore& core = *CoreOf(joint);
        if (!core.kit)
            continue;
        core.feedback = btJointFeedback();
        core.rows.step = h;
        for (int i = 0; i < 2; ++i)
            core.rows.arm[i] = core.rb[i]->getWorldTransform().getBasis() * core.frame[i].getOrigin();
        // The rows of a joint near a limit are solved kLimitIterations times the world's
        // iterations; the contacts and the other rows keep the world's count.
        core.nearLimit = false;
        core.PreStep(h);
        core.kit->setOverrideNumSolverIterations(core.nearLimit ? kLimitIterations * iterations : -1);
    }
}

// A joint past its force or torque leaves the world at once and waits for fetchResults to
// report it.
void SceneImpl::PostStepJoints(float dt) {
    for (Joint* joint : joints) {
        JointCore& core = *CoreOf(joint);
        if (!core.kit || core.state != kJointSimulating)
            continue;
        core.PostStep(dt);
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
