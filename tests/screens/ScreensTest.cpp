// The strap reminder, fades, loading screen, disc-error screen, Home button menu, screen
// manager, system information and metering.
#include "ScreenFixture.h"

#include "platform/wii/DiscErrors.h"
#include "platform/wii/HomeButtonMenu.h"
#include "platform/wii/LoadingScreen.h"
#include "platform/wii/PlayerPrefs.h"
#include "platform/wii/ScreenManager.h"
#include "platform/wii/WiiDeviceContext.h"
#include "platform/wii/WiiDirect2D.h"
#include "platform/wii/WiiInput.h"
#include "platform/wii/WiiMemory.h"
#include "platform/wii/SystemInfo.h"
#include "platform/wii/WiiPerformance.h"
#include "scripting/RvlSupportFile.h"

#include <sdk/sc.h>
#include <sdk/vi.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <unistd.h>

namespace {

using screentest::ScreenTest;
using testsupport::SolidRgba8;

void SetLanguage(u8 language, u8 aspect = SC_ASPECT_RATIO_4x3) {
    sdk_sc_settings s;
    sdkctl_sc_default_settings(&s);
    s.language = language;
    s.aspect_ratio = aspect;
    sdkctl_sc_set(&s);
}

bool Near(const u8* px, u8 r, u8 g, u8 b, int tolerance = 24) {
    auto close = [&](u8 a, u8 e) { return std::abs(int(a) - int(e)) <= tolerance; };
    return close(px[0], r) && close(px[1], g) && close(px[2], b);
}

// ---- Loading screen ---------------------------------------------------------------------------

class LoadingScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        AddTpl("/load.tpl", {SolidRgba8(64, 32, 255, 0, 0, 255), SolidRgba8(64, 32, 0, 255, 0, 255),
                             SolidRgba8(64, 32, 0, 0, 255, 255),
                             SolidRgba8(64, 32, 255, 255, 255, 255)});
        AddTpl("/empty.tpl", {});
        Mount();
    }
    void TearDown() override {
        delete wii::ls;
        wii::ls = nullptr;
        wii::g_LoadingScreenEnabled = 0;
    }
    // Advances the screen every 5 ms for ms milliseconds; the images of the frames it showed.
    std::vector<int> Run(int ms) {
        std::vector<int> images;
        s64 end = sdkctl_now() + Ms(ms);
        while (sdkctl_now() < end) {
            u32 before = Frames();
            wii::ProcessLoadingScreen(false);
            if (Frames() != before)
                images.push_back(ImageOf(Frames() - 1));
            sdkctl_advance(Ms(5));
        }
        return images;
    }
    // Which image of the file a frame drew (-1: none), after a full-screen clear to black.
    int ImageOf(u32 frame) {
        std::vector<sdk_gx_draw> quads = DrawsOf(frame, GX_VTXFMT5);
        EXPECT_EQ(quads.size(), 2u) << frame;
        if (quads.size() != 2)
            return -1;
        const sdk_gx_state* clear = sdkctl_gx_state(quads[0].state_id);
        EXPECT_EQ(clear->numTexGens, 0);
        EXPECT_EQ(clear->matColor[0].a, 0);
        EXPECT_EQ(quads[0].v[2].pos[0], 608.0f);
        const sdk_gx_state* st = nullptr;
        if (!TexturedDraw(frame, &st))
            return -1;
        TPLPalette* file = wii::ls->GetImageFile();
        for (u32 i = 0; i < TPLGetImageCount(file); ++i)
            if (st->texmap[0].image == TPLGet(file, i)->data)
                return static_cast<int>(i);
        return -1;
    }
};

TEST_F(LoadingScreenTest, AnimatesAtItsPeriodAndRepeats) {
    wii::InitLoadingScreen(200, "/load.tpl", -1, -1, -1, -1, 0);
    EXPECT_FALSE(wii::ls->IsActive());
    wii::EnableLoadingScreen(1);
    std::vector<int> images = Run(990);
    // The first advance draws step 0, then one frame per 200 ms step, the fifth repeating the
    // first image.
    EXPECT_EQ(images, (std::vector<int>{0, 1, 2, 3, 0}));
}

TEST_F(LoadingScreenTest, PlacedAndSizedImageAndItsEnd) {
    struct Case {
        int x, y, w, h;
        float x0, y0, x1, y1;
    } cases[] = {
        {0, 0, 100, 50, 0, 0, 100, 50},
        {-1, -1, -1, -1, 272, 212, 336, 244}, // centred in its own size
        {-1, 10, 99, -1, 255, 10, 354, 42},   // half of 99 rounds toward zero
    };
    for (const Case& c : cases) {
        wii::InitLoadingScreen(200, "/load.tpl", c.x, c.y, c.w, c.h, 0);
        wii::EnableLoadingScreen(1);
        u32 frame = Frames();
        wii::ProcessLoadingScreen(false);
        ASSERT_EQ(Frames(), frame + 1);
        const sdk_gx_state* st = nullptr;
        const sdk_gx_draw* d = TexturedDraw(frame, &st);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->v[0].pos[0], c.x0);
        EXPECT_EQ(d->v[0].pos[1], c.y0);
        EXPECT_EQ(d->v[2].pos[0], c.x1);
        EXPECT_EQ(d->v[2].pos[1], c.y1);
        EXPECT_EQ(d->v[2].tex[0][0], 1.0f);
        EXPECT_EQ(st->matColor[0].r, 255); // drawn in white
        wii::EndLoadingScreen();
        EXPECT_EQ(wii::g_LoadingScreenEnabled, 0);
        EXPECT_FALSE(wii::ls->IsActive());
        ASSERT_EQ(Frames(), frame + 2);
        EXPECT_EQ(TexturedDraw(frame + 1, nullptr), nullptr);
        // Mode 0: advancing draws nothing.
        sdkctl_advance(Ms(400));
        wii::ProcessLoadingScreen(true);
        EXPECT_EQ(Frames(), frame + 2);
        delete wii::ls;
        wii::ls = nullptr;
    }
}

TEST_F(LoadingScreenTest, ModeTwoSurvivesTheEndOfALoad) {
    wii::InitLoadingScreen(200, "/load.tpl", -1, -1, -1, -1, 0);
    wii::EnableLoadingScreen(2);
    wii::ProcessLoadingScreen(false);
    wii::EndLoadingScreen();
    EXPECT_EQ(wii::g_LoadingScreenEnabled, 2);
    u32 frames = Frames();
    wii::ProcessLoadingScreen(false); // inactive: nothing
    EXPECT_EQ(Frames(), frames);
    wii::ProcessLoadingScreen(true); // the next load forces it on again
    EXPECT_EQ(Frames(), frames + 1);
}

TEST_F(LoadingScreenTest, PeriodZeroKeepsTheFirstImage) {
    wii::InitLoadingScreen(0, "/load.tpl", -1, -1, -1, -1, 0);
    wii::EnableLoadingScreen(1);
    std::vector<int> images = Run(600);
    EXPECT_EQ(images, std::vector<int>{0});
}

TEST_F(LoadingScreenTest, FileWithoutImagesOrMissingFileDrawsNothing) {
    for (const char* file : {"/empty.tpl", "/missing.tpl"}) {
        wii::InitLoadingScreen(200, file, -1, -1, -1, -1, 0);
        wii::EnableLoadingScreen(1);
        u32 before = Frames();
        EXPECT_TRUE(Run(500).empty()) << file;
        EXPECT_EQ(Frames(), before);
        wii::EndLoadingScreen(); // a bound file without images still ends on black
        delete wii::ls;
        wii::ls = nullptr;
    }
    EXPECT_EQ(Frames(), 1u);
}

TEST(LoadingScreenWithoutScreen, CallsDoNothing) {
    ASSERT_EQ(wii::ls, nullptr);
    wii::EnableLoadingScreen(1);
    wii::ProcessLoadingScreen(true);
    wii::EndLoadingScreen();
    EXPECT_EQ(wii::g_LoadingScreenEnabled, 0);
}

// ---- Fades and the strap reminder -----------------------------------------------------------

TEST(Fade, LerpOfColours) {
    struct Case {
        u32 t;
        u8 expected;
    } cases[] = {{0, 0}, {0x8000, 127}, {0x10000, 255}, {0x20000, 255}};
    for (const Case& c : cases) {
        GXColor mixed = wii::startup::lerp_gxcolor(wii::black, wii::white, c.t);
        EXPECT_EQ(mixed.r, c.expected) << c.t;
        EXPECT_EQ(mixed.a, 255);
    }
}

class FadeTest : public ScreenTest {};

TEST_F(FadeTest, FadeInOverItsTimeAndZeroTimeIsOneFrame) {
    AddTpl("/fade.tpl", {SolidRgba8(32, 16, 255, 255, 255, 255)});
    Mount();
    TPLPalette* image = wii::LoadBindImage("/fade.tpl");
    ASSERT_NE(image, nullptr);
    wii::startup::ProcessImage(image, true, 100, 120, 0);
    ASSERT_EQ(Frames(), 1u);
    const sdk_gx_state* st = nullptr;
    const sdk_gx_draw* d = TexturedDraw(0, &st);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->v[0].pos[0], 100.0f);
    EXPECT_EQ(d->v[2].pos[1], 136.0f);
    EXPECT_EQ(st->matColor[0].r, 255);

    u32 start = Frames();
    wii::startup::ProcessImage(image, false, 0, 0, 300);
    u32 shown = Frames() - start;
    EXPECT_GE(shown, 17u);
    EXPECT_LE(shown, 20u);
    // The draw records of the newest 16 frames are kept: a fade of 200 ms fits.
    start = Frames();
    wii::startup::ProcessImage(image, false, 0, 0, 200);
    ASSERT_LE(Frames() - start, 16u);
    TexturedDraw(start, &st);
    EXPECT_GT(st->matColor[0].r, 230); // fading out: starts near white
    TexturedDraw(Frames() - 1, &st);
    EXPECT_LT(st->matColor[0].r, 40);
    for (u32 f = start + 1; f < Frames(); ++f) {
        u8 previous = (TexturedDraw(f - 1, &st), st->matColor[0].r);
        TexturedDraw(f, &st);
        EXPECT_LE(st->matColor[0].r, previous) << f;
    }
    // A long fade: elapsed x 0x10000 passes 32 bits after 65 s and must not wrap.
    EXPECT_EQ(wii::startup::lerp_gxcolor(wii::black, wii::white,
                                         static_cast<u32>(100000LL * 0x10000 / 200000))
                  .r,
              127);
    start = Frames();
    wii::startup::ProcessImage(nullptr, true, 0, 0, 100);
    EXPECT_EQ(Frames(), start);
}

class StrapTest : public ScreenTest {
protected:
    struct PixelsOff {
        PixelsOff() { sdkctl_gx_set_pixels(0); }
        ~PixelsOff() { sdkctl_gx_set_pixels(1); }
    };
    void PressAt(s64 tick, u32 buttons, int channel = 0) {
        KPADStatus s;
        std::memset(&s, 0, sizeof(s));
        s.held = buttons;
        sdkctl_kpad_at(tick, channel, &s);
        std::memset(&s, 0, sizeof(s));
        sdkctl_kpad_at(tick + Ms(100), channel, &s);
    }
    // Runs the reminder; its length in milliseconds.
    s64 Run(bool nunchuk = false) {
        wii::startup::StrapReminderResources res;
        wii::startup::LoadStrapReminder(&res);
        s64 start = sdkctl_now();
        wii::startup::ProcessStrapReminder(nunchuk, &res);
        wii::startup::CleanUpStrapReminder(&res);
        return OSTicksToMilliseconds(sdkctl_now() - start);
    }
};

TEST_F(StrapTest, FileNameByAspectAndLanguage) {
    AddTpl("/strap/4_3_0.tpl", {SolidRgba8(8, 8, 1, 1, 1, 255)});
    AddTpl("/strap/16_9_3.tpl", {SolidRgba8(8, 8, 1, 1, 1, 255)});
    Mount();
    wii::startup::StrapReminderResources res;
    SetLanguage(0);
    wii::startup::LoadStrapReminder(&res);
    EXPECT_NE(res.file, nullptr);
    wii::startup::CleanUpStrapReminder(&res);
    SetLanguage(3, SC_ASPECT_RATIO_16x9);
    wii::startup::LoadStrapReminder(&res);
    EXPECT_NE(res.file, nullptr);
    wii::startup::CleanUpStrapReminder(&res);
    SetLanguage(1);
    EXPECT_EXIT(wii::startup::LoadStrapReminder(&res), testing::ExitedWithCode(SDK_EXIT_FATAL),
                "KELVO FATAL: Failed to load strap reminder data");
}

// The reminder presents 120 to 1260 full-screen frames: these two look at the draw records
// only, so the processor stand-in skips the pixel work.
TEST_F(StrapTest, ButtonsEndItOnlyAfterTheFirstSecondAndAHalf) {
    PixelsOff off;
    AddTpl("/strap/4_3_1.tpl", {SolidRgba8(8, 8, 255, 255, 255, 255),
                                SolidRgba8(8, 8, 255, 0, 0, 255)});
    Mount();
    sdkctl_wpad_connect(0, WPAD_DEV_CORE);
    sdkctl_wpad_connect(2, WPAD_DEV_CORE);
    s64 t0 = sdkctl_now();
    PressAt(t0 + Ms(1000), WPAD_BUTTON_A); // too early
    PressAt(t0 + Ms(3000), WPAD_BUTTON_HOME); // HOME never ends it
    PressAt(t0 + Ms(4000), WPAD_BUTTON_A, 2); // channel 2 is not supported here
    PressAt(t0 + Ms(5000), WPAD_BUTTON_B);
    g_SupportedControllers = 0x01;
    s64 ms = Run();
    g_SupportedControllers = 0x0F;
    EXPECT_GE(ms, 5500);
    EXPECT_LE(ms, 5560);
    EXPECT_FALSE(sdkctl_wpad_connected(2)); // disconnected while the reminder ran
    // The last frame has faded to black; the middle ones show the picture in white, over the
    // whole screen.
    const sdk_gx_state* st = nullptr;
    const sdk_gx_draw* d = TexturedDraw(Frames() - 1, &st);
    ASSERT_NE(d, nullptr);
    EXPECT_LT(st->matColor[0].r, 20);
    EXPECT_EQ(d->v[2].pos[0], 608.0f);
    EXPECT_EQ(d->v[2].pos[1], 456.0f);
    u8 last = st->matColor[0].r;
    // Half-way through the 500 ms fade (draws are kept for the last 16 frames).
    ASSERT_NE(TexturedDraw(Frames() - 15, &st), nullptr);
    EXPECT_GT(st->matColor[0].r, last + 100);
}

// The console's buttons on the reminder: acted on at once while allowResetShutdown is set;
// else the reminder goes on until A ends it.
TEST_F(StrapTest, TheConsoleButtonsActOnTheReminderWhileAllowed) {
    PixelsOff off;
    AddTpl("/strap/4_3_1.tpl", {SolidRgba8(8, 8, 255, 255, 255, 255)});
    Mount();
    sdkctl_wpad_connect(0, WPAD_DEV_CORE);
    const int kWentOn = 7;
    const struct {
        bool reset; // else the power button
        bool allow;
        int exit;
    } cases[] = {
        {true, true, SDK_EXIT_RESTART}, {false, true, SDK_EXIT_SHUTDOWN},
        {true, false, kWentOn},         {false, false, kWentOn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.reset ? "reset" : "power") + (c.allow ? " allowed" : " left to the game"));
        EXPECT_EXIT(
            {
                wii::s_allowForcedResetShutdown = c.allow;
                OSSetPowerCallback(power_callback);
                const s64 t0 = sdkctl_now();
                if (c.reset)
                    sdkctl_press_reset_at(t0 + Ms(700));
                else
                    sdkctl_press_power_at(t0 + Ms(700));
                PressAt(t0 + Ms(2000), WPAD_BUTTON_A);
                const s64 ms = Run();
                _exit(ms >= 2500 && ms < 2600 ? kWentOn : 9);
            },
            testing::ExitedWithCode(c.exit), "");
    }
}

TEST_F(StrapTest, WithoutAPressItLastsTwentyOneSeconds) {
    PixelsOff off;
    AddTpl("/strap/4_3_1.tpl", {SolidRgba8(8, 8, 255, 255, 255, 255)});
    Mount();
    s64 ms = Run();
    EXPECT_GE(ms, 21000);
    EXPECT_LE(ms, 21040);
}

// ---- Disc-error screens -----------------------------------------------------------------------

TEST(DiscMessages, ByRegionLanguageAndStatus) {
    struct Case {
        u8 region, language;
        int status;
        const char* begins;
    } cases[] = {
        {0, 1, DVD_STATE_NO_DISK, "Please insert the Kelvo Disc."},
        {0, 2, DVD_STATE_NO_DISK, "Bitte schiebe die Kelvo-Disc ein."},
        {0, 3, DVD_STATE_WRONG_DISK, "Veuillez ins\xe9rer le disque Kelvo."},
        {0, 9, DVD_STATE_RETRY, "The Disc could not be read."},
        {0, 200, DVD_STATE_NO_DISK, "Please insert the Kelvo Disc."}, // unknown: English
        {0, 5, DVD_STATE_FATAL_ERROR, "Si \xe8 verificato un errore."},
        {2, 1, DVD_STATE_NO_DISK, "Please insert the Kelvo disc."},
        {2, 3, DVD_STATE_RETRY, "Impossible de lire le disque de jeu.\n"},
        {2, 4, DVD_STATE_COVER_OPEN, "Ocurri\xf3 un error."},
        {2, 2, DVD_STATE_NO_DISK, "Please insert the Kelvo disc."},
        {2, 12, DVD_STATE_NO_DISK, "Please insert the Kelvo disc."},
    };
    std::strcpy(g_WiiProductName.title, "Kelvo");
    for (const Case& c : cases) {
        g_WiiProductName.region = c.region;
        SetLanguage(c.language);
        char text[256];
        wii::FormatDiscErrorMessage(c.status, text, sizeof(text));
        EXPECT_EQ(std::strncmp(text, c.begins, std::strlen(c.begins)), 0)
            << int(c.region) << "/" << int(c.language) << ": " << text;
    }
    // A title longer than the record stays cut at 31 characters.
    std::memset(g_WiiProductName.title, 'T', sizeof(g_WiiProductName.title));
    g_WiiProductName.region = 0;
    SetLanguage(1);
    char text[256];
    wii::FormatDiscErrorMessage(DVD_STATE_NO_DISK, text, sizeof(text));
    EXPECT_EQ(std::string(text), "Please insert the " + std::string(31, 'T') + " Disc.");
    // The product name start-up gives becomes the title; the region byte stays.
    g_WiiProductName.region = 2;
    wii::SetProductTitle("Marble Run");
    wii::FormatDiscErrorMessage(DVD_STATE_NO_DISK, text, sizeof(text));
    EXPECT_EQ(std::string(text), "Please insert the Marble Run disc.");
    g_WiiProductName = WiiProductName{0, ""};
    sdkctl_sc_reset();
}

// Before start-up has read the player settings the game has no title: every region's and
// language's request for the disc is still a sentence, without a blank where the title goes.
TEST(DiscMessages, WithoutATitleTheRequestForTheDiscIsASentence) {
    const struct {
        u8 region, language;
        const char* text;
    } named[] = {
        {0, 1, "Please insert the Disc."},         {0, 2, "Bitte schiebe die Disc ein."},
        {0, 3, "Veuillez ins\xe9rer le disque."},  {0, 4, "Inserta el disco."},
        {0, 5, "Inserisci il disco."},             {0, 6, "Voer de disk in."},
        {2, 1, "Please insert the disc."},         {2, 4, "Por favor, inserta el disco."},
    };
    for (const auto& c : named) {
        g_WiiProductName = WiiProductName{c.region, ""};
        SetLanguage(c.language);
        char text[256];
        wii::FormatDiscErrorMessage(DVD_STATE_NO_DISK, text, sizeof(text));
        EXPECT_EQ(std::string(text), c.text) << int(c.region) << "/" << int(c.language);
    }
    for (const u8 region : {u8(0), u8(1), u8(2)}) {
        for (unsigned language = 0; language <= 10; ++language) {
            for (const int status : {DVD_STATE_NO_DISK, DVD_STATE_WRONG_DISK}) {
                SCOPED_TRACE(std::to_string(region) + "/" + std::to_string(language) + "/" + std::to_string(status));
                SetLanguage(u8(language));
                char untitled[256], titled[256];
                g_WiiProductName = WiiProductName{region, ""};
                wii::FormatDiscErrorMessage(status, untitled, sizeof(untitled));
                wii::SetProductTitle("Kelvo");
                wii::FormatDiscErrorMessage(status, titled, sizeof(titled));
                const std::string t = untitled;
                EXPECT_EQ(t.find("  "), std::string::npos) << t;
                EXPECT_EQ(t.find(" ."), std::string::npos) << t;
                EXPECT_EQ(t.find(" -"), std::string::npos) << t;
                EXPECT_EQ(t.find("%"), std::string::npos) << t;
                EXPECT_EQ(t.back(), '.') << t;
                // The same request as with the title, one word or joint shorter.
                EXPECT_NE(std::string(titled).find("Kelvo"), std::string::npos) << titled;
                EXPECT_LT(t.size(), std::strlen(titled));
                EXPECT_EQ(t.substr(0, 3), std::string(titled).substr(0, 3));
            }
        }
    }
    g_WiiProductName = WiiProductName{0, ""};
    sdkctl_sc_reset();
}

class DiscErrorTest : public ScreenTest {};

TEST_F(DiscErrorTest, TheMessageShowsOnEveryFrameUntilTheDriveRecovers) {
    std::string data = dvdtest::Pattern(5000);
    AddFile("/kelvo/Data/level0", data);
    Mount();
    std::strcpy(g_WiiProductName.title, "Kelvo");
    // The draw records of the newest 16 frames are kept: an error of 150 ms fits.
    s64 t0 = sdkctl_now() + Ms(10), t1 = t0 + Ms(60);
    sdkctl_dvd_status_window(t0, t1, DVD_STATE_NO_DISK);
    sdkctl_advance(Ms(10));
    DVDFileInfo file;
    ASSERT_TRUE(rvl_support_open_fast_file("/kelvo/Data/level0", &file));
    std::string got(5000, '\0');
    sdkctl_clear_os_log();
    int n = rvl_support_read_file(&file, &got[0], 5000, 0);
    rvl_support_close_file(&file);
    EXPECT_EQ(n, 5000);
    EXPECT_EQ(got, data);
    EXPECT_GE(sdkctl_now(), t1);
    EXPECT_NE(std::strstr(sdkctl_os_log(), "Error while processing dvd command"), nullptr);
    // One frame a field while the error lasted.
    u32 frames = Frames();
    EXPECT_GE(frames, 3u);
    EXPECT_LE(frames, 5u);
    char text[256];
    wii::FormatDiscErrorMessage(DVD_STATE_NO_DISK, text, sizeof(text));
    size_t glyphs = 0;
    for (const char* p = text; *p; ++p)
        glyphs += *p != ' ' && *p != '\n';
    for (u32 f = 0; f < frames; ++f) {
        // A black screen, then the text twice: a shadow and the white text, one quad a glyph,
        // in the box that starts at (96, 68) for a 640 x 456 frame buffer.
        std::vector<sdk_gx_draw> quads = DrawsOf(f, GX_VTXFMT5);
        ASSERT_EQ(quads.size(), 1u) << f;
        std::vector<sdk_gx_draw> cells = DrawsOf(f, GX_VTXFMT7);
        ASSERT_EQ(cells.size(), glyphs * 2) << f;
        const sdk_gx_state* shadow = sdkctl_gx_state(cells[0].state_id);
        const sdk_gx_state* front = sdkctl_gx_state(cells[glyphs].state_id);
        EXPECT_EQ(cells[0].v[0].pos[0], 114.0f);
        EXPECT_EQ(cells[0].v[0].pos[1], 86.0f);
        EXPECT_EQ(cells[glyphs].v[0].pos[0], 112.0f);
        EXPECT_EQ(cells[glyphs].v[0].pos[1], 84.0f);
        EXPECT_EQ(shadow->tevReg[GX_TEVREG1].a, 0x88);
        EXPECT_EQ(front->tevReg[GX_TEVREG1].r, 255);
        EXPECT_EQ(front->blendMode, GX_BM_BLEND);
        // Words wrap inside the box: no glyph reaches past its right edge.
        for (const sdk_gx_draw& c : cells)
            EXPECT_LE(c.v[2].pos[0], 96.0f + 18 + 449 - 16 + 16) << f;
    }
    g_WiiProductName = WiiProductName{0, ""};
}

// ---- Home button menu, reset and power ----------------------------------------------------

class HomeMenuTest : public ScreenTest {
protected:
    void AddMenu(const char* layout = "/homeBtn_ENG.arc") {
        for (const char* f : {layout, "/SpeakerSe.arc", "/home.csv", "/config.txt",
                              "/HomeButtonSe.arc"})
            AddFile(std::string("/hbm/HomeButton2") + f, "data");
        Mount();
    }
    void TearDown() override {
        wii::s_SoundBuffer = nullptr;
        wii::s_SoundData = nullptr;
        std::memset(&wii::s_hbmdi, 0, sizeof(wii::s_hbmdi));
        sdkctl_sc_reset();
    }
};

TEST_F(HomeMenuTest, ResourcesByLanguage) {
    AddMenu("/homeBtn.arc");
    SetLanguage(8, SC_ASPECT_RATIO_16x9);
    wii::InitHBM();
    const sdk_hbm_state* s = sdkctl_hbm_state();
    EXPECT_TRUE(s->usable);
    EXPECT_EQ(s->info.region, 0);
    EXPECT_EQ(s->info.configBufSize, 4u);
    EXPECT_FLOAT_EQ(s->info.adjustX, 1.36842108f);
    EXPECT_FLOAT_EQ(s->info.frameDelta, 1.0f);
    EXPECT_EQ(s->info.memSize, 0x80000u);
    EXPECT_EQ(s->adjust, 1);
    EXPECT_EQ(s->soundMemSize, 0x18700u);
    EXPECT_TRUE(wii::IsHBMLoaded());
    // English wants its own archive, which this disc lacks.
    SetLanguage(1);
    wii::InitHBM();
    EXPECT_FALSE(sdkctl_hbm_state()->usable);
    EXPECT_EQ(sdkctl_hbm_state()->info.region, 1);
}

TEST_F(HomeMenuTest, CloseReturnsAndTheMenuWasDrawnEachFrame) {
    AddMenu();
    wii::InitHBM();
    sdkctl_hbm_action_at(sdkctl_now() + Ms(40), HBM_SELECT_HOMEBTN);
    EXPECT_EQ(wii::ModalHBM(), 0);
    EXPECT_FALSE(wii::s_HBMRunning);
    EXPECT_GE(sdkctl_hbm_state()->draws, 2);
    EXPECT_EQ(static_cast<u32>(sdkctl_hbm_state()->draws), Frames());
}

TEST_F(HomeMenuTest, MissingResourceSkipsTheMenu) {
    AddFile("/hbm/HomeButton2/HomeButtonSe.arc", "data");
    Mount();
    wii::InitHBM();
    EXPECT_TRUE(wii::IsHBMLoaded());
    EXPECT_EQ(wii::ModalHBM(), 0);
    EXPECT_EQ(sdkctl_hbm_state()->inits, 0);
    EXPECT_EQ(Frames(), 0u);
}

TEST_F(HomeMenuTest, ActionsEndInTheirExitRecords) {
    AddMenu();
    struct Case {
        int action;
        bool discPresent;
        int exit;
    } cases[] = {
        {HBM_SELECT_BTN1, true, SDK_EXIT_RETURN_TO_MENU},
        {HBM_SELECT_BTN2, true, SDK_EXIT_RESTART},
        {HBM_SELECT_BTN2, false, SDK_EXIT_RETURN_TO_MENU},
        {HBM_SELECT_BTN3, true, SDK_EXIT_MANUAL_VIEWER},
        {HBM_SELECT_BTN4, true, SDK_EXIT_MANUAL_VIEWER},
        {HBM_SELECT_RESETCLOSE, true, SDK_EXIT_RESTART},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                wii::InitHBM();
                sdkctl_dvd_disc_present(c.discPresent);
                sdkctl_hbm_action_at(sdkctl_now(), c.action);
                wii::ModalHBM();
            },
            testing::ExitedWithCode(c.exit), "")
            << c.action;
    }
}

TEST_F(HomeMenuTest, PowerPressPowersOffAndResetStartsTheBlackOutOnce) {
    AddMenu();
    EXPECT_EXIT(
        {
            wii::InitHBM();
            sdkctl_press_reset_at(sdkctl_now() + Ms(10));
            sdkctl_hbm_action_at(sdkctl_now() + Ms(50), HBM_SELECT_HOMEBTN);
            wii::ModalHBM();
            if (sdkctl_hbm_state()->blackouts != 1)
                _exit(3);
            g_ShutdownButtonState = true;
            sdkctl_hbm_action_at(sdkctl_now() + Ms(100), HBM_SELECT_HOMEBTN);
            wii::ModalHBM();
            _exit(4);
        },
        testing::ExitedWithCode(SDK_EXIT_SHUTDOWN), "");
}

TEST_F(HomeMenuTest, HomeOnASupportedRemoteOpensTheMenu) {
    AddMenu();
    wii::InitHBM();
    sdkctl_wpad_connect(1, WPAD_DEV_CORE);
    KPADStatus s;
    std::memset(&s, 0, sizeof(s));
    s.held = WPAD_BUTTON_HOME;
    // The press on a sample tick, read as the newest sample.
    s64 t = (sdkctl_now() / SDK_KPAD_SAMPLE_TICKS + 4) * SDK_KPAD_SAMPLE_TICKS;
    sdkctl_kpad_at(t, 1, &s);
    sdkctl_run_until(t + 1);
    ReadKPadData();
    sdkctl_hbm_action_at(sdkctl_now(), HBM_SELECT_HOMEBTN);
    wii::ProcessControllersIdling();
    EXPECT_EQ(sdkctl_hbm_state()->inits, 1);
}

// A HOME press opens the menu from the idle handling (the start-up fades, the disc-error
// screen) and closes it again, wherever its edge falls within a pass: the passes read three or
// four samples each, and a press whose edge lies in an older one counts as much as one in the
// newest. Each offset, 1 ms apart over two passes: HOME held for 100 ms to open, a 20 ms tap to
// close a quarter of a second later.
TEST_F(HomeMenuTest, AHomePressAnywhereInAPassOpensAndClosesTheMenu) {
    sdkctl_gx_set_pixels(0);
    AddTpl("/fade.tpl", {SolidRgba8(8, 8, 255, 255, 255, 255)});
    AddMenu();
    wii::InitHBM();
    TPLPalette* image = wii::LoadBindImage("/fade.tpl");
    ASSERT_NE(image, nullptr);
    auto hold = [](s64 tick, u32 held) {
        KPADStatus s;
        std::memset(&s, 0, sizeof(s));
        s.held = held;
        sdkctl_kpad_at(tick, 0, &s);
    };
    for (const bool discError : {false, true}) {
        for (int offset = 0; offset <= 34; ++offset) {
            SCOPED_TRACE(std::string(discError ? "disc-error screen" : "start-up fade") + ", offset " +
                         std::to_string(offset) + " ms");
            // The menu's state and scripted actions forgotten, its resources given again.
            sdkctl_hbm_reset();
            HBMCreate(&wii::s_hbmdi);
            HBMCreateSound(wii::s_SoundData, wii::s_SoundBuffer, 0x18700);
            sdkctl_wpad_reset();
            sdkctl_wpad_connect(0, WPAD_DEV_CORE);
            PresentVI(true); // passes start on a retrace
            ReadKPadData();
            const s64 t0 = sdkctl_now();
            hold(t0 + Ms(50 + offset), WPAD_BUTTON_HOME);
            hold(t0 + Ms(150 + offset), 0);
            hold(t0 + Ms(300 + offset), WPAD_BUTTON_HOME);
            hold(t0 + Ms(320 + offset), 0);
            // Should a press be missed, the menu still closes, a second later.
            sdkctl_hbm_action_at(t0 + Ms(1300), HBM_SELECT_HOMEBTN);
            if (discError) {
                while (sdkctl_now() < t0 + Ms(600))
                    rvl_cb_display_dvd_error_message(DVD_STATE_NO_DISK, nullptr);
            } else {
                wii::startup::ProcessImage(image, true, 0, 0, 600);
            }
            const sdk_hbm_state* menu = sdkctl_hbm_state();
            EXPECT_EQ(menu->inits, 1);
            EXPECT_EQ(menu->open, 0);
            // Open from the pass after the first press to the pass after the tap: 250 ms.
            EXPECT_GE(menu->draws, 14);
            EXPECT_LE(menu->draws, 17);
        }
    }
    sdkctl_gx_set_pixels(1);
}

TEST_F(HomeMenuTest, ConsoleButtonsInProcessReset) {
    wii::s_allowForcedResetShutdown = false;
    sdkctl_press_reset_at(sdkctl_now());
    sdkctl_advance(1);
    g_ShutdownButtonState = true;
    ProcessReset(); // ignored
    g_ShutdownButtonState = false;
    wii::s_allowForcedResetShutdown = true;
    EXPECT_EXIT(ProcessReset(), testing::ExitedWithCode(SDK_EXIT_RESTART), "");
    sdkctl_release_reset_at(sdkctl_now());
    sdkctl_advance(1);
    EXPECT_EXIT(
        {
            g_ShutdownButtonState = true;
            ProcessReset();
        },
        testing::ExitedWithCode(SDK_EXIT_SHUTDOWN), "");
    // The picture is blanked on the way out.
    EXPECT_EXIT(
        {
            PrepareForReset();
            _exit(sdkctl_vi_status()->black ? 7 : 8);
        },
        testing::ExitedWithCode(7), "");
}

// ---- Screen manager, system information, metering ------------------------------------------

TEST(ScreenManagerTest, FixedSizeAndCursorRules) {
    ScreenManager& s = GetScreenManager();
    EXPECT_EQ(s.GetWidth(), 608);
    EXPECT_EQ(s.GetHeight(), 456);
    ScreenManager::Resolution r = s.GetCurrentResolution();
    EXPECT_EQ(r.width, 608);
    EXPECT_EQ(r.height, 456);
    EXPECT_TRUE(s.GetResolutions().empty());
    EXPECT_TRUE(s.SetResolution(1920, 1080, false, 75));
    EXPECT_EQ(PlayerPrefs::GetInt(kResolutionWidth), 608);
    EXPECT_EQ(PlayerPrefs::GetInt(kResolutionHeight), 456);
    EXPECT_EQ(PlayerPrefs::GetInt(kIsFullScreen), 1);
    s.SetLockCursor(true);
    EXPECT_FALSE(s.GetLockCursor());
    s.SetAllowCursorLock(true);
    s.SetLockCursor(true);
    EXPECT_TRUE(s.GetLockCursor());
    s.SetAllowCursorLock(false);
    EXPECT_FALSE(s.GetLockCursor());
    s.SetShowCursor(false);
    EXPECT_FALSE(s.GetCursorShown());
    s.SetShowCursor(true);
}

TEST(SystemInfoTest, OperatingSystemProcessorAndMemory) {
    struct Case {
        u32 type;
        const char* text;
    } cases[] = {{0x00000001, "RETAIL-0.0"}, {0x00000020, "RETAIL-2.0"},
                 {0x10000040, "DEV-4.0"},    {0x200000A0, "TDEV-A.0"},
                 {0x000000F0, "RETAIL-F.0"}, {0x30000010, "1.0"}};
    sdk_config saved = *sdkctl_config();
    for (const Case& c : cases) {
        sdk_config config = saved;
        config.console_type = c.type;
        sdkctl_init(&config);
        EXPECT_EQ(systeminfo::GetOperatingSystem(), c.text) << std::hex << c.type;
    }
    sdkctl_init(&saved);
    EXPECT_EQ(systeminfo::GetProcessorType(), "Broadway PowerPC");
    EXPECT_EQ(systeminfo::GetProcessorCount(), 1);
    EXPECT_EQ(systeminfo::GetPhysicalMemoryMB(), 88);
}

TEST(Metering, RatioAndLoadsAndAZeroLengthFrame) {
    for (int ratio : {0, -5}) {
        wii::TargetFramerateRatio(ratio);
        EXPECT_EQ(wii::GetTargetFramerateRatio(), 1);
    }
    wii::TargetFramerateRatio(2);
    EXPECT_EQ(wii::GetTargetFramerateRatio(), 2);
    wii::TargetFramerateRatio(1);

    WiiPerformanceMetrics m;
    EXPECT_EQ(m.m_CpuTime, 1u);
    EXPECT_EQ(m.m_GpuCounter1, 1u);
    m.BeginFrame(true);
    m.MarkCpuFree();
    m.EndFrame(0, 0); // no time has passed: no division by zero
    EXPECT_TRUE(std::isfinite(m.m_FramesPerSecond));
    EXPECT_LE(m.m_CpuLoad, 1.0f);
    m.BeginFrame(false);
    sdkctl_advance(OSMillisecondsToTicks(8));
    m.MarkCpuFree();
    sdkctl_advance(OSMillisecondsToTicks(2));
    m.WaitGpu();
    m.EndFrame(1000000 / 60, 243000000 / 60);
    EXPECT_NEAR(m.m_FramesPerSecond, 100.0f, 0.5f);
    EXPECT_NEAR(m.m_CpuLoad, 0.48f, 0.01f);
    EXPECT_GE(m.m_GpuLoad1, 0.0f);
}

} // namespace
namespace {

// The picture itself, where the graphics processor stand-in rasterizes: a loading-screen frame
// checked at a few points.
TEST_F(LoadingScreenTest, TheFrameShowsTheImageOnBlack) {
    if (!FramesArePictures())
        GTEST_SKIP() << "presented frames carry no rasterized picture; the draw records are "
                        "checked by the other tests";
    wii::InitLoadingScreen(200, "/load.tpl", -1, -1, -1, -1, 0);
    wii::EnableLoadingScreen(1);
    wii::ProcessLoadingScreen(false);
    const u32 frame = Frames() - 1;
    struct Point {
        u32 x, y;
        u8 r, g, b;
    } points[] = {
        // The 64 x 32 red image centred on the 608-wide virtual screen: x 272..336 of 608 is
        // 286..354 of the 640-pixel frame buffer, y 212..244.
        {320, 228, 255, 0, 0}, {290, 215, 255, 0, 0}, {350, 241, 255, 0, 0},
        {280, 228, 0, 0, 0},   {320, 205, 0, 0, 0},   {10, 10, 0, 0, 0},
        {630, 450, 0, 0, 0},
    };
    for (const Point& p : points) {
        u8 px[4];
        Pixel(frame, p.x, p.y, px);
        EXPECT_TRUE(Near(px, p.r, p.g, p.b))
            << p.x << "," << p.y << ": " << int(px[0]) << " " << int(px[1]) << " " << int(px[2]);
    }
}

} // namespace
