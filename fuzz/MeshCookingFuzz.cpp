// Mesh cooking: one input gives the flags, a vertex count, the points (any bit patterns) and
// the indices (any values). Both cookers write into a MemoryStream, the SDK makes the meshes
// from it, and a ray is cast at each through a scene.
//
// Input: byte 0 flags (bit 0 flip, bit 1 smooth spheres, bit 2 16-bit indices), bytes 1-2 the
// vertex count (little-endian, at most 4096), the points as 12-byte float triples, then the
// indices as 32-bit words to the end.
#include "physics/MemoryStream.h"

#include <sdk/px/Cooking.h>
#include <sdk/px/Physics.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Arbitrary meshes can set off many reports, so all of them are dropped. A failed SDK assertion is
// answered with "continue", which lets the run go on.
struct QuietOutput : px::UserOutputStream {
    void reportError(px::ErrorCode, const char*, const char*, int) override {}
    px::AssertResponse reportAssertViolation(const char*, const char*, int) override { return px::kAssertContinue; }
    void print(const char*) override {}
};

// Each overload goes to the host heap. They have to stay on the same heap, because free and
// realloc get only a pointer and cannot tell which overload made the block.
struct HeapAllocator : px::UserAllocator {
    void* mallocDebug(std::size_t size, const char*, int) override { return std::malloc(size); }
    void* mallocDebug(std::size_t size, const char*, int, const char*, px::MemoryType) override {
        return std::malloc(size);
    }
    void* malloc(std::size_t size) override { return std::malloc(size); }
    void* malloc(std::size_t size, px::MemoryType) override { return std::malloc(size); }
    void* realloc(void* memory, std::size_t size) override { return std::realloc(memory, size); }
    void free(void* memory) override { std::free(memory); }
};

// The SDK and the cooker are handed the addresses of allocator and out, so both live in the same
// object as the pointers. A step that fails leaves its pointer null, and the entry point tests all
// three before using them.
struct World {
    HeapAllocator allocator;
    QuietOutput out;
    px::PhysicsSDK* sdk = nullptr;
    px::Cooking* cooking = nullptr;
    px::Scene* scene = nullptr;
    World() {
        sdk = px::CreatePhysicsSDK(px::kSDKVersion, &allocator, &out);
        cooking = px::GetCooking(px::kSDKVersion);
        if (cooking)
            cooking->initCooking(&allocator, &out);
        if (sdk) {
            px::SceneDesc desc;
            desc.flags = 0;
            scene = sdk->createScene(desc);
        }
    }
};

// Built on the first call and kept for the whole process. Since every input shares this one scene,
// whatever an input creates has to be released again before it returns.
World& GetWorld() {
    static World world;
    return world;
}

// Puts the shape in the scene for a single ray and takes it out again. The ray starts at height 10
// and points straight down at x = z = 0.25, which lies inside the seed triangle and the seed quad.
// The hit is not looked at; walking the cooked data is what counts.
void CastAt(World& world, px::ShapeDesc& desc) {
    px::ActorDesc actor;
    actor.shapes.push_back(&desc);
    px::Actor* a = world.scene->createActor(actor);
    // A refused shape ends here; the caller still releases the mesh.
    if (!a)
        return;
    px::RaycastHit hit;
    world.scene->raycastClosestShape(px::Ray(px::Vec3(0.25f, 10.0f, 0.25f), px::Vec3(0, -1, 0)), px::kAllShapes, hit);
    // The actor goes first, since its shape refers to a mesh that the caller releases next.
    world.scene->releaseActor(*a);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    World& world = GetWorld();
    if (!world.sdk || !world.cooking || !world.scene || size < 3)
        return 0;
    const uint8_t flags = data[0];
    // Low byte first: bytes 0x00 0x10 give 4096, the largest count accepted.
    const uint32_t vertexCount = uint32_t(data[1]) | (uint32_t(data[2]) << 8);
    if (vertexCount > 4096)
        return 0;
    size_t offset = 3;
    // Zero-filled, so an input that ends early leaves the remaining coordinates at 0 while the
    // buffer still matches vertexCount.
    std::vector<float> points(size_t(vertexCount) * 3, 0.0f);
    const size_t pointBytes = points.size() * sizeof(float);
    if (pointBytes)
        std::memcpy(points.data(), data + offset, std::min(pointBytes, size - offset));
    // Clamped so that the subtraction below cannot wrap. With 2 vertices (24 bytes) and an input
    // of 13 bytes, 10 bytes are copied, offset becomes 13 and there are no indices.
    offset = std::min(size, offset + pointBytes);
    std::vector<uint32_t> indices((size - offset) / 4);
    if (!indices.empty())
        std::memcpy(indices.data(), data + offset, indices.size() * 4);
    const bool flip = flags & 1;
    const px::u32 meshFlags = (flags & 2) ? px::kMeshSmoothSphereCollisions : 0;

    {
        px::ConvexMeshDesc desc;
        desc.numVertices = vertexCount;
        // One or two leftover indices are not counted: 7 indices make 2 triangles. Their values
        // are passed on without a check against vertexCount.
        desc.numTriangles = px::u32(indices.size() / 3);
        desc.pointStrideBytes = 12;
        desc.triangleStrideBytes = 12;
        desc.points = points.data();
        desc.triangles = indices.data();
        desc.flags = px::kConvexComputeConvex | (flip ? px::kConvexFlipNormals : 0);
        // Cooking fills this stream and the SDK then makes the mesh from the same one, so each
        // cooker gets its own.
        MemoryStream stream(nullptr, 0);
        if (world.cooking->cookConvexMesh(desc, stream)) {
            if (px::ConvexMesh* mesh = world.sdk->createConvexMesh(stream)) {
                px::ConvexShapeDesc shape;
                shape.meshData = mesh;
                shape.meshFlags = meshFlags;
                CastAt(world, shape);
                world.sdk->releaseConvexMesh(*mesh);
            }
        }
    }
    {
        // Runs whether or not the convex half succeeded, on the same points and indices.
        px::TriangleMeshDesc desc;
        desc.numVertices = vertexCount;
        desc.numTriangles = px::u32(indices.size() / 3);
        desc.pointStrideBytes = 12;
        desc.triangleStrideBytes = 12;
        desc.points = points.data();
        desc.triangles = indices.data();
        desc.flags = flip ? px::kMeshFlipNormals : 0;
        MemoryStream stream(nullptr, 0);
        if (world.cooking->cookTriangleMesh(desc, stream)) {
            if (px::TriangleMesh* mesh = world.sdk->createTriangleMesh(stream)) {
                px::TriangleMeshShapeDesc shape;
                shape.meshData = mesh;
                shape.meshFlags = meshFlags;
                CastAt(world, shape);
                world.sdk->releaseTriangleMesh(*mesh);
            }
        }
    }
    return 0;
}
