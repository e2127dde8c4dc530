// The application bindings: managed cases (KelvoTest.ApplicationTests) over a build list of six
// levels whose level and bundle files the fixture adds to the test disc, the level requests and
// the frame step that carries them out, the bundle registry, the player settings and the input
// manager; the ways of leaving the program as death tests of the native bodies, called directly.
#include "BindingsEnvironment.h"

#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "core/ManagerContext.h"
#include "platform/wii/ErrorHandlers.h"
#include "platform/wii/HomeButtonMenu.h"
#include "platform/wii/PlayerPrefs.h"
#include "platform/wii/WiiMemory.h"
#include "player/LevelLoading.h"
#include "scripting/MonoUtility.h"
#include "serialize/ResourceBundle.h"
#include "settings/BuildSettings.h"
#include "settings/InputManager.h"
#include "settings/PlayerSettings.h"
#include "support/LogCapture.h"
#include "support/ScriptRuntime.h"
#include "support/SerializedFileWriter.h"
#include "support/TempDir.h"

#include "bindings/BindingBodies.gen.h"

#include <sdk/os.h>
#include <sdk/sdkctl.h>

#include <gtest/gtest.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace bindingstest;

namespace {

const char kCases[] = "ApplicationTests";

std::string Cases(const char* method, std::vector<void*> arguments = {}) { return CasesOf(kCases, method, arguments); }

// A static method of ApplicationTests; its result, with no exception expected.
MonoObject* Invoke(const char* method, std::vector<void*> arguments = {}) { return InvokeOf(kCases, method, arguments); }

bool BoolOf(MonoObject* boxed) { return boxed && *static_cast<MonoBoolean*>(mono_object_unbox(boxed)) != 0; }

MonoArray* StringArray(const std::vector<const char*>& texts) {
    MonoArray* array = mono_array_new(mono_domain_get(), mono_get_string_class(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
        mono_array_setref(array, i, texts[i] ? MonoStringNew(std::string(texts[i])) : nullptr);
    return array;
}

// Sizes of the bundle files of level 2 (path "level1": textures and meshes) and level 5 ("level4":
// audio).
constexpr int kLevel2Textures = 100, kLevel2Meshes = 60, kLevel5Audio = 40;

void WriteDiscFile(const std::string& discPath, const std::vector<UInt8>& bytes) {
    std::ofstream out(std::string(sdkctl_config()->disc_root) + "/" + discPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The level files of levels 0 to 4 (none for level 5, "Sixth"), the bundles and the stream of the
// late-bound level "Late", written once;
// the disc's file table is read again afterwards.
void AddLevelFilesOnce() {
    static bool s_Added = false;
    if (s_Added)
        return;
    s_Added = true;
    const std::vector<UInt8> empty = testsupport::SerializedFileWriter().Build();
    WriteDiscFile("kelvo/Data/mainData", empty);
    for (int i = 0; i < 4; ++i)
        WriteDiscFile("kelvo/Data/level" + std::to_string(i), empty);
    WriteDiscFile("kelvo/Data/level1-Texture.kres", std::vector<UInt8>(kLevel2Textures, 1));
    WriteDiscFile("kelvo/Data/level1-Mesh.kres", std::vector<UInt8>(kLevel2Meshes, 2));
    WriteDiscFile("kelvo/Data/level4-Audio.kres", std::vector<UInt8>(kLevel5Audio, 3));
    // A level brought in only as a stream: not in the build list.
    WriteDiscFile("kelvo/Data/BuildPlayer-Late", empty);
    sdkctl_dvd_reset();
}

// The build list, player settings and an input manager in their slots; the old ones back after.
class ApplicationBindingsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(RuntimeStarted());
        AddLevelFilesOnce();
        for (int slot : kSlots)
            saved.push_back(GetManagerPtrFromContext(slot));
        build = new BuildSettings();
        build->m_Levels = {"Assets/Start.scene", "Assets/Second.scene", "Assets/Third.scene",
                           "Assets/Fourth.scene", "Assets/Fifth.scene", "Assets/Sixth.scene"};
        build->m_Version = "2.0.1f3";
        build->AwakeFromLoad(true);
        player = new PlayerSettings();
        input = new InputManager();
        SetManagerPtrInContext(ManagerContext::kBuildSettings, build);
        SetManagerPtrInContext(ManagerContext::kPlayerSettings, player);
        SetManagerPtrInContext(ManagerContext::kInputManager, input);
        gLoadLevel.ResetLoadLevel(0);
    }
    void TearDown() override {
        gLoadLevel.ResetLoadLevel(0);
        for (size_t i = 0; i < std::size(kSlots); ++i)
            SetManagerPtrInContext(kSlots[i], saved[i]);
        delete input;
        delete player;
        delete build;
    }

    static constexpr int kSlots[] = {ManagerContext::kBuildSettings, ManagerContext::kPlayerSettings,
                                     ManagerContext::kInputManager};
    std::vector<Object*> saved;
    BuildSettings* build = nullptr;
    PlayerSettings* player = nullptr;
    InputManager* input = nullptr;
};

class ApplicationBindings : public ApplicationBindingsFixture {};
class ApplicationBindingsDeathTest : public ApplicationBindingsFixture {};

std::string State() {
    MonoObject* text = Invoke("LevelState");
    return text ? MonoStringToCpp(reinterpret_cast<MonoString*>(text)) : "";
}

} // namespace

// ---- Levels ---------------------------------------------------------------------------------

// Each request waits in the loader, and isLoadingLevel shows it, until the frame's level step.
TEST_F(ApplicationBindings, LevelRequestsWaitForTheNextFrame) {
    EXPECT_EQ(State(), "idle 0 Start 6");
    const struct {
        const char* how;
        int index;
        const char* name;
        bool additive;
        int requested; // -2: refused
    } cases[] = {
        {"LoadLevel", 1, nullptr, false, 1},       {"LoadLevelAdditive", 2, nullptr, true, 2},
        {"LoadLevelName", 0, "fourth", false, 3}, {"LoadLevelName", 0, "Fifth", true, 4},
        {"LoadLevel", 5, nullptr, false, -2},      {"LoadLevel", 6, nullptr, false, -2},
        {"LoadLevelName", 0, nullptr, true, -2},   {"LoadLevelName", 0, "nope", false, -2},
    };
    for (const auto& c : cases) {
        gLoadLevel.ResetLoadLevel(0);
        testsupport::LogCapture log;
        int index = c.index;
        MonoBoolean additive = c.additive;
        if (std::string(c.how) == "LoadLevelName")
            Invoke("LoadLevelName", {c.name ? MonoStringNew(std::string(c.name)) : nullptr, &additive});
        else
            Invoke(c.how, {&index});
        const std::vector<LevelLoading::LevelInfo>& requests = gLoadLevel.GetRequests();
        if (c.requested == -2) {
            EXPECT_TRUE(requests.empty()) << c.how << " " << c.index;
            EXPECT_NE(log.All().find("couldn't be loaded because it is not added to the build settings"),
                      std::string::npos)
                << log.All();
            EXPECT_EQ(State(), "idle 0 Start 6");
            continue;
        }
        ASSERT_EQ(requests.size(), 1u) << c.how << " " << c.index;
        EXPECT_EQ(requests[0].index, c.requested);
        EXPECT_EQ(requests[0].additive, c.additive);
        EXPECT_EQ(State(), "loading 0 Start 6") << c.how;
    }
    // The frame's step carries additive requests out (an empty level adds nothing).
    gLoadLevel.ResetLoadLevel(0);
    int index = 2;
    Invoke("LoadLevelAdditive", {&index});
    MonoBoolean additive = 1;
    Invoke("LoadLevelName", {MonoStringNew(std::string("Second")), &additive});
    EXPECT_EQ(State(), "loading 0 Start 6");
    gLoadLevel.LoadLevelIfWanted();
    EXPECT_EQ(State(), "idle 0 Start 6");
}

// A normal load replaces the world, so it runs in a child: the request waits, the frame's step
// loads level 1 ("Second"), and the loaded level follows.
TEST_F(ApplicationBindingsDeathTest, ANormalLoadIsCarriedOutByTheNextFrame) {
    EXPECT_EXIT(
        {
            Application_CUSTOM_LoadLevel(1);
            const bool waiting = Application_Get_Custom_PropIsLoadingLevel() &&
                                 Application_Get_Custom_PropLoadedLevel() == 0;
            gLoadLevel.LoadLevelIfWanted();
            const std::string name = MonoStringToCpp(Application_Get_Custom_PropLoadedLevelName());
            const bool loaded = !Application_Get_Custom_PropIsLoadingLevel() &&
                                Application_Get_Custom_PropLoadedLevel() == 1 && name == "Second" &&
                                Application_Get_Custom_PropLevelCount() == 6;
            std::fprintf(stderr, "waiting %d loaded %d %s\n", waiting, loaded, name.c_str());
            std::_Exit(waiting && loaded ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "waiting 1 loaded 1 Second");
}

TEST_F(ApplicationBindings, StreamAnswersAndStubs) { EXPECT_EQ(Cases("StreamCases"), ""); }

// A name outside the build list can be loaded when its stream "BuildPlayer-<name>" is on the disc.
TEST_F(ApplicationBindings, ALateBoundStreamCanBeLoadedByName) {
    ASSERT_EQ(build->GetLevelIndex("Late"), -1);
    EXPECT_EQ(Cases("LateBoundStreamCases"), "");
}

// ---- Bundles --------------------------------------------------------------------------------

TEST_F(ApplicationBindings, UnloadBundlesReleasesTheLevelsBundlesOnly) {
    using bundle::MakeBundleId;
    const UInt32 ids[] = {MakeBundleId(1, bundle::kLevelReferrer, 0), MakeBundleId(1, bundle::kLevelReferrer, 2),
                          MakeBundleId(1, bundle::kAssetBundleReferrer, 0), MakeBundleId(2, bundle::kLevelReferrer, 1),
                          MakeBundleId(3, bundle::kLevelReferrer, 0)};
    for (UInt32 id : ids)
        bundle::s_Registry.Register(id, wii::AllocMem2(32, 32), 32, false);
    auto registered = [&ids] {
        std::string flags;
        for (UInt32 id : ids)
            flags += bundle::s_Registry.IsRegistered(id) ? '1' : '0';
        return flags;
    };
    int one = 1;
    Invoke("UnloadBundlesIndex", {&one});
    EXPECT_EQ(registered(), "00111");
    Invoke("UnloadBundlesName", {MonoStringNew(std::string("nope"))});
    Invoke("UnloadBundlesName", {nullptr});
    EXPECT_EQ(registered(), "00111");
    Invoke("UnloadBundlesName", {MonoStringNew(std::string("third"))});
    EXPECT_EQ(registered(), "00101");
    for (UInt32 id : ids)
        bundle::s_Registry.Remove(id);
}

TEST_F(ApplicationBindings, DefineBundleBufferTakesTheFoundLevelsWithTheirMasks) {
    std::vector<UInt16>& available = bundle::GetAvailableBundles();
    const std::vector<UInt16> savedAvailable = available;
    const struct {
        std::vector<UInt16> available;
        UInt32 size;
        UInt32 level5Audio; // the offset after level 5's masked files
    } cases[] = {
        // Level 2 with textures and meshes, level 5 with audio: the larger total.
        {{0, 0, 0x3, 0, 0, 0x4}, kLevel2Textures + kLevel2Meshes, 0},
        // The available list ends before level 5: it has no bundles.
        {{0, 0, 0x3}, kLevel2Textures + kLevel2Meshes, 0},
        // Level 2 with meshes only.
        {{0, 0, 0x2, 0, 0, 0x4}, kLevel2Meshes, 0},
    };
    for (const auto& c : cases) {
        available = c.available;
        const size_t before = bundle::s_BundleBuffers.size();
        sdkctl_clear_os_log();
        Invoke("DefineBundleBuffer", {StringArray({"Third", "nope", nullptr, "sixth"})});
        ASSERT_EQ(bundle::s_BundleBuffers.size(), before + 1);
        bundle::BundleBuffer& buffer = bundle::s_BundleBuffers.back();
        ASSERT_EQ(buffer.levels.size(), 2u);
        EXPECT_EQ(buffer.levels[0].index, 2);
        EXPECT_EQ(buffer.levels[1].index, 5);
        EXPECT_EQ(buffer.size, c.size);
        // Textures first, then meshes: the mesh file's offset follows the masked textures.
        EXPECT_EQ(buffer.levels[0].offsets[1], c.available[2] & 1 ? UInt32(kLevel2Textures) : 0u);
        EXPECT_EQ(buffer.levels[1].offsets[2], c.level5Audio);
        EXPECT_NE(std::string(sdkctl_os_log()).find("Allocating " + std::to_string(c.size) + " bytes for bundle buffer"),
                  std::string::npos)
            << sdkctl_os_log();
        wii::FreeMem2(buffer.memory);
        bundle::s_BundleBuffers.pop_back();
    }
    // An empty array defines a buffer of 0 bytes and allocates nothing.
    sdkctl_clear_os_log();
    testsupport::FinishFinalizers(); // the finalizer thread's blocks are MEM2 blocks too
    MonoArray* none = StringArray({});
    const unsigned long allocations = wii::GetMem2AllocationCount();
    Application_CUSTOM_DefineBundleBuffer(none);
    ASSERT_FALSE(bundle::s_BundleBuffers.empty());
    EXPECT_TRUE(bundle::s_BundleBuffers.back().levels.empty());
    EXPECT_EQ(bundle::s_BundleBuffers.back().size, 0u);
    EXPECT_EQ(bundle::s_BundleBuffers.back().memory, nullptr);
    EXPECT_EQ(wii::GetMem2AllocationCount(), allocations);
    EXPECT_NE(std::string(sdkctl_os_log()).find("Allocating 0 bytes for bundle buffer"), std::string::npos);
    bundle::s_BundleBuffers.pop_back();
    // A null array is an empty one.
    Invoke("DefineBundleBuffer", {nullptr});
    ASSERT_FALSE(bundle::s_BundleBuffers.empty());
    EXPECT_TRUE(bundle::s_BundleBuffers.back().levels.empty());
    bundle::s_BundleBuffers.pop_back();
    available = savedAvailable;
}

// ---- Identity, settings and flags -----------------------------------------------------------

TEST_F(ApplicationBindings, IdentityVersionsAndPaths) {
    MonoBoolean playing = IsWorldPlaying();
    int version = GetNumericVersion("2.0.1f3");
    EXPECT_EQ(Cases("IdentityCases", {&playing, &version}), "");
}

TEST_F(ApplicationBindings, KeepOnLoadResetShutdownRunInBackgroundAndQuit) {
    // A live object joins the keep set; a destroyed one is ignored.
    Kelvo::GameObject& kept = CreateGameObject("Kept", "Transform", nullptr);
    Kelvo::GameObject& gone = CreateGameObject("Gone", "Transform", nullptr);
    MonoObject* goneWrapper = ObjectToMonoObjectImpl(&gone);
    DestroyObject(&gone);
    Invoke("DontDestroyOnLoad", {ObjectToMonoObjectImpl(&kept)});
    Invoke("DontDestroyOnLoad", {goneWrapper});
    ASSERT_EQ(gLoadLevel.GetKeepSet().size(), 1u);
    EXPECT_EQ(gLoadLevel.GetKeepSet().begin()->GetInstanceID(), kept.GetInstanceID());
    gLoadLevel.ResetLoadLevel(0);
    DestroyObject(&kept);

    // Nothing in this program sets the flag before a script does.
    EXPECT_TRUE(BoolOf(Invoke("AllowResetShutdown")));
    MonoBoolean off = 0, on = 2;
    Invoke("SetAllowResetShutdown", {&off});
    EXPECT_FALSE(wii::s_allowForcedResetShutdown);
    Invoke("SetAllowResetShutdown", {&on});
    EXPECT_TRUE(wii::s_allowForcedResetShutdown);

    // The lower change mark (bit 30), cleared here, is set again by SetDirty.
    EXPECT_FALSE(BoolOf(Invoke("RunInBackground")));
    player->SetPersistentMarks(false);
    ASSERT_EQ((player->GetFlagWord() >> 30) & 1, 0u);
    Invoke("SetRunInBackground", {&on});
    EXPECT_TRUE(player->GetRunInBackground());
    EXPECT_TRUE(BoolOf(Invoke("RunInBackground")));
    EXPECT_EQ((player->GetFlagWord() >> 30) & 1, 1u) << "the player settings are dirty";

    Invoke("Quit");
    EXPECT_TRUE(input->GetQuitRequested());
    Invoke("CancelQuit");
    EXPECT_FALSE(input->GetQuitRequested());
}

// ---- Log lines ------------------------------------------------------------------------------

TEST_F(ApplicationBindings, ExternalCallAndTheFatalErrorLog) {
    {
        testsupport::LogCapture log;
        Invoke("ExternalCall", {MonoStringNew(std::string("alert(%s%n)"))});
        ASSERT_EQ(log.Entries().size(), 1u) << log.All();
        EXPECT_EQ(log.Entries()[0].sink, kLogSinkLog);
        // Logged while a script runs: the script's trace follows, then the family's file and line.
        EXPECT_EQ(log.All().rfind("External Call: alert(%s%n)\n", 0), 0u) << log.All();
        EXPECT_NE(log.All().find("[BaseClass line 1456]"), std::string::npos) << log.All();
    }
    {
        testsupport::LogCapture log;
        int mode = 1;
        Invoke("CommitSuicide", {&mode});
        ASSERT_EQ(log.Entries().size(), 1u) << log.All();
        EXPECT_EQ(log.Entries()[0].sink, kLogSinkError);
        EXPECT_EQ(log.All().rfind("Intentionally caused fatal error\n", 0), 0u) << log.All();
        EXPECT_NE(log.All().find("[BaseClass line 1493]"), std::string::npos) << log.All();
    }
    for (int mode : {3, -1}) {
        testsupport::LogCapture log;
        Invoke("CommitSuicide", {&mode});
        EXPECT_EQ(log.All(), "") << mode;
    }
}

// ---- Leaving the program --------------------------------------------------------------------

namespace {
// The saved region as the bodies find it, filled with a mark.
struct SavedRegionMark {
    SavedRegionMark() {
        if (!wii::g_saveRegionPtr) {
            own = wii::AllocMem1(wii::SAVE_REGION_SIZE, 32);
            wii::g_saveRegionPtr = own;
        }
        std::memset(wii::g_saveRegionPtr, 0xAB, wii::SAVE_REGION_SIZE);
    }
    ~SavedRegionMark() {
        if (own) {
            wii::g_saveRegionPtr = nullptr;
            wii::FreeMem1(own);
        }
    }
    bool Untouched() const {
        const unsigned char* bytes = static_cast<const unsigned char*>(wii::g_saveRegionPtr);
        for (unsigned long i = 0; i < wii::SAVE_REGION_SIZE; ++i)
            if (bytes[i] != 0xAB)
                return false;
        return true;
    }
    void* own = nullptr;
};
} // namespace

// A path that does not fit the buffer is refused before anything is shut down; a program that is
// not on the disc returns with the preferences handed over.
TEST_F(ApplicationBindings, ExecuteRefusesLongPathsAndReturnsForAProgramNotOnTheDisc) {
    SavedRegionMark region;
    PlayerPrefs::DeleteAll();
    PlayerPrefs::SetString("kept", "value");
    {
        testsupport::LogCapture log;
        sdkctl_clear_os_log();
        Invoke("Execute", {MonoStringNew(std::string(256, 'a'))});
        EXPECT_FALSE(PlayerPrefs::HasKey("_osexec"));
        EXPECT_TRUE(region.Untouched());
        EXPECT_EQ(std::string(sdkctl_os_log()).find("OSExecv"), std::string::npos);
        EXPECT_NE(log.All().find("Application.Execute: the path does not fit in 255 bytes"), std::string::npos)
            << log.All();
    }
    sdkctl_clear_os_log();
    Invoke("Execute", {MonoStringNew("/kelvo/" + std::string(248, 'b'))}); // 255 bytes: it fits
    EXPECT_NE(std::string(sdkctl_os_log()).find("OSExecv"), std::string::npos) << sdkctl_os_log();
    EXPECT_EQ(PlayerPrefs::GetInt("_osexec", 0), 1);
    void* start = nullptr;
    u32 size = 0;
    sdkctl_saved_region(&start, &size);
    EXPECT_EQ(start, wii::g_saveRegionPtr);
    EXPECT_EQ(size, wii::SAVE_REGION_SIZE);
    // The region holds the preferences image: read back into a store of its own.
    PlayerProperties readBack;
    ASSERT_TRUE(readBack.ReadFromMemory(wii::g_saveRegionPtr, wii::SAVE_REGION_SIZE));
    EXPECT_EQ(readBack.GetInt("_osexec", 0), 1);
    EXPECT_EQ(readBack.GetString("kept", ""), "value");
    PlayerPrefs::DeleteAll();
}

TEST_F(ApplicationBindingsDeathTest, ExecuteOfAProgramOnTheDiscEndsWithTheExecCode) {
    testsupport::TempDir folder;
    const std::string stateFile = folder.Path() + "/state";
    EXPECT_EXIT(
        {
            SavedRegionMark region;
            sdk_config config = *sdkctl_config();
            config.state_file = stateFile.c_str();
            config.allow_relaunch = 0;
            sdkctl_init(&config);
            Application_CUSTOM_Execute(MonoStringNew(std::string("/kelvo/Data/level0")));
        },
        ::testing::ExitedWithCode(SDK_EXIT_EXECV), "/kelvo/Data/level0");
    std::ifstream in(stateFile, std::ios::binary);
    const std::string state((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(state.find("/kelvo/Data/level0"), std::string::npos);
}

TEST_F(ApplicationBindingsDeathTest, OpenURLStopsThePlayer) {
    EXPECT_EXIT(Application_CUSTOM_OpenURL(MonoStringNew(std::string("http://example.invalid"))),
                ::testing::ExitedWithCode(SDK_EXIT_FATAL), "KELVO FATAL: OpenURL not supported");
}

// With the player's error handlers in place (start-up installs them after the runtime), the
// fault in the program's own code reaches the console's crash report.
TEST_F(ApplicationBindingsDeathTest, CommitSuicideZeroFaultsThroughANullPointer) {
    EXPECT_EXIT(
        {
            InstallErrorHandlers();
            Application_CUSTOM_CommitSuicide(0);
        },
        ::testing::ExitedWithCode(SDK_EXIT_CRASH),
        ::testing::ContainsRegex("Committing suicide -- Intentionally Dereferencing NULL pointer\n(.|\n)*sdk: crash"));
}

// Mode 2 aborts. The runtime's own SIGABRT handler (with its crash report and files) is taken
// away in the child first, as in a program that never starts the runtime.
TEST_F(ApplicationBindingsDeathTest, CommitSuicideTwoAborts) {
    EXPECT_EXIT(
        {
            std::signal(SIGABRT, SIG_DFL);
            Application_CUSTOM_CommitSuicide(2);
        },
        ::testing::KilledBySignal(SIGABRT), "");
}
