/*
 * Brings the simulated console to a known state before each screen test and gives tests ways to
 * look at what was presented. The constructor resets the devices, starts input and video, then
 * stores the frame count in s_Base. The lookups add s_Base to the frame number they get, so tests
 * count from zero after the set-up.
 */
#include "ScreenFixture.h"

#include "platform/wii/HomeButtonMenu.h"
#include "platform/wii/WiiDeviceContext.h"
#include "platform/wii/WiiInput.h"
#include "platform/wii/WiiMemory.h"

#include <sdk/vi.h>

#include <cstring>

namespace screentest {

u32 ScreenTest::s_Base = 0;

ScreenTest::ScreenTest() {
    // The heaps come first, ahead of the start-up code that may allocate from them.
    wii::InitMemoryHeaps();
    sdkctl_sc_reset();
    sdkctl_hbm_reset();
    sdkctl_wpad_reset();
    sdkctl_gx_reset();
    sdkctl_vi_reset();
    InputInit();
    InitializeVI();
    s_Base = sdkctl_vi_frame_count();
    // Static, and some tests clear it, so it is set again here.
    wii::s_allowForcedResetShutdown = true;
}

ScreenTest::~ScreenTest() = default;

void ScreenTest::AddTpl(const std::string& path,
                        const std::vector<testsupport::TplImage>& images) {
    std::vector<u8> file = testsupport::WriteTpl(images);
    AddFile(path, std::string(file.begin(), file.end()));
}

void ScreenTest::Pixel(u32 frame, u32 x, u32 y, u8 rgba[4]) {
    // Cleared first, so a missing frame or a point outside it reads as zero, alpha included.
    std::memset(rgba, 0, 4);
    const sdk_vi_frame* f = sdkctl_vi_frame(frame + s_Base);
    if (!f || !f->rgba || x >= f->width || y >= f->height)
        return;
    std::memcpy(rgba, f->rgba + (static_cast<size_t>(y) * f->width + x) * 4, 4);
}

} // namespace screentest

namespace screentest {

const sdk_gx_draw* ScreenTest::TexturedDraw(u32 frame, const sdk_gx_state** state) {
    int n = 0;
    const sdk_gx_draw* d = sdkctl_gx_draws(frame + s_Base, &n);
    // Searches backwards for the last textured draw; the state pointer is written only on a match.
    for (int i = n - 1; i >= 0; --i) {
        const sdk_gx_state* st = sdkctl_gx_state(d[i].state_id);
        if (st && st->numTexGens > 0 && st->texmap[0].loaded) {
            if (state)
                *state = st;
            return &d[i];
        }
    }
    return nullptr;
}

std::vector<sdk_gx_draw> ScreenTest::DrawsOf(u32 frame, u8 vtxfmt) {
    std::vector<sdk_gx_draw> out;
    int n = 0;
    const sdk_gx_draw* d = sdkctl_gx_draws(frame + s_Base, &n);
    for (int i = 0; i < n; ++i)
        if (d[i].vtxfmt == vtxfmt)
            out.push_back(d[i]);
    return out;
}

bool ScreenTest::FramesArePictures() {
    // A white screen presented: does the frame show it?
    GXColor white = {255, 255, 255, 255};
    GXSetCopyClear(white, 0xFFFFFF);
    static void* s_Probe = wii::AllocMem1(640 * 456 * 2, -32);
    // The clear happens after the copy, so it takes the second copy to put white into the buffer.
    GXCopyDisp(s_Probe, GX_TRUE); // leaves the EFB white
    GXCopyDisp(s_Probe, GX_FALSE);
    VISetNextFrameBuffer(s_Probe);
    VISetBlack(FALSE);
    VIFlush();
    VIWaitForRetrace();
    u8 px[4];
    Pixel(Frames() - 1, 10, 10, px);
    return px[0] > 200 && px[1] > 200 && px[2] > 200;
}

} // namespace screentest
