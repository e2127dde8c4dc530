/*
 * Tests the save-data handles that wrap asynchronous NAND operations: their result fields, their
 * reference counts and the script callbacks that wait for them. Starting an operation sets the
 * start result and takes a reference; completion, triggered here by sdkctl_advance, fills in the
 * output fields and gives the reference back. The NAND side is backed by a temporary host
 * directory, so failures and space limits can be set up and the stored bytes read directly. A
 * derived fixture adds a time manager and a delayed-call manager to run frames by hand, and the
 * remaining tests cover the banner layout and the copy buffer.
 */
#include "support/EngineStartup.h"
#include "support/TempDir.h"

#include "core/CallDelayed.h"
#include "core/GameObject.h"
#include "core/ManagerContext.h"
#include "platform/wii/NVMem.h"
#include "platform/wii/WiiMemory.h"
#include "player/PlayerLoop.h"
#include "settings/TimeManager.h"

#include <sdk/sdkctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

using testsupport::ReadFile;
using testsupport::TempDir;
using Kelvo::GameObject;

namespace {

// Starts the object model once, before the first test. The registration below is a static
// initialiser, and gtest takes ownership of the object, so it is never deleted here.
struct Environment : ::testing::Environment {
    void SetUp() override { testsupport::StartObjectModel(); }
};
::testing::Environment* const s_Environment = ::testing::AddGlobalTestEnvironment(new Environment);

// Handles live in MEM2 as the script API makes them.
template <class T>
T* NewHandle() {
    // The object is built in place in raw MEM2 memory, so it must be let go with Release and never
    // with delete. Null means that the allocation failed.
    void* block = wii::AllocMem2(sizeof(T), 8);
    return block ? new (block) T() : nullptr;
}

const std::string kHome = SDK_NAND_DEFAULT_HOME;

class SaveData : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sdkctl_nand_set_root(dir.Path().c_str())); }
    void TearDown() override { sdkctl_nand_reset(); }

    // The operation started, has not completed, holds a reference; then it completes.
    template <class T>
    void Finish(T* handle, long started) {
        // The handle must have exactly one reference before the call passed in here; the count of
        // 2 is that one plus the one held by the pending operation. A failed ASSERT leaves only
        // this helper.
        ASSERT_EQ(started, NAND_RESULT_OK);
        EXPECT_EQ(handle->m_Result, NAND_RESULT_OK);
        // The completion result is put back to unknown at every start, so the outcome of an
        // earlier operation cannot be mistaken for this one's.
        EXPECT_EQ(handle->m_AsyncResult, NAND_RESULT_UNKNOWN);
        EXPECT_FALSE(handle->m_Completed);
        EXPECT_EQ(handle->GetRefCount(), 2);
        sdkctl_advance(0);
        EXPECT_TRUE(handle->m_Completed);
        EXPECT_EQ(handle->GetRefCount(), 1);
    }
    static bool Success(const wii::AsyncCommand& c) {
        // All three are needed: the start was accepted, the completion arrived, and it brought no
        // error. Byte counts go to m_Transferred, so a good read or write also completes with 0
        // here.
        return c.m_Result == 0 && c.m_Completed && c.m_AsyncResult == 0;
    }
    void WriteSave(nvmem::File* file, const std::string& name, const std::string& bytes) {
        // Finish and Success are not used for this step because EXISTS is an acceptable outcome,
        // so the same helper can rewrite an existing save.
        long created = file->Create(name, NAND_PERM_OWNER_MASK, 0);
        ASSERT_EQ(created, NAND_RESULT_OK);
        sdkctl_advance(0);
        ASSERT_TRUE(file->m_AsyncResult == NAND_RESULT_OK || file->m_AsyncResult == NAND_RESULT_EXISTS);
        Finish(file, file->Open(name, NAND_ACCESS_RW));
        ASSERT_TRUE(Success(*file));
        Finish(file, file->Write(bytes.data(), bytes.size()));
        ASSERT_EQ(file->m_Transferred, static_cast<SInt32>(bytes.size()));
        Finish(file, file->Close());
        ASSERT_TRUE(Success(*file));
    }

    TempDir dir;
};

TEST_F(SaveData, FreshHandlesAreNotDone) {
    nvmem::File* file = NewHandle<nvmem::File>();
    nvmem::Directory* d = NewHandle<nvmem::Directory>();
    nvmem::System* sys = NewHandle<nvmem::System>();
    for (wii::AsyncCommand* c : {static_cast<wii::AsyncCommand*>(file), static_cast<wii::AsyncCommand*>(d),
                                 static_cast<wii::AsyncCommand*>(sys)}) {
        // A handle that was never used holds an error in both results, so polling it too early
        // does not look like success.
        EXPECT_EQ(c->m_Result, -64);
        EXPECT_EQ(c->m_AsyncResult, -64);
        EXPECT_FALSE(c->m_Completed);
    }
    EXPECT_EQ(file->m_Position, 0);
    EXPECT_EQ(file->m_Length, 0u);
    EXPECT_EQ(file->m_Transferred, 0);
    EXPECT_EQ(d->m_NameList, nullptr);
    // A new handle already has one reference, which belongs to its maker; the Release calls below
    // give it up.
    EXPECT_EQ(file->GetRefCount(), 1);
    file->Release();
    d->Release();
    sys->Release();
}

TEST_F(SaveData, FileWrittenClosedReopenedAndReadBack) {
    std::string bytes;
    for (int i = 0; i < 5000; ++i)
        bytes += static_cast<char>(i ^ (i >> 3));
    nvmem::File* file = NewHandle<nvmem::File>();
    WriteSave(file, "save.dat", bytes);

    Finish(file, file->Open(kHome + "/save.dat", NAND_ACCESS_READ));
    Finish(file, file->GetLength());
    EXPECT_EQ(file->m_Length, 5000u);
    // Larger than the file, so the read has to stop at the end and report 5000 instead of 6000.
    std::vector<char> back(6000);
    Finish(file, file->Read(back.data(), back.size()));
    EXPECT_EQ(file->m_Transferred, 5000);
    EXPECT_TRUE(Success(*file));
    EXPECT_EQ(std::string(back.data(), 5000), bytes);
    Finish(file, file->Tell());
    EXPECT_EQ(file->m_Position, 5000);
    Finish(file, file->Seek(100, NAND_SEEK_SET));
    EXPECT_EQ(file->m_Position, 100);
    // A read of 0 bytes.
    Finish(file, file->Read(back.data(), 0));
    EXPECT_EQ(file->m_Transferred, 0);
    EXPECT_EQ(file->m_AsyncResult, 0);
    // A seek past the end fails and reports it.
    Finish(file, file->Seek(1, NAND_SEEK_END));
    // The start was accepted, so only the completion result shows this failure. The position keeps
    // its last good value of 100.
    EXPECT_FALSE(Success(*file));
    EXPECT_EQ(file->m_Position, 100);
    Finish(file, file->Close());
    file->Release();
}

TEST_F(SaveData, SecondOperationWhilePendingIsRefused) {
    nvmem::File* file = NewHandle<nvmem::File>();
    ASSERT_EQ(file->Create("a.dat", NAND_PERM_OWNER_MASK, 0), NAND_RESULT_OK);
    // The refusal appears only in the return value. Writing it to the handle would overwrite the
    // state of the operation still running, and a second reference would never be given back.
    EXPECT_EQ(file->Create("b.dat", NAND_PERM_OWNER_MASK, 0), NAND_RESULT_BUSY);
    EXPECT_EQ(file->m_Result, NAND_RESULT_OK); // the first operation's state stays
    EXPECT_EQ(file->GetRefCount(), 2);
    sdkctl_advance(0);
    EXPECT_TRUE(Success(*file));
    EXPECT_EQ(file->GetRefCount(), 1);
    nvmem::System* sys = NewHandle<nvmem::System>();
    // Asks the flash itself whether the refused create left a file behind.
    Finish(sys, sys->GetType("b.dat"));
    EXPECT_EQ(sys->m_AsyncResult, NAND_RESULT_NOEXISTS);
    file->Release();
    sys->Release();
}

TEST_F(SaveData, FailedWritesNeverReadAsSuccess) {
    nvmem::File* file = NewHandle<nvmem::File>();
    WriteSave(file, "save.dat", "the previous save");
    Finish(file, file->Open("save.dat", NAND_ACCESS_RW));

    // Failure at completion: reported in transferred and in the completion result.
    ASSERT_TRUE(sdkctl_nand_fail(SDK_NAND_OP_WRITE, NAND_RESULT_FATAL_ERROR, SDK_NAND_AT_COMPLETION));
    Finish(file, file->Write("a new save", 10));
    // On failure the error code takes the place of the byte count, so code that looks only at
    // m_Transferred still sees that something went wrong.
    EXPECT_EQ(file->m_Transferred, NAND_RESULT_FATAL_ERROR);
    EXPECT_EQ(file->m_AsyncResult, NAND_RESULT_FATAL_ERROR);
    EXPECT_FALSE(Success(*file));

    // Over the space limit.
    sdkctl_nand_set_space(SDK_NAND_DEFAULT_FLASH_BLOCKS, SDK_NAND_DEFAULT_FLASH_INODES, 1, 8);
    // Two blocks of data against a home directory just limited to one.
    std::string big(2 * NAND_BLOCK_SIZE, 'x');
    Finish(file, file->Write(big.data(), big.size()));
    EXPECT_EQ(file->m_Transferred, NAND_RESULT_MAXBLOCKS);
    EXPECT_FALSE(Success(*file));

    // Refused at the start: the issue result says so, the reference is back, not done.
    ASSERT_TRUE(sdkctl_nand_fail(SDK_NAND_OP_WRITE, NAND_RESULT_CORRUPT, SDK_NAND_AT_START));
    EXPECT_EQ(file->Write("a new save", 10), NAND_RESULT_CORRUPT);
    EXPECT_EQ(file->m_Result, NAND_RESULT_CORRUPT);
    // No callback will come after a refused start, so the handle stays "not completed" for good.
    // Code waiting for completion must look at m_Result first.
    EXPECT_EQ(file->m_AsyncResult, NAND_RESULT_UNKNOWN);
    EXPECT_FALSE(file->m_Completed);
    EXPECT_EQ(file->GetRefCount(), 1);
    sdkctl_advance(0);
    EXPECT_FALSE(file->m_Completed);

    Finish(file, file->Close());
    std::string onHost;
    ASSERT_TRUE(ReadFile(dir.Path() + kHome + "/save.dat", &onHost));
    // None of the three failed writes altered the file, whichever stage they failed at.
    EXPECT_EQ(onHost, "the previous save");
    file->Release();
}

TEST_F(SaveData, PathsStayInTheSaveArea) {
    nvmem::File* file = NewHandle<nvmem::File>();
    nvmem::System* sys = NewHandle<nvmem::System>();
    nvmem::Directory* d = NewHandle<nvmem::Directory>();
    // Well-formed paths outside the home and temporary directories give ACCESS, malformed ones
    // INVALID. The sibling case shows that the match with home must end at a separator. The
    // embedded null needs the explicit length; read as a C string the path would simply be "a".
    // The /tmp case is 5 + 60 = 65 characters, past the limit of 63.
    struct Case {
        std::string path;
        long expected;
    } cases[] = {
        {"/title/00010000/other/data/x", NAND_RESULT_ACCESS},
        {"/shared2/x", NAND_RESULT_ACCESS},
        {kHome + "x", NAND_RESULT_ACCESS}, // a sibling whose name starts like home
        {"/", NAND_RESULT_ACCESS},
        {std::string("a\0b", 3), NAND_RESULT_INVALID},
        {"", NAND_RESULT_INVALID},
        {"/tmp/" + std::string(60, 'a'), NAND_RESULT_INVALID},
        {"../../x", NAND_RESULT_INVALID}, // the flash refuses dot names
    };
    for (const Case& c : cases) {
        // The same rule is applied by all three kinds of handle, and the refusal comes at the
        // start, before anything is queued.
        EXPECT_EQ(file->Create(c.path, NAND_PERM_OWNER_MASK, 0), c.expected) << c.path;
        EXPECT_EQ(file->m_Result, c.expected);
        EXPECT_EQ(sys->Delete(c.path), c.expected) << c.path;
        EXPECT_EQ(d->Read(c.path), c.expected) << c.path;
    }
    // The source is allowed, so this shows that the destination is checked too.
    EXPECT_EQ(sys->Move(kHome, "/shared2"), NAND_RESULT_ACCESS);
    EXPECT_EQ(d->ChangeCurrent("/title"), NAND_RESULT_ACCESS);
    // Every refused create gave its reference back; a leak would have added one per case.
    EXPECT_EQ(file->GetRefCount(), 1);
    sdkctl_advance(0);
    EXPECT_EQ(sdkctl_nand_pending(), 0);

    // The temporary directory and the home directory itself are fine.
    Finish(file, file->Create("/tmp/new.dat", NAND_PERM_OWNER_MASK, 0));
    EXPECT_TRUE(Success(*file));
    Finish(sys, sys->Move("/tmp/new.dat", kHome));
    EXPECT_TRUE(Success(*sys));
    Finish(d, d->ChangeCurrent("/tmp"));
    EXPECT_STREQ(nvmem::Directory::GetCurrent(), "/tmp");
    EXPECT_STREQ(nvmem::Directory::GetHome(), kHome.c_str());
    file->Release();
    sys->Release();
    d->Release();
}

TEST_F(SaveData, DirectoryListings) {
    nvmem::Directory* d = NewHandle<nvmem::Directory>();
    Finish(d, d->Create("saves", NAND_PERM_OWNER_MASK, 0));
    ASSERT_TRUE(Success(*d));
    Finish(d, d->Read("saves"));
    EXPECT_TRUE(Success(*d));
    EXPECT_EQ(d->m_EntryCount, 0u);
    // An empty directory allocates no name list, so null together with a count of 0 is a valid
    // listing and not an error.
    EXPECT_EQ(d->m_NameList, nullptr);

    nvmem::File* file = NewHandle<nvmem::File>();
    for (const char* name : {"saves/c", "saves/b", "saves/a"})
        Finish(file, file->Create(name, NAND_PERM_OWNER_MASK, 0));
    // Taken while the handle holds no name list, which makes it the baseline for the size check
    // and for the leak check further down.
    unsigned long before = wii::GetMem1Allocated();
    Finish(d, d->Read("saves"));
    EXPECT_TRUE(Success(*d));
    ASSERT_EQ(d->m_EntryCount, 3u);
    ASSERT_NE(d->m_NameList, nullptr);
    // Each name gets 13 bytes, 12 characters and the null, so 39 bytes round up to 64.
    EXPECT_EQ(wii::GetMem1Allocated() - before, 64u); // 3 x 13 bytes, rounded up to 32
    // The files were created as c, b, a; the listing is sorted, with the names packed one after
    // another.
    EXPECT_EQ(std::string(d->m_NameList, 6), std::string("a\0b\0c\0", 6));
    EXPECT_STREQ(d->m_Path, "saves");

    // A listing that fails at its second step holds no names.
    ASSERT_TRUE(sdkctl_nand_fail(SDK_NAND_OP_READ_DIR, NAND_RESULT_CORRUPT, SDK_NAND_AT_COMPLETION));
    Finish(d, d->Read("saves"));
    EXPECT_EQ(d->m_AsyncResult, NAND_RESULT_CORRUPT);
    EXPECT_EQ(d->m_EntryCount, 0u);
    // ... and one whose second step is refused at its start.
    ASSERT_EQ(d->Read("saves"), NAND_RESULT_OK);
    // The order matters here. The listing's first step has already started, so the next
    // read-directory start, and the one to be refused, is that of the second step, which happens
    // inside the advance below.
    ASSERT_TRUE(sdkctl_nand_fail(SDK_NAND_OP_READ_DIR, NAND_RESULT_ACCESS, SDK_NAND_AT_START));
    sdkctl_advance(0);
    EXPECT_TRUE(d->m_Completed);
    EXPECT_EQ(d->m_AsyncResult, NAND_RESULT_ACCESS);
    EXPECT_EQ(d->m_EntryCount, 0u);
    EXPECT_EQ(d->m_NameList, nullptr);
    // The second step fails inside a completion, with no caller to return to. The reference, the
    // buffer and the completed flag must all be settled on that path as well, or a waiting script
    // would never go on.
    EXPECT_EQ(d->GetRefCount(), 1);
    EXPECT_EQ(wii::GetMem1Allocated(), before);

    Finish(d, d->Read("missing"));
    EXPECT_EQ(d->m_AsyncResult, NAND_RESULT_NOEXISTS);
    EXPECT_EQ(d->m_EntryCount, 0u);
    file->Release();
    d->Release();
}

// A listing whose name buffer cannot be had fails: a full folder never reads as an empty one.
TEST_F(SaveData, AListingWithoutRoomForItsNamesFails) {
    nvmem::Directory* d = NewHandle<nvmem::Directory>();
    nvmem::File* file = NewHandle<nvmem::File>();
    Finish(d, d->Create("full", NAND_PERM_OWNER_MASK, 0));
    for (const char* name : {"full/a", "full/b", "full/c"})
        Finish(file, file->Create(name, NAND_PERM_OWNER_MASK, 0));
    // MEM1 taken down to blocks smaller than the 64 bytes the three names need.
    std::vector<void*> taken;
    // Takes the largest free block each time and halves the request when even that cannot be had,
    // until fewer than 16 bytes are asked for. Every turn either uses up memory or shrinks the
    // request, so the loop ends.
    for (unsigned long want = wii::GetLargestFreeBlock(1); want >= 16;) {
        if (void* block = wii::AllocMem1(want, 4)) {
            taken.push_back(block);
            want = wii::GetLargestFreeBlock(1);
        } else {
            want /= 2;
        }
    }
    // Makes sure the shortage is real: with 64 bytes still free in one piece, the listing would
    // succeed and the test would show nothing.
    ASSERT_LT(wii::GetLargestFreeBlock(1), 64u);
    // The start still succeeds, because the size of the name buffer is known only once the entries
    // have been counted. The failure therefore arrives as a completion result.
    Finish(d, d->Read("full"));
    for (void* block : taken)
        wii::FreeMem1(block);
    EXPECT_EQ(d->m_AsyncResult, NAND_RESULT_ALLOC_FAILED);
    EXPECT_FALSE(Success(*d));
    EXPECT_EQ(d->m_EntryCount, 0u);
    EXPECT_EQ(d->m_NameList, nullptr);
    // With room again the same listing succeeds.
    Finish(d, d->Read("full"));
    EXPECT_TRUE(Success(*d));
    EXPECT_EQ(d->m_EntryCount, 3u);
    file->Release();
    d->Release();
}

TEST_F(SaveData, ReleaseWhilePendingKeepsTheHandleUntilCompletion) {
    nvmem::Directory* d = NewHandle<nvmem::Directory>();
    nvmem::File* file = NewHandle<nvmem::File>();
    Finish(file, file->Create("one", NAND_PERM_OWNER_MASK, 0));
    // Measured before the listing, so returning to this value later means that the name list was
    // freed.
    unsigned long empty = wii::GetMem1Allocated();
    Finish(d, d->Read(kHome));
    ASSERT_EQ(d->m_EntryCount, 1u);
    ASSERT_GT(wii::GetMem1Allocated(), empty);

    ASSERT_EQ(d->Create("sub", NAND_PERM_OWNER_MASK, 0), NAND_RESULT_OK);
    d->Release(); // the script lets go; the operation holds the handle
    // The one reference left belongs to the pending create. Without it the Release above would
    // have destroyed the handle that the completion is about to write to.
    EXPECT_EQ(d->GetRefCount(), 1);
    EXPECT_GT(wii::GetMem1Allocated(), empty);
    UInt32 deferred = GetDelayedMemPtrCount();
    // After this call the handle is gone, so the checks below use only global counters and never
    // d.
    sdkctl_advance(0); // completion drops the last reference: the name list goes with it
    EXPECT_EQ(wii::GetMem1Allocated(), empty);
    // The handle's own block waits for the end of the frame.
    EXPECT_EQ(GetDelayedMemPtrCount(), deferred + 1);
    file->Release();
}

TEST_F(SaveData, SystemQueries) {
    nvmem::System* sys = NewHandle<nvmem::System>();
    nvmem::File* file = NewHandle<nvmem::File>();
    WriteSave(file, "s.dat", std::string(100, 's'));
    Finish(sys, sys->GetFreeBlocks());
    // 100 bytes still take up a whole block.
    EXPECT_EQ(sys->m_FreeBytes, (SDK_NAND_DEFAULT_FLASH_BLOCKS - 1u) * NAND_BLOCK_SIZE);
    Finish(sys, sys->GetHomeDirUsage());
    EXPECT_EQ(sys->m_HomeBlocks, 1u);
    EXPECT_EQ(sys->m_HomeInodes, 1u);
    Finish(sys, sys->GetTmpDirUsage());
    EXPECT_EQ(sys->m_TmpInodes, 0u);
    Finish(sys, sys->GetAvailableArea());
    EXPECT_EQ(sys->m_AvailableBlocks, SDK_NAND_DEFAULT_HOME_BLOCKS - 1u);
    // Asks for as many blocks as the home directory can hold in total, which is one too many with
    // s.dat there.
    Finish(sys, sys->Check(SDK_NAND_DEFAULT_HOME_BLOCKS, 1));
    EXPECT_EQ(sys->m_CheckAnswer, static_cast<u32>(NAND_CHECK_HOME_NOSPACE));
    Finish(sys, sys->GetType("s.dat"));
    EXPECT_EQ(sys->m_Type, NAND_TYPE_FILE);
    // Leaves the owner with the right to read only, which is why opening for writing fails further
    // down.
    Finish(sys, sys->SetStatus("s.dat", SDK_NAND_OWNER_ID, SDK_NAND_GROUP_ID, 0x02, NAND_PERM_OWNER_READ));
    EXPECT_TRUE(Success(*sys));
    Finish(sys, sys->GetStatus("s.dat"));
    EXPECT_EQ(sys->m_Status.attribute, 0x02);
    EXPECT_EQ(sys->m_Status.permission, NAND_PERM_OWNER_READ);
    Finish(file, file->Open("s.dat", NAND_ACCESS_WRITE));
    EXPECT_EQ(file->m_AsyncResult, NAND_RESULT_ACCESS);
    // Deleting succeeds even though the file refuses to be written: its own permission does not
    // protect it from removal.
    Finish(sys, sys->Delete("s.dat"));
    EXPECT_TRUE(Success(*sys));
    Finish(sys, sys->GetType("s.dat"));
    EXPECT_EQ(sys->m_AsyncResult, NAND_RESULT_NOEXISTS);
    sys->Release();
    file->Release();
}

TEST(SaveBanner, FieldsAtTheirOffsets) {
    const UInt16 title[40] = {'M', 'y', ' ', 'G', 'a', 'm', 'e'};
    std::vector<UInt16> longTitle(40, 'L');
    // The lengths count 16-bit units. 7 leaves most of the title empty, and 40 is more than the 32
    // units a text field holds.
    nvmem::Banner banner(0x1, title, 7, longTitle.data(), 40);
    const UInt8* b = banner.GetData();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 32, 0u);
    EXPECT_EQ(std::memcmp(b, "KBNR\0\0\0\x01", 8), 0);
    EXPECT_EQ(b[0x20], 0);
    EXPECT_EQ(b[0x21], 'M');
    // The seventh letter is unit 6, whose low byte is at 0x20 + 2 * 6 + 1 = 0x2D. The rest of the
    // 64-byte field up to 0x60 must be zero.
    EXPECT_EQ(b[0x2D], 'e');
    for (int i = 0x2E; i < 0x60; ++i)
        EXPECT_EQ(b[i], 0) << i;
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(b[0x60 + 2 * i + 1], 'L');
    // The subtitle field ends at 0x60 + 64 = 0xA0, where the banner image starts; an uncut title
    // would run into the picture.
    EXPECT_EQ(b[0xA0], 0); // the subtitle is cut at 32 units

    alignas(32) static UInt8 image[NAND_BANNER_IMAGE_SIZE];
    std::memset(image, 0x5A, sizeof(image));
    banner.SetBannerTexture(image);
    EXPECT_EQ(b[0xA0], 0x5A);
    // The image takes 0x6000 bytes, so the icons begin at 0xA0 + 0x6000 = 0x60A0, still zero at
    // this point.
    EXPECT_EQ(b[0xA0 + 0x6000 - 1], 0x5A);
    EXPECT_EQ(b[0x60A0], 0);
    banner.SetIconTexture(1, image);
    EXPECT_EQ(b[0x60A0 + 0x1200 - 1], 0);
    // Icons lie 0x1200 bytes apart. The bytes just before and just after icon 1 are zero, so the
    // copy stays within its own slot.
    EXPECT_EQ(b[0x60A0 + 0x1200], 0x5A);
    EXPECT_EQ(b[0x60A0 + 2 * 0x1200], 0);
    // Valid icon indices are 0 to 7. The copy shows that 8 and -1 change no byte of the whole
    // banner.
    std::vector<UInt8> copy(b, b + nvmem::Banner::kSize);
    banner.SetIconTexture(8, image);
    banner.SetIconTexture(-1, image);
    EXPECT_EQ(std::memcmp(copy.data(), b, copy.size()), 0);

    // The word holds two bits per icon, lowest first, and counting stops at the first pair that is
    // zero. 0x0045 is 01 00 01 01 in binary, so two icons count and the fourth pair is not
    // reached; 0x0004 has an empty first pair and gives 0.
    struct SpeedCase {
        UInt16 word;
        int icons;
    } speeds[] = {{0x0000, 0}, {0x0001, 1}, {0x0045, 2}, {0x0055, 4}, {0xFFFF, 8}, {0x0004, 0}};
    for (const SpeedCase& c : speeds) {
        // Stored high byte first, as the banner is big-endian whatever the host is.
        banner.GetData()[8] = static_cast<UInt8>(c.word >> 8);
        banner.GetData()[9] = static_cast<UInt8>(c.word);
        EXPECT_EQ(banner.IconCount(), c.icons) << c.word;
    }
}

// ---- Waiting for a handle ----

std::vector<std::string> g_Events;
// The data pointer is the tag handed to CallWhenDone, so each event shows which registration it
// came from.
void Resumed(Object*, void* data) { g_Events.push_back(std::string("resumed ") + static_cast<char*>(data)); }
void Cleaned(void* data) { g_Events.push_back(std::string("cleaned ") + static_cast<char*>(data)); }

struct Waiting : SaveData {
    void SetUp() override {
        SaveData::SetUp();
        // Both managers are made anew for each test and put into the context, so no delayed call
        // carries over from one test to the next.
        time = new TimeManager();
        delayed = new DelayedCallManager();
        SetManagerPtrInContext(ManagerContext::kTimeManager, time);
        SetManagerPtrInContext(ManagerContext::kDelayedCallManager, delayed);
        g_Events.clear();
    }
    void TearDown() override {
        // Destroyed in the reverse order of creation, with the NAND reset last.
        DestroyObject(delayed);
        DestroyObject(time);
        SaveData::TearDown();
    }
    void Frame() {
        // Time moves first, so the passes below see a new frame. The dynamic pass runs twice,
        // which would show as an extra event if a call could run again within one frame.
        time->Update();
        delayed->Update(DelayedCallManager::kRunStartupFrame);
        delayed->Update(DelayedCallManager::kRunDynamicFrameRate);
        delayed->Update(DelayedCallManager::kRunDynamicFrameRate);
    }
    TimeManager* time;
    DelayedCallManager* delayed;
};

TEST_F(Waiting, CallbackRunsOnceTheHandleIsDone) {
    GameObject& go = *new GameObject();
    nvmem::File* file = NewHandle<nvmem::File>();
    static char tag[] = "save";
    ASSERT_EQ(file->Create("w.dat", NAND_PERM_OWNER_MASK, 0), NAND_RESULT_OK);
    file->CallWhenDone(Resumed, &go, tag, Cleaned);
    delayed->Update(DelayedCallManager::kRunDynamicFrameRate); // not in the frame it was made
    Frame();
    EXPECT_TRUE(g_Events.empty()); // not done yet
    // Completion only marks the handle as done; the callback waits for the next frame's
    // delayed-call pass.
    sdkctl_advance(0);
    Frame();
    ASSERT_EQ(g_Events.size(), 2u);
    // The callback runs before the cleanup, so its data is still usable when it is called.
    EXPECT_EQ(g_Events[0], "resumed save");
    EXPECT_EQ(g_Events[1], "cleaned save");
    Frame();
    EXPECT_EQ(g_Events.size(), 2u);
    // The wait removes itself once it has fired, so nothing goes on polling the handle after its
    // release.
    EXPECT_EQ(delayed->GetCallCount(), 0u);
    DestroyObject(&go);
    file->Release();
}

TEST_F(Waiting, DestroyedTargetIsNeverResumedButCleanedOnce) {
    GameObject* go = new GameObject();
    nvmem::File* file = NewHandle<nvmem::File>();
    static char tag[] = "gone";
    ASSERT_EQ(file->Create("w.dat", NAND_PERM_OWNER_MASK, 0), NAND_RESULT_OK);
    file->CallWhenDone(Resumed, go, tag, Cleaned);
    // The target goes while the operation is still pending. The callback is lost with it, but the
    // cleanup still has to run, or its data would leak.
    DestroyObject(go);
    sdkctl_advance(0);
    Frame();
    // The second frame would reveal a cleanup that runs twice.
    Frame();
    ASSERT_EQ(g_Events.size(), 1u);
    EXPECT_EQ(g_Events[0], "cleaned gone");
    file->Release();
}

TEST(CopyBuffer, ReplacedAndCopied) {
    // Holds only while nothing earlier in the same process has set the buffer.
    EXPECT_EQ(GetCopyBuffer(), "");
    SetCopyBuffer("clip");
    std::string copy = GetCopyBuffer();
    SetCopyBuffer("other");
    // The returned text is a copy of its own, so a later SetCopyBuffer does not change what a
    // caller already holds.
    EXPECT_EQ(copy, "clip");
    EXPECT_EQ(GetCopyBuffer(), "other");
}

} // namespace
