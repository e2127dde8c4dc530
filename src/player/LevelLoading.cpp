/*
 * Queues the level changes asked for during a frame and carries them out at one point of the main
 * loop. The setters check that a level can be found and append a request; LoadLevelIfWanted turns
 * each request into a path and runs a full or an additive load. A full load works out which
 * objects survive and which assets they use, shields both with a hide flag, tears the world down,
 * then reads bundles, managers, shared assets and scene in that order. The requests, the unload
 * queue and the keep set live in the one global loader.
 */
#include "player/LevelLoading.h"

#include "animation/AnimationClip.h"
#include "audio/AudioClip.h"
#include "core/GameManager.h"
#include "core/GameObject.h"
#include "core/Logging.h"
#include "core/ManagerContext.h"
#include "core/MessageIdentifier.h"
#include "core/PathNameUtility.h"
#include "core/StringHelpers.h"
#include "gfx/Texture2D.h"
#include "mesh/Mesh.h"
#include "platform/wii/File.h"
#include "platform/wii/LoadingScreen.h"
#include "player/SaveAndLoadHelper.h"
#include "serialize/PersistentManager.h"
#include "serialize/RemapPPtrTransfer.h"
#include "serialize/ResourceBundle.h"
#include "settings/BuildSettings.h"
#include "settings/TimeManager.h"

#include <algorithm>

LevelLoading gLoadLevel;

namespace {

// One bit of the hide flags, set with OR and cleared with AND NOT so the other bits stay: flags 3
// become 7 while a load shields the object, then 3 again.
constexpr int kDontSaveHideFlag = 4;
const char kFirstLevelPath[] = "mainData";

std::string LevelPath(int index) {
    BuildSettings* settings = GetBuildSettings();
    return settings ? settings->GetLevelPathName(index) : std::string();
}

std::string SharedAssetsPath(int index) { return Format("sharedassets%d.assets", index); }

std::string LateBoundStreamName(const std::string& name) {
    return Format("BuildPlayer-%s", name.c_str());
}

bool IsStreamKnown(const std::string& streamName) {
    return gPersistentManager && gPersistentManager->GetSerializedFile(streamName) != nullptr;
}

// The table holds one mask per level index. A late-bound level (-1) or an index past the end loads
// no bundles: with 3 entries, index 2 uses the last mask and index 3 does nothing.
void LoadLevelBundles(const std::string& path, int index) {
    if (!bundle::IsEnabled() || index < 0)
        return;
    const std::vector<UInt16>& available = bundle::GetAvailableBundles();
    if (static_cast<size_t>(index) < available.size())
        LoadBundles(path, index, available[static_cast<size_t>(index)]);
}

// Walks every reference of the kept objects to the assets they use: their scripts, materials,
// textures, meshes and clips, and what those reference in turn. Game objects and components of
// the scene outside the keep closure are not followed (they go with the world, and a kept
// object's references to them with it), nor are managers.
class KeptAssetCollector : public GenerateIDFunctor {
public:
    KeptAssetCollector(const std::set<SInt32>& kept, std::set<SInt32>& assets)
        : m_Kept(kept), m_Assets(assets) {}

    // The transfer calls this for the references of the object being walked. It notes the id and
    // hands it back unchanged, so the walk alters no reference. The same id can be queued twice
    // before it is first taken off the list; Collect deals with that.
    SInt32 GenerateInstanceID(SInt32 instanceID, int) override {
        if (instanceID != 0 && m_Kept.count(instanceID) == 0 && m_Assets.count(instanceID) == 0)
            m_Pending.push_back(instanceID);
        return instanceID;
    }

    // Works off a list instead of recursing, so long reference chains do not deepen the stack. If
    // a kept object uses material 10, which uses texture 11, its walk queues 10; taking 10
    // collects it and queues 11, and the result is {10, 11}.
    void Collect() {
        for (SInt32 id : m_Kept)
            if (Object* object = Object::IDToPointer(id))
                Walk(*object);
        while (!m_Pending.empty()) {
            SInt32 id = m_Pending.back();
            m_Pending.pop_back();
            // Only what is loaded is kept: a reference to an object still in its file loads nothing.
            Object* object = Object::IDToPointer(id);
            // The insert stands last because it changes the set: an id is recorded only once it
            // has passed the other tests. A failed insert means a repeat, so each asset is walked
            // once and reference cycles end.
            if (!object || m_Kept.count(id) != 0 || !IsAsset(*object) || !m_Assets.insert(id).second)
                continue;
            Walk(*object);
        }
    }

private:
    static bool IsAsset(const Object& object) {
        const int classID = object.GetClassID();
        if (Object::IsDerivedFromClassID(classID, GameManager::GetClassIDStatic()))
            return false;
        // A stored game object or component (a prefab's) is an asset; one of the scene is not.
        if (Object::IsDerivedFromClassID(classID, Kelvo::GameObject::GetClassIDStatic()) ||
            Object::IsDerivedFromClassID(classID, Kelvo::Component::GetClassIDStatic()))
            return object.IsPersistent();
        return true;
    }

    // Goes through the object's own virtual transfer, so no case per asset class is needed; the
    // references found come back through GenerateInstanceID.
    void Walk(Object& object) {
        RemapPPtrTransfer transfer(0);
        transfer.SetGenerateIDFunctor(this);
        object.VirtualRedirectTransfer(transfer);
    }

    const std::set<SInt32>& m_Kept;
    std::set<SInt32>& m_Assets;
    std::vector<SInt32> m_Pending;
};

// The bundle layer asks the engine before it overwrites or frees bundle memory.
struct InstallReuseCallback {
    InstallReuseCallback() { bundle::SetReuseCallback(&OwnDataBorrowedFrom); }
} s_InstallReuseCallback;

const char kNotInBuildSettings[] =
    " couldn't be loaded because it is not added to the build settings.\nTo add a level to the "
    "build settings use the menu File->Build Settings...";

} // namespace

LevelLoading::LevelLoading() { ResetLoadLevel(0); }

void LevelLoading::AppendRequest(const std::string& name, int index, bool additive) {
    m_Requests.push_back(LevelInfo{name, index, additive});
}

// The file is checked before anything is queued, because LoadLevel destroys the old world before
// it reads the new one and has no way back.
void LevelLoading::SetDelayLoadLevel(int index, bool additive) {
    std::string path = LevelPath(index);
    if (!path.empty() && IsFileCreated(path)) {
        AppendRequest(std::string(), index, additive);
        return;
    }
    DebugStringToFile((Format("Level %d", index) + kNotInBuildSettings).c_str(), 0, "LevelLoading", 0,
                      kLogError);
}

void LevelLoading::SetDelayLoadLevel(const std::string& name, bool additive) {
    BuildSettings* settings = GetBuildSettings();
    int index = settings ? settings->GetLevelIndex(name) : -1;
    std::string path = LevelPath(index);
    if (!path.empty() && IsFileCreated(path)) {
        AppendRequest(std::string(), index, additive);
        return;
    }
    // The late-bound lookup is tried only when the build list gives no path. A listed level whose
    // file is missing is reported as an error, even if a stream of that name is known.
    if (path.empty() && SetDelayLoadLateBoundLevel(name, additive))
        return;
    DebugStringToFile(("Level " + name + kNotInBuildSettings).c_str(), 0, "LevelLoading", 0, kLogError);
}

bool LevelLoading::SetDelayLoadLateBoundLevel(const std::string& name, bool additive) {
    std::string stream = LateBoundStreamName(name);
    if (!IsStreamKnown(stream))
        return false;
    // The index -1 makes LoadLevelIfWanted use the stored stream name as the path instead of
    // asking the build settings.
    AppendRequest(stream, -1, additive);
    return true;
}

bool LevelLoading::GetHasDelayLoadLateBoundLevel(const std::string& name) {
    return IsStreamKnown(LateBoundStreamName(name));
}

void LevelLoading::UnloadLevelAssets(const std::string& levelName, bool now) {
    // With |now| the assets go at the next LoadLevelIfWanted; otherwise they wait for a full load,
    // after its world is destroyed. Additive loads leave them queued.
    m_UnloadQueue.push_back(std::make_pair(now, levelName));
}

void LevelLoading::ResetLoadLevel(int) {
    m_Requests.clear();
    m_KeepSet.clear();
    m_LoadedLevel = 0;
}

void LevelLoading::LoadLevelIfWanted() {
    for (size_t i = 0; i < m_UnloadQueue.size();) {
        if (m_UnloadQueue[i].first) {
            std::string name = m_UnloadQueue[i].second;
            // The name is copied and the entry erased before the unload runs. |i| stays put
            // because the next entry has moved into its place: from [A now, B later], A goes and B
            // is then examined at index 0.
            m_UnloadQueue.erase(m_UnloadQueue.begin() + static_cast<long>(i));
            UnloadLevelAssetsImpl(name, nullptr);
        } else {
            ++i;
        }
    }
    if (m_Requests.empty())
        return;
    // The requests stay pending while they load, so the level reports itself as loading to its
    // own wake-ups and handlers. Requests those make are appended behind the ones taken here and
    // wait for the next frame.
    const size_t taken = m_Requests.size();
    // |taken| keeps out requests added by these loads, and the current size ends the loop if the
    // list is cleared meanwhile, as ResetLoadLevel does.
    for (size_t i = 0; i < taken && i < m_Requests.size(); ++i) {
        const LevelInfo request = m_Requests[i]; // a copy: loading may grow the list
        std::string path = request.index == -1 ? request.name : LevelPath(request.index);
        if (request.additive)
            LoadLevelAdditive(request.index, path);
        else
            LoadLevel(request.index, path);
    }
    // If 2 requests were taken and 1 was added during the loads, the list holds 3 and the first 2
    // go. The min covers a list that has become shorter than |taken|.
    m_Requests.erase(m_Requests.begin(),
                     m_Requests.begin() + static_cast<long>(std::min(taken, m_Requests.size())));
}

// Survivors and their assets are found first, while the old world's references are still whole.
// They are held as instance ids, not pointers, so later steps look them up again and skip what has
// gone. A late-bound level's -1 is stored and sent as the loaded level.
void LevelLoading::LoadLevel(int index, const std::string& path) {
    std::set<SInt32> keep;
    FindDontDestroyObjects(keep);
    std::set<SInt32> keptAssets;
    FindAssetsOfDontDestroyObjects(keep, keptAssets);

    // The survivors and the assets they use are don't-save while the world goes (the objects of
    // the first level's file are scene objects by now, its scripts and materials included), and
    // the survivors' game objects inactive.
    std::vector<SInt32> markedByThisLoad;
    std::vector<SInt32> deactivated;
    for (SInt32 id : keptAssets) {
        Object* object = Object::IDToPointer(id);
        // Only objects without the flag are listed, so clearing it later leaves alone those that
        // carried it before the load.
        if (object && !(object->GetHideFlags() & kDontSaveHideFlag)) {
            object->SetHideFlags(object->GetHideFlags() | kDontSaveHideFlag);
            markedByThisLoad.push_back(id);
        }
    }
    for (SInt32 id : keep) {
        Object* object = Object::IDToPointer(id);
        if (!object)
            continue;
        if (!(object->GetHideFlags() & kDontSaveHideFlag)) {
            object->SetHideFlags(object->GetHideFlags() | kDontSaveHideFlag);
            markedByThisLoad.push_back(id);
        }
        Kelvo::GameObject* go = dynamic_pptr_cast<Kelvo::GameObject>(object);
        if (go && go->IsActive()) {
            // Listed only when active now, so a survivor the game had switched off is not switched
            // on after the load.
            deactivated.push_back(id);
            go->Deactivate(kLevelLoadDeactivate);
        }
    }

    DestroyWorld();
    CleanupUnreferencedAssets();
    std::set<SInt32> spare = keep;
    spare.insert(keptAssets.begin(), keptAssets.end());
    // Deferred unloads run here with the set already worked out above, which spares the survivors
    // and saves searching for them once per entry.
    for (const auto& entry : m_UnloadQueue)
        if (!entry.first)
            UnloadLevelAssetsImpl(entry.second, &spare);
    m_UnloadQueue.clear();

    wii::ProcessLoadingScreen(true);
    // Bundles are released after the world and its unreferenced assets have gone. A surviving
    // asset that still views their memory gets its own copy through the reuse callback.
    bundle::UnloadLoadedBundles();
    LoadLevelBundles(path, index);
    LoadSceneManagers(path, nullptr);
    std::string sharedAssets = SharedAssetsPath(index);
    GetPersistentManager().LoadFileCompletely(sharedAssets, nullptr, -1);

    // The shield is needed only while things are torn down. It comes off, and the new index is
    // stored, before the scene is read, so objects woken by the load see both as they will stay.
    for (SInt32 id : markedByThisLoad)
        if (Object* object = Object::IDToPointer(id))
            object->SetHideFlags(object->GetHideFlags() & ~kDontSaveHideFlag);
    m_LoadedLevel = index;

    std::set<SInt32> loaded;
    GameReleaseLoadLevel(path, loaded, false);
    CleanupAfterLoad();
    GetPersistentManager().UnloadStream(sharedAssets);

    for (SInt32 id : deactivated) {
        Kelvo::GameObject* go = dynamic_pptr_cast<Kelvo::GameObject>(Object::IDToPointer(id));
        // Code run by the new level may have destroyed the survivor or activated it already, hence
        // both checks.
        if (go && !go->IsActive())
            go->Activate();
    }
    MessageData data;
    data.SetData(index);
    SendMessageToEveryone(kLevelWasLoaded, data);
    if (TimeManager* time = GetTimeManagerPtr())
        time->DidFinishLoadingLevel();
    wii::EndLoadingScreen();
}

// Nothing is destroyed here and no survivors are worked out. The loaded level's index stays as it
// was, and no level-was-loaded message is sent from this function.
void LevelLoading::LoadLevelAdditive(int index, const std::string& path) {
    LoadLevelBundles(path, index);
    LoadSceneManagers(path, nullptr);
    std::string sharedAssets = SharedAssetsPath(index);
    GetPersistentManager().LoadFileCompletely(sharedAssets, nullptr, -1);
    GameReleaseLoadLevelAdditive(path);
    GetPersistentManager().UnloadStream(sharedAssets);
    wii::EndLoadingScreen();
}

// ---- Script services ----

void PlayerLoadLevel(int index, bool additive) { gLoadLevel.SetDelayLoadLevel(index, additive); }
void PlayerLoadLevel(const std::string& name, bool additive) {
    gLoadLevel.SetDelayLoadLevel(name, additive);
}
bool IsLoadingLevel() { return gLoadLevel.IsLoadingLevel(); }
bool GetHasDelayLoadLateBoundLevel(const std::string& name) {
    return gLoadLevel.GetHasDelayLoadLateBoundLevel(name);
}
void UnloadLevelAssets(const std::string& levelName, bool now) {
    gLoadLevel.UnloadLevelAssets(levelName, now);
}
int PlayerGetLoadedLevel() { return gLoadLevel.GetLoadedLevel(); }
std::string PlayerGetLoadedLevelName() {
    BuildSettings* settings = GetBuildSettings();
    return settings ? settings->GetLevelName(gLoadLevel.GetLoadedLevel()) : std::string();
}
int PlayerGetLevelCount() {
    BuildSettings* settings = GetBuildSettings();
    return settings ? settings->GetLevelCount() : 0;
}
void DontDestroyOnLoad(Object& object) { gLoadLevel.DontDestroyOnLoad(object); }
void DestroyOnLoad(Object& object) { gLoadLevel.DestroyOnLoad(object); }
void PreventCleanupInPlaymodeWorkaround(Object* object) {
    if (object && IsWorldPlaying())
        gLoadLevel.DontDestroyOnLoad(*object);
}

void FindDontDestroyObjects(std::set<SInt32>& ids) {
    // A marked object that has since been destroyed still has its id in the keep set; the lookup
    // passes it over.
    for (const PPtr<Object>& kept : gLoadLevel.GetKeepSet())
        if (Object* object = Object::IDToPointer(kept.GetInstanceID()))
            CollectPPtrs(*object, &ids);
}

void FindAssetsOfDontDestroyObjects(const std::set<SInt32>& kept, std::set<SInt32>& assets) {
    KeptAssetCollector(kept, assets).Collect();
}

void OwnDataBorrowedFrom(const void* begin, UInt32 size) {
    // Gathered first: a clip that copies stops its voices, whose owners hear of it.
    std::vector<SInt32> borrowers;
    const int meshID = Mesh::GetClassIDStatic(), textureID = Texture2D::GetClassIDStatic();
    const int audioID = AudioClip::GetClassIDStatic(), animationID = AnimationClip::GetClassIDStatic();
    for (const auto& entry : Object::GetIDToPointerMap()) {
        const int classID = entry.second->GetClassID();
        if (Object::IsDerivedFromClassID(classID, meshID) ||
            Object::IsDerivedFromClassID(classID, textureID) ||
            Object::IsDerivedFromClassID(classID, audioID) ||
            Object::IsDerivedFromClassID(classID, animationID))
            borrowers.push_back(entry.first);
    }
    // The copying works from the list rather than the object map, since objects created or
    // destroyed along the way would change the map under the loop. For the same reason ids are
    // looked up afresh.
    for (SInt32 id : borrowers) {
        Object* object = Object::IDToPointer(id);
        if (Mesh* mesh = dynamic_pptr_cast<Mesh>(object))
            mesh->OwnChannelsBorrowedFrom(begin, size);
        else if (Texture2D* texture = dynamic_pptr_cast<Texture2D>(object))
            texture->OwnImageDataBorrowedFrom(begin, size);
        else if (AudioClip* clip = dynamic_pptr_cast<AudioClip>(object))
            clip->OwnDataBorrowedFrom(begin, size);
        else if (AnimationClip* animation = dynamic_pptr_cast<AnimationClip>(object))
            animation->OwnKeysBorrowedFrom(begin, size);
    }
}

void UnloadLevelAssetsImpl(const std::string& levelName, const std::set<SInt32>* spare) {
    BuildSettings* settings = GetBuildSettings();
    int index = settings ? settings->GetLevelIndex(levelName) : -1;
    if (index == -1 || !gPersistentManager)
        return;
    std::set<SInt32> ids;
    gPersistentManager->GetLoadedObjectIDsAtPath(SharedAssetsPath(index), &ids);
    std::set<SInt32> survivors;
    // An immediate unload has no set to pass, so the survivors are worked out here. |spare| then
    // points at the local set, which must live until the deletions below are done.
    if (!spare) {
        FindDontDestroyObjects(survivors);
        std::set<SInt32> assets;
        FindAssetsOfDontDestroyObjects(survivors, assets);
        survivors.insert(assets.begin(), assets.end());
        spare = &survivors;
    }
    for (SInt32 id : ids)
        if (spare->count(id) == 0)
            delete_object(Object::IDToPointer(id));
}

void LoadBundles(const std::string& levelPath, int index, unsigned mask) {
    // Built as a string: a fixed buffer would cut long level paths short without a word.
    std::string prefix = std::string(kApplicationFolder) + "/Data/" + levelPath;
    bundle::LoadBundles(prefix, index, mask, bundle::kLevelReferrer, nullptr);
}

// Goes round the request list, so this load by itself does not make IsLoadingLevel true, and the
// loaded level keeps its value, 0 since construction. Unlike LoadLevel it tears nothing down,
// names no shared-assets file and sends no message.
void PlayerLoadFirstLevel() {
    wii::ProcessLoadingScreen(true);
    const std::vector<UInt16>& available = bundle::GetAvailableBundles();
    if (bundle::IsEnabled() && !available.empty())
        LoadBundles(kFirstLevelPath, 0, available[0]);
    LoadSceneManagers(kFirstLevelPath, nullptr);
    std::set<SInt32> loaded;
    GameReleaseLoadLevel(kFirstLevelPath, loaded, false);
    if (TimeManager* time = GetTimeManagerPtr())
        time->ResetTime();
    wii::EndLoadingScreen();
}
