/*
 * Draws pictures straight to the display with the direct 2D calls, in two manners. The strap
 * reminder and ProcessImage hold the caller in a loop of their own, deriving the fade from the
 * elapsed time and presenting a picture on each pass. The loading screen instead returns at once:
 * ProcessLoadingScreen is called again and again during a load and draws when the animation
 * reaches a new step. It works on the shared ls, which InitLoadingScreen has to create first, and
 * on g_LoadingScreenEnabled, which gates the drawing.
 */
#include "platform/wii/LoadingScreen.h"

#include "core/Logging.h"
#include "platform/wii/FatalError.h"
#include "platform/wii/File.h"
#include "platform/wii/HomeButtonMenu.h"
#include "platform/wii/WiiDirect2D.h"
#include "platform/wii/WiiInput.h"
#include "platform/wii/WiiMemory.h"
#include "scripting/RvlSupportFile.h"
#include "platform/wii/WiiDeviceContext.h"

#include <sdk/host.h>
#include <sdk/os.h>
#include <sdk/sc.h>
#include <sdk/wpad.h>

#include <algorithm>
#include <string>

namespace wii {

const GXColor black = {0, 0, 0, 255};
const GXColor white = {255, 255, 255, 255};

namespace {

s64 MillisecondsSince(OSTime start) { return OSTicksToMilliseconds(OSGetTime() - start); }

// One full-screen or placed picture, present with clearing.
void DrawImage(TPLPalette* file, unsigned index, GXColor colour, int x, int y, int w, int h) {
    direct::Prepare2DRenderState(black, true, colour, 4);
    // When the image cannot be loaded no rectangle is submitted, yet the callers still present.
    // Coordinates are passed times 16, so x = 10 goes in as 160.
    if (direct::LoadImage(file, index))
        direct::Submit2DRect(x << 4, y << 4, w << 4, h << 4, true, 4);
}

} // namespace

namespace startup {

GXColor lerp_gxcolor(GXColor from, GXColor to, u32 t) {
    // Without this limit 0x10000 - t would wrap around, being unsigned. Within it the largest sum
    // is 255 * 0x10000, which fits 32 bits; halfway (t = 0x8000) from 0 to 255 gives 127.
    if (t > 0x10000)
        t = 0x10000;
    auto mix = [t](u8 a, u8 b) {
        return static_cast<u8>((static_cast<u32>(a) * (0x10000 - t) + static_cast<u32>(b) * t) >>
                               16);
    };
    return GXColor{mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b), mix(from.a, to.a)};
}

void LoadStrapReminder(StrapReminderResources* resources) {
    std::string name = "strap/";
    // The language number becomes one digit: a 4:3 console with language 1 loads
    // "strap/4_3_1.tpl".
    name += SCGetAspectRatio() == SC_ASPECT_RATIO_16x9 ? "16_9_" : "4_3_";
    name += static_cast<char>('0' + SCGetLanguage());
    name += ".tpl";
    resources->file = LoadBindImage(name.c_str(), "the wrist-strap reminder cannot be shown, and the "
                                                  "player stops on the fatal error screen");
    if (!resources->file) {
        // The fatal text names no file: the host's line says which picture the settings chose.
        if (!IsFileCreated(name) && rvl_support_dir_exists("strap"))
            printf_console("hint: the disc folder has no %s, the wrist-strap reminder's picture for "
                           "the console's aspect ratio and language\n",
                           name.c_str());
        FatalError("Failed to load strap reminder data");
    }
}

void ProcessStrapReminder(bool nunchuk, StrapReminderResources* resources) {
    const s64 kLimit = 20500;
    // end is the moment the fade-out starts. It stays at the limit of 20500 ms unless a press
    // moves it forward, and the loop leaves 500 ms after it, hence 21 s at most.
    s64 end = kLimit;
    const OSTime start = OSGetTime();
    // The host's summary says when a run ends on the reminder, and from when it takes a press.
    HOSTStartScreen("the wrist-strap reminder", start + OSMillisecondsToTicks(1500));
    for (;;) {
        // This loop keeps the caller from running, so the console's reset and power buttons are
        // polled here on each pass.
        ProcessReset();
        s64 t = MillisecondsSince(start);
        if (t >= end + 500)
            break;
        if (t >= 1500 && t < end) {
            ReadKPadData();
            for (int ch = 0; ch < 4; ++ch) {
                u32 type = 0;
                s32 probe = WPADProbe(ch, &type);
                bool supported = (g_SupportedControllers >> ch) & 1;
                if (!supported) {
                    if (probe != WPAD_ERR_NO_CONTROLLER)
                        WPADDisconnect(ch);
                    continue;
                }
                const KPADStatus* s = GetWiiRemoteState(ch);
                if (probe == WPAD_ERR_NONE && GetWiiRemoteStateSamples(ch) > 0 && s &&
                    (s->pressed & 0x7F1F)) {
                    // Setting end to the present time starts the fade-out in this same frame. From
                    // then on t < end is false, so later presses are not read and cannot restart
                    // the fade.
                    end = t;
                    HOSTStartScreen(nullptr, 0);
                }
            }
        }
        s64 step;
        if (t < 500)
            step = 0;
        else if (t < end)
            step = (t - 500) / 5000;
        else
            step = end == kLimit ? 3 : (end - 500) / 5000;

        GXColor colour = white;
        if (t < 500)
            colour = lerp_gxcolor(black, white, static_cast<u32>(t * 0x10000 / 500));
        else if (t >= end)
            colour = lerp_gxcolor(white, black,
                                  static_cast<u32>(std::min<s64>(t - end, 500) * 0x10000 / 500));
        // Odd steps show image 1, so the nunchuk variant runs 0, 1, 0, 1.
        unsigned image = nunchuk && (step & 1) ? 1u : 0u;
        DrawImage(resources->file, image, colour, 0, 0, vscr_width, vscr_height);
        PresentVI(true);
    }
    HOSTStartScreen(nullptr, 0);
}

void CleanUpStrapReminder(StrapReminderResources* resources) {
    if (resources->file)
        FreeMem1(resources->file);
    // Clearing the pointer lets a second call do nothing instead of freeing the file twice.
    resources->file = nullptr;
}

void ProcessImage(TPLPalette* image, bool fadeIn, int x, int y, int fadeTime) {
    u16 w = 0, h = 0;
    // The picture is drawn at its own size, so an image whose size cannot be read is skipped
    // without presenting a frame.
    if (!image || !TPLGetImageSize(image, 0, &w, &h))
        return;
    const OSTime start = OSGetTime();
    for (;;) {
        ReadKPadData();
        ProcessControllersIdling();
        s64 elapsed = MillisecondsSince(start);
        // 64-bit: a long fade's elapsed milliseconds times 0x10000 overflow 32 bits.
        s64 t = fadeTime <= 0 ? 0x10000 : elapsed * 0x10000 / fadeTime;
        if (t > 0x10000)
            t = 0x10000;
        GXColor colour = fadeIn ? lerp_gxcolor(black, white, static_cast<u32>(t))
                                : lerp_gxcolor(white, black, static_cast<u32>(t));
        DrawImage(image, 0, colour, x, y, w, h);
        PresentVI(true);
        if (fadeTime <= 0 || MillisecondsSince(start) >= fadeTime)
            break;
    }
}

} // namespace startup

// Null until InitLoadingScreen runs; the functions below check it and do nothing before that.
LoadingScreen* ls = nullptr;
UInt8 g_LoadingScreenEnabled = 0;

LoadingScreen::LoadingScreen(UInt32 period, const char* file, int x, int y, int width, int height,
                             UInt32 colour)
    : m_Period(period),
      m_StartTime(OSGetTime()),
      m_X(x),
      m_Y(y),
      m_Width(width),
      m_Height(height),
      m_Colour(colour),
      m_CurrentStep(-1),
      m_ImageFile(LoadBindImage(file, "no loading screen is drawn")),
      m_Active(false) {}

// Resetting the step to -1 makes the next Process draw, whatever step was shown last. m_StartTime
// is left alone, so the animation goes on from the time of construction and need not begin with
// image 0.
void LoadingScreen::Activate() {
    m_Active = true;
    m_CurrentStep = -1;
}

void LoadingScreen::Process(bool force) {
    if (!m_ImageFile)
        return;
    if (force && !m_Active)
        Activate();
    if (!m_Active)
        return;
    s64 elapsed = MillisecondsSince(m_StartTime);
    // With a period of 250 ms, 1100 ms elapsed give step 4, and a file of three images then shows
    // image 4 % 3 = 1.
    SInt32 step = m_Period ? static_cast<SInt32>(elapsed / m_Period) : 0;
    // Between steps nothing is drawn or presented, so frequent calls cost little.
    if (step == m_CurrentStep)
        return;
    m_CurrentStep = step;
    u32 count = TPLGetImageCount(m_ImageFile);
    if (count == 0)
        return;
    u32 image = static_cast<u32>(step) % count;
    u16 iw = 0, ih = 0;
    TPLGetImageSize(m_ImageFile, image, &iw, &ih);
    // The size is settled before the position, because centring needs it: a picture 200 wide on a
    // screen 640 wide starts at 320 - 100 = 220.
    int w = m_Width == -1 ? iw : m_Width;
    int h = m_Height == -1 ? ih : m_Height;
    int x = m_X == -1 ? vscr_width / 2 - w / 2 : m_X;
    int y = m_Y == -1 ? vscr_height / 2 - h / 2 : m_Y;
    // The picture may cover just part of the screen, so the rest is cleared before it is drawn.
    direct::FillScreen(GXColor{0, 0, 0, 0});
    DrawImage(m_ImageFile, image, white, x, y, w, h);
    PresentVI(false);
}

void LoadingScreen::End() {
    if (!m_Active)
        return;
    // Cleared first, so a repeated End returns early and presents no second black frame.
    m_Active = false;
    if (!m_ImageFile)
        return; // a screen without its file never draws
    direct::FillScreen(black);
    PresentVI(false);
}

void InitLoadingScreen(UInt32 period, const char* file, int x, int y, int width, int height,
                       UInt32 colour) {
    ls = new LoadingScreen(period, file, x, y, width, height, colour);
}

// Mode 0 does not end an active screen; it merely stops ProcessLoadingScreen from reaching it,
// even with force.
void EnableLoadingScreen(UInt8 mode) {
    g_LoadingScreenEnabled = mode;
    if (mode && ls)
        ls->Activate();
}

void ProcessLoadingScreen(bool force) {
    if (g_LoadingScreenEnabled && ls)
        ls->Process(force);
}

void EndLoadingScreen() {
    // Mode 2 survives the end of a load, so the next forced ProcessLoadingScreen activates the
    // screen again. Mode 1 falls back to 0 and needs a new EnableLoadingScreen.
    if (g_LoadingScreenEnabled != 2)
        g_LoadingScreenEnabled = 0;
    if (ls)
        ls->End();
}

} // namespace wii
