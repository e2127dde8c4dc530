#pragma once
// Character controllers: upright capsules moved by displacements, sliding along what they
// touch, over the library's own sweep of the capsule through the scene.
//
// A controller's actor is a kinematic body in its scene holding one capsule shape (radius,
// height between the cap centres, along world Y; user data null), so bodies collide with it
// and triggers report it. Its position is the capsule's centre, in double precision.
//
// move (displacement):
// 1. When the displacement is shorter than the minimum distance, nothing moves and the flags
//    are 0.
// 2. Recovery: where the capsule (radius + skin width) starts inside shapes it is pushed out
//    along the contact normals, over a few passes, the deepest first. Pushed back against its
//    last push, it is pinched between two surfaces it does not fit between (grown under a
//    ceiling, pressed by one): it stays out of the one below, its top in the one above.
// 3. Up: the capsule rises by the upward part of the displacement plus the step offset (only
//    when the displacement has a horizontal part), as far as it is free. What it rises of the
//    upward part is the move's own; the rest is the step offset's lift.
// 4. Sides: the horizontal part is swept over up to four passes; at each hit the capsule stops
//    short of it and the rest of the motion slides along the surface (its horizontal normal
//    taken away). A surface whose normal's y is below the slope limit counts as a wall.
//    Where the lifted capsule hits a wall and the same move without the step offset gets
//    farther along the displacement (under a lintel or a table's edge lower than the lift
//    reaches), that move is taken.
// 5. Down: the capsule sinks by what it rose but the move's own upward part (the lift, and
//    what a walkable surface raised it by on the way) plus the downward part of the
//    displacement, so an upward or slanted move ends higher by its upward part, as far as
//    something above let it rise. When it lands on a surface steeper than the slope limit, or
//    on something higher than the step offset above where it started (and rose), the move is
//    made again without the step offset, so that steep slopes are not climbed step by step.
// The swept capsule is inflated by the skin width, so the real capsule stays that far off
// surfaces. Sweeps take the shapes whose group bit is set in the active groups (all 32 for
// the engine) and that the group collision table lets collide with the controller's shape;
// trigger shapes, the own actor and, without interaction flag 2, other controllers are passed
// through. Other controllers' capsules block with the flag and call onControllerHit.
//
// Flags: 1 sides (a hit while sliding), 2 above (a hit within the displacement's upward part:
// the capsule stops a skin width short of it), 4 below (a hit on the way down, grounded).
//
// Each touched shape calls onShapeHit once per move (its first contact), with the world point,
// the world normal, the move's direction and length. Action 1 (push) on a dynamic body: the
// body gets, at the contact point, a velocity change towards the move's direction of the
// move's length over 0.02 s (the speed the controller had over one physics step), less the
// speed the body already has that way.
//
// A controller released during its own move (from a hit report) goes when the move returns.
// updateControllers sets each filtered position to the position (no smoothing).
#include "sdk/px/Physics.h"

namespace px {

class Controller;

struct ExtendedVec3 {
    double x = 0.0, y = 0.0, z = 0.0;
    ExtendedVec3() = default;
    ExtendedVec3(double ax, double ay, double az) : x(ax), y(ay), z(az) {}
};

enum ControllerFlag { kControllerSides = 1, kControllerUp = 2, kControllerDown = 4 };
enum ControllerAction { kActionNone = 0, kActionPush = 1 };
enum ControllerInteraction { kInteractionExclude = 0, kInteractionInclude = 1, kInteractionUseFilter = 2 };

struct ControllerShapeHit {
    Controller* controller = nullptr;
    Shape* shape = nullptr;
    ExtendedVec3 worldPos;
    Vec3 worldNormal;
    u32 id = 0;
    Vec3 dir;
    float length = 0.0f;
};

struct ControllersHit {
    Controller* controller = nullptr;
    Controller* other = nullptr;
};

class UserControllerHitReport {
public:
    virtual ~UserControllerHitReport() {}
    virtual ControllerAction onShapeHit(const ControllerShapeHit& hit) = 0;
    virtual ControllerAction onControllerHit(const ControllersHit& hit) = 0;
};

struct CapsuleControllerDesc {
    ExtendedVec3 position;
    Vec3 upDirection = Vec3(0, 1, 0); // only y up is supported
    float slopeLimit = 0.707f;        // the cosine of the steepest walkable slope
    float skinWidth = 0.1f;
    float stepOffset = 0.5f;
    float radius = 0.0f;
    float height = 0.0f; // between the cap centres
    UserControllerHitReport* callback = nullptr;
    ControllerInteraction interactionFlag = kInteractionInclude;
    void* userData = nullptr;
    void setToDefault() { *this = CapsuleControllerDesc(); }
    bool isValid() const;
};

class Controller {
public:
    virtual ~Controller() {}
    // flags gets the collision flags; groupsMask is accepted and not used.
    virtual void move(const Vec3& displacement, u32 activeGroups, float minDist, u32& collisionFlags,
                      float sharpness = 1.0f, const void* groupsMask = nullptr) = 0;
    // A teleport; false for a position that is not finite.
    virtual bool setPosition(const ExtendedVec3& position) = 0;
    virtual const ExtendedVec3& getPosition() const = 0;
    virtual const ExtendedVec3& getFilteredPosition() const = 0;
    virtual const ExtendedVec3& getDebugPosition() const = 0;
    virtual Actor* getActor() const = 0;
    virtual void setStepOffset(float offset) = 0;
    virtual float getStepOffset() const = 0;
    // Off: the capsule neither collides in the scene nor is swept against anything.
    virtual void setCollision(bool enabled) = 0;
    virtual bool getCollision() const = 0;
    virtual void setRadius(float radius) = 0;
    virtual float getRadius() const = 0;
    virtual void setHeight(float height) = 0;
    virtual float getHeight() const = 0;
    virtual float getSlopeLimit() const = 0;
    virtual float getSkinWidth() const = 0;
    // The scene changed since the last move (nothing is cached between moves).
    virtual void reportSceneChanged() = 0;
    virtual void* getUserData() const = 0;
};

// Creates, updates and releases the controllers of any scene.
class ControllerManager {
public:
    ControllerManager();
    ~ControllerManager();
    ControllerManager(const ControllerManager&) = delete;
    ControllerManager& operator=(const ControllerManager&) = delete;
    // Null for an invalid description.
    Controller* createController(Scene* scene, const CapsuleControllerDesc& desc);
    void releaseController(Controller& controller);
    void purgeControllers();
    u32 getNbControllers() const;
    Controller* getController(u32 index) const;
    void updateControllers();

private:
    struct Impl;
    Impl* m_Impl;
};

} // namespace px
