#pragma once
// A sphere collider: radius and centre in local units; the library radius is the radius times
// the largest absolute world-scale component, at least kMinSize.
#include "physics/Collider.h"

class SphereCollider : public Collider {
    REGISTER_DERIVED_CLASS(SphereCollider, Collider, 135)
    DECLARE_OBJECT_SERIALIZE()
public:
    static void InitializeClass();
    static void CleanupClass() {}

    SphereCollider();
    ~SphereCollider() override;

    // Files of the first layout hold the radius in world units; it is made local here.
    void AwakeFromLoad(bool awakeFromLoad) override;
    void Reset() override;
    void Create() override;
    void ScaleChanged() override;
    bool GetRelativeToParentPositionAndRotation(Transform& transform, Transform& parent, Matrix4x4f& out) override;
    void FetchPoseFromTransform() override;

    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius);
    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    float GetScaledRadius() const;

private:
    float m_Radius;
    Vector3f m_Center;
    bool m_RadiusInWorldUnits; // read from a first-layout file, not converted yet
};
