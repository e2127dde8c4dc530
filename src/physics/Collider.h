#pragma once
// The base of every collision shape component. A collider turns its game object into one shape
// of the physics library: on the actor of the nearest active Rigidbody (its own or an
// ancestor's), posed relative to it, or else on a static actor of its own. The base owns the
// shape, the material reference and the trigger flag; each class builds its description and
// keeps the shape's size and pose.
#include "core/GameObject.h"
#include "core/PPtr.h"
#include "core/math/AABB.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"

namespace px {
class Shape;
struct ShapeDesc;
} // namespace px
class Matrix4x4f;
class PhysicMaterial;
class Ray;
class Rigidbody;
class Transform;
struct RaycastHit;

// The smallest radius or height handed to the library (boxes have no minimum).
constexpr float kMinSize = 0.00001f;

class Collider : public Kelvo::Component {
    REGISTER_DERIVED_ABSTRACT_CLASS(Collider, Kelvo::Component, 56)
    DECLARE_OBJECT_SERIALIZE()
public:
    static void InitializeClass();
    static void CleanupClass() {}

    Collider();
    ~Collider() override;

    void AwakeFromLoad(bool awakeFromLoad) override;
    void SupportedMessagesDidChange(int mask) override;
    void Activate() override;
    void Deactivate(DeactivateOperation operation) override;

    // Builds the shape (after releasing one there is).
    virtual void Create() = 0;
    // The world scale changed: the shape's size follows.
    virtual void ScaleChanged() = 0;
    // Releases the shape: from the body's actor (its mass stays as it was), or the whole
    // static actor.
    virtual void Cleanup();
    // The shape's pose relative to a body's Transform; false (logged) when it is not finite.
    virtual bool GetRelativeToParentPositionAndRotation(Transform& transform, Transform& parent, Matrix4x4f& out);
    // Places a static shape at the Transform's pose.
    virtual void FetchPoseFromTransform();

    // The handler of the transform notice: re-pose, and resize on a scale change (bit 8).
    void TransformChanged(int mask);

    // A body's actor is about to go with its shapes, and has gone.
    void WillDestroyRigidbodyActor(Rigidbody& body);
    void DidDestroyRigidbodyActor(Rigidbody& body);
    Rigidbody* FindNewAttachedRigidbody() const;
    // The body the shape lives on; null without a shape or on a static actor.
    Rigidbody* GetRigidbody() const;

    void SetupLayer();
    PPtr<PhysicMaterial> GetMaterial() const { return m_Material; }
    void SetMaterial(PPtr<PhysicMaterial> material);
    // The library index of the material; 0 (the default) for a null or unresolvable one.
    int GetMaterialIndex() const;
    bool GetIsTrigger() const { return m_IsTrigger; }
    void SetIsTrigger(bool trigger);

    // World bounds of the shape; without one, zero extents at the Transform's position.
    AABB GetBounds() const;
    void ClosestPointOnBounds(const Vector3f& point, Vector3f& closest, float& sqrDistance) const;
    // This shape alone; an infinite distance is the largest float.
    bool Raycast(const Ray& ray, float distance, RaycastHit& hit) const;

    px::Shape* GetShape() const { return m_Shape; }

protected:
    // The common end of every Create: trigger flags, user data, material, group, then the
    // shape on the body or on a static actor.
    void FinalizeCreate(px::ShapeDesc& desc, bool keepMaterialIndex);
    // Both pose helpers at the Transform's point of the centre.
    bool GetRelativeToParentPositionAndRotationUtility(Transform& transform, Transform& parent,
                                                       const Vector3f& center, Matrix4x4f& out);
    void FetchPoseFromTransformUtility(const Vector3f& center);
    // parent's world-to-local (without scale) times the pose (p, q); false when not finite.
    static bool RelativePose(Transform& parent, const Vector3f& p, const Quaternionf& q, Matrix4x4f& out);
    Transform* GetTransformPtr() const;

    PPtr<PhysicMaterial> m_Material;
    px::Shape* m_Shape;
    bool m_IsTrigger;
};

// The transform notice of a collider class; each class registers it for itself.
void ColliderTransformChangedHandler(void* receiver, int messageID, MessageData& data);
