// Wheel shapes: a ray per wheel and step, suspension and tire forces on the actor, the axle's
// spin, and the contact of the last step (the model is described in Wheel.h).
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

// The change of a body's velocity over a step from gravity and the forces on it before the
// wheels add theirs (the caller's, smoothed impulses, joints').
struct BodyChange {
    btVector3 linear = btVector3(0, 0, 0);
    btVector3 angular = btVector3(0, 0, 0);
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

    // The closest hit along the wheel's ray; false without one.
    bool Cast();
    // change: what the body's velocity would gain over the step without the wheels' forces.
    void ApplyForces(u32 groundedWheels, float dt, const BodyChange& change);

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
} // namespace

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

void WheelImpl::ApplyForces(u32 groundedWheels, float dt, const BodyChange& change) {
    ActorImpl& actor = shape.actor;
    btRigidBody* body = actor.body;
    const float r = std::max(radius, 1e-4f);
    // The axle's inverse inertia: a ring of the wheel's mass at its radius.
    const float inverseInertia = inverseMass / (r * r);
    axleSpeed += motorTorque * inverseInertia * dt;
    // The brake's angular impulse of the step, as a change of the axle's speed. It stops the
    // axle first; what it has left then holds the stopped axle against the tire's reaction.
    const float brake = std::fabs(brakeTorque) * inverseInertia * dt;
    float brakeLeft = 0.0f;
    if (std::fabs(axleSpeed) <= brake) {
        brakeLeft = brake - std::fabs(axleSpeed);
        axleSpeed = 0.0f;
    } else {
        axleSpeed -= Sign(axleSpeed) * brake;
    }
    if (!contactShape || !body)
        return;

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

    const btVector3 arm = point - body->getWorldTransform().getOrigin();
    btVector3 velocity = body->getVelocityInLocalPoint(arm);
    if (btRigidBody* ground = contactShape->actor.body)
        velocity -= ground->getVelocityInLocalPoint(point - ground->getWorldTransform().getOrigin());

    // Suspension: spring towards the target, damper against the approach; it only pushes. It
    // is integrated implicitly for the wheel's share of the body, so that stiff springs and
    // strong dampers stay stable over a step.
    const float share = static_cast<float>(std::max<u32>(groundedWheels, 1));
    const float compression = std::max(0.0f, travel + radius - contact.contactPosition);
    const float extension = velocity.dot(normal);
    float load = 0.0f;
    if (actor.mass > 0.0f) {
        const float m = actor.mass / share;
        const float x = compression - suspension.targetValue * travel;
        const float k = std::max(0.0f, suspension.spring), c = std::max(0.0f, suspension.damper);
        // The share's weight along the normal enters the implicit step, so that the spring at
        // rest carries exactly its share and is compressed by weight over spring.
        const btVector3 g = actor.readBodyFlag(kBodyDisableGravity) ? btVector3(0, 0, 0) : ToBt(actor.scene.gravity);
        const float weight = -g.dot(normal);
        const float next = (k * x + m * extension / dt - m * weight) / (m / dt + k * dt + c);
        load = std::max(0.0f, m * (next - extension) / dt + m * weight);
    }

    const float groundLong = velocity.dot(longDir);
    const float groundLat = velocity.dot(latDir);
    const float slipSpeed = axleSpeed * r - groundLong;
    const float longSlip = slipSpeed / std::max(std::fabs(groundLong), 1.0f);
    const float latSlip = (std::fabs(groundLat) < 1e-6f && std::fabs(groundLong) < 1e-6f)
                              ? 0.0f
                              : std::atan2(groundLat, std::fabs(groundLong));
    float longForce = 0.0f, latForce = 0.0f;
    if (load > 0.0f) {
        // Neither force may more than stop its slip within the step, for this wheel's share.
        const float grip = longitudal.Evaluate(longSlip);
        const float bodyLong = Response(*body, point, longDir) * share;
        if (brakeLeft > 0.0f) {
            // The axle is held: the tire stops the slip against the body alone, with what
            // gravity and the other forces add to it over the step (else a held cart would
            // creep by their step's worth, down a slope for one), and the brake takes the
            // tire's reaction as far as its torque left reaches, so the axle stays stopped.
            const float groundNext = groundLong + (change.linear + change.angular.cross(arm)).dot(longDir);
            const float heldSlip = -groundNext;
            const float heldGrip = longitudal.Evaluate(heldSlip / std::max(std::fabs(groundNext), 1.0f));
            const float heldLimit = bodyLong > 0.0f ? std::fabs(heldSlip) / bodyLong / dt : 0.0f;
            longForce = Sign(heldSlip) * std::min(heldGrip, heldLimit);
            if (std::fabs(longForce * r * inverseInertia * dt) > brakeLeft) {
                // More than the brake can take: it gives way and passes what it has left, the
                // axle turning with the tire; the force stops the slip of axle and body
                // together. (brakeLeft > 0 means a wheel mass, so the sum is not 0.)
                const float held = Sign(longForce) * brakeLeft;
                const float f = (held * r + heldSlip) / (inverseMass + bodyLong) / dt;
                longForce = Sign(f) * std::min(std::fabs(f), heldGrip);
                axleSpeed = held - longForce * r * inverseInertia * dt;
            }
        } else {
            const float longDenominator = inverseMass + bodyLong;
            const float longLimit = longDenominator > 0.0f ? std::fabs(slipSpeed) / longDenominator / dt : 0.0f;
            longForce = Sign(slipSpeed) * std::min(grip, longLimit);
            axleSpeed -= longForce * r * inverseInertia * dt;
        }
        const float latDenominator = Response(*body, point, latDir) * share;
        const float latLimit = latDenominator > 0.0f ? std::fabs(groundLat) / latDenominator / dt : 0.0f;
        latForce = -Sign(groundLat) * std::min(lateral.Evaluate(latSlip), latLimit);
        const btVector3 total = normal * load + longDir * longForce + latDir * latForce;
        actor.addForceAtPos(FromBt(total), FromBt(point), kForce);
    }
    contact.longitudalDirection = FromBt(longDir);
    contact.lateralDirection = FromBt(latDir);
    contact.contactForce = load;
    contact.longitudalSlip = longSlip;
    contact.lateralSlip = latSlip;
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
        // A static, kinematic or sleeping actor keeps its last contacts and gets no forces.
        if (!actor.IsSimulated() || actor.sleeping)
            continue;
        u32 grounded = 0;
        for (WheelImpl* wheel : wheels)
            grounded += wheel->Cast() ? 1 : 0;
        // Taken before the first wheel adds its forces. The kit applies the body's gravity in
        // the step; forces are already scaled by the frozen axes.
        BodyChange change;
        if (const btRigidBody* body = actor.body) {
            change.linear =
                (body->getTotalForce() * body->getInvMass() + body->getGravity() * body->getLinearFactor()) * dt;
            change.angular = (body->getInvInertiaTensorWorld() * body->getTotalTorque()) * dt;
        }
        for (WheelImpl* wheel : wheels)
            wheel->ApplyForces(grounded, dt, change);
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
