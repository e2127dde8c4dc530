/*
 * Starts and stops the physics library, keeps its handles in file globals and runs the simulation
 * for the manager in its slot. InitializeClass fills the globals and CleanupClass empties them;
 * code that uses them tests for null, so a failed start leaves it idle. FixedUpdate records the
 * poses before the step, simulates, writes the results to Transforms and then delivers the
 * recorded events. DynamicUpdate places bodies between steps from those same records. Gravity and
 * the solver count live in the manager, while the other numeric settings live in the SDK and are
 * read back from it.
 */
#include "physics/PhysicsManager.h"

#include "core/BaseObject.h"
#include "core/Logging.h"
#include "core/ManagerContext.h"
#include "core/MessageIdentifier.h"
#include "core/Transform.h"
#include "physics/PhysicsConversions.h"
#include "platform/wii/WiiMemory.h"
#include "serialize/TransferVisitors.h"
#include "settings/TimeManager.h"

#include <sdk/px/Cooking.h>
#include <sdk/px/Physics.h>

#include <algorithm>
#include <cmath>

IMPLEMENT_CLASS_HAS_INIT(PhysicsManager, &PhysicsManager::InitializeClass, &PhysicsManager::CleanupClass)

namespace {
// The SDK is given the addresses of these two objects, so they have to outlive it; as globals they
// do.
NovodexAllocator gAllocator;
ErrorStream gErrorStream;
px::PhysicsSDK* gPhysicsSDK = nullptr;
px::Scene* gPhysicsScene = nullptr;
px::Scene* gInactivePhysicsScene = nullptr;
px::Cooking* gCooking = nullptr;

// Every allocation overload and realloc pass this same value, so a block is resized under the
// alignment argument it was made with.
constexpr int kMem2Alignment = -8;

// Actor groups 0 to 2 ask for no contact reports, for their start and end, and also for the
// touching in between.
constexpr px::u32 kGroupReportFlags[3] = {
    0, px::kNotifyOnStartTouch | px::kNotifyOnEndTouch,
    px::kNotifyOnStartTouch | px::kNotifyOnEndTouch | px::kNotifyOnTouch};

void CreateDynamicsScene() {
    if (!gPhysicsSDK)
        return;
    px::SceneDesc desc;
    // With the flag cleared, the scene does not simulate on a thread of its own.
    desc.flags &= ~static_cast<px::u32>(px::kSceneSimulateSeparateThread);
    // The inactive scene is made once and survives RecreateScene, which releases only the active
    // one. It gets none of the gravity, timing, group or material setup below.
    if (!gInactivePhysicsScene)
        gInactivePhysicsScene = gPhysicsSDK->createScene(desc);
    gPhysicsScene = gPhysicsSDK->createScene(desc);
    if (!gPhysicsScene)
        return;
    gPhysicsScene->setGravity(px::Vec3(0.0f, -9.81f, 0.0f));
    // Each simulate call is one step of the time it is given: one fixed step, one step.
    gPhysicsScene->setTiming(1.0f, 8, px::kTimeStepVariable);
    // A pair reports whatever either of its groups asks for: 0 with 0 reports nothing, 0 with 1
    // reports start and end, and 0 with 2 adds the touching in between. Both orders of a pair are
    // set, to the same flags.
    for (px::u16 i = 0; i < 3; ++i)
        for (px::u16 j = 0; j < 3; ++j)
            gPhysicsScene->setActorGroupPairFlags(i, j, kGroupReportFlags[i] | kGroupReportFlags[j]);
    // Shapes of group 3 pass through each other but still collide with the other groups.
    gPhysicsScene->setGroupCollisionFlag(3, 3, false);
    px::MaterialDesc material;
    // The order of these calls fixes the indices. Index 0 is the scene's own default material,
    // which SetupDefaultMaterial fills in; the second call reuses the description with the
    // friction flag added.
    gPhysicsScene->createMaterial(material); // 1
    material.flags |= px::kMaterialDisableFriction;
    gPhysicsScene->createMaterial(material); // 2, for wheels
}

// One NaN or infinite component is enough to fail: (0, NaN, 0) is refused as a whole.
bool IsFiniteVector(const Vector3f& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The Transform's handler of a class is the one physics switches while it writes Transforms.
int TransformChangedID() { return kTransformChanged.m_MessageID; }
} // namespace

// ---- Library callbacks ----

void* NovodexAllocator::mallocDebug(std::size_t size, const char*, int) { return wii::AllocMem2(size, kMem2Alignment); }
void* NovodexAllocator::mallocDebug(std::size_t size, const char*, int, const char*, px::MemoryType) {
    return wii::AllocMem2(size, kMem2Alignment);
}
void* NovodexAllocator::malloc(std::size_t size) { return wii::AllocMem2(size, kMem2Alignment); }
void* NovodexAllocator::malloc(std::size_t size, px::MemoryType) { return wii::AllocMem2(size, kMem2Alignment); }
void* NovodexAllocator::realloc(void* memory, std::size_t size) { return wii::ReallocMem2(memory, size, kMem2Alignment); }
void NovodexAllocator::free(void* memory) { wii::FreeMem2(memory); }

void ErrorStream::reportError(px::ErrorCode code, const char* message, const char* file, int line) {
    if (code == px::kErrorDebugWarning)
        return;
    DebugStringToFile(message, 0, file, line, kLogError);
}

// The answer lets the library carry on after the assert has been logged.
px::AssertResponse ErrorStream::reportAssertViolation(const char* message, const char* file, int line) {
    DebugStringToFile(message, 0, file, line, kLogAssert);
    return px::kAssertContinue;
}

void ErrorStream::print(const char* message) { DebugStringToFile(message, 0, "PhysicsManager", 102, kLogWarning); }

px::PhysicsSDK* GetDynamicsSDK() { return gPhysicsSDK; }
px::Scene* GetDynamicsScene() { return gPhysicsScene; }
px::Scene* GetInactiveDynamicsScene() { return gInactivePhysicsScene; }
px::Cooking* GetDynamicsCooking() { return gCooking; }
NovodexAllocator& GetPhysicsAllocator() { return gAllocator; }
ErrorStream& GetPhysicsErrorStream() { return gErrorStream; }

// Only for callers that know a manager is in the slot, since the pointer is dereferenced without a
// test. The others take the pointer form.
PhysicsManager& GetPhysicsManager() { return *GetPhysicsManagerPtr(); }
PhysicsManager* GetPhysicsManagerPtr() {
    return static_cast<PhysicsManager*>(GetManagerPtrFromContext(ManagerContext::kPhysicsManager));
}

// ---- Start and end ----

void PhysicsManager::InitializeClass() {
    // Lets data stored under the older spelling load into the field that Transfer names
    // m_BounceThreshold.
    SafeBinaryRead::RegisterAllowNameConversion("PhysicsManager", "m_BounceTreshold", "m_BounceThreshold");
    gPhysicsSDK = px::CreatePhysicsSDK(px::kSDKVersion, &gAllocator, &gErrorStream);
    // Start-up goes on without an SDK: gPhysicsSDK stays null and CreateDynamicsScene returns at
    // once.
    if (!gPhysicsSDK)
        DebugStringToFile("Couldn't load physics", 0, "PhysicsManager", 0, kLogFatal);
    gCooking = px::GetCooking(px::kSDKVersion);
    // Cooking that was found but did not initialise counts as missing, so GetDynamicsCooking never
    // hands out a half-started one.
    if (!gCooking || !gCooking->initCooking(nullptr, &gErrorStream)) {
        gCooking = nullptr;
        DebugStringToFile("Couldn't load physics ", 0, "PhysicsManager", 0, kLogFatal);
    }
    CreateDynamicsScene();
}

// The teardown runs from the dependents to the owner: reports, material handles, scenes, then the
// SDK. Releasing a scene earlier would leave reports and materials with pointers into freed
// library memory.
void PhysicsManager::CleanupClass() {
    if (gCooking)
        gCooking->closeCooking();
    gCooking = nullptr;
    // Scenes are only ever made through the SDK, so without one there is nothing further to
    // release.
    if (!gPhysicsSDK)
        return;
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->CleanupReports();
    // The materials go with the scene: no physic material keeps a handle into it.
    std::vector<Object*> materials;
    Object::FindObjectsOfType(PhysicMaterial::GetClassIDStatic(), &materials);
    for (Object* material : materials)
        static_cast<PhysicMaterial*>(material)->SetLibraryMaterial(nullptr);
    if (gPhysicsScene)
        gPhysicsSDK->releaseScene(*gPhysicsScene);
    if (gInactivePhysicsScene)
        gPhysicsSDK->releaseScene(*gInactivePhysicsScene);
    gPhysicsSDK->release();
    // None of the three is reached again: all are cleared, not only the SDK.
    gPhysicsSDK = nullptr;
    gPhysicsScene = nullptr;
    gInactivePhysicsScene = nullptr;
}

// m_DefaultMaterial is still null here, so SetupDefaultMaterial gives scene material 0 the
// built-in values; a stored default material takes over in AwakeFromLoad.
PhysicsManager::PhysicsManager()
    : m_Gravity(0.0f, -9.81f, 0.0f), m_CachedDefaultMaterial(nullptr), m_TriggerReport(nullptr),
      m_ContactReport(nullptr), m_JointReport(nullptr), m_SolverIterationCount(6) {
    if (gPhysicsSDK)
        gPhysicsSDK->setParameter(px::kParamSkinWidth, 0.01f);
    SetupDefaultMaterial();
    CreateReports();
    // SetTransformMessageEnabled looks at no class outside this list. A class that has to stay
    // quiet during write-back must be in it by the end of the constructor.
    Object::FindAllDerivedClasses(56, &m_TransformMessageClasses, true);
    m_TransformMessageClasses.push_back(Rigidbody::GetClassIDStatic());
}

PhysicsManager::~PhysicsManager() { CleanupReports(); }

void PhysicsManager::Reset() {
    Super::Reset();
    m_Gravity = Vector3f(0.0f, -9.81f, 0.0f);
    m_SolverIterationCount = 6;
    if (gPhysicsSDK)
        gPhysicsSDK->setParameter(px::kParamSkinWidth, 0.01f);
}

void PhysicsManager::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    // Transfer only fills m_Gravity; this is where a loaded value reaches the scene. A scene fresh
    // from CreateDynamicsScene has -9.81 until this runs.
    if (gPhysicsScene)
        gPhysicsScene->setGravity(ToPx(m_Gravity));
    // Scene material 0 is shared by the whole scene, so only the manager that holds the slot may
    // write it.
    if (GetManagerPtrFromContext(ManagerContext::kPhysicsManager) == this) {
        SetupDefaultMaterial();
        CleanupUnloadableMaterials();
    }
}

void PhysicsManager::SetupDefaultMaterial() {
    // Resolves the reference to a plain pointer once. The cached pointer does not follow later
    // changes of m_DefaultMaterial by itself, so each change has to end in this method.
    m_CachedDefaultMaterial = m_DefaultMaterial;
    if (m_CachedDefaultMaterial) {
        m_CachedDefaultMaterial->CopyMaterialToDefault();
        return;
    }
    // Without a default material of its own, scene material 0 takes built-in values.
    if (!gPhysicsScene)
        return;
    px::MaterialDesc desc;
    desc.dynamicFriction = 0.6f;
    desc.staticFriction = 0.6f;
    if (px::Material* material = gPhysicsScene->getMaterialFromIndex(0))
        material->loadFromDesc(desc);
}

void PhysicsManager::SetDefaultMaterial(PPtr<PhysicMaterial> material) {
    m_DefaultMaterial = material;
    SetDirty();
    SetupDefaultMaterial();
}

void PhysicsManager::RegisterMaterial(PPtr<PhysicMaterial> material) {
    // A material that is already registered changes nothing and does not mark the manager dirty.
    if (m_RegisteredMaterials.insert(material).second)
        SetDirty();
}

void PhysicsManager::CleanupUnloadableMaterials() {
    // A material made at run time is kept while it lives; one whose file went is dropped.
    for (auto it = m_RegisteredMaterials.begin(); it != m_RegisteredMaterials.end();) {
        if (IsObjectAvailable(it->GetInstanceID())) {
            ++it;
            continue;
        }
        it = m_RegisteredMaterials.erase(it);
        SetDirty();
    }
}

// Swaps the active scene for a new one and moves the materials across. Descriptions have to be
// saved before the old scene goes, and the reports come down before it and are made again after
// the new one exists.
void PhysicsManager::RecreateScene() {
    if (!gPhysicsSDK)
        return;
    if (gPhysicsScene) {
        // One remaining actor, static shape or joint keeps the old scene, because something still
        // points into it. The return comes before any material has been touched.
        if (gPhysicsScene->getNbActors() || gPhysicsScene->getNbStaticShapes() || gPhysicsScene->getNbJoints())
            return;
    }
    // Every material's values survive into the new scene, with a new handle and index.
    std::vector<Object*> found;
    Object::FindObjectsOfType(PhysicMaterial::GetClassIDStatic(), &found);
    std::vector<std::pair<PhysicMaterial*, px::MaterialDesc>> saved;
    for (Object* object : found) {
        PhysicMaterial* material = static_cast<PhysicMaterial*>(object);
        px::MaterialDesc desc;
        // The description is read before the library material is released. A material without a
        // library handle is saved with default values and so gets a handle in the new scene as
        // well.
        if (px::Material* library = material->GetLibraryMaterial()) {
            library->saveToDesc(desc);
            library->getScene().releaseMaterial(*library);
        }
        material->SetLibraryMaterial(nullptr);
        saved.emplace_back(material, desc);
    }
    if (gPhysicsScene) {
        CleanupReports();
        gPhysicsSDK->releaseScene(*gPhysicsScene);
        gPhysicsScene = nullptr;
    }
    CreateDynamicsScene();
    CreateReports();
    for (auto& [material, desc] : saved) {
        // If the new scene could not be made, the handle stays null.
        material->SetLibraryMaterial(gPhysicsScene ? gPhysicsScene->createMaterial(desc) : nullptr);
        material->AwakeFromLoad(false);
    }
    // Puts m_Gravity and the default material into the new scene, which starts with built-in
    // values.
    AwakeFromLoad(false);
}

// ---- Settings ----

void PhysicsManager::SetGravity(const Vector3f& gravity) {
    // The scene refuses a gravity that is not finite and reports it: the manager keeps the one
    // the scene still has.
    if (gPhysicsScene)
        gPhysicsScene->setGravity(ToPx(gravity));
    if (!IsFiniteVector(gravity))
        return;
    m_Gravity = gravity;
    SetDirty();
}

float PhysicsManager::GetBounceThreshold() const {
    // The SDK holds the threshold with the opposite sign: a setting of 2 is stored as -2 and read
    // back as 2. Getter and setter have to flip it together.
    return gPhysicsSDK ? -gPhysicsSDK->getParameter(px::kParamBounceThreshold) : 0.0f;
}
void PhysicsManager::SetBounceThreshold(float threshold) {
    if (gPhysicsSDK)
        gPhysicsSDK->setParameter(px::kParamBounceThreshold, -threshold);
    SetDirty();
}

float PhysicsManager::GetSleepVelocity() const {
    // The SDK holds the square: 0.5 is stored as 0.25 and the root gives 0.5 again. The lower
    // bound of zero keeps a negative parameter from turning into NaN. The angular pair below works
    // the same way.
    return gPhysicsSDK ? std::sqrt(std::max(0.0f, gPhysicsSDK->getParameter(px::kParamDefaultSleepLinVelSquared))) : 0.0f;
}
void PhysicsManager::SetSleepVelocity(float velocity) {
    if (gPhysicsSDK)
        gPhysicsSDK->setParameter(px::kParamDefaultSleepLinVelSquared, velocity * velocity);
    SetDirty();
}

float PhysicsManager::GetSleepAngularVelocity() const {
    return gPhysicsSDK ? std::sqrt(std::max(0.0f, gPhysicsSDK->getParameter(px::kParamDefaultSleepAngVelSquared))) : 0.0f;
}
void PhysicsManager::SetSleepAngularVelocity(float velocity) {
    if (gPhysicsSDK)
        gPhysicsSDK->setParameter(px::kParamDefaultSleepAngVelSquared, velocity * velocity);
    SetDirty();
}

float PhysicsManager::GetMaxAngularVelocity() const {
    return gPhysicsSDK ? gPhysicsSDK->getParameter(px::kParamMaxAngularVelocity) : 0.0f;
}
void PhysicsManager::SetMaxAngularVelocity(float velocity) {
    if (gPhysicsSDK)
        gPhysicsSDK->setParameter(px::kParamMaxAngularVelocity, velocity);
    SetDirty();
}

float PhysicsManager::GetMinPenetrationForPenalty() const {
    return gPhysicsSDK ? gPhysicsSDK->getParameter(px::kParamSkinWidth) : 0.0f;
}
void PhysicsManager::SetMinPenetrationForPenalty(float penetration) {
    if (gPhysicsSDK)
        gPhysicsSDK->setParameter(px::kParamSkinWidth, penetration);
    SetDirty();
}

void PhysicsManager::SetSolverIterationCount(int count) {
    // 0 becomes 1 and 250 becomes 100. Transfer reads through this setter, so a stored count obeys
    // the same range.
    m_SolverIterationCount = std::clamp(count, 1, 100);
    SetDirty();
}

// The SDK-held values are walked through copies: the writer takes them from the SDK, the
// readers apply each one at once (a field missing from an older file keeps its current value).
template <class TransferFunction> void PhysicsManager::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    // A stored gravity that is not finite is not taken: the scene would refuse it.
    const Vector3f gravityBefore = m_Gravity;
    transfer.Transfer(m_Gravity, "m_Gravity", kRecordedFlag800);
    if (transfer.IsReading() && !IsFiniteVector(m_Gravity))
        m_Gravity = gravityBefore;
    transfer.Transfer(m_DefaultMaterial, "m_DefaultMaterial", kRecordedFlag800);
    struct Setting {
        const char* name;
        float (PhysicsManager::*get)() const;
        void (PhysicsManager::*set)(float);
    };
    // One row ties a stored field name to its getter and setter. The names are the stored format:
    // renaming one here needs a name conversion like the one in InitializeClass.
    static const Setting kSettings[] = {
        {"m_BounceThreshold", &PhysicsManager::GetBounceThreshold, &PhysicsManager::SetBounceThreshold},
        {"m_SleepVelocity", &PhysicsManager::GetSleepVelocity, &PhysicsManager::SetSleepVelocity},
        {"m_SleepAngularVelocity", &PhysicsManager::GetSleepAngularVelocity, &PhysicsManager::SetSleepAngularVelocity},
        {"m_MaxAngularVelocity", &PhysicsManager::GetMaxAngularVelocity, &PhysicsManager::SetMaxAngularVelocity},
        {"m_MinPenetrationForPenalty", &PhysicsManager::GetMinPenetrationForPenalty,
         &PhysicsManager::SetMinPenetrationForPenalty},
    };
    for (const Setting& setting : kSettings) {
        // Starting from the current value is what lets a missing field keep it: the reader leaves
        // the copy alone and the setter puts the same number back.
        float value = (this->*setting.get)();
        TransferCopy(transfer, value, setting.name);
        if (transfer.IsReading())
            (this->*setting.set)(value);
    }
    int solverIterations = m_SolverIterationCount;
    TransferCopy(transfer, solverIterations, "m_SolverIterationCount");
    if (transfer.IsReading())
        SetSolverIterationCount(solverIterations);
}
IMPLEMENT_OBJECT_SERIALIZE(PhysicsManager)

// ---- Stepping ----

void PhysicsManager::AddBody(int depth, BodyNode& node) {
    // A depth of -1 goes to bucket 0 and a depth of 70 to bucket 63. Parents-first order holds
    // between buckets, not inside one, hence the message for the last bucket.
    int bucket = std::min(std::max(depth, 0), kDepthBuckets - 1);
    if (bucket == kDepthBuckets - 1)
        DebugStringToFile("Too deep hierarchy to perform rigidbody ordering. Nested rigidbodies might look strange", 0,
                          "PhysicsManager", 0, kLogError);
    m_DepthBuckets[bucket].push_back(node);
}

// Off and on calls must come in pairs and must not nest, because each switch-off starts the list
// of switched classes afresh.
void PhysicsManager::SetTransformMessageEnabled(bool enabled) {
    MessageHandler& handler = Kelvo::GameObject::GetMessageHandler();
    const int message = TransformChangedID();
    if (!enabled) {
        // Only the classes whose handler is on now are switched, and only they come back on:
        // a class without a handler of the message is never given one.
        m_SwitchedOffClasses.clear();
        for (SInt32 classID : m_TransformMessageClasses)
            if (handler.HasMessageCallback(classID, message)) {
                handler.SetMessageEnabled(classID, message, false);
                m_SwitchedOffClasses.push_back(classID);
            }
        return;
    }
    for (SInt32 classID : m_SwitchedOffClasses)
        handler.SetMessageEnabled(classID, message, true);
    m_SwitchedOffClasses.clear();
}

// Runs one step in a fixed order: record old poses, simulate, write back, deliver events. Without
// a scene or a time manager the simulation is left out, but the later stages still run.
void PhysicsManager::FixedUpdate() {
    for (ListNode<Rigidbody::InterpolationInfo*>& node : m_InterpolatedBodies) {
        Rigidbody::InterpolationInfo& info = *node.GetData();
        // Each step makes the body eligible for smoothing again; DynamicUpdate skips it while this
        // is set.
        info.disabled = 0;
        if (info.body->GetInterpolation() == kInterpolate) {
            // The pose is taken before simulate, so it is the start of the blend, and the body's
            // own pose after the step is its end.
            info.position = info.body->GetPosition();
            info.rotation = info.body->GetRotation();
        }
    }
    TimeManager* time = GetTimeManagerPtr();
    if (gPhysicsScene && time) {
        gPhysicsScene->simulate(time->GetFixedDeltaTime());
        gPhysicsScene->flushStream();
        // The second argument makes the call wait for the step to finish, so the poses read below
        // are its results.
        gPhysicsScene->fetchResults(px::kRigidBodyFinished, true);
    }

    // Otherwise colliders and rigid bodies would react to poses that physics itself has just
    // written, as if something else had moved them.
    SetTransformMessageEnabled(false);
    // Parents before their children: a nested body ends with its own simulated pose.
    for (BodyList& bucket : m_DepthBuckets)
        for (BodyNode& node : bucket) {
            Rigidbody& body = *node.GetData();
            px::Actor* actor = body.GetActor();
            // A sleeping body has not moved, and for one driven by its Transform the Transform is
            // the source of the pose, so writing back would reverse the flow.
            if (!actor || actor->isSleeping() || body.IsDrivenByTransform())
                continue;
            if (Transform* transform = body.QueryComponent<Transform>()) {
                const px::Pose pose = actor->getGlobalPose();
                transform->SetPositionAndRotationSafe(FromPx(pose.p), FromPx(pose.q));
            }
        }
    SetTransformMessageEnabled(true);

    // Scripts may destroy objects while the step's events are delivered: the destruction waits,
    // and the records stay valid.
    SetDisableImmediateDestruction(true);
    // Delivery comes after write-back, so scripts see Transforms that already hold the new poses.
    DeliverRecordedEvents();
    SetDisableImmediateDestruction(false);
}

// Undoes the placement left by DynamicUpdate, which lies between or beyond the simulated poses. It
// skips sleeping bodies just as DynamicUpdate does.
void PhysicsManager::ResetInterpolatedTransformPosition() {
    for (ListNode<Rigidbody::InterpolationInfo*>& node : m_InterpolatedBodies) {
        Rigidbody& body = *node.GetData()->body;
        if (body.IsSleeping())
            continue;
        if (Transform* transform = body.QueryComponent<Transform>())
            transform->SetPositionAndRotationSafeWithoutNotification(body.GetPosition(), body.GetRotation());
    }
}

namespace {
// Gives the rotation made in dt seconds at angular velocity w, in radians per second. The
// quaternion holds the half angle: a speed of pi for 0.5 s gives h = pi/4, so the vector part has
// length 0.707 and the real part is 0.707, a quarter turn.
Quaternionf AngularVelocityToQuaternion(const Vector3f& w, float dt) {
    const float length = Magnitude(w);
    // A speed near zero gives no usable axis and would divide by almost nothing, so the result is
    // the identity.
    if (length <= 0.00001f)
        return Quaternionf(0, 0, 0, 1);
    const float h = 0.5f * dt * length;
    const float s = std::sin(h) / length;
    return NormalizeSafe(Quaternionf(w.x * s, w.y * s, w.z * s, std::cos(h)));
}
} // namespace

void PhysicsManager::DynamicUpdate() {
    TimeManager* time = GetTimeManagerPtr();
    if (!time)
        return;
    SetTransformMessageEnabled(false);
    // The difference of the two clocks is taken in double: after some hours a float cannot
    // hold the times apart by a fixed step.
    const float d = static_cast<float>(time->GetCurTime() - time->GetFixedTime());
    const float step = time->GetFixedDeltaTime();
    const float t = std::min(std::max(step > 0.0f ? d / step : 1.0f, 0.0f), 1.0f);
    for (ListNode<Rigidbody::InterpolationInfo*>& node : m_InterpolatedBodies) {
        Rigidbody::InterpolationInfo& info = *node.GetData();
        Rigidbody& body = *info.body;
        if (info.disabled || body.IsSleeping())
            continue;
        Vector3f position;
        Quaternionf rotation;
        switch (body.GetInterpolation()) {
        case kInterpolate:
            position = info.position * (1.0f - t) + body.GetPosition() * t;
            rotation = Slerp(info.rotation, body.GetRotation(), t);
            break;
        case kExtrapolate:
            // Extrapolation goes by the seconds in d, not by the fraction t: at a speed of 10 and
            // d = 0.01 the body is shown 0.1 ahead of its simulated position.
            position = body.GetPosition() + body.GetVelocity() * d;
            // The turn is multiplied from the left because the angular velocity is given along
            // world axes.
            rotation = AngularVelocityToQuaternion(body.GetAngularVelocity(), d) * body.GetRotation();
            break;
        default:
            // This continue belongs to the loop: a body without smoothing keeps the Transform it
            // has.
            continue;
        }
        if (Transform* transform = body.QueryComponent<Transform>())
            transform->SetPositionAndRotationSafe(position, rotation);
    }
    SetTransformMessageEnabled(true);
}
