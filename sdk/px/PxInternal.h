#pragma once
// The library's objects over the simulation kit: one dynamics world per scene, one compound
// collision shape per actor, the kit's shapes as its children.
#include "sdk/px/Cooking.h"
#include "sdk/px/Physics.h"
#include "sdk/px/Reports.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

struct btTriangleInfoMap;

namespace px {
namespace detail {

class SDKImpl;
class SceneImpl;
class ActorImpl;
class ShapeImpl;
struct WheelImpl;

// Tags in the kit's user index, so the process-wide callbacks know our objects from others.
constexpr int kActorTag = 0x70784163;
constexpr int kShapeTag = 0x70785368;

inline btVector3 ToBt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }
inline Vec3 FromBt(const btVector3& v) { return Vec3(v.x(), v.y(), v.z()); }
inline btQuaternion ToBt(const Quat& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline Quat FromBt(const btQuaternion& q) { return Quat(q.x(), q.y(), q.z(), q.w()); }
inline btTransform ToBt(const Pose& p) { return btTransform(ToBt(p.q), ToBt(p.p)); }
inline Pose FromBt(const btTransform& t) { return Pose(FromBt(t.getOrigin()), FromBt(t.getRotation())); }

inline bool Finite(float f) { return std::isfinite(f); }
inline bool Finite(const Vec3& v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }
inline bool Finite(const Quat& q) { return Finite(q.x) && Finite(q.y) && Finite(q.z) && Finite(q.w); }
inline bool Finite(const Pose& p) { return Finite(p.p) && Finite(p.q); }
// A rotation the kit can use: finite and not of length 0. It is normalised on the way in.
inline bool UsableRotation(const Quat& q) {
    return Finite(q) && q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w > 1e-12f;
}
// A query's ray with its direction made a unit vector, so that distances are along it; false
// for a start, direction or distance that is not finite, a negative distance or a zero direction.
inline bool UnitRay(const Ray& given, float maxDist, Ray& unit) {
    if (!Finite(given.orig) || !Finite(given.dir) || !(maxDist >= 0.0f))
        return false;
    const float length = ToBt(given.dir).length();
    if (!(length > 1e-12f))
        return false;
    unit = Ray(given.orig, FromBt(ToBt(given.dir) / length));
    return true;
}
inline btQuaternion Normalized(const Quat& q) { return ToBt(q).normalized(); }
inline btTransform ToBtNormalized(const Pose& p) { return btTransform(Normalized(p.q), ToBt(p.p)); }

// Reports to a sink when there is one.
void Report(UserOutputStream* out, ErrorCode code, const char* message, const char* file, int line);
#define PX_REPORT(out, code, message) ::px::detail::Report(out, code, message, __FILE_NAME__, __LINE__)

// The kit's allocation hooks and contact callbacks, installed once for the process.
void InstallKitHooks();
// Where the kit's blocks come from while an SDK lives.
void SetKitAllocator(UserAllocator* allocator);

// ---- Mass properties of one shape, for density 1 ----
struct MassProperties {
    float volume = 0.0f;
    btVector3 centre = btVector3(0, 0, 0); // in the shape's frame
    btMatrix3x3 inertia = btMatrix3x3(0, 0, 0, 0, 0, 0, 0, 0, 0); // about the centre
};
// The mass properties of a closed triangle surface (outward winding), density 1.
MassProperties PolyhedronMassProperties(const Vec3* vertices, const u32* triangles, u32 triangleCount);

// Whether two shapes placed in the world overlap (touch or penetrate).
bool ShapesOverlap(btCollisionWorld& world, const btCollisionShape& a, const btTransform& ta,
                   const btCollisionShape& b, const btTransform& tb);

// ---- Meshes ----

// Double precision for the exact ray tests: the float inputs are exact in it, and what is
// worked out from them keeps its rounding well below a float step.
struct Vec3d {
    double x = 0.0, y = 0.0, z = 0.0;
    Vec3d() = default;
    Vec3d(double a, double b, double c) : x(a), y(b), z(c) {}
    explicit Vec3d(const Vec3& v) : x(v.x), y(v.y), z(v.z) {}
    explicit Vec3d(const btVector3& v) : x(v.x()), y(v.y()), z(v.z()) {}
    Vec3d operator+(const Vec3d& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3d operator-(const Vec3d& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3d operator-() const { return {-x, -y, -z}; }
    Vec3d operator*(double s) const { return {x * s, y * s, z * s}; }
    double Dot(const Vec3d& o) const { return x * o.x + y * o.y + z * o.z; }
    Vec3d Cross(const Vec3d& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    double Length() const { return std::sqrt(Dot(*this)); }
};

// A face plane of a hull: the points x with normal . x <= offset are on its inner side.
struct HullPlane {
    Vec3d normal;
    double offset = 0.0;
};

class ConvexMeshImpl final : public ConvexMesh {
public:
    std::vector<Vec3> vertices;
    std::vector<u32> triangles;
    // The planes of the stored triangles facing out, for ray tests, and the hull's least depth
    // across them; no planes when the triangles bound no convex volume (the ray test then meets
    // the triangles themselves).
    std::vector<HullPlane> planes;
    double thickness = 0.0;
    u32 references = 0;
    MassProperties mass;
    u32 getVertexCount() const override { return static_cast<u32>(vertices.size()); }
    const Vec3* getVertices() const override { return vertices.data(); }
    u32 getTriangleCount() const override { return static_cast<u32>(triangles.size() / 3); }
    const u32* getTriangles() const override { return triangles.data(); }
    u32 getReferenceCount() const override { return references; }
};

class TriangleMeshImpl final : public TriangleMesh {
public:
    TriangleMeshImpl(std::vector<Vec3> v, std::vector<u32> t);
    ~TriangleMeshImpl() override;
    std::vector<Vec3> vertices;
    std::vector<u32> triangles;
    u32 references = 0;
    btTriangleIndexVertexArray* array = nullptr;
    btBvhTriangleMeshShape* shape = nullptr; // shared by the shapes, each through a scaled view
    btTriangleInfoMap* edges = nullptr;      // the angles at the triangles' shared edges
    u32 getVertexCount() const override { return static_cast<u32>(vertices.size()); }
    const Vec3* getVertices() const override { return vertices.data(); }
    u32 getTriangleCount() const override { return static_cast<u32>(triangles.size() / 3); }
    const u32* getTriangles() const override { return triangles.data(); }
    u32 getReferenceCount() const override { return references; }
};

// A new contact point against a triangle of a static or kinematic mesh (either side of the
// pair): its normal turned away from the triangle's shared edges where they are flat or
// concave, so a body crossing from one triangle to the next meets no edge that the mesh's
// surface does not have. The wrappers and indices are those the kit gives a new point.
void AdjustMeshEdgeContact(btManifoldPoint& cp, const btCollisionObjectWrapper* wrapper0, int part0, int index0,
                           const btCollisionObjectWrapper* wrapper1, int part1, int index1);

// Reads a cooked stream; null (reported) for anything that is not one.
ConvexMeshImpl* ReadConvexMesh(const Stream& stream, UserOutputStream* out);
TriangleMeshImpl* ReadTriangleMesh(const Stream& stream, UserOutputStream* out);

// ---- SDK ----

class SDKImpl final : public PhysicsSDK {
public:
    SDKImpl(UserAllocator* allocator, UserOutputStream* out);
    ~SDKImpl() override;
    void release() override;
    bool setParameter(SDKParameter parameter, float value) override;
    float getParameter(SDKParameter parameter) const override;
    Scene* createScene(const SceneDesc& desc) override;
    void releaseScene(Scene& scene) override;
    u32 getNbScenes() const override { return static_cast<u32>(scenes.size()); }
    TriangleMesh* createTriangleMesh(const Stream& stream) override;
    ConvexMesh* createConvexMesh(const Stream& stream) override;
    void releaseTriangleMesh(TriangleMesh& mesh) override;
    void releaseConvexMesh(ConvexMesh& mesh) override;
    u32 getNbTriangleMeshes() const override { return static_cast<u32>(triangleMeshes.size()); }
    u32 getNbConvexMeshes() const override { return static_cast<u32>(convexMeshes.size()); }

    UserAllocator* allocator;
    UserOutputStream* out;
    float parameters[kParamCount];
    std::vector<SceneImpl*> scenes;
    std::vector<ConvexMeshImpl*> convexMeshes;
    std::vector<TriangleMeshImpl*> triangleMeshes;
};

// ---- Materials ----

class MaterialImpl final : public Material {
public:
    MaterialImpl(SceneImpl& s, u16 i) : scene(s), index(i) {}
    u16 getMaterialIndex() const override { return index; }
    Scene& getScene() const override;
    void loadFromDesc(const MaterialDesc& d) override;
    void saveToDesc(MaterialDesc& d) const override { d = desc; }
    void setDynamicFriction(float f) override { Set(desc.dynamicFriction, f); }
    float getDynamicFriction() const override { return desc.dynamicFriction; }
    void setStaticFriction(float f) override { Set(desc.staticFriction, f); }
    float getStaticFriction() const override { return desc.staticFriction; }
    void setRestitution(float r) override { Set(desc.restitution, r); }
    float getRestitution() const override { return desc.restitution; }
    void setDynamicFrictionV(float f) override { Set(desc.dynamicFrictionV, f); }
    float getDynamicFrictionV() const override { return desc.dynamicFrictionV; }
    void setStaticFrictionV(float f) override { Set(desc.staticFrictionV, f); }
    float getStaticFrictionV() const override { return desc.staticFrictionV; }
    void setDirOfAnisotropy(const Vec3& v) override {
        if (Finite(v))
            desc.dirOfAnisotropy = v;
    }
    Vec3 getDirOfAnisotropy() const override { return desc.dirOfAnisotropy; }
    void setFlags(u32 flags) override { desc.flags = flags; }
    u32 getFlags() const override { return desc.flags; }
    void setFrictionCombineMode(CombineMode mode) override { desc.frictionCombineMode = mode; }
    CombineMode getFrictionCombineMode() const override { return desc.frictionCombineMode; }
    void setRestitutionCombineMode(CombineMode mode) override { desc.restitutionCombineMode = mode; }
    CombineMode getRestitutionCombineMode() const override { return desc.restitutionCombineMode; }

    SceneImpl& scene;
    u16 index;
    MaterialDesc desc;

private:
    static void Set(float& field, float value) {
        if (Finite(value))
            field = value;
    }
};

// ---- Shapes ----

class ShapeImpl final : public Shape {
public:
    ShapeImpl(ActorImpl& a, u32 serialNumber, const ShapeDesc& desc, btCollisionShape* kitShape);
    ~ShapeImpl() override;

    Actor& getActor() const override;
    ShapeType getType() const override { return type; }
    void setGroup(u16 g) override;
    u16 getGroup() const override { return group; }
    void setMaterial(u16 index) override { material = index; }
    u16 getMaterial() const override { return material; }
    void setFlag(ShapeFlag flag, bool value) override;
    bool getFlag(ShapeFlag flag) const override { return (flags & flag) != 0; }
    u32 getFlags() const override { return flags; }
    void setLocalPose(const Pose& pose) override;
    Pose getLocalPose() const override { return FromBt(local); }
    void setGlobalPose(const Pose& pose) override;
    Pose getGlobalPose() const override { return FromBt(WorldTransform()); }
    void getWorldBounds(Bounds3& bounds) const override;
    bool raycast(const Ray& ray, float maxDist, u32 hintFlags, RaycastHit& hit, bool firstHit) const override;
    bool checkOverlapSphere(const Sphere& sphere) const override;
    bool checkOverlapCapsule(const Capsule& capsule) const override;
    void setDimensions(const Vec3& halfExtents) override;
    Vec3 getDimensions() const override { return type == kShapeBox ? halfExtents : Vec3(); }
    void setRadius(float r) override;
    float getRadius() const override { return type == kShapeSphere || type == kShapeCapsule ? radius : 0.0f; }
    void setHeight(float h) override;
    float getHeight() const override { return type == kShapeCapsule ? height : 0.0f; }
    ConvexMesh* getConvexMesh() const override { return convex; }
    TriangleMesh* getTriangleMesh() const override { return mesh; }
    void setMeshFlags(u32 f) override { meshFlags = f; }
    u32 getMeshFlags() const override { return meshFlags; }

    bool IsTrigger() const { return (flags & kTriggerEnable) != 0; }
    btTransform WorldTransform() const;
    // Mass properties for density 1 in the actor's frame is the caller's work; this is the
    // shape's own, in its frame. Meshes have no volume.
    MassProperties OwnMassProperties() const;
    // Exchanges the kit shape (after a size change) in the actor's compound.
    void ReplaceKitShape(btCollisionShape* replacement);
    // The closest hit on this shape alone of the ray from origin along the unit direction, up
    // to length (which may be 0: a start on the surface heading in still hits); its distance,
    // world normal and triangle (-1 but on a triangle mesh).
    bool CastRay(const btVector3& origin, const btVector3& direction, float length, float& distance,
                      btVector3& normal, int& triangle) const;
    // The same for the segment from..to; fraction along it.
    bool RaycastSegment(const btVector3& from, const btVector3& to, float& fraction, btVector3& normal,
                        int& triangle) const;
    void FillHit(const Ray& ray, float distance, const btVector3& normal, int triangle, RaycastHit& hit) const;

    ActorImpl& actor;
    u32 serial;
    ShapeType type;
    btCollisionShape* kit;
    btTransform local;
    u16 group;
    u16 material;
    u32 flags;
    u32 meshFlags = 0;
    Vec3 halfExtents;
    float radius = 0.0f;
    float height = 0.0f;
    ConvexMeshImpl* convex = nullptr;
    TriangleMeshImpl* mesh = nullptr;
    u32 capsuleFlags = 0;
    WheelImpl* wheel = nullptr; // the wheel of a wheel shape (PxWheel.cpp)
};

// ---- Wheel shapes (PxWheel.cpp) ----
// The wheel of a new wheel shape, from its description; null for other shapes.
WheelImpl* CreateWheel(ShapeImpl& shape, const ShapeDesc& desc);
void DestroyWheel(WheelImpl* wheel);
bool ValidWheelDesc(const ShapeDesc& desc);
// The kit shape of a wheel: one that collides with nothing.
btCollisionShape* MakeWheelKitShape();
// Suspension and tire forces of every wheel of the scene, before the kit's step.
void StepWheels(SceneImpl& scene, float dt);
// Wheels touching a shape that goes forget their contact.
void ForgetWheelContacts(SceneImpl& scene, const ShapeImpl& shape);
// The kit capsule of a capsule description: thin ones get a usable radius.
btCollisionShape* MakeCapsuleKitShape(float radius, float height);

// ---- Actors ----

class ActorImpl final : public Actor {
public:
    ActorImpl(SceneImpl& s, u32 serialNumber, const ActorDesc& desc);
    ~ActorImpl() override;

    Scene& getScene() const override;
    bool isDynamic() const override { return body != nullptr; }
    void setGlobalPose(const Pose& pose) override;
    void setGlobalPosition(const Vec3& position) override;
    void setGlobalOrientation(const Quat& orientation) override;
    Pose getGlobalPose() const override { return FromBt(ActorTransform()); }
    Vec3 getGlobalPosition() const override { return FromBt(ActorTransform().getOrigin()); }
    Quat getGlobalOrientation() const override { return FromBt(ActorTransform().getRotation()); }
    void moveGlobalPose(const Pose& pose) override;
    void moveGlobalPosition(const Vec3& position) override;
    void moveGlobalOrientation(const Quat& orientation) override;
    Shape* createShape(const ShapeDesc& desc) override;
    void releaseShape(Shape& shape) override;
    u32 getNbShapes() const override { return static_cast<u32>(shapes.size()); }
    Shape* const* getShapes() const override { return shapes.empty() ? nullptr : shapes.data(); }
    void setGroup(u16 g) override { group = g; }
    u16 getGroup() const override { return group; }
    void raiseActorFlag(ActorFlag flag) override;
    void clearActorFlag(ActorFlag flag) override;
    bool readActorFlag(ActorFlag flag) const override { return (actorFlags & flag) != 0; }
    void raiseBodyFlag(BodyFlag flag) override { SetBodyFlags(bodyFlags | flag); }
    void clearBodyFlag(BodyFlag flag) override { SetBodyFlags(bodyFlags & ~static_cast<u32>(flag)); }
    bool readBodyFlag(BodyFlag flag) const override { return (bodyFlags & flag) != 0; }
    void setMass(float m) override;
    float getMass() const override { return body ? mass : 0.0f; }
    void setCMassLocalPose(const Pose& pose) override;
    void setCMassLocalPosition(const Vec3& position) override;
    void setCMassLocalOrientation(const Quat& orientation) override;
    Pose getCMassLocalPose() const override { return FromBt(massLocal); }
    Vec3 getCMassGlobalPosition() const override;
    void setMassSpaceInertiaTensor(const Vec3& i) override;
    Vec3 getMassSpaceInertiaTensor() const override { return body ? FromBt(inertia) : Vec3(); }
    bool updateMassFromShapes(float density, float totalMass) override;
    void setLinearDamping(float d) override;
    float getLinearDamping() const override { return body ? linearDamping : 0.0f; }
    void setAngularDamping(float d) override;
    float getAngularDamping() const override { return body ? angularDamping : 0.0f; }
    void setLinearVelocity(const Vec3& v) override;
    Vec3 getLinearVelocity() const override;
    void setAngularVelocity(const Vec3& v) override;
    Vec3 getAngularVelocity() const override;
    void setMaxAngularVelocity(float m) override;
    float getMaxAngularVelocity() const override { return body ? maxAngularVelocity : 0.0f; }
    void setSleepLinearVelocity(float t) override;
    float getSleepLinearVelocity() const override { return body ? sleepLinear : 0.0f; }
    void setSleepAngularVelocity(float t) override;
    float getSleepAngularVelocity() const override { return body ? sleepAngular : 0.0f; }
    bool isSleeping() const override { return body && sleeping; }
    void wakeUp(float wakeCounterValue) override;
    void putToSleep() override;
    void setSolverIterationCount(u32 count) override;
    u32 getSolverIterationCount() const override { return body ? solverIterations : 0; }
    void addForce(const Vec3& force, ForceMode mode) override;
    void addLocalForce(const Vec3& force, ForceMode mode) override;
    void addTorque(const Vec3& torque, ForceMode mode) override;
    void addLocalTorque(const Vec3& torque, ForceMode mode) override;
    void addForceAtPos(const Vec3& force, const Vec3& position, ForceMode mode) override;
    void addForceAtLocalPos(const Vec3& force, const Vec3& localPosition, ForceMode mode) override;
    Vec3 getPointVelocity(const Vec3& worldPoint) const override;
    Vec3 getLocalPointVelocity(const Vec3& localPoint) const override;
    bool saveBodyToDesc(BodyDesc& desc) const override;

    // The actor frame, and the kit object's frame (the centre of mass of a body).
    btTransform ActorTransform() const;
    bool IsKinematic() const { return body && (bodyFlags & kBodyKinematic); }
    // A body the solver moves: dynamic and not kinematic.
    bool IsSimulated() const { return body && !(bodyFlags & kBodyKinematic); }
    void SetBodyFlags(u32 flags);
    void ApplyMassToKit();
    void ApplyGravity();
    // Puts each child of the compound at its shape's pose relative to the centre of mass.
    void UpdateChildTransforms();
    int ChildIndexOf(const ShapeImpl& shape) const;
    // Drops the kit's contact caches of this actor, so filtering changes apply at once.
    void RefreshPairs();
    // Before and after the kit's step.
    void PreStep(float dt);
    void PostStep(float dt, std::vector<ActorImpl*>& woke, std::vector<ActorImpl*>& slept);
    void WakeKit();
    void ApplyForce(const btVector3& force, ForceMode mode);
    void ApplyTorque(const btVector3& torque, ForceMode mode);
    int TriggerCount() const;

    SceneImpl& scene;
    u32 serial;
    btCollisionObject* object = nullptr;
    btRigidBody* body = nullptr;
    btCompoundShape* compound = nullptr;
    std::vector<Shape*> shapes; // ShapeImpl, in creation order
    u16 group;
    u32 actorFlags;
    u32 bodyFlags = 0;
    btTransform massLocal = btTransform::getIdentity();
    float mass = 0.0f;
    btVector3 inertia = btVector3(0, 0, 0);
    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    float maxAngularVelocity = 0.0f;
    float sleepLinear = 0.0f;
    float sleepAngular = 0.0f;
    u32 solverIterations = 4;
    float wakeCounter = 0.0f;
    bool sleeping = false;
    // Smooth impulses and velocity changes, spread over the next step.
    btVector3 smoothImpulse = btVector3(0, 0, 0);
    btVector3 smoothVelocity = btVector3(0, 0, 0);
    btVector3 smoothAngularImpulse = btVector3(0, 0, 0);
    btVector3 smoothAngularVelocity = btVector3(0, 0, 0);
    bool hasMoveTarget = false;
    btTransform moveTarget = btTransform::getIdentity();
};

// ---- Scenes ----

class SceneImpl final : public Scene {
public:
    SceneImpl(SDKImpl& s, const SceneDesc& desc);
    ~SceneImpl() override;

    PhysicsSDK& getPhysicsSDK() const override { return sdk; }
    void setGravity(const Vec3& g) override;
    Vec3 getGravity() const override { return gravity; }
    void setTiming(float maxTimestep, u32 maxIter, TimeStepMethod method) override;
    void getTiming(float& maxTimestep, u32& maxIter, TimeStepMethod& method) const override;
    void setGroupCollisionFlag(u16 group1, u16 group2, bool enable) override;
    bool getGroupCollisionFlag(u16 group1, u16 group2) const override;
    void setActorGroupPairFlags(u16 group1, u16 group2, u32 flags) override;
    u32 getActorGroupPairFlags(u16 group1, u16 group2) const override;
    void setShapePairFlags(Shape& shape1, Shape& shape2, u32 flags) override;
    u32 getShapePairFlags(Shape& shape1, Shape& shape2) const override;
    Material* createMaterial(const MaterialDesc& desc) override;
    void releaseMaterial(Material& material) override;
    Material* getMaterialFromIndex(u16 index) const override;
    u16 getHighestMaterialIndex() const override { return static_cast<u16>(materials.size() - 1); }
    Actor* createActor(const ActorDesc& desc) override;
    void releaseActor(Actor& actor) override;
    u32 getNbActors() const override { return static_cast<u32>(actors.size()); }
    Actor** getActors() override { return actors.empty() ? nullptr : actors.data(); }
    u32 getNbStaticShapes() const override;
    u32 getNbDynamicShapes() const override;
    // Joints (PxJoint.cpp): the scene steps them, breaks them after a step, reports the breaks
    // in fetchResults and detaches them from an actor that goes.
    u32 getNbJoints() const override { return static_cast<u32>(joints.size()); }
    Joint* createJoint(const JointDesc& desc) override;
    void releaseJoint(Joint& joint) override;
    void PreStepJoints(float dt);
    void PostStepJoints(float dt);
    void DeliverJointBreaks();
    void DetachJoints(const ActorImpl& actor);
    // The joints of an actor whose centre of mass moved keep their anchors on it.
    void MassFrameMoved(const ActorImpl& actor);
    void ReleaseAllJoints();
    std::vector<Joint*> joints;       // JointImpl, in creation order
    std::vector<Joint*> brokenJoints; // broken by the last step, to report
    void simulate(float dt) override;
    void flushStream() override {}
    bool fetchResults(SimulationStatus status, bool block, u32* errorState) override;
    void setUserTriggerReport(UserTriggerReport* r) override { triggerReport = r; }
    UserTriggerReport* getUserTriggerReport() const override { return triggerReport; }
    void setUserContactReport(UserContactReport* r) override { contactReport = r; }
    UserContactReport* getUserContactReport() const override { return contactReport; }
    void setUserNotify(UserNotify* n) override { notify = n; }
    UserNotify* getUserNotify() const override { return notify; }
    bool raycastAnyShape(const Ray& ray, ShapesType shapesType, u32 groups, float maxDist) const override;
    Shape* raycastClosestShape(const Ray& ray, ShapesType shapesType, RaycastHit& hit, u32 groups,
                               float maxDist, u32 hintFlags) const override;
    u32 raycastAllShapes(const Ray& ray, UserRaycastReport& report, ShapesType shapesType, u32 groups,
                         float maxDist, u32 hintFlags) const override;
    u32 overlapSphereShapes(const Sphere& sphere, ShapesType shapesType, u32 nbShapes, Shape** shapes,
                            UserEntityReportShape* callback, u32 activeGroups, const void* groupsMask,
                            bool accurateCollision) override;
    bool checkOverlapSphere(const Sphere& sphere, ShapesType shapesType, u32 activeGroups) const override;
    bool checkOverlapCapsule(const Capsule& capsule, ShapesType shapesType, u32 activeGroups) const override;

    // Whether the kit should pair the two objects at all (both filters use it).
    static bool ActorsMayPair(const btCollisionObject* a, const btCollisionObject* b);
    // Whether two shapes of a pair make contacts: groups, the ignore flag, no trigger.
    bool ShapesCollide(const ShapeImpl& a, const ShapeImpl& b) const;
    bool Ignored(const ShapeImpl& a, const ShapeImpl& b) const;
    MaterialImpl& MaterialOrDefault(u16 index) const;
    // Forgets everything recorded about an actor or a shape that goes.
    void Forget(const ActorImpl& actor);
    void Forget(const ShapeImpl& shape);
    u32 NextShapeSerial() { return ++shapeSerial; }
    // The candidates of a query: shapes of the kinds and groups asked, in the order the
    // broadphase finds their actors.
    bool Selected(const ShapeImpl& shape, ShapesType shapesType, u32 groups) const;
    template <class Visit>
    void ForRayCandidates(const btVector3& origin, const btVector3& direction, float length, Visit visit) const;
    // Each selected shape the ray hits, with the ray made of unit direction, until found
    // answers false.
    struct RayHitAt {
        float distance = 0.0f;
        btVector3 normal = btVector3(0, 0, 0);
        int triangle = -1;
    };
    template <class Found>
    void ForRayHits(const Ray& ray, ShapesType shapesType, u32 groups, float maxDist, Found found) const;
    template <class Visit> void ForBoundsCandidates(const btVector3& min, const btVector3& max, Visit visit) const;
    // A ray length the kit can work with: no further than the far side of all bounds.
    float UsableRayLength(const Ray& ray, float maxDist) const;

    SDKImpl& sdk;
    btDefaultCollisionConfiguration* configuration = nullptr;
    btCollisionDispatcher* dispatcher = nullptr;
    btDbvtBroadphase* broadphase = nullptr;
    btSequentialImpulseConstraintSolver* solver = nullptr;
    btDiscreteDynamicsWorld* world = nullptr;
    btOverlapFilterCallback* filter = nullptr;

    Vec3 gravity;
    float maxTimestep = 1.0f / 60.0f;
    u32 maxIter = 8;
    TimeStepMethod method = kTimeStepFixed;
    u32 groupCollision[32];
    std::map<std::pair<u16, u16>, u32> actorGroupFlags;
    std::map<std::pair<u32, u32>, u32> shapePairFlags; // by shape serials, lower first
    std::vector<MaterialImpl*> materials;              // by index; null: free
    u32 nextMaterialIndex = 1;                         // the lowest index never handed out
    std::vector<Actor*> actors;                        // ActorImpl, in creation order
    u32 actorSerial = 0;
    u32 shapeSerial = 0;
    UserTriggerReport* triggerReport = nullptr;
    UserContactReport* contactReport = nullptr;
    UserNotify* notify = nullptr;

    // What touched after the last step, by serial numbers (lower actor first).
    struct TouchKey {
        u32 a, b;
        bool operator<(const TouchKey& o) const { return a != o.a ? a < o.a : b < o.b; }
    };
    std::map<TouchKey, std::pair<ActorImpl*, ActorImpl*>> touching;
    std::map<TouchKey, std::pair<ShapeImpl*, ShapeImpl*>> triggering; // trigger shape, other shape

    // The reports of the last step, handed over by fetchResults. An entry naming an actor or
    // shape that was released since has its pointers cleared and is not reported.
    struct PendingContact {
        ContactPair pair;
        u32 events;
        u32 firstShapePair, shapePairCount;
    };
    struct PendingTrigger {
        ShapeImpl* trigger;
        ShapeImpl* other;
        TriggerFlag status;
    };
    std::vector<PendingContact> pendingContacts;
    std::vector<ContactShapePair> pendingShapePairs;
    std::vector<ContactPatch> pendingPatches;
    std::vector<ContactPoint> pendingPoints;
    std::vector<PendingTrigger> pendingTriggers;
    std::vector<ActorImpl*> pendingWake, pendingSleep;
    // While fetchResults walks the lists: a step or another fetch from a report is refused.
    bool delivering = false;

private:
    void RecordContacts(float dt);
    void RecordTriggers();
};

inline ShapeImpl* ShapeOf(const btCollisionShape* shape) {
    return shape && shape->getUserIndex() == kShapeTag ? static_cast<ShapeImpl*>(shape->getUserPointer()) : nullptr;
}
inline ActorImpl* ActorOf(const btCollisionObject* object) {
    return object && object->getUserIndex() == kActorTag ? static_cast<ActorImpl*>(object->getUserPointer())
                                                         : nullptr;
}

} // namespace detail
} // namespace px
