#pragma once
// The library's D6 joint almost field for field: per linear and angular axis a motion (locked,
// limited, free), soft limits, position and velocity drives toward targets, twist-and-swing or
// slerp drives, projection, and a frame given in the own body's space or in world space. Most
// settings change the live joint in place; the world-space switch builds it again.
#include "physics/Joint.h"

namespace Kelvo {

class ConfigurableJoint : public Joint {
    REGISTER_DERIVED_CLASS(ConfigurableJoint, Joint, 153)
    DECLARE_OBJECT_SERIALIZE()
public:
    static void InitializeClass() {}
    static void CleanupClass() {}

    ConfigurableJoint();
    ~ConfigurableJoint() override;
    void Reset() override;
    void CheckConsistency() override {}

    void SetAxis(const Vector3f& axis) override;
    void SetAnchor(const Vector3f& anchor) override;
    void CalculateGlobalHingeSpace(Vector3f& anchor, Vector3f& axis, Vector3f& normal) const override;
    void Create() override;
    virtual void SetSecondaryAxis(const Vector3f& axis);

    const Vector3f& GetSecondaryAxis() const { return m_SecondaryAxis; }
    int GetXMotion() const { return m_XMotion; }
    int GetYMotion() const { return m_YMotion; }
    int GetZMotion() const { return m_ZMotion; }
    int GetAngularXMotion() const { return m_AngularXMotion; }
    int GetAngularYMotion() const { return m_AngularYMotion; }
    int GetAngularZMotion() const { return m_AngularZMotion; }
    void SetXMotion(int motion);
    void SetYMotion(int motion);
    void SetZMotion(int motion);
    void SetAngularXMotion(int motion);
    void SetAngularYMotion(int motion);
    void SetAngularZMotion(int motion);

    SoftJointLimit GetLinearLimit() const { return m_LinearLimit; }
    SoftJointLimit GetLowAngularXLimit() const { return m_LowAngularXLimit; }
    SoftJointLimit GetHighAngularXLimit() const { return m_HighAngularXLimit; }
    SoftJointLimit GetAngularYLimit() const { return m_AngularYLimit; }
    SoftJointLimit GetAngularZLimit() const { return m_AngularZLimit; }
    void SetLinearLimit(const SoftJointLimit& limit);
    void SetLowAngularXLimit(const SoftJointLimit& limit);
    void SetHighAngularXLimit(const SoftJointLimit& limit);
    void SetAngularYLimit(const SoftJointLimit& limit);
    void SetAngularZLimit(const SoftJointLimit& limit);

    JointDrive GetXDrive() const { return m_XDrive; }
    JointDrive GetYDrive() const { return m_YDrive; }
    JointDrive GetZDrive() const { return m_ZDrive; }
    JointDrive GetAngularXDrive() const { return m_AngularXDrive; }
    JointDrive GetAngularYZDrive() const { return m_AngularYZDrive; }
    JointDrive GetSlerpDrive() const { return m_SlerpDrive; }
    void SetXDrive(const JointDrive& drive);
    void SetYDrive(const JointDrive& drive);
    void SetZDrive(const JointDrive& drive);
    void SetAngularXDrive(const JointDrive& drive);
    void SetAngularYZDrive(const JointDrive& drive);
    void SetSlerpDrive(const JointDrive& drive);

    int GetRotationDriveMode() const { return m_RotationDriveMode; }
    void SetRotationDriveMode(int mode);
    int GetProjectionMode() const { return m_ProjectionMode; }
    void SetProjectionMode(int mode);
    float GetProjectionDistance() const { return m_ProjectionDistance; }
    void SetProjectionDistance(float distance);
    float GetProjectionAngle() const { return m_ProjectionAngle; }
    void SetProjectionAngle(float angle);
    bool GetConfiguredInWorldSpace() const { return m_ConfiguredInWorldSpace; }
    void SetConfiguredInWorldSpace(bool worldSpace);

    // Stored and passed to a live joint; no change mark.
    const Vector3f& GetTargetPosition() const { return m_TargetPosition; }
    void SetTargetPosition(const Vector3f& position);
    const Quaternionf& GetTargetRotation() const { return m_TargetRotation; }
    void SetTargetRotation(const Quaternionf& rotation);
    const Vector3f& GetTargetVelocity() const { return m_TargetVelocity; }
    void SetTargetVelocity(const Vector3f& velocity);
    const Vector3f& GetTargetAngularVelocity() const { return m_TargetAngularVelocity; }
    void SetTargetAngularVelocity(const Vector3f& velocity);

private:
    void SetupD6Desc(px::D6JointDesc& desc) const;
    // The base's finishing of the descriptor, the actors exchanged in world-space configuration.
    bool FinalizeCreateD6(px::D6JointDesc& desc);
    // Changes a simulating joint in place; otherwise only marks.
    void ApplyKeepConfigurationSpace();
    // Releases the joint and, for an active component, builds it again.
    void ApplyRebuildConfigurationSpace();
    void UpdateLiveFrames(int parts);
    static void ExchangeFrames(px::JointDesc& desc, int parts);

    int m_XMotion, m_YMotion, m_ZMotion;
    int m_AngularXMotion, m_AngularYMotion, m_AngularZMotion;
    SoftJointLimit m_LinearLimit;
    SoftJointLimit m_LowAngularXLimit;
    SoftJointLimit m_HighAngularXLimit;
    SoftJointLimit m_AngularYLimit;
    SoftJointLimit m_AngularZLimit;
    JointDrive m_XDrive, m_YDrive, m_ZDrive;
    JointDrive m_AngularYZDrive;
    JointDrive m_AngularXDrive;
    JointDrive m_SlerpDrive;
    int m_ProjectionMode;
    float m_ProjectionDistance;
    float m_ProjectionAngle;
    int m_RotationDriveMode;
    bool m_ConfiguredInWorldSpace;
    Vector3f m_TargetPosition;
    Quaternionf m_TargetRotation;
    Vector3f m_TargetVelocity;
    Vector3f m_TargetAngularVelocity;
    Vector3f m_SecondaryAxis;
};

} // namespace Kelvo
