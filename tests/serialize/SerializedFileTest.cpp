#include "core/GameObject.h"
#include "core/Transform.h"
#include "serialize/MemoryCacher.h"
#include "serialize/SerializedFile.h"
#include "support/LogCapture.h"
#include "support/SerializedFileWriter.h"

#include <gtest/gtest.h>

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
    writer.AddExternal("library/other.asset");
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
        EXPECT_EQ(f.file.GetExternalRefs()[0].pathName, "library/other.asset");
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
    Bytes file(12, 0);
    file.insert(file.end(), meta.begin(), meta.end());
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

TEST(SerializedFile, ObjectDataOutsideItsRangeIsRefused) {
    GameObject go;
    go.SetName("Short");
    SerializedFileWriter writer;
    writer.AddObject(go, 1);
    Bytes b = writer.Build();
    OpenFile good(b);
    ASSERT_TRUE(good.ok);
    // The object table sits after the type section; find this entry by its start offset 12.
    UInt32 meta = (UInt32(b[0]) << 24) | (UInt32(b[1]) << 16) | (UInt32(b[2]) << 8) | b[3];
    size_t metaStart = b.size() - meta;
    for (size_t i = metaStart; i + 12 < b.size(); ++i) {
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 0 && b[i + 3] == 1 && b[i + 4] == 0 &&
            b[i + 5] == 0 && b[i + 6] == 0 && b[i + 7] == 12) {
            Bytes past = b;
            Set32(past, i + 8, meta + 100); // byteSize reaching into the metadata
            EXPECT_FALSE(OpenFile(past).ok);
            Bytes shrunk = b;
            Set32(shrunk, i + 8, 8); // byteSize shorter than the data
            OpenFile f(shrunk);
            ASSERT_TRUE(f.ok);
            testsupport::LogCapture log;
            EXPECT_EQ(f.file.ReadObject(1, 1200, nullptr, nullptr, nullptr), nullptr);
            EXPECT_EQ(Object::IDToPointer(1200), nullptr); // nothing half-built is left
            return;
        }
    }
    FAIL() << "object table entry not found";
}

// The table is searched by halves: entries out of order, or a local ID given twice, reject the
// file; an entry without a stored tree is refused alone.
TEST(SerializedFile, ATableOutOfOrderIsRejected) {
    GameObject a, b;
    SerializedFileWriter writer;
    writer.AddObject(a, 1);
    writer.AddObject(b, 2);
    Bytes good = writer.Build();
    ASSERT_TRUE(OpenFile(good).ok);
    UInt32 meta = (UInt32(good[0]) << 24) | (UInt32(good[1]) << 16) | (UInt32(good[2]) << 8) | good[3];
    for (size_t i = good.size() - meta; i + 28 < good.size(); ++i) {
        if (good[i] == 0 && good[i + 1] == 0 && good[i + 2] == 0 && good[i + 3] == 1 &&
            good[i + 4] == 0 && good[i + 5] == 0 && good[i + 6] == 0 && good[i + 7] == 12) {
            Bytes swapped = good;
            Set32(swapped, i, 2);
            Set32(swapped, i + 20, 1);
            EXPECT_FALSE(OpenFile(swapped).ok);
            Bytes twice = good;
            Set32(twice, i + 20, 1);
            EXPECT_FALSE(OpenFile(twice).ok);
            // An entry whose type ID names no stored tree has nothing to be read against.
            Bytes untyped = good;
            Set32(untyped, i + 12, 999);
            OpenFile f(untyped);
            ASSERT_TRUE(f.ok);
            EXPECT_EQ(f.file.ReadObject(1, 1300, nullptr, nullptr, nullptr), nullptr);
            EXPECT_EQ(Object::IDToPointer(1300), nullptr);
            EXPECT_NE(f.file.ReadObject(2, 1302, nullptr, nullptr, nullptr), nullptr);
            delete Object::IDToPointer(1302);
            return;
        }
    }
    FAIL() << "object table entry not found";
}

} // namespace
