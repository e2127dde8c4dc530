// The particle, line and trail bindings: managed cases (KelvoTest.ParticleTextTests) over a
// particle system (ellipsoid emitter, animator, renderer), a line and a trail made here under a
// screen camera, with the components' state and logs checked on the native side.
#include "LineFixture.h"
#include "ParticleTextSupport.h"

#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "core/Transform.h"
#include "core/math/Color.h"
#include "mesh/Renderer.h"
#include "particles/LineRenderer.h"
#include "particles/ParticleAnimator.h"
#include "particles/ParticleEmitter.h"
#include "particles/ParticleRenderer.h"
#include "particles/TrailRenderer.h"
#include "scripting/FinalizerQueue.h"
#include "shaders/Material.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

using namespace particletexttest;
using Kelvo::GameObject;

namespace {

// A fresh fixture per test: three separate objects, each activated in SetUp, with the managed
// wrapper of a component passed to a case and the same component then read natively through these
// members.
class ParticleLineTrailBindings : public particlestest::LineRendererFixture {
protected:
    void SetUp() override {
        // A fatal failure here leaves SetUp before anything is created, and gtest then skips the
        // test body, so the null members are not touched.
        ASSERT_TRUE(bindingstest::RuntimeStarted());
        LineRendererFixture::SetUp();
        // The time is set twice so that the clock has a step of one sixtieth of a second behind
        // it.
        m_Time.SetTime(1.0);
        m_Time.SetTime(1.0 + 1.0 / 60.0);
        GameObject& go = CreateGameObject("System", "Transform", "EllipsoidParticleEmitter",
                                          "ParticleAnimator", "ParticleRenderer", nullptr);
        m_Objects.push_back(&go);
        go.GetComponent<Transform>().SetPosition(Vector3f(0, 0, 5));
        m_Emitter = go.QueryComponent<ParticleEmitter>();
        m_Animator = go.QueryComponent<ParticleAnimator>();
        m_Renderer = go.QueryComponent<ParticleRenderer>();
        m_Renderer->SetMaterial(PPtr<Kelvo::Material>(VertexColorMaterial()), 0);
        // Emission is off before activation, because the tests compare exact particle counts and
        // only explicit emits and writes may add to them.
        m_Emitter->SetEmit(false);
        go.Activate();

        GameObject& lineObject = MakeObject("Line", Vector3f(0, 0, 5));
        m_Line = new LineRenderer();
        lineObject.AddComponent(*m_Line);
        // Reset comes before the material is set and before activation, so it cannot undo the
        // setup that follows it.
        m_Line->Reset();
        m_Line->SetMaterial(PPtr<Kelvo::Material>(VertexColorMaterial()), 0);
        lineObject.Activate();

        GameObject& trailObject = MakeObject("Trail", Vector3f(0, 0, 5));
        m_Trail = new TrailRenderer();
        trailObject.AddComponent(*m_Trail);
        m_Trail->Reset();
        trailObject.Activate();
    }
    // Plain pointers to components attached to the objects above; the fixture does not delete them
    // itself.
    ParticleEmitter* m_Emitter = nullptr;
    ParticleAnimator* m_Animator = nullptr;
    ParticleRenderer* m_Renderer = nullptr;
    LineRenderer* m_Line = nullptr;
    TrailRenderer* m_Trail = nullptr;
};

int Count(MonoObject* boxed) {
    return ResultOf<int>(boxed);
}

} // namespace

// ---- Emitters ----

TEST_F(ParticleLineTrailBindings, EmitterFieldsStoreDirectly) {
    // The managed case runs first, and the native getters below read the values it left on the
    // emitter.
    EXPECT_EQ(Cases("EmitterPlainRows", {Wrapper(m_Emitter)}), "");
    EXPECT_EQ(m_Emitter->GetMinEnergy(), 7.0f) << "above the largest: stored as given";
    // A negative size is kept too, so the setter does not clamp at zero.
    EXPECT_EQ(m_Emitter->GetMaxSize(), -3.0f);
    EXPECT_EQ(m_Emitter->GetRndVelocity(), Vector3f(0, 9, 0));
}

// Switching emission on goes through SetEmit: the emitter position becomes the current one.
TEST_F(ParticleLineTrailBindings, EmitGoesThroughSetEmit) {
    // Value arguments are handed over by address, so each one needs a named variable that lives
    // through the call.
    MonoBoolean on = 1, off = 0;
    Invoke("SetEmit", {Wrapper(m_Emitter), &off});
    EXPECT_FALSE(m_Emitter->IsEmitting());
    EXPECT_FALSE(ResultOf<MonoBoolean>(Invoke("GetEmit", {Wrapper(m_Emitter)})));
    m_Emitter->GetGameObject().GetComponent<Transform>().SetPosition(Vector3f(4, 0, 5));
    // Moving the transform alone must not move the emitter position while emission is off; without
    // this check the equality after SetEmit would prove nothing.
    EXPECT_NE(m_Emitter->GetEmitterPos(), Vector3f(4, 0, 5));
    Invoke("SetEmit", {Wrapper(m_Emitter), &on});
    EXPECT_TRUE(m_Emitter->IsEmitting());
    EXPECT_TRUE(m_Emitter->IsInActiveList());
    EXPECT_EQ(m_Emitter->GetEmitterPos(), Vector3f(4, 0, 5));
    // The previous position is moved as well, so the jump to the new place leaves no distance
    // between the two.
    EXPECT_EQ(m_Emitter->GetPrevEmitterPos(), Vector3f(4, 0, 5));
}

TEST_F(ParticleLineTrailBindings, ParticlesRoundTripInSeconds) {
    EXPECT_EQ(Cases("ParticleRoundTrip", {Wrapper(m_Emitter)}), "");
    // Fatal on purpose: the lines below index particles 4 and 3, which exist only if the count is
    // right.
    ASSERT_EQ(m_Emitter->GetParticleCount(), 25);
    // Particle 4 carries 0.37 * 4 + 0.5 = 1.98 seconds. The expected value goes through the same
    // native conversion, which allows an exact comparison.
    EXPECT_EQ(m_Emitter->GetParticles()[4].energy, SecondsToEnergy(0.37f * 4 + 0.5f));
    EXPECT_EQ(m_Emitter->GetParticlePositions()[3], Vector3f(3, -3, 1.5f));
}

TEST_F(ParticleLineTrailBindings, WritingTooManyKeepsTheLimitAndEmptyClears) {
    // The capture has to exist before the write, or the warning would be missed.
    testsupport::LogCapture log;
    // 20000 is above the 16250 named in the warning, so the managed side must read back the limit
    // and not the number it asked for.
    int many = 20000;
    EXPECT_EQ(Count(Invoke("WriteParticles", {Wrapper(m_Emitter), &many})), kMaxParticleCount);
    EXPECT_TRUE(log.Contains("You are assigning more than 16250 particles")) << log.All();
    // The emitter is still full when this case starts, so the zero count afterwards has to come
    // from the case.
    EXPECT_EQ(Cases("EmptyAndNullParticleArrays", {Wrapper(m_Emitter)}), "");
    EXPECT_EQ(m_Emitter->GetParticleCount(), 0);
}

// Emit2 resets the emitter position first, even for 0; a negative count emits nothing.
TEST_F(ParticleLineTrailBindings, Emit2ResetsThePositionAndEmits) {
    m_Emitter->SetMinEnergy(1);
    m_Emitter->SetMaxEnergy(2);
    m_Emitter->GetGameObject().GetComponent<Transform>().SetPosition(Vector3f(-2, 1, 5));
    // The emitter position must still be the old one here, otherwise the first row could not show
    // that emitting 0 resets it.
    ASSERT_NE(m_Emitter->GetEmitterPos(), Vector3f(-2, 1, 5));
    // The live column is a running total, since nothing is cleared between rows: 0 and -5 add
    // nothing, 20 gives 20, and 3 more gives 23. Reordering rows means recomputing it.
    struct {
        int count;
        int live;
    } const cases[] = {{0, 0}, {-5, 0}, {20, 20}, {3, 23}};
    for (const auto& c : cases) {
        int count = c.count;
        EXPECT_EQ(Count(Invoke("Emit2", {Wrapper(m_Emitter), &count})), c.live) << c.count;
        EXPECT_EQ(m_Emitter->GetEmitterPos(), Vector3f(-2, 1, 5)) << c.count;
    }
}

TEST_F(ParticleLineTrailBindings, Emit3AddsOnePackedParticleBelowTheLimit) {
    EXPECT_EQ(Count(Invoke("Emit3", {Wrapper(m_Emitter)})), 1);
    // This reference points into the emitter's particles and is read only before they are
    // rewritten below.
    const Particle& p = m_Emitter->GetParticles()[0];
    // The expected colour is packed by the native conversion, so the 0.5 green is rounded the same
    // way on both sides.
    const ColorRGBA32 packed(ColorRGBAf(1, 0.5f, 0, 1));
    EXPECT_EQ(p.color.r, packed.r);
    EXPECT_EQ(p.color.g, packed.g);
    EXPECT_EQ(p.color.b, packed.b);
    EXPECT_EQ(p.color.a, packed.a);
    EXPECT_EQ(p.size, 0.5f);
    // The stored energy is one unit above the converted two seconds.
    EXPECT_EQ(p.energy, SecondsToEnergy(2) + 1);
    EXPECT_EQ(m_Emitter->GetParticlePositions()[0], Vector3f(1, 2, 3));

    // Filling exactly to the limit leaves no room, so the next Emit3 must return the same count.
    int limit = kMaxParticleCount;
    EXPECT_EQ(Count(Invoke("WriteParticles", {Wrapper(m_Emitter), &limit})), kMaxParticleCount);
    EXPECT_EQ(Count(Invoke("Emit3", {Wrapper(m_Emitter)})), kMaxParticleCount)
        << "refused at the limit";
    EXPECT_EQ(Count(Invoke("ClearParticles", {Wrapper(m_Emitter)})), 0);
    EXPECT_EQ(m_Emitter->GetParticleCount(), 0);
}

// ---- Animators ----

TEST_F(ParticleLineTrailBindings, AnimatorFieldsAndTheFiveColours) {
    EXPECT_EQ(Cases("AnimatorRows", {Wrapper(m_Animator)}), "");
    const ColorRGBA32* keys = m_Animator->GetColorKeys();
    EXPECT_EQ(keys[0].r, 255) << "1.5 clamps to 255";
    // 0.5 * 255 is 127.5; a truncating conversion would give 127.
    EXPECT_EQ(keys[0].g, 128) << "0.5 rounds to 128";
    EXPECT_EQ(keys[3].r, 0);
    EXPECT_EQ(keys[3].a, 255);
    EXPECT_EQ(m_Animator->GetDamping(), 0.75f);
}

// ---- Renderers ----

TEST_F(ParticleLineTrailBindings, RendererFieldsAndFrames) {
    EXPECT_EQ(Cases("RendererRows", {Wrapper(m_Renderer)}), "");
    EXPECT_EQ(m_Renderer->GetRenderMode(), 3);
    EXPECT_EQ(m_Renderer->GetNumUVFrames(), 0) << "the empty array";
    EXPECT_EQ(m_Renderer->GetUVAnimationXTile(), 4);
}

TEST_F(ParticleLineTrailBindings, CurvesCrossAsCopies) {
    EXPECT_EQ(Cases("CurveCopies", {Wrapper(m_Renderer)}), "");
    EXPECT_EQ(m_Renderer->GetWidthCurve().GetKeyCount(), 2);
    EXPECT_EQ(m_Renderer->GetRotationCurve().GetKeyCount(), 2);
    const AnimationCurve& height = m_Renderer->GetHeightCurve();
    // This curve has no keys to compare, so its two infinity modes are what shows that the rest of
    // it crossed.
    EXPECT_EQ(height.GetKeyCount(), 0);
    EXPECT_EQ(height.GetPreInfinity(), 8);
    EXPECT_EQ(height.GetPostInfinity(), 8);
}

// Each curve a script read out is released by its own finalizer, once, on the queue; the
// renderer's curve stays.
TEST_F(ParticleLineTrailBindings, ACurveReadOutIsFreedOnceByItsFinalizer) {
    AnimationCurve width;
    width.AddKey(AnimationCurve::Keyframe(0, 1));
    width.AddKey(AnimationCurve::Keyframe(1, 2));
    m_Renderer->SetWidthCurve(width);
    // Collecting and draining first empties the queue of earlier releases, which would otherwise
    // be added to the count below.
    Invoke("Collect");
    DrainFinalizerReleases();
    int dropped = 20;
    Invoke("DropCurves", {Wrapper(m_Renderer), &dropped});
    const int released = DrainFinalizerReleases();
    // A range is checked, not exactly 20, because the collector may still see some dropped curves
    // as reachable.
    EXPECT_GT(released, 0) << "the collector found none of the curves";
    EXPECT_LE(released, dropped) << "no curve is released twice";
    EXPECT_EQ(DrainFinalizerReleases(), 0);
    // The renderer's own curve still has both keys and evaluates to 2 at time 1, the value of its
    // last key.
    EXPECT_EQ(m_Renderer->GetWidthCurve().GetKeyCount(), 2);
    EXPECT_EQ(m_Renderer->GetWidthCurve().Evaluate(1), 2.0f);
}

// Values the plain setters store unchecked, which the components guard when they draw.
TEST_F(ParticleLineTrailBindings, UnguardedValuesDrawWithoutFault) {
    // Each row puts its named odd value among otherwise ordinary ones, in the order mode, tiles,
    // cycles, largest energy, damping.
    struct {
        const char* what;
        int mode, xTile, yTile;
        float cycles, maxEnergy, damping;
    } const cases[] = {
        {"render mode 7", 7, 1, 1, 1, 2, 1},     {"no UV tiles", 0, 0, 0, 1, 2, 1},
        {"no cycles", 0, 2, 2, 0, 2, 1},         {"no energy with an animator", 0, 1, 1, 1, 0, 1},
        {"negative damping", 1, 1, 1, 1, 2, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int mode = c.mode, xTile = c.xTile, yTile = c.yTile;
        float cycles = c.cycles, maxEnergy = c.maxEnergy, damping = c.damping;
        Invoke("SetRendererMode", {Wrapper(m_Renderer), &mode, &xTile, &yTile, &cycles});
        Invoke("SetSystemValues", {Wrapper(m_Emitter), Wrapper(m_Animator), &maxEnergy, &damping});
        m_Renderer->Activate(); // the frame table follows the tiles at activation
        // Particles left by the previous row are removed, so each row starts from its own emit of
        // ten.
        m_Emitter->ClearParticles();
        m_Emitter->Emit(10);
        // Each frame advances the clock, then updates, then draws, so the values pass through both
        // simulation and rendering.
        for (int frame = 0; frame < 3; ++frame) {
            m_Time.SetTime(m_Time.GetCurTime() + 1.0 / 60.0);
            ParticleEmitter::UpdateAllParticleSystems();
            RenderFrame();
        }
        // Particles may die during the frames, so no exact count is expected; the main check is
        // that all three frames complete.
        EXPECT_GE(m_Emitter->GetParticleCount(), 0);
    }
}

// ---- Lines and trails ----

TEST_F(ParticleLineTrailBindings, LineWidthsColoursAndSpace) {
    // Rendering first settles the bounds flag raised by setup. It must be down here for the later
    // check to be due to LineWidth.
    RenderFrame();
    ASSERT_FALSE(m_Line->GetBoundsChangedFlag());
    ClearChangeMark(*m_Line);
    float start = 0.5f, end = 2;
    Invoke("LineWidth", {Wrapper(m_Line), &start, &end});
    EXPECT_EQ(m_Line->GetParameters().startWidth, 0.5f);
    EXPECT_EQ(m_Line->GetParameters().endWidth, 2.0f);
    EXPECT_TRUE(m_Line->GetBoundsChangedFlag()) << "flagged for a rebuild";
    EXPECT_TRUE(HasChangeMark(*m_Line));

    // Cleared again so that the mark left by the widths cannot stand in for the one the colours
    // must set.
    ClearChangeMark(*m_Line);
    ColorRGBAf from(1, 0, 0.5f, 1), to(0, 1, 0, 0.25f);
    Invoke("LineColors", {Wrapper(m_Line), &from, &to});
    const ColorRGBA32 a(from), b(to);
    EXPECT_EQ(m_Line->GetParameters().color1.b, a.b);
    EXPECT_EQ(m_Line->GetParameters().color1.r, 255);
    EXPECT_EQ(m_Line->GetParameters().color2.g, 255);
    EXPECT_EQ(m_Line->GetParameters().color2.a, b.a);
    EXPECT_TRUE(HasChangeMark(*m_Line));

    for (MonoBoolean value : {MonoBoolean(0), MonoBoolean(1)}) {
        EXPECT_EQ(ResultOf<MonoBoolean>(Invoke("LineWorldSpace", {Wrapper(m_Line), &value})) != 0,
                  value != 0);
        EXPECT_EQ(m_Line->GetUseWorldSpace(), value != 0);
    }
}

TEST_F(ParticleLineTrailBindings, VertexCountShowsAndHidesTheLine) {
    // Two points are the fewest that show a line, and a negative count is stored as 0. The last
    // row leaves three vertices, which the position checks below rely on.
    struct {
        int count;
        int stored;
        bool visible;
    } const cases[] = {{1, 1, false}, {2, 2, true}, {-1, 0, false}, {3, 3, true}};
    for (const auto& c : cases) {
        int count = c.count;
        Invoke("LineCount", {Wrapper(m_Line), &count});
        EXPECT_EQ(m_Line->GetVertexCount(), c.stored) << c.count;
        EXPECT_EQ(m_Line->GetVisible(), c.visible) << c.count;
    }
    testsupport::LogCapture log;
    int index = 1;
    Vector3f point(1, 2, 3);
    Invoke("LinePosition", {Wrapper(m_Line), &index, &point});
    EXPECT_EQ(m_Line->GetPositions()[1], point);
    EXPECT_TRUE(log.Entries().empty()) << log.All();
    // With three vertices the valid indices are 0 to 2, so 5 must be logged and must not grow the
    // line.
    index = 5;
    Invoke("LinePosition", {Wrapper(m_Line), &index, &point});
    EXPECT_TRUE(log.Contains("LineRenderer.SetPosition index out of bounds!")) << log.All();
    EXPECT_EQ(m_Line->GetVertexCount(), 3);
}

TEST_F(ParticleLineTrailBindings, TrailRowsStoreAndMarkDirty) {
    EXPECT_EQ(Cases("TrailRows", {Wrapper(m_Trail)}), "");
    EXPECT_EQ(m_Trail->GetTime(), 2.0f);
    EXPECT_EQ(m_Trail->GetAutodestructState(), int(TrailRenderer::kAutodestructArmed));
    // The selector picks time, start width, end width and autodestruct, in that order; the last is
    // switched off by a value of 0.
    struct {
        int which;
        float value;
    } const cases[] = {{0, 7}, {1, 0.25f}, {2, 3}, {3, 0}};
    for (const auto& c : cases) {
        // The mark is cleared for each row, so every setter has to raise it by itself.
        ClearChangeMark(*m_Trail);
        int which = c.which;
        float value = c.value;
        Invoke("TrailSet", {Wrapper(m_Trail), &which, &value});
        EXPECT_TRUE(HasChangeMark(*m_Trail)) << c.which;
    }
    EXPECT_EQ(m_Trail->GetTime(), 7.0f);
    EXPECT_EQ(m_Trail->GetStartWidth(), 0.25f);
    EXPECT_EQ(m_Trail->GetEndWidth(), 3.0f);
    // The managed rows left autodestruct armed, so this shows that the last row took effect.
    EXPECT_FALSE(m_Trail->GetAutodestruct());
}
