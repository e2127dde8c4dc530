#pragma once
// Moving between the levels of the build list. Scripts only ask for a level; the loader carries
// the requests out at the start of the next frame, so that no script is half-way through a frame
// while the world is replaced. A normal load destroys the world except the objects marked to
// survive and reads the new level; an additive load adds a level's objects to the world.
#include "core/PPtr.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

class LevelLoading {
public:
    struct LevelInfo {
        std::string name; // empty for a level of the build list, else the stream's name
        int index;        // -1 for a late-bound level
        bool additive;
    };

    LevelLoading();

    void SetDelayLoadLevel(int index, bool additive);
    void SetDelayLoadLevel(const std::string& name, bool additive);
    // A level brought in as the stream "BuildPlayer-<name>"; false when no such stream is known.
    bool SetDelayLoadLateBoundLevel(const std::string& name, bool additive);
    bool GetHasDelayLoadLateBoundLevel(const std::string& name);
    void UnloadLevelAssets(const std::string& levelName, bool now);
    // Forgets the requests and the objects marked to survive; the loaded level becomes 0.
    void ResetLoadLevel(int unused);

    // The per-frame step: queued unloads, then every pending request in request order.
    void LoadLevelIfWanted();
    void LoadLevel(int index, const std::string& path);
    void LoadLevelAdditive(int index, const std::string& path);

    bool IsLoadingLevel() const { return !m_Requests.empty(); }
    int GetLoadedLevel() const { return m_LoadedLevel; }
    void DontDestroyOnLoad(Object& object) { m_KeepSet.insert(PPtr<Object>(&object)); }
    void DestroyOnLoad(Object& object) { m_KeepSet.erase(PPtr<Object>(&object)); }
    const std::set<PPtr<Object>>& GetKeepSet() const { return m_KeepSet; }
    const std::vector<LevelInfo>& GetRequests() const { return m_Requests; }

private:
    void AppendRequest(const std::string& name, int index, bool additive);

    std::vector<std::pair<bool, std::string>> m_UnloadQueue;
    std::vector<LevelInfo> m_Requests;
    int m_LoadedLevel;
    std::set<PPtr<Object>> m_KeepSet;
};

extern LevelLoading gLoadLevel;

// The level services the script bindings call.
void PlayerLoadLevel(int index, bool additive);
void PlayerLoadLevel(const std::string& name, bool additive);
bool IsLoadingLevel();
bool GetHasDelayLoadLateBoundLevel(const std::string& name);
void UnloadLevelAssets(const std::string& levelName, bool now);
int PlayerGetLoadedLevel();
std::string PlayerGetLoadedLevelName();
int PlayerGetLevelCount();
void DontDestroyOnLoad(Object& object);
void DestroyOnLoad(Object& object);
// Objects made at run time by scripts and the engine survive level loads while the world plays.
void PreventCleanupInPlaymodeWorkaround(Object* object);

// The objects marked to survive that still exist, with everything reached from them through the
// hierarchy links (components, their game object, a transform's children).
void FindDontDestroyObjects(std::set<SInt32>& ids);
// The loaded assets that those objects use, through any reference (scripts, materials, textures,
// meshes, clips, stored prefabs, and what those reference); scene objects outside |kept| and
// managers are not followed.
void FindAssetsOfDontDestroyObjects(const std::set<SInt32>& kept, std::set<SInt32>& assets);
// Every live asset that views the bundle memory [begin, begin + size) in place (mesh channels,
// texture pixels, audio clip data, animation keys) takes a copy of its own: that memory is
// about to be overwritten by another level's bundles or freed. The bundle layer calls it
// (installed when the program starts), whichever load or release reuses the memory.
void OwnDataBorrowedFrom(const void* begin, UInt32 size);
// Deletes the loaded objects of the level's shared-assets file, sparing the given set (or, when
// null, the objects marked to survive and the assets they use). A name outside the build list
// does nothing.
void UnloadLevelAssetsImpl(const std::string& levelName, const std::set<SInt32>* spare);
// Loads the level's resource bundles of the mask from "<application folder>/Data/<level path>".
void LoadBundles(const std::string& levelPath, int index, unsigned mask);
// Level 0 from "mainData", at start-up.
void PlayerLoadFirstLevel();
