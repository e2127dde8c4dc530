/*
 * Brings video and the graphics device to a known start before each test and reads back what the
 * sdk recorded of the device's work. SetUp resets the sdk's GX and VI state first, creates the
 * device next and empties the call log last, so a test finds only its own calls there. CallsOf and
 * LastCallOf filter the copy that Calls takes of that log. The virtual screen size is global and
 * SetUpScreenDrawing overwrites it, so SetUp saves it and TearDown puts it back.
 */
#include "GfxDeviceFixture.h"

#include "platform/wii/WiiDeviceContext.h"
#include "platform/wii/WiiMemory.h"

#include <sdk/sdkctl_vi.h>

#include <cstring>

namespace gfxtest {

void GfxDeviceTest::SetUp() {
    wii::InitMemoryHeaps();
    sdkctl_gx_reset();
    sdkctl_vi_reset();
    sdkctl_gx_set_pixels(0);
    InitializeVI();
    m_SavedScreenWidth = wii::vscr_width;
    m_SavedScreenHeight = wii::vscr_height;
    // A failure here leaves SetUp early and skips the test body, but TearDown still runs.
    ASSERT_TRUE(InitializeGfxDevice());
    Device().SetAppBlendModes(kBlendOne, kBlendZero);
    Device().SetAppDepthWriteMode(true);
    ClearCalls();
}

void GfxDeviceTest::TearDown() {
    DestroyWiiGfxDevice(s_device);
    s_device = nullptr;
    wii::vscr_width = m_SavedScreenWidth;
    wii::vscr_height = m_SavedScreenHeight;
    sdkctl_gx_set_pixels(1);
}

std::vector<std::string> GfxDeviceTest::Calls() {
    int n = 0;
    const sdk_gx_call* calls = sdkctl_gx_calls(&n);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        out.push_back(calls[i].text);
    return out;
}

std::vector<std::string> GfxDeviceTest::CallsOf(const std::string& function) {
    std::vector<std::string> out;
    // Including the bracket in the comparison keeps a name from matching a longer one, such as
    // GXSetTevColor against GXSetTevColorIn.
    for (const std::string& call : Calls())
        if (call.compare(0, function.size() + 1, function + "(") == 0)
            out.push_back(call);
    return out;
}

std::string GfxDeviceTest::LastCallOf(const std::string& function) {
    std::vector<std::string> calls = CallsOf(function);
    return calls.empty() ? std::string() : calls.back();
}

std::vector<sdk_gx_draw> GfxDeviceTest::Draws() {
    int n = 0;
    const sdk_gx_draw* draws = sdkctl_gx_draws(sdkctl_vi_frame_count(), &n);
    return std::vector<sdk_gx_draw>(draws, draws + n);
}

void GfxDeviceTest::SetUpScreenDrawing(const float clearColor[4]) {
    sdkctl_gx_set_pixels(1);
    wii::vscr_width = 640;
    wii::vscr_height = 456;
    Matrix4x4f ortho;
    // Bottom is 456 and top is 0, so y runs downwards and one unit is one pixel.
    ortho.SetOrtho(0.0f, 640.0f, 456.0f, 0.0f, -1.0f, 1.0f);
    Device().SetProjectionMatrix(ortho.GetPtr(), true);
    Device().SetIdentityMatrix();
    Device().SetViewport(0, 0, 640, 456);
    Device().SetScissor(false);
    Device().SetDepthParams(kDepthWriteOff, kFuncDisabled);
    Device().SetCulling(kCullOff);
    Device().SetBlending(kBlendOne, kBlendZero);
    Device().SetColorWriteMask(15);
    Device().SetLighting(false, false);
    Device().SetColorMaterial(kColorMatDisabled);
    Device().Clear(true, true, clearColor, 1.0f);
}

void GfxDeviceTest::EfbPixel(int x, int y, int rgba[4]) {
    const u8* p = sdkctl_gx_efb() + (size_t(y) * SDK_GX_EFB_WIDTH + x) * 4;
    for (int i = 0; i < 4; ++i)
        rgba[i] = p[i];
}

} // namespace gfxtest
