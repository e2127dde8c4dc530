#pragma once
// The fixed table of 26 slots through which the engine reaches each singleton manager: 0 to 16
// global managers, 17 to 25 the managers of the loaded level.
class Object;

class ManagerContext {
public:
    enum Slot {
        kPlayerSettings = 0,
        kInputManager,
        kTagManager,
        kAudioManager,
        kScriptMapper,
        kMonoManager,
        kRenderManager,
        kTimeManager,
        kAnimationManager,
        kDelayedCallManager,
        kPhysicsManager,
        kBuildSettings,
        kNotificationManager,
        kQualitySettings,
        kResourceManager,
        kNetworkManager,
        kMasterServerInterface,
        kGlobalManagerCount,
        kScene = kGlobalManagerCount,
        kBehaviourManager,
        kFixedBehaviourManager,
        kLateBehaviourManager,
        kUpdateManager,
        kPipelineManager,
        kRenderSettings,
        kHaloManager,
        kLightmapSettings,
        kManagerCount
    };

    ManagerContext();
    // Looks up the class expected in each slot; a class that is not registered leaves -1.
    void InitializeClasses();

    Object* m_Managers[kManagerCount];
    int m_ManagerClassIDs[kManagerCount];
};

ManagerContext& GetManagerContext();
// The slot must be 0 to 25; others read as null.
Object* GetManagerFromContext(int slot);
Object* GetManagerPtrFromContext(int slot);
void SetManagerPtrInContext(int slot, Object* manager);
// The world-playing state: starts true and nothing in the player clears it; tests switch it.
bool IsWorldPlaying();
void SetIsWorldPlaying(bool playing);
