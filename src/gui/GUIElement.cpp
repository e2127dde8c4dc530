/*
 * Queues GUI elements into and out of the layer's registry and tests a screen point against an
 * element's own rectangle.
 */
#include "gui/GUIElement.h"

#include "gui/GUILayer.h"
#include "serialize/TransferVisitors.h"

IMPLEMENT_CLASS(GUIElement)

template <class TransferFunction> void GUIElement::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
}
IMPLEMENT_OBJECT_SERIALIZE(GUIElement)

GUIElement::~GUIElement() {
    // Until PostRender applies this removal the set still holds the entry, and the layer's loops
    // skip it once it resolves to null.
    if (IsRunning())
        GUILayer::ms_GUIElements.remove_delayed(PPtr<GUIElement>(this));
}

void GUIElement::AddToManager() { GUILayer::ms_GUIElements.add_delayed(PPtr<GUIElement>(this)); }

void GUIElement::RemoveFromManager() { GUILayer::ms_GUIElements.remove_delayed(PPtr<GUIElement>(this)); }

bool GUIElement::HitTest(const Vector2f& screenPosition, Camera* camera) {
    return GetScreenRect(camera).Contains(screenPosition.x, screenPosition.y);
}
