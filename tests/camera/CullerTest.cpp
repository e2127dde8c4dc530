/*
 * Culls small scenes with one or more cullers and checks which slots come out, in what order, and
 * which notices the drawables get. The tests put drawables in the fixture's scene, run Cull with a
 * matrix and a layer mask, then read the visible list and the counters on the drawables. Slots are
 * shared between cullers through a camera count, so a drawable is told of a change only when the
 * first culler takes it or the last one lets it go. Hooks run from those notices in the middle of
 * a cull, and several tests use them to flush, cull again or remove drawables.
 */
#include "SceneTestSupport.h"

#include "support/LogCapture.h"

#include "camera/Culler.h"
#include "core/GameObject.h"
#include "core/ManagerContext.h"
#include "core/MessageIdentifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace scenetest;
using Kelvo::Culler;

// A renderer component as the engine's carries the interface: a component first, the drawable
// second. Its game object asks for "OnWillRenderObject" when willRender is set.
class CullTestRenderer : public Kelvo::Component, public TestDrawable {
    REGISTER_DERIVED_CLASS(CullTestRenderer, Kelvo::Component, 960)
public:
    void FillSceneInfo(SceneNode* node, SceneSlot* slot, int flags) override {
        TestDrawable::FillSceneInfo(node, slot, flags);
        slot->m_WillRenderObject = willRender;
    }
    bool willRender = true;
};

// Counts "OnWillRenderObject" on its game object and runs a hook from it.
class WillRenderReceiver : public Kelvo::Component {
    REGISTER_DERIVED_CLASS(WillRenderReceiver, Kelvo::Component, 961)
public:
    static void InitializeClass() {
        Kelvo::GameObject::RegisterMessageHandler(
            961, Kelvo::kOnWillRenderObject,
            [](void* r, int, MessageData&) {
                WillRenderReceiver* self = static_cast<WillRenderReceiver*>(r);
                // Counted before the hook runs, so a hook that takes the renderer out of the scene
                // still leaves its own call in the total.
                ++self->calls;
                if (self->hook)
                    self->hook();
            },
            nullptr);
    }
    int calls = 0;
    std::function<void()> hook;
};

IMPLEMENT_CLASS(CullTestRenderer)
IMPLEMENT_CLASS_HAS_INIT(WillRenderReceiver, &WillRenderReceiver::InitializeClass, nullptr)

namespace {

// The fourth argument is the half-size, not the edge length: Box(-2, 0, -2) reaches from -3 to -1
// on x. With 0 it is a single point.
AABB Box(float x, float y, float z, float e = 1.0f) { return AABB(Vector3f(x, y, z), Vector3f(e, e, e)); }

// A perspective camera at the origin looking down -z: 90 degrees, square, clip 1 to 100.
Matrix4x4f Perspective() {
    // At 90 degrees and aspect 1 the half-width of the view equals the distance, so at z = -10 the
    // side planes stand at 10 and -10. The perspective cases of the box test count on that.
    Matrix4x4f m;
    m.SetPerspective(90, 1, 1, 100);
    return m;
}

// Owns the drawables and cullers of a test through unique_ptr, so the references that Add and
// NewCuller give out stay valid when the vectors grow.
class CullerTest : public SceneFixture {
protected:
    // Cullers go before drawables, since the slots they hold lead to the drawables' nodes, and
    // both go before the fixture's own teardown. gDebugLocked is read last, so the check covers
    // the teardown too.
    void TearDown() override {
        cullers.clear();
        drawables.clear();
        SceneFixture::TearDown();
        EXPECT_EQ(Kelvo::gDebugLocked, 0);
    }
    TestDrawable& Add(const AABB& box, UInt32 layers = 1) {
        drawables.push_back(std::make_unique<TestDrawable>(box, layers));
        drawables.back()->Enter(*scene);
        return *drawables.back();
    }
    Culler& NewCuller() {
        cullers.push_back(std::make_unique<Culler>());
        return *cullers.back();
    }
    // The renderers of a visible list, in its order.
    static std::vector<BaseRenderer*> Renderers(const Culler::VisibleSlots& slots) {
        // A slot without a node gives a null entry instead of being skipped, so positions here
        // match positions in the visible list.
        std::vector<BaseRenderer*> out;
        for (SceneSlot* slot : slots)
            out.push_back(slot->m_Node ? slot->m_Node->m_Renderer : nullptr);
        return out;
    }
    static bool Holds(const Culler::VisibleSlots& slots, BaseRenderer* r) {
        std::vector<BaseRenderer*> all = Renderers(slots);
        return std::find(all.begin(), all.end(), r) != all.end();
    }
    void Cull(Culler& culler, Culler::VisibleSlots& out, UInt32 mask = 0xFFFFFFFFu,
              Kelvo::Scene::IntermediateRenderers* camera = nullptr, const Matrix4x4f& m = Perspective()) {
        out.clear();
        culler.Cull(m, mask, camera, &out);
    }
    std::vector<std::unique_ptr<TestDrawable>> drawables;
    std::vector<std::unique_ptr<Culler>> cullers;
};

// Touching a plane counts as seen. With the orthographic planes, a box centred at x = -2 ends at
// -1 and is kept, while one at -2.001 ends at -1.001 and is dropped. At the far plane, z = -3, a
// box from -5 to -3 is kept in the same way.
TEST_F(CullerTest, BoxesAgainstTheFrustum) {
    Matrix4x4f ortho; // exact planes: x and y in -1..1, z in -3..-1
    ortho.SetOrtho(-1, 1, -1, 1, 1, 3);
    const struct {
        const char* what;
        AABB box;
        bool orthographic, seen;
    } cases[] = {
        {"inside", Box(0, 0, -10), false, true},
        {"left of it", Box(-30, 0, -10), false, false},
        {"right of it", Box(30, 0, -10), false, false},
        {"below", Box(0, -30, -10), false, false},
        {"above", Box(0, 30, -10), false, false},
        {"before the near plane", Box(0, 0, -0.5f, 0.2f), false, false},
        {"behind the camera", Box(0, 0, 10), false, false},
        {"past the far plane", Box(0, 0, -200), false, false},
        {"straddling the right plane", Box(10, 0, -10), false, true},
        {"straddling the near plane", Box(0, 0, -1, 0.5f), false, true},
        {"touching the left plane from outside", Box(-2, 0, -2), true, true},
        {"just outside the left plane", Box(-2.001f, 0, -2), true, false},
        {"a point on the left plane", Box(-1, 0, -2, 0), true, true},
        {"touching the far plane from outside", Box(0, 0, -4), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestDrawable& d = Add(c.box);
        Culler& culler = NewCuller();
        Culler::VisibleSlots out;
        Matrix4x4f m = c.orthographic ? ortho : Perspective();
        Cull(culler, out, 0xFFFFFFFFu, nullptr, m);
        EXPECT_EQ(Holds(out, &d), c.seen);
        EXPECT_EQ(d.m_Visible, c.seen ? 1 : 0);
        // Taken out and flushed before the next case, so the next cull meets a scene with one
        // drawable in it.
        d.RemoveFromScene();
        culler.Flush();
    }
}

TEST_F(CullerTest, VisibilityIsCountedOverCameras) {
    TestDrawable& d = Add(Box(0, 0, -10));
    Culler& a = NewCuller();
    Culler& b = NewCuller();
    Culler::VisibleSlots outA, outB;
    Cull(a, outA);
    Cull(b, outB);
    ASSERT_EQ(outA.size(), 1u);
    EXPECT_EQ(outA, outB) << "one shared slot";
    EXPECT_EQ(outA[0]->m_CameraCount, 2);
    Cull(a, outA);
    EXPECT_EQ(outA[0]->m_CameraCount, 2) << "counted once per camera";
    EXPECT_EQ(d.m_Visible, 1);
    EXPECT_EQ(a.GetPrevVisible().size(), 1u);

    // The slot's count goes from 2 to 1 with a's cull and to 0 with b's. Only the second drop
    // sends the invisible notice and frees the slot.
    MoveTo(d, Vector3f(0, 0, 50)); // behind both cameras
    Cull(a, outA);
    EXPECT_TRUE(outA.empty());
    EXPECT_EQ(d.m_Invisible, 0) << "the other camera still sees it";
    Cull(b, outB);
    EXPECT_EQ(d.m_Invisible, 1);
    EXPECT_EQ(LiveSlots(), 0);
}

TEST_F(CullerTest, TheCullingMaskSelectsLayers) {
    TestDrawable& onTwo = Add(Box(0, 0, -10), 1u << 2);
    TestDrawable& onZero = Add(Box(0, 0, -20), 1u << 0);
    Culler& all = NewCuller();
    Culler& layerTwo = NewCuller();
    Culler::VisibleSlots out, outTwo;
    Cull(all, out);
    EXPECT_EQ(out.size(), 2u);

    // A slot another camera holds is refreshed by this one, not taken.
    MoveTo(onZero, Vector3f(0, 0, -30));
    // Read after the move, so the one extra fill comes from layerTwo's cull, although its mask
    // rejects onZero.
    const size_t fills = onZero.m_Fills.size();
    Cull(layerTwo, outTwo, 1u << 2);
    EXPECT_EQ(Renderers(outTwo), std::vector<BaseRenderer*>{&onTwo});
    EXPECT_EQ(onZero.m_Fills.size(), fills + 1);
    EXPECT_EQ(onZero.GetSceneNode()->m_Slot->m_CameraCount, 1);

    // A layer nobody sees makes no slot.
    TestDrawable& onFive = Add(Box(0, 0, -10), 1u << 5);
    Cull(layerTwo, outTwo, 1u << 2);
    EXPECT_EQ(onFive.GetSceneNode()->m_Slot, nullptr);
    EXPECT_TRUE(onFive.m_Fills.empty());

    // Mask 0: nothing, and everything held before is let go.
    Cull(all, out, 0);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(all.GetPrevVisible().empty());
    // Only this culler held onZero, whose count drops to 0; onTwo goes from 2 to 1 and gets no
    // notice.
    EXPECT_EQ(onZero.m_Invisible, 1);
    EXPECT_EQ(onTwo.m_Invisible, 0) << "still seen by the layer-two camera";
}

TEST_F(CullerTest, OneFrameRenderersComeFirstWithoutNoticesOrCounts) {
    TestDrawable& d = Add(Box(0, 0, -10));
    // Two of the four must be left out: otherLayer because 4 and the mask 1 share no bit, outside
    // because it lies behind the camera. outside stands first in its list, so a rejected entry
    // must leave no gap before forCamera.
    IntermediateRenderer &forAll = NewIntermediate(Box(0, 0, -10)), &forCamera = NewIntermediate(Box(0, 0, -12)),
                         &otherLayer = NewIntermediate(Box(0, 0, -10), 4), &outside = NewIntermediate(Box(0, 0, 20));
    scene->GetIntermediateRenderers() = {&forAll, &otherLayer};
    Kelvo::Scene::IntermediateRenderers cameraList = {&outside, &forCamera};
    Culler& culler = NewCuller();
    Culler::VisibleSlots out;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        Cull(culler, out, 1, &cameraList);
        ASSERT_EQ(out.size(), 3u);
        EXPECT_EQ(out[0], &forAll.GetOwnSlot());
        EXPECT_EQ(out[1], &forCamera.GetOwnSlot());
        EXPECT_EQ(Renderers(out)[2], &d);
    }
    EXPECT_EQ(forAll.GetOwnSlot().m_CameraCount, 0);
    EXPECT_EQ(culler.GetPrevVisible().size(), 1u);
    scene->ClearIntermediateRenderers();
    ClearIntermediateRendererList(cameraList, 0);
}

TEST_F(CullerTest, ACullFromInsideACullIsRefused) {
    testsupport::LogCapture log;
    TestDrawable& d = Add(Box(0, 0, -10));
    Culler& culler = NewCuller();
    Culler::VisibleSlots out, inner;
    // Runs while the outer cull is giving its notices, and uses a list of its own, so anything the
    // refused cull wrote would show in inner.
    d.m_OnVisible = [&] { culler.Cull(Perspective(), 0xFFFFFFFFu, nullptr, &inner); };
    Cull(culler, out);
    EXPECT_TRUE(log.Contains("Recursive culling with the same camera is not possible"));
    EXPECT_TRUE(inner.empty());
    EXPECT_EQ(Renderers(out), std::vector<BaseRenderer*>{&d});
    EXPECT_EQ(culler.GetPrevVisible().size(), 1u);
    EXPECT_FALSE(culler.IsCulling());
}

TEST_F(CullerTest, FlushesWaitForTheRenderToEnd) {
    TestDrawable& d = Add(Box(0, 0, -10));
    Culler& a = NewCuller();
    Culler& b = NewCuller();
    Culler::VisibleSlots outA, outB;
    Cull(a, outA);
    Cull(b, outB);
    testsupport::LogCapture log;
    // With no lock the flush acts at once: it releases the shared slot for both cullers and
    // empties the lists their last culls filled. A culler therefore still refers to its list after
    // Cull has returned.
    Culler::FlushAll();
    EXPECT_EQ(log.All(), "") << "nothing to report outside a render";
    EXPECT_TRUE(outA.empty() && outB.empty());
    EXPECT_EQ(d.m_Invisible, 1);
    EXPECT_EQ(LiveSlots(), 0);

    Cull(a, outA);
    Cull(b, outB);
    Culler::SetLocked(true);
    log.Clear();
    Culler::FlushAll();
    const std::string message = "Flushing Culler but we havent completed rendering. Are you setting "
                                "material.shader inside of a Render call?";
    EXPECT_TRUE(log.Contains(message));
    // The first and last occurrence are at the same place, so there is one message although two
    // cullers had to wait.
    EXPECT_EQ(log.All().find(message), log.All().rfind(message)) << "reported once";
    EXPECT_EQ(outA.size(), 1u) << "the render in progress keeps its slots";
    EXPECT_EQ(LiveSlots(), 1);
    // Unlocking carries out the postponed flush without another call. The drawable has now been
    // seen and lost twice, hence 2.
    Culler::SetLocked(false);
    EXPECT_TRUE(outA.empty() && outB.empty());
    EXPECT_EQ(d.m_Invisible, 2);
    EXPECT_EQ(LiveSlots(), 0);

    // The level loader's flush reaches every culler.
    Cull(a, outA);
    Culler::FlushAll();
    EXPECT_TRUE(a.GetPrevVisible().empty());
    EXPECT_EQ(LiveSlots(), 0);
}

// A notice script that flushes (a material destroyed from "OnBecameInvisible") while the cull
// releases: the flush waits, and no slot is released twice.
TEST_F(CullerTest, AFlushFromANoticeInsideACullWaits) {
    TestDrawable& leaving = Add(Box(0, 0, -10));
    TestDrawable& staying = Add(Box(0, 0, -20));
    Culler& culler = NewCuller();
    Culler::VisibleSlots out;
    Cull(culler, out);
    // The second cull drops leaving, its notice asks for a flush, and the flush is put off because
    // a cull is running. When the cull ends, the flush releases staying too, which is why a
    // drawable still in view gets an invisible notice.
    leaving.m_OnInvisible = [] { Culler::FlushAll(); };
    MoveTo(leaving, Vector3f(0, 0, 50));
    Cull(culler, out);
    EXPECT_EQ(leaving.m_Invisible, 1);
    EXPECT_EQ(staying.m_Invisible, 1) << "flushed once the cull was done";
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(LiveSlots(), 0);
}

// Scripts that disable their renderer from each notice get one notice per transition.
TEST_F(CullerTest, NoticesThatRemoveTheirDrawableAreGivenOnce) {
    Culler& culler = NewCuller();
    Culler::VisibleSlots out;
    {
        SCOPED_TRACE("from OnBecameVisible");
        TestDrawable& other = Add(Box(0, 0, -11));
        TestDrawable& d = Add(Box(0, 0, -10)); // newer: walked, and told, first
        d.m_OnVisible = [&] {
            d.RemoveFromScene();
            other.RemoveFromScene(); // found in the same cull, not yet told
        };
        Cull(culler, out);
        // d has one notice of each kind, the second caused by its own removal. other was found by
        // the cull but left before its turn, so it must hear nothing, not even an invisible
        // notice.
        EXPECT_EQ(d.m_Visible + d.m_Invisible, 2);
        EXPECT_EQ(other.m_Visible + other.m_Invisible, 0);
        Cull(culler, out);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(d.m_Invisible, 1);
        EXPECT_EQ(LiveSlots(), 0);
    }
    {
        SCOPED_TRACE("from OnBecameInvisible when the camera stops seeing it");
        TestDrawable& d = Add(Box(0, 0, -10));
        // Removing a visible drawable sends an invisible notice by itself. Here the removal
        // happens inside that very notice, so the count must stay at 1.
        d.m_OnInvisible = [&] { d.RemoveFromScene(); };
        Cull(culler, out);
        MoveTo(d, Vector3f(0, 0, 50));
        Cull(culler, out);
        EXPECT_EQ(d.m_Invisible, 1);
        EXPECT_EQ(d.GetSceneNode(), nullptr);
        EXPECT_EQ(LiveSlots(), 0);
    }
}

TEST_F(CullerTest, OnWillRenderObjectGoesToTheReceiversOncePerCull) {
    Kelvo::GameObject* go = new Kelvo::GameObject();
    CullTestRenderer* renderer = new CullTestRenderer();
    WillRenderReceiver* receiver = new WillRenderReceiver();
    go->AddComponent(*renderer);
    go->AddComponent(*receiver);
    renderer->m_Box = Box(0, 0, -10);
    renderer->Enter(*scene);
    Kelvo::GameObject* quietObject = new Kelvo::GameObject();
    CullTestRenderer* quiet = new CullTestRenderer();
    quiet->willRender = false;
    WillRenderReceiver* unasked = new WillRenderReceiver();
    quietObject->AddComponent(*quiet);
    quietObject->AddComponent(*unasked);
    quiet->m_Box = Box(0, 0, -10);
    quiet->Enter(*scene);

    Culler& a = NewCuller();
    Culler& b = NewCuller();
    Culler::VisibleSlots outA, outB;
    Cull(a, outA);
    Cull(a, outA);
    Cull(b, outB);
    // Sent on every cull, not only on a change of visibility: two culls by a and one by b.
    EXPECT_EQ(receiver->calls, 3);
    EXPECT_EQ(unasked->calls, 0);

    // A receiver that takes the drawable out of the scene stops the sends for it.
    receiver->hook = [&] { renderer->RemoveFromScene(); };
    // The first of these culls makes the fourth call, whose hook removes the renderer; the second
    // has nothing left to send for. The removal gives a single invisible notice although two
    // cullers held the slot.
    Cull(a, outA);
    Cull(a, outA);
    EXPECT_EQ(receiver->calls, 4);
    EXPECT_EQ(renderer->m_Invisible, 1);
    b.Flush();
    a.Flush();
    EXPECT_EQ(LiveSlots(), 0);
    quiet->RemoveFromScene();
    DestroyObject(go);
    DestroyObject(quietObject);
}

} // namespace
