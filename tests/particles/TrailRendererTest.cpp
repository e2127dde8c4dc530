// The trail renderer: when samples are added and when they expire, its visibility, the
// autodestruct states, the strip it draws with its bounds, and its stored form.
#include "LineFixture.h"
#include "PictureSupport.h"

#include "camera/Camera.h"
#include "core/CallDelayed.h"
#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "particles/TrailRenderer.h"
#include "settings/TimeManager.h"
#include "shaders/Material.h"
#include "shaders/Shader.h"
#include "support/StoredObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using Kelvo::GameObject;
using particlestest::LineRendererFixture;

// Steps a trail renderer through frames of fixed length and checks which samples it keeps, what
// strip and bounds it draws, when it destroys its object and what its stored form holds. A test
// moves the transform, calls Frame to advance the clock and update the renderers, then reads the
// trail or draws it as a separate step. Delayed calls run when a test updates m_Delayed itself,
// which keeps scheduling a destruction apart from carrying it out. Trails made in one test share
// the clock, so a later trail starts at whatever time the earlier steps reached.
class TrailRendererTest : public LineRendererFixture {
protected:
    // The base fixture is set up first. The context then holds a bare pointer to m_Delayed, a
    // member of this fixture, so TearDown has to clear it.
    void SetUp() override {
        LineRendererFixture::SetUp();
        SetManagerPtrInContext(ManagerContext::kDelayedCallManager, &m_Delayed);
        // Frames of a quarter second.
        m_Time.m_CaptureFramerate = 4;
    }
    // Undoes SetUp in reverse: the manager leaves the context before the base fixture is torn down
    // and before m_Delayed itself ends with the fixture.
    void TearDown() override {
        SetManagerPtrInContext(ManagerContext::kDelayedCallManager, nullptr);
        LineRendererFixture::TearDown();
    }
    // Reset comes before SetTime because it puts the default time of 5 s back. The object is
    // activated last, with its trail and material already in place. At the default of 100 s, or
    // 400 frames, no sample expires during a short test.
    TrailRenderer& MakeTrail(const Vector3f& position, float time = 100.0f) {
        GameObject& go = MakeObject("Trail", position);
        TrailRenderer* trail = new TrailRenderer();
        trail->Reset();
        trail->SetTime(time);
        go.AddComponent(*trail);
        trail->SetMaterial(PPtr<Kelvo::Material>(VertexColorMaterial()), 0);
        go.Activate();
        return *trail;
    }
    // The clock moves before the renderers update, so a sample taken here carries the new time:
    // the first frame of a test takes its sample at 0.25 s, not at 0.
    void Frame(int count = 1) {
        for (int i = 0; i < count; ++i) {
            m_Time.Update();
            Renderer::UpdateAllRenderers();
        }
    }
    static Transform& TransformOf(TrailRenderer& trail) {
        return trail.GetGameObject().GetComponent<Transform>();
    }

    DelayedCallManager m_Delayed;
};

TEST_F(TrailRendererTest, SamplesComeOnlyAfterAMoveFartherThanTheMinimumDistance) {
    TrailRenderer& trail = MakeTrail(Vector3f(0, 0, 0));
    ASSERT_EQ(trail.GetMinVertexDistance(), 0.1f);
    Transform& t = TransformOf(trail);
    // The rows run in order on one trail, so distances count from the newest sample, not from the
    // previous row. The moves to 0.05 and 0.1 are both measured from 0 and add nothing; 0.15 is
    // the first to exceed 0.1, and 0.3 is then measured from 0.15.
    const struct {
        const char* what;
        float x;
        bool notify; // moved through the transform's notice
        int samples;
    } frames[] = {
        {"the first update after Reset takes the position", 0.0f, false, 1},
        {"0.05 from the newest", 0.05f, true, 1},
        {"exactly 0.1 from the newest", 0.1f, true, 1},
        {"0.15 from the newest", 0.15f, true, 2},
        {"at rest", 0.15f, false, 2},
        {"0.15 on", 0.3f, true, 3},
        {"far, but without the notice", 5.0f, false, 3},
        {"the next notice takes it", 5.0f, true, 4},
    };
    for (const auto& f : frames) {
        // The last two rows set the same x of 5. A move without the notice leaves the count at 3,
        // and setting that position again with the notice adds the sample, so the trail reacts to
        // the notice and not to a changed position alone.
        if (f.notify)
            t.SetPosition(Vector3f(f.x, 0, 0));
        else
            t.SetPositionWithoutNotification(Vector3f(f.x, 0, 0));
        Frame();
        EXPECT_EQ(trail.GetSampleCount(), f.samples) << f.what;
        // The update has to consume the bounds flag whether or not it took a sample.
        EXPECT_FALSE(trail.GetBoundsChangedFlag()) << f.what;
    }
    EXPECT_EQ(trail.GetSamples().front(), Vector3f(5, 0, 0)) << "newest first";
    EXPECT_EQ(trail.GetSamples().back(), Vector3f(0, 0, 0));
}

TEST_F(TrailRendererTest, SamplesExpireStrictlyAfterTheirTime) {
    TrailRenderer& trail = MakeTrail(Vector3f(0, 0, 0), 1.0f);
    Frame(); // t = 0.25: the first sample
    ASSERT_EQ(trail.GetSampleCount(), 1);
    // Quarter seconds are exact in binary, so the sample's age here is exactly 1 s and the
    // comparison is tested right at its limit.
    Frame(4); // t = 1.25 = 1 + 0.25: not yet
    EXPECT_EQ(trail.GetSampleCount(), 1);
    Frame(); // t = 1.5
    EXPECT_EQ(trail.GetSampleCount(), 0);

    // With no time at all each sample goes at the next update.
    TrailRenderer& brief = MakeTrail(Vector3f(0, 0, 0), 0.0f);
    Frame();
    EXPECT_EQ(brief.GetSampleCount(), 1);
    // The clock stands at 1.75 s, when the first sample was taken. The next update, at 2.0 s,
    // drops that sample and takes the one at x = 1; the update after it finds the object at rest
    // and has nothing to replace the expired sample with.
    TransformOf(brief).SetPosition(Vector3f(1, 0, 0));
    Frame();
    EXPECT_EQ(brief.GetSampleCount(), 1) << "the old one gone, the new one taken";
    EXPECT_EQ(brief.GetSamples().front(), Vector3f(1, 0, 0));
    Frame();
    EXPECT_EQ(brief.GetSampleCount(), 0);
}

// Sample times are not stored, so they stay doubles: after days of play a float time steps by
// more than a frame and a short trail would hold all its samples or none.
TEST_F(TrailRendererTest, AShortTrailKeepsItsLengthLateInALongSession) {
    // Replaces the quarter-second frames from SetUp. Near 1000000 a float steps by 0.0625 s,
    // almost four of these frames, while a double still resolves far less than one.
    m_Time.m_CaptureFramerate = 60;
    m_Time.SetTime(1000000.0); // eleven and a half days
    TrailRenderer& trail = MakeTrail(Vector3f(0, 0, 0), 0.11f);
    Transform& t = TransformOf(trail);
    for (int frame = 0; frame < 60; ++frame) {
        // One unit per frame is well above the minimum distance, so the count depends on expiry
        // alone. Six frames are 0.1 s, within the 0.11 s limit, and seven are about 0.117 s, past
        // it.
        t.SetPosition(Vector3f(float(frame), 0, 0));
        Frame();
        // Taken now and 1 to 6 frames back.
        if (frame >= 10) {
            EXPECT_EQ(trail.GetSampleCount(), 7) << frame;
        }
    }
}

// The two thresholds differ: DrawOnce yields a strip at two samples although GetVisible still says
// no. The strip has two vertices per sample, hence 4 and then 6.
TEST_F(TrailRendererTest, VisibleFromThreeSamplesDrawnFromTwo) {
    TrailRenderer& trail = MakeTrail(Vector3f(0, 0, 10));
    Transform& t = TransformOf(trail);
    Frame();
    EXPECT_FALSE(trail.GetVisible());
    EXPECT_TRUE(DrawOnce(trail).empty()) << "one sample";
    t.SetPosition(Vector3f(1, 0, 10));
    Frame();
    EXPECT_FALSE(trail.GetVisible());
    EXPECT_EQ(DrawOnce(trail).size(), 4u) << "two samples";
    t.SetPosition(Vector3f(2, 0, 10));
    Frame();
    EXPECT_TRUE(trail.GetVisible());
    EXPECT_EQ(DrawOnce(trail).size(), 6u);
    EXPECT_TRUE(trail.IsInUpdateList());
}

TEST_F(TrailRendererTest, AutodestructTakesTheObjectOnceAShownTrailRunsOut) {
    // State 0 is off, 1 is armed, and 2 is armed and shown, which takes three samples. Running out
    // destroys the object from state 2 but not from state 1, so a trail that has yet to grow is
    // not taken at once.
    const struct {
        const char* what;
        int moves; // samples reached
        bool autodestruct;
        bool destroyed;
    } cases[] = {
        {"shown, then run out", 3, true, true},
        {"never shown", 2, true, false},
        {"shown, but not asked", 3, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TrailRenderer& trail = MakeTrail(Vector3f(0, 0, 0), 1.0f);
        trail.SetAutodestruct(c.autodestruct);
        EXPECT_EQ(trail.GetAutodestructState(), c.autodestruct ? 1 : 0);
        // The id is kept because the trail and transform references end with the object; after the
        // destruction the loop and the checks use the id alone.
        const int id = trail.GetGameObject().GetInstanceID();
        Transform& t = TransformOf(trail);
        for (int i = 0; i < c.moves; ++i) {
            t.SetPosition(Vector3f(float(i), 0, 0));
            Frame();
        }
        EXPECT_EQ(trail.GetAutodestructState(), c.autodestruct ? (c.moves >= 3 ? 2 : 1) : 0);
        // Resting: the samples expire one by one; each update runs the delayed calls after it.
        // The update that leaves fewer than three samples schedules the destruction at -100 s,
        // so the pass right after it takes the object, and no pass before it does.
        int runOut = -1;
        int destroyedAt = -1;
        // Twelve resting updates last 3 s, enough for the samples to expire in the cases that keep
        // their object, so its survival is checked well past the run-out.
        for (int i = 0; i < 12 && destroyedAt < 0; ++i) {
            Frame();
            ASSERT_NE(Object::IDToPointer(id), nullptr) << "the update itself destroys nothing";
            if (runOut < 0 && trail.GetSampleCount() < 3)
                runOut = i;
            // Run after the update and the check above, so a destruction scheduled in this frame
            // is seen as two steps: still alive after Frame, gone after this call.
            m_Delayed.Update(DelayedCallManager::kRunDynamicFrameRate);
            if (!Object::IDToPointer(id))
                destroyedAt = i;
        }
        // Three samples a quarter second apart with a time of 1 s: the oldest goes at the
        // third resting update (1.25 s after it was taken).
        EXPECT_EQ(runOut, c.moves >= 3 ? 2 : 0);
        // Equal indices mean that the object went in the same pass as the run-out, neither earlier
        // nor a frame later.
        EXPECT_EQ(destroyedAt, c.destroyed ? runOut : -1);
        EXPECT_EQ(Object::IDToPointer(id) == nullptr, c.destroyed);
        // The fixture must not destroy it again.
        if (!Object::IDToPointer(id))
            m_Objects.pop_back();
    }
}

TEST_F(TrailRendererTest, TheStoredFlagReadsIntoTheStates) {
    // Storage holds a flag, not the three states. Reading false gives 0 from any state; reading
    // true arms a trail that was off but leaves 2 alone, so a trail already shown does not have to
    // be shown again.
    const struct {
        int before;
        bool stored;
        int after;
    } cases[] = {{0, false, 0}, {1, false, 0}, {2, false, 0},
                 {0, true, 1},  {1, true, 1},  {2, true, 2}};
    for (const auto& c : cases) {
        TrailRenderer& trail = MakeTrail(Vector3f(0, 0, 0), 1.0f);
        // Three samples bring an armed trail to 2.
        if (c.before > 0)
            trail.SetAutodestruct(true);
        // The three samples span 0.5 s, less than the trail's time of 1 s, so none expires before
        // the state is checked.
        if (c.before == 2) {
            for (int i = 0; i < 3; ++i) {
                TransformOf(trail).SetPosition(Vector3f(float(i), 0, 0));
                Frame();
            }
        }
        ASSERT_EQ(trail.GetAutodestructState(), c.before);
        TrailRenderer source;
        source.Reset();
        source.SetAutodestruct(c.stored);
        testsupport::StoredObject stored = testsupport::StoreObject(source);
        // The stored component belongs to no game object: keep the trail on its own.
        for (TypeTree& child : stored.tree.m_Children)
            if (child.m_Name == "m_GameObject")
                child.m_Name = "m_NotThisGameObject";
        ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, trail));
        EXPECT_EQ(trail.GetAutodestructState(), c.after) << c.before << " " << c.stored;
        // The object stays with the fixture, so it is switched off before the next case runs its
        // frames.
        trail.GetGameObject().Deactivate();
    }
}

TEST_F(TrailRendererTest, RenderRunsFromTheObjectToTheOldestSampleAndTakesTheDrawnBounds) {
    TrailRenderer& trail = MakeTrail(Vector3f(-2, 0, 10));
    trail.SetStartWidth(0.4f);
    trail.SetEndWidth(0.2f);
    Transform& t = TransformOf(trail);
    Frame();
    for (float x : {-1.0f, 0.0f, 1.0f}) {
        t.SetPosition(Vector3f(x, 0, 10));
        Frame();
    }
    ASSERT_EQ(trail.GetSampleCount(), 4);
    // Moved on without a new sample: the trail still starts at the object.
    t.SetPositionWithoutNotification(Vector3f(1.05f, 0.5f, 10));
    // Four samples give four vertex pairs, not five: the object's current point takes the place of
    // a sample instead of adding one. No frame has run since the silent move, so drawing itself
    // must read the transform.
    const std::vector<sdk_gx_vertex> v = DrawOnce(trail);
    ASSERT_EQ(v.size(), 8u);
    // The drawn vertices are in camera space, so the expected world points go through the same
    // matrix before they are compared.
    const Matrix4x4f view = m_Camera->GetWorldToCameraMatrix();
    auto centre = [&](size_t pair) {
        return Vector3f((v[2 * pair].pos[0] + v[2 * pair + 1].pos[0]) * 0.5f,
                        (v[2 * pair].pos[1] + v[2 * pair + 1].pos[1]) * 0.5f, v[2 * pair].pos[2]);
    };
    // Measured in x and y alone, since the strip spreads across the view plane and the two
    // vertices of a pair share their depth.
    auto width = [&](size_t pair) {
        const float dx = v[2 * pair + 1].pos[0] - v[2 * pair].pos[0],
                    dy = v[2 * pair + 1].pos[1] - v[2 * pair].pos[1];
        return std::sqrt(dx * dx + dy * dy);
    };
    const Vector3f first = view.MultiplyPoint3(Vector3f(1.05f, 0.5f, 10));
    const Vector3f last = view.MultiplyPoint3(Vector3f(-2, 0, 10));
    EXPECT_NEAR(centre(0).x, first.x, 1e-5f);
    EXPECT_NEAR(centre(0).y, first.y, 1e-5f);
    EXPECT_NEAR(centre(3).x, last.x, 1e-5f);
    EXPECT_NEAR(centre(3).y, last.y, 1e-5f);
    EXPECT_NEAR(width(0), 0.4f, 1e-5f);
    EXPECT_NEAR(width(3), 0.2f, 1e-5f);
    // Key 0 at the object; at the oldest sample the last key, approached: alpha 255 to 0 at
    // weight 255 ends at 0.
    EXPECT_EQ(v[0].clr[0].a, 255);
    EXPECT_EQ(v[7].clr[0].a, 0);
    EXPECT_EQ(v[7].clr[0].r, 255);

    // The stored bounds are the drawn points grown by the larger width.
    AABB world;
    // Reads what DrawOnce left behind. In x the drawn points run from -2 to 1.05 and the start
    // width of 0.4 is added on both sides, giving -2.4 to 1.45.
    trail.GetWorldAABB(world);
    EXPECT_NEAR(world.GetMin().x, -2.0f - 0.4f, 1e-5f);
    EXPECT_NEAR(world.GetMax().x, 1.05f + 0.4f, 1e-5f);
    EXPECT_NEAR(world.GetMin().y, -0.4f, 1e-5f);
    EXPECT_NEAR(world.GetMax().y, 0.5f + 0.4f, 1e-5f);
    EXPECT_NEAR(world.GetMin().z, 10.0f - 0.4f, 1e-5f);
    AABB local;
    trail.GetLocalAABB(local);
    // The object is neither turned nor scaled, so local bounds are the world bounds shifted by its
    // position: the centre x of -0.475 becomes -1.525 and the extent is unchanged.
    EXPECT_NEAR(local.GetCenter().x, world.GetCenter().x - 1.05f, 1e-5f);
    EXPECT_NEAR(local.GetCenter().y, world.GetCenter().y - 0.5f, 1e-5f);
    EXPECT_NEAR(local.GetCenter().z, world.GetCenter().z - 10.0f, 1e-5f);
    EXPECT_NEAR(local.GetExtent().x, world.GetExtent().x, 1e-5f);
}

TEST_F(TrailRendererTest, TheBoundsStartAtTheOriginAndGrowWithTheSamples) {
    TrailRenderer& trail = MakeTrail(Vector3f(3, 4, 5));
    AABB box;
    trail.GetWorldAABB(box);
    EXPECT_EQ(box.GetExtent(), Vector3f(0, 0, 0));
    // Nothing is drawn here, so the box comes from the update: the sample at (3, 4, 5) joins an
    // empty box at the origin, and no width is added.
    Frame();
    trail.GetWorldAABB(box);
    EXPECT_EQ(box.GetMin(), Vector3f(0, 0, 0));
    EXPECT_EQ(box.GetMax(), Vector3f(3, 4, 5));
}

TEST_F(TrailRendererTest, StoredFormAndDefaults) {
    TrailRenderer trail;
    trail.Reset();
    EXPECT_EQ(trail.GetTime(), 5.0f);
    EXPECT_EQ(trail.GetStartWidth(), 1.0f);
    EXPECT_EQ(trail.GetEndWidth(), 1.0f);
    EXPECT_FALSE(trail.GetAutodestruct());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(trail.GetColors().m_Color[i].GetWord(),
                  ColorRGBA32(255, 255, 255, i < 4 ? 255 : 0).GetWord())
            << i;
    // The values differ from the defaults checked above, so the copy, which starts from Reset, can
    // match them only by reading the stored data.
    trail.SetTime(2.5f);
    trail.SetStartWidth(0.2f);
    trail.SetEndWidth(0.0f);
    trail.SetMinVertexDistance(0.3f);
    trail.GetColors().m_Color[2] = ColorRGBA32(1, 2, 3, 4);
    testsupport::StoredObject stored = testsupport::StoreObject(trail);
    std::vector<std::string> names;
    const TypeTree* colors = nullptr;
    for (const TypeTree& child : stored.tree.m_Children) {
        names.push_back(child.m_Name);
        if (child.m_Name == "m_Colors")
            colors = &child;
    }
    // Guards the step back by six below, which would otherwise run before the start of the list.
    // Only the tail is compared, so fields of the base classes may come first.
    ASSERT_GE(names.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(names.end() - 6, names.end()),
              (std::vector<std::string>{"m_Time", "m_StartWidth", "m_EndWidth", "m_Colors",
                                        "m_MinVertexDistance", "m_Autodestruct"}));
    ASSERT_NE(colors, nullptr);
    EXPECT_EQ(colors->m_Type, "Gradient");
    std::vector<std::string> keys;
    for (const TypeTree& key : colors->m_Children)
        keys.push_back(key.m_Name + ":" + key.m_Type);
    EXPECT_EQ(keys, (std::vector<std::string>{"m_Color[0]:ColorRGBA", "m_Color[1]:ColorRGBA",
                                              "m_Color[2]:ColorRGBA", "m_Color[3]:ColorRGBA",
                                              "m_Color[4]:ColorRGBA"}));
    TrailRenderer copy;
    copy.Reset();
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, copy));
    EXPECT_EQ(copy.GetTime(), 2.5f);
    EXPECT_EQ(copy.GetStartWidth(), 0.2f);
    EXPECT_EQ(copy.GetEndWidth(), 0.0f);
    EXPECT_EQ(copy.GetMinVertexDistance(), 0.3f);
    EXPECT_EQ(copy.GetColors().m_Color[2].GetWord(), ColorRGBA32(1, 2, 3, 4).GetWord());
}

TEST_F(TrailRendererTest, AFadingTrailBlendsOverTheBackground) {
    sdkctl_gx_set_pixels(1);
    Kelvo::Material* fading =
        Kelvo::Material::CreateMaterial("Shader \"TrailFade\" { SubShader { Pass { Cull Off ZWrite "
                                        "Off Lighting Off Fog { Mode Off } "
                                        "Blend SrcAlpha OneMinusSrcAlpha BindChannels { Bind "
                                        "\"Vertex\", vertex Bind \"Color\", color } } } }",
                                        0);
    m_Assets.push_back(fading);
    m_Assets.push_back(fading->GetShader());
    m_Camera->SetBackgroundColor(ColorRGBAf(0, 0, 1, 1));
    TrailRenderer& trail = MakeTrail(Vector3f(-3, 0, 10));
    trail.SetMaterial(PPtr<Kelvo::Material>(fading), 0);
    trail.SetStartWidth(1.0f);
    trail.SetEndWidth(1.0f);
    for (int i = 0; i < 5; ++i)
        trail.GetColors().m_Color[i] = ColorRGBA32(255, 255, 255, UInt8(255 - 60 * i));
    // The alphas just set fall from 255 to 15 in steps of 60, from the object's end to the oldest
    // sample. The five samples run from x = -3 to 3.
    Transform& t = TransformOf(trail);
    Frame();
    for (float x : {-1.5f, 0.0f, 1.5f, 3.0f}) {
        t.SetPosition(Vector3f(x, 0, 10));
        Frame();
    }
    ASSERT_TRUE(trail.GetVisible());
    RenderFrame();
    using cameratest::EfbPixelAt;
    using cameratest::ExpectColor;
    // White over blue at the object, mostly blue at the faded end.
    ExpectColor(EfbPixelAt(*m_Camera, Vector3f(2.9f, 0, 10)), {253, 253, 255}, 6,
                "the object's end");
    // At x = -2.9 the alpha is about 19, so white adds roughly 19 to red, between the two limits.
    // Blue stays at 255 because both white and the background have it in full.
    const std::vector<int> tail = EfbPixelAt(*m_Camera, Vector3f(-2.9f, 0, 10));
    EXPECT_LT(tail[0], 80) << "the faded end";
    EXPECT_GT(tail[0], 5) << "still drawn";
    EXPECT_EQ(tail[2], 255);
    // With a width of 1 the strip reaches 0.5 above its centre line, so y = 2 must show the
    // untouched background, with no tolerance.
    ExpectColor(EfbPixelAt(*m_Camera, Vector3f(0, 2, 10)), {0, 0, 255}, 0, "off the trail");
}

} // namespace
