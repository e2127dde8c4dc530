#pragma once
// The camera layer (class 92) that draws the GUI elements. The camera calls it by class after
// its scene, its post-render hooks and its image filters; it draws every registered element
// on a layer the camera sees, from the lowest local z up, so the greatest z ends on top, and
// at equal z the lower instance ID. Hit tests agree with that order.
#include "camera/RenderLayer.h"
#include "core/Behaviour.h"
#include "core/PPtr.h"
#include "core/math/Vector2.h"

#include <string>
#include <vector>

class GUIElement;

class GUILayer : public RenderLayer {
    REGISTER_DERIVED_CLASS(GUILayer, RenderLayer, 92)
    DECLARE_OBJECT_SERIALIZE()
public:
    // Never listed with the camera: the camera finds the layer itself.
    void AddToManager() override {}
    void RemoveFromManager() override {}
    void PreRender(Shader*, const std::string&) override {}
    // Applies the registry's pending changes and draws the elements for the camera on this
    // game object.
    void PostRender(Shader* replacementShader, const std::string& replacementTag) override;

    // The top element under the screen pixel, as of the last draw; null outside the camera's
    // viewport, without a camera, or where nothing is hit. Layer 2 is never hit.
    GUIElement* HitTest(const Vector2f& screenPosition);

    // Draw order: local z ascending; a NaN z lowest; equal z by instance ID descending.
    static bool SortGUIByDepth(GUIElement* a, GUIElement* b);

    // Every enabled element on an active object, once applied.
    static delayed_set<PPtr<GUIElement>> ms_GUIElements;
};
