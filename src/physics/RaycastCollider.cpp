/*
 * Makes a ray-like collider from a library capsule and matches it to a transform. Create builds
 * the capsule, CalculatePose works out where it belongs, and the setters and ScaleChanged update a
 * shape that already exists; without one nothing reaches the library. Centre and length are kept
 * in local units, and scale enters through GetGlobalLength and the transform.
 */
#include "physics/RaycastCollider.h"

#include "core/GameObjectUtility.h"
#include "core/MessageIdentifier.h"
#include "core/Transform.h"
#include "core/math/Matrix4x4.h"
#include "physics/PhysicsConversions.h"
#include "serialize/TransferVisitors.h"

#include <sdk/px/Physics.h>

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS_HAS_INIT(RaycastCollider, &RaycastCollider::InitializeClass, &RaycastCollider::CleanupClass)

namespace {
// The radius of the library capsule: a trigger's is wide enough to be found.
constexpr float kTriggerRadius = 0.05f;
constexpr float kPi = 3.14159265358979f;
} // namespace

void RaycastCollider::InitializeClass() {
    Kelvo::GameObject::RegisterMessageHandler(GetClassIDStatic(), kTransformChanged, &ColliderTransformChangedHandler,
                                              "int");
}

RaycastCollider::RaycastCollider() : m_Center(0, 0, 0), m_Length(1.0f) {}
RaycastCollider::~RaycastCollider() {}

// Fits the ray to the object's bounds. The extent is half the height, so a ray from the centre
// ends at the bottom: bounds 2 high give a length of 1.
void RaycastCollider::Reset() {
    Super::Reset();
    AABB bounds;
    if (Kelvo::GameObject* go = GetGameObjectPtr(); go && CalculateLocalAABB(*go, &bounds)) {
        SetLength(bounds.GetExtent().y);
        SetCenter(bounds.GetCenter());
    } else {
        SetLength(1.0f);
        SetCenter(Vector3f(0, 0, 0));
    }
}

float RaycastCollider::GetGlobalLength() const {
    Transform* transform = GetTransformPtr();
    const float sy = transform ? transform->GetWorldScaleLossy().y : 1.0f;
    // A mirrored scale makes the product negative, hence the absolute value: length 2 at Y scale
    // -3 gives 6. The lower limit keeps a zero length or scale from making a capsule without
    // height.
    return std::max(std::fabs(m_Length * sy), kMinSize);
}

void RaycastCollider::SetLength(float length) {
    SetDirty();
    m_Length = length;
    if (m_Shape)
        m_Shape->setHeight(GetGlobalLength());
}

void RaycastCollider::SetCenter(const Vector3f& center) {
    m_Center = center;
    SetDirty();
    if (m_Shape)
        TransformChanged(kPositionChanged | kRotationChanged);
}

void RaycastCollider::Create() {
    if (m_Shape)
        Cleanup();
    px::CapsuleShapeDesc desc;
    desc.radius = m_IsTrigger ? kTriggerRadius : kMinSize;
    desc.height = GetGlobalLength();
    desc.flags = px::kCapsuleSwept;
    FinalizeCreate(desc, false);
}

void RaycastCollider::ScaleChanged() {
    if (m_Shape)
        m_Shape->setHeight(GetGlobalLength());
}

void RaycastCollider::CalculatePose(Vector3f& position, Quaternionf& rotation) const {
    Transform* transform = GetTransformPtr();
    // The segment's middle, from the unscaled half length; the library capsule centred there
    // and turned half round about X covers the centre down to centre - (0, length, 0).
    const Vector3f start = m_Center - Vector3f(0, m_Length * 0.5f, 0);
    // The transform applies the scale, so the half length must go in unscaled. Unrotated, with
    // centre (0, 0, 0), length 2 and Y scale 3, the local middle (0, -1, 0) lands 3 units below
    // the origin, and half the height of 6 reaches back up to the centre.
    position = transform ? transform->TransformPoint(start) : start;
    // A quaternion takes half the angle, so kPi * 0.5 is a turn of 180 degrees: (1, 0, 0, 0) up to
    // rounding.
    const Quaternionf flip(std::sin(kPi * 0.5f), 0, 0, std::cos(kPi * 0.5f));
    rotation = transform ? transform->GetRotation() * flip : flip;
}

Matrix4x4f RaycastCollider::CalculateTransform() const {
    Vector3f p;
    Quaternionf q;
    CalculatePose(p, q);
    Matrix4x4f m;
    m.SetTR(p, q);
    return m;
}

bool RaycastCollider::GetRelativeToParentPositionAndRotation(Transform&, Transform& parent, Matrix4x4f& out) {
    Vector3f p;
    Quaternionf q;
    CalculatePose(p, q);
    return RelativePose(parent, p, q, out);
}

void RaycastCollider::FetchPoseFromTransform() {
    if (!m_Shape)
        return;
    Vector3f p;
    Quaternionf q;
    CalculatePose(p, q);
    px::Actor& actor = m_Shape->getActor();
    actor.setGlobalPosition(ToPx(p));
    actor.setGlobalOrientation(ToPx(q));
}

template <class TransferFunction> void RaycastCollider::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    // The centre starts on the byte right after the one-byte trigger flag: no alignment.
    transfer.Transfer(m_Center, "m_Center", kRecordedFlag800);
    transfer.Transfer(m_Length, "m_Length", kRecordedFlag800);
}
IMPLEMENT_OBJECT_SERIALIZE(RaycastCollider)
