// Program assets: read from a level file as text assets under their own class.
#include "shaders/CGProgram.h"
#include "serialize/PersistentManager.h"
#include "serialize/TypeTree.h"
#include "support/SerializedFileWriter.h"
#include "support/TempDir.h"

#include <sdk/dvd.h>
#include <sdk/sdkctl.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Writes one program asset into a level file, loads it back through the disc layer and checks that
// its class number, base type and strings survive. The order of steps matters: classes are
// registered first, the file is written under a temporary root, the SDK layer is pointed at that
// root, and then the manager reads. The SDK configuration is shared state, so the last lines put
// the saved copy back.
TEST(CGProgram, AFileObjectOfClass109LoadsAsATextAsset) {
    // Classes are registered just when this one has no entry yet, so the test runs alone or after
    // others.
    if (!Object::ClassIDToRTTI(CGProgram::GetClassIDStatic()))
        Object::InitializeAllClasses();
    EXPECT_EQ(Object::ClassIDToString(109), "CGProgram");
    EXPECT_EQ(Object::GetSuperCassID(109), 49);

    CGProgram stored;
    stored.SetName("Lighting");
    stored.SetScriptDontDirty("float4 main() : COLOR { return 1; }");
    stored.SetPathName("Assets/Lighting.cg");
    TypeTree tree;
    GenerateTypeTree(stored, &tree);
    EXPECT_EQ(tree.m_Type, "CGProgram");
    testsupport::SerializedFileWriter file;
    file.AddObject(stored, 1);

    testsupport::TempDir root;
    mkdir(root.File("kelvo").c_str(), 0755);
    mkdir(root.File("kelvo/Data").c_str(), 0755);
    const std::vector<UInt8> bytes = file.Build();
    ASSERT_TRUE(testsupport::WriteFile(root.File("kelvo/Data/level0"),
                                       std::string(bytes.begin(), bytes.end())));
    sdk_config saved = *sdkctl_config();
    sdk_config config = saved;
    config.disc_root = root.Path().c_str();
    sdkctl_dvd_reset();
    sdkctl_init(&config);
    DVDInit();
    {
        PathNamePersistentManager manager(0, 2);
        // The path counts from the disc root, and 1 is the file ID given to AddObject.
        const int id = manager.GetInstanceIDFromPathAndFileID("/kelvo/Data/level0", 1);
        Object* object = manager.ReadObject(id);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetClassID(), 109);
        TextAsset* text = dynamic_cast<TextAsset*>(object);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->GetName(), "Lighting");
        EXPECT_EQ(text->GetScript(), "float4 main() : COLOR { return 1; }");
        EXPECT_EQ(text->GetPathName(), "Assets/Lighting.cg");
        EXPECT_EQ(text->GetScriptClassName(), "");
        delete object;
    }
    sdkctl_dvd_reset();
    sdkctl_init(&saved);
}

} // namespace
