#pragma once
#include "core/math/Ray.h"

// The physics driver, as far as the player drives it. The physics subsystem replaces this with
// the global manager of manager slot 10; until then there is no physics scene and every step
// does nothing.
class PhysicsManager {
public:
    virtual ~PhysicsManager() {}
    // Puts interpolated bodies back to their simulated pose before a frame's first fixed step.
    virtual void ResetInterpolatedTransformPosition() {}
    // One step of the fixed time step.
    virtual void FixedUpdate() {}
    // Interpolation of bodies between fixed steps.
    virtual void DynamicUpdate() {}
    // Re-applies the settings after a level load.
    virtual void AwakeFromLoad(bool /*awakeFromLoad*/) {}
    // Discards and re-creates the scene after the world was destroyed.
    virtual void RecreateScene() {}
    // Whether a collider on a layer of the mask lies on the ray (unit direction) within the
    // distance. With no physics scene nothing is ever hit.
    virtual bool RaycastTest(const Ray& /*ray*/, float /*distance*/, int /*layerMask*/) { return false; }
};

PhysicsManager& GetPhysicsManager();
// Puts another driver in place (tests watch the frame's physics calls with it); null restores
// the idle one.
void SetPhysicsManager(PhysicsManager* manager);
