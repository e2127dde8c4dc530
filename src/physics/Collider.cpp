/*
 * Keeps one library shape in step with its component: built on load or activation, released on
 * deactivation, and re-posed or resized on transform notices. A derived Create describes the shape
 * and hands it to FinalizeCreate, which puts it on the nearest usable body's actor or on a new
 * static actor. The actor's user data tells the two cases apart afterwards: it holds the
 * Rigidbody, or null for a static actor, and this decides how the shape is released and moved. The
 * shape pointer is null while there is no shape, so code that uses it has to check first; settings
 * changed meanwhile are stored and applied by the next Create.
 */
#include "physics/Collider.h"

#include "core/Logging.h"
#include "core/MessageIdentifier.h"
#include "core/Transform.h"
#include "core/math/Matrix4x4.h"
#include "core/math/Ray.h"
#include "physics/PhysicMaterial.h"
#include "physics/PhysicsConversions.h"
#include "physics/PhysicsManager.h"
#include "physics/RaycastHit.h"
#include "physics/Rigidbody.h"
#include "serialize/TransferVisitors.h"

#include <sdk/px/Physics.h>

#include <cmath>
#include <limits>

IMPLEMENT_CLASS_HAS_INIT(Collider, &Collider::InitializeClass, &Collider::CleanupClass)

namespace {
void OnLayerChanged(void* receiver, int, MessageData&) {
    // The void pointer goes back through Object before the downcast, since that is the type the
    // receiver is passed as.
    static_cast<Collider*>(static_cast<Object*>(receiver))->SetupLayer();
}

void OnForceRecreateCollider(void* receiver, int, MessageData&) {
    // The broadcast reaches inactive children too; they keep having no shape.
    Collider* collider = static_cast<Collider*>(static_cast<Object*>(receiver));
    if (collider->IsActive())
        collider->Create();
}

// The quaternion is normalised because one taken from a multiplied matrix can drift from unit
// length.
px::Pose MatrixToPose(const Matrix4x4f& m) {
    Quaternionf q;
    MatrixToQuaternion(m, q);
    return px::Pose(ToPx(m.GetPosition()), ToPx(NormalizeSafe(q)));
}
} // namespace

void ColliderTransformChangedHandler(void* receiver, int, MessageData& data) {
    static_cast<Collider*>(static_cast<Object*>(receiver))->TransformChanged(data.GetData<int>());
}

void NxToRaycastHit(const px::RaycastHit& in, RaycastHit& out) {
    // FinalizeCreate stores the Collider pointer itself as the shape's user data, so this cast
    // must name exactly that type.
    out.collider = in.shape ? static_cast<Collider*>(in.shape->userData) : nullptr;
    out.point = FromPx(in.worldImpact);
    out.normal = FromPx(in.worldNormal);
    out.faceIndex = in.faceID;
    out.distance = in.distance;
    out.barycentric = Vector2f(in.u, in.v);
}

void Collider::InitializeClass() {
    Kelvo::GameObject::RegisterMessageHandler(GetClassIDStatic(), Kelvo::kLayerChanged, &OnLayerChanged, nullptr);
    Kelvo::GameObject::RegisterMessageHandler(GetClassIDStatic(), kForceRecreateCollider, &OnForceRecreateCollider,
                                              nullptr);
}

Collider::Collider() : m_Shape(nullptr), m_IsTrigger(false) {}

// Virtual dispatch in a destructor does not reach derived classes, so a class that overrides
// Cleanup has to run its own version from its own destructor.
Collider::~Collider() { Collider::Cleanup(); }

Transform* Collider::GetTransformPtr() const { return QueryComponent<Transform>(); }

// ---- Lifecycle ----

void Collider::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    // Loaded values may differ from those the shape was built with, so an active collider is
    // rebuilt rather than patched.
    if (IsActive())
        Create();
    else
        Cleanup();
}

void Collider::Activate() {
    Super::Activate();
    Create();
}

void Collider::Deactivate(DeactivateOperation operation) {
    // Mirrors Activate: the shape goes before the base class deactivates, and comes after it
    // activates.
    Cleanup();
    Super::Deactivate(operation);
}

void Collider::Cleanup() {
    if (!m_Shape)
        return;
    px::Actor& actor = m_Shape->getActor();
    // A body's actor may carry shapes of other colliders, so only this shape is taken off. A
    // static actor was made for this shape alone and takes it along when released.
    if (actor.userData)
        actor.releaseShape(*m_Shape); // the body keeps its mass properties
    else
        actor.getScene().releaseActor(actor);
    // Makes a second call harmless, such as the destructor's after Deactivate.
    m_Shape = nullptr;
}

// Only the pointer is dropped, because the shape goes with the actor; keeping it would let a later
// Cleanup use a dead shape.
void Collider::WillDestroyRigidbodyActor(Rigidbody&) { m_Shape = nullptr; }

void Collider::DidDestroyRigidbodyActor(Rigidbody& body) {
    Kelvo::GameObject* bodyObject = body.GetGameObjectPtr();
    // Create searches again, so the shape moves to a body further up or to a static actor. Nothing
    // is rebuilt while the body's whole object is being destroyed.
    if (IsActive() && !(bodyObject && bodyObject->IsDestroying()))
        Create();
}

Rigidbody* Collider::FindNewAttachedRigidbody() const {
    // A body that is releasing its actor is skipped, or a collider rebuilt during the release
    // would attach to the actor that is going away. With an inactive body on the parent and an
    // active one on the grandparent, the grandparent's is chosen.
    auto usable = [](Rigidbody* body) { return body && body->IsActive() && !body->IsReleasingActor(); };
    for (Transform* t = GetTransformPtr(); t; t = t->GetParent()) {
        Rigidbody* body = t->QueryComponent<Rigidbody>();
        if (usable(body))
            return body;
    }
    return nullptr;
}

Rigidbody* Collider::GetRigidbody() const {
    return m_Shape ? static_cast<Rigidbody*>(m_Shape->getActor().userData) : nullptr;
}

void Collider::FinalizeCreate(px::ShapeDesc& desc, bool keepMaterialIndex) {
    Kelvo::GameObject* go = GetGameObjectPtr();
    Transform* transform = GetTransformPtr();
    px::Scene* scene = GetDynamicsScene();
    if (!go || !transform || !scene)
        return;
    if (m_IsTrigger)
        desc.shapeFlags |= px::kTriggerEnable;
    desc.userData = this;
    // With keepMaterialIndex set, the index the caller put into the description stands.
    if (!keepMaterialIndex)
        desc.materialIndex = static_cast<px::u16>(GetMaterialIndex());
    desc.group = static_cast<px::u16>(go->GetLayer());

    if (Rigidbody* body = FindNewAttachedRigidbody()) {
        // The body is told to create its actor before the actor is read; if there is still none,
        // the collider stays without a shape.
        body->Create(true);
        px::Actor* actor = body->GetActor();
        Transform* bodyTransform = body->QueryComponent<Transform>();
        if (!actor || !bodyTransform)
            return;
        Matrix4x4f relative;
        if (!GetRelativeToParentPositionAndRotation(*transform, *bodyTransform, relative))
            return;
        desc.localPose = MatrixToPose(relative);
        m_Shape = actor->createShape(desc);
        // A solid shape changes where the mass sits, not how much there is.
        if (m_Shape && !m_IsTrigger)
            actor->updateMassFromShapes(0.0f, body->GetMass());
        return;
    }

    // The description has no body part, which makes the actor static.
    px::ActorDesc actorDesc;
    actorDesc.shapes.push_back(&desc);
    px::Actor* actor = scene->createActor(actorDesc);
    if (!actor || actor->getNbShapes() == 0)
        return;
    m_Shape = actor->getShapes()[0];
    // The pose is set after creation through the virtual method, so a derived class can place the
    // shape at its own centre.
    FetchPoseFromTransform();
    // Earlier message changes found no shape to act on, so the group is set now.
    SupportedMessagesDidChange(static_cast<int>(go->GetSupportedMessages()));
}

// ---- Poses ----

bool Collider::RelativePose(Transform& parent, const Vector3f& p, const Quaternionf& q, Matrix4x4f& out) {
    // Scale is left out because the shape's own size carries it, so offsets must stay in world
    // units. With an unrotated body at x = 10 with scale 2 and a collider at x = 12, the offset is
    // 2, not 1.
    out = parent.GetWorldToLocalMatrixNoScale();
    Matrix4x4f pose;
    pose.SetTR(p, q);
    out *= pose;
    // One infinite or NaN element rejects the whole pose, and callers then leave the shape unmade
    // or where it was.
    for (float element : out.m_Data)
        if (!std::isfinite(element)) {
            DebugStringToFile("Invalid parameter because it was infinity or nan.", 0, "Collider", 0, kLogError);
            return false;
        }
    return true;
}

bool Collider::GetRelativeToParentPositionAndRotation(Transform& transform, Transform& parent, Matrix4x4f& out) {
    // A collider on the body's own object needs no offset, so the result is an exact identity
    // without rounding.
    if (&transform == &parent) {
        out.SetIdentity();
        return true;
    }
    return RelativePose(parent, transform.GetPosition(), transform.GetRotation(), out);
}

bool Collider::GetRelativeToParentPositionAndRotationUtility(Transform& transform, Transform& parent,
                                                             const Vector3f& center, Matrix4x4f& out) {
    // No shortcut for the body's own Transform: the centre offset still applies there.
    return RelativePose(parent, transform.TransformPoint(center), transform.GetRotation(), out);
}

void Collider::FetchPoseFromTransform() {
    Transform* transform = GetTransformPtr();
    if (m_Shape && transform)
        m_Shape->setGlobalPose(px::Pose(ToPx(transform->GetPosition()), ToPx(transform->GetRotation())));
}

void Collider::FetchPoseFromTransformUtility(const Vector3f& center) {
    Transform* transform = GetTransformPtr();
    if (m_Shape && transform)
        m_Shape->setGlobalPose(px::Pose(ToPx(transform->TransformPoint(center)), ToPx(transform->GetRotation())));
}

void Collider::TransformChanged(int mask) {
    if (!m_Shape)
        return;
    // On a static actor the shape follows the world pose. On a body only its offset from the body
    // is set, as the actor's world pose belongs to the Rigidbody.
    Rigidbody* body = static_cast<Rigidbody*>(m_Shape->getActor().userData);
    if (!body) {
        FetchPoseFromTransform();
    } else {
        Transform* transform = GetTransformPtr();
        Transform* bodyTransform = body->QueryComponent<Transform>();
        Matrix4x4f relative;
        if (transform && bodyTransform && GetRelativeToParentPositionAndRotation(*transform, *bodyTransform, relative))
            m_Shape->setLocalPose(MatrixToPose(relative));
    }
    if (mask & kScaleChanged)
        ScaleChanged();
}

// ---- Layer, messages, material, trigger ----

void Collider::SetupLayer() {
    if (Kelvo::GameObject* go = GetGameObjectPtr(); m_Shape && go)
        m_Shape->setGroup(static_cast<px::u16>(go->GetLayer()));
}

void Collider::SupportedMessagesDidChange(int mask) {
    // A body's actor takes its group from the Rigidbody.
    if (!m_Shape || m_Shape->getActor().userData)
        return;
    // Bit 1 wins over bit 2: a mask of 3 gives group 2, a mask of 2 gives group 1, and a mask of 4
    // gives group 0.
    m_Shape->getActor().setGroup(mask & 1 ? 2 : (mask & 2 ? 1 : 0));
}

void Collider::SetMaterial(PPtr<PhysicMaterial> material) {
    SetDirty();
    m_Material = material;
    // The index is looked up from the field, so the new material has to be stored first.
    if (m_Shape)
        m_Shape->setMaterial(static_cast<px::u16>(GetMaterialIndex()));
}

int Collider::GetMaterialIndex() const {
    PhysicMaterial* material = m_Material;
    return material ? material->GetMaterialIndex() : 0;
}

void Collider::SetIsTrigger(bool trigger) {
    SetDirty();
    m_IsTrigger = trigger;
    if (!m_Shape)
        return;
    // A live shape is switched in place, without a rebuild.
    m_Shape->setFlag(px::kTriggerOnEnter, trigger);
    m_Shape->setFlag(px::kTriggerOnStay, trigger);
    m_Shape->setFlag(px::kTriggerOnLeave, trigger);
}

// ---- Bounds and rays ----

AABB Collider::GetBounds() const {
    if (m_Shape) {
        px::Bounds3 bounds;
        m_Shape->getWorldBounds(bounds);
        // The library gives corners, AABB takes a centre and half sizes: x from 1 to 3 becomes
        // centre 2 and extent 1.
        return AABB((FromPx(bounds.min) + FromPx(bounds.max)) * 0.5f, (FromPx(bounds.max) - FromPx(bounds.min)) * 0.5f);
    }
    Transform* transform = GetTransformPtr();
    return AABB(transform ? transform->GetPosition() : Vector3f(0, 0, 0), Vector3f(0, 0, 0));
}

void Collider::ClosestPointOnBounds(const Vector3f& point, Vector3f& closest, float& sqrDistance) const {
    if (m_Shape) {
        CalculateClosestPoint(point, GetBounds(), closest, sqrDistance);
        return;
    }
    // Matches the fallback of GetBounds, a box of no size at the Transform's position.
    Transform* transform = GetTransformPtr();
    closest = transform ? transform->GetPosition() : Vector3f(0, 0, 0);
    sqrDistance = SqrMagnitude(closest - point);
}

bool Collider::Raycast(const Ray& ray, float distance, RaycastHit& hit) const {
    if (!m_Shape)
        return false;
    if (std::isinf(distance))
        distance = std::numeric_limits<float>::max();
    const float length = Magnitude(ray.direction);
    // Written as a negation so that a NaN length is refused along with zero.
    if (!(length > 0.0f))
        return false;
    px::RaycastHit result;
    // The direction is made unit length so that distance counts world units: a direction of (0, 0,
    // 2) with distance 5 reaches 5 units, not 10. On a miss the caller's hit is left untouched.
    if (!m_Shape->raycast(px::Ray(ToPx(ray.origin), ToPx(ray.direction / length)), distance, px::kRaycastAll, result,
                          false))
        return false;
    NxToRaycastHit(result, hit);
    return true;
}

// ---- Stored form ----

template <class TransferFunction> void Collider::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_Material, "m_Material", kRecordedFlag800);
    // The flag is read into a local and applied through SetIsTrigger, so that a live shape gets it
    // too. The material is read straight into its field and reaches the shape with the next
    // Create.
    bool trigger = m_IsTrigger;
    TransferCopy(transfer, trigger, "m_IsTrigger", kRecordedFlag800);
    if (transfer.IsReading())
        SetIsTrigger(trigger);
}
IMPLEMENT_OBJECT_SERIALIZE(Collider)
