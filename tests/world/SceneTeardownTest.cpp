/*
 * Checks what is left alive after a world is destroyed, unreferenced assets are collected, the
 * manager slots are refilled from loaded objects, or an asset bundle is unloaded. Each test builds
 * objects, makes the engine call and then looks at which objects still exist and what the manager
 * getters return. The fixture puts a clock, a delayed-call manager and the four level managers in
 * place beforehand, and its teardown destroys leftover objects.
 */
#include "WorldFixture.h"

#include "core/ManagerContext.h"
#include "core/Transform.h"
#include "gfx/Texture2D.h"
#include "player/SaveAndLoadHelper.h"
#include "serialize/ResourceManager.h"
#include "settings/TimeManager.h"
#include "support/LogCapture.h"

namespace {

using Kelvo::GameObject;

// Goes through the instance ID and not a pointer, so it can be asked about an object that has
// already been deleted.
bool Alive(SInt32 id) { return Object::IDToPointer(id) != nullptr; }

// The persistent flag makes a texture count as a file asset; without it the texture counts as made
// at run time. Nothing here deletes the result.
Texture2D* MakeTexture(bool persistent, int hideFlags = 0) {
    Texture2D* t = new Texture2D();
    if (persistent)
        t->SetIsPersistent(true);
    t->SetHideFlags(hideFlags);
    return t;
}

using SceneTeardown = WorldTest;

TEST_F(SceneTeardown, DestroyWorldKeepsOnlyFileObjectsDontSaveObjectsAndGlobalManagers) {
    Recorder* scene = MakeRecorderObject("scene", Recorder::kUpdate);
    Recorder* child = MakeRecorderObject("child", Recorder::kUpdate);
    child->GetGameObject().GetComponent<Transform>().SetParent(
        &scene->GetGameObject().GetComponent<Transform>());
    Recorder* kept = MakeRecorderObject("kept", Recorder::kUpdate);
    // The game object, its recorder and its transform all carry flag 4, so no part of this object
    // is left as an ordinary scene object.
    kept->GetGameObject().SetHideFlags(4);
    kept->SetHideFlags(4);
    kept->GetGameObject().GetComponent<Transform>().SetHideFlags(4);
    Texture2D* asset = MakeTexture(true);
    Texture2D* runtimeTexture = MakeTexture(false);
    // IDs are read before DestroyWorld, because these pointers must not be dereferenced once their
    // objects are gone.
    SInt32 sceneIDs[] = {scene->GetInstanceID(), scene->GetGameObject().GetInstanceID(),
                         child->GetGameObject().GetInstanceID(), runtimeTexture->GetInstanceID()};
    // The getters give the managers only until DestroyWorld empties their slots, so the IDs are
    // taken now.
    SInt32 levelManagers[] = {GetBehaviourManager()->GetInstanceID(),
                              GetFixedBehaviourManager()->GetInstanceID(),
                              GetLateBehaviourManager()->GetInstanceID(),
                              GetUpdateManager()->GetInstanceID()};

    testsupport::LogCapture log;
    DestroyWorld();
    for (SInt32 id : sceneIDs)
        EXPECT_FALSE(Alive(id)) << id;
    for (SInt32 id : levelManagers)
        EXPECT_FALSE(Alive(id)) << id;
    // Destroying the managers is not enough: a slot that kept its old pointer would fail here.
    EXPECT_EQ(GetBehaviourManager(), nullptr);
    EXPECT_EQ(GetUpdateManager(), nullptr);
    EXPECT_TRUE(Alive(kept->GetInstanceID()));
    EXPECT_TRUE(Alive(kept->GetGameObject().GetInstanceID()));
    EXPECT_TRUE(Alive(asset->GetInstanceID()));
    // The global slots must hold the very objects SetUp installed, not replacements.
    EXPECT_EQ(GetTimeManagerPtr(), time);
    EXPECT_EQ(GetDelayedCallManager(), delayed);
    EXPECT_FALSE(log.Contains("objects.empty"));
    // The next test shows that a surviving level manager puts this class name in the log, so its
    // absence means none was left over.
    EXPECT_FALSE(log.Contains("LevelGameManager"));
}

TEST_F(SceneTeardown, DestroyWorldReportsLevelManagersThatSurvive) {
    // A level manager outside the context is not torn down with the level.
    BehaviourManager* stray = new BehaviourManager();
    testsupport::LogCapture log;
    DestroyWorld();
    // The expected text is the expression that searches for objects derived from LevelGameManager;
    // stray is what it finds.
    EXPECT_TRUE(log.Contains("Object::FindAllDerivedObjects (ClassID (LevelGameManager), NULL)"));
    // The level teardown leaves stray alive, so the test destroys it itself.
    DestroyObject(stray);
}

// A texture is collected only when it is persistent, lacks flag 4 and is not reached from a root.
// Each of the six textures varies one of these conditions or the path that leads to it.
TEST_F(SceneTeardown, CollectionDeletesOnlyUnreachedFileAssets) {
    Texture2D* unreferenced = MakeTexture(true);
    Texture2D* runtimeUnreferenced = MakeTexture(false);
    Texture2D* dontSave = MakeTexture(true, 4);
    Texture2D* fromScene = MakeTexture(true);
    Texture2D* throughFileComponent = MakeTexture(true);
    Texture2D* fromUnreachedFileObject = MakeTexture(true);

    // A scene object (a root) names a texture directly.
    Recorder* scene = MakeRecorderObject("scene", 0);
    scene->reference = PPtr<Object>(fromScene);
    // A scene game object reaches a file component through its component list, and the file
    // component names a texture.
    Recorder* fileComponent = new Recorder();
    // Being persistent, the component is no root of its own, so its texture can survive only by
    // way of the scene game object's component list.
    fileComponent->SetIsPersistent(true);
    fileComponent->reference = PPtr<Object>(throughFileComponent);
    scene->GetGameObject().AddComponent(*fileComponent);
    // A file object that nothing reaches is no root: its texture goes.
    Recorder* unreached = new Recorder();
    unreached->SetIsPersistent(true);
    // Shows that being referenced does not keep an asset; the object that refers to it must itself
    // be reached.
    unreached->reference = PPtr<Object>(fromUnreachedFileObject);

    // Pairs each ID with the expected outcome before the collection runs, since two of the
    // textures will no longer exist afterwards.
    struct Expect {
        SInt32 id;
        bool kept;
    } expect[] = {{unreferenced->GetInstanceID(), false},
                  {runtimeUnreferenced->GetInstanceID(), true},
                  {dontSave->GetInstanceID(), true},
                  {fromScene->GetInstanceID(), true},
                  {throughFileComponent->GetInstanceID(), true},
                  {fromUnreachedFileObject->GetInstanceID(), false}};
    CleanupUnreferencedAssets();
    for (const Expect& e : expect)
        EXPECT_EQ(Alive(e.id), e.kept) << e.id;
    EXPECT_TRUE(Alive(unreached->GetInstanceID())); // only assets are collected
    DestroyObject(unreached);
}

TEST_F(SceneTeardown, CollectorWalksFromTheRootsAndChangesNoReference) {
    Texture2D* texture = MakeTexture(true);
    Recorder* scene = MakeRecorderObject("scene", 0);
    scene->reference = PPtr<Object>(texture);
    Recorder* dangling = MakeRecorderObject("dangling", 0);
    dangling->reference = PPtr<Object>::FromInstanceID(123456); // not loaded: not followed
    Recorder* other = MakeRecorderObject("other", 0);

    // One root is a game object and the other a bare component. From the game object the walk gets
    // to its transform and recorder, and from the recorder to the texture. Nothing links either
    // root to other, so it stays out.
    std::set<Object*> roots = {&scene->GetGameObject(), dangling};
    std::set<Object*> reachable;
    GarbageCollector collector;
    collector.CollectWithRoots(roots, reachable);
    EXPECT_EQ(reachable.count(texture), 1u);
    EXPECT_EQ(reachable.count(scene), 1u);
    EXPECT_EQ(reachable.count(&scene->GetGameObject().GetComponent<Transform>()), 1u);
    EXPECT_EQ(reachable.count(&other->GetGameObject()), 0u);
    EXPECT_EQ(reachable.count(other), 0u);
    // An ID that resolves to nothing is skipped by the walk but must not be reset to zero.
    EXPECT_EQ(dangling->reference.GetInstanceID(), 123456);

    std::set<Object*> computed;
    // Here the engine picks the roots: the recorder qualifies as a scene object, while the texture
    // it names does not.
    CalculateGarbageCollectionRoots(computed);
    EXPECT_EQ(computed.count(texture), 0u); // a file asset is no root
    EXPECT_EQ(computed.count(scene), 1u);
}

TEST_F(SceneTeardown, ContextFromLoadedTakesTheOneInstanceOfEachClass) {
    ManagerContext& context = GetManagerContext();
    // One live object of every registered manager class (the fixture made some already).
    std::vector<Object*> made;
    for (int slot = 0; slot < ManagerContext::kManagerCount; ++slot) {
        int classID = context.m_ManagerClassIDs[slot];
        // With no list passed, the call serves only as a count. Classes that already have an
        // instance, such as TimeManager from SetUp, are skipped so that each ends up with exactly
        // one; a class ID of -1 gives nothing to produce.
        if (classID != -1 && Object::FindAllDerivedObjects(classID, nullptr) == 0) {
            Object* o = Object::Produce(classID);
            ASSERT_NE(o, nullptr) << slot;
            made.push_back(o);
        }
    }
    // An empty result means that no class was missing or duplicated.
    EXPECT_EQ(ResetManagerContextFromLoaded(), "");
    EXPECT_EQ(GetTimeManagerPtr(), time);
    EXPECT_EQ(GetDelayedCallManager(), delayed);

    // A second clock and no delayed-call manager; a level slot without its class stays quiet.
    TimeManager* second = new TimeManager();
    DestroyObject(delayed);
    DestroyObject(GetUpdateManager());
    // Each problem adds a message with a leading space. The destroyed UpdateManager adds none,
    // because its slot belongs to the level.
    EXPECT_EQ(ResetManagerContextFromLoaded(),
              " Too many instances of TimeManager Missing DelayedCallManager");
    // With two candidates the slot is left null; neither instance is picked.
    EXPECT_EQ(GetTimeManagerPtr(), nullptr);
    EXPECT_EQ(GetDelayedCallManager(), nullptr);
    EXPECT_EQ(GetUpdateManager(), nullptr);
    EXPECT_NE(GetBehaviourManager(), nullptr);
    DestroyObject(second);
    // The object was destroyed above, so the fixture's member must not go on pointing at it.
    delayed = nullptr;
}

TEST_F(SceneTeardown, UnloadingAnAssetBundleDestroysItsObjectsOnlyWhenAsked) {
    for (bool all : {false, true}) {
        Recorder* listedObject = MakeRecorderObject("listed", 0);
        Texture2D* listedTexture = MakeTexture(true);
        AssetBundle* bundle = new AssetBundle();
        bundle->m_Container.insert(std::make_pair(std::string("a/texture"), PPtr<Object>(listedTexture)));
        bundle->m_Container.insert(
            std::make_pair(std::string("a/object"), PPtr<Object>(&listedObject->GetGameObject())));
        // No object has this ID, so the unload has to cope with an entry that does not resolve.
        bundle->m_Container.insert(std::make_pair(std::string("a/missing"), PPtr<Object>::FromInstanceID(424242)));
        // The bundle lists itself, so its own entry must not lead to a second deletion.
        bundle->m_Container.insert(std::make_pair(std::string("self"), PPtr<Object>(bundle)));
        SInt32 ids[] = {bundle->GetInstanceID(), listedTexture->GetInstanceID(),
                        listedObject->GetGameObject().GetInstanceID(), listedObject->GetInstanceID()};
        UnloadWiiAssetBundle(*bundle, all);
        EXPECT_FALSE(Alive(ids[0]));
        // Starts at 1 because the bundle goes in both modes. The recorder at index 3 is not listed
        // in the bundle and shares the fate of its game object.
        for (int i = 1; i < 4; ++i)
            EXPECT_EQ(Alive(ids[i]), !all) << all << " " << i;
        if (!all) {
            // When the contents are kept, they are destroyed by hand before the second round.
            // Destroying the game object takes its recorder along, so ids[3] needs no call.
            DestroyObject(Object::IDToPointer(ids[2]));
            DestroyObject(Object::IDToPointer(ids[1]));
        }
    }
}

} // namespace
