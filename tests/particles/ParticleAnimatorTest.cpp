// The particle animator: exact ageing with the carried fraction, removal by the last particle,
// the colour keys over the longest life, damping, growth, forces and rotation in both spaces,
// the bounds, stopped simulation, the autodestruct states through whole frames, the colour
// accessors and the stored form.
#include "ParticlesTestSupport.h"
#include "TestEmitter.h"

#include "core/CallDelayed.h"
#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "core/math/Quaternion.h"
#include "core/math/Random.h"
#include "particles/ParticleAnimator.h"
#include "serialize/TransferFlags.h"
#include "settings/TimeManager.h"
#include "support/StoredObject.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using Kelvo::GameObject;

// The fixture plays the emitter's part: it owns the positions, the particles and the frame's info,
// and hands them straight to UpdateAnimator. The arrays live as long as one test, so a test that
// loops over cases clears both before it adds the next case's particles. What a case writes into
// m_Info stays for the next case too.
class ParticleAnimatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The context holds plain pointers to these members, so TearDown has to set both entries
        // back to null before the fixture is destroyed.
        SetManagerPtrInContext(ManagerContext::kTimeManager, &m_Time);
        SetManagerPtrInContext(ManagerContext::kDelayedCallManager, &m_Delayed);
        m_Time.SetTime(10.0);
        m_Info.maxEnergy = 1.0f;
    }
    void TearDown() override {
        // Some went with their system.
        for (int id : m_Objects)
            if (Object* go = Object::IDToPointer(id))
                DestroyObject(go);
        // Calls still queued are dropped after the objects are destroyed and while the manager is
        // still registered, so nothing queued by one test can run in another.
        m_Delayed.ClearAll();
        SetManagerPtrInContext(ManagerContext::kDelayedCallManager, nullptr);
        SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
    }

    // The object stays registered in m_Objects and is destroyed in TearDown. Calling this once per
    // case gives an animator with its default settings and no fraction carried over from the case
    // before.
    ParticleAnimator& MakeAnimator() {
        GameObject& go = CreateGameObject("Animated", "Transform", "ParticleAnimator", nullptr);
        m_Objects.push_back(go.GetInstanceID());
        return *go.QueryComponent<ParticleAnimator>();
    }
    // Pushes to both arrays together, because slot i of the positions and slot i of the particles
    // describe the same particle. The bounds in m_Info are left alone. The default colour (1, 2,
    // 3, 4) matches none of the colour keys used below, so an untouched colour can be recognised.
    void Add(const Vector3f& position, const Vector3f& velocity, SInt32 energy, float size = 1.0f,
             ColorRGBA32 color = ColorRGBA32(1, 2, 3, 4)) {
        m_Positions.push_back(position);
        Particle p;
        p.velocity = velocity;
        p.size = size;
        p.energy = energy;
        p.color = color;
        m_Particles.push_back(p);
    }
    // One frame of dt seconds for the fixture's arrays.
    void Animate(ParticleAnimator& animator, double dt) {
        // The clock must move first: UpdateAnimator gets no delta as an argument, so the step
        // reaches it through the time manager. From 10.0 a dt of 0.25 sets the time to 10.25.
        m_Time.SetTime(m_Time.GetCurTime() + dt);
        animator.UpdateAnimator(m_Positions, m_Particles, m_Info);
    }

    TimeManager m_Time;
    DelayedCallManager m_Delayed;
    // Ids instead of pointers, since the autodestruct tests let whole systems destroy themselves.
    // Looking up the id of such an object gives null, where a kept pointer would dangle.
    std::vector<int> m_Objects;
    ParticlePositionArray m_Positions;
    ParticleArray m_Particles;
    PrivateParticleInfo m_Info;
};

void ExpectNear(const Vector3f& got, const Vector3f& want, float tolerance,
                const std::string& what) {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// ---- Ageing ----

TEST_F(ParticleAnimatorTest, OneSecondAtAnyFrameRateAgesBy1024Units) {
    // The lists of deltas sum to one second. At 60 per second a frame is worth 17.07 units;
    // cutting that to 17 in each frame would take 60 x 17 = 1020 in total, outside the tolerance
    // below. Only a fraction carried from frame to frame gets to 1024.
    const struct {
        const char* what;
        std::vector<double> deltas;
    } cases[] = {
        {"30 per second", std::vector<double>(30, 1.0 / 30)},
        {"50 per second", std::vector<double>(50, 1.0 / 50)},
        {"60 per second", std::vector<double>(60, 1.0 / 60)},
        {"uneven", {0.1, 0.013, 0.25, 0.0071, 0.3, 0.0299, 0.3}},
    };
    for (const auto& c : cases) {
        ParticleAnimator& animator = MakeAnimator();
        m_Positions.clear();
        m_Particles.clear();
        // A life far longer than the 1024 units the second takes, so that the particle is still in
        // slot 0 to be read afterwards.
        Add(Vector3f(0, 0, 0), Vector3f(0, 0, 0), 1000000);
        for (double dt : c.deltas)
            Animate(animator, dt);
        // One unit of tolerance covers the last fraction, which may still be carried and not yet
        // taken when the second ends.
        EXPECT_NEAR(1000000 - m_Particles[0].energy, 1024, 1) << c.what;
        // A frame without particles forgets the carried fraction.
        m_Particles.clear();
        m_Positions.clear();
        Animate(animator, 0.01);
        EXPECT_EQ(animator.GetEnergyFrac(), 0.0f) << c.what;
    }
}

TEST_F(ParticleAnimatorTest, ADeadParticlesSlotTakesTheLastWhichIsAgedInTheSameFrame) {
    // Frames of 0.25 s take 256 units; the x of each position names the particle.
    const struct {
        const char* what;
        // The limit lies at zero: 256 - 256 leaves 0 and the particle dies, 257 - 256 leaves 1 and
        // it lives.
        std::vector<SInt32> energies;
        // Traced for "two neighbours": slot 1 dies and takes particle 4, which lives on; slot 2
        // dies and takes particle 3, giving 0, 4, 3. In "the first and the last", slot 0 takes
        // particle 2, which dies there too, and then particle 1. A filled slot therefore has to be
        // looked at again before moving on.
        std::vector<float> survivors; // by position x, in slot order
    } cases[] = {
        {"two neighbours", {1000, 100, 200, 2000, 3000}, {0, 4, 3}},
        {"the last", {1000, 2000, 100}, {0, 1}},
        {"the first and the last", {100, 2000, 200}, {1}},
        {"every one", {100, 256, 200}, {}},
        {"just alive", {257, 256}, {0}},
    };
    for (const auto& c : cases) {
        ParticleAnimator& animator = MakeAnimator();
        animator.SetDoesAnimateColor(false);
        m_Positions.clear();
        m_Particles.clear();
        for (size_t i = 0; i < c.energies.size(); ++i)
            Add(Vector3f(float(i), 0, 0), Vector3f(0, 0, 0), c.energies[i]);
        Animate(animator, 0.25);
        // Both sizes are asserted, not just expected, because the loop below indexes both arrays
        // by the survivors' count.
        ASSERT_EQ(m_Particles.size(), c.survivors.size()) << c.what;
        ASSERT_EQ(m_Positions.size(), c.survivors.size()) << c.what;
        for (size_t i = 0; i < c.survivors.size(); ++i) {
            EXPECT_EQ(m_Positions[i].x, c.survivors[i]) << c.what << " slot " << i;
            // The x value leads back to the energy the particle started with. A moved particle
            // that missed its ageing would be 256 too high, one aged in its old and its new slot
            // 256 too low.
            EXPECT_EQ(m_Particles[i].energy, c.energies[size_t(c.survivors[i])] - 256)
                << c.what << " slot " << i << ": aged once";
        }
    }
}

TEST_F(ParticleAnimatorTest, AgeingNeverWrapsALifeIntoALongOne) {
    const struct {
        const char* what;
        // The first case starts at -2147483645; taking 256 from it in 32 bits passes the smallest
        // integer and would come out as a huge positive life. In the long frames the loss itself,
        // 1e7 s x 1024, is already beyond 32 bits.
        SInt32 energy;
        double dt;
    } cases[] = {
        {"a very negative life", -0x7ffffffd, 0.25},
        {"a long frame", -5, 1e7},
        {"the longest life in the longest frame", 0x7ffffffe, 1e7},
    };
    for (const auto& c : cases) {
        ParticleAnimator& animator = MakeAnimator();
        m_Positions.clear();
        m_Particles.clear();
        Add(Vector3f(0, 0, 0), Vector3f(0, 0, 0), c.energy);
        // A second particle with the longest life sits behind the first, so the dying one has
        // something to be replaced by. It may survive the 0.25 s frame, which is why one particle
        // is allowed to remain.
        Add(Vector3f(1, 0, 0), Vector3f(0, 0, 0), 0x7ffffffe);
        Animate(animator, c.dt);
        for (const Particle& p : m_Particles)
            EXPECT_NE(p.energy, c.energy) << c.what << ": the particle died";
        // In the third case both particles start alike and age alike, so at most one left means
        // that both are gone.
        EXPECT_LE(m_Particles.size(), 1u) << c.what;
    }
}

// ---- Colour ----

TEST_F(ParticleAnimatorTest, TheColourRunsThroughTheKeysReversedOverTheLongestLife) {
    const ColorRGBA32 e(40, 80, 120, 160);
    // Keys 3 and 4 are equal, so in the last quarter of a life the blend gives e whatever its
    // weight. The other three differ from one another and show which pair was blended.
    const ColorRGBAf keys[5] = {ColorRGBA32(255, 255, 255, 255), ColorRGBA32(200, 100, 50, 20),
                                ColorRGBA32(0, 0, 0, 0), e, e};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Frames of 0.25 s take 256 units.
    const struct {
        const char* what;
        float maxEnergy;
        // The 256 added here is taken by the frame before the colour is chosen. With 640 left of
        // 1024 the place is 640 / 1024 x 4 = 2.5, counted up from key 4 at the end of life, so
        // halfway between key 2 and key 1: (200, 100, 50, 20) / 2. Colouring before ageing would
        // give 3.5 and another pair.
        SInt32 energy; // before the frame
        // At the longest life red is (255 x 255 + 200 x 1) / 256 = 254.8 and alpha (255 x 255 + 20
        // x 1) / 256 = 254.1, both cut to 254. A longest life of 0 or NaN has to end at this same
        // place, and a negative one at the other end, with key 4.
        ColorRGBA32 color;
    } cases[] = {
        // Clamped to 4 - 0.00001: the blend from key 1 to key 0, weight 255 of 256.
        {"at the longest life", 1.0f, 1024 + 256, ColorRGBA32(254, 254, 254, 254)},
        {"halfway from key 2 to key 1", 1.0f, 640 + 256, ColorRGBA32(100, 50, 25, 10)},
        {"a longer life, halfway too", 2.0f, 1280 + 256, ColorRGBA32(100, 50, 25, 10)},
        {"dying", 1.0f, 1 + 256, e},
        {"a longest life of 0", 0.0f, 1000, ColorRGBA32(254, 254, 254, 254)},
        {"a longest life that is not a number", nan, 1000, ColorRGBA32(254, 254, 254, 254)},
        {"a negative longest life", -1.0f, 5000, e},
    };
    for (const auto& c : cases) {
        ParticleAnimator& animator = MakeAnimator();
        animator.SetColorAnimation(keys);
        m_Info.maxEnergy = c.maxEnergy;
        m_Positions.clear();
        m_Particles.clear();
        Add(Vector3f(0, 0, 0), Vector3f(0, 0, 0), c.energy);
        Animate(animator, 0.25);
        ASSERT_EQ(m_Particles.size(), 1u) << c.what;
        EXPECT_EQ(m_Particles[0].color.GetWord(), c.color.GetWord())
            << c.what << ": " << int(m_Particles[0].color.r) << " " << int(m_Particles[0].color.g)
            << " " << int(m_Particles[0].color.b) << " " << int(m_Particles[0].color.a);
    }
    // Off, the particles keep their colour.
    ParticleAnimator& still = MakeAnimator();
    still.SetColorAnimation(keys);
    still.SetDoesAnimateColor(false);
    m_Info.maxEnergy = 1.0f;
    m_Positions.clear();
    m_Particles.clear();
    Add(Vector3f(0, 0, 0), Vector3f(0, 0, 0), 1000);
    Animate(still, 0.25);
    EXPECT_EQ(m_Particles[0].color.GetWord(), ColorRGBA32(1, 2, 3, 4).GetWord());
}

TEST_F(ParticleAnimatorTest, ColourKeysReadInFloatsAndAreSetClampedAndRounded) {
    ParticleAnimator& animator = MakeAnimator();
    ColorRGBAf keys[5];
    animator.GetColorAnimation(keys);
    // The default keys are white and differ only in alpha, fading in to the middle key and out
    // again.
    const UInt8 alphas[5] = {10, 180, 255, 180, 10};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(animator.GetColorKeys()[i].GetWord(),
                  ColorRGBA32(255, 255, 255, alphas[i]).GetWord())
            << i;
        EXPECT_EQ(keys[i].r, 1.0f) << i;
        EXPECT_FLOAT_EQ(keys[i].a, alphas[i] / 255.0f) << i;
    }
    for (ColorRGBAf& k : keys)
        k = ColorRGBAf(-0.5f, 0.5f, 1.5f, 0.2f);
    // A channel that is not a number has to become 0. The alpha of 0.999 x 255 = 254.7 rounds up
    // to 255, where cutting would give 254.
    keys[4] = ColorRGBAf(std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f, 0.999f);
    animator.SetColorAnimation(keys);
    // -0.5 is clamped to 0 and 1.5 to 255; 0.5 x 255 = 127.5 rounds to 128 and 0.2 x 255 is 51.
    EXPECT_EQ(animator.GetColorKeys()[0].GetWord(), ColorRGBA32(0, 128, 255, 51).GetWord());
    EXPECT_EQ(animator.GetColorKeys()[4].GetWord(), ColorRGBA32(0, 255, 0, 255).GetWord());
}

// ---- Motion ----

TEST_F(ParticleAnimatorTest, DampingHalvesTheVelocityEverySecondAtAnyFrameRate) {
    // Damping is the share of velocity left after a second, applied as damping to the power of dt,
    // so the factors of one second multiply to 0.5 however it is divided. A rate of 0 picks the
    // uneven list, which also sums to one second.
    for (int rate : {1, 30, 60, 0}) {
        const std::vector<double> deltas = rate ? std::vector<double>(size_t(rate), 1.0 / rate)
                                                : std::vector<double>{0.4, 0.1, 0.5};
        for (float damping : {1.0f, 0.5f}) {
            ParticleAnimator& animator = MakeAnimator();
            animator.SetDamping(damping);
            m_Positions.clear();
            m_Particles.clear();
            Add(Vector3f(0, 0, 0), Vector3f(2, -4, 8), 100000);
            for (double dt : deltas)
                Animate(animator, dt);
            const std::string what =
                "rate " + std::to_string(rate) + ", damping " + std::to_string(damping);
            // With damping 1 the factor is exactly 1, so the velocity must come back unchanged and
            // the way is velocity times one second. With 0.5 the way depends on the frame rate and
            // is not compared: x moves by 1 in a single frame, by about 1.43 in sixty.
            if (damping == 1.0f) {
                EXPECT_EQ(m_Particles[0].velocity, Vector3f(2, -4, 8)) << what;
                ExpectNear(m_Positions[0], Vector3f(2, -4, 8), 1e-4f, what);
            } else {
                ExpectNear(m_Particles[0].velocity, Vector3f(1, -2, 4), 1e-4f, what);
            }
        }
    }
}

TEST_F(ParticleAnimatorTest, GrowthAndDampingBelowTheirRangeDropToZero) {
    const struct {
        const char* what;
        // Size is multiplied by (1 + sizeGrow) to the power of dt: 1 over half a second gives the
        // square root of 2. Below -1 the base is negative, as it is for a negative damping, and a
        // fractional power of that is not a number; the result has to be 0 instead.
        float sizeGrow, damping;
        float size;
        Vector3f velocity;
    } cases[] = {
        {"sizeGrow -1", -1.0f, 1.0f, 0.0f, Vector3f(1, 1, 1)},
        {"sizeGrow below -1", -3.0f, 1.0f, 0.0f, Vector3f(1, 1, 1)},
        {"damping below 0", 0.0f, -0.5f, 1.0f, Vector3f(0, 0, 0)},
        {"sizeGrow 1 over half a second", 1.0f, 1.0f, std::sqrt(2.0f), Vector3f(1, 1, 1)},
    };
    for (const auto& c : cases) {
        ParticleAnimator& animator = MakeAnimator();
        animator.SetSizeGrow(c.sizeGrow);
        animator.SetDamping(c.damping);
        m_Positions.clear();
        m_Particles.clear();
        Add(Vector3f(0, 0, 0), Vector3f(1, 1, 1), 100000);
        Animate(animator, 0.5);
        EXPECT_FLOAT_EQ(m_Particles[0].size, c.size) << c.what;
        EXPECT_EQ(m_Particles[0].velocity, c.velocity) << c.what;
        // A velocity that is not a number would spread through the moved position into the bounds,
        // so they are checked for finite values as well.
        EXPECT_TRUE(std::isfinite(m_Info.aabb.GetMin().x) && std::isfinite(m_Info.aabb.GetMax().x))
            << c.what;
    }
}

TEST_F(ParticleAnimatorTest, ForceRandomForceAndRotationStepInTheirOrder) {
    // A quarter turn about z: local x is world y.
    const Quaternionf quarter(0, 0, std::sqrt(0.5f), std::sqrt(0.5f));
    const struct {
        const char* what;
        bool worldSpace;
        float damping;
        // Force acts along the world axes here although the object is turned: -10 for half a
        // second adds -5 to y. The local axis turns with the object.
        Vector3f force, worldAxis, localAxis, velocity;
        // Rotation is a single step, velocity plus (A x dt) cross velocity, so it does not keep
        // the speed: (0, 1, 0) becomes (-0.5, 1, 0). In the last case a force added before the
        // damping would be damped along with the velocity and enter the rotation as 0.7071 instead
        // of 1.
        Vector3f want;
    } cases[] = {
        {"force", true, 1.0f, {0, -10, 0}, {}, {}, {1, 0, 0}, {1, -5, 0}},
        // A = (0, 2, 0) + the local z seen in the world, (0, 0, 1), times 0.5.
        {"world axes", true, 1.0f, {}, {0, 2, 0}, {0, 0, 1}, {0, 1, 0}, {-0.5f, 1, 0}},
        // A = the world y seen locally, (2, 0, 0), + (0, 0, 1), times 0.5.
        {"local axes", false, 1.0f, {}, {0, 2, 0}, {0, 0, 1}, {0, 1, 0}, {-0.5f, 1, 1}},
        // (0, 2, 0) x 0.7071, + (1, 0, 0), then (0, 0, 0.5) x that: + (-0.7071, 0.5, 0).
        {"damping, then force, then rotation",
         true,
         0.5f,
         {2, 0, 0},
         {0, 0, 1},
         {},
         {0, 2, 0},
         {1 - std::sqrt(0.5f), 2 * std::sqrt(0.5f) + 0.5f, 0}},
    };
    for (const auto& c : cases) {
        ParticleAnimator& animator = MakeAnimator();
        animator.GetGameObject().GetComponent<Transform>().SetRotation(quarter);
        m_Info.useWorldSpace = c.worldSpace;
        animator.SetDamping(c.damping);
        animator.SetForce(c.force);
        animator.SetWorldRotationAxis(c.worldAxis);
        animator.SetLocalRotationAxis(c.localAxis);
        m_Positions.clear();
        m_Particles.clear();
        Add(Vector3f(0, 0, 0), c.velocity, 100000);
        Animate(animator, 0.5);
        ExpectNear(m_Particles[0].velocity, c.want, 1e-5f, c.what);
        // The position moves by the new velocity. In the first case that is (0.5, -2.5, 0); the
        // velocity from before the frame would give (0.5, 0, 0).
        ExpectNear(m_Positions[0], c.want * 0.5f, 1e-5f, std::string(c.what) + ": moved");
    }
}

TEST_F(ParticleAnimatorTest, TheRandomForceDrawsZThenYThenXForEveryParticle) {
    ParticleAnimator& animator = MakeAnimator();
    animator.SetRndForce(Vector3f(1, 2, 4));
    for (int i = 0; i < 3; ++i)
        Add(Vector3f(0, 0, 0), Vector3f(0, 0, 0), 100000);
    // The generator is shared by the animators, so it is seeded here to be independent of what ran
    // before. The mirror starts from the same seed and must be asked in the same order to stay in
    // step.
    Rand& rand = ParticleAnimator::GetRand();
    rand.SetSeed(12345);
    Rand mirror(12345);
    Animate(animator, 0.5);
    for (int i = 0; i < 3; ++i) {
        // For this 0.5 s frame the range runs half the set component to either side, so a z of 4
        // gives -2 to 2. The particles start at rest, and the velocity is therefore the draw
        // itself, compared exactly.
        const float z = RangedRandom(mirror, -2.0f, 2.0f);
        const float y = RangedRandom(mirror, -1.0f, 1.0f);
        const float x = RangedRandom(mirror, -0.5f, 0.5f);
        EXPECT_EQ(m_Particles[size_t(i)].velocity, Vector3f(x, y, z)) << i;
    }
    EXPECT_EQ(rand.GetSeed(), mirror.GetSeed());
    // With no random force the draws are made all the same.
    animator.SetRndForce(Vector3f(0, 0, 0));
    Animate(animator, 0.5);
    // Nine steps are three particles times three components. Skipping the draws for a zero force
    // would shift the numbers that later particles get.
    for (int i = 0; i < 9; ++i)
        mirror.Get15();
    EXPECT_EQ(rand.GetSeed(), mirror.GetSeed());
}

TEST_F(ParticleAnimatorTest, TheBoundsAreRebuiltFromTheMovedPositions) {
    ParticleAnimator& animator = MakeAnimator();
    animator.SetSizeGrow(0.5f);
    // A box much larger than the particles need: merging into it instead of starting anew would
    // leave 100 in the results.
    m_Info.aabb = MinMaxAABB(Vector3f(-100, -100, -100), Vector3f(100, 100, 100));
    m_Info.maxEmitterParticleSize = 0.3f;
    m_Info.maxEnergy = 4.0f;
    Add(Vector3f(1, 2, 3), Vector3f(2, 0, 0), 100000);
    Add(Vector3f(-1, 0, 0), Vector3f(0, 0, -4), 100000);
    Animate(animator, 0.5);
    // The first particle moves from x 1 to 2, the second from z 0 to -2. The box holds the bare
    // positions; the particles' size of 1 does not widen it.
    EXPECT_EQ(m_Info.aabb.GetMin(), Vector3f(-1, 0, -2));
    EXPECT_EQ(m_Info.aabb.GetMax(), Vector3f(2, 2, 3));
    // Linear in the growth although sizes grow by powers.
    EXPECT_FLOAT_EQ(m_Info.maxParticleSize, 0.3f + 0.5f * 4.0f);
}

TEST_F(ParticleAnimatorTest, AStoppedSimulationNeitherAgesNorMovesNorRebounds) {
    ParticleAnimator& animator = MakeAnimator();
    animator.SetStopSimulation(true);
    animator.SetAutodestruct(true);
    animator.SetForce(Vector3f(0, -10, 0));
    // Neither this box nor the size of 0.125 follows from the particle added below, so a rebuild
    // of either would show.
    m_Info.aabb = MinMaxAABB(Vector3f(-9, -9, -9), Vector3f(9, 9, 9));
    m_Info.maxParticleSize = 0.125f;
    Add(Vector3f(1, 2, 3), Vector3f(2, 0, 0), 300);
    // Ten frames are worth 2560 units; a particle of 300 would otherwise die in the second.
    for (int i = 0; i < 10; ++i)
        Animate(animator, 0.25);
    m_Delayed.Update(DelayedCallManager::kRunDynamicFrameRate);
    ASSERT_EQ(m_Particles.size(), 1u);
    EXPECT_EQ(m_Particles[0].energy, 300);
    EXPECT_EQ(m_Positions[0], Vector3f(1, 2, 3));
    EXPECT_EQ(m_Particles[0].velocity, Vector3f(2, 0, 0));
    EXPECT_EQ(m_Info.aabb.GetMax(), Vector3f(9, 9, 9));
    EXPECT_EQ(m_Info.maxParticleSize, 0.125f);
    // Armed and the particle seen, but the system never finishes.
    EXPECT_EQ(animator.GetAutodestructState(), ParticleAnimator::kAutodestructSeen);
    EXPECT_EQ(m_Delayed.GetCallCount(), 0u);
}

// ---- Autodestruct ----

class ParticleAutodestructTest : public ParticleAnimatorTest {
protected:
    // A system of a test emitter and an animator with autodestruct on.
    TestEmitter& MakeSystem(bool oneShot) {
        GameObject& go = CreateGameObject("System", "Transform", nullptr);
        m_Objects.push_back(go.GetInstanceID());
        TestEmitter* emitter = new TestEmitter();
        go.AddComponent(*emitter);
        emitter->SetOneShot(oneShot);
        // Equal limits leave the random draw no room, so the count does not depend on the
        // generator's state.
        emitter->SetMinEmission(3);
        emitter->SetMaxEmission(3);
        emitter->SetMaxEnergy(0.5f);
        ParticleAnimator* animator = new ParticleAnimator();
        go.AddComponent(*animator);
        animator->SetAutodestruct(true);
        return *emitter;
    }
    // A frame at 10 per second: time, particles, then the delayed calls.
    void Frame() {
        m_Time.SetTime(m_Time.GetCurTime() + 0.1);
        ParticleEmitter::UpdateAllParticleSystems();
        // The destruction is a delayed call, so it takes place here, after the walk over the
        // emitters has finished with the system.
        m_Delayed.Update(DelayedCallManager::kRunDynamicFrameRate);
    }
};

TEST_F(ParticleAutodestructTest, AOneShotSystemGoesTheFrameAfterItsLastParticleDies) {
    TestEmitter& e = MakeSystem(true);
    // The id is taken up front because e cannot be asked for it once the system is gone.
    const int id = e.GetGameObject().GetInstanceID();
    int lastDiedAt = -1, destroyedAt = -1, bursts = 0;
    for (int frame = 0; frame < 20 && destroyedAt < 0; ++frame) {
        const int before = e.GetParticleCount();
        Frame();
        // This check has to come before e is touched again: after the frame that destroys the
        // system, e refers to a deleted object.
        if (!Object::IDToPointer(id)) {
            destroyedAt = frame;
            break;
        }
        // Copied to a local for the same reason, since the count is examined after the loop. An
        // emission that sets up particles adds one entry to firsts.
        if (e.firsts.size() > size_t(bursts))
            bursts = int(e.firsts.size());
        if (before > 0 && e.GetParticleCount() == 0)
            lastDiedAt = frame;
    }
    EXPECT_EQ(bursts, 1) << "no second burst";
    // Without this, a lastDiedAt still at -1 would make a system destroyed in frame 0 pass the
    // next check.
    ASSERT_GE(lastDiedAt, 0);
    EXPECT_EQ(destroyedAt, lastDiedAt + 1);
}

TEST_F(ParticleAutodestructTest, AnArmedSystemThatEmittedAndStoppedGoesWithoutAParticle) {
    TestEmitter& e = MakeSystem(false);
    // With a rate of 0 no particle appears, so the state can only stay armed and does not reach
    // seen. What releases the system is the switch to not emitting.
    e.SetMinEmission(0);
    e.SetMaxEmission(0);
    const int id = e.GetGameObject().GetInstanceID();
    ParticleAnimator& animator = *e.GetGameObject().QueryComponent<ParticleAnimator>();
    Frame();
    Frame();
    ASSERT_NE(Object::IDToPointer(id), nullptr) << "still emitting";
    EXPECT_EQ(animator.GetAutodestructState(), ParticleAnimator::kAutodestructArmed);
    e.SetEmit(false);
    Frame();
    EXPECT_EQ(Object::IDToPointer(id), nullptr);
}

TEST_F(ParticleAutodestructTest, TheStatesThroughScriptWritesAndTheStoredBool) {
    ParticleAnimator& animator = MakeAnimator();
    EXPECT_FALSE(animator.GetAutodestruct());
    animator.SetAutodestruct(true);
    EXPECT_EQ(animator.GetAutodestructState(), ParticleAnimator::kAutodestructArmed);
    Add(Vector3f(0, 0, 0), Vector3f(0, 0, 0), 100000);
    Animate(animator, 0.1);
    EXPECT_EQ(animator.GetAutodestructState(), ParticleAnimator::kAutodestructSeen);
    EXPECT_TRUE(animator.GetAutodestruct());
    // A script writing true from 2 arms afresh.
    animator.SetAutodestruct(true);
    EXPECT_EQ(animator.GetAutodestructState(), ParticleAnimator::kAutodestructArmed);

    // Reading true keeps 2 and arms 0; reading false switches off.
    const struct {
        // The values are the states: 0 off, 1 armed, 2 a particle was seen. The stored form keeps
        // just a bool, so reading has to work out the state from that bool and the one the target
        // is in.
        int stateBefore;
        bool stored;
        int stateAfter;
    } reads[] = {{0, true, 1}, {2, true, 2}, {1, true, 1}, {2, false, 0}, {0, false, 0}};
    for (const auto& r : reads) {
        ParticleAnimator source;
        source.SetAutodestruct(r.stored);
        testsupport::StoredObject stored = testsupport::StoreObject(source);
        ParticleAnimator target;
        // The setter reaches only states 0 and 1. For 2 the armed target is run for one frame with
        // a living particle, and the assertion below confirms the starting state before the read.
        target.SetAutodestruct(r.stateBefore != 0);
        if (r.stateBefore == 2) {
            m_Positions.clear();
            m_Particles.clear();
            Add(Vector3f(0, 0, 0), Vector3f(0, 0, 0), 100000);
            Animate(target, 0.1);
        }
        ASSERT_EQ(target.GetAutodestructState(), r.stateBefore);
        ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, target));
        EXPECT_EQ(target.GetAutodestructState(), r.stateAfter)
            << r.stateBefore << " reading " << r.stored;
    }
}

// ---- Stored form ----

TEST_F(ParticleAnimatorTest, StoredFormRoundTrips) {
    ParticleAnimator& a = MakeAnimator();
    a.SetDoesAnimateColor(false);
    ColorRGBAf keys[5];
    for (int i = 0; i < 5; ++i)
        keys[i] = ColorRGBA32(UInt8(i), UInt8(10 * i), UInt8(20 * i), UInt8(30 * i));
    a.SetColorAnimation(keys);
    a.SetWorldRotationAxis(Vector3f(1, 2, 3));
    a.SetLocalRotationAxis(Vector3f(4, 5, 6));
    a.SetSizeGrow(0.25f);
    a.SetRndForce(Vector3f(7, 8, 9));
    a.SetForce(Vector3f(-1, -2, -3));
    a.SetDamping(0.75f);
    a.SetStopSimulation(true);
    a.SetAutodestruct(true);
    testsupport::StoredObject stored = testsupport::StoreObject(a);
    std::vector<std::string> names;
    std::vector<int> flags;
    for (const TypeTree& child : stored.tree.m_Children) {
        names.push_back(child.m_Name);
        // Only the two recorded flags are kept; other bits such as the alignment are masked out
        // and do not disturb the comparisons.
        flags.push_back(child.m_MetaFlag & (kRecordedFlag1 | kRecordedFlag800));
    }
    // The names and their order are part of the stored form. The indexes into flags below count
    // along this list: 2 is the first colour, 7 the world axis, 12 the damping and 13
    // stopSimulation.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "m_GameObject", "Does Animate Color?", "colorAnimation[0]",
                         "colorAnimation[1]", "colorAnimation[2]", "colorAnimation[3]",
                         "colorAnimation[4]", "worldRotationAxis", "localRotationAxis", "sizeGrow",
                         "rndForce", "force", "damping", "stopSimulation", "autodestruct"}));
    EXPECT_EQ(flags[2], kRecordedFlag800);
    EXPECT_EQ(flags[7], 0);
    EXPECT_EQ(flags[12], kRecordedFlag800);
    EXPECT_EQ(flags[13], kRecordedFlag1);
    EXPECT_TRUE(std::next(stored.tree.m_Children.begin())->m_MetaFlag & kAlignAfterFieldFlag);
    // The reference, the flag aligned, five colours, two axes, a float, two vectors, a float,
    // two bools.
    EXPECT_EQ(stored.bytes.size(), 8u + 4u + 5 * 4u + 2 * 12u + 4u + 2 * 12u + 4u + 2u);

    ParticleAnimator b;
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, b));
    EXPECT_FALSE(b.GetDoesAnimateColor());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(b.GetColorKeys()[i].GetWord(), a.GetColorKeys()[i].GetWord()) << i;
    EXPECT_EQ(b.GetWorldRotationAxis(), Vector3f(1, 2, 3));
    EXPECT_EQ(b.GetLocalRotationAxis(), Vector3f(4, 5, 6));
    EXPECT_EQ(b.GetSizeGrow(), 0.25f);
    EXPECT_EQ(b.GetRndForce(), Vector3f(7, 8, 9));
    EXPECT_EQ(b.GetForce(), Vector3f(-1, -2, -3));
    EXPECT_EQ(b.GetDamping(), 0.75f);
    EXPECT_TRUE(b.GetStopSimulation());
    EXPECT_TRUE(b.GetAutodestruct());
}

} // namespace
