/*
 * Checks how type trees are copied, assigned, compared and searched, and how Type pairs a new tree
 * with an old one. NewTree generates a tree from a fixture type, and Child picks a node in it by
 * path so that a test can alter just that node. DumpTree turns trees into text for whole
 * comparisons, while FatherLinksHold covers the upward links, which that text leaves out.
 */
#include "Fixtures.h"
#include "TreeDump.h"

#include "serialize/ProxyTransfer.h"
#include "serialize/TypeTree.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace fixture;

namespace {

// The caller takes over the returned tree and has to put it in a unique_ptr or hand it to a Type.
template <class T> TypeTree* NewTree() {
    T data;
    TypeTree* tree = new TypeTree;
    GenerateTypeTree(data, tree, 0);
    return tree;
}

// Every child below node names its own father.
bool FatherLinksHold(const TypeTree& node) {
    // Starts with the children and leaves node.m_Father unchecked, so a node whose father lies
    // outside the tested tree can pass.
    for (const TypeTree& child : node.m_Children)
        if (child.m_Father != &node || !FatherLinksHold(child))
            return false;
    return true;
}

// The path must exist, because the result is dereferenced without a check. The const_cast is
// allowed since root itself is not const.
TypeTree& Child(TypeTree& root, const char* path) {
    return const_cast<TypeTree&>(*FindAttributeInTypeTree(root, path));
}

TEST(TypeTree, NewNodeIsEmptyAndVariable) {
    TypeTree node;
    EXPECT_TRUE(node.m_Children.empty());
    EXPECT_EQ(node.m_Father, nullptr);
    EXPECT_EQ(node.m_Type, "");
    EXPECT_EQ(node.m_Name, "");
    EXPECT_EQ(node.m_ByteSize, -1);
    EXPECT_EQ(node.m_Index, -1);
    EXPECT_EQ(node.m_IsArray, 0);
    EXPECT_EQ(node.m_Version, 1);
    EXPECT_EQ(node.m_MetaFlag, 0);
    EXPECT_EQ(node.m_ByteOffset, -1);
    EXPECT_EQ(node.m_DirectPtr, nullptr);
}

TEST(TypeTree, CopyTakesEveryFieldAndRelinksTheCopiedChildren) {
    std::unique_ptr<TypeTree> tree(NewTree<Containers>());
    TypeTree& map = Child(*tree, "m_Map");
    map.m_ByteOffset = 12;
    TypeTree copy(map);
    // The copy keeps the father of m_Map, here the root, but is not added to that father's
    // children.
    EXPECT_EQ(copy.m_Father, tree.get());
    EXPECT_EQ(copy.m_ByteOffset, 12);
    EXPECT_EQ(copy.m_DirectPtr, map.m_DirectPtr);
    EXPECT_EQ(copy.m_Index, map.m_Index);
    EXPECT_EQ(DumpTree(copy, true), DumpTree(map, true));
    EXPECT_TRUE(FatherLinksHold(copy));
    // copy.m_Father now names a deleted node. FatherLinksHold does not read it, so the check below
    // can still run.
    tree.reset();
    EXPECT_TRUE(FatherLinksHold(copy)); // nothing in the copy points into the original
}

TEST(TypeTree, AssignmentKeepsTheTargetsPlaceAndAdoptsTheChildren) {
    std::unique_ptr<TypeTree> source(NewTree<Containers>());
    std::unique_ptr<TypeTree> target(NewTree<Shape>());
    TypeTree& into = Child(*target, "m_Color");
    // Saved before the assignment, which takes over the other node's content but must leave these
    // three values as they are.
    TypeTree* const father = into.m_Father;
    const SInt32 offset = into.m_ByteOffset;
    void* const pointer = into.m_DirectPtr;

    into = Child(*source, "m_Map");
    EXPECT_EQ(DumpTree(into, true), DumpTree(Child(*source, "m_Map"), true));
    EXPECT_EQ(into.m_Father, father);
    EXPECT_EQ(into.m_ByteOffset, offset);
    EXPECT_EQ(into.m_DirectPtr, pointer);
    EXPECT_TRUE(FatherLinksHold(*target));

    // From one of its own descendants, and onto itself.
    const std::string pair = DumpTree(Child(*source, "m_Map.Array.data"));
    *source = Child(*source, "m_Map.Array.data");
    // The assigned node was part of the children being replaced, so its content has to be secured
    // before the old children go.
    EXPECT_EQ(DumpTree(*source), pair);
    EXPECT_TRUE(FatherLinksHold(*source));
    *source = *source;
    EXPECT_EQ(DumpTree(*source), pair);
}

TEST(TypeTree, StreamedCompatibilityComparesLayoutNotBookkeeping) {
    // Each row alters one tree in one respect. Bit 0x4000 counts because it puts padding into the
    // stream; the other flag bits, the index, the array flag and the offsets leave the bytes where
    // they are.
    struct Case {
        const char* what;
        std::function<void(TypeTree&)> change;
        bool compatible;
    } cases[] = {
        {"nothing", [](TypeTree&) {}, true},
        {"meta bit 0x1", [](TypeTree& t) { Child(t, "m_Values").m_MetaFlag |= kRecordedFlag1; },
         true},
        {"meta bits 0x8000 and 0x40",
         [](TypeTree& t) {
             Child(t, "m_Pair.first").m_MetaFlag |= kAlignsInsideFlag | kCollectReferencesFlag;
         },
         true},
        {"index", [](TypeTree& t) { Child(t, "m_Map.Array.data.second").m_Index = -1; }, true},
        {"array flag", [](TypeTree& t) { Child(t, "m_Set.Array").m_IsArray = 0; }, true},
        {"offset and pointer",
         [](TypeTree& t) {
             t.m_ByteOffset = 3;
             t.m_DirectPtr = &t;
         },
         true},
        {"version", [](TypeTree& t) { Child(t, "m_Pair").m_Version = 2; }, false},
        {"name", [](TypeTree& t) { Child(t, "m_Map.Array.data.second").m_Name = "Second"; }, false},
        {"type name", [](TypeTree& t) { Child(t, "m_After").m_Type = "SInt32"; }, false},
        {"byte size", [](TypeTree& t) { Child(t, "m_Pair.second").m_ByteSize = 4; }, false},
        {"bit 0x4000", [](TypeTree& t) { Child(t, "m_After").m_MetaFlag |= kAlignAfterFieldFlag; },
         false},
        {"lost 0x4000",
         [](TypeTree& t) { Child(t, "m_Name.Array").m_MetaFlag &= ~kAlignAfterFieldFlag; }, false},
        {"extra child", [](TypeTree& t) { Child(t, "m_Pair.second").m_Children.emplace_back(); },
         false},
        {"missing child", [](TypeTree& t) { t.m_Children.pop_back(); }, false},
    };
    std::unique_ptr<TypeTree> reference(NewTree<Containers>());
    for (const Case& c : cases) {
        std::unique_ptr<TypeTree> changed(NewTree<Containers>());
        c.change(*changed);
        // Asked in both directions, so that an extra or missing child is noticed whichever tree
        // has more.
        EXPECT_EQ(IsStreamedBinaryCompatbile(*reference, *changed), c.compatible) << c.what;
        EXPECT_EQ(IsStreamedBinaryCompatbile(*changed, *reference), c.compatible) << c.what;
    }
}

TEST(TypeTree, FindAttributeFollowsWholeNamesAlongThePath) {
    std::unique_ptr<TypeTree> tree(NewTree<Shape>());
    // "m_Col" is only the beginning of a name, "m_Color." ends in an empty one, and "r" exists but
    // not directly below the root: the search does not look deeper by itself.
    struct Case {
        const char* path;
        const char* found; // "name:type" of the node found
    } cases[] = {
        {"m_Color.r", "r:float"},
        {"m_Color", "m_Color:ColorRGBA"},
        {"m_Col", "null"},
        {"m_Color.", "null"},
        {"m_Color.red", "null"},
        {"r", "null"},
        {"m_Points.Array.data.z", "z:float"},
        {"", "null"},
    };
    for (const Case& c : cases) {
        const TypeTree* node = FindAttributeInTypeTree(*tree, c.path);
        EXPECT_EQ(node ? node->m_Name + ":" + node->m_Type : "null", c.found) << c.path;
    }
    // r under m_Color, not some other r.
    EXPECT_EQ(FindAttributeInTypeTree(*tree, "m_Color.r")->m_Father,
              FindAttributeInTypeTree(*tree, "m_Color"));
}

TEST(TypeTree, FindAttributeTriesOnlyTheFirstChildOfAName) {
    // Both children are called "twin", but only the second has a "leaf". The search enters the
    // first one and does not return to try the other, so "twin.leaf" is not found.
    TypeTree root;
    root.m_Children.emplace_back();
    root.m_Children.back().m_Name = "twin";
    root.m_Children.emplace_back();
    root.m_Children.back().m_Name = "twin";
    root.m_Children.back().m_Children.emplace_back();
    root.m_Children.back().m_Children.back().m_Name = "leaf";
    EXPECT_EQ(FindAttributeInTypeTree(root, "twin"), &root.m_Children.front());
    EXPECT_EQ(FindAttributeInTypeTree(root, "twin.leaf"), nullptr);
}

TEST(Type, EqualOnlyWithBothTreesPresentAndCompatible) {
    Type type;
    EXPECT_FALSE(type.IsEqual());
    // One tree alone is not enough, so the result turns true only with the old tree below. Both
    // setters return what IsEqual would say after the change.
    EXPECT_FALSE(type.SetNewType(NewTree<Containers>()));
    EXPECT_TRUE(type.SetOldType(NewTree<Containers>()));
    EXPECT_TRUE(type.IsEqual());

    TypeTree* stored = NewTree<Containers>();
    Child(*stored, "m_Pair").m_Version = 2;
    EXPECT_FALSE(type.SetOldType(stored));
    // A false result does not mean a refusal: the incompatible tree is stored all the same.
    EXPECT_EQ(type.GetOldType(), stored);
    EXPECT_FALSE(type.SetNewType(NewTree<Containers>()));

    // Handing a slot the tree it already holds keeps the tree.
    EXPECT_FALSE(type.SetOldType(stored));
    // Reads through the stored pointer, which would fail if the slot had deleted its tree before
    // taking the same one again.
    EXPECT_EQ(type.GetOldType()->m_Name, "Base");
    EXPECT_TRUE(type.SetOldType(NewTree<Containers>()));
    // Null is accepted and empties the slot, which makes the two sides unequal again.
    EXPECT_FALSE(type.SetNewType(nullptr));
    EXPECT_EQ(type.GetNewType(), nullptr);
}

} // namespace
