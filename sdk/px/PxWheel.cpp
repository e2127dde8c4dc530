// Wheel shapes: a ray per wheel and step, the suspension's force on the actor, the tire forces
// and the axle's spin solved with the body in the kit's solver, and the contact of the last
// step (the model is described in Wheel.h).
#include "PxInternal.h"

#include "sdk/px/Wheel.h"

#include <BulletCollision/CollisionShapes/btEmptyShape.h>
#include <BulletDynamics/ConstraintSolver/btSequentialImpulseConstraintSolver.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace px {

float TireFunctionDesc::Evaluate(float slip) const {
    const float s = std::fabs(slip);
    float value;
    if (s <= extremumSlip)
        value = extremumSlip > 0.0f ? extremumValue * (s / extremumSlip) : extremumValue;
    else if (s < asymptoteSlip)
        value = extremumValue + (asymptoteValue - extremumValue) * ((s - extremumSlip) / (asymptoteSlip - extremumSlip));
    else
        value = asymptoteValue;
    return std::max(0.0f, value * stiffnessFactor);
}

namespace detail {

namespace {
bool FiniteFunction(const TireFunctionDesc& f) {
    return Finite(f.extremumSlip) && Finite(f.extremumValue) && Finite(f.asymptoteSlip) && Finite(f.asymptoteValue) &&
           Finite(f.stiffnessFactor);
}
bool FiniteSpring(const SpringDesc& s) { return Finite(s.spring) && Finite(s.damper) && Finite(s.targetValue); }
} // namespace

class WheelSolver;

// A body's velocity as the kit's solver holds it (its velocity, what gravity and the forces of
// the step add, and the impulses applied so far).
struct Velocity {
    btVector3 linear, angular;
};
// The motion the wheel solver works on through each of its calls and hands back at the call's
// end: the actor's body, and the dynamic grounds its wheels stand on (by the axes' ground index),
// each as its velocity when the call starts and the change the call has made. The change is
// kept apart: the impulses of wheels that keep to the ground are small beside the body's speed,
// and added to it in floats they would round to its last bits, over and over in each pass, which
// is work no impulse did (a car coasting at 4 m/s gained 0.02 J in 4 s).
struct Motion {
    btVector3 linear = btVector3(0, 0, 0), angular = btVector3(0, 0, 0); // the change
    Velocity base;
    Velocity* grounds = nullptr;           // the grounds' changes
    const Velocity* groundBase = nullptr;  // and their velocities at the call's start
};

// What a unit impulse at an arm along a direction does to a body, as the kit's solver applies
// impulses. Axes frozen by the body's linear and angular factors take no part, in the response
// along the direction too (the kit's own impulse denominator counts them, which for a body with
// frozen rotation would make the tire forces too weak to stop a slip within the step).
struct Response {
    btVector3 turn = btVector3(0, 0, 0); // arm × direction
    btVector3 linear = btVector3(0, 0, 0), angular = btVector3(0, 0, 0);
    void Set(const btSolverBody& b, const btVector3& arm, const btVector3& d) {
        const btRigidBody& body = *b.m_originalBody;
        turn = arm.cross(d);
        linear = d * b.internalGetInvMass() * b.m_linearFactor;
        angular = body.getInvInertiaTensorWorld() * turn * body.getAngularFactor() * b.m_angularFactor;
    }
};

// A direction at a wheel's contact: the speed of the contact along it against the ground, and
// what a unit impulse along it does to the body and, equal and opposite, to a dynamic ground
// the solve reaches (one it does not reach, and a kinematic or static one, takes nothing and
// moves at its own velocity).
struct Axis {
    btVector3 direction = btVector3(0, 0, 0);
    Response body, other;
    int ground = -1;     // the dynamic ground's index in the motion, or -1
    float carried = 0.0f; // the speed along it of a ground that takes nothing
    void Set(const btSolverBody& b, const btVector3& arm, const btVector3& d, const btVector3& groundVelocity,
             const btSolverBody* g, const btVector3& groundArm, int index) {
        direction = d;
        body.Set(b, arm, d);
        ground = g ? index : -1;
        if (g)
            other.Set(*g, groundArm, d);
        carried = g ? 0.0f : groundVelocity.dot(d);
    }
    float start = 0.0f; // the speed at the velocities a solver call starts from
    // At the start of each solver call.
    void Begin(const Motion& m) {
        start = direction.dot(m.base.linear) + body.turn.dot(m.base.angular) - carried;
        if (ground >= 0)
            start -= direction.dot(m.groundBase[ground].linear) + other.turn.dot(m.groundBase[ground].angular);
    }
    float Speed(const Motion& m) const {
        float change = direction.dot(m.linear) + body.turn.dot(m.angular);
        if (ground >= 0)
            change -= direction.dot(m.grounds[ground].linear) + other.turn.dot(m.grounds[ground].angular);
        return start + change;
    }
    void Push(Motion& m, float impulse) const {
        m.linear += body.linear * impulse;
        m.angular += body.angular * impulse;
        if (ground >= 0) {
            m.grounds[ground].linear -= other.linear * impulse;
            m.grounds[ground].angular -= other.angular * impulse;
        }
    }
    // The speed along another axis per unit impulse along this one.
    float Moves(const Axis& a) const {
        float v = a.direction.dot(body.linear) + a.body.turn.dot(body.angular);
        if (ground >= 0 && ground == a.ground)
            v += a.direction.dot(other.linear) + a.other.turn.dot(other.angular);
        return v;
    }
};

// What the solver needs of a wheel on the ground this step. Impulses are over the step; the
// axle's rim speed is axle speed × radius.
struct TireRows {
    btVector3 arm;                     // the contact point from the body's centre of mass
    btVector3 normal, longDir, latDir;
    float rim = 0.0f;                  // the axle's rim speed, the step's motor torque included
    float rimStart = 0.0f;             // the same before the solve's impulses
    float brakeBound = 0.0f;           // the brake's impulse at the tread
    float springImpulse = 0.0f;        // the spring's impulse at the compression the step starts with
    float softness = 0.0f;             // the suspension's impulse per unit approach speed
    TireFunctionDesc longCurve, latCurve; // the tire curves on this ground (its grip applied)
    float longBound = 0.0f;            // the tread's impulse
    bool grips = false;
    float load = 0.0f, longImpulse = 0.0f, latImpulse = 0.0f, brakeImpulse = 0.0f;
    // How the tread, axle and brake stand in the solve of an actor's treads together: the axle
    // stopped by its brake with the tread holding, the axle turning with the tread against its
    // sliding brake (rolling forwards or backwards), or the tire sliding (forwards, backwards).
    enum TreadMode { kStuck, kRollForward, kRollBack, kSlideForward, kSlideBack } treadMode = kStuck;
    // From the start of the solve: the normal, the longitudal and the lateral direction, and
    // the speed along each per unit impulse along it.
    Axis up, along, across;
    float normalResponse = 0.0f, longResponse = 0.0f, latResponse = 0.0f;
};

struct WheelImpl final : WheelShape {
    explicit WheelImpl(ShapeImpl& s) : shape(s) {}

    Shape& getShape() const override { return shape; }
    void setRadius(float r) override {
        if (Finite(r) && r >= 0.0f)
            radius = r;
    }
    float getRadius() const override { return radius; }
    void setSuspensionTravel(float t) override {
        if (Finite(t) && t >= 0.0f)
            travel = t;
    }
    float getSuspensionTravel() const override { return travel; }
    void setSuspension(const SpringDesc& s) override {
        if (FiniteSpring(s))
            suspension = s;
    }
    SpringDesc getSuspension() const override { return suspension; }
    void setLongitudalTireForceFunction(const TireFunctionDesc& f) override {
        if (FiniteFunction(f))
            longitudal = f;
    }
    TireFunctionDesc getLongitudalTireForceFunction() const override { return longitudal; }
    void setLateralTireForceFunction(const TireFunctionDesc& f) override {
        if (FiniteFunction(f))
            lateral = f;
    }
    TireFunctionDesc getLateralTireForceFunction() const override { return lateral; }
    void setInverseWheelMass(float m) override {
        if (Finite(m) && m >= 0.0f)
            inverseMass = m;
    }
    float getInverseWheelMass() const override { return inverseMass; }
    void setWheelFlags(u32 f) override { wheelFlags = f; }
    u32 getWheelFlags() const override { return wheelFlags; }
    void setMotorTorque(float t) override {
        if (Finite(t))
            motorTorque = t;
    }
    float getMotorTorque() const override { return motorTorque; }
    void setBrakeTorque(float t) override {
        if (Finite(t))
            brakeTorque = t;
    }
    float getBrakeTorque() const override { return brakeTorque; }
    void setSteerAngle(float a) override {
        if (Finite(a))
            steerAngle = a;
    }
    float getSteerAngle() const override { return steerAngle; }
    void setAxleSpeed(float w) override {
        if (Finite(w))
            axleSpeed = w;
    }
    float getAxleSpeed() const override { return axleSpeed; }
    Shape* getContact(WheelContactData& data) const override {
        if (contactShape)
            data = contact;
        return contactShape;
    }

    ~WheelImpl() override;

    // The closest hit along the wheel's ray; false without one.
    bool Cast();
    // After the cast: motor torque on the axle and the rows for the solver; false without
    // ground under the wheel (the brake then acts on the axle alone).
    bool Prepare(float dt);
    // The start of the solve: whether the suspension pushes and the bounds of the tire forces,
    // both from the motion the step would end with without the wheel (the body's velocity as
    // the solver holds it: gravity and the forces of the step included).
    void StartSolve(const btSolverBody& body, const btSolverBody* ground, int groundIndex, const Motion& m, float dt);
    // Passes over the wheel's rows: the suspension; the sideways force alone (the actor's
    // wheels are solved sideways together first, see WheelSolver); the tread with the axle and
    // its brake.
    void SolveSuspension(Motion& m, float dt);
    void SolveSideways(Motion& m, float dt);
    void SolveTread(Motion& m, float dt);
    // Whether the tire passes a force now.
    bool Grips() const { return rows.grips && rows.load > 0.0f && rows.latResponse > 0.0f; }
    // The dynamic body under the wheel that takes the wheel's reaction, or null.
    btRigidBody* ReactingGround() const;
    // The slips of the contact data, from the motion the solve has reached.
    void ReadSlips(const Motion& m);
    // The frictions of the wheel's pair: the ground's material with the wheel's own, combined
    // as a contact's are.
    void Grip(float& holding, float& sliding) const;

    ShapeImpl& shape;
    float radius = 1.0f;
    float travel = 1.0f;
    SpringDesc suspension;
    TireFunctionDesc longitudal;
    TireFunctionDesc lateral;
    float inverseMass = 1.0f;
    u32 wheelFlags = 0;
    float motorTorque = 0.0f;
    float brakeTorque = 0.0f;
    float steerAngle = 0.0f;
    float axleSpeed = 0.0f;
    ShapeImpl* contactShape = nullptr;
    btTransform pose; // the wheel's pose at the cast
    WheelContactData contact;
    TireRows rows;
    // The kit constraint through which the solver moves this wheel's actor's wheels; only the
    // first wheel of an actor has one.
    WheelSolver* solver = nullptr;
    // A constraint of no rows between the actor's body and the dynamic ground under the wheel:
    // it puts both in the same island, so that the solve that moves the body reaches the
    // ground too.
    btTypedConstraint* link = nullptr;
    void Unlink();
};

namespace {
struct AabbCandidates : btBroadphaseAabbCallback {
    std::vector<ActorImpl*> found;
    bool process(const btBroadphaseProxy* proxy) override {
        if (ActorImpl* a = ActorOf(static_cast<const btCollisionObject*>(proxy->m_clientObject)))
            found.push_back(a);
        return true;
    }
};

float Sign(float v) { return v < 0.0f ? -1.0f : 1.0f; }

// The velocity the tire matches at a contact point (arm from the body's centre of mass) on a
// moving ground: the ground's turn about the body's centre, and the speed at which the ground
// carries the point under that centre over the step. That point goes round on an arc, and its
// chord is what the body's centre, moving in a straight line each step, can follow: with the
// ground's velocity at the point (its tangent) a body held on a turntable would drift outwards
// by r (w dt)^2 / 2 a step (at 1 rad/s, 1 % of its radius a second). A kinematic ground
// already stands where its move ends; it turned about where its centre was at the start.
btVector3 GroundVelocity(const btRigidBody& ground, const btVector3& centre, const btVector3& arm, float dt) {
    const btVector3 v = ground.getLinearVelocity(), w = ground.getAngularVelocity();
    btVector3 pivot = ground.getCenterOfMassPosition();
    if (ground.isKinematicObject())
        pivot -= v * dt;
    const btVector3 from = centre - pivot;
    const float angle = w.length() * dt;
    btVector3 carried = v + w.cross(from);
    if (angle > 1e-6f && dt > 0.0f)
        carried = v + (quatRotate(btQuaternion(w / w.length(), angle), from) - from) / dt;
    return carried + w.cross(arm);
}

// The body's motion as the solver holds it.
Velocity SolverVelocity(const btSolverBody& b) {
    return {b.m_linearVelocity + b.m_externalForceImpulse + b.m_deltaLinearVelocity,
            b.m_angularVelocity + b.m_externalTorqueImpulse + b.m_deltaAngularVelocity};
}

// The accumulated impulse plus a change, kept within ±bound; answers the change made.
float Clamped(float& accumulated, float change, float bound) {
    const float before = accumulated;
    accumulated = std::clamp(accumulated + change, -bound, bound);
    return accumulated - before;
}

// atan(x) for x >= 0 and tan(a) for a >= 0: short series where the slip is small (a tire that
// grips, the common case, where they cost a fraction of the library's functions), the
// library's functions beyond.
float Atan(float x) {
    if (x < 0.1f) {
        const float x2 = x * x;
        return x * (1.0f - x2 * (1.0f / 3.0f - x2 * (1.0f / 5.0f - x2 * (1.0f / 7.0f))));
    }
    return std::atan(x);
}
float Tan(float a) {
    if (a < 0.1f) {
        const float a2 = a * a;
        return a * (1.0f + a2 * (1.0f / 3.0f + a2 * (2.0f / 15.0f + a2 * (17.0f / 315.0f))));
    }
    return std::tan(a);
}
// The angle of the ground's speed off the wheel (atan2 (lateral, |longitudal|)).
float SlipAngle(float lateral, float longitudal) {
    const float across = std::fabs(lateral), along = std::fabs(longitudal);
    if (across == 0.0f)
        return 0.0f;
    const float angle = across <= along ? Atan(across / along) : 1.5707963f - Atan(along / across);
    return lateral < 0.0f ? -angle : angle;
}

// The slip angle the contact reads: 0 while the ground moves under the wheel at less than this
// (m/s). A parked car's contacts keep a slide of some 1e-5 m/s from the solver's rounding, in
// any direction, which would read as angles up to a right angle: a skid where nothing moves.
constexpr float kStillGround = 1e-3f;
float LateralSlip(float lateral, float longitudal) {
    return lateral * lateral + longitudal * longitudal < kStillGround * kStillGround ? 0.0f
                                                                                    : SlipAngle(lateral, longitudal);
}

float LongitudalSlip(float tread, float ground) { return (tread - ground) / std::max(std::fabs(ground), 1.0f); }

// A tire curve on ground of the given frictions: its extremum (the grip) scaled by the static
// friction, its asymptote (the slide) by the dynamic one.
TireFunctionDesc OnGround(const TireFunctionDesc& curve, float holding, float sliding) {
    TireFunctionDesc f = curve;
    f.extremumValue *= holding;
    f.asymptoteValue *= sliding;
    return f;
}

constexpr float kRightAngle = 1.5707963f;

// The sideways speed a tire leaves at its contact: the u of u + c F(u) = free, where F is the
// curve's force at the slip angle atan2(u, speed) (signed as u), free the speed without the
// tire's impulse and c the speed one unit of impulse over the step makes (response × dt). Of
// several such speeds (a curve falling past its extremum) the smallest is kept: the tire holds
// as far as it can. The curve is linear in the slip angle between its points, and the slip's
// tangent is convex, so on each piece the equation's left side is convex in the angle: Newton
// steps from the piece's far end, where it lies above, close on the root from one side.
float SidewaysSpeed(const TireFunctionDesc& f, float free, float speed, float c) {
    const float target = std::fabs(free);
    if (target == 0.0f || !(c > 0.0f))
        return free;
    const float sign = Sign(free);
    speed = std::fabs(speed);
    if (speed < 1e-6f) // every slide is at right angles to the wheel
        return sign * std::max(0.0f, target - c * f.Evaluate(kRightAngle));
    // At the slip the free speed makes, the left side is at or above the target.
    const float top = std::fabs(SlipAngle(target, speed));
    float ends[3];
    int n = 0;
    if (f.extremumSlip > 0.0f && f.extremumSlip < top)
        ends[n++] = f.extremumSlip;
    if (f.asymptoteSlip > std::max(f.extremumSlip, 0.0f) && f.asymptoteSlip < top)
        ends[n++] = f.asymptoteSlip;
    ends[n++] = top;
    const auto excess = [&](float slip) { return speed * Tan(slip) + c * f.Evaluate(slip) - target; };
    float from = 0.0f;
    for (int i = 0; i < n; ++i) {
        if (excess(from) >= 0.0f)
            return sign * speed * Tan(from); // held at the piece's start (0: stopped)
        const float to = ends[i];
        if (i + 1 < n && excess(to) < 0.0f) {
            from = to;
            continue;
        }
        // The curve's slope on the piece.
        const float slope = to > from ? (f.Evaluate(to) - f.Evaluate(from)) / (to - from) : 0.0f;
        if (slope == 0.0f)
            return sign * (target - c * f.Evaluate(from));
        float slip = to;
        for (int k = 0; k < 16; ++k) {
            const float t = Tan(slip);
            const float value = speed * t + c * f.Evaluate(slip) - target;
            const float rate = speed * (1.0f + t * t) + c * slope;
            if (value <= 0.0f || rate <= 0.0f)
                break;
            const float next = std::max(from, slip - value / rate);
            const bool done = slip - next <= 1e-7f * std::max(1.0f, slip);
            slip = next;
            if (done)
                break;
        }
        return sign * speed * Tan(slip);
    }
    return free;
}

// Passes over an actor's wheel rows in each of the solver's iterations. The solver may run a
// single iteration where nothing else on the body has rows, so the wheels' coupling through
// the body is worked out here.
constexpr int kSweeps = 8;
// Newton steps of the actor's sideways forces solved together: one in each pass, the passes
// carrying them on, and up to this many in the last pass, which closes on the tires' curves.
constexpr int kSidewaysSteps = 4;

// The curve's rise per radian of slip just above the slip (0 where it is flat or clamped at 0).
float Rise(const TireFunctionDesc& f, float slip) {
    float rate;
    if (f.extremumSlip > 0.0f && slip < f.extremumSlip)
        rate = f.extremumValue / f.extremumSlip;
    else if (slip < f.asymptoteSlip && f.asymptoteSlip > f.extremumSlip)
        rate = (f.asymptoteValue - f.extremumValue) / (f.asymptoteSlip - f.extremumSlip);
    else
        rate = 0.0f;
    rate *= f.stiffnessFactor;
    return f.Evaluate(slip) > 0.0f || rate > 0.0f ? rate : 0.0f;
}

// A tire's sideways force near the sideways speed u it has, for the joint solve: a damper
// u' = -compliance x impulse through the speed it has (its force over its speed: a damper that
// only takes energy, whatever part of the curve the slip is on; steps of it close on the
// curve's force), a row that stops the slide within +-bound, or no force.
struct SidewaysLaw {
    enum Kind { kDamper, kHold, kNone } kind = kNone;
    double compliance = 0.0, bound = 0.0;
};

SidewaysLaw LawAt(const TireFunctionDesc& f, float u, float speed, float dt) {
    SidewaysLaw law;
    speed = std::fabs(speed);
    if (speed < 1e-6f) {
        // Standing, every slide is at right angles to the wheel: the force stands at once.
        law.bound = double(dt) * f.Evaluate(kRightAngle);
        law.kind = law.bound > 0.0 ? SidewaysLaw::kHold : SidewaysLaw::kNone;
        return law;
    }
    if (std::fabs(u) <= 1e-6f * speed) {
        // No slip yet: the curve's rise from 0, or a force that stands at once.
        if (f.Evaluate(0.0f) > 0.0f) {
            law.kind = SidewaysLaw::kHold;
            law.bound = double(dt) * f.Evaluate(0.0f);
        } else if (const float rise = Rise(f, 0.0f); rise > 0.0f) {
            law.kind = SidewaysLaw::kDamper;
            law.compliance = double(speed) / (double(dt) * rise);
        }
        return law;
    }
    const float force = f.Evaluate(std::fabs(SlipAngle(u, speed)));
    if (force > 0.0f) {
        law.kind = SidewaysLaw::kDamper;
        law.compliance = std::fabs(double(u)) / (double(dt) * force);
    }
    return law;
}

// A row of a block of rows solved together: either its impulse is fixed, or the speed it ends
// with and its impulse keep speed + compliance x impulse = target, the impulse within
// [low, high] (a row past a bound is fixed at it).
struct BlockRow {
    bool fixed = true;
    double value = 0.0, compliance = 0.0, target = 0.0, low = -HUGE_VAL, high = HUGE_VAL;
    bool clippedLow = false, clippedHigh = false;
};

// The inverse of a block's system for the rows it solved and their compliances: the body's
// response stands through the step, and so, mostly, do the rows a block solves, so one
// elimination serves the passes of the step's iterations.
struct BlockInverse {
    bool valid = false;
    std::vector<int> rows;
    std::vector<double> compliance, inverse, column;
};

// Solves m x = r (n x n, row-major) in place by elimination with partial pivoting; false when
// a pivot vanishes.
bool SolveLinear(std::vector<double>& m, std::vector<double>& r, int n) {
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int row = col + 1; row < n; ++row)
            if (std::fabs(m[row * n + col]) > std::fabs(m[pivot * n + col]))
                pivot = row;
        if (!(std::fabs(m[pivot * n + col]) > 1e-300))
            return false;
        if (pivot != col) {
            for (int k = 0; k < n; ++k)
                std::swap(m[col * n + k], m[pivot * n + k]);
            std::swap(r[col], r[pivot]);
        }
        for (int row = col + 1; row < n; ++row) {
            const double factor = m[row * n + col] / m[col * n + col];
            if (factor == 0.0)
                continue;
            for (int k = col; k < n; ++k)
                m[row * n + k] -= factor * m[col * n + k];
            r[row] -= factor * r[col];
        }
    }
    for (int row = n - 1; row >= 0; --row) {
        double sum = r[row];
        for (int k = row + 1; k < n; ++k)
            sum -= m[row * n + k] * r[k];
        r[row] = sum / m[row * n + row];
    }
    for (int row = 0; row < n; ++row)
        if (!std::isfinite(r[row]))
            return false;
    return true;
}
} // namespace

// A constraint of no rows of its own between an actor's body and the world: the kit's solver
// calls it in each iteration, between the joints and the contacts, and it moves the body by the
// suspension and tire impulses of the actor's wheels on the ground.
class WheelSolver final : public btTypedConstraint {
public:
    explicit WheelSolver(btRigidBody& body) : btTypedConstraint(D6_CONSTRAINT_TYPE, body) {}
    void getInfo1(btConstraintInfo1* info) override {
        info->m_numConstraintRows = 0;
        info->nub = 0;
    }
    void getInfo2(btConstraintInfo2*) override {}
    void setParam(int, btScalar, int) override {}
    btScalar getParam(int, int) const override { return 0.0f; }
    void solveConstraintObsolete(btSolverBody& bodyA, btSolverBody&, btScalar) override {
        if (wheels.empty() || bodyA.m_originalBody != &getRigidBodyA())
            return;
        Motion m;
        m.base = SolverVelocity(bodyA);
        if (!started) {
            // The dynamic grounds the solve reaches take the wheels' reactions.
            grounds.clear();
            groundIndex.assign(wheels.size(), -1);
            for (size_t w = 0; w < wheels.size(); ++w) {
                btRigidBody* ground = wheels[w]->ReactingGround();
                if (!ground || !SolverBodyOf(*ground))
                    continue;
                groundIndex[w] = int(std::find(grounds.begin(), grounds.end(), ground) - grounds.begin());
                if (groundIndex[w] == int(grounds.size()))
                    grounds.push_back(ground);
            }
        }
        // The grounds as the solver holds them now; a ground it no longer holds (not expected
        // within a step) ends the call without forces.
        groundSolver.resize(grounds.size());
        groundBase.resize(grounds.size());
        groundChange.assign(grounds.size(), Velocity{btVector3(0, 0, 0), btVector3(0, 0, 0)});
        for (size_t i = 0; i < grounds.size(); ++i) {
            groundSolver[i] = SolverBodyOf(*grounds[i]);
            if (!groundSolver[i])
                return;
            groundBase[i] = SolverVelocity(*groundSolver[i]);
        }
        m.grounds = groundChange.data();
        m.groundBase = groundBase.data();
        if (!started) {
            for (size_t w = 0; w < wheels.size(); ++w)
                wheels[w]->StartSolve(bodyA, groundIndex[w] >= 0 ? groundSolver[groundIndex[w]] : nullptr,
                                      groundIndex[w], m, dt);
            Couple();
            started = true;
        } else {
            for (WheelImpl* wheel : wheels) {
                wheel->rows.up.Begin(m);
                wheel->rows.along.Begin(m);
                wheel->rows.across.Begin(m);
            }
        }
        // Passes until one changes no impulse past the rounding, then one more that closes the
        // sideways forces on their curves.
        bool settled = false;
        for (int sweep = 0; sweep < kSweeps; ++sweep) {
            const bool last = settled || sweep == kSweeps - 1;
            float change = 0.0f, size = 0.0f;
            const auto before = [&](const TireRows& t, float& load, float& lat, float& along) {
                load = t.load;
                lat = t.latImpulse;
                along = t.longImpulse;
            };
            scratch.held.resize(wheels.size() * 3);
            for (size_t i = 0; i < wheels.size(); ++i)
                before(wheels[i]->rows, scratch.held[3 * i], scratch.held[3 * i + 1], scratch.held[3 * i + 2]);
            if (!SolveSuspensionsTogether(m))
                for (WheelImpl* wheel : wheels)
                    wheel->SolveSuspension(m, dt);
            if (!SolveSidewaysTogether(m, last ? kSidewaysSteps : 1))
                for (WheelImpl* wheel : wheels)
                    wheel->SolveSideways(m, dt);
            if (!SolveTreadsTogether(m))
                for (WheelImpl* wheel : wheels)
                    wheel->SolveTread(m, dt);
            if (last)
                break;
            for (size_t i = 0; i < wheels.size(); ++i) {
                const TireRows& t = wheels[i]->rows;
                const float now[3] = {t.load, t.latImpulse, t.longImpulse};
                for (int k = 0; k < 3; ++k) {
                    change = std::max(change, std::fabs(now[k] - scratch.held[3 * i + k]));
                    size = std::max(size, std::fabs(now[k]));
                }
            }
            settled = change <= 1e-6f * (1.0f + size);
        }
        bodyA.m_deltaLinearVelocity += m.linear;
        bodyA.m_deltaAngularVelocity += m.angular;
        for (size_t i = 0; i < grounds.size(); ++i) {
            groundSolver[i]->m_deltaLinearVelocity += groundChange[i].linear;
            groundSolver[i]->m_deltaAngularVelocity += groundChange[i].angular;
        }
        // The last iteration's reading stands: the slips the step ends with.
        for (WheelImpl* wheel : wheels)
            wheel->ReadSlips(m);
    }

    std::vector<WheelImpl*> wheels; // the wheels on the ground this step
    float dt = 0.0f;
    bool started = false;

private:
    // The solver's body of a body in the solve under way, or null.
    btSolverBody* SolverBodyOf(btRigidBody& body) const;

    std::vector<btRigidBody*> grounds; // the dynamic grounds of this step's solve
    std::vector<btSolverBody*> groundSolver;
    std::vector<int> groundIndex;      // by wheel: its ground's index, or -1
    std::vector<Velocity> groundBase, groundChange;
    // How an impulse along one wheel's sideways direction changes the sideways speed of each
    // wheel's contact, through the body (the same each pass of the step).
    void Couple();
    // The sideways forces of all the wheels that grip, found together: a few Newton steps on
    // the tires' laws about the speeds they reach, the body's response taken as it is. The
    // wheels' sideways rows meet through the body's roll and yaw so strongly that passes over
    // one wheel at a time would take hundreds of passes to agree (two front wheels steered
    // alike, the slow mode being their disagreement). One step carries the impulses on, for
    // the next pass to go on from; more close on the tires' curves. False where they did not
    // close, where the system has no solution, or for a single wheel: passes over each wheel
    // alone then put each tire on its own curve.
    bool SolveSidewaysTogether(Motion& m, int steps);
    // The suspensions, and the treads with their axles and brakes, of all the wheels found
    // together, each in one solve over the body's response (the wheels' rows along one
    // direction meet through the body: a side's front and rear treads push along one line, so
    // passes over one wheel at a time would leave their share to the order of the passes).
    // False for a single wheel or where the system has no solution: passes over each wheel
    // then stand.
    bool SolveSuspensionsTogether(Motion& m);
    bool SolveTreadsTogether(Motion& m);

    std::vector<double> coupling; // n x n, row-major: speed at row i per impulse at column j
    std::vector<double> couplingUp, couplingAlong; // the same along the normals, the treads
    // The joint solve's working space, kept from step to step.
    struct Scratch {
        std::vector<double> freeSpeed, impulse, start, speed, next, sideways, m, r;
        std::vector<char> grips, clipped, inSystem;
        std::vector<int> rows;
        std::vector<SidewaysLaw> laws;
        std::vector<BlockRow> block;
        std::vector<TireRows::TreadMode> modes;
        std::vector<float> held;
        BlockInverse upInverse, alongInverse;
    } scratch;
};

namespace {
// The kit solver's bodies of the solve under way.
struct SolverBodies : btSequentialImpulseConstraintSolver {
    static btAlignedObjectArray<btSolverBody>& Of(btSequentialImpulseConstraintSolver& s) {
        return s.*(&SolverBodies::m_tmpSolverBodyPool);
    }
};
} // namespace

btSolverBody* WheelSolver::SolverBodyOf(btRigidBody& body) const {
    btConstraintSolver* solver = static_cast<const WheelImpl*>(wheels[0])->shape.actor.scene.world->getConstraintSolver();
    if (!solver || solver->getSolverType() != BT_SEQUENTIAL_IMPULSE_SOLVER)
        return nullptr;
    btAlignedObjectArray<btSolverBody>& pool = SolverBodies::Of(*static_cast<btSequentialImpulseConstraintSolver*>(solver));
    const int id = body.getCompanionId();
    if (id < 0 || id >= pool.size() || pool[id].m_originalBody != &body)
        return nullptr;
    return &pool[id];
}

void WheelSolver::Couple() {
    const int n = static_cast<int>(wheels.size());
    coupling.assign(size_t(n) * n, 0.0);
    couplingUp.assign(size_t(n) * n, 0.0);
    couplingAlong.assign(size_t(n) * n, 0.0);
    scratch.upInverse.valid = scratch.alongInverse.valid = false;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const TireRows &a = wheels[i]->rows, &b = wheels[j]->rows;
            coupling[size_t(i) * n + j] = double(b.across.Moves(a.across));
            couplingUp[size_t(i) * n + j] = double(b.up.Moves(a.up));
            couplingAlong[size_t(i) * n + j] = double(b.along.Moves(a.along));
        }
}

namespace {

// The impulses of rows coupled through the body (coupling: n x n, speed at row i per impulse at
// row j; free: the speeds without the rows' impulses): rows that leave their bounds are fixed
// at them and the rest solved again. False where the system has no solution.

bool SolveBlock(const std::vector<double>& coupling, const std::vector<double>& free, std::vector<BlockRow>& rows,
                std::vector<double>& impulse, std::vector<double>& m, std::vector<double>& r, std::vector<int>& active,
                BlockInverse& kept) {
    const int n = static_cast<int>(rows.size());
    impulse.assign(n, 0.0);
    for (BlockRow& row : rows)
        row.clippedLow = row.clippedHigh = false;
    for (int pass = 0; pass <= n; ++pass) {
        active.clear();
        for (int i = 0; i < n; ++i) {
            const BlockRow& row = rows[i];
            if (row.fixed)
                impulse[i] = row.value;
            else if (row.clippedLow)
                impulse[i] = row.low;
            else if (row.clippedHigh)
                impulse[i] = row.high;
            else
                active.push_back(i);
        }
        const int k = static_cast<int>(active.size());
        r.assign(k, 0.0);
        for (int a = 0; a < k; ++a) {
            const int i = active[a];
            double rhs = rows[i].target - free[i];
            for (int j = 0; j < n; ++j)
                if (rows[j].fixed || rows[j].clippedLow || rows[j].clippedHigh)
                    rhs -= coupling[size_t(i) * n + j] * impulse[j];
            r[a] = rhs;
        }
        bool same = kept.valid && kept.rows == active;
        for (int a = 0; a < k && same; ++a)
            same = kept.compliance[a] == rows[active[a]].compliance;
        if (!same && k > 0) {
            kept.valid = false;
            kept.rows = active;
            kept.compliance.resize(k);
            kept.inverse.assign(size_t(k) * k, 0.0);
            for (int c = 0; c < k; ++c) {
                m.assign(size_t(k) * k, 0.0);
                for (int a = 0; a < k; ++a) {
                    const int i = active[a];
                    kept.compliance[a] = rows[i].compliance;
                    for (int b = 0; b < k; ++b)
                        m[size_t(a) * k + b] = coupling[size_t(i) * n + active[b]];
                    // A row that stops its slide gets a trace of give, so that two that ask the
                    // same of the body share it instead of making the system singular.
                    m[size_t(a) * k + a] += rows[i].compliance + 1e-6 * coupling[size_t(i) * n + i];
                }
                kept.column.assign(k, 0.0);
                kept.column[c] = 1.0;
                if (!SolveLinear(m, kept.column, k))
                    return false;
                for (int a = 0; a < k; ++a)
                    kept.inverse[size_t(a) * k + c] = kept.column[a];
            }
            kept.valid = true;
        }
        if (k > 0) {
            m.assign(r.begin(), r.end());
            for (int a = 0; a < k; ++a) {
                double sum = 0.0;
                for (int b = 0; b < k; ++b)
                    sum += kept.inverse[size_t(a) * k + b] * m[b];
                r[a] = sum;
            }
        }
        bool more = false;
        for (int a = 0; a < k; ++a) {
            const int i = active[a];
            impulse[i] = r[a];
            if (r[a] < rows[i].low) {
                rows[i].clippedLow = more = true;
            } else if (r[a] > rows[i].high) {
                rows[i].clippedHigh = more = true;
            }
        }
        if (!more)
            break;
    }
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(impulse[i]))
            return false;
        if (!rows[i].fixed)
            impulse[i] = std::clamp(impulse[i], rows[i].low, rows[i].high);
    }
    return true;
}
} // namespace

bool WheelSolver::SolveSuspensionsTogether(Motion& motion) {
    const int n = static_cast<int>(wheels.size());
    if (n < 2)
        return false;
    Scratch& w = scratch;
    w.block.resize(n);
    w.freeSpeed.resize(n);
    for (int i = 0; i < n; ++i) {
        const TireRows& t = wheels[i]->rows;
        w.freeSpeed[i] = t.up.Speed(motion);
        for (int j = 0; j < n; ++j)
            w.freeSpeed[i] -= couplingUp[size_t(i) * n + j] * wheels[j]->rows.load;
        BlockRow& row = w.block[i];
        row = BlockRow();
        if (!(t.normalResponse > 0.0f)) {
            row.value = t.load; // as it stands: a wheel the body does not feel
        } else if (t.softness > 0.0f) {
            // load = spring impulse + softness x approach (approach = -speed), only pushing.
            row.fixed = false;
            row.compliance = 1.0 / t.softness;
            row.target = double(t.springImpulse) / t.softness;
            row.low = 0.0;
        } else {
            row.value = std::max(0.0f, t.springImpulse);
        }
    }
    if (!SolveBlock(couplingUp, w.freeSpeed, w.block, w.impulse, w.m, w.r, w.rows, w.upInverse))
        return false;
    for (int i = 0; i < n; ++i) {
        WheelImpl& wheel = *wheels[i];
        TireRows& t = wheel.rows;
        const float load = std::max(0.0f, float(w.impulse[i]));
        t.up.Push(motion, load - t.load);
        t.load = load;
        wheel.contact.contactForce = load / dt;
    }
    return true;
}

bool WheelSolver::SolveTreadsTogether(Motion& motion) {
    const int n = static_cast<int>(wheels.size());
    if (n < 2)
        return false;
    Scratch& w = scratch;
    w.block.resize(n);
    w.freeSpeed.resize(n);
    w.modes.resize(n);
    w.speed.resize(n);
    for (int i = 0; i < n; ++i) {
        const TireRows& t = wheels[i]->rows;
        w.freeSpeed[i] = t.along.Speed(motion);
        for (int j = 0; j < n; ++j)
            w.freeSpeed[i] -= couplingAlong[size_t(i) * n + j] * wheels[j]->rows.longImpulse;
        w.modes[i] = t.treadMode;
    }
    // The modes the treads stand in are tried until the solve agrees with all of them.
    bool agreed = false;
    for (int attempt = 0; attempt < 2 * n + 2 && !agreed; ++attempt) {
        for (int i = 0; i < n; ++i) {
            const WheelImpl& wheel = *wheels[i];
            const TireRows& t = wheel.rows;
            BlockRow& row = w.block[i];
            row = BlockRow();
            const double bound = t.load > 0.0f ? t.longBound : 0.0f, m = wheel.inverseMass;
            if (!t.grips || !(t.longResponse > 0.0f) || !(bound > 0.0))
                continue; // no tread force
            const double r0 = t.rimStart, brake = t.brakeBound;
            row.fixed = false;
            row.low = -bound;
            row.high = bound;
            if (m <= 0.0) {
                row.target = r0; // an axle of no give: the tread holds to its rim
                continue;
            }
            switch (w.modes[i]) {
            case TireRows::kStuck:
                // The axle stands (its brake within its torque) and the tread stops the slide.
                row.low = std::max(-bound, r0 / m - brake);
                row.high = std::min(bound, r0 / m + brake);
                if (row.low > row.high) {
                    row.fixed = true;
                    row.value = r0 / m - brake > bound ? bound : -bound;
                }
                break;
            case TireRows::kRollForward:
            case TireRows::kRollBack:
                // The axle turns with the tread against its sliding brake: rim = r0 + m (brake - tire).
                row.compliance = m;
                row.target = r0 + (w.modes[i] == TireRows::kRollForward ? -m * brake : m * brake);
                break;
            case TireRows::kSlideForward:
            case TireRows::kSlideBack:
                row.fixed = true;
                row.value = w.modes[i] == TireRows::kSlideForward ? bound : -bound;
                break;
            }
        }
        if (!SolveBlock(couplingAlong, w.freeSpeed, w.block, w.impulse, w.m, w.r, w.rows, w.alongInverse))
            return false;
        agreed = true;
        for (int i = 0; i < n; ++i) {
            const WheelImpl& wheel = *wheels[i];
            const TireRows& t = wheel.rows;
            const BlockRow& row = w.block[i];
            double speed = w.freeSpeed[i];
            for (int j = 0; j < n; ++j)
                speed += couplingAlong[size_t(i) * n + j] * w.impulse[j];
            w.speed[i] = speed;
            const double m = wheel.inverseMass, bound = t.load > 0.0f ? t.longBound : 0.0f;
            if (row.fixed && row.value == 0.0 && !(bound > 0.0))
                continue;
            if (!t.grips || !(t.longResponse > 0.0f) || m <= 0.0)
                continue;
            const double tire = w.impulse[i], r0 = t.rimStart, brake = t.brakeBound;
            TireRows::TreadMode next = w.modes[i];
            switch (w.modes[i]) {
            case TireRows::kStuck:
                if (row.fixed || (row.clippedLow && row.low <= -bound) || (row.clippedHigh && row.high >= bound))
                    next = tire > 0.0 ? TireRows::kSlideForward : TireRows::kSlideBack;
                else if (row.clippedLow)
                    next = TireRows::kRollForward; // the brake gives way, the rim going on forwards
                else if (row.clippedHigh)
                    next = TireRows::kRollBack;
                break;
            case TireRows::kRollForward:
            case TireRows::kRollBack:
                if (row.clippedLow || row.clippedHigh)
                    next = tire > 0.0 ? TireRows::kSlideForward : TireRows::kSlideBack;
                else if ((w.modes[i] == TireRows::kRollForward) != (speed > 0.0))
                    next = TireRows::kStuck; // the rim would turn back: the brake holds it
                break;
            case TireRows::kSlideForward:
            case TireRows::kSlideBack: {
                // The tread holds where the axle, turning with the ground, would ask less.
                const bool forward = w.modes[i] == TireRows::kSlideForward;
                const bool stands = std::fabs(r0 / m) <= brake; // the brake could stop the axle
                double held = (r0 - speed) / m + (speed > 0.0 ? -brake : brake);
                if (stands && std::fabs(speed) < 1e-6)
                    held = forward ? r0 / m + brake : r0 / m - brake;
                if (forward ? held < bound : held > -bound)
                    next = speed > 1e-6 ? TireRows::kRollForward
                                        : (speed < -1e-6 ? TireRows::kRollBack : TireRows::kStuck);
                break;
            }
            }
            if (next != w.modes[i]) {
                w.modes[i] = next;
                agreed = false;
            }
        }
    }
    if (!agreed)
        return false;
    for (int i = 0; i < n; ++i) {
        WheelImpl& wheel = *wheels[i];
        TireRows& t = wheel.rows;
        const BlockRow& row = w.block[i];
        const float tire = float(w.impulse[i]);
        t.along.Push(motion, tire - t.longImpulse);
        t.longImpulse = tire;
        t.treadMode = w.modes[i];
        const float m = wheel.inverseMass;
        if (!t.grips || !(t.longResponse > 0.0f))
            continue;
        if (m <= 0.0f) {
            t.rim = t.rimStart;
            continue;
        }
        const float r0 = t.rimStart, brake = t.brakeBound;
        // The brake and the axle as the mode leaves them.
        float b;
        if (row.fixed || row.clippedLow || row.clippedHigh || t.treadMode == TireRows::kSlideForward ||
            t.treadMode == TireRows::kSlideBack)
            b = std::clamp(tire - r0 / m, -brake, brake); // the brake holds the axle as far as it reaches
        else if (t.treadMode == TireRows::kStuck)
            b = tire - r0 / m;
        else
            b = t.treadMode == TireRows::kRollForward ? -brake : brake;
        t.brakeImpulse = b;
        t.rim = r0 + m * (b - tire);
        wheel.axleSpeed = t.rim / std::max(wheel.radius, 1e-4f);
    }
    return true;
}

bool WheelSolver::SolveSidewaysTogether(Motion& m, int steps) {
    const int n = static_cast<int>(wheels.size());
    if (n < 2)
        return false;
    Scratch& w = scratch;
    w.freeSpeed.resize(n);
    w.impulse.resize(n);
    w.start.resize(n);
    w.speed.resize(n);
    w.next.resize(n);
    w.sideways.resize(n);
    w.grips.resize(n);
    w.clipped.resize(n);
    w.inSystem.resize(n);
    w.laws.resize(n);
    for (int i = 0; i < n; ++i) {
        const WheelImpl& wheel = *wheels[i];
        w.impulse[i] = w.start[i] = wheel.rows.latImpulse;
        w.speed[i] = wheel.rows.along.Speed(m);
        w.grips[i] = wheel.Grips();
        w.freeSpeed[i] = wheel.rows.across.Speed(m);
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            w.freeSpeed[i] -= coupling[size_t(i) * n + j] * w.start[j];
    bool closed = false;
    for (int step = 0; step < steps && !closed; ++step) {
        for (int i = 0; i < n; ++i) {
            w.laws[i] = SidewaysLaw();
            if (!w.grips[i])
                continue;
            double u = w.freeSpeed[i];
            for (int j = 0; j < n; ++j)
                u += coupling[size_t(i) * n + j] * w.impulse[j];
            w.laws[i] = LawAt(wheels[i]->rows.latCurve, float(u), float(w.speed[i]), dt);
            w.sideways[i] = u;
        }
        // Closed already where the step could change nothing past the tolerance: with dampers
        // alone the system's smallest eigenvalue is at least their smallest compliance, so the
        // change is at most the laws' residual over it.
        {
            double size = 0.0, residual = 0.0, smallest = HUGE_VAL;
            bool bounded = true;
            for (int i = 0; i < n && bounded; ++i) {
                size = std::max(size, std::fabs(w.impulse[i]));
                if (w.laws[i].kind == SidewaysLaw::kDamper) {
                    const double r = w.sideways[i] + w.laws[i].compliance * w.impulse[i];
                    residual += r * r;
                    smallest = std::min(smallest, w.laws[i].compliance);
                } else {
                    bounded = w.laws[i].kind == SidewaysLaw::kNone && w.impulse[i] == 0.0;
                }
            }
            if (bounded && std::sqrt(residual) <= 1e-5 * (1.0 + size) * smallest) {
                closed = true;
                break;
            }
        }
        w.next = w.impulse;
        std::fill(w.clipped.begin(), w.clipped.end(), 0);
        // The rows whose impulse the system finds; a held row past its bound gets its bound and
        // leaves the system.
        for (int pass = 0; pass <= n; ++pass) {
            w.rows.clear();
            for (int i = 0; i < n; ++i) {
                w.inSystem[i] = 0;
                if (w.laws[i].kind == SidewaysLaw::kNone)
                    w.next[i] = 0.0;
                else if (w.clipped[i])
                    w.next[i] = w.next[i] < 0.0 ? -w.laws[i].bound : w.laws[i].bound;
                else {
                    w.rows.push_back(i);
                    w.inSystem[i] = 1;
                }
            }
            const int k = static_cast<int>(w.rows.size());
            w.m.assign(size_t(k) * k, 0.0);
            w.r.assign(k, 0.0);
            for (int a = 0; a < k; ++a) {
                const int i = w.rows[a];
                double rhs = -w.freeSpeed[i];
                for (int j = 0; j < n; ++j)
                    if (!w.inSystem[j])
                        rhs -= coupling[size_t(i) * n + j] * w.next[j];
                w.r[a] = rhs;
                for (int b = 0; b < k; ++b)
                    w.m[size_t(a) * k + b] = coupling[size_t(i) * n + w.rows[b]];
                // A row that stops the slide gets a trace of give, so that two that ask the
                // same of the body (an axle's two wheels) share it instead of making the
                // system singular.
                w.m[size_t(a) * k + a] += w.laws[i].compliance + 1e-6 * coupling[size_t(i) * n + i];
            }
            if (k > 0 && !SolveLinear(w.m, w.r, k))
                return false;
            bool more = false;
            for (int a = 0; a < k; ++a) {
                const int i = w.rows[a];
                w.next[i] = w.r[a];
                if (w.laws[i].kind == SidewaysLaw::kHold && std::fabs(w.next[i]) > w.laws[i].bound) {
                    w.clipped[i] = 1;
                    more = true;
                }
            }
            if (!more)
                break;
        }
        double change = 0.0, size = 0.0;
        for (int i = 0; i < n; ++i) {
            change = std::max(change, std::fabs(w.next[i] - w.impulse[i]));
            size = std::max(size, std::fabs(w.next[i]));
        }
        std::swap(w.impulse, w.next);
        closed = change <= 1e-5 * (1.0 + size);
    }
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(w.impulse[i]))
            return false;
    for (int i = 0; i < n; ++i) {
        WheelImpl& wheel = *wheels[i];
        wheel.rows.across.Push(m, float(w.impulse[i] - w.start[i]));
        wheel.rows.latImpulse = float(w.impulse[i]);
    }
    return closed || steps == 1;
}

namespace {
// A constraint of no rows: it only joins its two bodies' islands.
class GroundLink final : public btTypedConstraint {
public:
    GroundLink(btRigidBody& body, btRigidBody& ground) : btTypedConstraint(D6_CONSTRAINT_TYPE, body, ground) {}
    void getInfo1(btConstraintInfo1* info) override {
        info->m_numConstraintRows = 0;
        info->nub = 0;
    }
    void getInfo2(btConstraintInfo2*) override {}
    void setParam(int, btScalar, int) override {}
    btScalar getParam(int, int) const override { return 0.0f; }
};
} // namespace

void WheelImpl::Unlink() {
    if (link) {
        shape.actor.scene.world->removeConstraint(link);
        delete link;
        link = nullptr;
    }
}

btRigidBody* WheelImpl::ReactingGround() const {
    btRigidBody* ground = contactShape ? contactShape->actor.body : nullptr;
    if (!ground || ground->isStaticOrKinematicObject() || !(ground->getInvMass() > 0.0f) || ground == shape.actor.body)
        return nullptr;
    return ground;
}

WheelImpl::~WheelImpl() {
    Unlink();
    if (solver) {
        shape.actor.scene.world->removeConstraint(solver);
        delete solver;
    }
}

bool WheelImpl::Cast() {
    contactShape = nullptr;
    SceneImpl& scene = shape.actor.scene;
    pose = shape.WorldTransform();
    const btVector3 from = pose.getOrigin();
    const btVector3 down = -pose.getBasis().getColumn(1);
    const float length = travel + radius;
    if (!(length > 0.0f))
        return false;
    const btVector3 to = from + down * length;
    // The candidates' list is kept from wheel to wheel.
    thread_local AabbCandidates candidates;
    candidates.found.clear();
    btVector3 low = from, high = from;
    low.setMin(to);
    high.setMax(to);
    scene.broadphase->aabbTest(low, high, candidates);
    float best = 2.0f;
    ShapeImpl* bestShape = nullptr;
    btVector3 bestNormal(0, 1, 0);
    for (ActorImpl* actor : candidates.found) {
        if (actor == &shape.actor || actor->readActorFlag(kActorDisableCollision))
            continue;
        for (Shape* s : actor->shapes) {
            ShapeImpl& other = *static_cast<ShapeImpl*>(s);
            if (other.IsTrigger() || other.wheel || !scene.getGroupCollisionFlag(shape.group, other.group) ||
                scene.Ignored(shape, other))
                continue;
            float fraction;
            btVector3 normal;
            int triangle;
            if (other.RaycastSegment(from, to, fraction, normal, triangle) && fraction < best) {
                best = fraction;
                bestShape = &other;
                bestNormal = normal;
            }
        }
    }
    if (!bestShape)
        return false;
    if (bestNormal.dot(down) > 0.0f)
        bestNormal = -bestNormal; // the side facing the wheel
    contactShape = bestShape;
    contact = WheelContactData();
    contact.contactPoint = FromBt(from + down * (length * best));
    contact.contactNormal = FromBt(bestNormal);
    contact.contactPosition = length * best;
    contact.otherShapeMaterialIndex = bestShape->material;
    return true;
}

bool WheelImpl::Prepare(float dt) {
    ActorImpl& actor = shape.actor;
    btRigidBody* body = actor.body;
    const float r = std::max(radius, 1e-4f);
    // The axle's inverse inertia: a ring of the wheel's mass at its radius.
    const float inverseInertia = inverseMass / (r * r);
    axleSpeed += motorTorque * inverseInertia * dt;
    const float rim = axleSpeed * r;
    // Off the ground (and until the solver reaches the wheel) the brake pulls the axle towards
    // 0 without passing it; on the ground the solver brakes the axle against the tire.
    const float brake = std::fabs(brakeTorque) * inverseInertia * dt;
    axleSpeed = std::fabs(axleSpeed) <= brake ? 0.0f : axleSpeed - Sign(axleSpeed) * brake;
    if (!contactShape || !body)
        return false;

    const btVector3 point = ToBt(contact.contactPoint);
    const btVector3 normal = ToBt(contact.contactNormal);
    const btMatrix3x3& basis = pose.getBasis();
    const btVector3 forward =
        steerAngle == 0.0f ? basis.getColumn(2) : basis * btVector3(std::sin(steerAngle), 0.0f, std::cos(steerAngle));
    btVector3 longDir = forward - normal * forward.dot(normal);
    if (longDir.length2() < 1e-12f)
        longDir = basis.getColumn(0).cross(normal);
    longDir.normalize();
    const btVector3 latDir = normal.cross(longDir);

    const btVector3 arm = point - body->getCenterOfMassPosition();
    btVector3 velocity = body->getVelocityInLocalPoint(arm);
    if (btRigidBody* ground = contactShape->actor.body)
        velocity -= ground->getVelocityInLocalPoint(point - ground->getCenterOfMassPosition());
    // The slips as the step starts, until the solve gives those it ends with.
    const float groundLong = velocity.dot(longDir);
    contact.longitudalDirection = FromBt(longDir);
    contact.lateralDirection = FromBt(latDir);
    contact.contactForce = 0.0f;
    contact.longitudalSlip = LongitudalSlip(axleSpeed * r, groundLong);
    contact.lateralSlip = LateralSlip(velocity.dot(latDir), groundLong);

    rows = TireRows();
    rows.arm = arm;
    rows.normal = normal;
    rows.longDir = longDir;
    rows.latDir = latDir;
    rows.rim = rows.rimStart = rim;
    float holding, sliding;
    Grip(holding, sliding);
    rows.longCurve = OnGround(longitudal, holding, sliding);
    rows.latCurve = OnGround(lateral, holding, sliding);
    rows.brakeBound = inverseMass > 0.0f ? std::fabs(brakeTorque) * dt / r : 0.0f;
    // The suspension, stepped implicitly: its impulse is dt × (spring × (x + approach × dt) +
    // damper × approach), x the compression past the target, approach the compression speed at
    // the end of the step.
    const float compression = std::max(0.0f, travel + radius - contact.contactPosition);
    const float k = std::max(0.0f, suspension.spring), c = std::max(0.0f, suspension.damper);
    rows.springImpulse = dt * k * (compression - suspension.targetValue * travel);
    rows.softness = dt * (k * dt + c);
    return true;
}

void WheelImpl::StartSolve(const btSolverBody& body, const btSolverBody* ground, int groundIndex, const Motion& m,
                           float dt) {
    TireRows& t = rows;
    // A ground that takes the reaction moves with the solve; another one at its own velocity (a
    // kinematic ground's is the one of its move this step).
    btVector3 groundVelocity(0, 0, 0), groundArm(0, 0, 0);
    if (ground)
        groundArm = body.m_worldTransform.getOrigin() + t.arm - ground->m_originalBody->getCenterOfMassPosition();
    else if (btRigidBody* g = contactShape ? contactShape->actor.body : nullptr)
        groundVelocity = GroundVelocity(*g, body.m_worldTransform.getOrigin(), t.arm, dt);
    t.up.Set(body, t.arm, t.normal, groundVelocity, ground, groundArm, groundIndex);
    t.along.Set(body, t.arm, t.longDir, groundVelocity, ground, groundArm, groundIndex);
    t.across.Set(body, t.arm, t.latDir, groundVelocity, ground, groundArm, groundIndex);
    t.up.Begin(m);
    t.along.Begin(m);
    t.across.Begin(m);
    t.normalResponse = t.up.Moves(t.up);
    t.longResponse = t.along.Moves(t.along);
    t.latResponse = t.across.Moves(t.across);
    // A suspension that would push with no force grips nothing.
    t.grips = t.springImpulse - t.softness * t.up.Speed(m) > 0.0f;
    if (!t.grips)
        return;

    const float groundLong = t.along.Speed(m);
    // The axle as the brake alone would leave it.
    const float brakeSpeed = t.brakeBound * inverseMass;
    const float rim = std::fabs(t.rim) <= brakeSpeed ? 0.0f : t.rim - Sign(t.rim) * brakeSpeed;
    // A tread that would slip by no more than the curve's extremum holds with up to its peak,
    // the grip, as static friction does; past it, the curve's force at the slip. The slip a step
    // would end with from rest is gravity's pull over the step alone, so with the curve's value
    // there a parked car's locked tires would hold only dt x g sin(slope) x the curve's rise: a
    // heavy car would creep down a slope its tires can hold many times over, the faster the
    // shorter the step, while across the slope it holds.
    const float slip = std::fabs(LongitudalSlip(rim, groundLong));
    t.longBound = t.longCurve.Evaluate(std::max(slip, t.longCurve.extremumSlip)) * dt;
    // The treads solved together start from how the tread would stand on its own.
    const float give = inverseMass, n = t.longResponse;
    if (give > 0.0f && n > 0.0f) {
        const float held = -groundLong / n; // the tread stopping the body with the axle stood
        if (std::fabs(held) <= t.longBound && std::fabs(held - t.rim / give) <= t.brakeBound)
            t.treadMode = TireRows::kStuck;
        else {
            const float brake = std::clamp(held - t.rim / give, -t.brakeBound, t.brakeBound);
            const float tire = (t.rim + give * brake - groundLong) / (give + n);
            if (std::fabs(tire) > t.longBound)
                t.treadMode = tire > 0.0f ? TireRows::kSlideForward : TireRows::kSlideBack;
            else
                t.treadMode = brake < 0.0f ? TireRows::kRollForward : TireRows::kRollBack;
        }
    }
}

void WheelImpl::SolveSuspension(Motion& m, float dt) {
    TireRows& t = rows;
    // The suspension only pushes.
    if (!(t.normalResponse > 0.0f))
        return;
    const float approach = -t.up.Speed(m);
    const float change = (t.springImpulse + t.softness * approach - t.load) / (1.0f + t.softness * t.normalResponse);
    const float load = std::max(0.0f, t.load + change);
    t.up.Push(m, load - t.load);
    t.load = load;
    contact.contactForce = t.load / dt;
}

void WheelImpl::SolveSideways(Motion& m, float dt) {
    TireRows& t = rows;
    if (!t.grips || !(t.latResponse > 0.0f))
        return;
    // Sideways the tire passes its curve's force at the slip the step ends with: a force of the
    // slip, not a row that stops it, so two tires that disagree (two front wheels steered alike
    // on circles of their own) share the difference by their curves. Lifted off within the
    // solve, it lets go.
    const float free = t.across.Speed(m) - t.latResponse * t.latImpulse;
    const float left = t.load > 0.0f ? SidewaysSpeed(t.latCurve, free, t.along.Speed(m), t.latResponse * dt) : free;
    const float impulse = (left - free) / t.latResponse;
    t.across.Push(m, impulse - t.latImpulse);
    t.latImpulse = impulse;
}

void WheelImpl::SolveTread(Motion& motion, float) {
    TireRows& t = rows;
    if (!t.grips)
        return;
    // Lifted off within the solve, the tire lets go.
    const float longBound = t.load > 0.0f ? t.longBound : 0.0f;
    // The tread with the axle and its brake, solved together against the body as it moves now:
    // the tire matches tread and ground as far as its curve reaches, pushing the body and
    // holding back the axle, and the brake stops the axle as far as its torque reaches.
    const float v = t.along.Speed(motion);
    const float m = inverseMass, n = t.longResponse;
    float tire = 0.0f, brake = 0.0f; // changes of the two impulses
    if (m <= 0.0f) {
        // An axle of no give: the tread moves the body alone.
        if (n > 0.0f)
            tire = Clamped(t.longImpulse, (t.rim - v) / n, longBound);
    } else {
        const float brakeBefore = t.brakeImpulse, tireBefore = t.longImpulse;
        bool solved = false;
        if (n > 0.0f) {
            // Held: the axle stands and the tread stops the body's slide.
            tire = -v / n;
            brake = tire - t.rim / m;
            solved = std::fabs(tireBefore + tire) <= longBound && std::fabs(brakeBefore + brake) <= t.brakeBound;
        }
        if (!solved) {
            // The brake gives way and passes what it can; the tread turns with the ground.
            const float b = std::clamp(brakeBefore + (n > 0.0f ? brake : -t.rim / m), -t.brakeBound, t.brakeBound);
            brake = b - brakeBefore;
            tire = (t.rim + m * brake - v) / (m + n);
            if (std::fabs(tireBefore + tire) > longBound) {
                // The tire slides: it passes its curve's force, and the brake holds the axle
                // against that as far as it reaches.
                tire = std::clamp(tireBefore + tire, -longBound, longBound) - tireBefore;
                brake = std::clamp(brakeBefore + tire - t.rim / m, -t.brakeBound, t.brakeBound) - brakeBefore;
            }
        }
        t.longImpulse = tireBefore + tire;
        t.brakeImpulse = brakeBefore + brake;
        t.rim += m * (brake - tire);
    }
    t.along.Push(motion, tire);
    axleSpeed = t.rim / std::max(radius, 1e-4f);
}

void WheelImpl::ReadSlips(const Motion& m) {
    const float groundLong = rows.along.Speed(m);
    contact.longitudalSlip = LongitudalSlip(axleSpeed * std::max(radius, 1e-4f), groundLong);
    contact.lateralSlip = LateralSlip(rows.across.Speed(m), groundLong);
}

void WheelImpl::Grip(float& holding, float& sliding) const {
    SceneImpl& scene = shape.actor.scene;
    const MaterialDesc& ground = scene.MaterialOrDefault(contactShape->material).desc;
    holding = sliding = 0.0f;
    if (ground.flags & kMaterialDisableFriction)
        return;
    const MaterialDesc& own = scene.MaterialOrDefault(shape.material).desc;
    if (own.flags & kMaterialDisableFriction) {
        // A wheel material that takes no friction of its own (the components' wheels all have
        // one): the ground's frictions alone.
        sliding = std::max(0.0f, ground.dynamicFriction);
        holding = std::max(sliding, ground.staticFriction);
        return;
    }
    // As a contact's: the larger combine code wins, and a static friction below the dynamic one
    // holds as the dynamic one.
    sliding = std::max(0.0f, CombineMaterialValues(own.dynamicFriction, own.frictionCombineMode,
                                                   ground.dynamicFriction, ground.frictionCombineMode));
    holding = std::max(sliding, CombineMaterialValues(own.staticFriction, own.frictionCombineMode,
                                                      ground.staticFriction, ground.frictionCombineMode));
}

bool ValidWheelDesc(const ShapeDesc& desc) {
    const WheelShapeDesc& w = static_cast<const WheelShapeDesc&>(desc);
    return Finite(w.radius) && w.radius >= 0.0f && Finite(w.suspensionTravel) && w.suspensionTravel >= 0.0f &&
           FiniteSpring(w.suspension) && FiniteFunction(w.longitudalTireForceFunction) &&
           FiniteFunction(w.lateralTireForceFunction) && Finite(w.inverseWheelMass) && w.inverseWheelMass >= 0.0f &&
           Finite(w.motorTorque) && Finite(w.brakeTorque) && Finite(w.steerAngle);
}

WheelImpl* CreateWheel(ShapeImpl& shape, const ShapeDesc& desc) {
    if (desc.type != kShapeWheel)
        return nullptr;
    const WheelShapeDesc& w = static_cast<const WheelShapeDesc&>(desc);
    WheelImpl* wheel = new WheelImpl(shape);
    wheel->radius = w.radius;
    wheel->travel = w.suspensionTravel;
    wheel->suspension = w.suspension;
    wheel->longitudal = w.longitudalTireForceFunction;
    wheel->lateral = w.lateralTireForceFunction;
    wheel->inverseMass = w.inverseWheelMass;
    wheel->wheelFlags = w.wheelFlags;
    wheel->motorTorque = w.motorTorque;
    wheel->brakeTorque = w.brakeTorque;
    wheel->steerAngle = w.steerAngle;
    return wheel;
}

void DestroyWheel(WheelImpl* wheel) { delete wheel; }

btCollisionShape* MakeWheelKitShape() { return new btEmptyShape(); }

void StepWheels(SceneImpl& scene, float dt) {
    std::vector<WheelImpl*> wheels;
    for (Actor* a : scene.actors) {
        ActorImpl& actor = *static_cast<ActorImpl*>(a);
        wheels.clear();
        for (Shape* s : actor.shapes)
            if (WheelImpl* wheel = static_cast<ShapeImpl*>(s)->wheel)
                wheels.push_back(wheel);
        if (wheels.empty())
            continue;
        // One solver constraint per actor, on its first wheel.
        WheelSolver* solver = wheels[0]->solver;
        if (!solver && actor.body) {
            solver = wheels[0]->solver = new WheelSolver(*actor.body);
            scene.world->addConstraint(solver, false);
        }
        for (WheelImpl* wheel : wheels)
            if (wheel->solver)
                wheel->solver->wheels.clear();
        // A static, kinematic or sleeping actor keeps its last contacts and gets no forces.
        if (!actor.IsSimulated() || actor.sleeping)
            continue;
        solver->dt = dt;
        solver->started = false;
        for (WheelImpl* wheel : wheels) {
            wheel->Cast();
            // A dynamic ground is joined to the actor's island for the step's solve.
            btRigidBody* ground = wheel->ReactingGround();
            if (wheel->link && (!ground || &wheel->link->getRigidBodyB() != ground))
                wheel->Unlink();
            if (ground && !wheel->link) {
                wheel->link = new GroundLink(*actor.body, *ground);
                scene.world->addConstraint(wheel->link, false);
            }
            if (wheel->Prepare(dt))
                solver->wheels.push_back(wheel);
        }
    }
}

void ForgetWheelContacts(SceneImpl& scene, const ShapeImpl& shape) {
    for (Actor* a : scene.actors)
        for (Shape* s : static_cast<ActorImpl*>(a)->shapes)
            if (WheelImpl* wheel = static_cast<ShapeImpl*>(s)->wheel) {
                if (wheel->contactShape == &shape)
                    wheel->contactShape = nullptr;
                // The link to a body that may go.
                if (wheel->link && &wheel->link->getRigidBodyB() == shape.actor.body)
                    wheel->Unlink();
            }
}

} // namespace detail

WheelShape* GetWheelShape(Shape* shape) {
    return shape && shape->getType() == kShapeWheel ? static_cast<detail::ShapeImpl*>(shape)->wheel : nullptr;
}

} // namespace px
