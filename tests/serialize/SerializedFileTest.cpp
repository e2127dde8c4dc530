#include "core/GameObject.h"
#include "core/ObjectSerialize.h"
#include "core/Transform.h"
#include "serialize/MemoryCacher.h"
#include "serialize/SerializedFile.h"
#include "serialize/TransferFlags.h"
#include "serialize/TransferUtility.h"
#include "support/LogCapture.h"
#include "support/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using Kelvo::GameObject;
using testsupport::SerializedFileWriter;

namespace {

typedef std::vector<UInt8> Bytes;

// A file held in memory; the cache keeps its own copy of the bytes.
struct OpenFile {
    explicit OpenFile(const Bytes& bytes) : data(bytes.begin(), bytes.end()) {
        ok = file.InitializeWithCacher(new MemoryCacher(data), 0);
    }
    std::vector<unsigned char> data;
    SerializedFile file;
    bool ok;
};

void Set32(Bytes& b, size_t at, UInt32 v) {
    b[at] = static_cast<UInt8>(v >> 24);
    b[at + 1] = static_cast<UInt8>(v >> 16);
    b[at + 2] = static_cast<UInt8>(v >> 8);
    b[at + 3] = static_cast<UInt8>(v);
}

Bytes SimpleFile(int version = 6) {
    GameObject go;
    go.SetName("Stored");
    go.SetLayer(4);
    SerializedFileWriter writer(version);
    writer.AddObject(go, 1);
    writer.AddExternal("library/other.assets");
    return writer.Build();
}

TEST(SerializedFile, ReadsWhatTheWriterLaidOut) {
    for (int version : {0, 2, 3, 4, 5, 6}) {
        OpenFile f(SimpleFile(version));
        ASSERT_TRUE(f.ok) << version;
        EXPECT_TRUE(f.file.IsAvailable(1));
        EXPECT_FALSE(f.file.IsAvailable(2));
        EXPECT_EQ(f.file.GetClassID(1), 1);
        ASSERT_EQ(f.file.GetExternalRefs().size(), 1u);
        EXPECT_EQ(f.file.GetExternalRefs()[0].pathName, "library/other.assets");
        EXPECT_EQ(f.file.GetTrailingString(), version >= 5 ? "trailing" : "");
        bool destroyed = true, tolerant = true;
        TypeTree* stored = nullptr;
        std::unique_ptr<Object> o(f.file.ReadObject(1, 1000 + version * 2, &destroyed, &stored, &tolerant));
        ASSERT_NE(o, nullptr) << version;
        EXPECT_FALSE(destroyed);
        EXPECT_NE(stored, nullptr);
        GameObject* go = dynamic_pptr_cast<GameObject>(o.get());
        ASSERT_NE(go, nullptr);
        EXPECT_EQ(go->GetName(), "Stored");
        EXPECT_EQ(go->GetLayer(), 4u);
        // Version 3 stores no meta flags, so its tree differs from the generated one.
        EXPECT_EQ(tolerant, version == 3) << version;
    }
}

TEST(SerializedFile, HeaderLiesAreRejected) {
    Bytes good = SimpleFile();
    struct Case {
        const char* what;
        void (*damage)(Bytes&);
    } cases[] = {
        {"11 bytes", [](Bytes& b) { b.resize(11); }},
        {"file size off by one", [](Bytes& b) { Set32(b, 4, static_cast<UInt32>(b.size() + 1)); }},
        {"metadata size -1", [](Bytes& b) { Set32(b, 0, 0xFFFFFFFFu); }},
        {"version 1", [](Bytes& b) { Set32(b, 8, 1); }},
        {"version 7", [](Bytes& b) { Set32(b, 8, 7); }},
        {"metadata larger than the file", [](Bytes& b) { Set32(b, 0, static_cast<UInt32>(b.size() + 4)); }},
        {"endianness 0", [](Bytes& b) {
             UInt32 meta = (UInt32(b[0]) << 24) | (UInt32(b[1]) << 16) | (UInt32(b[2]) << 8) | b[3];
             b[b.size() - meta] = 0;
         }},
        {"metadata cut short", [](Bytes& b) {
             b.resize(b.size() - 6);
             Set32(b, 4, static_cast<UInt32>(b.size()));
             UInt32 meta = (UInt32(b[0]) << 24) | (UInt32(b[1]) << 16) | (UInt32(b[2]) << 8) | b[3];
             Set32(b, 0, meta - 6);
         }},
    };
    for (const Case& c : cases) {
        Bytes b = good;
        c.damage(b);
        OpenFile f(b);
        EXPECT_FALSE(f.ok) << c.what;
    }
}

// A file whose only type tree is a chain of the given depth, or a node with that many children.
Bytes TreeFile(int depth, int children) {
    TypeTree root;
    root.m_Type = "Thing";
    root.m_Name = "Base";
    TypeTree* node = &root;
    for (int i = 1; i < depth; ++i) {
        node->m_Children.push_back(TypeTree());
        node = &node->m_Children.back();
        node->m_Type = "int";
        node->m_Name = "x";
    }
    for (int i = 0; i < children; ++i) {
        root.m_Children.push_back(TypeTree());
        root.m_Children.back().m_Type = "int";
    }
    Bytes meta;
    meta.push_back(1);
    testsupport::Put32(meta, 1);
    testsupport::Put32(meta, 114);
    SerializedFileWriter::EncodeTypeTree(root, 6, meta);
    testsupport::Put32(meta, 0); // objects
    testsupport::Put32(meta, 0); // externals
    testsupport::PutString(meta, "");
    Bytes file(12 + meta.size(), 0);
    std::copy(meta.begin(), meta.end(), file.begin() + 12);
    Set32(file, 0, static_cast<UInt32>(meta.size()));
    Set32(file, 4, static_cast<UInt32>(file.size()));
    Set32(file, 8, 6);
    return file;
}

TEST(SerializedFile, TypeTreesTooDeepOrTooWideAreRejected) {
    EXPECT_TRUE(OpenFile(TreeFile(50, 0)).ok);
    EXPECT_TRUE(OpenFile(TreeFile(1, 5000)).ok);
    testsupport::LogCapture log;
    EXPECT_FALSE(OpenFile(TreeFile(51, 0)).ok);
    EXPECT_FALSE(OpenFile(TreeFile(1, 5001)).ok);
    EXPECT_EQ(log.All(), "Fatal error while reading file. Header is invalid! (Filename: TypeTree Line: 322)\n"
                         "Fatal error while reading file. Header is invalid! (Filename: TypeTree Line: 322)\n");
    EXPECT_TRUE(OpenFile(TreeFile(50, 0)).ok); // the depth counter went back to 0
}

TEST(SerializedFile, DestroyedAndMissingEntries) {
    GameObject a, b;
    SerializedFileWriter writer;
    writer.AddObject(a, 2);
    writer.AddObject(b, 5, 1);
    OpenFile f(writer.Build());
    ASSERT_TRUE(f.ok);
    bool destroyed = false;
    EXPECT_EQ(f.file.ReadObject(5, 900, &destroyed, nullptr, nullptr), nullptr);
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(f.file.ReadObject(3, 902, &destroyed, nullptr, nullptr), nullptr);
    EXPECT_FALSE(destroyed);
    EXPECT_FALSE(f.file.DestroyObject(3));
    EXPECT_FALSE(f.file.IsAvailable(3));
    EXPECT_TRUE(f.file.DestroyObject(2));
    EXPECT_FALSE(f.file.IsAvailable(2));
    EXPECT_EQ(f.file.GetHighestID(), 5);
    std::vector<SInt32> ids;
    f.file.GetAllFileIDs(&ids);
    EXPECT_TRUE(ids.empty());
}

// Where the object table of a file starts: after the endianness byte, the type section and
// the table's count.
size_t TableStart(const Bytes& b) {
    UInt32 meta = (UInt32(b[0]) << 24) | (UInt32(b[1]) << 16) | (UInt32(b[2]) << 8) | b[3];
    int version = static_cast<int>(b[11]);
    const UInt8* p = b.data() + b.size() - meta + 1;
    const UInt8* end = b.data() + b.size();
    UInt32 types = (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | p[3];
    p += 4;
    for (UInt32 t = 0; t < types; ++t) {
        p += 4; // type ID
        TypeTree tree;
        EXPECT_TRUE(ReadTypeTree(tree, p, end, version));
    }
    return static_cast<size_t>(p - b.data()) + 4;
}

// Fields of entry k of the object table.
enum { kLocalID = 0, kByteStart = 4, kByteSize = 8 };
size_t EntryAt(const Bytes& b, int k, int field = kLocalID) {
    return TableStart(b) + 20 * static_cast<size_t>(k) + static_cast<size_t>(field);
}
UInt32 Get32(const Bytes& b, size_t at) {
    return (UInt32(b[at]) << 24) | (UInt32(b[at + 1]) << 16) | (UInt32(b[at + 2]) << 8) | b[at + 3];
}

std::unique_ptr<GameObject> Read(SerializedFile& file, int localID, int instanceID) {
    return std::unique_ptr<GameObject>(
        dynamic_pptr_cast<GameObject>(file.ReadObject(localID, instanceID, nullptr, nullptr, nullptr)));
}

// An entry that counts padding after the data, and one shorter than the data, still give the
// object; the streamed reader (version 6) logs any difference, the tolerant one (version 3) only
// an overrun. The short entry is read only as far as it goes: later fields keep their values.
TEST(SerializedFile, ObjectsWhoseDataDiffersFromTheirEntryAreStillRead) {
    const std::string streamedLine =
        "position - info.byteStart != info.byteSize (Filename: SerializedFile Line: 762)";
    for (int version : {6, 3}) {
        GameObject go;
        go.SetName("Standing"); // a whole number of words: version 3 stores no alignment
        go.SetLayer(4);
        go.SetTag(9);
        TypeTree tree;
        GenerateTypeTree(go, &tree, kGenerateForSerializedFile);
        std::vector<unsigned char> data;
        WriteObjectToVector(go, &data, 0);
        std::vector<unsigned char> padded = data;
        padded.insert(padded.end(), 4, 0);
        GameObject next;
        next.SetName("Next");

        SerializedFileWriter writer(version);
        writer.AddEntry(1, go.GetClassID(), padded, tree);
        writer.AddObject(next, 2);
        Bytes b = writer.Build();
        {
            OpenFile f(b);
            ASSERT_TRUE(f.ok);
            testsupport::LogCapture log;
            std::unique_ptr<GameObject> read = Read(f.file, 1, 1200);
            ASSERT_NE(read, nullptr) << version;
            EXPECT_EQ(read->GetName(), "Standing");
            EXPECT_EQ(read->GetLayer(), 4u);
            EXPECT_EQ(read->GetTag(), 9u) << version;
            EXPECT_EQ(log.All(), version == 6 ? streamedLine + "\n" : "") << version;
        }
        // Cut after the component list and the layer: the name's count lies past the entry.
        Set32(b, EntryAt(b, 0, kByteSize), 8);
        OpenFile f(b);
        ASSERT_TRUE(f.ok);
        testsupport::LogCapture log;
        std::unique_ptr<GameObject> read = Read(f.file, 1, 1202);
        ASSERT_NE(read, nullptr) << version;
        EXPECT_EQ(read->GetLayer(), 4u);
        EXPECT_EQ(read->GetName(), "") << version;
        EXPECT_EQ(read->GetTag(), 0u) << version << ": the tag lies past the entry";
        EXPECT_EQ(log.Contains(streamedLine), version == 6) << log.All();
        EXPECT_FALSE(log.Contains("position - info.byteStart > info.byteSize")) << log.All();
        // The next object is untouched by the short one.
        std::unique_ptr<GameObject> second = Read(f.file, 2, 1204);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->GetName(), "Next");
    }
}

// Entries are taken as they stand when the file opens: one placed outside the object data is
// refused alone when it is read, with one line naming the file and the local ID.
TEST(SerializedFile, AnEntryOutsideTheObjectDataIsRefusedAlone) {
    GameObject a, b;
    a.SetName("a");
    b.SetName("b");
    SerializedFileWriter writer;
    writer.AddObject(a, 1);
    writer.AddObject(b, 2);
    const Bytes good = writer.Build();
    const UInt32 meta = Get32(good, 0);
    const UInt32 metaStart = static_cast<UInt32>(good.size()) - meta;
    struct Case {
        const char* what;
        UInt32 start, size;
    } cases[] = {
        {"in the header", 4, 8},
        {"at offset 0", 0, 12},
        {"negative size", 12, 0xFFFFFFF0u},
        {"reaching into the metadata", 12, metaStart},
        {"starting in the metadata", metaStart + 1, 0},
        {"past the end of the file", static_cast<UInt32>(good.size()) + 64, 4},
        {"negative start", 0x80000000u, 4},
    };
    for (const Case& c : cases) {
        Bytes damaged = good;
        Set32(damaged, EntryAt(damaged, 0, kByteStart), c.start);
        Set32(damaged, EntryAt(damaged, 0, kByteSize), c.size);
        OpenFile f(damaged);
        ASSERT_TRUE(f.ok) << c.what;
        testsupport::LogCapture log;
        bool destroyed = true;
        EXPECT_EQ(f.file.ReadObject(1, 1300, &destroyed, nullptr, nullptr), nullptr) << c.what;
        EXPECT_FALSE(destroyed);
        EXPECT_EQ(Object::IDToPointer(1300), nullptr) << c.what;
        ASSERT_EQ(log.Entries().size(), 1u) << c.what << ": " << log.All();
        EXPECT_TRUE(log.Contains("The object 1 of 'MemoryStream' lies outside the object data"))
            << log.All();
        std::unique_ptr<GameObject> second = Read(f.file, 2, 1302);
        ASSERT_NE(second, nullptr) << c.what;
        EXPECT_EQ(second->GetName(), "b");
    }
    // An empty object at the very end of the data is inside it.
    Bytes empty = good;
    Set32(empty, EntryAt(empty, 1, kByteStart), metaStart);
    Set32(empty, EntryAt(empty, 1, kByteSize), 0);
    OpenFile f(empty);
    ASSERT_TRUE(f.ok);
    testsupport::LogCapture log;
    EXPECT_NE(Read(f.file, 2, 1304), nullptr);
    EXPECT_FALSE(log.Contains("lies outside"));
}

// A destroyed entry stored with no placement (the form DestroyObject adds) keeps the file open.
TEST(SerializedFile, ADestroyedEntryWithoutPlacementLeavesTheFileReadable) {
    GameObject gone, kept;
    kept.SetName("kept");
    SerializedFileWriter writer;
    writer.AddObject(gone, 1, 1);
    writer.AddObject(kept, 2);
    Bytes b = writer.Build();
    for (int field = 4; field < 18; field += 2) {
        b[EntryAt(b, 0, field)] = 0;
        b[EntryAt(b, 0, field) + 1] = 0;
    }
    OpenFile f(b);
    ASSERT_TRUE(f.ok);
    EXPECT_FALSE(f.file.IsAvailable(1));
    bool destroyed = false;
    EXPECT_EQ(f.file.ReadObject(1, 1400, &destroyed, nullptr, nullptr), nullptr);
    EXPECT_TRUE(destroyed);
    std::unique_ptr<GameObject> second = Read(f.file, 2, 1402);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetName(), "kept");
    std::vector<SInt32> ids;
    f.file.GetAllFileIDs(&ids);
    EXPECT_EQ(ids, std::vector<SInt32>{2});
}

// A table out of order finds every entry; of two entries with one local ID the first listed is
// the one read. An entry whose type ID names no stored tree is refused alone.
TEST(SerializedFile, ATableOutOfOrderFindsEveryEntry) {
    GameObject a, b, c;
    a.SetName("one");
    b.SetName("two");
    c.SetName("three");
    SerializedFileWriter writer;
    writer.AddObject(a, 1);
    writer.AddObject(b, 2);
    writer.AddObject(c, 3);
    const Bytes good = writer.Build();
    // Entries listed as 3, 1, 2.
    Bytes shuffled = good;
    for (int k = 0; k < 3; ++k)
        std::copy(good.begin() + static_cast<long>(EntryAt(good, k)),
                  good.begin() + static_cast<long>(EntryAt(good, k) + 20),
                  shuffled.begin() + static_cast<long>(EntryAt(good, (k + 1) % 3)));
    {
        OpenFile f(shuffled);
        ASSERT_TRUE(f.ok);
        const char* names[] = {"one", "two", "three"};
        for (int id = 1; id <= 3; ++id) {
            EXPECT_TRUE(f.file.IsAvailable(id)) << id;
            std::unique_ptr<GameObject> read = Read(f.file, id, 1500 + 2 * id);
            ASSERT_NE(read, nullptr) << id;
            EXPECT_EQ(read->GetName(), names[id - 1]);
        }
        EXPECT_EQ(f.file.GetHighestID(), 3);
        std::vector<SInt32> ids;
        f.file.GetAllFileIDs(&ids);
        EXPECT_EQ(ids, (std::vector<SInt32>{3, 1, 2})); // in the order the table lists them
        // A destroyed entry added for an absent ID is found too, and the others still are.
        EXPECT_FALSE(f.file.DestroyObject(0));
        EXPECT_FALSE(f.file.IsAvailable(0));
        EXPECT_TRUE(f.file.DestroyObject(3));
        EXPECT_FALSE(f.file.IsAvailable(3));
        EXPECT_TRUE(f.file.IsAvailable(1));
        EXPECT_TRUE(f.file.IsAvailable(2));
    }
    {
        // The third entry repeats local ID 1: the first one listed wins.
        Bytes twice = good;
        Set32(twice, EntryAt(twice, 2), 1);
        OpenFile f(twice);
        ASSERT_TRUE(f.ok);
        std::unique_ptr<GameObject> read = Read(f.file, 1, 1510);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->GetName(), "one");
        EXPECT_FALSE(f.file.IsAvailable(3));
        std::vector<SInt32> ids;
        f.file.GetAllFileIDs(&ids);
        EXPECT_EQ(ids, (std::vector<SInt32>{1, 2}));
        EXPECT_EQ(f.file.GetHighestID(), 2);
    }
    {
        Bytes untyped = good;
        Set32(untyped, EntryAt(untyped, 0) + 12, 999);
        OpenFile f(untyped);
        ASSERT_TRUE(f.ok);
        EXPECT_EQ(f.file.ReadObject(1, 1520, nullptr, nullptr, nullptr), nullptr);
        EXPECT_EQ(Object::IDToPointer(1520), nullptr);
        EXPECT_NE(Read(f.file, 2, 1522), nullptr);
    }
}

// Filling a live object of another class with this data would corrupt it: it is refused.
TEST(SerializedFile, ALiveObjectOfAnotherClassIsNotFilled) {
    GameObject go;
    go.SetName("file");
    SerializedFileWriter writer;
    writer.AddObject(go, 1);
    OpenFile f(writer.Build());
    ASSERT_TRUE(f.ok);
    Transform* live = static_cast<Transform*>(Object::Produce(Transform::GetClassIDStatic(), 1600));
    ASSERT_NE(live, nullptr);
    EXPECT_EQ(f.file.ReadObject(1, 1600, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(Object::IDToPointer(1600), live);
    delete live;
}

} // namespace
