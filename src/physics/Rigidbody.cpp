/*
 * Wraps a library actor as a component: mass, damping, velocities and flags live in the actor, and
 * the getters and setters work directly on it. Create makes the actor in the active or the
 * inactive scene and moves it between them, Cleanup releases it, and the lifecycle methods choose
 * between the two. Transform changes flow in through TransformChanged and FetchPoseFromTransform.
 * Without an actor the setters have no library object to change and the getters return fixed
 * defaults. m_SortedNode and m_InterpolationNode tie an active body to the manager's lists and
 * have to follow changes of actor, scene and interpolation mode.
 */
#include "physics/Rigidbody.h"

#include "core/MessageIdentifier.h"
#include "core/Transform.h"
#include "core/math/AABB.h"
#include "physics/Collider.h"
#include "physics/PhysicsConversions.h"
#include "physics/PhysicsManager.h"
#include "serialize/TransferVisitors.h"

#include <sdk/px/Physics.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

IMPLEMENT_CLASS_HAS_INIT(Rigidbody, &Rigidbody::InitializeClass, &Rigidbody::CleanupClass)

namespace {
// The void pointer has to become an Object before it is cast down, as a static_cast from void*
// makes no adjustment for where a base lies inside the class.
void OnTransformChanged(void* receiver, int, MessageData& data) {
    static_cast<Rigidbody*>(static_cast<Object*>(receiver))->TransformChanged(data.GetData<int>());
}

// The mode is passed on unchanged: the library refuses (and reports) one it does not know.
px::ForceMode ToForceMode(int mode) { return static_cast<px::ForceMode>(mode); }

// Solver iterations of a new body: the manager's, or its default without one.
// Colliders of a released actor collected on the stack up to this many (under 2000 bytes).
constexpr px::u32 kStackColliders = 256;

px::u32 ManagerSolverIterations() {
    PhysicsManager* manager = GetPhysicsManagerPtr();
    return static_cast<px::u32>(manager ? manager->GetSolverIterationCount() : 6);
}
} // namespace

void Rigidbody::InitializeClass() {
    Kelvo::GameObject::RegisterMessageHandler(GetClassIDStatic(), kTransformChanged, &OnTransformChanged, "int");
}

// No actor exists yet; a later Create makes it. Values that live in the actor, such as drag or
// velocity, are lost when set before that, while the interpolation mode is a member and is kept.
Rigidbody::Rigidbody()
    : m_SortedNode(this), m_Actor(nullptr), m_InActiveScene(false), m_AutoMassProperties(true),
      m_ReleasingActor(false), m_Interpolate(kNoInterpolation), m_DrivenByTransform(0), m_InterpolationNode(nullptr) {}

Rigidbody::~Rigidbody() {
    Cleanup();
    m_SortedNode.RemoveNode();
}

void Rigidbody::Reset() {
    Super::Reset();
    m_Interpolate = kNoInterpolation;
}

Transform* Rigidbody::GetTransformPtr() const { return QueryComponent<Transform>(); }

bool Rigidbody::IsActiveWithoutLoading() const {
    // An unresolved game object is looked up by its instance ID instead of being resolved, and the
    // body counts as inactive when nothing is found. Transfer uses this answer to choose the
    // scene.
    if (m_GameObject.IsResolved())
        return IsActive();
    Kelvo::GameObject* go = dynamic_cast<Kelvo::GameObject*>(Object::IDToPointer(m_GameObject.GetInstanceID()));
    return go && go->IsActive();
}

// ---- Actor ----

void Rigidbody::Create(bool active) {
    // Transfer, AwakeFromLoad and Activate can ask for the same scene one after another; a repeat
    // returns here and keeps the actor with its shapes.
    if (m_Actor && m_InActiveScene == active)
        return;
    px::Scene* scene = active ? GetDynamicsScene() : GetInactiveDynamicsScene();
    if (!scene)
        return; // no physics library: the body has no actor and does nothing
    px::BodyDesc body;
    body.solverIterationCount = ManagerSolverIterations();
    if (m_Actor) {
        // Moving to the other scene is a rebuild: the body's state is saved to the description,
        // the old actor released, and a new one made from that description. Saving must come
        // first, since Cleanup frees the actor.
        m_Actor->saveBodyToDesc(body);
        Cleanup();
    } else {
        body.mass = 1.0f;
        body.massSpaceInertia = px::Vec3(1, 1, 1);
    }
    px::ActorDesc desc;
    desc.body = &body;
    desc.userData = this;
    m_Actor = scene->createActor(desc);
    if (!m_Actor)
        return;
    m_InActiveScene = active;
    if (active) {
        // The new actor has not been given a collision group yet, so it is worked out again from
        // the game object's supported messages.
        Kelvo::GameObject* go = GetGameObjectPtr();
        SupportedMessagesDidChange(go ? static_cast<int>(go->GetSupportedMessages()) : 0);
    }
    UpdateInterpolationNode();
}

// Releases the actor in an order the colliders depend on: each is told before the release, while
// its shape still exists, and again afterwards, when m_Actor is already null. m_ReleasingActor
// stays set for the whole span, both rounds of calls included. With no actor, only the sorted node
// is removed.
void Rigidbody::Cleanup() {
    if (m_Actor) {
        m_ReleasingActor = true;
        // The colliders on the actor lose their shapes with it, and find a new place after.
        const px::u32 count = m_Actor->getNbShapes();
        Collider* onStack[kStackColliders];
        std::vector<Collider*> onHeap;
        Collider** colliders = onStack;
        if (count > kStackColliders) {
            onHeap.resize(count);
            colliders = onHeap.data();
        }
        // The list is taken before the release because the actor cannot be asked for its shapes
        // afterwards. Shapes without a collider are skipped, so found may be smaller than count.
        px::u32 found = 0;
        for (px::u32 i = 0; i < count; ++i)
            if (Collider* collider = static_cast<Collider*>(m_Actor->getShapes()[i]->userData))
                colliders[found++] = collider;
        for (px::u32 i = 0; i < found; ++i)
            colliders[i]->WillDestroyRigidbodyActor(*this);
        m_Actor->getScene().releaseActor(*m_Actor);
        m_Actor = nullptr;
        for (px::u32 i = 0; i < found; ++i)
            colliders[i]->DidDestroyRigidbodyActor(*this);
        delete m_InterpolationNode;
        m_InterpolationNode = nullptr;
        m_ReleasingActor = false;
    }
    m_SortedNode.RemoveNode();
}

// Files the body with the manager under the depth of its transform. The node is taken out first,
// so a changed depth does not leave it in its old place, and a body without an actor or in the
// inactive scene stays out.
void Rigidbody::UpdateSortedBody() {
    m_SortedNode.RemoveNode();
    PhysicsManager* manager = GetPhysicsManagerPtr();
    Transform* transform = GetTransformPtr();
    if (m_Actor && m_InActiveScene && manager && transform)
        manager->AddBody(GetTransformDepth(*transform), m_SortedNode);
}

void Rigidbody::UpdateInterpolationNode() {
    PhysicsManager* manager = GetPhysicsManagerPtr();
    // The node exists only for an interpolating body with an actor in the active scene; losing any
    // of these deletes it. When all hold and a node is already there, it is left alone together
    // with its disabled mark.
    if (m_Interpolate == kNoInterpolation || !m_Actor || !m_InActiveScene || !manager) {
        delete m_InterpolationNode;
        m_InterpolationNode = nullptr;
        return;
    }
    if (!m_InterpolationNode) {
        // Not smoothed before the next fixed step has stored its previous pose.
        m_InterpolationNode = new InterpolationInfo(this);
        m_InterpolationNode->disabled = 1;
        manager->GetInterpolatedBodies().push_back(m_InterpolationNode->node);
    }
}

void Rigidbody::FetchPoseFromTransform() {
    Transform* transform = GetTransformPtr();
    if (!m_Actor || !transform)
        return;
    Vector3f position;
    Quaternionf rotation;
    transform->GetPositionAndRotation(position, rotation);
    const px::Pose pose(ToPx(position), ToPx(rotation));
    m_Actor->setGlobalPose(pose);
    // A kinematic body also gets the pose as its move target, so that a target from an earlier
    // move does not pull it away in the next step.
    if (GetIsKinematic()) {
        m_Actor->moveGlobalPose(pose);
        m_DrivenByTransform = 1;
    }
}

void Rigidbody::TransformChanged(int mask) {
    Transform* transform = GetTransformPtr();
    if (!m_Actor || !transform)
        return;
    const bool position = (mask & kPositionChanged) != 0;
    const bool rotation = (mask & kRotationChanged) != 0;
    // Starts from the actor's own pose so that a change of one part keeps the other: a mask with
    // only the rotation bit leaves pose.p as the simulation has it.
    px::Pose pose = m_Actor->getGlobalPose();
    if ((position && rotation) || (mask & kScaleChanged)) {
        Vector3f p;
        Quaternionf q;
        transform->GetPositionAndRotation(p, q);
        pose = px::Pose(ToPx(p), ToPx(q));
    } else if (rotation) {
        pose.q = ToPx(transform->GetRotation());
    } else if (position) {
        pose.p = ToPx(transform->GetPosition());
    } else {
        return;
    }
    if (GetIsKinematic()) {
        // An animation of the physics step moves the body along; anything else teleports it.
        if (!(mask & 16))
            m_Actor->setGlobalPose(pose);
        m_Actor->moveGlobalPose(pose);
        m_DrivenByTransform = 1;
    } else {
        // A dynamic body jumps to the new pose. The jump must not be smoothed, so an existing
        // interpolation node is marked disabled, just like a newly made one.
        m_Actor->setGlobalPose(pose);
        if (m_InterpolationNode)
            m_InterpolationNode->disabled = 1;
    }
}

// ---- Lifecycle ----

void Rigidbody::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    const bool active = IsActive();
    Create(active);
    // Transfer writes m_Interpolate straight into the member, and Create returns early if the
    // actor is already in place, so the node is brought in line with the mode here.
    UpdateInterpolationNode();
    if (active)
        FetchPoseFromTransform();
    if (!GetIsKinematic())
        m_DrivenByTransform = 0;
    UpdateSortedBody();
}

void Rigidbody::Activate() {
    Super::Activate();
    // Must come before the broadcast below: the colliders need the actor in the active scene to
    // attach to, and a move from the inactive scene has released their old shapes.
    Create(true);
    // Colliders of this object and below attach their shapes to this body.
    if (Transform* transform = GetTransformPtr()) {
        MessageData data;
        transform->BroadcastMessageAny(kForceRecreateCollider, data);
    }
    FetchPoseFromTransform();
    UpdateSortedBody();
}

void Rigidbody::Deactivate(DeactivateOperation operation) {
    if (IsDestroying())
        Cleanup();
    else
        Create(false); // the body's state waits in the inactive scene
    // Needed even after Create(false), which returns without touching the node when there is no
    // inactive scene.
    m_SortedNode.RemoveNode();
    Super::Deactivate(operation);
}

void Rigidbody::SupportedMessagesDidChange(int mask) {
    if (!m_Actor)
        return;
    // The lowest bit wins: masks 1 and 3 give group 2, mask 2 gives group 1 and mask 4 gives group
    // 0.
    m_Actor->setGroup(mask & 1 ? 2 : (mask & 2 ? 1 : 0));
}

// ---- Mass ----

bool Rigidbody::HasSolidShape() const {
    if (!m_Actor)
        return false;
    for (px::u32 i = 0; i < m_Actor->getNbShapes(); ++i)
        if (!(m_Actor->getShapes()[i]->getFlags() & px::kTriggerEnable))
            return true;
    return false;
}

float Rigidbody::GetMass() const { return m_Actor ? m_Actor->getMass() : 0.0f; }

void Rigidbody::SetMass(float mass) {
    SetDirty();
    if (!m_Actor)
        return;
    // Solid shapes without volume (wheels, triangle meshes, flat boxes) give the library nothing
    // to share the mass out by: the mass is then set directly, as without solid shapes.
    if (m_AutoMassProperties && HasSolidShape() && m_Actor->updateMassFromShapes(0.0f, mass))
        return;
    // Also the way for a body whose centre of mass or inertia was set by hand, which a
    // recalculation from the shapes would overwrite.
    m_Actor->setMass(mass);
}

void Rigidbody::SetDensity(float density) {
    if (m_Actor)
        m_Actor->updateMassFromShapes(density, 0.0f);
}

Vector3f Rigidbody::GetCenterOfMass() const { return m_Actor ? FromPx(m_Actor->getCMassLocalPose().p) : Vector3f(0, 0, 0); }
Vector3f Rigidbody::GetWorldCenterOfMass() const {
    return m_Actor ? FromPx(m_Actor->getCMassGlobalPosition()) : Vector3f(0, 0, 0);
}
void Rigidbody::SetCenterOfMass(const Vector3f& center) {
    if (m_Actor)
        m_Actor->setCMassLocalPosition(ToPx(center));
    // Cleared even when there is no actor to take the value, so an actor made later also gets its
    // mass set directly. The inertia setters below do the same.
    m_AutoMassProperties = false;
}
Vector3f Rigidbody::GetInertiaTensor() const {
    return m_Actor ? FromPx(m_Actor->getMassSpaceInertiaTensor()) : Vector3f(0, 0, 0);
}
void Rigidbody::SetInertiaTensor(const Vector3f& inertia) {
    if (m_Actor)
        m_Actor->setMassSpaceInertiaTensor(ToPx(inertia));
    m_AutoMassProperties = false;
}
Quaternionf Rigidbody::GetInertiaTensorRotation() const {
    return m_Actor ? FromPx(m_Actor->getCMassLocalPose().q) : Quaternionf(0, 0, 0, 1);
}
void Rigidbody::SetInertiaTensorRotation(const Quaternionf& rotation) {
    if (m_Actor)
        m_Actor->setCMassLocalOrientation(ToPx(rotation));
    m_AutoMassProperties = false;
}

// ---- Damping, gravity, flags ----

float Rigidbody::GetDrag() const { return m_Actor ? m_Actor->getLinearDamping() : 0.0f; }
void Rigidbody::SetDrag(float drag) {
    SetDirty();
    if (m_Actor)
        m_Actor->setLinearDamping(drag);
}
float Rigidbody::GetAngularDrag() const { return m_Actor ? m_Actor->getAngularDamping() : 0.0f; }
void Rigidbody::SetAngularDrag(float drag) {
    SetDirty();
    if (m_Actor)
        m_Actor->setAngularDamping(drag);
}

bool Rigidbody::GetUseGravity() const { return m_Actor ? !m_Actor->readBodyFlag(px::kBodyDisableGravity) : false; }
void Rigidbody::SetUseGravity(bool use) {
    SetDirty();
    if (!m_Actor)
        return;
    if (use) {
        m_Actor->clearBodyFlag(px::kBodyDisableGravity);
        // A sleeping body would go on hanging in place after gravity returns, so it is woken.
        // Turning gravity off needs no such step.
        m_Actor->wakeUp(px::kDefaultWakeUpCounter);
    } else {
        m_Actor->raiseBodyFlag(px::kBodyDisableGravity);
    }
}

bool Rigidbody::GetIsKinematic() const { return m_Actor && m_Actor->readBodyFlag(px::kBodyKinematic); }
void Rigidbody::SetIsKinematic(bool kinematic) {
    SetDirty();
    if (m_Actor) {
        if (kinematic)
            m_Actor->raiseBodyFlag(px::kBodyKinematic);
        else
            m_Actor->clearBodyFlag(px::kBodyKinematic);
    }
    UpdateInterpolationNode();
    m_DrivenByTransform = 0;
}

bool Rigidbody::GetFreezeRotation() const {
    // True only with all three axes frozen, the state SetFreezeRotation(true) makes; a body with
    // only X frozen reads as false.
    return m_Actor && (m_Actor->readBodyFlag(px::kBodyFrozenRotX) && m_Actor->readBodyFlag(px::kBodyFrozenRotY) &&
                       m_Actor->readBodyFlag(px::kBodyFrozenRotZ));
}
void Rigidbody::SetFreezeRotation(bool freeze) {
    SetDirty();
    if (!m_Actor)
        return;
    if (freeze)
        m_Actor->raiseBodyFlag(px::kBodyFrozenRot);
    else
        m_Actor->clearBodyFlag(px::kBodyFrozenRot);
}

bool Rigidbody::GetDetectCollisions() const { return !m_Actor || !m_Actor->readActorFlag(px::kActorDisableCollision); }
void Rigidbody::SetDetectCollisions(bool detect) {
    if (!m_Actor)
        return;
    if (detect)
        m_Actor->clearActorFlag(px::kActorDisableCollision);
    else
        m_Actor->raiseActorFlag(px::kActorDisableCollision);
}

bool Rigidbody::GetUseConeFriction() const { return !m_Actor || !m_Actor->readActorFlag(px::kActorForceConeFriction); }
void Rigidbody::SetUseConeFriction(bool use) {
    if (!m_Actor)
        return;
    if (use)
        m_Actor->clearActorFlag(px::kActorForceConeFriction);
    else
        m_Actor->raiseActorFlag(px::kActorForceConeFriction);
}

// ---- Velocities and limits ----

Vector3f Rigidbody::GetVelocity() const { return m_Actor ? FromPx(m_Actor->getLinearVelocity()) : Vector3f(0, 0, 0); }
void Rigidbody::SetVelocity(const Vector3f& velocity) {
    if (m_Actor)
        m_Actor->setLinearVelocity(ToPx(velocity));
}
Vector3f Rigidbody::GetAngularVelocity() const {
    return m_Actor ? FromPx(m_Actor->getAngularVelocity()) : Vector3f(0, 0, 0);
}
void Rigidbody::SetAngularVelocity(const Vector3f& velocity) {
    if (m_Actor)
        m_Actor->setAngularVelocity(ToPx(velocity));
}
Vector3f Rigidbody::GetPointVelocity(const Vector3f& worldPoint) const {
    return m_Actor ? FromPx(m_Actor->getPointVelocity(ToPx(worldPoint))) : Vector3f(0, 0, 0);
}
Vector3f Rigidbody::GetRelativePointVelocity(const Vector3f& localPoint) const {
    return m_Actor ? FromPx(m_Actor->getLocalPointVelocity(ToPx(localPoint))) : Vector3f(0, 0, 0);
}
float Rigidbody::GetMaxAngularVelocity() const { return m_Actor ? m_Actor->getMaxAngularVelocity() : 0.0f; }
void Rigidbody::SetMaxAngularVelocity(float velocity) {
    if (m_Actor)
        m_Actor->setMaxAngularVelocity(velocity);
}
int Rigidbody::GetSolverIterationCount() const { return m_Actor ? static_cast<int>(m_Actor->getSolverIterationCount()) : 0; }
void Rigidbody::SetSolverIterationCount(int count) {
    // At least one iteration: 0 and -5 both become 1. Without the limit a negative count would
    // turn into a huge unsigned number.
    if (m_Actor)
        m_Actor->setSolverIterationCount(static_cast<px::u32>(std::max(count, 1)));
}
float Rigidbody::GetSleepVelocity() const { return m_Actor ? m_Actor->getSleepLinearVelocity() : 0.0f; }
void Rigidbody::SetSleepVelocity(float velocity) {
    if (m_Actor)
        m_Actor->setSleepLinearVelocity(velocity);
}
float Rigidbody::GetSleepAngularVelocity() const { return m_Actor ? m_Actor->getSleepAngularVelocity() : 0.0f; }
void Rigidbody::SetSleepAngularVelocity(float velocity) {
    if (m_Actor)
        m_Actor->setSleepAngularVelocity(velocity);
}

void Rigidbody::SetInterpolation(int mode) {
    m_Interpolate = static_cast<UInt8>(mode);
    UpdateInterpolationNode();
}

// ---- Forces ----

void Rigidbody::AddForce(const Vector3f& force, int mode) {
    // The force methods share this pattern: kinematic bodies are skipped, since forces do not move
    // them, and others are woken first so that a sleeping body responds.
    if (!m_Actor || GetIsKinematic())
        return;
    m_Actor->wakeUp(px::kDefaultWakeUpCounter);
    m_Actor->addForce(ToPx(force), ToForceMode(mode));
}
void Rigidbody::AddRelativeForce(const Vector3f& force, int mode) {
    if (!m_Actor || GetIsKinematic())
        return;
    m_Actor->wakeUp(px::kDefaultWakeUpCounter);
    m_Actor->addLocalForce(ToPx(force), ToForceMode(mode));
}
void Rigidbody::AddTorque(const Vector3f& torque, int mode) {
    if (!m_Actor || GetIsKinematic())
        return;
    m_Actor->wakeUp(px::kDefaultWakeUpCounter);
    m_Actor->addTorque(ToPx(torque), ToForceMode(mode));
}
void Rigidbody::AddRelativeTorque(const Vector3f& torque, int mode) {
    if (!m_Actor || GetIsKinematic())
        return;
    m_Actor->wakeUp(px::kDefaultWakeUpCounter);
    m_Actor->addLocalTorque(ToPx(torque), ToForceMode(mode));
}
void Rigidbody::AddForceAtPosition(const Vector3f& force, const Vector3f& position, int mode) {
    if (!m_Actor || GetIsKinematic())
        return;
    m_Actor->wakeUp(px::kDefaultWakeUpCounter);
    m_Actor->addForceAtPos(ToPx(force), ToPx(position), ToForceMode(mode));
}

// Pushes the body away from an explosion, with a force that falls linearly to zero at the radius.
// The push starts from an origin lowered by upwardsModifier, which tilts it upwards. The kinematic
// check is left to AddForceAtPosition at the end.
void Rigidbody::AddExplosionForce(float force, const Vector3f& position, float radius, float upwardsModifier,
                                  int mode) {
    if (!m_Actor)
        return;
    const Vector3f origin = position - Vector3f(0.0f, upwardsModifier, 0.0f);
    Vector3f closest;
    float sqrDistance;
    // The wear-off goes by the distance from the position even when the point is taken again
    // from the lowered origin.
    ClosestPointOnBounds(position, closest, sqrDistance);
    if (upwardsModifier != 0.0f) {
        float ignored;
        ClosestPointOnBounds(origin, closest, ignored);
    }
    // Distance 4 with radius 8 gives 0.5, and distances from the radius on give 0. A radius of
    // almost zero switches the wear-off off, so the full force applies at every distance.
    const float wearOff = radius > 0.00001f ? 1.0f - std::min(std::max(std::sqrt(sqrDistance) / radius, 0.0f), 1.0f) : 1.0f;
    // With position (0, 0, 0), upwardsModifier 3 and closest (4, 0, 0) the origin is (0, -3, 0)
    // and the direction becomes (0.8, 0.6, 0); force 10 at wear-off 0.5 then gives (4, 3, 0). If
    // closest and origin coincide there is no direction to normalise, and straight up is used.
    Vector3f direction = closest - origin;
    const float length = Magnitude(direction);
    direction = length > 0.00001f ? direction / length : Vector3f(0.0f, 1.0f, 0.0f);
    AddForceAtPosition(direction * force * wearOff, closest, mode);
}

// Measures against the world bounding boxes of the shapes, not the shapes themselves, so the
// result may lie off the surface of a round or rotated one. Trigger shapes take part too. Without
// an actor the point itself comes back at distance 0; without shapes the actor's centre of mass is
// used.
void Rigidbody::ClosestPointOnBounds(const Vector3f& point, Vector3f& closest, float& sqrDistance) const {
    if (!m_Actor) {
        closest = point;
        sqrDistance = 0.0f;
        return;
    }
    const px::u32 count = m_Actor->getNbShapes();
    if (count == 0) {
        closest = FromPx(m_Actor->getCMassGlobalPosition());
        sqrDistance = SqrMagnitude(closest - point);
        return;
    }
    // Infinity lets the first finite candidate win; later ones replace it only when strictly
    // closer.
    sqrDistance = std::numeric_limits<float>::infinity();
    closest = point;
    for (px::u32 i = 0; i < count; ++i) {
        px::Bounds3 bounds;
        m_Actor->getShapes()[i]->getWorldBounds(bounds);
        AABB box;
        box.m_Center = (FromPx(bounds.min) + FromPx(bounds.max)) * 0.5f;
        box.m_Extent = (FromPx(bounds.max) - FromPx(bounds.min)) * 0.5f;
        Vector3f candidate;
        float candidateDistance;
        CalculateClosestPoint(point, box, candidate, candidateDistance);
        if (candidateDistance < sqrDistance) {
            sqrDistance = candidateDistance;
            closest = candidate;
        }
    }
}

// ---- Pose ----

Vector3f Rigidbody::GetPosition() const { return m_Actor ? FromPx(m_Actor->getGlobalPosition()) : Vector3f(0, 0, 0); }
Quaternionf Rigidbody::GetRotation() const {
    return m_Actor ? FromPx(m_Actor->getGlobalOrientation()) : Quaternionf(0, 0, 0, 1);
}

void Rigidbody::SetPosition(const Vector3f& position) {
    if (!m_Actor)
        return;
    if (GetIsKinematic()) {
        m_Actor->setGlobalPosition(ToPx(position));
        m_Actor->moveGlobalPosition(ToPx(position));
        m_DrivenByTransform = 0;
    } else {
        if (m_InterpolationNode)
            m_InterpolationNode->disabled = 1;
        m_Actor->setGlobalPosition(ToPx(position));
    }
}

void Rigidbody::SetRotation(const Quaternionf& rotation) {
    if (!m_Actor)
        return;
    if (GetIsKinematic()) {
        m_Actor->setGlobalOrientation(ToPx(rotation));
        m_Actor->moveGlobalOrientation(ToPx(rotation));
        m_DrivenByTransform = 0;
    } else {
        if (m_InterpolationNode)
            m_InterpolationNode->disabled = 1;
        m_Actor->setGlobalOrientation(ToPx(rotation));
    }
}

void Rigidbody::MovePosition(const Vector3f& position) {
    if (!m_Actor)
        return;
    // Unlike in SetPosition, a kinematic body gets only a target here and travels there during the
    // step. A dynamic one is still placed at once, but its interpolation stays on.
    if (GetIsKinematic()) {
        m_Actor->moveGlobalPosition(ToPx(position));
        m_DrivenByTransform = 0;
    } else {
        m_Actor->setGlobalPosition(ToPx(position));
    }
}

void Rigidbody::MoveRotation(const Quaternionf& rotation) {
    if (!m_Actor)
        return;
    if (GetIsKinematic()) {
        m_Actor->moveGlobalOrientation(ToPx(rotation));
        m_DrivenByTransform = 0;
    } else {
        m_Actor->setGlobalOrientation(ToPx(rotation));
    }
}

bool Rigidbody::IsSleeping() const { return m_Actor && m_Actor->isSleeping(); }
void Rigidbody::Sleep() {
    if (m_Actor)
        m_Actor->putToSleep();
}
void Rigidbody::WakeUp() {
    if (m_Actor)
        m_Actor->wakeUp(px::kDefaultWakeUpCounter);
}

// ---- Stored form ----

// Every walk makes the actor first; its values go through copies: the writer takes them from
// the actor, the readers start from them and apply what they read.
template <class TransferFunction> void Rigidbody::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    Create(IsActiveWithoutLoading());
    float mass = GetMass();
    TransferCopy(transfer, mass, "m_Mass", kRecordedFlag800);
    // A newly made actor has no shapes, so SetMass sets the mass directly; on an actor that
    // already has solid shapes it may share the mass out over them instead.
    if (transfer.IsReading())
        SetMass(mass);
    float drag = GetDrag();
    TransferCopy(transfer, drag, "m_Drag", kRecordedFlag800);
    if (transfer.IsReading())
        SetDrag(drag);
    float angularDrag = GetAngularDrag();
    TransferCopy(transfer, angularDrag, "m_AngularDrag", kRecordedFlag800);
    if (transfer.IsReading())
        SetAngularDrag(angularDrag);
    bool useGravity = GetUseGravity();
    TransferCopy(transfer, useGravity, "m_UseGravity", kRecordedFlag800);
    if (transfer.IsReading())
        SetUseGravity(useGravity);
    bool kinematic = GetIsKinematic();
    TransferCopy(transfer, kinematic, "m_IsKinematic");
    if (transfer.IsReading())
        SetIsKinematic(kinematic);
    // Held in the component itself, so it needs no copy and no setter; AwakeFromLoad makes the
    // node that depends on it.
    transfer.Transfer(m_Interpolate, "m_Interpolate");
    bool freeze = GetFreezeRotation();
    TransferCopy(transfer, freeze, "m_FreezeRotation");
    if (transfer.IsReading())
        SetFreezeRotation(freeze);
}
IMPLEMENT_OBJECT_SERIALIZE(Rigidbody)
