#pragma once
// What the physics library's tests share: an allocator that counts, a sink that keeps what it
// is told, a byte stream, and a fixture with an SDK, a scene and cooked meshes.
#include <sdk/px/Cooking.h>
#include <sdk/px/Physics.h>
#include <sdk/px/Reports.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace pxtest {

struct CountingAllocator : px::UserAllocator {
    int allocations = 0;
    int frees = 0;
    void* mallocDebug(std::size_t size, const char*, int) override { return malloc(size); }
    void* mallocDebug(std::size_t size, const char*, int, const char*, px::MemoryType) override { return malloc(size); }
    void* malloc(std::size_t size) override {
        ++allocations;
        return std::malloc(size);
    }
    void* malloc(std::size_t size, px::MemoryType) override { return malloc(size); }
    void* realloc(void* memory, std::size_t size) override { return std::realloc(memory, size); }
    void free(void* memory) override {
        if (memory)
            ++frees;
        std::free(memory);
    }
};

struct KeptErrors : px::UserOutputStream {
    struct Entry {
        px::ErrorCode code;
        std::string message;
        std::string file;
        int line;
    };
    std::vector<Entry> errors;
    void reportError(px::ErrorCode code, const char* message, const char* file, int line) override {
        errors.push_back({code, message, file, line});
    }
    px::AssertResponse reportAssertViolation(const char*, const char*, int) override { return px::kAssertContinue; }
    void print(const char*) override {}
};

// Bytes in memory order, read from the front.
struct BytesStream : px::Stream {
    std::vector<unsigned char> bytes;
    mutable size_t at = 0;
    template <class T> T Read() const {
        T value{};
        if (at + sizeof(T) <= bytes.size()) {
            std::memcpy(&value, bytes.data() + at, sizeof(T));
            at += sizeof(T);
        }
        return value;
    }
    template <class T> BytesStream& Store(T value) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(&value);
        bytes.insert(bytes.end(), p, p + sizeof(T));
        return *this;
    }
    px::u8 readByte() const override { return Read<px::u8>(); }
    px::u16 readWord() const override { return Read<px::u16>(); }
    px::u32 readDword() const override { return Read<px::u32>(); }
    float readFloat() const override { return Read<float>(); }
    double readDouble() const override { return Read<double>(); }
    void readBuffer(void* buffer, px::u32 size) const override {
        if (at + size <= bytes.size()) {
            std::memcpy(buffer, bytes.data() + at, size);
            at += size;
        }
    }
    px::Stream& storeByte(px::u8 b) override { return Store(b); }
    px::Stream& storeWord(px::u16 w) override { return Store(w); }
    px::Stream& storeDword(px::u32 d) override { return Store(d); }
    px::Stream& storeFloat(float f) override { return Store(f); }
    px::Stream& storeDouble(double d) override { return Store(d); }
    px::Stream& storeBuffer(const void* buffer, px::u32 size) override {
        const unsigned char* p = static_cast<const unsigned char*>(buffer);
        bytes.insert(bytes.end(), p, p + size);
        return *this;
    }
};

// v in the frame that q turns into the world's: conjugate(q) v q.
inline px::Vec3 RotatedIntoFrame(const px::Quat& q, const px::Vec3& v) {
    px::Vec3 out;
    const double x = -q.x, y = -q.y, z = -q.z, w = q.w;
    const double tx = 2.0 * (y * v.z - z * v.y), ty = 2.0 * (z * v.x - x * v.z), tz = 2.0 * (x * v.y - y * v.x);
    out.x = static_cast<float>(v.x + w * tx + (y * tz - z * ty));
    out.y = static_cast<float>(v.y + w * ty + (z * tx - x * tz));
    out.z = static_cast<float>(v.z + w * tz + (x * ty - y * tx));
    return out;
}
// The rotation b, then a.
inline px::Quat Product(const px::Quat& a, const px::Quat& b) {
    return px::Quat(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                    a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}
// The mechanical energy of the scene's awake and sleeping dynamic bodies (kinematic ones are
// left out): kinetic, of the centre of mass and of the spin about it in the body's mass frame,
// plus potential against gravity g from the origin. Energy checks compare it with what the
// run's forces gave: a scene of passive bodies, contacts and joints never ends above where it
// started, beyond the rounding of a step.
inline double BodyEnergy(const px::Actor& actor, const px::Vec3& gravity) {
    if (!actor.isDynamic() || actor.readBodyFlag(px::kBodyKinematic))
        return 0.0;
    const double m = actor.getMass();
    const px::Vec3 v = actor.getLinearVelocity();
    const px::Vec3 w = actor.getAngularVelocity();
    const px::Vec3 c = actor.getCMassGlobalPosition();
    const px::Quat frame = Product(actor.getGlobalPose().q, actor.getCMassLocalPose().q);
    const px::Vec3 wl = RotatedIntoFrame(frame, w);
    const px::Vec3 inertia = actor.getMassSpaceInertiaTensor();
    const double kinetic = 0.5 * m * (double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z) +
                           0.5 * (inertia.x * double(wl.x) * wl.x + inertia.y * double(wl.y) * wl.y +
                                  inertia.z * double(wl.z) * wl.z);
    const double potential = -m * (double(gravity.x) * c.x + double(gravity.y) * c.y + double(gravity.z) * c.z);
    return kinetic + potential;
}
inline double MechanicalEnergy(px::Scene& scene, const px::Vec3& gravity) {
    double sum = 0.0;
    px::Actor** actors = scene.getActors();
    for (px::u32 i = 0, n = scene.getNbActors(); i < n; ++i)
        sum += BodyEnergy(*actors[i], gravity);
    return sum;
}

// Follows a run's energy step by step: the most it ever stood above its start, less the work
// the caller says its forces did (AddWork). A scene that creates energy shows a positive Gain().
struct EnergyWatch {
    px::Scene& scene;
    px::Vec3 gravity;
    double start = 0.0, work = 0.0, peakGain = -1e30;
    EnergyWatch(px::Scene& s, const px::Vec3& g) : scene(s), gravity(g) { start = MechanicalEnergy(s, g); }
    void AddWork(double joules) { work += joules; }
    // Call after each step.
    void Sample() {
        const double e = MechanicalEnergy(scene, gravity);
        if (std::isfinite(e))
            peakGain = std::max(peakGain, e - start - work);
        else
            peakGain = 1e30;
    }
    double Gain() const { return peakGain; }
};

class PxFixture : public ::testing::Test {
protected:
    void SetUp() override {
        sdk = px::CreatePhysicsSDK(px::kSDKVersion, &allocator, &errors);
        ASSERT_NE(sdk, nullptr);
        MakeScene();
    }
    void MakeScene() {
        px::SceneDesc desc;
        desc.gravity = px::Vec3(0, -10, 0);
        scene = sdk->createScene(desc);
        ASSERT_NE(scene, nullptr);
        scene->setTiming(1.0f, 8, px::kTimeStepVariable);
    }
    // A new scene in place of the last, as SetUp makes it: each case of a sweep in one of its own.
    void FreshScene() {
        sdk->releaseScene(*scene);
        MakeScene();
    }
    void TearDown() override {
        if (sdk)
            sdk->release();
    }
    void Step(int n = 1, float dt = 0.02f) {
        for (int i = 0; i < n; ++i) {
            scene->simulate(dt);
            scene->flushStream();
            scene->fetchResults(px::kRigidBodyFinished, true);
        }
    }
    // A dynamic box of half extents h and mass 1 at p, or a shapeless body without h.
    px::Actor* Body(const px::Vec3& p, float h = 0.5f, px::u16 group = 0) {
        px::BodyDesc body;
        body.mass = 1.0f;
        px::BoxShapeDesc box;
        box.dimensions = px::Vec3(h, h, h);
        box.group = group;
        px::ActorDesc actor;
        actor.globalPose.p = p;
        actor.body = &body;
        if (h > 0.0f)
            actor.shapes.push_back(&box);
        else
            body.massSpaceInertia = px::Vec3(1, 1, 1);
        return scene->createActor(actor);
    }
    // A static box floor whose top is at y = 0.
    px::Actor* Floor(px::u16 group = 0) {
        px::BoxShapeDesc box;
        box.dimensions = px::Vec3(10, 0.5f, 10);
        box.localPose.p = px::Vec3(0, -0.5f, 0);
        box.group = group;
        px::ActorDesc actor;
        actor.shapes.push_back(&box);
        return scene->createActor(actor);
    }

    // A hull of the points (x, y, z each) or a triangle mesh of the points and triangles (three
    // indices each), cooked and read back through a stream; null where either fails. Cooking
    // must be open.
    px::ConvexMesh* CookedHull(const float* points, px::u32 vertexCount, px::u32 flags = px::kConvexComputeConvex) {
        px::ConvexMeshDesc desc;
        desc.numVertices = vertexCount;
        desc.pointStrideBytes = 12;
        desc.points = points;
        desc.flags = flags;
        BytesStream stream;
        if (!px::GetCooking(px::kSDKVersion)->cookConvexMesh(desc, stream))
            return nullptr;
        return sdk->createConvexMesh(stream);
    }
    px::TriangleMesh* CookedMesh(const float* points, px::u32 vertexCount, const px::u32* triangles,
                                 px::u32 triangleCount, px::u32 flags = 0) {
        px::TriangleMeshDesc desc;
        desc.numVertices = vertexCount;
        desc.numTriangles = triangleCount;
        desc.pointStrideBytes = 12;
        desc.triangleStrideBytes = 12;
        desc.points = points;
        desc.triangles = triangles;
        desc.flags = flags;
        BytesStream stream;
        if (!px::GetCooking(px::kSDKVersion)->cookTriangleMesh(desc, stream))
            return nullptr;
        return sdk->createTriangleMesh(stream);
    }

    CountingAllocator allocator;
    KeptErrors errors;
    px::PhysicsSDK* sdk = nullptr;
    px::Scene* scene = nullptr;
};

} // namespace pxtest
