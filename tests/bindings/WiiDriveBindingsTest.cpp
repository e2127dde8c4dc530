// The WiiDrive family (the drive, asset-bundle buffers and disc files) and the WiiHomeMenu family,
// called through the engine assembly's externs (KelvoTest.WiiDriveTests) on the console test disc
// of tests/support (ConsoleDisc): disc reads only into live script blocks, the record closed and
// freed by Delete, the null record's answers, the bundles of an asset bundle in a script buffer
// that cannot be disposed while they are loaded, and the Home menu's answer.
#include "BindingsEnvironment.h"

#include "bindings/BindingBodies.gen.h"
#include "bindings/BindingRegistration.h"
#include "bindings/BindingUtility.h"
#include "bindings/WiiDriveRecords.h"
#include "core/BaseObject.h"
#include "core/ManagerContext.h"
#include "core/PPtr.h"
#include "platform/wii/HomeButtonMenu.h"
#include "platform/wii/ScriptBlocks.h"
#include "platform/wii/WiiDeviceContext.h"
#include "platform/wii/WiiInput.h"
#include "platform/wii/WiiMemory.h"
#include "player/LevelLoading.h"
#include "scripting/MonoUtility.h"
#include "serialize/PersistentManager.h"
#include "serialize/ResourceBundle.h"
#include "serialize/ResourceManager.h"
#include "support/ConsoleDisc.h"
#include "support/LogCapture.h"

#include <sdk/dvd.h>
#include <sdk/os.h>
#include <sdk/sdkctl.h>
#include <sdk/sdkctl_dvd.h>
#include <sdk/sdkctl_hbm.h>

#include <gtest/gtest.h>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace bindingstest;
namespace cd = testsupport::consoledisc;

namespace {

struct Call {
    MonoObject* result = nullptr;
    std::string thrown;
};

Call Invoke(const char* method, std::vector<void*> arguments = {}) {
    Call call;
    MonoMethod* m = mono_class_get_method_from_name(TestClass("WiiDriveTests"), method, int(arguments.size()));
    EXPECT_NE(m, nullptr) << method;
    if (!m)
        return call;
    MonoObject* thrown = nullptr;
    call.result = mono_runtime_invoke(m, nullptr, arguments.data(), &thrown);
    if (thrown) {
        MonoObject* inner = nullptr;
        MonoString* text = mono_object_to_string(thrown, &inner);
        call.thrown = text ? MonoStringToCpp(text) : "?";
        call.result = nullptr;
    }
    return call;
}

int IntOf(const Call& c) { return c.result ? *static_cast<int*>(mono_object_unbox(c.result)) : -12345; }
bool BoolOf(const Call& c) { return c.result && *static_cast<MonoBoolean*>(mono_object_unbox(c.result)) != 0; }

const BindingTable* FamilyTable(const char* name) {
    for (const BindingTable* t : gBindingTables)
        if (std::string(t->family) == name)
            return t;
    return nullptr;
}

// The console test disc's files, written once beside the environment's.
void EnsureConsoleDisc() {
    static bool s_Written = false;
    if (s_Written)
        return;
    ASSERT_TRUE(testsupport::WriteConsoleDiscFiles(sdkctl_config()->disc_root));
    sdkctl_dvd_reset();
    s_Written = true;
}

class DiscFileFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(RuntimeStarted());
        EnsureConsoleDisc();
        sdkctl_dvd_set_latency(0);
        sdkctl_dvd_clear_read_log();
    }
    void TearDown() override {
        for (MonoObject* f : m_Files)
            Invoke("Delete", {f});
        for (void* b : m_Blocks)
            wii::DestroyScriptBlock(b);
        sdkctl_dvd_set_latency(0);
        sdkctl_run_until(sdkctl_now() + 1);
    }

    MonoObject* Open(const char* path) {
        Call c = Invoke("Open", {path ? MonoStringNew(path) : nullptr});
        EXPECT_EQ(c.thrown, "");
        if (c.result)
            m_Files.push_back(c.result);
        return c.result;
    }
    // A live script block of MEM1, filled with 0xEE.
    UInt8* Block(UInt32 size) {
        UInt8* block = static_cast<UInt8*>(wii::AllocMem1(size, 32));
        std::memset(block, 0xEE, size);
        wii::RegisterScriptBlock(block, size, wii::kScriptHeapMem1);
        m_Blocks.push_back(block);
        return block;
    }
    static int Address(const void* p) { return static_cast<int>(reinterpret_cast<uintptr_t>(p)); }
    bool Read(MonoObject* file, int address, int bufferOffset, int fileOffset, int length) {
        Call c = Invoke("Read", {file, &address, &bufferOffset, &fileOffset, &length});
        EXPECT_EQ(c.thrown, "");
        return BoolOf(c);
    }
    static int State(MonoObject* file) { return IntOf(Invoke("State", {file})); }
    static WiiDVDFileRecord* Record(MonoObject* file) { return GetHandleField<WiiDVDFileRecord>(file); }
    static int ReadCount() {
        int count = 0;
        sdkctl_dvd_read_log(&count);
        return count;
    }
    // Runs the clock until the drive is idle.
    static void Settle() {
        for (int i = 0; i < 100 && sdkctl_dvd_pending_reads() > 0; ++i)
            sdkctl_advance(OSMillisecondsToTicks(1));
    }

    std::vector<MonoObject*> m_Files;
    std::vector<void*> m_Blocks;
};

// ---- WiiDrive ----

class WiiDriveWiiDriveTest : public DiscFileFixture {};

TEST_F(WiiDriveWiiDriveTest, TheFamiliesHoldTheirRowsInTableOrderAndAreComplete) {
    const BindingTable* drive = FamilyTable("WiiDrive");
    ASSERT_NE(drive, nullptr);
    const char* names[] = {"WiiDrive::Pause", "WiiDrive::Resume", "WiiDrive::get_state",
                           "AssetBundleBuffer::Construct", "AssetBundleBuffer::Dispose",
                           "WiiDVDFile::Constructor", "WiiDVDFile::get_size", "WiiDVDFile::Delete",
                           "WiiDVDFile::ReadAsyncImpl", "WiiDVDFile::get_state", "WiiDVDFile::get_assetBundle",
                           "WiiDVDFile::LoadAssetBundle", "WiiDVDFile::UnloadAssetBundle"};
    EXPECT_TRUE(drive->complete);
    ASSERT_EQ(drive->count, 13);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(std::string(drive->names[i]), std::string("KelvoEngine.") + names[i]) << i;
    const BindingTable* menu = FamilyTable("WiiHomeMenu");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->complete);
    ASSERT_EQ(menu->count, 1);
    EXPECT_EQ(std::string(menu->names[0]), "KelvoEngine.WiiHomeMenu::Show");
}

// A read queued while the drive is paused waits (the drive busy) until it resumes; the drive's
// scheduled error status is what the state reads.
TEST_F(WiiDriveWiiDriveTest, PauseResumeAndTheStateReachTheDrive) {
    MonoObject* file = Open(cd::kKnownBytes);
    ASSERT_NE(file, nullptr);
    UInt8* block = Block(64);
    EXPECT_EQ(IntOf(Invoke("DriveState")), DVD_STATE_END);
    Invoke("Pause");
    ASSERT_TRUE(Read(file, Address(block), 0, 0, 32));
    sdkctl_advance(OSMillisecondsToTicks(5));
    EXPECT_EQ(IntOf(Invoke("DriveState")), DVD_STATE_BUSY);
    EXPECT_EQ(State(file), DVD_STATE_WAITING);
    EXPECT_EQ(block[0], 0xEE);
    Invoke("Resume");
    Settle();
    EXPECT_EQ(State(file), DVD_STATE_END);
    EXPECT_EQ(block[0], testsupport::KnownByte(0));
    const s64 now = sdkctl_now();
    sdkctl_dvd_status_window(now, now + OSMillisecondsToTicks(10), DVD_STATE_COVER_OPEN);
    EXPECT_EQ(IntOf(Invoke("DriveState")), DVD_STATE_COVER_OPEN);
    sdkctl_advance(OSMillisecondsToTicks(20));
    EXPECT_EQ(IntOf(Invoke("DriveState")), DVD_STATE_END);
}

// ---- WiiDVDFile ----

class WiiDriveWiiDVDFileTest : public DiscFileFixture {};

// A disc file opens; a missing one and paths the disc does not hold leave "m_Ptr" null, and the
// null record answers size 0, no read and the fatal state.
TEST_F(WiiDriveWiiDVDFileTest, TheConstructorOpensADiscFileOrLeavesTheRecordNull) {
    MonoObject* known = Open(cd::kKnownBytes);
    ASSERT_NE(known, nullptr);
    ASSERT_NE(Record(known), nullptr);
    EXPECT_EQ(IntOf(Invoke("Size", {known})), cd::kKnownByteCount);
    MonoObject* text = Open(cd::kText);
    EXPECT_EQ(IntOf(Invoke("Size", {text})), int(std::strlen(cd::kTextContents)));
    UInt8* block = Block(64);
    const char* refused[] = {"/kelvo/Data/console/missing.bin", "/kelvo/Data/console", "/kelvo/Data/../../etc/passwd",
                             "../known.bin", "", nullptr};
    for (const char* path : refused) {
        const std::string at = path ? path : "(null)";
        MonoObject* file = Open(path);
        ASSERT_NE(file, nullptr) << at;
        EXPECT_EQ(Record(file), nullptr) << at;
        EXPECT_EQ(IntOf(Invoke("Size", {file})), 0) << at;
        EXPECT_FALSE(Read(file, Address(block), 0, 0, 32)) << at;
        EXPECT_EQ(State(file), DVD_STATE_FATAL_ERROR) << at;
    }
    EXPECT_EQ(ReadCount(), 0);
    EXPECT_EQ(Invoke("BundleOf", {known}).result, nullptr);
}

// The file's bytes land at the buffer offset, with priority 2; the state is busy while the read
// runs and 0 once it is done; the bytes around it stay.
TEST_F(WiiDriveWiiDVDFileTest, AReadIntoALiveBlockDeliversTheFilesBytesAtTheOffset) {
    MonoObject* file = Open(cd::kKnownBytes);
    UInt8* block = Block(256);
    sdkctl_dvd_set_latency(OSMillisecondsToTicks(4));
    ASSERT_TRUE(Read(file, Address(block), 64, 96, 128));
    sdkctl_advance(OSMillisecondsToTicks(1));
    EXPECT_EQ(State(file), DVD_STATE_BUSY);
    EXPECT_TRUE(wii::ScriptBlockIsPinned(block));
    Settle();
    EXPECT_EQ(State(file), DVD_STATE_END);
    EXPECT_FALSE(wii::ScriptBlockIsPinned(block));
    for (int i = 0; i < 256; ++i) {
        const UInt8 expected = i >= 64 && i < 192 ? testsupport::KnownByte(96 + i - 64) : UInt8(0xEE);
        ASSERT_EQ(block[i], expected) << i;
    }
    int count = 0;
    const sdk_dvd_read* log = sdkctl_dvd_read_log(&count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(log[0].priority, 2);
    EXPECT_EQ(log[0].addr, block + 64);
    EXPECT_EQ(log[0].length, 128u);
    EXPECT_EQ(log[0].offset, 96u);
    // The next read of the same file starts once the first is done.
    ASSERT_TRUE(Read(file, Address(block), 0, 0, 32));
    Settle();
    EXPECT_EQ(block[0], testsupport::KnownByte(0));
}

// Destinations outside one live block start nothing and touch nothing.
TEST_F(WiiDriveWiiDVDFileTest, ARangeOutsideALiveBlockIsRefusedAndReadsNothing) {
    MonoObject* file = Open(cd::kKnownBytes);
    UInt8* block = Block(128);
    UInt8* gone = Block(64);
    ASSERT_TRUE(wii::DestroyScriptBlock(gone));
    m_Blocks.pop_back();
    UInt8* unregistered = static_cast<UInt8*>(wii::AllocMem1(64, 32));
    const int base = Address(block);
    struct Case {
        const char* what;
        int address, bufferOffset, fileOffset, length;
    } cases[] = {
        {"an address no block holds", Address(unregistered), 0, 0, 32},
        {"a made-up address", int(0x80F00000u), 0, 0, 32},
        {"the length past the block's end", base, 0, 0, 160},
        {"the offset past the block's end", base, 128, 0, 32},
        {"an offset that wraps", base, int(0xFFFFFFE0u), 0, 64},
        {"a negative offset", base, -32, 0, 32},
        {"a negative length", base, 0, 0, -1},
        {"a negative file offset", base, 0, -4, 32},
        {"a destroyed block", Address(gone), 0, 0, 32},
        {"a null address", 0, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(Read(file, c.address, c.bufferOffset, c.fileOffset, c.length)) << c.what;
    Settle();
    EXPECT_EQ(ReadCount(), 0);
    for (int i = 0; i < 128; ++i)
        ASSERT_EQ(block[i], 0xEE) << i;
    EXPECT_FALSE(wii::ScriptBlockIsPinned(block));
    EXPECT_EQ(State(file), DVD_STATE_END);
    wii::FreeMem1(unregistered);
}

// Delete closes the file first, which cancels the read in flight (nothing arrives later), frees
// the record and clears "m_Ptr"; a second Delete does nothing.
TEST_F(WiiDriveWiiDVDFileTest, DeleteCancelsTheReadInFlightFreesTheRecordAndClearsTheField) {
    MonoObject* file = Open(cd::kKnownBytes);
    UInt8* block = Block(64);
    sdkctl_dvd_set_latency(OSMillisecondsToTicks(50));
    ASSERT_TRUE(Read(file, Address(block), 0, 0, 64));
    sdkctl_advance(OSMillisecondsToTicks(1));
    ASSERT_EQ(sdkctl_dvd_pending_reads(), 1);
    EXPECT_TRUE(wii::ScriptBlockIsPinned(block));
    EXPECT_EQ(Invoke("Delete", {file}).thrown, "");
    EXPECT_EQ(Record(file), nullptr);
    EXPECT_EQ(sdkctl_dvd_pending_reads(), 0);
    EXPECT_FALSE(wii::ScriptBlockIsPinned(block));
    sdkctl_advance(OSMillisecondsToTicks(100));
    EXPECT_EQ(block[0], 0xEE);
    EXPECT_EQ(Invoke("Delete", {file}).thrown, "");
    EXPECT_EQ(IntOf(Invoke("Size", {file})), 0);
    EXPECT_EQ(State(file), DVD_STATE_FATAL_ERROR);
}

// Destroying the block a read targets cancels the read before the memory goes back.
TEST_F(WiiDriveWiiDVDFileTest, DestroyingTheTargetBlockCancelsTheReadFirst) {
    MonoObject* file = Open(cd::kKnownBytes);
    UInt8* block = Block(64);
    m_Blocks.pop_back();
    sdkctl_dvd_set_latency(OSMillisecondsToTicks(50));
    ASSERT_TRUE(Read(file, Address(block), 0, 0, 64));
    sdkctl_advance(OSMillisecondsToTicks(1));
    bool freedNow = false;
    ASSERT_TRUE(wii::DestroyScriptBlock(block, &freedNow));
    EXPECT_EQ(sdkctl_dvd_pending_reads(), 0);
    EXPECT_EQ(State(file), DVD_STATE_CANCELED);
    EXPECT_FALSE(wii::ScriptBlockIsPinned(block));
    // The file reads again into another block.
    UInt8* other = Block(64);
    sdkctl_dvd_set_latency(0);
    ASSERT_TRUE(Read(file, Address(other), 0, 0, 32));
    Settle();
    EXPECT_EQ(other[1], testsupport::KnownByte(1));
}

// ---- AssetBundleBuffer ----

class WiiDriveAssetBundleBufferTest : public DiscFileFixture {
protected:
    static bool Listed(const bundle::AssetBundleBuffer* buffer) {
        return std::find(bundle::g_BundleBuffers.begin(), bundle::g_BundleBuffers.end(), buffer) !=
               bundle::g_BundleBuffers.end();
    }
    static MonoObject* NewBuffer(int size) { return Invoke("NewBuffer", {&size}).result; }
    static bundle::AssetBundleBuffer* Native(MonoObject* buffer) {
        return GetHandleField<bundle::AssetBundleBuffer>(buffer);
    }
    static int IDOf(const std::string& file, int localID) {
        return GetPersistentManager().GetInstanceIDFromPathAndFileID(file, localID);
    }
    static MonoObject* Load(const char* path, int slot, int mask, MonoObject* buffer) {
        Call c = Invoke("Load", {MonoStringNew(path), &slot, &mask, buffer});
        EXPECT_EQ(c.thrown, "");
        return c.result;
    }
    static int InstanceIDOf(MonoObject* wrapper) {
        int id = 0;
        std::memcpy(&id, reinterpret_cast<const char*>(wrapper) + 8, sizeof(id));
        return id;
    }
};

TEST_F(WiiDriveAssetBundleBufferTest, ConstructListsTheBufferAndDisposeRemovesFreesAndClearsItOnce) {
    const size_t before = bundle::g_BundleBuffers.size();
    MonoObject* buffer = NewBuffer(4096);
    ASSERT_NE(buffer, nullptr);
    bundle::AssetBundleBuffer* native = Native(buffer);
    ASSERT_NE(native, nullptr);
    EXPECT_TRUE(Listed(native));
    EXPECT_EQ(native->GetSize(), 4096u);
    EXPECT_EQ(bundle::g_BundleBuffers.size(), before + 1);
    EXPECT_EQ(Invoke("Dispose", {buffer}).thrown, "");
    EXPECT_EQ(Native(buffer), nullptr);
    EXPECT_EQ(bundle::g_BundleBuffers.size(), before);
    EXPECT_EQ(Invoke("Dispose", {buffer}).thrown, "");
    EXPECT_EQ(bundle::g_BundleBuffers.size(), before);
    // Sizes of 0 or less, and one no heap holds, make no buffer.
    for (int size : {0, -1, int(0x80000000u), 0x7FFFFFFF}) {
        MonoObject* none = NewBuffer(size);
        ASSERT_NE(none, nullptr) << size;
        EXPECT_EQ(Native(none), nullptr) << size;
        EXPECT_EQ(bundle::g_BundleBuffers.size(), before) << size;
    }
}

// The bundle's resource bundles go into the buffer and the file's objects are loaded; the buffer
// cannot be disposed while they are loaded; unloading destroys the bundle and releases the
// resource bundles, after which the buffer goes.
TEST_F(WiiDriveAssetBundleBufferTest, ALoadedBundleKeepsItsBufferUntilItIsUnloaded) {
    MonoObject* buffer = NewBuffer(1024);
    bundle::AssetBundleBuffer* native = Native(buffer);
    ASSERT_NE(native, nullptr);
    const std::string file = std::string(cd::kBundle) + ".wii";
    const int mask = (1 << bundle::kAudio) | (1 << bundle::kAnimation) | 0x10000; // the high bits are dropped
    MonoObject* loaded = Load(cd::kBundle, 0x10003, mask, buffer);
    ASSERT_NE(loaded, nullptr);
    const int bundleID = IDOf(file, 1);
    const int insideID = IDOf(file, 2);
    EXPECT_EQ(InstanceIDOf(loaded), bundleID);
    EXPECT_NE(dynamic_pptr_cast<AssetBundle>(Object::IDToPointer(bundleID)), nullptr);
    EXPECT_NE(Object::IDToPointer(insideID), nullptr);
    const UInt32 audioID = bundle::MakeBundleId(3, bundle::kAssetBundleReferrer, bundle::kAudio);
    const UInt32 animationID = bundle::MakeBundleId(3, bundle::kAssetBundleReferrer, bundle::kAnimation);
    ASSERT_TRUE(bundle::s_Registry.IsRegistered(audioID));
    ASSERT_TRUE(bundle::s_Registry.IsRegistered(animationID));
    const bundle::BundleRef audio = bundle::s_Registry.GetBundles().at(audioID);
    EXPECT_TRUE(audio.IsShared());
    EXPECT_EQ(audio.size, UInt32(cd::kAudioBundleBytes));
    EXPECT_GE(audio.GetAddress(), native->GetBuffer());
    EXPECT_EQ(static_cast<const UInt8*>(audio.GetAddress())[0], 0x10);
    EXPECT_EQ(native->GetUsed(), 96u + 64u);

    {
        testsupport::LogCapture log;
        EXPECT_EQ(Invoke("Dispose", {buffer}).thrown, "");
        EXPECT_TRUE(log.Contains("AssetBundleBuffer.Dispose: an asset bundle loaded into this buffer is still loaded"))
            << log.All();
    }
    EXPECT_EQ(Native(buffer), native);
    EXPECT_TRUE(Listed(native));
    EXPECT_TRUE(bundle::s_Registry.IsRegistered(audioID));

    int slot = 3;
    EXPECT_EQ(Invoke("Unload", {MonoStringNew(cd::kBundle), &slot}).thrown, "");
    EXPECT_EQ(Object::IDToPointer(bundleID), nullptr);
    // The bundle's container lists nothing, so the file's other object is not one of its own.
    EXPECT_NE(Object::IDToPointer(insideID), nullptr);
    EXPECT_FALSE(bundle::s_Registry.IsRegistered(audioID));
    EXPECT_FALSE(bundle::s_Registry.IsRegistered(animationID));
    EXPECT_EQ(Invoke("Dispose", {buffer}).thrown, "");
    EXPECT_EQ(Native(buffer), nullptr);
    EXPECT_FALSE(Listed(native));
}

// A missing file, and one whose object 1 is no asset bundle, give a new empty bundle (never
// null); without a buffer the resource bundles take blocks of their own.
TEST_F(WiiDriveAssetBundleBufferTest, AMissingFileOrAnotherFirstObjectGivesANewEmptyBundle) {
    for (const char* path : {"/kelvo/Data/console/nothing", cd::kNotABundle}) {
        MonoObject* loaded = Load(path, 5, 0xF, nullptr);
        ASSERT_NE(loaded, nullptr) << path;
        AssetBundle* made = dynamic_pptr_cast<AssetBundle>(Object::IDToPointer(InstanceIDOf(loaded)));
        ASSERT_NE(made, nullptr) << path;
        EXPECT_LT(made->GetInstanceID(), 0) << path << ": made at run time";
        EXPECT_TRUE(made->m_Container.empty()) << path;
        DestroyObject(made);
    }
    // The plain file's own first object stays what it is.
    const int first = IDOf(std::string(cd::kNotABundle) + ".wii", 1);
    EXPECT_EQ(dynamic_pptr_cast<AssetBundle>(Object::IDToPointer(first)), nullptr);
    int slot = 5;
    Invoke("Unload", {MonoStringNew(cd::kNotABundle), &slot});
    EXPECT_NE(Object::IDToPointer(first), nullptr) << "no bundle, so nothing is destroyed";
    MonoObject* own = Load(cd::kBundle, 6, 1 << bundle::kAudio, nullptr);
    ASSERT_NE(own, nullptr);
    const UInt32 audioID = bundle::MakeBundleId(6, bundle::kAssetBundleReferrer, bundle::kAudio);
    ASSERT_TRUE(bundle::s_Registry.IsRegistered(audioID));
    EXPECT_FALSE(bundle::s_Registry.GetBundles().at(audioID).IsShared());
    slot = 6;
    Invoke("Unload", {MonoStringNew(cd::kBundle), &slot});
    EXPECT_FALSE(bundle::s_Registry.IsRegistered(audioID));
}

// While the world plays the loaded bundle is among the objects a level load keeps.
TEST_F(WiiDriveAssetBundleBufferTest, TheBundleSurvivesLevelLoadsWhileTheWorldPlays) {
    const bool playing = IsWorldPlaying();
    SetIsWorldPlaying(true);
    MonoObject* loaded = Load(cd::kBundle, 7, 0, nullptr);
    SetIsWorldPlaying(playing);
    ASSERT_NE(loaded, nullptr);
    std::set<SInt32> kept;
    FindDontDestroyObjects(kept);
    EXPECT_EQ(kept.count(InstanceIDOf(loaded)), 1u);
    int slot = 7;
    Invoke("Unload", {MonoStringNew(cd::kBundle), &slot});
}

// ---- WiiHomeMenu ----

// Without its resources the menu is not opened and Show answers 0.
TEST(WiiHomeMenuWiiHomeMenuTest, WithoutItsResourcesTheMenuIsNotShown) {
    ASSERT_TRUE(RuntimeStarted());
    sdkctl_hbm_reset();
    EXPECT_EQ(IntOf(Invoke("ShowHomeMenu")), 0);
    EXPECT_EQ(sdkctl_hbm_state()->inits, 0);
}

void WriteMenuFiles() {
    const std::string root = std::string(sdkctl_config()->disc_root) + "/hbm";
    mkdir(root.c_str(), 0755);
    mkdir((root + "/HomeButton2").c_str(), 0755);
    for (const char* f : {"/homeBtn_ENG.arc", "/SpeakerSe.arc", "/home.csv", "/config.txt", "/HomeButtonSe.arc"})
        std::ofstream(root + "/HomeButton2" + f) << "data";
    sdkctl_dvd_reset();
}

// The menu runs until its scripted answer: closing returns 0 to the script after frames were
// drawn; returning to the system menu ends the program with that exit kind. In a child, on the
// native body, since the runtime's threads do not survive the fork.
TEST(WiiHomeMenuWiiHomeMenuTest, ShowRunsTheMenuUntilItsScriptedAnswer) {
    ASSERT_TRUE(RuntimeStarted());
    EXPECT_EXIT(
        {
            WriteMenuFiles();
            InputInit();
            InitializeVI();
            wii::InitHBM();
            sdkctl_hbm_action_at(sdkctl_now() + OSMillisecondsToTicks(40), HBM_SELECT_HOMEBTN);
            const int result = WiiHomeMenu_CUSTOM_Show();
            _exit(result == 0 && sdkctl_hbm_state()->draws >= 2 && !wii::s_HBMRunning ? 7 : 8);
        },
        testing::ExitedWithCode(7), "");
    EXPECT_EXIT(
        {
            WriteMenuFiles();
            InputInit();
            InitializeVI();
            wii::InitHBM();
            sdkctl_hbm_action_at(sdkctl_now(), HBM_SELECT_BTN1);
            WiiHomeMenu_CUSTOM_Show();
            _exit(9);
        },
        testing::ExitedWithCode(SDK_EXIT_RETURN_TO_MENU), "");
    // The children's menu files go again, so the disc is as the other tests know it.
    std::filesystem::remove_all(std::string(sdkctl_config()->disc_root) + "/hbm");
    sdkctl_dvd_reset();
}

} // namespace
