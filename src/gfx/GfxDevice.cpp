#include "gfx/GfxDevice.h"

#include "player/StartupSeams.h"

namespace {
GfxDevice* s_device = nullptr;
}

bool GfxDevice::BeginFrame() { return true; }
void GfxDevice::EndFrame() {}
void GfxDevice::InvalidateState() {}
void GfxDevice::PresentFrame() { startup_seams::PresentVI(true); }

bool InitializeGfxDevice() {
    if (!s_device)
        s_device = new GfxDevice();
    return s_device != nullptr;
}

bool IsGfxDevice() { return s_device != nullptr; }
GfxDevice& GetGfxDevice() { return *s_device; }
