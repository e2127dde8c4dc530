// The stand-in's own memory: presented frames, the ring of kept pictures and the embedded frame
// buffer are the host's, and take nothing of the console's heaps however many frames go by.
#include "GfxDeviceFixture.h"

#include "platform/wii/WiiMemory.h"

#include <sdk/sdkctl_vi.h>

namespace gfxtest {
namespace {

// More frames than the video interface keeps (64), with pixels on, so every present copies the
// EFB into a picture of its own and the oldest kept frames are dropped.
TEST_F(GfxDeviceTest, PresentedFramesTakeNothingOfTheHeaps) {
    Device().PresentFrame(); // the first present may make the picture ring's own state
    const unsigned long mem2 = wii::GetMem2Allocated(), mem2Blocks = wii::GetMem2AllocationCount();
    const unsigned long mem1 = wii::GetMem1Allocated(), mem1Blocks = wii::GetMem1AllocationCount();
    const u32 before = sdkctl_vi_frame_count();
    const int kFrames = 100;
    for (int i = 0; i < kFrames; ++i) {
        Device().BeginFrame();
        Device().PresentFrame();
        EXPECT_EQ(wii::GetMem2AllocationCount(), mem2Blocks) << "frame " << i;
    }
    EXPECT_EQ(sdkctl_vi_frame_count(), before + kFrames);
    EXPECT_NE(sdkctl_vi_frame(before + kFrames - 1), nullptr); // numbered from 0
    EXPECT_EQ(sdkctl_vi_frame(before), nullptr);               // dropped from the ring
    EXPECT_EQ(wii::GetMem2Allocated(), mem2);
    EXPECT_EQ(wii::GetMem2AllocationCount(), mem2Blocks);
    EXPECT_EQ(wii::GetMem1Allocated(), mem1);
    EXPECT_EQ(wii::GetMem1AllocationCount(), mem1Blocks);
}

} // namespace
} // namespace gfxtest
