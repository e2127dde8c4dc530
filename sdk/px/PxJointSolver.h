#pragma once
// The joints' share of the scene's constraint solve. The world's solver (PatchSolver) calls
// it at three points of each group it solves: after the kit has made the joints' rows, at the
// end of every iteration, and before the kit's finish. What it does there:
// - every joint row starts from the impulse its row had at the end of the last step (a warm
//   start, as the kit does for contacts only), so a chain's load is not found again from
//   nothing each step;
// - a spring row (a joint's spring or drive) is soft: its impulse comes from the step's end
//   velocity, so it is stable at any stiffness and damping;
// - the equality rows (locked axes, springs, unlimited motors) of each tree of jointed bodies
//   are solved together, exactly, in time linear in the tree's size, against the velocities the
//   rest of the iteration left; the kit's row loop leaves them out. Joints that close a loop,
//   and rows with bounds (limits, motors with a force limit), stay the kit's.
#include "PxInternal.h"

#include <vector>

namespace px {
namespace detail {

// The kit constraint of one of our joints carries this tag as its user constraint type and
// its JointRows as its user constraint pointer.
constexpr int kJointTag = 0x70784a74;

// What a joint's kit constraint and the joint solve share about its rows.
struct JointRows {
    // Per row the constraint wrote in this step's set-up: the softness of a spring row, the
    // impulse per unit of velocity its spring and damper answer with (0: a stiff row). A
    // constraint that does not fill it (its size differs from the rows) has stiff rows only.
    std::vector<float> softness;
    // The last solve's impulse of each row and the row's direction then (the first body's
    // six Jacobian entries), to start the next solve from.
    std::vector<float> impulse;
    std::vector<float> direction;
    // Per row of this step's set-up, the coordinate the row holds still, if any: kHoldPoint,
    // the anchors' offset along the row's direction, held at 0 (the anchors held together);
    // kHoldTurn + i, the kit's angle i of a six-axis constraint, held at its locked value;
    // kHoldAlong, the anchors' offset along the row's direction, held at 0, where the direction
    // is an axis of the first body's frame that turns with it and the anchors may be apart
    // along another (a linear axis locked beside a limited or free one). The ends of each
    // tree's steps are put back onto these (see JointSolve::Finish); a constraint that does not
    // fill it holds nothing that way.
    static constexpr signed char kHoldNone = -1, kHoldPoint = 0, kHoldTurn = 1, kHoldAlong = 4;
    std::vector<signed char> hold;
    // The anchors in the kit bodies' frames (centre of mass), and from each centre of mass in
    // world axes as the step starts.
    btVector3 pivot[2] = {btVector3(0, 0, 0), btVector3(0, 0, 0)};
    btVector3 arm[2] = {btVector3(0, 0, 0), btVector3(0, 0, 0)};
    // How far each kit angle of a six-axis constraint is from its locked value with the two
    // bodies at these poses, and the direction it turns the first body about; null for other
    // constraints.
    void (*angles)(btTypedConstraint& constraint, const btTransform& a, const btTransform& b, btScalar error[3],
                   btVector3 direction[3]) = nullptr;
    // The length of the step about to be taken.
    float step = 0;
    void Forget() {
        impulse.clear();
        direction.clear();
    }
};

class JointSolve {
public:
    // After the kit has made the rows of the group's constraints.
    void SetUp(btConstraintArray& rows, btAlignedObjectArray<btSolverBody>& bodies, const btContactSolverInfo& info);
    // At the end of each iteration; answers the largest square of an impulse change.
    btScalar Iterate(btConstraintArray& rows, btAlignedObjectArray<btSolverBody>& bodies);
    // Before the kit's finish: each row's impulse is kept for the next step, and each tree's
    // bodies start the step where its end holds their joints together.
    void Finish(const btConstraintArray& rows, btAlignedObjectArray<btSolverBody>& bodies, const btContactSolverInfo& info);

private:
    // A tree body. Its W, the change of velocity (linear, angular) per unit of impulse and
    // torque, has a diagonal linear part and a 3 x 3 turning part.
    struct Body {
        int solverBody;
        double linear[3];
        double angular[3][3];
        btTransform end;                   // where the step takes it (Project)
        btVector3 lastLinear, lastAngular; // work
    };
    static void Apply(const Body& body, const double* in, double* out);
    static void Couple(const double* a, int m, const Body& body, const double* b, int q, double* out, bool add);
    struct Side {
        int body = -1; // of the tree; -1: the world, a kinematic or a static body
        std::vector<double> jacobian; // rows x 6
    };
    struct TreeJoint {
        std::vector<int> rows; // its equality rows, in the pool
        int size = 0;
        Side side[2];
        int parent = -1;    // the tree body it hangs from (every tree joint has one)
        int parentSide = 0; // which side is the parent
        int span = 0;       // its constraint
        std::vector<int> later;                 // joints at the parent body eliminated after it
        std::vector<std::vector<double>> block; // per later joint: A(this, later), then G
        std::vector<double> inverse;            // of the eliminated diagonal block
        std::vector<double> target;     // per row: the velocity the row asks for, less J v at the start
        std::vector<double> compliance; // per row: velocity per unit of impulse (1 / S; 0 stiff)
        std::vector<signed char> hold;  // per row: what it holds (JointRows::hold)
        std::vector<double> y, x;       // work: right-hand side and solution
    };
    struct Tree {
        std::vector<Body> bodies;
        std::vector<TreeJoint> joints; // in elimination order
        std::vector<double> push;      // work: impulse and torque per body
    };

    void Build(btConstraintArray& rows, btAlignedObjectArray<btSolverBody>& bodies, btScalar h);
    void Factor(Tree& tree);
    // x with (J W J^T + C) x = y for the tree's rows, y in the joints' work vectors (consumed).
    static void Substitute(Tree& tree);
    // The bodies' velocity changes for the joints' impulses x.
    static void Push(Tree& tree, btAlignedObjectArray<btSolverBody>& bodies);
    // Moves each tree body's start of the step so that its end holds the joints' held
    // coordinates where they belong.
    void Project(Tree& tree, const btConstraintArray& rows, btAlignedObjectArray<btSolverBody>& bodies, btScalar h);

    // The group's trees: the first treeCount (the others keep their storage for the next).
    std::vector<Tree> trees;
    int treeCount = 0;
    // Per pool row of the group: the joint rows of ours and what the set-up found.
    struct RowOf {
        float softness = 0; // S; 0 stiff
        signed char hold = JointRows::kHoldNone;
        bool equality = false;
    };
    std::vector<RowOf> rowInfo;
    // Per constraint of ours in the group: its first row and count.
    struct Span {
        JointRows* joint;
        btTypedConstraint* constraint;
        int first, count;
    };
    std::vector<Span> spans;

    // Work space of Build and Factor, kept from step to step.
    struct Candidate {
        int span;
        int body[2]; // solver bodies that move, else -1
    };
    struct Frame {
        int body, fromJoint;
        int next; // in `at`
    };
    struct Work {
        std::vector<int> root, treeOf, start, joinedTree, members, fill, bodyIndex, solverBodies, atStart, at, order,
            parentOf, position, held;
        std::vector<Candidate> joined;
        std::vector<Frame> stack;
        std::vector<double> added, l, li;
        std::vector<std::vector<double>> g;
    };
    Work work;
};

} // namespace detail
} // namespace px
