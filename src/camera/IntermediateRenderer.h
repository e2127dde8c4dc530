#pragma once
// A one-frame drawable of the script draw calls. It carries its own node and slot, never enters
// the scene's node list, and cameras see it without counting on its slot. Only what the scene
// and the cullers touch is here; the drawing, the pool and the list clearing come with camera
// rendering.
#include "camera/BaseRenderer.h"

class IntermediateRenderer : public BaseRenderer {
public:
    IntermediateRenderer() : m_Node(AABB(Vector3f::zero, Vector3f::zero), this), m_OwnSlot(&m_Node) {
        m_Node.m_Slot = &m_OwnSlot;
        m_SceneNode = &m_Node;
    }
    int GetRendererType() const override { return 1; }
    SceneNode& GetNode() { return m_Node; }
    SceneSlot& GetOwnSlot() { return m_OwnSlot; }

protected:
    SceneNode m_Node;
    SceneSlot m_OwnSlot;
};
