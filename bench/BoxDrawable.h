/*
 * Answers a scene's questions about bounds, matrices and materials from one stored box, with no
 * mesh or transform behind it. Local space is the box moved to the origin, so a translation by its
 * centre leads to the world and its negative leads back.
 */
#pragma once
// The benchmarks' least drawable: a fixed world box on layer 0 whose drawing does nothing.
#include "camera/BaseRenderer.h"
#include "core/math/AABB.h"

class BoxDrawable : public BaseRenderer {
public:
    explicit BoxDrawable(const AABB& box) : m_Box(box) {}
    void Render(int) override {}
    void GetRenderData(Matrix4x4f& a, Matrix4x4f& b) override {
        a.SetTranslate(m_Box.m_Center);
        b.SetTranslate(-m_Box.m_Center);
    }
    void GetObjectToWorldMatrix(Matrix4x4f& out) const override { out.SetTranslate(m_Box.m_Center); }
    void GetWorldAABB(AABB& out) override { out = m_Box; }
    void GetLocalAABB(AABB& out) override { out = AABB(Vector3f::zero, m_Box.m_Extent); }
    void FillSceneInfo(SceneNode* node, SceneSlot* slot, int flags) override {
        m_SceneNode = node;
        if (flags & kFillMatrix)
            GetObjectToWorldMatrix(slot->m_WorldMatrix);
        if (flags & kFillBounds)
            GetLocalAABB(slot->m_Bounds);
    }
    UInt32 GetLayerMask() const override { return 1; }
    int GetRendererType() const override { return 0; }
    int GetMaterialCount() const override { return 0; }
    PPtr<Kelvo::Material> GetMaterial(int) override { return PPtr<Kelvo::Material>(); }

    // Changing it while the drawable is in a scene calls for BoundingVolumeChanged on its node, as
    // the culler benchmark's churn does.
    AABB m_Box;
};
