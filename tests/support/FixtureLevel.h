#pragma once
// A level written onto a test disc as the game's first level ("mainData": the level managers,
// then the level's objects) and loaded in this process by the player's level loader, as start-up
// loads it. What the load read and the managers it made go with the object.
#include "support/DiscBuilder.h"
#include "support/TempDir.h"

#include "core/BaseObject.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class PersistentManager;

namespace testsupport {

class FixtureLevel {
public:
    FixtureLevel();
    ~FixtureLevel();
    FixtureLevel(const FixtureLevel&) = delete;
    FixtureLevel& operator=(const FixtureLevel&) = delete;

    // Writes the level: the level managers (configure sets each one's values after its reset),
    // then the objects at local IDs from 1 in the order given (assets and scene objects alike).
    // The objects are destroyed once written, so that only the loaded level is alive.
    bool Write(const std::vector<Object*>& objects,
               const std::function<void(Object& manager)>& configure = {});
    // Mounts the disc and loads the level with the level loader, through a persistent manager
    // of its own. The manager slots hold the level's managers afterwards (and fresh global
    // ones for the slots that had none).
    void Load();
    // The loaded object written at that place of Write's list.
    template <class T> T* Loaded(size_t index) const {
        return dynamic_pptr_cast<T>(Object::IDToPointer(LoadedID(index)));
    }

private:
    SInt32 LoadedID(size_t index) const { return index < m_LoadedIDs.size() ? m_LoadedIDs[index] : 0; }
    void Unload();

    TempDir m_Folder;
    DiscBuilder m_Disc;
    std::unique_ptr<PersistentManager> m_PM;
    size_t m_ManagerCount = 0;
    size_t m_ObjectCount = 0;
    std::vector<SInt32> m_LoadedIDs;
    std::set<SInt32> m_AliveBefore;
    std::string m_Directory;
    bool m_Loaded = false;
};

} // namespace testsupport
