/*
 * Checks the streamed binary format by sending fixture values through a writer into a byte vector
 * and back through a reader. Write and Read wrap the sequence of Init, Transfer and End over a
 * MemoryCacher, while Hex turns readable dumps into bytes to compare with or to feed in. The first
 * tests fix the round trip and the exact layout, later ones store counts that do not fit the data,
 * and the last two send whole engine objects through. Where damage is expected, the log is
 * captured next to the HasError check, because the reader reports corruption in both places.
 */
#include "Fixtures.h"

#include "core/GameObject.h"
#include "core/NamedObject.h"
#include "core/Transform.h"
#include "serialize/MemoryCacher.h"
#include "serialize/TransferUtility.h"
#include "serialize/TransferVisitors.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace fixture;
using Bytes = std::vector<unsigned char>;

// An asset of this test alone.
class Note : public NamedObject {
    REGISTER_DERIVED_CLASS(Note, NamedObject, 62)
    DECLARE_OBJECT_SERIALIZE()
public:
    // Records the call, so the CopySerialized test can tell which of its two objects was woken.
    void AwakeFromLoad(bool) override { m_Awake = true; }
    std::vector<int> m_Values;
    PPtr<Object> m_Link;
    bool m_Awake = false;
};
IMPLEMENT_CLASS(Note)
template <class TransferFunction> void Note::Transfer(TransferFunction& transfer) {
    // The base part goes first, so the NamedObject fields precede m_Values and m_Link in the
    // stream. Reading and writing share this function, which keeps their order the same.
    Super::Transfer(transfer);
    transfer.Transfer(m_Values, "m_Values");
    transfer.Transfer(m_Link, "m_Link");
}
IMPLEMENT_OBJECT_SERIALIZE(Note)

namespace {

// Takes data by non-const reference because the same Transfer functions serve reading, where they
// assign to the fields.
template <class T> Bytes Write(T& data, int options = 0) {
    Bytes bytes;
    MemoryCacher cacher(bytes);
    StreamedBinaryWrite<false> writer(options);
    writer.Init(cacher, 0, 0, false);
    SerializeTraits<T>::Transfer(data, writer);
    writer.End();
    return bytes;
}

// Reads data from the bytes; false when the reader met corrupted data.
template <class T> bool Read(Bytes bytes, T& data, int options = 0) {
    // The bytes came in by value, so the cacher works on a private copy and the caller's vector
    // can be compared again afterwards.
    MemoryCacher cacher(bytes);
    StreamedBinaryRead<false> reader(options);
    // The range ends at the byte count, so the reader may use the whole vector.
    // ObjectsReadOnlyTheirOwnBytes passes a smaller end instead.
    reader.Init(cacher, 0, static_cast<int>(bytes.size()), true);
    SerializeTraits<T>::Transfer(data, reader);
    reader.End();
    // Nothing is rolled back here: after a false result, data may hold fields that were read
    // before the error.
    return !reader.HasError();
}

// Spaces group the digits for the eye and may stand between bytes but not inside one: "0102 03"
// gives 1, 2, 3. Digits must come in pairs, since p moves on by two and the loop looks for the
// terminator only at those steps.
Bytes Hex(const char* text) {
    Bytes bytes;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        bytes.push_back(static_cast<unsigned char>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return bytes;
}

// Copies the bit pattern instead of converting the number: 0x3F800000 gives 1.0f, where a cast
// would give 1065353216.0f.
float FloatFromBits(UInt32 bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Picks values that a wrong width, sign or byte order would change. For example, 200 read as a
// signed byte is -56, and 60000 read as a signed 16-bit number is -5536.
Everything MakeEverything() {
    Everything e;
    AllBasic& b = e.m_Basic;
    b.m_Bool = true;
    b.m_Char = -3;
    b.m_SInt8 = -100;
    b.m_UInt8 = 200;
    b.m_SInt16 = -30000;
    b.m_UInt16 = 60000;
    b.m_SInt32 = -2000000000L;
    b.m_UInt32 = 4000000000UL;
    b.m_Int = -123456789;
    b.m_UnsignedInt = 3000000000u;
    // Swapped, these bits are a signalling NaN: the value must never pass through a float
    // register on the way.
    b.m_Float = FloatFromBits(0x0100807F);
    // A third has no exact binary form, so a detour through float would lose digits and show in
    // the comparison.
    b.m_Double = -1.0 / 3.0;
    b.m_Stamp.highSeconds = 7;
    b.m_Stamp.fraction = 9;
    b.m_Stamp.lowSeconds = 123456;
    e.m_Containers.m_Name = "container";
    e.m_Containers.m_Values = {1.5f, -2.25f};
    e.m_Containers.m_Set = {3, -1, 7};
    e.m_Containers.m_Map = {{"b", 2}, {"a", 1}};
    e.m_Containers.m_Multi = {{1, 10}, {1, 11}, {0, 5}};
    e.m_Containers.m_Pair = {0.5f, true};
    e.m_Containers.m_After = 77;
    // The lengths 0, 1, 4 and 5 cover both sides of the padding: 0 and 4 need none, 1 and 5 need
    // three zero bytes each.
    e.m_Strings = {"", "x", "four", "fives"};
    e.m_Names = {"zeta", "alpha"};
    // Three single bytes, and below three shorts with six bytes, do not fill a multiple of four.
    // If reader and writer disagreed on the padding, whatever follows would shift.
    e.m_Bytes = {1, 2, 3};
    e.m_Shorts = {0x1234, 0xFFFF, 0};
    // -0.0 compares equal to 0.0, so only the byte comparison at the end of the round trip test
    // would notice a lost sign.
    e.m_Doubles = {1e300, -0.0};
    e.m_Vector2 = Vector2f(1, 2);
    e.m_Vector4 = Vector4f(1, 2, 3, 4);
    e.m_Rect = Rectf(1, 2, 3, 4);
    for (int i = 0; i < 16; ++i)
        e.m_Matrix.m_Data[i] = static_cast<float>(i) * 0.5f;
    e.m_Points = {Vector3f(1, 2, 3), Vector3f(-4, 5, -6), Vector3f(7, 8, 9)};
    e.m_Rotations = {Quaternionf(0.5f, 0.5f, 0.5f, 0.5f)};
    e.m_Tints = {ColorRGBAf(0.25f, 0.5f, 0.75f, 1)};
    e.m_Colors = {ColorRGBA32(1, 2, 3, 4), ColorRGBA32(250, 251, 252, 253)};
    e.m_Pairs = {{1, "one"}, {-2, "minus two"}};
    e.m_Target = PPtr<Object>::FromInstanceID(-42);
    e.m_Targets = {PPtr<Object>::FromInstanceID(8), PPtr<Object>()};
    e.m_Image = {9, 8, 7, 6, 5};
    // Four different bytes, so neither a swapped nor a shifted read gives the same number.
    e.m_After = 0x01020304;
    return e;
}

// Compares field by field first, so that a failure names the field, and compares the rewritten
// bytes last to catch differences that == hides.
TEST(StreamedBinary, EveryFieldTypeComesBackAsWritten) {
    Everything source = MakeEverything();
    Bytes bytes = Write(source);
    Everything copy;
    ASSERT_TRUE(Read(bytes, copy));

    const AllBasic& a = source.m_Basic;
    const AllBasic& b = copy.m_Basic;
    EXPECT_EQ(b.m_Bool, a.m_Bool);
    EXPECT_EQ(b.m_Char, a.m_Char);
    EXPECT_EQ(b.m_SInt8, a.m_SInt8);
    EXPECT_EQ(b.m_UInt8, a.m_UInt8);
    EXPECT_EQ(b.m_SInt16, a.m_SInt16);
    EXPECT_EQ(b.m_UInt16, a.m_UInt16);
    EXPECT_EQ(b.m_SInt32, a.m_SInt32);
    EXPECT_EQ(b.m_UInt32, a.m_UInt32);
    EXPECT_EQ(b.m_Int, a.m_Int);
    EXPECT_EQ(b.m_UnsignedInt, a.m_UnsignedInt);
    // Compared as bits. Had the swapped value become a quiet NaN on the way, 0x7F800001 would have
    // turned into 0x7FC00001 and come back as 0x0100C07F, one bit off.
    EXPECT_EQ(std::memcmp(&b.m_Float, &a.m_Float, 4), 0);
    EXPECT_EQ(b.m_Double, a.m_Double);
    EXPECT_EQ(b.m_Stamp.lowSeconds, a.m_Stamp.lowSeconds);
    EXPECT_EQ(b.m_Stamp.fraction, a.m_Stamp.fraction);

    EXPECT_EQ(copy.m_Containers.m_Name, source.m_Containers.m_Name);
    EXPECT_EQ(copy.m_Containers.m_Values, source.m_Containers.m_Values);
    EXPECT_EQ(copy.m_Containers.m_Set, source.m_Containers.m_Set);
    EXPECT_EQ(copy.m_Containers.m_Map, source.m_Containers.m_Map);
    EXPECT_EQ(copy.m_Containers.m_Multi, source.m_Containers.m_Multi);
    EXPECT_EQ(copy.m_Containers.m_Pair, source.m_Containers.m_Pair);
    EXPECT_EQ(copy.m_Containers.m_After, 77);
    EXPECT_EQ(copy.m_Strings, source.m_Strings);
    EXPECT_EQ(copy.m_Names, source.m_Names);
    EXPECT_EQ(copy.m_Bytes, source.m_Bytes);
    EXPECT_EQ(copy.m_Shorts, source.m_Shorts);
    EXPECT_EQ(copy.m_Doubles, source.m_Doubles);
    EXPECT_EQ(copy.m_Vector2.y, 2);
    EXPECT_EQ(copy.m_Vector4.w, 4);
    EXPECT_EQ(copy.m_Rect.height, 4);
    EXPECT_EQ(std::memcmp(&copy.m_Matrix, &source.m_Matrix, sizeof(Matrix4x4f)), 0);
    EXPECT_EQ(copy.m_Points, source.m_Points);
    // The 16 bytes are the four floats of the single quaternion.
    EXPECT_EQ(std::memcmp(copy.m_Rotations.data(), source.m_Rotations.data(), 16), 0);
    EXPECT_EQ(copy.m_Tints[0].b, 0.75f);
    // Has to stop the test on failure, because the next check indexes the second element.
    ASSERT_EQ(copy.m_Colors.size(), 2u);
    EXPECT_EQ(copy.m_Colors[1].GetWord(), source.m_Colors[1].GetWord());
    EXPECT_EQ(copy.m_Pairs, source.m_Pairs);
    EXPECT_EQ(copy.m_Target.GetInstanceID(), -42);
    EXPECT_EQ(copy.m_Targets, source.m_Targets);
    EXPECT_EQ(copy.m_Image, source.m_Image);
    EXPECT_EQ(copy.m_After, 0x01020304);
    // Nothing is left over or missing: the copy writes the same bytes.
    EXPECT_EQ(Write(copy), bytes);
}

// Fixes the exact bytes, because a writer and a reader that share a mistake would still pass a
// round trip.
TEST(StreamedBinary, TheStreamIsBigEndianWithItsPadding) {
    Field<std::string> five{"abcde"};
    Field<std::string> empty;
    AlignBetween aligned;
    aligned.m_Bool = true;
    aligned.m_Float = 1.0f;
    FloatAndBool<false> packed;
    packed.m_Float = 1.0f;
    packed.m_Bool = true;
    Field<std::map<std::string, int>> map;
    // The pairs are given with "b" first, but std::map iterates in key order, so "a" leads in the
    // bytes. 0x0102 shows the byte order, as 00000102.
    map.m_Value = {{"b", 2}, {"a", 0x0102}};
    Field<std::vector<Vector3f>> points;
    points.m_Value = {Vector3f(1, 0, 0), Vector3f(0, -2, 0)};
    Field<PPtr<Object>> reference;
    // -6 is FFFFFFFA in two's complement; the expected bytes have four zero bytes after it.
    reference.m_Value = PPtr<Object>::FromInstanceID(-6);
    Blob blob;
    blob.m_Format = 3;
    blob.m_ByteSize = 5;
    // In the first row the count 5 and five characters take 9 bytes, and three zeros bring them to
    // 12. The row with a float and a bool ends after 5 bytes: without Align, nothing pads the
    // bool.
    const struct {
        const char* what;
        Bytes written;
        const char* expected;
    } cases[] = {
        {"a string of five characters", Write(five), "00000005 6162636465 000000"},
        {"an empty string", Write(empty), "00000000"},
        {"a bool, Align and a float", Write(aligned), "01000000 3F800000"},
        {"a float and a bool", Write(packed), "3F800000 01"},
        {"a map, smaller key first", Write(map),
         "00000002 00000001 61000000 00000102 00000001 62000000 00000002"},
        {"value types", Write(points), "00000002 3F800000 00000000 00000000 00000000 C0000000 00000000"},
        {"a reference in memory", Write(reference), "FFFFFFFA 00000000"},
        {"a typeless count without bytes", Write(blob), "00000003 00000005 00000000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.written, Hex(c.expected)) << c.what;
}

// TransferTypeless gives the count and, as the handle, the position of the first data byte. It
// then skips the data and its padding: 4 + 5 = 9, rounded up to 12. TransferTypelessData fetches
// bytes through the handle later without moving the position, so the value after the data is still
// read next.
TEST(StreamedBinary, TypelessDataLeavesThePositionWhereItWas) {
    Bytes bytes = Hex("00000005 0102030405 000000 0000002A");
    MemoryCacher cacher(bytes);
    StreamedBinaryRead<false> reader;
    reader.Init(cacher, 0, static_cast<int>(bytes.size()), true);
    int size = 0, handle = 0;
    reader.TransferTypeless(&size, &handle, "data");
    EXPECT_EQ(size, 5);
    EXPECT_EQ(handle, 4);
    EXPECT_EQ(reader.GetPosition(), 12);
    // With a null destination there is nowhere to put the bytes; the position must stay at 12 here
    // too.
    reader.TransferTypelessData(handle, 0, size, nullptr);
    unsigned char part[3] = {};
    // Offset 2 counts from the handle: of the bytes 1 to 5, the three from there are 3, 4 and 5.
    reader.TransferTypelessData(handle, 2, 3, part);
    EXPECT_EQ(part[0], 3);
    EXPECT_EQ(part[2], 5);
    EXPECT_EQ(reader.GetPosition(), 12);
    int after = 0;
    reader.Transfer(after, "after");
    EXPECT_EQ(after, 42);
    reader.End();
    EXPECT_FALSE(reader.HasError());
}

// With the template argument true, the count 3 comes out as 03000000 instead of 00000003. The data
// bytes keep their order, and one zero fills them up to four.
TEST(StreamedBinary, ByteSwappingWriterWritesItsCountLeastSignificantFirst) {
    Bytes bytes;
    MemoryCacher cacher(bytes);
    StreamedBinaryWrite<true> writer;
    writer.Init(cacher, 0, 0, false);
    int size = 3, handle = 0;
    writer.TransferTypeless(&size, &handle, "data");
    unsigned char data[3] = {0xA, 0xB, 0xC};
    writer.TransferTypelessData(handle, 0, size, data);
    writer.End();
    EXPECT_EQ(bytes, Hex("03000000 0A0B0C00"));
}

// Damaged counts and short data never resize a container past the data or crash; the reader
// reports and keeps its error, and a rejected container keeps what it held.
TEST(StreamedBinary, DamagedCountsAreRejected) {
    struct Case {
        const char* what;
        const char* bytes;
        bool vectorOfStrings; // else a vector of floats
    };
    // Three floats need 12 bytes where 8 follow the count. 0x3E8 is 1000 strings, whose counts
    // alone need 4000 bytes, and 0x10 asks for 16 characters where 3 are left. 0x7FFFFFFF times
    // four does not fit in 32 bits, so a bounds check that wrapped around would let it pass.
    const Case cases[] = {
        {"a negative count", "FFFFFFFF 3F800000", false},
        {"the largest count", "7FFFFFFF 3F800000", false},
        {"one float more than the data holds", "00000003 3F800000 3F800000", false},
        {"a count cut short", "0000", false},
        {"more strings than bytes", "000003E8 00000000 00000000", true},
        {"a string longer than the data", "00000001 00000010 616263", true},
        {"a string count of -1", "00000001 FFFFFFFF", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture for each row, so a message from an earlier row cannot satisfy the check
        // below.
        testsupport::LogCapture log;
        if (c.vectorOfStrings) {
            Field<std::vector<std::string>> field;
            field.m_Value = {"kept"};
            EXPECT_FALSE(Read(Hex(c.bytes), field));
            // In the last two rows the outer count of 1 is valid and only the string inside is
            // damaged, so the element may be replaced. The size is therefore all that is checked.
            EXPECT_LE(field.m_Value.size(), 1u);
        } else {
            Field<std::vector<float>> field;
            // 7 occurs in none of the inputs, so finding it afterwards proves that the vector was
            // left alone.
            field.m_Value = {7};
            EXPECT_FALSE(Read(Hex(c.bytes), field));
            EXPECT_EQ(field.m_Value, std::vector<float>{7});
        }
        EXPECT_TRUE(log.Contains("The file 'MemoryStream' is corrupted!")) << log.All();
    }
}

TEST(StreamedBinary, DamagedTypelessCountsGiveNoBytes) {
    // The first count is -5; the second is 4096 with only four bytes behind it.
    for (const char* stored : {"FFFFFFFB 00000000", "00001000 01020304"}) {
        Bytes bytes = Hex(stored);
        testsupport::LogCapture log;
        MemoryCacher cacher(bytes);
        StreamedBinaryRead<false> reader;
        reader.Init(cacher, 0, static_cast<int>(bytes.size()), true);
        // Starts at 99, so the 0 expected below must have been stored by the reader.
        int size = 99, handle = 0;
        reader.TransferTypeless(&size, &handle, "data");
        EXPECT_EQ(size, 0) << stored;
        unsigned char sink[8] = {};
        // Asks for eight bytes although size is now 0, as a caller that ignored the size would.
        // The error must still be set afterwards.
        reader.TransferTypelessData(handle, 0, 8, sink);
        EXPECT_TRUE(reader.HasError());
        reader.End();
    }
}

TEST(StreamedBinary, ObjectsReadOnlyTheirOwnBytes) {
    // Two objects back to back: the first one's count may not reach into the second.
    Bytes bytes = Hex("00000002 3F800000 00000001 40000000");
    MemoryCacher cacher(bytes);
    StreamedBinaryRead<false> reader;
    // Count 2 needs 8 bytes from position 4 and so reaches 12. The vector has 16 bytes, so only
    // the range end of 8 can reject it.
    reader.Init(cacher, 0, 8, true);
    Field<std::vector<float>> field;
    testsupport::LogCapture log;
    reader.Transfer(field, "Base");
    EXPECT_TRUE(reader.HasError());
    EXPECT_TRUE(field.m_Value.empty());
    reader.End();
}

// ---- Engine objects ----

TEST(StreamedBinary, AGameObjectWithComponentsRoundTrips) {
    using Kelvo::GameObject;
    GameObject* go = new GameObject();
    go->SetName("Player");
    go->SetLayer(5);
    go->SetTag(1);
    Transform* transform = new Transform();
    transform->Reset();
    // The game object owns the transform from here on, which is why the end of the test deletes go
    // but not transform.
    go->AddComponent(*transform);
    transform->SetLocalPosition(Vector3f(1, 2, 3));
    transform->SetLocalScale(Vector3f(2, 2, 2));

    // Each object gets its own stream; the two refer to each other only by instance ID.
    Bytes goBytes, transformBytes;
    WriteObjectToVector(*go, &goBytes, 0);
    WriteObjectToVector(*transform, &transformBytes, 0);

    GameObject* goCopy = new GameObject();
    Transform* transformCopy = new Transform();
    testsupport::LogCapture log;
    EXPECT_TRUE(ReadObjectFromVector(goCopy, goBytes, 0));
    EXPECT_TRUE(ReadObjectFromVector(transformCopy, transformBytes, 0));
    EXPECT_EQ(log.All(), "");

    EXPECT_EQ(goCopy->GetName(), "Player");
    EXPECT_EQ(goCopy->GetLayer(), 5u);
    EXPECT_EQ(goCopy->GetTag(), 1u);
    EXPECT_TRUE(goCopy->IsActive());
    GameObject::Container& components = goCopy->GetComponentContainer();
    ASSERT_EQ(components.size(), 1u);
    EXPECT_EQ(components[0].first, Transform::GetClassIDStatic());
    // References read back unresolved, naming the same objects.
    EXPECT_FALSE(components[0].second.IsResolved());
    EXPECT_EQ(components[0].second.GetInstanceID(), transform->GetInstanceID());
    EXPECT_EQ(transformCopy->GetLocalPosition(), Vector3f(1, 2, 3));
    EXPECT_EQ(transformCopy->GetLocalScale(), Vector3f(2, 2, 2));
    EXPECT_EQ(transformCopy->GetGameObjectInstanceID(), go->GetInstanceID());
    EXPECT_EQ(transformCopy->GetParent(), nullptr);

    // The copies would otherwise take the originals' components with them.
    components.clear();
    delete goCopy;
    delete transformCopy;
    delete go;
}

// The target starts with other values, so the checks show that state is replaced, not merged: the
// 9 is gone and the hide flags 5 become the source's 0.
TEST(StreamedBinary, CopySerializedGivesTheTargetTheSourcesStateAndWakesIt) {
    Note source;
    source.SetName("tune");
    source.m_Values = {3, 1, 4};
    // The source links to itself. The target must then name the source, because the link is copied
    // as it is and not redirected to the target.
    source.m_Link = PPtr<Object>(&source);
    Note target;
    target.SetHideFlags(5);
    target.m_Values = {9};
    CopySerialized(source, target);
    EXPECT_EQ(target.GetName(), "tune");
    EXPECT_EQ(target.m_Values, source.m_Values);
    EXPECT_EQ(target.m_Link.GetInstanceID(), source.GetInstanceID());
    EXPECT_EQ(target.GetHideFlags(), 0);
    EXPECT_TRUE(target.m_Awake);
    EXPECT_FALSE(source.m_Awake);
}

} // namespace
