#pragma once
// The base of the joint components: a joint ties the Rigidbody of its own game object to the
// connected body, or to the world without one, through one library joint. The base keeps the
// connected body, anchor, axis and break values, computes the joint frame and the two local
// frames, finishes every library descriptor and decides between reloading the live joint and
// making a new one. The value records the joints and their bindings share live here too.
#include "core/GameObject.h"
#include "core/PPtr.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"
#include "physics/JointSpring.h"
#include "physics/PhysicsConversions.h"
#include "physics/Rigidbody.h"

#include <sdk/px/Joints.h>


// A motor toward a target speed (degrees per second) with a maximum force.
struct JointMotor {
    float targetVelocity = 0.0f;
    float force = 0.0f;
    int freeSpin = 0;

    static const char* GetTypeString() { return "JointMotor"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) {
        transfer.Transfer(targetVelocity, "targetVelocity");
        transfer.Transfer(force, "force");
        transfer.Transfer(freeSpin, "freeSpin");
    }
};
static_assert(sizeof(JointMotor) == 12, "JointMotor is two floats and an int");

// Low and high angle limits (degrees) with their bounces; the hardness values are never stored.
// Kept in memory as low limit, then high limit, but stored as min, max, minBounce, maxBounce.
struct JointLimits {
    float min = 0.0f;
    float minBounce = 0.0f;
    float minHardness = 0.0f;
    float max = 0.0f;
    float maxBounce = 0.0f;
    float maxHardness = 0.0f;

    static const char* GetTypeString() { return "JointLimits"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) {
        transfer.Transfer(min, "min");
        transfer.Transfer(max, "max");
        transfer.Transfer(minBounce, "minBounce");
        transfer.Transfer(maxBounce, "maxBounce");
    }
};
static_assert(sizeof(JointLimits) == 24, "JointLimits is six floats");

struct SoftJointLimit {
    float limit = 0.0f;
    float bouncyness = 0.0f;
    float spring = 0.0f;
    float damper = 0.0f;

    static const char* GetTypeString() { return "SoftJointLimit"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) {
        transfer.Transfer(limit, "limit");
        transfer.Transfer(bouncyness, "bouncyness");
        transfer.Transfer(spring, "spring");
        transfer.Transfer(damper, "damper");
    }
};
static_assert(sizeof(SoftJointLimit) == 16, "SoftJointLimit is four floats");

// mode: the library's drive bits, 1 position, 2 velocity.
struct JointDrive {
    int mode = 0;
    float positionSpring = 0.0f;
    float positionDamper = 0.0f;
    float maximumForce = 0.0f;

    static const char* GetTypeString() { return "JointDrive"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer) {
        transfer.Transfer(mode, "mode");
        transfer.Transfer(positionSpring, "positionSpring");
        transfer.Transfer(positionDamper, "positionDamper");
        transfer.Transfer(maximumForce, "maximumForce");
    }
};
static_assert(sizeof(JointDrive) == 16, "JointDrive is an int and three floats");

// Degrees to radians as pi * (2 * (d / 360)), and back as 360 * (r * 0.5 / pi), in float.
float JointDegreesToRadians(float degrees);
float JointRadiansToDegrees(float radians);
// +infinity becomes the largest finite float; everything else passes unchanged.
float ToNovodexInfinity(float value);
px::NxSpringDesc ConvertSpring(const JointSpring& spring);
px::NxMotorDesc ConvertMotor(const JointMotor& motor);
// Low and high exchanged whole when the low value is the greater.
px::NxJointLimitPairDesc ConvertLimits(const JointLimits& limits);
px::NxJointLimitSoftDesc ConvertSoftLimit(const SoftJointLimit& limit);
px::NxJointLimitSoftDesc ConvertSoftLimitLinear(const SoftJointLimit& limit);
px::NxJointDriveDesc ConvertDrive(const JointDrive& drive, int driveType);

namespace Kelvo {

class Joint : public Component {
    REGISTER_DERIVED_ABSTRACT_CLASS(Joint, Component, 57)
public:
    Joint();
    ~Joint() override;

    void AwakeFromLoad(bool awakeFromLoad) override;
    void Reset() override;
    void Activate() override;
    void Deactivate(DeactivateOperation operation) override;

    virtual void SetAxis(const Vector3f& axis) = 0;
    virtual void SetAnchor(const Vector3f& anchor) = 0;
    // The joint frame in world space: anchor, axis and a normal to it.
    virtual void CalculateGlobalHingeSpace(Vector3f& anchor, Vector3f& axis, Vector3f& normal) const;
    virtual void Create() = 0;

    float GetBreakForce() const { return m_BreakForce; }
    void SetBreakForce(float force);
    float GetBreakTorque() const { return m_BreakTorque; }
    void SetBreakTorque(float torque);
    PPtr<Rigidbody> GetConnectedBody() const { return m_ConnectedBody; }
    void SetConnectedBody(PPtr<Rigidbody> body);
    const Vector3f& GetAxis() const { return m_Axis; }
    const Vector3f& GetAnchor() const { return m_Anchor; }

    // Releases the library joint.
    void Cleanup();

    px::Joint* GetLibraryJoint() const { return m_Joint; }
    // The library releases a broken joint itself; the report clears the handle first.
    void SetLibraryJoint(px::Joint* joint) { m_Joint = joint; }

protected:
    enum { kSetupAxes = 1, kSetupAnchors = 2, kSetupAll = 3 };
    // The local frames of the descriptor's two actors (parts: kSetupAxes, kSetupAnchors).
    void SetupAxes(px::JointDesc& desc, int parts) const;
    // Break values, user data and actors; Cleanup when the actors change; fresh frames for a
    // new joint. False when the game object has no Rigidbody: no library joint then.
    bool FinalizeCreateImpl(px::JointDesc& desc, bool swapActors = false);
    // Reloads the live joint or makes a new one in the active scene.
    void LoadOrCreate(const px::JointDesc& desc);
    // The descriptor from the live joint when it simulates; otherwise left as it is.
    bool FillFromSimulatingJoint(px::JointDesc& desc) const;
    // The connected body, when it resolves and is active: it takes the second actor slot and
    // its Transform holds the second frame; otherwise the world does.
    Rigidbody* ConnectedBodyInSlot() const;
    // SetAxis and SetAnchor on a live joint of an active component: its frames computed again.
    template <class Desc> void UpdateLiveFrames(int parts) {
        if (!IsActive() || !m_Joint)
            return;
        Desc desc;
        m_Joint->saveToDesc(desc);
        SetupAxes(desc, parts);
        m_Joint->loadFromDesc(desc);
    }

    template <class TransferFunction> void JointTransferPre(TransferFunction& transfer) {
        JointTransferPreNoAxis(transfer);
        transfer.Transfer(m_Axis, "m_Axis");
    }
    template <class TransferFunction> void JointTransferPreNoAxis(TransferFunction& transfer) {
        Super::Transfer(transfer);
        transfer.Transfer(m_ConnectedBody, "m_ConnectedBody");
        transfer.Transfer(m_Anchor, "m_Anchor");
    }
    template <class TransferFunction> void JointTransferBreakValues(TransferFunction& transfer) {
        transfer.Transfer(m_BreakForce, "m_BreakForce");
        transfer.Transfer(m_BreakTorque, "m_BreakTorque");
    }

    px::Joint* m_Joint;
    Vector3f m_Anchor;
    Vector3f m_Axis;
    bool m_DidSetupAxes;
    float m_BreakForce;
    float m_BreakTorque;
    PPtr<Rigidbody> m_ConnectedBody;
};

} // namespace Kelvo
