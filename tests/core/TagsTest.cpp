/*
 * Checks the tables that map tag and layer names to numbers and back, and the TagManager object
 * that saves and loads them. The tables are shared, so the tests that look entries up first call
 * RegisterDefaultTagsAndLayerMasks, which also wipes earlier custom entries. Writing a TagManager
 * saves what the free functions registered, and reading one puts it back into the same tables.
 */
#include "core/Tags.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

TEST(Tags, BuiltInTagsAndLayers) {
    RegisterDefaultTagsAndLayerMasks();
    EXPECT_EQ(StringToTag("Player"), 6u);
    EXPECT_EQ(StringToTag("Untagged"), 0u);
    EXPECT_EQ(TagToString(7), "GameController");
    EXPECT_EQ(TagToString(4), "");
    EXPECT_EQ(StringToLayer("Water"), 4u);
    EXPECT_EQ(StringToLayer("Ignore Raycast"), 2u);
    EXPECT_EQ(LayerToString(3), "");
    EXPECT_EQ(LayerToString(1), "TransparentFX");
    // Zero cannot mean "not found", because it is the number of "Untagged".
    EXPECT_EQ(StringToTag("nobody"), 0xFFFFFFFFu);
    EXPECT_EQ(StringToLayer("nobody"), 0xFFFFFFFFu);
    // Layers run from 0 to 31, so 32 is the first number out of range.
    EXPECT_EQ(LayerToString(32), "");
    EXPECT_EQ(LayerToString(0xFFFFFFFFu), "");
    EXPECT_EQ(GetDefaultLayer(), 0);
}

TEST(Tags, DuplicatesNeverReplaceAndAreReported) {
    RegisterDefaultTagsAndLayerMasks();
    testsupport::LogCapture log;
    // The two directions are filled independently: "Water" keeps mapping to 4, but slot 12 was
    // free and takes the name as well.
    RegisterLayer(12, "Water");
    EXPECT_EQ(log.All(), "Default GameObject BitMask: Water already registered "
                         "(Filename: Tags Line: 129)\n");
    EXPECT_EQ(log.Entries()[0].sink, kLogSinkLog);
    EXPECT_EQ(StringToLayer("Water"), 4u);
    EXPECT_EQ(LayerToString(12), "Water");
    log.Clear();
    // Now the number is the duplicate, so 12 keeps "Water".
    RegisterLayer(12, "Other");
    EXPECT_EQ(log.All(), "Default GameObject BitMask for name: Other already registered "
                         "(Filename: Tags Line: 134)\n");
    EXPECT_EQ(LayerToString(12), "Water");
    log.Clear();
    RegisterTag(20000, "Player");
    RegisterTag(6, "Hero");
    EXPECT_EQ(log.All(), "Default GameObject Tag: Player already registered (Filename: Tags Line: 120)\n"
                         "Default GameObject Tag for name: Hero already registered (Filename: Tags Line: 123)\n");
    EXPECT_EQ(StringToTag("Player"), 6u);
    EXPECT_EQ(TagToString(20000), "Player");
    EXPECT_EQ(TagToString(6), "Player");
    // Empty names are registered silently.
    log.Clear();
    RegisterTag(20001, "");
    // The first empty name keeps the lookup, so "" still gives 20001 afterwards.
    RegisterTag(20002, "");
    EXPECT_EQ(log.All(), "");
    EXPECT_EQ(StringToTag(""), 20001u);
    RegisterDefaultTagsAndLayerMasks();
    EXPECT_EQ(LayerToString(12), "");
    EXPECT_EQ(StringToTag(""), 0xFFFFFFFFu);
}

} // namespace

#include "core/ObjectSerialize.h"
#include "serialize/TypeTree.h"

namespace {

TEST(TagManager, TypeTreeHoldsTheTagListAndThirtyTwoLayerNames) {
    TagManager manager;
    TypeTree tree;
    GenerateTypeTree(manager, &tree);
    EXPECT_EQ(tree.m_Type, "TagManager");
    // One child for the tag list plus one for each of the 32 layers.
    ASSERT_EQ(tree.m_Children.size(), 33u);
    const TypeTree& tags = tree.m_Children.front();
    EXPECT_EQ(tags.m_Name, "tags");
    EXPECT_EQ(tags.m_Type, "vector");
    EXPECT_EQ(tags.m_MetaFlag & 0x7FFF, 0x800);
    const TypeTree* element = FindAttributeInTypeTree(tree, "tags.Array.data");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->m_Type, "string");
    const TypeTree* builtin = FindAttributeInTypeTree(tree, "Builtin Layer 7");
    const TypeTree* user = FindAttributeInTypeTree(tree, "User Layer 8");
    ASSERT_NE(builtin, nullptr);
    ASSERT_NE(user, nullptr);
    // Built-in layers end at 7 and user layers start at 8. Below the masked-off high bits, their
    // flags differ only in 0x10.
    EXPECT_EQ(builtin->m_MetaFlag & 0x7FFF, 0x810);
    EXPECT_EQ(user->m_MetaFlag & 0x7FFF, 0x800);
    EXPECT_EQ(tree.m_Children.back().m_Name, "User Layer 31");
    EXPECT_EQ(manager.GetName(), "TagManager");
}

} // namespace

#include "serialize/TransferUtility.h"

namespace {

TEST(TagManager, ReadingLoadsTheGamesTagsAndUserLayersOverTheDefaults) {
    RegisterDefaultTagsAndLayerMasks();
    RegisterTag(20000, "Enemy");
    RegisterTag(20001, "Coin");
    RegisterTag(20002, "");
    RegisterLayer(9, "Ground");
    RegisterLayer(3, "Sneaky"); // built-in range: ignored when read back
    RegisterLayer(12, "Hidden");
    TagManager manager;
    std::vector<unsigned char> data;
    WriteObjectToVector(manager, &data, 0);

    // Wipes the tables and adds a tag the saved data lacks, so "Enemy", "Coin" and the layers can
    // only come back through the read.
    RegisterDefaultTagsAndLayerMasks();
    RegisterTag(20005, "Stale");
    ASSERT_TRUE(ReadObjectFromVector(&manager, data, 0));
    EXPECT_EQ(StringToTag("Enemy"), 20000u);
    EXPECT_EQ(StringToTag("Coin"), 20001u);
    EXPECT_EQ(StringToTag(""), 20002u);
    EXPECT_EQ(TagToString(20005), ""); // every read starts from the defaults
    EXPECT_EQ(StringToLayer("Ground"), 9u);
    EXPECT_EQ(LayerToString(3), "");
    EXPECT_EQ(LayerToString(12), "Hidden");

    // Writing again gives the same three names: no second empty name is added.
    std::vector<unsigned char> again;
    WriteObjectToVector(manager, &again, 0);
    ASSERT_GE(again.size(), 4u);
    // The count fills the first four bytes, so its lowest byte is at index 3. It covers "Enemy",
    // "Coin" and the empty name.
    EXPECT_EQ(again[3], 3); // the tag count, big-endian
    // Leaves the shared tables at their defaults for tests that run later.
    RegisterDefaultTagsAndLayerMasks();
}

} // namespace
