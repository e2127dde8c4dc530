// The device's frame bracket, the memory freed after presentation, the frame statistics and the
// renderer matrix set-up.
#include "GfxDeviceFixture.h"

#include "camera/GLSetupMatrix.h"
#include "platform/wii/ScreenManager.h"
#include "platform/wii/WiiMemory.h"

#include <sdk/sdkctl_vi.h>

#include <algorithm>

namespace gfxtest {
namespace {

// The GPU's caches can hold vertices and texels from memory the CPU has since rewritten, so a
// frame starts by dropping both. Ending the frame sends nothing; the picture is shown by
// PresentFrame alone.
TEST_F(GfxDeviceTest, BeginFrameInvalidatesTheVertexAndTextureCaches) {
    EXPECT_TRUE(Device().BeginFrame());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GXInvalidateVtxCache()", "GXInvalidateTexAll()"}));
    ClearCalls();
    Device().EndFrame();
    EXPECT_TRUE(Calls().empty());
}

TEST_F(GfxDeviceTest, PresentFrameShowsTheFrameFromAKnownStateAndForgetsDepthAndMask) {
    // A state that would spoil the clear in the display copy: no depth writes, and a mask with
    // alpha only. Presentation has to override both before it copies.
    Device().SetDepthParams(kDepthWriteOff, kFuncGreater);
    Device().SetColorWriteMask(1);
    ClearCalls();
    const u32 frames = sdkctl_vi_frame_count();
    Device().PresentFrame();
    EXPECT_EQ(sdkctl_vi_frame_count(), frames + 1);
    const std::vector<std::string> calls = Calls();
    ASSERT_GE(calls.size(), 4u);
    // Depth compare LEqual with writes on, then colour and alpha writes, come before anything
    // else, as the clear done by the copy obeys these switches.
    EXPECT_EQ(calls[0], "GXSetZMode(1, 3, 1)");
    EXPECT_EQ(calls[1], "GXSetColorUpdate(1)");
    EXPECT_EQ(calls[2], "GXSetAlphaUpdate(1)");
    const std::vector<std::string> copies = CallsOf("GXCopyDisp");
    ASSERT_EQ(copies.size(), 1u);
    // The address in the call varies, so only the final argument is compared.
    EXPECT_EQ(copies[0].substr(copies[0].size() - 3), " 1)") << copies[0]; // with clear
    EXPECT_EQ(State().depthFunc, kFuncUnknown);
    EXPECT_EQ(State().colorWriteMask, -1);
    // Unlike after Clear, the cached write flag stays known, at the 1 that presentation sent; only
    // the function and the mask are forgotten.
    EXPECT_EQ(State().depthWrite, 1);
}

// The GPU works behind the CPU and may still read a block after its draw was issued, so the device
// holds such blocks until the frame has been presented. Adding a block hands it over: the test
// doesn't free the blocks itself, and the return to the starting total shows that PresentFrame
// did.
TEST_F(GfxDeviceTest, DeferredBlocksAreFreedOnlyByPresentation) {
    const unsigned long before = wii::GetMem1Allocated();
    std::vector<void*> blocks;
    for (int i = 0; i < 3; ++i) {
        blocks.push_back(wii::AllocMem1(4096, 32));
        Device().AddDeferredFreeMem1(blocks.back());
    }
    Device().AddDeferredFreeMem1(nullptr); // nothing to free
    // The null pointer isn't queued, so the count stays at three.
    EXPECT_EQ(Device().GetDeferredFreeCount(), 3);
    const unsigned long held = wii::GetMem1Allocated();
    EXPECT_GT(held, before);
    Device().BeginFrame();
    Device().EndFrame();
    EXPECT_EQ(wii::GetMem1Allocated(), held);
    Device().PresentFrame();
    EXPECT_EQ(Device().GetDeferredFreeCount(), 0);
    EXPECT_EQ(wii::GetMem1Allocated(), before);
    // An empty list presents as well.
    Device().PresentFrame();
    EXPECT_EQ(wii::GetMem1Allocated(), before);
}

TEST_F(GfxDeviceTest, FrameStatisticsCountUntilTheFrameLoopResetsThem) {
    // A reference to the live figures, not a copy, so the calls below show through it.
    const GfxDeviceStats& stats = Device().GetFrameStats();
    EXPECT_EQ(stats.GetScreenWidth(), 64);
    EXPECT_EQ(stats.GetScreenHeight(), 64);
    // 64 * 64 pixels at 12 bytes each.
    EXPECT_EQ(stats.GetScreenBytes(), 49152);
    EXPECT_EQ(stats.GetRenderTextureBytes(), 0);
    Device().GetFrameStats().AddDrawCall(12, 30);
    Device().GetFrameStats().AddDrawCall(2, 4);
    Device().GetFrameStats().AddTextureChange();
    EXPECT_EQ(stats.GetDrawStats().calls, 2);
    // Triangles add up to 12 + 2 and vertices to 30 + 4; one texture change lands in counter 3 of
    // state group 0.
    EXPECT_EQ(stats.GetDrawStats().triangles, 14);
    EXPECT_EQ(stats.GetDrawStats().vertices, 34);
    EXPECT_EQ(stats.GetStateStats(0).counters[3], 1);
    Device().GetFrameStats().ResetFrame();
    EXPECT_EQ(stats.GetDrawStats().calls, 0);
    EXPECT_EQ(stats.GetDrawStats().triangles, 0);
    EXPECT_EQ(stats.GetDrawStats().vertices, 0);
    EXPECT_EQ(stats.GetStateStats(0).counters[3], 0);

    GfxDeviceStats figures;
    figures.SetScreenParams(640, 456, 4, 4, 4, 4);
    // 36 bytes for each pixel: 4 counted once and 8 counted for each of 4 samples.
    EXPECT_EQ(figures.GetScreenBytes(), 640 * 456 * (4 + 8 * 4));
    EXPECT_EQ(figures.GetAntiAliasing(), 4);
}

TEST_F(GfxDeviceTest, AFramePresentsOnceAndInvalidatingForgetsTheState) {
    EXPECT_TRUE(Device().BeginFrame());
    const u32 frames = sdkctl_vi_frame_count();
    Device().EndFrame();
    Device().PresentFrame();
    EXPECT_EQ(sdkctl_vi_frame_count(), frames + 1);
    Device().SetCulling(kCullBack);
    Device().InvalidateState();
    EXPECT_EQ(State().culling, kCullUnknown);
    // Setting the resolution forgets the device's state as well.
    Device().SetCulling(kCullFront);
    GetScreenManager().SetResolution(608, 456, true, 0);
    EXPECT_EQ(State().culling, kCullUnknown);
    // Before start-up has made the device a resolution change presents nothing.
    GfxDevice* device = s_device;
    // SetResolution must cope with a missing device, so the global is emptied for one call and put
    // back below.
    s_device = nullptr;
    GetScreenManager().SetResolution(608, 456, true, 0);
    // The count still stands at the one presentation above, so neither resolution change, with or
    // without a device, showed a frame.
    EXPECT_EQ(sdkctl_vi_frame_count(), frames + 1);
    s_device = device;
}

TEST_F(GfxDeviceTest, SetupMatrixMultipliesAndSetsNormalisationAndFlipsForOddNegativeScale) {
    struct Case {
        int flags;
        NormalizationMode normalization;
        bool flip;
    };
    // Bit 2 asks for rescaled normals, bit 4 for full normalization and bit 8 for the flip; bit 1
    // changes neither. With 6 both normal bits are set and scaling wins, while 12 gives full
    // normalization and the flip.
    const Case cases[] = {
        {0, kNormalizationDisabled, false},
        {2, kNormalizationScale, false},
        {4, kNormalizationFull, false},
        {6, kNormalizationScale, false},
        {8, kNormalizationDisabled, true},
        {12, kNormalizationFull, true},
        {1, kNormalizationDisabled, false},
    };
    Matrix4x4f model;
    model.SetTranslate(Vector3f(1, 2, 3));
    for (const Case& c : cases) {
        // GLSetupMatrix multiplies onto the current matrix, so without this reset the translations
        // would add up and the second case would find 2 instead of 1.
        Device().SetIdentityMatrix();
        GLSetupMatrix(model, c.flags);
        float top[16];
        Device().GetMatrix(top);
        // The matrix is stored by columns, so elements 12 to 14 are the translation.
        EXPECT_EQ(top[12], 1.0f) << c.flags;
        EXPECT_EQ(top[14], 3.0f) << c.flags;
        EXPECT_EQ(State().normalization, c.normalization) << c.flags;
        EXPECT_EQ(State().appBackfaceMode, c.flip) << c.flags;
    }
}

// A program that draws on and never presents: the stand-in keeps its newest draws within the
// record budget, and its records take nothing of the console's heaps.
TEST_F(GfxDeviceTest, DrawsWithoutPresentingStayWithinTheRecordBudgetOutsideTheHeaps) {
    sdkctl_gx_set_pixels(0);
    // Bytes and block counts are both taken before the first draw, so memory the records took from
    // either heap would show in the comparison.
    const unsigned long mem2 = wii::GetMem2Allocated(), mem2Blocks = wii::GetMem2AllocationCount();
    const unsigned long mem1 = wii::GetMem1Allocated(), mem1Blocks = wii::GetMem1AllocationCount();
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    size_t peak = 0;
    // A thousand frames' worth of draws, each with a state of its own (a new matrix).
    const int kFrames = 1000, kDrawsPerFrame = 20;
    for (int frame = 0; frame < kFrames; ++frame) {
        for (int i = 0; i < kDrawsPerFrame; ++i) {
            // Frame and draw number go into the translation column. This makes each matrix unique
            // and lets the checks at the end tell which draws were kept.
            f32 m[3][4] = {{1, 0, 0, f32(frame)}, {0, 1, 0, f32(i)}, {0, 0, 1, 0}};
            GXLoadPosMtxImm(m, GX_PNMTX0);
            GXBegin(GX_TRIANGLES, GX_VTXFMT0, 3);
            GXPosition3f32(0, 0, 0);
            GXPosition3f32(1, 0, 0);
            GXPosition3f32(0, 1, 0);
            GXEnd();
        }
        // Measured in every round, because a total read only at the end could hide a moment above
        // the budget.
        peak = std::max(peak, sdkctl_gx_record_bytes());
        ClearCalls();
    }
    EXPECT_LE(peak, SDK_GX_RECORD_BUDGET);
    EXPECT_EQ(wii::GetMem2Allocated(), mem2);
    EXPECT_EQ(wii::GetMem2AllocationCount(), mem2Blocks);
    EXPECT_EQ(wii::GetMem1Allocated(), mem1);
    EXPECT_EQ(wii::GetMem1AllocationCount(), mem1Blocks);
    // The newest draws are the ones kept, each with its own state.
    int count = 0;
    // Nothing was presented, so all the draws belong to the current display frame.
    const sdk_gx_draw* draws = sdkctl_gx_draws(sdkctl_vi_frame_count(), &count);
    // More than one round's 20 draws are kept, but fewer than the 20000 made, so some were
    // dropped.
    ASSERT_GT(count, kDrawsPerFrame);
    EXPECT_LT(count, kFrames * kDrawsPerFrame);
    const sdk_gx_state* last = sdkctl_gx_state(draws[count - 1].state_id);
    ASSERT_NE(last, nullptr);
    // The newest record must be the very last draw: frame 999, draw 19.
    EXPECT_EQ(last->posMtx[0][0][3], f32(kFrames - 1));
    EXPECT_EQ(last->posMtx[0][1][3], f32(kDrawsPerFrame - 1));
    const sdk_gx_state* first = sdkctl_gx_state(draws[0].state_id);
    ASSERT_NE(first, nullptr);
    EXPECT_GT(first->posMtx[0][0][3], 0.0f); // the first frames' draws are gone
    sdkctl_gx_set_pixels(1);
}

} // namespace
} // namespace gfxtest
