/*
 * Checks how built-in resources are found by name and class and how containers find objects by
 * path, using serialized files that the tests build themselves. A file is written into the disc
 * folder first; Start then mounts the folder and creates the persistent manager, and lookups turn
 * local IDs in the file into instance IDs through that manager. The fixture owns both the folder
 * and the manager. It deletes the objects loaded from files before it lets the manager go.
 */
#include "DiscFolder.h"

#include "core/ManagerContext.h"
#include "core/ObjectSerialize.h"
#include "gfx/Texture2D.h"
#include "serialize/MemoryCacher.h"
#include "serialize/PersistentManager.h"
#include "serialize/ResourceManager.h"
#include "serialize/StreamedBinaryWrite.h"
#include "serialize/TransferUtility.h"
#include "serialize/TypeTree.h"
#include "support/LogCapture.h"
#include "support/SerializedFileWriter.h"
#include "support/WritingPersistentManager.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using testsupport::SerializedFileWriter;

namespace {

const char kDiscResources[] = "/kelvo/Data/kelvo default resources";

// The bytes of an object's fields in file form, through its Transfer function itself (these
// classes write nothing through the streamed writer's slot).
template <class T> std::vector<unsigned char> FileData(T& object) {
    // The cacher writes into this vector on behalf of the writer, so the writer is ended before
    // the bytes are returned.
    std::vector<unsigned char> bytes;
    MemoryCacher cacher(bytes);
    StreamedBinaryWrite<false> writer(kSerializedFileMode);
    writer.Init(cacher, 0, 0, false);
    object.Transfer(writer);
    writer.End();
    return bytes;
}

// Stores the object together with a type tree generated from it, so that the tree describes the
// same fields as the bytes from FileData. For classes whose data cannot come from the streamed
// writer's slot.
template <class T> void AddWhole(SerializedFileWriter& writer, T& object, SInt32 localID) {
    TypeTree tree;
    GenerateTypeTree(object, &tree, kGenerateForSerializedFile);
    writer.AddEntry(localID, object.GetClassID(), FileData(object), tree);
}

class Resources : public ::testing::Test {
protected:
    ~Resources() override {
        // Runs while the manager that loaded the objects still exists.
        DeleteObjectsOfFiles();
        m_PM.reset();
    }
    // Needs the resource files in place, as it mounts the folder before it creates the manager.
    void Start() {
        m_Disc.Mount();
        m_PM.reset(new PathNamePersistentManager(0, 2));
        // Built-in resources are asked for under their library path, while the file itself lies in
        // the disc's Data folder.
        m_PM->SetPathRemap("library/kelvo default resources", kDiscResources);
    }
    // The built-in resource file with textures at the given local IDs.
    void WriteBuiltinFile(const std::vector<int>& textures) {
        SerializedFileWriter writer;
        for (int local : textures) {
            Texture2D texture;
            texture.SetName("builtin " + std::to_string(local));
            writer.AddObject(texture, local);
        }
        std::vector<UInt8> bytes = writer.Build();
        ASSERT_TRUE(m_Disc.Put(kDiscResources, std::string(bytes.begin(), bytes.end())));
    }
    // The manager hands out instance IDs of its own, so a local ID such as 10103 has to be
    // translated before it is compared with an object's ID.
    SInt32 BuiltinID(int local) { return m_PM->GetInstanceIDFromPathAndFileID(kResourcePath, local); }

    DiscFolder m_Disc;
    std::unique_ptr<PersistentManager> m_PM;
};

TEST(BuiltinResources, TheTableRegistersEveryResourceOnce) {
    BuiltinResourceManager manager;
    testsupport::LogCapture log;
    manager.InitializeResources();
    EXPECT_EQ(manager.GetResources().size(), 119u);
    // As many distinct file IDs as entries means that no ID is used twice.
    EXPECT_EQ(manager.GetUsedFileIDs().size(), 119u);
    EXPECT_FALSE(log.Contains("registered twice"));
    // One name can stand for several resources. Entries with equal keys keep their insertion order
    // in a multimap, and GetResource relies on that order when it tries them in turn.
    auto font = manager.GetResources().equal_range("Arial Rounded Bold.ttf");
    std::vector<int> locals;
    for (auto it = font.first; it != font.second; ++it)
        locals.push_back(it->second.localID);
    EXPECT_EQ(locals, (std::vector<int>{10100, 10102, 10103})) << "in registration order";
    int textures = 0;
    for (const auto& entry : manager.GetResources())
        if (entry.second.classID == Texture2D::GetClassIDStatic())
            ++textures;
    EXPECT_EQ(textures, 31);
}

TEST(BuiltinResources, ALocalIDRegisteredTwiceIsReportedAndKept) {
    BuiltinResourceManager manager;
    testsupport::LogCapture log;
    manager.RegisterResource(5, "first", "Texture2D");
    manager.RegisterResource(5, "second", "Texture2D");
    EXPECT_TRUE(log.Contains("File ID 5 is registered twice (second)"));
    // The report does not reject the second entry: both stay reachable under their own names.
    EXPECT_EQ(manager.GetResources().size(), 2u);
}

TEST_F(Resources, ABuiltinResourceLoadsByNameAndClass) {
    // Of the font's IDs 10100, 10102 and 10103 just the last is in the file, so a search by base
    // class has to pass over the first two before it returns the texture.
    WriteBuiltinFile({10001, 10103, 40001});
    Start();
    BuiltinResourceManager manager;
    manager.InitializeResources();
    Object* texture = manager.GetResource(Texture2D::GetClassIDStatic(), "Arial Rounded Bold.ttf", 15);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetInstanceID(), BuiltinID(10103));
    EXPECT_EQ(texture->GetHideFlags(), 15);
    EXPECT_TRUE(texture->IsPersistent());
    // A base class takes the first entry of the name that loads.
    EXPECT_EQ(manager.GetResource(NamedObject::GetClassIDStatic(), "Arial Rounded Bold.ttf", 1), texture);
    // Both lookups return the same object, and the later call's flags replace the 15 set before.
    EXPECT_EQ(texture->GetHideFlags(), 1);
    // This manager is shared by the whole process. Filling it a second time would register each ID
    // twice.
    if (GetBuiltinResourceManager().GetResources().empty())
        GetBuiltinResourceManager().InitializeResources();
    Texture2D* soft = GetBuiltinResource<Texture2D>("Soft.psd");
    ASSERT_NE(soft, nullptr);
    EXPECT_EQ(soft->GetInstanceID(), BuiltinID(10001));
    EXPECT_EQ(soft->GetHideFlags(), 15);
    testsupport::LogCapture log;
    // The name is in the table, but its object is not in the file written above, which is worth a
    // report.
    EXPECT_EQ(manager.GetResource(Texture2D::GetClassIDStatic(), "EscToExit_back.png", 15), nullptr);
    EXPECT_TRUE(log.Contains("The resource EscToExit_back.png could not be loaded from the resource file!"));
    log.Clear();
    EXPECT_EQ(manager.GetResource(Texture2D::GetClassIDStatic(), "no such thing", 15), nullptr);
    // The name exists here, but for another class; like an unknown name, this gives null without a
    // report.
    EXPECT_EQ(manager.GetResource(Texture2D::GetClassIDStatic(), "Cube.mb", 15), nullptr);
    EXPECT_EQ(log.All(), "") << "nothing of that class by that name";
    // An entry that does not load is reported and the next one of the name is tried.
    manager.RegisterResource(40000, "Twin", "Texture2D");
    // 40000 is absent from the file and 40001 is present, so the search logs the first and returns
    // the second.
    manager.RegisterResource(40001, "Twin", "Texture2D");
    Object* twin = manager.GetResource(Texture2D::GetClassIDStatic(), "Twin", 15);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->GetInstanceID(), BuiltinID(40001));
    EXPECT_TRUE(log.Contains("The resource Twin could not be loaded"));
}

TEST_F(Resources, TheBuiltinScriptTakesItsPlaceInTheResourceFile) {
    WriteBuiltinFile({10001});
    Start();
    BuiltinResourceManager manager;
    testsupport::LogCapture log;
    manager.RegisterBuiltinScripts();
    Object* script = Object::IDToPointer(BuiltinID(12001));
    // A negative class ID means that the class is not registered in this test program. The script
    // cannot be created then, and a log entry is all there is to check.
    if (Object::StringToClassID("MonoScript") < 0) {
        EXPECT_EQ(script, nullptr);
        EXPECT_TRUE(log.Contains("GUISkin"));
        return;
    }
    ASSERT_NE(script, nullptr);
    EXPECT_TRUE(script->IsPersistent());
    EXPECT_EQ(script->GetHideFlags(), 4);
    EXPECT_EQ(script->GetName(), "GUISkin");
    EXPECT_EQ(m_PM->GetPathName(script->GetInstanceID()), kResourcePath);
    // The script was created in memory and then given its place in the file, so it is taken out of
    // the manager before it is deleted. The flag leaves the file untouched.
    m_PM->MakeObjectUnpersistent(script->GetInstanceID(), kDontDestroyFromFile);
    delete script;
}

TEST_F(Resources, ContainersFindLowerCasePathsOnly) {
    {
        // The writing manager and its objects end with this block, before Start creates the
        // reading manager. What is found afterwards must therefore come from the file.
        testsupport::WritingPersistentManager writing;
        ResourceManager manager;
        AssetBundle bundle;
        Texture2D a, b;
        a.SetName("a");
        b.SetName("b");
        // The textures need a place in the file first, so that the containers' pointers to them
        // can be written as file references.
        writing.MakeObjectPersistentAtFileID(a.GetInstanceID(), 2, "/game.assets");
        writing.MakeObjectPersistentAtFileID(b.GetInstanceID(), 3, "/game.assets");
        manager.m_Container.insert(std::make_pair("textures/a", PPtr<Object>(&a)));
        manager.m_Container.insert(std::make_pair("textures/a", PPtr<Object>(&b)));
        // Inserted directly, so the key keeps its capitals.
        manager.m_Container.insert(std::make_pair("Caps/B", PPtr<Object>(&b)));
        bundle.SetName("pack");
        bundle.m_Container = manager.m_Container;
        bundle.m_MainAsset = &b;
        SerializedFileWriter writer;
        // The objects are written between BeginFile and EndFile so that their references are
        // expressed relative to this file.
        writing.BeginFile("/game.assets", {});
        AddWhole(writer, bundle, 1);
        AddWhole(writer, manager, 4);
        // Affects the AddObject calls below; AddWhole passes the same mode to its own writer.
        writer.SetWriteOptions(kSerializedFileMode);
        writer.AddObject(a, 2);
        writer.AddObject(b, 3);
        writing.EndFile();
        std::vector<UInt8> bytes = writer.Build();
        ASSERT_TRUE(m_Disc.Put("/game.assets", std::string(bytes.begin(), bytes.end())));
        // Neither class writes itself through the streamed writer.
        std::vector<unsigned char> written{1};
        // The vector starts with one byte, so an empty result shows that it was cleared.
        WriteObjectToVector(manager, &written, 0);
        EXPECT_TRUE(written.empty());
    }
    Start();
    ResourceManager* manager =
        dynamic_pptr_cast<ResourceManager>(PPtr<Object>::FromInstanceID(m_PM->GetInstanceIDFromPathAndFileID("/game.assets", 4)));
    ASSERT_NE(manager, nullptr);
    SetManagerPtrInContext(ManagerContext::kResourceManager, manager);
    EXPECT_EQ(GetResourceManager(), manager);
    // The query is lowered to "textures/a" before the search, while stored keys are compared as
    // they are. "Caps/B" therefore turns into "caps/b" and misses its own entry.
    ResourceRange range = GetResourceManager()->GetPathRange("Textures/A");
    std::vector<std::string> names;
    for (auto it = range.first; it != range.second; ++it)
        names.push_back(static_cast<Object*>(it->second)->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
    range = manager->GetPathRange("Caps/B");
    EXPECT_EQ(range.first, range.second) << "a key stored with capitals is never found";
    range = manager->GetPathRange("nothing");
    EXPECT_EQ(range.first, range.second);
    ResourceRange all = manager->GetAll();
    EXPECT_EQ(std::distance(all.first, all.second), 3);
    // Capital letters sort before small ones, which puts this key ahead of "textures/a".
    EXPECT_EQ(all.first->first, "Caps/B") << "in key order";
    // Cleared before the fixture's destructor deletes the manager object that the context points
    // to.
    SetManagerPtrInContext(ManagerContext::kResourceManager, nullptr);

    AssetBundle* bundle =
        dynamic_pptr_cast<AssetBundle>(PPtr<Object>::FromInstanceID(m_PM->GetInstanceIDFromPathAndFileID("/game.assets", 1)));
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->GetName(), "pack");
    // The stored reference to local ID 3 has become the reading manager's instance ID for the same
    // object.
    EXPECT_EQ(bundle->m_MainAsset.GetInstanceID(), m_PM->GetInstanceIDFromPathAndFileID("/game.assets", 3));
    range = bundle->GetPathRange("TEXTURES/a");
    EXPECT_EQ(std::distance(range.first, range.second), 2);
    EXPECT_EQ(std::distance(bundle->GetAll().first, bundle->GetAll().second), 3);
    AssetBundle fresh;
    EXPECT_EQ(fresh.m_MainAsset.GetInstanceID(), 0);
    EXPECT_TRUE(fresh.m_Container.empty());
}

} // namespace
