// A joint's anchors stay on their bodies when a body's centre of mass moves after the joint
// exists: set by position or by pose, or found again from a shape added later. Each joint
// kind (hinge, weld, the wide-swing character form, distance), the moved body in either slot,
// at 4, 6 and 8 iterations; the anchor stays within 1 cm of its hinge and no energy is gained.
#include "JointAngles.h"

#include <cstdio>
#include <string>

using namespace pxtest;

namespace {

enum JointKind { kHinge, kWeld, kCone, kDistance };
const char* const kJointNames[] = {"hinge", "weld", "wide-swing character joint", "distance joint"};
enum Move { kByPosition, kByPose, kByAShape };
const char* const kMoveNames[] = {"set by position", "set by pose", "found from an added shape"};

struct MassCase {
    JointKind joint;
    Move move;
    int slot; // the slot of the body whose centre moves
    int iterations;
    std::string Name() const {
        char text[160];
        std::snprintf(text, sizeof text, "%s, centre of mass %s on slot %d, %d iterations",
                      kJointNames[joint], kMoveNames[move], slot, iterations);
        return text;
    }
};

} // namespace

class PxJointCentreOfMassTest : public PxFixture {};

TEST_F(PxJointCentreOfMassTest, AnchorsStayOnTheirBodiesWhenTheCentreOfMassMoves) {
    std::vector<MassCase> cases;
    for (int iterations : {4, 6, 8})
        for (JointKind joint : {kHinge, kWeld, kCone, kDistance})
            for (Move move : {kByPosition, kByPose, kByAShape})
                for (int slot : {0, 1})
                    cases.push_back({joint, move, slot, iterations});
    const px::Vec3 hinge(0, 3, 0);
    const px::Vec3 offset(0.3f, -0.2f, 0.1f);
    // A quarter turn about the bar's long axis, whose two other moments are equal: the body stays
    // the same body, its mass frame turned.
    const px::Quat turn = Q::Turn(1, 0, 0, 90).Px();
    // The distance joint's rope. One of length 0 is not steady: the anchors' line, along which
    // it pulls, is then only the step's sag long, and each pull throws the box sideways more.
    const float kRope = 0.5f;
    double worstOfKind[4] = {};
    for (const MassCase& c : cases) {
        SCOPED_TRACE(c.Name());
        struct Run {
            double worst = 0.0, gain = 0.0;
        } runs[2]; // the centre moved before the joint, then after it
        for (int after = 0; after < 2; ++after) {
            // A bar of 1 m and 1 kg from the hinge, tilted 45 degrees down along +x, joined at
            // its end to a kinematic holder there (slot 1): it swings about world z, through
            // the vertical to 45 degrees on the other side. The weld holds it level; the
            // distance joint holds a box by the middle of its top face on a rope of kRope.
            const bool hanging = c.joint == kDistance, level = c.joint == kWeld;
            const Q tilt = Q::Turn(0, 0, 1, level ? 0.0 : -45.0);
            const double along[3] = {0.5, 0, 0};
            double centre[3];
            tilt.Rotate(along, centre);
            px::Actor* bar =
                hanging ? AwakeBox(*scene, px::Pose(px::Vec3(0, 2.5f - kRope, 0), px::Quat()),
                                   px::Vec3(0.5f, 0.5f, 0.5f), 1.0f, c.iterations)
                        : AwakeBox(*scene,
                                   px::Pose(px::Vec3(float(centre[0]), 3 + float(centre[1]), 0),
                                            tilt.Px()),
                                   px::Vec3(0.5f, 0.05f, 0.05f), 1.0f, c.iterations);
            px::Actor* holder = AwakeBox(*scene, px::Pose(hinge, px::Quat()),
                                         px::Vec3(0.1f, 0.1f, 0.1f), 1.0f, c.iterations);
            holder->raiseBodyFlag(px::kBodyKinematic);
            px::Actor* moved = c.slot == 0 ? bar : holder;
            // The hanging box's centre moves down the line through its anchor.
            const px::Vec3 shift = hanging && c.slot == 0 ? px::Vec3(0, -0.2f, 0) : offset;
            auto moveCentre = [&]() {
                switch (c.move) {
                case kByPosition:
                    moved->setCMassLocalPosition(shift);
                    break;
                case kByPose:
                    moved->setCMassLocalPose(px::Pose(shift, turn));
                    break;
                case kByAShape: {
                    px::BoxShapeDesc lump;
                    lump.dimensions = px::Vec3(0.1f, 0.1f, 0.1f);
                    lump.localPose.p = shift;
                    moved->createShape(lump);
                    EXPECT_TRUE(moved->updateMassFromShapes(0.0f, 2.0f));
                    break;
                }
                }
            };
            if (!after)
                moveCentre();
            px::RevoluteJointDesc revolute = JoinedAt<px::RevoluteJointDesc>(
                bar, holder, hinge, px::Vec3(0, 0, 1), px::Vec3(1, 0, 0));
            px::D6JointDesc d6 =
                JoinedAt<px::D6JointDesc>(bar, holder, hinge, px::Vec3(0, 0, 1), px::Vec3(1, 0, 0));
            px::DistanceJointDesc distance = JoinedAt<px::DistanceJointDesc>(
                bar, holder, hinge, px::Vec3(0, 0, 1), px::Vec3(1, 0, 0));
            px::JointDesc* desc = nullptr;
            switch (c.joint) {
            case kHinge:
                desc = &revolute;
                break;
            case kWeld:
                d6.xMotion = d6.yMotion = d6.zMotion = px::kD6MotionLocked;
                d6.twistMotion = d6.swing1Motion = d6.swing2Motion = px::kD6MotionLocked;
                desc = &d6;
                break;
            case kCone:
                // The axis along the bar, swing 1 about world z: it swings 90 degrees of its
                // 120 degree cone.
                d6 = JoinedAt<px::D6JointDesc>(bar, holder, hinge, px::Vec3(0.7071f, -0.7071f, 0),
                                               px::Vec3(0, 0, 1));
                d6.xMotion = d6.yMotion = d6.zMotion = px::kD6MotionLocked;
                d6.twistMotion = px::kD6MotionLocked;
                d6.swing1Motion = d6.swing2Motion = px::kD6MotionLimited;
                d6.swing1Limit.value = d6.swing2Limit.value = 120.0f * float(kDegree);
                desc = &d6;
                break;
            case kDistance:
                distance.localAnchor[0] = px::Vec3(0, 0.5f, 0);
                distance.flags = px::kDistanceMaxEnabled;
                distance.maxDistance = kRope;
                desc = &distance;
                break;
            }
            px::Joint* joint = scene->createJoint(*desc);
            ASSERT_NE(joint, nullptr);
            if (after)
                moveCentre();

            EnergyWatch energy(*scene, px::Vec3(0, -10, 0));
            Run& run = runs[after];
            for (int i = 0; i < 75; ++i) {
                Step();
                energy.Sample();
                const double apart = Distance(WorldAnchor(*desc, 0), WorldAnchor(*desc, 1));
                run.worst = std::max(run.worst, hanging ? std::fabs(apart - kRope) : apart);
            }
            run.gain = energy.Gain();
            if (level) {
                EXPECT_NEAR(bar->getGlobalPosition().y, 3.0f, 0.01f)
                    << "the weld holds the bar level";
            }
            scene->releaseJoint(*joint);
            scene->releaseActor(*bar);
            scene->releaseActor(*holder);
        }
        worstOfKind[c.joint] = std::max(worstOfKind[c.joint], runs[1].worst);
        // The distance joint: its stretch past the rope (its stiff row lets the box fall a
        // step, g dt^2 = 4 mm, before it pulls it back).
        EXPECT_LT(runs[1].worst, 0.01) << "the anchor stays on its hinge";
        EXPECT_NEAR(runs[1].worst, runs[0].worst, 1e-4)
            << "as with the centre set before the joint";
        // 1e-3 J of rounding beside the 5 J the bar's fall can release.
        EXPECT_LT(runs[1].gain, std::max(0.0, runs[0].gain) + 1e-3) << "no energy gained";
    }
    for (int kind = 0; kind < 4; ++kind)
        std::printf("%s: the farthest anchor from its hinge %.2f mm\n", kJointNames[kind],
                    worstOfKind[kind] * 1000.0);
}
