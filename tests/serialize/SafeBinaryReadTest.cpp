/*
 * Checks that SafeBinaryRead can read an object whose stored layout differs from the declared one.
 * Store writes a value and keeps its TypeTree beside the bytes; a test may then rename or damage
 * parts of either, and OpenedReader or ReadTolerant reads the pair back. The outcome shows in the
 * values, HasError, the captured log or BeginTransfer's result. Later tests cover the number
 * converters and a whole GameObject. Converters and engine classes must be set up first, which
 * SerializeEnvironment does in SetUp.
 */
#include "Fixtures.h"

#include "core/GameObject.h"
#include "core/Transform.h"
#include "core/dynamic_bitset.h"
#include "serialize/MemoryCacher.h"
#include "serialize/ProxyTransfer.h"
#include "serialize/StdConverters.h"
#include "serialize/TransferUtility.h"
#include "serialize/TransferVisitors.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace fixture;
using Bytes = std::vector<unsigned char>;

namespace {

// An object as a file stores it: the tree of the layout it was written with, and its bytes.
struct Stored {
    TypeTree tree;
    Bytes bytes;
};

// The tree and the bytes come from the same value, so they agree until a test changes one of them.
// kOtherOrder affects the bytes alone and leaves no mark in the tree, so the reader must be told
// through its options.
template <bool kOtherOrder = false, class T> Stored Store(T data) {
    Stored stored;
    GenerateTypeTree(data, &stored.tree, 0);
    MemoryCacher cacher(stored.bytes);
    StreamedBinaryWrite<kOtherOrder> writer;
    writer.Init(cacher, 0, 0, false);
    SerializeTraits<T>::Transfer(data, writer);
    writer.End();
    return stored;
}

// A tolerant reader over a copy of a stored object, its cursor on the object's bytes; size
// cuts the object short.
struct OpenedReader {
    explicit OpenedReader(const Stored& stored, int options = 0, dynamic_bitset* mask = nullptr,
                          int size = -1)
        : bytes(stored.bytes), cacher(bytes) {
        const int n = size < 0 ? static_cast<int>(bytes.size()) : size;
        reader.Init(stored.tree, 0, n, mask, options);
        reader.Init(cacher, 0, n, true);
    }
    ~OpenedReader() { reader.End(); }
    // Declaration order matters: cacher is built over bytes, and the destructor ends the reader
    // while both still exist.
    Bytes bytes;
    MemoryCacher cacher;
    SafeBinaryRead reader;
};

// Reads data against the stored tree; false when the reader met corrupted data.
template <class T>
bool ReadTolerant(const Stored& stored, T& data, int options = 0, dynamic_bitset* mask = nullptr,
                  int size = -1) {
    OpenedReader opened(stored, options, mask, size);
    opened.reader.TransferWithTypeString(data, "Base", SerializeTraits<T>::GetTypeString(), 0);
    // The result is taken before opened goes out of scope and ends the reader. An absent field or
    // one without a conversion is not an error, so true does not mean that data was filled.
    return !opened.reader.HasError();
}

// Looks at direct children alone and gives the first match. Callers dereference the result
// unchecked, so the name must exist in the stored layout.
TypeTree* Child(TypeTree& node, const char* name) {
    for (TypeTree& child : node.m_Children)
        if (child.m_Name == name)
            return &child;
    return nullptr;
}

// DamagedCountsAndSizesStayInsideTheObject patches this object's stream at fixed offsets. Adding
// an entry to m_Extra, for instance, moves the m_Names count away from offset 20, and those cases
// would then damage something else.
LayoutV1 MakeV1() {
    LayoutV1 v1;
    v1.m_Old = 41;
    v1.m_A = 2.5f;
    v1.m_Extra = {"x"};
    v1.m_Names = {"alpha", "", "gamma delta"};
    v1.m_B = "stored";
    v1.m_Count = -300;
    v1.m_Scale = 3;
    v1.m_Precise = 0.1;
    v1.m_List = {-1, 2, 30000};
    v1.m_Flag = true;
    return v1;
}

// Expects an object that was default-constructed before the read: 7, 7, 7 and 99 are not supplied
// by a stored field, so they must already be there.
void ExpectReadAsV2(const LayoutV2& v2) {
    EXPECT_EQ(v2.m_B, "stored");
    EXPECT_EQ(v2.m_A, 2.5f);
    EXPECT_EQ(v2.m_New, 41) << "read under its old name";
    EXPECT_EQ(v2.m_Count, -300) << "SInt32 converted to int";
    EXPECT_EQ(v2.m_Scale, Vector3f(7, 7, 7)) << "no conversion from float: kept";
    EXPECT_EQ(v2.m_Precise, 0.1f);
    EXPECT_EQ(v2.m_List, (std::vector<int>{-1, 2, 30000})) << "each element converted";
    EXPECT_EQ(v2.m_Names, (std::vector<std::string>{"alpha", "", "gamma delta"}));
    EXPECT_EQ(v2.m_Missing, 99) << "not stored: kept";
    EXPECT_TRUE(v2.m_Flag);
}

struct RegisterLayoutRenames {
    RegisterLayoutRenames() {
        SafeBinaryRead::RegisterAllowNameConversion("Layout", "m_Old", "m_New");
        // The same stored name under another enclosing type says nothing about "Layout".
        SafeBinaryRead::RegisterAllowNameConversion("Elsewhere", "m_A", "m_Missing");
    }
};
const RegisterLayoutRenames s_Renames;

TEST(SafeBinaryRead, AnOlderLayoutIsReadByNameWithRenamesAndConversions) {
    LayoutV2 v2;
    testsupport::LogCapture log;
    EXPECT_TRUE(ReadTolerant(Store(MakeV1()), v2));
    ExpectReadAsV2(v2);
    EXPECT_EQ(log.All(), "");
}

TEST(SafeBinaryRead, DataInTheOtherByteOrderIsReadWithTheOption) {
    LayoutV2 v2;
    EXPECT_TRUE(ReadTolerant(Store<true>(MakeV1()), v2, kSwapByteOrder));
    ExpectReadAsV2(v2);

    // Stored bytes 0x12 0x34 of a UInt16.
    Field<UInt16> field;
    Stored stored = Store(field);
    // The bytes are replaced but the tree stays that of a UInt16. Without the option the first
    // byte is the high one, giving 0x1234; with it the first is the low one, giving 0x3412.
    stored.bytes = {0x12, 0x34};
    ASSERT_TRUE(ReadTolerant(stored, field, kSwapByteOrder));
    EXPECT_EQ(field.m_Value, 0x3412);
    ASSERT_TRUE(ReadTolerant(stored, field));
    EXPECT_EQ(field.m_Value, 0x1234);
}

TEST(SafeBinaryRead, TheCurrentLayoutReadsLikeTheStreamedReader) {
    Everything source;
    source.m_Containers.m_Map = {{"k", 3}};
    source.m_Strings = {"a", "bc"};
    source.m_Points = {Vector3f(1, 2, 3), Vector3f(4, 5, 6)};
    source.m_Image = {1, 2, 3, 4, 5, 6, 7};
    source.m_Target = PPtr<Object>::FromInstanceID(-8);
    source.m_After = 12;
    Everything copy;
    ASSERT_TRUE(ReadTolerant(Store(source), copy));
    EXPECT_EQ(copy.m_Containers.m_Map, source.m_Containers.m_Map);
    EXPECT_EQ(copy.m_Strings, source.m_Strings);
    EXPECT_EQ(copy.m_Points, source.m_Points);
    EXPECT_EQ(copy.m_Image, source.m_Image);
    EXPECT_EQ(copy.m_Target, source.m_Target);
    EXPECT_EQ(copy.m_After, 12);
}

TEST(SafeBinaryRead, FieldsAskedForOutOfStoredOrderAreFound) {
    // Stored m_A, m_Inner, m_List, m_Text; asked for m_Text, then m_A.
    Placed placed;
    placed.m_A = 5;
    placed.m_List = {1, 2};
    placed.m_Text = "tail";
    Stored stored = Store(placed);
    OpenedReader opened(stored);
    SafeBinaryRead& reader = opened.reader;
    ASSERT_EQ(reader.BeginTransfer("Base", "Placed", nullptr), 1);
    std::string text;
    int a = 0;
    // m_Text lies behind m_List, whose length depends on its stored count, so the reader must
    // measure the list to get here. m_A then lies before the current position.
    reader.Transfer(text, "m_Text");
    reader.Transfer(a, "m_A");
    EXPECT_EQ(text, "tail");
    EXPECT_EQ(a, 5);
    reader.EndTransfer();
}

TEST(SafeBinaryRead, BeginTransferSaysHowAFieldIsStored) {
    Nested nested;
    Stored placed = Store(Placed());
    Stored reference = Store(Field<PPtr<Object>>());
    Child(reference.tree, "m_Value")->m_Type = "PPtr<Texture2D>";
    // Results as the cases show them: 2 is a matching type of fixed layout, 1 a matching type to
    // be read through its parts, -1 a stored name with another type and no conversion, 0 a name
    // that is not stored. A stored PPtr<Texture2D> is accepted for PPtr<$MyScript> but not for
    // PPtr<Texture>.
    const struct {
        const Stored* stored;
        const char* name;
        const char* typeName;
        int result;
    } cases[] = {
        {&placed, "m_A", "int", 2},
        {&placed, "m_Inner", "FloatAndBool", 2},
        {&placed, "m_List", "vector", 1},
        {&placed, "m_Text", "string", 1},
        {&placed, "m_A", "float", -1},
        {&placed, "m_Absent", "int", 0},
        {&reference, "m_Value", "PPtr<$MyScript>", 2},
        {&reference, "m_Value", "PPtr<Texture>", -1},
    };
    for (const auto& c : cases) {
        OpenedReader opened(*c.stored);
        SafeBinaryRead& reader = opened.reader;
        reader.BeginTransfer("Base", "any", nullptr);
        // Starts non-null, so the null check below proves that BeginTransfer cleared it, also when
        // the field is absent.
        SafeBinaryRead::ConversionFunction* converter = &StdTemplateConversionFunction<int, int>;
        EXPECT_EQ(reader.BeginTransfer(c.name, c.typeName, &converter), c.result)
            << c.name << " as " << c.typeName;
        EXPECT_EQ(converter, nullptr) << "no conversion from " << c.name;
        // A type mismatch still opens the node, which must be closed; 0 opened nothing, and an
        // extra EndTransfer would upset the pairing with the root.
        if (c.result != 0)
            reader.EndTransfer();
        reader.EndTransfer();
    }

    // Alignment marks: a node that aligns, or holds a field that does, is read field by field.
    Stored aligned = Store(nested);
    OpenedReader opened(aligned);
    SafeBinaryRead& reader = opened.reader;
    reader.BeginTransfer("Base", "Nested", nullptr);
    EXPECT_EQ(reader.BeginTransfer("m_Inner", "FloatAndBool", nullptr), 1);
    EXPECT_EQ(reader.BeginTransfer("m_Bool", "bool", nullptr), 1);
    reader.EndTransfer();
    reader.EndTransfer();
    reader.EndTransfer();
}

TEST(SafeBinaryRead, RenamedTypesAreReadAsTheDeclaredType) {
    Field<std::vector<float>> list;
    list.m_Value = {1, 2, 3};
    Stored stored = Store(list);
    // list is accepted as another name for vector, queue is not. The refused read returns true and
    // leaves the 9: a type without a conversion is skipped, not treated as corruption.
    Child(stored.tree, "m_Value")->m_Type = "list";
    Field<std::vector<float>> read;
    ASSERT_TRUE(ReadTolerant(stored, read));
    EXPECT_EQ(read.m_Value, list.m_Value);
    Child(stored.tree, "m_Value")->m_Type = "queue";
    read.m_Value = {9};
    ASSERT_TRUE(ReadTolerant(stored, read));
    EXPECT_EQ(read.m_Value, std::vector<float>{9}) << "no rename from queue";

    Field<Vector3f> point;
    point.m_Value = Vector3f(1, 2, 3);
    Field<Vector2f> flat;
    ASSERT_TRUE(ReadTolerant(Store(point), flat));
    EXPECT_EQ(flat.m_Value.x, 1);
    EXPECT_EQ(flat.m_Value.y, 2);
}

TEST(SafeBinaryRead, LargeArraysOfFixedElementsAreReadByPosition) {
    Field<std::vector<float>> floats;
    for (int i = 0; i < 1000; ++i)
        floats.m_Value.push_back(static_cast<float>(i) * 0.25f);
    Field<std::vector<float>> readFloats;
    ASSERT_TRUE(ReadTolerant(Store(floats), readFloats));
    EXPECT_EQ(readFloats.m_Value, floats.m_Value);

    // Elements whose stored type has more fields than the declared one.
    Field<std::vector<Vector3f>> points;
    points.m_Value = {Vector3f(1, 2, 3), Vector3f(4, 5, 6)};
    Stored stored = Store(points);
    TypeTree& element = *Child(*Child(*Child(stored.tree, "m_Value"), "Array"), "data");
    // Changing the type name alone keeps the x, y and z children and the element size of 12 bytes.
    // The floats run from 1 to 6, so the second element starts at the fourth and gives 4, 5;
    // stepping by the declared 8 bytes would give 3, 4.
    element.m_Type = "Vector2f";
    Field<std::vector<Vector2f>> flat;
    ASSERT_TRUE(ReadTolerant(stored, flat));
    ASSERT_EQ(flat.m_Value.size(), 2u);
    EXPECT_EQ(flat.m_Value[1].x, 4);
    EXPECT_EQ(flat.m_Value[1].y, 5);
}

TEST(SafeBinaryRead, AbsentTypelessBlocksGiveNoBytes) {
    Field<int> other;
    Stored stored = Store(other);
    OpenedReader opened(stored);
    SafeBinaryRead& reader = opened.reader;
    reader.BeginTransfer("Base", "Field", nullptr);
    // Both start with values other than the expected ones, so the call must set them. The
    // resulting size 0 and handle are passed on, and the second call must accept them without an
    // error.
    int size = 5, handle = 0;
    reader.TransferTypeless(&size, &handle, "image data");
    EXPECT_EQ(size, 0);
    EXPECT_EQ(handle, -6666);
    reader.TransferTypelessData(handle, 0, size, &size);
    EXPECT_FALSE(reader.HasError());
    reader.EndTransfer();
}

TEST(SafeBinaryRead, VersionsAndTheFieldMask) {
    Versioned versioned;
    versioned.m_Width = 4;
    Stored stored = Store(versioned);
    OpenedReader opened(stored);
    SafeBinaryRead& reader = opened.reader;
    reader.BeginTransfer("Base", "Versioned", nullptr);
    EXPECT_FALSE(reader.IsCurrentVersion()) << "declared 1 until SetVersion";
    // IsCurrentVersion compares the stored version, 2 here, with the declared one, so SetVersion
    // has to come before the question. IsOldVersion(2) is true although 2 is also current: it asks
    // about the stored number.
    reader.SetVersion(2);
    EXPECT_TRUE(reader.IsCurrentVersion());
    EXPECT_TRUE(reader.IsOldVersion(2));
    EXPECT_FALSE(reader.CompareVersion(1));
    reader.EndTransfer();

    // Only nodes whose index bit is set are read.
    Placed placed;
    placed.m_A = 3;
    placed.m_Text = "text";
    Stored all = Store(placed);
    // Bits are numbered by m_Index across the whole tree, so the count of direct children is too
    // small; 20 more leaves room for nested nodes.
    dynamic_bitset mask(all.tree.m_Children.size() + 20);
    mask[0] = true; // the root
    mask[static_cast<size_t>(Child(all.tree, "m_A")->m_Index)] = true;
    Placed read;
    read.m_Text = "kept";
    ASSERT_TRUE(ReadTolerant(all, read, 0, &mask));
    EXPECT_EQ(read.m_A, 3);
    EXPECT_EQ(read.m_Text, "kept");
}

TEST(SafeBinaryRead, ARootOfAnotherNameIsReportedAndRead) {
    Field<int> field;
    field.m_Value = 6;
    Stored stored = Store(field);
    // ReadTolerant asks for a root called Base. A different root name is logged and reading goes
    // on, whereas a child that is not found by name is skipped.
    stored.tree.m_Name = "Other";
    Field<int> read;
    testsupport::LogCapture log;
    EXPECT_TRUE(ReadTolerant(stored, read));
    EXPECT_EQ(read.m_Value, 6);
    EXPECT_TRUE(log.Contains("name != m_OldBaseType->m_Name (Filename: SafeBinaryRead Line: 199)"));
}

// Damaged stored counts, sizes and positions never make the reader leave the object's bytes,
// loop over a count or resize past the data; what cannot be read keeps its value.
TEST(SafeBinaryRead, DamagedCountsAndSizesStayInsideTheObject) {
    // The stream of MakeV1: m_Old @0, m_A @4, m_Extra count @8, its string count @12, "x" and
    // padding @16, m_Names count @20, first name count @24.
    struct Case {
        const char* what;
        int offset;       // where a stored word is replaced, or -1
        UInt32 word;
        const char* node; // a node whose stored byte size is replaced, or null
        int size;         // the object's size when not -1
    };
    // 0xFFFFFFFF reads as a count of -1. Size 30 ends the object inside the first name: its
    // letters start at 28, so two of the five letters of alpha remain.
    const Case cases[] = {
        {"a count beyond the data", 8, 0x7FFFFFFF, nullptr, -1},
        {"a negative count", 20, 0xFFFFFFFF, nullptr, -1},
        {"a string longer than the data", 24, 0x00100000, nullptr, -1},
        {"a field larger than the object", -1, 0, "m_A", -1},
        {"an object cut short", -1, 0, nullptr, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stored stored = Store(MakeV1());
        if (c.offset >= 0) {
            // Stored words have their high byte first, so a little-endian host swaps before
            // copying: 0x00100000 lies in the stream as 00 10 00 00.
            const UInt32 big = __builtin_bswap32(static_cast<uint32_t>(c.word));
            std::memcpy(&stored.bytes[static_cast<size_t>(c.offset)], &big, 4);
        }
        if (c.node)
            Child(stored.tree, c.node)->m_ByteSize = 100000;
        LayoutV2 v2;
        v2.m_Names = {"kept"};
        testsupport::LogCapture log;
        EXPECT_FALSE(ReadTolerant(stored, v2, 0, nullptr, c.size));
        EXPECT_TRUE(log.Contains("The file 'MemoryStream' is corrupted!")) << log.All();
        // Depending on the case, m_Names keeps its one old entry or receives at most the three
        // stored ones; it must not grow to a damaged count.
        EXPECT_LE(v2.m_Names.size(), 3u);
        EXPECT_EQ(v2.m_Missing, 99);
    }
}

TEST(SafeBinaryRead, DamagedArraysKeepTheContainer) {
    Field<std::vector<float>> floats;
    floats.m_Value = {1, 2};
    // The data is a four-byte count and two floats. 0x7FFFFFFF elements of four bytes overflow 32
    // bits and wrap to -4, 0xFFFFFFFF is -1 when signed, and 3 needs 12 bytes where 8 are left.
    // The count must be refused before the vector is resized, so the 7 stays.
    for (UInt32 count : {0x7FFFFFFFu, 0xFFFFFFFFu, 3u}) {
        Stored stored = Store(floats);
        const UInt32 big = __builtin_bswap32(static_cast<uint32_t>(count));
        std::memcpy(stored.bytes.data(), &big, 4);
        Field<std::vector<float>> read;
        read.m_Value = {7};
        testsupport::LogCapture log;
        EXPECT_FALSE(ReadTolerant(stored, read)) << count;
        EXPECT_EQ(read.m_Value, std::vector<float>{7}) << count;
    }
}

// ---- Converters ----

template <class... T> struct TypeList {};
typedef TypeList<long, unsigned long, int, unsigned int, unsigned short, short, unsigned char,
                 signed char, char, bool>
    IntegerTypes;

template <class S, class D> void ExpectConverted(long long value) {
    // The value passes through S first, and the expectation is made from that result. With -1,
    // unsigned char and int, 255 is stored and 255 is expected, not -1.
    const S stored = static_cast<S>(value);
    Field<S> field;
    field.m_Value = stored;
    Field<D> read;
    ASSERT_TRUE(ReadTolerant(Store(field), read));
    EXPECT_EQ(read.m_Value, static_cast<D>(stored))
        << SerializeTraits<S>::GetTypeString() << " " << value << " read as "
        << SerializeTraits<D>::GetTypeString();
}

template <class S, class... D> void ExpectRow(TypeList<D...>) {
    // 200 and -56 share the low byte 0xC8, so they tell sign extension from zero extension; 300
    // does not fit in a byte, and the last value is the smallest 32-bit integer.
    for (long long value : {0LL, 1LL, -1LL, 300LL, -56LL, 200LL, 0x12345678LL, -0x7FFFFFFFLL - 1})
        (ExpectConverted<S, D>(value), ...);
}

// S is expanded here and D inside ExpectRow: 10 stored types by 10 declared ones by 8 values make
// 800 round trips.
template <class... S> void ExpectAllPairs(TypeList<S...>) { (ExpectRow<S>(IntegerTypes()), ...); }

TEST(TypeConverters, EveryIntegerPairIsRegisteredAndConvertsAsTheLanguageDoes) {
    const char* const names[] = {"SInt32", "UInt32", "int",  "unsigned int", "UInt16",
                                 "SInt16", "UInt8",  "SInt8", "char",        "bool"};
    // A type paired with itself needs a converter as well. float has none to or from int, so such
    // fields keep their value when read.
    for (const char* stored : names)
        for (const char* declared : names)
            EXPECT_NE(SafeBinaryRead::FindConverter(stored, declared), nullptr)
                << stored << " to " << declared;
    EXPECT_NE(SafeBinaryRead::FindConverter("float", "double"), nullptr);
    EXPECT_NE(SafeBinaryRead::FindConverter("double", "float"), nullptr);
    EXPECT_EQ(SafeBinaryRead::FindConverter("float", "int"), nullptr);
    EXPECT_EQ(SafeBinaryRead::FindConverter("int", "float"), nullptr);
    ExpectAllPairs(IntegerTypes());
}

TEST(TypeConverters, NarrowingSignAndZeroExtension) {
    Field<long> sint32;
    sint32.m_Value = 300;
    Field<unsigned char> uint8;
    Field<bool> flag;
    ASSERT_TRUE(ReadTolerant(Store(sint32), uint8));
    EXPECT_EQ(uint8.m_Value, 44);
    ASSERT_TRUE(ReadTolerant(Store(sint32), flag));
    EXPECT_TRUE(flag.m_Value);
    sint32.m_Value = 0;
    ASSERT_TRUE(ReadTolerant(Store(sint32), flag));
    EXPECT_FALSE(flag.m_Value);

    Field<signed char> sint8;
    sint8.m_Value = -1;
    Field<unsigned short> uint16;
    Field<unsigned int> unsignedInt;
    ASSERT_TRUE(ReadTolerant(Store(sint8), uint16));
    ASSERT_TRUE(ReadTolerant(Store(sint8), unsignedInt));
    EXPECT_EQ(uint16.m_Value, 65535);
    EXPECT_EQ(unsignedInt.m_Value, 4294967295u);

    Field<char> character;
    character.m_Value = static_cast<char>(200);
    Field<int> integer;
    ASSERT_TRUE(ReadTolerant(Store(character), integer));
    // 200 is the byte 0xC8, which a signed char widens to 200 - 256 = -56. The expectation depends
    // on char being signed.
    EXPECT_EQ(integer.m_Value, -56);

    Field<double> precise;
    precise.m_Value = 0.1;
    Field<float> single;
    ASSERT_TRUE(ReadTolerant(Store(precise), single));
    EXPECT_EQ(single.m_Value, 0.1f);
    precise.m_Value = -1e300;
    ASSERT_TRUE(ReadTolerant(Store(precise), single));
    EXPECT_TRUE(std::isinf(single.m_Value) && single.m_Value < 0);

    Field<float> stored;
    stored.m_Value = 2.5f;
    integer.m_Value = 17;
    ASSERT_TRUE(ReadTolerant(Store(stored), integer));
    EXPECT_EQ(integer.m_Value, 17) << "no conversion from float";
}

// ---- Engine objects ----

TEST(SafeBinaryRead, AGameObjectIsReadAgainstItsStoredTree) {
    using Kelvo::GameObject;
    GameObject* go = new GameObject();
    go->SetName("Stored");
    go->SetLayer(3);
    Transform* transform = new Transform();
    transform->Reset();
    go->AddComponent(*transform);
    Stored stored;
    GenerateTypeTree(*go, &stored.tree, 0);
    WriteObjectToVector(*go, &stored.bytes, 0);

    GameObject* copy = new GameObject();
    copy->Reset();
    OpenedReader opened(stored);
    SafeBinaryRead& reader = opened.reader;
    copy->VirtualRedirectTransfer(reader);
    EXPECT_FALSE(reader.HasError());
    EXPECT_EQ(copy->GetName(), "Stored");
    EXPECT_EQ(copy->GetLayer(), 3u);
    GameObject::Container& components = copy->GetComponentContainer();
    ASSERT_EQ(components.size(), 1u);
    EXPECT_EQ(components[0].first, Transform::GetClassIDStatic());
    EXPECT_EQ(components[0].second.GetInstanceID(), transform->GetInstanceID());
    // Reading stores the instance ID without looking the object up, even though transform is
    // alive.
    EXPECT_FALSE(components[0].second.IsResolved());
    // components refers to copy's own list, whose entry leads to go's transform. Emptying it first
    // means that deleting copy finds no entry to follow to that object.
    components.clear();
    delete copy;
    delete go;
}

} // namespace
