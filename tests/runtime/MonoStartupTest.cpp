// The script runtime started once for this program, on a disc with the build's assemblies, and
// the script manager loading assemblies into it.
#include "core/BaseObject.h"
#include "core/GameObject.h"
#include "core/GameObjectUtility.h"
#include "core/Transform.h"
#include "core/ObjectSerialize.h"
#include "platform/wii/File.h"
#include "scripting/MonoManager.h"
#include "serialize/PersistentManager.h"
#include "serialize/TransferUtility.h"
#include "serialize/TypeTree.h"
#include "support/DiscBuilder.h"
#include "support/EngineStartup.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <sdk/dvd.h>
#include <sdk/sdkctl.h>

#include <gtest/gtest.h>

#include <mono/metadata/image.h>

#include <map>
#include <memory>

namespace {

// Created on the heap in SetUp and not deleted here, so the object outlives SetUp; tests read
// files from this disc long after that function has returned.
testsupport::TempDir* s_DiscDir = nullptr;
// SetUp stores the start's result here instead of asserting it. Tests that need the runtime assert
// it first and stop there if the start failed; the tests of names, settings and level files do
// without it.
bool s_MonoStarted = false;

// A level of four game objects: Root with the children A and B, and C below A.
void WriteScene(testsupport::DiscBuilder& disc) {
    std::vector<Object*> objects = testsupport::DiscBuilder::MakeLevelManagers();
    std::map<std::string, Transform*> transforms;
    // A parent has to stand before its children: the loop looks it up among the transforms made so
    // far, and the map's operator[] would give a null parent for a name not yet there, leaving the
    // child without the parent meant for it.
    const char* const nodes[][2] = {{"Root", nullptr}, {"A", "Root"}, {"B", "Root"}, {"C", "A"}};
    for (const auto& node : nodes) {
        Kelvo::GameObject& go = CreateGameObject(node[0], "Transform", nullptr);
        Transform& t = go.GetComponent<Transform>();
        if (node[1])
            t.SetParent(transforms[node[1]], 0);
        transforms[node[0]] = &t;
        objects.push_back(&go);
        objects.push_back(&t);
    }
    ASSERT_TRUE(disc.WriteSerializedFile("level0", objects));
}

// Google Test runs SetUp once before the first test. The order matters: the object model comes
// first because WriteScene creates game objects, the disc folder is filled before the SDK is
// pointed at it, and the disc and the current directory are set before the runtime starts from
// /kelvo/Data.
struct RuntimeEnvironment : ::testing::Environment {
    void SetUp() override {
        testsupport::StartObjectModel();
        s_DiscDir = new testsupport::TempDir();
        testsupport::DiscBuilder disc(s_DiscDir->Path());
        ASSERT_TRUE(disc.AddRuntimeFiles());
        // A second copy of the engine assembly stands for a game assembly.
        ASSERT_TRUE(disc.CopyFile(testsupport::ManagedAssemblyPath("KelvoEngine.dll"),
                                  "kelvo/Data/Game.dll"));
        // The file exists but holds no assembly, so a load that finds it must fail. That is a
        // different case from Missing.dll, which is not on the disc at all.
        ASSERT_TRUE(disc.WriteFile("kelvo/Data/Broken.dll", std::string("MZ not an assembly")));
        WriteScene(disc);
        // Starts from a copy of the current settings so that only the disc root changes.
        sdk_config config = *sdkctl_config();
        config.disc_root = s_DiscDir->Path().c_str();
        sdkctl_init(&config);
        DVDInit();
        File::SetCurrentDirectory("/kelvo/Data");
        const char* argv[] = {""};
        s_MonoStarted = InitializeMonoFromMain("/kelvo/Data", "/kelvo/Data", 1, argv);
    }
};
::testing::Environment* const s_Runtime = ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment);

// Produce returns a plain Object pointer; the static_cast holds because the class ID passed is
// MonoManager's own. The caller owns the result. Each call makes a new manager, but the runtime
// beneath them is shared by all tests.
std::unique_ptr<MonoManager> MakeManager() {
    return std::unique_ptr<MonoManager>(static_cast<MonoManager*>(Object::Produce(MonoManager::GetClassIDStatic())));
}

// Both DLL paths are built from the folder passed to InitializeMonoFromMain. That folder was
// passed twice, hence two equal entries in gAssemblyPaths before the null one.
TEST(MonoStartup, RuntimeRanTheDomainLoader) {
    ASSERT_TRUE(s_MonoStarted);
    EXPECT_EQ(gMonoDomainLoadDLL, "/kelvo/Data/KelvoDomainLoad.exe");
    EXPECT_EQ(gKelvoEngineDLL, "/kelvo/Data/KelvoEngine.dll");
    EXPECT_STREQ(gAssemblyPaths[0], "/kelvo/Data");
    EXPECT_STREQ(gAssemblyPaths[1], "/kelvo/Data");
    EXPECT_EQ(gAssemblyPaths[2], nullptr);
    EXPECT_NE(gDomainLoadImage, nullptr);
    // The entry point called back into the engine.
    EXPECT_NE(gCreatedDomain, nullptr);
    EXPECT_EQ(CreateDomainAndLoadAssemblies(), gCreatedDomain);
}

TEST(MonoStartup, EngineAssemblyAloneLoads) {
    ASSERT_TRUE(s_MonoStarted);
    auto manager = MakeManager();
    manager->SetAssemblyName(0, gKelvoEngineDLL, "Kelvo Engine Special");
    EXPECT_EQ(manager->LoadAllNecessaryAssemblies(), MonoManager::kLoadedAll);
    ASSERT_EQ(manager->GetScriptImages().size(), 1u);
    ASSERT_NE(manager->GetScriptImages()[0], nullptr);
    EXPECT_STREQ(mono_image_get_name(manager->GetScriptImages()[0]), "KelvoEngine");
}

// One slot for each outcome, with the images kept at the index of their names. Slots 1 and 4 name
// the same file, and slot 4 loads it, so the null at slot 1 does not come from a bad file. One
// failure is enough for kSomeAssemblyFailed, though slots 0 and 4 load.
TEST(MonoStartup, GameAssembliesByFileAndValidity) {
    ASSERT_TRUE(s_MonoStarted);
    testsupport::LogCapture log;
    auto manager = MakeManager();
    manager->SetAssemblyName(0, gKelvoEngineDLL, "Kelvo Engine Special");
    manager->SetAssemblyName(1, "Game.dll", "Kelvo Editor Special"); // never loaded
    manager->SetAssemblyName(2, "Broken.dll", "Broken");
    manager->SetAssemblyName(3, "Missing.dll", "Missing");
    manager->SetAssemblyName(4, "Game.dll", "Game");
    EXPECT_EQ(manager->LoadAllNecessaryAssemblies(), MonoManager::kSomeAssemblyFailed);
    const std::vector<MonoImage*>& images = manager->GetScriptImages();
    ASSERT_EQ(images.size(), 5u);
    EXPECT_NE(images[0], nullptr);
    EXPECT_EQ(images[1], nullptr);
    EXPECT_EQ(images[2], nullptr);
    EXPECT_EQ(images[3], nullptr);
    EXPECT_NE(images[4], nullptr);
    EXPECT_TRUE(log.Contains("Loading script assembly \"Broken.dll\" failed!"));
    // A file that is absent leaves a null image without a log line, while one that is present but
    // unreadable is reported.
    EXPECT_FALSE(log.Contains("Missing.dll"));
    EXPECT_FALSE(log.Contains("Game.dll"));
}

TEST(MonoStartup, NoEngineAssembly) {
    ASSERT_TRUE(s_MonoStarted);
    testsupport::LogCapture log;
    auto manager = MakeManager();
    manager->SetAssemblyName(0, "/kelvo/Data/NoSuchEngine.dll", "Kelvo Engine Special");
    // Game.dll is on the disc and loads in the test above, so its null image here comes from the
    // missing engine assembly.
    manager->SetAssemblyName(2, "Game.dll", "Game");
    EXPECT_EQ(manager->LoadAllNecessaryAssemblies(), MonoManager::kEngineAssemblyMissing);
    for (MonoImage* image : manager->GetScriptImages())
        EXPECT_EQ(image, nullptr);
    EXPECT_TRUE(log.Contains("Loading script assembly \"/kelvo/Data/NoSuchEngine.dll\" failed!"));
}

TEST(MonoStartup, SecondLoadIsReportedAndProceeds) {
    ASSERT_TRUE(s_MonoStarted);
    auto manager = MakeManager();
    manager->SetAssemblyName(0, gKelvoEngineDLL, "Kelvo Engine Special");
    ASSERT_EQ(manager->LoadAllNecessaryAssemblies(), MonoManager::kLoadedAll);
    // Capturing starts after the first load, so the message can only come from the second.
    testsupport::LogCapture log;
    EXPECT_EQ(manager->LoadAllNecessaryAssemblies(), MonoManager::kLoadedAll);
    EXPECT_TRUE(log.Contains("Reload Assembly may not be called multiple times in the player"));
}

TEST(MonoStartup, AssemblyNames) {
    auto manager = MakeManager();
    EXPECT_TRUE(manager->GetAssemblyNames().empty());
    // Setting index 2 on an empty manager grows both lists to three entries, with 0 and 1 left
    // empty.
    manager->SetAssemblyName(2, "a.dll", "A");
    ASSERT_EQ(manager->GetAssemblyNames().size(), 3u);
    ASSERT_EQ(manager->GetAssemblyIdentifiers().size(), 3u);
    EXPECT_EQ(manager->GetAssemblyPath(0), "");
    EXPECT_EQ(manager->GetAssemblyPath(2), "a.dll");
    EXPECT_EQ(manager->GetAssemblyIdentifiers()[2], "A");
    // An index past the end or below zero reads as an empty path.
    EXPECT_EQ(manager->GetAssemblyPath(5), "");
    EXPECT_EQ(manager->GetAssemblyPath(-1), "");
    // A negative index from a script changes nothing.
    manager->SetAssemblyName(-1, "b.dll", "B");
    EXPECT_EQ(manager->GetAssemblyNames().size(), 3u);
}

TEST(MonoStartup, SettingsLayoutAndRoundTrip) {
    auto manager = MakeManager();
    TypeTree tree;
    GenerateTypeTree(*manager, &tree);
    std::vector<std::string> names, types;
    for (const TypeTree& child : tree.m_Children) {
        names.push_back(child.m_Name);
        types.push_back(child.m_Type);
    }
    // The comparison includes the order, so adding, removing or moving a serialized field of the
    // manager fails here. The type checks below rely on the same positions.
    EXPECT_EQ(names, (std::vector<std::string>{"m_Scripts", "m_HasCompileErrors", "m_EngineDllModDate",
                                                "m_CustomDlls", "m_AssemblyNames", "m_AssemblyIdentifiers"}));
    EXPECT_EQ(types[0], "set");
    EXPECT_EQ(types[1], "bool");
    EXPECT_EQ(types[2], "DateTime");

    // Index 1 is skipped on purpose of the round trip: the empty entry between the two names must
    // survive too, or the later names would shift.
    manager->SetAssemblyName(0, "KelvoEngine.dll", "Kelvo Engine Special");
    manager->SetAssemblyName(2, "Game.dll", "Game");
    std::vector<unsigned char> data;
    WriteObjectToVector(*manager, &data, 0);
    auto copy = MakeManager();
    ASSERT_TRUE(ReadObjectFromVector(copy.get(), data, 0));
    EXPECT_EQ(copy->GetAssemblyNames(), manager->GetAssemblyNames());
    EXPECT_EQ(copy->GetAssemblyIdentifiers(), manager->GetAssemblyIdentifiers());
    EXPECT_FALSE(copy->GetHasCompileErrors());
}

TEST(DiscBuilder, LevelKeepsItsHierarchy) {
    PathNamePersistentManager pm(0, 2);
    ASSERT_EQ(pm.LoadFileCompletely("level0", nullptr, -1), 0);
    std::vector<SInt32> ids;
    pm.GetAllFileIDs("level0", &ids);
    std::map<std::string, Kelvo::GameObject*> byName;
    // The IDs are local to the file and cover the managers and transforms as well, so each is
    // turned into an instance ID, then a pointer, and the cast lets only game objects through.
    for (SInt32 localID : ids) {
        Object* object = Object::IDToPointer(pm.GetInstanceIDFromPathAndFileID("level0", localID));
        if (Kelvo::GameObject* go = dynamic_pptr_cast<Kelvo::GameObject>(object))
            byName[go->GetName()] = go;
    }
    // Stops the test before the lookups below, where operator[] would add a null pointer for a
    // missing name and the lambda would follow it.
    ASSERT_EQ(byName.size(), 4u);
    auto parentName = [&](const char* name) -> std::string {
        Transform* parent = byName[name]->GetComponent<Transform>().GetParent();
        return parent ? parent->GetGameObjectPtr()->GetName() : "";
    };
    EXPECT_EQ(parentName("Root"), "");
    EXPECT_EQ(parentName("A"), "Root");
    EXPECT_EQ(parentName("B"), "Root");
    EXPECT_EQ(parentName("C"), "A");
    // Only direct children count: A and B make two, while C belongs to A.
    EXPECT_EQ(byName["Root"]->GetComponent<Transform>().GetChildrenCount(), 2);
}

} // namespace
