#pragma once
// Filling the manager context from "mainData" and from each level, turning freshly read objects
// into live scene objects, tearing the world down before a new level, and deleting loaded assets
// that nothing references any more. Main thread only, between frames or during start-up.
#include "core/Types.h"
#include "serialize/RemapPPtrTransfer.h"

#include <map>
#include <set>
#include <string>
#include <vector>

class AssetBundle;
class Object;

// Start-up: the settings needed before the graphics device exists (player, input, build, render
// and quality settings), read from the file where the object with file ID i + 1 is the global
// manager of slot i. Empty on success, else the error text.
std::string PlayerLoadSettingsAndInput(const std::string& path);
// All global managers of slots 0 to 16; a slot the file holds no manager for gets a fresh one.
std::string PlayerLoadGlobalManagers(const char* path);
// Empty, or the list of problems with the global slots.
std::string ResetManagerContextFromLoaded();

// Fills all 26 slots for a level: a manager in memory, else the level file's first of the slot's
// class, else a fresh one. The remap (local ID to instance ID), when given, pre-assigns IDs.
void LoadSceneManagers(const std::string& path, const std::map<SInt32, SInt32>* remap);

// Reads a level file whole and makes its objects scene objects that no longer belong to the
// file; the loaded instance IDs go to loadedIDs.
void GameReleaseLoadLevel(const std::string& path, std::set<SInt32>& loadedIDs, bool collect);
// Reads a level's objects after its leading game managers into the running world.
void GameReleaseLoadLevelAdditive(const std::string& path);

// Brings the world up to date after a level was read: caches, device state, script heap,
// particles, renderers and physics, then the delayed calls that wait for a completed load.
void CleanupAfterLoad();

// Destroys every scene object that is neither persistent nor marked don't-save, and the level
// managers with them.
void DestroyWorld();
// The string and the number are not used.
void CollectOnDemandSceneObjects(std::vector<SInt32>& objects, const std::string&, int);
void CollectCoreSceneObjects(std::vector<SInt32>& objects, const std::string&, int);

// Asset collection: the roots are everything not owned by a file, everything marked don't-save
// and every script component.
void CalculateGarbageCollectionRoots(std::set<Object*>& roots);

// Walks references from the roots to find every live object they reach.
class GarbageCollector : public GenerateIDFunctor {
public:
    SInt32 GenerateInstanceID(SInt32 instanceID, int transferFlags) override;
    virtual ~GarbageCollector() {}
    void CollectWithRoots(const std::set<Object*>& roots, std::set<Object*>& reachable);

private:
    std::set<SInt32> m_Visited;
    std::set<SInt32> m_Pending;
};

// Deletes the loaded textures, materials, meshes, animation clips and audio clips that no root
// reaches.
void PreloadAndGarbageCollectSharedAssets();
void CleanupUnreferencedAssets();

// Destroys the bundle object; with unloadAllLoadedObjects first every object its container
// lists, game objects before the rest.
void UnloadWiiAssetBundle(AssetBundle& bundle, bool unloadAllLoadedObjects);
