#pragma once
// A disc folder, the video interface and graphics processor brought up, the remotes reset: the
// ground the player's own screens draw on.
#include "../dvd/DiscFixture.h"
#include "support/TplWriter.h"

#include <sdk/gx.h>
#include <sdk/os.h>
#include <sdk/sdkctl.h>
#include <sdk/sdkctl_gx.h>
#include <sdk/sdkctl_vi.h>

#include <string>
#include <vector>

namespace screentest {

class ScreenTest : public dvdtest::DiscTest {
protected:
    ScreenTest();
    ~ScreenTest() override;

    void AddTpl(const std::string& path, const std::vector<testsupport::TplImage>& images);
    // The newest presented frame's pixel (frame-buffer coordinates); black when none.
    static void Pixel(u32 frame, u32 x, u32 y, u8 rgba[4]);
    // Frames presented since the fixture's video set-up (whose own black frame is not counted);
    // the frame numbers below count from there too.
    static u32 Frames() { return sdkctl_vi_frame_count() - s_Base; }
    // The last draw of a frame that sampled a texture (null when none), and its state.
    static const sdk_gx_draw* TexturedDraw(u32 frame, const sdk_gx_state** state);
    // The frame's draws with that vertex format.
    static std::vector<sdk_gx_draw> DrawsOf(u32 frame, u8 vtxfmt);
    // Whether presented frames carry the rasterized picture (else only the draw records do).
    static bool FramesArePictures();
    static s64 Ms(s64 ms) { return OSMillisecondsToTicks(ms); }
    static u32 s_Base;
};

} // namespace screentest
