// Scenes: collision filtering by shape groups and shape pairs, contact and trigger reports by
// the diff of what touches, how materials combine, and static friction holding a box on a
// slope that dynamic friction lets slide.
#include "PxTestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace pxtest;

namespace {

struct ContactLog : px::UserContactReport {
    struct Entry {
        px::Actor* a;
        px::Actor* b;
        px::u32 events;
        int points;
        float normalForceY;
    };
    std::vector<Entry> entries;
    void onContactNotify(px::ContactPair& pair, px::u32 events) override {
        int points = 0;
        px::ContactStreamIterator it(pair.stream);
        while (it.goNextPair()) {
            EXPECT_NE(it.getShape(0), nullptr);
            while (it.goNextPatch())
                while (it.goNextPoint())
                    ++points;
        }
        entries.push_back({pair.actors[0], pair.actors[1], events, points, pair.sumNormalForce.y});
    }
    int Count(px::u32 event) const {
        int n = 0;
        for (const Entry& e : entries)
            n += (e.events & event) ? 1 : 0;
        return n;
    }
};

struct TriggerLog : px::UserTriggerReport {
    std::vector<std::pair<px::Shape*, px::TriggerFlag>> entries;
    void onTrigger(px::Shape& trigger, px::Shape& other, px::TriggerFlag status) override {
        (void)other;
        entries.push_back({&trigger, status});
    }
};

} // namespace

class Scene : public PxFixture {};

TEST_F(Scene, GroupPairsSwitchedOffAndIgnoredShapePairsMakeNoContact) {
    scene->setGroupCollisionFlag(3, 3, false);
    scene->setGroupCollisionFlag(4, 6, false);
    struct Case {
        px::u16 floorGroup, boxGroup;
        bool rests;
    } cases[] = {{3, 3, false}, {4, 6, false}, {6, 4, false}, {3, 4, true}, {0, 0, true}};
    for (const Case& c : cases) {
        px::Actor* floor = Floor(c.floorGroup);
        px::Actor* box = Body(px::Vec3(0, 0.6f, 0), 0.5f, c.boxGroup);
        Step(30);
        EXPECT_EQ(box->getGlobalPosition().y > 0.4f, c.rests) << c.floorGroup << "/" << c.boxGroup;
        scene->releaseActor(*box);
        scene->releaseActor(*floor);
    }
    EXPECT_FALSE(scene->getGroupCollisionFlag(3, 3));
    EXPECT_TRUE(scene->getGroupCollisionFlag(3, 4));

    // The ignore flag parts one pair of shapes: the box falls through one floor onto the next.
    px::Actor* upper = Floor();
    px::BoxShapeDesc lowerBox;
    lowerBox.dimensions = px::Vec3(10, 0.5f, 10);
    lowerBox.localPose.p = px::Vec3(0, -3.5f, 0);
    px::ActorDesc lowerDesc;
    lowerDesc.shapes.push_back(&lowerBox);
    px::Actor* lower = scene->createActor(lowerDesc);
    px::Actor* box = Body(px::Vec3(0, 0.6f, 0));
    scene->setShapePairFlags(*upper->getShapes()[0], *box->getShapes()[0], px::kIgnorePair);
    EXPECT_EQ(scene->getShapePairFlags(*box->getShapes()[0], *upper->getShapes()[0]), px::u32(px::kIgnorePair));
    Step(60);
    EXPECT_NEAR(box->getGlobalPosition().y, -2.5f, 0.1f);
    (void)lower;
}

TEST_F(Scene, ContactReportsFollowTheActorGroupsFlags) {
    ContactLog log;
    scene->setUserContactReport(&log);
    const px::u32 flags[3] = {0, px::kNotifyOnStartTouch | px::kNotifyOnEndTouch,
                              px::kNotifyOnStartTouch | px::kNotifyOnEndTouch | px::kNotifyOnTouch};
    for (px::u16 i = 0; i < 3; ++i)
        for (px::u16 j = 0; j < 3; ++j)
            scene->setActorGroupPairFlags(i, j, flags[i] | flags[j]);
    px::Actor* floor = Floor();
    for (px::u16 group = 0; group < 3; ++group) {
        log.entries.clear();
        px::Actor* box = Body(px::Vec3(0, 0.5f, 0));
        box->setGroup(group);
        Step(10); // rests on the floor
        // Lifted away: the pair ends.
        box->setGlobalPosition(px::Vec3(0, 5, 0));
        Step(3);
        const int start = log.Count(px::kNotifyOnStartTouch);
        const int touch = log.Count(px::kNotifyOnTouch);
        const int end = log.Count(px::kNotifyOnEndTouch);
        EXPECT_EQ(start, group ? 1 : 0) << group;
        EXPECT_EQ(end, group ? 1 : 0) << group;
        EXPECT_EQ(touch, group == 2 ? 10 : 0) << group;
        for (const ContactLog::Entry& e : log.entries) {
            EXPECT_EQ(e.a, floor) << "the earlier actor first";
            if (e.events & px::kNotifyOnTouch) {
                EXPECT_GT(e.points, 0);
                EXPECT_LT(e.normalForceY, 0.0f) << "the box presses the floor down";
            }
        }
        scene->releaseActor(*box);
    }
}

TEST_F(Scene, TriggersReportEnterThenStayThenLeave) {
    TriggerLog log;
    scene->setUserTriggerReport(&log);
    px::BoxShapeDesc zone;
    zone.dimensions = px::Vec3(1, 1, 1);
    zone.shapeFlags = px::kTriggerEnable;
    px::ActorDesc zoneDesc;
    zoneDesc.shapes.push_back(&zone);
    px::Actor* trigger = scene->createActor(zoneDesc);
    px::Actor* ball = Body(px::Vec3(0, 2.0f, 0), 0.25f);
    ball->setLinearVelocity(px::Vec3(0, -5, 0));
    ball->raiseBodyFlag(px::kBodyDisableGravity);
    std::vector<px::TriggerFlag> seen;
    for (int i = 0; i < 45; ++i) {
        Step(1);
        for (auto& e : log.entries) {
            EXPECT_EQ(e.first, trigger->getShapes()[0]);
            if (seen.empty() || seen.back() != e.second)
                seen.push_back(e.second);
        }
        log.entries.clear();
    }
    EXPECT_EQ(seen, (std::vector<px::TriggerFlag>{px::kTriggerEnter, px::kTriggerStay, px::kTriggerLeave}));
    EXPECT_LT(ball->getGlobalPosition().y, -2.0f) << "passed through: no contact response";

    // Two static actors report nothing.
    px::BoxShapeDesc wall;
    wall.dimensions = px::Vec3(1, 1, 1);
    px::ActorDesc wallDesc;
    wallDesc.shapes.push_back(&wall);
    scene->createActor(wallDesc);
    Step(3);
    EXPECT_TRUE(log.entries.empty());
}

namespace {
// Releases the box a first report does not name, from inside that report (its actor, or only
// its shape), and counts the reports that follow naming anything released. Addresses are only
// compared, never followed.
struct ReleasingReports : px::UserTriggerReport, px::UserContactReport {
    px::Scene* scene = nullptr;
    px::Actor* boxes[2] = {nullptr, nullptr};
    bool fromTrigger = true;
    bool wholeActor = true;
    bool nested = false; // also try a step and a fetch from inside the report
    bool released = false;
    std::vector<const void*> gone;
    int triggers = 0, contacts = 0, namingReleased = 0;

    bool Gone(const void* p) const { return p && std::find(gone.begin(), gone.end(), p) != gone.end(); }
    void ReleaseTheOther(int named) {
        released = true;
        px::Actor* other = boxes[1 - named];
        px::Shape* shape = other->getShapes()[0];
        gone.push_back(shape);
        if (nested) {
            scene->simulate(0.02f);
            EXPECT_FALSE(scene->fetchResults(px::kRigidBodyFinished, true));
        }
        if (wholeActor) {
            gone.push_back(other);
            scene->releaseActor(*other);
        } else {
            other->releaseShape(*shape);
        }
    }
    void onTrigger(px::Shape& trigger, px::Shape& other, px::TriggerFlag) override {
        ++triggers;
        if (Gone(&trigger) || Gone(&other))
            ++namingReleased;
        if (fromTrigger && !released)
            ReleaseTheOther(&other == boxes[0]->getShapes()[0] ? 0 : 1);
    }
    void onContactNotify(px::ContactPair& pair, px::u32) override {
        ++contacts;
        bool naming = Gone(pair.actors[0]) || Gone(pair.actors[1]);
        px::ContactStreamIterator it(pair.stream);
        while (it.goNextPair())
            naming = naming || Gone(it.getShape(0)) || Gone(it.getShape(1));
        namingReleased += naming ? 1 : 0;
        if (!fromTrigger && !released)
            ReleaseTheOther(pair.actors[0] == boxes[0] || pair.actors[1] == boxes[0] ? 0 : 1);
    }
};
} // namespace

TEST_F(Scene, AReportThatReleasesAnActorOrShapeHearsNoMoreOfIt) {
    // Two boxes rest on the floor inside one trigger zone: each step has two trigger reports
    // and two contact reports, triggers first. The first report of a kind releases the box it
    // does not name, whose report of that kind (and of contacts, after triggers) is still due.
    // A step or a fetch from inside a report is refused, and the delivery goes on.
    struct Case {
        bool fromTrigger, wholeActor, nested;
        int triggers, contacts;
    } cases[] = {{true, true, false, 1, 1},
                 {true, false, false, 1, 2},
                 {false, true, false, 2, 1},
                 {false, false, false, 2, 2},
                 {true, true, true, 1, 1}};
    scene->setActorGroupPairFlags(0, 0, px::kNotifyOnStartTouch | px::kNotifyOnTouch);
    px::BoxShapeDesc zone;
    zone.dimensions = px::Vec3(5, 1, 1);
    zone.localPose.p = px::Vec3(0, 0.5f, 0);
    zone.shapeFlags = px::kTriggerEnable;
    px::ActorDesc zoneDesc;
    zoneDesc.shapes.push_back(&zone);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fromTrigger ? "trigger" : "contact") + (c.wholeActor ? ", actor" : ", shape") +
                     (c.nested ? ", nested" : ""));
        Floor();
        ASSERT_NE(scene->createActor(zoneDesc), nullptr);
        ReleasingReports reports;
        reports.scene = scene;
        reports.boxes[0] = Body(px::Vec3(-3, 0.5f, 0));
        reports.boxes[1] = Body(px::Vec3(3, 0.5f, 0));
        reports.fromTrigger = c.fromTrigger;
        reports.wholeActor = c.wholeActor;
        reports.nested = c.nested;
        Step(3); // settled, touching and inside
        scene->setUserTriggerReport(&reports);
        scene->setUserContactReport(&reports);
        errors.errors.clear();
        Step(1);
        EXPECT_TRUE(reports.released);
        EXPECT_EQ(reports.triggers, c.triggers);
        EXPECT_EQ(reports.contacts, c.contacts);
        EXPECT_EQ(reports.namingReleased, 0);
        ASSERT_EQ(errors.errors.size(), c.nested ? 2u : 0u);
        for (const KeptErrors::Entry& e : errors.errors)
            EXPECT_EQ(e.code, px::kErrorInvalidOperation) << e.message;
        // The next step reports what is left, and nothing of what went.
        reports.triggers = reports.contacts = reports.namingReleased = 0;
        Step(1);
        EXPECT_EQ(reports.triggers, 1);
        EXPECT_EQ(reports.contacts, 1) << "a body without shapes touches nothing";
        EXPECT_EQ(reports.namingReleased, 0);
        scene->setUserTriggerReport(nullptr);
        scene->setUserContactReport(nullptr);
        while (scene->getNbActors())
            scene->releaseActor(*scene->getActors()[0]);
    }
}

namespace {
// Keeps the bodies it is told of (by address only) and may release one from the wake report.
struct ReleasingNotify : px::UserNotify {
    px::Scene* scene = nullptr;
    px::Actor* victim = nullptr;
    std::vector<const px::Actor*> woke, slept;
    bool onJointBreak(float, px::Joint&) override { return false; }
    void onWake(px::Actor** actors, px::u32 count) override {
        woke.insert(woke.end(), actors, actors + count);
        if (victim)
            scene->releaseActor(*victim);
        victim = nullptr;
    }
    void onSleep(px::Actor** actors, px::u32 count) override { slept.insert(slept.end(), actors, actors + count); }
};
} // namespace

TEST_F(Scene, ABodyReleasedByTheWakeReportIsNotReportedAsleep) {
    // In one step the kit wakes a box put to sleep under an awake one, and a still body's
    // counter runs out; the wake report comes first.
    for (bool release : {false, true}) {
        SCOPED_TRACE(release ? "released" : "kept");
        Floor();
        px::Actor* lower = Body(px::Vec3(0, 0.5f, 0));
        Body(px::Vec3(0, 1.5f, 0));
        px::Actor* still = Body(px::Vec3(20, 0, 0), 0.0f);
        still->raiseBodyFlag(px::kBodyDisableGravity);
        Step(10);
        ReleasingNotify notify;
        notify.scene = scene;
        notify.victim = release ? still : nullptr;
        scene->setUserNotify(&notify);
        lower->putToSleep();
        still->wakeUp(0.01f);
        const void* stillAt = still;
        Step(1);
        EXPECT_EQ(notify.woke, (std::vector<const px::Actor*>{lower}));
        EXPECT_EQ(std::count(notify.slept.begin(), notify.slept.end(), stillAt), release ? 0 : 1);
        scene->setUserNotify(nullptr);
        while (scene->getNbActors())
            scene->releaseActor(*scene->getActors()[0]);
    }
}

TEST(Material, CombineModesTakeTheLargerCode) {
    const float a = 0.2f, b = 0.8f;
    const float expected[4] = {0.5f, 0.2f, 0.16f, 0.8f};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(px::CombineMaterialValues(a, px::CombineMode(i), b, px::CombineMode(j)),
                        expected[std::max(i, j)], 1e-6f)
                << i << " " << j;
}

TEST_F(Scene, MaterialsGiveFrictionUnlessItIsSwitchedOff) {
    // A box sliding at 5 along the floor: friction 0.5 against 0.5 (average) stops it within
    // 5^2 / (2 * 0.5 * 10) = 2.5; with friction disabled on the floor it keeps going.
    px::MaterialDesc rough;
    rough.dynamicFriction = rough.staticFriction = 0.5f;
    px::Material* material = scene->createMaterial(rough);
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->getMaterialIndex(), 1);
    for (bool slippery : {false, true}) {
        px::Actor* floor = Floor();
        floor->getShapes()[0]->setMaterial(1);
        material->setFlags(slippery ? px::kMaterialDisableFriction : 0);
        px::Actor* box = Body(px::Vec3(0, 0.5f, 0));
        box->getShapes()[0]->setMaterial(1);
        box->setLinearVelocity(px::Vec3(5, 0, 0));
        Step(100);
        if (slippery)
            EXPECT_GT(box->getGlobalPosition().x, 9.0f);
        else
            EXPECT_NEAR(box->getGlobalPosition().x, 2.5f, 0.4f);
        scene->releaseActor(*box);
        scene->releaseActor(*floor);
    }
    // Material 0 is the scene's own and stays.
    scene->releaseMaterial(*scene->getMaterialFromIndex(0));
    EXPECT_NE(scene->getMaterialFromIndex(0), nullptr);
    px::MaterialDesc saved;
    material->saveToDesc(saved);
    EXPECT_FLOAT_EQ(saved.staticFriction, 0.5f);
}

TEST_F(Scene, AReleasedMaterialIndexIsNotHandedOutAgain) {
    px::MaterialDesc desc;
    px::Material* a = scene->createMaterial(desc);
    px::Material* b = scene->createMaterial(desc);
    const px::u16 released = a->getMaterialIndex();
    scene->releaseMaterial(*a);
    EXPECT_EQ(scene->getMaterialFromIndex(released), nullptr);
    px::Material* c = scene->createMaterial(desc);
    EXPECT_NE(c->getMaterialIndex(), released);
    EXPECT_NE(c->getMaterialIndex(), b->getMaterialIndex());
    EXPECT_EQ(scene->getMaterialFromIndex(released), nullptr) << "a shape naming it gets material 0";
    // Releasing the newest and making another still moves on.
    const px::u16 newest = c->getMaterialIndex();
    scene->releaseMaterial(*c);
    EXPECT_GT(scene->createMaterial(desc)->getMaterialIndex(), newest);
}

namespace {

// A static slope of 30 degrees (tan 30 = 0.577) rising towards +x, and a unit box of mass 1
// resting on it, each with a material of its own. The box never sleeps, so a creep shows in its
// place instead of ending in sleep. It starts touching the slope and meets it after a step of
// falling, as a box placed there does.
constexpr float kSlopeAngle = 0.52359878f;

class Slope : public PxFixture {
protected:
    // One side's material.
    struct Surface {
        float dynamicFriction, staticFriction;
        px::CombineMode mode;
    };
    px::u16 MakeMaterial(const Surface& s) { return MakeMaterial(s.dynamicFriction, s.staticFriction, s.mode); }
    px::u16 MakeMaterial(float dynamicFriction, float staticFriction, px::CombineMode mode) {
        px::MaterialDesc desc;
        desc.dynamicFriction = dynamicFriction;
        desc.staticFriction = staticFriction;
        desc.frictionCombineMode = mode;
        px::Material* material = scene->createMaterial(desc);
        EXPECT_NE(material, nullptr);
        return material ? material->getMaterialIndex() : 0;
    }
    // At an angle of the slope's own (radians) and a solver iteration count of the box's own.
    void Make(px::u16 slopeMaterial, px::u16 boxMaterial, float slopeAngle = kSlopeAngle, px::u32 iterations = 8) {
        angle = slopeAngle;
        const px::Quat tilt(0, 0, std::sin(angle / 2), std::cos(angle / 2));
        const px::Vec3 up(-std::sin(angle), std::cos(angle), 0);
        px::BoxShapeDesc ground;
        ground.dimensions = px::Vec3(10, 0.5f, 3);
        ground.materialIndex = slopeMaterial;
        px::ActorDesc slopeDesc;
        slopeDesc.globalPose = px::Pose(px::Vec3(-0.5f * up.x, -0.5f * up.y, 0), tilt);
        slopeDesc.shapes.push_back(&ground);
        slope = scene->createActor(slopeDesc);
        ASSERT_NE(slope, nullptr);
        px::BodyDesc body;
        body.mass = 1.0f;
        body.sleepLinearVelocity = body.sleepAngularVelocity = 0.0f;
        body.solverIterationCount = iterations;
        px::BoxShapeDesc cube;
        cube.dimensions = px::Vec3(0.5f, 0.5f, 0.5f);
        cube.materialIndex = boxMaterial;
        px::ActorDesc boxDesc;
        boxDesc.globalPose = px::Pose(px::Vec3(0.5f * up.x, 0.5f * up.y, 0), tilt);
        boxDesc.body = &body;
        boxDesc.shapes.push_back(&cube);
        box = scene->createActor(boxDesc);
        ASSERT_NE(box, nullptr);
        start = box->getGlobalPosition();
    }
    void Release() {
        scene->releaseActor(*box);
        scene->releaseActor(*slope);
    }
    // Down the slope: the distance from the start and the speed.
    float Down(const px::Vec3& v) const { return -v.x * std::cos(angle) - v.y * std::sin(angle); }
    float Travelled() const {
        const px::Vec3 p = box->getGlobalPosition();
        return Down(px::Vec3(p.x - start.x, p.y - start.y, p.z - start.z));
    }
    float Speed() const { return Down(box->getLinearVelocity()); }
    void Push(float force, int steps) {
        for (int i = 0; i < steps; ++i) {
            box->addForce(px::Vec3(-force * std::cos(angle), -force * std::sin(angle), 0));
            Step(1);
        }
    }
    // Sets the box going down the slope at this speed.
    void Launch(float speed) {
        box->setLinearVelocity(px::Vec3(-speed * std::cos(angle), -speed * std::sin(angle), 0));
    }
    // The slide's acceleration down the slope with this dynamic friction (and a push).
    float Sliding(float dynamicFriction, float push = 0.0f) const {
        return 10.0f * (std::sin(angle) - dynamicFriction * std::cos(angle)) + push;
    }
    // Half a second to land and settle, then a second more: a held box has not moved from its
    // start and is still; a sliding one sped up at the dynamic friction's rate.
    void ExpectHeldOrSliding(bool held, float dynamicFriction, const std::string& name) {
        Step(25);
        const float speed = Speed();
        Step(50);
        if (held) {
            EXPECT_LT(std::fabs(Travelled()), 0.003f) << name;
            EXPECT_LT(std::fabs(Speed()), 1e-3f) << name;
        } else {
            EXPECT_NEAR(Speed() - speed, Sliding(dynamicFriction), 0.1f) << name;
        }
    }

    px::Actor* slope = nullptr;
    px::Actor* box = nullptr;
    px::Vec3 start;
    float angle = kSlopeAngle;
};

constexpr float kDegree = 0.017453293f;

} // namespace

TEST_F(Slope, ABoxStaysWhileStaticFrictionHoldsItAndSlidesWithTheDynamicOne) {
    // The pair's static friction against tan 30 = 0.577 decides; a slide accelerates at
    // g (sin 30 - dynamic cos 30).
    const struct {
        const char* name;
        Surface slope, box;
        bool held;
        float dynamicFriction; // combined
    } cases[] = {
        {"average 0.7 holds", {0.1f, 0.7f, px::kCombineAverage}, {0.1f, 0.7f, px::kCombineAverage}, true, 0.1f},
        {"average 0.5 slides", {0.1f, 0.5f, px::kCombineAverage}, {0.1f, 0.5f, px::kCombineAverage}, false, 0.1f},
        {"average of 0.9 and 0.3 holds",
         {0.1f, 0.9f, px::kCombineAverage}, {0.3f, 0.3f, px::kCombineAverage}, true, 0.2f},
        {"average of 0.7 and 0.3 slides",
         {0.1f, 0.7f, px::kCombineAverage}, {0.3f, 0.3f, px::kCombineAverage}, false, 0.2f},
        {"min of 0.9 and 0.6 holds", {0.1f, 0.9f, px::kCombineMin}, {0.3f, 0.6f, px::kCombineAverage}, true, 0.1f},
        {"min of 0.9 and 0.5 slides", {0.1f, 0.9f, px::kCombineMin}, {0.3f, 0.5f, px::kCombineAverage}, false, 0.1f},
        {"max of 0.3 and 0.6 holds", {0.1f, 0.3f, px::kCombineMax}, {0.05f, 0.6f, px::kCombineAverage}, true, 0.1f},
        {"max of 0.3 and 0.5 slides", {0.1f, 0.3f, px::kCombineMax}, {0.05f, 0.5f, px::kCombineAverage}, false, 0.1f},
    };
    for (const auto& c : cases) {
        Make(MakeMaterial(c.slope), MakeMaterial(c.box));
        ExpectHeldOrSliding(c.held, c.dynamicFriction, c.name);
        Release();
    }
}

TEST_F(Slope, ABoxPushedPastItsStaticFrictionSlidesOnWithTheDynamicOne) {
    // Dynamic 0.1, static 0.7: the slope holds the box's 5 N down it up to 0.7 × 8.66 = 6.06 N.
    Make(MakeMaterial(0.1f, 0.7f, px::kCombineAverage), MakeMaterial(0.1f, 0.7f, px::kCombineAverage));
    Step(10);
    Push(0.5f, 25);
    EXPECT_LT(std::fabs(Travelled()), 0.003f) << "held with a push of 0.5 N";
    Push(2.0f, 10);
    float speed = Speed();
    EXPECT_GT(speed, 0.5f) << "a push of 2 N breaks it loose";
    Push(2.0f, 15);
    EXPECT_NEAR((Speed() - speed) / 0.3f, Sliding(0.1f, 2.0f), 0.15f);
    // Without the push it slides on at the dynamic value, which static friction would stop.
    speed = Speed();
    Step(25);
    EXPECT_NEAR((Speed() - speed) / 0.5f, Sliding(0.1f), 0.1f);
}

TEST_F(Scene, ASpinningCrateLandingOnAMeshFloorComesToRestOnAFace) {
    // A unit crate of mass 1 under a torque of 1 N m about y falls 9.5 m, spinning at 7 rad/s,
    // onto a floor of two triangles 10 x 10 (static and dynamic friction 0.6, six iterations,
    // g = 9.81), landing at 13 m/s, 0.26 m a step. It touches with its whole bottom face at once
    // (four points, not one corner it would pivot on into the triangles), so it sinks no further
    // than its landing step took it, is back within 1 cm of its resting height in 20 steps and
    // stays there, on a face, not on an edge.
    scene->setGravity(px::Vec3(0, -9.81f, 0));
    ContactLog log;
    scene->setUserContactReport(&log);
    scene->setActorGroupPairFlags(0, 0, px::kNotifyOnStartTouch);
    px::Material* floorMaterial = scene->getMaterialFromIndex(0);
    px::MaterialDesc m;
    floorMaterial->saveToDesc(m);
    m.staticFriction = m.dynamicFriction = 0.6f;
    floorMaterial->loadFromDesc(m);
    ASSERT_NE(px::GetCooking(px::kSDKVersion), nullptr);
    ASSERT_TRUE(px::GetCooking(px::kSDKVersion)->initCooking(nullptr, &errors));
    const float points[] = {-5, 0, -5, 5, 0, -5, -5, 0, 5, 5, 0, 5};
    const px::u32 triangles[] = {0, 2, 1, 2, 3, 1};
    px::TriangleMesh* mesh = CookedMesh(points, 4, triangles, 2);
    px::GetCooking(px::kSDKVersion)->closeCooking();
    ASSERT_NE(mesh, nullptr);
    px::TriangleMeshShapeDesc floorShape;
    floorShape.meshData = mesh;
    px::ActorDesc floorDesc;
    floorDesc.shapes.push_back(&floorShape);
    ASSERT_NE(scene->createActor(floorDesc), nullptr);
    px::BodyDesc body;
    body.mass = 1.0f;
    body.solverIterationCount = 6;
    px::BoxShapeDesc box;
    box.dimensions = px::Vec3(0.5f, 0.5f, 0.5f);
    px::ActorDesc crateDesc;
    crateDesc.globalPose.p = px::Vec3(-2, 10, 4);
    crateDesc.body = &body;
    crateDesc.shapes.push_back(&box);
    px::Actor* crate = scene->createActor(crateDesc);
    ASSERT_NE(crate, nullptr);
    std::string path;
    int landing = 0;
    float landingY = 0, lowest = 10;
    for (int i = 1; i <= 150; ++i) {
        crate->addTorque(px::Vec3(0, 1, 0));
        Step(1);
        const px::Vec3 p = crate->getGlobalPosition();
        const px::Vec3 w = crate->getAngularVelocity();
        path += std::to_string(i) + ": y " + std::to_string(p.y) + " w " + std::to_string(w.x) + " " +
                std::to_string(w.y) + " " + std::to_string(w.z) + "\n";
        if (!landing && !log.entries.empty()) {
            landing = i;
            landingY = p.y;
            EXPECT_EQ(log.entries[0].points, 4) << "step " << i;
        }
        if (landing)
            lowest = std::min(lowest, p.y);
        if (landing && i >= landing + 20) {
            ASSERT_NEAR(p.y, 0.5f, 0.01f) << "step " << i << "\n" << path;
        }
    }
    ASSERT_NE(landing, 0);
    EXPECT_GE(lowest, landingY - 0.002f) << path;
    if (std::getenv("PX_TRACE"))
        std::fputs(path.c_str(), stdout);
}

TEST_F(Slope, HeldBoxesStayForTwentySecondsAtFourToEightIterations) {
    // Dynamic friction 0.1 would let each box slide off at once. Held by its static friction at
    // half to 0.95 of its angle, it neither slides nor walks, whatever the solver leaves
    // unsettled.
    const struct {
        float staticFriction, share;
        px::u32 iterations;
    } cases[] = {{0.9f, 0.5f, 4},  {0.9f, 0.5f, 6},  {0.9f, 0.5f, 8},  {0.9f, 0.8f, 4},  {0.9f, 0.8f, 6},
                 {0.9f, 0.8f, 8},  {0.9f, 0.95f, 4}, {0.9f, 0.95f, 6}, {0.9f, 0.95f, 8}, {0.5f, 0.95f, 4},
                 {0.5f, 0.95f, 6}, {0.5f, 0.95f, 8}};
    for (const auto& c : cases) {
        Make(MakeMaterial(0.1f, c.staticFriction, px::kCombineAverage),
             MakeMaterial(0.1f, c.staticFriction, px::kCombineAverage), c.share * std::atan(c.staticFriction),
             c.iterations);
        Step(1000);
        const std::string name = "static " + std::to_string(c.staticFriction) + ", " + std::to_string(c.share) +
                                 " of its angle, " + std::to_string(c.iterations) + " iterations";
        EXPECT_LT(std::fabs(Travelled()), 0.05f) << name;
        EXPECT_LT(std::fabs(Speed()), 0.01f) << name;
        Release();
    }
}

TEST_F(Slope, EachCombineModeHoldsBelowItsStaticAngleAndSlidesAtItsDynamicRate) {
    // Each pair combines to static 0.6 (31.0 degrees) and dynamic 0.3 (16.7). A box at rest holds
    // below atan(static) on either side of atan(dynamic) and slides above it at
    // g (sin - dynamic cos); a box sent down at 1 m/s slows at that rate below atan(dynamic) and
    // speeds up above it.
    const struct {
        const char* name;
        Surface slope, box;
    } pairs[] = {
        {"average", {0.3f, 0.6f, px::kCombineAverage}, {0.3f, 0.6f, px::kCombineAverage}},
        {"min", {0.3f, 0.6f, px::kCombineMin}, {0.5f, 0.9f, px::kCombineAverage}},
        {"multiply", {0.5f, 0.75f, px::kCombineMultiply}, {0.6f, 0.8f, px::kCombineAverage}},
        {"max", {0.1f, 0.2f, px::kCombineMax}, {0.3f, 0.6f, px::kCombineAverage}},
    };
    const float staticAngle = std::atan(0.6f), dynamicAngle = std::atan(0.3f);
    for (const auto& pair : pairs)
        for (float slopeAngle : {dynamicAngle - 2 * kDegree, dynamicAngle + 2 * kDegree, staticAngle - 2 * kDegree,
                                 staticAngle + 2 * kDegree}) {
            const std::string name = std::string(pair.name) + " at " + std::to_string(slopeAngle / kDegree);
            const px::u16 slopeMaterial = MakeMaterial(pair.slope), boxMaterial = MakeMaterial(pair.box);
            Make(slopeMaterial, boxMaterial, slopeAngle, 6);
            ExpectHeldOrSliding(slopeAngle < staticAngle, 0.3f, name);
            Release();

            Make(slopeMaterial, boxMaterial, slopeAngle, 6);
            Step(10);
            Launch(1.0f);
            Step(1);
            const float speed = Speed();
            Step(25);
            EXPECT_NEAR((Speed() - speed) / 0.5f, Sliding(0.3f), 0.15f) << name << ", sent down";
            Release();
        }
}

TEST_F(Slope, StackedBoxesStayHeldOnEachOther) {
    // Boxes stacked on the slope's box, static friction 0.5 and dynamic 0.1 between the boxes:
    // each patch between two bodies holds as one on the ground does, at the solver's usual
    // iteration counts, for 10 s. Three boxes on a level floor, on half atan(0.5) and on 15
    // degrees (the stack's weight at 0.8 of the way to its downhill edge, where a stack left to
    // rock let its top box walk off); two on 21 degrees, 0.79 of atan(0.5) (three would tip
    // there: 0.5 / 1.5 < tan 21). On a slope of dynamic friction 0.1 the bottom box slides
    // (2.6 m/s^2 at 21 degrees) and the one on it rides along, held by a friction of 0.1 of its
    // weight, for the 2.5 s the slope is long enough for.
    const struct {
        float degrees;
        int boxes;
        px::u32 iterations;
        float groundStatic; // the slope's: dynamic 0.1
        int steps;
    } cases[] = {{0, 3, 4, 0.5f, 500},     {13.28f, 2, 4, 0.5f, 500}, {13.28f, 3, 4, 0.5f, 500},
                 {13.28f, 3, 6, 0.5f, 500}, {13.28f, 3, 8, 0.5f, 500}, {15, 3, 4, 0.5f, 500},
                 {15, 3, 6, 0.5f, 500},     {15, 3, 8, 0.5f, 500},     {21, 2, 4, 0.5f, 500},
                 {21, 2, 6, 0.5f, 500},     {21, 2, 8, 0.5f, 500},
                 {21, 2, 4, 0.1f, 125},     {21, 2, 6, 0.1f, 125},     {21, 2, 8, 0.1f, 125}};
    for (const auto& c : cases) {
        const px::u16 ground = MakeMaterial(0.1f, c.groundStatic, px::kCombineMin);
        const px::u16 boxes = MakeMaterial(0.1f, 0.5f, px::kCombineMin);
        const float slopeAngle = c.degrees * kDegree;
        Make(ground, boxes, slopeAngle, c.iterations);
        const px::Quat tilt(0, 0, std::sin(slopeAngle / 2), std::cos(slopeAngle / 2));
        const px::Vec3 up(-std::sin(slopeAngle), std::cos(slopeAngle), 0);
        std::vector<px::Actor*> stack;
        std::vector<px::Vec3> starts;
        for (int level = 1; level < c.boxes; ++level) {
            px::BodyDesc body;
            body.mass = 1.0f;
            body.sleepLinearVelocity = body.sleepAngularVelocity = 0.0f;
            body.solverIterationCount = c.iterations;
            px::BoxShapeDesc cube;
            cube.dimensions = px::Vec3(0.5f, 0.5f, 0.5f);
            cube.materialIndex = boxes;
            px::ActorDesc desc;
            desc.globalPose = px::Pose(px::Vec3((0.5f + level) * up.x, (0.5f + level) * up.y, 0), tilt);
            desc.body = &body;
            desc.shapes.push_back(&cube);
            stack.push_back(scene->createActor(desc));
            ASSERT_NE(stack.back(), nullptr);
            starts.push_back(stack.back()->getGlobalPosition());
        }
        Step(c.steps);
        const bool sliding = c.groundStatic < std::tan(slopeAngle);
        const std::string name = std::to_string(c.boxes) + " boxes at " + std::to_string(c.degrees) + " degrees, " +
                                 std::to_string(c.iterations) + " iterations" + (sliding ? ", sliding" : "");
        if (sliding)
            EXPECT_GT(Travelled(), 5.0f) << name;
        else
            EXPECT_LT(std::fabs(Travelled()), 0.05f) << name;
        // Each box stays where it was on the bottom one.
        const px::Vec3 bottom = box->getGlobalPosition();
        for (size_t i = 0; i < stack.size(); ++i) {
            const px::Vec3 p = stack[i]->getGlobalPosition();
            const px::Vec3 moved(p.x - starts[i].x - (bottom.x - start.x), p.y - starts[i].y - (bottom.y - start.y),
                                 p.z - starts[i].z - (bottom.z - start.z));
            EXPECT_LT(std::sqrt(moved.x * moved.x + moved.y * moved.y + moved.z * moved.z), 0.05f)
                << name << ", box " << i + 2;
        }
        for (px::Actor* a : stack)
            scene->releaseActor(*a);
        Release();
    }
}

TEST_F(Slope, ASlowSliderSlidesOnUnlessStaticFrictionStopsItWithinTheStep) {
    // 25 degrees, static 0.6 and dynamic 0.3: static friction holds a box at rest there. Sent down
    // at 0.03 m/s it needs 0.03 + g sin 25 dt = 0.115 N s to stop within a step of 0.02 s, more
    // than static friction's 0.6 g cos 25 dt = 0.109: it slides on at g (sin 25 - 0.3 cos 25).
    // At 0.003 m/s it needs 0.088 and stops.
    for (float speed : {0.03f, 0.003f}) {
        Make(MakeMaterial(0.3f, 0.6f, px::kCombineAverage), MakeMaterial(0.3f, 0.6f, px::kCombineAverage),
             25 * kDegree, 6);
        Step(25);
        Launch(speed);
        start = box->getGlobalPosition();
        Step(50);
        if (speed > 0.01f) {
            EXPECT_NEAR(Speed() - speed, Sliding(0.3f), 0.1f) << speed;
        } else {
            EXPECT_LT(std::fabs(Speed()), 2e-3f) << speed;
            EXPECT_LT(std::fabs(Travelled()), 0.001f) << speed;
        }
        Release();
    }
}

namespace {

// A kinematic platform (a box 10 x 1 x 3, its top at the origin) with a unit box of mass 1
// resting on it, each with a material of static and dynamic friction; the box never sleeps.
class Platform : public PxFixture {
protected:
    // The platform turned by tilt (radians) about z.
    void Make(float dynamicFriction, float staticFriction, float tilt = 0.0f) {
        const px::Quat turn(0, 0, std::sin(tilt / 2), std::cos(tilt / 2));
        px::MaterialDesc desc;
        desc.dynamicFriction = dynamicFriction;
        desc.staticFriction = staticFriction;
        const px::u16 material = scene->createMaterial(desc)->getMaterialIndex();
        px::BodyDesc kinematic;
        kinematic.mass = 100.0f;
        kinematic.flags = px::kBodyKinematic;
        px::BoxShapeDesc ground;
        ground.dimensions = px::Vec3(5, 0.5f, 1.5f);
        ground.localPose.p = px::Vec3(0, -0.5f, 0);
        ground.materialIndex = material;
        px::ActorDesc platformDesc;
        platformDesc.globalPose.q = turn;
        platformDesc.body = &kinematic;
        platformDesc.shapes.push_back(&ground);
        platform = scene->createActor(platformDesc);
        ASSERT_NE(platform, nullptr);
        px::BodyDesc body;
        body.mass = 1.0f;
        body.sleepLinearVelocity = body.sleepAngularVelocity = 0.0f;
        body.solverIterationCount = 6;
        px::BoxShapeDesc cube;
        cube.dimensions = px::Vec3(0.5f, 0.5f, 0.5f);
        cube.materialIndex = material;
        px::ActorDesc boxDesc;
        boxDesc.globalPose = px::Pose(px::Vec3(-0.5f * std::sin(tilt), 0.5f * std::cos(tilt), 0), turn);
        boxDesc.body = &body;
        boxDesc.shapes.push_back(&cube);
        box = scene->createActor(boxDesc);
        ASSERT_NE(box, nullptr);
        Step(10);
    }
    void Release() {
        scene->releaseActor(*box);
        scene->releaseActor(*platform);
    }
    px::Actor* platform = nullptr;
    px::Actor* box = nullptr;
};

} // namespace

TEST_F(Platform, ATiltingPlatformLetsABoxGoAtItsStaticFrictionsAngle) {
    // Tilting at 2, 5 and 10 degrees a second (reached smoothly over the first second) from 6
    // degrees below the limit, the platform lets the box go (5 mm along it) once tan(angle)
    // passes the static friction.
    const struct {
        float dynamicFriction, staticFriction;
    } materials[] = {{0.4f, 0.8f}, {0.2f, 0.5f}, {0.1f, 0.3f}};
    for (float rate : {2.0f, 5.0f, 10.0f})
        for (const auto& m : materials) {
            const float limit = std::atan(m.staticFriction) / kDegree;
            float tilt = limit - 6.0f, t = 0.0f, released = -1.0f;
            Make(m.dynamicFriction, m.staticFriction, tilt * kDegree);
            while (released < 0.0f && tilt < limit + 10.0f) {
                t += 0.02f;
                const float ramp = t < 1.0f ? t * t * (3.0f - 2.0f * t) : 1.0f;
                tilt += rate * ramp * 0.02f;
                const float half = 0.5f * tilt * kDegree;
                platform->moveGlobalOrientation(px::Quat(0, 0, std::sin(half), std::cos(half)));
                Step(1);
                // The box's place along the platform.
                const px::Vec3 p = box->getGlobalPosition();
                const float along = p.x * std::cos(tilt * kDegree) + p.y * std::sin(tilt * kDegree);
                if (std::fabs(along) > 0.005f)
                    released = tilt;
            }
            EXPECT_GT(released, limit - 1.0f) << rate << " deg/s, static " << m.staticFriction;
            EXPECT_LT(released, limit + 4.0f) << rate << " deg/s, static " << m.staticFriction;
            Release();
        }
}

TEST_F(Platform, AnAcceleratingPlatformCarriesABoxWhileStaticFrictionCan) {
    // Static 0.8 carries up to 8 m/s^2; past that the box slips and speeds up at the dynamic
    // friction's 0.2 g.
    for (float acceleration : {3.0f, 4.0f, 10.0f, 12.0f}) {
        Make(0.2f, 0.8f);
        const px::Vec3 box0 = box->getGlobalPosition();
        float boxSpeedHalf = 0.0f;
        for (int i = 1; i <= 50; ++i) {
            const float t = 0.02f * float(i);
            platform->moveGlobalPosition(px::Vec3(0.5f * acceleration * t * t, 0, 0));
            Step(1);
            if (i == 25)
                boxSpeedHalf = box->getLinearVelocity().x;
        }
        // The platform's velocity is that of its last move, which the box takes in the same step.
        const float travel = 0.5f * acceleration, speed = platform->getLinearVelocity().x;
        const float boxTravel = box->getGlobalPosition().x - box0.x, boxSpeed = box->getLinearVelocity().x;
        if (acceleration < 8.0f) {
            EXPECT_NEAR(boxTravel, travel, 0.01f) << acceleration;
            EXPECT_NEAR(boxSpeed, speed, 0.05f) << acceleration;
        } else {
            EXPECT_NEAR((boxSpeed - boxSpeedHalf) / 0.5f, 2.0f, 0.15f) << acceleration;
        }
        Release();
    }
}
