// The runtime's directory and file functions and its Win32-style I/O layer on the disc.
#include "DiscFixture.h"
#include "FakeRuntime.h"
#include "PortFakes.h"

#include "platform/wii/WiiMemory.h"
#include "scripting/RvlSupportFile.h"
#include "scripting/port/GLibFile.h"
#include "scripting/port/Pthread.h"
#include "scripting/port/RuntimeFile.h"
#include "scripting/port/WapiIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace rvlport {
namespace {

// Widens one char to one unit and adds the zero that ends the name, so "/a" becomes three units:
// '/', 'a' and 0. Nothing is decoded here; the tests pass ASCII text and put wider units into the
// result themselves.
std::vector<gunichar2> Utf16(const std::string& text) {
    std::vector<gunichar2> units(text.begin(), text.end());
    units.push_back(0);
    return units;
}

// Gives every test a mounted disc and a fresh FakeRuntime. The base class is built before
// m_Runtime and destroyed after it, and the body of the destructor runs while m_Runtime still
// exists, which is why the handle count can be read there.
class PortFiles : public dvdtest::DiscTest {
protected:
    // The whole tree is added first and mounted last. m_Data keeps the bytes of "file" for the
    // comparisons; its 1000 bytes are 31 blocks of 32 and 8 more, so the file does not end on a
    // block boundary.
    PortFiles() {
        m_Data = dvdtest::Pattern(1000, 7);
        AddFile("/kelvo/Data/file", m_Data);
        AddFile("/kelvo/Data/empty", "");
        AddFile("/kelvo/Data/Managed/a.dll", "a");
        AddFile("/kelvo/Data/Managed/b.dll", "bb");
        AddDir("/kelvo/Data/Managed/sub");
        AddFile("/kelvo/Data/other", dvdtest::Pattern(500, 9));
        Mount();
    }
    // Leak check at the end of each test: a handle left open makes the count differ from
    // m_StdHandles, which is 0 unless the test has set it.
    ~PortFiles() override { EXPECT_EQ(m_Runtime.HandlesInUse(), m_StdHandles); }

    // The defaults make the plain open that succeeds: read access, shared reading, an existing
    // file. The vector from Utf16 is a temporary that lives until the full expression ends, so its
    // pointer holds while CreateFile runs.
    HANDLE Open(const std::string& path, u32 access = GENERIC_READ, u32 share = FILE_SHARE_READ,
                u32 creation = OPEN_EXISTING, u32 attrs = 0) {
        return CreateFile(Utf16(path).data(), access, share, nullptr, creation, attrs, 0);
    }

    porttest::FakeRuntime m_Runtime;
    std::string m_Data;
    // How many standard handles are expected to be open when the test ends. A test that raises it
    // has to bring it back to 0 once it has closed them.
    int m_StdHandles = 0;
};

// ---- Utility library ----

TEST_F(PortFiles, DirectoriesListTheirEntries) {
    GError* error = nullptr;
    GDir* dir = g_dir_open("/kelvo/Data/Managed", 0, &error);
    ASSERT_NE(dir, nullptr);
    EXPECT_EQ(error, nullptr);
    std::vector<std::string> names;
    // Names are copied into strings at once, so the list does not depend on how long a returned
    // pointer stays good.
    while (const char* name = g_dir_read_name(dir))
        names.push_back(name);
    // The order of the listing is not part of what is checked, so both sides are compared sorted.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.dll", "b.dll", "sub"}));
    // Reading on after the end gives null again; the listing does not start over.
    EXPECT_EQ(g_dir_read_name(dir), nullptr);
    g_dir_close(dir);
}

TEST_F(PortFiles, DirectoryErrors) {
    // A missing path and the path of a regular file give the same code and the same text, so a
    // caller cannot tell the two apart from the error.
    for (const char* path : {"/kelvo/Data/missing", "/kelvo/Data/file"}) {
        GError* error = nullptr;
        EXPECT_EQ(g_dir_open(path, 0, &error), nullptr);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code, G_FILE_ERROR_NOTDIR);
        EXPECT_EQ(std::string(error->message), std::string("path is not directory: ") + path);
        // An error already set is refused.
        testing::internal::CaptureStdout();
        // "/kelvo" is a directory on this disc, so the null result comes from the error still
        // being set and not from the path.
        EXPECT_EQ(g_dir_open("/kelvo", 0, &error), nullptr);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("assertion"), std::string::npos);
        g_error_free(error);
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(g_dir_open(nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(g_dir_read_name(nullptr), nullptr);
    g_dir_close(nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    // The three calls above report in call order. The source line in each message is matched as a
    // run of digits, so moving code in the implementation does not break the test, and the
    // condition in the first message is left open.
    EXPECT_TRUE(testing::internal::RE::PartialMatch(
        out, testing::internal::RE("^gdir:[0-9]+: assertion '.*' failed\n"
                                   "gdir:[0-9]+: assertion 'dir != NULL' failed\n"
                                   "gdir:[0-9]+: assertion 'dir != NULL' failed\n$")))
        << out;
}

TEST_F(PortFiles, FileContentsEndInAZero) {
    char* contents = nullptr;
    size_t length = 0;
    // The length counts the file's bytes without the added zero: 1000 here, while the zero sits at
    // index 1000, so the buffer has at least 1001 bytes. The caller frees it with wii_g_free.
    ASSERT_TRUE(g_file_get_contents("/kelvo/Data/file", &contents, &length, nullptr));
    EXPECT_EQ(length, 1000u);
    EXPECT_EQ(std::string(contents, length), m_Data);
    EXPECT_EQ(contents[1000], 0);
    wii_g_free(contents);
    // The length pointer may be null. An empty file still succeeds with a buffer of its own,
    // holding just the zero, so it has to be freed as well.
    ASSERT_TRUE(g_file_get_contents("/kelvo/Data/empty", &contents, nullptr, nullptr));
    EXPECT_EQ(contents[0], 0);
    wii_g_free(contents);

    GError* error = nullptr;
    EXPECT_FALSE(g_file_get_contents("/kelvo/Data/missing", &contents, &length, &error));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, G_FILE_ERROR_NOENT);
    EXPECT_STREQ(error->message, "Error opening file");
    g_error_free(error);

    // A read that falls short is a failure, never a part of the text.
    ASSERT_TRUE(sdkctl_dvd_fail_read("/kelvo/Data/file", DVD_RESULT_FATAL_ERROR));
    // The old error has been freed, and a pointer that is not null would be refused as an error
    // already set. Clearing contents too lets the check below show that a failed read hands out no
    // buffer.
    error = nullptr;
    contents = nullptr;
    EXPECT_FALSE(g_file_get_contents("/kelvo/Data/file", &contents, &length, &error));
    EXPECT_EQ(contents, nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, G_FILE_ERROR_FAILED);
    g_error_free(error);

    testing::internal::CaptureStdout();
    // Both the path and the place for the contents are required; a null in either fails the call
    // without reading the disc file, even when the path is good.
    EXPECT_FALSE(g_file_get_contents(nullptr, &contents, &length, nullptr));
    EXPECT_FALSE(g_file_get_contents("/kelvo/Data/file", nullptr, &length, nullptr));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("gfile:"), std::string::npos);
}

TEST_F(PortFiles, FileTestsTakeTheFirstBitThatIsSet) {
    // One row is a path, the bits asked for and the answer. With two bits set the answer is that
    // of a single test and not of either one: "Managed" asked for regular or directory gives false
    // although it is a directory, because the regular test has already decided.
    struct Case {
        const char* path;
        int test;
        bool result;
    } cases[] = {
        {"/kelvo/Data/file", G_FILE_TEST_EXISTS, true},
        {"/kelvo/Data/Managed", G_FILE_TEST_EXISTS, true},
        {"/kelvo/Data/missing", G_FILE_TEST_EXISTS, false},
        {"/kelvo/Data/file", G_FILE_TEST_IS_REGULAR, true},
        {"/kelvo/Data/Managed", G_FILE_TEST_IS_REGULAR, false},
        {"/kelvo/Data/missing", G_FILE_TEST_IS_REGULAR, false},
        {"/kelvo/Data/file", G_FILE_TEST_IS_SYMLINK, false},
        {"/kelvo/Data/Managed", G_FILE_TEST_IS_DIR, true},
        {"/kelvo/Data/file", G_FILE_TEST_IS_DIR, false},
        {"/kelvo/Data/file", G_FILE_TEST_IS_EXECUTABLE, false},
        // Exists decides before the others; regular before directory.
        {"/kelvo/Data/Managed", G_FILE_TEST_EXISTS | G_FILE_TEST_IS_REGULAR, true},
        {"/kelvo/Data/Managed", G_FILE_TEST_IS_REGULAR | G_FILE_TEST_IS_DIR, false},
        {"/kelvo/Data/Managed", G_FILE_TEST_IS_SYMLINK | G_FILE_TEST_IS_DIR, false},
        {"/kelvo/Data/file", 0, false},
        {nullptr, G_FILE_TEST_EXISTS, false},
    };
    // A null path is named in the message by hand, since a null char pointer must not be streamed.
    for (const Case& c : cases)
        EXPECT_EQ(g_file_test(c.path, c.test), c.result)
            << (c.path ? c.path : "null") << " " << c.test;
}

TEST_F(PortFiles, RuntimeBuffersComeWholeOrNotAtAll) {
    DVDFileInfo file;
    ASSERT_TRUE(rvl_support_open_fast_file("/kelvo/Data/file", &file));
    // The arguments are the offset and then the size: 100 bytes from offset 10. The result is a
    // fresh buffer that goes back through the matching free routine below.
    char* bytes = static_cast<char*>(mono_rvl_raw_buffer_load_malloc(&file, 10, 100));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(bytes, 100), m_Data.substr(10, 100));
    mono_rvl_raw_buffer_free_malloc(bytes);
    EXPECT_EQ(mono_rvl_raw_buffer_load_malloc(&file, 990, 100), nullptr); // past the end
    char out[8];
    // Unlike the buffer load above, this call accepts a short read: 8 bytes asked at 996 leave
    // 1000 - 996 = 4, and 4 is returned.
    EXPECT_EQ(mono_rvl_read_file(out, &file, 996, 8), 4);
    rvl_support_close_file(&file);
    // Existence here means a regular file, so a directory counts as absent. g_file_test with
    // G_FILE_TEST_EXISTS answers true for the same directory.
    EXPECT_TRUE(rvl_support_file_exists("/kelvo/Data/file"));
    EXPECT_FALSE(rvl_support_file_exists("/kelvo/Data/Managed"));
    EXPECT_FALSE(rvl_support_file_exists("/kelvo/Data/missing"));
}

// ---- Win32-style layer ----

TEST_F(PortFiles, CreateFileRefusesInThisOrder) {
    // U+012F would become '/' if only the low byte of each unit were kept.
    std::vector<gunichar2> wide = Utf16("/kelvo/Data/file");
    // Unit 12 is the 'f' of "file". Cut to its low byte, 0x12F becomes 0x2F and the name would
    // read "/kelvo/Data//ile", so the call has to see the whole unit to report an invalid name.
    wide[12] = 0x12F;
    // Rows break more than one rule where they can, and the code shows which check came first. The
    // encrypted row is also missing, yet reports encryption; the missing row also has creation
    // mode 1, yet reports the missing file. The opens are lambdas so that they run inside the
    // loop, after the error code has been cleared.
    struct Case {
        const char* what;
        std::function<HANDLE()> open;
        u32 error;
    } cases[] = {
        {"encrypted, even when missing",
         [&] { return Open("/kelvo/Data/missing", GENERIC_READ, 1, 1, FILE_ATTRIBUTE_ENCRYPTED); },
         ERROR_ENCRYPTION_FAILED},
        {"null name", [&] { return CreateFile(nullptr, GENERIC_READ, 1, nullptr, 3, 0, 0); },
         ERROR_INVALID_NAME},
        {"not ASCII", [&] { return CreateFile(wide.data(), GENERIC_READ, 1, nullptr, 3, 0, 0); },
         ERROR_INVALID_NAME},
        {"missing, whatever the mode",
         [&] { return Open("/kelvo/Data/missing", GENERIC_READ, 1, 1); }, ERROR_FILE_NOT_FOUND},
        {"a directory", [&] { return Open("/kelvo/Data/Managed"); }, ERROR_FILE_NOT_FOUND},
        {"creation mode", [&] { return Open("/kelvo/Data/file", GENERIC_READ, 1, 2); },
         ERROR_SHARING_VIOLATION},
    };
    for (const Case& c : cases) {
        // Clearing the code first makes sure the value read below was set by this row's call and
        // is not left over from the row before.
        SetLastError(0);
        EXPECT_EQ(c.open(), INVALID_HANDLE_VALUE) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // No share record to be had; no handle to be had.
    m_Runtime.shareCapacity = 0;
    // The same arguments open the file in other tests, so this refusal comes from the share table
    // alone.
    EXPECT_EQ(Open("/kelvo/Data/file"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_OPEN_FILES);
    // The capacity goes back before handles are refused. The next open then gets its share record
    // and fails later, at the handle, which is the case where the record has to be given back.
    m_Runtime.shareCapacity = 16;
    m_Runtime.refuseHandles = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Open("/kelvo/Data/file"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "CreateFile: error creating file handle\n");
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    m_Runtime.refuseHandles = false;
    // Nothing was left shared by the refusals.
    for (const FileShare& s : m_Runtime.shares)
        EXPECT_EQ(s.handle_refs, 0u);
}

TEST_F(PortFiles, SharingFollowsTheFirstOpensModes) {
    // The first open records read access and read sharing for the file. The second asks for
    // exactly that, so the two fit together and share one record.
    HANDLE a = Open("/kelvo/Data/file", GENERIC_READ, FILE_SHARE_READ);
    HANDLE b = Open("/kelvo/Data/file", GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    ASSERT_NE(b, INVALID_HANDLE_VALUE);
    // Each open has its own handle, above the standard handles.
    EXPECT_NE(a, b);
    // Numbers 0, 1 and 2 belong to the standard handles, even though none of them is open in this
    // test.
    EXPECT_GE(a, 3u);
    // Only the difference matters, so the count is taken just before the open that must fail.
    int collections = m_Runtime.collections;
    // The request itself would share both ways, but the first open allowed others only to read, so
    // asking for write access conflicts.
    EXPECT_EQ(Open("/kelvo/Data/file", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(m_Runtime.collections, collections + 1); // retried once after a collection
    // Read access without allowing others to read again conflicts with the recorded read.
    EXPECT_EQ(Open("/kelvo/Data/file", GENERIC_READ, FILE_SHARE_WRITE), INVALID_HANDLE_VALUE);
    // The record counts its opens, so both handles have to be closed before new modes can be
    // recorded.
    EXPECT_TRUE(CloseHandle(a));
    EXPECT_TRUE(CloseHandle(b));
    // Closed: the record is gone, a new first open records new modes.
    HANDLE alone = Open("/kelvo/Data/file", GENERIC_READ, 0);
    // A first open with share mode 0 admits nobody else, so even the read with shared reading that
    // succeeded earlier is refused now.
    ASSERT_NE(alone, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Open("/kelvo/Data/file", GENERIC_READ, FILE_SHARE_READ), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(alone));
    // Refused opens must not leave a reference behind either; otherwise the file would stay locked
    // to modes nobody holds.
    for (const FileShare& s : m_Runtime.shares)
        EXPECT_EQ(s.handle_refs, 0u);
}

TEST_F(PortFiles, ReadsSeeksAndSizesOnOneHandleEach) {
    HANDLE h = Open("/kelvo/Data/file");
    // A second handle on the same file, left untouched until later, to show that moving the first
    // does not move it.
    HANDLE other = Open("/kelvo/Data/file");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileType(h), FILE_TYPE_DISK);
    // Starts at 7 so that the 0 found afterwards must have been written by the call.
    u32 high = 7;
    EXPECT_EQ(GetFileSize(h, &high), 1000u);
    EXPECT_EQ(high, 0u);
    // The high word passed in does not move the position: with 5 in it the result is still the
    // file's end at 1000, and 0 is written back.
    s32 seekHigh = 5;
    EXPECT_EQ(SetFilePointer(h, 0, &seekHigh, FILE_END), 1000u);
    EXPECT_EQ(seekHigh, 0);
    // Counts back from the current position: 1000 - 4 = 996, which leaves four bytes to read.
    EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_CURRENT), 996u);
    char buffer[16] = {};
    u32 got = 99;
    // Ten bytes are asked and four are left. The call succeeds and the count tells how many
    // arrived, so callers must look at the count and not just at the result.
    EXPECT_TRUE(ReadFile(h, buffer, 10, &got, nullptr));
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buffer, 4), m_Data.substr(996));
    // At the end of the file a read still succeeds and reports 0 bytes; that is how the end is
    // recognised.
    EXPECT_TRUE(ReadFile(h, buffer, 10, &got, nullptr));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 1000u);
    // The other handle has a position of its own.
    EXPECT_TRUE(ReadFile(other, buffer, 8, &got, nullptr));
    EXPECT_EQ(std::string(buffer, 8), m_Data.substr(0, 8));
    // A position below 0 is refused and the position stays; so is an unknown method.
    EXPECT_EQ(SetFilePointer(h, -1001, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, 3), INVALID_SET_FILE_POINTER);
    // A move of 0 from the current position just asks where the handle is; 1000 shows that neither
    // refusal moved it.
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 1000u);
    EXPECT_EQ(SetFilePointer(h, 10, nullptr, FILE_BEGIN), 10u);
    CloseHandle(h);
    CloseHandle(other);
}

TEST_F(PortFiles, TheDiscCannotBeWritten) {
    HANDLE r = Open("/kelvo/Data/file");
    // Opening for writing succeeds on the disc; the refusal comes with the write itself. The
    // second handle is on another file, so its modes do not meet those of the first.
    HANDLE w = Open("/kelvo/Data/empty", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(w, INVALID_HANDLE_VALUE);
    u32 written = 0;
    FILETIME t;
    struct Case {
        const char* what;
        bool result;
        u32 error;
    } cases[] = {
        {"write", WriteFile(w, "x", 1, &written, nullptr), ERROR_NOT_SUPPORTED},
        {"end of file", SetEndOfFile(w), ERROR_NOT_SUPPORTED},
        {"get file time", GetFileTime(r, &t, &t, &t), ERROR_ACCESS_DENIED},
        {"set file time", SetFileTime(r, &t, &t, &t), ERROR_ACCESS_DENIED},
        {"flush without write access", FlushFileBuffers(r), ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(c.result) << c.what;
    // Flushing needs write access and nothing more, so it succeeds here although no write has gone
    // through.
    EXPECT_TRUE(FlushFileBuffers(w));
    // Each sets its own code.
    WriteFile(w, "x", 1, &written, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    GetFileTime(r, &t, &t, &t);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // A write-only handle reads nothing.
    char c;
    u32 got;
    EXPECT_FALSE(ReadFile(w, &c, 1, &got, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(r);
    CloseHandle(w);
}

TEST_F(PortFiles, HandleNumbersOutsideTheTableAreInvalid) {
    char c;
    u32 got;
    // Three ways to be invalid: 0x400000 is the first number beyond the table, 0x3FF000 lies in
    // its last block (number 1023), which has not been used, and 300 is in the first block, past
    // the 256 descriptor numbers, with no handle placed there.
    for (HANDLE h : {0x400000u, 0x3FF000u, 300u}) {
        SetLastError(0);
        EXPECT_FALSE(ReadFile(h, &c, 1, &got, nullptr)) << h;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << h;
        EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
        EXPECT_EQ(GetFileSize(h, nullptr), INVALID_FILE_SIZE);
        EXPECT_FALSE(CloseHandle(h));
        EXPECT_EQ(GetFileType(h), FILE_TYPE_UNKNOWN);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    // The file-type call already refuses numbers from 0x100000.
    HANDLE h = Open("/kelvo/Data/file");
    // 0x100000 is still below the table's limit of 0x400000, so this is a tighter bound that
    // belongs to this one call.
    EXPECT_EQ(GetFileType(0x100000), FILE_TYPE_UNKNOWN);
    CloseHandle(h);
}

TEST_F(PortFiles, StandardHandlesWriteToStandardOutput) {
    EXPECT_EQ(GetStdHandle(STD_INPUT_HANDLE), 0u);
    EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), 1u);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    EXPECT_EQ(err, 2u);
    // Three handles are open from here on, so the destructor has to expect them until they are
    // closed below.
    m_StdHandles = 3;
    // Asked again: the same handle, referenced once more.
    EXPECT_EQ(GetStdHandle(STD_ERROR_HANDLE), 2u);
    // One reference from making the handle and one from asking again. The close below drops it to
    // 1, so err stays usable for the writes that follow.
    EXPECT_EQ(m_Runtime.RefsOf(2), 2);
    CloseHandle(2);
    EXPECT_EQ(GetStdHandle(-13), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetFileType(err), FILE_TYPE_CHAR);

    testing::internal::CaptureStdout();
    u32 written = 0;
    // Both texts are 10 characters long. Standard error and standard output end up in the same
    // stream, in the order written.
    EXPECT_TRUE(WriteFile(err, "to stderr,", 10, &written, nullptr));
    EXPECT_EQ(written, 10u);
    EXPECT_TRUE(WriteFile(1, " to stdout", 10, &written, nullptr));
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to stderr, to stdout");
    // No console input; standard input cannot be written.
    char c;
    // Starts at 5 to show that the read sets the count: it succeeds with 0 bytes, as at the end of
    // a file.
    u32 got = 5;
    EXPECT_TRUE(ReadFile(0, &c, 1, &got, nullptr));
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(WriteFile(0, "x", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // A console handle has no seek or size.
    EXPECT_EQ(SetFilePointer(1, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // These closes drop the last references. They must come before the next check, since a handle
    // 1 still in the table would be found again and nothing new would have to be made.
    for (HANDLE std : {0u, 1u, 2u})
        CloseHandle(std);
    m_StdHandles = 0;
    // When the handle cannot be made.
    m_Runtime.refuseHandles = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(GetStdHandle(STD_OUTPUT_HANDLE), INVALID_HANDLE_VALUE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "stdhandle_create: error creating file handle\n");
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    m_Runtime.refuseHandles = false;
}

TEST_F(PortFiles, PipesReadAndWriteNothing) {
    // The pipe is put together by hand: a zeroed record with both kinds of access, placed in the
    // handle table directly. With access granted, the refusals below come from the kind of handle
    // and not from missing rights.
    WapiFileHandle* record = static_cast<WapiFileHandle*>(wii_g_calloc(1, sizeof(WapiFileHandle)));
    record->fileaccess = GENERIC_READ | GENERIC_WRITE;
    HANDLE pipe = Runtime().handle_new(WAPI_HANDLE_PIPE, record);
    EXPECT_EQ(GetFileType(pipe), FILE_TYPE_PIPE);
    char c;
    u32 n;
    EXPECT_FALSE(ReadFile(pipe, &c, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_FALSE(WriteFile(pipe, &c, 1, &n, nullptr));
    // Flushing reports a pipe as an invalid handle, while reading from it is reported as not
    // supported.
    EXPECT_FALSE(FlushFileBuffers(pipe));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(pipe);
}

TEST_F(PortFiles, AttributesDirectoryAndSystem) {
    // 0x11 is the directory bit 0x10 with the read-only bit 0x01; a file has the read-only bit
    // alone, since the disc cannot be written.
    EXPECT_EQ(GetFileAttributes(Utf16("/kelvo/Data/Managed").data()), 0x11u);
    EXPECT_EQ(GetFileAttributes(Utf16("/kelvo/Data/file").data()), 0x01u);
    EXPECT_EQ(GetFileAttributes(Utf16("/kelvo/Data/missing").data()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributes(nullptr), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    std::vector<gunichar2> wide = Utf16("/kelvo/Data/file");
    // Both bytes of this unit are '/', so keeping either one would turn it into a plain character.
    // The code differs from CreateFile, which reports such a name as invalid.
    wide[3] = 0x2F2F;
    EXPECT_EQ(GetFileAttributes(wide.data()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    gunichar2 buffer[4] = {9, 9, 9, 9};
    // The directory "/" needs two units with its zero. Given room for one, the call returns the
    // size needed and writes nothing.
    EXPECT_EQ(GetCurrentDirectory(1, buffer), 2u);
    EXPECT_EQ(buffer[0], 9); // too short: untouched
    EXPECT_EQ(GetCurrentDirectory(4, buffer), 2u);
    EXPECT_EQ(buffer[0], '/');
    EXPECT_EQ(buffer[1], 0);
    // This unit held 9 and lies beyond the text and its zero, so the call also clears the rest of
    // the length it was given.
    EXPECT_EQ(buffer[3], 0);
    EXPECT_STREQ(g_get_current_dir(), "/");

    SYSTEM_INFO info;
    GetSystemInfo(&info);
    EXPECT_EQ(info.dwPageSize, 4096u);
    EXPECT_EQ(info.dwNumberOfProcessors, 1u);
}

TEST(PortSharedMemory, SegmentsAreZeroedMemoryAndSemaphoresMutexes) {
    // Each segment is checked over its full size, and the caller frees it with wii_g_free.
    for (int type : {WAPI_SHM_DATA, WAPI_SHM_FILESHARE}) {
        u32 size = type == WAPI_SHM_DATA ? kShmDataSize : kShmFileShareSize;
        EXPECT_EQ(size, type == WAPI_SHM_DATA ? 1277960u : 900u);
        unsigned char* p = static_cast<unsigned char*>(_wapi_shm_attach(type));
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(std::all_of(p, p + size, [](unsigned char b) { return b == 0; }));
        wii_g_free(p);
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(_wapi_shm_attach(2), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid type in _wapi_shm_attach ()\n");

    _wapi_shm_semaphores_init();
    // Initialising comes before the first lock. The two locks taken by the same thread need two
    // unlocks before the semaphores are removed.
    EXPECT_EQ(_wapi_shm_sem_lock(2), 0);
    EXPECT_EQ(_wapi_shm_sem_trylock(2), 0); // the owner may lock again
    EXPECT_EQ(_wapi_shm_sem_unlock(2), 0);
    EXPECT_EQ(_wapi_shm_sem_unlock(2), 0);
    _wapi_shm_semaphores_remove();

    // The initialiser sets inode 5 and handle_refs 2. The first release goes from 2 to 1 and keeps
    // the record; the second reaches 0 and clears it, inode included.
    FileShare share = {0, 5, 1, 1, GENERIC_READ, 2, 0};
    _wapi_handle_share_release(&share);
    EXPECT_EQ(share.handle_refs, 1u);
    EXPECT_EQ(share.inode, 5u);
    _wapi_handle_share_release(&share);
    EXPECT_EQ(share.inode, 0u); // cleared at 0
}

// ---- Disc reads from port threads ----

struct Read {
    const char* path;
    // shift is where in the buffer the bytes go and offset where in the file they start, so the
    // two can be misaligned separately. shift + count must stay within the 256 bytes of the
    // buffer.
    int shift, count, offset;
    int got;
    // The buffer is aligned to 32 bytes, so shift alone decides how far off the destination is.
    alignas(32) char buffer[256];
};
// Posted once by each reading thread when it is done. A test sets it up again and waits once per
// thread before it looks at the results.
sem_t g_ReadsDone;

// Thread body: opens, reads and closes, then posts. got stays -1 when the file does not open. The
// Read lives on the test's stack, so the post comes last and nothing touches r after it.
void* ReadOnAPortThread(void* arg) {
    Read* r = static_cast<Read*>(arg);
    DVDFileInfo file;
    r->got = -1;
    if (rvl_support_open_fast_file(r->path, &file)) {
        r->got = rvl_support_read_file(&file, r->buffer + r->shift, r->count, r->offset);
        rvl_support_close_file(&file);
    }
    sem_post(&g_ReadsDone);
    return nullptr;
}

TEST_F(PortFiles, APortThreadsReadWaitsOutADriveErrorBehindTheHooks) {
    sem_init(&g_ReadsDone, 0, 0);
    // A read takes 500 microseconds and the cover opens after 200, so the error falls in the
    // middle of the first read. It lasts 5 milliseconds, long enough for many polls.
    sdkctl_dvd_set_latency(OSMicrosecondsToTicks(500));
    s64 t0 = sdkctl_now() + OSMicrosecondsToTicks(200);
    s64 t1 = t0 + OSMillisecondsToTicks(5);
    sdkctl_dvd_status_window(t0, t1, DVD_STATE_COVER_OPEN);
    porttest::ClearHookCalls();
    // 100 bytes from offset 0 into an aligned buffer: 96 are three whole blocks of 32, and the
    // last 4 are left for the tail.
    Read r = {"/kelvo/Data/file", 0, 100, 0, 0, {}};
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, nullptr, ReadOnAPortThread, &r), 0);
    sem_wait(&g_ReadsDone);
    EXPECT_EQ(r.got, 100);
    EXPECT_EQ(std::string(r.buffer, 100), m_Data.substr(0, 100));
    // The read cannot have finished while the cover was open, so it must have waited until the
    // window closed.
    EXPECT_GE(sdkctl_now(), t1);
    // Busy polls, then the error begins once, is shown at every poll with the error flag in
    // the read cycle, and ends when the drive is ready.
    const std::vector<porttest::HookCall>& calls = porttest::HookCalls();
    size_t i = 0;
    while (i < calls.size() && calls[i].hook == "cycle" && calls[i].errorShown == 0)
        ++i;
    ASSERT_LT(i, calls.size());
    EXPECT_EQ(calls[i].hook, "begin");
    EXPECT_EQ(calls[i].status, DVD_STATE_COVER_OPEN);
    int shown = 0;
    // Hook calls come in pairs while the error lasts, a display and then a cycle, so the index
    // moves by two. The bound on i + 1 keeps the second of the pair inside the list.
    for (++i; i + 1 < calls.size() && calls[i].hook == "display"; i += 2, ++shown) {
        EXPECT_EQ(calls[i].status, DVD_STATE_COVER_OPEN);
        EXPECT_EQ(calls[i + 1].hook, "cycle");
        EXPECT_EQ(calls[i + 1].errorShown, 1);
    }
    EXPECT_GT(shown, 10);
    // Further cycles may still carry the error flag before the end hook, without a display in
    // front of them.
    while (i < calls.size() && calls[i].hook == "cycle" && calls[i].errorShown == 1)
        ++i;
    ASSERT_LT(i, calls.size());
    EXPECT_EQ(calls[i].hook, "end");
    EXPECT_EQ(calls[i].status, DVD_STATE_END);
    // The tail of the read is a second disc read, without an error.
    for (++i; i < calls.size(); ++i)
        EXPECT_TRUE(calls[i].hook == "cycle" && calls[i].errorShown == 0) << calls[i].hook;
    pthread_detach(t);
}

TEST_F(PortFiles, TwoPortThreadsReadingUnalignedHeadsGetTheirOwnBytes) {
    std::string other = dvdtest::Pattern(500, 9);
    sem_init(&g_ReadsDone, 0, 0);
    // The delay keeps the first read pending while the second thread starts its own, so the two
    // overlap.
    sdkctl_dvd_set_latency(OSMicrosecondsToTicks(300));
    // Both the file offsets (1 and 3) and the destinations (3 and 5) are off a 32-byte boundary.
    // Were the two threads to share one staging buffer for the unaligned head, one would receive
    // the other's bytes.
    Read a = {"/kelvo/Data/file", 3, 150, 1, 0, {}};
    Read b = {"/kelvo/Data/other", 5, 150, 3, 0, {}};
    pthread_t ta, tb;
    ASSERT_EQ(pthread_create(&ta, nullptr, ReadOnAPortThread, &a), 0);
    ASSERT_EQ(pthread_create(&tb, nullptr, ReadOnAPortThread, &b), 0);
    // One wait for each thread; it does not matter which of them finishes first.
    sem_wait(&g_ReadsDone);
    sem_wait(&g_ReadsDone);
    EXPECT_EQ(a.got, 150);
    EXPECT_EQ(b.got, 150);
    EXPECT_EQ(std::string(a.buffer + 3, 150), m_Data.substr(1, 150));
    EXPECT_EQ(std::string(b.buffer + 5, 150), other.substr(3, 150));
    pthread_detach(ta);
    pthread_detach(tb);
}

} // namespace
} // namespace rvlport
