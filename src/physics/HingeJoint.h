#pragma once
// Turns two bodies, or a body and the world, about one axis through the anchor, with an
// optional spring toward a target angle, motor toward a target speed and angle limits, each
// switched on by its own flag. Degrees here, radians in the library.
#include "physics/Joint.h"

namespace Kelvo {

class HingeJoint : public Joint {
    REGISTER_DERIVED_CLASS(HingeJoint, Joint, 59)
    DECLARE_OBJECT_SERIALIZE()
public:
    HingeJoint();
    ~HingeJoint() override;

    void SetAxis(const Vector3f& axis) override;
    void SetAnchor(const Vector3f& anchor) override;
    void Create() override;

    bool GetUseLimits() const { return m_UseLimits; }
    bool GetUseMotor() const { return m_UseMotor; }
    bool GetUseSpring() const { return m_UseSpring; }
    // Each changes its own bit of the live joint's flags.
    void SetUseLimits(bool use);
    void SetUseMotor(bool use);
    void SetUseSpring(bool use);
    JointMotor GetMotor() const { return m_Motor; }
    JointSpring GetSpring() const { return m_Spring; }
    JointLimits GetLimits() const { return m_Limits; }
    void SetMotor(const JointMotor& motor);
    void SetSpring(const JointSpring& spring);
    void SetLimits(const JointLimits& limits);
    // Degrees and degrees per second; 0 without a library joint.
    float GetAngle() const;
    float GetVelocity() const;

private:
    void SetFlag(px::u32 bit, bool on);

    JointLimits m_Limits;
    JointSpring m_Spring;
    JointMotor m_Motor;
    bool m_UseLimits;
    bool m_UseMotor;
    bool m_UseSpring;
};

} // namespace Kelvo
