/*
 * Serves directory listing, whole-file reads and path tests from the disc through the support
 * library and the DVD calls. Failures are reported through the return value and, when the caller
 * gives a place for it, an error record that g_error_free releases. Directory use runs from
 * g_dir_open through repeated g_dir_read_name to g_dir_close, which frees the record.
 */
#include "scripting/port/GLibFile.h"

#include "platform/wii/WiiMemory.h"
#include "scripting/RvlSupportFile.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace rvlport {
namespace {

// Only prints; execution goes on, so each caller returns its own failure value afterwards.
void Assertion(const char* source, int line, const char* condition) {
    std::printf("%s:%d: assertion '%s' failed\n", source, line, condition);
}

// Formats twice: once without a buffer to measure, then into a block of that length plus one. Null
// means a format error or no memory.
char* FormatNew(const char* format, va_list args) {
    va_list copy;
    // The measuring pass uses up its argument list, so it works on a copy and leaves args for the
    // second pass.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0)
        return nullptr;
    char* text = static_cast<char*>(wii_g_malloc(static_cast<size_t>(n) + 1));
    if (text)
        std::vsnprintf(text, static_cast<size_t>(n) + 1, format, args);
    return text;
}

// Without memory for the record, *error keeps its old value, so callers should judge failure by
// the return value. The message may also be null when only its text could not be allocated.
__attribute__((format(printf, 3, 4))) void SetError(GError** error, int code, const char* format,
                                                    ...) {
    if (!error)
        return;
    GError* e = static_cast<GError*>(wii_g_calloc(1, sizeof(GError)));
    if (!e)
        return;
    va_list args;
    va_start(args, format);
    e->message = FormatNew(format, args);
    va_end(args);
    e->domain = 0;
    e->code = code;
    *error = e;
}

} // namespace

char* g_strdup(const char* text) {
    size_t n = std::strlen(text);
    char* copy = static_cast<char*>(wii_g_malloc(n + 1));
    if (copy)
        std::memcpy(copy, text, n + 1);
    return copy;
}

void g_error_free(GError* error) {
    if (!error)
        return;
    wii_g_free(error->message);
    wii_g_free(error);
}

GDir* g_dir_open(const char* path, unsigned, GError** error) {
    // An error place that already holds a record is refused, since a new one would overwrite the
    // only pointer to it.
    if (!path || (error && *error)) {
        Assertion("gdir", __LINE__, "path != NULL && (error == NULL || *error == NULL)");
        return nullptr;
    }
    // Tested first so that a path that is no directory gets code 5, while a failed open gets 24.
    if (!rvl_support_dir_exists(path)) {
        SetError(error, G_FILE_ERROR_NOTDIR, "path is not directory: %s", path);
        return nullptr;
    }
    GDir* dir = static_cast<GDir*>(wii_g_calloc(1, sizeof(GDir)));
    if (!dir || !DVDOpenDir(path, &dir->dir)) {
        wii_g_free(dir);
        SetError(error, G_FILE_ERROR_FAILED, "unable to open directory: %s", path);
        return nullptr;
    }
    return dir;
}

// The name comes from dir->entry, which the next call refills; copy a name that must last longer.
const char* g_dir_read_name(GDir* dir) {
    if (!dir) {
        Assertion("gdir", __LINE__, "dir != NULL");
        return nullptr;
    }
    while (DVDReadDir(&dir->dir, &dir->entry)) {
        const char* name = dir->entry.name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
            return name;
    }
    return nullptr;
}

void g_dir_close(GDir* dir) {
    if (!dir) {
        Assertion("gdir", __LINE__, "dir != NULL");
        return;
    }
    // The disc's record lies inside the GDir, so it is closed before the memory goes.
    DVDCloseDir(&dir->dir);
    wii_g_free(dir);
}

bool g_file_get_contents(const char* name, char** contents, size_t* length, GError** error) {
    if (!name || !contents || (error && *error)) {
        Assertion("gfile", __LINE__, "filename != NULL && contents != NULL");
        return false;
    }
    DVDFileInfo file;
    if (!rvl_support_open_fast_file(name, &file)) {
        SetError(error, G_FILE_ERROR_NOENT, "Error opening file");
        return false;
    }
    u32 size = rvl_support_get_length(&file);
    char* buffer = static_cast<char*>(wii_g_malloc(static_cast<size_t>(size) + 1));
    // An empty file skips the read: got and size are both 0, which counts as success and yields
    // just the ending 0. A 10-byte file takes an 11-byte buffer, and a read delivering 6 fails.
    int got = buffer && size ? rvl_support_read_file(&file, buffer, static_cast<int>(size), 0) : 0;
    // Closed before the result is judged, so success and failure both leave the file closed.
    rvl_support_close_file(&file);
    // A short read or no memory is a failure, never a partial text.
    if (!buffer || got != static_cast<int>(size)) {
        wii_g_free(buffer);
        SetError(error, G_FILE_ERROR_FAILED, "Could not read all of %s", name);
        return false;
    }
    buffer[size] = 0;
    *contents = buffer;
    // The length leaves out the added 0 byte.
    if (length)
        *length = size;
    return true;
}

bool g_file_test(const char* path, int test) {
    if (!path || !test)
        return false;
    // Entry numbers start at 0, so 0 is a hit. The bits are not combined: test 5 (1 and 4) on a
    // directory stops at the regular-file check and gives false.
    if (test & G_FILE_TEST_EXISTS)
        return rvl_support_convert_path_to_entrynum(path) >= 0;
    if (test & G_FILE_TEST_IS_REGULAR)
        return rvl_support_file_exists(path) != 0;
    if (test & G_FILE_TEST_IS_SYMLINK)
        return false;
    if (test & G_FILE_TEST_IS_DIR)
        return rvl_support_dir_exists(path) != 0;
    return false;
}

const char* g_get_current_dir() {
    // A literal, so the caller must not free it.
    return "/";
}

} // namespace rvlport
