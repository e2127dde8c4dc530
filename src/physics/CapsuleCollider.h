#pragma once
// A capsule collider: radius, total height (caps included), axis direction (0 X, 1 Y, 2 Z) and
// centre in local units. The height follows the Y scale and the radius the larger of the X and
// Z scales, whatever the direction; the library capsule, along its local Y, is turned onto the
// direction.
#include "core/math/Vector2.h"
#include "physics/Collider.h"

class CapsuleCollider : public Collider {
    REGISTER_DERIVED_CLASS(CapsuleCollider, Collider, 136)
    DECLARE_OBJECT_SERIALIZE()
public:
    static void InitializeClass();
    static void CleanupClass() {}

    CapsuleCollider();
    ~CapsuleCollider() override;

    void Reset() override;
    void Create() override;
    void ScaleChanged() override;
    bool GetRelativeToParentPositionAndRotation(Transform& transform, Transform& parent, Matrix4x4f& out) override;
    // Poses the static actor, not the shape.
    void FetchPoseFromTransform() override;

    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius);
    float GetHeight() const { return m_Height; }
    void SetHeight(float height);
    int GetDirection() const { return m_Direction; }
    // Re-poses only; the component is not marked dirty.
    void SetDirection(int direction);
    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    // (radius, height between the cap centres) as the library sees them.
    Vector2f GetGlobalExtents() const;
    // The turn from the library capsule's Y axis onto the direction.
    Quaternionf GetDirectionRotation() const;

private:
    float m_Radius;
    float m_Height;
    int m_Direction;
    Vector3f m_Center;
};
