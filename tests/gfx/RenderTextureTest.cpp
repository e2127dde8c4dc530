// Render textures: creation and its refusals, switching targets (one EFB copy per switch),
// release, the settings refused once created, loading and storing, and the pictures they take.
#include "TextureFixtures.h"

#include "camera/Camera.h"
#include "camera/CameraUtility.h"
#include "camera/RenderManager.h"
#include "core/ManagerContext.h"
#include "gfx/RenderTexture.h"
#include "gfx/Texture2D.h"
#include "platform/wii/ScreenManager.h"
#include "platform/wii/WiiDeviceContext.h"
#include "platform/wii/WiiMemory.h"
#include "serialize/TransferUtility.h"
#include "shaders/IntShader.h"
#include "shaders/PropertySheet.h"
#include "support/LogCapture.h"
#include "support/SerializedFileWriter.h"
#include "support/StoredObject.h"

#include <sdk/gxtexdecode.h>
#include <sdk/sdkctl_vi.h>

#include <iterator>
#include <string>
#include <vector>

namespace gfxtest {
namespace {

using testsupport::LogCapture;
using testsupport::Put32;

// Returns the EFB copies recorded for the current frame, oldest first. The list grows through a
// test: clearing the call log does not empty it, so the expected sizes below are running totals.
// The records are copied out and stay valid when more are added.
std::vector<sdk_gx_copy> Copies() {
    int n = 0;
    const sdk_gx_copy* copies = sdkctl_gx_copies(sdkctl_vi_frame_count(), &n);
    return std::vector<sdk_gx_copy>(copies, copies + n);
}

// Collects the texts of the problems recorded by the simulated GX. The tests expect an empty list
// to show that no copy or draw broke its rules.
std::vector<std::string> Problems() {
    int n = 0;
    const sdk_gx_problem* problems = sdkctl_gx_problems(&n);
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        out.push_back(problems[i].text);
    return out;
}

class RenderTextureTest : public TextureDeviceTest {
protected:
    // The active target is static state that outlives a test, so it is set back to the screen
    // before the base class takes down its part.
    void TearDown() override {
        RenderTexture::SetActive(nullptr);
        TextureDeviceTest::TearDown();
    }
    // Only fills in the settings, which has to happen before creation because most setters refuse
    // afterwards. The device texture comes later, from Create or from the first SetActive.
    ObjectPtr<RenderTexture> MakeRT(int width, int height, bool powerOfTwo = false,
                                    RenderTextureFormat format = kRTFormatARGB32) {
        ObjectPtr<RenderTexture> rt = Make<RenderTexture>();
        rt->SetIsPowerOfTwo(powerOfTwo);
        rt->SetWidth(width);
        rt->SetHeight(height);
        rt->SetColorFormat(format);
        return rt;
    }
    // Finds the image memory through the device's table by instance ID; null if the texture has no
    // entry there. The address changes when the texture is made again, so it is asked for anew
    // each time.
    void* Image(const RenderTexture& rt) {
        const WiiTexture* entry = Table().GetTexture(rt.GetInstanceID());
        return entry ? entry->image : nullptr;
    }
    // Indices into the call log of the calls of one function.
    static std::vector<int> Positions(const std::string& function) {
        // The opening bracket is part of the comparison, so a function whose name merely begins
        // with the one wanted is not counted.
        std::vector<int> out;
        const std::vector<std::string> calls = Calls();
        for (int i = 0; i < int(calls.size()); ++i)
            if (calls[i].compare(0, function.size() + 1, function + "(") == 0)
                out.push_back(i);
        return out;
    }
    // Built from the format the frame buffer has now and not from fixed numbers, so the tests hold
    // for whichever format the screen was set up with.
    static std::string ScreenPixelFormat() {
        const std::pair<int, int> efb = wii::GetCurrentEfbFormat();
        return "GXSetPixelFmt(" + std::to_string(efb.first) + ", " + std::to_string(efb.second) +
               ")";
    }
};

// Runs each size through Create. A refusal must leave a message and no trace in the device or the
// byte count; a success must log nothing and agree with the GX texture object.
TEST_F(RenderTextureTest, CreateMakesTheDeviceTextureOrSaysWhyNot) {
    struct Case {
        int width, height;
        bool powerOfTwo, cubemap;
        int createdWidth, createdHeight; // 0: refused
        const char* message;
    };
    // The largest side is 1024. A power of two texture above it is halved on both sides, 2048 x
    // 512 to 1024 x 256, which keeps its shape; one that is not power of two is refused, as 1100 x
    // 600 shows.
    const Case cases[] = {
        {2048, 512, true, false, 1024, 256, nullptr},
        {1000, 600, false, false, 1000, 600, nullptr},
        {1024, 1024, false, false, 1024, 1024, nullptr},
        {1100, 600, false, false, 0, 0,
         "RenderTexture.Create failed: width and height must be smaller than max Render Texture "
         "Size"},
        {0, 8, false, false, 0, 0,
         "RenderTexture.Create failed: width & height must be larger than 0"},
        {64, 64, false, true, 0, 0,
         "RenderTexture.Create failed: cube maps must be power of two and width must match height"},
        {64, 32, true, true, 0, 0,
         "RenderTexture.Create failed: cube maps must be power of two and width must match height"},
        {100, 64, true, false, 0, 0,
         "RenderTexture.Create failed: width or height is not a power of two"},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height);
        ObjectPtr<RenderTexture> rt = MakeRT(c.width, c.height, c.powerOfTwo);
        // Set before Create, because the mode is refused on a texture that exists.
        rt->SetIsCubemap(c.cubemap);
        LogCapture log;
        const bool created = rt->Create();
        EXPECT_EQ(created, c.createdWidth != 0) << what;
        EXPECT_EQ(rt->IsCreated(), created) << what;
        if (c.message) {
            EXPECT_TRUE(log.Contains(c.message)) << what << ": " << log.All();
            EXPECT_FALSE(Device().IsTextureCreated(rt->GetInstanceID())) << what;
            EXPECT_EQ(rt->GetCountedSize(), 0) << what;
            continue;
        }
        EXPECT_TRUE(log.Entries().empty()) << what << ": " << log.All();
        EXPECT_EQ(rt->GetWidth(), c.createdWidth) << what;
        EXPECT_EQ(rt->GetHeight(), c.createdHeight) << what;
        const WiiTexture* entry = Table().GetTexture(rt->GetInstanceID());
        ASSERT_NE(entry, nullptr) << what;
        // The table entry does not count the image block as its own, unlike an entry that would
        // free the memory along with itself.
        EXPECT_FALSE(entry->ownsImage);
        EXPECT_EQ(GXGetTexObjWidth(&entry->texObj), c.createdWidth) << what;
        EXPECT_EQ(GXGetTexObjFmt(&entry->texObj), GX_TF_RGB5A3) << what;
        EXPECT_EQ(rt->GetTexelSizeX(), 1.0f / float(c.createdWidth)) << what;
        // A texture not marked power of two is a RECT texture even if its sides happen to be
        // powers of two, as with 1024 x 1024.
        EXPECT_EQ(rt->GetDimension(), c.powerOfTwo ? kTexDim2D : kTexDimRECT) << what;
    }
    // Each texture was destroyed at the end of its round, and that has to give its bytes back.
    EXPECT_EQ(Device().GetFrameStats().GetRenderTextureBytes(), 0) << "all released";
}

// Follows the target from screen to a, from a to b and back to the screen. Leaving a texture is
// what captures it; entering one copies nothing.
TEST_F(RenderTextureTest, EachSwitchCopiesThePreviousTargetOnce) {
    ObjectPtr<RenderTexture> a = MakeRT(64, 32);
    ObjectPtr<RenderTexture> b = MakeRT(32, 32, true);
    // An odd viewport, so that the full rectangles expected after each switch cannot be left over
    // from before.
    Device().SetViewport(5, 6, 7, 8);
    // No Create was called: making a texture the target creates it on the device when needed.
    RenderTexture::SetActive(a.get());
    EXPECT_EQ(RenderTexture::GetActive(), a.get());
    EXPECT_EQ(RenderTexture::GetActiveFace(), -1);
    EXPECT_EQ(LastCallOf("GXSetPixelFmt"), "GXSetPixelFmt(1, 0)") << "RGBA6, alpha kept";
    EXPECT_TRUE(Device().GetInvertProjectionMatrix());
    int viewport[4];
    Device().GetViewport(viewport);
    EXPECT_EQ(std::vector<int>(viewport, viewport + 4), (std::vector<int>{0, 0, 64, 32}));
    EXPECT_TRUE(Copies().empty()) << "the screen is not captured";

    ClearCalls();
    RenderTexture::SetActive(b.get());
    std::vector<sdk_gx_copy> copies = Copies();
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].kind, SDK_GX_COPY_TEX);
    EXPECT_EQ(copies[0].dst, Image(*a));
    EXPECT_EQ(copies[0].fmt, u32(GX_TF_RGB5A3));
    // The copy also clears the frame buffer, so the next target does not start with the picture of
    // the last one.
    EXPECT_EQ(copies[0].clear, 1);
    EXPECT_EQ(copies[0].mipmap, 0);
    // The source rectangle is left, top, width and height; entries 2 and 3 must be the texture's
    // size and not the screen's.
    EXPECT_EQ(copies[0].src[2], 64);
    EXPECT_EQ(copies[0].src[3], 32);
    EXPECT_EQ(copies[0].dstWidth, 64);
    // The copy is finished and the texture cache forgotten before anything samples it.
    const std::vector<int> copy = Positions("GXCopyTex"), sync = Positions("GXPixModeSync"),
                           invalidate = Positions("GXInvalidateTexAll");
    // Exactly one of each, so the first positions compared below belong to the same copy.
    ASSERT_EQ(sync.size(), 1u);
    ASSERT_EQ(invalidate.size(), 1u);
    EXPECT_LT(copy[0], sync[0]);
    EXPECT_LT(sync[0], invalidate[0]);

    RenderTexture::SetActive(b.get());
    EXPECT_EQ(Copies().size(), 1u) << "the same target again copies nothing";

    // Empties only the call log. The copy of a stays in the frame's list, so that of b is the
    // second entry.
    sdkctl_gx_clear_calls();
    RenderTexture::SetActive(nullptr);
    copies = Copies();
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[1].dst, Image(*b));
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    EXPECT_EQ(LastCallOf("GXSetPixelFmt"), ScreenPixelFormat());
    EXPECT_FALSE(Device().GetInvertProjectionMatrix());
    Device().GetViewport(viewport);
    // Returning to the screen sets the whole screen; the 5, 6, 7, 8 from before the first switch
    // is not restored.
    const int screen[4] = {0, 0, GetScreenManager().GetWidth(), GetScreenManager().GetHeight()};
    EXPECT_EQ(std::vector<int>(viewport, viewport + 4), std::vector<int>(screen, screen + 4));
}

// While a render texture is the target the viewport and the scissor are in its own pixels,
// whatever the screen's width; on the screen they are scaled to the frame buffer as before.
TEST_F(RenderTextureTest, ViewportAndScissorAreTheTexturesOwnPixelsWhileItIsTheTarget) {
    ObjectPtr<RenderTexture> rt = MakeRT(128, 128);
    // The frame buffer is 640 wide, so on the screen x values are multiplied by 640 / screen width
    // and cut to ints. At 608, 10 gives 10.5, so 10, and 100 gives 105.3, so 105; at 810 they give
    // 7.9, so 7, and 79.01, so 79. Heights stay, both being 456.
    const struct {
        int screenWidth;
        bool texture;
        const char* viewport;
        const char* scissor;
    } cases[] = {
        {608, true, "GXSetViewport(10, 20, 100, 50, 0, 1)", "GXSetScissor(10, 20, 100, 50)"},
        {810, true, "GXSetViewport(10, 20, 100, 50, 0, 1)", "GXSetScissor(10, 20, 100, 50)"},
        {608, false, "GXSetViewport(10, 20, 105, 50, 0, 1)", "GXSetScissor(10, 20, 105, 50)"},
        {810, false, "GXSetViewport(7, 20, 79, 50, 0, 1)", "GXSetScissor(7, 20, 79, 50)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screenWidth << (c.texture ? " texture" : " screen"));
        wii::vscr_width = c.screenWidth;
        wii::vscr_height = 456;
        RenderTexture::SetActive(c.texture ? rt.get() : nullptr);
        // Drops the calls made by the switch itself, so that the exact comparison below sees
        // SetViewport alone.
        ClearCalls();
        Device().SetViewport(10, 20, 100, 50);
        EXPECT_EQ(Calls(), std::vector<std::string>{c.viewport});
        ClearCalls();
        Device().SetScissorRect(10, 20, 100, 50);
        Device().SetScissor(true);
        EXPECT_EQ(LastCallOf("GXSetScissor"), c.scissor);
        // Off again for the next round, whose switch of target expects the scissor to follow the
        // viewport.
        Device().SetScissor(false);
    }
    // Made active, a texture covers exactly its texels; the screen its frame buffer. With the
    // scissor off it follows the viewport, so the screen is not cut to the texture's rectangle.
    for (int screenWidth : {608, 810}) {
        wii::vscr_width = screenWidth;
        ClearCalls();
        RenderTexture::SetActive(rt.get());
        EXPECT_EQ(LastCallOf("GXSetViewport"), "GXSetViewport(0, 0, 128, 128, 0, 1)") << screenWidth;
        EXPECT_EQ(LastCallOf("GXSetScissor"), "GXSetScissor(0, 0, 128, 128)") << screenWidth;
        RenderTexture::SetActive(nullptr);
        // The full screen width always scales to 640, at 608 as at 810.
        EXPECT_EQ(LastCallOf("GXSetViewport"), "GXSetViewport(0, 0, 640, 456, 0, 1)") << screenWidth;
        EXPECT_EQ(LastCallOf("GXSetScissor"), "GXSetScissor(0, 0, 640, 456)") << screenWidth;
    }
    // With the scissor on, its rectangle stays.
    Device().SetScissorRect(10, 20, 100, 50);
    Device().SetScissor(true);
    // From here on, neither the switch to the texture nor the one back may touch the scissor.
    ClearCalls();
    RenderTexture::SetActive(rt.get());
    RenderTexture::SetActive(nullptr);
    EXPECT_TRUE(CallsOf("GXSetScissor").empty());
    Device().SetScissor(false);
}

// A depth texture is copied out as Z8 but sampled as I8, one byte a pixel in both. It counts 64 *
// 32 = 2048 bytes, the colour one 2 * 16 * 8 = 256.
TEST_F(RenderTextureTest, DepthTexturesCopyDepthAndCountOneBytePerPixel) {
    ObjectPtr<RenderTexture> depth = MakeRT(64, 32, false, kRTFormatDepth);
    ObjectPtr<RenderTexture> colour = MakeRT(16, 8);
    RenderTexture::SetActive(depth.get());
    EXPECT_EQ(LastCallOf("GXSetPixelFmt"), "GXSetPixelFmt(0, 0)") << "RGB8_Z24";
    EXPECT_EQ(GXGetTexObjFmt(&Table().GetTexture(depth->GetInstanceID())->texObj), GX_TF_I8);
    // Creating a second texture does not change the target: the copy checked below is still the
    // depth one.
    ASSERT_TRUE(colour->Create());
    EXPECT_EQ(depth->GetCountedSize(), 64 * 32);
    EXPECT_EQ(colour->GetCountedSize(), 2 * 16 * 8);
    EXPECT_EQ(Device().GetFrameStats().GetRenderTextureBytes(), 64 * 32 + 2 * 16 * 8);
    RenderTexture::SetActive(nullptr);
    ASSERT_EQ(Copies().size(), 1u);
    EXPECT_EQ(Copies()[0].fmt, u32(GX_TF_Z8));
    // Takes off its own 2048 bytes only; the 256 of the colour texture stay counted.
    depth->Release();
    EXPECT_EQ(Device().GetFrameStats().GetRenderTextureBytes(), 2 * 16 * 8);
}

// Release and a second Create both give up the image of the active texture. The target must fall
// back to the screen first, and without the usual capture, whose destination would be the memory
// being freed.
TEST_F(RenderTextureTest, ReleasingTheActiveTextureReturnsToTheScreenWithoutACopy) {
    for (bool recreate : {false, true}) {
        ObjectPtr<RenderTexture> a = MakeRT(64, 32);
        RenderTexture::SetActive(a.get());
        sdkctl_gx_clear_calls();
        LogCapture log;
        // Create on a texture that exists releases the old device texture first, so both branches
        // log the same message; only this one leaves the texture created.
        if (recreate)
            EXPECT_TRUE(a->Create()) << "a new device texture for the active one";
        else
            a->Release();
        EXPECT_TRUE(
            log.Contains("Releasing render texture that is set to be RenderTexture.active!"))
            << log.All();
        EXPECT_EQ(RenderTexture::GetActive(), nullptr);
        // The device keeps its own note of the target, which has to be dropped along with the
        // static one.
        EXPECT_FALSE(Device().GetActiveRenderTexture().IsValid());
        EXPECT_EQ(LastCallOf("GXSetPixelFmt"), ScreenPixelFormat());
        EXPECT_FALSE(Device().GetInvertProjectionMatrix());
        int viewport[4];
        Device().GetViewport(viewport);
        EXPECT_EQ(viewport[2], GetScreenManager().GetWidth());
        EXPECT_EQ(a->IsCreated(), recreate);
        // Nothing is active, so nothing is captured, and no copy reaches freed memory.
        RenderTexture::SetActive(nullptr);
        ObjectPtr<RenderTexture> b = MakeRT(8, 8);
        // Switching b in and out makes exactly one copy. A late capture of a would appear as a
        // second.
        RenderTexture::SetActive(b.get());
        RenderTexture::SetActive(nullptr);
        const std::vector<sdk_gx_copy> copies = Copies();
        ASSERT_EQ(copies.size(), 1u) << recreate;
        EXPECT_EQ(copies[0].dst, Image(*b));
        EXPECT_TRUE(Problems().empty());
        // Empties the copies and problems recorded so far, so the next round can again expect
        // exactly one copy.
        sdkctl_gx_reset();
    }
}

TEST_F(RenderTextureTest, ImageMemoryThatCannotBeHadFailsTheCreation) {
    std::vector<void*> blocks;
    // Takes 1 MiB blocks until none is left. The texture needs 1024 * 1024 * 2 bytes, 2 MiB in one
    // piece, which then cannot be had.
    while (void* block = wii::AllocMem2(1 << 20, 32))
        blocks.push_back(block);
    ObjectPtr<RenderTexture> rt = MakeRT(1024, 1024);
    {
        LogCapture log;
        EXPECT_FALSE(rt->Create());
        EXPECT_TRUE(log.Contains("RenderTexture.Create failed")) << log.All();
        EXPECT_FALSE(rt->IsCreated());
        EXPECT_FALSE(Device().IsTextureCreated(rt->GetInstanceID()));
        EXPECT_EQ(Device().GetFrameStats().GetRenderTextureBytes(), 0);
        // Drawing then goes to the screen.
        RenderTexture::SetActive(rt.get());
        // SetActive finds no device texture, fails to create one and leaves the screen as the
        // target.
        EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    }
    for (void* block : blocks)
        wii::FreeMem2(block);
    // The same object succeeds once memory is back, so a failed creation leaves nothing behind
    // that blocks a later one.
    EXPECT_TRUE(rt->Create());
}

// Once the device texture exists, a refused setter logs an error and leaves its field alone, so
// the fields keep describing the texture in memory.
TEST_F(RenderTextureTest, SettingsAreRefusedOnceCreated) {
    ObjectPtr<RenderTexture> rt = MakeRT(64, 32);
    rt->SetMipMap(true);
    // Refused even before creation and without a message; mipmaps can only come from stored data.
    EXPECT_FALSE(rt->GetMipMap()) << "no mipmapped render textures on this device";
    ASSERT_TRUE(rt->Create());
    LogCapture log;
    rt->SetWidth(8);
    rt->SetHeight(8);
    rt->SetDepthFormat(kDepthFormat16);
    rt->SetColorFormat(kRTFormatDepth);
    rt->SetIsCubemap(true);
    rt->SetMipMap(true);
    for (const char* message :
         {"Resizing of render texture that is loaded not supported!",
          "Setting depth of render texture that is loaded not supported!",
          "Changing format of render texture that is loaded not supported!",
          "Setting cubemap mode of render texture that is loaded not supported!",
          "Setting mipmap mode of render texture that is loaded not supported!"})
        EXPECT_TRUE(log.Contains(message)) << message;
    // Six calls but five different texts, as width and height share the one about resizing.
    EXPECT_EQ(log.Entries().size(), 6u) << log.All();
    EXPECT_EQ(rt->GetWidth(), 64);
    EXPECT_EQ(rt->GetHeight(), 32);
    EXPECT_EQ(rt->GetDepthFormat(), kDepthFormat24);
    EXPECT_EQ(rt->GetColorFormat(), kRTFormatARGB32);
    EXPECT_FALSE(rt->GetIsCubemap());

    // Power of two is the one setting that makes the texture again.
    log.Clear();
    // Forgets the cache operation of the first Create, so that the single one counted below
    // belongs to the new image.
    sdkctl_dc_clear();
    rt->SetIsPowerOfTwo(true);
    EXPECT_TRUE(log.Entries().empty()) << log.All();
    EXPECT_TRUE(rt->IsCreated());
    int cacheOps = 0;
    const sdk_dc_op* ops = sdkctl_dc_ops(&cacheOps);
    ASSERT_EQ(cacheOps, 1) << "new image memory, its cache range invalidated";
    EXPECT_EQ(ops[0].addr, Image(*rt));
    // The whole image is covered: 64 * 32 pixels of 2 bytes, 4096 bytes.
    EXPECT_EQ(ops[0].len, GXGetTexBufferSize(64, 32, GX_TF_RGB5A3, GX_FALSE, 0));
    EXPECT_EQ(rt->GetDimension(), kTexDim2D);
    rt->SetIsPowerOfTwo(true);
    // Still 4096 bytes: neither making the texture again nor setting the same value once more may
    // count it twice.
    EXPECT_EQ(Device().GetFrameStats().GetRenderTextureBytes(), 2 * 64 * 32);
    // A size that is no power of two fails that creation.
    ObjectPtr<RenderTexture> odd = MakeRT(48, 32);
    ASSERT_TRUE(odd->Create());
    // The old device texture is gone before the new one is refused, so the object ends up not
    // created and not with its former image.
    odd->SetIsPowerOfTwo(true);
    EXPECT_FALSE(odd->IsCreated());
    EXPECT_TRUE(log.Contains("is not a power of two"));
}

// A render texture without a name as the streamed writer lays it out.
struct StoredFields {
    // Plain ints and not the enums, so that a case can store what no setter would be given, such
    // as a height of -5.
    int width, height, depth, colour;
    bool powerOfTwo, cubemap, mipmap;
    int filter, aniso, wrap;
};
// Offsets: name length 0, width 4, height 8, depth format 12, colour format 16, three flags 20,
// filter 24, aniso 28, bias 32, wrap 36, 40 bytes in all. The order has to be that in which the
// object reads its fields.
std::vector<unsigned char> Stored(const StoredFields& f) {
    std::vector<UInt8> out;
    Put32(out, 0);
    for (int v : {f.width, f.height, f.depth, f.colour})
        Put32(out, UInt32(v));
    // Three flags of one byte each, then one byte of padding to bring the filter to offset 24.
    out.insert(out.end(), {UInt8(f.powerOfTwo), UInt8(f.cubemap), UInt8(f.mipmap), 0});
    Put32(out, UInt32(f.filter));
    Put32(out, UInt32(f.aniso));
    Put32(out, 0); // bias 0.0
    Put32(out, UInt32(f.wrap));
    return std::vector<unsigned char>(out.begin(), out.end());
}

// Reading takes the fields as stored; waking then corrects them. That matters because Create would
// refuse most of these combinations.
TEST_F(RenderTextureTest, LoadedTexturesAreMadeConsistentWhenWoken) {
    struct Case {
        const char* what;
        StoredFields stored;
        int width, height;
        bool mipmap;
        int wrap;
    };
    // Sides go to the nearest power of two: 300 is 44 from 256 and 212 from 512; 3 and 6 lie
    // midway and go up to 4 and 8. 0x7FFFFFFF is nearest to 2^31, which an int cannot hold, so it
    // becomes 2^30.
    const Case cases[] = {
        {"power of two rounded", {300, 700, 2, 0, true, false, false, 1, 1, 0}, 256, 512, false, 0},
        {"ties round up", {3, 6, 2, 0, true, false, false, 1, 1, 0}, 4, 8, false, 0},
        {"sides at least 1, repeat clamps",
         {0, -5, 2, 0, false, false, false, 1, 1, 0},
         1,
         1,
         false,
         1},
        {"depth: no mipmaps, clamped",
         {64, 64, 2, 1, true, false, true, 1, 1, 0},
         64,
         64,
         false,
         1},
        {"cube maps square", {64, 32, 2, 0, true, true, false, 1, 1, 1}, 64, 64, false, 1},
        {"colour keeps its mipmaps", {64, 64, 2, 0, true, false, true, 1, 1, 0}, 64, 64, true, 0},
        {"huge sides stay ints",
         {0x7FFFFFFF, 5, 2, 0, true, false, false, 1, 1, 0},
         1 << 30,
         4,
         false,
         0},
    };
    for (const Case& c : cases) {
        ObjectPtr<RenderTexture> rt = Make<RenderTexture>();
        std::vector<unsigned char> bytes = Stored(c.stored);
        ASSERT_TRUE(ReadObjectFromVector(rt.get(), bytes, 0)) << c.what;
        rt->AwakeFromLoad(true);
        EXPECT_EQ(rt->GetWidth(), c.width) << c.what;
        EXPECT_EQ(rt->GetHeight(), c.height) << c.what;
        EXPECT_EQ(rt->GetMipMap(), c.mipmap) << c.what;
        EXPECT_EQ(rt->GetWrapMode(), c.wrap) << c.what;
        // Waking only corrects the fields. The device texture waits for first use, and the size
        // limit is applied then, which is why 2^30 may still stand here.
        EXPECT_FALSE(rt->IsCreated()) << c.what;
    }
}

// SetMipMap refuses on this device, so the flag is brought in through stored data to reach the
// path that captures a texture in two copies.
TEST_F(RenderTextureTest, AStoredMipmapTakesTheMipmappedCopyPath) {
    ObjectPtr<RenderTexture> rt = Make<RenderTexture>();
    std::vector<unsigned char> bytes = Stored({32, 16, 2, 0, true, false, true, 1, 1, 1});
    ASSERT_TRUE(ReadObjectFromVector(rt.get(), bytes, 0));
    rt->AwakeFromLoad(true);
    RenderTexture::SetActive(rt.get());
    RenderTexture::SetActive(nullptr);
    const std::vector<sdk_gx_copy> copies = Copies();
    ASSERT_EQ(copies.size(), 2u);
    // The first copy must not clear, because the second reads the same picture from the frame
    // buffer; only the last one clears.
    EXPECT_EQ(copies[0].clear, 0);
    EXPECT_EQ(copies[0].mipmap, 0);
    EXPECT_EQ(copies[1].clear, 1);
    EXPECT_EQ(copies[1].mipmap, 1);
    // The second copy is halved, 32 to 16 pixels wide, and is written right behind the first
    // level, 32 * 16 * 2 = 1024 bytes further on.
    EXPECT_EQ(copies[1].dstWidth, 16);
    EXPECT_EQ(static_cast<u8*>(copies[1].dst) - static_cast<u8*>(copies[0].dst),
              ptrdiff_t(GXGetTexBufferSize(32, 16, GX_TF_RGB5A3, GX_FALSE, 0)));
    EXPECT_TRUE(Problems().empty());
}

TEST_F(RenderTextureTest, StoredFieldsRoundTrip) {
    ObjectPtr<RenderTexture> rt = MakeRT(128, 64, true, kRTFormatDepth);
    // Format, filter and name are set away from their defaults, so a field that was not read would
    // show.
    rt->SetDepthFormat(kDepthFormat16);
    rt->SetIsCubemap(false);
    rt->SetFilterMode(2);
    rt->SetName("Target");
    testsupport::StoredObject stored = testsupport::StoreObject(*rt);
    std::vector<std::string> names;
    for (const TypeTree& child : stored.tree.m_Children)
        names.push_back(child.m_Name);
    // The order of the names is the order in the stream, on which the offsets of Stored depend.
    EXPECT_EQ(names, (std::vector<std::string>{"m_Name", "m_Width", "m_Height", "m_DepthFormat",
                                               "m_ColorFormat", "m_IsPowerOfTwo", "m_IsCubemap",
                                               "m_MipMap", "m_TextureSettings"}));
    const TypeTree& powerOfTwo = *std::next(stored.tree.m_Children.begin(), 5);
    EXPECT_EQ(powerOfTwo.m_Type, "bool");
    EXPECT_EQ(powerOfTwo.m_MetaFlag & 16, 16);
    EXPECT_EQ(std::next(stored.tree.m_Children.begin(), 8)->m_Type, "GLTextureSettings");

    for (bool tolerant : {false, true}) {
        ObjectPtr<RenderTexture> copy = Make<RenderTexture>();
        if (tolerant) {
            ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, *copy));
        } else {
            // Reads from a copy, so the stored bytes stay as they were for the tolerant round.
            std::vector<unsigned char> bytes = stored.bytes;
            ASSERT_TRUE(ReadObjectFromVector(copy.get(), bytes, 0));
        }
        EXPECT_EQ(copy->GetName(), "Target");
        EXPECT_EQ(copy->GetWidth(), 128);
        EXPECT_EQ(copy->GetHeight(), 64);
        EXPECT_EQ(copy->GetDepthFormat(), kDepthFormat16);
        EXPECT_EQ(copy->GetColorFormat(), kRTFormatDepth);
        EXPECT_TRUE(copy->GetIsPowerOfTwo());
        EXPECT_EQ(copy->GetFilterMode(), 2);
    }
}

// A data file's formats are plain ints: unknown ones load as the defaults and still create.
TEST_F(RenderTextureTest, UnknownStoredFormatsLoadAsDefaults) {
    ObjectPtr<RenderTexture> rt = MakeRT(32, 32);
    testsupport::StoredObject stored = testsupport::StoreObject(*rt);
    // Empty name (a 4-byte length), then width, height, depth format, colour format.
    const auto putBE = [&](size_t at, UInt32 value) {
        // Writes the high byte first: i = 0 shifts by 24, i = 3 by 0.
        for (int i = 0; i < 4; ++i)
            stored.bytes[at + i] = static_cast<unsigned char>(value >> (24 - 8 * i));
    };
    // Offset 12 is the depth format, here -3 as an int, and offset 16 the colour format. One value
    // lies below and one above the known formats.
    putBE(12, 0xFFFFFFFDu);
    putBE(16, 254);
    ObjectPtr<RenderTexture> copy = Make<RenderTexture>();
    std::vector<unsigned char> bytes = stored.bytes;
    ASSERT_TRUE(ReadObjectFromVector(copy.get(), bytes, 0));
    // The defaults are in place right after reading, before waking, and the checks at the end show
    // that waking and creation keep them.
    EXPECT_EQ(copy->GetDepthFormat(), kDepthFormat24);
    EXPECT_EQ(copy->GetColorFormat(), kRTFormatARGB32);
    copy->AwakeFromLoad(true);
    EXPECT_TRUE(copy->Create());
    EXPECT_EQ(copy->GetDepthFormat(), kDepthFormat24);
    EXPECT_EQ(copy->GetColorFormat(), kRTFormatARGB32);
}

// A change of resolution releases every render texture, in use or not, and so does switching them
// off. The textures stay usable as objects and can be made again.
TEST_F(RenderTextureTest, LevelLoadsAndResolutionChangesReleaseEveryTexture) {
    ObjectPtr<RenderTexture> a = MakeRT(64, 32);
    ObjectPtr<RenderTexture> b = MakeRT(16, 16);
    RenderTexture::SetActive(a.get());
    ASSERT_TRUE(b->Create());
    GetScreenManager().SetResolution(608, 456, true, 0);
    EXPECT_FALSE(a->IsCreated());
    EXPECT_FALSE(b->IsCreated());
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    EXPECT_EQ(Device().GetFrameStats().GetRenderTextureBytes(), 0);
    // Only a was the target, so only a is copied; b is released without one.
    EXPECT_EQ(Copies().size(), 1u) << "the active one is captured first";

    // Switched off, every texture draws to the screen and none can be made.
    RenderTexture::SetActive(a.get());
    // Switching off is static and concerns all render textures, so it is undone below before the
    // test ends.
    RenderTexture::SetEnabled(false);
    EXPECT_FALSE(a->IsCreated());
    EXPECT_FALSE(a->Create());
    RenderTexture::SetActive(b.get());
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    RenderTexture::SetEnabled(true);
    EXPECT_TRUE(a->Create());
}

TEST_F(RenderTextureTest, TheScreenRectangleIsFlippedOnlyForTheScreen) {
    RenderManager manager;
    manager.SetWindowRect(Rectf(0, 0, 640, 480));
    // The context holds a pointer to this local manager, so it is taken out again before the
    // function returns.
    SetManagerPtrInContext(ManagerContext::kRenderManager, &manager);
    int rect[4] = {0, 0, 640, 100};
    FlipScreenRectIfNeeded(Device(), rect);
    // The new y is window height minus y minus height: 480 - 0 - 100 = 380. A second flip would
    // give 0 again, so the 380 expected further down proves that none took place.
    EXPECT_EQ(std::vector<int>(rect, rect + 4), (std::vector<int>{0, 380, 640, 100}));
    ObjectPtr<RenderTexture> rt = MakeRT(8, 8);
    RenderTexture::SetActive(rt.get());
    FlipScreenRectIfNeeded(Device(), rect);
    EXPECT_EQ(rect[1], 380) << "unchanged while a texture is the target";
    RenderTexture::SetActive(nullptr);
    SetManagerPtrInContext(ManagerContext::kRenderManager, nullptr);
}

// Draws into the texture, makes the screen the target and shows the texture on a screen quad.
TEST_F(RenderTextureTest, APictureDrawnIntoATextureIsShownOnTheScreen) {
    const float black[4] = {0, 0, 0, 1};
    // The frame buffer starts out black, so a quad that was not drawn fails the colour checks.
    SetUpScreenDrawing(black);
    ObjectPtr<RenderTexture> rt = MakeRT(64, 32);
    RenderTexture::SetActive(rt.get());
    Matrix4x4f ortho;
    // Bottom is 32 and top 0, so y runs downwards and the quad drawn at 0 to 16 is the upper half.
    ortho.SetOrtho(0.0f, 64.0f, 32.0f, 0.0f, -1.0f, 1.0f);
    Device().SetProjectionMatrix(ortho.GetPtr(), true);
    Device().SetIdentityMatrix();
    // Coordinates with t = 0 at the bottom edge.
    auto quad = [&](float x0, float y0, float x1, float y1, const float rgba[4]) {
        Device().ImmediateBegin(kPrimitiveQuads);
        Device().ImmediateColor(rgba[0], rgba[1], rgba[2], rgba[3]);
        const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        for (const auto& c : corners) {
            // The coordinate is given before the vertex it belongs to. At the top edge y0 it is t
            // = 1, at the bottom edge y1 it is 0.
            Device().ImmediateTexCoordAll((c[0] - x0) / (x1 - x0), (y1 - c[1]) / (y1 - y0), 0.0f);
            Device().ImmediateVertex(c[0], c[1], 0.0f);
        }
        Device().ImmediateEnd();
    };
    const float orange[4] = {200 / 255.0f, 100 / 255.0f, 48 / 255.0f, 1.0f};
    const float teal[4] = {16 / 255.0f, 160 / 255.0f, 152 / 255.0f, 1.0f};
    quad(0, 0, 64, 16, orange);
    quad(0, 16, 64, 32, teal);
    // This switch captures the picture; until then the texture's memory does not hold it.
    RenderTexture::SetActive(nullptr);

    // The texture holds both halves at the copy's precision (5 bits a channel, opaque). The
    // inverted projection stores the picture bottom row first, as textures are addressed.
    void* image = Image(*rt);
    ASSERT_NE(image, nullptr);
    GXColor first, last;
    // Row 4 lies in the first 16 rows, which hold the lower, teal half; row 28 holds the orange
    // one. Five bits a channel are steps of about 8, hence the tolerance.
    ASSERT_TRUE(GXHostDecodeTexel(image, 64, 32, GX_TF_RGB5A3, 10, 4, &first));
    ASSERT_TRUE(GXHostDecodeTexel(image, 64, 32, GX_TF_RGB5A3, 10, 28, &last));
    EXPECT_NEAR(first.g, 160, 8) << "the lower half";
    EXPECT_NEAR(first.b, 152, 8);
    EXPECT_NEAR(last.r, 200, 8) << "the upper half";
    EXPECT_NEAR(last.b, 48, 8);
    EXPECT_EQ(first.a, 255);

    // On the screen through a stage that shows the texture.
    Tintora::IntShader shader;
    // A global pointer to a local shader; it is set back to null below, before the shader goes out
    // of scope.
    Tintora::currentShader = &shader;
    const Tintora::FastPropertyName mainTex = Tintora::Property("_MainTex");
    // The binding names only the property. The texture is found through the current shader's
    // properties when the set is applied, so both must be in place by then.
    shader.GetDefaultProperties()->SetTexture(mainTex, rt.get());
    Tintora::TextureBinding binding;
    binding.m_TextureName = mainTex;
    TextureCombinersHandle set = Device().CreateSetTextures(1, &binding, false, false);
    ASSERT_TRUE(set.IsValid());
    Device().ApplySetTextures(set, 0);
    ortho.SetOrtho(0.0f, 640.0f, 456.0f, 0.0f, -1.0f, 1.0f);
    Device().SetProjectionMatrix(ortho.GetPtr(), true);
    const float white[4] = {1, 1, 1, 1};
    // 64 x 32 pixels for a 64 x 32 texture, so each texel covers one pixel and no filtering blurs
    // the colours.
    quad(100, 100, 164, 132, white);
    Device().DeleteSetTextures(set);
    Tintora::currentShader = nullptr;
    int upper[4], lower[4];
    // Four pixels below the quad's top edge: t = (132 - 104) / 32 = 0.875, which is texture row
    // 28, the orange half. The other point, y = 128, has t = 0.125, row 4, the teal half.
    EfbPixel(120, 104, upper);
    EfbPixel(120, 128, lower);
    // Shown upright again.
    EXPECT_NEAR(upper[0], 200, 8);
    EXPECT_NEAR(upper[1], 100, 8);
    EXPECT_NEAR(lower[1], 160, 8);
    EXPECT_NEAR(lower[2], 152, 8);
    // The message is only evaluated when the check fails, and then the list has a first entry.
    EXPECT_TRUE(Problems().empty()) << Problems().front();
}

} // namespace
} // namespace gfxtest
