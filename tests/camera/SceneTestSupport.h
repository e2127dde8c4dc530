#pragma once
// Drawables for the scene and culling tests: a BaseRenderer with a fixed world box, a layer
// mask and material slots that counts its notices and can run a hook from each.
#include "camera/BaseRenderer.h"
#include "camera/IntermediateRenderer.h"
#include "camera/Scene.h"
#include "core/ManagerContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace scenetest {

class TestDrawable : public BaseRenderer {
public:
    explicit TestDrawable(const AABB& box = AABB(Vector3f::zero, Vector3f(0.5f, 0.5f, 0.5f)),
                          UInt32 layers = 1)
        : m_Box(box), m_Layers(layers) {}

    void Render(int) override {}
    void GetRenderData(Matrix4x4f& objectToWorld, Matrix4x4f& worldToObject) override {
        GetObjectToWorldMatrix(objectToWorld);
        worldToObject.SetTranslate(-m_Box.m_Center);
    }
    void GetObjectToWorldMatrix(Matrix4x4f& out) const override { out.SetTranslate(m_Box.m_Center); }
    void GetWorldAABB(AABB& out) override { out = m_Box; }
    void GetLocalAABB(AABB& out) override { out = AABB(Vector3f::zero, m_Box.m_Extent); }
    void FillSceneInfo(SceneNode* node, SceneSlot* slot, int flags) override {
        m_SceneNode = node;
        m_Fills.push_back(flags);
        if (flags & kFillMatrix)
            GetObjectToWorldMatrix(slot->m_WorldMatrix);
        if (flags & kFillBounds)
            GetLocalAABB(slot->m_Bounds);
    }
    void RendererBecameVisible() override {
        ++m_Visible;
        m_CurrentDuringNotice.push_back(renderqueue::GetCurrentRenderer());
        if (m_OnVisible)
            m_OnVisible();
    }
    void RendererBecameInvisible() override {
        ++m_Invisible;
        m_CurrentDuringNotice.push_back(renderqueue::GetCurrentRenderer());
        if (m_OnInvisible)
            m_OnInvisible();
    }
    UInt32 GetLayerMask() const override { return m_Layers; }
    int GetRendererType() const override { return 0; }
    int GetMaterialCount() const override { return int(m_Materials.size()); }
    PPtr<Kelvo::Material> GetMaterial(int index) override { return m_Materials[index]; }

    // Puts the drawable into the scene as the renderer component does.
    void Enter(Kelvo::Scene& scene) { m_SceneNode = scene.AddIntoSpatialIndex(this); }
    void Move(const Vector3f& center) { m_Box.m_Center = center; }

    AABB m_Box;
    UInt32 m_Layers;
    std::vector<PPtr<Kelvo::Material>> m_Materials;
    std::vector<int> m_Fills;
    std::vector<BaseRenderer*> m_CurrentDuringNotice;
    int m_Visible = 0;
    int m_Invisible = 0;
    std::function<void()> m_OnVisible;
    std::function<void()> m_OnInvisible;
};

// A one-frame renderer without a mesh: its bounds are the point at the box's centre. The list it
// is put in owns it.
inline IntermediateRenderer& NewIntermediate(const AABB& box, UInt32 layers = 1) {
    Matrix4x4f m;
    m.SetTranslate(box.m_Center);
    return *new IntermediateRenderer(m, nullptr, PPtr<Kelvo::Material>(), layers, true, true, 0);
}

// A fresh scene in manager slot 17 for each test.
class SceneFixture : public ::testing::Test {
protected:
    void SetUp() override {
        scene.reset(new Kelvo::Scene());
        SetManagerPtrInContext(ManagerContext::kScene, scene.get());
        slotsBefore = Kelvo::gDebugSceneSlotCount;
    }
    void TearDown() override {
        SetManagerPtrInContext(ManagerContext::kScene, nullptr);
        scene.reset();
        renderqueue::SetCurrentSlot(nullptr);
    }
    // Slots made during the test and not released.
    int LiveSlots() const { return Kelvo::gDebugSceneSlotCount - slotsBefore; }
    // Moves a drawable that is in the scene and tells the scene.
    void MoveTo(TestDrawable& d, const Vector3f& center) {
        d.Move(center);
        scene->BoundingVolumeChanged(d.GetSceneNode());
    }

    std::unique_ptr<Kelvo::Scene> scene;
    int slotsBefore = 0;
};

} // namespace scenetest
