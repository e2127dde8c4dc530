// Chains of jointed links: 2 to 20 links (0.1 x 0.4 x 0.1, 1 kg) one below the other from the
// world, the end link 1 or 100 times a link, for 20 s: on hinges hanging or let go from 30
// degrees or the horizontal, on welds held out horizontally (a cantilever). Every joint keeps
// its anchors together (5 mm, 2 cm with the heavy end), a weld keeps its links straight (under
// 1 degree), and no chain ever stands above the energy it started with. Also: a welded rod
// swinging on a hinge, a chain dragging on the floor, closed loops and doubled joints.
#include "PxTestSupport.h"

#include <sdk/px/Joints.h>

#include <cmath>

using namespace pxtest;

namespace {

constexpr float kHalf = 0.2f; // a link's half length
constexpr double kPi = 3.14159265358979323846;

px::Vec3 Turned(const px::Quat& q, const px::Vec3& v) { return RotatedIntoFrame(px::Quat(-q.x, -q.y, -q.z, q.w), v); }
px::Vec3 Plus(const px::Vec3& a, const px::Vec3& b) { return px::Vec3(a.x + b.x, a.y + b.y, a.z + b.z); }
double Distance(const px::Vec3& a, const px::Vec3& b) {
    const double x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}
// The angle of the turn from orientation b to orientation a, in degrees.
double TurnBetween(const px::Quat& a, const px::Quat& b) {
    const px::Quat r = Product(px::Quat(-b.x, -b.y, -b.z, b.w), a);
    const double v = std::sqrt(double(r.x) * r.x + double(r.y) * r.y + double(r.z) * r.z);
    return 2 * std::atan2(v, std::fabs(double(r.w))) * 180 / kPi;
}

enum class Link { Hinge, Weld };

struct ChainCase {
    Link link;
    int links;
    float endMass;
    float fromDegrees; // turned about z from hanging
    int iterations;
    bool hingedTop = false; // the top joint a hinge whatever the links are
};

struct ChainRun {
    double gap = 0;  // the most any joint's anchors were apart, m
    double bend = 0; // the most any weld turned, degrees
    double gain = 0; // the energy's most above its start, J
    double released = 0; // the most energy the chain gave up on the way, J
    double start = 0;    // its energy at the start, J
};

class JointChainTest : public PxFixture {
protected:
    void SetUp() override {
        PxFixture::SetUp();
        scene->setGroupCollisionFlag(1, 1, false);
    }

    // A box of the half extents and mass that never sleeps, at the pose, in the collision group.
    px::Actor* AwakeBox(const px::Vec3& half, float mass, const px::Pose& pose, int iterations, px::u16 group) {
        px::BodyDesc bd;
        bd.mass = mass;
        bd.sleepLinearVelocity = bd.sleepAngularVelocity = 0;
        bd.solverIterationCount = iterations;
        px::BoxShapeDesc box;
        box.dimensions = half;
        box.group = group;
        px::ActorDesc ad;
        ad.body = &bd;
        ad.shapes.push_back(&box);
        ad.globalPose = pose;
        return scene->createActor(ad);
    }
    // A link, in group 1: links do not collide with one another.
    px::Actor* LinkBody(float mass, const px::Pose& pose, int iterations) {
        return AwakeBox(px::Vec3(0.05f, kHalf, 0.05f), mass, pose, iterations, 1);
    }

    // The link joint between a link's top (first) and the body above's bottom, or the world
    // at `top`; a weld's frames keep the links as they are.
    px::Joint* Tie(Link link, px::Actor* below, px::Actor* above, const px::Vec3& top) {
        px::RevoluteJointDesc hinge;
        px::D6JointDesc weld;
        weld.xMotion = weld.yMotion = weld.zMotion = px::kD6MotionLocked;
        weld.swing1Motion = weld.swing2Motion = weld.twistMotion = px::kD6MotionLocked;
        px::JointDesc& d = link == Link::Weld ? static_cast<px::JointDesc&>(weld) : hinge;
        d.actor[0] = below;
        d.actor[1] = above;
        d.localAnchor[0] = px::Vec3(0, kHalf, 0);
        d.localAnchor[1] = above ? px::Vec3(0, -kHalf, 0) : top;
        const px::Quat q = below->getGlobalOrientation();
        const px::Quat qa = above ? above->getGlobalOrientation() : px::Quat(0, 0, 0, 1);
        // The world axis z and normal x in each actor's frame.
        d.localAxis[0] = RotatedIntoFrame(q, px::Vec3(0, 0, 1));
        d.localNormal[0] = RotatedIntoFrame(q, px::Vec3(1, 0, 0));
        d.localAxis[1] = RotatedIntoFrame(qa, px::Vec3(0, 0, 1));
        d.localNormal[1] = RotatedIntoFrame(qa, px::Vec3(1, 0, 0));
        return scene->createJoint(d);
    }

    ChainRun Swing(const ChainCase& c, int steps) {
        const float a = float(c.fromDegrees * kPi / 180);
        px::Pose pose;
        pose.q = px::Quat(0, 0, std::sin(a / 2), std::cos(a / 2));
        std::vector<px::Actor*> body;
        std::vector<px::Joint*> joints;
        for (int i = 0; i < c.links; ++i) {
            pose.p = Turned(pose.q, px::Vec3(0, -kHalf - 2 * kHalf * i, 0));
            body.push_back(LinkBody(i == c.links - 1 ? c.endMass : 1.0f, pose, c.iterations));
            const Link link = i == 0 && c.hingedTop ? Link::Hinge : c.link;
            joints.push_back(Tie(link, body[i], i ? body[i - 1] : nullptr, px::Vec3(0, 0, 0)));
        }
        const px::Vec3 g = scene->getGravity();
        EnergyWatch watch(*scene, g);
        double low = watch.start;
        ChainRun run;
        for (int s = 0; s < steps; ++s) {
            Step();
            watch.Sample();
            low = std::min(low, MechanicalEnergy(*scene, g));
            for (int i = 0; i < c.links; ++i) {
                const px::Pose p = body[i]->getGlobalPose();
                const px::Vec3 top = Plus(p.p, Turned(p.q, px::Vec3(0, kHalf, 0)));
                px::Vec3 other(0, 0, 0);
                px::Quat above = px::Quat(0, 0, std::sin(a / 2), std::cos(a / 2));
                if (i) {
                    const px::Pose o = body[i - 1]->getGlobalPose();
                    other = Plus(o.p, Turned(o.q, px::Vec3(0, -kHalf, 0)));
                    above = o.q;
                }
                run.gap = std::max(run.gap, Distance(top, other));
                if (c.link == Link::Weld && !(i == 0 && c.hingedTop))
                    run.bend = std::max(run.bend, TurnBetween(p.q, above));
            }
        }
        run.gain = watch.Gain();
        run.released = watch.start - low;
        run.start = watch.start;
        for (px::Joint* j : joints)
            scene->releaseJoint(*j);
        for (px::Actor* b : body)
            scene->releaseActor(*b);
        return run;
    }
};

// What the rounding of positions may show as a gain: a millionth of the chain's energy (from
// the origin) and of what it can give up, and 1 mJ.
double Rounding(const ChainRun& run) { return 1e-6 * (std::fabs(run.start) + std::max(run.released, 0.0)) + 1e-3; }

const char* Name(Link link) { return link == Link::Weld ? "weld" : "hinge"; }

} // namespace

TEST_F(JointChainTest, ChainsKeepTheirLinksHangingAndSwinging) {
    for (Link link : {Link::Hinge, Link::Weld})
        for (int links : {2, 10, 20})
            for (float end : {1.0f, 100.0f})
                for (float from : {0.0f, 30.0f, 90.0f}) {
                    if (link == Link::Weld && from != 90.0f)
                        continue; // welded to the world it is a cantilever: the horizontal is its worst
                    if (links == 20 && link == Link::Hinge && from != 90.0f && !(from == 0.0f && end > 1))
                        continue; // the longest chain from the horizontal, and hanging with the heavy end
                    const ChainCase c{link, links, end, from, 6};
                    SCOPED_TRACE(testing::Message() << links << " links on " << Name(link) << "s, the end "
                                                    << end << " kg, from " << from << " degrees");
                    const ChainRun run = Swing(c, 1000);
                    EXPECT_LE(run.gap, end > 1 ? 0.02 : 0.005);
                    EXPECT_LT(run.bend, 1.0);
                    EXPECT_LE(run.gain, Rounding(run));
                }
}

// Ten welded links on a hinge at the top, let go from the horizontal: the rod swings whole.
TEST_F(JointChainTest, AWeldedRodSwingsOnItsHingeWithoutBending) {
    for (int iterations : {4, 6, 8})
        for (float end : {1.0f, 100.0f}) {
            ChainCase c{Link::Weld, 10, end, 90, iterations};
            c.hingedTop = true;
            SCOPED_TRACE(testing::Message() << iterations << " iterations, the end " << end << " kg");
            const ChainRun run = Swing(c, 500);
            EXPECT_GT(run.released, 100.0) << "it swings";
            EXPECT_LE(run.gap, end > 1 ? 0.02 : 0.005);
            EXPECT_LT(run.bend, 1.0);
            EXPECT_LE(run.gain, Rounding(run));
        }
}

// The solve does not lean on its iterations: at 4 and 8 the heavy-ended chains hold as at 6.
TEST_F(JointChainTest, FourAndEightIterationsHoldTheHeavyEndedChains) {
    for (int iterations : {4, 8})
        for (Link link : {Link::Hinge, Link::Weld}) {
            const ChainCase c{link, 10, 100, 90, iterations};
            SCOPED_TRACE(testing::Message() << iterations << " iterations, " << Name(link) << "s");
            const ChainRun run = Swing(c, 500);
            EXPECT_LE(run.gap, 0.02);
            EXPECT_LT(run.bend, 1.0);
            EXPECT_LE(run.gain, Rounding(run));
        }
}

// A chain 4 m long hung 3.2 m above the floor, let go from 60 degrees: its lower links land
// and drag along the floor while its joints hold.
TEST_F(JointChainTest, AChainDraggingOnTheFloorKeepsItsLinks) {
    Floor();
    px::Pose pose;
    const float a = float(60 * kPi / 180);
    pose.q = px::Quat(0, 0, std::sin(a / 2), std::cos(a / 2));
    const px::Vec3 top(0, 3.2f, 0);
    std::vector<px::Actor*> body;
    for (int i = 0; i < 10; ++i) {
        pose.p = Plus(top, Turned(pose.q, px::Vec3(0, -kHalf - 2 * kHalf * i, 0)));
        body.push_back(LinkBody(1, pose, 6));
        ASSERT_NE(Tie(Link::Hinge, body[i], i ? body[i - 1] : nullptr, top), nullptr);
    }
    const px::Vec3 g = scene->getGravity();
    EnergyWatch watch(*scene, g);
    double gap = 0;
    for (int s = 0; s < 500; ++s) {
        Step();
        watch.Sample();
        for (int i = 1; i < 10; ++i) {
            const px::Pose p = body[i]->getGlobalPose(), o = body[i - 1]->getGlobalPose();
            gap = std::max(gap, Distance(Plus(p.p, Turned(p.q, px::Vec3(0, kHalf, 0))),
                                         Plus(o.p, Turned(o.q, px::Vec3(0, -kHalf, 0)))));
        }
    }
    EXPECT_LT(body.back()->getGlobalPosition().y, 0.3f) << "the end lies on the floor";
    EXPECT_GT(body.back()->getGlobalPosition().y, 0.0f);
    EXPECT_LE(gap, 0.005);
    EXPECT_LE(watch.Gain(), 1e-3);
}

// Joints that close a loop (a square of four hinged links hung by a corner) and doubled joints (a bar on two hinges of one axis, a block on two
// welds) hold without gaining energy.
TEST_F(JointChainTest, LoopsAndDoubledJointsHold) {
    for (int iterations : {4, 6, 8}) {
        SCOPED_TRACE(testing::Message() << iterations << " iterations");
        // The square, corners at (0, 0), (0.4, 0), (0.4, -0.4), (0, -0.4), hinged about z at
        // each; hung from the world at (0, 0), its far side pushed sideways.
        const px::Vec3 corners[4] = {px::Vec3(0, 0, 0), px::Vec3(0.4f, 0, 0), px::Vec3(0.4f, -0.4f, 0),
                                     px::Vec3(0, -0.4f, 0)};
        std::vector<px::Actor*> bars;
        std::vector<px::Joint*> joints;
        for (int i = 0; i < 4; ++i) {
            const px::Vec3 from = corners[i], to = corners[(i + 1) % 4];
            px::Pose pose;
            pose.p = px::Vec3(0.5f * (from.x + to.x), 0.5f * (from.y + to.y), 0);
            // A link's long axis is its y: turned onto the bar's direction about z.
            const float angle = std::atan2(to.y - from.y, to.x - from.x) - float(kPi / 2);
            pose.q = px::Quat(0, 0, std::sin(angle / 2), std::cos(angle / 2));
            bars.push_back(LinkBody(1, pose, iterations));
        }
        for (int i = 0; i < 4; ++i) {
            // Bar i runs from corner i (its -y end) to corner i + 1 (its +y end).
            px::RevoluteJointDesc d;
            d.actor[0] = bars[(i + 1) % 4];
            d.actor[1] = bars[i];
            d.localAnchor[0] = px::Vec3(0, -kHalf, 0);
            d.localAnchor[1] = px::Vec3(0, kHalf, 0);
            for (int k = 0; k < 2; ++k) {
                d.localAxis[k] = px::Vec3(0, 0, 1);
                d.localNormal[k] = px::Vec3(1, 0, 0);
            }
            joints.push_back(scene->createJoint(d));
        }
        px::RevoluteJointDesc hang;
        hang.actor[0] = bars[0];
        hang.localAnchor[0] = px::Vec3(0, -kHalf, 0);
        hang.localAnchor[1] = corners[0];
        joints.push_back(scene->createJoint(hang));
        bars[2]->setLinearVelocity(px::Vec3(2, 0, 0));

        // The bar on two hinges, 0.3 apart along their common axis, let go from the horizontal.
        const px::Vec3 half(0.5f, 0.05f, 0.2f);
        px::Actor* bar = AwakeBox(half, 1, px::Pose(px::Vec3(3.5f, 0, 0), px::Quat()), iterations, 0);
        for (float z : {-0.15f, 0.15f}) {
            px::RevoluteJointDesc d;
            d.actor[0] = bar;
            d.localAnchor[0] = px::Vec3(-0.5f, 0, z);
            d.localAnchor[1] = px::Vec3(3, 0, z);
            joints.push_back(scene->createJoint(d));
        }
        // The block on two welds to the world, one on either side.
        px::Actor* block = AwakeBox(half, 1, px::Pose(px::Vec3(6, 0, 0), px::Quat()), iterations, 0);
        for (float x : {-0.5f, 0.5f}) {
            px::D6JointDesc d;
            d.xMotion = d.yMotion = d.zMotion = px::kD6MotionLocked;
            d.swing1Motion = d.swing2Motion = d.twistMotion = px::kD6MotionLocked;
            d.actor[0] = block;
            d.localAnchor[0] = px::Vec3(x, 0, 0);
            d.localAnchor[1] = px::Vec3(6 + x, 0, 0);
            joints.push_back(scene->createJoint(d));
        }
        for (px::Joint* j : joints)
            ASSERT_NE(j, nullptr);

        const px::Vec3 g = scene->getGravity();
        EnergyWatch watch(*scene, g);
        double loopGap = 0, barGap = 0;
        for (int s = 0; s < 500; ++s) {
            Step();
            watch.Sample();
            for (int i = 0; i < 4; ++i) {
                const px::Pose p = bars[(i + 1) % 4]->getGlobalPose(), o = bars[i]->getGlobalPose();
                loopGap = std::max(loopGap, Distance(Plus(p.p, Turned(p.q, px::Vec3(0, -kHalf, 0))),
                                                     Plus(o.p, Turned(o.q, px::Vec3(0, kHalf, 0)))));
            }
            const px::Pose p = bar->getGlobalPose();
            barGap = std::max(barGap, Distance(Plus(p.p, Turned(p.q, px::Vec3(-0.5f, 0, 0.15f))), px::Vec3(3, 0, 0.15f)));
        }
        EXPECT_LE(loopGap, 0.01);
        EXPECT_LE(barGap, 0.005);
        EXPECT_LT(bar->getGlobalPosition().y, -0.3f) << "the bar swings";
        EXPECT_NEAR(block->getGlobalPosition().y, 0.0f, 0.005f);
        EXPECT_LE(watch.Gain(), 1e-3);
        for (px::Joint* j : joints)
            scene->releaseJoint(*j);
        for (px::Actor* b : bars)
            scene->releaseActor(*b);
        scene->releaseActor(*bar);
        scene->releaseActor(*block);
    }
}
