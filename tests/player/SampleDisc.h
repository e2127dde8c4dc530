#pragma once
// A sample disc folder mounted as the player reads it: level 0's bundles of the mask loaded and a
// persistent manager reading the files by the names they give each other. What was read from the
// files goes with the object, which then leaves no disc mounted.
#include "core/BaseObject.h"
#include "core/PPtr.h"
#include "serialize/PersistentManager.h"

#include <memory>
#include <string>
#include <vector>

class MountedSampleDisc {
public:
    MountedSampleDisc(const std::string& root, unsigned bundleMask);
    ~MountedSampleDisc();
    MountedSampleDisc(const MountedSampleDisc&) = delete;
    MountedSampleDisc& operator=(const MountedSampleDisc&) = delete;

    // The first level's objects of the class, loaded.
    template <class T> std::vector<T*> LevelObjects() {
        std::vector<SInt32> fileIDs;
        m_PM->GetAllFileIDs("mainData", &fileIDs);
        std::vector<T*> objects;
        for (SInt32 fileID : fileIDs) {
            const SInt32 id = m_PM->GetInstanceIDFromPathAndFileID("mainData", fileID);
            if (m_PM->GetSerializedClassID(id) == T::GetClassIDStatic())
                if (T* object = dynamic_pptr_cast<T>(PPtr<Object>::FromInstanceID(id)))
                    objects.push_back(object);
        }
        return objects;
    }

    // The persistent manager reading the disc's files.
    PersistentManager& Manager() { return *m_PM; }

private:
    std::string m_Root;
    std::string m_Directory;
    std::unique_ptr<PersistentManager> m_PM;
};
