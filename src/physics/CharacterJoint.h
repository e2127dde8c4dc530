#pragma once
// A ball-and-socket joint for limbs over the library's D6 joint: the linear motions locked, the
// twist about the axis limited between a low and a high angle, the swing away from it by two
// swing angles, all soft limits; a rotation drive toward a target rotation. The frame is the
// axis and the swing axis.
#include "physics/Joint.h"

namespace Kelvo {

class CharacterJoint : public Joint {
    REGISTER_DERIVED_CLASS(CharacterJoint, Joint, 144)
    DECLARE_OBJECT_SERIALIZE()
public:
    CharacterJoint();
    ~CharacterJoint() override;
    void Reset() override;
    // Twist limits within [-180, 180], swing limits within [0, 180].
    void CheckConsistency() override;

    void SetAxis(const Vector3f& axis) override;
    void SetAnchor(const Vector3f& anchor) override;
    void CalculateGlobalHingeSpace(Vector3f& anchor, Vector3f& axis, Vector3f& normal) const override;
    void Create() override;
    virtual void SetSwingAxis(const Vector3f& axis);

    const Vector3f& GetSwingAxis() const { return m_SwingAxis; }
    SoftJointLimit GetLowTwistLimit() const { return m_LowTwistLimit; }
    SoftJointLimit GetHighTwistLimit() const { return m_HighTwistLimit; }
    SoftJointLimit GetSwing1Limit() const { return m_Swing1Limit; }
    SoftJointLimit GetSwing2Limit() const { return m_Swing2Limit; }
    void SetLowTwistLimit(const SoftJointLimit& limit);
    void SetHighTwistLimit(const SoftJointLimit& limit);
    void SetSwing1Limit(const SoftJointLimit& limit);
    void SetSwing2Limit(const SoftJointLimit& limit);

    Quaternionf GetTargetRotation() const { return m_TargetRotation; }
    // Stored normalised (also without a library joint; the next Create replaces it with the
    // pose at creation), and passed to the live joint in the joint's space.
    void SetTargetRotation(const Quaternionf& rotation);
    Vector3f GetTargetAngularVelocity() const { return m_TargetAngularVelocity; }
    void SetTargetAngularVelocity(const Vector3f& velocity);
    JointDrive GetRotationDrive() const { return m_RotationDrive; }
    void SetRotationDrive(const JointDrive& drive);

    // The rotation from world space into the joint's space, cached by the frame computation.
    Quaternionf GetConfigurationRotation() const { return m_ConfigurationRotation; }

private:
    void UpdateTargetRotation();
    int DriveType() const { return m_UseRotationDrive ? px::kD6DrivePosition : 0; }
    // Sets the swing 1, swing 2 and twist motions of a read-back descriptor to limited again.
    static void FixupNovodexLimitBug(px::D6JointDesc& desc);
    // The live joint's descriptor, with the limited motions set again, changed by `change` and
    // loaded back; nothing without a live joint.
    template <class Change> void ReloadLive(Change change);
    void SetTwistLimits(px::D6JointDesc& desc) const;
    void SetDrives(px::D6JointDesc& desc) const;

    bool m_UseRotationDrive;
    Quaternionf m_TargetRotation;
    Vector3f m_TargetAngularVelocity;
    mutable Quaternionf m_ConfigurationRotation;
    Vector3f m_SwingAxis;
    JointDrive m_RotationDrive;
    SoftJointLimit m_LowTwistLimit;
    SoftJointLimit m_HighTwistLimit;
    SoftJointLimit m_Swing1Limit;
    SoftJointLimit m_Swing2Limit;
};

} // namespace Kelvo
