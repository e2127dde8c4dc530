#pragma once
// Video brought up and a fresh graphics device made as s_device for each test, with the call
// log emptied after creation; the device's process-wide tables are put back to their start.
// Pixel work is off unless a test turns it on.
#include "gfx/DeviceStateWii.h"
#include "gfx/GfxDevice.h"

#include <sdk/gx.h>
#include <sdk/sdkctl.h>
#include <sdk/sdkctl_gx.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gfxtest {

class GfxDeviceTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    GfxDevice& Device() { return *s_device; }
    DeviceStateWii& State() { return s_device->GetDeviceState(); }
    static const sdk_gx_state& Gx() { return *sdkctl_gx_current_state(); }

    // The logged calls since the last ClearCalls, whole texts.
    static std::vector<std::string> Calls();
    // Those of one function ("GXSetZMode").
    static std::vector<std::string> CallsOf(const std::string& function);
    static std::string LastCallOf(const std::string& function);
    static void ClearCalls() { sdkctl_gx_clear_calls(); }
    // The draws of the frame being built.
    static std::vector<sdk_gx_draw> Draws();
    // RGBA of an EFB pixel.
    static void EfbPixel(int x, int y, int rgba[4]);
    // Pixel work on; drawing in screen pixels over the 640 x 456 virtual screen, without depth,
    // culling, blending or lighting, the frame cleared to the colour.
    void SetUpScreenDrawing(const float clearColor[4]);

    int m_SavedScreenWidth = 0;
    int m_SavedScreenHeight = 0;
};

} // namespace gfxtest
