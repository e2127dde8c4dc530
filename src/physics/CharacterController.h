#pragma once
// A character moved as an upright capsule with a slope limit and a step offset, over the
// physics library's capsule controller. Scripts move it with Move (a displacement) or
// SimpleMove (a horizontal speed with gravity); every shape a move touches sends
// "OnControllerColliderHit" to the game object. Once a frame the player loop lets the library
// update all controllers and copies their positions to their Transforms. The controller's
// actor belongs to the controller manager, not to the collider base.
#include "core/math/Vector2.h"
#include "physics/Collider.h"

#include <vector>

namespace px {
class Controller;
class ControllerManager;
} // namespace px

class CharacterController;

// One touch of a move, as the hit message's managed object is filled from it.
struct ControllerHitData {
    CharacterController* controller = nullptr;
    Collider* collider = nullptr;
    Vector3f point;
    Vector3f normal;
    Vector3f moveDirection;
    float moveLength = 0.0f;
};

// Installed by the bindings: the managed hit object of one touch (null without a script
// runtime), and whether a script set its push request.
using ControllerHitToMonoFunc = void* (*)(const ControllerHitData& hit);
using ControllerHitPushRequestFunc = bool (*)(void* managedHit);
extern ControllerHitToMonoFunc gControllerHitToMono;
extern ControllerHitPushRequestFunc gControllerHitPushRequest;

// The library manager of every controller.
px::ControllerManager& GetControllerManager();

class CharacterController : public Collider {
    REGISTER_DERIVED_CLASS(CharacterController, Collider, 143)
    DECLARE_OBJECT_SERIALIZE()
public:
    static void InitializeClass();
    static void CleanupClass() {}
    // Once a frame: each controller's filtered position into its Transform, with notification.
    static void UpdateControllers();

    CharacterController();
    ~CharacterController() override;

    void Reset() override;
    void Create() override;
    void ScaleChanged() override;
    // Releases the controller; the actor is the manager's.
    void Cleanup() override;
    // The handler of the transform notice: a scale change resizes, a position change teleports
    // and ends a fall.
    void ControllerTransformChanged(int mask);

    // The collision flags of the move (4: below, 1: sides, 2: above); 0 without a controller.
    int Move(const Vector3f& motion);
    // A horizontal speed with gravity; whether the move ended on ground.
    bool SimpleMove(const Vector3f& speed);
    bool IsGrounded() const { return (m_CollisionFlags & 4) != 0; }
    const Vector3f& GetVelocity() const { return m_Velocity; }
    unsigned int GetCollisionFlags() const { return m_CollisionFlags; }

    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius);
    float GetHeight() const { return m_Height; }
    void SetHeight(float height);
    float GetSlopeLimit() const { return m_SlopeLimit; }
    // Makes the controller again: the library takes the slope only when it makes one.
    void SetSlopeLimit(float degrees);
    float GetStepOffset() const { return m_StepOffset; }
    void SetStepOffset(float offset);
    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    bool GetDetectCollisions() const { return m_DetectCollisions; }
    void SetDetectCollisions(bool detect);
    float GetSkinWidth() const { return m_SkinWidth; }
    float GetMinMoveDistance() const { return m_MinMoveDistance; }
    float GetFallSpeed() const { return m_FallSpeed; }

    // The capsule centre in the world: the centre is scaled, not rotated.
    Vector3f GetWorldCenterPosition() const;
    // (radius, height between the cap centres) as the library gets them.
    Vector2f GetGlobalExtents() const;
    px::Controller* GetController() const { return m_Controller; }

private:
    void Unlink();

    px::Controller* m_Controller;
    float m_MinMoveDistance;
    float m_SkinWidth;
    float m_SlopeLimit;
    float m_StepOffset;
    float m_Height;
    float m_Radius;
    Vector3f m_Center;
    bool m_DetectCollisions;
    float m_FallSpeed;
    Vector3f m_Velocity;
    Vector3f m_GroundedVelocity;
    unsigned int m_CollisionFlags;

    static std::vector<CharacterController*> s_Controllers;
};
