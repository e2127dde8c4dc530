/*
 * Runs the console's Home button menu and carries out reset, shutdown and program changes. InitHBM
 * loads the resources; after that ProcessControllersIdling watches the remotes and enters
 * ModalHBM, which owns the frame loop until the player closes the menu or leaves the game. Ways
 * out of the program go through PrepareForReset first, which silences the remotes and blacks the
 * screen. The power callback only raises a flag, and the menu loop and ProcessReset poll it and do
 * the actual shutdown.
 */
#include "platform/wii/HomeButtonMenu.h"

#include "audio/AudioManager.h"
#include "audio/RemoteSpeakerContext.h"
#include "audio/ScreenAudio.h"
#include "core/Logging.h"
#include "platform/wii/LoadingScreen.h"
#include "platform/wii/PlayerPrefs.h"
#include "platform/wii/WiiDirect2D.h"
#include "platform/wii/WiiInput.h"
#include "platform/wii/WiiMemory.h"
#include "platform/wii/WiiDeviceContext.h"

#include <sdk/mtx.h>
#include <sdk/os.h>
#include <sdk/sc.h>
#include <sdk/vi.h>
#include <sdk/wpad.h>

#include <cstring>
#include <string>

// One bit per channel: 0x0F accepts all four, while 0x03 would have channels 2 and 3 disconnected
// by ProcessControllersIdling.
UInt8 g_SupportedControllers = 0x0F;
volatile bool g_ShutdownButtonState = false;

void power_callback() { g_ShutdownButtonState = true; }

namespace wii {

const char* const s_dirName = "hbm/HomeButton2";
HBMDataInfo s_hbmdi;
void* s_SoundData = nullptr;
void* s_SoundBuffer = nullptr;
bool s_HBMRunning = false;
// While false, ProcessReset ignores both buttons; the menu loop makes its own checks and does not
// look at this.
bool s_allowForcedResetShutdown = true;

namespace {

OSTime hbmStart;
const u32 kSoundBufferSize = 0x18700;
const u32 kWorkMemorySize = 0x80000;

void* ReadMenuFile(const char* file, unsigned long* size) {
    std::string path = std::string(s_dirName) + file;
    return ReadDvdFile(AllocHomeMenu, path.c_str(), size);
}

// Every resource the menu needs is there; a menu without one is not opened.
bool HasAllResources() {
    return s_hbmdi.layoutBuf && s_hbmdi.spkSeBuf && s_hbmdi.msgBuf && s_hbmdi.configBuf &&
           s_hbmdi.mem && s_SoundData && s_SoundBuffer;
}

} // namespace

void* AllocHomeMenu(size_t size, int alignment) { return AllocMem2(size, -alignment); }

int SoundCallback(int, int) { return 0; }

void InitHomeButtonInfo(HBMDataInfo* info) {
    static const char* const kLayouts[10] = {
        "/homeBtn.arc",     "/homeBtn_ENG.arc", "/homeBtn_GER.arc", "/homeBtn_FRA.arc",
        "/homeBtn_SPA.arc", "/homeBtn_ITA.arc", "/homeBtn_NED.arc", "/homeBtn_CHN.arc",
        nullptr,            "/homeBtn_KOR.arc"};
    std::memset(info, 0, sizeof(*info));
    u8 language = SCGetLanguage();
    // Language 8 has no layout and 10 or more lies outside the table; both fall back to region 0
    // and the first layout together, so the two stay matched.
    const char* layout = language < 10 ? kLayouts[language] : nullptr;
    info->region = layout ? language : 0;
    if (!layout)
        layout = kLayouts[0];
    info->layoutBuf = ReadMenuFile(layout, nullptr);
    info->spkSeBuf = ReadMenuFile("/SpeakerSe.arc", nullptr);
    info->msgBuf = ReadMenuFile("/home.csv", nullptr);
    unsigned long configSize = 0;
    info->configBuf = ReadMenuFile("/config.txt", &configSize);
    info->configBufSize = static_cast<u32>(configSize);
    info->sound_callback = SoundCallback;
    info->backFlag = 0;
    info->cursor = 0;
    info->messageFlag = 0;
    info->pAllocator = nullptr;
    info->mem = AllocMem1(kWorkMemorySize, -32);
    info->memSize = info->mem ? kWorkMemorySize : 0;
    // A 50 Hz frame lasts 60 / 50 = 1.2 times as long as a 60 Hz one, so the menu advances further
    // per frame on PAL.
    info->frameDelta = VIGetTvFormat() == VI_PAL ? 1.2f : 1.0f;
    // 1.36842108 is 416 / 304, the ratio of the wide to the normal half width in PresentHBM, so
    // the two places change together.
    info->adjustX = SCGetAspectRatio() == SC_ASPECT_RATIO_16x9 ? 1.36842108f : 1.0f;
    info->adjustY = 1.0f;
}

void InitSound() {
    s_SoundData = ReadMenuFile("/HomeButtonSe.arc", nullptr);
    s_SoundBuffer = AllocMem1(kSoundBufferSize, -32);
    HBMCreateSound(s_SoundData, s_SoundBuffer, kSoundBufferSize);
}

void InitHBM() {
    InitHomeButtonInfo(&s_hbmdi);
    HBMCreate(&s_hbmdi);
    HBMSetAdjustFlag(TRUE);
    // Comes last because IsHBMLoaded tests the buffer allocated here: the Home button has no
    // effect until the menu itself has been created.
    InitSound();
}

bool IsHBMLoaded() { return s_SoundBuffer != nullptr; }

void BeginHBM() {
    HBMInit();
    hbmStart = OSGetTime();
    s_HBMRunning = true;
    AudioManager::GraduallyMute();
}

void PresentBackground() { direct::FillScreen(black); }

// Sets the vertex, colour and texture stage state anew instead of relying on what the game's last
// draw left: one vertex colour, no texture, no blending.
void InitGX() {
    GXClearVtxDesc();
    GXSetVtxAttrFmt(GX_VTXFMT4, GX_VA_POS, GX_POS_XY, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT4, GX_VA_CLR0, GX_CLR_RGB, GX_RGB565, 0);
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, GX_FALSE, GX_SRC_VTX, GX_SRC_VTX, GX_LIGHT_NULL, GX_DF_NONE,
                  GX_AF_NONE);
    GXSetNumTexGens(0);
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, GX_FALSE,
                      GX_PTIDENTITY);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ZERO, GX_BL_ZERO, GX_LO_CLEAR);
    GXSetZMode(GX_TRUE, GX_LEQUAL, GX_TRUE);
    GXSetCurrentMtx(GX_PNMTX0);
}

void PresentHBM() {
    const GXRenderModeObj& mode = *GetFramebufferInfo();
    GXSetViewport(0.0f, 0.0f, mode.fbWidth, mode.efbHeight, 0.0f, 1.0f);
    GXSetScissor(0, 0, mode.fbWidth, mode.efbHeight);
    const bool pal = VIGetTvFormat() == VI_PAL;
    const bool wide = SCGetAspectRatio() == SC_ASPECT_RATIO_16x9;
    // The half sizes scale with the video mode: 4:3 outside PAL with viWidth 670 and viHeight 456
    // gives exactly 304 and 228, and a viHeight of 480 raises the latter to 240.
    const f32 heightDivisor = pal ? 542.0f : 456.0f;
    const f32 widthDivisor = wide ? (pal ? 682.0f : 686.0f) : (pal ? 666.0f : 670.0f);
    const f32 halfHeight = 228.0f * (mode.viHeight / heightDivisor);
    const f32 halfWidth = (wide ? 416.0f : 304.0f) * (mode.viWidth / widthDivisor);
    Mtx44 projection;
    MTXOrtho(projection, halfHeight, -halfHeight, -halfWidth, halfWidth, 0.0f, 500.0f);
    GXSetProjection(projection, GX_ORTHOGRAPHIC);
    InitGX();
    HBMDraw();
}

void UpdateKPAD(HBMControllerData* controllers) {
    for (int ch = 0; ch < 4; ++ch) {
        u32 type = 0;
        s32 result = WPADProbe(ch, &type);
        // A busy channel or a failed transfer still counts as a remote, so a passing error does
        // not take its pointer away; any other failure hands the menu null.
        bool usable = result == WPAD_ERR_NONE || result == WPAD_ERR_BUSY ||
                      result == WPAD_ERR_TRANSFER || result == WPAD_ERR_INVALID ||
                      result == WPAD_ERR_CORRUPTED;
        controllers->wiiCon[ch].kpad =
            usable ? const_cast<KPADStatus*>(GetWiiRemoteState(ch)) : nullptr;
    }
}

int ModalHBM() {
    if (!HasAllResources()) {
        // A menu whose resources are missing cannot be drawn or driven: it is not opened.
        static bool s_Reported;
        if (!s_Reported)
            printf_console("The Home button menu is missing resources and is not shown\n");
        s_Reported = true;
        return 0;
    }
    BOOL level = OSDisableInterrupts();
    wii::PauseGameAudio();
    OSRestoreInterrupts(level);
    BeginHBM();
    int result = 0;
    bool open = true;
    bool blackOut = false;
    while (open) {
        ReadKPadData();
        // The latch starts the fade once, however many frames the button is held; the reset itself
        // follows when HBMCalc returns HBM_SELECT_RESETCLOSE.
        if (!blackOut && OSGetResetButtonState()) {
            HBMStartBlackOut();
            blackOut = true;
        }
        PresentBackground();
        HBMControllerData controllers;
        std::memset(&controllers, 0, sizeof(controllers));
        UpdateKPAD(&controllers);
        switch (HBMCalc(&controllers)) {
        case HBM_SELECT_HOMEBTN:
            open = false;
            break;
        // The choices that leave the game have no break because their last call does not return.
        case HBM_SELECT_BTN1:
            PrepareForReset();
            OSReturnToMenu();
        case HBM_SELECT_BTN2:
            PrepareForReset();
            PerformReset(0);
        case HBM_SELECT_BTN3:
        case HBM_SELECT_BTN4:
            PrepareForReset();
            OSLaunchManualViewer(0);
        case HBM_SELECT_RESETCLOSE:
            open = false;
            PrepareForReset();
            PerformReset(0);
        default:
            break;
        }
        PresentHBM();
        PresentVI(true);
        // This loop keeps control from the callers of ProcessReset, so it has to poll the power
        // flag itself.
        if (g_ShutdownButtonState) {
            PrepareForReset();
            ShutdownSystem();
        }
    }
    s_HBMRunning = false;
    AudioManager::GraduallyUnmute();
    wii::ResumeMovie();
    level = OSDisableInterrupts();
    wii::ResumeGameAudio();
    OSRestoreInterrupts(level);
    return result;
}

void ProcessControllersIdling() {
    if (!IsHBMLoaded())
        return;
    for (int ch = 0; ch < 4; ++ch) {
        const KPADStatus* s = GetWiiRemoteState(ch);
        if (!s)
            continue;
        bool supported = (g_SupportedControllers >> ch) & 1;
        if (!supported) {
            if (s->error != WPAD_ERR_NO_CONTROLLER)
                WPADDisconnect(ch);
            continue;
        }
        // Requires at least one sample and no error, so that leftover button bits do not open the
        // menu.
        if (GetWiiRemoteStateSamples(ch) > 0 && s->error == WPAD_ERR_NONE &&
            (s->pressed & WPAD_BUTTON_HOME)) {
            ModalHBM();
            return;
        }
    }
}

namespace {
// Static because the asynchronous check goes on using the block after the call that started it has
// returned.
DVDCommandBlock s_CheckBlock;
} // namespace

// Both outcomes are stored as nonzero, 1 for a result of 1 and 2 for the rest, since PerformReset
// takes null to mean that the check is still running.
void check_disk_callback(s32 result, DVDCommandBlock* block) {
    block->userData = reinterpret_cast<void*>(static_cast<uintptr_t>(result == 1 ? 1 : 2));
}

void PerformReset(int resetCode) {
    std::memset(&s_CheckBlock, 0, sizeof(s_CheckBlock));
    s_CheckBlock.userData = nullptr;
    DVDCheckDiskAsync(&s_CheckBlock, check_disk_callback);
    // The callback runs at a poll point of the clock.
    while (*static_cast<void* volatile*>(&s_CheckBlock.userData) == nullptr)
        OSSleepTicks(OSMillisecondsToTicks(1));
    if (reinterpret_cast<uintptr_t>(s_CheckBlock.userData) == 1)
        OSRestart(static_cast<u32>(resetCode));
    OSReturnToMenu();
}

} // namespace wii

void PrepareForReset() {
    wii::ShutdownRemoteAudioAndRumble();
    VISetBlack(TRUE);
    // The black setting takes effect at a retrace after the flush, so the wait lets the picture go
    // dark before the audio is freed and the program ends.
    VIFlush();
    VIWaitForRetrace();
    ::FreeAX();
}

void ShutdownSystem() { OSShutdownSystem(); }

void ExecuteDiscProgram(const char* path) {
    PrepareForReset();
    // Saved before OSExecv, since a successful start replaces this program and nothing after it
    // runs.
    PlayerPrefs::SetInt("_osexec", 1);
    PersistPlayerPrefsToSaveRegion(wii::g_saveRegionPtr, wii::SAVE_REGION_SIZE);
    const char* arguments[] = {nullptr};
    OSExecv(path, arguments);
}

void ProcessReset() {
    if (!wii::s_allowForcedResetShutdown)
        return;
    // Reset is tested first and PerformReset does not return, so reset wins when both buttons are
    // pending.
    if (OSGetResetButtonState()) {
        PrepareForReset();
        wii::PerformReset(0);
    }
    if (g_ShutdownButtonState) {
        PrepareForReset();
        OSShutdownSystem();
    }
}
