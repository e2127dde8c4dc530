#pragma once
// Keeps the distance of the two anchor points between a minimum and a maximum with a spring,
// over the library's distance joint. Both anchors start at the same world point.
#include "physics/Joint.h"

namespace Kelvo {

class SpringJoint : public Joint {
    REGISTER_DERIVED_CLASS(SpringJoint, Joint, 145)
    DECLARE_OBJECT_SERIALIZE()
public:
    SpringJoint();
    ~SpringJoint() override;
    void Reset() override;

    void SetAxis(const Vector3f& axis) override;
    void SetAnchor(const Vector3f& anchor) override;
    void Create() override;

    float GetSpring() const { return m_Spring; }
    float GetDamper() const { return m_Damper; }
    float GetMinDistance() const { return m_MinDistance; }
    float GetMaxDistance() const { return m_MaxDistance; }
    // Each reloads the live joint whatever its state.
    void SetSpring(float spring);
    void SetDamper(float damper);
    void SetMinDistance(float distance);
    void SetMaxDistance(float distance);

private:
    void SetOrderedDistances(px::DistanceJointDesc& desc) const;
    // The live joint's descriptor, changed by `change` and loaded back; nothing without one.
    template <class Change> void ReloadLive(Change change);

    float m_MinDistance;
    float m_MaxDistance;
    float m_Spring;
    float m_Damper;
};

} // namespace Kelvo
