// Video output and presentation: the video mode, the two external frame buffers (XFB) that
// alternate for the program's life, the graphics command FIFO, and PresentVI, through which the
// graphics device, the movie player and the direct 2D screens all present.
#include "platform/wii/WiiDeviceContext.h"

#include "platform/wii/WiiMemory.h"
#include "platform/wii/WiiPerformance.h"

#include <sdk/os.h>
#include <sdk/sc.h>
#include <sdk/vi.h>

namespace wii {
int s_CurrentPixelFormat = 0;
int s_CurrentZFormat = 0;
int vscr_width = 608;
int vscr_height = 456;
} // namespace wii

namespace {

constexpr int kInvalidTvFormatLine = 640; // the line the panic reports
constexpr u32 kFifoSize = 0x20000;

GXRenderModeObj viMode;
void* fbA;
void* fbB;
u32 fbSize;
void* gxFifoMem;
GXFifoObj* gxFifo;
// Frames presented since InitializeVI. The low bit picks the buffer: fbB for even frames, fbA for
// odd ones.
u32 viFrame;
// Flips with each presented frame, so the GPU wait and the counters run on every second frame.
bool updateBarMetrics;

const GXColor clBlack = {0, 0, 0, 255};
const GXColor clRed = {255, 0, 0, 255};

// Stops the program when memory runs out, so the callers use the result without a null check.
void* AllocFrameMemory(u32 size) {
    void* block = wii::AllocMem1(size, 32);
    if (!block)
        OSPanic("WiiDeviceContext", __LINE__, "could not allocate %u bytes of video memory\n",
                size);
    return block;
}

} // namespace

void SetupRenderMode(int wide) {
    // Both are needed: the user's setting counts only when the cable can carry a progressive
    // picture.
    const bool progressive = VIGetDTVStatus() && SCGetProgressiveMode();
    bool pal50 = false;
    switch (VIGetTvFormat()) {
    case VI_NTSC:
        viMode = progressive ? GXNtsc480Prog : GXNtsc480IntDf;
        break;
    case VI_MPAL:
        viMode = progressive ? GXMpal480Prog : GXMpal480IntDf;
        break;
    case VI_PAL:
    case VI_EURGB60:
        if (SCGetEuRgb60Mode()) {
            viMode = progressive ? GXEurgb60Hz480Prog : GXEurgb60Hz480IntDf;
        } else {
            viMode = GXPal528IntDf;
            pal50 = true;
        }
        break;
    default:
        OSPanic("WiiDeviceContext", kInvalidTvFormatLine, "invalid TV format!\n");
    }
    // These replace the preset's sizes. The EFB part used is 640 by 456 in every mode; only at 50
    // Hz PAL is it stretched, to 542 lines, by the copy to the XFB.
    viMode.fbWidth = 640;
    viMode.efbHeight = 456;
    viMode.xfbHeight = viMode.viHeight = pal50 ? 542 : 456;
    viMode.viYOrigin = pal50 ? 16 : 12;
    // The origin centres the width in 720 pixels: 17 + 686 + 17 and 25 + 670 + 25 at 60 Hz, 19 +
    // 682 + 19 and 27 + 666 + 27 at 50 Hz.
    viMode.viXOrigin = pal50 ? (wide ? 19 : 27) : (wide ? 17 : 25);
    viMode.viWidth = pal50 ? (wide ? 682 : 666) : (wide ? 686 : 670);

    wii::vscr_height = viMode.efbHeight;
    // 456 * 4 / 3 is 608; 456 * 16 / 9 is 810.67, which the cast cuts to 810.
    const float aspect = wide == 1 ? 16.0f / 9.0f : 4.0f / 3.0f;
    wii::vscr_width = static_cast<int>(static_cast<float>(viMode.efbHeight) * aspect);
}

void InitializeVI() {
    viFrame = 0;
    updateBarMetrics = false;
    VIInit();
    SetupRenderMode(SCGetAspectRatio());
    // Needs the heights SetupRenderMode has just set: 456 to 456 lines is a factor of 1, 456 to
    // 542 about 1.19.
    const f32 yScale = GXGetYScaleFactor(viMode.efbHeight, viMode.xfbHeight);

    // Brought up once by the player; a second bring-up (the tests do one per case) gives the
    // earlier frame buffers and FIFO back instead of leaking them.
    for (void** block : {&fbA, &fbB, &gxFifoMem}) {
        if (*block)
            wii::FreeMem1(*block);
        *block = nullptr;
    }
    // The width is rounded up to a multiple of 16, at two bytes a pixel: 640 * 456 * 2 = 583680
    // bytes, or 693760 with 542 lines.
    fbSize = ((viMode.fbWidth + 15u) & ~15u) * viMode.xfbHeight * 2u;
    fbA = AllocFrameMemory(fbSize);
    fbB = AllocFrameMemory(fbSize);
    // The GPU writes these buffers directly in memory. Old cache lines written back later would
    // overwrite parts of the picture.
    DCInvalidateRange(fbA, fbSize);
    DCInvalidateRange(fbB, fbSize);

    gxFifoMem = AllocFrameMemory(kFifoSize);
    gxFifo = GXInit(gxFifoMem, kFifoSize);

    GXSetViewport(0.0f, 0.0f, viMode.fbWidth, viMode.efbHeight, 0.0f, 1.0f);
    GXSetScissor(0, 0, viMode.fbWidth, viMode.efbHeight);
    GXSetDispCopySrc(0, 0, viMode.fbWidth, viMode.efbHeight);
    const u32 lines = GXSetDispCopyYScale(yScale);
    GXSetDispCopyDst(viMode.fbWidth, static_cast<u16>(lines));

    GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
    wii::s_CurrentPixelFormat = 0;
    wii::s_CurrentZFormat = 0;
    GXSetCopyClear(clBlack, 0xFFFFFF);
    GXClearVtxDesc();

    // The first copy takes whatever the EFB held and clears it to black, so the second puts black
    // into fbB, the buffer shown first. PresentVI overwrites fbA before showing it.
    GXCopyDisp(fbA, GX_TRUE);
    GXCopyDisp(fbB, GX_FALSE);
    GXDrawDone();

    VIConfigure(&viMode);
    VISetNextFrameBuffer(fbB);
    VIFlush();
    VIWaitForRetrace();
    if (viMode.viTVmode & 1)
        VIWaitForRetrace();

    GXSetChanMatColor(GX_COLOR0A0, clRed);
    GXSetChanAmbColor(GX_COLOR0A0, clBlack);
    GXSetZCompLoc(GX_FALSE);
}

void PresentVI(bool clear) {
    void* target = (viFrame & 1) ? fbA : fbB;
    // Read once, so that all the metering calls of one present agree.
    const bool metering = wii::WiiPerfEnabled();
    if (metering)
        wii::DrawPerformanceBars();
    // The clear done by the copy resets depth only while depth writes are on, and a 2D screen may
    // have left them off.
    GXSetZMode(GX_TRUE, GX_ALWAYS, GX_TRUE);
    GXCopyDisp(target, clear ? GX_TRUE : GX_FALSE);
    if (metering)
        wii::WiiPerf.MarkCpuFree();
    // Waits until the copy is finished; otherwise an incomplete picture could be shown.
    GXDrawDone();
    if (metering && updateBarMetrics)
        wii::WiiPerf.WaitGpu();
    VISetNextFrameBuffer(target);
    if (viFrame == 0)
        VISetBlack(FALSE);
    VIFlush();
    if (metering) {
        const unsigned long rate = VIGetTvFormat() == VI_PAL ? 50 : 60;
        const unsigned long ratio = static_cast<unsigned long>(wii::GetTargetFramerateRatio());
        // At 60 Hz with ratio 1 this is 16666 microseconds and 4050000 cycles, at 50 Hz 20000 and
        // 4860000. The division comes first, so ratio 2 at 60 Hz gives 33332.
        wii::WiiPerf.EndFrame(u32(1000000 / rate * ratio), u32(243000000 / rate * ratio));
    }
    VIWaitForRetrace();
    ++viFrame;
    // Flipped before BeginFrame, so the counters are skipped on just those frames that will also
    // skip WaitGpu.
    updateBarMetrics = !updateBarMetrics;
    if (metering)
        wii::WiiPerf.BeginFrame(!updateBarMetrics);
}

namespace wii {

const GXRenderModeObj* GetFramebufferInfo() { return &viMode; }

// Must use the same parity test as PresentVI, or it would name the buffer on display.
void* GetCurrentXFBPtr() { return (viFrame & 1) ? fbA : fbB; }

std::pair<int, int> GetCurrentEfbFormat() { return {s_CurrentPixelFormat, s_CurrentZFormat}; }

} // namespace wii
