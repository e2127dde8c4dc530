// The texture base: sampler setters, the anisotropy limits and setting, the base rule for
// clamping, the master texture limit and the stages that show a texture.
#include "TextureFixtures.h"

#include "gfx/Image.h"
#include "gfx/Texture.h"
#include "support/LogCapture.h"

#include <vector>

namespace gfxtest {
namespace {

// The bit of GetFlagWord() that the setter test watches. SetPersistentMarks(false) clears it
// before each case, so finding it set afterwards means the setter marked the texture.
const UInt32 kDirtyB = 0x40000000;

// A texture on the base rules, of any data size, that counts what it is asked to do.
class PlainTexture : public Texture {
public:
    PlainTexture(int width, int height) : m_Width(width), m_Height(height) {}
    TextureDimension GetDimension() const override { return kTexDim2D; }
    bool ExtractImage(ImageReference*, int) const override { return false; }
    // The size comes straight from the constructor and is independent of what was uploaded. The
    // base clamping rule works from it, so a test that uploads has to pass the same numbers to
    // both.
    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    bool HasMipMap() const override { return true; }
    // Counts the call and then runs the base version. Without that second step the counter would
    // still be right, but the checks on the bound texture map would see no new settings.
    void ApplySettings() override {
        ++applied;
        Texture::ApplySettings();
    }
    void Reload() override { ++reloaded; }
    int applied = 0;
    int reloaded = 0;

private:
    int m_Width, m_Height;
};

// Puts the two static texture limits at known values on entry and again on exit, because they
// outlive any one test. Declare it before the textures: locals are destroyed in reverse order, so
// the reset in the destructor then runs when those textures are already gone.
struct TextureSwitches {
    TextureSwitches() { Reset(); }
    ~TextureSwitches() { Reset(); }
    static void Reset() {
        Texture::SetAnisoLimit(1);
        Texture::SetMasterTextureLimit(0);
    }
};

// Sends a zero-filled chain to the device under the texture's own id, so that later settings have
// an entry to act on. The offset of level `mips` equals the size of all levels before it: for
// 64x64 with 7 levels that is 5461 texels, or 21844 bytes.
void Upload(const Texture& texture, int width, int height, int mips) {
    std::vector<UInt8> data(size_t(CalculateMipMapOffset(width, height, kTexFormatARGB32, mips)));
    s_device->UploadTexture2D(texture.GetInstanceID(), kTexDim2D, data.data(), width, height,
                              kTexFormatARGB32, mips, false, 0);
}

// The cases share one texture and run in order. The first four pass the values a new texture
// already holds, so they have to stay ahead of the three that change something.
TEST_F(TextureDeviceTest, SettersApplyAndDirtyOnlyOnChangeButTheBiasAlways) {
    PlainTexture texture(64, 64);
    Upload(texture, 64, 64, 7);
    struct Case {
        const char* what;
        void (*set)(Texture&);
        bool applies;
    } cases[] = {
        {"filter as stored", [](Texture& t) { t.SetFilterMode(1); }, false},
        {"wrap as stored", [](Texture& t) { t.SetWrapMode(0); }, false},
        {"aniso as stored", [](Texture& t) { t.SetAnisoLevel(1); }, false},
        {"bias as stored", [](Texture& t) { t.SetMipMapBias(0.0f); }, true},
        {"filter", [](Texture& t) { t.SetFilterMode(0); }, true},
        {"wrap", [](Texture& t) { t.SetWrapMode(1); }, true},
        {"aniso", [](Texture& t) { t.SetAnisoLevel(2); }, true},
    };
    for (const Case& c : cases) {
        texture.applied = 0;
        // The mark and the counter are both cleared for every case; otherwise a case that should
        // do nothing would inherit the result of the one before it.
        texture.SetPersistentMarks(false);
        c.set(texture);
        EXPECT_EQ(texture.applied, c.applies ? 1 : 0) << c.what;
        EXPECT_EQ((texture.GetFlagWord() & kDirtyB) != 0, c.applies) << c.what;
    }
    // The last three cases add up: filter 0, wrap 1 and anisotropy 2 are all in force here. The
    // stored level of 2 still reaches GX as 1 because the filter is 0.
    const sdk_gx_texmap& map = Bound(texture.GetInstanceID());
    EXPECT_EQ(map.minFilter, GX_NEAR_MIP_NEAR);
    EXPECT_EQ(map.wrapS, GX_CLAMP);
    EXPECT_EQ(map.aniso, GX_ANISO_1) << "point filtering sends anisotropy 1";
}

TEST_F(TextureDeviceTest, TheAnisotropySettingDecidesWhatTexturesAreSent) {
    TextureSwitches switches;
    PlainTexture bilinear(64, 64), point(64, 64), strong(64, 64);
    // Written straight into the settings, not through the setters, so nothing is applied until the
    // loop below does it under a chosen limit.
    point.GetSettings().m_FilterMode = 0;
    strong.GetSettings().m_Aniso = 2;
    for (Texture* t : {(Texture*)&bilinear, (Texture*)&point, (Texture*)&strong})
        Upload(*t, 64, 64, 7);
    struct Case {
        int setting;
        int bilinear, point, strong; // GX anisotropy of each
    } cases[] = {
        {1, GX_ANISO_1, GX_ANISO_1, GX_ANISO_2},
        {2, GX_ANISO_4, GX_ANISO_1, GX_ANISO_4}, // at least 9
        {0, GX_ANISO_1, GX_ANISO_1, GX_ANISO_1},
    };
    for (const Case& c : cases) {
        // The first case sets 1, which TextureSwitches has already set. Applying each texture
        // explicitly afterwards means the result does not depend on whether the call changed the
        // limit.
        Texture::SetAnisoLimit(c.setting);
        for (PlainTexture* t : {&bilinear, &point, &strong})
            t->ApplySettings(); // setting 1 again after the first round changes nothing
        EXPECT_EQ(Bound(bilinear.GetInstanceID()).aniso, c.bilinear) << c.setting;
        EXPECT_EQ(Bound(point.GetInstanceID()).aniso, c.point) << c.setting;
        EXPECT_EQ(Bound(strong.GetInstanceID()).aniso, c.strong) << c.setting;
    }
}

TEST(TextureSettings, OutOfRangeLimitsAreReportedAndKept) {
    // The limits are globals shared with other tests, so they are saved here and put back below.
    // The checks in between are EXPECTs, which carry on after a failure, so the restoring call is
    // still reached.
    const int min = gUserMinAniso, max = gUserMaxAniso;
    testsupport::LogCapture log;
    TextureSettings::SetAnisoLimits(0, 20);
    EXPECT_TRUE(log.Contains("gUserMinAniso < 1 (Filename: TextureSettings")) << log.All();
    EXPECT_TRUE(log.Contains("gUserMaxAniso > 16 (Filename: TextureSettings")) << log.All();
    EXPECT_EQ(gUserMinAniso, 0);
    EXPECT_EQ(gUserMaxAniso, 20);
    TextureSettings::SetAnisoLimits(min, max);

    TextureSettings settings;
    // Every field is moved off its default first, so a field that Reset() forgot would show up in
    // the checks.
    settings.m_FilterMode = 2;
    settings.m_Aniso = 5;
    settings.m_MipBias = 1.0f;
    settings.m_WrapMode = 1;
    settings.Reset();
    EXPECT_EQ(settings.m_FilterMode, 1);
    EXPECT_EQ(settings.m_Aniso, 1);
    EXPECT_EQ(settings.m_MipBias, 0.0f);
    EXPECT_EQ(settings.m_WrapMode, 0);
}

TEST_F(TextureDeviceTest, TheBaseRuleKeepsTheWrapOnlyForSquarePowersOfTwo) {
    struct Case {
        int width, height;
        GXTexWrapMode wrap;
    } cases[] = {{256, 256, GX_REPEAT}, {256, 128, GX_CLAMP}, {64, 64, GX_REPEAT}};
    for (const Case& c : cases) {
        // Both sides of 256x128 are powers of two, which the device by itself lets repeat. The
        // clamp expected there therefore comes from the base rule, which also wants the sides to
        // be equal.
        PlainTexture texture(c.width, c.height);
        Upload(texture, c.width, c.height, 2);
        texture.ApplySettings();
        const sdk_gx_texmap& map = Bound(texture.GetInstanceID());
        EXPECT_EQ(map.wrapS, c.wrap) << c.width << "x" << c.height;
        EXPECT_EQ(map.wrapT, c.wrap) << c.width << "x" << c.height;
    }
    // Nothing is sent for a texture the device does not hold.
    PlainTexture absent(8, 8);
    ClearCalls();
    testsupport::LogCapture log;
    absent.ApplySettings();
    // The device logs an error when it gets parameters for an unknown id, so an empty log shows
    // that the base stopped before calling it.
    EXPECT_TRUE(log.Entries().empty()) << log.All();
}

TEST(Texture, TheMasterLimitReloadsEveryTextureOnlyOnAChange) {
    TextureSwitches switches;
    PlainTexture a(8, 8), b(8, 8);
    // The limit is 0 already, so this call must not reload anything. The later call with 2 reloads
    // both textures once, and repeating it adds nothing, while ReloadAll() does not depend on a
    // change.
    Texture::SetMasterTextureLimit(0);
    EXPECT_EQ(a.reloaded, 0);
    Texture::SetMasterTextureLimit(2);
    EXPECT_EQ(Texture::GetMasterTextureLimit(), 2);
    EXPECT_EQ(a.reloaded, 1);
    EXPECT_EQ(b.reloaded, 1);
    Texture::SetMasterTextureLimit(2);
    EXPECT_EQ(a.reloaded, 1);
    Texture::ReloadAll();
    EXPECT_EQ(a.reloaded, 2);
    EXPECT_EQ(b.reloaded, 2);
}

TEST(Texture, UsersAreToldTheBiasAndTheUVScale) {
    PlainTexture texture(8, 8);
    // Declared after the texture, so both are destroyed before it and can still take themselves
    // off its list.
    TextureUser first, second;
    texture.AddUser(first);
    texture.AddUser(second);
    texture.SetMipMapBias(-0.5f);
    EXPECT_EQ(first.mipBias, -0.5f);
    EXPECT_EQ(second.mipBias, -0.5f);
    // A count of 1 also shows that AddUser() alone is not counted as a change.
    EXPECT_EQ(first.changeCount, 1);
    texture.SetUVScale(0.5f, 0.25f);
    EXPECT_EQ(second.uvScale[0], 0.5f);
    EXPECT_EQ(second.uvScale[1], 0.25f);
    EXPECT_EQ(second.changeCount, 2);
    EXPECT_EQ(texture.GetUVScaleX(), 0.5f);
    {
        // Leaves the scope while the texture lives on. If its destructor did not unlink it,
        // NotifyMipBiasChanged() below would write to a dead object.
        TextureUser gone;
        texture.AddUser(gone);
    } // a destroyed stage leaves the list
    texture.SetTexelSize(0.125f, 0.25f);
    EXPECT_EQ(second.changeCount, 2) << "the texel size tells nobody";
    texture.NotifyMipBiasChanged();
    EXPECT_EQ(first.changeCount, 3);
    EXPECT_EQ(texture.GetTexelSizeY(), 0.25f);
}

} // namespace
} // namespace gfxtest
