#pragma once
// The directory and file-content functions of the runtime's utility library, on the disc. Its
// memory (records, buffers, error texts) is the runtime's base-library memory.
#include <sdk/dvd.h>

#include <cstddef>

namespace rvlport {

struct GError {
    u32 domain;
    int code;
    char* message;
};
void g_error_free(GError* error);

// A copy of the text in the runtime's memory (null when none can be had).
char* g_strdup(const char* text);

// File-error codes of the utility library.
constexpr int G_FILE_ERROR_NOENT = 4;
constexpr int G_FILE_ERROR_NOTDIR = 5;
constexpr int G_FILE_ERROR_FAILED = 24;

// An open directory: the disc's directory record followed by its current entry.
struct GDir {
    DVDDir dir;
    DVDDirEntry entry;
};
static_assert(sizeof(GDir) == 24, "open directory record");

GDir* g_dir_open(const char* path, unsigned flags, GError** error);
// The next name, never "." or ".."; null at the end.
const char* g_dir_read_name(GDir* dir);
void g_dir_close(GDir* dir);

// The whole file in a new buffer of its length + 1 bytes ending in 0.
bool g_file_get_contents(const char* name, char** contents, size_t* length, GError** error);

constexpr int G_FILE_TEST_IS_REGULAR = 1;
constexpr int G_FILE_TEST_IS_SYMLINK = 2;
constexpr int G_FILE_TEST_IS_DIR = 4;
constexpr int G_FILE_TEST_IS_EXECUTABLE = 8;
constexpr int G_FILE_TEST_EXISTS = 16;
// The first of the bits 16, 1, 2, 4 that is set decides; other tests are false.
bool g_file_test(const char* path, int test);

// The runtime's current directory: always "/".
const char* g_get_current_dir();

} // namespace rvlport
