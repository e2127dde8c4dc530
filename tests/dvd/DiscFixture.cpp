/*
 * Lays out a disc as ordinary files below a temporary root and has the drive read it. The
 * constructor resets the drive and sets the root, the Add methods fill the folder, and Mount
 * builds the table, so content is normally added before Mount.
 */
#include "DiscFixture.h"

#include <sys/stat.h>
#include <unistd.h>

namespace dvdtest {

std::string Pattern(size_t n, unsigned seed) {
    std::string bytes(n, '\0');
    unsigned x = 0x9e3779b9u ^ seed;
    for (size_t i = 0; i < n; ++i) {
        // Takes the top byte of a linear congruential sequence; the same n and seed give the same
        // bytes.
        x = x * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(x >> 24);
    }
    return bytes;
}

DiscTest::DiscTest() {
    sdkctl_dvd_reset();
    sdk_config config = *sdkctl_config();
    config.disc_root = m_Root.Path().c_str();
    sdkctl_init(&config);
    sdkctl_clear_os_log();
}

DiscTest::~DiscTest() {
    sdkctl_dvd_reset();
    sdk_config config = *sdkctl_config();
    // Drops the pointer into m_Root's path before that member is destroyed.
    config.disc_root = nullptr;
    sdkctl_init(&config);
}

void DiscTest::AddDir(const std::string& path) {
    std::string host = m_Root.Path();
    size_t at = 0;
    while (at < path.size()) {
        size_t slash = path.find('/', at + 1);
        host = m_Root.Path() + path.substr(0, slash);
        // The result is ignored because parents often exist already. For "/kelvo/Data" the loop
        // makes "/kelvo" first, then the full path.
        mkdir(host.c_str(), 0755);
        if (slash == std::string::npos)
            break;
        at = slash;
    }
}

void DiscTest::AddFile(const std::string& path, const std::string& bytes) {
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0)
        AddDir(path.substr(0, slash));
    ASSERT_TRUE(testsupport::WriteFile(HostPath(path), bytes)) << path;
}

void DiscTest::AddLink(const std::string& path, const std::string& target) {
    size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0)
        AddDir(path.substr(0, slash));
    ASSERT_EQ(symlink(target.c_str(), HostPath(path).c_str()), 0) << path;
}

void DiscTest::Mount() {
    DVDInit();
}

} // namespace dvdtest
