// The joints' share of the scene's constraint solve (see PxJointSolver.h).
//
// The tree solve: the equality rows of a tree's joints, with their compliance C (a spring's
// 1 / S, 0 for a stiff row), ask for the impulses x with (J W J^T + C) x = r, W the bodies'
// inverse masses, r what each row still lacks. Two joints' blocks meet only where they share a
// body. Rooted at one body, every joint hangs from a parent body; eliminating the joints leaves
// first (each after the joints below it) touches only the joints at its parent body, which
// already share blocks, so the factors have no more blocks than the matrix and the work is
// linear in the tree's size.
//
// A joint's load turns with its body. A light link pulled hard at both ends (between heavy
// bodies, say) is held straight by that load, a stiffness K = |F| |r| + |T| (the load F at the
// anchor's arm r, T of the held turns) the rows, made at the step's start, only answer a step
// late: once h^2 K / I passes about 4 the link swings back and forth faster each step and a
// 100 : 1 chain comes apart within a second. The tree solve counts the part of h^2 K beyond I
// in, implicitly: in the solve the body turns as if its inertia were larger by that much (from
// the last step's impulses), and its turning at the step's start is slowed as that inertia
// would slow it. That damps the link's turning; a pendulum or any joint whose load a step
// answers in time (h^2 K below I) is left as it is. A body held by one joint alone turns about
// that anchor, where its load stiffens nothing: only the torque it holds counts, so a bob, a
// wheel or a bar spinning about a free hinge keeps its speed.
//
// The held coordinates (locked axes) ask for no velocity of their own, only, for an anchor, the
// velocity that closes the offset its bodies' turning opens over the step (the arms' curve).
// What they are still off is put right by moving each tree body's start of the step so that
// its end holds them (one Newton step on the joints' own coordinates, through the same
// factors), not pulled back by velocity, which adds energy. Rows outside the trees keep the
// kit's pull-back.
#include "PxJointSolver.h"

#include <algorithm>
#include <cmath>

namespace px {
namespace detail {

namespace {

// A row with both bounds past these has none.
constexpr btScalar kUnbounded = 1e30f;
// The least share of a row's own response added to its diagonal, so that redundant rows (two
// hinges on one axis) stay solvable; far below anything a step shows.
constexpr double kRegularization = 1e-9;
// The share of a body's inertia I up to which the turning stiffness of its joints' loads is
// left to be answered a step late (stable while h^2 K / I stays below about 4, as a spring
// stepped explicitly); the tree solve adds only what passes it.
constexpr double kLateTurn = 1.0;
// A kept row's direction must stay this close to the row's now for its impulse to be used.
constexpr float kSameDirection = 0.9f;

bool Unbounded(const btSolverConstraint& row) { return row.m_lowerLimit <= -kUnbounded && row.m_upperLimit >= kUnbounded; }

// A body the solve moves: some inverse mass or inertia.
bool Moves(const btSolverBody& body) {
    if (!body.m_originalBody)
        return false;
    const btVector3& m = body.m_invMass;
    if (m.x() != 0 || m.y() != 0 || m.z() != 0)
        return true;
    const btVector3 i = body.m_originalBody->getInvInertiaDiagLocal() * body.m_angularFactor;
    return i.x() != 0 || i.y() != 0 || i.z() != 0;
}

// The row's velocity: of the bodies at the step's start with the step's forces, or (delta) the
// change the solve has made so far.
btScalar RowVelocity(const btSolverConstraint& row, const btAlignedObjectArray<btSolverBody>& bodies, bool delta) {
    const btSolverBody& a = bodies[row.m_solverBodyIdA];
    const btSolverBody& b = bodies[row.m_solverBodyIdB];
    if (delta)
        return row.m_contactNormal1.dot(a.m_deltaLinearVelocity) + row.m_relpos1CrossNormal.dot(a.m_deltaAngularVelocity) +
               row.m_contactNormal2.dot(b.m_deltaLinearVelocity) + row.m_relpos2CrossNormal.dot(b.m_deltaAngularVelocity);
    return row.m_contactNormal1.dot(a.m_linearVelocity + a.m_externalForceImpulse) +
           row.m_relpos1CrossNormal.dot(a.m_angularVelocity + a.m_externalTorqueImpulse) +
           row.m_contactNormal2.dot(b.m_linearVelocity + b.m_externalForceImpulse) +
           row.m_relpos2CrossNormal.dot(b.m_angularVelocity + b.m_externalTorqueImpulse);
}

// In place: the inverse of the symmetric positive definite n x n matrix a (row major), by
// Cholesky; a pivot that is not clearly positive (a row with no response) is given a small one.
// l and li are work space.
void InvertSymmetric(std::vector<double>& a, int n, std::vector<double>& l, std::vector<double>& li) {
    l.assign(a.size(), 0.0);
    double largest = 0;
    for (int i = 0; i < n; ++i)
        largest = std::max(largest, a[i * n + i]);
    const double floor = std::max(largest, 1e-30) * 1e-12;
    for (int j = 0; j < n; ++j) {
        double d = a[j * n + j];
        for (int k = 0; k < j; ++k)
            d -= l[j * n + k] * l[j * n + k];
        d = std::sqrt(std::max(d, floor));
        l[j * n + j] = d;
        for (int i = j + 1; i < n; ++i) {
            double s = a[i * n + j];
            for (int k = 0; k < j; ++k)
                s -= l[i * n + k] * l[j * n + k];
            l[i * n + j] = s / d;
        }
    }
    // inverse(L), lower triangular, then inverse(A) = inverse(L)^T inverse(L).
    li.assign(a.size(), 0.0);
    for (int j = 0; j < n; ++j) {
        li[j * n + j] = 1.0 / l[j * n + j];
        for (int i = j + 1; i < n; ++i) {
            double s = 0;
            for (int k = j; k < i; ++k)
                s -= l[i * n + k] * li[k * n + j];
            li[i * n + j] = s / l[i * n + i];
        }
    }
    for (int i = 0; i < n; ++i)
        for (int j = 0; j <= i; ++j) {
            double s = 0;
            for (int k = i; k < n; ++k)
                s += li[k * n + i] * li[k * n + j];
            a[i * n + j] = a[j * n + i] = s;
        }
}

// The inverse of a 3 x 3 matrix of determinant far from 0.
void Invert3(const double (&m)[3][3], double (&inv)[3][3]) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    inv[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    inv[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    inv[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    inv[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    inv[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    inv[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    inv[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    inv[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    inv[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
}

} // namespace

// out = W in for a body's six (linear, angular): its linear part diagonal, its turning a 3 x 3.
void JointSolve::Apply(const Body& body, const double* in, double* out) {
    for (int i = 0; i < 3; ++i) {
        out[i] = body.linear[i] * in[i];
        out[3 + i] = body.angular[i][0] * in[3] + body.angular[i][1] * in[4] + body.angular[i][2] * in[5];
    }
}

// out (m x q) = a W b^T, a (m x 6) and b (q x 6) by rows; added to out or in its place.
void JointSolve::Couple(const double* a, int m, const Body& body, const double* b, int q, double* out, bool add) {
    for (int i = 0; i < m; ++i) {
        double aw[6];
        Apply(body, a + 6 * i, aw); // W is symmetric: (a W)^T = W a^T
        for (int j = 0; j < q; ++j) {
            const double* bj = b + 6 * j;
            const double s = aw[0] * bj[0] + aw[1] * bj[1] + aw[2] * bj[2] + aw[3] * bj[3] + aw[4] * bj[4] + aw[5] * bj[5];
            out[i * q + j] = add ? out[i * q + j] + s : s;
        }
    }
}

void JointSolve::SetUp(btConstraintArray& rows, btAlignedObjectArray<btSolverBody>& bodies,
                       const btContactSolverInfo& info) {
    spans.clear();
    treeCount = 0;
    const int n = rows.size();
    if (n == 0)
        return;
    // The kit lays each constraint's rows out together, each naming its constraint.
    for (int i = 0; i < n;) {
        btTypedConstraint* c = static_cast<btTypedConstraint*>(rows[i].m_originalContactPoint);
        int j = i + 1;
        while (j < n && rows[j].m_originalContactPoint == c)
            ++j;
        if (c && c->getUserConstraintType() == kJointTag)
            spans.push_back(Span{static_cast<JointRows*>(c->getUserConstraintPtr()), c, i, j - i});
        i = j;
    }
    if (spans.empty())
        return;

    // What each row is, and the impulse it starts from: the last step's for the same row, where
    // it still points the same way.
    rowInfo.assign(n, RowOf());
    const btScalar warm = (info.m_solverMode & SOLVER_USE_WARMSTARTING) ? info.m_warmstartingFactor : 0;
    for (const Span& span : spans) {
        const JointRows& joint = *span.joint;
        const bool soft = static_cast<int>(joint.softness.size()) == span.count;
        const bool holds = static_cast<int>(joint.hold.size()) == span.count;
        const bool kept = static_cast<int>(joint.impulse.size()) == span.count &&
                          static_cast<int>(joint.direction.size()) == 6 * span.count;
        for (int k = 0; k < span.count; ++k) {
            btSolverConstraint& row = rows[span.first + k];
            RowOf& of = rowInfo[span.first + k];
            of.softness = soft ? joint.softness[k] : 0.0f;
            of.hold = holds ? joint.hold[k] : JointRows::kHoldNone;
            of.equality = Unbounded(row) && row.m_jacDiagABInv > 0;
            if (!kept || warm == 0)
                continue;
            const float* d = &joint.direction[6 * k];
            const btVector3 n1(d[0], d[1], d[2]), t1(d[3], d[4], d[5]);
            const btScalar dot = n1.dot(row.m_contactNormal1) + t1.dot(row.m_relpos1CrossNormal);
            const btScalar lengths = (n1.length2() + t1.length2()) *
                                     (row.m_contactNormal1.length2() + row.m_relpos1CrossNormal.length2());
            if (dot > 0 && dot * dot >= kSameDirection * kSameDirection * lengths)
                row.m_appliedImpulse = std::clamp(warm * joint.impulse[k], row.m_lowerLimit, row.m_upperLimit);
        }
    }

    Build(rows, bodies, info.m_timeStep);

    for (int i = 0; i < n; ++i) {
        const RowOf& of = rowInfo[i];
        btSolverConstraint& row = rows[i];
        if (row.m_overrideNumSolverIterations == 0)
            continue; // a tree's
        // Soft rows the trees do not take are solved by the kit's loop, in the form that
        // converges at any softness: each change is what the row lacks over its response plus
        // its compliance.
        if (of.softness > 0 && row.m_jacDiagABInv > 0) {
            const btScalar response = 1 / row.m_jacDiagABInv;
            const btScalar compliance = 1 / of.softness;
            const btScalar wanted = row.m_rhs * response; // a velocity
            row.m_jacDiagABInv = 1 / (response + compliance);
            row.m_rhs = wanted * row.m_jacDiagABInv;
            row.m_cfm = compliance * row.m_jacDiagABInv;
        }
        // The starting impulse onto the bodies, as the kit applies a change.
        if (row.m_appliedImpulse != 0) {
            btSolverBody& a = bodies[row.m_solverBodyIdA];
            btSolverBody& b = bodies[row.m_solverBodyIdB];
            a.internalApplyImpulse(row.m_contactNormal1 * a.internalGetInvMass(), row.m_angularComponentA, row.m_appliedImpulse);
            b.internalApplyImpulse(row.m_contactNormal2 * b.internalGetInvMass(), row.m_angularComponentB, row.m_appliedImpulse);
        }
    }
    // The trees' starting impulses through their own inverse masses.
    for (int t = 0; t < treeCount; ++t) {
        Tree& tree = trees[t];
        Factor(tree);
        std::fill(tree.push.begin(), tree.push.end(), 0.0);
        for (TreeJoint& j : tree.joints)
            for (int r = 0; r < j.size; ++r)
                j.x[r] = rows[j.rows[r]].m_appliedImpulse;
        Push(tree, bodies);
    }
}

void JointSolve::Build(btConstraintArray& rows, btAlignedObjectArray<btSolverBody>& bodies, btScalar h) {
    // The spanning forest of the bodies the joints' equality rows tie together: a joint whose
    // two bodies are already joined closes a loop and stays the kit's.
    const int bodyCount = bodies.size();
    std::vector<int>& root = work.root;
    root.resize(bodyCount);
    for (int i = 0; i < bodyCount; ++i)
        root[i] = i;
    auto find = [&](int i) {
        while (root[i] != i)
            i = root[i] = root[root[i]];
        return i;
    };
    std::vector<Candidate>& joined = work.joined;
    joined.clear();
    for (int s = 0; s < static_cast<int>(spans.size()); ++s) {
        const Span& span = spans[s];
        bool any = false;
        for (int k = 0; k < span.count && !any; ++k)
            any = rowInfo[span.first + k].equality;
        if (!any)
            continue;
        const btSolverConstraint& first = rows[span.first];
        Candidate c{s, {first.m_solverBodyIdA, first.m_solverBodyIdB}};
        for (int& b : c.body)
            if (b < 0 || b >= bodyCount || !Moves(bodies[b]))
                b = -1;
        if (c.body[0] < 0 && c.body[1] < 0)
            continue;
        if (c.body[0] >= 0 && c.body[1] >= 0) {
            const int r0 = find(c.body[0]), r1 = find(c.body[1]);
            if (r0 == r1)
                continue; // closes a loop
            root[r0] = r1;
        }
        joined.push_back(c);
    }
    if (joined.empty())
        return;

    // One tree per set of joined bodies; its joints together in `members` from its start.
    std::vector<int>& treeOf = work.treeOf;
    treeOf.assign(bodyCount, -1);
    std::vector<int>& start = work.start;
    start.assign(1, 0);
    std::vector<int>& joinedTree = work.joinedTree;
    joinedTree.resize(joined.size());
    for (size_t c = 0; c < joined.size(); ++c) {
        const int r = find(joined[c].body[0] >= 0 ? joined[c].body[0] : joined[c].body[1]);
        if (treeOf[r] < 0) {
            treeOf[r] = static_cast<int>(start.size()) - 1;
            start.push_back(0);
        }
        joinedTree[c] = treeOf[r];
        ++start[treeOf[r] + 1];
    }
    treeCount = static_cast<int>(start.size()) - 1;
    for (int t = 0; t < treeCount; ++t)
        start[t + 1] += start[t];
    std::vector<int>& members = work.members;
    members.resize(joined.size());
    work.fill.assign(start.begin(), start.end() - 1);
    for (size_t c = 0; c < joined.size(); ++c)
        members[work.fill[joinedTree[c]]++] = static_cast<int>(c);
    if (static_cast<int>(trees.size()) < treeCount)
        trees.resize(treeCount);

    std::vector<int>& bodyIndex = work.bodyIndex;
    bodyIndex.assign(bodyCount, -1);
    for (int t = 0; t < treeCount; ++t) {
        Tree& tree = trees[t];
        const int* member = members.data() + start[t];
        const int memberCount = start[t + 1] - start[t];
        // The tree's bodies and, per body, its joints (at[atStart[b]] on).
        std::vector<int>& solverBodies = work.solverBodies;
        solverBodies.clear();
        for (int m = 0; m < memberCount; ++m)
            for (int b : joined[member[m]].body)
                if (b >= 0 && bodyIndex[b] < 0) {
                    bodyIndex[b] = static_cast<int>(solverBodies.size());
                    solverBodies.push_back(b);
                }
        const int treeBodies = static_cast<int>(solverBodies.size());
        std::vector<int>& atStart = work.atStart;
        atStart.assign(treeBodies + 1, 0);
        for (int m = 0; m < memberCount; ++m)
            for (int b : joined[member[m]].body)
                if (b >= 0)
                    ++atStart[bodyIndex[b] + 1];
        for (int b = 0; b < treeBodies; ++b)
            atStart[b + 1] += atStart[b];
        std::vector<int>& at = work.at;
        at.resize(atStart[treeBodies]);
        work.fill.assign(atStart.begin(), atStart.end() - 1);
        for (int m = 0; m < memberCount; ++m)
            for (int b : joined[member[m]].body)
                if (b >= 0)
                    at[work.fill[bodyIndex[b]]++] = m;
        // The joints in elimination order, each after the joints below it, from the first body.
        std::vector<int>& order = work.order;
        order.clear();
        std::vector<int>& parentOf = work.parentOf;
        parentOf.assign(memberCount, -1);
        std::vector<Frame>& stack = work.stack;
        stack.assign(1, Frame{0, -1, atStart[0]});
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next < atStart[top.body + 1]) {
                const int m = at[top.next++];
                if (m == top.fromJoint)
                    continue;
                parentOf[m] = top.body;
                int other = -1;
                for (int b : joined[member[m]].body)
                    if (b >= 0 && bodyIndex[b] != top.body)
                        other = bodyIndex[b];
                if (other >= 0)
                    stack.push_back(Frame{other, m, atStart[other]});
                else
                    order.push_back(m);
            } else {
                const int from = top.fromJoint;
                stack.pop_back();
                if (from >= 0)
                    order.push_back(from);
            }
        }
        std::vector<int>& position = work.position;
        position.resize(memberCount);
        for (int p = 0; p < static_cast<int>(order.size()); ++p)
            position[order[p]] = p;

        // The bodies' inverse masses, with the turning inertia the joints' loads add. A body
        // held by one joint alone (a pendulum, a wheel on its axle, a limb's end) turns about
        // its anchor as freely as its load lets it: its anchor's load stiffens none of its
        // turns, only a torque the joint holds does.
        std::vector<double>& added = work.added;
        added.assign(treeBodies, 0.0);
        std::vector<int>& held = work.held;
        held.assign(treeBodies, 0);
        for (int m = 0; m < memberCount; ++m)
            for (int b : joined[member[m]].body)
                if (b >= 0)
                    ++held[bodyIndex[b]];
        for (int m = 0; m < memberCount; ++m) {
            const int c = member[m];
            const Span& span = spans[joined[c].span];
            const JointRows& joint = *span.joint;
            if (static_cast<int>(joint.impulse.size()) != span.count)
                continue;
            btVector3 force(0, 0, 0), torque(0, 0, 0);
            for (int k = 0; k < span.count; ++k) {
                const btSolverConstraint& row = rows[span.first + k];
                if (row.m_contactNormal1.length2() > 0)
                    force += row.m_contactNormal1 * joint.impulse[k];
                else
                    torque += row.m_relpos1CrossNormal * joint.impulse[k];
            }
            for (int s = 0; s < 2; ++s)
                if (joined[c].body[s] >= 0) {
                    const int b = bodyIndex[joined[c].body[s]];
                    added[b] += h * ((held[b] > 1 ? force.length() * joint.arm[s].length() : 0.0) + torque.length());
                }
        }
        tree.bodies.resize(solverBodies.size());
        for (size_t b = 0; b < solverBodies.size(); ++b) {
            Body& body = tree.bodies[b];
            btSolverBody& sb = bodies[solverBodies[b]];
            body.solverBody = solverBodies[b];
            for (int i = 0; i < 3; ++i)
                body.linear[i] = sb.m_invMass[i] * sb.m_linearFactor[i];
            const btMatrix3x3& inertia = sb.m_originalBody->getInvInertiaTensorWorld();
            double w[3][3];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    body.angular[i][j] = w[i][j] = sb.m_angularFactor[i] * inertia[i][j] * sb.m_angularFactor[j];
            // Only the part of the load's stiffness a step cannot answer late is counted in.
            double most = 0;
            for (int i = 0; i < 3; ++i)
                most = std::max(most, w[i][i]);
            if (most > 0)
                added[b] -= kLateTurn / most;
            if (added[b] <= 0)
                continue;
            // Turning: w (1 + added w)^-1, and the start's spin (1 + added w)^-1 of itself.
            double m[3][3], slow[3][3];
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    m[i][j] = (i == j ? 1.0 : 0.0) + added[b] * w[i][j];
            Invert3(m, slow);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    double s = 0;
                    for (int k = 0; k < 3; ++k)
                        s += w[i][k] * slow[k][j];
                    body.angular[i][j] = s;
                }
            const btVector3 spin = sb.m_angularVelocity + sb.m_externalTorqueImpulse;
            btVector3 change(0, 0, 0);
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < 3; ++k)
                    change[i] += btScalar((slow[i][k] - (i == k ? 1.0 : 0.0)) * spin[k]);
            sb.m_deltaAngularVelocity += change;
        }
        tree.push.assign(6 * solverBodies.size(), 0.0);

        tree.joints.resize(order.size());
        for (size_t p = 0; p < order.size(); ++p) {
            const Candidate& c = joined[member[order[p]]];
            const Span& span = spans[c.span];
            TreeJoint& joint = tree.joints[p];
            joint.span = c.span;
            joint.rows.clear();
            joint.later.clear();
            for (int k = 0; k < span.count; ++k)
                if (rowInfo[span.first + k].equality)
                    joint.rows.push_back(span.first + k);
            const int size = joint.size = static_cast<int>(joint.rows.size());
            joint.parent = parentOf[order[p]];
            for (int s = 0; s < 2; ++s) {
                Side& side = joint.side[s];
                side.body = c.body[s] >= 0 ? bodyIndex[c.body[s]] : -1;
                if (side.body == joint.parent)
                    joint.parentSide = s;
                side.jacobian.assign(6 * size, 0.0);
                for (int r = 0; r < size; ++r) {
                    const btSolverConstraint& row = rows[joint.rows[r]];
                    const btVector3& linear = s == 0 ? row.m_contactNormal1 : row.m_contactNormal2;
                    const btVector3& angular = s == 0 ? row.m_relpos1CrossNormal : row.m_relpos2CrossNormal;
                    for (int i = 0; i < 3; ++i) {
                        side.jacobian[6 * r + i] = linear[i];
                        side.jacobian[6 * r + 3 + i] = angular[i];
                    }
                }
            }
            joint.target.resize(size);
            joint.compliance.resize(size);
            joint.hold.resize(size);
            joint.y.resize(size);
            joint.x.resize(size);
            // A held anchor's offset, with the two bodies turning at their start's spin, opens by
            // h^2 / 2 (w x (w x r)) of each arm r over the step, beyond what the rows' linear
            // rates see: its rows ask for the velocity that closes it, so that the step's end
            // holds the anchors without Project moving them (a move that would lift a hanging
            // body and add energy).
            // Along an axis of the first body's frame (kHoldAlong) the rows follow the first
            // body's point at the second's anchor, whose arm from its centre is the first's
            // arm and the anchors' offset.
            const JointRows& held = *span.joint;
            btVector3 curve(0, 0, 0), curveAlong(0, 0, 0);
            {
                const btSolverConstraint& first = rows[joint.rows[0]];
                const int ends[2] = {first.m_solverBodyIdA, first.m_solverBodyIdB};
                const btVector3 secondAnchor = bodies[ends[1]].m_worldTransform.getOrigin() + held.arm[1];
                const btVector3 alongArm = secondAnchor - bodies[ends[0]].m_worldTransform.getOrigin();
                for (int s = 0; s < 2; ++s) {
                    const btSolverBody& sb = bodies[ends[s]];
                    const btVector3 w = sb.m_angularVelocity + sb.m_externalTorqueImpulse;
                    const btVector3 turn = w.cross(w.cross(held.arm[s]));
                    curve += s == 0 ? turn : -turn;
                    const btVector3 turnAlong = s == 0 ? w.cross(w.cross(alongArm)) : turn;
                    curveAlong += s == 0 ? turnAlong : -turnAlong;
                }
            }
            for (int r = 0; r < size; ++r) {
                btSolverConstraint& row = rows[joint.rows[r]];
                const RowOf& of = rowInfo[joint.rows[r]];
                joint.hold[r] = of.hold;
                // The velocity the row asks for, less what it sees at the start; a held
                // coordinate asks for none of its own beyond the anchors' curve (Project puts
                // what is left right).
                joint.target[r] = of.hold == JointRows::kHoldNone ? row.m_rhs / row.m_jacDiagABInv
                                  : of.hold == JointRows::kHoldPoint
                                      ? -RowVelocity(row, bodies, false) - 0.5 * h * curve.dot(row.m_contactNormal1)
                                  : of.hold == JointRows::kHoldAlong
                                      ? -RowVelocity(row, bodies, false) - 0.5 * h * curveAlong.dot(row.m_contactNormal1)
                                      : -RowVelocity(row, bodies, false);
                joint.compliance[r] = of.softness > 0 ? 1.0 / of.softness : row.m_cfm / row.m_jacDiagABInv;
                row.m_overrideNumSolverIterations = 0; // the kit's loop leaves it to the tree
            }
            for (int i = atStart[joint.parent]; i < atStart[joint.parent + 1]; ++i)
                if (position[at[i]] > static_cast<int>(p))
                    joint.later.push_back(position[at[i]]);
        }
        for (int b : solverBodies)
            bodyIndex[b] = -1;
    }
}

void JointSolve::Factor(Tree& tree) {
    std::vector<TreeJoint>& joints = tree.joints;
    // The matrix's blocks: each joint's own, and one with each later joint at its parent body.
    for (TreeJoint& j : joints) {
        j.inverse.assign(j.size * j.size, 0.0);
        for (const Side& s : j.side)
            if (s.body >= 0)
                Couple(s.jacobian.data(), j.size, tree.bodies[s.body], s.jacobian.data(), j.size, j.inverse.data(), true);
        for (int r = 0; r < j.size; ++r)
            j.inverse[r * j.size + r] += j.compliance[r] + kRegularization * j.inverse[r * j.size + r];
        j.block.resize(j.later.size());
        const Side& mine = j.side[j.parentSide];
        for (size_t a = 0; a < j.later.size(); ++a) {
            const TreeJoint& k = joints[j.later[a]];
            const Side& theirs = k.side[0].body == j.parent ? k.side[0] : k.side[1];
            j.block[a].assign(j.size * k.size, 0.0);
            Couple(mine.jacobian.data(), j.size, tree.bodies[j.parent], theirs.jacobian.data(), k.size,
                   j.block[a].data(), false);
        }
    }
    // Elimination, leaves first. Per joint: the inverse of its block D, and per later joint k
    // G = inverse(D) A(this, k), so that L(k, this) = G^T.
    std::vector<std::vector<double>>& gs = work.g;
    for (TreeJoint& j : joints) {
        InvertSymmetric(j.inverse, j.size, work.l, work.li);
        const int m = j.size;
        gs.resize(j.later.size());
        for (size_t a = 0; a < j.later.size(); ++a) {
            const int q = joints[j.later[a]].size;
            gs[a].assign(m * q, 0.0);
            for (int r = 0; r < m; ++r)
                for (int c = 0; c < q; ++c) {
                    double s = 0;
                    for (int t = 0; t < m; ++t)
                        s += j.inverse[r * m + t] * j.block[a][t * q + c];
                    gs[a][r * q + c] = s;
                }
        }
        // A(k, l) -= A(this, k)^T G(l) for the later joints k, l. The block of two later joints
        // is kept by the earlier of them, which also hangs from this joint's parent body.
        for (size_t a = 0; a < j.later.size(); ++a) {
            const int k = j.later[a];
            const int qa = joints[k].size;
            for (size_t b = a; b < j.later.size(); ++b) {
                const int l = j.later[b];
                const int qb = joints[l].size;
                double* target = nullptr;
                bool transposed = false;
                if (l == k) {
                    target = joints[k].inverse.data(); // k's own block until k is eliminated
                } else {
                    const int first = std::min(k, l), second = std::max(k, l);
                    const TreeJoint& keeper = joints[first];
                    for (size_t e = 0; e < keeper.later.size(); ++e)
                        if (keeper.later[e] == second)
                            target = joints[first].block[e].data();
                    transposed = first == l;
                }
                if (!target)
                    continue;
                for (int r = 0; r < qa; ++r)
                    for (int c = 0; c < qb; ++c) {
                        double s = 0;
                        for (int t = 0; t < m; ++t)
                            s += j.block[a][t * qa + r] * gs[b][t * qb + c];
                        target[transposed ? c * qa + r : r * qb + c] -= s;
                    }
            }
        }
        for (size_t a = 0; a < j.later.size(); ++a)
            j.block[a].swap(gs[a]);
    }
}

void JointSolve::Substitute(Tree& tree) {
    std::vector<TreeJoint>& joints = tree.joints;
    // Forward: L z = y.
    for (TreeJoint& j : joints)
        for (size_t a = 0; a < j.later.size(); ++a) {
            TreeJoint& k = joints[j.later[a]];
            for (int c = 0; c < k.size; ++c) {
                double s = 0;
                for (int r = 0; r < j.size; ++r)
                    s += j.block[a][r * k.size + c] * j.y[r];
                k.y[c] -= s;
            }
        }
    // Then x = inverse(D) z - G x(later), from the last.
    for (int p = static_cast<int>(joints.size()) - 1; p >= 0; --p) {
        TreeJoint& j = joints[p];
        for (int r = 0; r < j.size; ++r) {
            double s = 0;
            for (int c = 0; c < j.size; ++c)
                s += j.inverse[r * j.size + c] * j.y[c];
            j.x[r] = s;
        }
        for (size_t a = 0; a < j.later.size(); ++a) {
            const TreeJoint& k = joints[j.later[a]];
            for (int r = 0; r < j.size; ++r) {
                double s = 0;
                for (int c = 0; c < k.size; ++c)
                    s += j.block[a][r * k.size + c] * k.x[c];
                j.x[r] -= s;
            }
        }
    }
}

void JointSolve::Push(Tree& tree, btAlignedObjectArray<btSolverBody>& bodies) {
    std::fill(tree.push.begin(), tree.push.end(), 0.0);
    for (const TreeJoint& j : tree.joints)
        for (int r = 0; r < j.size; ++r)
            for (const Side& side : j.side)
                if (side.body >= 0)
                    for (int i = 0; i < 6; ++i)
                        tree.push[6 * side.body + i] += side.jacobian[6 * r + i] * j.x[r];
    for (size_t b = 0; b < tree.bodies.size(); ++b) {
        const Body& body = tree.bodies[b];
        double change[6];
        Apply(body, &tree.push[6 * b], change);
        btSolverBody& sb = bodies[body.solverBody];
        sb.m_deltaLinearVelocity += btVector3(btScalar(change[0]), btScalar(change[1]), btScalar(change[2]));
        sb.m_deltaAngularVelocity += btVector3(btScalar(change[3]), btScalar(change[4]), btScalar(change[5]));
    }
}

btScalar JointSolve::Iterate(btConstraintArray& rows, btAlignedObjectArray<btSolverBody>& bodies) {
    btScalar residual = 0;
    for (int t = 0; t < treeCount; ++t) {
        Tree& tree = trees[t];
        // What each row lacks: its target, less its compliance's share and what it sees.
        for (TreeJoint& j : tree.joints)
            for (int r = 0; r < j.size; ++r) {
                const btSolverConstraint& row = rows[j.rows[r]];
                j.y[r] = j.target[r] - j.compliance[r] * row.m_appliedImpulse - RowVelocity(row, bodies, true);
            }
        Substitute(tree);
        for (TreeJoint& j : tree.joints)
            for (int r = 0; r < j.size; ++r) {
                rows[j.rows[r]].m_appliedImpulse += static_cast<btScalar>(j.x[r]);
                residual = std::max(residual, static_cast<btScalar>(j.x[r] * j.x[r]));
            }
        Push(tree, bodies);
    }
    return residual;
}

void JointSolve::Project(Tree& tree, const btConstraintArray& rows, btAlignedObjectArray<btSolverBody>& bodies,
                         btScalar h) {
    // Where each body of the joints ends the step: tree bodies by their velocity; the others
    // stay (static, or kinematic and already at the end of their move).
    for (Body& body : tree.bodies) {
        const btSolverBody& sb = bodies[body.solverBody];
        btTransformUtil::integrateTransform(sb.m_worldTransform,
                                            sb.m_linearVelocity + sb.m_externalForceImpulse + sb.m_deltaLinearVelocity,
                                            sb.m_angularVelocity + sb.m_externalTorqueImpulse + sb.m_deltaAngularVelocity,
                                            h, body.end);
    }
    auto endOf = [&](const Side& side, int solverBody) {
        if (side.body >= 0)
            return tree.bodies[side.body].end;
        const btCollisionObject* body = bodies[solverBody].m_originalBody;
        return body ? body->getWorldTransform() : btTransform::getIdentity();
    };
    // Each held coordinate's error there; the other rows keep theirs.
    bool any = false;
    for (TreeJoint& j : tree.joints) {
        std::fill(j.y.begin(), j.y.end(), 0.0);
        const Span& span = spans[j.span];
        const JointRows& joint = *span.joint;
        const btSolverConstraint& first = rows[j.rows[0]];
        const btTransform a = endOf(j.side[0], first.m_solverBodyIdA), b = endOf(j.side[1], first.m_solverBodyIdB);
        const btVector3 gap = a * joint.pivot[0] - b * joint.pivot[1];
        // The first body's turn over the step, which turns the axes of its frame.
        const btMatrix3x3 turn = a.getBasis() * bodies[first.m_solverBodyIdA].m_worldTransform.getBasis().transpose();
        btScalar angles[3];
        btVector3 directions[3];
        bool measured = false;
        for (int r = 0; r < j.size; ++r) {
            const btSolverConstraint& row = rows[j.rows[r]];
            btScalar error = 0;
            if (j.hold[r] == JointRows::kHoldPoint) {
                error = gap.dot(row.m_contactNormal1);
            } else if (j.hold[r] == JointRows::kHoldAlong) {
                error = gap.dot(turn * row.m_contactNormal1);
            } else if (j.hold[r] >= JointRows::kHoldTurn && j.hold[r] < JointRows::kHoldTurn + 3 && joint.angles) {
                if (!measured)
                    joint.angles(*span.constraint, a, b, angles, directions);
                measured = true;
                // The row turns the first body about its direction; the angle grows about the
                // kit's axis.
                const int axis = j.hold[r] - JointRows::kHoldTurn;
                error = directions[axis].dot(row.m_relpos1CrossNormal) < 0 ? -angles[axis] : angles[axis];
            }
            j.y[r] = -error;
            any = any || error != 0;
        }
    }
    if (!any)
        return;
    Substitute(tree);
    // The moves, as the changes of velocity the impulses x would give, taken for a unit time.
    for (Body& body : tree.bodies) {
        btSolverBody& sb = bodies[body.solverBody];
        body.lastLinear = sb.m_deltaLinearVelocity;
        body.lastAngular = sb.m_deltaAngularVelocity;
        sb.m_deltaLinearVelocity.setZero();
        sb.m_deltaAngularVelocity.setZero();
    }
    Push(tree, bodies);
    for (Body& body : tree.bodies) {
        btSolverBody& sb = bodies[body.solverBody];
        btTransform moved;
        btTransformUtil::integrateTransform(sb.m_worldTransform, sb.m_deltaLinearVelocity, sb.m_deltaAngularVelocity, 1, moved);
        sb.m_deltaLinearVelocity = body.lastLinear;
        sb.m_deltaAngularVelocity = body.lastAngular;
        // The kit writes the solver body's pose back with the split impulse, else leaves the
        // body's own.
        sb.m_worldTransform = moved;
        sb.m_originalBody->setWorldTransform(moved);
    }
}

void JointSolve::Finish(const btConstraintArray& rows, btAlignedObjectArray<btSolverBody>& bodies,
                        const btContactSolverInfo& info) {
    for (int t = 0; t < treeCount; ++t)
        Project(trees[t], rows, bodies, info.m_timeStep);
    for (const Span& span : spans) {
        JointRows& joint = *span.joint;
        joint.impulse.resize(span.count);
        joint.direction.resize(6 * span.count);
        for (int k = 0; k < span.count; ++k) {
            const btSolverConstraint& row = rows[span.first + k];
            joint.impulse[k] = row.m_appliedImpulse;
            float* d = &joint.direction[6 * k];
            for (int i = 0; i < 3; ++i) {
                d[i] = row.m_contactNormal1[i];
                d[3 + i] = row.m_relpos1CrossNormal[i];
            }
        }
    }
    spans.clear();
    treeCount = 0;
}

} // namespace detail
} // namespace px
