/*
 * Keeps a library capsule in step with a radius, height, axis and centre held in local units.
 * GetGlobalExtents turns the first two into the scaled radius and the length between the caps, and
 * GetDirectionRotation supplies the extra turn that each pose needs. Create and ScaleChanged use
 * the extents, while the two pose methods combine the turn with the Transform's rotation. The
 * setters change a live shape at once, or just store the value when there is none.
 */
#include "physics/CapsuleCollider.h"

#include "core/GameObjectUtility.h"
#include "core/MessageIdentifier.h"
#include "core/Transform.h"
#include "physics/PhysicsConversions.h"
#include "serialize/TransferVisitors.h"

#include <sdk/px/Physics.h>

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS_HAS_INIT(CapsuleCollider, &CapsuleCollider::InitializeClass, &CapsuleCollider::CleanupClass)

namespace {
// The axis must have unit length, or the result is not a unit quaternion. The angle is in radians.
Quaternionf AxisAngleToQuaternion(const Vector3f& axis, float angle) {
    const float s = std::sin(angle * 0.5f);
    return Quaternionf(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
}
constexpr float kPi = 3.14159265358979f;
} // namespace

void CapsuleCollider::InitializeClass() {
    Kelvo::GameObject::RegisterMessageHandler(GetClassIDStatic(), kTransformChanged, &ColliderTransformChangedHandler,
                                              "int");
}

CapsuleCollider::CapsuleCollider() : m_Radius(0.5f), m_Height(1.0f), m_Direction(1), m_Center(0, 0, 0) {}
CapsuleCollider::~CapsuleCollider() {}

void CapsuleCollider::Reset() {
    Super::Reset();
    AABB bounds;
    if (Kelvo::GameObject* go = GetGameObjectPtr(); go && CalculateLocalAABB(*go, &bounds)) {
        const Vector3f& e = bounds.GetExtent();
        // The fit assumes an upright capsule: the wider horizontal half size becomes the radius
        // and the full Y size the height, which is why the direction goes back to 1 below.
        SetRadius(std::max(e.x, e.z));
        SetHeight(2.0f * e.y);
        SetCenter(bounds.GetCenter());
    } else {
        SetRadius(0.5f);
        SetHeight(1.0f);
        SetCenter(Vector3f(0, 0, 0));
    }
    m_Direction = 1;
}

Vector2f CapsuleCollider::GetGlobalExtents() const {
    Transform* transform = GetTransformPtr();
    const Vector3f s = transform ? transform->GetWorldScaleLossy() : Vector3f(1, 1, 1);
    const float r = m_Radius * std::max(std::fabs(s.x), std::fabs(s.z));
    // With radius 0.5, height 2 and scale (1, 2, 3), r is 1.5 and h is 4, which leaves 1 between
    // the caps. The default radius 0.5 and height 1 leave 0, so the length is clamped to kMinSize
    // and the shape is almost a sphere.
    const float h = std::max(std::fabs(m_Height * s.y), kMinSize);
    // The caps come off the height with the radius before its own clamp.
    return Vector2f(std::max(r, kMinSize), std::max(h - 2.0f * r, kMinSize));
}

Quaternionf CapsuleCollider::GetDirectionRotation() const {
    switch (m_Direction) {
    case 2:
        return AxisAngleToQuaternion(Vector3f(1, 0, 0), kPi * 0.5f);
    case 0:
        // This turn takes Y to negative X, which is as good as X because both ends of a capsule
        // are alike.
        return AxisAngleToQuaternion(Vector3f(0, 0, 1), kPi * 0.5f);
    default:
        // A half turn only swaps the two caps, so the capsule stays along Y. Values other than 0
        // and 2 all end here.
        return AxisAngleToQuaternion(Vector3f(1, 0, 0), kPi);
    }
}

void CapsuleCollider::SetRadius(float radius) {
    SetDirty();
    m_Radius = radius;
    if (m_Shape)
        m_Shape->setRadius(GetGlobalExtents().x);
}

void CapsuleCollider::SetHeight(float height) {
    SetDirty();
    m_Height = height;
    if (m_Shape)
        m_Shape->setHeight(GetGlobalExtents().y);
}

void CapsuleCollider::SetDirection(int direction) {
    m_Direction = direction;
    TransformChanged(0);
}

void CapsuleCollider::SetCenter(const Vector3f& center) {
    SetDirty();
    m_Center = center;
    if (m_Shape)
        TransformChanged(kPositionChanged | kRotationChanged);
}

void CapsuleCollider::Create() {
    if (m_Shape)
        Cleanup();
    px::CapsuleShapeDesc desc;
    const Vector2f extents = GetGlobalExtents();
    desc.radius = extents.x;
    desc.height = extents.y;
    FinalizeCreate(desc, false);
}

void CapsuleCollider::ScaleChanged() {
    if (!m_Shape)
        return;
    // Both values are set because a change of the X or Z scale alters the radius, and through it
    // the length between the caps.
    const Vector2f extents = GetGlobalExtents();
    m_Shape->setRadius(extents.x);
    m_Shape->setHeight(extents.y);
}

bool CapsuleCollider::GetRelativeToParentPositionAndRotation(Transform& transform, Transform& parent, Matrix4x4f& out) {
    // The direction turn is applied first, in the capsule's own space, and the Transform's
    // rotation after it; swapping the factors would tilt the capsule about the wrong axes.
    return RelativePose(parent, transform.TransformPoint(m_Center), transform.GetRotation() * GetDirectionRotation(), out);
}

void CapsuleCollider::FetchPoseFromTransform() {
    Transform* transform = GetTransformPtr();
    if (!m_Shape || !transform)
        return;
    px::Actor& actor = m_Shape->getActor();
    actor.setGlobalPosition(ToPx(transform->TransformPoint(m_Center)));
    actor.setGlobalOrientation(ToPx(transform->GetRotation() * GetDirectionRotation()));
}

template <class TransferFunction> void CapsuleCollider::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Align();
    transfer.Transfer(m_Radius, "m_Radius", kRecordedFlag800);
    transfer.Transfer(m_Height, "m_Height", kRecordedFlag800);
    transfer.Transfer(m_Direction, "m_Direction");
    transfer.Transfer(m_Center, "m_Center");
}
IMPLEMENT_OBJECT_SERIALIZE(CapsuleCollider)
