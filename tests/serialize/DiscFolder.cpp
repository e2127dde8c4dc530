/*
 * Sets up a folder as the disc for a test and later detaches it: Put fills it, Mount makes it
 * visible, and the destructor clears the disc root before m_Root is destroyed.
 */
#include "DiscFolder.h"

#include "core/BaseObject.h"

#include <sdk/dvd.h>
#include <sdk/sdkctl.h>

#include <sys/stat.h>

#include <vector>

DiscFolder::DiscFolder() { sdkctl_dvd_reset(); }

DiscFolder::~DiscFolder() {
    sdkctl_dvd_reset();
    sdk_config config = *sdkctl_config();
    config.disc_root = nullptr;
    sdkctl_init(&config);
}

bool DiscFolder::Put(const std::string& discPath, const std::string& bytes) {
    // The search starts at 1 to pass the leading slash: "/kelvo/Data/x" creates "/kelvo", then
    // "/kelvo/Data".
    for (size_t slash = discPath.find('/', 1); slash != std::string::npos;
         slash = discPath.find('/', slash + 1))
        mkdir(HostPath(discPath.substr(0, slash)).c_str(), 0755);
    return testsupport::WriteFile(HostPath(discPath), bytes);
}

void DiscFolder::Mount() {
    sdk_config config = *sdkctl_config();
    config.disc_root = m_Root.Path().c_str();
    sdkctl_init(&config);
    DVDInit();
}

void DeleteObjectsOfFiles() {
    std::vector<Object*> loaded;
    for (const auto& entry : Object::GetIDToPointerMap())
        if (entry.first > 0)
            loaded.push_back(entry.second);
    // Deleting in a second loop keeps destructors from running while the map is being walked.
    for (Object* o : loaded)
        delete o;
}
