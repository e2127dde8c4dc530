// Text assets: their stored form (the text, then its path, each padded to 4), the class's
// registration, and the change mark of the two ways to set the text.
#include "serialize/TransferUtility.h"
#include "serialize/TypeTree.h"
#include "shaders/TextAsset.h"
#include "support/StoredObject.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The lower change mark: set by SetDirty, cleared with the persistent marks.
bool IsMarkedChanged(const Object& object) { return (object.GetFlagWord() >> 30 & 1) != 0; }

// Takes direct children only, in tree order, which is the order the fields are stored in.
std::vector<std::string> ChildNames(const TypeTree& tree) {
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(child.m_Name);
    return names;
}

TEST(TextAsset, EmptyTextAndPathRoundTrip) {
    TextAsset asset;
    std::vector<unsigned char> bytes;
    WriteObjectToVector(asset, &bytes, 0);
    // The name, the text and the path: three zero lengths.
    EXPECT_EQ(bytes, std::vector<unsigned char>(12, 0));
    TextAsset streamed;
    // Old text is put in first, so reading a zero length has to overwrite it and not merely leave
    // the field alone. The path gets the same treatment in the tolerant read below.
    streamed.SetScriptDontDirty("old");
    ASSERT_TRUE(ReadObjectFromVector(&streamed, bytes, 0));
    EXPECT_EQ(streamed.GetScript(), "");
    EXPECT_EQ(streamed.GetPathName(), "");

    TextAsset tolerant;
    tolerant.SetPathName("old");
    testsupport::StoredObject stored = testsupport::StoreObject(asset);
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, tolerant));
    EXPECT_EQ(tolerant.GetPathName(), "");
    EXPECT_EQ(tolerant.GetScript(), "");
}

TEST(TextAsset, TextComesBeforeItsPath) {
    TextAsset asset;
    asset.SetName("notes");
    asset.SetScriptDontDirty("abcde");
    asset.SetPathName("Assets/notes.txt");
    TypeTree tree;
    GenerateTypeTree(asset, &tree);
    EXPECT_EQ(tree.m_Type, "TextAsset");
    // The name comes first, ahead of the class's own two fields.
    EXPECT_EQ(ChildNames(tree), (std::vector<std::string>{"m_Name", "m_Script", "m_PathName"}));
    std::vector<unsigned char> bytes;
    WriteObjectToVector(asset, &bytes, 0);
    // "notes" and "abcde" each take a length and 5 bytes padded to 8.
    ASSERT_EQ(bytes.size(), 4u + 8u + 4u + 8u + 4u + 16u);
    // The name takes 4 + 8 bytes and the text's length 4 more, so the text starts at byte 16. Byte
    // 21 is the first of its three padding bytes.
    EXPECT_EQ(std::string(bytes.begin() + 16, bytes.begin() + 21), "abcde");
    EXPECT_EQ(bytes[21], 0);
    TextAsset copy;
    ASSERT_TRUE(ReadObjectFromVector(&copy, bytes, 0));
    EXPECT_EQ(copy.GetName(), "notes");
    EXPECT_EQ(copy.GetScript(), "abcde");
    EXPECT_EQ(copy.GetPathName(), "Assets/notes.txt");

    testsupport::StoredObject stored = testsupport::StoreObject(asset);
    TextAsset tolerant;
    ASSERT_TRUE(testsupport::ReadStoredTolerant(stored, tolerant));
    EXPECT_EQ(tolerant.GetScript(), "abcde");
    EXPECT_EQ(tolerant.GetPathName(), "Assets/notes.txt");
}

TEST(TextAsset, SettingTheTextAndTheChangeMark) {
    TextAsset asset;
    EXPECT_EQ(asset.GetScriptClassName(), "");
    // Clears the mark first; the checks below mean something only if it starts out unset, hence
    // the ASSERT.
    asset.SetPersistentMarks(false);
    ASSERT_FALSE(IsMarkedChanged(asset));
    asset.SetScriptDontDirty("kept quiet");
    EXPECT_FALSE(IsMarkedChanged(asset));
    EXPECT_EQ(asset.GetScript(), "kept quiet");
    // Unlike SetScriptDontDirty, this call raises the mark as well as storing the text.
    EXPECT_TRUE(asset.SetScript("marked"));
    EXPECT_TRUE(IsMarkedChanged(asset));
    EXPECT_EQ(asset.GetScript(), "marked");
}

TEST(TextAsset, RegisteredUnderNamedObject) {
    // Classes are registered once per process, and an earlier test may have done it already.
    if (!Object::ClassIDToRTTI(TextAsset::GetClassIDStatic()))
        Object::InitializeAllClasses();
    // The caller owns what Produce returns.
    std::unique_ptr<Object> produced(Object::Produce(49));
    ASSERT_NE(produced, nullptr);
    EXPECT_EQ(produced->GetClassID(), 49);
    EXPECT_EQ(Object::ClassIDToString(49), "TextAsset");
    // 130 is the ID of the parent class.
    EXPECT_EQ(Object::GetSuperCassID(49), 130);
    // Checks the real type of the object, not just the ID it reports.
    EXPECT_NE(dynamic_cast<TextAsset*>(produced.get()), nullptr);
}

} // namespace
