#pragma once
// The physics library: the SDK with its global parameters and meshes, scenes that step and
// answer queries, actors (static, dynamic or kinematic) made of shapes, and materials. One
// thread; each simulate call is one step, and the same inputs in the same order give the same
// results.
#include "sdk/px/Foundation.h"

#include <vector>

namespace px {

class Actor;
class ConvexMesh;
class Joint;
struct JointDesc;
class Material;
class PhysicsSDK;
class Scene;
class Shape;
class TriangleMesh;
class UserContactReport;
class UserEntityReportShape;
class UserNotify;
class UserRaycastReport;
class UserTriggerReport;
struct RaycastHit;

// ---- SDK ----

enum SDKParameter {
    kParamPenaltyForce = 0,
    kParamSkinWidth = 1,             // stored only
    kParamDefaultSleepLinVelSquared = 2,
    kParamDefaultSleepAngVelSquared = 3,
    kParamBounceThreshold = 4,       // negative: relative normal speeds below its size do not bounce
    kParamDynFrictScaling = 5,
    kParamStaFrictScaling = 6,
    kParamMaxAngularVelocity = 7,    // the default of new bodies
    kParamCount = 8
};

// The library's defaults of the parameters settings normally overwrite.
constexpr float kDefaultSkinWidth = 0.025f;
constexpr float kDefaultSleepLinearVelocity = 0.15f;
constexpr float kDefaultSleepAngularVelocity = 0.14f;
constexpr float kDefaultBounceThreshold = -2.0f;
constexpr float kDefaultMaxAngularVelocity = 7.0f;
constexpr float kDefaultWakeUpCounter = 0.4f;

// Null when the version word is not kSDKVersion or there is no allocator (reported to the
// sink when there is one), or when creation fails.
PhysicsSDK* CreatePhysicsSDK(u32 version, UserAllocator* allocator, UserOutputStream* outputStream);

struct SceneDesc;

class PhysicsSDK {
public:
    virtual ~PhysicsSDK() {}
    // Releases every scene and mesh.
    virtual void release() = 0;
    // False for a parameter outside the table or a value that is not finite.
    virtual bool setParameter(SDKParameter parameter, float value) = 0;
    virtual float getParameter(SDKParameter parameter) const = 0;

    virtual Scene* createScene(const SceneDesc& desc) = 0;
    virtual void releaseScene(Scene& scene) = 0;
    virtual u32 getNbScenes() const = 0;

    // Meshes read from a cooked stream; each owns its data. Null for a stream that is not one.
    virtual TriangleMesh* createTriangleMesh(const Stream& stream) = 0;
    virtual ConvexMesh* createConvexMesh(const Stream& stream) = 0;
    // A mesh still used by a shape is not released (reported).
    virtual void releaseTriangleMesh(TriangleMesh& mesh) = 0;
    virtual void releaseConvexMesh(ConvexMesh& mesh) = 0;
    // The meshes made and not yet released.
    virtual u32 getNbTriangleMeshes() const = 0;
    virtual u32 getNbConvexMeshes() const = 0;
};

// ---- Materials ----

enum MaterialFlag {
    kMaterialAnisotropic = 1,
    kMaterialDisableFriction = 16,
    kMaterialDisableStrongFriction = 32,
};

// Combine modes; for a pair the larger code is used, and a code outside them averages.
enum CombineMode : int { kCombineAverage = 0, kCombineMin = 1, kCombineMultiply = 2, kCombineMax = 3 };

// A contact point whose surfaces do not slide against each other takes the pair's combined
// static friction, one that slides the combined dynamic friction. With kMaterialAnisotropic
// set and a direction (in the shape's space: it turns with the shape), the second (V)
// frictions act along the direction as it lies in the contact's plane and the first ones
// across it, an ellipse between the two (a direction along the contact's normal leaves the
// first ones all round). A pair combines its two materials' frictions along each axis of the
// first anisotropic shape's direction; a sliding contact's friction opposes its slip, at the
// ellipse's value along the slip.
struct MaterialDesc {
    float dynamicFriction = 0.0f;
    float staticFriction = 0.0f;
    float restitution = 0.0f;
    float dynamicFrictionV = 0.0f;
    float staticFrictionV = 0.0f;
    Vec3 dirOfAnisotropy = Vec3(1.0f, 0.0f, 0.0f);
    u32 flags = 0;
    CombineMode frictionCombineMode = kCombineAverage;
    CombineMode restitutionCombineMode = kCombineAverage;
    void setToDefault() { *this = MaterialDesc(); }
};

class Material {
public:
    virtual ~Material() {}
    virtual u16 getMaterialIndex() const = 0;
    virtual Scene& getScene() const = 0;
    // A description with values that are not finite is refused (reported).
    virtual void loadFromDesc(const MaterialDesc& desc) = 0;
    virtual void saveToDesc(MaterialDesc& desc) const = 0;
    virtual void setDynamicFriction(float f) = 0;
    virtual float getDynamicFriction() const = 0;
    virtual void setStaticFriction(float f) = 0;
    virtual float getStaticFriction() const = 0;
    virtual void setRestitution(float r) = 0;
    virtual float getRestitution() const = 0;
    virtual void setDynamicFrictionV(float f) = 0;
    virtual float getDynamicFrictionV() const = 0;
    virtual void setStaticFrictionV(float f) = 0;
    virtual float getStaticFrictionV() const = 0;
    virtual void setDirOfAnisotropy(const Vec3& v) = 0;
    virtual Vec3 getDirOfAnisotropy() const = 0;
    virtual void setFlags(u32 flags) = 0;
    virtual u32 getFlags() const = 0;
    virtual void setFrictionCombineMode(CombineMode mode) = 0;
    virtual CombineMode getFrictionCombineMode() const = 0;
    virtual void setRestitutionCombineMode(CombineMode mode) = 0;
    virtual CombineMode getRestitutionCombineMode() const = 0;
};

// The friction and restitution of a contact between two materials.
float CombineMaterialValues(float a, CombineMode modeA, float b, CombineMode modeB);

// ---- Shapes ----

enum ShapeType {
    kShapePlane = 0,
    kShapeSphere = 1,
    kShapeBox = 2,
    kShapeCapsule = 3,
    kShapeWheel = 4,
    kShapeConvex = 5,
    kShapeMesh = 6,
};

// Shape flags. A trigger shape (any of the first three) makes no contact response and reports
// the shapes it overlaps.
enum ShapeFlag {
    kTriggerOnEnter = 1,
    kTriggerOnLeave = 2,
    kTriggerOnStay = 4,
    kTriggerEnable = 7,
    kShapeDisableRaycasting = 64,
};

enum MeshShapeFlag { kMeshSmoothSphereCollisions = 1 };

struct ShapeDesc {
    ShapeType type;
    Pose localPose;
    u32 shapeFlags = 0;
    u16 group = 0;
    u16 materialIndex = 0;
    float density = 1.0f;
    float mass = -1.0f;
    float skinWidth = -1.0f;
    void* userData = nullptr;
    virtual ~ShapeDesc() {}

protected:
    explicit ShapeDesc(ShapeType t) : type(t) {}
};

struct BoxShapeDesc : ShapeDesc {
    Vec3 dimensions; // half extents
    BoxShapeDesc() : ShapeDesc(kShapeBox) {}
};

struct SphereShapeDesc : ShapeDesc {
    float radius = 1.0f;
    SphereShapeDesc() : ShapeDesc(kShapeSphere) {}
};

// Along the local y axis; height is the distance between the two sphere centres.
// kCapsuleSwept turns on continuous collision for the body carrying the capsule (the kit's is
// per body); a capsule thinner than a few millimetres collides as one of 5 mm.
enum CapsuleShapeFlag { kCapsuleSwept = 1 };
struct CapsuleShapeDesc : ShapeDesc {
    float radius = 1.0f;
    float height = 1.0f;
    u32 flags = 0;
    CapsuleShapeDesc() : ShapeDesc(kShapeCapsule) {}
};

struct ConvexShapeDesc : ShapeDesc {
    ConvexMesh* meshData = nullptr;
    u32 meshFlags = 0;
    ConvexShapeDesc() : ShapeDesc(kShapeConvex) {}
};

struct TriangleMeshShapeDesc : ShapeDesc {
    TriangleMesh* meshData = nullptr;
    u32 meshFlags = 0;
    TriangleMeshShapeDesc() : ShapeDesc(kShapeMesh) {}
};

class Shape {
public:
    void* userData = nullptr;
    virtual ~Shape() {}
    virtual Actor& getActor() const = 0;
    virtual ShapeType getType() const = 0;
    virtual void setGroup(u16 group) = 0;
    virtual u16 getGroup() const = 0;
    virtual void setMaterial(u16 materialIndex) = 0;
    virtual u16 getMaterial() const = 0;
    virtual void setFlag(ShapeFlag flag, bool value) = 0;
    virtual bool getFlag(ShapeFlag flag) const = 0;
    virtual u32 getFlags() const = 0;
    // The pose in the actor's frame, and in the world.
    virtual void setLocalPose(const Pose& pose) = 0;
    virtual Pose getLocalPose() const = 0;
    virtual void setGlobalPose(const Pose& pose) = 0;
    virtual Pose getGlobalPose() const = 0;
    virtual void getWorldBounds(Bounds3& bounds) const = 0;
    // The hit within maxDist (0 too) of this shape alone; false when it is missed. A ray hits
    // where it enters the shape, from its start on: a start on the surface heading in hits at
    // 0, with the normal of the face it meets most squarely; one heading out through a face it
    // starts on, or along one, edges and corners included, does not hit it, nor does one that
    // starts inside a solid shape. A triangle mesh is hit from either side, the normal facing
    // the ray's start.
    virtual bool raycast(const Ray& ray, float maxDist, u32 hintFlags, RaycastHit& hit, bool firstHit) const = 0;
    // Whether the shape really overlaps the sphere (not only its bounds).
    virtual bool checkOverlapSphere(const Sphere& sphere) const = 0;
    virtual bool checkOverlapCapsule(const Capsule& capsule) const = 0;

    // Sizes of the primitive shapes; each setter ignores values that are not finite and a
    // getter of another type answers 0.
    virtual void setDimensions(const Vec3& halfExtents) = 0;
    virtual Vec3 getDimensions() const = 0;
    virtual void setRadius(float radius) = 0;
    virtual float getRadius() const = 0;
    virtual void setHeight(float height) = 0;
    virtual float getHeight() const = 0;
    virtual ConvexMesh* getConvexMesh() const = 0;
    virtual TriangleMesh* getTriangleMesh() const = 0;
    virtual void setMeshFlags(u32 flags) = 0;
    virtual u32 getMeshFlags() const = 0;
};

// ---- Actors ----

enum ActorFlag {
    kActorDisableCollision = 1,
    kActorDisableResponse = 2,
    kActorForceConeFriction = 32, // stored only
};

enum BodyFlag {
    kBodyDisableGravity = 1,
    kBodyFrozenPosX = 2,
    kBodyFrozenPosY = 4,
    kBodyFrozenPosZ = 8,
    kBodyFrozenRotX = 16,
    kBodyFrozenRotY = 32,
    kBodyFrozenRotZ = 64,
    kBodyFrozenPos = 14,
    kBodyFrozenRot = 112,
    kBodyKinematic = 128,
};

enum ForceMode : int {
    kForce = 0,              // mass-scaled, over the step
    kImpulse = 1,            // mass-scaled, at once
    kVelocityChange = 2,     // at once, mass ignored
    kSmoothImpulse = 3,      // an impulse spread over the next step
    kSmoothVelocityChange = 4,
    kAcceleration = 5,       // over the step, mass ignored
};

struct BodyDesc {
    Pose massLocalPose;
    Vec3 massSpaceInertia;
    float mass = 0.0f;
    Vec3 linearVelocity;
    Vec3 angularVelocity;
    float wakeUpCounter = kDefaultWakeUpCounter;
    float linearDamping = 0.0f;
    float angularDamping = 0.05f;
    float maxAngularVelocity = -1.0f;   // negative: the SDK default
    float sleepLinearVelocity = -1.0f;  // plain speeds; negative: the SDK defaults
    float sleepAngularVelocity = -1.0f;
    u32 solverIterationCount = 4;
    u32 flags = 0;
    void setToDefault() { *this = BodyDesc(); }
};

struct ActorDesc {
    Pose globalPose;
    const BodyDesc* body = nullptr; // null: a static actor
    float density = 0.0f;           // used when the body has no mass
    u32 flags = 0;
    u16 group = 0;
    void* userData = nullptr;
    std::vector<const ShapeDesc*> shapes;
    void setToDefault() { *this = ActorDesc(); }
};

class Actor {
public:
    void* userData = nullptr;
    virtual ~Actor() {}
    virtual Scene& getScene() const = 0;
    virtual bool isDynamic() const = 0;

    // ---- Pose (the actor frame, not the centre of mass) ----
    // Teleports: a kinematic body gets no velocity from it.
    virtual void setGlobalPose(const Pose& pose) = 0;
    virtual void setGlobalPosition(const Vec3& position) = 0;
    virtual void setGlobalOrientation(const Quat& orientation) = 0;
    virtual Pose getGlobalPose() const = 0;
    virtual Vec3 getGlobalPosition() const = 0;
    virtual Quat getGlobalOrientation() const = 0;
    // Kinematic bodies: reached during the next step, pushing what is in the way.
    virtual void moveGlobalPose(const Pose& pose) = 0;
    virtual void moveGlobalPosition(const Vec3& position) = 0;
    virtual void moveGlobalOrientation(const Quat& orientation) = 0;

    // ---- Shapes ----
    virtual Shape* createShape(const ShapeDesc& desc) = 0;
    virtual void releaseShape(Shape& shape) = 0;
    virtual u32 getNbShapes() const = 0;
    virtual Shape* const* getShapes() const = 0;

    virtual void setGroup(u16 group) = 0;
    virtual u16 getGroup() const = 0;
    virtual void raiseActorFlag(ActorFlag flag) = 0;
    virtual void clearActorFlag(ActorFlag flag) = 0;
    virtual bool readActorFlag(ActorFlag flag) const = 0;

    // ---- Body (static actors answer zeros and change nothing) ----
    virtual void raiseBodyFlag(BodyFlag flag) = 0;
    virtual void clearBodyFlag(BodyFlag flag) = 0;
    virtual bool readBodyFlag(BodyFlag flag) const = 0;
    virtual void setMass(float mass) = 0;
    virtual float getMass() const = 0;
    virtual void setCMassLocalPose(const Pose& pose) = 0;
    virtual void setCMassLocalPosition(const Vec3& position) = 0;
    virtual void setCMassLocalOrientation(const Quat& orientation) = 0;
    virtual Pose getCMassLocalPose() const = 0;
    virtual Vec3 getCMassGlobalPosition() const = 0;
    virtual void setMassSpaceInertiaTensor(const Vec3& inertia) = 0;
    virtual Vec3 getMassSpaceInertiaTensor() const = 0;
    // Mass, centre of mass and inertia from the solid (non-trigger) shapes: by density, or,
    // when totalMass is above 0, spread by volume over that mass. False when the shapes have no
    // volume.
    virtual bool updateMassFromShapes(float density, float totalMass) = 0;
    virtual void setLinearDamping(float damping) = 0;
    virtual float getLinearDamping() const = 0;
    virtual void setAngularDamping(float damping) = 0;
    virtual float getAngularDamping() const = 0;
    virtual void setLinearVelocity(const Vec3& velocity) = 0;
    virtual Vec3 getLinearVelocity() const = 0;
    virtual void setAngularVelocity(const Vec3& velocity) = 0;
    virtual Vec3 getAngularVelocity() const = 0;
    virtual void setMaxAngularVelocity(float maximum) = 0;
    virtual float getMaxAngularVelocity() const = 0;
    virtual void setSleepLinearVelocity(float threshold) = 0;
    virtual float getSleepLinearVelocity() const = 0;
    virtual void setSleepAngularVelocity(float threshold) = 0;
    virtual float getSleepAngularVelocity() const = 0;
    virtual bool isSleeping() const = 0;
    virtual void wakeUp(float wakeCounterValue = kDefaultWakeUpCounter) = 0;
    virtual void putToSleep() = 0;
    virtual void setSolverIterationCount(u32 count) = 0;
    virtual u32 getSolverIterationCount() const = 0;
    virtual void addForce(const Vec3& force, ForceMode mode = kForce) = 0;
    virtual void addLocalForce(const Vec3& force, ForceMode mode = kForce) = 0;
    virtual void addTorque(const Vec3& torque, ForceMode mode = kForce) = 0;
    virtual void addLocalTorque(const Vec3& torque, ForceMode mode = kForce) = 0;
    virtual void addForceAtPos(const Vec3& force, const Vec3& position, ForceMode mode = kForce) = 0;
    virtual void addForceAtLocalPos(const Vec3& force, const Vec3& localPosition, ForceMode mode = kForce) = 0;
    virtual Vec3 getPointVelocity(const Vec3& worldPoint) const = 0;
    virtual Vec3 getLocalPointVelocity(const Vec3& localPoint) const = 0;
    // The body's whole state, as a description a new actor can be made from.
    virtual bool saveBodyToDesc(BodyDesc& desc) const = 0;
};

// ---- Scenes ----

enum SceneFlag { kSceneSimulateSeparateThread = 4 };
enum TimeStepMethod { kTimeStepFixed = 0, kTimeStepVariable = 1 };
enum ShapesType { kStaticShapes = 1, kDynamicShapes = 2, kAllShapes = 3 };

// Pair flags: the ignore flag of a shape pair, and the contact events of actor group pairs.
enum ContactPairFlag {
    kIgnorePair = 1,
    kNotifyOnStartTouch = 2,
    kNotifyOnEndTouch = 4,
    kNotifyOnTouch = 8,
};

enum SimulationStatus { kRigidBodyFinished = 1 };

struct SceneDesc {
    Vec3 gravity;
    u32 flags = kSceneSimulateSeparateThread;
    UserTriggerReport* userTriggerReport = nullptr;
    UserContactReport* userContactReport = nullptr;
    UserNotify* userNotify = nullptr;
    void* userData = nullptr;
    void setToDefault() { *this = SceneDesc(); }
};

// Which fields of a hit to compute; all of them are filled whatever is asked.
enum RaycastBit {
    kRaycastShape = 1,
    kRaycastImpact = 2,
    kRaycastNormal = 4,
    kRaycastFaceIndex = 8,
    kRaycastDistance = 16,
    kRaycastUV = 32,
    kRaycastFaceNormal = 64,
    kRaycastMaterial = 128,
    kRaycastAll = 255,
};

struct RaycastHit {
    Shape* shape = nullptr;
    Vec3 worldImpact;
    Vec3 worldNormal;
    u32 faceID = 0;         // the triangle of a triangle mesh; 0 on other shapes
    float distance = 0.0f;
    float u = 0.0f, v = 0.0f; // impact = (1 - u - v) p0 + u p1 + v p2 on a triangle; 0 elsewhere
    u16 materialIndex = 0;
    u32 flags = 0;
};

class Scene {
public:
    void* userData = nullptr;
    virtual ~Scene() {}
    virtual PhysicsSDK& getPhysicsSDK() const = 0;

    virtual void setGravity(const Vec3& gravity) = 0;
    virtual Vec3 getGravity() const = 0;
    // Stored; whatever the method, each simulate call is one step of the time it is given.
    virtual void setTiming(float maxTimestep, u32 maxIter, TimeStepMethod method) = 0;
    virtual void getTiming(float& maxTimestep, u32& maxIter, TimeStepMethod& method) const = 0;

    // Collision between shape groups 0 to 31 (all pairs collide at first).
    virtual void setGroupCollisionFlag(u16 group1, u16 group2, bool enable) = 0;
    virtual bool getGroupCollisionFlag(u16 group1, u16 group2) const = 0;
    // Contact events wanted for pairs of actor groups.
    virtual void setActorGroupPairFlags(u16 group1, u16 group2, u32 flags) = 0;
    virtual u32 getActorGroupPairFlags(u16 group1, u16 group2) const = 0;
    // Only kIgnorePair: the two shapes never collide.
    virtual void setShapePairFlags(Shape& shape1, Shape& shape2, u32 flags) = 0;
    virtual u32 getShapePairFlags(Shape& shape1, Shape& shape2) const = 0;

    // Material 0 exists with the scene and cannot be released.
    virtual Material* createMaterial(const MaterialDesc& desc) = 0;
    virtual void releaseMaterial(Material& material) = 0;
    virtual Material* getMaterialFromIndex(u16 index) const = 0;
    virtual u16 getHighestMaterialIndex() const = 0;

    virtual Actor* createActor(const ActorDesc& desc) = 0;
    virtual void releaseActor(Actor& actor) = 0;
    virtual u32 getNbActors() const = 0;
    virtual Actor** getActors() = 0;
    virtual u32 getNbStaticShapes() const = 0;
    virtual u32 getNbDynamicShapes() const = 0;
    virtual u32 getNbJoints() const = 0;
    // Null (reported) for a descriptor that is not valid: no dynamic actor, an actor of another
    // scene, values that are not finite.
    virtual Joint* createJoint(const JointDesc& desc) = 0;
    virtual void releaseJoint(Joint& joint) = 0;

    // One step of dt (a dt of nearly 0 makes none); fetchResults then hands the step's reports
    // to the report objects on the calling thread.
    virtual void simulate(float dt) = 0;
    virtual void flushStream() = 0;
    virtual bool fetchResults(SimulationStatus status, bool block = false, u32* errorState = nullptr) = 0;

    virtual void setUserTriggerReport(UserTriggerReport* report) = 0;
    virtual UserTriggerReport* getUserTriggerReport() const = 0;
    virtual void setUserContactReport(UserContactReport* report) = 0;
    virtual UserContactReport* getUserContactReport() const = 0;
    virtual void setUserNotify(UserNotify* notify) = 0;
    virtual UserNotify* getUserNotify() const = 0;

    // ---- Queries: shapes of the groups whose bits are set in groups ----
    // Rays meet each shape as Shape::raycast does.
    virtual bool raycastAnyShape(const Ray& ray, ShapesType shapesType, u32 groups = 0xffffffff,
                                 float maxDist = 3.4e38f) const = 0;
    virtual Shape* raycastClosestShape(const Ray& ray, ShapesType shapesType, RaycastHit& hit,
                                       u32 groups = 0xffffffff, float maxDist = 3.4e38f,
                                       u32 hintFlags = kRaycastAll) const = 0;
    // Every hit, one per shape, handed to the report until it answers false; the count.
    virtual u32 raycastAllShapes(const Ray& ray, UserRaycastReport& report, ShapesType shapesType,
                                 u32 groups = 0xffffffff, float maxDist = 3.4e38f,
                                 u32 hintFlags = kRaycastAll) const = 0;
    // The shapes whose world bounds overlap the sphere (every shape that really overlaps it
    // with accurateCollision), into the array and to the callback in batches; the count.
    // groupsMask is accepted and not used.
    virtual u32 overlapSphereShapes(const Sphere& sphere, ShapesType shapesType, u32 nbShapes,
                                    Shape** shapes, UserEntityReportShape* callback,
                                    u32 activeGroups = 0xffffffff, const void* groupsMask = nullptr,
                                    bool accurateCollision = false) = 0;
    virtual bool checkOverlapSphere(const Sphere& sphere, ShapesType shapesType = kAllShapes,
                                    u32 activeGroups = 0xffffffff) const = 0;
    virtual bool checkOverlapCapsule(const Capsule& capsule, ShapesType shapesType = kAllShapes,
                                     u32 activeGroups = 0xffffffff) const = 0;
};

// Joints are in sdk/px/Joints.h.

// ---- Meshes ----

class ConvexMesh {
public:
    virtual ~ConvexMesh() {}
    virtual u32 getVertexCount() const = 0;
    virtual const Vec3* getVertices() const = 0;
    virtual u32 getTriangleCount() const = 0;
    virtual const u32* getTriangles() const = 0; // three per triangle, outward winding
    virtual u32 getReferenceCount() const = 0;
};

class TriangleMesh {
public:
    virtual ~TriangleMesh() {}
    virtual u32 getVertexCount() const = 0;
    virtual const Vec3* getVertices() const = 0;
    virtual u32 getTriangleCount() const = 0;
    virtual const u32* getTriangles() const = 0;
    virtual u32 getReferenceCount() const = 0;
};

} // namespace px
