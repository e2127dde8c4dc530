#include "camera/CameraUtility.h"

#include "camera/RenderManager.h"
#include "gfx/GfxDevice.h"
#include "gfx/RenderTexture.h"
#include "platform/wii/ScreenManager.h"

#include <algorithm>

void FlipScreenRectIfNeeded(const GfxDevice& device, int rect[4]) {
    if (RenderTexture::GetActive())
        return;
    if (device.UsesFlippedScreenRects() && !device.GetInvertProjectionMatrix())
        return;
    const RenderManager* manager = GetRenderManagerPtr();
    const int windowHeight =
        manager ? int(manager->GetWindowRect().height) : GetScreenManager().GetHeight();
    const int a = windowHeight - rect[1];
    const int b = windowHeight - (rect[1] + rect[3]);
    rect[1] = std::min(a, b);
    rect[3] = std::max(a, b) - std::min(a, b);
}
