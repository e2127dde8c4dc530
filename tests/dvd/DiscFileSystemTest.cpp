// The disc's file-system table: numbering, lookup, the sandbox and directory listing.
#include "DiscFixture.h"

#include <cstring>
#include <unistd.h>
#include <vector>

namespace dvdtest {
namespace {

// Supplies one standard tree and a listing helper. Nothing is mounted here, so a test can still
// add files or links after BuildTree and before Mount.
class FileSystem : public DiscTest {
protected:
    // The order of these calls is deliberately not the table's order, so the entry numbers
    // expected by the tests can come only from the sorting. Several tests rely on those numbers,
    // so an added file shifts the ones after it.
    void BuildTree() {
        AddFile("/kelvo/Data/mainData", Pattern(300));
        AddFile("/kelvo/Data/level0", Pattern(10));
        AddFile("/kelvo/Data/Sub/b.txt", "b");
        AddFile("/kelvo/Data/Sub/A.txt", "a");
        AddFile("/kelvo/lib/x.dll", "");
        AddFile("/readme", "r");
        AddDir("/Zeta");
        AddFile("/alpha", "al");
    }

    // Marks directories with a trailing slash and returns a placeholder name when the path does
    // not open as a directory, which keeps that case apart from an empty directory.
    std::vector<std::string> List(const char* path) {
        std::vector<std::string> names;
        DVDDir dir;
        if (!DVDOpenDir(path, &dir))
            return {"<not a directory>"};
        DVDDirEntry entry;
        while (DVDReadDir(&dir, &entry))
            names.push_back(std::string(entry.name) + (entry.isDir ? "/" : ""));
        EXPECT_TRUE(DVDCloseDir(&dir));
        return names;
    }
};

// A directory is followed by its whole subtree before its next sibling: /kelvo is 2, its contents
// take 3 to 10, and /readme is 11. Ignoring case puts Sub after mainData and Zeta last, whereas
// plain byte order would put the capitals first.
TEST_F(FileSystem, EntriesAreNumberedInPreorderWithNamesSortedIgnoringCase) {
    BuildTree();
    Mount();
    struct Case {
        const char* path;
        s32 entry;
        bool isDir;
    } cases[] = {
        {"/", 0, true},
        {"/alpha", 1, false},
        {"/kelvo", 2, true},
        {"/kelvo/Data", 3, true},
        {"/kelvo/Data/level0", 4, false},
        {"/kelvo/Data/mainData", 5, false},
        {"/kelvo/Data/Sub", 6, true},
        {"/kelvo/Data/Sub/A.txt", 7, false},
        {"/kelvo/Data/Sub/b.txt", 8, false},
        {"/kelvo/lib", 9, true},
        {"/kelvo/lib/x.dll", 10, false},
        {"/readme", 11, false},
        {"/Zeta", 12, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DVDConvertPathToEntrynum(c.path), c.entry) << c.path;
        EXPECT_EQ(DVDEntrynumIsDir(c.entry), c.isDir ? TRUE : FALSE) << c.path;
    }
    // The table ends at 12, so 13 is the first number past it.
    EXPECT_FALSE(DVDEntrynumIsDir(13));
    EXPECT_FALSE(DVDEntrynumIsDir(-1));
    EXPECT_EQ(List("/"), (std::vector<std::string>{"alpha", "kelvo/", "readme", "Zeta/"}));
    EXPECT_EQ(List("/kelvo/Data"), (std::vector<std::string>{"level0", "mainData", "Sub/"}));
    EXPECT_EQ(List("/Zeta"), std::vector<std::string>{});
    EXPECT_EQ(List("/readme"), std::vector<std::string>{"<not a directory>"});
}

// Empty and single-dot components are skipped, but a trailing slash or dot after a file name fails
// because a file is not a directory. Paths with a double dot or a backslash are refused with a
// report, even when they would lead back to an existing file.
TEST_F(FileSystem, LookupFoldsSlashesAndDotsButRefusesEscapes) {
    BuildTree();
    Mount();
    std::string hostPath = HostPath("/kelvo/Data/mainData");
    struct Case {
        std::string path;
        s32 entry;
        const char* logged; // part of the report it leaves, or null for none
    } cases[] = {
        {"/kelvo/Data/mainData", 5, nullptr},
        {"kelvo/Data/mainData", 5, nullptr}, // relative paths start at the root
        {"//kelvo///Data/mainData", 5, nullptr},
        {"/kelvo/./Data/./mainData", 5, nullptr},
        {"/kelvo/Data/", 3, nullptr},
        {"/kelvo/Data/mainData/", -1, nullptr},
        {"/kelvo/Data/mainData/x", -1, nullptr},
        {"/kelvo/Data/mainData/.", -1, nullptr},
        {"/kelvo/Data/missing", -1, nullptr},
        {"", -1, nullptr},
        {"/kelvo/Data/../Data/mainData", -1, "refused"},
        {"/../kelvo", -1, "refused"},
        {"..", -1, "refused"},
        {"/kelvo\\Data\\mainData", -1, "refused"},
        {hostPath, -1, nullptr}, // a host path is just a name that is not on the disc
    };
    for (const Case& c : cases) {
        // Cleared per case, so that a report can be credited to the path just looked up.
        sdkctl_clear_os_log();
        EXPECT_EQ(DVDConvertPathToEntrynum(c.path.c_str()), c.entry) << c.path;
        std::string log = sdkctl_os_log();
        if (c.logged)
            EXPECT_NE(log.find(c.logged), std::string::npos) << c.path << ": " << log;
        else
            EXPECT_EQ(log, "") << c.path;
    }
    EXPECT_EQ(DVDConvertPathToEntrynum(nullptr), -1);
}

TEST_F(FileSystem, CaseMismatchFindsTheEntryAndWarnsOncePerEntry) {
    BuildTree();
    AddFile("/kelvo/Data/Sub/a.txt", "lower"); // the host is case-sensitive: both exist
    Mount();
    // The two names differ only in case, so nothing is assumed about which comes first; the test
    // asks just for two distinct entries and no warning.
    s32 upper = DVDConvertPathToEntrynum("/kelvo/Data/Sub/A.txt");
    s32 lower = DVDConvertPathToEntrynum("/kelvo/Data/Sub/a.txt");
    EXPECT_NE(upper, lower);
    EXPECT_STREQ(sdkctl_os_log(), "");

    s32 main = DVDConvertPathToEntrynum("/kelvo/Data/mainData");
    // Differs in case at every level of the path, and still gives the entry of the exact spelling.
    EXPECT_EQ(DVDConvertPathToEntrynum("/KELVO/data/MAINDATA"), main);
    std::string log = sdkctl_os_log();
    EXPECT_NE(log.find("warning: \"/KELVO/data/MAINDATA\" differs in case"), std::string::npos)
        << log;
    EXPECT_NE(log.find("\"/kelvo/Data/mainData\""), std::string::npos) << log;
    sdkctl_clear_os_log();
    // A second, different misspelling of the same entry: the lookup succeeds, but the new spelling
    // must not show up in the log because this entry has been warned about already.
    EXPECT_EQ(DVDConvertPathToEntrynum("/kelvo/Data/MainData"), main);
    EXPECT_EQ(std::string(sdkctl_os_log()).find("MainData"), std::string::npos);
    // An exact name wins over one that matches ignoring case.
    EXPECT_EQ(DVDConvertPathToEntrynum("/kelvo/Data/Sub/a.txt"), lower);
}

// Links are left out whether they lead outside the disc folder or to a file or directory inside
// it, and paths that go through a linked directory fail too.
TEST_F(FileSystem, LinksAreNotOnTheDisc) {
    testsupport::TempDir outside;
    ASSERT_TRUE(testsupport::WriteFile(outside.File("secret"), "secret"));
    BuildTree();
    AddLink("/kelvo/Data/outdir", outside.Path());
    AddLink("/kelvo/Data/outfile", outside.File("secret"));
    AddLink("/kelvo/Data/inner", "mainData");
    AddLink("/kelvo/Data/Sub2", "Sub");
    Mount();
    for (const char* path : {"/kelvo/Data/outdir", "/kelvo/Data/outdir/secret",
                             "/kelvo/Data/outfile", "/kelvo/Data/inner", "/kelvo/Data/Sub2/A.txt"})
        EXPECT_EQ(DVDConvertPathToEntrynum(path), -1) << path;
    EXPECT_EQ(List("/kelvo/Data"), (std::vector<std::string>{"level0", "mainData", "Sub/"}));
    EXPECT_EQ(DVDConvertPathToEntrynum("/readme"), 11); // numbering is unchanged
}

// The check at mounting is not enough, because the host file can be swapped while a record is
// open. The read must fail and leave the buffer as it was, with none of the link target's bytes in
// it.
TEST_F(FileSystem, ReadsRefuseAFileTurnedIntoALinkAfterMounting) {
    testsupport::TempDir outside;
    ASSERT_TRUE(testsupport::WriteFile(outside.File("secret"), std::string(64, 'S')));
    AddFile("/kelvo/Data/mainData", Pattern(64));
    Mount();
    DVDFileInfo info;
    ASSERT_TRUE(DVDOpen("/kelvo/Data/mainData", &info));
    // The original is removed first, since symlink does not replace an existing name.
    ASSERT_EQ(unlink(HostPath("/kelvo/Data/mainData").c_str()), 0);
    AddLink("/kelvo/Data/mainData", outside.File("secret"));
    alignas(32) char buffer[64] = {};
    EXPECT_EQ(DVDRead(&info, buffer, 64, 0), DVD_RESULT_FATAL_ERROR);
    EXPECT_EQ(std::string(buffer, 64), std::string(64, '\0'));
    EXPECT_NE(std::string(sdkctl_os_log()).find("cannot be read"), std::string::npos);
}

TEST_F(FileSystem, FileRecordsOpenFilesOnly) {
    BuildTree();
    Mount();
    DVDFileInfo info;
    std::memset(&info, 0, sizeof(info));
    // Set before the open, to show that DVDOpen fills in the record without clearing this field.
    info.cb.userData = &info;
    ASSERT_TRUE(DVDOpen("/kelvo/Data/mainData", &info));
    EXPECT_EQ(info.length, 300u);
    EXPECT_EQ(info.cb.userData, &info); // the owner's word survives the open
    EXPECT_EQ(DVDGetCommandBlockStatus(&info.cb), DVD_STATE_END);

    DVDFileInfo other;
    for (const char* path : {"/kelvo/Data", "/", "/missing", ""})
        EXPECT_FALSE(DVDOpen(path, &other)) << path;
    // In turn: negative, the root, the directory /kelvo/Data, one past the last entry, and far out
    // of range.
    for (s32 entry : {-1, 0, 3, 13, 1 << 30})
        EXPECT_FALSE(DVDFastOpen(entry, &other)) << entry;
    // Entry 1 is /alpha, whose contents are the two bytes "al".
    EXPECT_TRUE(DVDFastOpen(1, &other));
    EXPECT_EQ(other.length, 2u);
    EXPECT_FALSE(DVDOpen("/alpha", nullptr));

    EXPECT_TRUE(DVDClose(&info));
    // The first close ended the record's use, so a second one reports failure.
    EXPECT_FALSE(DVDClose(&info));
    EXPECT_FALSE(DVDClose(nullptr));
}

TEST_F(FileSystem, DirectoryRecordsThatDescribeNoDirectoryReadAsEmpty) {
    BuildTree();
    Mount();
    DVDDirEntry entry;
    // Directory 3 holds entries 4 to 8 and ends before 9. The records name a file, a position on
    // the directory itself, a position past its end, an end that does not match, and twice a
    // directory number outside the table.
    DVDDir bad[] = {{5, 6, 7},  {3, 3, 9},           {3, 9, 12},
                    {3, 4, 99}, {0xffffffffu, 0, 5}, {999, 1000, 1001}};
    for (DVDDir& dir : bad)
        EXPECT_FALSE(DVDReadDir(&dir, &entry)) << dir.entrynum << " " << dir.location;
    EXPECT_FALSE(DVDFastOpenDir(5, &bad[0]));
    EXPECT_FALSE(DVDReadDir(nullptr, &entry));

    DVDDir dir;
    // Entry 6 is /kelvo/Data/Sub, so its first child is entry 7, and rewinding must lead back to
    // that child.
    ASSERT_TRUE(DVDFastOpenDir(6, &dir));
    ASSERT_TRUE(DVDReadDir(&dir, &entry));
    EXPECT_STREQ(entry.name, "A.txt");
    EXPECT_EQ(entry.entrynum, 7u);
    DVDRewindDir(&dir);
    ASSERT_TRUE(DVDReadDir(&dir, &entry));
    EXPECT_STREQ(entry.name, "A.txt");
}

TEST_F(FileSystem, AMissingDiscFolderIsAnEmptyDisc) {
    sdk_config config = *sdkctl_config();
    // A named string, because the configuration holds a bare pointer to its characters while the
    // disc is mounted.
    std::string missing = m_Root.Path() + "/none";
    config.disc_root = missing.c_str();
    sdkctl_init(&config);
    Mount();
    EXPECT_NE(std::string(sdkctl_os_log()).find("cannot be read; the disc is empty"),
              std::string::npos);
    EXPECT_EQ(DVDConvertPathToEntrynum("/"), 0);
    EXPECT_EQ(DVDConvertPathToEntrynum("/kelvo"), -1);
}

TEST_F(FileSystem, TheTableIsBuiltOnceUntilTheRootChanges) {
    AddFile("/kelvo/a", "1");
    Mount();
    AddFile("/kelvo/b", "2");
    // Initialising again keeps the existing table, so the file added since the first mount stays
    // unknown.
    DVDInit();
    EXPECT_EQ(DVDConvertPathToEntrynum("/kelvo/b"), -1); // the disc does not change under the game
    sdkctl_dvd_reset();
    // The reset discarded the table and this lookup builds a new one: root 0, /kelvo 1, a 2, b 3.
    EXPECT_EQ(DVDConvertPathToEntrynum("/kelvo/b"), 3); // built on first use
}

} // namespace
} // namespace dvdtest
