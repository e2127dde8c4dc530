/*
 * Draws the registered GUI elements for the camera on the same game object and finds the one under
 * a screen point. PostRender applies the queued registry changes, sorts the live elements by local
 * z and draws those in the culling mask. HitTest walks the same registry without applying changes,
 * so it answers for the set as last drawn. Both filter by layer through InMask.
 */
#include "gui/GUILayer.h"

#include "camera/Camera.h"
#include "camera/RenderManager.h"
#include "core/Transform.h"
#include "gui/GUIElement.h"
#include "serialize/TransferVisitors.h"

#include <algorithm>
#include <cmath>
#include <limits>

IMPLEMENT_CLASS(GUILayer)

template <class TransferFunction> void GUILayer::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
}
IMPLEMENT_OBJECT_SERIALIZE(GUILayer)

delayed_set<PPtr<GUIElement>> GUILayer::ms_GUIElements;

namespace {
float LocalZ(const GUIElement& element) {
    const Transform* transform = element.QueryComponent<Transform>();
    return transform ? transform->GetLocalPosition().z : 0.0f;
}

bool InMask(const GUIElement& element, UInt32 mask) {
    // The range test comes before the shift, since shifting a 32-bit value by 32 or more is
    // undefined.
    const Kelvo::GameObject* go = element.GetGameObjectPtr();
    return go && go->GetLayer() < 32 && (mask & (1u << go->GetLayer())) != 0;
}
} // namespace

bool GUILayer::SortGUIByDepth(GUIElement* a, GUIElement* b) {
    const float za = LocalZ(*a), zb = LocalZ(*b);
    // NaN compares false with everything, so without a rank of its own it would break the strict
    // weak ordering std::sort needs; two NaNs fall through to the instance ID.
    const bool nanA = std::isnan(za), nanB = std::isnan(zb);
    if (nanA != nanB)
        return nanA;
    if (!nanA && za != zb)
        return za < zb;
    return a->GetInstanceID() > b->GetInstanceID();
}

void GUILayer::PostRender(Shader* replacementShader, const std::string& replacementTag) {
    Camera* camera = QueryComponent<Camera>();
    if (!camera)
        return;
    const UInt32 mask = camera->GetCullingMask();
    ms_GUIElements.apply_delayed();
    std::vector<GUIElement*> elements;
    elements.reserve(ms_GUIElements.get().size());
    for (const PPtr<GUIElement>& entry : ms_GUIElements.get())
        if (GUIElement* element = entry)
            elements.push_back(element);
    std::sort(elements.begin(), elements.end(), SortGUIByDepth);
    for (GUIElement* element : elements)
        if (InMask(*element, mask))
            element->RenderGUIElement(replacementShader, replacementTag);
}

GUIElement* GUILayer::HitTest(const Vector2f& screenPosition) {
    Camera* camera = QueryComponent<Camera>();
    if (!camera)
        return nullptr;
    const Vector3f v = camera->ScreenToViewportPoint(Vector3f(screenPosition.x, screenPosition.y, camera->GetNear()));
    if (!Rectf(0, 0, 1, 1).Contains(v.x, v.y))
        return nullptr;
    const RenderManager* manager = GetRenderManagerPtr();
    const Rectf window = manager ? manager->GetWindowRect() : Rectf();
    const Vector2f pixel(v.x * window.width, v.y * window.height);
    // PostRender uses the culling mask unchanged, so layer 2 is still drawn although its bit is
    // cleared here.
    const UInt32 mask = camera->GetCullingMask() & ~(1u << 2);
    GUIElement* best = nullptr;
    float bestZ = -std::numeric_limits<float>::infinity();
    for (const PPtr<GUIElement>& entry : ms_GUIElements.get()) {
        GUIElement* element = entry;
        if (!element || !InMask(*element, mask) || !element->HitTest(pixel, camera))
            continue;
        const float z = LocalZ(*element);
        // The strict test keeps the first entry met among equal depths: with z 1, 3, 3 the second
        // element wins.
        if (z > bestZ) {
            bestZ = z;
            best = element;
        }
    }
    return best;
}
