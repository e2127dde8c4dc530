#pragma once
// The scene's constraint solver, with one friction block per contact patch, and the dynamics
// world that keeps the patches' state from step to step.
#include "PxInternal.h"

namespace px {
namespace detail {

// A dynamics world over the patch solver; the solver comes back in solver (the world uses it,
// the scene owns both).
btDiscreteDynamicsWorld* CreatePatchWorld(SceneImpl& scene, btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                                          btCollisionConfiguration* configuration,
                                          btSequentialImpulseConstraintSolver*& solver);

// What the solver (the world's, from CreatePatchWorld) kept of a manifold's patch is dropped;
// the dispatcher calls it as it releases the manifold.
void ForgetPatch(btSequentialImpulseConstraintSolver& solver, const btPersistentManifold* manifold);

// The shapes of a contact point between two of our actors, by the compound child indices the
// contact-added callback wrote into it; false where an index is out of range or not ours.
bool PointShapes(const ActorImpl& a0, const ActorImpl& a1, const btManifoldPoint& cp, ShapeImpl*& s0,
                 ShapeImpl*& s1);

} // namespace detail
} // namespace px
