#pragma once
// Screen-space GUI items placed in normalized viewport coordinates by their transform. Every
// enabled element on an active object is registered with the GUI layer, which draws them for
// each camera that carries one and answers which element lies under a screen point.
#include "core/Behaviour.h"
#include "core/math/Rect.h"
#include "core/math/Vector2.h"

#include <string>

class Camera;
class Shader;

class GUIElement : public Behaviour {
    REGISTER_DERIVED_ABSTRACT_CLASS(GUIElement, Behaviour, 133)
    DECLARE_OBJECT_SERIALIZE()
public:
    // A destroyed element leaves the registry at the next draw.
    ~GUIElement() override;

    // Enter and leave the GUI layer's registry; the change shows at the next GUI-layer draw.
    void AddToManager() override;
    void RemoveFromManager() override;

    // Draws the element for the camera that is rendering.
    virtual void RenderGUIElement(Shader* replacementShader, const std::string& replacementTag) = 0;
    // The element's rectangle in pixels, y up, relative to the camera's pixel rect (the whole
    // window for no camera).
    virtual Rectf GetScreenRect(Camera* camera) = 0;

    // Whether the screen rectangle for that camera holds the point (half-open).
    bool HitTest(const Vector2f& screenPosition, Camera* camera);
};
