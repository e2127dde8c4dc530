#pragma once
// Mesh cooking: convex hulls and triangle meshes written into a stream in the library's own
// cooked form, which PhysicsSDK::createConvexMesh and createTriangleMesh read back.
#include "sdk/px/Foundation.h"

namespace px {

enum ConvexFlag {
    kConvexFlipNormals = 1,
    kConvex16BitIndices = 2,
    kConvexComputeConvex = 4, // the hull of the points; without it the triangles are the hull
};

enum MeshFlag {
    kMeshFlipNormals = 1,
    kMesh16BitIndices = 2,
};

struct ConvexMeshDesc {
    u32 numVertices = 0;
    u32 numTriangles = 0;
    u32 pointStrideBytes = 0;
    u32 triangleStrideBytes = 0;
    const void* points = nullptr;
    const void* triangles = nullptr;
    u32 flags = 0;
};

struct TriangleMeshDesc {
    u32 numVertices = 0;
    u32 numTriangles = 0;
    u32 pointStrideBytes = 0;
    u32 triangleStrideBytes = 0;
    const void* points = nullptr;
    const void* triangles = nullptr;
    u32 flags = 0;
};

class Cooking {
public:
    virtual ~Cooking() {}
    // False when cooking cannot start. The allocator may be null.
    virtual bool initCooking(UserAllocator* allocator, UserOutputStream* outputStream) = 0;
    virtual void closeCooking() = 0;
    virtual bool cookConvexMesh(const ConvexMeshDesc& desc, Stream& stream) = 0;
    virtual bool cookTriangleMesh(const TriangleMeshDesc& desc, Stream& stream) = 0;
};

// The process's one cooking library; null for a version word other than kSDKVersion.
Cooking* GetCooking(u32 version);

} // namespace px
