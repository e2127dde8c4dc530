#pragma once
// A short ray down the game object's local -Y as a collider: a library capsule of almost no
// radius, swept, whose segment runs from the centre down by the length. Only the Y scale counts
// for the length. Stored right after the trigger flag with no alignment between.
#include "physics/Collider.h"

class RaycastCollider : public Collider {
    REGISTER_DERIVED_CLASS(RaycastCollider, Collider, 140)
    DECLARE_OBJECT_SERIALIZE()
public:
    static void InitializeClass();
    static void CleanupClass() {}

    RaycastCollider();
    ~RaycastCollider() override;

    void Reset() override;
    void Create() override;
    void ScaleChanged() override;
    bool GetRelativeToParentPositionAndRotation(Transform& transform, Transform& parent, Matrix4x4f& out) override;
    // Poses the static actor, not the shape.
    void FetchPoseFromTransform() override;

    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    float GetLength() const { return m_Length; }
    // Stored unchanged; only the library height is clamped.
    void SetLength(float length);
    // The scaled length the library capsule gets.
    float GetGlobalLength() const;
    // The world pose of the library capsule: the middle of the segment, its Y axis turned down.
    Matrix4x4f CalculateTransform() const;

private:
    void CalculatePose(Vector3f& position, Quaternionf& rotation) const;

    Vector3f m_Center;
    float m_Length;
};
