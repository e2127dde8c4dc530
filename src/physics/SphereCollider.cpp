/*
 * Keeps a sphere's radius and centre in local units and carries them to the library shape whenever
 * one exists. Creation, a new radius and a scale change all take the size from GetScaledRadius, so
 * the shape follows the Transform's scale while the stored radius stays local. The centre travels
 * as part of the pose instead. Transfer may raise m_RadiusInWorldUnits, which AwakeFromLoad then
 * consumes, so reading has to come before awaking.
 */
#include "physics/SphereCollider.h"

#include "core/GameObjectUtility.h"
#include "core/MessageIdentifier.h"
#include "core/Transform.h"
#include "physics/PhysicsConversions.h"
#include "serialize/TransferVisitors.h"

#include <sdk/px/Physics.h>

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS_HAS_INIT(SphereCollider, &SphereCollider::InitializeClass, &SphereCollider::CleanupClass)

void SphereCollider::InitializeClass() {
    Kelvo::GameObject::RegisterMessageHandler(GetClassIDStatic(), kTransformChanged, &ColliderTransformChangedHandler,
                                              "int");
}

SphereCollider::SphereCollider() : m_Radius(0.5f), m_Center(0, 0, 0), m_RadiusInWorldUnits(false) {}
SphereCollider::~SphereCollider() {}

void SphereCollider::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    if (!m_RadiusInWorldUnits)
        return;
    const float radius = m_Radius;
    // With a radius of 1, GetScaledRadius answers the bare scale factor. A stored world radius of
    // 3 under a scale of (1, 2, 1) gives k = 2 and a local radius of 1.5.
    m_Radius = 1.0f;
    const float k = GetScaledRadius();
    // A nearly vanished scale cannot be divided out: the radius then stays 1.
    if (k > 0.001f)
        SetRadius(radius / k);
    // Cleared even when nothing was divided, so a second awake cannot convert the radius again.
    m_RadiusInWorldUnits = false;
}

void SphereCollider::Reset() {
    Super::Reset();
    AABB bounds;
    if (Kelvo::GameObject* go = GetGameObjectPtr(); go && CalculateLocalAABB(*go, &bounds)) {
        const Vector3f& e = bounds.GetExtent();
        // The longest axis decides: extents of (1, 3, 2) give a radius of 3.
        SetRadius(std::max(std::max(e.x, e.y), e.z));
        SetCenter(bounds.GetCenter());
    } else {
        SetRadius(0.5f);
        SetCenter(Vector3f(0, 0, 0));
    }
}

float SphereCollider::GetScaledRadius() const {
    Transform* transform = GetTransformPtr();
    const Vector3f s = transform ? transform->GetWorldScaleLossy() : Vector3f(1, 1, 1);
    // Absolute values let a mirrored scale count by its size: (-3, 1, 2) with a radius of 0.5
    // gives 1.5.
    const float scale = std::max(std::max(std::fabs(s.x), std::fabs(s.y)), std::fabs(s.z));
    return std::max(std::fabs(m_Radius * scale), kMinSize);
}

void SphereCollider::SetRadius(float radius) {
    SetDirty();
    m_Radius = radius;
    if (m_Shape)
        m_Shape->setRadius(GetScaledRadius());
}

void SphereCollider::SetCenter(const Vector3f& center) {
    SetDirty();
    m_Center = center;
    // m_Center is stored first because the pose methods below read it.
    if (m_Shape)
        TransformChanged(kPositionChanged | kRotationChanged);
}

void SphereCollider::Create() {
    if (m_Shape)
        Cleanup();
    px::SphereShapeDesc desc;
    desc.radius = GetScaledRadius();
    FinalizeCreate(desc, false);
}

void SphereCollider::ScaleChanged() {
    if (m_Shape)
        m_Shape->setRadius(GetScaledRadius());
}

bool SphereCollider::GetRelativeToParentPositionAndRotation(Transform& transform, Transform& parent, Matrix4x4f& out) {
    return GetRelativeToParentPositionAndRotationUtility(transform, parent, m_Center, out);
}

void SphereCollider::FetchPoseFromTransform() { FetchPoseFromTransformUtility(m_Center); }

template <class TransferFunction> void SphereCollider::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Align();
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>) {
        // The first layout stored the radius in world units.
        if (!transfer.IsCurrentVersion() && transfer.IsOldVersion(1))
            m_RadiusInWorldUnits = true;
    } else if constexpr (std::is_same_v<TransferFunction, StreamedBinaryRead<false>> ||
                         std::is_same_v<TransferFunction, ProxyTransfer>) {
        // These readers do no version check, so a flag left from an earlier read is dropped.
        m_RadiusInWorldUnits = false;
    }
    transfer.Transfer(m_Radius, "m_Radius", kRecordedFlag800);
    transfer.Transfer(m_Center, "m_Center");
}
IMPLEMENT_OBJECT_SERIALIZE(SphereCollider)
