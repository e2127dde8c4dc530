#include "player/SaveAndLoadHelper.h"

#include "core/BaseObject.h"
#include "core/CallDelayed.h"
#include "core/GameManager.h"
#include "core/GameObject.h"
#include "core/Logging.h"
#include "core/ManagerContext.h"
#include "mesh/Renderer.h"
#include "particles/ParticleEmitter.h"
#include "physics/PhysicsManager.h"
#include "player/PlayerSeams.h"
#include "text/TextMeshGenerator2.h"

namespace {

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

} // namespace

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
    seams::RenderTextureReleaseAll();
    seams::GfxDeviceInvalidateState();
    seams::CollectScriptHeap();
    ParticleEmitter::UpdateAllParticleSystems();
    Renderer::UpdateAllRenderers();
    GetPhysicsManager().AwakeFromLoad(false);
    if (DelayedCallManager* calls = GetDelayedCallManager())
        calls->Update(DelayedCallManager::kAfterLoadingCompleted);
}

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
        if (manager && IsDerived(*manager, LevelGameManager::GetClassIDStatic()))
            objects.push_back(manager->GetInstanceID());
    }
}

void DestroyWorld() {
    seams::CullerFlushAll();

    std::vector<SInt32> onDemand;
    CollectOnDemandSceneObjects(onDemand, std::string(), 0);
    std::vector<SInt32> gameObjects;
    for (SInt32 id : onDemand) {
        Object* object = Object::IDToPointer(id);
        if (object && IsDerived(*object, Kelvo::GameObject::GetClassIDStatic()))
            gameObjects.push_back(id);
    }
    DestroyLiveObjects(gameObjects);
    DestroyLiveObjects(onDemand);

    std::vector<SInt32> core;
    CollectCoreSceneObjects(core, std::string(), 0);
    DestroyLiveObjects(core);

    GetPhysicsManager().RecreateScene();

    std::vector<SInt32> left;
    CollectOnDemandSceneObjects(left, std::string(), 0);
    if (!left.empty())
        DebugStringToFile("!objects.empty ()", 0, "SaveAndLoadHelper", 194, kLogError);
    if (Object::FindAllDerivedObjects(LevelGameManager::GetClassIDStatic(), nullptr) != 0)
        DebugStringToFile("Object::FindAllDerivedObjects (ClassID (LevelGameManager), NULL)", 0,
                          "SaveAndLoadHelper", 195, kLogError);
}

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

SInt32 GarbageCollector::GenerateInstanceID(SInt32 instanceID, int) {
    if (instanceID != 0 && m_Visited.count(instanceID) == 0)
        m_Pending.insert(instanceID);
    return instanceID;
}

void GarbageCollector::CollectWithRoots(const std::set<Object*>& roots,
                                        std::set<Object*>& reachable) {
    for (Object* root : roots)
        m_Pending.insert(root->GetInstanceID());
    while (!m_Pending.empty()) {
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
        if (classID != -1)
            Object::FindAllDerivedObjects(classID, &candidates);
    }
    for (SInt32 id : candidates) {
        Object* object = Object::IDToPointer(id);
        if (object && reachable.count(id) == 0 && object->IsPersistent() && !IsDontSave(*object))
            delete object;
    }
}

void CleanupUnreferencedAssets() { PreloadAndGarbageCollectSharedAssets(); }
