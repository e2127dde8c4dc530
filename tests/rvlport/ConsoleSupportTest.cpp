// The console support helpers: stack walks, the pointer check, cache-line copy and fill, audio
// angles and the diagnostic bar.
#include "scripting/ConsoleSupport.h"

#include <sdk/gx.h>
#include <sdk/os.h>
#include <sdk/sdkctl.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Frame links are 32-bit words, so a host address is cut to its low half. The stack tests hold
// only where the stack lies below 4 GB, since the walk must get from such a word back to the
// frame.
u32 Address(const void* p) {
    return static_cast<u32>(reinterpret_cast<uintptr_t>(p));
}

// ---- Stack walks ----

struct ChainCase {
    const char* what;
    u32 lastLink; // what the third frame links to (0xDEAD: the first frame)
    int asked;
    int expected;
};

// A frame's word 0 links to its caller's frame and word 1 is the return address that the walk
// collects.
TEST(ConsoleSupport, TheWalkStopsAtTheEndOfAChainOrAtABrokenLink) {
    const ChainCase cases[] = {
        {"a 0 link", 0, 10, 3},           {"a -1 link", 0xFFFFFFFFu, 10, 3},
        {"a misaligned frame", 2, 10, 3}, {"a frame further down the stack", 0xDEAD, 10, 3},
        {"the count asked for", 0, 2, 2}, {"nothing asked for", 0, 0, 0},
    };
    for (const ChainCase& c : cases) {
        // Three frames up a buffer: each holds the next frame's address and a return address.
        alignas(16) u32 stack[16] = {};
        // Four words apart, so that each frame lies on a 16-byte boundary in the aligned buffer.
        u32* frames[3] = {&stack[0], &stack[4], &stack[8]};
        frames[0][0] = Address(frames[1]);
        frames[1][0] = Address(frames[2]);
        // Each bad link breaks one rule only. The misaligned one points 10 bytes above the third
        // frame, so it still goes up the stack. The one back to the first frame is aligned but
        // goes down; followed, it would circle until all 10 entries were filled instead of
        // stopping at 3.
        frames[2][0] = c.lastLink == 0xDEAD ? Address(frames[0])
                       : c.lastLink == 2    ? Address(frames[2]) + 8 + 2
                                            : c.lastLink;
        for (int i = 0; i < 3; ++i)
            frames[i][1] = 0x1000u * (i + 1);
        void* out[10] = {};
        int n = rvl_support_get_callstack1(out, Address(frames[0]), c.asked);
        EXPECT_EQ(n, c.expected) << c.what;
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(Address(out[i]), 0x1000u * (i + 1)) << c.what;
    }
    void* out[2];
    // A start address of 0 or -1 is already the end of a chain, so nothing is collected.
    EXPECT_EQ(rvl_support_get_callstack1(out, 0, 2), 0);
    EXPECT_EQ(rvl_support_get_callstack1(out, 0xFFFFFFFFu, 2), 0);
}

// Filled in by Inner while its frames are live and compared by the test after both functions have
// returned.
struct HostWalk {
    void* walked[4];
    int count;
    void* ownReturn;
    void* portReturn0;
    void* portReturn1;
};

// Inlining would remove the frames of Inner and Outer that the test counts on.
__attribute__((noinline)) void Inner(HostWalk* w) {
    // The walk starts at Inner's own frame, so its first entry is the return address into Outer
    // and its second the one into the test body.
    w->count = rvl_support_get_callstack1(w->walked, Address(__builtin_frame_address(0)), 4);
    w->ownReturn = __builtin_return_address(0);
    w->portReturn0 = rvlport::builtin_return_address(0);
    w->portReturn1 = rvlport::builtin_return_address(1);
    asm volatile("" ::: "memory");
}

__attribute__((noinline)) void Outer(HostWalk* w) {
    Inner(w);
    // Work after the call keeps it from becoming a tail call, which would drop Outer's frame from
    // the chain.
    asm volatile("" ::: "memory");
}

TEST(ConsoleSupport, TheHostsOwnChainHasTheSameShape) {
    HostWalk w = {};
    Outer(&w);
    // Only two of the frames are the test's own; the other entries come from the callers of the
    // test body.
    ASSERT_EQ(w.count, 4);
    EXPECT_EQ(w.walked[0], w.ownReturn);
    EXPECT_EQ(w.portReturn0, w.ownReturn);
    EXPECT_EQ(w.portReturn1, w.walked[1]);
    EXPECT_NE(w.walked[1], w.walked[0]);
}

// Two ranges pass: 0x80000000 to 0x817FFFFF and 0x90000000 to 0x97FFFFFF. Each is tested at its
// first and last address and just past its end. The uncached address 0xC0000000 is refused.
TEST(ConsoleSupport, PointersMustLieInCachedMainMemory) {
    struct Case {
        u32 value;
        bool valid;
    } cases[] = {{0x80000000u, true},  {0x817fffffu, true},  {0x81800000u, false},
                 {0x90000000u, true},  {0x97ffffffu, true},  {0x98000000u, false},
                 {0x7fffffffu, false}, {0x00000000u, false}, {0xC0000000u, false}};
    for (const Case& c : cases) {
        void* p = reinterpret_cast<void*>(static_cast<uintptr_t>(c.value));
        testing::internal::CaptureStdout();
        // The check takes the address of the pointer, not the pointer, because its message names
        // both the place and the bad value found there. For a valid pointer nothing may be
        // printed, so the expected text stays empty.
        EXPECT_EQ(rvl_support_ptr_valid(&p), c.valid ? 1 : 0) << std::hex << c.value;
        std::string out = testing::internal::GetCapturedStdout();
        char expected[96] = "";
        if (!c.valid)
            std::snprintf(expected, sizeof(expected), "address-value-at %p is invalid (= %p)\n",
                          static_cast<void*>(&p), p);
        EXPECT_EQ(out, expected);
    }
}

// ---- Copy and fill ----

TEST(ConsoleSupport, CopyAndFillClearWholeLinesThenGoByteByByte) {
    alignas(32) unsigned char destination[128];
    unsigned char source[128];
    for (int i = 0; i < 128; ++i)
        source[i] = static_cast<unsigned char>(i + 1);
    for (int fill = 0; fill < 2; ++fill) {
        // The pattern makes a write past the 40 bytes visible at byte 40.
        std::memset(destination, 0xEE, sizeof(destination));
        sdkctl_dc_clear();
        if (fill)
            rvl_zero_fill32(destination, 40);
        else
            rvl_zero_copy32(destination, source, 40);
        int count = 0;
        const sdk_dc_op* ops = sdkctl_dc_ops(&count);
        // 40 bytes are one whole 32-byte line and a tail of 8. Only the whole line may be cleared
        // in the cache; clearing a second one would wipe bytes 40 to 63, which are not part of the
        // request.
        ASSERT_EQ(count, 1) << fill;
        EXPECT_EQ(ops[0].kind, static_cast<u32>(SDK_DC_ZERO));
        EXPECT_EQ(ops[0].addr, destination);
        EXPECT_EQ(ops[0].len, 32u);
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(destination[i], fill ? 0 : source[i]) << i;
        EXPECT_EQ(destination[40], 0xEE);
    }
    // Three whole lines, no tail.
    sdkctl_dc_clear();
    rvl_zero_copy32(destination, source, 96);
    int count = 0;
    sdkctl_dc_ops(&count);
    // One logged operation for each line: 96 / 32 = 3.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::memcmp(destination, source, 96), 0);
    // A destination off a line would have bytes before it cleared on the console.
    EXPECT_EXIT(rvl_zero_copy32(destination + 4, source, 40),
                ::testing::ExitedWithCode(SDK_EXIT_PANIC), "not 32-byte aligned");
    EXPECT_EXIT(rvl_zero_fill32(destination + 1, 40), ::testing::ExitedWithCode(SDK_EXIT_PANIC),
                "not 32-byte aligned");
}

// ---- Audio angles ----

TEST(ConsoleSupport, AnglesAndDistanceOfAListenerSpaceVector) {
    // The float just below the one nearest to pi. The expected angles are built from it, so that
    // they carry the same rounding as the code under test.
    const u32 bits = 0x40490FDAu;
    float p;
    std::memcpy(&p, &bits, sizeof(p));
    EXPECT_EQ(p, 3.1415925f);
    // A listener-space vector with its expected horizontal angle, vertical angle and distance. A
    // component above 0 takes P - atan2(component, z), any other takes -atan2(component, z) - P.
    // For (1, 0, 1) the horizontal angle is 3.14159 - 0.78540 = 2.35619. The result is not wrapped
    // into one turn about 0: for (0, 2, -2) it is about -6.28319.
    struct Case {
        float x, y, z;
        float h, v, d;
    } cases[] = {
        // Straight ahead.
        {0, 0, 1, -p, -p, 1},
        // To the right: x > 0 takes P - atan2(x, z).
        {1, 0, 1, p - std::atan2(1.0f, 1.0f), -p, std::sqrt(2.0f)},
        // Above and behind: y > 0 takes P - atan2(y, z).
        {0, 2, -2, -std::atan2(0.0f, -2.0f) - p, p - std::atan2(2.0f, -2.0f), std::sqrt(8.0f)},
        // Left and below: the other branch for both.
        {-3, -4, 0, -std::atan2(-3.0f, 0.0f) - p, -std::atan2(-4.0f, 0.0f) - p, 5},
    };
    for (const Case& c : cases) {
        float h = 0, v = 0, d = 0;
        rvlaux::VectorToDistanceAndHVAngle(c.x, c.y, c.z, h, v, d);
        EXPECT_FLOAT_EQ(h, c.h) << c.x << "," << c.y << "," << c.z;
        EXPECT_FLOAT_EQ(v, c.v) << c.x << "," << c.y << "," << c.z;
        EXPECT_FLOAT_EQ(d, c.d) << c.x << "," << c.y << "," << c.z;
    }
    float h, v, d;
    rvlaux::VectorToDistanceAndHVAngle(0, 0, 1, h, v, d);
    // An exact comparison, because EXPECT_FLOAT_EQ allows 4 units in the last place and would also
    // accept the float nearest to pi.
    EXPECT_EQ(h, -3.1415925f);
    EXPECT_EQ(d, 1.0f);
}

// ---- The diagnostic bar ----

class Bar : public ::testing::Test {
protected:
    // Static so that the buffer outlives each test's fixture object, and aligned to 32 bytes as GX
    // asks of a FIFO.
    alignas(32) static inline u8 s_fifo[0x10000];
    // Every test starts from a reset GX. The viewport is deliberately off the origin, so that a
    // projection that ignores its position gives other numbers; depth test and culling are off so
    // that neither can hide a bar.
    void SetUp() override {
        sdkctl_gx_reset();
        GXInit(s_fifo, sizeof(s_fifo));
        GXSetViewport(32, 16, 320, 240, 0, 1);
        GXSetScissor(0, 0, 640, 456);
        GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
        GXSetCullMode(GX_CULL_NONE);
    }
    static std::vector<std::string> CallNames() {
        int count = 0;
        const sdk_gx_call* calls = sdkctl_gx_calls(&count);
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i)
            names.push_back(calls[i].text);
        return names;
    }
    // The newest draw, of the frame the newest call was made in.
    static const sdk_gx_draw* LastDraw() {
        int calls = 0;
        const sdk_gx_call* log = sdkctl_gx_calls(&calls);
        // Null without any call or any draw, so the tests assert on the result before they use it.
        if (!calls)
            return nullptr;
        int draws = 0;
        const sdk_gx_draw* d = sdkctl_gx_draws(log[calls - 1].frame, &draws);
        return draws ? &d[draws - 1] : nullptr;
    }
    // Pixels are stored row by row with 4 bytes each; the tests read red at byte 0 and blue at
    // byte 2. The coordinates are not checked.
    static const u8* Pixel(int x, int y) {
        return sdkctl_gx_efb() + (size_t(y) * SDK_GX_EFB_WIDTH + x) * 4;
    }
};

// Looks for a call that begins with |start| from index |at| on and moves |at| past it, so that
// successive searches prove an order. After a miss |at| stays, and the later steps are still
// looked for.
bool Has(const std::vector<std::string>& calls, const std::string& start, size_t* at) {
    for (size_t i = *at; i < calls.size(); ++i)
        if (calls[i].compare(0, start.size(), start) == 0) {
            *at = i + 1;
            return true;
        }
    return false;
}

TEST_F(Bar, SetsUpAFlatBlendedRectangleOverTheViewport) {
    // Drops the calls SetUp made, which could otherwise match a step.
    sdkctl_gx_clear_calls();
    const GXColor colour = {10, 20, 30, 128};
    // With the viewport at (32, 16) and 320 by 240 in size, the projection's scales are 2 / 320 =
    // 0.00625 and -2 / 240 = -0.00833333, and its offsets -1 - 2 * 32 / 320 = -1.2 and 1 + 2 * 16
    // / 240 = 1.13333.
    rvlaux::DrawBar(40, 30, 50, 20, colour);
    std::vector<std::string> calls = CallNames();
    std::string all;
    for (const std::string& c : calls)
        all += c + "\n";
    // In this order.
    const char* steps[] = {
        // The orthographic projection over the viewport (32, 16, 320, 240).
        "GXClearVtxDesc(",
        "GXSetProjection(0.00625 0 0 -1.2 0 -0.00833333 0 1.13333 0 0 -0.5",
        "GXLoadPosMtxImm(1 0 0 0 0 1 0 0 0 0 1 0, 0",
        "GXLoadNrmMtxImm(1 0 0 0 0 1 0 0 0 0 1 0, 0",
        "GXSetVtxDesc(9, 1",
        "GXSetVtxAttrFmt(7, 9, 0, 2, 0",
        "GXSetNumChans(1",
        "GXSetChanCtrl(4, 0, 0, 0, 0, 0, 2",
        "GXSetNumTexGens(0",
        "GXSetNumTevStages(1",
        "GXSetTevOrder(",
        "GXSetTevColor(1",
        "GXSetTevColorIn(0, 15, 15, 15, 2",
        "GXSetTevAlphaIn(0, 7, 7, 7, 1",
        "GXSetAlphaCompare(7",
        "GXSetBlendMode(1, 4, 5",
        "GXSetColorUpdate(1",
        "GXSetFog(0",
        "GXBegin(",
    };
    size_t at = 0;
    for (const char* step : steps)
        EXPECT_TRUE(Has(calls, step, &at)) << step << " in\n" << all;

    const sdk_gx_state* s = sdkctl_gx_current_state();
    EXPECT_EQ(s->tevReg[GX_TEVREG0].r, 10);
    EXPECT_EQ(s->tevReg[GX_TEVREG0].a, 128);
    const sdk_gx_draw* last = LastDraw();
    ASSERT_NE(last, nullptr);
    const sdk_gx_draw& quad = *last;
    EXPECT_EQ(quad.vtxfmt, GX_VTXFMT7);
    EXPECT_EQ(quad.n, 4u);
    // Vertices 0 and 2 are opposite corners: 40 + 50 = 90 and 30 + 20 = 50.
    EXPECT_EQ(quad.v[0].pos[0], 40.0f);
    EXPECT_EQ(quad.v[0].pos[1], 30.0f);
    EXPECT_EQ(quad.v[2].pos[0], 90.0f);
    EXPECT_EQ(quad.v[2].pos[1], 50.0f);
}

TEST_F(Bar, ABarIsBlendedOverWhatIsThereAndClampedToTheGrid) {
    // A viewport over the whole picture makes one bar unit one pixel.
    GXSetViewport(0, 0, 640, 456, 0, 1);
    rvlaux::DrawBar(0, 0, 64, 64, GXColor{0, 0, 200, 255});
    rvlaux::DrawBar(16, 16, 32, 32, GXColor{255, 255, 255, 128});
    const u8* outside = Pixel(8, 8);
    EXPECT_EQ(outside[0], 0);
    EXPECT_EQ(outside[2], 200);
    const u8* inside = Pixel(24, 24);
    // 128/255 of white over 127/255 of blue.
    EXPECT_NEAR(inside[0], 128, 1);
    // (255 * 128 + 200 * 127) / 255 is 227 in whole numbers; the tolerance leaves room for
    // rounding in the blend.
    EXPECT_NEAR(inside[2], (255 * 128 + 200 * 127) / 255, 2);
    // Corners off the grid are clamped, not wrapped round to the far side.
    sdkctl_gx_clear_calls();
    // The far corner is worked out before clamping: -20 + 40 = 20, not 0 + 40, and -20 + 70000 =
    // 69980, which is cut to 65535.
    rvlaux::FeedQuadInt(-20, -20, 70000, 40);
    const sdk_gx_draw* last = LastDraw();
    ASSERT_NE(last, nullptr);
    const sdk_gx_draw& quad = *last;
    EXPECT_EQ(quad.v[0].pos[0], 0.0f);
    EXPECT_EQ(quad.v[0].pos[1], 0.0f);
    EXPECT_EQ(quad.v[2].pos[0], 65535.0f);
    EXPECT_EQ(quad.v[2].pos[1], 20.0f);
}

} // namespace
