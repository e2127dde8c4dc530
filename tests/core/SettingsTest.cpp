// The settings managers of the global settings and the level, and the texture switches the
// quality levels drive.
#include "core/GameObject.h"
#include "core/ManagerContext.h"
#include "core/ObjectSerialize.h"
#include "core/StringHelpers.h"
#include "gfx/Texture.h"
#include "gfx/Texture2D.h"
#include "platform/wii/File.h"
#include "platform/wii/PlayerPrefs.h"
#include "serialize/RemapPPtrTransfer.h"
#include "serialize/TransferUtility.h"
#include "serialize/TreeDump.h"
#include "serialize/TypeTree.h"
#include "settings/BuildSettings.h"
#include "settings/LightmapSettings.h"
#include "settings/NetworkManager.h"
#include "settings/PlayerSettings.h"
#include "settings/QualitySettings.h"
#include "support/StoredObject.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string DumpOf(Object& object) {
    TypeTree tree;
    // The tree is printed at full depth, so nested parts such as the two words of a reference are
    // compared too.
    GenerateTypeTree(object, &tree);
    return DumpTree(tree);
}

// The root and its direct fields only.
std::string TopLevelOf(Object& object) {
    TypeTree tree;
    GenerateTypeTree(object, &tree);
    // Clearing the lists below the direct fields keeps the lines of the fields themselves, because
    // a field's own node stays in the root's list.
    for (TypeTree& child : tree.m_Children)
        child.m_Children.clear();
    return DumpTree(tree);
}

// A texture that counts what the quality switches ask of it.
struct CountingTexture : Texture2D {
    // The overrides only count. Anisotropy changes are expected to show up in applied and
    // texture-limit changes in reloaded, so a test can tell which of the two switches reached the
    // texture.
    int applied = 0;
    int reloaded = 0;
    void ApplySettings() override { ++applied; }
    void Reload() override { ++reloaded; }
};

// Both limits are static and outlive a test. Mode 1 and limit 0 are the state the tests here start
// from; a test that began in another mode would count one change too many or too few.
void ResetTextureSwitches() {
    Texture::SetAnisoLimit(1);
    Texture::SetMasterTextureLimit(0);
}

// ---- Manager slots ----

TEST(SettingsManagers, ProducedByClassAndReachedThroughTheirSlots) {
    // Ties each slot to a class ID and to the accessor that reads it. A slot number paired with
    // the wrong class fails at the first expectation, before an object is produced.
    struct Case {
        int slot;
        int classID;
        std::function<Object*()> accessor;
    } cases[] = {
        {ManagerContext::kPlayerSettings, 129, [] { return GetPlayerSettings(); }},
        {ManagerContext::kBuildSettings, 141, [] { return GetBuildSettings(); }},
        {ManagerContext::kQualitySettings, 47, [] { return GetQualitySettings(); }},
        {ManagerContext::kNetworkManager, 149, [] { return GetNetworkManager(); }},
        {ManagerContext::kMasterServerInterface, 155, [] { return GetMasterServerInterface(); }},
        {ManagerContext::kLightmapSettings, 157, [] { return GetLightmapSettings(); }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetManagerContext().m_ManagerClassIDs[c.slot], c.classID);
        Object* manager = Object::Produce(c.classID);
        ASSERT_NE(manager, nullptr) << c.classID;
        EXPECT_EQ(manager->GetClassID(), c.classID);
        SetManagerPtrInContext(c.slot, manager);
        EXPECT_EQ(c.accessor(), manager) << c.classID;
        // Destroying a manager has to empty its slot as well. Otherwise the accessor would go on
        // returning a pointer to a destroyed object.
        DestroyObject(manager);
        EXPECT_EQ(c.accessor(), nullptr) << c.classID;
    }
    EXPECT_EQ(Object::Produce(27), nullptr); // Texture is abstract
    Object* texture = Object::Produce(28);
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(Object::IsDerivedFromClassID(28, 130));
    DestroyObject(texture);
}

// ---- Player settings ----

TEST(PlayerSettings, DefaultsAndTypeTree) {
    // The default product name follows the current directory: "/kelvo/Data" gives "Data". The
    // directory must therefore be set before the defaults are read and before a PlayerSettings is
    // constructed.
    File::SetCurrentDirectory("/kelvo/Data");
    EXPECT_EQ(GetDefaultCompanyName(), "YourCompanyName");
    EXPECT_EQ(GetDefaultProductName(), "Data");
    PlayerSettings settings;
    EXPECT_EQ(settings.GetCompanyName(), "YourCompanyName");
    EXPECT_EQ(settings.GetProductName(), "Data");
    EXPECT_EQ(settings.m_DefaultScreenWidth, 1024);
    EXPECT_EQ(settings.m_ForwardCompatibleVersion, 21);
    EXPECT_FALSE(settings.GetRunInBackground());
    EXPECT_EQ(settings.GetAbsoluteURL(), "");
    EXPECT_EQ(settings.GetSrcValue(), "");
    EXPECT_EQ(settings.GetName(), "PlayerSettings");
    // A line gives name, type, size and flags, with -1 for a size that varies, as in the strings.
    // The order of the lines is the order in the stored data. Flag 0x4000 sits on the last bool of
    // the run of five, where the stream is padded to a multiple of four; the two bools at the end
    // lack it and stay unpadded.
    EXPECT_EQ(TopLevelOf(settings), "Base:PlayerSettings -1 0x8000 v2\n"
                                    "  companyName:string -1 0x8800\n"
                                    "  productName:string -1 0x8800\n"
                                    "  defaultScreenWidth:int 4 0x800\n"
                                    "  defaultScreenHeight:int 4 0x800\n"
                                    "  defaultWebScreenWidth:int 4 0x800\n"
                                    "  defaultWebScreenHeight:int 4 0x800\n"
                                    "  displayResolutionDialog:int 4 0x0\n"
                                    "  defaultIsFullScreen:bool 1 0x0\n"
                                    "  useAlphaInDashboard:bool 1 0x0\n"
                                    "  runInBackground:bool 1 0x0\n"
                                    "  captureSingleScreen:bool 1 0x0\n"
                                    "  unnamedFlag:bool 1 0x4000\n"
                                    "  firstStreamedLevelWithResources:int 4 0x0\n"
                                    "  kelvoRebuildLibraryVersion:int 4 0x1\n"
                                    "  kelvoForwardCompatibleVersion:int 4 0x1\n"
                                    "  kelvoStandardAssetsVersion:int 4 0x1\n"
                                    "  wiiPlayerScreenshotTool:bool 1 0x0\n"
                                    "  wiiPlayerProfiler:bool 1 0x0\n");
}

TEST(PlayerSettings, LoadedNamesFallBackToTheDefaults) {
    File::SetCurrentDirectory("/kelvo/Data");
    // An empty name counts as not set, while a single space is a name and stays. The product name
    // "KelvoPlayer" is also replaced, but "kelvoplayer" is kept.
    struct Case {
        const char* company;
        const char* product;
        const char* wantCompany;
        const char* wantProduct;
    } cases[] = {
        {"", "", "YourCompanyName", "Data"},
        {" ", "KelvoPlayer", " ", "Data"},
        {"Acme", "kelvoplayer", "Acme", "kelvoplayer"}, // the name is compared exactly
        {"Acme", "Marble Run", "Acme", "Marble Run"},
    };
    // Both entry points must apply the same fallback, so every case runs through AwakeFromLoad and
    // through CheckConsistency, each time on a fresh object.
    for (bool awake : {true, false}) {
        for (const Case& c : cases) {
            PlayerSettings settings;
            settings.m_CompanyName = c.company;
            settings.m_ProductName = c.product;
            if (awake)
                settings.AwakeFromLoad(true);
            else
                settings.CheckConsistency();
            EXPECT_EQ(settings.GetCompanyName(), c.wantCompany) << c.company << awake;
            EXPECT_EQ(settings.GetProductName(), c.wantProduct) << c.product << awake;
        }
    }
}

// ---- Build settings ----

TEST(BuildSettings, NumericVersionPacksOneDigitPerNibble) {
    // The top byte holds up to two major digits, followed by one nibble each for minor, patch and
    // stage, then three nibbles of build number. For "2.6.1f3" that is 02, 6, 1, 8 and 003, giving
    // 0x02618003. The stages are d = 2, a = 4, b = 6, and f or R = 8; a version that ends before
    // its stage counts as 8. Digits are stored as decimal digits, so build 12 becomes 0x012.
    struct Case {
        const char* version;
        unsigned packed;
    } cases[] = {
        {"", 0x0},
        {"1.6.0", 0x01608000},
        {"2.1a1", 0x02104001},
        {"2.6.1f3", 0x02618003},
        {"10.2", 0x10208000},
        {"3b", 0x03006000},
        {"2.5.0b12", 0x02506012},
        {"2.0d4", 0x02002004},
        {"3.0R", 0x03008000},
        {"3.0x7", 0x03000007},     // an unknown stage is 0
        {"1.0f1234", 0x01008123},  // at most three build digits
        {"18.3", 0x18308000},
        {"19.3", 0x01000000},      // a second major digit of 9 is not taken
        {"1.", 0x01000000},        // the dot is read as the stage
        // Characters that are no digits count as 0 where a digit belongs.
        {"x", 0x00008000},
        {"x.y.z", 0x00008000},
        {"2.a", 0x02008000},
        {"2.1.?b", 0x02106000},
        {"beta", 0x0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<unsigned>(GetNumericVersion(c.version)), c.packed) << c.version;
    // Packed values can be compared as plain integers because the more important parts sit in the
    // higher bits. "2.1b9" is 0x02106009 and "2.1" is 0x02108000, so a version without a stage
    // ranks above its own betas.
    EXPECT_LT(GetNumericVersion("2.0.2f1"), GetNumericVersion("2.1a1"));
    EXPECT_LT(GetNumericVersion("2.1a1"), GetNumericVersion("2.1b1"));
    EXPECT_LT(GetNumericVersion("2.1b9"), GetNumericVersion("2.1"));
}

TEST(BuildSettings, LevelsGetTheirDataFileNames) {
    BuildSettings settings;
    EXPECT_TRUE(settings.IsDebugBuild());
    EXPECT_EQ(settings.GetVersion(), "1.6.0");
    EXPECT_EQ(settings.GetNumericVersion(), 0x01608000);
    // The first level's file is "mainData" and level i after it is "level" followed by i - 1, so
    // index 2 maps to "level1". The level's name is the path without folder and extension, with
    // inner spaces kept.
    settings.m_Levels = {"Scenes/Menu.scene", "Scenes/Level One.scene", "Boss.scene"};
    settings.m_Version = "2.6.1f3";
    // The packed version is refreshed here: m_Version was assigned directly, and the number still
    // belonged to "1.6.0" until the object awoke.
    settings.AwakeFromLoad(true);
    EXPECT_EQ(settings.GetNumericVersion(), 0x02618003);
    ASSERT_EQ(settings.GetLevelCount(), 3);
    const char* paths[] = {"mainData", "level0", "level1"};
    const char* names[] = {"Menu", "Level One", "Boss"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(settings.GetLevelPathName(i), paths[i]);
        EXPECT_EQ(settings.GetLevelName(i), names[i]);
    }
    // The look-up ignores case but needs the whole name: "Level" is only a prefix of "Level One",
    // and a name with its extension matches nothing. A miss gives -1.
    EXPECT_EQ(settings.GetLevelIndex("level one"), 1);
    EXPECT_EQ(settings.GetLevelIndex("MENU"), 0);
    EXPECT_EQ(settings.GetLevelIndex("Level"), -1);
    EXPECT_EQ(settings.GetLevelIndex("Level One.scene"), -1);
    // -1 is what a failed GetLevelIndex returns, so passing that straight on yields an empty
    // string instead of reading outside the list.
    for (int outside : {-1, 3, 1000}) {
        EXPECT_EQ(settings.GetLevelPathName(outside), "") << outside;
        EXPECT_EQ(settings.GetLevelName(outside), "") << outside;
    }
}

TEST(BuildSettings, AnEmptyLevelListStillHasTheFirstLevel) {
    // With no levels stored, waking adds a single entry with an empty name. Its path is still
    // "mainData", so there is a first level to load.
    BuildSettings settings;
    settings.AwakeFromLoad(true);
    ASSERT_EQ(settings.GetLevelCount(), 1);
    EXPECT_EQ(settings.GetLevelPathName(0), "mainData");
    EXPECT_EQ(settings.GetLevelName(0), "");
    EXPECT_EQ(settings.GetLevelPathName(1), "");
    // Waking again changes nothing.
    settings.AwakeFromLoad(false);
    EXPECT_EQ(settings.GetLevelCount(), 1);
    EXPECT_EQ(settings.GetLevelPathName(0), "mainData");
}

TEST(BuildSettings, TypeTree) {
    BuildSettings settings;
    EXPECT_EQ(TopLevelOf(settings), "Base:BuildSettings -1 0x8000 v2\n"
                                    "  levels:vector -1 0x8000\n"
                                    "  unnamedFlag0:bool 1 0x0\n"
                                    "  unnamedFlag1:bool 1 0x0\n"
                                    "  unnamedFlag2:bool 1 0x0\n"
                                    "  unnamedFlag3:bool 1 0x4000\n"
                                    "  m_Version:string -1 0x8000\n");
    // TopLevelOf cut off everything below the direct fields, so the element type of the level list
    // needs a full tree. The dotted path goes from the vector through its Array node to the
    // element.
    TypeTree tree;
    GenerateTypeTree(settings, &tree);
    const TypeTree* element = FindAttributeInTypeTree(tree, "levels.Array.data");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->m_Type, "string");
}

// ---- Textures ----

TEST(Texture, AnisotropyModesSetTheLimitsAndReapplyEveryTexture) {
    ResetTextureSwitches();
    CountingTexture a;
    CountingTexture b;
    // The rows run in order and build on each other, starting from mode 1 set by the reset. The
    // second row repeats mode 0 and must cause no work. Going from 3 to 1 leaves the limits at 1
    // and 16 yet still re-applies, so it is the mode that is compared, not the limits. Mode -4
    // gives the same limits as 1 but is reported back as -4.
    struct Case {
        int mode;
        int min, max;
        int applies; // how often each texture re-applied its settings
    } cases[] = {
        {0, 1, 1, 1}, {0, 1, 1, 0}, {2, 9, 16, 1}, {3, 1, 16, 1}, {1, 1, 16, 1}, {-4, 1, 16, 1},
    };
    for (const Case& c : cases) {
        a.applied = b.applied = 0;
        Texture::SetAnisoLimit(c.mode);
        EXPECT_EQ(Texture::GetAnisoLimit(), c.mode);
        EXPECT_EQ(gUserMinAniso, c.min) << c.mode;
        EXPECT_EQ(gUserMaxAniso, c.max) << c.mode;
        EXPECT_EQ(a.applied, c.applies) << c.mode;
        EXPECT_EQ(b.applied, c.applies) << c.mode;
    }
    EXPECT_EQ(a.reloaded, 0);
    ResetTextureSwitches();
}

TEST(Texture, MasterLimitReloadsEveryTextureOnChange) {
    ResetTextureSwitches();
    // Held by pointer so that the texture can be destroyed before the last change of the limit. A
    // texture that stayed registered after its destruction would be visited there through a dead
    // pointer.
    std::unique_ptr<CountingTexture> texture(new CountingTexture());
    Texture::SetMasterTextureLimit(2);
    // Setting the same limit again must not reload, which is why the count below is 1 and not 2.
    Texture::SetMasterTextureLimit(2);
    EXPECT_EQ(Texture::GetMasterTextureLimit(), 2);
    EXPECT_EQ(texture->reloaded, 1);
    EXPECT_EQ(texture->applied, 0);
    texture.reset();
    Texture::SetMasterTextureLimit(0); // no texture left to visit
    EXPECT_EQ(Texture::GetMasterTextureLimit(), 0);
}

TEST(Texture, TypeTreesCarryTheNameFirst) {
    Texture2D texture;
    // The name comes before the fields of the texture itself, and since stored data follows this
    // order, moving a field changes the format. The pixel data is last and has no fixed size.
    EXPECT_EQ(TopLevelOf(texture), "Base:Texture2D -1 0x8000\n"
                                   "  m_Name:string -1 0x8001\n"
                                   "  m_Width:int 4 0x0\n"
                                   "  m_Height:int 4 0x0\n"
                                   "  m_CompleteImageSize:int 4 0x0\n"
                                   "  m_TextureFormat:int 4 0x0\n"
                                   "  m_MipMap:bool 1 0x4000\n"
                                   "  m_ImageCount:int 4 0x0\n"
                                   "  m_TextureDimension:int 4 0x0\n"
                                   "  m_TextureSettings:GLTextureSettings 16 0x0\n"
                                   "  _RID:ResourceId 8 0x0\n"
                                   "  image data:TypelessData -1 0x4000 []\n");
}

// ---- Quality settings ----

class QualitySettingsTest : public ::testing::Test {
protected:
    // Preferences and texture limits are shared by the whole process. They are cleared before a
    // test so that a stored quality level cannot leak in, and again afterwards so that later tests
    // do not inherit one.
    void SetUp() override {
        PlayerPrefs::DeleteAll();
        ResetTextureSwitches();
    }
    void TearDown() override {
        PlayerPrefs::DeleteAll();
        ResetTextureSwitches();
    }
};

TEST_F(QualitySettingsTest, AwakeRestoresTheLevelFromThePreferencesAndAppliesIt) {
    // A stored preference wins over the level from the file, and either one is clamped to 0 to 5:
    // preference 9 gives 5, -2 gives 0, and field 8 without a preference gives 5. Index 6, the web
    // player's level, is not reachable this way.
    struct Case {
        bool stored;
        int preference;
        int field; // the current level the file stored
        int level;
    } cases[] = {
        {true, 9, 3, 5}, {true, -2, 3, 0}, {true, 1, 4, 1}, {false, 0, 4, 4}, {false, 0, 8, 5},
    };
    for (const Case& c : cases) {
        PlayerPrefs::DeleteAll();
        if (c.stored)
            PlayerPrefs::SetInt("KelvoGraphicsQuality", c.preference);
        QualitySettings settings;
        // The values repeat 0 to 3, the range CheckConsistency allows for texture quality, so
        // clamping cannot change them. Level 5 gets 5 % 4 = 1, and the texture limit then shows
        // which level was applied.
        for (int i = 0; i < QualitySettings::kLevelCount; ++i)
            settings.GetLevel(i).textureQuality = i % 4;
        settings.m_EditorQuality = c.field;
        settings.AwakeFromLoad(true);
        EXPECT_EQ(settings.GetCurrentIndex(), c.level) << c.preference << " " << c.field;
        EXPECT_EQ(Texture::GetMasterTextureLimit(), c.level % 4);
        EXPECT_EQ(Texture::GetAnisoLimit(), settings.GetCurrent().anisotropicTextures);
        // Waking reads the preference but never writes it.
        EXPECT_EQ(PlayerPrefs::HasKey("KelvoGraphicsQuality"), c.stored);
    }
}

TEST_F(QualitySettingsTest, SelectingALevelStoresAndAppliesIt) {
    QualitySettings settings;
    // With no preference stored, waking selects the default level 3 and applies it. The texture is
    // created only after that, so its counts start at 0 for the selections below.
    settings.AwakeFromLoad(false);
    ASSERT_EQ(settings.GetCurrentIndex(), 3);
    CountingTexture texture;

    settings.SetCurrentIndex(4); // "Beautiful": anisotropy 2, texture limit 0
    EXPECT_EQ(settings.GetCurrentIndex(), 4);
    EXPECT_EQ(PlayerPrefs::GetInt("KelvoGraphicsQuality", -1), 4);
    EXPECT_EQ(Texture::GetAnisoLimit(), 2);
    EXPECT_EQ(gUserMinAniso, 9);
    EXPECT_EQ(gUserMaxAniso, 16);
    EXPECT_EQ(Texture::GetMasterTextureLimit(), 0);
    // Only the anisotropy mode differs between level 3 and level 4 here. The texture limit was
    // already 0, so nothing is reloaded.
    EXPECT_EQ(texture.applied, 1);
    EXPECT_EQ(texture.reloaded, 0);

    // Both switches change this time, so each count goes up by one. The preference receives the
    // clamped index 0, not the -3 that was passed.
    settings.SetCurrentIndex(-3); // clamped to "Fastest": anisotropy 0, texture limit 1
    EXPECT_EQ(settings.GetCurrentIndex(), 0);
    EXPECT_EQ(PlayerPrefs::GetInt("KelvoGraphicsQuality", -1), 0);
    EXPECT_EQ(gUserMaxAniso, 1);
    EXPECT_EQ(Texture::GetMasterTextureLimit(), 1);
    EXPECT_EQ(texture.applied, 2);
    EXPECT_EQ(texture.reloaded, 1);

    settings.SetCurrentIndex(1); // "Fast": only the texture limit changes
    // "Fastest" and "Fast" share anisotropy mode 0, so setting it again is no change and the
    // applied count stays at 2.
    EXPECT_EQ(texture.applied, 2);
    EXPECT_EQ(texture.reloaded, 2);
    EXPECT_EQ(Texture::GetMasterTextureLimit(), 0);
}

TEST_F(QualitySettingsTest, SelectingTheCurrentLevelWritesNothing) {
    QualitySettings settings;
    // The field is set directly because SetCurrentIndex would write the preference whose absence
    // is checked below.
    settings.m_EditorQuality = 5;
    // The clamp comes before the comparison with the current level. If 7 were compared first, it
    // would differ from 5 and the preference would be written.
    settings.SetCurrentIndex(7); // clamps to 5, the current level
    settings.SetCurrentIndex(5);
    EXPECT_FALSE(PlayerPrefs::HasKey("KelvoGraphicsQuality"));
    EXPECT_EQ(Texture::GetAnisoLimit(), 1); // nothing applied
    EXPECT_EQ(settings.GetCurrentIndex(), 5);
}

TEST_F(QualitySettingsTest, SettersStoreIntoTheCurrentLevelUnchecked) {
    QualitySettings settings;
    // Makes "Simple" the current level without applying it; the setters below all write to the
    // level this index selects.
    settings.m_EditorQuality = 2;
    settings.SetShadowDistance(-5.0f);
    settings.SetPixelLightCount(-7);
    settings.SetShadowCascades(9);
    settings.SetSoftVegetation(true);
    const QualitySettings::QualitySetting& simple = settings.GetLevel(2);
    // Values out of range are stored as given. They are brought into range by CheckConsistency,
    // and the negative shadow distance is left alone even there.
    EXPECT_EQ(simple.shadowDistance, -5.0f);
    EXPECT_EQ(simple.pixelLightCount, -7);
    EXPECT_EQ(simple.shadowCascades, 9);
    EXPECT_TRUE(simple.softVegetation);
    EXPECT_EQ(settings.GetLevel(3).shadowDistance, 100.0f); // other levels untouched
    EXPECT_EQ(Texture::GetAnisoLimit(), 1);                  // nothing applied
}

TEST_F(QualitySettingsTest, ConsistencyBringsEveryLevelIntoRange) {
    typedef QualitySettings::QualitySetting Q;
    struct Case {
        // A pointer to member lets one table drive checks on different int fields of the same
        // struct.
        int Q::*field;
        int in, out;
    } cases[] = {
        {&Q::blendWeights, 3, 2},         {&Q::blendWeights, 0, 1},
        {&Q::blendWeights, 8, 4},         {&Q::blendWeights, 4, 4},
        {&Q::shadowCascades, 0, 1},       {&Q::shadowCascades, 5, 4},
        {&Q::shadowCascades, 3, 3},       {&Q::shadows, -1, 0},
        {&Q::shadows, 3, 2},              {&Q::shadowResolution, 7, 2},
        {&Q::textureQuality, 4, 3},       {&Q::textureQuality, -1, 0},
        {&Q::anisotropicTextures, 9, 3},  {&Q::pixelLightCount, -1, 0},
        {&Q::pixelLightCount, 12, 12},    {&Q::antiAliasing, -9, -9},
    };
    for (int level = 0; level < QualitySettings::kLevelCount; ++level) {
        for (const Case& c : cases) {
            // Fresh settings for each case keep a value set by one row from hiding the result of
            // the next.
            QualitySettings settings;
            QualitySettings::QualitySetting& q = settings.GetLevel(level);
            q.*c.field = c.in;
            q.shadowDistance = -5.0f;
            settings.CheckConsistency();
            EXPECT_EQ(q.*c.field, c.out) << "level " << level << ", value " << c.in;
            EXPECT_EQ(q.shadowDistance, -5.0f);
        }
    }
    QualitySettings settings;
    // These rows reuse Case only for its in and out values. The member pointer is null and must
    // not be applied to an object in this loop.
    for (const Case& c : {Case{nullptr, 6, 5}, Case{nullptr, -1, 0}, Case{nullptr, 2, 2}}) {
        settings.m_EditorQuality = c.in;
        settings.m_DefaultStandaloneQuality = 40;
        settings.CheckConsistency();
        EXPECT_EQ(settings.GetCurrentIndex(), c.out);
        // The current index is clamped to 0 to 5, but the standalone default keeps its 40.
        EXPECT_EQ(settings.m_DefaultStandaloneQuality, 40);
    }
}

TEST_F(QualitySettingsTest, ResetGivesTheDefaultLevels) {
    QualitySettings settings;
    // Level 5 and the current index are moved away from their defaults first, so that the checks
    // below can only pass if Reset restores them.
    settings.GetLevel(5).shadowCascades = 1;
    settings.m_EditorQuality = 0;
    settings.Reset();
    EXPECT_EQ(settings.GetCurrentIndex(), 3);
    const QualitySettings::QualitySetting& good = settings.GetCurrent();
    EXPECT_EQ(good.pixelLightCount, 2);
    EXPECT_EQ(good.shadowDistance, 100.0f);
    EXPECT_TRUE(good.softVegetation);
    EXPECT_EQ(settings.GetLevel(5).shadowCascades, 4);
    EXPECT_EQ(settings.GetLevel(0).textureQuality, 1);
    EXPECT_EQ(settings.GetLevel(6).antiAliasing, 2);
}

TEST(QualitySettings, TypeTree) {
    QualitySettings settings;
    // The root's 278 bytes are three ints and seven levels: 12 + 7 * 38. The sizes here leave out
    // padding, so the stored form is larger than the tree says.
    EXPECT_EQ(TopLevelOf(settings), "Base:QualitySettings 278 0x8000 v2\n"
                                    "  m_DefaultStandaloneQuality:int 4 0x800\n"
                                    "  m_DefaultWebPlayerQuality:int 4 0x800\n"
                                    "  m_EditorQuality:int 4 0x800\n"
                                    "  Fastest:QualitySetting 38 0x8800\n"
                                    "  Fast:QualitySetting 38 0x8800\n"
                                    "  Simple:QualitySetting 38 0x8800\n"
                                    "  Good:QualitySetting 38 0x8800\n"
                                    "  Beautiful:QualitySetting 38 0x8800\n"
                                    "  Fantastic:QualitySetting 38 0x8800\n"
                                    "  WebPlayer:QualitySetting 38 0x8801\n");
    TypeTree tree;
    GenerateTypeTree(settings, &tree);
    // A level is nine 4-byte numbers and two bools, 38 bytes. The 0x4000 on syncToVBL pads the two
    // bools to four bytes in the stream, which makes 40.
    EXPECT_EQ(DumpTree(tree.m_Children.back()), "WebPlayer:QualitySetting 38 0x8801\n"
                                                "  pixelLightCount:int 4 0x801\n"
                                                "  shadows:int 4 0x801\n"
                                                "  shadowResolution:int 4 0x801\n"
                                                "  shadowCascades:int 4 0x801\n"
                                                "  shadowDistance:float 4 0x801\n"
                                                "  blendWeights:int 4 0x801\n"
                                                "  textureQuality:int 4 0x801\n"
                                                "  anisotropicTextures:int 4 0x801\n"
                                                "  antiAliasing:int 4 0x801\n"
                                                "  softVegetation:bool 1 0x801\n"
                                                "  syncToVBL:bool 1 0x4801\n");
}

// ---- Lightmap settings ----

TEST(LightmapSettings, TableHoldsTheTextureIDsInListOrder) {
    LightmapSettings settings;
    settings.AwakeFromLoad(true);
    // An empty table answers 0 at its first and last index instead of leaving old contents
    // visible.
    for (unsigned index : {0u, 1u, 255u})
        EXPECT_EQ(settings.GetLightmapTexture(index), 0) << index;

    Texture2D first;
    Texture2D third;
    int missing;
    {
        // The inner scope destroys this texture and keeps only its instance ID, which gives a
        // reference whose target no longer exists.
        Texture2D gone;
        missing = gone.GetInstanceID();
    }
    Kelvo::GameObject notATexture;
    std::vector<LightmapData> list(5);
    list[0].m_Lightmap = &first;
    list[1].m_Lightmap = PPtr<Texture2D>::FromInstanceID(missing);
    list[2].m_Lightmap = &third;
    list[3].m_Lightmap = PPtr<Texture2D>::FromInstanceID(notATexture.GetInstanceID());
    // list[4] is empty
    settings.SetLightmaps(list);
    // A reference yields its ID only if it leads to a live Texture2D. The destroyed texture, the
    // game object and the empty entry all give 0 but keep their places, so the third texture is
    // still found at index 2.
    const int want[] = {first.GetInstanceID(), 0, third.GetInstanceID(), 0, 0};
    for (unsigned i = 0; i < 5; ++i)
        EXPECT_EQ(settings.GetLightmapTexture(i), want[i]) << i;
    // 0xFFFFFFFF is -1 turned unsigned; the bounds check must catch it along with the indices just
    // past the list.
    for (unsigned index : {5u, 6u, 255u, 0xFFFFFFFFu})
        EXPECT_EQ(settings.GetLightmapTexture(index), 0) << index;
    EXPECT_EQ(settings.GetLightmaps().size(), 5u);

    // A new list changes every lookup after it.
    std::vector<LightmapData> swapped(1);
    swapped[0].m_Lightmap = &third;
    settings.SetLightmaps(swapped);
    EXPECT_EQ(settings.GetLightmapTexture(0), third.GetInstanceID());
    // Index 1 was 0 before the swap too, so index 0 is the proof that the table was refilled.
    EXPECT_EQ(settings.GetLightmapTexture(1), 0);
}

TEST(LightmapSettings, TypeTreeAndReferenceRemapping) {
    LightmapSettings settings;
    EXPECT_EQ(DumpOf(settings), "Base:LightmapSettings -1 0x0\n"
                                "  m_Lightmaps:vector -1 0x0\n"
                                "    Array:Array -1 0x0 []\n"
                                "      size:SInt32 4 0x0\n"
                                "      data:LightmapData 8 0x0\n"
                                "        m_Lightmap:PPtr<Texture2D> 8 0x0\n"
                                "          m_FileID:SInt32 4 0x1\n"
                                "          m_PathID:SInt32 4 0x1\n");
    Texture2D before;
    Texture2D after;
    std::vector<LightmapData> list(2);
    list[0].m_Lightmap = &before;
    list[1].m_Lightmap = &after;
    settings.SetLightmaps(list);
    // The second entry already names the new texture, which is not a key in the map, so it stays
    // as it is. Both entries then point to the same texture.
    RemapPPtrs(settings, {{before.GetInstanceID(), after.GetInstanceID()}}, 0);
    // The remapping changes references inside the list, while look-ups read a table derived from
    // it, so the table is rebuilt before it is read.
    settings.Rebuild();
    EXPECT_EQ(settings.GetLightmapTexture(0), after.GetInstanceID());
    EXPECT_EQ(settings.GetLightmapTexture(1), after.GetInstanceID());
}

// ---- Network stubs ----

TEST(NetworkStubs, EmptyFormsAndFixedAnswers) {
    NetworkManager network;
    network.AwakeFromLoad(true);
    // Update is called with nothing set up, to check that the stub can sit in a frame loop without
    // a connection.
    network.Update();
    EXPECT_EQ(DumpOf(network), "Base:NetworkManager 0 0x0\n");
    // The master-server interface keeps the global manager's (empty) form.
    MasterServerInterface master;
    EXPECT_EQ(DumpOf(master), "Base:GlobalGameManager 0 0x0\n");
    EXPECT_EQ(master.GetName(), "MasterServerInterface");
    EXPECT_EQ(GetLocalIP(), "127.0.0.1");
    EXPECT_FALSE(CheckForPublicAddress());
}

// ---- Round trips through the streamed writer and reader ----

// Writes the object and reads the bytes into the other one; returns the stream's size.
size_t RoundTrip(Object& from, Object& to) {
    std::vector<unsigned char> data;
    WriteObjectToVector(from, &data, 0);
    // An EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a size. On a failed read the caller's own checks still run.
    EXPECT_TRUE(ReadObjectFromVector(&to, data, 0));
    return data.size();
}

TEST(SettingsRoundTrip, PlayerSettings) {
    File::SetCurrentDirectory("/kelvo/Data");
    PlayerSettings written;
    // The fields changed here lie in different runs of the layout: strings, ints, flags and ints
    // again. A wrong padding step would shift the values that come after it.
    written.m_CompanyName = "Acme";
    written.m_ProductName = "Marble Run";
    written.m_DefaultScreenHeight = 456;
    written.m_DisplayResolutionDialog = 0;
    written.SetRunInBackground(true);
    written.m_FirstStreamedLevelWithResources = 3;
    written.m_StandardAssetsVersion = 7;
    written.m_Profiler = true;
    PlayerSettings read;
    // Two strings of 4 and 10 bytes padded to 8 and 16, five ints, five flags padded to 8,
    // four ints and two flags.
    EXPECT_EQ(RoundTrip(written, read), 70u);
    EXPECT_EQ(read.GetCompanyName(), "Acme");
    EXPECT_EQ(read.GetProductName(), "Marble Run");
    EXPECT_EQ(read.m_DefaultScreenHeight, 456);
    EXPECT_EQ(read.m_DisplayResolutionDialog, 0);
    EXPECT_TRUE(read.GetRunInBackground());
    EXPECT_EQ(read.m_FirstStreamedLevelWithResources, 3);
    EXPECT_EQ(read.m_StandardAssetsVersion, 7);
    EXPECT_EQ(read.m_ForwardCompatibleVersion, 21);
    EXPECT_TRUE(read.m_Profiler);
    // The screenshot flag sits directly before the profiler flag in the stream, so one false and
    // one true show that the two were not swapped.
    EXPECT_FALSE(read.m_ScreenshotTool);
}

TEST(SettingsRoundTrip, BuildSettings) {
    BuildSettings written;
    written.m_Levels = {"a", "Scenes/Level One.scene"};
    written.m_Flags[2] = false;
    written.m_Version = "2.1a1";
    BuildSettings read;
    // The target starts with a longer list, so the level count of 2 below shows that reading
    // replaces the old entries and does not append to them.
    read.m_Levels = {"x", "y", "z"};
    // The list's count, "a" (count and 1 byte padded to 8) and the path (count and 22 bytes
    // padded to 28), the four flags, the version (count and 5 bytes padded to 12).
    EXPECT_EQ(RoundTrip(written, read), 56u);
    // File names, level names and the packed version are derived from what was read, so waking has
    // to come before the look-ups.
    read.AwakeFromLoad(true);
    EXPECT_EQ(read.GetLevelCount(), 2);
    EXPECT_EQ(read.GetLevelIndex("Level One"), 1);
    EXPECT_EQ(read.GetLevelPathName(1), "level0");
    EXPECT_EQ(read.GetVersion(), "2.1a1");
    EXPECT_EQ(read.GetNumericVersion(), 0x02104001);
    EXPECT_TRUE(read.m_Flags[1]);
    EXPECT_FALSE(read.m_Flags[2]);
}

TEST(SettingsRoundTrip, QualitySettings) {
    PlayerPrefs::DeleteAll();
    QualitySettings written;
    // These two ints are neighbours in the stream and get different values, so reading them in the
    // wrong order would show.
    written.m_DefaultWebPlayerQuality = 1;
    written.m_EditorQuality = 2;
    written.GetLevel(6).shadowDistance = 77.5f;
    // The two bools of a level are adjacent, so level 0 and level 4 each check one flag together
    // with the other.
    written.GetLevel(0).syncToVBL = true;
    written.GetLevel(4).softVegetation = false;
    QualitySettings read;
    // Three ints, then seven levels of nine numbers and two flags padded to 40 bytes.
    EXPECT_EQ(RoundTrip(written, read), 292u);
    EXPECT_EQ(read.m_DefaultWebPlayerQuality, 1);
    EXPECT_EQ(read.GetCurrentIndex(), 2);
    EXPECT_EQ(read.GetLevel(6).shadowDistance, 77.5f);
    EXPECT_TRUE(read.GetLevel(0).syncToVBL);
    EXPECT_FALSE(read.GetLevel(0).softVegetation);
    EXPECT_FALSE(read.GetLevel(4).softVegetation);
    EXPECT_FALSE(read.GetLevel(4).syncToVBL);
    EXPECT_EQ(read.GetLevel(5).shadowCascades, 4);
    ResetTextureSwitches();
}

TEST(SettingsRoundTrip, LightmapSettings) {
    Texture2D a;
    Texture2D b;
    std::vector<LightmapData> list(2);
    // The list names the textures in the reverse of their creation order, so the IDs read back
    // must follow the list.
    list[0].m_Lightmap = &b;
    list[1].m_Lightmap = &a;
    LightmapSettings written;
    written.SetLightmaps(list);
    LightmapSettings read;
    EXPECT_EQ(RoundTrip(written, read), 20u); // the count and two references of two words
    read.AwakeFromLoad(false);
    EXPECT_EQ(read.GetLightmapTexture(0), b.GetInstanceID());
    EXPECT_EQ(read.GetLightmapTexture(1), a.GetInstanceID());
}

TEST(SettingsRoundTrip, NetworkStubsStoreNothing) {
    NetworkManager network;
    NetworkManager networkRead;
    // Zero bytes written must still count as a successful read, which RoundTrip checks.
    EXPECT_EQ(RoundTrip(network, networkRead), 0u);
    MasterServerInterface master;
    MasterServerInterface masterRead;
    EXPECT_EQ(RoundTrip(master, masterRead), 0u);
}

// ---- Stored layouts that differ from the program's ----

using testsupport::StoredObject;
typedef StoredObject Stored;
Stored Store(Object& object) { return testsupport::StoreObject(object); }
bool ReadTolerant(Stored& stored, Object& object) { return testsupport::ReadStoredTolerant(stored, object); }

// Data names the flags whose names the program does not know: such files differ from the
// generated tree, and the tolerant reader skips the flags and reads everything around them.
void RenameUnnamedFlags(TypeTree& tree) {
    // Only the names in the tree change; the bytes stay as written. The running number keeps the
    // names distinct, since the four flags of the build settings would otherwise share one.
    int n = 0;
    for (TypeTree& child : tree.m_Children)
        if (BeginsWith(child.m_Name, "unnamedFlag"))
            child.m_Name = Format("storedFlag%d", n++);
}

TEST(SettingsStoredLayouts, FlagsUnderOtherNamesAreSkipped) {
    File::SetCurrentDirectory("/kelvo/Data");
    PlayerSettings player;
    player.m_ProductName = "Marble Run";
    player.m_CaptureSingleScreen = true;
    player.m_UnnamedFlag = true;
    player.m_FirstStreamedLevelWithResources = 5;
    player.m_Profiler = true;
    Stored storedPlayer = Store(player);
    RenameUnnamedFlags(storedPlayer.tree);
    // The second tree comes from the same object, so the new flag name is the only difference that
    // can make the two incompatible.
    TypeTree generated;
    GenerateTypeTree(player, &generated);
    EXPECT_FALSE(IsStreamedBinaryCompatbile(storedPlayer.tree, generated));
    PlayerSettings readPlayer;
    EXPECT_TRUE(ReadTolerant(storedPlayer, readPlayer));
    EXPECT_EQ(readPlayer.GetProductName(), "Marble Run");
    EXPECT_TRUE(readPlayer.m_CaptureSingleScreen);
    // The data holds true for this flag, but its name no longer matches, so the field keeps the
    // constructor's false. The level number 5 after it is read correctly only if the skip also
    // passes the flag's padding.
    EXPECT_FALSE(readPlayer.m_UnnamedFlag);
    EXPECT_EQ(readPlayer.m_FirstStreamedLevelWithResources, 5);
    EXPECT_TRUE(readPlayer.m_Profiler);

    BuildSettings build;
    build.m_Levels = {"Menu.scene", "Game.scene"};
    // The flags are true by default, so writing false makes the difference visible: true after
    // reading means that the stored values were skipped.
    for (bool& flag : build.m_Flags)
        flag = false;
    build.m_Version = "2.6.1f3";
    Stored storedBuild = Store(build);
    RenameUnnamedFlags(storedBuild.tree);
    BuildSettings readBuild;
    EXPECT_TRUE(ReadTolerant(storedBuild, readBuild));
    readBuild.AwakeFromLoad(true);
    EXPECT_EQ(readBuild.GetLevelIndex("game"), 1);
    EXPECT_EQ(readBuild.GetNumericVersion(), 0x02618003);
    for (bool flag : readBuild.m_Flags)
        EXPECT_TRUE(flag);
}

TEST(SettingsStoredLayouts, AQualityLevelTheDataLacksKeepsItsDefault) {
    QualitySettings written;
    written.m_EditorQuality = 1;
    written.GetLevel(5).pixelLightCount = 8;
    written.GetLevel(6).pixelLightCount = 9;
    Stored stored = Store(written);
    // An older layout without the last level: its tree node and its 40 bytes.
    ASSERT_EQ(stored.tree.m_Children.back().m_Name, "WebPlayer");
    // Node and bytes must be removed together: 38 bytes of fields and 2 of padding. If only one
    // were cut, the tree would no longer describe the data.
    stored.tree.m_Children.pop_back();
    stored.bytes.resize(stored.bytes.size() - 40);
    QualitySettings read;
    EXPECT_TRUE(ReadTolerant(stored, read));
    EXPECT_EQ(read.GetCurrentIndex(), 1);
    EXPECT_EQ(read.GetLevel(5).pixelLightCount, 8);
    // The written 9 was cut away with the level, and 2 is what a freshly constructed object holds
    // there.
    EXPECT_EQ(read.GetLevel(6).pixelLightCount, 2);
}

} // namespace
