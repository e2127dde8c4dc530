// Contact patches solved as blocks: the scene's constraint solver and dynamics world.
//
// A patch is one manifold of the kit: the points (four at most) where one shape of a pair
// touches another. The kit's friction rows are switched off for our patches, and the kit's
// iterations leave the patches' contact rows to them. A patch's rows are its contact rows, one
// a point, and its friction block at the points' centre: two tangential rows and a twist about
// the normal (two rows where the bodies cannot twist; one, along the slip, for a lone point).
//
// In each iteration a patch is solved whole (after the kit's rows; a patch of a jointed body
// before them, so that its joints' rows have the last word), from the bodies' velocities as
// the solver holds them. First all its rows together as held: the contact rows' impulses at or above 0 (an active
// set over the few points), the block's free. The rows' response is inverted by its LDL'
// factors with the contact rows made a little soft and one round of refinement: a face's four
// points leave a way of sharing the load that moves nothing, and soft rows share it evenly
// rather than as rounding falls (an uneven share tips a stack). The patch holds if the block's
// impulse lies within the static friction of the points' normal impulses: the tangential part
// against the friction times the normal impulse, the twist about the centre of pressure against
// the friction times what the points resist at their arms, the two as an ellipse (where a
// material is anisotropic, the tangential limit is itself an ellipse in the block's plane: the
// second frictions along the direction as it lies in the plane, the first across). Otherwise it
// slides: its contact rows and its block are solved in turn, the block's impulse that would
// stop the patch scaled onto the dynamic friction's ellipse. Holding or sliding is so decided
// from the patch's solved impulses in every iteration, the last one's standing; no speed and
// no single row's estimate decides.
//
// Stacks: each body's place is its distance, in patches, from a body the solver cannot move.
// The last iteration of each pass takes the patches from the ground up and holds each one's
// lower body still (its response left out), so every body ends the step on the one below it
// whatever the masses and the iteration count. What that pass gave an upper body in friction
// and not the lower one, the lower one takes at the start of the next step's solve, so a stack
// sliding as one loses no momentum to it. A body held by static friction on a body itself so
// held, down to one that cannot move, is grounded: what its patch gave it the ground takes, as
// in the exact solve. Paid to a grounded lower body a step late, it would be only the
// iterations' error coming back, and in a tall tower that error feeds a rocking mode (a tower
// of five would walk centimetres).
//
// Landings: a body that would move more than 1 cm in a step is swept along its move before
// the kit integrates it (FrictionWorld::integrateTransforms below), so it stops at the first
// surface it meets and the next step's contact starts from the speed it met it with. A body
// held by a joint is not swept: stopped alone, it would open its joints.
//
// A patch starts each step from the last step's impulses: all of them while its load stays,
// less where the last step's exceeded the one before (what stopped a landing is not pushed
// again). A patch whose points are new (one sliding on past the collision pass's reach) shares
// its last normal impulse among them about its last centre of pressure. A patch's points are
// where the bodies touch now: a point kept from an earlier step whose two bodies' points have
// parted by more than kLeftBehind (a rolling body has left it) is dropped, and the block lies
// in the deepest point's plane, so a rolling body's friction acts where it touches.
//
// A contact row's velocity target is its bounce (restitution times the approach speed before
// the step's gravity, above the scene's bounce threshold) less what a gap at the point lets the
// bodies close within the step. Depths are paid back by the position pass alone (the kit's split
// impulse: pseudo-velocities that move the bodies and give them no momentum), a share of the
// depth a step down to a resting depth, solved per patch as the velocity pass is; a held
// patch's exact solve leaves no drift to pay back.
#include "PxPatchSolver.h"
#include "PxJointSolver.h"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace px {
namespace detail {

namespace {

constexpr int kPoints = MANIFOLD_CACHE_SIZE; // a patch's points at most
constexpr int kRows = kPoints + 3;           // its contact rows and its friction block's
// The softness of the contact rows in a patch's solve, a share of each row's own response.
constexpr float kSoftness = 1e-3f;
// The share of a point's depth the position pass closes within a step.
constexpr float kDepthShare = 0.2f;
// The depth a resting patch keeps: bodies pushed out to no depth at all touch only as far as
// rounding goes, and the collision pass then loses their points now and then (a step without
// them drops a stack by a step's fall).
constexpr float kRestingDepth = 0.001f;
// How far (m) the two bodies' points of a point the collision pass did not find again may
// part, along the surface or off it, before the point is dropped.
constexpr float kLeftBehind = 0.001f;
// Rounds of a sliding patch's contact rows and block within one iteration.
constexpr int kSweeps = 4;

// A patch in its first steps may need somewhat more than its static friction without letting
// go: while a landing settles, the solver's impulses swing from step to step, which is no
// slide. A need that lasts lets it go once these steps are over.
constexpr float kLandingShare = 1.25f;
constexpr int kLandingSteps = 8;

// A point's velocity as the solver holds the body at the start of the solve: its velocity and
// what gravity and the forces of the step add. The fixed body of the solver has none.
btVector3 StartLinear(const btSolverBody& b) {
    return b.m_originalBody ? b.m_linearVelocity + b.m_externalForceImpulse : btVector3(0, 0, 0);
}
btVector3 StartAngular(const btSolverBody& b) {
    return b.m_originalBody ? b.m_angularVelocity + b.m_externalTorqueImpulse : btVector3(0, 0, 0);
}
// A body the solver cannot move.
// A body with an enabled joint.
bool Jointed(const btSolverBody& b) {
    btRigidBody* body = const_cast<btRigidBody*>(b.m_originalBody);
    if (!body)
        return false;
    for (int i = 0; i < body->getNumConstraintRefs(); ++i)
        if (body->getConstraintRef(i)->getUserConstraintType() == kJointTag && body->getConstraintRef(i)->isEnabled())
            return true;
    return false;
}

bool Fixed(const btSolverBody& b) {
    return !b.m_originalBody || (b.m_invMass.isZero() && b.m_originalBody->getInvInertiaTensorWorld()[0].isZero() &&
                                 b.m_originalBody->getInvInertiaTensorWorld()[1].isZero() &&
                                 b.m_originalBody->getInvInertiaTensorWorld()[2].isZero());
}

// One row of a patch: its velocity is lin0 . v0 + ang0 . w0 + lin1 . v1 + ang1 . w1, and a unit
// impulse along it changes the bodies' velocities by dv0, dw0, dv1, dw1.
struct Row {
    btVector3 lin0, ang0, lin1, ang1;
    btVector3 dv0, dw0, dv1, dw1;
    btScalar Velocity(const btVector3& v0, const btVector3& w0, const btVector3& v1, const btVector3& w1) const {
        return lin0.dot(v0) + ang0.dot(w0) + lin1.dot(v1) + ang1.dot(w1);
    }
    // The change of this row's velocity per unit impulse of o, on both bodies or on one (0, 1).
    btScalar Response(const Row& o, int side = -1) const {
        return (side != 1 ? lin0.dot(o.dv0) + ang0.dot(o.dw0) : btScalar(0)) +
               (side != 0 ? lin1.dot(o.dv1) + ang1.dot(o.dw1) : btScalar(0));
    }
};

// The responses a patch is solved with: of both bodies, or of the upper one alone (the lower
// held still) in the last pass over a stack.
struct Responses {
    static constexpr int kKept = 4;
    btScalar response[kRows][kRows]; // the change of each row's velocity per unit impulse of each
    btScalar blockInverse[3][3];     // of the block's own
    // The inverses of the responses of sets of rows met so far (the rows that press change
    // seldom within a step).
    int keptMask[kKept] = {-1, -1, -1, -1};
    btScalar kept[kKept][kRows][kRows];
    int next = 0;
    int contacts = 0; // the contact rows come first
    const btScalar (&Inverse(int mask, int count))[kRows][kRows];
};

// The inverse of the response of the rows of mask (a symmetric matrix), by its LDL' factors,
// the contact rows (the first contacts) made a little soft: a face's four points leave a way
// of sharing the load that moves nothing, and soft rows share it as evenly as they can.
void SoftInverse(const btScalar (&a)[kRows][kRows], int mask, int n, int contacts, btScalar (&out)[kRows][kRows]) {
    int index[kRows], size = 0;
    for (int i = 0; i < n; ++i)
        if (mask & (1 << i))
            index[size++] = i;
    btScalar l[kRows][kRows], d[kRows], inverse[kRows];
    for (int i = 0; i < size; ++i) {
        for (int j = 0; j <= i; ++j) {
            btScalar sum = a[index[i]][index[j]];
            for (int k = 0; k < j; ++k)
                sum -= l[i][k] * l[j][k] * d[k];
            if (j < i) {
                l[i][j] = inverse[j] != 0 ? sum * inverse[j] : btScalar(0);
                continue;
            }
            const btScalar diagonal = a[index[i]][index[i]];
            d[i] = sum + (index[i] < contacts ? kSoftness * diagonal : btScalar(0));
            l[i][i] = 1;
            inverse[i] = d[i] > 1e-6f * diagonal && d[i] > SIMD_EPSILON ? 1 / d[i] : btScalar(0);
        }
    }
    for (int i = 0; i < kRows; ++i)
        for (int j = 0; j < kRows; ++j)
            out[i][j] = 0;
    // Column c of the inverse: L' x = D^-1 L^-1 e_c.
    for (int c = 0; c < size; ++c) {
        btScalar y[kRows];
        for (int i = 0; i < size; ++i) {
            btScalar sum = i == c ? btScalar(1) : btScalar(0);
            for (int k = 0; k < i; ++k)
                sum -= l[i][k] * y[k];
            y[i] = sum;
        }
        for (int i = 0; i < size; ++i)
            y[i] *= inverse[i];
        for (int i = size - 1; i >= 0; --i) {
            btScalar sum = y[i];
            for (int k = i + 1; k < size; ++k)
                sum -= l[k][i] * y[k];
            y[i] = sum;
        }
        for (int i = 0; i < size; ++i)
            out[index[i]][index[c]] = y[i];
    }
}

const btScalar (&Responses::Inverse(int mask, int count))[kRows][kRows] {
    for (int i = 0; i < kKept; ++i)
        if (keptMask[i] == mask)
            return kept[i];
    const int slot = next;
    next = (next + 1) % kKept;
    SoftInverse(response, mask, count, contacts, kept[slot]);
    keptMask[slot] = mask;
    return kept[slot];
}

// The kit's solver with each contact patch solved as a block.
class PatchSolver final : public btSequentialImpulseConstraintSolver {
public:
    explicit PatchSolver(SceneImpl& s) : scene(s) {}

    void Forget(const btPersistentManifold* manifold) { states.erase(manifold); }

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
            if (!frictions[m].ours)
                continue;
            DropLeftPoints(*manifolds[m]);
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
        Stack();
    }

    void solveGroupCacheFriendlySplitImpulseIterations(btCollisionObject** bodies, int numBodies,
                                                       btPersistentManifold** manifolds, int numManifolds,
                                                       btTypedConstraint** constraints, int numConstraints,
                                                       const btContactSolverInfo& info, btIDebugDraw* draw) override {
        // The kit's pass over the others' depths; the patches close theirs as blocks.
        btConstraintArray& contactRows = m_tmpSolverContactConstraintPool;
        const int contactCount = contactRows.size();
        if (rowsApart)
            contactRows.resizeNoInitialize(otherContacts);
        btSequentialImpulseConstraintSolver::solveGroupCacheFriendlySplitImpulseIterations(
            bodies, numBodies, manifolds, numManifolds, constraints, numConstraints, info, draw);
        if (rowsApart)
            contactRows.resizeNoInitialize(contactCount);
        if (!info.m_splitImpulse)
            return;
        for (int iteration = 0; iteration < info.m_numIterations; ++iteration) {
            const bool last = iteration == info.m_numIterations - 1;
            ForPatches(iteration, last, [&](Patch& patch) { SolvePositions(patch, last); });
        }
    }

    // The joints' rows: warm-started, soft where they are springs, and each tree's equality
    // rows solved together (JointSolve).
    void convertJoints(btTypedConstraint** constraints, int count, const btContactSolverInfo& info) override {
        btSequentialImpulseConstraintSolver::convertJoints(constraints, count, info);
        joints.SetUp(m_tmpSolverNonContactConstraintPool, m_tmpSolverBodyPool, info);
        // Where a joint near its limit runs the loop past the world's count, the tree solve and
        // the patches go on moving every body of the group in those iterations: every joint row
        // outside the trees goes on with them, so no limit that the landing reaches only within
        // the step is left behind at the world's count while its bodies are turned on past it.
        if (m_maxOverrideNumSolverIterations > info.m_numIterations)
            for (int i = 0; i < m_tmpSolverNonContactConstraintPool.size(); ++i) {
                btSolverConstraint& row = m_tmpSolverNonContactConstraintPool[i];
                if (row.m_overrideNumSolverIterations != 0) // 0: a tree's row
                    row.m_overrideNumSolverIterations =
                        std::max(row.m_overrideNumSolverIterations, m_maxOverrideNumSolverIterations);
            }
    }

    btScalar solveSingleIteration(int iteration, btCollisionObject** bodies, int numBodies,
                                  btPersistentManifold** manifolds, int numManifolds, btTypedConstraint** constraints,
                                  int numConstraints, const btContactSolverInfo& info, btIDebugDraw* draw) override {
        // The kit solves the rows of all else; each patch's rows are solved as its block.
        btConstraintArray& contactRows = m_tmpSolverContactConstraintPool;
        btConstraintArray& frictionRows = m_tmpSolverContactFrictionConstraintPool;
        const int contactCount = contactRows.size(), frictionCount = frictionRows.size();
        if (rowsApart) {
            contactRows.resizeNoInitialize(otherContacts);
            frictionRows.resizeNoInitialize(frictionCount - 1);
        }
        const bool last = iteration == std::max(info.m_numIterations, m_maxOverrideNumSolverIterations) - 1;
        if (last) {
            grounded.resize(m_tmpSolverBodyPool.size());
            for (int b = 0; b < m_tmpSolverBodyPool.size(); ++b)
                grounded[b] = Fixed(m_tmpSolverBodyPool[b]);
        }
        btScalar residual = 0;
        // A jointed body's patches come before the kit's rows, so that its joints' rows (the
        // limits, then the trees) have the iteration's last word: a patch held exactly after
        // them would undo each iteration what a limit did, and the limb would rest past it.
        if (anyJointed) {
            if (rowsApart) {
                contactRows.resizeNoInitialize(contactCount);
                frictionRows.resizeNoInitialize(frictionCount);
            }
            ForPatches(iteration, last, [&](Patch& patch) {
                if (patch.jointed)
                    residual = std::max(residual, SolveVelocities(patch, last));
            });
            if (rowsApart) {
                contactRows.resizeNoInitialize(otherContacts);
                frictionRows.resizeNoInitialize(frictionCount - 1);
            }
        }
        residual = std::max(residual, btSequentialImpulseConstraintSolver::solveSingleIteration(
                                          iteration, bodies, numBodies, manifolds, numManifolds, constraints,
                                          numConstraints, info, draw));
        if (rowsApart) {
            contactRows.resizeNoInitialize(contactCount);
            frictionRows.resizeNoInitialize(frictionCount);
        }
        ForPatches(iteration, last, [&](Patch& patch) {
            if (!patch.jointed)
                residual = std::max(residual, SolveVelocities(patch, last));
        });
        // The joints' trees last, against the velocities the kit's rows and the patches left.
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
        bool ours = false;     // a patch of two of our shapes: its rows are ours to solve
        bool friction = false; // neither material switches friction off
        const MaterialDesc* materials[2] = {nullptr, nullptr};
        btVector3 directions[2];   // each material's direction of anisotropy in the world, or none
        int firstAnisotropic = -1; // the first material whose direction the block follows
    };
    // What a patch keeps from step to step: its last impulses, to start the next solve from.
    struct PatchState {
        const btCollisionObject* body0 = nullptr;
        const btCollisionObject* body1 = nullptr;
        btVector3 impulse = btVector3(0, 0, 0);  // tangential, on body 0
        btVector3 twist = btVector3(0, 0, 0);    // about the normal through the centre of pressure, on body 0
        btVector3 pressure = btVector3(0, 0, 0); // the centre of pressure, in the world
        btScalar normal = 0, normalBefore = 0;   // the normal impulses of the last two steps
        // What the stack's last pass gave the upper body and not the lower (side 0 or 1 of the
        // patch): the lower one takes it at the start of the next step's solve.
        int owedSide = -1;
        btVector3 owedLinear = btVector3(0, 0, 0), owedAngular = btVector3(0, 0, 0);
        u32 serial = 0;
        int age = 0; // the steps the patch has been solved before this one
    };
    struct Patch {
        PatchState* state;
        int body0, body1;           // solver bodies
        int firstContact, contacts; // the kit's contact rows of the patch's points
        int rows;                   // of the block: 3; 2 where the bodies cannot twist; 1 (along the slip) for one point; 0 without friction
        int lower;                  // the body a stack's last pass holds still (0, 1), or -1
        bool jointed;               // a body of it has a joint: solved before the kit's rows
        int level;                  // the patch's place in the stack: its lower body's distance from what cannot move
        btScalar plane[kPoints][2]; // each point's place about the centre, along the axes
        // The combined static and dynamic frictions along the block's axes and for its twist.
        btScalar holding[3], sliding[3];
        btVector3 normal, axes[2];
        btVector3 centre;     // of the points: the block's rows act there
        btVector3 arm0, arm1; // from the bodies' centres of mass to the patch's centre
        // The contact rows first, then the block's (the two tangential axes and the twist).
        Row row[kRows];
        Responses both, upper;
        btScalar velocity[kRows]; // the velocity each row is to reach, less the bodies' at the start
        btScalar cfm[kPoints];
        btScalar depth[kRows];    // the position pass: the velocity of the correction each row asks
        btScalar pushed[kRows];   // and its impulses so far
        btScalar impulse[3];      // the block's
        btScalar pressure[2];     // the centre of pressure as the block last found it, about the centre
        bool held;
        int active, pushActive; // the contact rows that pressed in the last solve of each pass
        btScalar allowance; // the share of the static friction the patch may need and still hold
        int Count() const { return contacts + rows; }
    };

    PatchFrictions Frictions(const btPersistentManifold& manifold) const {
        PatchFrictions f;
        ActorImpl* a[2] = {ActorOf(manifold.getBody0()), ActorOf(manifold.getBody1())};
        ShapeImpl* shapes[2];
        if (manifold.getNumContacts() == 0 || !a[0] || !a[1] ||
            !PointShapes(*a[0], *a[1], manifold.getContactPoint(0), shapes[0], shapes[1]))
            return f;
        f.ours = true;
        const int index[2] = {manifold.getContactPoint(0).m_index0, manifold.getContactPoint(0).m_index1};
        for (int k = 0; k < 2; ++k) {
            const MaterialDesc& m = scene.MaterialOrDefault(shapes[k]->material).desc;
            f.materials[k] = &m;
            f.directions[k] = btVector3(0, 0, 0);
            // The direction is the shape's own: it turns with the shape.
            if ((m.flags & kMaterialAnisotropic) && ToBt(m.dirOfAnisotropy).length2() > SIMD_EPSILON) {
                const btCollisionObject* body = k == 0 ? manifold.getBody0() : manifold.getBody1();
                const btMatrix3x3 basis = body->getWorldTransform().getBasis() *
                                          a[k]->compound->getChildTransform(index[k]).getBasis();
                f.directions[k] = (basis * ToBt(m.dirOfAnisotropy)).normalized();
                if (f.firstAnisotropic < 0)
                    f.firstAnisotropic = k;
            }
        }
        f.friction = !((f.materials[0]->flags | f.materials[1]->flags) & kMaterialDisableFriction);
        return f;
    }

    // A material's friction along a direction in the patch's plane: its first friction, or on
    // an anisotropic material the ellipse of its second friction along its direction (as it
    // lies in the plane) and its first across it.
    static float Along(const MaterialDesc& m, const btVector3& direction, const btVector3& u, bool dynamic) {
        const float first = dynamic ? m.dynamicFriction : m.staticFriction;
        if (direction.isZero())
            return first;
        const float second = dynamic ? m.dynamicFrictionV : m.staticFrictionV;
        const float c = direction.dot(u), s2 = std::max(0.0f, 1.0f - c * c);
        if (second <= 0.0f || first <= 0.0f)
            return c * c >= 1.0f - 1e-6f ? second : s2 >= 1.0f - 1e-6f ? first : 0.0f;
        return 1.0f / std::sqrt(c * c / (second * second) + s2 / (first * first));
    }

    // The pair's frictions along the block's axes: each material's along the axis, combined
    // (the larger combine code wins; a static friction below the dynamic one holds as the
    // dynamic one); the twist takes the mean of the two axes' (their geometric mean).
    static void Limits(Patch& patch, const PatchFrictions& f, const btVector3 (&directions)[2]) {
        const MaterialDesc& m0 = *f.materials[0];
        const MaterialDesc& m1 = *f.materials[1];
        for (int j = 0; j < 2; ++j) {
            const btVector3& u = patch.axes[j];
            patch.sliding[j] = std::max(0.0f, CombineMaterialValues(Along(m0, directions[0], u, true), m0.frictionCombineMode,
                                                                    Along(m1, directions[1], u, true), m1.frictionCombineMode));
            patch.holding[j] = std::max(patch.sliding[j],
                                        CombineMaterialValues(Along(m0, directions[0], u, false), m0.frictionCombineMode,
                                                              Along(m1, directions[1], u, false), m1.frictionCombineMode));
        }
        patch.sliding[2] = std::sqrt(patch.sliding[0] * patch.sliding[1]);
        patch.holding[2] = std::sqrt(patch.holding[0] * patch.holding[1]);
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

    // A point the collision pass did not find again whose two bodies' points have parted (along
    // the surface, or off it as a rolling body's point rises) is one a rolling or sliding body
    // left behind: it goes, since its place on the body is no longer where the bodies touch (a
    // rolling capsule kept on such points rocks from one to the next). With fewer points left
    // the collision pass looks for the patch's others again.
    static void DropLeftPoints(btPersistentManifold& manifold) {
        for (int i = manifold.getNumContacts() - 1; i >= 0; --i) {
            const btManifoldPoint& cp = manifold.getContactPoint(i);
            if (cp.m_contactERP != 1.0f)
                continue; // found this step
            btVector3 apart = cp.getPositionWorldOnA() - cp.getPositionWorldOnB();
            apart -= cp.m_normalWorldOnB * cp.m_normalWorldOnB.dot(apart);
            if (apart.length2() > kLeftBehind * kLeftBehind || cp.getDistance() > kLeftBehind)
                manifold.removeContactPoint(i);
        }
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
            if (row == start || !frictions[m].ours)
                continue;
            patches.emplace_back();
            if (!MakePatch(manifold, start, row - start, frictions[m], info, patches.back()))
                patches.pop_back();
        }
    }

    // Each body's place in the stacks: its distance, in patches, from a body the solver cannot
    // move. A patch between two places holds its lower body still in the last pass of each
    // solve, which takes the patches from the ground up: a stack is then carried whatever its
    // masses and the iterations, where a pass over patches of both bodies each leaves the
    // lower body pushed down by the upper one's share.
    void Stack() {
        const int bodies = m_tmpSolverBodyPool.size();
        levels.assign(bodies, -1);
        std::vector<int> frontier;
        for (const Patch& patch : patches)
            for (int body : {patch.body0, patch.body1})
                if (levels[body] < 0 && Fixed(m_tmpSolverBodyPool[body])) {
                    levels[body] = 0;
                    frontier.push_back(body);
                }
        for (int level = 1; !frontier.empty(); ++level) {
            std::vector<int> next;
            for (const Patch& patch : patches) {
                const int l0 = levels[patch.body0], l1 = levels[patch.body1];
                if (l0 == level - 1 && l1 < 0) {
                    levels[patch.body1] = level;
                    next.push_back(patch.body1);
                } else if (l1 == level - 1 && l0 < 0) {
                    levels[patch.body0] = level;
                    next.push_back(patch.body0);
                }
            }
            frontier.swap(next);
        }
        order.clear();
        anyJointed = false;
        for (size_t i = 0; i < patches.size(); ++i) {
            Patch& patch = patches[i];
            patch.jointed = Jointed(m_tmpSolverBodyPool[patch.body0]) || Jointed(m_tmpSolverBodyPool[patch.body1]);
            anyJointed = anyJointed || patch.jointed;
            const int l0 = levels[patch.body0], l1 = levels[patch.body1];
            patch.lower = -1;
            patch.level = std::max(l0, l1);
            if (l0 >= 0 && l1 >= 0 && l0 != l1 && !Fixed(m_tmpSolverBodyPool[l0 < l1 ? patch.body1 : patch.body0])) {
                patch.lower = l0 < l1 ? 0 : 1;
                patch.level = std::min(l0, l1);
                Respond(patch, patch.upper, 1 - patch.lower);
            }
            order.push_back(static_cast<int>(i));
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return patches[a].level < patches[b].level; });
    }

    // Each patch once an iteration, in the patches' order and then back, so that a stack is
    // worked from both ends; the last from the ground up.
    template <class Solve> void ForPatches(int iteration, bool last, Solve solve) {
        if (last)
            for (int i : order)
                solve(patches[i]);
        else if (iteration % 2 == 0)
            for (Patch& patch : patches)
                solve(patch);
        else
            for (auto it = patches.rbegin(); it != patches.rend(); ++it)
                solve(*it);
    }

    static Row ContactRow(const btSolverConstraint& c, const btSolverBody& a, const btSolverBody& b) {
        Row r;
        r.lin0 = c.m_contactNormal1;
        r.ang0 = c.m_relpos1CrossNormal;
        r.lin1 = c.m_contactNormal2;
        r.ang1 = c.m_relpos2CrossNormal;
        r.dv0 = a.m_originalBody ? c.m_contactNormal1 * a.m_invMass * a.m_linearFactor : btVector3(0, 0, 0);
        r.dw0 = a.m_originalBody ? c.m_angularComponentA * a.m_angularFactor : btVector3(0, 0, 0);
        r.dv1 = b.m_originalBody ? c.m_contactNormal2 * b.m_invMass * b.m_linearFactor : btVector3(0, 0, 0);
        r.dw1 = b.m_originalBody ? c.m_angularComponentB * b.m_angularFactor : btVector3(0, 0, 0);
        return r;
    }

    // A row of the block: linear along a tangent at the patch's centre (twist false) or about
    // the normal.
    static Row BlockRow(const Patch& patch, const btSolverBody& a, const btSolverBody& b, const btVector3& axis,
                        bool twist) {
        Row r;
        r.lin0 = twist ? btVector3(0, 0, 0) : axis;
        r.lin1 = -r.lin0;
        r.ang0 = twist ? axis : patch.arm0.cross(axis);
        r.ang1 = twist ? -axis : -patch.arm1.cross(axis);
        const btRigidBody* r0 = a.m_originalBody;
        const btRigidBody* r1 = b.m_originalBody;
        r.dv0 = r0 ? r.lin0 * a.m_invMass * a.m_linearFactor : btVector3(0, 0, 0);
        r.dw0 = r0 ? (r0->getInvInertiaTensorWorld() * r.ang0) * a.m_angularFactor * a.m_angularFactor : btVector3(0, 0, 0);
        r.dv1 = r1 ? r.lin1 * b.m_invMass * b.m_linearFactor : btVector3(0, 0, 0);
        r.dw1 = r1 ? (r1->getInvInertiaTensorWorld() * r.ang1) * b.m_angularFactor * b.m_angularFactor : btVector3(0, 0, 0);
        return r;
    }

    // The rows' responses on both bodies (side -1) or on one, and the inverses of the contact
    // rows' and the block's own.
    static void Respond(const Patch& patch, Responses& r, int side) {
        const int n = patch.Count(), contacts = patch.contacts;
        for (int i = 0; i < n; ++i)
            for (int j = i; j < n; ++j)
                r.response[i][j] = r.response[j][i] = patch.row[i].Response(patch.row[j], side);
        for (int i = 0; i < contacts; ++i)
            r.response[i][i] += patch.cfm[i];
        for (int& mask : r.keptMask)
            mask = -1;
        r.contacts = contacts;
        if (patch.rows == 0)
            return;
        btMatrix3x3 block;
        btScalar slide = 0;
        for (int j = 0; j < patch.rows; ++j)
            slide += r.response[contacts + j][contacts + j];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                block[i][j] = i < patch.rows && j < patch.rows ? r.response[contacts + i][contacts + j]
                                                               : btScalar(i == j ? 1 : 0);
        for (int i = 0; i < 3; ++i)
            block[i][i] += 1e-6f * slide + 1e-12f;
        const btMatrix3x3 inverse = block.inverse();
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.blockInverse[i][j] = inverse[i][j];
    }

    bool MakePatch(btPersistentManifold& manifold, int firstContact, int contacts, const PatchFrictions& f,
                   const btContactSolverInfo& info, Patch& patch) {
        btConstraintArray& pool = m_tmpSolverContactConstraintPool;
        patch.body0 = pool[firstContact].m_solverBodyIdA;
        patch.body1 = pool[firstContact].m_solverBodyIdB;
        const btSolverBody& b0 = m_tmpSolverBodyPool[patch.body0];
        const btSolverBody& b1 = m_tmpSolverBodyPool[patch.body1];
        patch.firstContact = firstContact;
        patch.contacts = contacts = std::min(contacts, kPoints);
        const float dt = info.m_timeStep;

        // The contact rows: the velocity each is to reach (its bounce, less what a gap lets the
        // bodies close within the step) and, for the position pass, the share of its depth.
        for (int i = 0; i < contacts; ++i) {
            btSolverConstraint& c = pool[firstContact + i];
            const btManifoldPoint& cp = *static_cast<const btManifoldPoint*>(c.m_originalContactPoint);
            patch.row[i] = ContactRow(c, b0, b1);
            const btScalar separation = cp.getDistance() + info.m_linearSlop;
            const Row& r = patch.row[i];
            const btScalar before =
                r.Velocity(b0.m_originalBody ? b0.m_linearVelocity : btVector3(0, 0, 0),
                           b0.m_originalBody ? b0.m_angularVelocity : btVector3(0, 0, 0),
                           b1.m_originalBody ? b1.m_linearVelocity : btVector3(0, 0, 0),
                           b1.m_originalBody ? b1.m_angularVelocity : btVector3(0, 0, 0));
            btScalar bounce = 0;
            if (std::fabs(before) >= info.m_restitutionVelocityThreshold)
                bounce = std::max(btScalar(0), -before * cp.m_combinedRestitution);
            btScalar target = bounce;
            if (separation > 0)
                target -= separation / dt;
            else if (!info.m_splitImpulse)
                target -= separation * info.m_erp / dt;
            patch.velocity[i] = target - r.Velocity(StartLinear(b0), StartAngular(b0), StartLinear(b1), StartAngular(b1));
            patch.cfm[i] = c.m_jacDiagABInv > 0 ? c.m_cfm / c.m_jacDiagABInv : btScalar(0);
            patch.depth[i] = -(separation + kRestingDepth) * kDepthShare / dt;
            // The kit's passes leave these rows to the patch.
            c.m_rhs = patch.velocity[i] * c.m_jacDiagABInv;
            c.m_rhsPenetration = 0;
        }

        // The block's rows act at the points' centre, in the plane of the deepest point: points
        // a rolling body left behind (kept while they are near) stand off the surface it rolls
        // on, and a block above it would hold a point inside the body, which spins the body
        // faster than it rolls. The limits are taken about the centre of pressure of the
        // points' normal impulses as the solve has them (a twist about one point is a force
        // there and a twist about another), so no step's friction acts where the last step's
        // pressure was.
        btVector3 centre(0, 0, 0), normal(0, 0, 0), deepest(0, 0, 0);
        btScalar depth = BT_LARGE_FLOAT;
        for (int i = 0; i < contacts; ++i) {
            const btManifoldPoint& cp = *static_cast<const btManifoldPoint*>(pool[firstContact + i].m_originalContactPoint);
            const btVector3 middle = 0.5f * (cp.getPositionWorldOnA() + cp.getPositionWorldOnB());
            centre += middle;
            normal += cp.m_normalWorldOnB;
            if (cp.getDistance() < depth) {
                depth = cp.getDistance();
                deepest = middle;
            }
        }
        if (normal.length2() < SIMD_EPSILON)
            return false;
        patch.normal = normal.normalized();
        centre /= btScalar(contacts);
        centre += patch.normal * patch.normal.dot(deepest - centre);
        patch.centre = centre;
        // The block's axes: along the first anisotropic material's direction (as it lies in the
        // plane) where there is one. A direction nearly along the normal leaves its material
        // its first frictions all round.
        btVector3 directions[2];
        for (int k = 0; k < 2; ++k) {
            const btVector3& d = f.directions[k];
            directions[k] = d - patch.normal * patch.normal.dot(d);
            directions[k] = directions[k].length2() > 0.01f ? directions[k].normalized() : btVector3(0, 0, 0);
        }
        const int first = f.firstAnisotropic < 0 ? -1 : !directions[f.firstAnisotropic].isZero() ? f.firstAnisotropic
                                                                                              : 1 - f.firstAnisotropic;
        if (first >= 0 && !directions[first].isZero()) {
            patch.axes[0] = directions[first];
            patch.axes[1] = patch.normal.cross(patch.axes[0]);
        } else {
            btPlaneSpace1(patch.normal, patch.axes[0], patch.axes[1]);
        }
        for (int j = 0; j < 3; ++j)
            patch.holding[j] = patch.sliding[j] = 0;
        if (f.friction)
            Limits(patch, f, directions);
        float reach = 0.0f;
        for (int i = 0; i < contacts; ++i) {
            const btManifoldPoint& cp = *static_cast<const btManifoldPoint*>(pool[firstContact + i].m_originalContactPoint);
            btVector3 arm = 0.5f * (cp.getPositionWorldOnA() + cp.getPositionWorldOnB()) - centre;
            arm -= patch.normal * patch.normal.dot(arm);
            reach = std::max(reach, arm.length());
        }
        const btCollisionObject* o0 = manifold.getBody0();
        const btCollisionObject* o1 = manifold.getBody1();
        patch.arm0 = centre - o0->getWorldTransform().getOrigin();
        patch.arm1 = centre - o1->getWorldTransform().getOrigin();

        // The block: a patch of one point resists no twist, and its friction acts along its slip
        // as the solve starts (two fixed rows at a lone corner of a spinning box would stop the
        // corner both ways and pivot the box over it); bodies that cannot turn about the normal
        // need no twist either.
        patch.rows = 0;
        if (patch.holding[0] > 0 || patch.holding[1] > 0) {
            // Friction along one axis alone (an anisotropic material of none across its
            // direction, or of none along it) is a block of that axis.
            if (!(patch.holding[0] > 0)) {
                patch.axes[0] = patch.axes[1];
                patch.axes[1] = patch.normal.cross(patch.axes[0]);
                std::swap(patch.holding[0], patch.holding[1]);
                std::swap(patch.sliding[0], patch.sliding[1]);
            }
            const bool line = !(patch.holding[1] > 0);
            const Row t0 = BlockRow(patch, b0, b1, patch.axes[0], false);
            const Row t1 = BlockRow(patch, b0, b1, patch.axes[1], false);
            const Row tw = BlockRow(patch, b0, b1, patch.normal, true);
            const btScalar slide = t0.Response(t0) + t1.Response(t1);
            if (slide > SIMD_EPSILON) {
                patch.rows = reach <= 1e-3f || line ? 1 : tw.Response(tw) > 1e-6f * slide ? 3 : 2;
                if (patch.rows == 1 && !line) {
                    btVector3 slip = StartLinear(b0) + b0.m_deltaLinearVelocity +
                                     (StartAngular(b0) + b0.m_deltaAngularVelocity).cross(patch.arm0) -
                                     StartLinear(b1) - b1.m_deltaLinearVelocity -
                                     (StartAngular(b1) + b1.m_deltaAngularVelocity).cross(patch.arm1);
                    slip -= patch.normal * patch.normal.dot(slip);
                    if (slip.length2() > SIMD_EPSILON) {
                        patch.axes[0] = slip.normalized();
                        patch.axes[1] = patch.normal.cross(patch.axes[0]);
                        Limits(patch, f, directions);
                    }
                    patch.row[contacts] = BlockRow(patch, b0, b1, patch.axes[0], false);
                } else if (patch.rows == 1) {
                    patch.row[contacts] = t0;
                } else {
                    patch.row[contacts] = t0;
                    patch.row[contacts + 1] = t1;
                    if (patch.rows == 3)
                        patch.row[contacts + 2] = tw;
                }
                for (int j = 0; j < patch.rows; ++j) {
                    const Row& r = patch.row[contacts + j];
                    patch.velocity[contacts + j] =
                        -r.Velocity(StartLinear(b0), StartAngular(b0), StartLinear(b1), StartAngular(b1));
                }
            }
        }
        for (int i = 0; i < contacts; ++i) {
            const btManifoldPoint& cp = *static_cast<const btManifoldPoint*>(pool[firstContact + i].m_originalContactPoint);
            const btVector3 arm = 0.5f * (cp.getPositionWorldOnA() + cp.getPositionWorldOnB()) - centre;
            patch.plane[i][0] = arm.dot(patch.axes[0]);
            patch.plane[i][1] = arm.dot(patch.axes[1]);
        }
        Respond(patch, patch.both, -1);
        patch.active = patch.pushActive = 0;
        return Keep(patch, manifold, info, centre);
    }

    bool Keep(Patch& patch, btPersistentManifold& manifold, const btContactSolverInfo& info, const btVector3& centre) {
        const btCollisionObject* o0 = manifold.getBody0();
        const btCollisionObject* o1 = manifold.getBody1();
        PatchState& state = states[&manifold];
        if (state.body0 != o0 || state.body1 != o1 || state.serial != serial - 1) {
            state = PatchState();
            state.body0 = o0;
            state.body1 = o1;
            state.pressure = centre;
        } else {
            ++state.age;
        }
        state.serial = serial;
        patch.state = &state;
        patch.allowance = state.age < kLandingSteps ? kLandingShare * kLandingShare : 1;
        const int n = patch.contacts;
        for (int k = 0; k < kRows; ++k)
            patch.pushed[k] = 0;
        // The solve starts from the last step's impulses, all of them while the patch's load
        // stays, less where the last step's exceeded the one before (what stopped a landing is
        // not pushed again).
        btScalar warm = 0;
        if (info.m_solverMode & SOLVER_USE_WARMSTARTING) {
            warm = state.normal > 0 ? std::min(btScalar(1), state.normalBefore / state.normal) : btScalar(0);
            btConstraintArray& pool = m_tmpSolverContactConstraintPool;
            btScalar from[kPoints], found = 0;
            for (int i = 0; i < n; ++i) {
                from[i] = static_cast<const btManifoldPoint*>(pool[patch.firstContact + i].m_originalContactPoint)->m_appliedImpulse;
                found += from[i];
            }
            // A patch that left its points behind (sliding past the collision pass's reach)
            // starts from its last normal impulse, shared among its new points about its last
            // centre of pressure.
            if (found < 0.5f * state.normal)
                Share(patch, state.normal, state.pressure - centre, from);
            for (int i = 0; i < n; ++i) {
                btSolverConstraint& c = pool[patch.firstContact + i];
                const btScalar extra = warm * from[i] - c.m_appliedImpulse;
                c.m_appliedImpulse += extra;
                ApplyVelocity(patch, i, extra, -1);
            }
        }
        patch.impulse[0] = patch.rows >= 1 ? warm * state.impulse.dot(patch.axes[0]) : 0;
        patch.impulse[1] = patch.rows >= 2 ? warm * state.impulse.dot(patch.axes[1]) : 0;
        // The twist kept was about the last centre of pressure: about this centre it is that and
        // the moment of the force.
        patch.impulse[2] = patch.rows == 3 ? warm * (state.twist + (state.pressure - centre).cross(state.impulse)).dot(patch.normal) : 0;
        for (int k = 0; k < patch.rows; ++k)
            ApplyVelocity(patch, n + k, patch.impulse[k], -1);
        if (state.owedSide >= 0) {
            btSolverBody& lower = m_tmpSolverBodyPool[state.owedSide == 0 ? patch.body0 : patch.body1];
            if (lower.m_originalBody) {
                lower.internalGetDeltaLinearVelocity() += state.owedLinear * lower.m_invMass * lower.m_linearFactor;
                lower.internalGetDeltaAngularVelocity() +=
                    (lower.m_originalBody->getInvInertiaTensorWorld() * state.owedAngular) * lower.m_angularFactor;
            }
        }
        state.owedSide = -1;
        state.owedLinear = state.owedAngular = btVector3(0, 0, 0);
        patch.held = true;
        patch.pressure[0] = patch.pressure[1] = 0;
        return true;
    }

    // The least impulses at the patch's points that sum to normal and act at the point pressure
    // (about the centre), none below 0.
    static void Share(const Patch& patch, btScalar normal, const btVector3& pressure, btScalar* out) {
        const int n = patch.contacts;
        const btScalar x = pressure.dot(patch.axes[0]), y = pressure.dot(patch.axes[1]);
        btScalar sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
        for (int i = 0; i < n; ++i) {
            const btScalar px = patch.plane[i][0], py = patch.plane[i][1];
            sx += px;
            sy += py;
            sxx += px * px;
            sxy += px * py;
            syy += py * py;
        }
        const btMatrix3x3 m(btScalar(n), sx, sy, sx, sxx, sxy, sy, sxy, syy);
        btVector3 weights(1 / btScalar(n), 0, 0); // shared alike where the points lie on a line
        const btScalar determinant = m.determinant(), size = sxx + syy;
        if (std::fabs(determinant) > 1e-6f * btScalar(n) * size * size)
            weights = m.inverse() * btVector3(1, x, y);
        btScalar sum = 0;
        for (int i = 0; i < n; ++i) {
            out[i] = std::max(btScalar(0), weights.x() + weights.y() * patch.plane[i][0] + weights.z() * patch.plane[i][1]);
            sum += out[i];
        }
        for (int i = 0; i < n; ++i)
            out[i] = sum > 0 ? out[i] * normal / sum : normal / btScalar(n);
    }

    // A row's impulse change on both bodies, or on one side of it only (0, 1).
    void ApplyVelocity(const Patch& patch, int k, btScalar change, int side) {
        if (change == 0)
            return;
        btSolverBody& b0 = m_tmpSolverBodyPool[patch.body0];
        btSolverBody& b1 = m_tmpSolverBodyPool[patch.body1];
        const Row& r = patch.row[k];
        if (side != 1 && b0.m_originalBody) {
            b0.internalGetDeltaLinearVelocity() += r.dv0 * change;
            b0.internalGetDeltaAngularVelocity() += r.dw0 * change;
        }
        if (side != 0 && b1.m_originalBody) {
            b1.internalGetDeltaLinearVelocity() += r.dv1 * change;
            b1.internalGetDeltaAngularVelocity() += r.dw1 * change;
        }
    }

    void ApplyPush(const Patch& patch, int k, btScalar change, int side) {
        if (change == 0)
            return;
        btSolverBody& b0 = m_tmpSolverBodyPool[patch.body0];
        btSolverBody& b1 = m_tmpSolverBodyPool[patch.body1];
        const Row& r = patch.row[k];
        if (side != 1 && b0.m_originalBody) {
            b0.internalGetPushVelocity() += r.dv0 * change;
            b0.internalGetTurnVelocity() += r.dw0 * change;
        }
        if (side != 0 && b1.m_originalBody) {
            b1.internalGetPushVelocity() += r.dv1 * change;
            b1.internalGetTurnVelocity() += r.dw1 * change;
        }
    }

    // Rows of the patch solved together: the contact rows at impulses at or above 0 that bring
    // each pressing row to its velocity and leave the others separating, and with them (held)
    // the block's rows at the impulses that stop the patch (an active-set solve of the rows'
    // small complementarity problem, from the contact rows that pressed last). Writes the
    // impulses to next; false where the active set did not settle.
    static bool SolveSet(const Patch& patch, Responses& r, bool held, int& active, const btScalar* impulse,
                         const btScalar* error, btScalar* next) {
        const int n = patch.contacts, count = patch.Count(), all = (1 << n) - 1;
        const int block = held ? ((1 << count) - 1) & ~all : 0;
        const int rows = held ? count : n;
        btScalar pressing[kRows]; // the velocity each row needs of all the rows' impulses
        for (int i = 0; i < rows; ++i) {
            pressing[i] = error[i];
            for (int j = 0; j < rows; ++j)
                pressing[i] += r.response[i][j] * impulse[j];
        }
        btScalar scale = 0;
        for (int i = 0; i < n; ++i)
            scale = std::max(scale, std::fabs(pressing[i]) * std::sqrt(r.response[i][i]));
        int mask = active ? active : all;
        for (int round = 0; round < 2 * kPoints + 2; ++round) {
            // The soft rows' solve and one round of its refinement: the rows' velocities met
            // (to a square of the softness), the load shared as the soft rows share it.
            const int set = mask | block;
            const btScalar(&inverse)[kRows][kRows] = r.Inverse(set, rows);
            btScalar left[kRows];
            for (int i = 0; i < rows; ++i) {
                next[i] = 0;
                if (set & (1 << i))
                    for (int j = 0; j < rows; ++j)
                        next[i] += inverse[i][j] * pressing[j];
            }
            for (int i = 0; i < rows; ++i) {
                left[i] = pressing[i];
                if (set & (1 << i))
                    for (int j = 0; j < rows; ++j)
                        left[i] -= r.response[i][j] * next[j];
            }
            int worst = -1;
            btScalar lowest = 0;
            for (int i = 0; i < rows; ++i) {
                if (!(set & (1 << i)))
                    continue;
                for (int j = 0; j < rows; ++j)
                    next[i] += inverse[i][j] * left[j];
                if (i < n && next[i] < lowest) {
                    lowest = next[i];
                    worst = i;
                }
            }
            if (worst >= 0) {
                mask &= ~(1 << worst);
                continue;
            }
            // A row left out that the others would push in joins them.
            lowest = -1e-5f * scale;
            for (int i = 0; i < n; ++i) {
                if (mask & (1 << i))
                    continue;
                btScalar w = -pressing[i];
                for (int j = 0; j < rows; ++j)
                    w += r.response[i][j] * next[j];
                w *= std::sqrt(r.response[i][i]);
                if (w < lowest) {
                    lowest = w;
                    worst = i;
                }
            }
            if (worst >= 0) {
                mask |= 1 << worst;
                continue;
            }
            if (!held)
                for (int j = n; j < count; ++j)
                    next[j] = impulse[j];
            active = mask;
            return true;
        }
        return false;
    }

    // The new impulses taken: error (of every row of the patch) follows; answers the largest
    // square of a change.
    static btScalar Take(const Patch& patch, const Responses& r, int first, int last, btScalar* impulse,
                         btScalar* error, const btScalar* next) {
        const int count = patch.Count();
        btScalar squares = 0;
        for (int i = first; i < last; ++i) {
            const btScalar change = next[i] - impulse[i];
            if (change == 0)
                continue;
            impulse[i] = next[i];
            for (int k = 0; k < count; ++k)
                error[k] -= r.response[k][i] * change;
            squares = std::max(squares, change * change * r.response[i][i]);
        }
        return squares;
    }

    // The patch's contact rows alone (the block's impulses as they are).
    static btScalar SolveContacts(const Patch& patch, Responses& r, int& active, btScalar* impulse, btScalar* error) {
        const int n = patch.contacts;
        btScalar next[kRows];
        if (!SolveSet(patch, r, false, active, impulse, error, next)) {
            // The rows one by one instead.
            btScalar pressing[kRows];
            for (int i = 0; i < n; ++i) {
                pressing[i] = error[i];
                for (int j = 0; j < n; ++j)
                    pressing[i] += r.response[i][j] * impulse[j];
                next[i] = impulse[i];
            }
            for (int pass = 0; pass < 4; ++pass)
                for (int i = 0; i < n; ++i) {
                    btScalar need = pressing[i];
                    for (int j = 0; j < n; ++j)
                        if (j != i)
                            need -= r.response[i][j] * next[j];
                    next[i] = r.response[i][i] > SIMD_EPSILON ? std::max(btScalar(0), need / r.response[i][i]) : 0;
                }
            active = 0;
            for (int i = 0; i < n; ++i)
                if (next[i] > 0)
                    active |= 1 << i;
        }
        return Take(patch, r, 0, n, impulse, error, next);
    }

    // What the block's impulses ask of the patch's friction: the tangential impulse against the
    // static friction of the points' normal impulses and the twist about their centre of
    // pressure against theirs, as a share of an ellipse in the two (1 on it).
    struct Need {
        btScalar share = 0;      // of the static ellipse
        btScalar over = 0;       // of the dynamic one
        btScalar at[2] = {0, 0}; // the centre of pressure, about the centre
        btScalar turn = 0;       // the twist about it
        bool holds = false;      // the points press, and the share is within the allowance
    };
    static Need Measure(const Patch& patch, const btScalar* normals, const btScalar* block) {
        Need need;
        btScalar normal = 0;
        for (int i = 0; i < patch.contacts; ++i) {
            normal += normals[i];
            need.at[0] += normals[i] * patch.plane[i][0];
            need.at[1] += normals[i] * patch.plane[i][1];
        }
        btScalar twist = 0;
        if (normal > 0) {
            need.at[0] /= normal;
            need.at[1] /= normal;
            for (int i = 0; i < patch.contacts; ++i)
                twist += normals[i] * btSqrt((patch.plane[i][0] - need.at[0]) * (patch.plane[i][0] - need.at[0]) +
                                             (patch.plane[i][1] - need.at[1]) * (patch.plane[i][1] - need.at[1]));
        }
        const btScalar b0 = patch.rows >= 1 ? block[0] : btScalar(0), b1 = patch.rows >= 2 ? block[1] : btScalar(0);
        // The block's twist about the centre of pressure: less the moment of its force there.
        need.turn = patch.rows == 3 ? block[2] - (need.at[0] * b1 - need.at[1] * b0) : btScalar(0);
        if (!(normal > 0)) {
            need.over = BT_LARGE_FLOAT; // nothing presses: no friction
            return need;
        }
        // Both ellipses, the static one's and the dynamic one's.
        // Pressed at one point alone, the patch resists no twist.
        if (!(patch.rows == 3 && twist > 1e-6f * normal))
            need.turn = 0;
        const btScalar parts[3] = {b0, b1, need.turn}, loads[3] = {normal, normal, twist};
        for (int j = 0; j < 3; ++j) {
            if (parts[j] == 0)
                continue;
            const btScalar h = patch.holding[j] * loads[j], d = patch.sliding[j] * loads[j];
            need.share += h > 0 ? parts[j] * parts[j] / (h * h) : BT_LARGE_FLOAT;
            need.over += d > 0 ? parts[j] * parts[j] / (d * d) : BT_LARGE_FLOAT;
        }
        need.holds = need.share <= patch.allowance;
        return need;
    }

    // The block's pass of a sliding patch: the impulse that would stop the patch (its tangential
    // velocity and its twist) scaled onto the dynamic friction's ellipse, or all of it where that
    // lies within it.
    static btScalar SolveBlock(Patch& patch, const Responses& r, btScalar* impulse, btScalar* error) {
        const int n = patch.contacts;
        btScalar next[kRows];
        btScalar* block = next + n;
        for (int j = 0; j < patch.rows; ++j) {
            block[j] = impulse[n + j];
            for (int l = 0; l < patch.rows; ++l)
                block[j] += r.blockInverse[j][l] * error[n + l];
        }
        const Need need = Measure(patch, impulse, block);
        const btScalar scale = need.over > 1 ? 1 / std::sqrt(need.over) : 1;
        for (int j = 0; j < std::min(patch.rows, 2); ++j)
            block[j] *= scale;
        if (patch.rows == 3)
            block[2] = need.turn * scale + need.at[0] * block[1] - need.at[1] * block[0];
        patch.pressure[0] = need.at[0];
        patch.pressure[1] = need.at[1];
        return Take(patch, r, n, patch.Count(), impulse, error, next);
    }

    // A patch's rows within an iteration, from the bodies' velocities as the solver holds them:
    // first all of them together as held; where that asks more than the static friction, the
    // patch slides, and its contact rows and its sliding block are solved in turn until the
    // changes settle, ending on the contact rows (so no iteration ends on the block's tipping
    // unanswered). The changes then go to the bodies (in a stack's last pass to the upper one
    // alone). Answers the largest square of a change.
    btScalar SolveVelocities(Patch& patch, bool last) {
        const int n = patch.contacts, count = patch.Count();
        const int side = last && patch.lower >= 0 ? 1 - patch.lower : -1;
        Responses& r = side >= 0 ? patch.upper : patch.both;
        const btSolverBody& b0 = m_tmpSolverBodyPool[patch.body0];
        const btSolverBody& b1 = m_tmpSolverBodyPool[patch.body1];
        btConstraintArray& pool = m_tmpSolverContactConstraintPool;
        btScalar impulse[kRows], start[kRows], error[kRows];
        for (int i = 0; i < n; ++i)
            impulse[i] = pool[patch.firstContact + i].m_appliedImpulse;
        for (int j = 0; j < patch.rows; ++j)
            impulse[n + j] = patch.impulse[j];
        for (int k = 0; k < count; ++k) {
            start[k] = impulse[k];
            error[k] = patch.velocity[k] -
                       patch.row[k].Velocity(b0.m_deltaLinearVelocity, b0.m_deltaAngularVelocity,
                                             b1.m_deltaLinearVelocity, b1.m_deltaAngularVelocity) -
                       (k < n ? patch.cfm[k] * impulse[k] : btScalar(0));
        }
        btScalar residual = 0;
        btScalar next[kRows];
        int active = patch.active;
        bool held = false;
        if (patch.rows > 0 && SolveSet(patch, r, true, active, impulse, error, next)) {
            const Need need = Measure(patch, next, next + n);
            if (need.holds) {
                held = true;
                patch.active = active;
                patch.pressure[0] = need.at[0];
                patch.pressure[1] = need.at[1];
                residual = Take(patch, r, 0, count, impulse, error, next);
            }
        }
        patch.held = held;
        if (!held) {
            residual = SolveContacts(patch, r, patch.active, impulse, error);
            for (int sweep = 0; sweep < kSweeps && patch.rows > 0; ++sweep) {
                btScalar squares = SolveBlock(patch, r, impulse, error);
                squares = std::max(squares, SolveContacts(patch, r, patch.active, impulse, error));
                if (sweep == 0)
                    residual = std::max(residual, squares);
                if (squares < 1e-12f)
                    break;
            }
        }
        for (int k = 0; k < count; ++k)
            ApplyVelocity(patch, k, impulse[k] - start[k], side);
        // A body held by static friction on a body so held (down to one that cannot move) is
        // grounded: what the last pass gave it and not the body below, the ground takes, as it
        // would in the exact solve. Paid to a grounded body, it would only be the iterations'
        // error coming back a step late, which feeds a tall stack's rocking.
        const int lowerBody = patch.lower == 0 ? patch.body0 : patch.body1;
        const int upperBody = patch.lower == 0 ? patch.body1 : patch.body0;
        if (side >= 0 && held && grounded[lowerBody])
            grounded[upperBody] = 1;
        if (side >= 0 && !grounded[lowerBody]) {
            PatchState& state = *patch.state;
            state.owedSide = patch.lower;
            for (int k = n; k < count; ++k) {
                const Row& row = patch.row[k];
                state.owedLinear += (patch.lower == 0 ? row.lin0 : row.lin1) * (impulse[k] - start[k]);
                state.owedAngular += (patch.lower == 0 ? row.ang0 : row.ang1) * (impulse[k] - start[k]);
            }
        }
        for (int i = 0; i < n; ++i)
            pool[patch.firstContact + i].m_appliedImpulse = impulse[i];
        for (int j = 0; j < patch.rows; ++j)
            patch.impulse[j] = impulse[n + j];
        return residual;
    }

    // The position pass of a patch: a share of its points' depths closed each step with
    // pseudo-velocities, which move the bodies and give them no momentum.
    void SolvePositions(Patch& patch, bool last) {
        const int n = patch.contacts;
        const int side = last && patch.lower >= 0 ? 1 - patch.lower : -1;
        Responses& r = side >= 0 ? patch.upper : patch.both;
        const btSolverBody& b0 = m_tmpSolverBodyPool[patch.body0];
        const btSolverBody& b1 = m_tmpSolverBodyPool[patch.body1];
        btScalar error[kRows], start[kRows];
        for (int k = 0; k < patch.Count(); ++k) {
            start[k] = patch.pushed[k];
            error[k] = k < n ? patch.depth[k] - patch.row[k].Velocity(b0.m_pushVelocity, b0.m_turnVelocity,
                                                                      b1.m_pushVelocity, b1.m_turnVelocity)
                             : btScalar(0);
        }
        SolveContacts(patch, r, patch.pushActive, patch.pushed, error);
        for (int k = 0; k < n; ++k)
            ApplyPush(patch, k, patch.pushed[k] - start[k], side);
    }

    // The impulses kept for the next step, and the friction each
    // point reports (the patch's, shared by the points' normal impulses).
    void Finish(const Patch& patch) {
        PatchState& state = *patch.state;
        state.impulse = patch.axes[0] * (patch.rows >= 1 ? patch.impulse[0] : btScalar(0)) +
                        patch.axes[1] * (patch.rows >= 2 ? patch.impulse[1] : btScalar(0));
        state.pressure = patch.centre + patch.axes[0] * patch.pressure[0] + patch.axes[1] * patch.pressure[1];
        state.twist = patch.normal * (patch.rows == 3 ? patch.impulse[2] : btScalar(0)) -
                      (state.pressure - patch.centre).cross(state.impulse);
        const btConstraintArray& pool = m_tmpSolverContactConstraintPool;
        btScalar normal = 0;
        for (int i = 0; i < patch.contacts; ++i)
            normal += std::max(btScalar(0), pool[patch.firstContact + i].m_appliedImpulse);
        state.normalBefore = state.normal;
        state.normal = normal;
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
    std::vector<int> levels;    // of the solver bodies in the stacks
    bool anyJointed = false;    // a patch of the group is jointed
    std::vector<char> grounded; // in the last pass: held, patch on patch, on a body that cannot move
    std::vector<int> order;     // the patches from the ground up
    std::unordered_map<const btPersistentManifold*, PatchState> states;
    u32 serial = 1; // the steps' solves
    JointSolve joints;
};

// A body that would move further than this (m) in a step is swept along its move first.
constexpr float kSweepReach = 0.01f;
// How far (m) past the point where the sweep meets a surface the body still moves: a little
// inside, so that the next step's collision pass finds the touch.
constexpr float kSweepInside = 0.002f;

// What a body's sweep along its move meets: the nearest surface it approaches, of a shape it
// collides with and does not touch already (touching pairs are the solver's: their contact
// rows let the bodies close no more than the gap at their points).
struct LandingCallback : btCollisionWorld::ConvexResultCallback {
    SceneImpl& scene;
    const btRigidBody& body;
    const ShapeImpl& shape;
    const std::set<std::pair<const btCollisionObject*, const btCollisionObject*>>& touching;
    btVector3 direction;
    LandingCallback(SceneImpl& s, const btRigidBody& b, const ShapeImpl& sh,
                    const std::set<std::pair<const btCollisionObject*, const btCollisionObject*>>& t,
                    const btVector3& d)
        : scene(s), body(b), shape(sh), touching(t), direction(d) {}

    bool needsCollision(btBroadphaseProxy* proxy) const override {
        const btCollisionObject* other = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (other == &body || !btCollisionWorld::ConvexResultCallback::needsCollision(proxy))
            return false;
        if (other->hasContactResponse() == false || !SceneImpl::ActorsMayPair(&body, other))
            return false;
        return touching.count(std::minmax<const btCollisionObject*>(&body, other)) == 0;
    }

    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
        const ActorImpl* a = ActorOf(r.m_hitCollisionObject);
        if (!a)
            return m_closestHitFraction;
        const ShapeImpl* hit = nullptr;
        if (a->shapes.size() == 1)
            hit = static_cast<const ShapeImpl*>(a->shapes[0]);
        else if (r.m_localShapeInfo && r.m_localShapeInfo->m_shapePart == -1 && r.m_localShapeInfo->m_triangleIndex >= 0 &&
                 r.m_localShapeInfo->m_triangleIndex < a->compound->getNumChildShapes())
            hit = ShapeOf(a->compound->getChildShape(r.m_localShapeInfo->m_triangleIndex));
        if (hit && !scene.ShapesCollide(shape, *hit))
            return m_closestHitFraction;
        btVector3 normal = normalInWorldSpace ? r.m_hitNormalLocal
                                              : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        if (normal.length2() < 1e-12f)
            return m_closestHitFraction;
        // Surfaces the body leaves or grazes do not stop it.
        if (normal.normalized().dot(direction) > -1e-3f)
            return m_closestHitFraction;
        m_closestHitFraction = std::min(m_closestHitFraction, r.m_hitFraction);
        return m_closestHitFraction;
    }
};

// The scene's dynamics world: what its patches kept is pruned after each solve, and a fast
// body's move stops where it meets a surface.
struct FrictionWorld : btDiscreteDynamicsWorld {
    FrictionWorld(SceneImpl& sc, PatchSolver& s, btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                  btCollisionConfiguration* configuration)
        : btDiscreteDynamicsWorld(dispatcher, broadphase, &s, configuration), scene(sc), patchSolver(s) {}
    void solveConstraints(btContactSolverInfo& info) override {
        // The patches' position pass works out whole turns.
        info.m_splitImpulseTurnErp = 1.0f;
        btDiscreteDynamicsWorld::solveConstraints(info);
        patchSolver.Prune();
    }

    // Landings: contacts are found where the bodies stand at the step's start, so a body that
    // would reach a surface within the step is swept along its move against what it does not
    // touch yet. Where it would meet one, it moves only to just inside it, at the velocity it
    // has at that instant (what the rest of the step's forces would have given it is taken
    // back), and the next step's contact stops it there, or bounces it from the speed it met the
    // surface with. It does not end the step deep in the surface, to be pushed out over the
    // next steps, and a thin wall does not let it through.
    void integrateTransforms(btScalar dt) override {
        moved.clear();
        for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i)
            Sweep(*m_nonStaticRigidBodies[i], dt);
        btDiscreteDynamicsWorld::integrateTransforms(dt);
        for (const Moved& m : moved) {
            m.body->setLinearVelocity(m.linear);
            m.body->setAngularVelocity(m.angular);
        }
        touching.clear();
        found = false;
    }

    // A jointed body is not stopped alone: its joints would open by what it did not move.
    static bool Jointed(btRigidBody& body) {
        for (int i = 0; i < body.getNumConstraintRefs(); ++i)
            if (body.getConstraintRef(i)->getUserConstraintType() == kJointTag &&
                body.getConstraintRef(i)->isEnabled())
                return true;
        return false;
    }

    void Sweep(btRigidBody& body, btScalar dt) {
        if (body.isStaticOrKinematicObject() || !body.isActive() || !body.hasContactResponse())
            return;
        const btVector3 move = body.getLinearVelocity() * dt;
        const btScalar reach = move.length();
        if (reach <= kSweepReach)
            return;
        ActorImpl* actor = ActorOf(&body);
        if (!actor || !actor->compound || Jointed(body))
            return;
        if (!found) {
            // The pairs touching now.
            for (int m = 0; m < m_dispatcher1->getNumManifolds(); ++m) {
                const btPersistentManifold* manifold = m_dispatcher1->getManifoldByIndexInternal(m);
                if (manifold->getNumContacts() > 0)
                    touching.insert(std::minmax<const btCollisionObject*>(manifold->getBody0(), manifold->getBody1()));
            }
            found = true;
        }
        const btVector3 direction = move / reach;
        btScalar fraction = 1;
        for (int c = 0; c < actor->compound->getNumChildShapes(); ++c) {
            const btCollisionShape* child = actor->compound->getChildShape(c);
            const ShapeImpl* shape = ShapeOf(child);
            if (!shape || shape->IsTrigger() || !child->isConvex())
                continue;
            const btTransform from = body.getWorldTransform() * actor->compound->getChildTransform(c);
            btTransform to = from;
            to.setOrigin(from.getOrigin() + move);
            LandingCallback result(scene, body, *shape, touching, direction);
            convexSweepTest(static_cast<const btConvexShape*>(child), from, to, result, 0.0f);
            fraction = std::min(fraction, result.m_closestHitFraction);
        }
        if (fraction >= 1)
            return;
        const btScalar share = std::min(btScalar(1), fraction + kSweepInside / reach);
        if (share >= 1)
            return;
        Moved m;
        m.body = &body;
        // The velocity at the instant the move stops.
        const btScalar rest = (1 - share) * dt;
        m.linear = body.getLinearVelocity() - body.getTotalForce() * body.getInvMass() * rest;
        m.angular = body.getAngularVelocity() - body.getInvInertiaTensorWorld() * body.getTotalTorque() * rest;
        moved.push_back(m);
        body.setLinearVelocity(body.getLinearVelocity() * share);
        body.setAngularVelocity(body.getAngularVelocity() * share);
    }

    struct Moved {
        btRigidBody* body;
        btVector3 linear, angular;
    };
    SceneImpl& scene;
    PatchSolver& patchSolver;
    std::vector<Moved> moved;
    std::set<std::pair<const btCollisionObject*, const btCollisionObject*>> touching;
    bool found = false; // touching is filled for this step
};

} // namespace

void ForgetPatch(btSequentialImpulseConstraintSolver& solver, const btPersistentManifold* manifold) {
    static_cast<PatchSolver&>(solver).Forget(manifold);
}

btDiscreteDynamicsWorld* CreatePatchWorld(SceneImpl& scene, btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                                          btCollisionConfiguration* configuration,
                                          btSequentialImpulseConstraintSolver*& solver) {
    PatchSolver* patchSolver = new PatchSolver(scene);
    solver = patchSolver;
    return new FrictionWorld(scene, *patchSolver, dispatcher, broadphase, configuration);
}

} // namespace detail
} // namespace px
