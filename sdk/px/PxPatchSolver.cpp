// Contact friction, solved per contact patch: the scene's constraint solver and dynamics world.
#include "PxPatchSolver.h"
#include "PxJointSolver.h"

#include <algorithm>
#include <unordered_map>

namespace px {
namespace detail {

namespace {

// A patch is one manifold of the kit: the points where one shape of a pair touches another.
// The kit's friction rows (one a point, each clamped on its own) are switched off for our
// patches; each patch instead gets one friction block at its centre of pressure, solved in every
// iteration between two passes over the patch's own contact rows (which the kit's pass leaves
// to it; the first pass in the solve's first half only), so that in a stack each patch's
// normal and friction impulses meet in the same iteration, not one late, and the tipping of
// each block's change is answered before the iteration ends: a tangential impulse and a twist
// about the normal,
// found together from the patch's velocity as the solver holds the bodies (gravity and the
// step's forces in, a kinematic body at the velocity of its move: both at the step's end). The
// impulse that would stop the patch is kept while it lies within the combined static friction
// times the patch's normal impulse (the twist within the same share of what the points' normal
// impulses resist at their arms, the two counted together as an ellipse); past that the patch
// slides, and the impulse is scaled back onto the combined dynamic friction's ellipse, against
// the slip. So a patch holds while static friction can hold it, slides with the dynamic value,
// and sticks again in the step in which static friction can stop it; no speed decides. A
// patch past its landing that is found sliding in an iteration of the solve's second half
// slides for the rest of the step: the iterations' estimates of both impulses swing by a few
// percent on the way, and a patch that is let go and caught again within one solve ends held
// with less than its need. The first half works from the last step's impulses and normal
// impulses not yet up to their value (a new point starts from none), which let no patch go
// for good.
// A patch of one point acts along its slip alone and resists no twist. A held patch keeps an
// anchor, the material points of the two bodies that met at its centre when it began to hold,
// and its block also closes a share of their drift each step, so a held box neither creeps nor
// walks under a solver that does not quite converge.

// The share of an anchor's drift a held patch closes within a step.
constexpr float kAnchorShare = 0.1f;
// An anchor further off than this (m) is given up and made again where the patch is.
constexpr float kAnchorReach = 0.02f;

// A patch in its first steps may need somewhat more than its static friction without letting
// go: while a landing settles, the solver's impulses swing from step to step (the contacts'
// push out of the surface comes back as a dip of the normal impulse, and what the landing step
// leaves unsettled must be stopped in the next), which is no slide. A need that lasts lets it
// go once these steps are over.
constexpr float kLandingShare = 1.25f;
constexpr int kLandingSteps = 8;

// A body's pose at the start of the step. A kinematic body already stands where its move ends
// (the kit derives its velocity for the step from that move, and its contacts are found there);
// it is taken back by that velocity, so that with both bodies at the same instant a patch's
// drift is its slip alone.
btTransform StepStartPose(const btCollisionObject& object, float dt) {
    const btRigidBody* body = btRigidBody::upcast(&object);
    if (!body || !body->isKinematicObject())
        return object.getWorldTransform();
    btTransform start;
    btTransformUtil::integrateTransform(object.getWorldTransform(), -body->getLinearVelocity(),
                                        -body->getAngularVelocity(), dt, start);
    return start;
}

// A point's velocity as the solver holds the body: its velocity, what gravity and the forces of
// the step add, and the impulses applied so far. The fixed body of the solver has none.
btVector3 SolverLinear(const btSolverBody& b) {
    return b.m_originalBody ? b.m_linearVelocity + b.m_externalForceImpulse + b.m_deltaLinearVelocity
                            : btVector3(0, 0, 0);
}
btVector3 SolverAngular(const btSolverBody& b) {
    return b.m_originalBody ? b.m_angularVelocity + b.m_externalTorqueImpulse + b.m_deltaAngularVelocity
                            : btVector3(0, 0, 0);
}

// The kit's solver with a friction block per contact patch.
class PatchSolver final : public btSequentialImpulseConstraintSolver {
public:
    explicit PatchSolver(SceneImpl& s) : scene(s) {}

    // After each step's solve: what is kept for patches that were not solved goes.
    void Prune() {
        for (auto it = states.begin(); it != states.end();)
            it = it->second.serial != serial ? states.erase(it) : std::next(it);
        ++serial;
    }

protected:
    void convertContacts(btPersistentManifold** manifolds, int count, const btContactSolverInfo& info) override {
        // Our patches' points get no friction of the kit's.
        frictions.resize(count);
        for (int m = 0; m < count; ++m) {
            frictions[m] = Frictions(*manifolds[m]);
            if (frictions[m].ours)
                for (int i = 0; i < manifolds[m]->getNumContacts(); ++i) {
                    btManifoldPoint& cp = manifolds[m]->getContactPoint(i);
                    FollowNormal(cp, manifolds[m]->getBody1()->getWorldTransform().getBasis());
                    cp.m_combinedFriction = 0.0f;
                    cp.m_appliedImpulseLateral1 = cp.m_appliedImpulseLateral2 = 0.0f;
                    cp.m_contactPointFlags &= ~BT_CONTACT_FLAG_LATERAL_FRICTION_INITIALIZED;
                }
        }
        btSequentialImpulseConstraintSolver::convertContacts(manifolds, count, info);
        rowsApart = DropIdleFrictionRows(info);
        MakePatches(manifolds, count, info);
        if (rowsApart)
            PatchRowsLast();
    }

    // The joints' rows: warm-started, soft where they are springs, and each tree's equality
    // rows solved together (JointSolve).
    void convertJoints(btTypedConstraint** constraints, int count, const btContactSolverInfo& info) override {
        btSequentialImpulseConstraintSolver::convertJoints(constraints, count, info);
        joints.SetUp(m_tmpSolverNonContactConstraintPool, m_tmpSolverBodyPool, info);
    }

    btScalar solveSingleIteration(int iteration, btCollisionObject** bodies, int numBodies,
                                  btPersistentManifold** manifolds, int numManifolds, btTypedConstraint** constraints,
                                  int numConstraints, const btContactSolverInfo& info, btIDebugDraw* draw) override {
        // The kit solves the rows of all else; each patch's contact rows are solved with its block.
        btConstraintArray& contactRows = m_tmpSolverContactConstraintPool;
        btConstraintArray& frictionRows = m_tmpSolverContactFrictionConstraintPool;
        const int contactCount = contactRows.size(), frictionCount = frictionRows.size();
        if (rowsApart) {
            contactRows.resizeNoInitialize(otherContacts);
            frictionRows.resizeNoInitialize(frictionCount - 1);
        }
        btScalar residual = btSequentialImpulseConstraintSolver::solveSingleIteration(
            iteration, bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, draw);
        if (rowsApart) {
            contactRows.resizeNoInitialize(contactCount);
            frictionRows.resizeNoInitialize(frictionCount);
        }
        // The first half of the iterations works from the last step's impulses and normal
        // impulses still on their way; a patch let go there may yet be caught.
        const bool settling = 2 * iteration < std::max(info.m_numIterations, m_maxOverrideNumSolverIterations);
        for (Patch& patch : patches)
            residual = std::max(residual, SolvePatch(patch, rowsApart, settling));
        return std::max(residual, joints.Iterate(m_tmpSolverNonContactConstraintPool, m_tmpSolverBodyPool));
    }

    btScalar solveGroupCacheFriendlyFinish(btCollisionObject** bodies, int numBodies,
                                           const btContactSolverInfo& info) override {
        joints.Finish(m_tmpSolverNonContactConstraintPool, m_tmpSolverBodyPool, info);
        const btScalar result = btSequentialImpulseConstraintSolver::solveGroupCacheFriendlyFinish(bodies, numBodies, info);
        for (Patch& patch : patches)
            Finish(patch);
        patches.clear();
        return result;
    }

private:
    struct PatchFrictions {
        bool ours = false; // a patch of two of our shapes: friction is ours to give
        float holding = 0.0f, sliding = 0.0f;
    };
    // What a patch keeps from step to step: its last impulses (to start the next solve from)
    // and its anchor.
    struct PatchState {
        const btCollisionObject* body0 = nullptr;
        const btCollisionObject* body1 = nullptr;
        btVector3 impulse = btVector3(0, 0, 0); // tangential, on body 0
        btVector3 twist = btVector3(0, 0, 0);   // about the normal, on body 0
        btVector3 anchor0, anchor1;             // the anchor's material points, in the bodies' frames
        bool anchored = false;
        u32 serial = 0;
        int age = 0; // the steps the patch has been solved before this one
    };
    struct Patch {
        PatchState* state;
        int body0, body1;             // solver bodies
        int firstContact, contacts;   // the kit's contact rows of the patch's points
        float arms[MANIFOLD_CACHE_SIZE]; // each point's distance from the centre, in the plane
        float holding, sliding;
        btVector3 normal, axes[2];
        btVector3 arm0, arm1; // from the bodies' centres of mass to the patch's centre
        // Per row (the two tangential axes and the twist): the change of each body's angular
        // velocity per unit impulse, and the target velocity.
        btVector3 angular0[3], angular1[3];
        btScalar target[3];
        btScalar impulse[3];
        btMatrix3x3 inverse; // of the rows' response
        int rows;            // 3; 2 where the bodies cannot twist; 1 (along the slip) for one point
        bool held;
        bool slid; // found sliding in an iteration of this step's second half
        btScalar allowance; // the share of the static friction the patch may need and still hold
        btVector3 candidate0, candidate1; // an anchor made this step
    };

    PatchFrictions Frictions(const btPersistentManifold& manifold) const {
        PatchFrictions f;
        ActorImpl* a0 = ActorOf(manifold.getBody0());
        ActorImpl* a1 = ActorOf(manifold.getBody1());
        ShapeImpl* s0;
        ShapeImpl* s1;
        if (manifold.getNumContacts() == 0 || !a0 || !a1 ||
            !PointShapes(*a0, *a1, manifold.getContactPoint(0), s0, s1))
            return f;
        f.ours = true;
        const MaterialDesc& m0 = scene.MaterialOrDefault(s0->material).desc;
        const MaterialDesc& m1 = scene.MaterialOrDefault(s1->material).desc;
        if ((m0.flags | m1.flags) & kMaterialDisableFriction)
            return f;
        // The larger combine code wins; a static friction below the dynamic one holds as the
        // dynamic one.
        f.sliding = std::max(0.0f, CombineMaterialValues(m0.dynamicFriction, m0.frictionCombineMode,
                                                         m1.dynamicFriction, m1.frictionCombineMode));
        f.holding = std::max(f.sliding, CombineMaterialValues(m0.staticFriction, m0.frictionCombineMode,
                                                              m1.staticFriction, m1.frictionCombineMode));
        return f;
    }

    // A point the collision pass did not find again this step still has the normal it was found
    // with: it turns with body 1 (whose surface it is on), and its depth is taken along it, so
    // that a point kept on a tilting floor does not hold a box up along the floor. The normal in
    // body 1's frame is kept in fields of the point the kit uses only for rows of friction
    // directions set by hand, which our points never have; the kit's own points (new or found
    // again) have them zeroed.
    static void FollowNormal(btManifoldPoint& cp, const btMatrix3x3& basis1) {
        if (cp.m_contactERP == 1.0f) {
            const btVector3 local(cp.m_contactMotion1, cp.m_contactMotion2, cp.m_frictionCFM);
            const btVector3 normal = basis1 * local;
            if (normal.length2() > SIMD_EPSILON) {
                cp.m_normalWorldOnB = normal.normalized();
                cp.m_distance1 = (cp.getPositionWorldOnA() - cp.getPositionWorldOnB()).dot(cp.m_normalWorldOnB);
            }
            return;
        }
        const btVector3 local = basis1.transpose() * cp.m_normalWorldOnB;
        cp.m_contactMotion1 = local.x();
        cp.m_contactMotion2 = local.y();
        cp.m_frictionCFM = local.z();
        cp.m_contactERP = 1.0f;
    }

    // The kit made a friction row for every point; those of no friction (our patches') go, so
    // the solver does not work on them. Their contacts name one row of no friction left for
    // them at the end, where the kit writes the rows' impulses back, and which the iterations
    // leave out. False where the kit's rows are not laid out so (or there is no such row).
    bool DropIdleFrictionRows(const btContactSolverInfo& info) {
        if (info.m_solverMode & (SOLVER_USE_2_FRICTION_DIRECTIONS | SOLVER_INTERLEAVE_CONTACT_AND_FRICTION_CONSTRAINTS |
                                 SOLVER_RANDMIZE_ORDER))
            return false;
        btConstraintArray& rows = m_tmpSolverContactFrictionConstraintPool;
        const int count = rows.size();
        newIndex.resize(count);
        int kept = 0;
        bool idle = false;
        for (int i = 0; i < count; ++i) {
            const bool none = rows[i].m_friction == 0.0f && rows[i].m_appliedImpulse == 0.0f;
            if (none) {
                newIndex[i] = -1;
                if (!idle)
                    idleRow = rows[i];
                idle = true;
                continue;
            }
            if (kept != i)
                rows[kept] = rows[i];
            newIndex[i] = kept++;
        }
        if (!idle)
            return false;
        rows[kept] = idleRow;
        for (int& index : newIndex)
            index = index < 0 ? kept : index;
        rows.resizeNoInitialize(kept + 1);
        btConstraintArray& contacts = m_tmpSolverContactConstraintPool;
        for (int i = 0; i < contacts.size(); ++i)
            if (contacts[i].m_frictionIndex >= 0 && contacts[i].m_frictionIndex < count)
                contacts[i].m_frictionIndex = newIndex[contacts[i].m_frictionIndex];
        return true;
    }

    // The patches' contact rows go after all others (in order, so each patch's stay together),
    // for the iterations to leave them to the patches.
    void PatchRowsLast() {
        btConstraintArray& contacts = m_tmpSolverContactConstraintPool;
        const int count = contacts.size();
        ours.assign(count, 0);
        for (const Patch& patch : patches)
            std::fill(ours.begin() + patch.firstContact, ours.begin() + patch.firstContact + patch.contacts, 1);
        newIndex.resize(count);
        int k = 0;
        for (int i = 0; i < count; ++i)
            if (!ours[i])
                newIndex[i] = k++;
        otherContacts = k;
        for (int i = 0; i < count; ++i)
            if (ours[i])
                newIndex[i] = k++;
        scratch.resizeNoInitialize(count);
        for (int i = 0; i < count; ++i)
            scratch[newIndex[i]] = contacts[i];
        for (int i = 0; i < count; ++i)
            contacts[i] = scratch[i];
        for (btConstraintArray* rows : {&m_tmpSolverContactFrictionConstraintPool, &m_tmpSolverContactRollingFrictionConstraintPool})
            for (int i = 0; i < rows->size(); ++i) {
                int& index = (*rows)[i].m_frictionIndex;
                if (index >= 0 && index < count)
                    index = newIndex[index];
            }
        for (Patch& patch : patches)
            patch.firstContact = newIndex[patch.firstContact];
    }

    void MakePatches(btPersistentManifold** manifolds, int count, const btContactSolverInfo& info) {
        patches.clear();
        const btConstraintArray& contacts = m_tmpSolverContactConstraintPool;
        int row = 0;
        for (int m = 0; m < count && row < contacts.size(); ++m) {
            btPersistentManifold& manifold = *manifolds[m];
            if (manifold.getNumContacts() == 0)
                continue;
            // The kit converts the manifolds in order, a row for each point near enough.
            const btManifoldPoint* first = &manifold.getContactPoint(0);
            const btManifoldPoint* last = first + manifold.getNumContacts();
            const int start = row;
            while (row < contacts.size()) {
                const btManifoldPoint* cp = static_cast<const btManifoldPoint*>(contacts[row].m_originalContactPoint);
                if (cp < first || cp >= last)
                    break;
                ++row;
            }
            if (row == start || !frictions[m].ours || frictions[m].holding <= 0.0f)
                continue;
            Patch patch;
            if (MakePatch(manifold, start, row - start, frictions[m], info, patch))
                patches.push_back(patch);
        }
    }

    bool MakePatch(btPersistentManifold& manifold, int firstContact, int contacts, const PatchFrictions& f,
                   const btContactSolverInfo& info, Patch& patch) {
        const btConstraintArray& pool = m_tmpSolverContactConstraintPool;
        patch.body0 = pool[firstContact].m_solverBodyIdA;
        patch.body1 = pool[firstContact].m_solverBodyIdB;
        btSolverBody& b0 = m_tmpSolverBodyPool[patch.body0];
        btSolverBody& b1 = m_tmpSolverBodyPool[patch.body1];
        patch.firstContact = firstContact;
        patch.contacts = contacts;
        patch.holding = f.holding;
        patch.sliding = f.sliding;
        // The centre of pressure as the last step left it (the points' normal impulses), the
        // points' mean where they have none yet.
        btScalar weights = 0;
        btVector3 centre(0, 0, 0), normal(0, 0, 0);
        for (int pass = 0; pass < 2 && !(weights > 0); ++pass)
            for (int i = 0; i < contacts; ++i) {
                const btManifoldPoint& cp = *static_cast<const btManifoldPoint*>(pool[firstContact + i].m_originalContactPoint);
                const btScalar w = pass == 0 ? std::max(btScalar(0), cp.m_appliedImpulse) : btScalar(1);
                weights += w;
                centre += w * 0.5f * (cp.getPositionWorldOnA() + cp.getPositionWorldOnB());
                normal += w * cp.m_normalWorldOnB;
            }
        if (!(weights > 0) || normal.length2() < SIMD_EPSILON)
            return false;
        centre /= weights;
        patch.normal = normal.normalized();
        btPlaneSpace1(patch.normal, patch.axes[0], patch.axes[1]);
        float reach = 0.0f;
        for (int i = 0; i < contacts; ++i) {
            const btManifoldPoint& cp = *static_cast<const btManifoldPoint*>(pool[firstContact + i].m_originalContactPoint);
            btVector3 arm = 0.5f * (cp.getPositionWorldOnA() + cp.getPositionWorldOnB()) - centre;
            arm -= patch.normal * patch.normal.dot(arm);
            patch.arms[i] = arm.length();
            reach = std::max(reach, patch.arms[i]);
        }
        const btCollisionObject* o0 = manifold.getBody0();
        const btCollisionObject* o1 = manifold.getBody1();
        patch.arm0 = centre - o0->getWorldTransform().getOrigin();
        patch.arm1 = centre - o1->getWorldTransform().getOrigin();

        // A patch of one point resists no twist, and its friction acts along its slip as the
        // solve starts (two fixed rows at a lone corner of a spinning box would stop the corner
        // both ways and pivot the box over it); bodies that cannot turn about the normal need no
        // twist either.
        btMatrix3x3 response;
        Respond(patch, b0, b1, response);
        const btScalar slide = response[0][0] + response[1][1];
        if (!(slide > SIMD_EPSILON))
            return false; // neither body can move along the patch
        patch.rows = reach <= 1e-3f ? 1 : response[2][2] > 1e-6f * slide ? 3 : 2;
        if (patch.rows == 1) {
            btVector3 slip = SolverLinear(b0) + SolverAngular(b0).cross(patch.arm0) - SolverLinear(b1) -
                             SolverAngular(b1).cross(patch.arm1);
            slip -= patch.normal * patch.normal.dot(slip);
            if (slip.length2() > SIMD_EPSILON) {
                patch.axes[0] = slip.normalized();
                patch.axes[1] = patch.normal.cross(patch.axes[0]);
                Respond(patch, b0, b1, response);
            }
        }
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (i >= patch.rows || j >= patch.rows)
                    response[i][j] = btScalar(i == j ? 1 : 0);
        for (int i = 0; i < 3; ++i)
            response[i][i] += 1e-6f * slide;
        patch.inverse = response.inverse();
        return Keep(patch, manifold, info, centre);
    }

    // The rows' angular parts and their response: the change of the velocity of each row per
    // unit impulse of each.
    static void Respond(Patch& patch, const btSolverBody& b0, const btSolverBody& b1, btMatrix3x3& response) {
        const btRigidBody* r0 = b0.m_originalBody;
        const btRigidBody* r1 = b1.m_originalBody;
        const btVector3 linear[3] = {patch.axes[0], patch.axes[1], btVector3(0, 0, 0)};
        const btVector3 torque0[3] = {patch.arm0.cross(patch.axes[0]), patch.arm0.cross(patch.axes[1]), patch.normal};
        const btVector3 torque1[3] = {patch.arm1.cross(patch.axes[0]), patch.arm1.cross(patch.axes[1]), patch.normal};
        for (int k = 0; k < 3; ++k) {
            patch.angular0[k] = r0 ? (r0->getInvInertiaTensorWorld() * torque0[k]) * r0->getAngularFactor() : btVector3(0, 0, 0);
            patch.angular1[k] = r1 ? (r1->getInvInertiaTensorWorld() * torque1[k]) * r1->getAngularFactor() : btVector3(0, 0, 0);
        }
        const btVector3 move0 = r0 ? b0.m_invMass * b0.m_linearFactor : btVector3(0, 0, 0);
        const btVector3 move1 = r1 ? b1.m_invMass * b1.m_linearFactor : btVector3(0, 0, 0);
        for (int i = 0; i < 3; ++i)
            for (int j = i; j < 3; ++j) {
                btScalar k = linear[i].dot(linear[j] * (move0 + move1));
                if (r0)
                    k += torque0[i].dot(patch.angular0[j] * b0.m_angularFactor);
                if (r1)
                    k += torque1[i].dot(patch.angular1[j] * b1.m_angularFactor);
                response[i][j] = response[j][i] = k;
            }
    }

    bool Keep(Patch& patch, btPersistentManifold& manifold, const btContactSolverInfo& info, const btVector3& centre) {
        const btCollisionObject* o0 = manifold.getBody0();
        const btCollisionObject* o1 = manifold.getBody1();
        // What the patch keeps: the last step's impulses to start from, and its anchor.
        PatchState& state = states[&manifold];
        if (state.body0 != o0 || state.body1 != o1 || state.serial != serial - 1)
            state = PatchState{o0, o1, btVector3(0, 0, 0), btVector3(0, 0, 0), btVector3(0, 0, 0), btVector3(0, 0, 0), false, 0, 0};
        else
            ++state.age;
        state.serial = serial;
        patch.state = &state;
        patch.allowance = state.age < kLandingSteps ? kLandingShare * kLandingShare : 1;
        const float dt = info.m_timeStep;
        const btTransform pose0 = StepStartPose(*o0, dt);
        const btTransform pose1 = StepStartPose(*o1, dt);
        patch.candidate0 = pose0.invXform(centre);
        patch.candidate1 = pose1.invXform(centre);
        patch.target[0] = patch.target[1] = patch.target[2] = 0;
        if (state.anchored) {
            btVector3 gap = pose0(state.anchor0) - pose1(state.anchor1);
            gap -= patch.normal * patch.normal.dot(gap);
            if (gap.length2() > kAnchorReach * kAnchorReach) {
                state.anchored = false;
            } else {
                // The rows' target is the velocity of body 0's point against body 1's.
                patch.target[0] = -gap.dot(patch.axes[0]) * (kAnchorShare / dt);
                patch.target[1] = -gap.dot(patch.axes[1]) * (kAnchorShare / dt);
            }
        }
        const btScalar warm = (info.m_solverMode & SOLVER_USE_WARMSTARTING) ? info.m_warmstartingFactor : 0;
        patch.impulse[0] = warm * state.impulse.dot(patch.axes[0]);
        patch.impulse[1] = patch.rows >= 2 ? warm * state.impulse.dot(patch.axes[1]) : 0;
        patch.impulse[2] = patch.rows == 3 ? warm * state.twist.dot(patch.normal) : 0;
        Apply(patch, patch.impulse);
        patch.held = true;
        patch.slid = false;
        return true;
    }

    void Apply(const Patch& patch, const btScalar* change) {
        btSolverBody& b0 = m_tmpSolverBodyPool[patch.body0];
        btSolverBody& b1 = m_tmpSolverBodyPool[patch.body1];
        const btVector3 linear = patch.axes[0] * change[0] + patch.axes[1] * change[1];
        b0.internalApplyImpulse(linear * b0.internalGetInvMass(),
                                patch.angular0[0] * change[0] + patch.angular0[1] * change[1] + patch.angular0[2] * change[2], 1);
        b1.internalApplyImpulse(linear * b1.internalGetInvMass(),
                                patch.angular1[0] * change[0] + patch.angular1[1] * change[1] + patch.angular1[2] * change[2], -1);
    }

    // A pass over a patch's contact rows (the kit's row of a contact, written out here: the kit's
    // call through its row function costs more than the row); answers the largest square of a
    // change.
    btScalar SolveContactRows(const Patch& patch) {
        btScalar residual = 0;
        btSolverBody& a = m_tmpSolverBodyPool[patch.body0];
        btSolverBody& b = m_tmpSolverBodyPool[patch.body1];
        for (int i = 0; i < patch.contacts; ++i) {
            btSolverConstraint& c = m_tmpSolverContactConstraintPool[patch.firstContact + i];
            btScalar change = c.m_rhs - btScalar(c.m_appliedImpulse) * c.m_cfm;
            change -= (c.m_contactNormal1.dot(a.internalGetDeltaLinearVelocity()) +
                       c.m_relpos1CrossNormal.dot(a.internalGetDeltaAngularVelocity())) *
                      c.m_jacDiagABInv;
            change -= (c.m_contactNormal2.dot(b.internalGetDeltaLinearVelocity()) +
                       c.m_relpos2CrossNormal.dot(b.internalGetDeltaAngularVelocity())) *
                      c.m_jacDiagABInv;
            const btScalar sum = btScalar(c.m_appliedImpulse) + change;
            if (sum < c.m_lowerLimit) {
                change = c.m_lowerLimit - c.m_appliedImpulse;
                c.m_appliedImpulse = c.m_lowerLimit;
            } else {
                c.m_appliedImpulse = sum;
            }
            a.internalApplyImpulse(c.m_contactNormal1 * a.internalGetInvMass(), c.m_angularComponentA, change);
            b.internalApplyImpulse(c.m_contactNormal2 * b.internalGetInvMass(), c.m_angularComponentB, change);
            const btScalar r = change / c.m_jacDiagABInv;
            residual = std::max(residual, r * r);
        }
        return residual;
    }

    // One pass over a patch's contact rows (where the kit leaves them to it, in the solve's first
    // half), its block, and its contact rows again, solved together so that the block meets the
    // normal impulses as they answer its own last change, and no iteration ends on the block's
    // change unanswered (a friction impulse above a body's centre tips it: in a stack the
    // patches' normal and friction impulses would otherwise meet an iteration late, and a stack
    // on a slope whose blocks' tipping was left to the next step rocked on until a patch let go);
    // answers the largest square of a change.
    btScalar SolvePatch(Patch& patch, bool contactRows, bool settling) {
        btScalar residual = contactRows && settling ? SolveContactRows(patch) : btScalar(0);
        const btSolverBody& b0 = m_tmpSolverBodyPool[patch.body0];
        const btSolverBody& b1 = m_tmpSolverBodyPool[patch.body1];
        const btVector3 w0 = SolverAngular(b0), w1 = SolverAngular(b1);
        const btVector3 slip = SolverLinear(b0) + w0.cross(patch.arm0) - SolverLinear(b1) - w1.cross(patch.arm1);
        const btVector3 error(slip.dot(patch.axes[0]) - patch.target[0],
                              patch.rows >= 2 ? slip.dot(patch.axes[1]) - patch.target[1] : btScalar(0),
                              patch.rows == 3 ? patch.normal.dot(w0 - w1) - patch.target[2] : btScalar(0));
        const btVector3 step = patch.inverse * error;
        btScalar need[3] = {patch.impulse[0] - step.x(), patch.rows >= 2 ? patch.impulse[1] - step.y() : btScalar(0),
                            patch.rows == 3 ? patch.impulse[2] - step.z() : btScalar(0)};
        // The patch's normal impulse as the contact rows hold it, and the twist it resists.
        btScalar normal = 0, twist = 0;
        const btConstraintArray& pool = m_tmpSolverContactConstraintPool;
        for (int i = 0; i < patch.contacts; ++i) {
            const btScalar n = std::max(btScalar(0), pool[patch.firstContact + i].m_appliedImpulse);
            normal += n;
            twist += n * patch.arms[i];
        }
        btScalar share = 0;
        const btScalar slideLimit = patch.holding * normal, twistLimit = patch.holding * twist;
        if (slideLimit > 0) {
            share = (need[0] * need[0] + need[1] * need[1]) / (slideLimit * slideLimit);
            // Pressed at its centre alone, the patch resists no twist.
            if (patch.rows == 3 && twistLimit > 1e-6f * slideLimit)
                share += need[2] * need[2] / (twistLimit * twistLimit);
            else
                need[2] = 0;
        }
        patch.held = slideLimit > 0 && share <= patch.allowance && !(patch.slid && patch.state->age >= kLandingSteps);
        patch.slid = patch.slid || (!patch.held && !settling);
        if (!patch.held) {
            // Onto the dynamic friction's ellipse, or all of the need where that lies within it.
            btScalar scale = 0;
            if (slideLimit > 0 && patch.sliding > 0) {
                const btScalar over = share * (patch.holding * patch.holding) / (patch.sliding * patch.sliding);
                scale = over > 1 ? 1 / std::sqrt(over) : 1;
            }
            for (btScalar& n : need)
                n *= scale;
        }
        btScalar change[3], squares = 0;
        for (int k = 0; k < 3; ++k) {
            change[k] = need[k] - patch.impulse[k];
            patch.impulse[k] = need[k];
            squares += change[k] * change[k];
        }
        Apply(patch, change);
        if (contactRows)
            residual = std::max(residual, SolveContactRows(patch));
        return std::max(residual, squares);
    }

    // The impulses kept for the next step, the anchor made or given up, and the friction each
    // point reports (the patch's, shared by the points' normal impulses).
    void Finish(const Patch& patch) {
        PatchState& state = *patch.state;
        state.impulse = patch.axes[0] * patch.impulse[0] + patch.axes[1] * patch.impulse[1];
        state.twist = patch.normal * patch.impulse[2];
        if (!patch.held) {
            state.anchored = false;
        } else if (!state.anchored) {
            state.anchored = true;
            state.anchor0 = patch.candidate0;
            state.anchor1 = patch.candidate1;
        }
        const btConstraintArray& pool = m_tmpSolverContactConstraintPool;
        btScalar normal = 0;
        for (int i = 0; i < patch.contacts; ++i)
            normal += std::max(btScalar(0), pool[patch.firstContact + i].m_appliedImpulse);
        const btScalar size = state.impulse.length();
        const btVector3 direction = size > 0 ? state.impulse / size : patch.axes[0];
        for (int i = 0; i < patch.contacts; ++i) {
            btManifoldPoint& cp = *static_cast<btManifoldPoint*>(pool[patch.firstContact + i].m_originalContactPoint);
            const btScalar n = std::max(btScalar(0), pool[patch.firstContact + i].m_appliedImpulse);
            cp.m_lateralFrictionDir1 = direction;
            cp.m_appliedImpulseLateral1 = normal > 0 ? size * n / normal : size / patch.contacts;
            cp.m_appliedImpulseLateral2 = 0;
        }
    }

    SceneImpl& scene;
    std::vector<PatchFrictions> frictions; // of the manifolds being converted
    std::vector<int> newIndex;
    std::vector<char> ours;
    btConstraintArray scratch;
    btSolverConstraint idleRow;
    bool rowsApart = false; // the patches' contact rows stand last, after otherContacts others
    int otherContacts = 0;
    std::vector<Patch> patches; // of the group being solved
    std::unordered_map<const btPersistentManifold*, PatchState> states;
    u32 serial = 1; // the steps' solves
    JointSolve joints;
};

// The scene's dynamics world: what its patches kept is pruned after each solve.
struct FrictionWorld : btDiscreteDynamicsWorld {
    FrictionWorld(PatchSolver& s, btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                  btCollisionConfiguration* configuration)
        : btDiscreteDynamicsWorld(dispatcher, broadphase, &s, configuration), patchSolver(s) {}
    void solveConstraints(btContactSolverInfo& info) override {
        btDiscreteDynamicsWorld::solveConstraints(info);
        patchSolver.Prune();
    }
    PatchSolver& patchSolver;
};

} // namespace

btDiscreteDynamicsWorld* CreatePatchWorld(SceneImpl& scene, btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                                          btCollisionConfiguration* configuration,
                                          btSequentialImpulseConstraintSolver*& solver) {
    PatchSolver* patchSolver = new PatchSolver(scene);
    solver = patchSolver;
    return new FrictionWorld(*patchSolver, dispatcher, broadphase, configuration);
}

} // namespace detail
} // namespace px
