// What the physics components reach of the rest of the engine, absent from the serialized-file
// target: no mesh support is installed there, so a game object has no renderer or mesh bounds
// and a component sized from them takes its defaults (as the engine does without that support).
#include "core/GameObjectUtility.h"
#include "core/math/AABB.h"

bool CalculateLocalAABB(Kelvo::GameObject&, AABB* out) {
    *out = AABB(Vector3f(0.0f, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, 0.0f));
    return false;
}
