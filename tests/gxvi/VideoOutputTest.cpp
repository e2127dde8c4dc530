// Video set-up and presentation through the console's settings: the mode each TV format and
// aspect ratio give, the frame buffers, the virtual screen, and the frames presented.
#include "platform/wii/WiiDeviceContext.h"

#include "ScreenQuad.h"

#include <gtest/gtest.h>
#include <sdk/sc.h>
#include <sdk/sdkctl.h>
#include <sdk/vi.h>

#include <string.h>

namespace {

// The first two fields describe the video hardware, the TV format and whether a component cable is
// present; the other three are the user's console settings.
struct Settings {
    u32 tvFormat;
    u32 dtv;
    u8 progressive, eurgb60, aspect;
};

// Both resets run before the new values go in, so each case starts from a fresh state.
void Apply(const Settings& s) {
    sdkctl_vi_reset();
    sdkctl_gx_reset();
    sdkctl_vi_set_tv_format(s.tvFormat);
    sdkctl_vi_set_dtv(s.dtv);
    sdk_sc_settings sc;
    // Filled with defaults first, so the settings that a case does not name have known values too.
    sdkctl_sc_default_settings(&sc);
    sc.progressive_mode = s.progressive;
    sc.eurgb60_mode = s.eurgb60;
    sc.aspect_ratio = s.aspect;
    sdkctl_sc_set(&sc);
}

TEST(VideoOutput, ModeTableByTvFormatCableAndAspect) {
    // The settings to apply, followed by what InitializeVI must make of them.
    struct Case {
        Settings settings;
        u32 tvMode;
        u16 xfbHeight, viYOrigin, viXOrigin, viWidth;
        int vscrWidth;
    };
    // Progressive needs both the cable and the setting, and a 60 Hz mode. VI_PAL and VI_EURGB60
    // give the same results: the 60 Hz setting chooses between 456 and 542 lines. The picture is
    // centred in 720 columns: 25 + 670 + 25, or 17 + 686 + 17 when wide. The virtual width follows
    // the aspect ratio: 608 / 456 is 4:3 and 810 / 456 is close to 16:9.
    const Case cases[] = {
        {{VI_NTSC, 0, 0, 0, 0}, VI_TVMODE_NTSC_INT, 456, 12, 25, 670, 608},
        {{VI_NTSC, 0, 0, 0, 1}, VI_TVMODE_NTSC_INT, 456, 12, 17, 686, 810},
        {{VI_NTSC, 1, 1, 0, 0}, VI_TVMODE_NTSC_PROG, 456, 12, 25, 670, 608},
        {{VI_NTSC, 0, 1, 0, 0}, VI_TVMODE_NTSC_INT, 456, 12, 25, 670, 608}, // no cable
        {{VI_NTSC, 1, 0, 0, 0}, VI_TVMODE_NTSC_INT, 456, 12, 25, 670, 608},
        {{VI_MPAL, 0, 0, 0, 1}, VI_TVMODE_MPAL_INT, 456, 12, 17, 686, 810},
        {{VI_MPAL, 1, 1, 0, 0}, VI_TVMODE_MPAL_PROG, 456, 12, 25, 670, 608},
        {{VI_PAL, 0, 0, 1, 0}, VI_TVMODE_EURGB60_INT, 456, 12, 25, 670, 608},
        {{VI_PAL, 1, 1, 1, 1}, VI_TVMODE_EURGB60_PROG, 456, 12, 17, 686, 810},
        {{VI_EURGB60, 0, 0, 1, 0}, VI_TVMODE_EURGB60_INT, 456, 12, 25, 670, 608},
        {{VI_PAL, 0, 0, 0, 0}, VI_TVMODE_PAL_INT, 542, 16, 27, 666, 608},
        {{VI_PAL, 0, 0, 0, 1}, VI_TVMODE_PAL_INT, 542, 16, 19, 682, 810},
        {{VI_PAL, 1, 1, 0, 0}, VI_TVMODE_PAL_INT, 542, 16, 27, 666, 608}, // never progressive
        {{VI_EURGB60, 0, 0, 0, 1}, VI_TVMODE_PAL_INT, 542, 16, 19, 682, 810},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.settings.tvFormat << " dtv "
                                        << c.settings.dtv << " progressive "
                                        << int(c.settings.progressive) << " 60Hz "
                                        << int(c.settings.eurgb60) << " wide "
                                        << int(c.settings.aspect));
        Apply(c.settings);
        InitializeVI();
        const GXRenderModeObj* m = wii::GetFramebufferInfo();
        EXPECT_EQ(m->viTVmode, c.tvMode);
        EXPECT_EQ(m->fbWidth, 640);
        EXPECT_EQ(m->efbHeight, 456);
        EXPECT_EQ(m->xfbHeight, c.xfbHeight);
        // The display height equals the buffer height, so the scaling from 456 to 542 lines is
        // left to the copy out of the EFB.
        EXPECT_EQ(m->viHeight, c.xfbHeight);
        EXPECT_EQ(m->viYOrigin, c.viYOrigin);
        EXPECT_EQ(m->viXOrigin, c.viXOrigin);
        EXPECT_EQ(m->viWidth, c.viWidth);
        EXPECT_EQ(wii::vscr_width, c.vscrWidth);
        EXPECT_EQ(wii::vscr_height, 456);
        // The display copies write whole frame buffers of the XFB height; the video interface
        // runs the mode and shows a frame of that size, still black.
        int n = 0;
        const sdk_gx_copy* copies = sdkctl_gx_copies(0, &n);
        // The first copy clears the EFB behind it, and the second fills the other buffer from that
        // cleared picture. The second buffer is the one shown.
        ASSERT_EQ(n, 2);
        EXPECT_EQ(copies[0].dstWidth, 640);
        EXPECT_EQ(copies[0].dstHeight, c.xfbHeight);
        EXPECT_TRUE(copies[0].clear);
        EXPECT_FALSE(copies[1].clear);
        EXPECT_NE(copies[0].dst, copies[1].dst);
        EXPECT_EQ(sdkctl_vi_status()->tv_mode, c.tvMode);
        ASSERT_EQ(sdkctl_vi_frame_count(), 1u);
        const sdk_vi_frame* f = sdkctl_vi_frame(0);
        EXPECT_EQ(f->height, c.xfbHeight);
        EXPECT_TRUE(f->black);
        EXPECT_EQ(f->xfb, copies[1].dst);
        auto efb = wii::GetCurrentEfbFormat();
        EXPECT_EQ(efb.first, 0);
        EXPECT_EQ(efb.second, 0);
        int problems = 0;
        sdkctl_gx_problems(&problems);
        EXPECT_EQ(problems, 0);
    }
}

// EXPECT_EXIT runs the statement in a child process, so the panic ends that process and not the
// test run. VI_DEBUG is a format that the mode table above does not cover.
TEST(VideoOutput, UnknownTvFormatPanics) {
    EXPECT_EXIT(
        {
            Apply(Settings{VI_DEBUG, 0, 0, 0, 0});
            SetupRenderMode(0);
        },
        testing::ExitedWithCode(SDK_EXIT_PANIC), "WiiDeviceContext:640: invalid TV format!");
}

// A white quad over the top-left quarter of the EFB.
void DrawQuad() { gxvi_test::DrawScreenQuad(0, 0, 320, 228, GXColor{255, 255, 255, 255}); }

// Pixels are four bytes in rows of the frame's width, red first. The cast widens the product
// before it becomes an index.
u8 Red(const sdk_vi_frame* f, u32 x, u32 y) { return f->rgba[(size_t(y) * f->width + x) * 4]; }

TEST(VideoOutput, PresentAlternatesBuffersUnblanksAndKeepsTheEfbWithoutClear) {
    Apply(Settings{VI_NTSC, 0, 0, 0, 0});
    InitializeVI();
    void* shownAtStart = const_cast<void*>(sdkctl_vi_frame(0)->xfb);
    // The first present goes into the buffer already on screen, which is why f1 has the same
    // address; the pointer moves to the other buffer afterwards.
    EXPECT_EQ(wii::GetCurrentXFBPtr(), shownAtStart);

    DrawQuad();
    s64 before = sdkctl_now();
    PresentVI(false);
    EXPECT_LE(sdkctl_now() - before, 1013513); // at most one field
    const sdk_vi_frame* f1 = sdkctl_vi_frame(1);
    ASSERT_NE(f1, nullptr);
    EXPECT_FALSE(f1->black);
    EXPECT_EQ(f1->xfb, shownAtStart);
    // The quad covers columns 0 to 319 and rows 0 to 227, so x = 10 lies inside it and x = 330 to
    // its right.
    EXPECT_EQ(Red(f1, 10, 10), 255);
    EXPECT_EQ(Red(f1, 330, 10), 0);
    EXPECT_NE(wii::GetCurrentXFBPtr(), shownAtStart);

    PresentVI(true); // the EFB still holds the quad; cleared after this copy
    const sdk_vi_frame* f2 = sdkctl_vi_frame(2);
    EXPECT_NE(f2->xfb, f1->xfb);
    EXPECT_EQ(Red(f2, 10, 10), 255);
    PresentVI(true);
    const sdk_vi_frame* f3 = sdkctl_vi_frame(3);
    // With two buffers the third frame is back in the first one's. It is black at (10, 10) because
    // the present before it cleared the EFB.
    EXPECT_EQ(f3->xfb, f1->xfb);
    EXPECT_EQ(Red(f3, 10, 10), 0);
    EXPECT_EQ(sdkctl_gx_current_state()->zEnable, 1);
    EXPECT_EQ(sdkctl_gx_current_state()->zFunc, GX_ALWAYS);
}

TEST(VideoOutput, PalFrameIsScaledToItsTallerBuffer) {
    Apply(Settings{VI_PAL, 0, 0, 0, 0});
    InitializeVI();
    DrawQuad();
    s64 before = sdkctl_now();
    PresentVI(true);
    // One 50 Hz field, longer than the 60 Hz field of the test above: 1215000 / 1013513 is about
    // 59.94 / 50.
    EXPECT_EQ(sdkctl_now() - before, 1215000);
    const sdk_vi_frame* f = sdkctl_vi_frame(1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->height, 542u);
    // The copy stretches 456 lines to 542, so the quad's lower edge moves from 228 to 228 * 542 /
    // 456 = 271. Row 269 is still inside and row 272 is below it.
    EXPECT_EQ(Red(f, 10, 269), 255);
    EXPECT_EQ(Red(f, 10, 272), 0);
}

} // namespace
