// The engine's file layer: paths against the current directory, existence, lengths, whole-file
// reads and the File record.
#include "DiscFixture.h"

#include "platform/wii/File.h"
#include "support/LogCapture.h"

#include <cstring>
#include <vector>

namespace dvdtest {
namespace {

// One message as the log preprocessor saw it, with the source position and mode that came with it.
struct Logged {
    std::string message;
    std::string file;
    int line;
    int mode;
};
std::vector<Logged> g_logged;

// Copies the arguments, because the strings and the line arrive by reference and pointer and
// belong to the caller.
void Capture(std::string& message, int, std::string& file, int* line, int mode, const Object*) {
    g_logged.push_back(Logged{message, file, *line, mode});
}

// Changes two settings that outlive the test, the current directory and the log preprocessor, and
// puts both back: the directory to its saved value, the preprocessor to null.
class FileLayer : public DiscTest {
protected:
    FileLayer() {
        m_Main = Pattern(5000, 11);
        AddFile("/kelvo/Data/mainData", m_Main);
        // The explicit length keeps the zero byte in the middle; without it the string would end
        // after "a".
        AddFile("/kelvo/Data/level1", std::string("a\0b", 3));
        AddFile("/kelvo/Data/empty", "");
        AddDir("/kelvo/Data/sub");
        Mount();
        m_SavedDirectory = File::GetCurrentDirectory();
        File::SetCurrentDirectory("/kelvo/Data");
        g_logged.clear();
        RegisterLogPreprocessor(Capture);
    }
    ~FileLayer() override {
        RegisterLogPreprocessor(nullptr);
        File::SetCurrentDirectory(m_SavedDirectory);
    }

    std::string m_Main;
    std::string m_SavedDirectory;
};

// A trailing slash on the directory is not doubled, and a path that starts with a slash ignores
// the directory. An empty directory adds no slash, and an empty path gives the directory itself.
TEST_F(FileLayer, PathsAreJoinedToTheCurrentDirectory) {
    struct Case {
        const char* directory;
        const char* path;
        const char* absolute;
    } cases[] = {
        {"/kelvo/Data", "mainData", "/kelvo/Data/mainData"},
        {"/kelvo/Data/", "sub/x", "/kelvo/Data/sub/x"},
        {"/kelvo/Data", "/other", "/other"},
        {"", "mainData", "mainData"},
        {"/kelvo/Data", "", "/kelvo/Data"},
    };
    for (const Case& c : cases) {
        File::SetCurrentDirectory(c.directory);
        EXPECT_EQ(PathToAbsolutePath(c.path), c.absolute) << c.directory << " + " << c.path;
        EXPECT_EQ(gCurrentDirectory, c.directory);
    }
}

TEST_F(FileLayer, OnlyFilesCountAsCreated) {
    struct Case {
        const char* path;
        bool created;
        int length;
    } cases[] = {
        {"mainData", true, 0},          {"/kelvo/Data/mainData", true, 5000},
        {"/kelvo/Data", false, 0},      {"sub", false, 0},
        {"missing", false, 0},          {"empty", true, 0},
        {"../Data/mainData", false, 0}, {"/kelvo/Data/level1", true, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsFileCreated(c.path), c.created) << c.path;
        // The length is compared for absolute paths only, so the 0 listed with the relative
        // "mainData" is not an expectation.
        if (c.path[0] == '/') {
            EXPECT_EQ(IsFileCreatedAtAbsolutePath(c.path), c.created) << c.path;
            EXPECT_EQ(GetFileLength(c.path), c.length) << c.path;
        }
    }
    File::SetCurrentDirectory("/kelvo");
    // The same short name that was found from /kelvo/Data is no longer found, since relative paths
    // follow the current directory.
    EXPECT_FALSE(IsFileCreated("mainData"));
    EXPECT_TRUE(IsFileCreated("Data/mainData"));
    EXPECT_FALSE(IsFileCreatedAtAbsolutePath("mainData")); // relative: from the disc's root
}

// A read at an explicit offset takes its data from there but still adds its size to the current
// position: 10 bytes at 1000 move it from 133 to 143. Reading 20 bytes at 4990 would end at 5010,
// past the 5000 bytes, so it fails and sets -1, after which the next plain read fails too.
TEST_F(FileLayer, ReadsAdvanceThePositionAndAShortReadLeavesMinusOne) {
    File file;
    EXPECT_FALSE(file.IsOpen());
    ASSERT_TRUE(file.Open("/kelvo/Data/mainData", 0));
    EXPECT_EQ(file.GetPath(), "/kelvo/Data/mainData");
    std::vector<char> buffer(5000);
    struct Step {
        bool atOffset;
        int offset, size;
        bool ok;
        int position;
    } steps[] = {
        {false, 0, 100, true, 100}, {false, 0, 33, true, 133},   {true, 1000, 10, true, 143},
        {false, 0, 0, true, 143},   {true, 4990, 20, false, -1}, {false, 0, 1, false, -1},
    };
    for (const Step& s : steps) {
        // Taken before the read, which moves the position.
        int start = s.atOffset ? s.offset : file.GetPosition();
        bool ok = s.atOffset ? file.Read(s.offset, buffer.data(), s.size)
                             : file.Read(buffer.data(), s.size);
        EXPECT_EQ(ok, s.ok) << s.offset << " " << s.size;
        EXPECT_EQ(file.GetPosition(), s.position) << s.offset << " " << s.size;
        if (ok) {
            EXPECT_EQ(std::memcmp(buffer.data(), m_Main.data() + start, s.size), 0);
        }
    }
    // Opening again closes, and starts from the beginning.
    ASSERT_TRUE(file.Open("/kelvo/Data/level1", 0));
    // Opening also clears the -1 left by the failed reads.
    EXPECT_EQ(file.GetPosition(), 0);
    char three[3];
    EXPECT_TRUE(file.Read(three, 3));
    EXPECT_EQ(std::string(three, 3), std::string("a\0b", 3));
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetPath(), "");
    // The short reads above count as an ordinary outcome and are not logged.
    EXPECT_TRUE(g_logged.empty());
}

// A directory, a missing name, an empty path and a refused path look alike to the caller: Open
// returns false and the position is 0.
TEST_F(FileLayer, FilesThatDoNotOpenReportFailureSilently) {
    File file;
    for (const char* path : {"/kelvo/Data/sub", "/kelvo/Data/missing", "", "/kelvo/../x"}) {
        EXPECT_FALSE(file.Open(path, 0)) << path;
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(file.GetPosition(), 0);
    }
    EXPECT_TRUE(g_logged.empty());
    EXPECT_TRUE(file.Close()); // nothing open: nothing to report
    EXPECT_TRUE(g_logged.empty());
}

TEST_F(FileLayer, ReadingAFileThatIsNotOpenIsLogged) {
    testsupport::LogCapture capture;
    File file;
    char buffer[8];
    EXPECT_FALSE(file.Read(buffer, 8));
    EXPECT_FALSE(file.Read(0, buffer, 8));
    ASSERT_EQ(g_logged.size(), 2u);
    // Each overload of Read logs a line number of its own, 187 for the plain one and 220 for the
    // one with an offset, and the test pins both.
    int lines[] = {187, 220};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(g_logged[i].message, "Reading failed because the file was not opened");
        EXPECT_EQ(g_logged[i].file, "File");
        EXPECT_EQ(g_logged[i].line, lines[i]);
        EXPECT_EQ(g_logged[i].mode, 1);
    }
    EXPECT_TRUE(capture.Contains(
        "Reading failed because the file was not opened (Filename: File Line: 187)"));
    // Unlike a short read, reading without an open file leaves the position at 0.
    EXPECT_EQ(file.GetPosition(), 0);
}

TEST_F(FileLayer, WholeFilesReadIntoTemporaryStrings) {
    struct Case {
        const char* path;
        bool ok;
        std::string contents;
    } cases[] = {
        {"/kelvo/Data/mainData", true, m_Main},
        {"/kelvo/Data/level1", true, std::string("a\0b", 3)},
        {"/kelvo/Data/empty", true, ""},
        {"/kelvo/Data/sub", false, ""},
        {"/kelvo/Data/missing", false, ""},
    };
    for (const Case& c : cases) {
        IOTempString text;
        EXPECT_EQ(ReadStringFromFile(&text, c.path), c.ok) << c.path;
        if (c.ok) {
            // Built from pointer and size, so that the zero byte inside level1 takes part in the
            // comparison.
            EXPECT_EQ(std::string(text.data(), text.size()), c.contents) << c.path;
        }
    }
    IOTempString text;
    // The file still opens and has a length, so this reaches the failure of the read itself, which
    // must also come back as false.
    ASSERT_TRUE(sdkctl_dvd_fail_read("/kelvo/Data/mainData", DVD_RESULT_FATAL_ERROR));
    EXPECT_FALSE(ReadStringFromFile(&text, "/kelvo/Data/mainData"));
    EXPECT_FALSE(ReadStringFromFile(nullptr, "/kelvo/Data/mainData"));
    EXPECT_TRUE(g_logged.empty());
}

// The operation is followed by the word "file" and the path, so an operation that already ends in
// "file" shows the word twice.
TEST_F(FileLayer, FileErrorsNameTheOperationAndThePath) {
    EXPECT_EQ(
        GetFormattedFileError("Closing file", "/kelvo/Data/mainData"),
        "Closing file file /kelvo/Data/mainData failed because the operation was not permitted");
}

} // namespace
} // namespace dvdtest
