#include "WorldFixture.h"

#include "core/ManagerContext.h"
#include "core/StringHelpers.h"
#include "core/Transform.h"
#include "gfx/GfxDevice.h"
#include "gfx/RenderTexture.h"
#include "mesh/Mesh.h"
#include "platform/wii/DiscErrors.h"
#include "platform/wii/File.h"
#include "platform/wii/HomeButtonMenu.h"
#include "platform/wii/PlayerPrefs.h"
#include "platform/wii/WiiMemory.h"
#include "platform/wii/WiiDeviceContext.h"
#include "scripting/MonoScript.h"
#include "settings/BuildSettings.h"
#include "settings/PlayerSettings.h"
#include "settings/QualitySettings.h"
#include "player/LevelLoading.h"
#include "player/PlayerLoop.h"
#include "player/SaveAndLoadHelper.h"
#include "settings/TimeManager.h"
#include "serialize/PersistentManager.h"
#include "serialize/ResourceBundle.h"
#include "serialize/TransferFlags.h"
#include "support/BundleWriter.h"
#include "support/LogCapture.h"
#include "support/MeshFileWriter.h"
#include "support/SerializedFileWriter.h"
#include "support/TempDir.h"
#include "support/TextureWriter.h"
#include "support/WritingPersistentManager.h"

#include <sdk/dvd.h>
#include <sdk/sc.h>
#include <sdk/sdkctl.h>
#include <sdk/sdkctl_sc.h>
#include <sdk/sdkctl_gx.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>

namespace {

using Kelvo::GameObject;
using Journal = std::vector<std::string>;

const char kDataFolder[] = "/kelvo/Data";

// A disc with a game's levels: "mainData" is level 0, "level0" level 1 ("First"), "level1"
// level 2 ("Second"). Files are written with a writing manager, then read by the manager under
// test.
struct LevelDisc : WorldTest {
    void SetUp() override {
        WorldTest::SetUp();
        sdkctl_dvd_reset();
        gLoadLevel.ResetLoadLevel(0);
        writer.reset(new testsupport::WritingPersistentManager());
        std::filesystem::create_directories(root.Path() + kDataFolder);
    }
    void TearDown() override {
        gLoadLevel.ResetLoadLevel(0);
        for (Object* o : written)
            delete o;
        written.clear();
        WorldTest::TearDown();
        std::vector<Object*> loaded;
        for (const auto& entry : Object::GetIDToPointerMap())
            loaded.push_back(entry.second);
        for (Object* o : loaded)
            delete o;
        writer.reset();
        pm.reset();
        sdkctl_dvd_reset();
        sdk_config config = *sdkctl_config();
        config.disc_root = nullptr;
        sdkctl_init(&config);
        File::SetCurrentDirectory(std::string());
    }

    template <class T> T* Persist(T* object, const std::string& path, SInt32 localID) {
        written.push_back(object);
        writer->MakeObjectPersistentAtFileID(object->GetInstanceID(), localID, path);
        return object;
    }

    // A game object with a transform and a recorder that names the object.
    Recorder* AddObject(const std::string& path, SInt32 localID, const std::string& name) {
        GameObject* go = Persist(new GameObject(), path, localID);
        go->Reset();
        go->SetName(name);
        Transform* t = Persist(new Transform(), path, localID + 1);
        t->Reset();
        go->AddComponent(*t);
        Recorder* r = Persist(new Recorder(), path, localID + 2);
        r->passes = Recorder::kUpdate;
        go->AddComponent(*r);
        go->Activate();
        return r;
    }

    void Write(const std::string& path, const std::vector<std::string>& externals = {}) {
        testsupport::SerializedFileWriter file;
        file.SetWriteOptions(kSerializedFileMode);
        for (const std::string& e : externals)
            file.AddExternal(e);
        writer->BeginFile(path, externals);
        for (Object* o : written) {
            if (writer->GetPathName(o->GetInstanceID()) != path)
                continue;
            SInt32 fileIndex = 0, localID = 0;
            writer->MemoryIDToFileID(o->GetInstanceID(), &fileIndex, &localID);
            file.AddObject(*o, localID);
        }
        writer->EndFile();
        std::vector<UInt8> bytes = file.Build();
        ASSERT_TRUE(testsupport::WriteFile(root.Path() + kDataFolder + "/" + path,
                                           std::string(bytes.begin(), bytes.end())));
    }

    // Two levels: "First" with a level manager before "a" and "b", whose recorders name the
    // shared assets' textures "t1" and "t2"; "Second" with its own level manager before "c".
    void WriteTwoLevels() {
        JournalTexture* t1 = Persist(new JournalTexture(), "sharedassets1.assets", 1);
        t1->SetName("t1");
        JournalTexture* t2 = Persist(new JournalTexture(), "sharedassets1.assets", 2);
        t2->SetName("t2");
        Persist(new BehaviourManager(), "level0", 1);
        AddObject("level0", 10, "a")->reference = PPtr<Object>(t1);
        AddObject("level0", 20, "b")->reference = PPtr<Object>(t2);
        Persist(new BehaviourManager(), "level1", 1);
        AddObject("level1", 10, "c");
        Write("sharedassets1.assets");
        Write("level0", {"sharedassets1.assets"});
        Write("level1");
    }

    // Drops what was written, mounts the disc and starts the manager and the build settings.
    void Mount() {
        for (Object* o : written)
            delete o;
        written.clear();
        writer.reset();
        sdk_config config = *sdkctl_config();
        config.disc_root = root.Path().c_str();
        sdkctl_init(&config);
        DVDInit();
        File::SetCurrentDirectory(kDataFolder);
        pm.reset(new PathNamePersistentManager(0, 2));
        build = new BuildSettings();
        build->m_Levels = {"Scenes/Start.scene", "Scenes/First.scene", "Scenes/Second.scene"};
        build->AwakeFromLoad(false);
        SetManagerPtrInContext(ManagerContext::kBuildSettings, build);
    }

    // The live game object of that name, or null.
    static GameObject* Find(const std::string& name) {
        for (const auto& entry : Object::GetIDToPointerMap()) {
            GameObject* go = dynamic_pptr_cast<GameObject>(entry.second);
            if (go && go->GetName() == name)
                return go;
        }
        return nullptr;
    }
    static bool Has(const Journal& j, const std::string& entry) {
        return std::find(j.begin(), j.end(), entry) != j.end();
    }
    static long At(const Journal& j, const std::string& entry) {
        return std::find(j.begin(), j.end(), entry) - j.begin();
    }
    Journal Frame() {
        g_Journal.clear();
        PlayerLoop(false);
        return g_Journal;
    }

    testsupport::TempDir root;
    std::unique_ptr<testsupport::WritingPersistentManager> writer;
    std::unique_ptr<PersistentManager> pm;
    std::vector<Object*> written;
    BuildSettings* build = nullptr;
};

TEST_F(LevelDisc, ALoadAskedForDuringAFrameReplacesTheWorldAtTheNextFrameStart) {
    WriteTwoLevels();
    Mount();
    PlayerLoadLevel(1, false);
    Frame();
    ASSERT_NE(Find("a"), nullptr);
    ASSERT_NE(Find("b"), nullptr);
    EXPECT_EQ(PlayerGetLoadedLevel(), 1);
    EXPECT_EQ(PlayerGetLoadedLevelName(), "First");

    // "b" survives and keeps "t2"; "a" and "t1" go. A scene object made at run time goes too.
    DontDestroyOnLoad(*Find("b"));
    Recorder* requester = MakeRecorderObject("requester", Recorder::kUpdate);
    requester->onUpdate = [](Recorder& self) {
        if (self.tag == "requester") {
            PlayerLoadLevel("second", false);
            self.tag = "asked";
        }
    };
    ScheduleJournalCall(*Find("b")->QueryComponent<Recorder>(), DelayedCallManager::kRunStartupFrame);
    SInt32 requesterID = requester->GetInstanceID();

    Journal asked = Frame();
    EXPECT_TRUE(Has(asked, "requester.Update"));
    EXPECT_FALSE(Has(asked, "c.Awake")) << "nothing is loaded in the frame that asks";
    EXPECT_TRUE(IsLoadingLevel());

    Journal loaded = Frame();
    EXPECT_FALSE(IsLoadingLevel());
    EXPECT_FALSE(Has(loaded, "asked.Update"));
    EXPECT_EQ(Object::IDToPointer(requesterID), nullptr);
    EXPECT_EQ(Find("a"), nullptr);
    ASSERT_NE(Find("b"), nullptr);
    ASSERT_NE(Find("c"), nullptr);
    EXPECT_TRUE(Find("b")->IsActive());
    // The unreferenced texture went before the new level was read; the message went to every
    // game object with the index, the survivor included, before the frame's delayed calls.
    EXPECT_LT(At(loaded, "t1.deleted"), At(loaded, "c.Awake"));
    EXPECT_FALSE(Has(loaded, "t2.deleted"));
    EXPECT_LT(At(loaded, "c.OnLevelWasLoaded2"), At(loaded, "delayed4"));
    EXPECT_LT(At(loaded, "b.OnLevelWasLoaded2"), At(loaded, "delayed4"));
    EXPECT_EQ(PlayerGetLoadedLevel(), 2);
    // The survivor lost the mark the load gave it; the new level's behaviours run.
    EXPECT_EQ(Find("b")->GetHideFlags() & 4, 0);
    EXPECT_TRUE(Has(Frame(), "c.Update"));
}

// The console's buttons while a game runs. Every frame acts on them at once while
// allowResetShutdown is set (a restart, a power-off), and a level load's reads act on them
// before the level wakes; with allowResetShutdown false the frame and the load go on.
TEST_F(LevelDisc, TheConsoleButtonsActInEveryFrameAndDuringALevelLoad) {
    WriteTwoLevels();
    Mount();
    enum { kFrame, kLoad };
    const int kWentOn = 7, kCutShort = 8;
    const struct {
        int where;
        bool reset; // else the power button
        bool allow;
        int exit;
    } cases[] = {
        {kFrame, true, true, SDK_EXIT_RESTART}, {kFrame, false, true, SDK_EXIT_SHUTDOWN},
        {kFrame, true, false, kWentOn},         {kFrame, false, false, kWentOn},
        {kLoad, true, true, SDK_EXIT_RESTART},  {kLoad, false, true, SDK_EXIT_SHUTDOWN},
        {kLoad, true, false, kWentOn},          {kLoad, false, false, kWentOn},
    };
    ScheduleJournalCall(*MakeRecorderObject("game", Recorder::kUpdate), DelayedCallManager::kEndOfFrame);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.where == kFrame ? "frame" : "load") + (c.reset ? " reset" : " power") +
                     (c.allow ? " allowed" : " left to the game"));
        EXPECT_EXIT(
            {
                wii::s_allowForcedResetShutdown = c.allow;
                OSSetPowerCallback(power_callback);
                if (c.where == kLoad) {
                    PlayerLoadLevel(1, false);
                    // The level's objects wake only once it has been read whole.
                    Recorder::s_OnAwake = [](Recorder&) { _exit(kWentOn); };
                }
                if (c.reset)
                    sdkctl_press_reset_at(sdkctl_now());
                else
                    sdkctl_press_power_at(sdkctl_now());
                sdkctl_advance(1);
                const Journal j = Frame();
                _exit(Has(j, "game.Update") && Has(j, "delayed32") ? kWentOn : kCutShort);
            },
            testing::ExitedWithCode(c.exit), "");
    }
    wii::s_allowForcedResetShutdown = true;
}

// Render textures hold no device memory after a level load; they are made again when used.
TEST_F(LevelDisc, ALevelLoadReleasesEveryRenderTexture) {
    WriteTwoLevels();
    Mount();
    sdkctl_gx_set_pixels(0);
    InitializeVI();
    s_device = CreateWiiGfxDevice();
    ASSERT_NE(s_device, nullptr);
    RenderTexture* active = static_cast<RenderTexture*>(Object::Produce(RenderTexture::GetClassIDStatic()));
    RenderTexture* other = static_cast<RenderTexture*>(Object::Produce(RenderTexture::GetClassIDStatic()));
    // Kept through the load (a texture made at run time is a scene object otherwise).
    active->SetHideFlags(4);
    other->SetHideFlags(4);
    RenderTexture::SetActive(active);
    ASSERT_TRUE(other->Create());
    ASSERT_TRUE(active->IsCreated());
    testsupport::LogCapture log;
    PlayerLoadLevel(1, false);
    Frame();
    ASSERT_NE(Find("a"), nullptr);
    EXPECT_FALSE(log.Contains("RenderTexture.active")) << "the screen became the target first";
    EXPECT_FALSE(active->IsCreated());
    EXPECT_FALSE(other->IsCreated());
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    EXPECT_EQ(s_device->GetFrameStats().GetRenderTextureBytes(), 0);
    DestroyObject(active);
    DestroyObject(other);
    DestroyWiiGfxDevice(s_device);
    s_device = nullptr;
    sdkctl_gx_set_pixels(1);
}

TEST_F(LevelDisc, ALoadAskedForWhileALevelLoadsWaitsForTheNextFrame) {
    WriteTwoLevels();
    Mount();
    DontDestroyOnLoad(MakeRecorderObject("keeper", Recorder::kUpdate)->GetGameObject());
    Recorder::s_OnLevelWasLoaded = [](Recorder& self, int index) {
        if (self.tag == "keeper" && index == 2)
            PlayerLoadLevel(1, false);
    };
    PlayerLoadLevel(2, false);
    Frame();
    EXPECT_NE(Find("c"), nullptr);
    EXPECT_TRUE(IsLoadingLevel());
    Journal j = Frame();
    EXPECT_TRUE(Has(j, "keeper.OnLevelWasLoaded1"));
    EXPECT_EQ(Find("c"), nullptr);
    EXPECT_NE(Find("a"), nullptr);
    EXPECT_FALSE(IsLoadingLevel());
}

// A requested load is pending until its frame has carried it out: the new level's wake-ups
// and "OnLevelWasLoaded" handlers see it as loading, the frame after does not.
TEST_F(LevelDisc, ALevelIsLoadingUntilItsFrameHasLoadedIt) {
    WriteTwoLevels();
    Mount();
    static Journal seen;
    seen.clear();
    Recorder::s_OnAwake = [](Recorder& self) {
        seen.push_back(self.Label() + ".Awake " + (IsLoadingLevel() ? "loading" : "idle"));
    };
    Recorder::s_OnLevelWasLoaded = [](Recorder& self, int) {
        seen.push_back(self.Label() + ".OnLevelWasLoaded " + (IsLoadingLevel() ? "loading" : "idle"));
    };
    PlayerLoadLevel(2, false);
    EXPECT_TRUE(IsLoadingLevel());
    Frame();
    EXPECT_FALSE(IsLoadingLevel());
    EXPECT_EQ(seen, (Journal{"c.Awake loading", "c.OnLevelWasLoaded loading"}));

    seen.clear();
    PlayerLoadLevel(1, true);
    Frame();
    EXPECT_FALSE(IsLoadingLevel());
    EXPECT_TRUE(Has(seen, "a.Awake loading"));
    EXPECT_TRUE(Has(seen, "b.Awake loading"));
    EXPECT_FALSE(Has(seen, "a.Awake idle"));
    seen.clear();
    Frame();
    EXPECT_FALSE(IsLoadingLevel());
    EXPECT_TRUE(seen.empty());
}

TEST_F(LevelDisc, AnAdditiveLoadKeepsTheWorldAndItsManagers) {
    WriteTwoLevels();
    Mount();
    PlayerLoadLevel(1, false);
    Frame();
    BehaviourManager* managers = GetBehaviourManager();
    ASSERT_NE(managers, nullptr);
    PlayerLoadLevel(2, true);
    Journal j = Frame();
    EXPECT_NE(Find("a"), nullptr);
    EXPECT_NE(Find("b"), nullptr);
    EXPECT_NE(Find("c"), nullptr);
    EXPECT_EQ(GetBehaviourManager(), managers);
    EXPECT_EQ(Object::IDToPointer(pm->GetInstanceIDFromPathAndFileID("level1", 1)), nullptr)
        << "the additive level's own manager is never read";
    EXPECT_FALSE(Has(j, "c.OnLevelWasLoaded2"));
    EXPECT_FALSE(Has(j, "t1.deleted"));
    EXPECT_EQ(PlayerGetLoadedLevel(), 1);
    EXPECT_TRUE(Has(Frame(), "c.Update"));
}

TEST_F(LevelDisc, RequestsForLevelsOutsideTheBuildAreReportedAndDropped) {
    WriteTwoLevels();
    Mount();
    build->m_Levels.push_back("Scenes/Missing.scene"); // in the list, but no file on the disc
    build->AwakeFromLoad(false);
    struct Case {
        int index;
        const char* name;
        const char* message;
    } cases[] = {
        {7, nullptr, "Level 7 couldn't be loaded because it is not added to the build settings."},
        {-1, nullptr, "Level -1 couldn't be loaded"},
        {3, nullptr, "Level 3 couldn't be loaded"},
        {0, "Nowhere", "Level Nowhere couldn't be loaded because it is not added to the build"},
        {0, "Missing", "Level Missing couldn't be loaded"},
    };
    for (const Case& c : cases) {
        testsupport::LogCapture log;
        if (c.name)
            PlayerLoadLevel(std::string(c.name), false);
        else
            PlayerLoadLevel(c.index, false);
        EXPECT_TRUE(log.Contains(c.message)) << c.message;
        EXPECT_TRUE(log.Contains("use the menu File->Build Settings..."));
        EXPECT_FALSE(IsLoadingLevel());
    }
    EXPECT_FALSE(GetHasDelayLoadLateBoundLevel("Nowhere"));
}

TEST_F(LevelDisc, ALateBoundLevelLoadsFromItsStreamWithIndexMinusOne) {
    Persist(new BehaviourManager(), "BuildPlayer-Extra", 1);
    AddObject("BuildPlayer-Extra", 10, "x");
    Write("BuildPlayer-Extra");
    Mount();
    EXPECT_TRUE(GetHasDelayLoadLateBoundLevel("Extra"));
    PlayerLoadLevel(std::string("Extra"), false);
    ASSERT_EQ(gLoadLevel.GetRequests().size(), 1u);
    EXPECT_EQ(gLoadLevel.GetRequests()[0].name, "BuildPlayer-Extra");
    EXPECT_EQ(gLoadLevel.GetRequests()[0].index, -1);
    Journal j = Frame();
    EXPECT_NE(Find("x"), nullptr);
    EXPECT_TRUE(Has(j, "x.OnLevelWasLoaded-1"));
    EXPECT_EQ(PlayerGetLoadedLevel(), -1);
}

TEST_F(LevelDisc, OnlyTheMarksALoadSetAreClearedAfterIt) {
    WriteTwoLevels();
    Mount();
    Recorder* owned = MakeRecorderObject("owned", Recorder::kUpdate);
    owned->GetGameObject().SetHideFlags(4); // don't-save by its owner, with its components
    Recorder* kept = MakeRecorderObject("kept", Recorder::kUpdate);
    DontDestroyOnLoad(owned->GetGameObject());
    DontDestroyOnLoad(kept->GetGameObject());
    PlayerLoadLevel(1, false);
    Journal j = Frame();
    EXPECT_EQ(owned->GetGameObject().GetHideFlags() & 4, 4);
    EXPECT_EQ(owned->GetHideFlags() & 4, 4);
    EXPECT_EQ(kept->GetGameObject().GetHideFlags() & 4, 0);
    EXPECT_EQ(kept->GetHideFlags() & 4, 0);
    EXPECT_TRUE(kept->GetGameObject().IsActive());
    EXPECT_TRUE(Has(j, "kept.OnLevelWasLoaded1"));
    EXPECT_TRUE(Has(j, "owned.OnLevelWasLoaded1"));
    // A survivor released from the keep set goes with the next load.
    DestroyOnLoad(kept->GetGameObject());
    SInt32 keptID = kept->GetInstanceID();
    PlayerLoadLevel(2, false);
    Frame();
    EXPECT_EQ(Object::IDToPointer(keptID), nullptr);
    EXPECT_NE(Find("owned"), nullptr);
}

TEST_F(LevelDisc, TheFirstLevelComesFromMainDataWithoutAnnouncement) {
    Persist(new BehaviourManager(), "mainData", 30);
    AddObject("mainData", 40, "start");
    Write("mainData");
    Mount();
    PlayerLoadFirstLevel();
    ASSERT_NE(Find("start"), nullptr);
    EXPECT_FALSE(Find("start")->IsPersistent()) << "level objects become scene objects";
    EXPECT_NE(GetBehaviourManager(), nullptr);
    EXPECT_FALSE(Has(g_Journal, "start.OnLevelWasLoaded0"));
    EXPECT_EQ(PlayerGetLoadedLevel(), 0);
    EXPECT_TRUE(Has(Frame(), "start.Update"));
}

// The first level's objects become scene objects when it loads, its assets with them: a kept
// object of that level keeps the ones it uses (its script, a texture) through a level load; an
// asset only a scene object used goes with that object.
TEST_F(LevelDisc, AKeptObjectOfTheFirstLevelKeepsTheAssetsOfItsFileThatItUses) {
    MonoScript* script = Persist(static_cast<MonoScript*>(Object::Produce(MonoScript::GetClassIDStatic())),
                                 "mainData", 50);
    script->Init("", 0, "Keeper", "Scripts.dll", false);
    script->SetName("Keeper");
    script->SetPathName("Scripts/Keeper.cs");
    JournalTexture* used = Persist(new JournalTexture(), "mainData", 51);
    used->SetName("used");
    JournalTexture* unused = Persist(new JournalTexture(), "mainData", 52);
    unused->SetName("unused");
    Persist(new BehaviourManager(), "mainData", 30);
    Recorder* keeper = AddObject("mainData", 40, "keeper");
    keeper->reference = PPtr<Object>(script);
    Recorder* second = Persist(new Recorder(), "mainData", 43); // a second component of the keeper
    second->passes = 0;
    second->reference = PPtr<Object>(used);
    keeper->GetGameObject().AddComponent(*second);
    AddObject("mainData", 60, "other")->reference = PPtr<Object>(unused);
    Write("mainData");
    WriteTwoLevels();
    Mount();
    PlayerLoadFirstLevel();
    ASSERT_NE(Find("keeper"), nullptr);
    std::vector<Recorder*> recorders;
    for (int c = 0; c < Find("keeper")->GetComponentCount(); ++c)
        if (Recorder* r = dynamic_pptr_cast<Recorder>(&Find("keeper")->GetComponentAtIndex(c)))
            recorders.push_back(r);
    ASSERT_EQ(recorders.size(), 2u);
    const SInt32 scriptID = recorders[0]->reference.GetInstanceID();
    const SInt32 usedID = recorders[1]->reference.GetInstanceID();
    ASSERT_NE(dynamic_pptr_cast<MonoScript>(Object::IDToPointer(scriptID)), nullptr);
    ASSERT_NE(dynamic_pptr_cast<JournalTexture>(Object::IDToPointer(usedID)), nullptr);
    DontDestroyOnLoad(*Find("keeper"));

    PlayerLoadLevel(1, false);
    Journal j = Frame();
    ASSERT_NE(Find("a"), nullptr);
    EXPECT_EQ(Find("other"), nullptr);
    ASSERT_NE(Find("keeper"), nullptr);
    EXPECT_TRUE(Has(j, "unused.deleted"));
    EXPECT_FALSE(Has(j, "used.deleted"));
    EXPECT_TRUE(Has(j, "keeper.OnLevelWasLoaded1"));
    for (SInt32 id : {scriptID, usedID}) {
        ASSERT_NE(Object::IDToPointer(id), nullptr) << id;
        EXPECT_EQ(Object::IDToPointer(id)->GetHideFlags() & 4, 0) << "the load's mark is cleared";
    }
    EXPECT_EQ(Find("keeper")->QueryComponent<Recorder>()->reference.GetInstanceID(), scriptID);
    EXPECT_TRUE(Has(Frame(), "keeper.Update"));

    // Released from the keep set, the keeper and what it used go with the next load.
    DestroyOnLoad(*Find("keeper"));
    PlayerLoadLevel(2, false);
    j = Frame();
    EXPECT_EQ(Find("keeper"), nullptr);
    EXPECT_TRUE(Has(j, "used.deleted"));
    EXPECT_EQ(Object::IDToPointer(scriptID), nullptr);
}

// An unload of a level's shared assets spares the ones a kept object uses, whether it runs at
// the next frame start or with the next level load; the others go.
TEST_F(LevelDisc, AnUnloadOfSharedAssetsSparesWhatAKeptObjectUses) {
    for (bool now : {true, false}) {
        SCOPED_TRACE(now ? "now" : "with the next load");
        TearDown();
        SetUp();
        JournalTexture* used = Persist(new JournalTexture(), "sharedassets0.assets", 1);
        used->SetName("used");
        JournalTexture* unused = Persist(new JournalTexture(), "sharedassets0.assets", 2);
        unused->SetName("unused");
        Persist(new BehaviourManager(), "mainData", 30);
        AddObject("mainData", 40, "keeper")->reference = PPtr<Object>(used);
        AddObject("mainData", 60, "other")->reference = PPtr<Object>(unused);
        Write("sharedassets0.assets");
        Write("mainData", {"sharedassets0.assets"});
        WriteTwoLevels();
        Mount();
        PlayerLoadFirstLevel();
        ASSERT_NE(Find("keeper"), nullptr);
        ASSERT_NE(Find("other"), nullptr);
        const SInt32 usedID = pm->GetInstanceIDFromPathAndFileID("sharedassets0.assets", 1);
        const SInt32 unusedID = pm->GetInstanceIDFromPathAndFileID("sharedassets0.assets", 2);
        // Both are read (a reference loads its object when followed).
        ASSERT_NE(dynamic_pptr_cast<Texture2D>(Find("keeper")->QueryComponent<Recorder>()->reference), nullptr);
        ASSERT_NE(dynamic_pptr_cast<Texture2D>(Find("other")->QueryComponent<Recorder>()->reference), nullptr);
        DontDestroyOnLoad(*Find("keeper"));

        UnloadLevelAssets("Start", now);
        if (!now)
            PlayerLoadLevel(1, false);
        Journal j = Frame();
        EXPECT_TRUE(Has(j, "unused.deleted"));
        EXPECT_EQ(Object::IDToPointer(unusedID), nullptr);
        EXPECT_FALSE(Has(j, "used.deleted"));
        ASSERT_NE(Object::IDToPointer(usedID), nullptr);
        EXPECT_EQ(Object::IDToPointer(usedID)->GetHideFlags() & 4, 0);
        ASSERT_NE(Find("keeper"), nullptr);
        EXPECT_EQ(Find("keeper")->QueryComponent<Recorder>()->reference.GetInstanceID(), usedID);
        EXPECT_EQ(Find("a") != nullptr, !now);
    }
}

// A mesh of a later level, kept through a level change by an object that survives it, keeps its
// geometry: its channels are copied out of the level's mesh bundle before the level's bundles
// are dropped, and the next level's bundle takes the same memory.
TEST_F(LevelDisc, AKeptMeshOutlivesItsLevelsBundle) {
    // Level 3 ("level2"): "keeper", whose recorder names a mesh of the level's shared assets
    // that lies wholly in the level's mesh bundle. Level 2 ("level1"): "c", and a mesh bundle of
    // the same size holding other bytes.
    Mesh* placeholder = Persist(new Mesh(), "sharedassets3.assets", 1);
    Persist(new BehaviourManager(), "level2", 1);
    AddObject("level2", 10, "keeper")->reference = PPtr<Object>(placeholder);
    Persist(new BehaviourManager(), "level1", 1);
    AddObject("level1", 10, "c");
    Write("level2", {"sharedassets3.assets"});
    Write("level1");

    testsupport::MeshFixture quad;
    quad.name = "kept";
    quad.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 2}};
    quad.indices = {0, 1, 2, 2, 1, 3};
    quad.OneListSubMesh();
    quad.uv = {{0.25f, -1}, {1, 0}, {0, 1}, {0.5f, 0.5f}};
    quad.normals = {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, -1}};
    quad.colors = {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0x80808080u};
    quad.bundled = ~0u;
    const UInt32 thirdBundle = bundle::MakeBundleId(3, bundle::kLevelReferrer, bundle::kMesh);
    testsupport::BundleWriter third(thirdBundle, bundle::kMesh);
    testsupport::SerializedFileWriter assets;
    testsupport::AddMesh(assets, 1, quad, &third);
    const std::vector<UInt8> assetBytes = assets.Build();
    const std::string data = root.Path() + kDataFolder + "/";
    ASSERT_TRUE(testsupport::WriteFile(data + "sharedassets3.assets",
                                       std::string(assetBytes.begin(), assetBytes.end())));
    // Larger than any block the other tests leave free, so the one level 3's bundle leaves
    // (alone or joined to the free memory after it) is where level 2's bundle goes.
    third.AddBytes(std::vector<UInt8>(1024 * 1024 - third.Bytes().size() - 32, 0), 32);
    third.PadTo(32);
    ASSERT_TRUE(testsupport::WriteFile(data + "level2-Mesh.kres", third.String()));
    const std::string other(768 * 1024, '\xEE');
    ASSERT_TRUE(testsupport::WriteFile(data + "level1-Mesh.kres", other));

    Mount();
    build->m_Levels.push_back("Scenes/Third.scene");
    build->AwakeFromLoad(false);
    // Levels 2 and 3 have a mesh bundle; whatever happens, the bundles go with the test.
    struct Bundles {
        Bundles() : before(bundle::GetAvailableBundles()) {
            bundle::GetAvailableBundles() = {0, 0, 1u << bundle::kMesh, 1u << bundle::kMesh};
        }
        ~Bundles() {
            bundle::UnloadLoadedBundles();
            bundle::GetAvailableBundles() = before;
        }
        std::vector<UInt16> before;
    } bundles;

    PlayerLoadLevel(3, false);
    Frame();
    ASSERT_NE(Find("keeper"), nullptr);
    Mesh* mesh = dynamic_pptr_cast<Mesh>(Find("keeper")->QueryComponent<Recorder>()->reference);
    ASSERT_NE(mesh, nullptr);
    const SInt32 meshID = mesh->GetInstanceID();
    const void* memory = bundle::Get(bundle::ResourceId::Make(thirdBundle, bundle::kMesh, 0));
    ASSERT_NE(memory, nullptr);
    ASSERT_FALSE(bundle::s_Registry.GetBundles().at(thirdBundle).IsShared());
    ASSERT_FALSE(mesh->GetVertices().is_managed());
    ASSERT_FALSE(mesh->GetIndexBuffer().is_managed());
    ASSERT_FALSE(mesh->GetUV().is_managed());
    // Where the mesh's positions, indices and texture coordinates were read in place.
    const std::vector<std::pair<const UInt8*, size_t>> borrowed = {
        {reinterpret_cast<const UInt8*>(mesh->GetVertices().data()), 4 * sizeof(Vector3fBE)},
        {mesh->GetIndexBuffer().data(), 12},
        {reinterpret_cast<const UInt8*>(mesh->GetUV().data()), 4 * sizeof(quantized_mesh::WiiUV)}};
    for (const auto& [at, size] : borrowed)
        ASSERT_TRUE(at >= memory && at + size <= static_cast<const UInt8*>(memory) + third.Bytes().size());

    DontDestroyOnLoad(*Find("keeper"));
    testsupport::LogCapture log;
    PlayerLoadLevel(2, false);
    Frame();
    ASSERT_NE(Find("c"), nullptr);
    ASSERT_EQ(Object::IDToPointer(meshID), mesh);
    EXPECT_FALSE(bundle::s_Registry.IsRegistered(thirdBundle));
    // The next level's bundle lies over that memory now.
    const UInt32 secondBundle = bundle::MakeBundleId(2, bundle::kLevelReferrer, bundle::kMesh);
    const UInt8* next = static_cast<const UInt8*>(
        bundle::Get(bundle::ResourceId::Make(secondBundle, bundle::kMesh, 0), UInt32(other.size())));
    ASSERT_NE(next, nullptr);
    // Where the heap hands the freed block to the next level's bundle (the usual case), its
    // bytes show through any channel still borrowed; either way no channel may point there.
    for (const auto& [at, size] : borrowed) {
        if (at >= next && at + size <= next + other.size()) {
            EXPECT_EQ(*at, 0xEE);
        }
    }
    const UInt8* const oldEnd = static_cast<const UInt8*>(memory) + third.Bytes().size();
    for (const void* now : {static_cast<const void*>(mesh->GetVertices().data()),
                            static_cast<const void*>(mesh->GetIndexBuffer().data()),
                            static_cast<const void*>(mesh->GetUV().data())})
        EXPECT_FALSE(now >= memory && static_cast<const UInt8*>(now) < oldEnd);

    for (bool owned : {mesh->GetIndexBuffer().is_managed(), mesh->GetVertices().is_managed(),
                       mesh->GetUV().is_managed(), mesh->GetNormals().is_managed(),
                       mesh->GetColors().is_managed()})
        EXPECT_TRUE(owned);
    ASSERT_EQ(mesh->GetVertexCount(), 4);
    ASSERT_EQ(mesh->GetTotalIndexCount(), 6u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(mesh->GetVertices()[i].Get(), quad.vertices[i]) << i;
        EXPECT_EQ(mesh->GetUV()[i].GetVector2f().x, quad.uv[i].x) << i;
        EXPECT_EQ(mesh->GetUV()[i].GetVector2f().y, quad.uv[i].y) << i;
    }
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(ReadBE16(mesh->GetIndexBuffer().data() + 2 * i), quad.indices[i]) << i;
    EXPECT_EQ(mesh->GetColors()[3].GetWord(), 0x80808080u);
    EXPECT_FALSE(log.Contains("The mesh 'kept'")) << log.All();
}

// Levels 1 ("First") and 2 ("Second") share one level buffer. Kept objects of level 1 name a
// mesh and a texture whose data lie in level 1's bundles; level 2, loaded beside it, reads its
// own bundles into the same memory. The kept data stays exact after the additive load, after
// level 1's bundles are released and after the collections; and a kept mesh and texture of
// level 2 stay exact when a load of level 1 reuses the buffer again.
TEST_F(LevelDisc, LiveObjectsKeepTheirDataWhenALevelReusesTheirSharedBuffer) {
    struct LevelAssets {
        testsupport::MeshFixture mesh;
        std::vector<UInt8> pixels; // 4 x 4 RGBA32
    };
    LevelAssets first, second;
    first.mesh.name = "first";
    first.mesh.vertices = {{0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}, {-0.5f, -0.5f, 0}};
    first.mesh.indices = {3, 1, 0, 3, 2, 1};
    first.mesh.uv = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    first.mesh.normals = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
    first.mesh.colors = {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0x80808080u};
    second.mesh = first.mesh;
    second.mesh.name = "second";
    second.mesh.vertices = {{0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}, {-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}};
    second.mesh.indices = {2, 0, 3, 2, 1, 0};
    second.mesh.uv = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
    second.mesh.colors = {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u};
    for (int i = 0; i < 64; ++i) {
        first.pixels.push_back(UInt8(i * 3 + 1));
        second.pixels.push_back(UInt8(250 - i * 2));
    }
    for (LevelAssets* assets : {&first, &second}) {
        assets->mesh.OneListSubMesh();
        assets->mesh.bundled = ~0u;
    }

    // Level i's shared assets: its mesh at local ID 1 and its texture at 2, their data in the
    // level's mesh and texture bundles. Its level file: a level manager and two objects naming
    // them.
    const std::string data = root.Path() + kDataFolder + "/";
    for (int index : {1, 2}) {
        const LevelAssets& assets = index == 1 ? first : second;
        const std::string level = Format("level%d", index - 1);
        const std::string shared = Format("sharedassets%d.assets", index);
        Mesh* meshAt = Persist(new Mesh(), shared, 1);
        Texture2D* textureAt = Persist(new Texture2D(), shared, 2);
        Persist(new BehaviourManager(), level, 1);
        AddObject(level, 10, Format("mesh keeper %d", index))->reference = PPtr<Object>(meshAt);
        AddObject(level, 20, Format("texture keeper %d", index))->reference = PPtr<Object>(textureAt);
        Write(level, {shared});

        const UInt32 meshBundle = bundle::MakeBundleId(UInt32(index), bundle::kLevelReferrer, bundle::kMesh);
        const UInt32 textureBundle = bundle::MakeBundleId(UInt32(index), bundle::kLevelReferrer, bundle::kTexture);
        testsupport::BundleWriter meshes(meshBundle, bundle::kMesh), textures(textureBundle, bundle::kTexture);
        testsupport::SerializedFileWriter file;
        testsupport::AddMesh(file, 1, assets.mesh, &meshes);
        const bundle::ResourceId pixels = textures.AddBytes(assets.pixels, 32);
        // The texture's writer stores its reference: it is read once from the bundle for that.
        std::vector<UInt8> view = textures.Bytes();
        bundle::s_Registry.Register(textureBundle, view.data(), UInt32(view.size()), true);
        std::unique_ptr<Texture2D> texture(new Texture2D());
        ASSERT_TRUE(testsupport::ReadBundleTexture(*texture, pixels, 4, 4, kTexFormatRGBA32, false));
        texture->SetName(Format("texture %d", index));
        file.AddObject(*texture, 2);
        texture.reset();
        bundle::s_Registry.Remove(textureBundle);
        const std::vector<UInt8> bytes = file.Build();
        ASSERT_TRUE(testsupport::WriteFile(data + shared, std::string(bytes.begin(), bytes.end())));
        // The two levels' files are of one size: each lies over the whole of the other.
        meshes.PadTo(32);
        textures.PadTo(32);
        ASSERT_TRUE(testsupport::WriteFile(data + level + "-Texture.kres", textures.String()));
        ASSERT_TRUE(testsupport::WriteFile(data + level + "-Mesh.kres", meshes.String()));
    }
    Mount();
    const unsigned mask = (1u << bundle::kTexture) | (1u << bundle::kMesh);
    struct Bundles {
        Bundles(unsigned mask) : before(bundle::GetAvailableBundles()), buffers(bundle::s_BundleBuffers.size()) {
            bundle::GetAvailableBundles() = {0, UInt16(mask), UInt16(mask)};
        }
        ~Bundles() {
            bundle::UnloadLoadedBundles();
            bundle::GetAvailableBundles() = before;
            while (bundle::s_BundleBuffers.size() > buffers) {
                wii::FreeMem2(bundle::s_BundleBuffers.back().memory);
                bundle::s_BundleBuffers.pop_back();
            }
        }
        std::vector<UInt16> before;
        size_t buffers;
    } bundles(mask);
    const int levels[] = {1, 2};
    const unsigned short masks[] = {UInt16(mask), UInt16(mask)};
    void* buffer = bundle::DefineBundlesBuffer(levels, masks, 2);
    ASSERT_NE(buffer, nullptr);
    const UInt8* const bufferEnd = static_cast<const UInt8*>(buffer) + bundle::s_BundleBuffers.back().size;

    auto meshOf = [](const char* keeper) {
        GameObject* go = Find(keeper);
        return go ? dynamic_pptr_cast<Mesh>(go->QueryComponent<Recorder>()->reference) : nullptr;
    };
    auto textureOf = [](const char* keeper) {
        GameObject* go = Find(keeper);
        return go ? dynamic_pptr_cast<Texture2D>(go->QueryComponent<Recorder>()->reference) : nullptr;
    };
    auto inBuffer = [&](const void* p) { return p >= buffer && static_cast<const UInt8*>(p) < bufferEnd; };
    auto expectExact = [](Mesh* mesh, Texture2D* texture, const LevelAssets& assets, const char* when) {
        SCOPED_TRACE(when);
        ASSERT_NE(mesh, nullptr);
        ASSERT_NE(texture, nullptr);
        ASSERT_EQ(mesh->GetVertexCount(), 4);
        ASSERT_EQ(mesh->GetTotalIndexCount(), 6u);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(mesh->GetVertices()[i].Get(), assets.mesh.vertices[i]) << i;
            EXPECT_EQ(mesh->GetUV()[i].GetVector2f().x, assets.mesh.uv[i].x) << i;
            EXPECT_EQ(mesh->GetUV()[i].GetVector2f().y, assets.mesh.uv[i].y) << i;
            const ColorRGBA32& color = mesh->GetColors()[i];
            const UInt32 rgba = UInt32(color.r) << 24 | UInt32(color.g) << 16 | UInt32(color.b) << 8 | color.a;
            EXPECT_EQ(rgba, assets.mesh.colors[i]) << i;
        }
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ(ReadBE16(mesh->GetIndexBuffer().data() + 2 * i), assets.mesh.indices[i]) << i;
        ASSERT_NE(texture->GetRawImageData(), nullptr);
        EXPECT_EQ(std::vector<UInt8>(texture->GetRawImageData(), texture->GetRawImageData() + 64), assets.pixels);
    };

    PlayerLoadLevel("First", false);
    Frame();
    Mesh* firstMesh = meshOf("mesh keeper 1");
    Texture2D* firstTexture = textureOf("texture keeper 1");
    ASSERT_NE(firstMesh, nullptr);
    ASSERT_NE(firstTexture, nullptr);
    // Read in place from the shared buffer.
    ASSERT_TRUE(inBuffer(firstMesh->GetVertices().data()));
    ASSERT_TRUE(inBuffer(firstTexture->GetRawImageData()));
    expectExact(firstMesh, firstTexture, first, "level 1 loaded");
    DontDestroyOnLoad(*Find("mesh keeper 1"));
    DontDestroyOnLoad(*Find("texture keeper 1"));

    PlayerLoadLevel(2, true);
    Frame();
    ASSERT_NE(Find("mesh keeper 2"), nullptr);
    Mesh* secondMesh = meshOf("mesh keeper 2");
    Texture2D* secondTexture = textureOf("texture keeper 2");
    ASSERT_TRUE(inBuffer(secondMesh->GetVertices().data())) << "level 2 lies over level 1 now";
    EXPECT_FALSE(inBuffer(firstMesh->GetVertices().data()));
    EXPECT_FALSE(inBuffer(firstTexture->GetRawImageData()));
    expectExact(firstMesh, firstTexture, first, "after the additive load");
    expectExact(secondMesh, secondTexture, second, "the additive level");

    bundle::ReleaseBundles(1, bundle::kLevelReferrer);
    expectExact(firstMesh, firstTexture, first, "after level 1's bundles are released");
    CleanupUnreferencedAssets();
    Frame();
    expectExact(firstMesh, firstTexture, first, "after the collections");

    // The additive level's objects are kept through a load of level 1, whose bundles go over
    // theirs.
    DontDestroyOnLoad(*Find("mesh keeper 2"));
    DontDestroyOnLoad(*Find("texture keeper 2"));
    PlayerLoadLevel(1, false);
    Frame();
    EXPECT_EQ(PlayerGetLoadedLevel(), 1);
    ASSERT_EQ(meshOf("mesh keeper 2"), secondMesh);
    ASSERT_EQ(textureOf("texture keeper 2"), secondTexture);
    EXPECT_FALSE(inBuffer(secondMesh->GetVertices().data()));
    EXPECT_FALSE(inBuffer(secondTexture->GetRawImageData()));
    expectExact(secondMesh, secondTexture, second, "the additive level's, after level 1 reuses the buffer");
    expectExact(firstMesh, firstTexture, first, "the first kept ones, after level 1 loads again");
    CleanupUnreferencedAssets();
    expectExact(secondMesh, secondTexture, second, "after the next collection");
}

TEST_F(LevelDisc, LongLevelPathsReachTheirBundlesWhole) {
    std::string levelPath(150, 'p');
    std::string prefix = std::string("/kelvo/Data/") + levelPath;
    testsupport::BundleWriter bundleFile(bundle::MakeBundleId(5, bundle::kLevelReferrer, 0), 0);
    bundleFile.Add(std::vector<UInt32>{1, 2, 3});
    ASSERT_TRUE(testsupport::WriteFile(root.Path() + bundle::MakeBundleName(prefix, bundle::kTexture),
                                       bundleFile.String()));
    Mount();
    LoadBundles(levelPath, 5, 1u << bundle::kTexture);
    UInt32 id = bundle::MakeBundleId(5, bundle::kLevelReferrer, bundle::kTexture);
    EXPECT_TRUE(bundle::s_Registry.IsRegistered(id));
    bundle::ReleaseBundles(5, bundle::kLevelReferrer);
}

} // namespace

namespace {

// "mainData" with a global manager of each slot's class at file ID slot + 1; a slot may hold an
// object of another class instead.
struct GlobalManagers : LevelDisc {
    // adjust, when given, changes each manager before it is written.
    void WriteMainData(int slotWithOther, int otherClassID, void (*adjust)(Object&) = nullptr) {
        ManagerContext& context = GetManagerContext();
        for (int slot = 0; slot < ManagerContext::kGlobalManagerCount; ++slot) {
            int classID = slot == slotWithOther ? otherClassID : context.m_ManagerClassIDs[slot];
            // The resource manager is only ever read: its slot stays empty in the file, which
            // makes a fresh one.
            if (classID == -1 || slot == ManagerContext::kResourceManager)
                continue;
            Object* o = Object::Produce(classID);
            ASSERT_NE(o, nullptr) << classID;
            o->Reset();
            if (adjust)
                adjust(*o);
            Persist(o, "mainData", slot + 1);
        }
        Write("mainData");
        // The clock and the delayed calls of the world come from the file here.
        DestroyObject(time);
        DestroyObject(delayed);
        time = nullptr;
        delayed = nullptr;
        Mount();
        DestroyObject(build); // read from the file instead
        build = nullptr;
    }
};

TEST_F(GlobalManagers, SettingsThenAllGlobalManagersComeFromMainData) {
    WriteMainData(-1, -1);
    EXPECT_EQ(PlayerLoadSettingsAndInput("mainData"), "");
    for (int slot : {0, 1, 11, 6, 13}) {
        ASSERT_NE(GetManagerPtrFromContext(slot), nullptr) << slot;
        EXPECT_EQ(GetManagerPtrFromContext(slot)->GetInstanceID(),
                  pm->GetInstanceIDFromPathAndFileID("mainData", slot + 1));
        EXPECT_TRUE(GetManagerPtrFromContext(slot)->IsPersistent());
    }
    EXPECT_EQ(GetManagerPtrFromContext(ManagerContext::kTimeManager), nullptr);
    EXPECT_EQ(PlayerLoadGlobalManagers("mainData"), "");
    ManagerContext& context = GetManagerContext();
    for (int slot = 0; slot < ManagerContext::kGlobalManagerCount; ++slot)
        EXPECT_EQ(GetManagerPtrFromContext(slot) != nullptr, context.m_ManagerClassIDs[slot] != -1)
            << slot;
    EXPECT_EQ(GetTimeManagerPtr()->GetInstanceID(),
              pm->GetInstanceIDFromPathAndFileID("mainData", ManagerContext::kTimeManager + 1));
}

TEST_F(GlobalManagers, ASlotTheFileHoldsNoManagerForGetsAFreshOne) {
    WriteMainData(ManagerContext::kNotificationManager, Texture2D::GetClassIDStatic());
    EXPECT_EQ(PlayerLoadSettingsAndInput("mainData"), "");
    EXPECT_EQ(PlayerLoadGlobalManagers("mainData"), "");
    Object* notifications = GetManagerPtrFromContext(ManagerContext::kNotificationManager);
    ASSERT_NE(notifications, nullptr);
    EXPECT_FALSE(notifications->IsPersistent());
    EXPECT_EQ(notifications->GetName(), "NotificationManager");
}

TEST_F(GlobalManagers, ManagersOfTheWrongClassAreReported) {
    struct Case {
        int slot;
        int classID;
        bool preload;
        const char* message;
    } cases[] = {
        {ManagerContext::kInputManager, Texture2D::GetClassIDStatic(), true,
         "Could not preload global game manager #1"},
        {ManagerContext::kQualitySettings, TimeManager::GetClassIDStatic(), true,
         "Could not preload global game manager #13"},
        {ManagerContext::kTimeManager, DelayedCallManager::GetClassIDStatic(), false,
         "Could not load global game manager #7\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TearDown();
        SetUp();
        WriteMainData(c.slot, c.classID);
        if (c.preload)
            EXPECT_EQ(PlayerLoadSettingsAndInput("mainData"), c.message);
        else
            EXPECT_EQ(PlayerLoadGlobalManagers("mainData"), c.message);
    }
}

// Once start-up has loaded the player settings, the disc-error messages name the game by their
// product name (cut at the messages' 31 characters), not by an empty title.
TEST_F(GlobalManagers, TheDiscErrorMessagesNameTheProductOfThePlayerSettings) {
    static const char* s_Product = nullptr;
    const struct {
        const char* product;
        const char* message;
    } cases[] = {
        {"Marble Run", "Bitte schiebe die Marble Run-Disc ein."},
        {"Marble Run: The Long Way Round, Part Two",
         "Bitte schiebe die Marble Run: The Long Way Round,-Disc ein."},
    };
    sdk_sc_settings german;
    sdkctl_sc_default_settings(&german);
    german.language = SC_LANG_GERMAN;
    sdkctl_sc_set(&german);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        TearDown();
        SetUp();
        g_WiiProductName = WiiProductName{0, ""};
        s_Product = c.product;
        WriteMainData(-1, -1, [](Object& object) {
            if (PlayerSettings* settings = dynamic_pptr_cast<PlayerSettings>(&object))
                settings->m_ProductName = s_Product;
        });
        ASSERT_EQ(PlayerLoadSettingsAndInput("mainData"), "");
        ASSERT_EQ(GetPlayerSettings()->GetProductName(), c.product);
        char text[256];
        wii::FormatDiscErrorMessage(DVD_STATE_NO_DISK, text, sizeof(text));
        EXPECT_EQ(std::string(text), c.message);
    }
    g_WiiProductName = WiiProductName{0, ""};
    sdkctl_sc_reset();
}

TEST_F(GlobalManagers, AManagerInMemoryWinsOverTheLevelFilesCopy) {
    WriteMainData(-1, -1);
    ASSERT_EQ(PlayerLoadGlobalManagers("mainData"), "");
    Object* clock = GetTimeManagerPtr();
    LoadSceneManagers("mainData", nullptr);
    EXPECT_EQ(GetTimeManagerPtr(), clock);
    EXPECT_NE(GetBehaviourManager(), nullptr) << "a level slot without a candidate gets a fresh one";
    EXPECT_FALSE(GetBehaviourManager()->IsPersistent());
}

// Quality levels stored out of range in "mainData" read back held in their ranges, through the
// player's persistent manager (which runs no consistency pass of its own).
TEST_F(GlobalManagers, QualityLevelsStoredOutOfRangeReadBackInRange) {
    typedef QualitySettings::QualitySetting Q;
    struct Case {
        int level;
        int Q::*field;
        int stored, read;
    };
    static const Case cases[] = {
        {0, &Q::shadowCascades, 9, 4},  {1, &Q::shadowCascades, 0, 1},  {2, &Q::pixelLightCount, -2, 0},
        {3, &Q::blendWeights, 3, 2},    {4, &Q::textureQuality, 7, 3},  {5, &Q::shadows, -1, 0},
        {5, &Q::pixelLightCount, 6, 6}, {6, &Q::shadowResolution, 5, 2},
    };
    static const Case* s_Cases = cases;
    static const size_t s_Count = std::size(cases);
    PlayerPrefs::DeleteAll();
    WriteMainData(-1, -1, [](Object& object) {
        QualitySettings* quality = dynamic_pptr_cast<QualitySettings>(&object);
        if (!quality)
            return;
        for (size_t i = 0; i < s_Count; ++i)
            quality->GetLevel(s_Cases[i].level).*(s_Cases[i].field) = s_Cases[i].stored;
        quality->m_EditorQuality = 9;
    });
    ASSERT_EQ(PlayerLoadSettingsAndInput("mainData"), "");
    QualitySettings* quality = GetQualitySettings();
    ASSERT_NE(quality, nullptr);
    ASSERT_TRUE(quality->IsPersistent());
    EXPECT_EQ(quality->GetCurrentIndex(), 5) << "the stored current level too";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " stored " << c.stored);
        if (c.level < QualitySettings::kSelectableLevelCount) {
            quality->SetCurrentIndex(c.level);
            EXPECT_EQ(quality->GetCurrent().*(c.field), c.read);
        }
        EXPECT_EQ(quality->GetLevel(c.level).*(c.field), c.read);
    }
    quality->SetCurrentIndex(4);
    EXPECT_EQ(Texture::GetMasterTextureLimit(), 3) << "applied as held";
    PlayerPrefs::DeleteAll();
    Texture::SetMasterTextureLimit(0);
}

} // namespace
