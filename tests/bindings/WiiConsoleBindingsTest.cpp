// The WiiInput family's console service and save data rows: the family's classes in table order,
// save files through the flash stand-in (a fresh host folder per test, completions when the
// cases move the clock), refused buffer ranges and paths, handles without a record, listings,
// status words, the banner's textures, indices and buffer, aligned buffers and their copies,
// the metering and memory figures, the settings, video and master volume, and leaving the
// program. Cases in KelvoTest.WiiConsoleTests; the static rows are called through the engine
// assembly's externs.
#include "BindingsEnvironment.h"
#include "GfxDeviceFixture.h"

#include "bindings/BindingBodies.gen.h"

#include "audio/AudioManager.h"
#include "bindings/BindingRegistration.h"
#include "bindings/ConsoleChecks.h"
#include "bindings/WiiConsoleBindings.h"
#include "core/BaseObject.h"
#include "gfx/Texture2D.h"
#include "gfx/TextureFormat.h"
#include "gfx/TexturesWii.h"
#include "gfx/WiiTextureConversion.h"
#include "platform/wii/HomeButtonMenu.h"
#include "platform/wii/NVMem.h"
#include "platform/wii/ScriptBlocks.h"
#include "platform/wii/WiiMemory.h"
#include "platform/wii/WiiPerformance.h"
#include "player/PlayerLoop.h"
#include "scripting/MonoUtility.h"
#include "support/ScriptRuntime.h"
#include "support/TempDir.h"
#include "support/TplWriter.h"

#include <sdk/ax.h>
#include <sdk/nand.h>
#include <sdk/sdkctl.h>
#include <sdk/sdkctl_nand.h>
#include <sdk/sdkctl_sc.h>
#include <sdk/sdkctl_vi.h>
#include <sdk/vi.h>

#include <gtest/gtest.h>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/loader.h>
#include <mono/metadata/object.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace bindingstest;

namespace {

// Managed class whose static methods do most of the script-side work. Many of them return a string
// that is empty on success, so comparing Text(...) with "" covers both a reported mismatch and an
// escaped exception, which Text turns into "threw ...".
const char kCases[] = "WiiConsoleTests";
const std::string kHome = SDK_NAND_DEFAULT_HOME;

// An advance of zero is enough to deliver completions while no latency is set. Tests that set a
// latency move the clock themselves by the same amount.
void FlashAdvance() { sdkctl_advance(0); }
// The managed extern passes plain ints, so the operation is converted here and a nonzero when
// picks failure at completion instead of at the start.
void FlashFail(int op, int result, int when) {
    sdkctl_nand_fail(sdk_nand_op(op), result, when ? SDK_NAND_AT_COMPLETION : SDK_NAND_AT_START);
}

// Both fixtures that use the flash call this from SetUp after the runtime is up and before a
// managed case can reach KelvoTest.Flash. The static flag makes the registration happen once per
// process, however many tests run.
void RegisterFlashControls() {
    static bool done = false;
    if (done)
        return;
    done = true;
    mono_add_internal_call("KelvoTest.Flash::Advance", reinterpret_cast<const void*>(&FlashAdvance));
    mono_add_internal_call("KelvoTest.Flash::Fail", reinterpret_cast<const void*>(&FlashFail));
}

// A null result is ambiguous: a void method, a null return, a method that was not found and an
// exception all give it. Only a non-empty thrown marks an exception, which is why void calls are
// checked through thrown.
struct Call {
    MonoObject* result = nullptr;
    std::string thrown;
};

// A static member of a test or engine class; a managed exception comes back described.
Call RunOn(MonoClass* klass, MonoObject* self, const char* method, std::vector<void*> arguments = {}) {
    // Lookup goes by name and argument count, so two overloads with equal counts cannot be told
    // apart. Arguments follow Mono's invoke convention: a value type is passed as a pointer to the
    // value, a reference type as the object pointer itself. That is why callers keep ints and
    // booleans in local variables and write &size, but pass Str(...) directly.
    Call call;
    MonoMethod* m = klass ? mono_class_get_method_from_name(klass, method, int(arguments.size())) : nullptr;
    EXPECT_NE(m, nullptr) << method;
    if (!m)
        return call;
    MonoObject* thrown = nullptr;
    call.result = mono_runtime_invoke(m, self, arguments.data(), &thrown);
    if (thrown) {
        MonoClass* c = mono_object_get_class(thrown);
        // Only the namespace and class name are kept, not the message. Tests that compare
        // messages, such as "System.ArgumentException: Invalid texture", get that text as the
        // return value of a managed case that caught the exception.
        call.thrown = std::string(mono_class_get_namespace(c)) + "." + mono_class_get_name(c);
        // Clearing the result sends the accessors below to their fallback values instead of
        // unboxing whatever the invoke returned beside an exception.
        call.result = nullptr;
    }
    return call;
}

Call Cases(const char* method, std::vector<void*> arguments = {}) { return RunOn(TestClass(kCases), nullptr, method, arguments); }
Call Engine(const char* cls, const char* method, std::vector<void*> arguments = {}) {
    return RunOn(EngineClass(cls), nullptr, method, arguments);
}
std::string Text(const Call& c) { return c.result ? MonoStringToCpp(reinterpret_cast<MonoString*>(c.result)) : "threw " + c.thrown; }
// Unboxing does not check the type, so the method must really return a 32-bit value. The fallback
// -12345 lies outside the values compared here: it is not 0 and not one of the flash results
// between -1 and -128.
int IntOf(const Call& c) { return c.result ? *static_cast<int*>(mono_object_unbox(c.result)) : -12345; }
// A call without a result reads as false, the same as a managed false.
bool BoolOf(const Call& c) { return c.result && *static_cast<MonoBoolean*>(mono_object_unbox(c.result)) != 0; }
float FloatOf(const Call& c) { return c.result ? *static_cast<float*>(mono_object_unbox(c.result)) : -1.0f; }
MonoString* Str(const std::string& s) { return MonoStringNew(s); }

// Null entries in the table list are skipped, and the first family with the matching name wins.
// Null comes back when the family was not linked in, so the caller asserts before using the table.
const BindingTable* WiiInputTable() {
    for (const BindingTable* t : gBindingTables)
        if (t && std::strcmp(t->family, "WiiInput") == 0)
            return t;
    return nullptr;
}

// The bytes of a flash file on the host folder; "missing" when there is none.
std::string HostFile(const std::string& consolePath) {
    char host[1024];
    // A path that cannot be mapped to the host gives "?", which keeps it apart from a mapped path
    // without a file. An existing empty file gives "", so the three outcomes never look alike.
    if (!sdkctl_nand_host_path(consolePath.c_str(), host, sizeof(host)))
        return "?";
    std::string bytes;
    return testsupport::ReadFile(host, &bytes) ? bytes : "missing";
}

// ---- The family's classes ----

TEST(WiiInputFamilyTest, TheConsoleAndSaveDataClassesFollowTheRemotesInTableOrder) {
    ASSERT_TRUE(RuntimeStarted());
    const BindingTable* table = WiiInputTable();
    ASSERT_NE(table, nullptr);
    // The row counts listed below add up to this total: 36 + 20 + 5 + 7 + 2 + 10 + 4 + 4 + 13 + 8
    // + 24 + 6 + 12 = 151. Adding a row means changing the total, the count of its class and, for
    // classes ahead of NVSystem, the offset further down.
    EXPECT_EQ(table->count, 151);
    const struct {
        const char* cls;
        int rows;
    } classes[] = {{"WiiInput", 36},   {"WiiPerf", 20},     {"WiiConsoleSettings", 5}, {"WiiVI", 7},
                   {"WiiAX", 2},       {"WiiOS", 10},       {"AlignedBuffer", 4},      {"NVBase", 4},
                   {"NVFile", 13},     {"NVDirectory", 8},  {"NVSystem", 24},          {"NVBanner", 6},
                   {"WiiAudioStream", 12}};
    // The index runs on across the classes, so a row in the wrong class shifts out of its prefix
    // range. WiiInput covers rows 0 to 35, for example, and WiiPerf starts at 36.
    int at = 0;
    for (const auto& c : classes) {
        const std::string prefix = std::string("KelvoEngine.") + c.cls + "::";
        for (int i = 0; i < c.rows; ++i, ++at) {
            // This has to be an ASSERT, since the next lines index the table's arrays with at.
            ASSERT_LT(at, table->count);
            EXPECT_EQ(std::string(table->names[at]).compare(0, prefix.size(), prefix), 0) << table->names[at];
            EXPECT_NE(table->functions[at], nullptr) << table->names[at];
        }
    }
    EXPECT_EQ(at, 151);
    // The save data rows in the order of their tables.
    const char* const nvSystem[] = {"Cleanup", ".ctor", "DeleteImpl", "MoveImpl", "SetStatusImpl", "GetStatusImpl",
                                    "get_status", "GetTypeImpl", "get_type", "GetFreeBlocksImpl", "get_freeBytes",
                                    "get_freeNodes", "CheckImpl", "get_checkResult", "TestCheckResult",
                                    "GetAvailableAreaImpl", "get_availableBlocks", "get_availableNodes",
                                    "GetHomeDirUsageImpl", "get_homeDirBlocks", "get_homeDirNodes",
                                    "GetTmpDirUsageImpl", "get_tmpDirBlocks", "get_tmpDirNodes"};
    // First NVSystem row: 36 for WiiInput, 48 for the six classes from WiiPerf to AlignedBuffer
    // (20 + 5 + 7 + 2 + 10 + 4), then 4, 13 and 8 for NVBase, NVFile and NVDirectory. That gives
    // 109, so NVBanner starts at 109 + 24 = 133.
    const int nvSystemAt = 36 + 48 + 4 + 13 + 8;
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(std::string(table->names[nvSystemAt + i]), std::string("KelvoEngine.NVSystem::") + nvSystem[i]);
    const char* const nvBanner[] = {".ctor", "Cleanup", "SetBanner", "SetIcon", "SetIconSpeed", "CreateBufferImpl"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(std::string(table->names[nvSystemAt + 24 + i]), std::string("KelvoEngine.NVBanner::") + nvBanner[i]);
}

// ---- Save data ----

class SaveDataFixture : public ::testing::Test {
protected:
    // The order matters: the runtime must be up before internal calls are registered, and the
    // flash gets its own root before the test body opens anything. A failed assertion here makes
    // gtest skip the body.
    void SetUp() override {
        ASSERT_TRUE(RuntimeStarted());
        RegisterFlashControls();
        ASSERT_TRUE(sdkctl_nand_set_root(m_Dir.Path().c_str()));
    }
    // gtest destroys the fixture's members after TearDown, so the flash lets go of its root while
    // the temporary folder still exists.
    void TearDown() override { sdkctl_nand_reset(); }
    testsupport::TempDir m_Dir;
};

// TEST_F takes the suite name from the fixture class, so these empty subclasses give each save
// data class a suite of its own on the same setup.
class WiiInputNVFileTest : public SaveDataFixture {};
class WiiInputNVDirectoryTest : public SaveDataFixture {};
class WiiInputNVSystemTest : public SaveDataFixture {};

TEST_F(WiiInputNVFileTest, AFileIsWrittenSoughtReadBackAndClosedWithItsBytesOnTheHostFolder) {
    EXPECT_EQ(Text(Cases("FileRoundTrip", {Str("save.bin")})), "");
    const std::string bytes = HostFile(kHome + "/save.bin");
    ASSERT_EQ(bytes.size(), 40u);
    // The managed case writes byte i as 3 + i * 7 modulo 256, so byte 0 is 3 and byte 39 is 276 -
    // 256 = 20. The relative name it was given ends up in the home directory.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(UInt8(bytes[i]), UInt8(3 + i * 7)) << i;
    // Zero open files shows that the case closed its handle, not just that the bytes arrived.
    EXPECT_EQ(sdkctl_nand_open_files(), 0);
}

TEST_F(WiiInputNVFileTest, SuccessNeedsResultZeroCompletionAndAsyncResultZero) {
    EXPECT_EQ(Text(Cases("SuccessCases", {Str("/tmp/s.bin")})), "");
}

TEST_F(WiiInputNVFileTest, BufferRangesOutsideALiveBlockAreRefusedAtTheStartAndTouchNothing) {
    EXPECT_EQ(Text(Cases("RefusedRanges", {Str("ranges.bin")})), "");
    // Only the one write inside the block reached the file: the block's last 16 bytes.
    const std::string bytes = HostFile(kHome + "/ranges.bin");
    ASSERT_EQ(bytes.size(), 16u);
    // The block is filled with 9 + j * 7 and the accepted write starts at j = 16, so the file runs
    // from 121 to 226. Any refused write that slipped through would change the size or these
    // bytes.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(UInt8(bytes[i]), UInt8(9 + (16 + i) * 7)) << i;
}

TEST_F(WiiInputNVFileTest, RefusedPathsReportNvmemsResultAndLeaveTheHostFolderAlone) {
    EXPECT_EQ(Text(Cases("RefusedPaths")), "");
    // "missing" rather than "?" is the point here: both paths map to a place on the host, yet
    // nothing was created there.
    EXPECT_EQ(HostFile("/shared2/x.bin"), "missing");
    EXPECT_EQ(HostFile("/x"), "missing");
}

// The MEM2 figure is the whole process's, the runtime's finalizer thread's blocks included: that
// thread's work (on what earlier tests left) is finished before each reading.
TEST_F(WiiInputNVFileTest, ADestroyedBufferAFlashWriteTargetsIsFreedOnlyAfterTheWrite) {
    testsupport::FinishFinalizers();
    const unsigned long before = wii::GetMem2Allocated();
    const int address = IntOf(Cases("StartWriteAndDestroy", {Str("pinned.bin")}));
    ASSERT_NE(address, 0);
    testsupport::FinishFinalizers(); // the wrappers may be finalized here: that leaves the block pinned
    // The address comes back as a signed int, so one with its top bit set is negative. Going
    // through unsigned first keeps it a 32-bit address; widening the negative int directly would
    // sign-extend it on a 64-bit host.
    void* block = reinterpret_cast<void*>(uintptr_t(UInt32(unsigned(address))));
    // Destroyed and pinned is a state of its own: the memory stays allocated for the running
    // write, while the liveness check already refuses the range. Both halves are needed, or a new
    // transfer could start into a block that is about to go.
    EXPECT_TRUE(wii::ScriptBlockIsPinned(block));
    EXPECT_FALSE(wii::ScriptRangeIsLive(UInt32(unsigned(address)), 1)); // no new transfer may start into it
    const unsigned long pending = wii::GetMem2Allocated();
    // The 64 bytes still count as allocated although the script has destroyed its buffer.
    EXPECT_GE(pending, before + 64);
    sdkctl_advance(0);
    EXPECT_FALSE(wii::ScriptBlockIsPinned(block));
    EXPECT_EQ(HostFile(kHome + "/pinned.bin").size(), 64u);
    // The 64 is added on the left so that nothing unsigned is subtracted. The comparison is an
    // inequality because other blocks may be released along with this one.
    EXPECT_LE(wii::GetMem2Allocated() + 64, pending); // the block went back with the completion
}

// The constructors put a MEM2 record with one reference into the first field; Cleanup gives
// that reference back and clears the field, and a second Cleanup does nothing.
TEST_F(WiiInputNVFileTest, TheConstructorsStoreAMem2RecordThatCleanupReleasesOnce) {
    for (int kind = 0; kind < 3; ++kind) {
        MonoObject* handle = Cases("NewHandle", {&kind}).result;
        ASSERT_NE(handle, nullptr);
        nvmem::AsyncBaseImpl* record = nullptr;
        // The native pointer is the first instance field, directly behind the MonoObject header.
        // This read, the one after Cleanup and RecordOf in the banner fixture rely on that layout,
        // so a field declared ahead of it would break them all.
        std::memcpy(&record, reinterpret_cast<char*>(handle) + sizeof(MonoObject), sizeof(record));
        ASSERT_NE(record, nullptr);
        // The top four address bits tell the heap, so masking them is enough to place the record
        // in MEM2.
        EXPECT_EQ(UInt32(reinterpret_cast<uintptr_t>(record)) & 0xF0000000u, OS_MEM2_BASE) << kind;
        EXPECT_EQ(UInt32(reinterpret_cast<uintptr_t>(record)) & 7u, 0u);
        // Only kind 0 is a File, so the cast to read the reference count is limited to it. The
        // other kinds are covered by the release count below.
        if (kind == 0) {
            EXPECT_EQ(static_cast<nvmem::File*>(record)->GetRefCount(), 1);
        }
        // This counter goes up by one when a last reference is given up, which makes the release
        // visible without touching the released record. It must read delayed + 1 after the first
        // Cleanup and still delayed + 1 after the second.
        const UInt32 delayed = GetDelayedMemPtrCount();
        EXPECT_EQ(Cases("Cleanup", {handle}).thrown, "");
        EXPECT_EQ(GetDelayedMemPtrCount(), delayed + 1) << kind; // the last reference went
        std::memcpy(&record, reinterpret_cast<char*>(handle) + sizeof(MonoObject), sizeof(record));
        EXPECT_EQ(record, nullptr);
        EXPECT_EQ(Cases("Cleanup", {handle}).thrown, "");
        EXPECT_EQ(GetDelayedMemPtrCount(), delayed + 1) << kind;
    }
}

TEST_F(WiiInputNVFileTest, EveryMemberOfAHandleWithoutARecordRaisesTheEmptyNullReference) {
    EXPECT_EQ(Text(Cases("NullRecords")), "");
}

TEST_F(WiiInputNVDirectoryTest, ListingsGiveNamesInOrderOnlyOnceComplete) {
    // mkdir creates only the last component of a path, so the home directory has to exist on the
    // host before the two folders are made in it.
    ASSERT_TRUE(sdkctl_nand_set_home(kHome.c_str()));
    for (const char* dir : {"/list", "/empty"}) {
        char host[1024];
        ASSERT_TRUE(sdkctl_nand_host_path((kHome + dir).c_str(), host, sizeof(host)));
        ASSERT_EQ(mkdir(host, 0755), 0);
    }
    // The files are created as b, a, c while the listing is expected as a, b, c, so creation order
    // cannot pass for the right answer. They stay empty because only their names are read.
    for (const char* name : {"b.sav", "a.sav", "c.sav"}) {
        char host[1024];
        ASSERT_TRUE(sdkctl_nand_host_path((kHome + "/list/" + name).c_str(), host, sizeof(host)));
        FILE* f = std::fopen(host, "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    // Invoke needs pointers to the expected counts, hence the locals. The first listing uses an
    // absolute path and the second a relative one, so both ways of naming a directory are
    // exercised.
    int three = 3, none = 0;
    EXPECT_EQ(Text(Cases("Listing", {Str(kHome + "/list"), &three, Str("a.sav,b.sav,c.sav")})), "");
    EXPECT_EQ(Text(Cases("Listing", {Str("empty"), &none, Str("")})), "");
    // With a latency the count arrives before the names: the elements stay null until then.
    sdkctl_nand_set_latency(1000);
    // With this latency a listing takes two completions. After the first 1000 the count is known
    // and Content returns three null elements; after the second 1000 the same call returns the
    // names.
    MonoObject* dir = Cases("StartListing", {Str(kHome + "/list")}).result;
    ASSERT_NE(dir, nullptr);
    sdkctl_advance(1000);
    MonoArray* half = reinterpret_cast<MonoArray*>(Cases("Content", {dir}).result);
    ASSERT_NE(half, nullptr);
    EXPECT_EQ(mono_array_length(half), 3u);
    for (uintptr_t i = 0; i < mono_array_length(half); ++i)
        EXPECT_EQ(mono_array_get(half, MonoObject*, i), nullptr) << i;
    sdkctl_advance(1000);
    MonoArray* full = reinterpret_cast<MonoArray*>(Cases("Content", {dir}).result);
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(mono_array_length(full), 3u);
    EXPECT_EQ(MonoStringToCpp(mono_array_get(full, MonoString*, 2)), "c.sav");
}

TEST(WiiInputDirectoryNamesTest, TheSplitterStaysInsideTheBufferAndStopsAtAnUnendedName) {
    // The buffers are built with explicit lengths because a std::string made from a plain literal
    // would end at the first zero byte. A count of 9 over two names stops at the end of the bytes
    // and gives two. In "ab\0cdef" the tail has no terminator, so only "ab" is returned.
    struct Case {
        std::string buffer;
        UInt32 count;
        std::vector<std::string> names;
    } const cases[] = {
        {std::string("ab\0cd\0", 6), 2, {"ab", "cd"}},
        {std::string("ab\0cd\0", 6), 1, {"ab"}},
        {std::string("ab\0cd\0", 6), 9, {"ab", "cd"}},
        {std::string("ab\0cdef", 7), 2, {"ab"}},
        {std::string("\0\0", 2), 2, {"", ""}},
        {std::string(""), 3, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> out;
        EXPECT_EQ(consolechecks::SplitDirectoryNames(c.buffer.data(), UInt32(c.buffer.size()), c.count, &out),
                  UInt32(c.names.size()));
        EXPECT_EQ(out, c.names);
    }
    std::vector<std::string> out;
    // A null buffer gives no names even though the length claims 64 bytes and the count 4.
    EXPECT_EQ(consolechecks::SplitDirectoryNames(nullptr, 64, 4, &out), 0u);
}

TEST_F(WiiInputNVSystemTest, StatusTypeChecksAndUsageAsTheFlashDeliversThem) {
    EXPECT_EQ(Text(Cases("SystemCases", {Str("status.bin")})), "");
}

// Every failure a script's save code can meet, with the value it reads: the platform's result
// codes, unchanged. The flash stand-in makes most of them from what the script does; the ones
// only the flash itself reports (damaged blocks, its own memory, the host folder) come through
// an injected failure of the open, as the flash would answer it.
TEST_F(WiiInputNVSystemTest, EveryFailureAScriptMeetsReadsAsThePlatformsValue) {
    const struct {
        const char* which;
        int value;
    } cases[] = {
        {"access", -1},          {"inject:-2", -2},   {"busy", -3},       {"inject:-4", -4},
        {"inject:-5", -5},       {"exists", -6},      {"invalid", -8},    {"maxblocks", -9},
        {"maxfd", -10},          {"maxfiles", -11},   {"noexists", -12},  {"notempty", -13},
        {"openfd", -14},         {"inject:-15", -15}, {"maxdepth", -16},  {"unknown", -64},
        {"inject:-128", -128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.which);
        // The reset at the end of each round drops the root, the limits and any injected failure,
        // so every case sets up its own flash from the start.
        ASSERT_TRUE(sdkctl_nand_set_root(m_Dir.Path().c_str()));
        // Room for one block and one inode in the home directory where the case needs its limit.
        const std::string which = c.which;
        // Only "maxblocks" and "maxfiles" shrink the home directory, each in one dimension. All
        // other cases keep the defaults, so no limit other than the one under test gets in the
        // way.
        sdkctl_nand_set_space(SDK_NAND_DEFAULT_FLASH_BLOCKS, SDK_NAND_DEFAULT_FLASH_INODES,
                              which == "maxblocks" ? 1 : SDK_NAND_DEFAULT_HOME_BLOCKS,
                              which == "maxfiles" ? 1 : SDK_NAND_DEFAULT_HOME_INODES);
        // The chain is built directly on the host: "deep" first, then 39 nested "d" folders, 40
        // directories in all. The path grows after each mkdir, so every parent exists when its
        // child is made.
        if (which == "maxdepth") {
            char host[1024];
            ASSERT_TRUE(sdkctl_nand_host_path((kHome + "/deep").c_str(), host, sizeof(host)));
            std::string path = host;
            for (int level = 0; level < 40; ++level, path += "/d")
                ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path;
        }
        EXPECT_EQ(IntOf(Cases("Failure", {Str(c.which)})), c.value);
        // Checked before the reset, so the count is what the script left behind. Cases that hold
        // files open on purpose have to close them as well.
        EXPECT_EQ(sdkctl_nand_open_files(), 0);
        sdkctl_nand_reset();
        // Emptying the folder keeps one case's files from changing the result of the next, such as
        // "noexists" after "exists".
        std::filesystem::remove_all(m_Dir.Path());
        std::filesystem::create_directories(m_Dir.Path());
    }
}

// ---- Aligned buffers and the block registry ----

TEST(WiiInputAlignedBufferTest, BlocksComeAlignedFromTheAskedHeapAndBadSizesGiveNull) {
    ASSERT_TRUE(RuntimeStarted());
    struct Case {
        // Selector 0 means MEM1 and the other values tried, 1 and 7, mean MEM2. Sizes 0 and -1
        // give null, the negative one from either heap.
        int size, memory;
        UInt32 heapBase; // 0: null
    } const cases[] = {{64, 0, OS_MEM1_BASE}, {64, 1, OS_MEM2_BASE}, {64, 7, OS_MEM2_BASE},
                       {0, 0, 0},             {-1, 0, 0},            {-1, 1, 0}};
    for (const Case& c : cases) {
        int size = c.size, memory = c.memory;
        const UInt32 address = UInt32(unsigned(IntOf(Cases("Alloc", {&size, &memory}))));
        SCOPED_TRACE(c.size);
        if (!c.heapBase) {
            EXPECT_EQ(address, 0u);
            continue;
        }
        EXPECT_EQ(address & 31u, 0u);
        EXPECT_EQ(address & 0xF0000000u, c.heapBase);
        // The registry must know the block with the size asked for, not a rounded one. Destroying
        // it then frees it at once because nothing has pinned it, which freedNow reports.
        UInt32 registered = 0;
        EXPECT_TRUE(wii::ScriptBlockSize(reinterpret_cast<void*>(uintptr_t(address)), &registered));
        EXPECT_EQ(registered, UInt32(c.size));
        bool freedNow = false;
        EXPECT_TRUE(wii::DestroyScriptBlock(reinterpret_cast<void*>(uintptr_t(address)), &freedNow));
        EXPECT_TRUE(freedNow);
    }
}

TEST(WiiInputAlignedBufferTest, DestroyFreesByTheRecordedHeapOnceAndClearsTheField) {
    ASSERT_TRUE(RuntimeStarted());
    int size = 4096, memory = 0;
    const unsigned long mem1 = wii::GetMem1Allocated();
    MonoObject* buffer = Cases("NewBuffer", {&size, &memory}).result;
    ASSERT_NE(buffer, nullptr);
    // At least 4096 more, since an allocator may take more than it was asked for. The later
    // comparisons are exact and show that all of it returned to MEM1.
    EXPECT_GE(wii::GetMem1Allocated(), mem1 + 4096);
    EXPECT_EQ(RunOn(EngineClass("AlignedBuffer"), buffer, "DestroyAlignedBuffer").thrown, "");
    EXPECT_EQ(wii::GetMem1Allocated(), mem1);
    void* field = nullptr;
    std::memcpy(&field, reinterpret_cast<char*>(buffer) + sizeof(MonoObject), sizeof(field));
    EXPECT_EQ(field, nullptr);
    // The first call cleared the field, so the second has no address to hand to the registry and
    // the heap figure does not move.
    EXPECT_EQ(RunOn(EngineClass("AlignedBuffer"), buffer, "DestroyAlignedBuffer").thrown, "");
    EXPECT_EQ(wii::GetMem1Allocated(), mem1);
    // A block nobody registered is never freed.
    void* foreign = wii::AllocMem1(64, 32);
    EXPECT_FALSE(wii::DestroyScriptBlock(foreign));
    // The registry refused the block, so it is still allocated and the test gives it back itself.
    wii::FreeMem1(foreign);
}

TEST(WiiInputAlignedBufferTest, CopiesAreRangeCheckedWithoutWrappingAndMoveExactlyTheBytesAsked) {
    ASSERT_TRUE(RuntimeStarted());
    EXPECT_EQ(Text(Cases("BufferCases")), "");
}

TEST(WiiInputAlignedBufferTest, TheRangeRuleCannotWrap) {
    struct Case {
        // Offset 0xFFFFFFF0 plus length 0x20 wraps to 16 in 32 bits and would seem to fit a block
        // of 16, as would 1 plus 0xFFFFFFFF, which wraps to 0. An empty range may sit exactly at
        // the end (16, 16, 0) but not past it (16, 17, 0).
        UInt32 size, offset, length;
        bool fits;
    } const cases[] = {{16, 0, 16, true},   {16, 16, 0, true},         {16, 10, 10, false},
                       {16, 17, 0, false},  {16, 0xFFFFFFF0u, 0x20, false}, {0, 0, 0, true},
                       {16, 1, 0xFFFFFFFFu, false}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0, true}};
    for (const Case& c : cases)
        EXPECT_EQ(consolechecks::RangeFits(c.size, c.offset, c.length), c.fits) << c.offset << " " << c.length;
    // The arguments are the source's size and offset, the destination's size and offset, then the
    // length. Here both sides fail (10 + 10 > 16 and 10 > 5) and the answer is 1, the destination.
    // With a destination of 32 only the source fails, giving 2. In the last call both ranges end
    // exactly at their block's end (16 and 32), giving 0.
    EXPECT_EQ(consolechecks::CheckCopy(16, 10, 5, 0, 10), 1); // the destination is tested first
    EXPECT_EQ(consolechecks::CheckCopy(16, 10, 32, 0, 10), 2);
    EXPECT_EQ(consolechecks::CheckCopy(16, 6, 32, 22, 10), 0);
}

// A pinned block with a cancellable transfer (a disc read) is cancelled first; without a cancel
// (a flash transfer) it waits for the unpin.
struct CancelRecord {
    // Serves as the context of the pin: the same pointer is given when pinning and when unpinning.
    // The counter shows how often the cancel ran.
    int calls = 0;
    UInt32 address = 0;
};
// Runs inside DestroyScriptBlock. Because it removes the pin before returning, the block can be
// freed within that same call.
void CancelAndUnpin(void* context) {
    CancelRecord* r = static_cast<CancelRecord*>(context);
    ++r->calls;
    wii::UnpinScriptBlock(r->address, r);
}

TEST(WiiInputAlignedBufferTest, PinnedBlocksAreCancelledOrWaitedForBeforeTheyAreFreed) {
    void* a = wii::AllocMem2(128, 32);
    ASSERT_NE(a, nullptr);
    wii::RegisterScriptBlock(a, 128, wii::kScriptHeapMem2);
    const UInt32 at = UInt32(reinterpret_cast<uintptr_t>(a));
    CancelRecord disc;
    // An address inside the block is enough to pin it; the registry finds the block that contains
    // it.
    disc.address = at + 32;
    wii::PinScriptBlock(disc.address, &CancelAndUnpin, &disc);
    bool freedNow = false;
    EXPECT_TRUE(wii::DestroyScriptBlock(a, &freedNow));
    EXPECT_EQ(disc.calls, 1);
    EXPECT_TRUE(freedNow);
    EXPECT_FALSE(wii::ScriptRangeIsLive(at, 1));

    void* b = wii::AllocMem1(64, 32);
    ASSERT_NE(b, nullptr);
    // Read after the allocation, so this figure includes the block. Equality later means it is
    // still held, and a smaller figure means it was freed.
    const unsigned long mem1 = wii::GetMem1Allocated();
    wii::RegisterScriptBlock(b, 64, wii::kScriptHeapMem1);
    const UInt32 bt = UInt32(reinterpret_cast<uintptr_t>(b));
    // Pinned at offset 8 and unpinned at offset 63, the last byte: the pin belongs to the block,
    // not to the exact address. Unpinning is also what finally frees it, since the destroy was
    // only postponed.
    wii::PinScriptBlock(bt + 8);
    EXPECT_TRUE(wii::DestroyScriptBlock(b, &freedNow));
    EXPECT_FALSE(freedNow);
    EXPECT_TRUE(wii::ScriptBlockIsPinned(b));
    // A second destroy is refused even though the memory is still allocated, so the postponed free
    // cannot happen twice.
    EXPECT_FALSE(wii::DestroyScriptBlock(b)); // already destroyed
    EXPECT_EQ(wii::GetMem1Allocated(), mem1);
    wii::UnpinScriptBlock(bt + 63);
    EXPECT_FALSE(wii::ScriptBlockIsPinned(b));
    EXPECT_LT(wii::GetMem1Allocated(), mem1);
}

// ---- The banner ----

class WiiInputNVBannerTest : public gfxtest::GfxDeviceTest {
protected:
    void SetUp() override {
        gfxtest::GfxDeviceTest::SetUp();
        ASSERT_TRUE(RuntimeStarted());
        RegisterFlashControls();
        ASSERT_TRUE(sdkctl_nand_set_root(m_Dir.Path().c_str()));
    }
    // The textures go first, while the device that holds their records is still up. The base class
    // takes the device down last.
    void TearDown() override {
        for (Texture2D* t : m_Textures)
            DestroyObject(t);
        sdkctl_nand_reset();
        gfxtest::GfxDeviceTest::TearDown();
    }
    // A texture of the size and format with a device record (uploaded) or without one.
    Texture2D* MakeTexture(int width, int height, TextureFormat format, bool upload) {
        Texture2D* t = new Texture2D();
        m_Textures.push_back(t);
        EXPECT_TRUE(t->InitTexture(width, height, format, 0, 1));
        UInt8* data = t->GetRawImageData();
        const int bytes = t->GetCompleteImageSize();
        // i * 13 alone repeats every 256 bytes. Adding i >> 8 shifts each further stretch by one,
        // so byte 0 is 0 and byte 256 is 1, and data copied from the wrong place shows up in the
        // comparison.
        for (int i = 0; i < bytes; ++i)
            data[i] = UInt8(i * 13 + (i >> 8));
        if (upload)
            t->UpdateImageData();
        // The device record must exist exactly when the texture was uploaded, as the refusal cases
        // depend on textures that lack one.
        EXPECT_EQ(Device().GetTextures().GetTexture(t->GetInstanceID()) != nullptr, upload);
        return t;
    }
    MonoObject* NewBanner(const std::string& title, const std::string& subtitle) {
        return Cases("NewBanner", {Str(title), Str(subtitle)}).result;
    }
    static nvmem::Banner* RecordOf(MonoObject* banner) {
        nvmem::Banner* r = nullptr;
        std::memcpy(&r, reinterpret_cast<char*>(banner) + sizeof(MonoObject), sizeof(r));
        return r;
    }
    static UInt32 Speeds(MonoObject* banner) {
        // The speeds form one 16-bit value stored high byte first. Putting it together from bytes
        // gives the same number whatever the host's byte order.
        const UInt8* p = RecordOf(banner)->GetData() + offsetof(NANDBanner, iconSpeed);
        return UInt32(p[0]) << 8 | p[1];
    }
    std::vector<UInt8> Flipped(Texture2D* t, int width, int height) {
        // The lookup is dereferenced without a check, so only uploaded textures may be passed. The
        // expected image comes from the device's copy, not from the texture's own bytes.
        const WiiTexture* device = Device().GetTextures().GetTexture(t->GetInstanceID());
        std::vector<UInt8> out(wii::GetGxTextureSize(GX_TF_RGB5A3, width, height));
        EXPECT_TRUE(wii::FlipImageVertically(static_cast<const UInt8*>(GXGetTexObjData(&device->texObj)), GX_TF_RGB5A3,
                                             width, height, out.data()));
        return out;
    }
    testsupport::TempDir m_Dir;
    std::vector<Texture2D*> m_Textures;
};

TEST_F(WiiInputNVBannerTest, TitlesKeepTwentyUnitsAndNullIsEmpty) {
    MonoObject* banner = NewBanner(std::string(30, 'T'), "");
    ASSERT_NE(banner, nullptr);
    const UInt8* title = RecordOf(banner)->GetData() + offsetof(NANDBanner, title);
    // Each unit is two bytes, high byte first. Of the 30 letters, units 0 to 19 hold 'T' and units
    // 20 to 31 must be zero.
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(UInt32(title[2 * i]) << 8 | title[2 * i + 1], i < 20 ? UInt32('T') : 0u) << i;
    MonoObject* empty = Cases("NewBanner", {nullptr, nullptr}).result;
    ASSERT_NE(empty, nullptr);
    const UInt8* sub = RecordOf(empty)->GetData() + offsetof(NANDBanner, subtitle);
    EXPECT_EQ(sub[0] | sub[1], 0);
}

TEST_F(WiiInputNVBannerTest, TheBannerImageIsTheDeviceTexturesDataUpsideDown) {
    MonoObject* banner = NewBanner("Kelvo", "sub");
    const std::string invalid = "System.ArgumentException: Invalid texture";
    // One reason for refusal each: wrong size, wrong format, no device record. These and a null
    // texture all give the same message.
    Texture2D* small = MakeTexture(128, 64, kTexFormatWiiRGB5A3, true);
    Texture2D* wide32 = MakeTexture(192, 64, kTexFormatRGBA32, true);
    Texture2D* noDevice = MakeTexture(192, 64, kTexFormatWiiRGB5A3, false);
    for (Texture2D* t : {small, wide32, noDevice})
        EXPECT_EQ(Text(Cases("SetBanner", {banner, ObjectToMonoObjectImpl(t)})), invalid);
    EXPECT_EQ(Text(Cases("SetBanner", {banner, nullptr})), invalid);
    Texture2D* good = MakeTexture(192, 64, kTexFormatWiiRGB5A3, true);
    EXPECT_EQ(Text(Cases("SetBanner", {banner, ObjectToMonoObjectImpl(good)})), "");
    const std::vector<UInt8> expected = Flipped(good, 192, 64);
    ASSERT_EQ(expected.size(), size_t(NAND_BANNER_IMAGE_SIZE));
    EXPECT_EQ(std::memcmp(RecordOf(banner)->GetData() + offsetof(NANDBanner, bannerImage), expected.data(),
                          expected.size()),
              0);
}

TEST_F(WiiInputNVBannerTest, IconsCheckTheDeviceRecordThenTheTextureThenTheIndex) {
    MonoObject* banner = NewBanner("Kelvo", "sub");
    Texture2D* icon = MakeTexture(48, 48, kTexFormatWiiRGB5A3, true);
    Texture2D* rgba = MakeTexture(48, 48, kTexFormatRGBA32, true);
    Texture2D* noDevice = MakeTexture(48, 48, kTexFormatWiiRGB5A3, false);
    const std::string range = "System.IndexOutOfRangeException: Icon index is out of range";
    struct Case {
        // Several entries are wrong in two ways to fix the order of the checks. Index 9 without a
        // device record reports the record, and index -1 with the wrong format reports the format,
        // so the index counts only once the texture has passed.
        int index;
        Texture2D* texture;
        std::string thrown;
    } const cases[] = {
        {0, noDevice, "System.ArgumentException: Internal texture data was not found"},
        {9, noDevice, "System.ArgumentException: Internal texture data was not found"},
        {0, rgba, "System.ArgumentException: Invalid texture format or dimensions"},
        {-1, rgba, "System.ArgumentException: Invalid texture format or dimensions"},
        {8, icon, range},
        {-1, icon, range},
        {7, icon, ""},
        {0, icon, ""},
    };
    for (const Case& c : cases) {
        int index = c.index;
        EXPECT_EQ(Text(Cases("SetIcon", {banner, &index, ObjectToMonoObjectImpl(c.texture)})), c.thrown) << c.index;
    }
    const std::vector<UInt8> expected = Flipped(icon, 48, 48);
    // Both accepted slots received the same icon, so one expected image serves for the first and
    // the last place. Slot 7 lies seven icon sizes into the icon area.
    for (int slot : {0, 7})
        EXPECT_EQ(std::memcmp(RecordOf(banner)->GetData() + offsetof(NANDBanner, iconImage) + slot * NAND_BANNER_ICON_SIZE,
                              expected.data(), NAND_BANNER_ICON_SIZE),
                  0);
}

TEST_F(WiiInputNVBannerTest, IconSpeedsTakeTheirTwoBitsClampedAndIndicesAreChecked) {
    MonoObject* banner = NewBanner("Kelvo", "sub");
    const UInt32 start = Speeds(banner);
    struct Case {
        // Icon i owns bits 2i and 2i + 1. Icon 3 therefore has mask 0xC0, and speed 2 becomes 2 <<
        // 6 = 0x80. Speed 7 is clamped to 3 and speed -4 to 0, and the last entry expects icon 0's
        // bits to be clear again while icon 3 keeps its own.
        int index, speed;
        std::string thrown;
        UInt32 speeds; // expected afterwards, relative to start (0xFFFFFFFF: unchanged)
    } const cases[] = {
        {3, 2, "", (start & ~0xC0u) | 0x80u},
        {8, 1, "System.IndexOutOfRangeException: Icon index is out of range", 0xFFFFFFFFu},
        {-1, 1, "System.IndexOutOfRangeException: Icon index is out of range", 0xFFFFFFFFu},
        {0, 7, "", ((start & ~0xC0u) | 0x80u) | 3u},
        {0, -4, "", (start & ~0xC0u) | 0x80u},
    };
    // The cases build on one another on a single banner. The marker 0xFFFFFFFF cannot be a real
    // value, because Speeds returns at most 16 bits.
    UInt32 before = start;
    for (const Case& c : cases) {
        int index = c.index, speed = c.speed;
        EXPECT_EQ(Text(Cases("SetIconSpeed", {banner, &index, &speed})), c.thrown) << c.index;
        const UInt32 now = Speeds(banner);
        EXPECT_EQ(now, c.speeds == 0xFFFFFFFFu ? before : c.speeds) << c.index << " " << c.speed;
        before = now;
    }
}

TEST_F(WiiInputNVBannerTest, TheBufferHoldsTheBannerWithItsLeadingIconsAndCanBeSavedAndFreed) {
    MonoObject* banner = NewBanner("Kelvo", "sub");
    int size = 0;
    // Sizes follow from the leading icons whose speed is not zero. The banner alone is 24736 bytes
    // and each icon adds 4608, so two give 33952. In the last step icon 3 gets a speed, but icon 2
    // still has 0 and ends the run, so the size stays the same.
    struct Speed {
        int index, speed;
        int bytes;
    } const steps[] = {{0, 0, 24736}, {0, 1, 24736 + 4608}, {1, 3, 33952}, {3, 2, 33952}};
    for (const Speed& s : steps) {
        int index = s.index, speed = s.speed;
        Cases("SetIconSpeed", {banner, &index, &speed});
        // The native body is called directly here, which gives the test the raw address and the
        // size. Every block is destroyed within its step; the managed route is tested after the
        // loop.
        const int address = NVBanner_CUSTOM_CreateBufferImpl(banner, &size);
        EXPECT_EQ(size, s.bytes);
        ASSERT_NE(address, 0);
        void* block = reinterpret_cast<void*>(uintptr_t(UInt32(unsigned(address))));
        EXPECT_EQ(std::memcmp(block, RecordOf(banner)->GetData(), size_t(size)), 0);
        EXPECT_TRUE(wii::ScriptRangeIsLive(UInt32(unsigned(address)), UInt32(size)));
        EXPECT_TRUE(wii::DestroyScriptBlock(block));
    }
    const std::string result = Text(Cases("BannerBuffer", {banner, Str("banner.bin")}));
    EXPECT_EQ(result, "33952");
    EXPECT_EQ(HostFile("banner.bin"), std::string(reinterpret_cast<const char*>(RecordOf(banner)->GetData()), 33952));
}

// The fixtures' RGB5A3 encoder (the banner's and icons' format) against the engine's decoder:
// opaque texels keep 5 bits a channel, translucent ones 4 bits and 3 bits of alpha.
TEST(TplWriterRgb5a3Test, TexelsDecodeToTheirQuantizedColours) {
    const int w = 8, h = 4;
    std::vector<u8> rgba(size_t(w) * h * 4);
    // Every third texel is opaque. The others get alpha i * 7, at most 217, so none reaches 255 by
    // accident and the test for opaque below is exact.
    for (int i = 0; i < w * h; ++i) {
        rgba[i * 4] = u8(i * 8);
        rgba[i * 4 + 1] = u8(255 - i * 5);
        rgba[i * 4 + 2] = u8(i * 3 + 7);
        rgba[i * 4 + 3] = (i % 3 == 0) ? 255 : u8(i * 7);
    }
    const std::vector<u8> tiles = testsupport::EncodeRgb5a3(w, h, rgba);
    ASSERT_EQ(tiles.size(), size_t(wii::GetGxTextureSize(GX_TF_RGB5A3, w, h)));
    std::vector<UInt8> decoded(size_t(w) * h * 4);
    ASSERT_TRUE(wii::UnpackImage(tiles.data(), GX_TF_RGB5A3, w, h, decoded.data()));
    for (int i = 0; i < w * h; ++i) {
        const bool opaque = rgba[i * 4 + 3] == 255;
        // The tolerances are about one quantization step: 8 for five bits a channel, 16 for four
        // bits, and 36 for three bits of alpha (255 / 7).
        const int tolerance = opaque ? 8 : 16;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(decoded[i * 4 + c], rgba[i * 4 + c], tolerance) << i << " " << c;
        if (opaque)
            EXPECT_EQ(decoded[i * 4 + 3], 255) << i;
        else
            EXPECT_NEAR(decoded[i * 4 + 3], rgba[i * 4 + 3], 36) << i;
    }
}

// ---- Console services ----

class WiiInputConsoleTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(RuntimeStarted()); }
    // Settings, reset code and volume belong to the process, not to a test, so they are put back
    // after each one. 0x8000 is the raw value of full volume.
    void TearDown() override {
        sdkctl_sc_reset();
        sdkctl_set_reset_code(0);
        AXSetMasterVolume(0x8000);
    }
};
class WiiInputWiiPerfTest : public WiiInputConsoleTest {};
class WiiInputWiiAXTest : public WiiInputConsoleTest {};
class WiiInputWiiOSTest : public WiiInputConsoleTest {};
class WiiInputWiiConsoleSettingsTest : public WiiInputConsoleTest {};

TEST_F(WiiInputWiiPerfTest, MemoryFiguresVoicesAndSettingsReadTheirSources) {
    testsupport::FinishFinalizers(); // nothing else moves the heaps between two readings
    EXPECT_EQ(IntOf(Engine("WiiPerf", "get_maxAudioVoices")), 96);
    EXPECT_EQ(IntOf(Engine("WiiPerf", "get_allocatedAudioVoices")), AudioManager::CountAllocatedVoices());
    // The managed side returns these sizes as signed ints. Both sides are compared as UInt32, so a
    // figure with its top bit set still matches.
    EXPECT_EQ(UInt32(IntOf(Engine("WiiPerf", "Memory1Total"))), UInt32(wii::GetMem1Total()));
    EXPECT_EQ(UInt32(IntOf(Engine("WiiPerf", "Memory2Total"))), UInt32(wii::GetMem2Total()));
    EXPECT_EQ(UInt32(IntOf(Engine("WiiPerf", "Memory1Allocated"))), UInt32(wii::GetMem1Allocated()));
    EXPECT_EQ(UInt32(IntOf(Engine("WiiPerf", "Memory2Allocated"))), UInt32(wii::GetMem2Allocated()));
    // Only the value 2 selects MEM2; 0 and 7 both fall back to MEM1.
    for (int heap : {2, 0, 7}) {
        const unsigned long expected = wii::GetLargestFreeBlock(heap == 2 ? 2 : 1);
        EXPECT_EQ(UInt32(IntOf(Engine("WiiPerf", "GetLargestFreeBlock", {&heap}))), UInt32(expected)) << heap;
    }
    // If the two heaps had equal figures, the loop above could not tell which one was read.
    EXPECT_NE(wii::GetLargestFreeBlock(2), wii::GetLargestFreeBlock(1));
    // Both loads are exact in binary floating point, so plain equality works on the values read
    // back.
    wii::WiiPerf.m_CpuLoad = 0.25f;
    wii::WiiPerf.m_GpuLoad1 = 0.75f;
    EXPECT_EQ(FloatOf(Engine("WiiPerf", "ProcessorLoad")), 0.25f);
    EXPECT_EQ(FloatOf(Engine("WiiPerf", "GpuLoad")), 0.75f);
    EXPECT_EQ(IntOf(Engine("WiiPerf", "get_dumpGCAllocationStacktrace")), 524288);
    int v = 17;
    Engine("WiiPerf", "set_dumpGCAllocationStacktrace", {&v});
    EXPECT_EQ(IntOf(Engine("WiiPerf", "get_dumpGCAllocationStacktrace")), 17);
    // The number outlives the test, so the starting value is written back. The enable switch and
    // the framerate ratio below are restored in the same way.
    v = 524288;
    Engine("WiiPerf", "set_dumpGCAllocationStacktrace", {&v});
    MonoBoolean on = 1;
    Engine("WiiPerf", "set_logObjectLifetime", {&on});
    // The getter reads false even after the setter was given true.
    EXPECT_FALSE(BoolOf(Engine("WiiPerf", "get_logObjectLifetime")));
    const bool enabled = wii::WiiPerfEnabled();
    Engine("WiiPerf", "Enable", {&on});
    EXPECT_TRUE(wii::WiiPerfEnabled());
    MonoBoolean was = enabled ? 1 : 0;
    Engine("WiiPerf", "Enable", {&was});
    const int ratio = wii::GetTargetFramerateRatio();
    int two = 2;
    Engine("WiiPerf", "TargetFramerateRatio", {&two});
    EXPECT_EQ(wii::GetTargetFramerateRatio(), 2);
    int back = ratio;
    Engine("WiiPerf", "TargetFramerateRatio", {&back});
    // The log is cleared first so that the empty text speaks only for the two calls that follow.
    sdkctl_clear_os_log();
    Engine("WiiPerf", "WriteMemoryAllocationInfo");
    Engine("WiiPerf", "WriteMonoStatistics");
    EXPECT_EQ(std::string(sdkctl_os_log()), "");
}

TEST_F(WiiInputWiiConsoleSettingsTest, TheFiveSettingsReadAsTheHarnessSetsThemUnsigned) {
    sdk_sc_settings settings;
    // Starting from the defaults leaves the fields that are not set here at valid values.
    sdkctl_sc_default_settings(&settings);
    settings.aspect_ratio = 1;
    // 200 does not fit a signed byte, where it would read as -56, so this value proves the
    // unsigned reading.
    settings.language = 200;
    settings.progressive_mode = 1;
    settings.eurgb60_mode = 1;
    settings.sound_mode = 2;
    sdkctl_sc_set(&settings);
    EXPECT_EQ(IntOf(Engine("WiiConsoleSettings", "get_aspectRatio")), 1);
    EXPECT_EQ(IntOf(Engine("WiiConsoleSettings", "get_language")), 200);
    EXPECT_EQ(IntOf(Engine("WiiConsoleSettings", "get_progressiveMode")), 1);
    EXPECT_EQ(IntOf(Engine("WiiConsoleSettings", "get_euRgb60Mode")), 1);
    EXPECT_EQ(IntOf(Engine("WiiConsoleSettings", "get_soundMode")), 2);
}

TEST_F(WiiInputConsoleTest, TheVideoCallsReachTheVideoInterface) {
    sdkctl_vi_set_tv_format(VI_PAL);
    EXPECT_EQ(IntOf(Engine("WiiVI", "get_tvFormat")), int(VIGetTvFormat()));
    EXPECT_EQ(IntOf(Engine("WiiVI", "get_scanMode")), int(VIGetScanMode()));
    MonoBoolean on = 1, off = 0;
    // EnableDimming returns the state before the call. The first result is kept for restoring, and
    // the second must be true because the first call switched dimming on.
    const bool previous = BoolOf(Engine("WiiVI", "EnableDimming", {&on}));
    EXPECT_TRUE(BoolOf(Engine("WiiVI", "EnableDimming", {&off})));
    Engine("WiiVI", "EnableDimming", {previous ? &on : &off});
    Engine("WiiVI", "ResetDimmingCount");
    EXPECT_EQ(IntOf(Engine("WiiVI", "GetDimmingCount")), int(VIGetDimmingCount()));
    Engine("WiiVI", "SetTrapFilter", {&on});
    int time = 5;
    Engine("WiiVI", "SetTimeToDimming", {&time});
    sdkctl_vi_reset();
}

TEST_F(WiiInputWiiAXTest, MasterVolumeIsClampedNaNSafeAndReadUnsigned) {
    struct Case {
        // The raw volume is the clamped value times 32768, so 0.25 gives 8192 and 1.5 gives 32768.
        // NaN needs an entry of its own because its ordered comparisons are false, and it must end
        // at 0. Raw 32768 read as a signed 16-bit number would be -32768, which is why full volume
        // checks the unsigned read.
        float set;
        u16 raw;
        float read;
    } const cases[] = {{1.5f, 32768, 1.0f}, {-0.5f, 0, 0.0f}, {0.25f, 8192, 0.25f}, {std::nanf(""), 0, 0.0f},
                       {1.0f, 32768, 1.0f}};
    for (const Case& c : cases) {
        float value = c.set;
        Engine("WiiAX", "set_masterVolume", {&value});
        EXPECT_EQ(AXGetMasterVolume(), c.raw) << c.set;
        EXPECT_EQ(FloatOf(Engine("WiiAX", "get_masterVolume")), c.read) << c.set;
    }
}

TEST_F(WiiInputWiiOSTest, TheResetCodeAndButtonsAsTheStandInsHoldThem) {
    struct Case {
        // Only the top bit decides: 0x7FFFFFFF has all the others set and still does not count as
        // a restart.
        u32 code;
        bool restarted;
    } const cases[] = {{0x80000000u, true}, {0xC0000000u, true}, {0x7FFFFFFFu, false}, {0, false}};
    for (const Case& c : cases) {
        sdkctl_set_reset_code(c.code);
        EXPECT_EQ(UInt32(IntOf(Engine("WiiOS", "get_resetCode"))), c.code);
        EXPECT_EQ(BoolOf(Engine("WiiOS", "get_restarted")), c.restarted) << c.code;
    }
    EXPECT_EQ(BoolOf(Engine("WiiOS", "get_resetButtonState")), OSGetResetButtonState() != 0);
    EXPECT_EQ(BoolOf(Engine("WiiOS", "get_powerButtonState")), g_ShutdownButtonState);
}

// gtest runs suites whose names end in DeathTest before the others, so the suffix has a purpose.
class WiiInputWiiOSDeathTest : public WiiInputConsoleTest {};

// Each way out ends the process in its exit kind; a restart hands its code to the next run,
// marked restarted (bit 31).
TEST_F(WiiInputWiiOSDeathTest, LeavingTheProgramEndsInItsExitKind) {
    // EXPECT_EXIT runs its statement in a child process, which lets each call really end the
    // program. The text is matched against the child's error output: 0x1234 with the top bit added
    // gives 0x80001234. An empty pattern accepts any output.
    int code = 0x1234, setting = 0x1234;
    EXPECT_EXIT(Engine("WiiOS", "ReturnToMenu"), ::testing::ExitedWithCode(SDK_EXIT_RETURN_TO_MENU), "");
    EXPECT_EXIT(Engine("WiiOS", "Restart", {&code}), ::testing::ExitedWithCode(SDK_EXIT_RESTART), "reset code 0x80001234");
    EXPECT_EXIT(Engine("WiiOS", "RebootSystem"), ::testing::ExitedWithCode(SDK_EXIT_REBOOT), "");
    EXPECT_EXIT(Engine("WiiOS", "ShutdownSystem"), ::testing::ExitedWithCode(SDK_EXIT_SHUTDOWN), "");
    EXPECT_EXIT(Engine("WiiOS", "ReturnToDataManager"), ::testing::ExitedWithCode(SDK_EXIT_DATA_MANAGER), "");
    EXPECT_EXIT(Engine("WiiOS", "ReturnToSettings", {&setting}), ::testing::ExitedWithCode(SDK_EXIT_SETTING), "");
}

} // namespace
