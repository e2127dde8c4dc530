// Wheel shapes: a ray per wheel and step, the suspension's force on the actor, the tire forces
// and the axle's spin solved with the body in the kit's solver, and the contact of the last
// step (the model is described in Wheel.h).
#include "PxInternal.h"

#include "sdk/px/Wheel.h"

#include <BulletCollision/CollisionShapes/btEmptyShape.h>

#include <algorithm>
#include <cmath>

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

// What the solver needs of a wheel on the ground this step. Impulses are over the step; the
// axle's rim speed is axle speed × radius.
struct TireRows {
    btVector3 arm;                     // the contact point from the body's centre of mass
    btVector3 normal, longDir, latDir;
    float rim = 0.0f;                  // the axle's rim speed, the step's motor torque included
    float brakeBound = 0.0f;           // the brake's impulse at the tread
    float springImpulse = 0.0f;        // the spring's impulse at the compression the step starts with
    float softness = 0.0f;             // the suspension's impulse per unit approach speed
    float longBound = 0.0f, latBound = 0.0f; // the tire curves' impulses
    bool grips = false;
    float load = 0.0f, longImpulse = 0.0f, latImpulse = 0.0f, brakeImpulse = 0.0f;
    float normalResponse = 0.0f, longResponse = 0.0f, latResponse = 0.0f; // speed per unit impulse
    btVector3 groundVelocity = btVector3(0, 0, 0);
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
    // Motor torque on the axle and the rows for the solver; false without ground under the
    // wheel (the brake then acts on the axle alone).
    bool Prepare(float dt);
    // The start of the solve: whether the suspension pushes and the bounds of the tire forces,
    // both from the motion the step would end with without the wheel (the body's velocity as
    // the solver holds it: gravity and the forces of the step included).
    void StartSolve(const btSolverBody& body, float dt);
    // One pass over the wheel's rows: the suspension, the sideways force, and the tread with
    // the axle and its brake.
    void Solve(btSolverBody& body, float dt);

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
    WheelContactData contact;
    TireRows rows;
    // The kit constraint through which the solver moves this wheel's actor's wheels; only the
    // first wheel of an actor has one.
    WheelSolver* solver = nullptr;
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

// The change of the body's speed at the point along the direction per unit impulse there, as
// the kit's solver moves the body: axes frozen by its linear and angular factors take no part
// (the kit's own impulse denominator counts them, which for a body with frozen rotation makes
// the tire forces too weak to stop a slip within the step).
float Response(const btRigidBody& body, const btVector3& point, const btVector3& direction) {
    const btVector3 arm = point - body.getCenterOfMassPosition();
    const btVector3 angular = arm.cross(direction);
    return body.getInvMass() * (direction * body.getLinearFactor()).dot(direction) +
           (body.getInvInertiaTensorWorld() * angular * body.getAngularFactor()).dot(angular);
}

// A point's velocity as the solver holds the body: its velocity, what gravity and the forces of
// the step add, and the impulses applied so far.
btVector3 SolverVelocity(const btSolverBody& b, const btVector3& arm) {
    const btVector3 linear = b.m_linearVelocity + b.m_externalForceImpulse + b.m_deltaLinearVelocity;
    const btVector3 angular = b.m_angularVelocity + b.m_externalTorqueImpulse + b.m_deltaAngularVelocity;
    return linear + angular.cross(arm);
}

void ApplyImpulse(btSolverBody& b, const btVector3& arm, const btVector3& direction, float impulse) {
    const btRigidBody& body = *b.m_originalBody;
    b.internalApplyImpulse(direction * b.internalGetInvMass(),
                           body.getInvInertiaTensorWorld() * arm.cross(direction) * body.getAngularFactor(), impulse);
}

// The accumulated impulse plus a change, kept within ±bound; answers the change made.
float Clamped(float& accumulated, float change, float bound) {
    const float before = accumulated;
    accumulated = std::clamp(accumulated + change, -bound, bound);
    return accumulated - before;
}

float LateralSlip(float lateral, float longitudal) {
    return (std::fabs(lateral) < 1e-6f && std::fabs(longitudal) < 1e-6f) ? 0.0f
                                                                           : std::atan2(lateral, std::fabs(longitudal));
}

// Passes over an actor's wheel rows in each of the solver's iterations. The solver may run a
// single iteration where nothing else on the body has rows, so the wheels' coupling through
// the body is worked out here.
constexpr int kSweeps = 8;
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
        if (!started) {
            for (WheelImpl* wheel : wheels)
                wheel->StartSolve(bodyA, dt);
            started = true;
        }
        for (int sweep = 0; sweep < kSweeps; ++sweep)
            for (WheelImpl* wheel : wheels)
                wheel->Solve(bodyA, dt);
    }

    std::vector<WheelImpl*> wheels; // the wheels on the ground this step
    float dt = 0.0f;
    bool started = false;
};

WheelImpl::~WheelImpl() {
    if (solver) {
        shape.actor.scene.world->removeConstraint(solver);
        delete solver;
    }
}

bool WheelImpl::Cast() {
    contactShape = nullptr;
    SceneImpl& scene = shape.actor.scene;
    const btTransform pose = shape.WorldTransform();
    const btVector3 from = pose.getOrigin();
    const btVector3 down = -pose.getBasis().getColumn(1);
    const float length = travel + radius;
    if (!(length > 0.0f))
        return false;
    const btVector3 to = from + down * length;
    AabbCandidates candidates;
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

    const btTransform pose = shape.WorldTransform();
    const btVector3 point = ToBt(contact.contactPoint);
    const btVector3 normal = ToBt(contact.contactNormal);
    const btVector3 forward =
        pose.getBasis() * btVector3(std::sin(steerAngle), 0.0f, std::cos(steerAngle));
    btVector3 longDir = forward - normal * forward.dot(normal);
    if (longDir.length2() < 1e-12f)
        longDir = pose.getBasis().getColumn(0).cross(normal);
    longDir.normalize();
    const btVector3 latDir = normal.cross(longDir);

    const btVector3 arm = point - body->getCenterOfMassPosition();
    btVector3 velocity = body->getVelocityInLocalPoint(arm);
    if (btRigidBody* ground = contactShape->actor.body)
        velocity -= ground->getVelocityInLocalPoint(point - ground->getCenterOfMassPosition());
    // The slips as the step starts, for the contact data.
    const float groundLong = velocity.dot(longDir);
    contact.longitudalDirection = FromBt(longDir);
    contact.lateralDirection = FromBt(latDir);
    contact.contactForce = 0.0f;
    contact.longitudalSlip = (axleSpeed * r - groundLong) / std::max(std::fabs(groundLong), 1.0f);
    contact.lateralSlip = LateralSlip(velocity.dot(latDir), groundLong);

    rows = TireRows{arm, normal, longDir, latDir, rim};
    rows.brakeBound = inverseMass > 0.0f ? std::fabs(brakeTorque) * dt / r : 0.0f;
    // The suspension, stepped implicitly: its impulse is dt × (spring × (x + approach × dt) +
    // damper × approach), x the compression past the target, approach the compression speed at
    // the end of the step.
    const float compression = std::max(0.0f, travel + radius - contact.contactPosition);
    const float k = std::max(0.0f, suspension.spring), c = std::max(0.0f, suspension.damper);
    rows.springImpulse = dt * k * (compression - suspension.targetValue * travel);
    rows.softness = dt * (k * dt + c);
    rows.normalResponse = Response(*body, point, normal);
    rows.longResponse = Response(*body, point, longDir);
    rows.latResponse = Response(*body, point, latDir);
    return true;
}

void WheelImpl::StartSolve(const btSolverBody& body, float dt) {
    TireRows& t = rows;
    // The ground's velocity now: a kinematic ground's is the one of its move this step.
    t.groundVelocity = btVector3(0, 0, 0);
    if (btRigidBody* ground = contactShape ? contactShape->actor.body : nullptr)
        t.groundVelocity = ground->getVelocityInLocalPoint(body.m_worldTransform.getOrigin() + t.arm -
                                                           ground->getCenterOfMassPosition());
    const btVector3 slide = SolverVelocity(body, t.arm) - t.groundVelocity;
    // A suspension that would push with no force grips nothing.
    t.grips = t.springImpulse - t.softness * slide.dot(t.normal) > 0.0f;
    if (!t.grips)
        return;
    const float groundLong = slide.dot(t.longDir);
    const float groundLat = slide.dot(t.latDir);
    // The axle as the brake alone would leave it.
    const float brakeSpeed = t.brakeBound * inverseMass;
    const float rim = std::fabs(t.rim) <= brakeSpeed ? 0.0f : t.rim - Sign(t.rim) * brakeSpeed;
    t.longBound = longitudal.Evaluate((rim - groundLong) / std::max(std::fabs(groundLong), 1.0f)) * dt;
    t.latBound = lateral.Evaluate(LateralSlip(groundLat, groundLong)) * dt;
}

void WheelImpl::Solve(btSolverBody& body, float dt) {
    TireRows& t = rows;
    auto slideAlong = [&](const btVector3& direction) {
        return (SolverVelocity(body, t.arm) - t.groundVelocity).dot(direction);
    };
    // The suspension only pushes.
    if (t.normalResponse > 0.0f) {
        const float approach = -slideAlong(t.normal);
        const float change = (t.springImpulse + t.softness * approach - t.load) / (1.0f + t.softness * t.normalResponse);
        const float load = std::max(0.0f, t.load + change);
        ApplyImpulse(body, t.arm, t.normal, load - t.load);
        t.load = load;
        contact.contactForce = t.load / dt;
    }
    if (!t.grips)
        return;
    // Lifted off within the solve, the tire lets go.
    const float latBound = t.load > 0.0f ? t.latBound : 0.0f;
    const float longBound = t.load > 0.0f ? t.longBound : 0.0f;
    if (t.latResponse > 0.0f)
        ApplyImpulse(body, t.arm, t.latDir, Clamped(t.latImpulse, -slideAlong(t.latDir) / t.latResponse, latBound));

    // The tread with the axle and its brake, solved together against the body as it moves now:
    // the tire matches tread and ground as far as its curve reaches, pushing the body and
    // holding back the axle, and the brake stops the axle as far as its torque reaches.
    const float v = slideAlong(t.longDir);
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
    ApplyImpulse(body, t.arm, t.longDir, tire);
    axleSpeed = t.rim / std::max(radius, 1e-4f);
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
            if (wheel->Prepare(dt))
                solver->wheels.push_back(wheel);
        }
    }
}

void ForgetWheelContacts(SceneImpl& scene, const ShapeImpl& shape) {
    for (Actor* a : scene.actors)
        for (Shape* s : static_cast<ActorImpl*>(a)->shapes)
            if (WheelImpl* wheel = static_cast<ShapeImpl*>(s)->wheel; wheel && wheel->contactShape == &shape)
                wheel->contactShape = nullptr;
}

} // namespace detail

WheelShape* GetWheelShape(Shape* shape) {
    return shape && shape->getType() == kShapeWheel ? static_cast<detail::ShapeImpl*>(shape)->wheel : nullptr;
}

} // namespace px
