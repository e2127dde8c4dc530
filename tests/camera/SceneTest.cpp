/*
 * Checks the life of drawables in a Scene through TestDrawable, which records each notice and slot
 * fill it receives. Entering the scene yields a node; the first camera to see the node gives it a
 * slot, later cameras raise a count on that slot, and the last release frees it. The tests follow
 * that chain through its endings: release, removal, destruction of the drawable and destruction of
 * the scene. The rest cover material lookup, cull order and lightmap indices. The fixture
 * registers the scene with the manager context before each test and remembers the slot count, so
 * LiveSlots() reports just what the running test still holds.
 */
#include "SceneTestSupport.h"

#include "support/LogCapture.h"

#include "core/ManagerContext.h"
#include "core/math/Plane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace scenetest;

namespace {

class SceneTest : public SceneFixture {
protected:
    // A camera's hold on the slot of a drawable, as a culler takes it.
    static SceneSlot* See(TestDrawable& d) {
        // The drawable must be in the scene, since its node is read without a check. A new slot
        // starts at a count of zero, so the increment below is what records the first camera.
        // Balance each call with one ReleaseSceneSlot, or LiveSlots() will not return to zero.
        SceneSlot* slot = d.GetSceneNode()->m_Slot;
        if (!slot)
            slot = Kelvo::MakeSceneSlot(d.GetSceneNode());
        ++slot->m_CameraCount;
        return slot;
    }
};

TEST_F(SceneTest, TheSceneIsClassTwentyNineInSlotSeventeen) {
    EXPECT_EQ(Object::ClassIDToString(29), "Scene");
    EXPECT_EQ(Kelvo::GetScene(), scene.get());
    // GetScene() looks the scene up in the manager context. The fixture still owns the object, so
    // clearing the registration makes the lookup return null without destroying anything.
    SetManagerPtrInContext(ManagerContext::kScene, nullptr);
    EXPECT_EQ(Kelvo::GetScene(), nullptr);
}

TEST_F(SceneTest, NodesTakeTheWorldBoundsAndNewOnesComeFirst) {
    TestDrawable a(AABB(Vector3f(1, 2, 3), Vector3f(1, 1, 1))), b;
    a.Enter(*scene);
    b.Enter(*scene);
    ASSERT_EQ(scene->GetNodes().size(), 2u);
    EXPECT_EQ(scene->GetNodes().front().m_Renderer, &b);
    // The pointer is good only until a leaves the scene; the checks after RemoveFromScene go back
    // through GetSceneNode() and the list instead.
    const SceneNode* na = a.GetSceneNode();
    EXPECT_EQ(na->m_AABB.m_Center, Vector3f(1, 2, 3));
    EXPECT_EQ(na->m_Slot, nullptr);

    // Without a slot a bounds change only refreshes the node.
    a.Move(Vector3f(5, 0, 0));
    scene->BoundingVolumeChanged(a.GetSceneNode());
    EXPECT_EQ(na->m_AABB.m_Center, Vector3f(5, 0, 0));
    EXPECT_TRUE(a.m_Fills.empty());

    a.RemoveFromScene();
    EXPECT_EQ(a.GetSceneNode(), nullptr);
    ASSERT_EQ(scene->GetNodes().size(), 1u);
    EXPECT_EQ(scene->GetNodes().front().m_Renderer, &b);
    a.RemoveFromScene(); // not in the scene: nothing
    EXPECT_EQ(scene->GetNodes().size(), 1u);
    // No camera ever saw this drawable, so removing it sends no notice. Compare the test of a seen
    // drawable that leaves, where removal sends one.
    EXPECT_EQ(a.m_Invisible, 0);
}

TEST_F(SceneTest, ASlotLivesFromTheFirstCameraToTheLast) {
    TestDrawable d(AABB(Vector3f(0, 0, 4), Vector3f(1, 2, 3)));
    d.Enter(*scene);
    SceneSlot* slot = See(d);
    EXPECT_EQ(d.GetSceneNode()->m_Slot, slot);
    EXPECT_EQ(slot->m_Node, d.GetSceneNode());
    // The value 12 carries both the matrix and the bounds bit: FillSceneInfo writes each part only
    // when its flag is set, and the next two checks find both written. The matrix holds the world
    // position, while the bounds are local, so only their extent comes from the box.
    EXPECT_EQ(d.m_Fills, std::vector<int>{12});
    EXPECT_EQ(slot->m_WorldMatrix.GetPosition(), Vector3f(0, 0, 4));
    EXPECT_EQ(slot->m_Bounds.m_Extent, Vector3f(1, 2, 3));
    EXPECT_EQ(d.m_Visible, 1);
    EXPECT_EQ(d.m_CurrentDuringNotice, std::vector<BaseRenderer*>{&d}) << "the slot is current";
    EXPECT_FALSE(renderqueue::HasCurrentSlot());
    EXPECT_EQ(LiveSlots(), 1);

    // A clean slot is left alone; a moved drawable's slot is refilled once.
    Kelvo::UpdateSceneSlot(slot);
    EXPECT_EQ(d.m_Fills.size(), 1u);
    d.Move(Vector3f(0, 0, 9));
    scene->BoundingVolumeChanged(d.GetSceneNode());
    // The scene only marks the slot here; the drawable is not asked for data until UpdateSceneSlot
    // runs. The first update passes the 12 on to FillSceneInfo and clears it, so the second finds
    // nothing to do and m_Fills stays at two entries.
    EXPECT_EQ(slot->m_DirtyFlags, 12);
    Kelvo::UpdateSceneSlot(slot);
    Kelvo::UpdateSceneSlot(slot);
    EXPECT_EQ(d.m_Fills, (std::vector<int>{12, 12}));
    EXPECT_EQ(slot->m_DirtyFlags, 0);
    EXPECT_EQ(slot->m_WorldMatrix.GetPosition(), Vector3f(0, 0, 9));

    // A second camera shares the slot; the notice waits for the last one.
    See(d);
    EXPECT_EQ(slot->m_CameraCount, 2);
    Kelvo::ReleaseSceneSlot(*slot);
    EXPECT_EQ(d.m_Invisible, 0);
    Kelvo::ReleaseSceneSlot(*slot);
    EXPECT_EQ(d.m_Invisible, 1);
    // The last entry belongs to the invisible notice, so the slot is still attached and current
    // while that notice runs. It is detached from the node and freed only afterwards.
    EXPECT_EQ(d.m_CurrentDuringNotice.back(), &d);
    EXPECT_EQ(d.GetSceneNode()->m_Slot, nullptr);
    EXPECT_EQ(LiveSlots(), 0);
    // The second camera raised the count but sent no visible notice of its own.
    EXPECT_EQ(d.m_Visible, 1);
}

TEST_F(SceneTest, ASeenDrawableThatLeavesIsReportedOnceAtRemoval) {
    TestDrawable d;
    d.Enter(*scene);
    // The raw pointer stays usable after the removal because the count is still 1. Removal cuts
    // the link to the node and sets kLeftScene, but the memory goes only with the camera's
    // release.
    SceneSlot* slot = See(d);
    d.RemoveFromScene();
    EXPECT_EQ(d.m_Invisible, 1);
    EXPECT_TRUE(scene->GetNodes().empty());
    EXPECT_EQ(slot->m_Node, nullptr);
    EXPECT_EQ(slot->m_DirtyFlags & SceneSlot::kLeftScene, SceneSlot::kLeftScene);
    EXPECT_EQ(LiveSlots(), 1) << "the camera still holds the orphan";

    // The two queries answer different questions: whether a slot is set, and whether it leads to a
    // renderer. Code that draws from the current slot must therefore accept a null renderer even
    // when HasCurrentSlot() is true.
    renderqueue::SetCurrentSlot(slot);
    EXPECT_TRUE(renderqueue::HasCurrentSlot());
    EXPECT_EQ(renderqueue::GetCurrentRenderer(), nullptr) << "an orphan names no renderer";
    // Cleared before the release below, so that the current slot never points at freed memory.
    renderqueue::SetCurrentSlot(nullptr);
    EXPECT_EQ(renderqueue::GetCurrentRenderer(), nullptr);

    Kelvo::ReleaseSceneSlot(*slot);
    EXPECT_EQ(d.m_Invisible, 1) << "the orphan goes silently";
    EXPECT_EQ(LiveSlots(), 0);
}

// A notice that takes the drawable out of the scene (a script disabling its renderer from
// "OnBecameInvisible") gets one notice, whichever way the drawable stopped being seen.
TEST_F(SceneTest, ANoticeThatRemovesItsDrawableIsGivenOnce) {
    for (bool byRemoval : {false, true}) {
        SCOPED_TRACE(byRemoval ? "removed while seen" : "the last camera let go");
        TestDrawable d;
        // The hook re-enters the scene while the slot is still being released or the drawable is
        // still being removed. Both paths must therefore tolerate a nested RemoveFromScene without
        // a second notice or a second free of the slot.
        d.m_OnInvisible = [&d] { d.RemoveFromScene(); };
        d.Enter(*scene);
        SceneSlot* slot = See(d);
        if (byRemoval) {
            d.RemoveFromScene();
            EXPECT_EQ(LiveSlots(), 1);
            Kelvo::ReleaseSceneSlot(*slot);
        } else {
            Kelvo::ReleaseSceneSlot(*slot);
        }
        EXPECT_EQ(d.m_Invisible, 1);
        EXPECT_EQ(d.GetSceneNode(), nullptr);
        EXPECT_TRUE(scene->GetNodes().empty());
        EXPECT_EQ(LiveSlots(), 0);
    }
}

TEST_F(SceneTest, ADrawableDestroyedInTheSceneLeavesItSilently) {
    auto d = std::make_unique<TestDrawable>();
    d->Enter(*scene);
    SceneSlot* slot = See(*d);
    // TestDrawable has no destructor of its own, so the node is given up in the base class, when
    // the derived counters are already gone. That leaves only the scene's list and the slot to be
    // checked.
    d.reset();
    EXPECT_TRUE(scene->GetNodes().empty());
    EXPECT_EQ(slot->m_Node, nullptr);
    Kelvo::ReleaseSceneSlot(*slot);
    EXPECT_EQ(LiveSlots(), 0);
}

TEST_F(SceneTest, AMaterialIsUsedWhileADrawableOfTheSceneListsIt) {
    const PPtr<Kelvo::Material> used = PPtr<Kelvo::Material>::FromInstanceID(-20);
    const PPtr<Kelvo::Material> other = PPtr<Kelvo::Material>::FromInstanceID(-22);
    EXPECT_FALSE(scene->CheckForMaterialUsed(used)) << "empty scene";
    TestDrawable a, b, outside;
    // An empty entry makes the lookup of an empty material below meaningful: an equal entry is in
    // the list, yet the answer must be false.
    a.m_Materials = {PPtr<Kelvo::Material>()};
    b.m_Materials = {PPtr<Kelvo::Material>(), used};
    outside.m_Materials = {other};
    a.Enter(*scene);
    EXPECT_FALSE(scene->CheckForMaterialUsed(used));
    EXPECT_FALSE(scene->CheckForMaterialUsed(PPtr<Kelvo::Material>())) << "no material is never used";
    b.Enter(*scene);
    EXPECT_TRUE(scene->CheckForMaterialUsed(used));
    EXPECT_FALSE(scene->CheckForMaterialUsed(other)) << "only drawables in the scene count";
    b.RemoveFromScene();
    EXPECT_FALSE(scene->CheckForMaterialUsed(used));
}

// The walk's order and its plane masks: 6 planes test the first six, 32 or more all 32.
TEST_F(SceneTest, CullWalksNodesNewestFirstThenOneFrameRenderers) {
    TestDrawable first, second;
    first.Enter(*scene);
    second.Enter(*scene);
    IntermediateRenderer& forAll = NewIntermediate(AABB(Vector3f::zero, Vector3f(1, 1, 1)));
    IntermediateRenderer& forCamera = NewIntermediate(AABB(Vector3f::zero, Vector3f(1, 1, 1)));
    IntermediateRenderer& far = NewIntermediate(AABB(Vector3f(0, 0, 1e7f), Vector3f(1, 1, 1)));
    // The null entry must be skipped by the walk. The scene's own list is visited before the
    // camera's, which is why forAll precedes far in the expected order.
    scene->GetIntermediateRenderers() = {&forAll, nullptr};
    Kelvo::Scene::IntermediateRenderers cameraList = {&far, &forCamera};

    struct Visit {
        std::vector<const SceneNode*> nodes;
        std::vector<bool> intermediate;
    };
    // The callback captures nothing; its results travel through the user pointer that Cull hands
    // back.
    auto record = [](void* user, SceneNode* node, const Plane*, UInt32, bool isIntermediate) {
        Visit* v = static_cast<Visit*>(user);
        v->nodes.push_back(node);
        v->intermediate.push_back(isIntermediate);
    };
    // Planes that pass everything, but for the one at the index given, which rejects z beyond 1e6.
    auto planes = [](int rejecting) {
        // Forty planes keep each count used below within the array. The rejecting plane gives -z +
        // 1e6, which is negative for far at z = 1e7 and positive for the others at z = 0.
        std::vector<Plane> p(40, Plane(Vector3f(1, 0, 0), 1e9f));
        if (rejecting >= 0)
            p[rejecting] = Plane(Vector3f(0, 0, -1), 1e6f);
        return p;
    };
    Visit all;
    std::vector<Plane> p = planes(-1);
    scene->Cull(record, &all, p.data(), 6, &cameraList);
    EXPECT_EQ(all.nodes, (std::vector<const SceneNode*>{second.GetSceneNode(), first.GetSceneNode(),
                                                         &forAll.GetNode(), &far.GetNode(),
                                                         &forCamera.GetNode()}));
    EXPECT_EQ(all.intermediate, (std::vector<bool>{false, false, true, true, true}));

    const struct {
        // Each case moves the rejecting plane to one side of the tested range. Index 5 of 6 is
        // tested and hides far, index 6 of 6 is not; index 31 is the last that counts, so index 32
        // of 40 changes nothing. With a count of zero no plane is tested.
        int rejecting, planeCount;
        bool farSeen;
    } cases[] = {{5, 6, false}, {6, 6, true}, {31, 32, false}, {31, 40, false}, {32, 40, true}, {0, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "plane " << c.rejecting << " of " << c.planeCount);
        Visit v;
        p = planes(c.rejecting);
        scene->Cull(record, &v, p.data(), c.planeCount, &cameraList);
        EXPECT_EQ(std::count(v.nodes.begin(), v.nodes.end(), &far.GetNode()), c.farSeen ? 1 : 0);
        EXPECT_EQ(v.nodes.size(), c.farSeen ? 5u : 4u);
    }

    Visit custom;
    auto recordCustom = [](void* user, SceneNode* node, bool isIntermediate) {
        static_cast<Visit*>(user)->nodes.push_back(node);
        static_cast<Visit*>(user)->intermediate.push_back(isIntermediate);
    };
    // This walk takes no planes, and a null camera list is allowed: the two drawables and the
    // scene's own renderer remain.
    scene->CustomCull(recordCustom, &custom, nullptr);
    EXPECT_EQ(custom.nodes, (std::vector<const SceneNode*>{second.GetSceneNode(), first.GetSceneNode(),
                                                            &forAll.GetNode()}));
    // The lists own their renderers, so the local one has to be emptied by hand. This comes after
    // the comparisons because the recorded node pointers die with the renderers.
    ClearIntermediateRendererList(cameraList, 0);
    scene->ClearIntermediateRenderers();
    EXPECT_TRUE(scene->GetIntermediateRenderers().empty());
}

// A drawable that outlives its level loses its node with the scene; the cameras' slots become
// orphans that go silently, and nothing reads the freed node.
TEST_F(SceneTest, ADestroyedSceneLetsItsDrawablesGo) {
    TestDrawable seen, unseen;
    seen.Enter(*scene);
    unseen.Enter(*scene);
    SceneSlot* slot = See(seen);
    // The registration goes first, so that the context never holds a pointer to a destroyed scene.
    SetManagerPtrInContext(ManagerContext::kScene, nullptr);
    scene.reset();
    EXPECT_EQ(seen.GetSceneNode(), nullptr);
    EXPECT_EQ(unseen.GetSceneNode(), nullptr);
    EXPECT_EQ(slot->m_Node, nullptr);
    Kelvo::ReleaseSceneSlot(*slot);
    // Destroying the scene sends no invisible notice, unlike removing a seen drawable from a
    // living one.
    EXPECT_EQ(seen.m_Invisible, 0);
    EXPECT_EQ(LiveSlots(), 0);
    seen.RemoveFromScene();

    // The next level's scene takes it in.
    scene.reset(new Kelvo::Scene());
    SetManagerPtrInContext(ManagerContext::kScene, scene.get());
    seen.Enter(*scene);
    EXPECT_EQ(scene->GetNodes().size(), 1u);
}

TEST(BaseRendererTest, LightmapIndexKeepsOneByteWith255ForNone) {
    testsupport::LogCapture log;
    const struct {
        int given;
        int stored;
        bool reported;
    } cases[] = {{-1, 255, false}, {0, 0, false}, {254, 254, false},
                 {255, 255, true}, {300, 255, true}, {-2, 255, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        TestDrawable d;
        // Starting from 7 shows that a rejected value is stored as 255 rather than leaving the old
        // index in place. The log is cleared next, so only the call under test can supply the
        // message.
        d.SetLightmapIndexInt(7);
        log.Clear();
        d.SetLightmapIndexInt(c.given);
        // The byte and the int getter differ only for none: 255 in storage reads back as -1.
        // Passing -1 is the quiet way to ask for it, while passing 255 itself ends in the same
        // state but is reported.
        EXPECT_EQ(d.GetLightmapIndex(), c.stored);
        EXPECT_EQ(d.GetLightmapIndexInt(), c.stored == 255 ? -1 : c.stored);
        EXPECT_EQ(log.Contains("Lightmap index must be less than 256"), c.reported);
    }
    TestDrawable d;
    EXPECT_EQ(d.GetLightmapIndexInt(), -1);
    EXPECT_EQ(d.GetLightmapTilingOffset().x, 1.0f);
    EXPECT_EQ(d.GetLightmapTilingOffset().z, 0.0f);
    EXPECT_TRUE(d.GetCastShadows());
    EXPECT_TRUE(d.GetReceiveShadows());
}

} // namespace
