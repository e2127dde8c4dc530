#pragma once
// Joints of the physics library: revolute, six-degree-of-freedom (D6) and distance joints
// between two actors, or between an actor and the world (a null actor). Each joint keeps the
// description it was made or last loaded from; saveToDesc gives it back. A joint whose force
// or torque passes its limits leaves the simulation, reads kJointBroken and is reported to the
// scene's notify object; so does (with no report) a joint one of whose actors is released,
// so its handle stays valid until releaseJoint. The two actors of a joint do not collide with
// each other.
#include "sdk/px/Physics.h"

namespace px {

constexpr float kMaxReal = 3.4028235e38f;

enum JointType { kJointRevolute = 0, kJointD6 = 1, kJointDistance = 2 };
enum JointState { kJointUnbound = 0, kJointSimulating = 1, kJointBroken = 2 };

// ---- Records shared by the descriptors ----

struct NxSpringDesc {
    float spring = 0.0f;
    float damper = 0.0f;
    float targetValue = 0.0f;
};

struct NxMotorDesc {
    float velTarget = 0.0f;
    float maxForce = 0.0f;
    int freeSpin = 0; // stored only: the motor also brakes
};

struct NxJointLimitDesc {
    float value = 0.0f;
    float restitution = 0.0f;
    float hardness = 1.0f; // stored only
};

struct NxJointLimitPairDesc {
    NxJointLimitDesc low;
    NxJointLimitDesc high;
};

struct NxJointLimitSoftDesc {
    float value = 0.0f;
    float restitution = 0.0f;
    float spring = 0.0f;
    float damping = 0.0f;
};

struct NxJointLimitSoftPairDesc {
    NxJointLimitSoftDesc low;
    NxJointLimitSoftDesc high;
};

enum D6JointDriveType { kD6DrivePosition = 1, kD6DriveVelocity = 2 };

struct NxJointDriveDesc {
    int driveType = 0; // kD6Drive* bits
    float spring = 0.0f;
    float damping = 0.0f;
    float forceLimit = kMaxReal;
};

// ---- Descriptors ----

struct JointDesc {
    JointType type;
    Actor* actor[2] = {nullptr, nullptr};
    // Per actor, in the actor's frame: the joint's origin, its primary axis and a normal to it.
    Vec3 localNormal[2] = {Vec3(1, 0, 0), Vec3(1, 0, 0)};
    Vec3 localAxis[2] = {Vec3(0, 0, 1), Vec3(0, 0, 1)};
    Vec3 localAnchor[2] = {Vec3(0, 0, 0), Vec3(0, 0, 0)};
    float maxForce = kMaxReal;  // kMaxReal: never breaks
    float maxTorque = kMaxReal;
    void* userData = nullptr;
    virtual ~JointDesc() {}

protected:
    explicit JointDesc(JointType t) : type(t) {}
    JointDesc(const JointDesc&) = default;
    JointDesc& operator=(const JointDesc&) = default;
};

enum RevoluteJointFlag { kRevoluteLimitEnabled = 1, kRevoluteMotorEnabled = 2, kRevoluteSpringEnabled = 4 };

// Turns about the axis; the angle is the first actor's rotation relative to the second's.
struct RevoluteJointDesc : JointDesc {
    NxJointLimitPairDesc limit;
    NxMotorDesc motor;
    NxSpringDesc spring;
    float projectionDistance = 1.0f; // stored only
    float projectionAngle = 0.0872f; // stored only
    u32 flags = 0;
    RevoluteJointDesc() : JointDesc(kJointRevolute) {}
};

enum D6Motion { kD6MotionLocked = 0, kD6MotionLimited = 1, kD6MotionFree = 2 };
enum D6JointFlag { kD6SlerpDrive = 1 };

// Three linear motions along axis, normal and axis x normal; twist about the axis, swing 1
// about the normal, swing 2 about the third direction.
struct D6JointDesc : JointDesc {
    int xMotion = kD6MotionFree, yMotion = kD6MotionFree, zMotion = kD6MotionFree;
    int swing1Motion = kD6MotionFree, swing2Motion = kD6MotionFree, twistMotion = kD6MotionFree;
    NxJointLimitSoftDesc linearLimit;
    NxJointLimitSoftDesc swing1Limit;
    NxJointLimitSoftDesc swing2Limit;
    NxJointLimitSoftPairDesc twistLimit;
    NxJointDriveDesc xDrive, yDrive, zDrive;
    NxJointDriveDesc swingDrive, twistDrive, slerpDrive;
    Vec3 drivePosition;
    Quat driveOrientation;
    Vec3 driveLinearVelocity;
    Vec3 driveAngularVelocity;
    int projectionMode = 0;          // stored only
    float projectionDistance = 0.1f; // stored only
    float projectionAngle = 0.0872f; // stored only
    float gearRatio = 1.0f;          // stored only
    u32 flags = 0;
    D6JointDesc() : JointDesc(kJointD6) {}
};

enum DistanceJointFlag { kDistanceMaxEnabled = 1, kDistanceMinEnabled = 2, kDistanceSpringEnabled = 4 };

// Keeps the distance of the two anchors within [minDistance, maxDistance]: softly by the spring
// when it is enabled, stiffly otherwise. Inside the range no force acts.
struct DistanceJointDesc : JointDesc {
    float maxDistance = 0.0f;
    float minDistance = 0.0f;
    NxSpringDesc spring;
    u32 flags = 0;
    DistanceJointDesc() : JointDesc(kJointDistance) {}
};

// ---- Joints ----

class RevoluteJoint;
class D6Joint;
class DistanceJoint;

class Joint {
public:
    void* userData = nullptr;
    virtual ~Joint() {}
    virtual JointType getType() const = 0;
    virtual Scene& getScene() const = 0;
    virtual JointState getState() const = 0;
    // The actors; null for the world (and for an actor released since).
    virtual void getActors(Actor** actor0, Actor** actor1) const = 0;
    // kMaxReal: never breaks.
    virtual void setBreakable(float maxForce, float maxTorque) = 0;
    virtual void getBreakable(float& maxForce, float& maxTorque) const = 0;
    // A descriptor of another type is left alone (reported).
    virtual void saveToDesc(JointDesc& desc) const = 0;
    // Same type only; a broken joint only keeps the values. Changed actors or frames rebuild
    // the joint under the same handle; a descriptor that is not valid is refused (reported).
    virtual void loadFromDesc(const JointDesc& desc) = 0;
    virtual RevoluteJoint* isRevoluteJoint() { return nullptr; }
    virtual D6Joint* isD6Joint() { return nullptr; }
    virtual DistanceJoint* isDistanceJoint() { return nullptr; }
};

class RevoluteJoint : public Joint {
public:
    virtual void setLimits(const NxJointLimitPairDesc& pair) = 0;
    virtual bool getLimits(NxJointLimitPairDesc& pair) const = 0;
    virtual void setMotor(const NxMotorDesc& motor) = 0;
    virtual bool getMotor(NxMotorDesc& motor) const = 0;
    virtual void setSpring(const NxSpringDesc& spring) = 0;
    virtual bool getSpring(NxSpringDesc& spring) const = 0;
    virtual void setFlags(u32 flags) = 0;
    virtual u32 getFlags() const = 0;
    // Radians and radians per second; 0 for a joint that does not simulate.
    virtual float getAngle() const = 0;
    virtual float getVelocity() const = 0;
};

class D6Joint : public Joint {
public:
    virtual void setDrivePosition(const Vec3& position) = 0;
    virtual void setDriveOrientation(const Quat& orientation) = 0;
    virtual void setDriveLinearVelocity(const Vec3& velocity) = 0;
    virtual void setDriveAngularVelocity(const Vec3& velocity) = 0;
};

class DistanceJoint : public Joint {};

} // namespace px
