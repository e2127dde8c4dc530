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
#include "physics/Collision.h"
#include "physics/Joint.h"
#include "physics/PhysicMaterial.h"
#include "physics/RaycastHit.h"
#include "physics/Rigidbody.h"

#include <sdk/px/Foundation.h>

#include <set>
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

class BrokenJointMessage;
class Collider;
class ContactMessage;
class TriggerMessage;

class PhysicsManager : public GlobalGameManager {
    REGISTER_DERIVED_CLASS(PhysicsManager, GlobalGameManager, 55)
    DECLARE_OBJECT_SERIALIZE()
public:
    // One trigger event of a step: status 1 enter, 2 leave, 4 stay.
    struct RecordedTrigger {
        UInt32 status;
        Collider* triggerCollider;
        Collider* otherCollider;
    };
    // One broken joint of a step; resolved again at each use.
    struct RecordedJointBreak {
        float breakingForce;
        PPtr<Kelvo::Joint> joint;
    };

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
    // ---- Queries: every shape of the active scene, static or dynamic, triggers included, on
    // the layers whose bits are set in the mask. A distance of +infinity is the largest float;
    // a ray without a finite origin, direction and distance, or with a zero direction, hits
    // nothing. The direction need not be of unit length.
    // Whether any shape lies on the ray within the distance.
    bool RaycastTest(const Ray& ray, float distance, int layerMask) const;
    // The closest hit, with every field filled.
    bool Raycast(const Ray& ray, float distance, RaycastHit& hit, int layerMask) const;
    // Every hit within the distance, in the library's order (not by distance). One list shared
    // by all calls: valid until the next call.
    std::vector<RaycastHit>& RaycastAll(const Ray& ray, float distance, int layerMask);
    // The colliders whose shapes really overlap the sphere, once per shape, in m_OverlapResults
    // (valid until the next call).
    std::vector<Collider*>& OverlapSphere(const Vector3f& centre, float radius, int layerMask);
    bool SphereTest(const Vector3f& centre, float radius, int layerMask) const;
    // The points within the radius of the segment from start to end.
    bool CapsuleTest(const Vector3f& start, const Vector3f& end, float radius, int layerMask) const;
    // The two shapes stop (true) or start again (false) colliding; the setting ends when either
    // shape is made again. Without a shape on both, logged and nothing changes.
    void IgnoreCollision(Collider& a, Collider& b, bool ignore);

    // The trigger, contact and joint-break reports of the active scene.
    void CreateReports();
    void CleanupReports();
    // The step's records as scripts messages, in the order triggers, contacts, joint breaks;
    // each list is empty afterwards.
    void DeliverRecordedEvents();
    std::vector<RecordedTrigger>& GetRecordedTriggers() { return m_RecordedTriggers; }
    std::vector<Collision>& GetRecordedContacts() { return m_RecordedContacts; }
    std::vector<RecordedJointBreak>& GetRecordedJointBreaks() { return m_RecordedJointBreaks; }

    // Files a body's node in the depth bucket of its Transform (63 and deeper share the last).
    void AddBody(int depth, BodyNode& node);
    // Switches the transform-changed handlers of colliders and rigid bodies off and on again.
    void SetTransformMessageEnabled(bool enabled);
    // Scene material 0 from the default material, or from built-in values without one.
    void SetupDefaultMaterial();
    PhysicMaterial* GetCachedDefaultMaterial() const { return m_CachedDefaultMaterial; }
    const PPtr<PhysicMaterial>& GetDefaultMaterial() const { return m_DefaultMaterial; }
    void SetDefaultMaterial(PPtr<PhysicMaterial> material);

    // ---- Material registry: every physic material made ----
    void RegisterMaterial(PPtr<PhysicMaterial> material);
    // Drops the materials that are neither in memory nor loadable any more.
    void CleanupUnloadableMaterials();
    const std::set<PPtr<PhysicMaterial>>& GetRegisteredMaterials() const { return m_RegisteredMaterials; }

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
    std::set<PPtr<PhysicMaterial>> m_RegisteredMaterials;
    std::vector<RecordedTrigger> m_RecordedTriggers;
    std::vector<Collision> m_RecordedContacts;
    std::vector<RecordedJointBreak> m_RecordedJointBreaks;
    TriggerMessage* m_TriggerReport;
    ContactMessage* m_ContactReport;
    BrokenJointMessage* m_JointReport;
    int m_SolverIterationCount;
    std::vector<SInt32> m_TransformMessageClasses;
    // Which of the classes had their handler on when write-back switched them off.
    std::vector<SInt32> m_SwitchedOffClasses;
    InterpolationList m_InterpolatedBodies;
    BodyList m_DepthBuckets[kDepthBuckets];
    std::vector<Collider*> m_OverlapResults;
};

// Slot 10; the pointer form is null when the global settings hold no manager (a disc without
// physics settings): callers then do nothing.
PhysicsManager& GetPhysicsManager();
PhysicsManager* GetPhysicsManagerPtr();
// The closest hit of the manager in slot 10 (PhysicsManager::Raycast); no hit without one.
bool RaycastInWorld(const Ray& ray, float distance, RaycastHit& hit, int layerMask);

// The library's handles: null before InitializeClass, after CleanupClass and after a failed
// start. Without them every physics component does nothing.
px::PhysicsSDK* GetDynamicsSDK();
px::Scene* GetDynamicsScene();
px::Scene* GetInactiveDynamicsScene();
px::Cooking* GetDynamicsCooking();
NovodexAllocator& GetPhysicsAllocator();
ErrorStream& GetPhysicsErrorStream();
