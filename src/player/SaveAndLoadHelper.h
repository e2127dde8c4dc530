#pragma once
// Filling the manager context from "mainData" and from each level, turning freshly read objects
// into live scene objects, tearing the world down before a new level, and deleting loaded assets
// that nothing references any more. Main thread only, between frames or during start-up.
#include "core/Types.h"
#include "serialize/RemapPPtrTransfer.h"

#include <set>
#include <string>
#include <vector>

class Object;

// Empty, or the list of problems with the global slots.
std::string ResetManagerContextFromLoaded();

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
