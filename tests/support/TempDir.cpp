/*
 * Creates and removes a temporary folder, and writes and reads whole files in binary mode.
 */
#include "support/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <unistd.h>

namespace testsupport {

TempDir::TempDir() {
    char pattern[] = "/tmp/kelvo-test-XXXXXX";
    // mkdtemp fills in the X's in place, hence the writable array. On failure the path stays empty
    // and the destructor removes nothing.
    if (mkdtemp(pattern))
        m_Path = pattern;
}

namespace {
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }
} // namespace

TempDir::~TempDir() {
    // FTW_DEPTH visits contents before their folder, since remove needs a folder to be empty;
    // FTW_PHYS does not follow symbolic links.
    if (!m_Path.empty())
        nftw(m_Path.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool WriteFile(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closes the file even after a short write; buffered bytes may fail to reach the file only at
    // this point, so the result counts.
    return std::fclose(f) == 0 && ok;
}

bool ReadFile(const std::string& path, std::string* bytes) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    bytes->clear();
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        bytes->append(buf, n);
    std::fclose(f);
    return true;
}

} // namespace testsupport
