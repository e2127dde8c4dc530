#pragma once
// The component that puts its game object under the simulation: it owns one dynamic actor of
// the physics library, which holds the body's mass, damping, flags and velocities. The manager
// writes the actor's pose to the Transform after each step; when other code moves the
// Transform, the actor follows.
#include "core/GameObject.h"
#include "core/LinkedList.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"

namespace px {
class Actor;
}
class Transform;

enum RigidbodyInterpolation { kNoInterpolation = 0, kInterpolate = 1, kExtrapolate = 2 };

class Rigidbody : public Kelvo::Component {
    REGISTER_DERIVED_CLASS(Rigidbody, Kelvo::Component, 54)
    DECLARE_OBJECT_SERIALIZE()
public:
    // A body's entry in the manager's list of smoothed bodies.
    struct InterpolationInfo {
        explicit InterpolationInfo(Rigidbody* b) : position(0, 0, 0), rotation(0, 0, 0, 1), body(b), disabled(0), node(this) {}
        Vector3f position;   // the pose before the last step
        Quaternionf rotation;
        Rigidbody* body;
        int disabled;        // set: not smoothed until the next fixed step
        ListNode<InterpolationInfo*> node;
    };

    static void InitializeClass();
    static void CleanupClass() {}

    Rigidbody();
    ~Rigidbody() override;

    void Reset() override;
    void AwakeFromLoad(bool awakeFromLoad) override;
    void Activate() override;
    void Deactivate(DeactivateOperation operation) override;
    void SupportedMessagesDidChange(int mask) override;

    // The actor in the active or the inactive scene, carrying the body state across.
    void Create(bool active);
    void Cleanup();
    void UpdateSortedBody();
    void UpdateInterpolationNode();
    void FetchPoseFromTransform();
    void TransformChanged(int mask);

    // ---- Mass ----
    float GetMass() const;
    void SetMass(float mass);
    void SetDensity(float density);
    Vector3f GetCenterOfMass() const;
    Vector3f GetWorldCenterOfMass() const;
    void SetCenterOfMass(const Vector3f& center);
    Vector3f GetInertiaTensor() const;
    void SetInertiaTensor(const Vector3f& inertia);
    Quaternionf GetInertiaTensorRotation() const;
    void SetInertiaTensorRotation(const Quaternionf& rotation);

    // ---- Damping, gravity, flags ----
    float GetDrag() const;
    void SetDrag(float drag);
    float GetAngularDrag() const;
    void SetAngularDrag(float drag);
    bool GetUseGravity() const;
    void SetUseGravity(bool use);
    bool GetIsKinematic() const;
    void SetIsKinematic(bool kinematic);
    bool GetFreezeRotation() const;
    void SetFreezeRotation(bool freeze);
    bool GetDetectCollisions() const;
    void SetDetectCollisions(bool detect);
    // Stored in the actor with the sense inverted (a clear flag reads true); the library keeps
    // the flag and applies nothing.
    bool GetUseConeFriction() const;
    void SetUseConeFriction(bool use);

    // ---- Velocities and limits ----
    Vector3f GetVelocity() const;
    void SetVelocity(const Vector3f& velocity);
    Vector3f GetAngularVelocity() const;
    void SetAngularVelocity(const Vector3f& velocity);
    Vector3f GetPointVelocity(const Vector3f& worldPoint) const;
    Vector3f GetRelativePointVelocity(const Vector3f& localPoint) const;
    float GetMaxAngularVelocity() const;
    void SetMaxAngularVelocity(float velocity);
    int GetSolverIterationCount() const;
    void SetSolverIterationCount(int count);
    float GetSleepVelocity() const;
    void SetSleepVelocity(float velocity);
    float GetSleepAngularVelocity() const;
    void SetSleepAngularVelocity(float velocity);

    int GetInterpolation() const { return m_Interpolate; }
    void SetInterpolation(int mode);

    // ---- Forces: nothing on a kinematic body; otherwise they wake it ----
    void AddForce(const Vector3f& force, int mode);
    void AddRelativeForce(const Vector3f& force, int mode);
    void AddTorque(const Vector3f& torque, int mode);
    void AddRelativeTorque(const Vector3f& torque, int mode);
    void AddForceAtPosition(const Vector3f& force, const Vector3f& position, int mode);
    void AddExplosionForce(float force, const Vector3f& position, float radius, float upwardsModifier, int mode);
    void ClosestPointOnBounds(const Vector3f& point, Vector3f& closest, float& sqrDistance) const;

    // ---- Pose ----
    Vector3f GetPosition() const;
    Quaternionf GetRotation() const;
    void SetPosition(const Vector3f& position);
    void SetRotation(const Quaternionf& rotation);
    void MovePosition(const Vector3f& position);
    void MoveRotation(const Quaternionf& rotation);

    bool IsSleeping() const;
    void Sleep();
    void WakeUp();

    px::Actor* GetActor() const { return m_Actor; }
    bool IsInActiveScene() const { return m_InActiveScene; }
    bool IsDrivenByTransform() const { return m_DrivenByTransform != 0; }
    bool IsReleasingActor() const { return m_ReleasingActor; }
    bool GetAutoMassProperties() const { return m_AutoMassProperties; }
    InterpolationInfo* GetInterpolationNode() const { return m_InterpolationNode; }

private:
    Transform* GetTransformPtr() const;
    // Whether the game object is active, without loading it while the component is read.
    bool IsActiveWithoutLoading() const;
    bool HasSolidShape() const;

    ListNode<Rigidbody*> m_SortedNode;
    px::Actor* m_Actor;
    bool m_InActiveScene;
    bool m_AutoMassProperties;
    bool m_ReleasingActor;
    UInt8 m_Interpolate;
    int m_DrivenByTransform;
    InterpolationInfo* m_InterpolationNode;
};

