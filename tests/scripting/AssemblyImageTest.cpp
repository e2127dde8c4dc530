// The assembly references the engine reads from an image's bytes before the runtime sees it:
// read as the runtime reads them from real images, refused for damaged ones; and the core
// library's native calls with the runtime's helper library.
#include "ScriptingEnvironment.h"

#include "scripting/MonoManager.h"
#include "scripting/MonoShim.h"
#include "scripting/port/PreloadWalk.h"
#include "support/DiscBuilder.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <mono/metadata/assembly.h>
#include <mono/metadata/image.h>
#include <mono/metadata/metadata.h>
#include <mono/metadata/row-indexes.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace scriptingtest;
using rvlport::AssemblyReference;
using rvlport::ReadAssemblyReferences;

namespace {

// A failed read is a nonfatal failure that names the path. The caller then carries on with
// whatever the string holds, so tests that index into the result rely on the file being there.
std::string HostFile(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(testsupport::ReadFile(path, &bytes)) << path;
    return bytes;
}

// Runs the reader over the string's bytes and returns what it collected. An empty list alone
// doesn't tell a refused image from one without references, so callers that care pass accepted.
std::vector<AssemblyReference> Read(const std::string& bytes, bool* accepted = nullptr) {
    std::vector<AssemblyReference> references;
    const bool ok = ReadAssemblyReferences(bytes.data(), bytes.size(), &references);
    if (accepted)
        *accepted = ok;
    return references;
}

// Little-endian: the bytes 78 56 34 12 give 0x12345678. Each byte goes through u8 first, or a
// value of 0x80 and above could be sign-extended and spill ones over the higher bytes. The offset
// isn't checked, so at + 3 must lie inside the string.
u32 Get32(const std::string& b, size_t at) {
    return static_cast<u8>(b[at]) | static_cast<u8>(b[at + 1]) << 8 | static_cast<u8>(b[at + 2]) << 16 |
           static_cast<u32>(static_cast<u8>(b[at + 3])) << 24;
}
// Inverse of Get32. It overwrites four bytes in place and never changes the length, so offsets
// found in the intact image still hold after the damage.
void Put32(std::string* b, size_t at, u32 v) {
    for (int i = 0; i < 4; ++i)
        (*b)[at + i] = static_cast<char>(v >> (8 * i));
}

// Where the metadata root and its stream headers lie in an intact image, found by the root's
// signature: enough to aim damage at one stream.
struct StreamHeader {
    // The header starts with the stream's offset relative to the metadata root, has its size at +
    // 4 and its name at + 8. The damage cases write to these three places directly.
    size_t header; // file offset of the header (its offset field)
    size_t data;   // file offset of the stream
    u32 size;
    std::string name;
};
// Holds file offsets rather than pointers into the bytes, so a layout found in the intact image
// also fits each same-sized copy of it.
struct Layout {
    size_t root = 0;
    std::vector<StreamHeader> streams;
    // The result points into this object's vector, so it is valid only while the Layout exists and
    // its streams aren't changed.
    const StreamHeader* Find(const std::string& name) const {
        for (const StreamHeader& s : streams)
            if (s.name == name)
                return &s;
        return nullptr;
    }
};
// Trusts every length it reads and doesn't check that the signature was found, so it is only for
// intact images; call it before doing damage.
Layout Locate(const std::string& b) {
    Layout layout;
    layout.root = b.find("BSJB");
    // The version text follows 16 fixed bytes, and its length is stored at root + 12. With a
    // length of 12 this lands at root + 28, where two bytes of flags come before the two-byte
    // stream count at root + 30.
    size_t at = layout.root + 16 + Get32(b, layout.root + 12);
    const int count = static_cast<u8>(b[at + 2]) | static_cast<u8>(b[at + 3]) << 8;
    at += 4;
    for (int i = 0; i < count; ++i) {
        StreamHeader s{at, layout.root + Get32(b, at), Get32(b, at + 4), std::string(b.c_str() + at + 8)};
        layout.streams.push_back(s);
        // A header is 8 bytes plus the name with its terminating zero, padded to a multiple of
        // four. "#~" takes (2 + 4) / 4 * 4 = 4 bytes, so 12 in all; "#Strings" fills 8 exactly but
        // still needs its zero, so it takes 12, and 20 in all.
        at += 8 + (s.name.size() + 4) / 4 * 4;
    }
    return layout;
}

// The runtime's own reading of a loaded image's reference table.
struct RuntimeReference {
    std::string name, culture, key;
    u16 version[4];
    u32 flags;
};
// Gives the expected values for the comparison: one entry per row in table order, with strings
// copied out of the image's heaps.
std::vector<RuntimeReference> RuntimeReferences(MonoImage* image) {
    std::vector<RuntimeReference> out;
    const MonoTableInfo* table = mono_image_get_table_info(image, MONO_TABLE_ASSEMBLYREF);
    for (int i = 0; i < mono_table_info_get_rows(table); ++i) {
        uint32_t cols[MONO_ASSEMBLYREF_SIZE];
        // Unpacks the row into 32-bit columns whatever the stored index width. The name, culture
        // and key columns are only heap offsets and are resolved below.
        mono_metadata_decode_row(table, i, cols, MONO_ASSEMBLYREF_SIZE);
        RuntimeReference r;
        r.name = mono_metadata_string_heap(image, cols[MONO_ASSEMBLYREF_NAME]);
        r.culture = mono_metadata_string_heap(image, cols[MONO_ASSEMBLYREF_CULTURE]);
        r.version[0] = static_cast<u16>(cols[MONO_ASSEMBLYREF_MAJOR_VERSION]);
        r.version[1] = static_cast<u16>(cols[MONO_ASSEMBLYREF_MINOR_VERSION]);
        r.version[2] = static_cast<u16>(cols[MONO_ASSEMBLYREF_BUILD_NUMBER]);
        r.version[3] = static_cast<u16>(cols[MONO_ASSEMBLYREF_REV_NUMBER]);
        r.flags = cols[MONO_ASSEMBLYREF_FLAGS];
        // Offset zero means the reference has no key, and r.key stays empty.
        if (cols[MONO_ASSEMBLYREF_PUBLIC_KEY]) {
            const char* blob = mono_metadata_blob_heap(image, cols[MONO_ASSEMBLYREF_PUBLIC_KEY]);
            // Reads the length prefix and moves blob on to the first data byte. The key is binary
            // and may contain zeros, so it is assigned with its length and not as a C string.
            const uint32_t length = mono_metadata_decode_blob_size(blob, &blob);
            r.key.assign(blob, length);
        }
        out.push_back(r);
    }
    return out;
}

std::string EnginePath() { return testsupport::ManagedAssemblyPath("KelvoEngine.dll"); }

} // namespace

TEST(AssemblyImage, ReferencesAreReadAsTheRuntimeReadsThem) {
    ASSERT_TRUE(RuntimeStarted());
    struct Case {
        std::string path;
        MonoImage* image;
    };
    // The core library has wide heaps and tables large enough for four-byte indexes.
    const Case cases[] = {
        {EnginePath(), Manager().GetEngineImage()},
        {std::string(KELVO_FIXTURE_DIR) + "/FixtureScripts.dll", FixtureImage()},
        {testsupport::CoreLibraryPath(), mono_get_corlib()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_NE(c.image, nullptr);
        bool accepted = false;
        // The reader gets the bytes from disk while the runtime answers for the image it has
        // loaded, so path and image in a case must belong to the same assembly.
        const std::vector<AssemblyReference> read = Read(HostFile(c.path), &accepted);
        ASSERT_TRUE(accepted);
        const std::vector<RuntimeReference> expected = RuntimeReferences(c.image);
        // Fatal on a mismatch, because the loop below indexes expected with read's positions. Rows
        // are compared in order, so a reordered list fails too.
        ASSERT_EQ(read.size(), expected.size());
        for (size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].name, expected[i].name);
            EXPECT_EQ(read[i].culture, expected[i].culture);
            EXPECT_EQ(read[i].flags, expected[i].flags);
            EXPECT_EQ(read[i].publicKeyOrToken, expected[i].key);
            for (int v = 0; v < 4; ++v)
                EXPECT_EQ(read[i].version[v], expected[i].version[v]) << read[i].name;
        }
    }
}

TEST(AssemblyImage, DisplayNamesParseBackToTheReference) {
    ASSERT_TRUE(RuntimeStarted());
    AssemblyReference core;
    core.name = "mscorlib";
    core.version[0] = 4;
    core.publicKeyOrToken = std::string("\xb7\x7a\x5c\x56\x19\x34\xe0\x89", 8);
    // The copy keeps major version 4 and changes the rest. 65535 is the largest value a 16-bit
    // version part can hold, and the cleared token must drop the PublicKeyToken part from the text
    // altogether.
    AssemblyReference cultured = core;
    cultured.name = "Game.Strings";
    cultured.culture = "de";
    cultured.version[1] = 2;
    cultured.version[2] = 30;
    cultured.version[3] = 65535;
    cultured.publicKeyOrToken.clear();
    EXPECT_EQ(rvlport::AssemblyDisplayName(core),
              "mscorlib, Version=4.0.0.0, Culture=neutral, PublicKeyToken=b77a5c561934e089");
    EXPECT_EQ(rvlport::AssemblyDisplayName(cultured), "Game.Strings, Version=4.2.30.65535, Culture=de");
    for (const AssemblyReference& reference : {core, cultured}) {
        MonoAssemblyName* name = mono_assembly_name_new(rvlport::AssemblyDisplayName(reference).c_str());
        ASSERT_NE(name, nullptr) << reference.name;
        EXPECT_EQ(std::string(mono_assembly_name_get_name(name)), reference.name);
        // For the first reference this also shows that "Culture=neutral" parses back to an empty
        // culture, which is how the reference itself stores it.
        EXPECT_EQ(std::string(mono_assembly_name_get_culture(name)), reference.culture);
        uint16_t minor = 0, build = 0, revision = 0;
        // The major number is the return value; the other three come back through the pointers.
        EXPECT_EQ(mono_assembly_name_get_version(name, &minor, &build, &revision), reference.version[0]);
        EXPECT_EQ(minor, reference.version[1]);
        EXPECT_EQ(build, reference.version[2]);
        EXPECT_EQ(revision, reference.version[3]);
        // This frees only the strings the name holds. The structure came from
        // mono_assembly_name_new and needs its own mono_free, after its members are gone.
        mono_assembly_name_free(name);
        mono_free(name);
    }
}

TEST(AssemblyImage, DamagedImagesAreRefused) {
    const std::string intact = HostFile(EnginePath());
    const Layout layout = Locate(intact);
    const StreamHeader* tables = layout.Find("#~");
    const StreamHeader* strings = layout.Find("#Strings");
    const StreamHeader* blobs = layout.Find("#Blob");
    const StreamHeader* guids = layout.Find("#GUID");
    ASSERT_TRUE(tables && strings && blobs && guids);
    ASSERT_FALSE(Read(intact).empty());
    // The file header keeps the offset of the image header at 0x3C; the signature and header-size
    // cases count from it.
    const size_t pe = Get32(intact, 0x3C);
    // The reference table's row count: one slot per table present before it.
    const u64 valid = Get32(intact, tables->data + 8) | static_cast<u64>(Get32(intact, tables->data + 12)) << 32;
    // Row counts start 24 bytes into the stream, four bytes each, only for tables whose bit is set
    // in valid. The mask keeps the bits below 0x23, the reference table: with five such tables
    // present, its count is at 24 + 4 * 5 = 44.
    const size_t referenceRows = tables->data + 24 + 4 * __builtin_popcountll(valid & ((1ull << 0x23) - 1));
    ASSERT_TRUE(valid & (1ull << 0x23));
    // The core library's token in the blob heap, after its length byte.
    const size_t token = intact.find(std::string("\x08\xb7\x7a\x5c\x56\x19\x34\xe0\x89", 9), blobs->data);
    ASSERT_NE(token, std::string::npos);

    struct Case {
        const char* what;
        std::function<void(std::string*)> damage;
    };
    // Each case aims at one field. Byte 13 of the table stream is the sixth byte of the table
    // mask, so 0x20 there sets bit 5 * 8 + 5 = 45, or 0x2D, one past the last defined table. Byte
    // 6 holds the heap flags: 0x07 declares four-byte indexes for all three heaps while the rows
    // still have their old widths, and 0x40 announces extra data after the row counts.
    const Case cases[] = {
        {"empty", [](std::string* b) { b->clear(); }},
        {"truncated in the file header", [](std::string* b) { b->resize(0x60); }},
        {"truncated in the tables", [&](std::string* b) { b->resize(tables->data + tables->size / 2); }},
        {"truncated in the strings", [&](std::string* b) { b->resize(strings->data + 3); }},
        {"no program signature", [](std::string* b) { (*b)[0] = 'X'; }},
        {"no image signature", [&](std::string* b) { (*b)[pe + 1] = 'X'; }},
        {"an optional header of another size", [&](std::string* b) { (*b)[pe + 20] ^= 0x10; }},
        {"an image header past the end", [](std::string* b) { Put32(b, 0x3C, 0x7FFFFFF0); }},
        {"no metadata signature", [&](std::string* b) { (*b)[layout.root] = 'X'; }},
        {"a version text past the metadata", [&](std::string* b) { Put32(b, layout.root + 12, 0xFFFFFF00); }},
        {"a stream outside the metadata", [&](std::string* b) { Put32(b, strings->header, 0x7FFFFFFF); }},
        {"a stream longer than the metadata", [&](std::string* b) { Put32(b, blobs->header + 4, 0xFFFFFFF0); }},
        {"a stream name without an end",
         [&](std::string* b) { std::memset(&(*b)[guids->header + 8], 'G', 64); }},
        {"a zeroed run over the stream headers",
         [&](std::string* b) { std::memset(&(*b)[tables->header], 0, 32); }},
        {"no table stream", [&](std::string* b) { (*b)[tables->header + 9] = 'x'; }},
        {"a symbol-file stream", [&](std::string* b) { std::memcpy(&(*b)[guids->header + 8], "#Pdb\0\0\0", 8); }},
        {"names past the strings", [&](std::string* b) { Put32(b, strings->header + 4, 1); }},
        {"names without an end",
         [&](std::string* b) { std::memset(&(*b)[strings->data], 'A', strings->size); }},
        {"tokens past the blobs", [&](std::string* b) { Put32(b, blobs->header + 4, 1); }},
        {"a token longer than the blobs", [&](std::string* b) { (*b)[token] = static_cast<char>(0xC0); }},
        {"a table past the last", [&](std::string* b) { (*b)[tables->data + 13] |= 0x20; }},
        {"more references than the stream holds", [&](std::string* b) { Put32(b, referenceRows, 0x00FFFFFF); }},
        {"more rows than any table holds", [&](std::string* b) { Put32(b, tables->data + 24, 0xFFFFFFFF); }},
        {"wide heaps the tables do not fit", [&](std::string* b) { (*b)[tables->data + 6] |= 0x07; }},
        {"extra data after the row counts", [&](std::string* b) { (*b)[tables->data + 6] |= 0x40; }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that damage doesn't add up and a refusal belongs to the
        // case named in the message.
        std::string damaged = intact;
        c.damage(&damaged);
        bool accepted = true;
        const std::vector<AssemblyReference> read = Read(damaged, &accepted);
        EXPECT_FALSE(accepted) << c.what;
        // A refusal must also leave the list empty, even if the damage is met after some rows
        // could be read.
        EXPECT_TRUE(read.empty()) << c.what;
    }
}

// Damage all over the engine assembly: a flipped byte, a zeroed run, a truncation. The reader
// stays inside the bytes (the sanitizers and the fuzz target watch that); an image cut before
// its metadata's end is refused, and what it accepts has names.
TEST(AssemblyImage, EveryDamageIsReadSafely) {
    const std::string intact = HostFile(EnginePath());
    const Layout layout = Locate(intact);
    size_t metadataEnd = 0;
    // Takes the furthest end of any stream, so the result doesn't depend on the order of the
    // headers.
    for (const StreamHeader& s : layout.streams)
        metadataEnd = std::max(metadataEnd, s.data + s.size);
    std::string damaged = intact;
    bool accepted = false;
    // Works on the shared damaged buffer, with the size passed separately so that a cut needs no
    // resizing. accepted holds the verdict of the latest call only, so it has to be tested right
    // after it.
    auto check = [&](size_t size, const char* what, size_t at) {
        std::vector<AssemblyReference> read;
        accepted = ReadAssemblyReferences(damaged.data(), size, &read);
        for (const AssemblyReference& reference : read)
            EXPECT_FALSE(reference.name.empty()) << what << " at " << at;
    };
    // Past the metadata nothing the reader looks at changes. A flip every 5 bytes, runs and cuts
    // every 16 (the fuzz target goes further).
    for (size_t at = 0; at < metadataEnd; ++at) {
        if (at % 5 == 0) {
            // Inverting all eight bits guarantees a changed byte, whatever was there. Flipped and
            // zeroed images may still be accepted; only the names are checked then.
            damaged[at] = static_cast<char>(damaged[at] ^ 0xFF);
            check(damaged.size(), "flipped", at);
            damaged[at] = intact[at];
        }
        if (at % 16)
            continue;
        // Shortened at the end of the file: with 10 bytes left, only 10 are cleared and restored.
        const size_t run = std::min<size_t>(16, damaged.size() - at);
        std::memset(&damaged[at], 0, run);
        check(damaged.size(), "zeroed", at);
        // The bytes must be intact again before the cut is tried, so that its refusal comes from
        // the size alone.
        std::memcpy(&damaged[at], &intact[at], run);
        check(at, "cut", at);
        EXPECT_FALSE(accepted) << "cut at " << at;
    }
    // The loop cuts only at multiples of 16. This is the tightest cut, with just the last byte of
    // the metadata gone.
    check(metadataEnd - 1, "cut", metadataEnd - 1);
    EXPECT_FALSE(accepted);
}

TEST(AssemblyImage, TheScriptManagerRefusesADamagedAssembly) {
    ASSERT_TRUE(RuntimeStarted());
    std::string damaged = HostFile(std::string(KELVO_FIXTURE_DIR) + "/OtherScripts.dll");
    const StreamHeader* strings = Locate(damaged).Find("#Strings");
    ASSERT_NE(strings, nullptr);
    Put32(&damaged, strings->header + 4, 1);
    EXPECT_EQ(LoadAssemblyWrapper(damaged.data(), damaged.size(), "OtherScripts.dll"), nullptr);
}

TEST(NativeHelper, AScriptLogsAFloat) {
    ASSERT_TRUE(RuntimeStarted());
    testsupport::LogCapture log;
    MonoObject* exception = nullptr;
    CallStatic(FixtureClass("FloatLogger"), "LogValue", nullptr, &exception);
    // The outcome depends on the machine: without the helper library the test checks that the call
    // throws and logs no value, then reports itself as skipped. A failed expectation before the
    // skip still counts.
    if (kelvo_mono::NativeHelperNextToProgram().empty()) {
        // Without the library the formatting throws into the script's caller; nothing else breaks.
        EXPECT_NE(exception, nullptr);
        EXPECT_FALSE(log.Contains("Float value"));
        GTEST_SKIP() << "no libmono-native.so.0 next to the test program (./dev.sh deps fetches it)";
    }
    EXPECT_EQ(exception, nullptr);
    EXPECT_TRUE(log.Contains("Float value: 2.75")) << log.All();
}

// The runtime's own log, exported by the runtime under its utility library's name.
extern "C" void monoeg_g_log(const char* domain, int level, const char* format, ...);

TEST(RuntimeLog, FatalMessagesEndOnThePanicPath) {
    ASSERT_TRUE(RuntimeStarted());
    // The level bits of GLib's log: 4 for an error, 16 for a warning.
    const int kError = 1 << 2, kWarning = 1 << 4;
    testing::internal::CaptureStderr();
    monoeg_g_log("Mono", kWarning, "%s", "a runtime warning\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "a runtime warning\n");
    // A panic ends the process, so the statement runs in a child process, whose exit code and
    // error output are checked here. The pattern accepts any number after MonoShim.
    EXPECT_EXIT(monoeg_g_log("Mono", kError, "%s", "a failed runtime assertion\n"), testing::ExitedWithCode(11),
                "sdk: panic: MonoShim:[0-9]+: a failed runtime assertion");
}
