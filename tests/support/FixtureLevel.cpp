/*
 * Writes a level to a temporary disc, loads it through the player's loader and later removes what
 * the load created. Write comes before Load, because it sets the counts from which Load works out
 * the objects' file IDs. Load also notes which objects were alive, and Unload uses that set to
 * spare them.
 */
#include "support/FixtureLevel.h"

#include "core/GameManager.h"
#include "core/GameObject.h"
#include "core/ManagerContext.h"
#include "platform/wii/File.h"
#include "player/LevelLoading.h"
#include "serialize/PersistentManager.h"

namespace testsupport {

namespace {
const char kLevelPath[] = "mainData";
}

FixtureLevel::FixtureLevel() : m_Disc(m_Folder.Path()) {}

// Unload runs before the members are destroyed, while the disc folder and its root string still
// exist.
FixtureLevel::~FixtureLevel() { Unload(); }

bool FixtureLevel::Write(const std::vector<Object*>& objects,
                         const std::function<void(Object& manager)>& configure) {
    std::vector<Object*> level = DiscBuilder::MakeLevelManagers(configure);
    // Places the objects in the file: with 5 managers, objects[0] is at local ID 6. Null objects
    // are counted, so Loaded's index matches the caller's list.
    m_ManagerCount = level.size();
    m_ObjectCount = objects.size();
    level.insert(level.end(), objects.begin(), objects.end());
    const bool written = m_Disc.WriteSerializedFile(kLevelPath, level);
    // By ID: destroying a game object takes its components with it.
    std::vector<SInt32> ids;
    for (Object* object : level)
        if (object)
            ids.push_back(object->GetInstanceID());
    for (SInt32 id : ids)
        if (Object* object = Object::IDToPointer(id))
            DestroyObject(object);
    return written;
}

void FixtureLevel::Load() {
    for (const auto& entry : Object::GetIDToPointerMap())
        m_AliveBefore.insert(entry.first);
    m_Disc.Mount();
    m_Directory = File::GetCurrentDirectory();
    // kLevelPath is relative, so the data folder must be current before the level is named or
    // loaded.
    File::SetCurrentDirectory("/kelvo/Data");
    m_PM.reset(new PathNamePersistentManager(0, 2));
    // The instance IDs the load will give the objects, taken while the file names them.
    for (size_t i = 0; i < m_ObjectCount; ++i)
        m_LoadedIDs.push_back(
            m_PM->GetInstanceIDFromPathAndFileID(kLevelPath, SInt32(m_ManagerCount + i + 1)));
    m_Loaded = true;
    PlayerLoadFirstLevel();
}

void FixtureLevel::Unload() {
    if (!m_Loaded)
        return;
    m_Loaded = false;
    // The level's game objects leave their managers while those are still in their slots.
    std::vector<SInt32> gameObjects, rest;
    // IDs are collected first, because destroying objects changes the map being walked. Objects
    // with non-positive IDs are left alone unless they are managers.
    for (const auto& entry : Object::GetIDToPointerMap()) {
        if (m_AliveBefore.count(entry.first))
            continue;
        if (entry.first > 0 && dynamic_pptr_cast<Kelvo::GameObject>(entry.second))
            gameObjects.push_back(entry.first);
        else if (entry.first > 0 || dynamic_pptr_cast<GameManager>(entry.second))
            rest.push_back(entry.first);
    }
    for (SInt32 id : gameObjects)
        if (Object* object = Object::IDToPointer(id))
            DestroyObject(object);
    // The slots are cleared before the managers are deleted, so none points at a dead object.
    for (Object*& slot : GetManagerContext().m_Managers)
        slot = nullptr;
    for (SInt32 id : rest)
        if (Object* object = Object::IDToPointer(id))
            delete object;
    m_PM.reset();
    File::SetCurrentDirectory(m_Directory);
    DiscBuilder::Unmount();
}

} // namespace testsupport
