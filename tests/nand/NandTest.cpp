/*
 * Drives the asynchronous NAND file calls against a temporary host directory and checks both what
 * the callbacks receive and what ends up on the host. A call either fails at once, with no
 * callback, or is queued and completes when sdkctl_advance reaches a poll point. The fixture keeps
 * one command block whose user data leads back to its Op, and Finish takes a started call through
 * to its single callback. Because that block is shared, an operation has to complete or be dropped
 * before the next can start. The tests without the fixture cover path normalising, the status file
 * format and the banner layout directly.
 */
#include "support/TempDir.h"

#include "nand/NANDInternal.h"

#include <sdk/nand.h>
#include <sdk/os.h>
#include <sdk/sdkctl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// One command block with the result its callback saw.
struct Op {
    NANDCommandBlock block{};
    // Starts at a value other than the zero of success, so a callback that never ran cannot pass
    // for a good result.
    s32 result = 1;
    int calls = 0;
};

void Done(s32 result, NANDCommandBlock* block) {
    // Relies on the user data set in SetUp. Counting the calls as well as keeping the result lets
    // the tests notice a callback that runs twice or not at all.
    Op* op = static_cast<Op*>(NANDGetUserData(block));
    op->result = result;
    ++op->calls;
}

class Nand : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sdkctl_nand_set_root(dir.Path().c_str()));
        NANDSetUserData(&op.block, &op);
    }
    // Runs before the fixture's members are destroyed, so pending operations are dropped while the
    // command block they point to still exists.
    void TearDown() override { sdkctl_nand_reset(); }

    // Checks that the call started and had not completed, then completes it.
    s32 Finish(s32 started) {
        // The call itself has already run by now, as the argument of Finish; only its completion
        // is still open.
        EXPECT_EQ(started, NAND_RESULT_OK);
        // A refused call has no callback to wait for, so its start code is returned as the result.
        if (started != NAND_RESULT_OK)
            return started;
        EXPECT_EQ(op.calls, seen) << "completed before the next poll point";
        // Advancing by 0 moves no time but is a poll point, which is enough while the latency is
        // zero.
        sdkctl_advance(0);
        EXPECT_EQ(op.calls, seen + 1);
        // Copied from the counter instead of incremented, so one failed check does not make the
        // later ones fail too. A test that completes operations without Finish must bring this
        // level itself before using Finish again.
        seen = op.calls;
        return op.result;
    }
    std::string Host(const std::string& consolePath) {
        char out[4096];
        EXPECT_TRUE(sdkctl_nand_host_path(consolePath.c_str(), out, sizeof(out))) << consolePath;
        return out;
    }
    s32 Create(const char* path) {
        return Finish(NANDCreateAsync(path, NAND_PERM_OWNER_MASK, 0, Done, &op.block));
    }
    s32 Open(const char* path, NANDFileInfo* info, u8 mode) {
        return Finish(NANDOpenAsync(path, info, mode, Done, &op.block));
    }
    s32 Write(NANDFileInfo* info, const std::string& bytes) {
        // The write completes inside this expression, so callers may pass a temporary string: it
        // lives until Finish returns.
        return Finish(NANDWriteAsync(info, bytes.data(), static_cast<u32>(bytes.size()), Done, &op.block));
    }
    s32 Close(NANDFileInfo* info) { return Finish(NANDCloseAsync(info, Done, &op.block)); }
    // Creates (if needed) and fills a file in the home directory.
    void Put(const char* path, const std::string& bytes) {
        // An existing file is accepted, so Put can also write to a file made earlier. A failed
        // ASSERT in here leaves only Put, not the test that called it.
        s32 created = Create(path);
        ASSERT_TRUE(created == NAND_RESULT_OK || created == NAND_RESULT_EXISTS);
        NANDFileInfo info{};
        ASSERT_EQ(Open(path, &info, NAND_ACCESS_RW), NAND_RESULT_OK);
        ASSERT_EQ(Write(&info, bytes), static_cast<s32>(bytes.size()));
        ASSERT_EQ(Close(&info), NAND_RESULT_OK);
    }

    TempDir dir;
    Op op;
    int seen = 0; // callbacks seen by Finish
};

TEST(NandPath, Normalise) {
    // A relative path is joined to the current directory, with no second slash when that is the
    // root. Each component may have 12 characters, so "twelve_chars" passes and "thirteen_char"
    // does not. Dot and double-dot are refused rather than resolved, while "..." is an ordinary
    // name; empty components, backslashes, control characters and non-ASCII bytes are refused as
    // well.
    struct Case {
        const char* current;
        const char* path;
        const char* expected; // null: refused
    } cases[] = {
        {"/home", "save.dat", "/home/save.dat"},
        {"/home", "a/b", "/home/a/b"},
        {"/home", "/tmp/x", "/tmp/x"},
        {"/", "x", "/x"},
        {"/home", "/", "/"},
        {"/home", "twelve_chars", "/home/twelve_chars"},
        {"/home", "thirteen_char", nullptr},
        {"/home", "..", nullptr},
        {"/home", "../etc", nullptr},
        {"/home", "a/../../x", nullptr},
        {"/home", ".", nullptr},
        {"/home", "a//b", nullptr},
        {"/home", "a/", nullptr},
        {"/home", "", nullptr},
        {"/home", "//", nullptr},
        {"/home", "a\\b", nullptr},
        {"/home", "bad\x01name", nullptr},
        {"/home", "caf\xc3\xa9", nullptr},
        {"/home", "...", "/home/..."},
    };
    for (const Case& c : cases) {
        char out[NAND_MAX_PATH + 1];
        s32 r = sdk::nand::NormalisePath(c.current, c.path, out);
        if (c.expected) {
            EXPECT_EQ(r, NAND_RESULT_OK) << c.path;
            EXPECT_STREQ(out, c.expected) << c.path;
        } else {
            EXPECT_EQ(r, NAND_RESULT_INVALID) << c.path;
        }
    }
    // 63 characters fit, 64 do not, also when the current directory makes them so.
    std::string p63 = std::string("/").append(11, 'a');
    // Starting from 12 characters, each round adds 13: 25, 38, 51. A further round would make 64,
    // so the loop stops at 51 and the slash and eleven c's below bring the total to exactly 63.
    while (p63.size() + 13 <= 63)
        p63.append("/").append(12, 'b');
    p63 += '/';
    p63.append(63 - p63.size(), 'c');
    ASSERT_EQ(p63.size(), 63u);
    char out[NAND_MAX_PATH + 1];
    EXPECT_EQ(sdk::nand::NormalisePath("/", p63.c_str(), out), NAND_RESULT_OK);
    // The extra character makes the last component 12 long, which is still allowed, so only the
    // total length can cause this refusal.
    EXPECT_EQ(sdk::nand::NormalisePath("/", (p63 + "d").c_str(), out), NAND_RESULT_INVALID);
    // 51 characters, a joining slash and a 12-character name make 64. Both parts are valid alone,
    // so the limit has to be checked on the joined path.
    EXPECT_EQ(sdk::nand::NormalisePath(p63.substr(0, 51).c_str(), "abcdefghijkl", out),
              NAND_RESULT_INVALID);
}

TEST(NandPath, StatusFileSkipsMalformedLines) {
    // Each line holds owner, group, attribute and permission in hex, then the name up to the line
    // end, which is why a name may contain spaces. The three bad lines have a non-hex owner, an
    // empty name and a name with a slash. The last line has no newline and still counts.
    const char text[] = "00001000 4b4c 01 30 save.dat\n"
                        "zz001000 4b4c 01 30 bad\n"
                        "00001000 4b4c 01 30 \n"
                        "00001000 4b4c 01 30 a/b\n"
                        "00002000 0001 00 3f with space\n"
                        "00003000 0002 02 10 save.dat";
    std::vector<sdk::nand::StatusEntry> entries;
    // The length leaves out the literal's terminating null, which would otherwise become part of
    // the last name.
    sdk::nand::ParseStatusFile(text, sizeof(text) - 1, &entries);
    ASSERT_EQ(entries.size(), 2u);
    // The repeated name updates the first entry in place, so save.dat stays ahead of "with space"
    // although its final values come from the last line.
    EXPECT_EQ(entries[0].name, "save.dat");
    EXPECT_EQ(entries[0].status.ownerId, 0x3000u); // the later line wins
    EXPECT_EQ(entries[0].status.permission, 0x10);
    EXPECT_EQ(entries[1].name, "with space");
    std::string again = sdk::nand::FormatStatusFile(entries);
    std::vector<sdk::nand::StatusEntry> reread;
    sdk::nand::ParseStatusFile(again.data(), again.size(), &reread);
    ASSERT_EQ(reread.size(), 2u);
    EXPECT_EQ(reread[1].status.groupId, 1);
}

TEST_F(Nand, HomeAndCurrentDirectory) {
    char home[NAND_MAX_PATH + 1], current[NAND_MAX_PATH + 1];
    ASSERT_EQ(NANDGetHomeDir(home), NAND_RESULT_OK);
    ASSERT_EQ(NANDGetCurrentDir(current), NAND_RESULT_OK);
    EXPECT_STREQ(home, SDK_NAND_DEFAULT_HOME);
    EXPECT_STREQ(current, home);
    struct stat st;
    // Setting the root has already created the home and /tmp directories on the host; no NAND call
    // in this test made them.
    EXPECT_EQ(stat((dir.Path() + SDK_NAND_DEFAULT_HOME).c_str(), &st), 0);
    EXPECT_EQ(stat((dir.Path() + "/tmp").c_str(), &st), 0);

    EXPECT_EQ(Finish(NANDChangeDirAsync("/tmp", Done, &op.block)), NAND_RESULT_OK);
    ASSERT_EQ(NANDGetCurrentDir(current), NAND_RESULT_OK);
    EXPECT_STREQ(current, "/tmp");
    // The name is well formed, so the call starts normally and the missing directory is reported
    // only at completion. It is looked up under /tmp, the current directory by now.
    EXPECT_EQ(Finish(NANDChangeDirAsync("missing", Done, &op.block)), NAND_RESULT_NOEXISTS);
}

TEST_F(Nand, FileWrittenClosedReopenedAndReadBack) {
    std::string bytes;
    // i * 7 alone repeats every 256 bytes. Adding i / 256 shifts each run of 256 by one, so a
    // chunk read from the wrong offset does not match.
    for (int i = 0; i < 40000; ++i)
        bytes += static_cast<char>(i * 7 + i / 256);
    EXPECT_EQ(Create("save.dat"), NAND_RESULT_OK);
    EXPECT_EQ(Create("save.dat"), NAND_RESULT_EXISTS);
    NANDFileInfo info{};
    ASSERT_EQ(Open("save.dat", &info, NAND_ACCESS_WRITE), NAND_RESULT_OK);
    EXPECT_EQ(sdkctl_nand_open_files(), 1);
    EXPECT_EQ(Write(&info, bytes), 40000);
    ASSERT_EQ(Close(&info), NAND_RESULT_OK);
    EXPECT_EQ(sdkctl_nand_open_files(), 0);
    EXPECT_EQ(Close(&info), NAND_RESULT_INVALID); // closed records name nothing

    // The same file by its absolute path, which shows that the relative name above was resolved
    // against the home directory.
    ASSERT_EQ(Open(SDK_NAND_DEFAULT_HOME "/save.dat", &info, NAND_ACCESS_READ), NAND_RESULT_OK);
    u32 length = 0;
    EXPECT_EQ(Finish(NANDGetLengthAsync(&info, &length, Done, &op.block)), NAND_RESULT_OK);
    EXPECT_EQ(length, 40000u);
    // Asks for 100 bytes more than the file has. The read is cut at the end of the file and the
    // callback's result is the number of bytes delivered.
    std::string back(40000 + 100, '\0');
    EXPECT_EQ(Finish(NANDReadAsync(&info, back.data(), static_cast<u32>(back.size()), Done, &op.block)),
              40000);
    back.resize(40000);
    EXPECT_EQ(back, bytes);
    u32 pos = 0;
    EXPECT_EQ(Finish(NANDTellAsync(&info, &pos, Done, &op.block)), NAND_RESULT_OK);
    EXPECT_EQ(pos, 40000u);
    // Seek gives the new position as its result, 40000 - 100 = 39900, while Tell writes it through
    // a pointer and returns a plain success code.
    EXPECT_EQ(Finish(NANDSeekAsync(&info, -100, NAND_SEEK_END, Done, &op.block)), 39900);
    // Both seeks land outside 0 to 40000 and leave the position where it was: the read below still
    // begins at 39900 and gets the last 100 bytes.
    EXPECT_EQ(Finish(NANDSeekAsync(&info, 1, NAND_SEEK_END, Done, &op.block)), NAND_RESULT_INVALID);
    EXPECT_EQ(Finish(NANDSeekAsync(&info, -1, NAND_SEEK_SET, Done, &op.block)), NAND_RESULT_INVALID);
    char tail[200];
    EXPECT_EQ(Finish(NANDReadAsync(&info, tail, sizeof(tail), Done, &op.block)), 100);
    EXPECT_EQ(std::string(tail, 100), bytes.substr(39900));
    EXPECT_EQ(Finish(NANDReadAsync(&info, tail, 0, Done, &op.block)), 0);
    // A file opened for reading refuses writes.
    EXPECT_EQ(Write(&info, "x"), NAND_RESULT_ACCESS);
    EXPECT_EQ(Close(&info), NAND_RESULT_OK);

    std::string onHost;
    ASSERT_TRUE(ReadFile(Host("save.dat"), &onHost));
    EXPECT_EQ(onHost, bytes);
}

TEST_F(Nand, BusyBlockAndStartRefusals) {
    // Deliberately not passed to Finish, so that the block is still in use when the next call
    // arrives.
    ASSERT_EQ(NANDCreateAsync("a", NAND_PERM_OWNER_MASK, 0, Done, &op.block), NAND_RESULT_OK);
    EXPECT_EQ(NANDCreateAsync("b", NAND_PERM_OWNER_MASK, 0, Done, &op.block), NAND_RESULT_BUSY);
    EXPECT_EQ(sdkctl_nand_pending(), 1);
    sdkctl_advance(0);
    EXPECT_EQ(op.calls, 1);
    EXPECT_EQ(op.result, NAND_RESULT_OK);

    // Refused at the start: the callback never runs.
    NANDFileInfo info{};
    u32 n;
    // Each call has one argument that can be judged without touching the flash: a bad or null
    // path, no access mode, a missing record, a missing buffer for 4 bytes, an unknown seek
    // origin, or a missing output pointer. None of them may queue anything.
    const s32 refused[] = {
        NANDCreateAsync("thirteen_char", 0, 0, Done, &op.block),
        NANDCreateAsync("../escape", 0, 0, Done, &op.block),
        NANDCreateAsync(nullptr, 0, 0, Done, &op.block),
        NANDOpenAsync("a", &info, 0, Done, &op.block),
        NANDOpenAsync("a", nullptr, NAND_ACCESS_READ, Done, &op.block),
        NANDReadAsync(&info, nullptr, 4, Done, &op.block),
        NANDSeekAsync(&info, 0, 7, Done, &op.block),
        NANDReadDirAsync(".", nullptr, &n, Done, &op.block),
        NANDReadDirAsync("/", nullptr, nullptr, Done, &op.block),
        NANDGetTypeAsync("a", nullptr, Done, &op.block),
    };
    for (s32 r : refused)
        EXPECT_EQ(r, NAND_RESULT_INVALID);
    EXPECT_EQ(NANDCreateAsync("a", 0, 0, Done, nullptr), NAND_RESULT_INVALID);
    // Gives a callback queued by mistake the chance to run, which the unchanged count then rules
    // out.
    sdkctl_advance(0);
    EXPECT_EQ(op.calls, 1);
}

TEST_F(Nand, StatusRecordsLiveBesideTheFiles) {
    ASSERT_EQ(Finish(NANDCreateAsync("s.dat", NAND_PERM_OWNER_MASK | NAND_PERM_OTHER_READ, 0x01, Done,
                                     &op.block)),
              NAND_RESULT_OK);
    NANDStatus status{};
    EXPECT_EQ(Finish(NANDGetStatusAsync("s.dat", &status, Done, &op.block)), NAND_RESULT_OK);
    EXPECT_EQ(status.ownerId, SDK_NAND_OWNER_ID);
    EXPECT_EQ(status.groupId, SDK_NAND_GROUP_ID);
    EXPECT_EQ(status.attribute, 0x01);
    EXPECT_EQ(status.permission, NAND_PERM_OWNER_MASK | NAND_PERM_OTHER_READ);
    std::string side;
    ASSERT_TRUE(ReadFile(dir.Path() + SDK_NAND_DEFAULT_HOME "/" SDK_NAND_META_NAME, &side));
    // The fields are owner, group, attribute 01 and permission 31, in the format ParseStatusFile
    // reads. The record sits in the same host directory as the file it describes.
    EXPECT_EQ(side, "00001000 4b4c 01 31 s.dat\n");

    // Read-only for the owner: writing is refused, reading is not.
    NANDStatus readOnly = {SDK_NAND_OWNER_ID, SDK_NAND_GROUP_ID, 0, NAND_PERM_OWNER_READ};
    EXPECT_EQ(Finish(NANDSetStatusAsync("s.dat", &readOnly, Done, &op.block)), NAND_RESULT_OK);
    NANDFileInfo info{};
    EXPECT_EQ(Open("s.dat", &info, NAND_ACCESS_RW), NAND_RESULT_ACCESS);
    EXPECT_EQ(Open("s.dat", &info, NAND_ACCESS_READ), NAND_RESULT_OK);
    EXPECT_EQ(Close(&info), NAND_RESULT_OK);

    // Another owner's file: the status cannot be changed; other rights apply.
    NANDStatus foreign = {0x2000, 0x1234, 0, NAND_PERM_OWNER_MASK};
    // The control call can assign another owner, which the game's own SetStatus is refused on such
    // a file. Neither owner nor group matches now, and the permission grants rights to the owner
    // alone, so even reading fails.
    ASSERT_TRUE(sdkctl_nand_set_status("s.dat", &foreign));
    EXPECT_EQ(Finish(NANDSetStatusAsync("s.dat", &readOnly, Done, &op.block)), NAND_RESULT_ACCESS);
    EXPECT_EQ(Open("s.dat", &info, NAND_ACCESS_READ), NAND_RESULT_ACCESS);

    // The root is nobody's to write in.
    EXPECT_EQ(Create("/rootfile"), NAND_RESULT_ACCESS);
    u8 type = 0;
    // The root refuses new entries, but its type can still be asked for.
    EXPECT_EQ(Finish(NANDGetTypeAsync("/", &type, Done, &op.block)), NAND_RESULT_OK);
    EXPECT_EQ(type, NAND_TYPE_DIR);
    EXPECT_EQ(Finish(NANDGetTypeAsync("s.dat", &type, Done, &op.block)), NAND_RESULT_OK);
    EXPECT_EQ(type, NAND_TYPE_FILE);
    EXPECT_EQ(Finish(NANDGetTypeAsync("none", &type, Done, &op.block)), NAND_RESULT_NOEXISTS);
}

TEST_F(Nand, LinksAndForeignHostEntriesAreNeverSeen) {
    TempDir outside;
    // The links and files here are made directly on the host, past the NAND calls, because those
    // calls could not create them.
    ASSERT_TRUE(WriteFile(outside.File("secret"), "host data"));
    std::string home = dir.Path() + SDK_NAND_DEFAULT_HOME;
    ASSERT_EQ(symlink(outside.File("secret").c_str(), (home + "/link").c_str()), 0);
    ASSERT_EQ(symlink(outside.Path().c_str(), (home + "/linkdir").c_str()), 0);
    ASSERT_TRUE(WriteFile(home + "/a_very_long_host_name", "x"));
    ASSERT_TRUE(WriteFile(home + "/real", "r"));

    NANDFileInfo info{};
    // A link counts as a missing entry, both as the last name and as a directory on the way, so
    // the caller gets NOEXISTS and not an access error.
    EXPECT_EQ(Open("link", &info, NAND_ACCESS_READ), NAND_RESULT_NOEXISTS);
    EXPECT_EQ(Open("linkdir/secret", &info, NAND_ACCESS_READ), NAND_RESULT_NOEXISTS);
    EXPECT_EQ(Create("linkdir/new"), NAND_RESULT_NOEXISTS);
    EXPECT_EQ(Finish(NANDDeleteAsync("linkdir", Done, &op.block)), NAND_RESULT_NOEXISTS);
    struct stat st;
    // Neither call above went through the link: nothing was created in the outside directory and
    // its file was not deleted.
    EXPECT_NE(stat(outside.File("new").c_str(), &st), 0);
    EXPECT_EQ(stat(outside.File("secret").c_str(), &st), 0);

    // With a null name buffer only the count is delivered. The long host name exceeds 12
    // characters, so no NAND path could open it, and it is left out like the links.
    u32 count = 0;
    EXPECT_EQ(Finish(NANDReadDirAsync(SDK_NAND_DEFAULT_HOME, nullptr, &count, Done, &op.block)),
              NAND_RESULT_OK);
    EXPECT_EQ(count, 1u); // "real" only
}

TEST_F(Nand, ReadDirCountsThenNames) {
    EXPECT_EQ(Finish(NANDCreateDirAsync("saves", NAND_PERM_OWNER_MASK, 0, Done, &op.block)), NAND_RESULT_OK);
    // Preset to 99 so that the expected 0 has to be written by the call.
    u32 count = 99;
    EXPECT_EQ(Finish(NANDReadDirAsync("saves", nullptr, &count, Done, &op.block)), NAND_RESULT_OK);
    EXPECT_EQ(count, 0u);
    for (const char* name : {"saves/zeta", "saves/alpha", "saves/twelve_chars"})
        ASSERT_EQ(Create(name), NAND_RESULT_OK);
    EXPECT_EQ(Finish(NANDReadDirAsync("saves", nullptr, &count, Done, &op.block)), NAND_RESULT_OK);
    EXPECT_EQ(count, 3u);
    char names[64];
    // The fill marks every byte not written, so the check on names[19] shows exactly where the
    // output ends.
    memset(names, 'X', sizeof(names));
    count = 2; // room for two names only
    EXPECT_EQ(Finish(NANDReadDirAsync("saves", names, &count, Done, &op.block)), NAND_RESULT_OK);
    EXPECT_EQ(count, 2u);
    // Names come sorted and packed, each with its terminating null: 6 + 13 = 19 bytes. On input
    // the count is the room available, so zeta is cut off. The explicit length is needed because
    // the literal contains nulls.
    EXPECT_EQ(std::string(names, 19), std::string("alpha\0twelve_chars\0", 19));
    EXPECT_EQ(names[19], 'X');
    EXPECT_EQ(Finish(NANDReadDirAsync("saves/zeta", nullptr, &count, Done, &op.block)), NAND_RESULT_INVALID);
}

TEST_F(Nand, MoveReplacesFilesAndDeleteRemovesTrees) {
    Put("save.dat", "old save");
    Put("/tmp/save.dat", "new save");
    // The second argument is the directory to move into; the file keeps its name there and
    // replaces the one already present.
    EXPECT_EQ(Finish(NANDMoveAsync("/tmp/save.dat", SDK_NAND_DEFAULT_HOME, Done, &op.block)), NAND_RESULT_OK);
    std::string bytes;
    ASSERT_TRUE(ReadFile(Host("save.dat"), &bytes));
    EXPECT_EQ(bytes, "new save");
    u8 type;
    EXPECT_EQ(Finish(NANDGetTypeAsync("/tmp/save.dat", &type, Done, &op.block)), NAND_RESULT_NOEXISTS);

    EXPECT_EQ(Finish(NANDCreateDirAsync("d", NAND_PERM_OWNER_MASK, 0, Done, &op.block)), NAND_RESULT_OK);
    EXPECT_EQ(Finish(NANDCreateDirAsync("d/e", NAND_PERM_OWNER_MASK, 0, Done, &op.block)), NAND_RESULT_OK);
    Put("d/e/f", "deep");
    // A directory cannot be moved into its own subtree. Nothing has changed after the refusal, as
    // the next move from the same source shows.
    EXPECT_EQ(Finish(NANDMoveAsync("d", "d/e", Done, &op.block)), NAND_RESULT_INVALID);
    EXPECT_EQ(Finish(NANDMoveAsync("d/e", "/tmp", Done, &op.block)), NAND_RESULT_OK);
    NANDFileInfo info{};
    ASSERT_EQ(Open("/tmp/e/f", &info, NAND_ACCESS_READ), NAND_RESULT_OK);
    // The open file lies inside the directory, not at the path given, so the whole tree has to be
    // checked for open files before any of it is removed.
    EXPECT_EQ(Finish(NANDDeleteAsync("/tmp/e", Done, &op.block)), NAND_RESULT_OPENFD);
    EXPECT_EQ(Close(&info), NAND_RESULT_OK);
    EXPECT_EQ(Finish(NANDDeleteAsync("/tmp/e", Done, &op.block)), NAND_RESULT_OK);
    EXPECT_EQ(Finish(NANDGetTypeAsync("/tmp/e", &type, Done, &op.block)), NAND_RESULT_NOEXISTS);
    EXPECT_EQ(Finish(NANDDeleteAsync("/tmp/e", Done, &op.block)), NAND_RESULT_NOEXISTS);
    EXPECT_EQ(Finish(NANDDeleteAsync("/", Done, &op.block)), NAND_RESULT_INVALID);
}

TEST_F(Nand, WriteOverQuotaChangesNothing) {
    // The last two numbers limit the home directory to 2 blocks and 3 inodes, while the flash as a
    // whole keeps its default size.
    sdkctl_nand_set_space(SDK_NAND_DEFAULT_FLASH_BLOCKS, SDK_NAND_DEFAULT_FLASH_INODES, 2, 3);
    Put("save.dat", std::string(NAND_BLOCK_SIZE, 'a'));
    NANDFileInfo info{};
    ASSERT_EQ(Open("save.dat", &info, NAND_ACCESS_RW), NAND_RESULT_OK);
    // The offset of 10 matters. Writing two blocks from here would end 10 bytes into a third, over
    // the limit of 2, while writing one block ends 10 bytes into the second and fits exactly.
    ASSERT_EQ(Finish(NANDSeekAsync(&info, 10, NAND_SEEK_SET, Done, &op.block)), 10);
    // Two more blocks than the home directory may hold.
    EXPECT_EQ(Write(&info, std::string(2 * NAND_BLOCK_SIZE, 'b')), NAND_RESULT_MAXBLOCKS);
    // A refused write must not move the position, or the retry below would start at the wrong
    // offset.
    u32 pos = 0;
    EXPECT_EQ(Finish(NANDTellAsync(&info, &pos, Done, &op.block)), NAND_RESULT_OK);
    EXPECT_EQ(pos, 10u);
    std::string bytes;
    ASSERT_TRUE(ReadFile(Host("save.dat"), &bytes));
    EXPECT_EQ(bytes, std::string(NAND_BLOCK_SIZE, 'a'));
    // One more block fits.
    EXPECT_EQ(Write(&info, std::string(NAND_BLOCK_SIZE, 'b')), NAND_BLOCK_SIZE);
    EXPECT_EQ(Close(&info), NAND_RESULT_OK);

    u32 blocks = 0, inodes = 0;
    EXPECT_EQ(Finish(NANDGetHomeDirUsageAsync(&blocks, &inodes, Done, &op.block)), NAND_RESULT_OK);
    EXPECT_EQ(blocks, 2u);
    // Creating save.dat also leaves a status record file in this directory, yet only the file
    // itself is counted.
    EXPECT_EQ(inodes, 1u);
    EXPECT_EQ(Finish(NANDGetAvailableAreaAsync(&blocks, &inodes, Done, &op.block)), NAND_RESULT_OK);
    // 2 - 2 blocks and 3 - 1 inodes are left.
    EXPECT_EQ(blocks, 0u);
    EXPECT_EQ(inodes, 2u);
    u32 answer = 0;
    // The call succeeds and puts its verdict in the answer. One more block is too many, whereas 2
    // inodes fit exactly; below, 0 blocks fit but 1 + 3 inodes exceed 3. Each answer therefore
    // names a single reason.
    EXPECT_EQ(Finish(NANDCheckAsync(1, 2, &answer, Done, &op.block)), NAND_RESULT_OK);
    EXPECT_EQ(answer, static_cast<u32>(NAND_CHECK_HOME_NOSPACE));
    EXPECT_EQ(Finish(NANDCheckAsync(0, 3, &answer, Done, &op.block)), NAND_RESULT_OK);
    EXPECT_EQ(answer, static_cast<u32>(NAND_CHECK_HOME_NOINODES));

    // Inodes: two more entries fit, the third does not.
    EXPECT_EQ(Create("b"), NAND_RESULT_OK);
    EXPECT_EQ(Create("c"), NAND_RESULT_OK);
    EXPECT_EQ(Create("d"), NAND_RESULT_MAXFILES);
    u8 type = 0;
    // The refused create left no entry behind.
    EXPECT_EQ(Finish(NANDGetTypeAsync("d", &type, Done, &op.block)), NAND_RESULT_NOEXISTS);

    // The flash as a whole.
    u32 bytesFree = 0;
    EXPECT_EQ(Finish(NANDFreeBlocksAsync(&bytesFree, &inodes, Done, &op.block)), NAND_RESULT_OK);
    EXPECT_EQ(bytesFree % NAND_BLOCK_SIZE, 0u);
    // The two files created since are empty and take no blocks, so only the two blocks of save.dat
    // are missing.
    EXPECT_EQ(bytesFree / NAND_BLOCK_SIZE, SDK_NAND_DEFAULT_FLASH_BLOCKS - 2u);
}

TEST_F(Nand, InjectedFailures) {
    Put("save.dat", "previous");
    NANDFileInfo info{};
    ASSERT_EQ(Open("save.dat", &info, NAND_ACCESS_RW), NAND_RESULT_OK);

    // At the start: the call returns the code, no callback, nothing written.
    ASSERT_TRUE(sdkctl_nand_fail(SDK_NAND_OP_WRITE, NAND_RESULT_CORRUPT, SDK_NAND_AT_START));
    // The direct call below bypasses Finish because no callback is expected; this count is what
    // shows that none ran.
    int calls = op.calls;
    EXPECT_EQ(NANDWriteAsync(&info, "overwrite", 9, Done, &op.block), NAND_RESULT_CORRUPT);
    sdkctl_advance(0);
    EXPECT_EQ(op.calls, calls);

    // At completion: the write completes with the code and changes nothing.
    ASSERT_TRUE(sdkctl_nand_fail(SDK_NAND_OP_WRITE, NAND_RESULT_FATAL_ERROR, SDK_NAND_AT_COMPLETION));
    // The armed failure does not affect the start, so Finish sees an ordinary operation whose
    // callback gets the code.
    EXPECT_EQ(Write(&info, "overwrite"), NAND_RESULT_FATAL_ERROR);
    std::string bytes;
    ASSERT_TRUE(ReadFile(Host("save.dat"), &bytes));
    EXPECT_EQ(bytes, "previous");
    // Each failure is used once.
    EXPECT_EQ(Write(&info, "overwrite"), 9);
    EXPECT_EQ(Close(&info), NAND_RESULT_OK);

    // Another kind of operation does not take a failure armed for writes; "any" takes the next.
    ASSERT_TRUE(sdkctl_nand_fail(SDK_NAND_OP_ANY, NAND_RESULT_ACCESS, SDK_NAND_AT_COMPLETION));
    EXPECT_EQ(Open("save.dat", &info, NAND_ACCESS_READ), NAND_RESULT_ACCESS);
    // An open that fails at completion must not leave a file counted as open.
    EXPECT_EQ(sdkctl_nand_open_files(), 0);
    // Arming is refused for a code of 0, which would mean success, and for SDK_NAND_OP_COUNT,
    // which is not a kind of operation.
    EXPECT_FALSE(sdkctl_nand_fail(SDK_NAND_OP_WRITE, 0, SDK_NAND_AT_START));
    EXPECT_FALSE(sdkctl_nand_fail(SDK_NAND_OP_COUNT, -1, SDK_NAND_AT_START));
}

TEST_F(Nand, LatencyAndResetDropPendingOperations) {
    sdkctl_nand_set_latency(OSMillisecondsToTicks(5));
    ASSERT_EQ(NANDCreateAsync("late", NAND_PERM_OWNER_MASK, 0, Done, &op.block), NAND_RESULT_OK);
    // 4 of the 5 ms pass without a completion and the remaining 1 ms brings it, so the delay runs
    // from the start of the call.
    sdkctl_advance(OSMillisecondsToTicks(4));
    EXPECT_EQ(op.calls, 0);
    sdkctl_advance(OSMillisecondsToTicks(1));
    EXPECT_EQ(op.calls, 1);

    ASSERT_EQ(NANDCreateAsync("dropped", NAND_PERM_OWNER_MASK, 0, Done, &op.block), NAND_RESULT_OK);
    sdkctl_nand_reset();
    EXPECT_EQ(sdkctl_nand_pending(), 0);
    sdkctl_advance(OSMillisecondsToTicks(10));
    EXPECT_EQ(op.calls, 1);
    // The first callback ran outside Finish, so the expected count has to catch up before Finish
    // is used again.
    seen = op.calls;
    u8 type;
    // The dropped create never took effect. Finish advances by 0, so this also needs the 5 ms
    // latency to be gone after the reset.
    EXPECT_EQ(Finish(NANDGetTypeAsync("dropped", &type, Done, &op.block)), NAND_RESULT_NOEXISTS);
}

// Globals carry the results because the callbacks are plain functions and the block's user data
// already points to the fixture's Op.
u32 g_chainCount;
s32 g_chainResult;
void ChainSecond(s32 result, NANDCommandBlock*) { g_chainResult = result; }
u8 g_chainType;
// The delivered values are in place when the callback runs.
void ChainFirst(s32, NANDCommandBlock* block) {
    EXPECT_EQ(g_chainType, NAND_TYPE_DIR);
    // The block is free again by the time its callback runs; if it still counted as busy, this
    // start would be refused.
    EXPECT_EQ(NANDReadDirAsync("/tmp", nullptr, &g_chainCount, ChainSecond, block), NAND_RESULT_OK);
}

TEST_F(Nand, CallbackMayStartTheNextOperationOnItsBlock) {
    g_chainCount = 0;
    g_chainResult = 1;
    ASSERT_EQ(Create("/tmp/one"), NAND_RESULT_OK);
    g_chainType = 0;
    ASSERT_EQ(NANDGetTypeAsync("/tmp", &g_chainType, ChainFirst, &op.block), NAND_RESULT_OK);
    // A single advance completes both operations, including the one started from inside the first
    // callback.
    sdkctl_advance(0);
    EXPECT_EQ(g_chainResult, NAND_RESULT_OK);
    EXPECT_EQ(g_chainCount, 1u);
}

TEST(NandBanner, InitWritesHeaderAndTextBigEndian) {
    static NANDBanner banner;
    // The non-zero fill proves that the init call clears every byte it does not set, which the
    // loop at the end checks up to the last one.
    memset(&banner, 0xAA, sizeof(banner));
    const u16 title[] = {'S', 'a', 'v', 'e', 0};
    ASSERT_EQ(NANDInitBanner(&banner, 0x10, title, nullptr), NAND_RESULT_OK);
    const u8* b = reinterpret_cast<const u8*>(&banner);
    // The four-letter tag, then the flags 0x10 as a big-endian 32-bit value, then a zero 16-bit
    // word.
    const u8 head[] = {'K', 'B', 'N', 'R', 0, 0, 0, 0x10, 0, 0};
    EXPECT_EQ(memcmp(b, head, sizeof(head)), 0);
    EXPECT_EQ(b[0x20], 0);
    // The title starts at 0x20 in big-endian 16-bit units, so each ASCII letter is in the odd
    // byte. Four letters end with 'e' at 0x27; everything after that is zero, including the
    // subtitle given as null.
    EXPECT_EQ(b[0x21], 'S');
    EXPECT_EQ(b[0x27], 'e');
    for (size_t i = 0x28; i < sizeof(banner); ++i)
        ASSERT_EQ(b[i], 0) << i;
}

} // namespace
