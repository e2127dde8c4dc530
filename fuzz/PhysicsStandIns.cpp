// The targets built without the physics components: the flare code and the world particle
// collider find no manager, so rays hit nothing.
#include "physics/PhysicsManager.h"

PhysicsManager* GetPhysicsManagerPtr() { return nullptr; }
bool PhysicsManager::RaycastTest(const Ray&, float, int) const { return false; }
bool RaycastInWorld(const Ray&, float, RaycastHit&, int) { return false; }
