// Actors: the kit object (a rigid body for dynamic and kinematic actors, a plain collision
// object for static ones) under one compound shape, and what the library adds to the kit:
// the actor frame apart from the centre of mass, mass from shapes, force modes, damping,
// the angular velocity limit, sleeping, kinematic moves and per-body gravity.
#include "PxInternal.h"

#include <algorithm>

namespace px {
namespace detail {

// Keeps an actor's own state beside the kit object that simulates it and holds the two in
// agreement. The link between their frames is massLocal: a body's kit transform is the actor pose
// times massLocal, and the compound's children are placed relative to that same mass frame.
// Setters check their input, store the library's value and then push it into the kit or leave it
// for the next step. PreStep turns move targets, smooth forces and damping into kit calls before
// the kit moves the body; PostStep then limits spin and runs the wake counter that decides when
// the body sleeps.
ActorImpl::ActorImpl(SceneImpl& s, u32 serialNumber, const ActorDesc& desc)
    : scene(s), serial(serialNumber), group(desc.group), actorFlags(desc.flags) {
    userData = desc.userData;
    compound = new btCompoundShape(false, 0);
    const btTransform pose = ToBtNormalized(desc.globalPose);
    if (desc.body) {
        const BodyDesc& b = *desc.body;
        const float* parameters = scene.sdk.parameters;
        // The kit's object carries a provisional mass until the actor's own is set.
        btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, compound, btVector3(1, 1, 1));
        body = new btRigidBody(info);
        object = body;
        mass = b.mass > 0.0f ? b.mass : 1.0f;
        inertia = ToBt(b.massSpaceInertia);
        // The kit reads a zero inertia component as infinite resistance to turning about that
        // axis, so an all-zero tensor would lock the rotation; unit inertia stands in for it.
        if (inertia.isZero())
            inertia = btVector3(1, 1, 1);
        massLocal = ToBtNormalized(b.massLocalPose);
        linearDamping = std::max(0.0f, b.linearDamping);
        angularDamping = std::max(0.0f, b.angularDamping);
        // A negative value in the descriptor means "use the SDK parameter"; zero is a real limit
        // and is kept.
        maxAngularVelocity = b.maxAngularVelocity >= 0.0f ? b.maxAngularVelocity : parameters[kParamMaxAngularVelocity];
        sleepLinear = b.sleepLinearVelocity >= 0.0f ? b.sleepLinearVelocity
                                                    : std::sqrt(std::max(0.0f, parameters[kParamDefaultSleepLinVelSquared]));
        // The SDK parameter is a squared speed while the field is a plain one, hence the root: a
        // parameter of 0.04 gives a threshold of 0.2. The max keeps a negative parameter from
        // producing NaN.
        sleepAngular = b.sleepAngularVelocity >= 0.0f ? b.sleepAngularVelocity
                                                      : std::sqrt(std::max(0.0f, parameters[kParamDefaultSleepAngVelSquared]));
        solverIterations = std::clamp<u32>(b.solverIterationCount, 1, 255);
        wakeCounter = b.wakeUpCounter;
        // The starting counter alone decides whether the body begins asleep; zero or less means it
        // does.
        sleeping = wakeCounter <= 0.0f;
        body->setDamping(0.0f, 0.0f); // the library damps
        // Without this flag the kit's world would write its own gravity into the body when it is
        // added or when the world's gravity changes, undoing ApplyGravity.
        body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        body->setWorldTransform(pose * massLocal);
        // The interpolation transform is what the kit takes as the previous pose, so it starts
        // equal to the current one and no false motion is derived on the first step.
        body->setInterpolationWorldTransform(pose * massLocal);
        body->setLinearVelocity(ToBt(b.linearVelocity));
        body->setAngularVelocity(ToBt(b.angularVelocity));
        bodyFlags = b.flags;
    } else {
        object = new btCollisionObject();
        object->setCollisionShape(compound);
        object->setWorldTransform(pose);
        object->setCollisionFlags(object->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
    }
    object->setUserPointer(this);
    object->setUserIndex(kActorTag);
    // The kit calls its contact-added hook only for pairs in which at least one object carries
    // this flag.
    object->setCollisionFlags(object->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    if (body) {
        // bodyFlags already holds these flags and the body is not in the world yet, so this call
        // sets the axis factors and gravity but skips the remove-and-add branch.
        SetBodyFlags(bodyFlags);
        // Group and mask are all ones, so the kit's own group test rejects no pair on this
        // object's account.
        scene.world->addRigidBody(body, -1, -1);
        ApplyMassToKit();
        ApplyGravity();
        // An awake body is kept in DISABLE_DEACTIVATION so that the kit's sleep timer never acts
        // on it and PostStep alone decides. The forced setter is needed throughout because the
        // plain one refuses to leave that state.
        body->forceActivationState(sleeping ? ISLAND_SLEEPING : DISABLE_DEACTIVATION);
    } else {
        scene.world->addCollisionObject(object, -1, -1);
    }
}

// The object leaves the world first, while its compound and shapes still exist, because the
// removal also drops its broadphase proxy and pairs.
ActorImpl::~ActorImpl() {
    scene.world->removeCollisionObject(object);
    for (Shape* s : shapes) {
        // The scene must drop its references to the shape before the shape is deleted.
        scene.Forget(*static_cast<ShapeImpl*>(s));
        delete static_cast<ShapeImpl*>(s);
    }
    // For a body, object and body are the same pointer, so this one delete covers both kinds of
    // actor. The compound goes after the object that refers to it.
    delete object;
    delete compound;
}

Scene& ActorImpl::getScene() const { return scene; }

// Undoes the mass offset: with massLocal at (0, 1, 0) unrotated and the kit body at (5, 1, 0)
// unrotated, the actor stands at (5, 0, 0). A static object has no offset and stores the actor
// pose directly.
btTransform ActorImpl::ActorTransform() const {
    if (body)
        return body->getWorldTransform() * massLocal.inverse();
    return object->getWorldTransform();
}

int ActorImpl::TriggerCount() const {
    int n = 0;
    for (Shape* s : shapes)
        n += static_cast<ShapeImpl*>(s)->IsTrigger() ? 1 : 0;
    return n;
}

// Frees the collision algorithms cached for this object's pairs, and the contacts they hold, so
// that the next collision pass builds them anew under the current shapes and flags. An object
// without a broadphase handle has no pairs to refresh.
void ActorImpl::RefreshPairs() {
    if (object->getBroadphaseHandle())
        scene.world->getPairCache()->cleanProxyFromPairs(object->getBroadphaseHandle(), scene.dispatcher);
}

// Leaves wakeCounter as it is. If the body really moves, PostStep raises the counter; if it stays
// still with a spent counter, it falls asleep again in the next PostStep.
void ActorImpl::WakeKit() {
    if (body && sleeping) {
        sleeping = false;
        body->forceActivationState(DISABLE_DEACTIVATION);
    }
}

// ---- Pose ----

void ActorImpl::setGlobalPose(const Pose& pose) {
    // The rotation is checked before it is normalized, since a degenerate quaternion has no
    // direction to keep.
    if (!Finite(pose) || !UsableRotation(pose.q)) {
        PX_REPORT(scene.sdk.out, kErrorInvalidParameter, "Actor::setGlobalPose: not finite");
        return;
    }
    const btTransform t = ToBtNormalized(pose);
    if (body) {
        // A teleport: the previous pose is the new one, so a kinematic body gets no velocity.
        body->setWorldTransform(t * massLocal);
        body->setInterpolationWorldTransform(t * massLocal);
        // The kit caches the inverse inertia in world axes, which goes stale when the rotation is
        // set from outside.
        body->updateInertiaTensor();
        // A move target left over from before the teleport would drag the body away again in the
        // next PreStep.
        hasMoveTarget = false;
    } else {
        object->setWorldTransform(t);
        object->setInterpolationWorldTransform(t);
    }
    // Refreshes the bounds at once, so the broadphase finds the object at its new place without
    // waiting for a step.
    scene.world->updateSingleAabb(object);
}

void ActorImpl::setGlobalPosition(const Vec3& position) {
    Pose pose = getGlobalPose();
    pose.p = position;
    setGlobalPose(pose);
}

void ActorImpl::setGlobalOrientation(const Quat& orientation) {
    Pose pose = getGlobalPose();
    pose.q = orientation;
    setGlobalPose(pose);
}

// Only records the target; PreStep applies it. Several calls before one step do not add up, the
// last target wins.
void ActorImpl::moveGlobalPose(const Pose& pose) {
    if (!IsKinematic()) {
        PX_REPORT(scene.sdk.out, kErrorInvalidOperation, "Actor::moveGlobalPose: only kinematic bodies move");
        return;
    }
    if (!Finite(pose) || !UsableRotation(pose.q)) {
        PX_REPORT(scene.sdk.out, kErrorInvalidParameter, "Actor::moveGlobalPose: not finite");
        return;
    }
    moveTarget = ToBtNormalized(pose);
    hasMoveTarget = true;
    WakeKit();
}

void ActorImpl::moveGlobalPosition(const Vec3& position) {
    // Building on a pending target lets a position call and an orientation call before the same
    // step combine. Starting from the current pose would make the second call discard the first.
    Pose pose = hasMoveTarget ? FromBt(moveTarget) : getGlobalPose();
    pose.p = position;
    moveGlobalPose(pose);
}

void ActorImpl::moveGlobalOrientation(const Quat& orientation) {
    Pose pose = hasMoveTarget ? FromBt(moveTarget) : getGlobalPose();
    pose.q = orientation;
    moveGlobalPose(pose);
}

// ---- Shapes ----

void ActorImpl::UpdateChildTransforms() {
    // Children sit relative to the body's mass frame, not the actor frame. With massLocal at (0,
    // 1, 0) unrotated, a shape whose local position is (0, 3, 0) becomes a child at (0, 2, 0).
    const btTransform toMass = body ? massLocal.inverse() : btTransform::getIdentity();
    for (int i = 0; i < compound->getNumChildShapes(); ++i)
        if (ShapeImpl* s = ShapeOf(compound->getChildShape(i)))
            compound->updateChildTransform(i, toMass * s->local, false);
    // The loop passes false to put off the bounds, so they are computed once here rather than once
    // per child. The world's AABB depends on the local one and must follow it.
    compound->recalculateLocalAabb();
    scene.world->updateSingleAabb(object);
}

// Looks the index up on each use: the kit fills the gap of a removed child with the last one, so a
// stored index could come to name another shape. Returns -1 if the compound does not hold the
// shape.
int ActorImpl::ChildIndexOf(const ShapeImpl& shape) const {
    for (int i = 0; i < compound->getNumChildShapes(); ++i)
        if (compound->getChildShape(i) == shape.kit)
            return i;
    return -1;
}

// Mass, inertia and centre of mass stay as they were; a caller who wants them to follow the
// remaining shapes must call updateMassFromShapes.
void ActorImpl::releaseShape(Shape& shape) {
    auto it = std::find(shapes.begin(), shapes.end(), &shape);
    if (it == shapes.end()) {
        PX_REPORT(scene.sdk.out, kErrorInvalidParameter, "Actor::releaseShape: not a shape of this actor");
        return;
    }
    ShapeImpl* impl = static_cast<ShapeImpl*>(&shape);
    shapes.erase(it);
    // Done while the child is still in the compound, because the cached algorithms refer to the
    // children they were built from.
    RefreshPairs();
    const int index = ChildIndexOf(*impl);
    if (index >= 0)
        compound->removeChildShapeByIndex(index);
    scene.Forget(*impl);
    delete impl;
    compound->recalculateLocalAabb();
    scene.world->updateSingleAabb(object);
}

void ActorImpl::raiseActorFlag(ActorFlag flag) {
    actorFlags |= flag;
    RefreshPairs();
}

void ActorImpl::clearActorFlag(ActorFlag flag) {
    actorFlags &= ~static_cast<u32>(flag);
    RefreshPairs();
}

// ---- Body ----

void ActorImpl::SetBodyFlags(u32 flags) {
    if (!body)
        return;
    // Read before bodyFlags is overwritten, because only a real change of kind needs the body
    // filed again.
    const bool wasKinematic = (bodyFlags & kBodyKinematic) != 0;
    bodyFlags = flags;
    const bool kinematic = (flags & kBodyKinematic) != 0;
    // A frozen axis gets factor 0, by which the kit multiplies forces and impulses along it.
    body->setLinearFactor(btVector3(flags & kBodyFrozenPosX ? 0 : 1, flags & kBodyFrozenPosY ? 0 : 1,
                                    flags & kBodyFrozenPosZ ? 0 : 1));
    body->setAngularFactor(btVector3(flags & kBodyFrozenRotX ? 0 : 1, flags & kBodyFrozenRotY ? 0 : 1,
                                     flags & kBodyFrozenRotZ ? 0 : 1));
    if (body->getBroadphaseHandle() && kinematic != wasKinematic) {
        // The kit files kinematic and dynamic bodies apart: the body goes out and in again.
        scene.world->removeRigidBody(body);
        // A body turning kinematic drops its velocity, since from now on its motion comes from
        // move targets.
        if (kinematic) {
            body->setLinearVelocity(btVector3(0, 0, 0));
            body->setAngularVelocity(btVector3(0, 0, 0));
        }
        hasMoveTarget = false;
        // Runs between removal and re-adding, because the kit files the body by the collision
        // flags that this call sets.
        ApplyMassToKit();
        scene.world->addRigidBody(body, -1, -1);
        WakeKit();
        // A switch in either direction leaves the body awake with a full counter, whatever its
        // state was before.
        body->forceActivationState(DISABLE_DEACTIVATION);
        sleeping = false;
        wakeCounter = kDefaultWakeUpCounter;
    }
    ApplyGravity();
}

// The library's mass and inertia remain the source of truth, so a body that stops being kinematic
// gets its real values back from here.
void ActorImpl::ApplyMassToKit() {
    if (!body)
        return;
    int collisionFlags = body->getCollisionFlags();
    if (bodyFlags & kBodyKinematic) {
        // The kit needs no inverse mass on a kinematic body; the library keeps the real values.
        body->setMassProps(0.0f, btVector3(0, 0, 0));
        collisionFlags = (collisionFlags & ~btCollisionObject::CF_STATIC_OBJECT) | btCollisionObject::CF_KINEMATIC_OBJECT;
    } else {
        body->setMassProps(mass, inertia);
        collisionFlags &= ~(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_KINEMATIC_OBJECT);
    }
    // Must come after setMassProps, which marks a body of zero mass as static in the kit; writing
    // the flags computed above replaces that mark.
    body->setCollisionFlags(collisionFlags);
    body->updateInertiaTensor();
}

// The kit takes an acceleration here and recomputes the resulting force whenever its mass
// properties are set, so a plain mass change needs no call to this method.
void ActorImpl::ApplyGravity() {
    if (!body)
        return;
    const bool none = (bodyFlags & kBodyDisableGravity) || (bodyFlags & kBodyKinematic);
    body->setGravity(none ? btVector3(0, 0, 0) : ToBt(scene.gravity));
}

void ActorImpl::setMass(float m) {
    if (!body)
        return;
    if (!Finite(m) || m <= 0.0f) {
        PX_REPORT(scene.sdk.out, kErrorInvalidParameter, "Actor::setMass: the mass must be above 0");
        return;
    }
    mass = m;
    ApplyMassToKit();
}

void ActorImpl::setCMassLocalPose(const Pose& pose) {
    if (!body)
        return;
    if (!Finite(pose) || !UsableRotation(pose.q)) {
        PX_REPORT(scene.sdk.out, kErrorInvalidParameter, "Actor::setCMassLocalPose: not finite");
        return;
    }
    // The actor frame stays where it is; the kit's body frame moves with the centre of mass.
    const btTransform actor = ActorTransform();
    const btTransform target = hasMoveTarget ? moveTarget : actor;
    // May change only after the actor pose has been read above, because ActorTransform divides
    // massLocal out of the kit transform.
    massLocal = ToBtNormalized(pose);
    body->setWorldTransform(actor * massLocal);
    body->setInterpolationWorldTransform(actor * massLocal);
    if (hasMoveTarget)
        moveTarget = target;
    // The body frame has shifted under the shapes, so they are placed again; otherwise they would
    // move in the world along with the centre of mass.
    UpdateChildTransforms();
    body->updateInertiaTensor();
    scene.MassFrameMoved(*this);
}

void ActorImpl::setCMassLocalPosition(const Vec3& position) {
    Pose pose = getCMassLocalPose();
    pose.p = position;
    setCMassLocalPose(pose);
}

void ActorImpl::setCMassLocalOrientation(const Quat& orientation) {
    Pose pose = getCMassLocalPose();
    pose.q = orientation;
    setCMassLocalPose(pose);
}

// The kit body's origin is the centre of mass, so no offset is applied; a static actor gives its
// own origin instead.
Vec3 ActorImpl::getCMassGlobalPosition() const {
    return FromBt(body ? body->getWorldTransform().getOrigin() : object->getWorldTransform().getOrigin());
}

// The three values are moments about the axes of massLocal. A zero is accepted and makes the kit
// ignore torque about that axis.
void ActorImpl::setMassSpaceInertiaTensor(const Vec3& i) {
    if (!body)
        return;
    if (!Finite(i) || i.x < 0.0f || i.y < 0.0f || i.z < 0.0f) {
        PX_REPORT(scene.sdk.out, kErrorInvalidParameter, "Actor::setMassSpaceInertiaTensor: invalid");
        return;
    }
    inertia = ToBt(i);
    ApplyMassToKit();
}

// Combines the solid shapes into one mass, centre and principal inertia. A positive totalMass
// takes precedence over density. On a false return the actor is unchanged, as nothing is written
// before the last check has passed.
bool ActorImpl::updateMassFromShapes(float density, float totalMass) {
    if (!body || !Finite(density) || !Finite(totalMass))
        return false;
    struct Part {
        float volume;
        btVector3 centre;
        btMatrix3x3 inertia; // per unit density, about the part's centre, in the actor frame
    };
    std::vector<Part> parts;
    float volume = 0.0f;
    for (Shape* s : shapes) {
        const ShapeImpl& shape = *static_cast<ShapeImpl*>(s);
        if (shape.IsTrigger())
            continue;
        MassProperties own = shape.OwnMassProperties();
        if (own.volume <= 0.0f)
            continue;
        const btMatrix3x3 r = shape.local.getBasis();
        // The centre goes through the shape's full local pose, while the inertia needs only the
        // rotation, as R I R^T; its shift to the common centre comes later.
        parts.push_back(Part{own.volume, shape.local * own.centre, r * own.inertia * r.transpose()});
        volume += own.volume;
    }
    if (parts.empty() || volume <= 0.0f)
        return false;
    // The scale is the density in effect: a total mass of 10 over a volume of 2 gives 5, and mass
    // below comes back as 2 * 5 = 10.
    const float scale = totalMass > 0.0f ? totalMass / volume : density;
    if (scale <= 0.0f)
        return false;
    btVector3 centre(0, 0, 0);
    for (const Part& p : parts)
        centre += p.centre * p.volume;
    // The volume-weighted mean: volume 1 at x = 0 and volume 3 at x = 4 put the centre at 12 / 4 =
    // 3. Density is uniform, so it cancels out.
    centre /= volume;
    btMatrix3x3 total(0, 0, 0, 0, 0, 0, 0, 0, 0);
    for (const Part& p : parts) {
        // The parallel-axis term moves each part's inertia to the common centre.
        const btVector3 d = p.centre - centre;
        // This is |d|^2 times the identity minus d d^T. For d = (2, 0, 0) it is diag(0, 4, 4):
        // moving along x adds nothing about x and 4 per unit of mass about y and z.
        const btMatrix3x3 shift(d.y() * d.y() + d.z() * d.z(), -d.x() * d.y(), -d.x() * d.z(),
                                -d.x() * d.y(), d.x() * d.x() + d.z() * d.z(), -d.y() * d.z(),
                                -d.x() * d.z(), -d.y() * d.z(), d.x() * d.x() + d.y() * d.y());
        for (int row = 0; row < 3; ++row)
            total[row] += (p.inertia[row] + shift[row] * p.volume) * scale;
    }
    btMatrix3x3 rotation;
    rotation.setIdentity();
    // Leaves the principal moments on the diagonal of total and their axes in rotation. The kit
    // stores inertia as three values only, so the mass frame has to be turned onto those axes.
    total.diagonalize(rotation, 1e-9f, 32);
    btQuaternion orientation;
    rotation.getRotation(orientation);
    mass = volume * scale;
    inertia = btVector3(total[0][0], total[1][1], total[2][2]);
    // Keeps the actor in place and shifts the children to the new mass frame. It does not hand
    // mass or inertia to the kit, so ApplyMassToKit must follow.
    setCMassLocalPose(Pose(FromBt(centre), FromBt(orientation)));
    ApplyMassToKit();
    return true;
}

// Negative drag becomes 0 and a value that is not finite is ignored. The kit is not told; PreStep
// reads the field.
void ActorImpl::setLinearDamping(float d) {
    if (body && Finite(d))
        linearDamping = std::max(0.0f, d);
}

void ActorImpl::setAngularDamping(float d) {
    if (body && Finite(d))
        angularDamping = std::max(0.0f, d);
}

void ActorImpl::setLinearVelocity(const Vec3& v) {
    if (!body)
        return;
    if (!Finite(v)) {
        PX_REPORT(scene.sdk.out, kErrorInvalidParameter, "Actor::setLinearVelocity: not finite");
        return;
    }
    body->setLinearVelocity(ToBt(v));
    // Only a velocity that amounts to something wakes the body, so writing zero to a sleeper
    // leaves it asleep.
    if (!btFuzzyZero(ToBt(v).length2()))
        WakeKit();
}

Vec3 ActorImpl::getLinearVelocity() const { return body ? FromBt(body->getLinearVelocity()) : Vec3(); }

void ActorImpl::setAngularVelocity(const Vec3& v) {
    if (!body)
        return;
    if (!Finite(v)) {
        PX_REPORT(scene.sdk.out, kErrorInvalidParameter, "Actor::setAngularVelocity: not finite");
        return;
    }
    body->setAngularVelocity(ToBt(v));
    if (!btFuzzyZero(ToBt(v).length2()))
        WakeKit();
}

Vec3 ActorImpl::getAngularVelocity() const { return body ? FromBt(body->getAngularVelocity()) : Vec3(); }

// A negative limit becomes 0 here, which stops all spin in PostStep; unlike in the descriptor, it
// does not select the SDK default.
void ActorImpl::setMaxAngularVelocity(float m) {
    if (body && Finite(m))
        maxAngularVelocity = std::max(0.0f, m);
}

// A negative threshold restores the SDK default, as in the constructor.
void ActorImpl::setSleepLinearVelocity(float t) {
    if (body && Finite(t))
        sleepLinear = t >= 0.0f ? t : std::sqrt(std::max(0.0f, scene.sdk.parameters[kParamDefaultSleepLinVelSquared]));
}

void ActorImpl::setSleepAngularVelocity(float t) {
    if (body && Finite(t))
        sleepAngular = t >= 0.0f ? t : std::sqrt(std::max(0.0f, scene.sdk.parameters[kParamDefaultSleepAngVelSquared]));
}

// The counter is overwritten even on an awake body, so a small value can also shorten its time to
// sleep.
void ActorImpl::wakeUp(float value) {
    if (!body)
        return;
    wakeCounter = Finite(value) ? value : kDefaultWakeUpCounter;
    WakeKit();
}

void ActorImpl::putToSleep() {
    if (!body)
        return;
    wakeCounter = 0.0f;
    sleeping = true;
    // Velocities, forces and pending smooth amounts are cleared so that the body does not resume
    // old motion when something wakes it.
    body->setLinearVelocity(btVector3(0, 0, 0));
    body->setAngularVelocity(btVector3(0, 0, 0));
    body->clearForces();
    smoothImpulse = smoothVelocity = smoothAngularImpulse = smoothAngularVelocity = btVector3(0, 0, 0);
    body->forceActivationState(ISLAND_SLEEPING);
}

void ActorImpl::setSolverIterationCount(u32 count) {
    if (body)
        solverIterations = std::clamp<u32>(count, 1, 255);
}

// ---- Forces ----

void ActorImpl::ApplyForce(const btVector3& f, ForceMode mode) {
    if (!IsSimulated())
        return;
    // Zero input does not wake a sleeper, so calling this every frame with nothing to apply does
    // not keep bodies awake.
    if (!f.isZero())
        WakeKit();
    switch (mode) {
    case kForce:
        body->applyCentralForce(f);
        break;
    case kImpulse:
        body->applyCentralImpulse(f);
        break;
    case kVelocityChange:
        // setLinearVelocity bypasses the linear factor, so it is applied by hand here to keep
        // frozen axes frozen.
        body->setLinearVelocity(body->getLinearVelocity() + f * body->getLinearFactor());
        break;
    // The smooth modes only add up here; PreStep spreads the sum over the coming step as a force.
    case kSmoothImpulse:
        smoothImpulse += f;
        break;
    case kSmoothVelocityChange:
        smoothVelocity += f;
        break;
    case kAcceleration:
        body->applyCentralForce(f * mass);
        break;
    }
}

void ActorImpl::ApplyTorque(const btVector3& t, ForceMode mode) {
    if (!IsSimulated())
        return;
    if (!t.isZero())
        WakeKit();
    switch (mode) {
    case kForce:
        body->applyTorque(t);
        break;
    case kImpulse:
        body->applyTorqueImpulse(t);
        break;
    case kVelocityChange:
        body->setAngularVelocity(body->getAngularVelocity() + t * body->getAngularFactor());
        break;
    case kSmoothImpulse:
        smoothAngularImpulse += t;
        break;
    case kSmoothVelocityChange:
        smoothAngularVelocity += t;
        break;
    case kAcceleration: {
        // Torque = world inertia × angular acceleration.
        const btMatrix3x3& r = body->getWorldTransform().getBasis();
        // The stored moments lie along the mass frame's axes, so the kit body's basis is the right
        // rotation, not the actor's. Unrotated, with inertia (1, 2, 3), an angular acceleration of
        // (0, 0, 1) needs a torque of (0, 0, 3).
        btMatrix3x3 world = r.scaled(inertia) * r.transpose();
        body->applyTorque(world * t);
        break;
    }
    }
}

namespace {
// The range test relies on kForce being the lowest mode and kAcceleration the highest; a mode
// added outside that range would be refused.
bool ValidForce(const Vec3& v, ForceMode mode) { return Finite(v) && mode >= kForce && mode <= kAcceleration; }
} // namespace

void ActorImpl::addForce(const Vec3& force, ForceMode mode) {
    if (!ValidForce(force, mode)) {
        PX_REPORT(scene.sdk.out, kErrorInvalidParameter, "Actor::addForce: invalid force or mode");
        return;
    }
    ApplyForce(ToBt(force), mode);
}

void ActorImpl::addLocalForce(const Vec3& force, ForceMode mode) {
    if (!ValidForce(force, mode)) {
        PX_REPORT(scene.sdk.out, kErrorInvalidParameter, "Actor::addLocalForce: invalid force or mode");
        return;
    }
    // The vector is given in the actor frame, which may be turned against the mass frame, so the
    // actor's rotation is used, without its translation.
    ApplyForce(ActorTransform().getBasis() * ToBt(force), mode);
}

void ActorImpl::addTorque(const Vec3& torque, ForceMode mode) {
    if (!ValidForce(torque, mode)) {
        PX_REPORT(scene.sdk.out, kErrorInvalidParameter, "Actor::addTorque: invalid torque or mode");
        return;
    }
    ApplyTorque(ToBt(torque), mode);
}

void ActorImpl::addLocalTorque(const Vec3& torque, ForceMode mode) {
    if (!ValidForce(torque, mode)) {
        PX_REPORT(scene.sdk.out, kErrorInvalidParameter, "Actor::addLocalTorque: invalid torque or mode");
        return;
    }
    ApplyTorque(ActorTransform().getBasis() * ToBt(torque), mode);
}

void ActorImpl::addForceAtPos(const Vec3& force, const Vec3& position, ForceMode mode) {
    if (!ValidForce(force, mode) || !Finite(position)) {
        PX_REPORT(scene.sdk.out, kErrorInvalidParameter, "Actor::addForceAtPos: invalid force, position or mode");
        return;
    }
    if (!IsSimulated())
        return;
    const btVector3 f = ToBt(force);
    // The lever arm starts at the centre of mass, which is the kit body's origin. A force of (0,
    // 10, 0) at arm (2, 0, 0) gives a torque of (0, 0, 20).
    const btVector3 arm = ToBt(position) - body->getWorldTransform().getOrigin();
    ApplyForce(f, mode);
    ApplyTorque(arm.cross(f), mode);
}

// Only the position is local; the force is taken in world axes and is checked by addForceAtPos.
void ActorImpl::addForceAtLocalPos(const Vec3& force, const Vec3& localPosition, ForceMode mode) {
    if (!Finite(localPosition)) {
        PX_REPORT(scene.sdk.out, kErrorInvalidParameter, "Actor::addForceAtLocalPos: invalid position");
        return;
    }
    addForceAtPos(force, FromBt(ActorTransform() * ToBt(localPosition)), mode);
}

Vec3 ActorImpl::getPointVelocity(const Vec3& worldPoint) const {
    if (!body || !Finite(worldPoint))
        return Vec3();
    // The kit expects an offset from the centre of mass in world axes and adds spin cross offset:
    // a spin of (0, 0, 2) at (3, 0, 0) adds (0, 6, 0) to the linear velocity.
    return FromBt(body->getVelocityInLocalPoint(ToBt(worldPoint) - body->getWorldTransform().getOrigin()));
}

Vec3 ActorImpl::getLocalPointVelocity(const Vec3& localPoint) const {
    if (!body || !Finite(localPoint))
        return Vec3();
    return getPointVelocity(FromBt(ActorTransform() * ToBt(localPoint)));
}

bool ActorImpl::saveBodyToDesc(BodyDesc& desc) const {
    if (!body)
        return false;
    desc.massLocalPose = FromBt(massLocal);
    desc.massSpaceInertia = FromBt(inertia);
    desc.mass = mass;
    desc.linearVelocity = getLinearVelocity();
    desc.angularVelocity = getAngularVelocity();
    // A sleeper is saved with 0, which the constructor reads as "start asleep".
    desc.wakeUpCounter = sleeping ? 0.0f : wakeCounter;
    desc.linearDamping = linearDamping;
    desc.angularDamping = angularDamping;
    desc.maxAngularVelocity = maxAngularVelocity;
    desc.sleepLinearVelocity = sleepLinear;
    desc.sleepAngularVelocity = sleepAngular;
    desc.solverIterationCount = solverIterations;
    desc.flags = bodyFlags;
    return true;
}

// ---- The step ----

void ActorImpl::PreStep(float dt) {
    if (!body)
        return;
    if (IsKinematic()) {
        if (hasMoveTarget) {
            // The kit derives the body's velocity for the step from the previous pose to this.
            body->setWorldTransform(moveTarget * massLocal);
            // Unlike in setGlobalPose, the interpolation transform is left at the old pose; the
            // difference is what gives the body its velocity and lets it push others.
            body->updateInertiaTensor();
            hasMoveTarget = false;
        }
        return;
    }
    if (sleeping)
        return;
    // Dividing by dt turns an amount for the whole step into a force: an impulse of 3 over a step
    // of 0.02 is a force of 150. Velocity changes are also multiplied by mass or inertia.
    const float invDt = 1.0f / dt;
    if (!smoothImpulse.isZero())
        body->applyCentralForce(smoothImpulse * invDt);
    if (!smoothVelocity.isZero())
        body->applyCentralForce(smoothVelocity * (mass * invDt));
    if (!smoothAngularImpulse.isZero())
        body->applyTorque(smoothAngularImpulse * invDt);
    if (!smoothAngularVelocity.isZero()) {
        const btMatrix3x3& r = body->getWorldTransform().getBasis();
        body->applyTorque((r.scaled(inertia) * r.transpose()) * smoothAngularVelocity * invDt);
    }
    // Each smooth amount is meant for one step; left in place, it would be applied again in the
    // next.
    smoothImpulse = smoothVelocity = smoothAngularImpulse = smoothAngularVelocity = btVector3(0, 0, 0);
    // Damping, applied here: the kit clamps it to [0, 1] and scales by (1 - d)^dt, which stops
    // a body dead at a drag of 1 or more.
    if (linearDamping > 0.0f)
        body->setLinearVelocity(body->getLinearVelocity() * (1.0f / (1.0f + linearDamping * dt)));
    // For positive drag the factor lies between 0 and 1, so it slows the spin without reversing
    // it, however large the drag: a drag of 1 with dt 0.25 gives 0.8.
    if (angularDamping > 0.0f)
        body->setAngularVelocity(body->getAngularVelocity() * (1.0f / (1.0f + angularDamping * dt)));
}

// Bodies that change state are appended to woke or slept for the caller; neither list is cleared
// here.
void ActorImpl::PostStep(float dt, std::vector<ActorImpl*>& woke, std::vector<ActorImpl*>& slept) {
    if (!IsSimulated())
        return;
    if (sleeping) {
        // The kit wakes a sleeping body that something awake touches.
        if (body->getActivationState() != ISLAND_SLEEPING) {
            sleeping = false;
            wakeCounter = kDefaultWakeUpCounter;
            body->forceActivationState(DISABLE_DEACTIVATION);
            woke.push_back(this);
        }
        // A body woken in this step skips the spin limit and the stillness test until the next
        // one.
        return;
    }
    const btVector3 w = body->getAngularVelocity();
    // Scaling the whole vector keeps the axis of rotation: a spin of (0, 0, 10) under a limit of 7
    // becomes (0, 0, 7).
    if (w.length2() > maxAngularVelocity * maxAngularVelocity && w.length2() > 0.0f)
        body->setAngularVelocity(w * (maxAngularVelocity / w.length()));
    // Both speeds must be strictly below their thresholds, so a threshold of 0 keeps the body from
    // ever falling asleep this way. The spin is read again because the limit may have changed it.
    const bool still = body->getLinearVelocity().length2() < sleepLinear * sleepLinear &&
                       body->getAngularVelocity().length2() < sleepAngular * sleepAngular;
    if (!still) {
        // Movement refills the counter, but max keeps a longer time granted through wakeUp.
        wakeCounter = std::max(wakeCounter, kDefaultWakeUpCounter);
        return;
    }
    // The counter runs down only while the body is still: from 1.0 with dt 0.25, the fourth still
    // step in a row puts it to sleep.
    wakeCounter -= dt;
    if (wakeCounter <= 0.0f) {
        putToSleep();
        slept.push_back(this);
    }
}

} // namespace detail
} // namespace px
