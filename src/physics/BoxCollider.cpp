/*
 * Keeps a library box shape in step with a size and centre held in local units. Create builds the
 * shape from the scaled half extents; afterwards a new size or scale is pushed into the live
 * shape, while a new centre is treated as a change of pose. Without a shape the setters only store
 * their values.
 */
#include "physics/BoxCollider.h"

#include "core/GameObjectUtility.h"
#include "core/MessageIdentifier.h"
#include "core/Transform.h"
#include "physics/PhysicsConversions.h"
#include "serialize/TransferVisitors.h"

#include <sdk/px/Physics.h>

#include <cmath>

IMPLEMENT_CLASS_HAS_INIT(BoxCollider, &BoxCollider::InitializeClass, &BoxCollider::CleanupClass)

void BoxCollider::InitializeClass() {
    Kelvo::GameObject::RegisterMessageHandler(GetClassIDStatic(), kTransformChanged, &ColliderTransformChangedHandler,
                                              "int");
}

BoxCollider::BoxCollider() : m_Center(0, 0, 0), m_Size(1, 1, 1) {}
BoxCollider::~BoxCollider() {}

void BoxCollider::Reset() {
    Super::Reset();
    AABB bounds;
    if (Kelvo::GameObject* go = GetGameObjectPtr(); go && CalculateLocalAABB(*go, &bounds)) {
        // The bounds hold half sizes: an extent of (1, 2, 3) gives a size of (2, 4, 6).
        SetSize(bounds.GetExtent() * 2.0f);
        SetCenter(bounds.GetCenter());
    } else {
        SetSize(Vector3f(1, 1, 1));
        SetCenter(Vector3f(0, 0, 0));
    }
}

Vector3f BoxCollider::GetGlobalExtents() const {
    Transform* transform = GetTransformPtr();
    const Vector3f s = transform ? transform->GetWorldScaleLossy() : Vector3f(1, 1, 1);
    // The absolute value keeps a mirrored object valid: size 3 under scale -2 gives a half extent
    // of 3, not -3.
    return Vector3f(std::fabs(m_Size.x * s.x * 0.5f), std::fabs(m_Size.y * s.y * 0.5f), std::fabs(m_Size.z * s.z * 0.5f));
}

void BoxCollider::SetSize(const Vector3f& size) {
    SetDirty();
    m_Size = size;
    if (m_Shape)
        m_Shape->setDimensions(ToPx(GetGlobalExtents()));
}

void BoxCollider::SetCenter(const Vector3f& center) {
    SetDirty();
    m_Center = center;
    // The centre is no part of the box dimensions, so the pose is recomputed as if the Transform
    // had moved.
    if (m_Shape)
        TransformChanged(kPositionChanged | kRotationChanged);
}

void BoxCollider::Create() {
    // A repeated call replaces the shape, so the old one goes first.
    if (m_Shape)
        Cleanup();
    px::BoxShapeDesc desc;
    desc.dimensions = ToPx(GetGlobalExtents());
    FinalizeCreate(desc, false);
}

void BoxCollider::ScaleChanged() {
    if (m_Shape)
        m_Shape->setDimensions(ToPx(GetGlobalExtents()));
}

bool BoxCollider::GetRelativeToParentPositionAndRotation(Transform& transform, Transform& parent, Matrix4x4f& out) {
    return GetRelativeToParentPositionAndRotationUtility(transform, parent, m_Center, out);
}

void BoxCollider::FetchPoseFromTransform() { FetchPoseFromTransformUtility(m_Center); }

template <class TransferFunction> void BoxCollider::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Align();
    // Only this reader handles the earlier layout; the other transfers use m_Size directly. Stored
    // extents of 0.5 become a size of 1.
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>) {
        // The first layout stored half extents.
        if (!transfer.IsCurrentVersion()) {
            transfer.Transfer(m_Size, "m_Extents", kRecordedFlag800);
            m_Size = m_Size * 2.0f;
        } else {
            transfer.Transfer(m_Size, "m_Size", kRecordedFlag800);
        }
    } else {
        transfer.Transfer(m_Size, "m_Size", kRecordedFlag800);
    }
    transfer.Transfer(m_Center, "m_Center");
}
IMPLEMENT_OBJECT_SERIALIZE(BoxCollider)
