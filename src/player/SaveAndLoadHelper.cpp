/*
 * Fills the manager table, loads levels, removes unused assets and tears the world down. Start-up
 * first loads five settings managers, then the global ones; LoadSceneManagers later refills the
 * slots from a level file and from memory. Once a level is loaded its objects are cut loose from
 * their file, and that state decides what DestroyWorld treats as scene content and what the asset
 * collection takes as a root. The functions share the ManagerContext slots and the persistent
 * manager's mapping between files and instance IDs.
 */
#include "player/SaveAndLoadHelper.h"

#include "camera/Culler.h"
#include "camera/ImageFilters.h"
#include "core/BaseObject.h"
#include "core/CallDelayed.h"
#include "core/GameManager.h"
#include "core/GameObject.h"
#include "core/Logging.h"
#include "core/ManagerContext.h"
#include "core/StringHelpers.h"
#include "gfx/GfxDevice.h"
#include "gfx/RenderTexture.h"
#include "mesh/Renderer.h"
#include "particles/ParticleEmitter.h"
#include "physics/PhysicsManager.h"
#include "platform/wii/DiscErrors.h"
#include "platform/wii/LoadingScreen.h"
#include "platform/wii/WiiInput.h"
#include "serialize/PersistentManager.h"
#include "serialize/ResourceManager.h"
#include "settings/PlayerSettings.h"
#include "settings/QualitySettings.h"
#include "text/TextMeshGenerator2.h"

#include <mono/metadata/appdomain.h>
#include <mono/metadata/mono-gc.h>

namespace {

// Used as a bit mask: hide flags 5 (binary 101) contain it, 3 (binary 011) do not.
constexpr int kDontSaveHideFlag = 4;
constexpr int kMonoBehaviourClassID = 114;

bool IsDontSave(const Object& object) { return (object.GetHideFlags() & kDontSaveHideFlag) != 0; }

bool IsDerived(const Object& object, int classID) {
    return Object::IsDerivedFromClassID(object.GetClassID(), classID);
}

void DestroyLiveObjects(const std::vector<SInt32>& ids) {
    // Destroying one object can take others with it (components, children): look each up anew.
    for (SInt32 id : ids)
        if (Object* object = Object::IDToPointer(id))
            DestroyObject(object);
}

bool IsGameManagerClass(int classID) {
    return Object::IsDerivedFromClassID(classID, GameManager::GetClassIDStatic());
}

// A manager made because no file holds one for its slot.
Object* ProduceFreshManager(int classID) {
    // Null comes back when the class cannot be produced, and the callers store that in the slot as
    // it is.
    Object* manager = Object::Produce(classID);
    if (!manager)
        return nullptr;
    manager->Reset();
    manager->SetName(Object::ClassIDToString(classID));
    return manager;
}

// The local IDs of a level file whose objects come after its leading game managers: the scan
// stops at the first object of a known class that is no manager; unknown classes are skipped.
size_t FirstObjectAfterManagers(const std::string& path, const std::vector<SInt32>& localIDs) {
    PersistentManager& pm = GetPersistentManager();
    // Counts up to and including the last leading manager. For the classes manager, unknown,
    // manager, GameObject it becomes 1, stays 1, becomes 3, and the GameObject ends the scan, so 3
    // is returned. An unknown class right after the last manager is not counted and falls into the
    // part to load. Without managers the result is 0.
    size_t first = 0;
    for (size_t i = 0; i < localIDs.size(); ++i) {
        int classID = pm.GetSerializedClassID(pm.GetInstanceIDFromPathAndFileID(path, localIDs[i]));
        if (!Object::ClassIDToRTTI(classID))
            continue;
        if (!IsGameManagerClass(classID))
            break;
        first = i + 1;
    }
    return first;
}

} // namespace

// Each manager sits in the file under local ID slot + 1, so slot 0 is ID 1. Unlike in
// PlayerLoadGlobalManagers, a missing one is not replaced by a fresh one: the first slot that
// fails ends the call with its number, and slots filled before it stay filled.
std::string PlayerLoadSettingsAndInput(const std::string& path) {
    static const int kPreloadedSlots[] = {ManagerContext::kPlayerSettings,
                                          ManagerContext::kInputManager,
                                          ManagerContext::kBuildSettings,
                                          ManagerContext::kRenderManager,
                                          ManagerContext::kQualitySettings};
    ManagerContext& context = GetManagerContext();
    for (int slot : kPreloadedSlots) {
        int id = GetPersistentManager().GetInstanceIDFromPathAndFileID(path, slot + 1);
        Object* manager = dynamic_instanceID_cast<Object>(id);
        int classID = context.m_ManagerClassIDs[slot];
        if (!manager || classID == -1 || !IsDerived(*manager, classID))
            return Format("Could not preload global game manager #%i", slot);
        context.m_Managers[slot] = manager;
    }
    // The disc-error messages name the game from here on, start-up's own loads included.
    if (const PlayerSettings* settings = GetPlayerSettings())
        wii::SetProductTitle(settings->GetProductName().c_str());
    return std::string();
}

// A slot has three outcomes: class -1 leaves it null, a file entry that is no global manager leads
// to a fresh one, and anything else must load and match the slot's class or the call fails.
std::string PlayerLoadGlobalManagers(const char* path) {
    ManagerContext& context = GetManagerContext();
    PersistentManager& pm = GetPersistentManager();
    for (int slot = 0; slot < ManagerContext::kGlobalManagerCount; ++slot) {
        wii::ProcessLoadingScreen(true);
        int id = pm.GetInstanceIDFromPathAndFileID(path, slot + 1);
        int storedClassID = pm.GetSerializedClassID(id);
        int classID = context.m_ManagerClassIDs[slot];
        if (classID == -1) {
            context.m_Managers[slot] = nullptr;
        } else if (!Object::IsDerivedFromClassID(storedClassID,
                                                 GlobalGameManager::GetClassIDStatic())) {
            context.m_Managers[slot] = ProduceFreshManager(classID);
        } else {
            Object* manager = dynamic_instanceID_cast<Object>(id);
            if (!manager || !IsDerived(*manager, classID))
                return Format("Could not load global game manager #%i\n", slot);
            context.m_Managers[slot] = manager;
        }
    }
    // This builds the table again from what is in memory, so a missing or duplicate global manager
    // shows up here even though the loop above has filled the slots.
    std::string problems = ResetManagerContextFromLoaded();
    if (!problems.empty())
        return Format("PlayerLoadGlobalManagers: %s\n", problems.c_str());
    return std::string();
}

void LoadSceneManagers(const std::string& path, const std::map<SInt32, SInt32>* remap) {
    ManagerContext& context = GetManagerContext();
    PersistentManager& pm = GetPersistentManager();
    // Taken by reference so that the slots themselves are cleared. Global managers go too; they
    // come back through the search of live objects below.
    for (Object*& slot : context.m_Managers)
        slot = nullptr;
    if (remap)
        pm.SuggestFileIDToHeapIDs(path, *remap);

    // Candidates by class, lowest instance ID first: the level file's leading managers...
    std::map<int, std::set<SInt32>> candidates;
    std::vector<SInt32> localIDs;
    pm.GetAllFileIDs(path, &localIDs);
    for (SInt32 localID : localIDs) {
        int id = pm.GetInstanceIDFromPathAndFileID(path, localID);
        int classID = pm.GetSerializedClassID(id);
        if (!Object::ClassIDToRTTI(classID))
            continue;
        if (!IsGameManagerClass(classID))
            break;
        candidates[classID].insert(id);
    }
    wii::ProcessLoadingScreen(true);
    // ...and every manager in memory, whose lower ID makes it win over the file's copy.
    std::vector<SInt32> live;
    Object::FindAllDerivedObjects(GameManager::GetClassIDStatic(), &live);
    for (SInt32 id : live)
        candidates[Object::IDToPointer(id)->GetClassID()].insert(id);

    for (int slot = 0; slot < ManagerContext::kManagerCount; ++slot) {
        wii::ProcessLoadingScreen(true);
        int classID = context.m_ManagerClassIDs[slot];
        if (classID == -1)
            continue;
        Object* manager = nullptr;
        // Managers are filed under their exact class. When none exists, the lookup adds an empty
        // set, the loop does not run and a fresh manager is made. With ID 12 in memory and 340 in
        // the file, 12 is tried first and 340 only if 12 yields no object.
        for (SInt32 id : candidates[classID])
            if ((manager = dynamic_instanceID_cast<Object>(id)) != nullptr)
                break; // a candidate that cannot be read gives way to the next
        context.m_Managers[slot] = manager ? manager : ProduceFreshManager(classID);
    }
    wii::ProcessLoadingScreen(true);
}

void GameReleaseLoadLevel(const std::string& path, std::set<SInt32>& loadedIDs, bool collect) {
    PersistentManager& pm = GetPersistentManager();
    ImageFilters::SetRender2TextureRequired(false);
    // A failed load is logged but does not end the call: the steps below go on with whatever
    // objects are known at this path.
    if (pm.LoadFileCompletely(path, nullptr, -1) != 0)
        DebugStringToFile(("couldn't load scene: " + path).c_str(), 0, "SaveAndLoadHelper", 0, kLogError);
    pm.GetObjectIDsAtPath(path, &loadedIDs);
    for (SInt32 id : loadedIDs) {
        Object* object = Object::IDToPointer(id);
        // An ID at this path may have no object in memory; its class then comes from the file, so
        // the stream is unloaded only after this loop.
        int classID = object ? object->GetClassID() : pm.GetSerializedClassID(id);
        // Global managers stay tied to their file. The rest become unpersistent, which makes them
        // scene content for DestroyWorld and roots of the collection below; if this came after the
        // collection, assets used only by this level could be deleted.
        if (!Object::IsDerivedFromClassID(classID, GlobalGameManager::GetClassIDStatic()))
            pm.MakeObjectUnpersistent(id, kDontDestroyFromFile);
    }
    ResetInput();
    if (collect) {
        PreloadAndGarbageCollectSharedAssets();
        CleanupAfterLoad();
    } else {
        // CleanupAfterLoad ends with the same two steps, so physics and the delayed calls are
        // handled on either path.
        if (PhysicsManager* physics = GetPhysicsManagerPtr())
            physics->AwakeFromLoad(false);
        if (DelayedCallManager* calls = GetDelayedCallManager())
            calls->Update(DelayedCallManager::kAfterLoadingCompleted);
    }
    pm.UnloadStream(path);
    if (QualitySettings* quality = GetQualitySettings())
        quality->Apply(-1);
}

void GameReleaseLoadLevelAdditive(const std::string& path) {
    PersistentManager& pm = GetPersistentManager();
    std::vector<SInt32> localIDs;
    pm.GetAllFileIDs(path, &localIDs);
    size_t first = FirstObjectAfterManagers(path, localIDs);
    // The level's leading managers are passed over, so they are not loaded beside the running
    // ones. With 10 IDs and first at 3, the pointer starts at the fourth ID and the count is 7.
    pm.LoadFileCompletely(path, localIDs.data() + first, static_cast<int>(localIDs.size() - first));
    std::set<SInt32> ids;
    pm.GetObjectIDsAtPath(path, &ids);
    for (SInt32 id : ids)
        pm.MakeObjectUnpersistent(id, kDontDestroyFromFile);
    pm.UnloadStream(path);
}

std::string ResetManagerContextFromLoaded() {
    ManagerContext& context = GetManagerContext();
    std::string problems;
    for (int slot = 0; slot < ManagerContext::kManagerCount; ++slot) {
        context.m_Managers[slot] = nullptr;
        int classID = context.m_ManagerClassIDs[slot];
        if (classID == -1)
            continue;
        std::vector<SInt32> found;
        Object::FindAllDerivedObjects(classID, &found);
        // Exactly one instance fills the slot; none or several leave it null. Only global slots
        // add to the text, since level managers may be absent while no level is loaded.
        if (found.size() == 1) {
            context.m_Managers[slot] = Object::IDToPointer(found[0]);
            continue;
        }
        if (slot < ManagerContext::kGlobalManagerCount)
            problems += (found.empty() ? " Missing " : " Too many instances of ") +
                        Object::ClassIDToString(classID);
    }
    return problems;
}

void CleanupAfterLoad() {
    TextMeshGenerator2::Flush();
    RenderTexture::ReleaseAll();
    // Before start-up has made the device, or started the script runtime, there is no state to
    // forget and no heap to collect.
    if (s_device)
        s_device->InvalidateState();
    if (mono_get_root_domain())
        mono_gc_collect(mono_gc_max_generation());
    ParticleEmitter::UpdateAllParticleSystems();
    Renderer::UpdateAllRenderers();
    if (PhysicsManager* physics = GetPhysicsManagerPtr())
        physics->AwakeFromLoad(false);
    // The delayed calls run last, when renderers and physics have been brought up to date.
    if (DelayedCallManager* calls = GetDelayedCallManager())
        calls->Update(DelayedCallManager::kAfterLoadingCompleted);
}

// Adds to the vector without clearing it and ignores the other two parameters. Assets still tied
// to a file, objects with the hide flag and managers are left out, so this step of DestroyWorld
// spares them.
void CollectOnDemandSceneObjects(std::vector<SInt32>& objects, const std::string&, int) {
    for (const auto& entry : Object::GetIDToPointerMap()) {
        const Object& object = *entry.second;
        if (IsDerived(object, EditorExtension::GetClassIDStatic()) && !object.IsPersistent() &&
            !IsDontSave(object) && !IsDerived(object, GameManager::GetClassIDStatic()))
            objects.push_back(entry.first);
    }
}

void CollectCoreSceneObjects(std::vector<SInt32>& objects, const std::string&, int) {
    for (int slot = 0; slot < ManagerContext::kManagerCount; ++slot) {
        Object* manager = GetManagerPtrFromContext(slot);
        // Global managers fail this test and so outlive the world.
        if (manager && IsDerived(*manager, LevelGameManager::GetClassIDStatic()))
            objects.push_back(manager->GetInstanceID());
    }
}

void DestroyWorld() {
    Kelvo::Culler::FlushAll();

    std::vector<SInt32> onDemand;
    CollectOnDemandSceneObjects(onDemand, std::string(), 0);
    std::vector<SInt32> gameObjects;
    for (SInt32 id : onDemand) {
        Object* object = Object::IDToPointer(id);
        if (object && IsDerived(*object, Kelvo::GameObject::GetClassIDStatic()))
            gameObjects.push_back(id);
    }
    // GameObjects go first and take their components along; the pass over the full list then skips
    // the dead IDs and destroys what is left. Level managers follow, so they still exist while the
    // scene objects are destroyed.
    DestroyLiveObjects(gameObjects);
    DestroyLiveObjects(onDemand);

    std::vector<SInt32> core;
    CollectCoreSceneObjects(core, std::string(), 0);
    DestroyLiveObjects(core);

    if (PhysicsManager* physics = GetPhysicsManagerPtr())
        physics->RecreateScene();

    // Only a check: leftovers are logged, not destroyed.
    std::vector<SInt32> left;
    CollectOnDemandSceneObjects(left, std::string(), 0);
    if (!left.empty())
        DebugStringToFile("!objects.empty ()", 0, "SaveAndLoadHelper", 194, kLogError);
    if (Object::FindAllDerivedObjects(LevelGameManager::GetClassIDStatic(), nullptr) != 0)
        DebugStringToFile("Object::FindAllDerivedObjects (ClassID (LevelGameManager), NULL)", 0,
                          "SaveAndLoadHelper", 195, kLogError);
}

// A persistent asset without the hide flag is no root and survives the sweep only if something
// reaches it. Objects of class 114 are roots even when persistent. The script mapper is left out,
// so it does not by itself keep alive what it alone refers to.
void CalculateGarbageCollectionRoots(std::set<Object*>& roots) {
    Object* scriptMapper = GetManagerPtrFromContext(ManagerContext::kScriptMapper);
    for (const auto& entry : Object::GetIDToPointerMap()) {
        Object* object = entry.second;
        if (object == scriptMapper)
            continue;
        if (!object->IsPersistent() || IsDontSave(*object) ||
            IsDerived(*object, kMonoBehaviourClassID))
            roots.insert(object);
    }
}

// Called back by the transfer for the references an object holds. Returning the ID unchanged
// leaves the references as they are; 0 is the null reference, and visited IDs are not queued
// again.
SInt32 GarbageCollector::GenerateInstanceID(SInt32 instanceID, int) {
    if (instanceID != 0 && m_Visited.count(instanceID) == 0)
        m_Pending.insert(instanceID);
    return instanceID;
}

// Uses a work list instead of recursion, so long reference chains do not deepen the stack. If 10
// refers to 20 and 20 back to 10, visiting 20 reports 10, which is already in m_Visited, and the
// list runs empty. m_Visited is not cleared here, so a second run on the same collector would skip
// what the first one saw.
void GarbageCollector::CollectWithRoots(const std::set<Object*>& roots,
                                        std::set<Object*>& reachable) {
    for (Object* root : roots)
        m_Pending.insert(root->GetInstanceID());
    while (!m_Pending.empty()) {
        // The ID is taken out before the object is walked, since the walk adds to the same set;
        // erasing begin() afterwards could drop a newly added smaller ID.
        SInt32 id = *m_Pending.begin();
        m_Pending.erase(m_Pending.begin());
        // Only what is loaded counts: a reference to an object still in its file loads nothing.
        Object* object = Object::IDToPointer(id);
        if (!object || !m_Visited.insert(id).second)
            continue;
        RemapPPtrTransfer transfer(0);
        transfer.SetGenerateIDFunctor(this);
        object->VirtualRedirectTransfer(transfer);
        reachable.insert(object);
    }
}

void PreloadAndGarbageCollectSharedAssets() {
    std::set<Object*> roots;
    CalculateGarbageCollectionRoots(roots);
    std::set<Object*> reachableObjects;
    GarbageCollector collector;
    collector.CollectWithRoots(roots, reachableObjects);
    std::set<SInt32> reachable;
    for (Object* object : reachableObjects)
        reachable.insert(object->GetInstanceID());

    static const char* const kAssetClasses[] = {"Texture", "Material", "Mesh", "AnimationClip",
                                                "AudioClip"};
    std::vector<SInt32> candidates;
    for (const char* name : kAssetClasses) {
        int classID = Object::StringToClassID(name);
        // Only these five classes and those derived from them are swept; a name without a
        // registered class gives -1 and is passed over.
        if (classID != -1)
            Object::FindAllDerivedObjects(classID, &candidates);
    }
    // Looked up by ID because an earlier deletion in this loop may have removed the object. An
    // unreachable asset goes only if it is still tied to a file and lacks the hide flag.
    for (SInt32 id : candidates) {
        Object* object = Object::IDToPointer(id);
        if (object && reachable.count(id) == 0 && object->IsPersistent() && !IsDontSave(*object))
            delete_object(object);
    }
}

void CleanupUnreferencedAssets() { PreloadAndGarbageCollectSharedAssets(); }

void UnloadWiiAssetBundle(AssetBundle& bundle, bool unloadAllLoadedObjects) {
    if (unloadAllLoadedObjects) {
        std::vector<SInt32> listed;
        // The IDs are copied out first, so the container is not being walked while objects are
        // destroyed. The bundle may list itself and is filtered out, because it is still needed
        // until the last line destroys it.
        for (const auto& entry : bundle.m_Container)
            if (entry.second.GetInstanceID() != bundle.GetInstanceID())
                listed.push_back(entry.second.GetInstanceID());
        const int gameObjectClassID = Kelvo::GameObject::GetClassIDStatic();
        // The first pass takes the GameObjects and the second the rest, so components that went
        // with their GameObject are looked up anew and not destroyed through an old pointer.
        for (bool gameObjects : {true, false}) {
            for (SInt32 id : listed) {
                Object* object = dynamic_instanceID_cast<Object>(id);
                if (object && IsDerived(*object, gameObjectClassID) == gameObjects)
                    DestroyObject(object);
            }
        }
    }
    // When unloadAllLoadedObjects is false this is the only step, and the objects the bundle lists
    // are not destroyed here.
    DestroyObject(&bundle);
}
