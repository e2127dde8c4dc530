// The device's creation, capability record and render-state setters, checked on the GX call log
// and the device's state record.
#include "GfxDeviceFixture.h"

#include "camera/Camera.h"
#include "camera/RenderManager.h"
#include "core/ManagerContext.h"
#include "gfx/GraphicsCaps.h"
#include "platform/wii/WiiDeviceContext.h"
#include "platform/wii/WiiMemory.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace gfxtest {
namespace {

// Both arguments are always passed, and printf ignores those its format doesn't use, so a format
// with a single %g is given 0 as the second. %g keeps six significant digits, which is the
// precision an expected call text has.
std::string Fmt(const char* format, double a, double b) {
    char text[120];
    std::snprintf(text, sizeof(text), format, a, b);
    return text;
}

// ---- Creation ----

TEST_F(GfxDeviceTest, InitializedDeviceIsTheConsoleRendererWithoutFlips) {
    ASSERT_NE(s_device, nullptr);
    EXPECT_EQ(&GetGfxDevice(), s_device);
    EXPECT_EQ(Device().GetRenderer(), 2);
    EXPECT_FALSE(Device().UsesFlippedScreenRects());
    EXPECT_FALSE(Device().UsesHalfTexelOffset());
    EXPECT_FALSE(Device().UsesNPOTRenderTexturePixels());
    EXPECT_EQ(Device().GetProjectionMatrixType(), 0);
    EXPECT_EQ(Device().GetDeferredFreeCount(), 0);
    // Made in MEM2, 8-byte aligned.
    const uintptr_t at = reinterpret_cast<uintptr_t>(s_device);
    // 0x90000000 is where the console's cached MEM2 addresses start. Only the lower bound is
    // checked, which is enough to tell MEM2 from MEM1 at 0x80000000.
    EXPECT_GE(at, 0x90000000u);
    EXPECT_EQ(at % 8, 0u);
}

TEST_F(GfxDeviceTest, CapabilitiesOfTheConsole) {
    const GraphicsCaps& c = gGraphicsCaps;
    EXPECT_EQ(c.rendererString, "HOLLYWOOD");
    EXPECT_EQ(c.vendorString, "Wii");
    EXPECT_EQ(c.driverString, "Wii");
    EXPECT_EQ(c.fixedVersionString, "Wii");
    EXPECT_EQ(c.driverLibraryString, "");
    // Each figure is widened to double so that flags, counts and sizes can share one table. Small
    // whole numbers are exact in a double, so the plain equality in the loop below holds, and the
    // name tells which entry failed.
    struct Number {
        const char* name;
        double value, expected;
    };
    const Number numbers[] = {
        {"vertex programs", double(c.hasVertexPrograms), 0},
        {"vertex lights", double(c.maxLights), 4},
        {"texture coordinates", double(c.maxTexCoords), 8},
        {"graphics memory MB", double(c.videoMemoryMB), 32.0},
        {"texture units", double(c.maxTexUnits), 8},
        {"texture size", double(c.maxTextureSize), 1024},
        {"render-texture size", double(c.maxRenderTextureSize), 1024},
        {"render textures", double(c.hasRenderToTexture), 1},
        {"image effects", double(c.hasImageEffects), 1},
        {"depth render textures", double(c.hasRenderToDepthTexture), 0},
        {"cube-map rendering", double(c.hasRenderToCubemap), 0},
        {"mipmapped render textures", double(c.HasMipMappedRenderTextures()), 0},
        {"shadow feature A", double(c.hasShadowFeatureA), 0},
        {"camera flag", double(c.flags[1]), 1},
        {"shader-state flag 4", double(c.flags[3]), 0},
        {"shader-state flag 5", double(c.flags[4]), 1},
    };
    for (const Number& n : numbers)
        EXPECT_EQ(n.value, n.expected) << n.name;
}

// Fills MEM2 so that only a block of 'room' bytes (and crumbs) is left; gives it back at the end.
class Mem2Hog {
public:
    // The hole is reserved first, then the rest is filled from 1 MiB blocks down to 16-byte ones,
    // and only then is the reserved block given back. Freed any earlier, the hole would be eaten
    // by the fill. Each size is taken until AllocMem2 returns null, so the smaller sizes close the
    // gaps that the larger ones leave.
    explicit Mem2Hog(size_t room) {
        m_Blocks.reserve(1024); // the list must not need MEM2 once it is full
        // With a room of 0 nothing is reserved, and the null pointer goes to FreeMem2 at the end.
        void* kept = room ? wii::AllocMem2(room, 8) : nullptr;
        for (size_t size : {size_t(1) << 20, size_t(64) << 10, size_t(4) << 10, size_t(256),
                            size_t(16)})
            while (void* p = wii::AllocMem2(size, -4))
                m_Blocks.push_back(p);
        wii::FreeMem2(kept);
    }
    // Giving the blocks back ends the shortage, so the scope of a hog is exactly the stretch in
    // which MEM2 is full. Two hogs therefore need separate scopes, one after the other.
    ~Mem2Hog() {
        for (void* p : m_Blocks)
            wii::FreeMem2(p);
    }

private:
    std::vector<void*> m_Blocks;
};

// Creation has two allocations that can fail, the device and its state record, and each hog makes
// a different one fail. Both must end in a null device, not a half-made one.
TEST_F(GfxDeviceTest, DeviceThatCannotBeMadeIsNotHandedOut) {
    // The global is emptied further down to watch what initialization stores in it, so the working
    // device is remembered here.
    GfxDevice* before = s_device;
    {
        Mem2Hog hog(0);
        EXPECT_EQ(CreateWiiGfxDevice(), nullptr);
    }
    {
        // Room for the device but not for its state record.
        Mem2Hog hog(sizeof(GfxDevice) + 64);
        EXPECT_EQ(CreateWiiGfxDevice(), nullptr);
        // Starting from null makes the check after the failed initialization meaningful: the
        // pointer stays null only if nothing was stored.
        s_device = nullptr;
        EXPECT_FALSE(InitializeGfxDevice());
        EXPECT_EQ(s_device, nullptr);
    }
    // The checks above are EXPECTs, which carry on after a failure, so this line is reached either
    // way and the device is put back.
    s_device = before;
}

// ---- Depth ----

TEST_F(GfxDeviceTest, DepthParamsTable) {
    // 'sent' lists compare enable, function and write enable in GX order. 'appWrite' matters only
    // to the rows with kDepthWriteApp, which take their write flag from it.
    struct Case {
        DepthWriteMode write;
        CompareFunction func;
        bool appWrite;
        const char* sent;
        int cachedWrite;
    };
    const Case cases[] = {
        {kDepthWriteOn, kFuncNever, true, "GXSetZMode(1, 3, 1)", 1}, // Never compares LEqual
        {kDepthWriteOff, kFuncDisabled, true, "GXSetZMode(0, 0, 0)", 0},
        {kDepthWriteOn, kFuncLess, true, "GXSetZMode(1, 1, 1)", 1},
        {kDepthWriteOff, kFuncAlways, true, "GXSetZMode(1, 7, 0)", 0},
        {kDepthWriteApp, kFuncGEqual, false, "GXSetZMode(1, 6, 0)", 0},
        {kDepthWriteApp, kFuncEqual, true, "GXSetZMode(1, 2, 1)", 1},
    };
    for (const Case& c : cases) {
        // The application's mode is set before the log is emptied, so the exact comparison below
        // sees only what SetDepthParams sends.
        Device().SetAppDepthWriteMode(c.appWrite);
        ClearCalls();
        Device().SetDepthParams(c.write, c.func);
        EXPECT_EQ(Calls(), std::vector<std::string>{c.sent}) << c.sent;
        // The record keeps the function that was asked for, not the one sent: the first row sends
        // 3 (LEqual) but caches kFuncNever. The write flag is cached after resolving, so
        // kDepthWriteApp with an application mode of false is stored as 0.
        EXPECT_EQ(State().depthFunc, c.func) << c.sent;
        EXPECT_EQ(State().depthWrite, c.cachedWrite) << c.sent;
    }
}

TEST_F(GfxDeviceTest, ValuesOutsideTheTablesSendNothingAndKeepTheCache) {
    // The cache first gets valid values that differ from the reset state, so that a rejected call
    // which still touched the record would show.
    Device().SetDepthParams(kDepthWriteOn, kFuncLess);
    Device().SetCulling(kCullBack);
    Device().SetBlending(kBlendSrcAlpha, kBlendOneMinusSrcAlpha);
    Device().SetAlphaTest(kFuncGreater, 0.5f, false);
    const float white[4] = {1, 1, 1, 1};
    Device().EnableFog(kFogLinear, 1.0f, 2.0f, 0.0f, white);
    ClearCalls();
    Device().SetDepthParams(kDepthWriteOn, CompareFunction(9));
    Device().SetDepthParams(kDepthWriteOn, CompareFunction(-1));
    // Where a setter takes two table values, the bad one is paired with a good one, in either
    // position. A setter that checked just one of them, or sent before checking, would leave a
    // call in the log.
    Device().SetDepthParams(DepthWriteMode(3), kFuncLess);
    Device().SetCulling(CullMode(3));
    Device().SetCulling(CullMode(-1));
    Device().SetBlending(BlendMode(17), kBlendZero);
    Device().SetBlending(kBlendOne, BlendMode(-1));
    Device().SetAppBlendModes(BlendMode(40), kBlendZero);
    Device().SetAlphaTest(CompareFunction(12), 0.5f, false);
    const float color[4] = {0, 0, 0, 1};
    // Start 5 differs from the cached start of 1, so the fogStart check below catches a mode that
    // is refused only after its distances were stored.
    Device().EnableFog(FogMode(4), 5.0f, 6.0f, 1.0f, color);
    Device().EnableFog(FogMode(-1), 5.0f, 6.0f, 1.0f, color);
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(State().depthFunc, kFuncLess);
    EXPECT_EQ(State().culling, kCullBack);
    // The blend fields of the record hold GX factors, not BlendMode values.
    EXPECT_EQ(State().srcBlend, GX_BL_SRCALPHA);
    EXPECT_EQ(State().alphaFunc, kFuncGreater);
    EXPECT_EQ(State().fogMode, kFogLinear);
    EXPECT_EQ(State().fogStart, 1.0f);
    // The application blend entries stayed as they were.
    Device().SetBlending(kBlendAppSrcAdd, kBlendAppDstAdd);
    // One and zero are the application pair expected here, and that pair means no blending, hence
    // type 0. Had BlendMode(40) been accepted, the source factor would differ.
    EXPECT_EQ(LastCallOf("GXSetBlendMode"), "GXSetBlendMode(0, 1, 0, 3)");
}

// ---- Culling and the three flips ----

TEST_F(GfxDeviceTest, FlipsExchangeFrontAndBackCulling) {
    // The three low bits of the counter switch one flip each, so the eight rounds cover every
    // combination.
    for (int flips = 0; flips < 8; ++flips) {
        const bool app = flips & 1, user = flips & 2, invert = flips & 4;
        // Each flip exchanges front and back, so two cancel out and only an odd count matters.
        // Round 3 has the application and user flips on: count 2, and back culling is still sent
        // as 2. Round 4 has only the inverted projection: count 1, sent as 1.
        const int count = int(app) + int(user) + int(invert);
        const std::string expected = count % 2 ? "GXSetCullMode(1)" : "GXSetCullMode(2)";

        // Known back culling: every flip change sends culling again at once.
        Device().InvalidateState();
        Device().SetCulling(kCullBack);
        ClearCalls();
        Device().SetAppBackfaceMode(app);
        Device().SetUserBackfaceMode(user);
        Device().SetInvertProjectionMatrix(invert);
        std::vector<std::string> sent = CallsOf("GXSetCullMode");
        // Three sends are due even in round 0, where each flag is set to the false it already
        // holds: the flip setters don't compare before sending. The ASSERT also guards back()
        // below, which must not be called on an empty vector.
        ASSERT_EQ(sent.size(), 3u) << flips;
        EXPECT_EQ(sent.back(), expected) << flips;
        ClearCalls();
        // A fresh SetCulling must arrive at the same GX value as the resend did, so both paths
        // have to apply the flips alike.
        Device().SetCulling(kCullBack);
        EXPECT_EQ(LastCallOf("GXSetCullMode"), expected) << flips;
        Device().SetCulling(kCullFront);
        EXPECT_EQ(LastCallOf("GXSetCullMode"),
                  count % 2 ? "GXSetCullMode(2)" : "GXSetCullMode(1)")
            << flips;
        // Off has no side to exchange and stays 0 for any number of flips.
        Device().SetCulling(kCullOff);
        EXPECT_EQ(LastCallOf("GXSetCullMode"), "GXSetCullMode(0)") << flips;

        // Unknown culling: the flips send nothing.
        Device().InvalidateState();
        ClearCalls();
        Device().SetAppBackfaceMode(app);
        Device().SetUserBackfaceMode(user);
        Device().SetInvertProjectionMatrix(invert);
        EXPECT_TRUE(CallsOf("GXSetCullMode").empty()) << flips;
        // The flag is stored although nothing was sent, so the next SetCulling can take it into
        // account.
        EXPECT_EQ(Device().GetInvertProjectionMatrix(), invert);
    }
}

// The cache is a record of what was last set, not a filter: repeated values go out again. The
// counts of exactly two need a call log that is empty when the test starts.
TEST_F(GfxDeviceTest, SettersSendEvenWhenTheCacheHoldsTheValue) {
    Device().SetCulling(kCullBack);
    Device().SetCulling(kCullBack);
    Device().SetDepthParams(kDepthWriteOn, kFuncLEqual);
    Device().SetDepthParams(kDepthWriteOn, kFuncLEqual);
    Device().SetColorWriteMask(15);
    Device().SetColorWriteMask(15);
    EXPECT_EQ(CallsOf("GXSetCullMode").size(), 2u);
    EXPECT_EQ(CallsOf("GXSetZMode").size(), 2u);
    EXPECT_EQ(CallsOf("GXSetColorUpdate").size(), 2u);
}

// ---- Blending, alpha test, colour mask, polygon offset ----

TEST_F(GfxDeviceTest, BlendingTable) {
    // 'sent' lists blend type, source factor, destination factor and logic operation. Type 0 is no
    // blending and 1 is blending; the 3 at the end is GX's copy operation, which doesn't matter
    // while the type is not logic.
    struct Case {
        BlendMode src, dst;
        const char* sent;
        int blending;
    };
    // GX uses the codes 2 and 3 for the colour of the other side: as a source factor 2 means
    // destination colour, as a destination factor it means source colour. That is why
    // kBlendDstColor and kBlendSrcColor both appear as 2 in these rows.
    const Case cases[] = {
        {kBlendOne, kBlendZero, "GXSetBlendMode(0, 1, 0, 3)", 0},
        // No GX counterpart: one, so the pair is "no blending" after mapping.
        {kBlendSrcAlphaSaturate, kBlendZero, "GXSetBlendMode(0, 1, 0, 3)", 0},
        {kBlendConstantColor, kBlendZero, "GXSetBlendMode(0, 1, 0, 3)", 0},
        {kBlendSrcAlpha, kBlendOneMinusSrcAlpha, "GXSetBlendMode(1, 4, 5, 3)", 1},
        {kBlendDstColor, kBlendZero, "GXSetBlendMode(1, 2, 0, 3)", 1},
        {kBlendOne, kBlendOne, "GXSetBlendMode(1, 1, 1, 3)", 1},
        {kBlendOneMinusDstColor, kBlendSrcColor, "GXSetBlendMode(1, 3, 2, 3)", 1},
        {kBlendDstAlpha, kBlendOneMinusDstAlpha, "GXSetBlendMode(1, 6, 7, 3)", 1},
        {kBlendZero, kBlendOneMinusSrcColor, "GXSetBlendMode(1, 0, 3, 3)", 1},
    };
    for (const Case& c : cases) {
        ClearCalls();
        Device().SetBlending(c.src, c.dst);
        EXPECT_EQ(Calls(), std::vector<std::string>{c.sent}) << c.src << " " << c.dst;
        // The flag follows the mapped pair: constant colour with zero becomes one with zero and is
        // cached as 0, while one with one adds and is cached as 1.
        EXPECT_EQ(State().blending, c.blending) << c.src << " " << c.dst;
    }
}

TEST_F(GfxDeviceTest, ApplicationBlendModesStandForTheirFactorsUntilChanged) {
    Device().SetAppBlendModes(kBlendSrcAlpha, kBlendOneMinusSrcAlpha);
    // Changing the application pair sends nothing by itself. The new factors take effect when a
    // later SetBlending names an application entry.
    EXPECT_TRUE(Calls().empty());
    Device().SetBlending(kBlendAppSrcAdd, kBlendAppDstAdd);
    EXPECT_EQ(LastCallOf("GXSetBlendMode"), "GXSetBlendMode(1, 4, 5, 3)");
    // The cache holds the resolved factors, so it doesn't tell whether they came from an
    // application entry.
    EXPECT_EQ(State().srcBlend, GX_BL_SRCALPHA);
    EXPECT_EQ(State().destBlend, GX_BL_INVSRCALPHA);
    // Process-wide: a state invalidation keeps them.
    Device().InvalidateState();
    Device().SetBlending(kBlendAppSrcAdd, kBlendOne);
    // Each side is resolved on its own: the source comes from the application pair (4), the
    // destination is the plain one (1).
    EXPECT_EQ(LastCallOf("GXSetBlendMode"), "GXSetBlendMode(1, 4, 1, 3)");
}

TEST_F(GfxDeviceTest, AlphaTestTable) {
    // GX combines two alpha compares. The second is sent as "never" (0) and joined with OR (1), so
    // the outcome is that of the first compare alone.
    struct Case {
        CompareFunction func;
        float ref;
        const char* sent;
    };
    // The reference is limited to 0..1, scaled by 255 and rounded: 0.5 gives 127.5 and is sent as
    // 128, 0.25 gives 63.75 and is sent as 64, 2.0 is sent as 255 and -1.0 as 0. A disabled test
    // is sent as "always" (7), which lets every pixel through.
    const Case cases[] = {
        {kFuncNever, 0.5f, "GXSetAlphaCompare(0, 128, 1, 0, 0)"},
        {kFuncDisabled, 0.0f, "GXSetAlphaCompare(7, 0, 1, 0, 0)"},
        {kFuncGreater, 1.0f, "GXSetAlphaCompare(4, 255, 1, 0, 0)"},
        {kFuncLEqual, 2.0f, "GXSetAlphaCompare(3, 255, 1, 0, 0)"},
        {kFuncGEqual, -1.0f, "GXSetAlphaCompare(6, 0, 1, 0, 0)"},
        {kFuncAlways, 0.25f, "GXSetAlphaCompare(7, 64, 1, 0, 0)"},
    };
    for (const Case& c : cases) {
        ClearCalls();
        Device().SetAlphaTest(c.func, c.ref, true);
        EXPECT_EQ(Calls(), std::vector<std::string>{c.sent});
        EXPECT_EQ(State().alphaFunc, c.func);
        // The cached reference is the caller's own value, before limiting: 2.0 stays 2.0 although
        // 255 was sent.
        EXPECT_EQ(State().alphaValue, c.ref);
    }
}

// GX has one switch for the three colour channels together and one for alpha. Bit 1 of the mask is
// alpha; any other bit turns the whole colour on, so masks 2 and 8 both send colour 1 and alpha 0.
// The cache keeps the exact mask, which can't be rebuilt from the two switches.
TEST_F(GfxDeviceTest, ColorWriteMaskSplitsColourAndAlpha) {
    struct Case {
        int mask;
        const char* color;
        const char* alpha;
    };
    const Case cases[] = {
        {1, "GXSetColorUpdate(0)", "GXSetAlphaUpdate(1)"},
        {8, "GXSetColorUpdate(1)", "GXSetAlphaUpdate(0)"},
        {15, "GXSetColorUpdate(1)", "GXSetAlphaUpdate(1)"},
        {0, "GXSetColorUpdate(0)", "GXSetAlphaUpdate(0)"},
        {2, "GXSetColorUpdate(1)", "GXSetAlphaUpdate(0)"},
    };
    for (const Case& c : cases) {
        ClearCalls();
        Device().SetColorWriteMask(c.mask);
        EXPECT_EQ(Calls(), (std::vector<std::string>{c.color, c.alpha})) << c.mask;
        EXPECT_EQ(State().colorWriteMask, c.mask);
    }
}

TEST_F(GfxDeviceTest, PolygonOffsetAddsTheApplicationOffset) {
    Device().SetAppPolygonOffset(2.0f, 64.0f);
    Device().SetPolygonOffset(1.0f, 16.0f);
    // The units add up to 16 + 64 = 80 and are divided by 32768, giving about 0.00244. The
    // division is done in float and only then widened to double. The scale sent is 1, although the
    // summed factor is 3.
    EXPECT_EQ(Calls(), std::vector<std::string>{Fmt("GXSetZScaleOffset(%g, %g)", 1.0,
                                                    double(80.0f / 32768.0f))});
    // The record holds the sums of both offsets, while GetAppPolygonOffset below returns the
    // application's part alone.
    EXPECT_EQ(State().offsetFactor, 3.0f);
    EXPECT_EQ(State().offsetUnits, 80.0f);
    float factor, units;
    Device().GetAppPolygonOffset(factor, units);
    EXPECT_EQ(factor, 2.0f);
    EXPECT_EQ(units, 64.0f);
}

// ---- Clear ----

TEST_F(GfxDeviceTest, ClearWithoutDepthLeavesDepthOffAndForgetsDepthAndMask) {
    Device().SetDepthParams(kDepthWriteOn, kFuncLess);
    Device().SetColorWriteMask(15);
    ClearCalls();
    const float color[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    Device().Clear(true, false, color, 0.25f);
    // The address of the external frame buffer is known only at run time, so the expected copy
    // call is put together here.
    const std::string xfb = [] {
        char text[40];
        std::snprintf(text, sizeof(text), "GXCopyDisp(0x%08x, 1)",
                      unsigned(reinterpret_cast<uintptr_t>(wii::GetCurrentXFBPtr())));
        return std::string(text);
    }();
    // Colour 0.5 is rounded from 127.5 to 128. The clear depth sent is 16777215, the largest
    // 24-bit value, although 0.25 was asked for; the 0.25 appears only in the state record.
    EXPECT_EQ(Calls(), (std::vector<std::string>{"GXSetCopyClear((255, 128, 0, 255), 16777215)",
                                                 "GXSetZMode(0, 7, 0)", "GXSetColorUpdate(1)",
                                                 "GXSetAlphaUpdate(1)", xfb}));
    // The clear doesn't restore the depth mode: compare and write stay off in GX until the next
    // SetDepthParams. Drawing straight after such a clear would be without a depth test.
    EXPECT_EQ(Gx().zEnable, 0);
    EXPECT_EQ(Gx().zUpdate, 0);
    EXPECT_TRUE(State().clearColorRequested);
    EXPECT_FALSE(State().clearDepthRequested);
    EXPECT_EQ(State().clearColor[1], 0.5f);
    EXPECT_EQ(State().clearDepth, 0.25f);
    EXPECT_EQ(State().depthFunc, kFuncUnknown);
    EXPECT_EQ(State().depthWrite, -1);
    EXPECT_EQ(State().colorWriteMask, -1);
    // The next depth set-up restores compare and write.
    Device().SetDepthParams(kDepthWriteOn, kFuncLess);
    EXPECT_EQ(Gx().zEnable, 1);
    EXPECT_EQ(Gx().zUpdate, 1);
    EXPECT_EQ(Gx().zFunc, GX_LESS);
}

// The mirror case: colour and alpha writes are off during the copy. The depth compare must be on
// with "always" (7), because GX writes no depth while the compare is disabled.
TEST_F(GfxDeviceTest, ClearOfDepthOnlyKeepsTheColour) {
    const float color[4] = {0, 0, 0, 0};
    Device().Clear(false, true, color, 1.0f);
    EXPECT_EQ(CallsOf("GXSetZMode"), std::vector<std::string>{"GXSetZMode(1, 7, 1)"});
    EXPECT_EQ(CallsOf("GXSetColorUpdate"), std::vector<std::string>{"GXSetColorUpdate(0)"});
    EXPECT_EQ(CallsOf("GXSetAlphaUpdate"), std::vector<std::string>{"GXSetAlphaUpdate(0)"});
}

// ---- Viewport and scissor ----

TEST_F(GfxDeviceTest, ViewportIsScaledToFrameBufferPixels) {
    const GXRenderModeObj* mode = wii::GetFramebufferInfo();
    // The expected figures below are worked out for a frame buffer of 640 by 456, so another mode
    // must stop the test here.
    ASSERT_EQ(mode->fbWidth, 640);
    ASSERT_EQ(mode->efbHeight, 456);
    struct Case {
        int screenWidth, screenHeight;
        int x, y, w, h;
        const char* sent;
    };
    // Each axis has its own scale, frame-buffer size over screen size. At 640x480 the vertical
    // scale is 456/480 = 0.95, so y 20 becomes 19 and height 100 becomes 95. At a width of 608 the
    // horizontal scale is 640/608, so x 304 becomes 320.
    const Case cases[] = {
        {640, 480, 0, 0, 640, 480, "GXSetViewport(0, 0, 640, 456, 0, 1)"},
        {608, 456, 0, 0, 608, 456, "GXSetViewport(0, 0, 640, 456, 0, 1)"},
        {810, 456, 0, 0, 810, 456, "GXSetViewport(0, 0, 640, 456, 0, 1)"},
        {608, 456, 304, 228, 304, 228, "GXSetViewport(320, 228, 320, 228, 0, 1)"},
        {640, 480, 10, 20, 100, 100, "GXSetViewport(10, 19, 100, 95, 0, 1)"},
        // A screen of no size would divide by zero: scale 1.
        {0, 0, 1, 2, 30, 40, "GXSetViewport(1, 2, 30, 40, 0, 1)"},
    };
    for (const Case& c : cases) {
        wii::vscr_width = c.screenWidth;
        wii::vscr_height = c.screenHeight;
        ClearCalls();
        Device().SetViewport(c.x, c.y, c.w, c.h);
        EXPECT_EQ(Calls(), std::vector<std::string>{c.sent}) << c.screenWidth;
        int v[4];
        // The getter returns the rectangle in screen pixels as it was set, not the scaled one sent
        // to GX.
        Device().GetViewport(v);
        EXPECT_EQ(v[0], c.x);
        EXPECT_EQ(v[1], c.y);
        EXPECT_EQ(v[2], c.w);
        EXPECT_EQ(v[3], c.h);
    }
}

TEST_F(GfxDeviceTest, ScissorOffTakesTheGxViewport) {
    // A screen of the frame buffer's own size gives scale 1 on both axes, so the rectangles pass
    // through unchanged.
    wii::vscr_width = 640;
    wii::vscr_height = 456;
    Device().SetViewport(16, 8, 320, 240);
    ClearCalls();
    // The GX scissor can't be switched off, so "off" means a scissor rectangle as large as the
    // viewport.
    Device().SetScissor(false);
    EXPECT_EQ(Calls(), std::vector<std::string>{"GXSetScissor(16, 8, 320, 240)"});
    EXPECT_EQ(State().scissor, 0);
    // A viewport partly off the screen: only what lies on it, never a wrapped corner.
    Device().SetViewport(-20, -10, 100, 50);
    ClearCalls();
    Device().SetScissor(false);
    // The edges are clipped, not just the corner: -20 + 100 leaves the right edge at 80 and -10 +
    // 50 the bottom at 40.
    EXPECT_EQ(Calls(), std::vector<std::string>{"GXSetScissor(0, 0, 80, 40)"});
    // This viewport ends at -200 + 100 = -100, left of the screen. The width must stop at 0, since
    // a negative one would turn into a huge unsigned number.
    Device().SetViewport(-200, 0, 100, 50);
    ClearCalls();
    Device().SetScissor(false);
    EXPECT_EQ(Calls(), std::vector<std::string>{"GXSetScissor(0, 0, 0, 50)"});
}

TEST_F(GfxDeviceTest, ScissorRectIsSentOnlyWhileTheScissorIsOn) {
    wii::vscr_width = 640;
    wii::vscr_height = 480;
    Device().SetScissor(false);
    ClearCalls();
    Device().SetScissorRect(0, 0, 320, 240);
    EXPECT_TRUE(Calls().empty());
    // The rectangle given while the scissor was off was remembered and goes out now, scaled like a
    // viewport: 240 * 0.95 = 228.
    Device().SetScissor(true);
    EXPECT_EQ(Calls(), std::vector<std::string>{"GXSetScissor(0, 0, 320, 228)"});
    EXPECT_EQ(State().scissor, 1);
    ClearCalls();
    Device().SetScissorRect(100, 100, 40, 40);
    EXPECT_EQ(Calls(), std::vector<std::string>{"GXSetScissor(100, 95, 40, 38)"});
    // The record keeps screen pixels; only the call carries the scaled 95.
    EXPECT_EQ(State().scissorRect[0], 100);
    EXPECT_EQ(State().scissorRect[1], 100);
}

// ---- Fog ----

class FogTest : public GfxDeviceTest {
protected:
    // The base set-up runs first, then the fixture's own render manager is registered, as
    // EnableFog finds the camera through it. The context gets a plain pointer to a member of this
    // fixture.
    void SetUp() override {
        GfxDeviceTest::SetUp();
        SetManagerPtrInContext(ManagerContext::kRenderManager, &m_RenderManager);
    }
    // The pointer is withdrawn first, so neither the base tear-down nor a later test can reach the
    // manager once this fixture is gone.
    void TearDown() override {
        SetManagerPtrInContext(ManagerContext::kRenderManager, nullptr);
        GfxDeviceTest::TearDown();
    }
    RenderManager m_RenderManager;
    Camera m_Camera;
};

TEST_F(FogTest, ModesSendTheirDistancesWithTheCameraClipRange) {
    m_Camera.SetNear(0.5f);
    m_Camera.SetFar(200.0f);
    m_RenderManager.SetCurrentCamera(&m_Camera);
    const float color[4] = {0.0f, 0.5f, 1.0f, 1.0f};
    // GX exponential fog falls off as 2^(-8x), with x running from 0 at the start to 1 at the end.
    // To match e^(-density * z) the start is 0 and the end 8 ln 2 / density: 5.545 / 0.25 = 22.18.
    // The squared kind takes the root first: 2.355 / 0.5 = 4.71.
    const double eightLn2 = 8.0 * 0.69314718;
    struct Case {
        FogMode mode;
        float density;
        std::string sent;
    };
    const Case cases[] = {
        {kFogExp, 0.25f,
         Fmt("GXSetFog(4, (0, 128, 255, 255), 0, %g, 0.5, 200)", double(float(eightLn2) / 0.25f),
             0)},
        {kFogExp2, 0.5f,
         Fmt("GXSetFog(5, (0, 128, 255, 255), 0, %g, 0.5, 200)",
             double(std::sqrt(float(eightLn2)) / 0.5f), 0)},
        {kFogLinear, 0.5f, "GXSetFog(2, (0, 128, 255, 255), 10, 50, 0.5, 200)"},
        // Exponential fog of no density adds no fog (and divides by nothing).
        {kFogExp, 0.0f, "GXSetFog(0, (0, 128, 255, 255), 10, 50, 0.5, 200)"},
        {kFogExp2, -1.0f, "GXSetFog(0, (0, 128, 255, 255), 10, 50, 0.5, 200)"},
        {kFogExp, std::nanf(""), "GXSetFog(0, (0, 128, 255, 255), 10, 50, 0.5, 200)"},
    };
    for (const Case& c : cases) {
        ClearCalls();
        Device().EnableFog(c.mode, 10.0f, 50.0f, c.density, color);
        EXPECT_EQ(Calls(), std::vector<std::string>{c.sent}) << c.mode << " " << c.density;
        // The mode that was asked for is cached even where type 0 was sent for want of density.
        // Start and end are also the caller's 10 and 50, not the computed distances of the
        // exponential modes.
        EXPECT_EQ(State().fogMode, c.mode);
        EXPECT_EQ(State().fogStart, 10.0f);
        EXPECT_EQ(State().fogEnd, 50.0f);
        // NaN is not equal to itself, so the row with a NaN density is checked by its kind and the
        // others by value.
        EXPECT_EQ(std::isnan(State().fogDensity), std::isnan(c.density));
        if (!std::isnan(c.density)) {
            EXPECT_EQ(State().fogDensity, c.density);
        }
        EXPECT_EQ(State().fogColor[1], 0.5f);
    }
}

// Two ways of having no camera must give the same range: a render manager without a current
// camera, and no manager registered. Both fall back to near 1 and far 10.
TEST_F(FogTest, WithoutCameraTheRangeIsOneToTen) {
    const float color[4] = {1, 1, 1, 1};
    Device().EnableFog(kFogLinear, 2.0f, 3.0f, 0.0f, color);
    EXPECT_EQ(Calls(), std::vector<std::string>{"GXSetFog(2, (255, 255, 255, 255), 2, 3, 1, 10)"});
    // No render manager at all.
    SetManagerPtrInContext(ManagerContext::kRenderManager, nullptr);
    ClearCalls();
    Device().EnableFog(kFogLinear, 2.0f, 3.0f, 0.0f, color);
    EXPECT_EQ(Calls(), std::vector<std::string>{"GXSetFog(2, (255, 255, 255, 255), 2, 3, 1, 10)"});
}

TEST_F(FogTest, DisableFogKeepsColourStartAndEnd) {
    m_RenderManager.SetCurrentCamera(&m_Camera);
    const float color[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    Device().EnableFog(kFogExp, 4.0f, 9.0f, 0.5f, color);
    ClearCalls();
    Device().DisableFog();
    // The distances sent are the cached 4 and 9, not the computed end that the exponential mode
    // had sent before.
    EXPECT_EQ(Calls(), std::vector<std::string>{"GXSetFog(0, (255, 0, 0, 255), 4, 9, 1, 10)"});
    EXPECT_EQ(State().fogMode, kFogDisabled);
    EXPECT_EQ(State().fogDensity, 0.0f);
    EXPECT_EQ(State().fogStart, 4.0f);
    EXPECT_EQ(State().fogEnd, 9.0f);
    EXPECT_EQ(State().fogColor[0], 1.0f);
}

// ---- Invalidation ----

TEST_F(GfxDeviceTest, InvalidateStateForgetsEverything) {
    // Set every cached value to something known first.
    const float color[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    wii::vscr_width = 640;
    wii::vscr_height = 456;
    Device().SetDepthParams(kDepthWriteOn, kFuncLess);
    Device().SetBlending(kBlendSrcAlpha, kBlendOneMinusSrcAlpha);
    Device().SetAlphaTest(kFuncGreater, 0.5f, false);
    Device().SetCulling(kCullBack);
    Device().SetAppBackfaceMode(true);
    Device().SetUserBackfaceMode(true);
    Device().SetInvertProjectionMatrix(true);
    Device().SetNormalization(kNormalizationFull);
    Device().SetScissorRect(1, 2, 3, 4);
    Device().SetScissor(true);
    Device().SetLighting(true, false);
    Device().SetMaterial(color, color, color, color, 1.0f);
    Device().SetAmbient(color);
    Device().SetColor(color);
    Device().SetColorMaterial(kColorMatAmbientAndDiffuse);
    // Both requests are false because their reset value, checked further down, is true.
    Device().Clear(false, false, color, 0.5f);
    Device().EnableFog(kFogExp, 1.0f, 2.0f, 0.5f, color);
    Device().SetPolygonOffset(1.0f, 1.0f);
    // The mask is set after the clear, since a clear forgets the cached mask.
    Device().SetColorWriteMask(7);
    Device().EnableLight(3);
    Device().SetViewport(10, 20, 300, 200);
    // These fields are written straight into the record, with values that differ from their reset
    // values.
    State().textures[5].texID = 12;
    State().textureUnitsInUse = 2;
    State().vertexColorsPresent = true;
    State().colorTargetUnbound = true;
    // GX gets a viewport unlike the 10, 20, 300, 200 set through the device, so the checks below
    // can tell which of the two the invalidation reads back.
    GXSetViewport(8.0f, 16.0f, 320.0f, 228.0f, 0.0f, 1.0f);
    ClearCalls();

    Device().InvalidateState();
    // Invalidating changes only the record. GX keeps its settings until the setters are called
    // again.
    EXPECT_TRUE(Calls().empty());
    const DeviceStateWii& s = State();
    const int minusOne[] = {s.depthFunc,     s.depthWrite,    s.blending,      s.srcBlend,
                            s.destBlend,     s.alphaFunc,     s.spareValue,    s.culling,
                            s.normalization, s.scissor,       s.colorMaterial, s.fogMode,
                            s.activeProgram[0], s.activeProgram[1], s.activeProgram[2],
                            s.spareProgramValues[0], s.spareProgramValues[1],
                            s.spareProgramValues[2], s.spareValues[0], s.spareValues[1],
                            s.colorWriteMask};
    for (size_t i = 0; i < sizeof(minusOne) / sizeof(minusOne[0]); ++i)
        EXPECT_EQ(minusOne[i], -1) << i;
    const float minusOneF[] = {s.alphaValue, s.spareFloat, s.fogStart, s.fogEnd, s.fogDensity,
                               s.clearDepth};
    for (float f : minusOneF)
        EXPECT_EQ(f, -1.0f);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.matDiffuse[i], -1.0f);
        EXPECT_EQ(s.ambient[i], -1.0f);
        EXPECT_EQ(s.color[i], -1.0f);
        EXPECT_EQ(s.spareVector[i], -1.0f);
        EXPECT_EQ(s.clearColor[i], -1.0f);
    }
    // Offsets use -1000 as "unknown", because -1 is an ordinary polygon offset.
    EXPECT_EQ(s.offsetFactor, -1000.0f);
    EXPECT_EQ(s.offsetUnits, -1000.0f);
    // The flips have no unknown value: they go back to off, which changes what a later SetCulling
    // sends.
    EXPECT_FALSE(s.appBackfaceMode);
    EXPECT_FALSE(s.userBackfaceMode);
    EXPECT_FALSE(s.invertProjectionMatrix);
    EXPECT_EQ(s.lighting, 0);
    EXPECT_EQ(s.lightMask, 0u);
    EXPECT_TRUE(s.clearColorRequested);
    EXPECT_TRUE(s.clearDepthRequested);
    // The GX viewport in frame-buffer pixels, not screen pixels.
    const int gxViewport[4] = {8, 16, 320, 228};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.viewport[i], gxViewport[i]);
        // The scissor rectangle is reset from the GX viewport too, so the 1, 2, 3, 4 set above is
        // gone.
        EXPECT_EQ(s.scissorRect[i], gxViewport[i]);
    }
    for (const TextureUnitStateWii& unit : s.textures) {
        EXPECT_EQ(unit.texID, -1);
        EXPECT_EQ(unit.texDim, -1);
        EXPECT_EQ(unit.texCoordSource, 0);
        EXPECT_EQ(unit.spareVector[2], -1.0f);
        EXPECT_EQ(unit.texGen, -1);
        EXPECT_TRUE(unit.matrix.IsIdentity());
        EXPECT_EQ(unit.texGenType, 0);
        EXPECT_TRUE(unit.identityMatrix);
    }
    EXPECT_EQ(s.textureUnitsInUse, 0);
    for (const VertexLightStateGX& light : s.vertexLights) {
        EXPECT_EQ(light.enabled, -1);
        EXPECT_EQ(light.attenuation, -1.0f);
        EXPECT_EQ(light.spotAngle, -1000.0f);
        const GXLightObj zero = {};
        // The GX light object is opaque, so it is compared byte by byte with a zeroed one.
        EXPECT_EQ(std::memcmp(&light.light, &zero, sizeof(zero)), 0);
    }
    EXPECT_FALSE(s.vertexColorsPresent);
    EXPECT_FALSE(s.colorTargetUnbound);
    // The flips are off again, so back culling is back culling.
    Device().SetCulling(kCullBack);
    // All three flips were on before, an odd count, so any result other than 2 would mean that the
    // flips survived the invalidation.
    EXPECT_EQ(LastCallOf("GXSetCullMode"), "GXSetCullMode(2)");
}

} // namespace
} // namespace gfxtest
