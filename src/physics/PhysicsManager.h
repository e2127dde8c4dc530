#pragma once
// The global manager of manager slot 10 that owns the physics library: the SDK with its active
// and inactive scenes, the world-wide settings (partly held by the SDK), one simulation step per
// fixed time step, the write-back of simulated poses to Transforms (parents first) and their
// smoothing between steps.
#include "core/GameManager.h"
#include "core/LinkedList.h"
#include "core/PPtr.h"
#include "core/math/Ray.h"
#include "core/math/Vector3.h"
#include "physics/PhysicMaterial.h"
#include "physics/Rigidbody.h"

#include <sdk/px/Foundation.h>

#include <vector>

namespace px {
class Cooking;
class PhysicsSDK;
class Scene;
} // namespace px

// The library's allocator: every block from MEM2, null passed back on failure.
class NovodexAllocator : public px::UserAllocator {
public:
    void* mallocDebug(std::size_t size, const char* fileName, int line) override;
    void* mallocDebug(std::size_t size, const char* fileName, int line, const char* className,
                      px::MemoryType type) override;
    void* malloc(std::size_t size) override;
    void* malloc(std::size_t size, px::MemoryType type) override;
    void* realloc(void* memory, std::size_t size) override;
    void free(void* memory) override;
};

// The library's error and log sink.
class ErrorStream : public px::UserOutputStream {
public:
    // The library's debug warnings (206) are dropped; the rest is logged as an error with the
    // library's file and line.
    void reportError(px::ErrorCode code, const char* message, const char* file, int line) override;
    px::AssertResponse reportAssertViolation(const char* message, const char* file, int line) override;
    void print(const char* message) override;
};

class PhysicsManager : public GlobalGameManager {
    REGISTER_DERIVED_CLASS(PhysicsManager, GlobalGameManager, 55)
    DECLARE_OBJECT_SERIALIZE()
public:
    typedef ListNode<Rigidbody*> BodyNode;
    typedef List<BodyNode> BodyList;
    enum { kDepthBuckets = 64 };

    // Starts the SDK, cooking and both scenes; a failure is logged and start-up goes on.
    static void InitializeClass();
    // Releases everything and clears the SDK and scene globals.
    static void CleanupClass();

    PhysicsManager();
    ~PhysicsManager() override;

    void AwakeFromLoad(bool awakeFromLoad) override;
    void Reset() override;

    // One physics step of the fixed time step, then the write-back of the simulated poses.
    virtual void FixedUpdate();
    // The smoothing of interpolated and extrapolated bodies between steps.
    virtual void DynamicUpdate();
    // Puts interpolated bodies back to their simulated pose before a frame's first fixed step
    // (virtual so the frame loop's calls can be watched).
    virtual void ResetInterpolatedTransformPosition();
    // After the old world is destroyed: a new active scene, when the old one is really empty.
    void RecreateScene();
    // Whether a collider on a layer of the mask lies on the ray within the distance. Rays hit
    // nothing until the physics queries are built.
    bool RaycastTest(const Ray& ray, float distance, int layerMask) const;

    // Files a body's node in the depth bucket of its Transform (63 and deeper share the last).
    void AddBody(int depth, BodyNode& node);
    // Switches the transform-changed handlers of colliders and rigid bodies off and on again.
    void SetTransformMessageEnabled(bool enabled);
    // Scene material 0 from the default material, or from built-in values without one.
    void SetupDefaultMaterial();

    // ---- Settings ----
    const Vector3f& GetGravity() const { return m_Gravity; }
    void SetGravity(const Vector3f& gravity);
    float GetBounceThreshold() const;
    void SetBounceThreshold(float threshold);
    float GetSleepVelocity() const;
    void SetSleepVelocity(float velocity);
    float GetSleepAngularVelocity() const;
    void SetSleepAngularVelocity(float velocity);
    float GetMaxAngularVelocity() const;
    void SetMaxAngularVelocity(float velocity);
    float GetMinPenetrationForPenalty() const;
    void SetMinPenetrationForPenalty(float penetration);
    int GetSolverIterationCount() const { return m_SolverIterationCount; }
    // Clamped to [1, 100]; bodies made afterwards take it.
    void SetSolverIterationCount(int count);

    typedef List<ListNode<Rigidbody::InterpolationInfo*>> InterpolationList;
    InterpolationList& GetInterpolatedBodies() { return m_InterpolatedBodies; }
    const std::vector<SInt32>& GetTransformMessageClasses() const { return m_TransformMessageClasses; }
    BodyList& GetDepthBucket(int i) { return m_DepthBuckets[i]; }

private:
    Vector3f m_Gravity;
    PPtr<PhysicMaterial> m_DefaultMaterial;
    PhysicMaterial* m_CachedDefaultMaterial;
    int m_SolverIterationCount;
    std::vector<SInt32> m_TransformMessageClasses;
    // Which of the classes had their handler on when write-back switched them off.
    std::vector<SInt32> m_SwitchedOffClasses;
    InterpolationList m_InterpolatedBodies;
    BodyList m_DepthBuckets[kDepthBuckets];
};

// Slot 10; the pointer form is null when the global settings hold no manager (a disc without
// physics settings): callers then do nothing.
PhysicsManager& GetPhysicsManager();
PhysicsManager* GetPhysicsManagerPtr();

// The library's handles: null before InitializeClass, after CleanupClass and after a failed
// start. Without them every physics component does nothing.
px::PhysicsSDK* GetDynamicsSDK();
px::Scene* GetDynamicsScene();
px::Scene* GetInactiveDynamicsScene();
px::Cooking* GetDynamicsCooking();
NovodexAllocator& GetPhysicsAllocator();
ErrorStream& GetPhysicsErrorStream();
