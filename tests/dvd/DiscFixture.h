#pragma once
// A disc folder built in a temporary directory and mounted as the disc.
#include "support/TempDir.h"

#include <sdk/dvd.h>
#include <sdk/sdkctl.h>

#include <gtest/gtest.h>

#include <string>

namespace dvdtest {

// 'n' bytes that differ from their neighbours, so a misplaced copy shows.
std::string Pattern(size_t n, unsigned seed = 0);

class DiscTest : public ::testing::Test {
protected:
    // The folder starts empty; the drive is reset with no controls and the root configured.
    DiscTest();
    ~DiscTest() override;

    // Paths are console paths ("/kelvo/Data/x"); parent folders are made as needed.
    void AddDir(const std::string& path);
    void AddFile(const std::string& path, const std::string& bytes);
    // A host symbolic link at 'path' pointing to 'target' (taken as is).
    void AddLink(const std::string& path, const std::string& target);
    std::string HostPath(const std::string& path) const { return m_Root.Path() + path; }
    // Builds the file-system table from the folder as it is now.
    void Mount();

    testsupport::TempDir m_Root;
};

} // namespace dvdtest
