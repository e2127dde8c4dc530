// The console-settings, matrix, texture-palette and Home-menu stand-ins.
#include "core/math/Matrix4x4.h"
#include "core/math/Quaternion.h"
#include "support/TplWriter.h"

#include <sdk/gx.h>
#include <sdk/hbm.h>
#include <sdk/mtx.h>
#include <sdk/os.h>
#include <sdk/sc.h>
#include <sdk/sdkctl.h>
#include <sdk/tpl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// Runs on settings that the whole program shares, so it resets them first to be independent of
// earlier tests and last to leave the defaults for later ones.
TEST(SC, DefaultsAndSettings) {
    sdkctl_sc_reset();
    EXPECT_EQ(SCGetAspectRatio(), SC_ASPECT_RATIO_4x3);
    EXPECT_EQ(SCGetLanguage(), SC_LANG_ENGLISH);
    EXPECT_EQ(SCGetProgressiveMode(), 0);
    EXPECT_EQ(SCGetEuRgb60Mode(), 0);
    EXPECT_EQ(SCGetSoundMode(), SC_SOUND_STEREO);
    sdk_sc_settings s;
    // The struct has no initial values and three fields are changed below, so it is filled with
    // the defaults before it is passed whole to sdkctl_sc_set.
    sdkctl_sc_default_settings(&s);
    s.aspect_ratio = SC_ASPECT_RATIO_16x9;
    s.language = 8;
    s.eurgb60_mode = 1;
    sdkctl_sc_set(&s);
    EXPECT_EQ(SCGetAspectRatio(), 1);
    EXPECT_EQ(SCGetLanguage(), 8);
    EXPECT_EQ(SCGetEuRgb60Mode(), 1);
    sdkctl_sc_reset();
    EXPECT_EQ(SCGetLanguage(), SC_LANG_ENGLISH);
}

// The engine's matrix as the console's 3x4 (its first three rows).
void ToMtx(const Matrix4x4f& m, Mtx out) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            out[r][c] = m.Get(r, c);
}

// The three Euler angles differ, so rows, columns or signs that got mixed up would show in the
// comparison.
Matrix4x4f SampleTRS(float angle, Vector3f pos, Vector3f scale) {
    Matrix4x4f m;
    m.SetTRS(pos, EulerToQuaternion(Vector3f(angle, 2 * angle, -angle)), scale);
    return m;
}

void ExpectNear(const Mtx a, const Mtx b, float eps = 1e-4f) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a[r][c], b[r][c], eps) << r << "," << c;
}

TEST(MTX, ConcatAndInverseTransposeAgreeWithTheEngine) {
    Matrix4x4f a = SampleTRS(0.7f, Vector3f(1, -2, 3), Vector3f(2, 1, 0.5f));
    // The uneven scale (1, 3, 1) matters for the second half: with a uniform scale, the inverse
    // transpose would be the same 3x3 up to a factor.
    Matrix4x4f b = SampleTRS(-1.3f, Vector3f(-4, 0.5f, 2), Vector3f(1, 3, 1));
    Mtx ma, mb, mab, expected;
    ToMtx(a, ma);
    ToMtx(b, mb);
    PSMTXConcat(ma, mb, mab);
    ToMtx(a * b, expected);
    ExpectNear(mab, expected);
    // The output is also the left operand, so the product must not overwrite elements of ma that
    // it still has to read.
    PSMTXConcat(ma, mb, ma); // in place
    ExpectNear(ma, expected);

    Matrix4x4f inv;
    ASSERT_TRUE(InvertMatrix4x4_Full(b.GetPtr(), inv.GetPtr()));
    // Transposing moves the inverse's translation into the fourth row, which ToMtx drops. The
    // comparison below therefore covers the 3x3 part, and the fourth column of the result must be
    // exactly zero.
    inv.Transpose();
    Mtx it, want;
    ASSERT_EQ(PSMTXInvXpose(mb, it), 1u);
    ToMtx(inv, want);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(it[r][c], want[r][c], 1e-4f);
        EXPECT_EQ(it[r][3], 0.0f);
    }
    // A zero scale on y makes the determinant 1 * 0 * 1 = 0. The call must return 0 and leave the
    // output alone, which the identity's 1 in the corner shows.
    Mtx singular;
    PSMTXScale(singular, 1, 0, 1);
    Mtx untouched;
    PSMTXIdentity(untouched);
    EXPECT_EQ(PSMTXInvXpose(singular, untouched), 0u);
    EXPECT_EQ(untouched[0][0], 1.0f);
}

TEST(MTX, ReorderScaleTranslateAndApply) {
    Mtx m;
    PSMTXTrans(m, 5, 6, 7);
    Mtx s;
    PSMTXScale(s, 2, 3, 4);
    // The product is translation times scale, so a vector is scaled first and then moved: x = 1 *
    // 2 + 5 = 7, y = 1 * 3 + 6 = 9, z = 1 * 4 + 7 = 11. Small whole numbers are exact in a float,
    // hence EXPECT_EQ.
    PSMTXConcat(m, s, m);
    Vec v = {1, 1, 1};
    PSMTXMultVec(m, &v, &v);
    EXPECT_EQ(v.x, 7.0f);
    EXPECT_EQ(v.y, 9.0f);
    EXPECT_EQ(v.z, 11.0f);
    ROMtx ro;
    PSMTXReorder(m, ro);
    // The reordered matrix is stored by columns, so the indices swap: four columns of three
    // elements each.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(ro[c][r], m[r][c]);
}

TEST(MTX, StackPushesForwardAndPopsToEmpty) {
    Mtx storage[3];
    MtxStack stack;
    // The stack keeps its matrices in the caller's array, so pushes return addresses inside
    // storage, and the array has to outlive the stack.
    stack.stackBase = storage[0];
    MTXInitStack(&stack, 3);
    EXPECT_EQ(MTXGetStackPtr(&stack), nullptr);
    Mtx t, s, id;
    PSMTXTrans(t, 1, 2, 3);
    PSMTXScale(s, 2, 2, 2);
    PSMTXIdentity(id);
    EXPECT_EQ(MTXPushFwd(&stack, t), storage[0]);
    // A forward push stores the old top times the new matrix, here t * s: 2 on the diagonal and
    // the translation (1, 2, 3) unchanged.
    MtxPtr top = MTXPushFwd(&stack, s);
    ASSERT_EQ(top, storage[1]);
    Mtx ts;
    PSMTXConcat(t, s, ts);
    ExpectNear(top, ts, 0.0f);
    top = MTXPushFwd(&stack, id); // a copy of the top
    ExpectNear(top, ts, 0.0f);
    EXPECT_EQ(MTXPushFwd(&stack, id), nullptr); // full
    // A pop returns the new top, not the matrix removed. Getting storage[1] here also shows that
    // the refused push left the top at storage[2]. Popping the last matrix gives null, as does
    // popping an empty stack.
    EXPECT_EQ(MTXPop(&stack), storage[1]);
    EXPECT_EQ(MTXPop(&stack), storage[0]);
    EXPECT_EQ(MTXPop(&stack), nullptr);
    EXPECT_EQ(MTXPop(&stack), nullptr);
}

TEST(MTX, OrthoMapsTheBoxToClipSpace) {
    Mtx44 p;
    // The arguments run top, bottom, left, right, near, far. With top 0 and bottom 456, y grows
    // downwards on the screen while clip y grows upwards.
    MTXOrtho(p, 0, 456, 0, 608, 0, 1);
    // One row of the matrix times the point (x, y, z, 1). An orthographic projection leaves w at
    // 1, so no divide is needed.
    auto apply = [&](float x, float y, float z, int row) {
        return p[row][0] * x + p[row][1] * y + p[row][2] * z + p[row][3];
    };
    EXPECT_FLOAT_EQ(apply(0, 0, 0, 0), -1.0f);
    EXPECT_FLOAT_EQ(apply(608, 0, 0, 0), 1.0f);
    EXPECT_FLOAT_EQ(apply(0, 0, 0, 1), 1.0f); // top row of the screen
    EXPECT_FLOAT_EQ(apply(0, 456, 0, 1), -1.0f);
    EXPECT_FLOAT_EQ(apply(0, 0, 0, 2), -1.0f);
    // The eye looks down negative z, so the far plane at distance 1 is z = -1. Clip depth runs
    // from -1 at the near plane to 0 at the far one, not to 1.
    EXPECT_FLOAT_EQ(apply(0, 0, -1, 2), 0.0f);
}

// A file in a 32-byte aligned buffer, as the disc reads leave it.
struct Loaded {
    // Kept for the file's length; binding works on storage, which is zero-filled past the file's
    // end. A file may be at most 4096 bytes long.
    std::vector<u8> bytes;
    alignas(32) u8 storage[4096];
    explicit Loaded(const std::vector<u8>& file) : bytes(file) {
        std::memset(storage, 0, sizeof(storage));
        std::memcpy(storage, file.data(), file.size());
    }
    TPLPalette* pal() { return reinterpret_cast<TPLPalette*>(storage); }
    u32 size() const { return static_cast<u32>(bytes.size()); }
};

TEST(TPL, BindsInPlaceAndReportsImages) {
    testsupport::TplImage a = testsupport::SolidRgba8(8, 4, 255, 0, 0, 255);
    testsupport::TplImage b = testsupport::SolidRgba8(4, 12, 0, 0, 255, 128);
    // Gives the second header a value the first lacks, so reading the wrong header would be
    // noticed.
    b.wrapS = 1;
    Loaded f(testsupport::WriteTpl({a, b}));
    EXPECT_FALSE(TPLIsBound(f.pal()));
    EXPECT_EQ(TPLGetImageCount(f.pal()), 0u);
    ASSERT_TRUE(TPLBind(f.pal(), f.size()));
    EXPECT_TRUE(TPLIsBound(f.pal()));
    EXPECT_TRUE(TPLBind(f.pal(), f.size())); // a second bind changes nothing
    EXPECT_EQ(TPLGetImageCount(f.pal()), 2u);
    u16 w = 0, h = 0;
    ASSERT_TRUE(TPLGetImageSize(f.pal(), 1, &w, &h));
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 12);
    EXPECT_FALSE(TPLGetImageSize(f.pal(), 2, &w, &h));
    TPLHeader* hb = TPLGet(f.pal(), 1);
    ASSERT_NE(hb, nullptr);
    EXPECT_EQ(hb->format, static_cast<u32>(GX_TF_RGBA8));
    EXPECT_EQ(hb->wrapS, 1u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(hb->data) % 32, 0u);
    // The texels stay big-endian in place: first (A, R) pair of the blue image.
    EXPECT_EQ(static_cast<u8*>(hb->data)[0], 128);
    // An RGBA8 tile holds 4x4 texels in 64 bytes: 32 bytes of (A, R) pairs, then 32 bytes of (G,
    // B) pairs. Byte 32 is thus the first green and byte 33 the first blue.
    EXPECT_EQ(static_cast<u8*>(hb->data)[32 + 1], 255);
}

TEST(TPL, AcceptsAFileWithoutImages) {
    Loaded f(testsupport::WriteTpl({}));
    ASSERT_TRUE(TPLBind(f.pal(), f.size()));
    EXPECT_EQ(TPLGetImageCount(f.pal()), 0u);
    EXPECT_EQ(TPLGet(f.pal(), 0), nullptr);
}

TEST(TPL, RefusesMalformedFiles) {
    const std::vector<u8> good =
        testsupport::WriteTpl({testsupport::SolidRgba8(8, 8, 1, 2, 3, 4)});
    // Writes a big-endian word whatever the host's byte order.
    auto put32 = [](std::vector<u8>& f, size_t at, u32 v) {
        f[at] = u8(v >> 24), f[at + 1] = u8(v >> 16), f[at + 2] = u8(v >> 8), f[at + 3] = u8(v);
    };
    // Offsets into the file: image count at 4, table offset at 8, the single 8-byte table entry at
    // 12 (header offset, then colour table offset), image header at 20. Some values are picked to
    // wrap in 32 bits: 0x40000000 entries of 8 bytes come to 0, and data at 0xFFFFFFE0 plus the
    // image's 256 bytes ends at 0xE0, which looks inside the file.
    struct Case {
        const char* what;
        std::function<void(std::vector<u8>&)> spoil;
        size_t size; // 0: the whole file
    } cases[] = {
        {"truncated header", [](std::vector<u8>&) {}, 8},
        {"truncated data", [](std::vector<u8>&) {}, 100},
        {"wrong version", [&](std::vector<u8>& f) { put32(f, 0, 0x0020AF31); }, 0},
        {"little-endian version", [&](std::vector<u8>& f) { put32(f, 0, 0x30AF2000); }, 0},
        {"huge image count", [&](std::vector<u8>& f) { put32(f, 4, 0x40000000); }, 0},
        {"table outside", [&](std::vector<u8>& f) { put32(f, 8, 0xFFFFFFF0); }, 0},
        {"header outside", [&](std::vector<u8>& f) { put32(f, 12, 0x7FFFFFFC); }, 0},
        {"header over the table", [&](std::vector<u8>& f) { put32(f, 12, 12); }, 0},
        {"colour table", [&](std::vector<u8>& f) { put32(f, 16, 20); }, 0},
        {"unknown format", [&](std::vector<u8>& f) { put32(f, 20 + 4, 9); }, 0},
        {"zero width", [&](std::vector<u8>& f) { f[20 + 2] = 0, f[20 + 3] = 0; }, 0},
        {"misaligned data", [&](std::vector<u8>& f) { put32(f, 20 + 8, 68); }, 0},
        {"data past the end", [&](std::vector<u8>& f) { put32(f, 20 + 8, 0xFFFFFFE0); }, 0},
        {"more levels than data", [&](std::vector<u8>& f) { f[20 + 34] = 3; }, 0},
    };
    for (const Case& c : cases) {
        // Each case spoils a fresh copy, so one case's damage does not reach the next.
        std::vector<u8> file = good;
        c.spoil(file);
        if (c.size)
            file.resize(c.size);
        Loaded f(file);
        EXPECT_FALSE(TPLBind(f.pal(), f.size())) << c.what;
        // A refused bind must leave every byte as it was, so all checks have to pass before the
        // first write.
        EXPECT_EQ(std::memcmp(f.storage, file.data(), file.size()), 0) << c.what << ": changed";
        EXPECT_EQ(TPLGetImageCount(f.pal()), 0u) << c.what;
    }
    EXPECT_FALSE(TPLBind(nullptr, 100));
}

TEST(TPL, TwoImagesSharingOneHeaderAreRefused) {
    // Both images have the same size and colour, so the shared header still describes valid data
    // and the sharing itself is what gets refused.
    std::vector<u8> file = testsupport::WriteTpl(
        {testsupport::SolidRgba8(4, 4, 1, 2, 3, 4), testsupport::SolidRgba8(4, 4, 1, 2, 3, 4)});
    // Second table entry points at the first header.
    std::memcpy(&file[20], &file[12], 4);
    Loaded f(file);
    EXPECT_FALSE(TPLBind(f.pal(), f.size()));
}

// Every resource points at one dummy block, enough for a check that they are not null. The block
// is static because the returned struct still points to it after the function ends.
HBMDataInfo FullInfo() {
    static u8 dummy[32];
    HBMDataInfo info;
    std::memset(&info, 0, sizeof(info));
    info.layoutBuf = info.spkSeBuf = info.msgBuf = info.configBuf = info.mem = dummy;
    return info;
}

TEST(HBM, ScriptedActionsAndHomeCloseTheMenu) {
    sdkctl_hbm_reset();
    HBMDataInfo info = FullInfo();
    HBMCreate(&info);
    EXPECT_TRUE(sdkctl_hbm_state()->usable);
    HBMInit();
    s64 now = sdkctl_now();
    // The action is due at an absolute time on the controlled clock: nothing is returned at now,
    // and the choice arrives once 100 ticks have passed.
    sdkctl_hbm_action_at(now + 100, HBM_SELECT_BTN2);
    HBMControllerData data;
    std::memset(&data, 0, sizeof(data));
    EXPECT_EQ(HBMCalc(&data), HBM_SELECT_NULL);
    sdkctl_advance(100);
    EXPECT_EQ(HBMCalc(&data), HBM_SELECT_BTN2);
    EXPECT_FALSE(sdkctl_hbm_state()->open);

    // HOME closes, but not the press seen on the menu's first frame.
    HBMInit();
    KPADStatus home;
    std::memset(&home, 0, sizeof(home));
    home.held = home.pressed = WPAD_BUTTON_HOME;
    // HOME comes from the third controller, so the menu must look beyond the first. The menu is
    // given a pointer, so the changes to home below reach the next HBMCalc.
    data.wiiCon[2].kpad = &home;
    EXPECT_EQ(HBMCalc(&data), HBM_SELECT_NULL);
    // The button stays held with no new press, which must not close the menu.
    home.pressed = 0;
    EXPECT_EQ(HBMCalc(&data), HBM_SELECT_NULL);
    home.pressed = WPAD_BUTTON_HOME;
    EXPECT_EQ(HBMCalc(&data), HBM_SELECT_HOMEBTN);
}

// The console's reset button fades the open menu to black (the menu's own black-out), and at
// the fade's end the menu resets; a choice or HOME before that comes first. The menu draws
// nothing, so each step is a host line.
TEST(HBM, ABlackOutEndsInTheResetAndEachStepIsSaid) {
    sdkctl_hbm_reset();
    HBMDataInfo info = FullInfo();
    HBMCreate(&info);
    HBMControllerData data;
    std::memset(&data, 0, sizeof(data));
    sdkctl_clear_os_log();
    HBMInit();
    HBMStartBlackOut();
    HBMStartBlackOut(); // pressed again: one fade
    EXPECT_EQ(HBMCalc(&data), HBM_SELECT_NULL);
    // The fade lasts half a second of timer ticks. One tick short of that the menu is still open,
    // and the next tick ends it with BTN2, the reset.
    sdkctl_advance(OS_TIMER_CLOCK / 2 - 1);
    EXPECT_EQ(HBMCalc(&data), HBM_SELECT_NULL);
    sdkctl_advance(1);
    EXPECT_EQ(HBMCalc(&data), HBM_SELECT_BTN2);
    EXPECT_FALSE(sdkctl_hbm_state()->open);
    EXPECT_STREQ(sdkctl_os_log(),
                 "HBM: the Home button menu opens (it draws nothing of its own; HOME closes it)\n"
                 "HBM: the Home button menu fades to black for the console's reset button, then resets\n"
                 "HBM: the Home button menu closes: its choice is the reset\n");

    // A choice given during the fade is taken; the next opening starts without a fade.
    HBMInit();
    HBMStartBlackOut();
    sdkctl_hbm_action_at(sdkctl_now() + 100, HBM_SELECT_BTN1);
    sdkctl_advance(100);
    EXPECT_EQ(HBMCalc(&data), HBM_SELECT_BTN1);
    HBMInit();
    // A full second is longer than the fade, so a fade left over from the previous opening would
    // return BTN2 here.
    sdkctl_advance(OS_TIMER_CLOCK);
    EXPECT_EQ(HBMCalc(&data), HBM_SELECT_NULL);
    sdkctl_clear_os_log();
    sdkctl_hbm_action_at(sdkctl_now(), HBM_SELECT_HOMEBTN);
    EXPECT_EQ(HBMCalc(&data), HBM_SELECT_HOMEBTN);
    EXPECT_STREQ(sdkctl_os_log(), "HBM: the Home button menu closes: HOME closes it\n");
}

TEST(HBM, MissingResourceClosesTheMenuAtOnce) {
    sdkctl_hbm_reset();
    HBMDataInfo info = FullInfo();
    info.msgBuf = nullptr;
    sdkctl_clear_os_log();
    HBMCreate(&info);
    EXPECT_FALSE(sdkctl_hbm_state()->usable);
    // Said when the menu would open (or its sound is created), once.
    HBMInit();
    EXPECT_STREQ(sdkctl_os_log(), "HBM: no message table; the menu will not open\n");
    // A menu that cannot open answers as if HOME had closed it, so a caller waiting for a choice
    // is not stuck. It does so even without controller data.
    EXPECT_EQ(HBMCalc(nullptr), HBM_SELECT_HOMEBTN);
    HBMCreate(nullptr);
    EXPECT_FALSE(sdkctl_hbm_state()->usable);

    // Every resource the menu lacks, its sound archive included, on one line.
    sdkctl_clear_os_log();
    info = FullInfo();
    info.layoutBuf = nullptr;
    info.configBuf = nullptr;
    info.mem = nullptr;
    HBMCreate(&info);
    // The missing sound archive is reported here, before HBMInit, yet the log must hold a single
    // line for both calls. The message table is present this time and so is not named.
    HBMCreateSound(nullptr, nullptr, 0);
    HBMInit();
    EXPECT_STREQ(sdkctl_os_log(),
                 "HBM: no layout archive, configuration, work memory and sound archive; the menu will not open\n");
}

} // namespace
