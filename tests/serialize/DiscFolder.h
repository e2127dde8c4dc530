#pragma once
// A host folder mounted as the disc for one test, and the clean-up of what a test loaded.
#include "support/TempDir.h"

#include <string>

class DiscFolder {
public:
    DiscFolder();
    // Unmounts the disc.
    ~DiscFolder();
    DiscFolder(const DiscFolder&) = delete;
    DiscFolder& operator=(const DiscFolder&) = delete;

    // Writes a file at a disc path ("/kelvo/Data/x"), making its folders.
    bool Put(const std::string& discPath, const std::string& bytes);
    // The files are seen from the next mount on.
    void Mount();
    std::string HostPath(const std::string& discPath) const { return m_Root.Path() + discPath; }

private:
    testsupport::TempDir m_Root;
};

// Deletes every live object read from a file (positive instance IDs), so the next test's
// manager can hand the same IDs out again.
void DeleteObjectsOfFiles();
