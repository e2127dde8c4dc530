/*
 * Follows a renderer through its life in the scene: activation puts it in the update list,
 * UpdateAllRenderers gives it a scene node, and culling makes slots from nodes and sends
 * visibility notices. Most tests build a game object with the helpers below, change its transform
 * or enabled state, and check the list, the node and the notice journal after each step. The order
 * of calls matters, because a listed renderer has no node until the next update and no notice
 * until the next cull. Further tests cover slot filling, the material list and the stored form.
 */
#include "RendererTestSupport.h"

#include "support/LogCapture.h"
#include "support/StoredObject.h"

#include "core/ManagerContext.h"

#include "camera/ImageFilters.h"
#include "core/math/Quaternion.h"
#include "core/ObjectSerialize.h"
#include "serialize/TransferFlags.h"
#include "serialize/TransferUtility.h"

#include <gtest/gtest.h>

#include <cmath>

using Kelvo::GameObject;

namespace {

// The object is returned before any update has run, so an active renderer is listed but not yet in
// the scene.
OwnedObject NewRenderer(const char* name = "Box", bool active = true) {
    GameObject& go = CreateGameObject(name, "Transform", "BoxRenderer", "NoticeReceiver", nullptr);
    if (active)
        go.Activate();
    else
        go.Deactivate();
    // OwnedObject has no copy or move, so it must be returned as a temporary built directly in the
    // caller's variable. Naming it first would not compile.
    return OwnedObject(&go);
}
BoxRenderer& RendererOf(OwnedObject& o) { return *o->QueryComponent<BoxRenderer>(); }
Transform& TransformOf(OwnedObject& o) { return *o->QueryComponent<Transform>(); }

// A renderer at the position, in the scene.
OwnedObject NewRendererInScene(const Vector3f& position) {
    GameObject& go = CreateGameObject("Box", "Transform", "BoxRenderer", "NoticeReceiver", nullptr);
    go.Activate();
    // The position is set before the update, so the node is created with bounds at the right
    // place.
    go.GetComponent<Transform>().SetPosition(position);
    Renderer::UpdateAllRenderers();
    return OwnedObject(&go);
}

// Walks the global list itself, as a cross-check on what the renderer says through IsInUpdateList.
bool InUpdateList(Renderer& r) {
    for (Renderer::RendererListNode& node : gRenderersToUpdate)
        if (node.GetData() == &r)
            return true;
    return false;
}

void ExpectBox(const AABB& box, const Vector3f& center, const Vector3f& extent) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(box.m_Center[i], center[i], 1e-4f) << i;
        EXPECT_NEAR(box.m_Extent[i], extent[i], 1e-4f) << i;
    }
}

// The fixture base is built anew for each test, so the tests start with an empty scene and an
// empty journal.
class RendererTest : public ::testing::Test, public RendererFixture {};

TEST_F(RendererTest, EntersTheSceneAtTheUpdateAfterActivation) {
    OwnedObject o = NewRenderer("Box", false);
    BoxRenderer& r = RendererOf(o);
    TransformOf(o).SetPosition(Vector3f(0, 0, -10));
    EXPECT_FALSE(r.IsInUpdateList());
    // An inactive renderer is not listed, so the update passes it by.
    Renderer::UpdateAllRenderers();
    EXPECT_EQ(r.GetSceneNode(), nullptr);
    EXPECT_TRUE(scene->GetNodes().empty());

    o->Activate();
    EXPECT_TRUE(r.IsInUpdateList());
    EXPECT_TRUE(InUpdateList(r));
    // Activation alone creates no node; that is left to the update.
    EXPECT_EQ(r.GetSceneNode(), nullptr);
    Renderer::UpdateAllRenderers();
    ASSERT_NE(r.GetSceneNode(), nullptr);
    ASSERT_EQ(scene->GetNodes().size(), 1u);
    ExpectBox(r.GetSceneNode()->m_AABB, Vector3f(0, 0, -10), Vector3f(0.5f, 0.5f, 0.5f));
    // It stays listed, and another update leaves the one node.
    EXPECT_TRUE(r.IsInUpdateList());
    Renderer::UpdateAllRenderers();
    EXPECT_EQ(scene->GetNodes().size(), 1u);
}

TEST_F(RendererTest, WithoutALevelSceneRenderersWaitInTheList) {
    OwnedObject o = NewRenderer();
    BoxRenderer& r = RendererOf(o);
    // Clears just the manager slot. The fixture still owns the scene, so the same one can be put
    // back below.
    SetManagerPtrInContext(ManagerContext::kScene, nullptr);
    Renderer::UpdateAllRenderers();
    EXPECT_EQ(r.GetSceneNode(), nullptr);
    // Staying listed is what lets the next update with a scene pick the renderer up without
    // another activation.
    EXPECT_TRUE(r.IsInUpdateList());
    SetManagerPtrInContext(ManagerContext::kScene, scene.get());
    Renderer::UpdateAllRenderers();
    EXPECT_NE(r.GetSceneNode(), nullptr);
}

TEST_F(RendererTest, DisablingASeenRendererRemovesItAtOnceAndReEnablingTakesTheNewPlace) {
    OwnedObject o = NewRendererInScene(Vector3f(0, 0, -10));
    BoxRenderer& r = RendererOf(o);
    Kelvo::Culler culler;
    ASSERT_EQ(Cull(culler).size(), 1u);
    EXPECT_EQ(g_NoticeJournal, std::vector<std::string>{"r:visible"});

    r.SetEnabled(false);
    // Disabling does not wait for an update: the node, the list entry and the visible state all go
    // within the call.
    EXPECT_EQ(r.GetSceneNode(), nullptr);
    EXPECT_TRUE(scene->GetNodes().empty());
    EXPECT_FALSE(r.IsInUpdateList());
    EXPECT_EQ(g_NoticeJournal, (std::vector<std::string>{"r:visible", "r:invisible"}));

    // Moved while disabled: the fresh node has the new bounds.
    TransformOf(o).SetPosition(Vector3f(3, 0, -20));
    // With no node to refresh, the move is remembered as dirty bounds until the renderer enters
    // the scene again.
    EXPECT_TRUE(r.GetBoundsDirty());
    Renderer::UpdateAllRenderers();
    EXPECT_EQ(r.GetSceneNode(), nullptr);
    r.SetEnabled(true);
    EXPECT_TRUE(r.IsInUpdateList());
    EXPECT_EQ(r.GetSceneNode(), nullptr);
    Renderer::UpdateAllRenderers();
    ASSERT_NE(r.GetSceneNode(), nullptr);
    ExpectBox(r.GetSceneNode()->m_AABB, Vector3f(3, 0, -20), Vector3f(0.5f, 0.5f, 0.5f));
    EXPECT_FALSE(r.GetBoundsDirty());
    // The orphaned slot goes quietly; the fresh node is seen anew.
    EXPECT_EQ(Cull(culler).size(), 1u);
    // One new visible notice is added. A second invisible one would mean the culler had reported
    // the old slot again.
    EXPECT_EQ(g_NoticeJournal, (std::vector<std::string>{"r:visible", "r:invisible", "r:visible"}));
}

TEST_F(RendererTest, AMoveInTheSceneRefreshesTheNodeAndMarksTheSlot) {
    OwnedObject o = NewRendererInScene(Vector3f(0, 0, -10));
    BoxRenderer& r = RendererOf(o);
    Kelvo::Culler culler;
    std::vector<SceneSlot*> seen = Cull(culler);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]->m_DirtyFlags & (SceneSlot::kTransformDirty | SceneSlot::kBoundsDirty), 0);

    // No update or cull follows this move. The node's box changes within the call, and the slot
    // from the last cull is flagged through the pointer still held in seen.
    TransformOf(o).SetPosition(Vector3f(1, 2, -30));
    ExpectBox(r.GetSceneNode()->m_AABB, Vector3f(1, 2, -30), Vector3f(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(seen[0]->m_DirtyFlags & (SceneSlot::kTransformDirty | SceneSlot::kBoundsDirty),
              SceneSlot::kTransformDirty | SceneSlot::kBoundsDirty);
    EXPECT_FALSE(r.GetBoundsDirty());
    // The next cull refills the slot.
    seen = Cull(culler);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]->m_DirtyFlags & (SceneSlot::kTransformDirty | SceneSlot::kBoundsDirty), 0);
    // Row 2, column 3 holds the z translation, so the refilled slot has the new matrix and not
    // just cleared flags.
    EXPECT_FLOAT_EQ(seen[0]->m_WorldMatrix.Get(2, 3), -30.0f);
}

TEST_F(RendererTest, RenderersMayLeaveTheListDuringTheWalk) {
    OwnedObject a = NewRenderer("A"), b = NewRenderer("B"), c = NewRenderer("C");
    BoxRenderer &ra = RendererOf(a), &rb = RendererOf(b), &rc = RendererOf(c);
    // Every one leaves the list from its own update, and the first one reached takes another
    // one out as well.
    BoxRenderer* all[] = {&ra, &rb, &rc};
    bool first = true;
    for (BoxRenderer* r : all) {
        // The hook runs inside UpdateRenderer, while UpdateAllRenderers is still walking the list.
        // Whichever renderer comes first unlinks the other two and then itself, so the walk must
        // cope with losing both its current and its next entry.
        r->onUpdate = [r, &all, &first] {
            if (first) {
                first = false;
                for (BoxRenderer* other : all)
                    if (other != r)
                        other->UpdateManagerState(false);
            }
            r->UpdateManagerState(false);
        };
    }
    Renderer::UpdateAllRenderers();
    // The sum is checked because the test does not depend on which renderer is reached first. A
    // total above 1 would mean that an already removed one was visited.
    EXPECT_EQ(ra.updates + rb.updates + rc.updates, 1);
    EXPECT_TRUE(gRenderersToUpdate.empty());

    // Leaving only oneself: everyone is visited once.
    for (BoxRenderer* r : all) {
        r->updates = 0;
        r->onUpdate = [r] { r->UpdateManagerState(false); };
        // The first walk emptied the list, so the renderers are put back by hand.
        r->UpdateManagerState(true);
    }
    // Each removes itself while it is the current entry, and the walk must still find the one
    // after it.
    Renderer::UpdateAllRenderers();
    EXPECT_EQ(ra.updates, 1);
    EXPECT_EQ(rb.updates, 1);
    EXPECT_EQ(rc.updates, 1);
}

TEST_F(RendererTest, ANoticeScriptThatDisablesItsRendererGetsOneNoticePerChange) {
    OwnedObject o = NewRenderer();
    BoxRenderer& r = RendererOf(o);
    NoticeReceiver& receiver = *o->QueryComponent<NoticeReceiver>();
    TransformOf(o).SetPosition(Vector3f(0, 0, -10));
    // Disabling sends the invisible notice, whose hook disables again. That second call changes
    // nothing, so it must not send another notice or recurse.
    receiver.onInvisible = [&r] { r.SetEnabled(false); };
    receiver.onVisible = [&r] { r.SetEnabled(false); };
    Kelvo::Culler culler;

    // Disabled from "OnBecameVisible": taken out with one invisible notice after it.
    Renderer::UpdateAllRenderers();
    // The visible notice goes out during the cull, so the node is removed while the culler is
    // still at work on it.
    Cull(culler);
    EXPECT_EQ(r.GetSceneNode(), nullptr);
    EXPECT_EQ(g_NoticeJournal, (std::vector<std::string>{"r:visible", "r:invisible"}));

    // Disabled from "OnBecameInvisible" as the camera stops seeing it.
    g_NoticeJournal.clear();
    // Without this the renderer would be disabled as soon as it was seen, and the case of a camera
    // losing it would not arise.
    receiver.onVisible = nullptr;
    r.SetEnabled(true);
    Renderer::UpdateAllRenderers();
    Cull(culler);
    // The camera looks down -z, so z = 10 is behind it and the next cull drops the renderer.
    TransformOf(o).SetPosition(Vector3f(0, 0, 10));
    Cull(culler);
    EXPECT_EQ(g_NoticeJournal, (std::vector<std::string>{"r:visible", "r:invisible"}));
    EXPECT_EQ(r.GetSceneNode(), nullptr);
    EXPECT_FALSE(r.GetEnabled());

    // Disabled from "OnBecameInvisible" as it is deactivated while seen.
    g_NoticeJournal.clear();
    TransformOf(o).SetPosition(Vector3f(0, 0, -10));
    r.SetEnabled(true);
    Renderer::UpdateAllRenderers();
    Cull(culler);
    // Deactivation sends the invisible notice and the hook disables the renderer in the middle of
    // it. Both paths take it out of the scene, yet one notice is expected.
    o->Deactivate();
    EXPECT_EQ(g_NoticeJournal, (std::vector<std::string>{"r:visible", "r:invisible"}));
    EXPECT_EQ(r.GetSceneNode(), nullptr);
    EXPECT_TRUE(Cull(culler).empty());
}

TEST_F(RendererTest, SceneInfoIsRigidWithTheScaleInTheBounds) {
    // Type 8 is expected where an odd number of axes is negative. Two negative axes amount to a
    // rotation, so (-1, -1, 1) gives 0 like the positive scales.
    const struct {
        Vector3f scale;
        int transformType;
    } cases[] = {
        {Vector3f(1, 1, 1), 0},   {Vector3f(2, 2, 2), 0},   {Vector3f(1, 2, 3), 0},
        {Vector3f(-1, 1, 1), 8},  {Vector3f(-1, -1, 1), 0},
    };
    OwnedObject o = NewRenderer();
    BoxRenderer& r = RendererOf(o);
    // The box is off centre so that the scale shows in the centre as well as in the extent.
    r.box = AABB(Vector3f(1, 0, 0), Vector3f(1, 1, 1));
    Transform& t = TransformOf(o);
    const Quaternionf turn = EulerToQuaternion(Vector3f(0, 0.5f, 0));
    t.SetPosition(Vector3f(4, 5, 6));
    t.SetRotation(turn);
    Renderer::UpdateAllRenderers();
    for (const auto& c : cases) {
        t.SetLocalScale(c.scale);
        // A new slot for each case keeps values from the previous scale out of the checks.
        SceneSlot slot(r.GetSceneNode());
        r.FillSceneInfo(r.GetSceneNode(), &slot, BaseRenderer::kFillMatrix | BaseRenderer::kFillBounds);
        Matrix4x4f rigid;
        // The expected matrix has rotation and translation but no scale; the scale must appear in
        // the local bounds instead.
        rigid.SetTR(Vector3f(4, 5, 6), turn);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(slot.m_WorldMatrix.m_Data[i], rigid.m_Data[i], 1e-5f) << i;
        EXPECT_EQ(slot.m_TransformType, c.transformType) << c.scale.x << c.scale.y;
        const Vector3f s = c.scale;
        // For scale (-1, 1, 1) the centre moves to x = -1 while the extent stays 1, since a half
        // size cannot be negative.
        ExpectBox(slot.m_Bounds, Vector3f(s.x, 0, 0),
                  Vector3f(std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)));
        EXPECT_EQ(slot.m_WillRenderObject, 0);
    }
}

TEST_F(RendererTest, MaterialListCountsAndMarks) {
    // This renderer has no game object, so it is destroyed by hand below.
    BoxRenderer& r = *static_cast<BoxRenderer*>(Object::Produce(BoxRenderer::GetClassIDStatic()));
    EXPECT_EQ(r.GetMaterialCount(), 1);
    // A new renderer has one entry, and that entry is empty.
    EXPECT_EQ(r.GetMaterial(0).GetInstanceID(), 0);
    r.SetMaterialCount(1);
    Renderer::MaterialArray three(3);
    r.SetMaterialArray(three);
    EXPECT_EQ(r.GetMaterialCount(), 3);
    // Script indices out of range give nothing and change nothing.
    PPtr<Kelvo::Material> any;
    // Just the ID is stored and compared, so no material with this ID has to exist.
    any.SetInstanceID(12345);
    // With three entries, 3 is the first index past the end.
    r.SetMaterial(any, 3);
    r.SetMaterial(any, -1);
    EXPECT_EQ(r.GetMaterial(3).GetInstanceID(), 0);
    EXPECT_EQ(r.GetMaterial(-1).GetInstanceID(), 0);
    r.SetMaterial(any, 2);
    EXPECT_EQ(r.GetMaterial(2).GetInstanceID(), 12345);
    r.SetMaterialCount(0);
    EXPECT_EQ(r.GetMaterialCount(), 0);
    DestroyObject(&r);

    // With no material the notices still go out.
    OwnedObject o = NewRenderer();
    BoxRenderer& drawn = RendererOf(o);
    drawn.SetMaterialCount(0);
    TransformOf(o).SetPosition(Vector3f(0, 0, -10));
    Renderer::UpdateAllRenderers();
    Kelvo::Culler culler;
    Cull(culler);
    drawn.SetEnabled(false);
    EXPECT_EQ(g_NoticeJournal, (std::vector<std::string>{"r:visible", "r:invisible"}));
}

TEST_F(RendererTest, StoredFormRoundTripAndTheHierarchyFlag) {
    OwnedObject o = NewRenderer();
    BoxRenderer& r = RendererOf(o);
    PPtr<Kelvo::Material> m;
    m.SetInstanceID(4242);
    Renderer::MaterialArray two(2);
    // Entry 0 stays empty, so the round trip must keep the position of the set one.
    two[1] = m;
    r.SetMaterialArray(two);
    r.SetCastShadows(false);
    r.SetLightmapIndexInt(3);
    r.SetLightmapTilingOffset(Vector4f(2, 3, 4, 5));
    testsupport::StoredObject stored = testsupport::StoreObject(r);

    // The type tree names the fields as files carry them.
    std::vector<std::string> names;
    const TypeTree* offset = nullptr;
    // The children are collected in tree order, so the comparison below fixes the order of the
    // fields as well as their names.
    for (const TypeTree& child : stored.tree.m_Children) {
        names.push_back(child.m_Name);
        if (child.m_Name == "m_LightmapTilingOffset")
            offset = &child;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"m_GameObject", "m_Enabled", "m_CastShadows",
                                               "m_ReceiveShadows", "m_LightmapIndex", "m_Materials",
                                               "m_LightmapTilingOffset"}));
    ASSERT_NE(offset, nullptr);
    // The type name stored for this field is Vector3f although it has four float children, as the
    // axes below confirm.
    EXPECT_EQ(offset->m_Type, "Vector3f");
    std::vector<std::string> axes;
    for (const TypeTree& child : offset->m_Children)
        axes.push_back(child.m_Name + ":" + child.m_Type);
    EXPECT_EQ(axes, (std::vector<std::string>{"x:float", "y:float", "z:float", "w:float"}));

    OwnedObject copy = NewRenderer("Copy", false);
    BoxRenderer& c = RendererOf(copy);
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, c));
    EXPECT_FALSE(c.GetCastShadows());
    EXPECT_TRUE(c.GetReceiveShadows());
    EXPECT_EQ(c.GetLightmapIndexInt(), 3);
    EXPECT_EQ(c.GetLightmapTilingOffset().w, 5.0f);
    ASSERT_EQ(c.GetMaterialCount(), 2);
    EXPECT_EQ(c.GetMaterial(1).GetInstanceID(), 4242);

    // Written without the hierarchy links: the list is not in the file and stays as it is.
    testsupport::StoredObject bare;
    // The tree describes the layout of the bytes, so both must be made with the same flag.
    GenerateTypeTree(r, &bare.tree, kSkipHierarchyLinks);
    WriteObjectToVector(r, &bare.bytes, kSkipHierarchyLinks);
    // Three entries differ from the two in the earlier file, so a count of 3 after reading shows
    // that the list was left alone.
    c.SetMaterialArray(Renderer::MaterialArray(3));
    ASSERT_TRUE(testsupport::ReadStoredTolerant(bare, c));
    EXPECT_EQ(c.GetMaterialCount(), 3);
    EXPECT_EQ(c.GetLightmapIndexInt(), 3);
}

} // namespace
