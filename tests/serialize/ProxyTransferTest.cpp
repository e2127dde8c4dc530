/*
 * Checks the type tree that a ProxyTransfer walk builds from an object's Transfer function. Most
 * tests run a fixture type through GenerateTypeTree, print the tree with DumpTree and compare the
 * whole text, so names, sizes, flags and nesting are checked together. Others look up single nodes
 * to compare byte offsets and direct pointers, or drive ProxyTransfer by hand, where BeginTransfer
 * must open a node before fields, alignment or versions can land on it and EndTransfer closes it
 * again.
 */
#include "Fixtures.h"
#include "TreeDump.h"

#include "core/Allocator.h"
#include "serialize/ProxyTransfer.h"

#include <gtest/gtest.h>

#include <type_traits>

using namespace fixture;

namespace {

// Where a member lies inside its object.
int OffsetOf(const void* object, const void* member) {
    // The casts to char pointers make the subtraction count bytes. Both pointers must belong to
    // the same object.
    return static_cast<int>(static_cast<const char*>(member) - static_cast<const char*>(object));
}

// Taking the data by value lets a test pass a temporary, while the walk still gets an object with
// a name. A dump line reads name:type, size and hexadecimal meta flags, followed where they apply
// by [] for an array, v and the version, and # with the index when withIndex is set.
template <class T> std::string Generate(T data, int options = 0, bool withIndex = false) {
    TypeTree tree;
    GenerateTypeTree(data, &tree, options);
    return DumpTree(tree, withIndex);
}

// The root's size is the plain sum of its fields, 4 + 1 = 5, with or without alignment. Aligning
// adds no bytes to the tree: it sets 0x4000 on the field just written, here m_Bool, and 0x8000 on
// the node around it.
TEST(ProxyTransfer, FloatAndBoolMakeFiveBytesAndAlignMarksTheBool) {
    EXPECT_EQ(Generate(FloatAndBool<false>(), 0, true), "Base:FloatAndBool 5 0x0 #0\n"
                                                        "  m_Float:float 4 0x0 #1\n"
                                                        "  m_Bool:bool 1 0x0 #2\n");
    EXPECT_EQ(Generate(FloatAndBool<true>(), 0, true), "Base:FloatAndBool 5 0x8000 #0\n"
                                                       "  m_Float:float 4 0x0 #1\n"
                                                       "  m_Bool:bool 1 0x4000 #2\n");
}

// The first walk leaves three nodes with alignment flags in the tree. The second needs two nodes,
// so a leftover child, flag or index counter would show up in the dump, where the numbering has to
// start at 0 again.
TEST(ProxyTransfer, RegeneratingKeepsNothingOfTheEarlierWalk) {
    TypeTree tree;
    FloatAndBool<true> aligned;
    GenerateTypeTree(aligned, &tree, 0);
    Versioned versioned;
    GenerateTypeTree(versioned, &tree, 0);
    EXPECT_EQ(DumpTree(tree, true), "Base:Versioned 4 0x0 v2 #0\n"
                                    "  m_Width:float 4 0x0 #1\n");
}

TEST(ProxyTransfer, AlignMarksOnlyItsNodeAndTheAncestors) {
    // m_Inner's flags reach its children; the 0x8000 its Align sets goes up to the root but not
    // into fields opened after it (m_Between.m_Float); an Align before any field marks nothing.
    EXPECT_EQ(Generate(Nested()), "Base:Nested 15 0x8000\n"
                                  "  m_Inner:FloatAndBool 5 0x8010\n"
                                  "    m_Float:float 4 0x10\n"
                                  "    m_Bool:bool 1 0x4010\n"
                                  "  m_Between:AlignBetween 5 0x8000\n"
                                  "    m_Bool:bool 1 0x4000\n"
                                  "    m_Float:float 4 0x0\n"
                                  "  m_First:AlignFirst 1 0x0\n"
                                  "    m_Bool:bool 1 0x0\n"
                                  "  m_Flagged:int 4 0x41\n");
}

TEST(ProxyTransfer, ContainersHaveTheirFixedShapes) {
    // A size of -1 means that the byte count is not fixed, and it spreads to the enclosing nodes:
    // the pair with a string key is -1 and so is the root, while the pair of int and UInt8 keeps 4
    // + 1 = 5. A string's Array is aligned, so a string key puts 0x8000 on every node above it up
    // to the root; m_Multi holds no string and stays at 0x0. The 0x1 below a string comes from the
    // string itself, since it is there under first, whose own node lacks it.
    EXPECT_EQ(Generate(Containers()), "Base:Containers -1 0x8000\n"
                                      "  m_Name:string -1 0x8001\n"
                                      "    Array:Array -1 0x4001 []\n"
                                      "      size:SInt32 4 0x1\n"
                                      "      data:char 1 0x1\n"
                                      "  m_Values:vector -1 0x0\n"
                                      "    Array:Array -1 0x0 []\n"
                                      "      size:SInt32 4 0x0\n"
                                      "      data:float 4 0x0\n"
                                      "  m_Set:set -1 0x0\n"
                                      "    Array:Array -1 0x0 []\n"
                                      "      size:SInt32 4 0x0\n"
                                      "      data:SInt16 2 0x0\n"
                                      "  m_Map:map -1 0x8000\n"
                                      "    Array:Array -1 0x8000 []\n"
                                      "      size:SInt32 4 0x0\n"
                                      "      data:pair -1 0x8000\n"
                                      "        first:string -1 0x8000\n"
                                      "          Array:Array -1 0x4001 []\n"
                                      "            size:SInt32 4 0x1\n"
                                      "            data:char 1 0x1\n"
                                      "        second:int 4 0x0\n"
                                      "  m_Multi:map -1 0x0\n"
                                      "    Array:Array -1 0x0 []\n"
                                      "      size:SInt32 4 0x0\n"
                                      "      data:pair 5 0x0\n"
                                      "        first:int 4 0x0\n"
                                      "        second:UInt8 1 0x0\n"
                                      "  m_Pair:pair 5 0x0\n"
                                      "    first:float 4 0x0\n"
                                      "    second:bool 1 0x0\n"
                                      "  m_After:int 4 0x0\n");
}

// The shape must come from the types alone. A filled object has to give the same tree as an empty
// one, with a single data node however many elements there are, and the walk must not resize or
// overwrite the containers it passes through.
TEST(ProxyTransfer, ContainersAreNeitherReadNorChanged) {
    Containers c;
    c.m_Name = "abc";
    c.m_Values = {1, 2, 3};
    c.m_Map = {{"k", 1}};
    TypeTree tree;
    GenerateTypeTree(c, &tree, 0);
    EXPECT_EQ(c.m_Name, "abc");
    EXPECT_EQ(c.m_Values.size(), 3u);
    EXPECT_EQ(c.m_Map.size(), 1u);
    EXPECT_EQ(DumpTree(tree), Generate(Containers()));
}

// A typeless block is itself the array node, with size and data directly below it and no Array
// node in between as a vector has. It is aligned like a string, so the root gets 0x8000.
TEST(ProxyTransfer, TypelessBlockIsAnAlignedByteArray) {
    Blob blob;
    EXPECT_EQ(Generate(blob), "Base:Blob -1 0x8000\n"
                              "  m_Format:int 4 0x0\n"
                              "  image data:TypelessData -1 0x4001 []\n"
                              "    size:SInt32 4 0x1\n"
                              "    data:UInt8 1 0x1\n"
                              "  m_After:int 4 0x0\n");
    // Generate worked on a copy. This walk runs on blob itself, so the two checks below would
    // notice if it wrote to the byte size or the data handle.
    TypeTree tree;
    GenerateTypeTree(blob, &tree, 0);
    EXPECT_EQ(blob.m_ByteSize, 7);
    EXPECT_EQ(blob.m_DataHandle, 9);
}

TEST(ProxyTransfer, BasicTypesKeepTheirNamesAndSizes) {
    // SInt32 and int have the same width but must be distinct types, or the traits could not give
    // them different names in the tree. The same holds for UInt32 and unsigned int.
    static_assert(!std::is_same_v<SInt32, int> && !std::is_same_v<UInt32, unsigned int>);
    // The root's 44 bytes are four fields of 1, two of 2, five of 4 and two of 8: 4 + 4 + 20 + 16.
    // DateTime counts as its three parts, 2 + 2 + 4 = 8.
    EXPECT_EQ(Generate(AllBasic()), "Base:AllBasic 44 0x0\n"
                                    "  m_Bool:bool 1 0x0\n"
                                    "  m_Char:char 1 0x0\n"
                                    "  m_SInt8:SInt8 1 0x0\n"
                                    "  m_UInt8:UInt8 1 0x0\n"
                                    "  m_SInt16:SInt16 2 0x0\n"
                                    "  m_UInt16:UInt16 2 0x0\n"
                                    "  m_SInt32:SInt32 4 0x0\n"
                                    "  m_UInt32:UInt32 4 0x0\n"
                                    "  m_Int:int 4 0x0\n"
                                    "  m_UnsignedInt:unsigned int 4 0x0\n"
                                    "  m_Float:float 4 0x0\n"
                                    "  m_Double:double 8 0x0\n"
                                    "  m_Stamp:DateTime 8 0x0\n"
                                    "    highSeconds:UInt16 2 0x0\n"
                                    "    fraction:UInt16 2 0x0\n"
                                    "    lowSeconds:UInt32 4 0x0\n");
}

TEST(ProxyTransfer, ContainerNamesDoNotDependOnTheAllocator) {
    typedef std::basic_string<char, std::char_traits<char>, Allocator<char, AllocId::TextAsset>>
        TextAssetString;
    EXPECT_STREQ(SerializeTraits<TextAssetString>::GetTypeString(), "string");
    // The extra parentheses around the call keep the preprocessor from splitting the macro
    // argument at the commas of the template argument lists.
    EXPECT_STREQ(
        (SerializeTraits<std::vector<int, Allocator<int, AllocId::Geometry>>>::GetTypeString()),
        "vector");
}

TEST(ProxyTransfer, VersionsAndValueTypeFlagsBelongToTheTypesOwnNode) {
    // A flag that belongs to a value type goes down to its fields but not up: data:Vector3f has
    // 0x2000 while the Array and the vector around it have 0x0. A version stays on its own node,
    // so m_Size shows v2 and m_Width shows none. The vector makes the root's size -1 although the
    // other members have fixed sizes.
    EXPECT_EQ(Generate(Shape()), "Base:Shape -1 0x0\n"
                                 "  m_Position:Vector3f 12 0x2000\n"
                                 "    x:float 4 0x2000\n"
                                 "    y:float 4 0x2000\n"
                                 "    z:float 4 0x2000\n"
                                 "  m_Color:ColorRGBA 16 0x2000\n"
                                 "    r:float 4 0x2001\n"
                                 "    g:float 4 0x2001\n"
                                 "    b:float 4 0x2001\n"
                                 "    a:float 4 0x2001\n"
                                 "  m_Size:Versioned 4 0x0 v2\n"
                                 "    m_Width:float 4 0x0\n"
                                 "  m_Points:vector -1 0x0\n"
                                 "    Array:Array -1 0x0 []\n"
                                 "      size:SInt32 4 0x0\n"
                                 "      data:Vector3f 12 0x2000\n"
                                 "        x:float 4 0x2000\n"
                                 "        y:float 4 0x2000\n"
                                 "        z:float 4 0x2000\n");
}

TEST(ProxyTransfer, OptionalIndicesAreDroppedOnlyUnderTheirOption) {
    struct Case {
        int options;
        // With kNoOptionalIndices the whole subtree of m_B gets -1, and m_C continues with 2, so
        // the remaining indices have no gap.
        std::vector<int> indices; // Base, m_A, m_B, Array, size, data, m_C
    } cases[] = {
        {0, {0, 1, 2, 3, 4, 5, 6}},
        {kNoOptionalIndices, {0, 1, -1, -1, -1, -1, 2}},
        {kSkipHierarchyLinks | kSerializedFileMode, {0, 1, 2, 3, 4, 5, 6}},
    };
    for (const Case& c : cases) {
        TypeTree tree;
        Indexed data;
        GenerateTypeTree(data, &tree, c.options);
        EXPECT_EQ(PreOrderIndices(tree), c.indices) << "options " << c.options;
        // The nodes themselves must be the same under each option; just their indices may differ,
        // which is why this dump leaves the indices out.
        EXPECT_EQ(DumpTree(tree), Generate(Indexed())) << "options " << c.options;
    }
}

// The options are visible to the Transfer function being walked, which can leave a field out.
// Under kSkipHierarchyLinks m_Owner has no node at all and the root shrinks from 8 to 4 bytes.
TEST(ProxyTransfer, OptionsReachTheTransferFunction) {
    EXPECT_EQ(Generate(Linked(), 0), "Base:Linked 8 0x0\n"
                                     "  m_Owner:SInt32 4 0x10040\n"
                                     "  m_Value:int 4 0x0\n");
    EXPECT_EQ(Generate(Linked(), kSkipHierarchyLinks), "Base:Linked 4 0x0\n"
                                                       "  m_Value:int 4 0x0\n");
}

TEST(ProxyTransfer, FieldsInsideTheObjectRecordTheirOffsets) {
    Placed placed;
    // Offsets are measured rather than written as numbers, because padding and the size of the
    // containers depend on the platform.
    const int inner = OffsetOf(&placed, &placed.m_Inner);
    struct Case {
        const char* path; // "" for the root
        int offset;
        const void* pointer; // the node's direct pointer; null when it is a walk's temporary
    } cases[] = {
        {"", 0, &placed},
        {"m_A", OffsetOf(&placed, &placed.m_A), &placed.m_A},
        {"m_Inner", inner, &placed.m_Inner},
        {"m_Inner.m_Bool", OffsetOf(&placed, &placed.m_Inner.m_Bool), &placed.m_Inner.m_Bool},
        {"m_List", OffsetOf(&placed, &placed.m_List), &placed.m_List},
        {"m_List.Array", -1, nullptr},
        {"m_List.Array.size", -1, nullptr},
        {"m_List.Array.data", -1, nullptr},
        {"m_Text", OffsetOf(&placed, &placed.m_Text), &placed.m_Text},
    };
    TypeTree tree;
    GenerateTypeTree(placed, &tree, 0);
    for (const Case& c : cases) {
        // The empty path stands for the root, which is the tree itself and needs no lookup.
        const TypeTree* node = *c.path ? FindAttributeInTypeTree(tree, c.path) : &tree;
        ASSERT_NE(node, nullptr) << c.path;
        EXPECT_EQ(node->m_ByteOffset, c.offset) << c.path;
        // A null in the table means that no particular address is expected. The nodes below m_List
        // are checked separately after the loop.
        if (c.pointer) {
            EXPECT_EQ(node->m_DirectPtr, c.pointer) << c.path;
        }
    }
    // The temporaries of a walk have an address, just not one inside the object.
    EXPECT_NE(FindAttributeInTypeTree(tree, "m_List.Array.data")->m_DirectPtr, nullptr);
    // The Array node stands for no object of its own, so it has no address at all, unlike the
    // element below it.
    EXPECT_EQ(FindAttributeInTypeTree(tree, "m_List.Array")->m_DirectPtr, nullptr);
}

TEST(ProxyTransfer, OffsetsNeedTheObjectAndStayInsideItsSize) {
    Placed placed;
    const int inner = OffsetOf(&placed, &placed.m_Inner);
    struct Case {
        // A node gets an offset when its address lies in the range from object up to, but not
        // including, object + size. With size equal to inner, m_Inner starts just past the end and
        // gets -1; one byte more is enough, since the start of a field decides and not its end.
        // When the range begins at m_Inner, the root and m_A lie before it and get -1.
        void* object;
        int size;
        int rootOffset, aOffset, innerOffset;
    } cases[] = {
        {nullptr, 0, -1, -1, -1},
        {&placed, inner, 0, 0, -1},
        {&placed, inner + 1, 0, 0, inner},
        {&placed.m_Inner, 100, -1, -1, 0},
    };
    for (const Case& c : cases) {
        TypeTree tree;
        ProxyTransfer proxy(tree, 0, c.object, c.size);
        // The root's address is passed in separately from the range given to the constructor. That
        // is why the direct pointer stays &placed in every case, even where no offset is recorded.
        proxy.BeginTransfer("Base", "Placed", reinterpret_cast<char*>(&placed), 0);
        placed.Transfer(proxy);
        proxy.EndTransfer();
        EXPECT_EQ(tree.m_ByteOffset, c.rootOffset) << c.size;
        EXPECT_EQ(FindAttributeInTypeTree(tree, "m_A")->m_ByteOffset, c.aOffset) << c.size;
        EXPECT_EQ(FindAttributeInTypeTree(tree, "m_Inner")->m_ByteOffset, c.innerOffset) << c.size;
        EXPECT_EQ(tree.m_DirectPtr, &placed);
    }
}

TEST(ProxyTransfer, CallsWithoutAnActiveNodeChangeNothing) {
    TypeTree tree;
    ProxyTransfer proxy(tree, 0, nullptr, 0);
    // Before the first BeginTransfer there is no node to close, align or mark, so these calls must
    // leave the tree in its initial state, with size -1 and index -1.
    proxy.EndTransfer();
    proxy.Align();
    proxy.SetVersion(3);
    proxy.AddMetaFlag(kSmallValueTypeFlag);
    EXPECT_EQ(DumpTree(tree, true), ": -1 0x0 #-1\n");
    // A node that is opened and closed without fields has size 0, not the initial -1. The surplus
    // EndTransfer and the Align after it find no active node, so the finished root must not pick
    // up an alignment flag.
    proxy.BeginTransfer("Base", "Thing", nullptr, 0);
    proxy.EndTransfer();
    proxy.EndTransfer();
    proxy.Align();
    EXPECT_EQ(DumpTree(tree, true), "Base:Thing 0 0x0 #0\n");
}

} // namespace
