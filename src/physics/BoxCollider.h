#pragma once
// A box collider: size and centre in the game object's local units, scaled by the absolute
// world scale into the library box's half extents (no minimum).
#include "physics/Collider.h"

class BoxCollider : public Collider {
    REGISTER_DERIVED_CLASS(BoxCollider, Collider, 65)
    DECLARE_OBJECT_SERIALIZE()
public:
    static void InitializeClass();
    static void CleanupClass() {}

    BoxCollider();
    ~BoxCollider() override;

    // From the game object's local bounds, or size 1 at the origin without them.
    void Reset() override;
    void Create() override;
    void ScaleChanged() override;
    bool GetRelativeToParentPositionAndRotation(Transform& transform, Transform& parent, Matrix4x4f& out) override;
    void FetchPoseFromTransform() override;

    const Vector3f& GetSize() const { return m_Size; }
    void SetSize(const Vector3f& size);
    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    // Half extents as the library sees them.
    Vector3f GetGlobalExtents() const;

private:
    Vector3f m_Center;
    Vector3f m_Size;
};
