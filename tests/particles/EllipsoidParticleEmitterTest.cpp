// The ellipsoid emitter: where its particles start (the shell, the centre, the segment the
// emitter travelled), the tangent velocities in both spaces, the order of its draws and its
// stored form.
#include "ParticlesTestSupport.h"

#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "core/math/Quaternion.h"
#include "core/math/Random.h"
#include "particles/EllipsoidParticleEmitter.h"
#include "serialize/TransferFlags.h"
#include "settings/TimeManager.h"
#include "support/StoredObject.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using Kelvo::GameObject;

// Gives each test a registered clock and a list of the objects it made. Emitters are created
// through MakeEmitter, which records their game objects in m_Objects, so a test never destroys one
// itself.
class EllipsoidParticleEmitterTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetManagerPtrInContext(ManagerContext::kTimeManager, &m_Time);
        // Two times are set so that the clock has a step as well as a time: the second lies 1/60 s
        // after the first. The draw-order test reads that step back and needs it above zero.
        m_Time.SetTime(5.0);
        m_Time.SetTime(5.0 + 1.0 / 60.0);
    }
    void TearDown() override {
        // The objects go first, while the time manager is still registered. The pointer is cleared
        // afterwards because m_Time dies with the fixture and the context would otherwise keep a
        // dangling address.
        for (GameObject* go : m_Objects)
            DestroyObject(go);
        SetManagerPtrInContext(ManagerContext::kTimeManager, nullptr);
    }
    // An emitter that only emits when asked, at the position, with no velocities.
    EllipsoidParticleEmitter& MakeEmitter(const Vector3f& position,
                                          const Quaternionf& rotation = Quaternionf(0, 0, 0, 1)) {
        GameObject& go =
            CreateGameObject("Ellipsoid", "Transform", "EllipsoidParticleEmitter", nullptr);
        // Recorded at once so that TearDown destroys it. The returned reference is good until
        // then, and a test may hold several emitters at a time.
        m_Objects.push_back(&go);
        go.GetComponent<Transform>().SetPosition(position);
        go.GetComponent<Transform>().SetRotation(rotation);
        EllipsoidParticleEmitter& e = *go.QueryComponent<EllipsoidParticleEmitter>();
        // With automatic emission off, the particle counts come from the explicit Emit calls
        // alone, and the scale of 0 keeps the emitter's own movement out of the particle
        // velocities.
        e.SetEmit(false);
        e.SetEmitterVelocityScale(0.0f);
        return e;
    }
    // The offsets of the particles from the centre, divided per axis by the radii.
    static std::vector<Vector3f> Normalized(EllipsoidParticleEmitter& e, const Vector3f& centre) {
        std::vector<Vector3f> out;
        // Dividing by the radii maps the ellipsoid onto the unit ball, so one radius check serves
        // all axes: with radii (1, 2, 3) an offset of (0, 1, 0) becomes (0, 0.5, 0). No radius may
        // be 0 here.
        const Vector3f r = e.GetEllipsoid();
        for (const Vector3f& p : e.GetParticlePositions()) {
            const Vector3f d = p - centre;
            out.push_back(Vector3f(d.x / r.x, d.y / r.y, d.z / r.z));
        }
        return out;
    }

    TimeManager m_Time;
    std::vector<GameObject*> m_Objects;
};

// The tolerance is absolute and applies to each axis separately. The checks do not stop the test,
// so one call can report all three components.
void ExpectNear(const Vector3f& got, const Vector3f& want, float tolerance,
                const std::string& what) {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

TEST_F(EllipsoidParticleEmitterTest, TheShellLiesBetweenTheCubeRootOfTheRangeAndTheRadii) {
    const Vector3f centre(3, -2, 7);
    // A start's normalised radius is the cube root of an even draw between the range and 1. A
    // range of 0.5 therefore gives radii from cbrt(0.5), about 0.794, up to 1 and leaves the inner
    // ball empty, while a range of 0 puts half the draws below 0.5 and so half the particles in
    // that ball.
    const struct {
        float minRange;
        float inner; // the smallest normalised radius
        float share; // of the particles within cbrt(0.5) of the centre, about
    } cases[] = {{0.0f, 0.0f, 0.5f},
                 {0.5f, std::cbrt(0.5f), 0.0f},
                 {1.0f, 1.0f, 0.0f},
                 // A range below 0 (or not a number) fills the whole ellipsoid, as 0 does,
                 // instead of starting particles at not a number.
                 {-0.5f, 0.0f, 0.5f},
                 {-1e30f, 0.0f, 0.5f},
                 {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.5f}};
    for (const auto& c : cases) {
        // A new emitter for each case, so the count, the positions and the bounds hold nothing
        // from the case before.
        EllipsoidParticleEmitter& e = MakeEmitter(centre);
        e.SetEllipsoid(Vector3f(1, 2, 3));
        e.SetMinEmitterRange(c.minRange);
        e.Emit(2000);
        ASSERT_EQ(e.GetParticleCount(), 2000);
        // For a share of one half, 2000 particles give a standard deviation of about 0.011, so the
        // tolerance of 0.04 used below leaves room for more than three of them.
        int inside = 0;
        for (const Vector3f& n : Normalized(e, centre)) {
            const float radius = Magnitude(n);
            ASSERT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z)) << c.minRange;
            EXPECT_LE(radius, 1.0f + 1e-5f) << c.minRange;
            EXPECT_GE(radius, c.inner - 1e-5f) << c.minRange;
            // The margin keeps particles that sit right on the inner surface from being counted
            // through rounding when the range is 0.5 and the expected share is 0.
            if (radius < std::cbrt(0.5f) - 1e-5f)
                ++inside;
        }
        // Filled by volume: half the particles lie inside the half-volume ball.
        EXPECT_NEAR(inside / 2000.0f, c.share, 0.04f) << c.minRange;
        // Bits are compared because a NaN never equals itself, so a float comparison would fail in
        // the last case. It also shows that the range is corrected only for the emission: -0.5 is
        // read back as -0.5.
        EXPECT_EQ(std::bit_cast<UInt32>(e.GetMinEmitterRange()), std::bit_cast<UInt32>(c.minRange))
            << "the stored range stays";
        // The bounds hold every start.
        const MinMaxAABB& box = e.GetPrivateInfo().aabb;
        for (const Vector3f& p : e.GetParticlePositions()) {
            EXPECT_TRUE(p.x >= box.GetMin().x && p.x <= box.GetMax().x);
            EXPECT_TRUE(p.z >= box.GetMin().z && p.z <= box.GetMax().z);
        }
    }
    // No radii: every particle starts at the centre.
    EllipsoidParticleEmitter& point = MakeEmitter(centre);
    // Normalized would divide by zero here, so the positions are compared directly, and exactly,
    // since an offset of zero leaves the centre unchanged.
    point.SetEllipsoid(Vector3f(0, 0, 0));
    point.Emit(50);
    for (const Vector3f& p : point.GetParticlePositions())
        EXPECT_EQ(p, centre);
}

TEST_F(EllipsoidParticleEmitterTest, AMovingEmitterSpreadsItsParticlesAlongTheWayItTravelled) {
    EllipsoidParticleEmitter& e = MakeEmitter(Vector3f(0, 1, 0));
    // Without radii the shell adds nothing, and a position depends only on where along the
    // travelled segment the particle was placed.
    e.SetEllipsoid(Vector3f(0, 0, 0));
    // The first emission takes the position as it is.
    e.Emit(1);
    ASSERT_EQ(e.GetParticlePositions()[0], Vector3f(0, 1, 0));
    // Removes the particle of the first emission, so the loop below sees only the 500 that were
    // spread. The emitter still remembers where it last emitted, which is the segment's start.
    e.ClearParticles();
    e.GetGameObject().GetComponent<Transform>().SetPosition(Vector3f(10, 1, 0));
    e.Emit(500);
    // Both start outside the range 0 to 10 on the far side, so the first particle replaces them
    // both.
    float least = 100, most = -100;
    for (const Vector3f& p : e.GetParticlePositions()) {
        EXPECT_EQ(p.y, 1.0f);
        EXPECT_EQ(p.z, 0.0f);
        EXPECT_GE(p.x, 0.0f);
        EXPECT_LE(p.x, 10.0f);
        least = std::min(least, p.x);
        most = std::max(most, p.x);
    }
    // With evenly spread starts, the chance that all 500 miss the first twentieth of the way is
    // 0.95 to the power 500, below one in ten thousand million.
    EXPECT_LT(least, 0.5f);
    EXPECT_GT(most, 9.5f);
}

TEST_F(EllipsoidParticleEmitterTest, TangentVelocityRunsAlongTheShellsThreeDirections) {
    // A quarter turn about y: local x is world -z.
    const Quaternionf quarter(0, std::sqrt(0.5f), 0, std::sqrt(0.5f));
    // The first three cases switch on one direction each, so a failure names the direction at
    // fault. The last mixes all three with different signs and sizes, in local space.
    const struct {
        const char* what;
        Vector3f tangent;
        bool worldSpace;
    } cases[] = {
        {"along (e.z, 0, -e.x)", {2, 0, 0}, true},
        {"along (e.x, 0, -e.y)", {0, 2, 0}, true},
        {"along the normal", {0, 0, 2}, true},
        {"all three, local space", {1, -1, 3}, false},
    };
    for (const auto& c : cases) {
        EllipsoidParticleEmitter& e = MakeEmitter(Vector3f(4, 5, 6), quarter);
        // Unequal radii keep the axes distinguishable: swapped components would give a different
        // direction.
        e.SetEllipsoid(Vector3f(1, 2, 0.5f));
        e.SetUseWorldSpace(c.worldSpace);
        e.ResetEmitterPos();
        e.SetTangentVelocity(c.tangent);
        e.Emit(20);
        const Transform& t = e.GetGameObject().GetComponent<Transform>();
        for (int i = 0; i < e.GetParticleCount(); ++i) {
            const Vector3f p = e.GetParticlePositions()[size_t(i)];
            // The shell point in the emitter's frame; local systems are not turned.
            const Vector3f s =
                c.worldSpace ? t.InverseTransformDirection(p - Vector3f(4, 5, 6)) : p;
            // For s = (0.3, 0.4, 0) the three directions are (0, 0, -1), (0.6, 0, -0.8) and (0.6,
            // 0.8, 0). With the tangent (1, -1, 3) they add up to (1.2, 2.4, -0.2). The third is
            // the normalised offset from the centre, not the true normal of the ellipsoid's
            // surface.
            const Vector3f local = NormalizeSafe(Vector3f(s.z, 0, -s.x)) * c.tangent.x +
                                   NormalizeSafe(Vector3f(s.x, 0, -s.y)) * c.tangent.y +
                                   NormalizeSafe(s) * c.tangent.z;
            const Vector3f want = c.worldSpace ? t.TransformDirection(local) : local;
            // The tolerance is looser than for a direct comparison because s is recovered from a
            // stored position by a subtraction and an inverse rotation, and both round.
            ExpectNear(e.GetParticles()[size_t(i)].velocity, want, 1e-4f,
                       std::string(c.what) + " " + std::to_string(i));
        }
    }
}

TEST_F(EllipsoidParticleEmitterTest, EachParticleDrawsEnergyPositionShellRandomVelocityThenSize) {
    EllipsoidParticleEmitter& e = MakeEmitter(Vector3f(1, 2, 3));
    e.SetEllipsoid(Vector3f(2, 3, 4));
    e.SetMinEmitterRange(0.25f);
    e.SetMinEnergy(1.0f);
    e.SetMaxEnergy(2.0f);
    e.SetMinSize(0.1f);
    e.SetMaxSize(0.9f);
    e.SetRndVelocity(Vector3f(1, 2, 3));
    e.SetLocalVelocity(Vector3f(0, 4, 0));
    const float dt = m_Time.GetDeltaTime();
    Rand& rand = EllipsoidParticleEmitter::GetRand();
    // Seeded after all the setup and right before Emit. The emitter's generator is static, and m
    // starts from the same seed, so the loop below can replay each draw in step with it.
    rand.SetSeed(777);
    Rand m(777);
    e.Emit(3);
    ASSERT_EQ(e.GetParticleCount(), 3);
    for (int i = 0; i < 3; ++i) {
        const Particle& p = e.GetParticles()[size_t(i)];
        // The draws on m must stay in exactly this order. Moving one shifts every value after it,
        // for this particle and the following ones.
        const SInt32 energy = SecondsToEnergy(dt + RangedRandom(m, 1.0f, 2.0f)) + 1;
        // The particle starts as if it had already flown for a random part of the step: at a speed
        // of 4 along y that is up to 4/60, about 0.067, above the emitter.
        Vector3f position = Vector3f(1, 2, 3) + Vector3f(0, 4, 0) * RangedRandom(m, 0.0f, dt);
        // The emitter has not moved, so the product is zero, but the emitter still takes this draw
        // and m has to take it too.
        position += Vector3f(0, 0, 0) * m.GetFloat();
        const Vector3f u = RandomUnitVector(m);
        const Vector3f shell = Vector3f(u.x * 2, u.y * 3, u.z * 4) *
                               std::pow(RangedRandom(m, 0.25f, 1.0f), 1.0f / 3.0f);
        position += shell;
        // Held in its own variable because the direction must be drawn before the length, and C++
        // does not fix the order in which the operands of a product are evaluated.
        const Vector3f direction = RandomUnitVector(m);
        const Vector3f r = direction * std::pow(m.GetFloat(), 1.0f / 3.0f);
        const Vector3f velocity = Vector3f(0, 4, 0) + Vector3f(r.x, r.y * 2, r.z * 3);
        const float size = RangedRandom(m, 0.1f, 0.9f);
        EXPECT_EQ(p.energy, energy) << i;
        const std::string index = std::to_string(i);
        ExpectNear(e.GetParticlePositions()[size_t(i)], position, 1e-5f, "position " + index);
        ExpectNear(p.velocity, velocity, 1e-5f, "velocity " + index);
        EXPECT_EQ(p.size, size) << i;
        EXPECT_EQ(p.color.GetWord(), ColorRGBA32(255, 255, 255, 255).GetWord()) << i;
    }
    // Equal seeds show that the emitter took no further draw after the last size, which the
    // compared values alone would not reveal.
    EXPECT_EQ(rand.GetSeed(), m.GetSeed()) << "eleven draws a particle";
}

TEST_F(EllipsoidParticleEmitterTest, StoredFormAlignsBeforeTheEllipsoid) {
    EllipsoidParticleEmitter& a = MakeEmitter(Vector3f(0, 0, 0));
    a.SetEllipsoid(Vector3f(0.5f, 1.5f, 2.5f));
    a.SetMinEmitterRange(0.75f);
    testsupport::StoredObject stored = testsupport::StoreObject(a);
    // Guards the three backward steps below, which would otherwise run past the first child.
    ASSERT_GE(stored.tree.m_Children.size(), 3u);
    auto last = stored.tree.m_Children.end();
    const TypeTree& range = *--last;
    const TypeTree& ellipsoid = *--last;
    const TypeTree& oneShot = *--last;
    EXPECT_EQ(ellipsoid.m_Name, "m_Ellipsoid");
    EXPECT_TRUE(ellipsoid.m_MetaFlag & kRecordedFlag800);
    EXPECT_EQ(range.m_Name, "m_MinEmitterRange");
    EXPECT_EQ(oneShot.m_Name, "m_OneShot");
    EXPECT_TRUE(oneShot.m_MetaFlag & kAlignAfterFieldFlag);
    // The emitter's 90 bytes, two of padding, the radii and the range.
    ASSERT_EQ(stored.bytes.size(), 90u + 2u + 12u + 4u);
    // The radii start at 90 + 2 = 92, a multiple of four, and the values are stored big-endian.
    EXPECT_EQ(ReadBE32(&stored.bytes[92]), std::bit_cast<UInt32>(0.5f));

    EllipsoidParticleEmitter b;
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, b));
    EXPECT_EQ(b.GetEllipsoid(), Vector3f(0.5f, 1.5f, 2.5f));
    EXPECT_EQ(b.GetMinEmitterRange(), 0.75f);
    EXPECT_FALSE(b.IsEmitting());
    // The defaults differ from the stored values, so the checks on b could not have passed without
    // the read.
    EllipsoidParticleEmitter fresh;
    EXPECT_EQ(fresh.GetEllipsoid(), Vector3f(1, 1, 1));
    EXPECT_EQ(fresh.GetMinEmitterRange(), 0.0f);
}

} // namespace
