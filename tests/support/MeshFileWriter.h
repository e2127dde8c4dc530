#pragma once
// Lays out meshes as files store them, independently of the engine's mesh transfer: the
// stream of a current (version 2) mesh written value by value, with the channels chosen to lie
// in a mesh bundle placed there on 32-byte boundaries; and a first-version mesh, whose indices
// are stored per level of detail and read only by the tolerant reader.
#include "core/Types.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "serialize/TypeTree.h"

#include <array>
#include <string>
#include <vector>

namespace testsupport {

class BundleWriter;
class SerializedFileWriter;

struct MeshFixture {
    // The channels in stored order; bit c of `bundled` puts channel c into the bundle.
    enum Channel {
        kIndices,
        kVertices,
        kUV0,
        kUV1,
        kColors,
        kSkin,
        kNormals,
        kCollision,
        kChannelCount
    };
    struct Influence {
        float weight[4];
        SInt32 bone[4];
    };
    struct Part {
        UInt32 firstByte, indexCount, isTriStrip, triangleCount;
    };

    std::string name = "mesh";
    bool use16BitIndices = true;
    std::vector<UInt32> indices; // stored at the mesh's width
    std::vector<Vector3f> vertices;
    std::vector<Vector2f> uv, uv1; // inline as float pairs, in a bundle as 4.12 fixed point
    std::vector<UInt32> colors;    // 0xRRGGBBAA
    std::vector<Influence> skin;
    std::vector<Vector3f> normals; // inline as normal and tangent records, in a bundle as 2.14
    std::vector<UInt32> collision;
    std::vector<Part> subMeshes;
    std::vector<std::array<float, 16>> bindPoses;
    Vector3f center{0, 0, 0}, extent{0, 0, 0};
    int collisionVertexCount = 0;
    unsigned bundled = 0;
    // A bundled channel's stream still carries an array after its count; with this it holds
    // a copy of the channel's elements, else nothing.
    bool fillScratchArrays = true;

    // One list submesh over all indices.
    void OneListSubMesh();
};

// The bytes a bundled channel takes in the bundle, in the console's form.
std::vector<UInt8> MeshChannelBundleBytes(const MeshFixture& mesh, int channel);
// The object's stream; bundled channels are added to bundle (which may then be null only when
// no channel is bundled).
std::vector<UInt8> WriteMeshStream(const MeshFixture& mesh, BundleWriter* bundle);
// The type tree the player generates for meshes (stored with current files).
TypeTree GeneratedMeshTree();
// Adds the mesh as an entry of class 43 with the generated tree.
void AddMesh(SerializedFileWriter& file, SInt32 localID, const MeshFixture& mesh,
             BundleWriter* bundle = nullptr);

// A first-version mesh: positions and the other per-vertex channels inline, no references
// and no submeshes; the parts of its first level of detail hold faces or a strip.
struct MeshPartV1 {
    std::vector<std::array<UInt16, 3>> faces;
    std::vector<UInt16> strip;
};
struct MeshV1 {
    std::string name = "old mesh";
    std::vector<Vector3f> vertices;
    std::vector<Vector2f> uv;
    std::vector<std::vector<MeshPartV1>> lods;
};
// The stream and its stored tree (root "Base" of type "Mesh", version 1, with "m_LODData").
void WriteMeshV1(const MeshV1& mesh, std::vector<UInt8>* bytes, TypeTree* tree);
void AddMeshV1(SerializedFileWriter& file, SInt32 localID, const MeshV1& mesh);

} // namespace testsupport
