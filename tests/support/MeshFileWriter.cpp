/*
 * Produces mesh objects in two stored layouts and adds them to serialized files as entries. For
 * the current layout WriteMeshStream writes each value by hand: references for all channels first,
 * then the inline channels, submeshes, bind poses and bounds. MeshChannelBundleBytes gives the
 * bundle form of a channel and also serves the inline channels whose form is the same. The
 * first-version layout takes another path: WriteMeshV1 copies the fixture into LayoutV1, and the
 * engine's visitors derive both type tree and bytes from its Transfer methods.
 */
#include "support/MeshFileWriter.h"

#include "core/math/Color.h"
#include "core/math/Matrix4x4.h"
#include "mesh/Mesh.h"
#include "serialize/MemoryCacher.h"
#include "serialize/ProxyTransfer.h"
#include "serialize/StreamedBinaryWrite.h"
#include "support/BundleWriter.h"
#include "support/SerializedFileWriter.h"

#include <bit>
#include <cmath>

namespace testsupport {

namespace {

void PutFloat(std::vector<UInt8>& out, float v) {
    Put32(out, std::bit_cast<UInt32>(v));
}
// Stores the high byte first and drops everything above 16 bits, so an index of 65536 would be
// stored as 0.
void Put16(std::vector<UInt8>& out, UInt32 v) {
    out.push_back(static_cast<UInt8>(v >> 8));
    out.push_back(static_cast<UInt8>(v));
}
// Pads by the size of the whole vector, so the object's stream must begin at its first byte.
void Align4(std::vector<UInt8>& out) {
    while (out.size() % 4)
        out.push_back(0);
}
SInt16 Fixed(float v, float scale) {
    return static_cast<SInt16>(static_cast<SInt32>(v * scale));
}

size_t ElementCount(const MeshFixture& m, int channel) {
    switch (channel) {
    case MeshFixture::kIndices:
        // The index channel is counted in bytes, not in indices: three 16-bit indices give 6.
        return m.indices.size() * (m.use16BitIndices ? 2 : 4);
    case MeshFixture::kVertices:
        return m.vertices.size();
    case MeshFixture::kUV0:
        return m.uv.size();
    case MeshFixture::kUV1:
        return m.uv1.size();
    case MeshFixture::kColors:
        return m.colors.size();
    case MeshFixture::kSkin:
        return m.skin.size();
    case MeshFixture::kNormals:
        return m.normals.size();
    default:
        return m.collision.size();
    }
}

// The stored (file) form of an inline channel's elements.
void PutInlineElements(std::vector<UInt8>& out, const MeshFixture& m, int channel) {
    switch (channel) {
    case MeshFixture::kUV0:
    case MeshFixture::kUV1:
        for (const Vector2f& uv : channel == MeshFixture::kUV0 ? m.uv : m.uv1) {
            PutFloat(out, uv.x);
            PutFloat(out, uv.y);
        }
        break;
    case MeshFixture::kNormals:
        for (const Vector3f& n : m.normals) {
            PutFloat(out, n.x);
            PutFloat(out, n.y);
            PutFloat(out, n.z);
            // A tangent and a handedness the reader drops.
            PutFloat(out, 1);
            PutFloat(out, 0);
            PutFloat(out, 0);
            PutFloat(out, -1);
        }
        break;
    // The remaining channels have the same form inline and in a bundle, so that code is shared,
    // and a change to their bundle form changes the inline stream as well.
    default: {
        const std::vector<UInt8> bytes = MeshChannelBundleBytes(m, channel);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    }
}

} // namespace

void MeshFixture::OneListSubMesh() {
    // Call this after the indices are filled, as the counts are taken now. Six indices give {0, 6,
    // 0, 2}, and any earlier submeshes are replaced.
    subMeshes = {{0, UInt32(indices.size()), 0, UInt32(indices.size() / 3)}};
}

std::vector<UInt8> MeshChannelBundleBytes(const MeshFixture& m, int channel) {
    std::vector<UInt8> out;
    switch (channel) {
    case MeshFixture::kIndices:
        for (UInt32 i : m.indices) {
            if (m.use16BitIndices)
                Put16(out, i);
            else
                Put32(out, i);
        }
        break;
    case MeshFixture::kVertices:
        for (const Vector3f& v : m.vertices) {
            PutFloat(out, v.x);
            PutFloat(out, v.y);
            PutFloat(out, v.z);
        }
        break;
    case MeshFixture::kUV0:
    case MeshFixture::kUV1:
        for (const Vector2f& uv : channel == MeshFixture::kUV0 ? m.uv : m.uv1) {
            // The cast to UInt16 keeps the two's complement bits of negative values: -0.5 is
            // -2048, stored as 0xF800.
            Put16(out, UInt16(Fixed(uv.x, 4096)));
            Put16(out, UInt16(Fixed(uv.y, 4096)));
        }
        break;
    case MeshFixture::kColors:
        for (UInt32 c : m.colors)
            Put32(out, c);
        break;
    case MeshFixture::kSkin:
        // Each vertex takes 32 bytes: its four weights, then the four bones in the same order.
        for (const MeshFixture::Influence& s : m.skin) {
            for (float w : s.weight)
                PutFloat(out, w);
            for (SInt32 b : s.bone)
                Put32(out, UInt32(b));
        }
        break;
    case MeshFixture::kNormals:
        for (const Vector3f& n : m.normals) {
            // At this scale 1.0 is 16384, or 0x4000, which leaves room for the whole -1 to 1 range
            // of a unit normal.
            Put16(out, UInt16(Fixed(n.x, 16384)));
            Put16(out, UInt16(Fixed(n.y, 16384)));
            Put16(out, UInt16(Fixed(n.z, 16384)));
        }
        break;
    default:
        for (UInt32 i : m.collision)
            Put32(out, i);
    }
    return out;
}

std::vector<UInt8> WriteMeshStream(const MeshFixture& m, BundleWriter* bundle) {
    std::vector<UInt8> out;
    Put32(out, UInt32(m.name.size()));
    out.insert(out.end(), m.name.begin(), m.name.end());
    Align4(out);
    Put32(out, m.use16BitIndices ? 1 : 0);
    // First pass: every channel gets a reference in stored order, whether bundled or not, so the
    // reference block always has kChannelCount entries.
    for (int c = 0; c < MeshFixture::kChannelCount; ++c) {
        if (!(m.bundled & (1u << c))) {
            // An inline channel's reference has all bits set in both id words and a count of zero.
            Put32(out, 0xFFFFFFFFu);
            Put32(out, 0xFFFFFFFFu);
            Put32(out, 0);
            continue;
        }
        const std::vector<UInt8> bytes = MeshChannelBundleBytes(m, c);
        const bundle::ResourceId id = bundle->AddBytes(bytes, 32);
        Put32(out, id.data);
        Put32(out, id.bundleId);
        // This count belongs to the reference. The array after it carries its own count, which is
        // zero when the scratch arrays are left empty.
        Put32(out, UInt32(ElementCount(m, c)));
        // The array that follows a set reference, in the bundle's element form.
        if (m.fillScratchArrays) {
            Put32(out, UInt32(ElementCount(m, c)));
            out.insert(out.end(), bytes.begin(), bytes.end());
        } else {
            Put32(out, 0);
        }
        // Three 16-bit indices take 6 bytes, so two bytes of padding follow before the next
        // reference.
        if (c == MeshFixture::kIndices)
            Align4(out);
    }
    // Second pass: the elements of the channels left out of the bundle. An empty channel still
    // writes its zero count, which keeps the later fields in place.
    for (int c = 0; c < MeshFixture::kChannelCount; ++c) {
        if (m.bundled & (1u << c))
            continue;
        Put32(out, UInt32(ElementCount(m, c)));
        PutInlineElements(out, m, c);
        if (c == MeshFixture::kIndices)
            Align4(out);
    }
    Put32(out, UInt32(m.subMeshes.size()));
    for (const MeshFixture::Part& p : m.subMeshes) {
        Put32(out, p.firstByte);
        Put32(out, p.indexCount);
        Put32(out, p.isTriStrip);
        Put32(out, p.triangleCount);
    }
    Put32(out, UInt32(m.bindPoses.size()));
    for (const auto& pose : m.bindPoses)
        for (float f : pose)
            PutFloat(out, f);
    // The bounds are stored as centre and extent, not as minimum and maximum corners.
    for (float f : {m.center.x, m.center.y, m.center.z, m.extent.x, m.extent.y, m.extent.z})
        PutFloat(out, f);
    Put32(out, UInt32(m.collisionVertexCount));
    return out;
}

// The tree comes from the engine's own Mesh type and not from a fixture, so WriteMeshStream has to
// follow the field order that Mesh declares.
TypeTree GeneratedMeshTree() {
    Mesh prototype;
    TypeTree tree;
    GenerateTypeTree(prototype, &tree);
    return tree;
}

void AddMesh(SerializedFileWriter& file, SInt32 localID, const MeshFixture& mesh,
             BundleWriter* bundle) {
    file.AddEntry(localID, 43, WriteMeshStream(mesh, bundle), GeneratedMeshTree());
}

namespace {

// The first-version layout, walked by the engine's generic visitors to give the stored tree
// and the stream.
struct FaceV1 {
    UInt16 v1 = 0, v2 = 0, v3 = 0;
    static const char* GetTypeString() { return "Face"; }
    template <class T> void Transfer(T& t) {
        t.Transfer(v1, "v1");
        t.Transfer(v2, "v2");
        t.Transfer(v3, "v3");
    }
};
struct MeshDataV1 {
    std::vector<FaceV1> faces;
    std::vector<UInt16> strips;
    int triangleCount = 0;
    static const char* GetTypeString() { return "MeshData"; }
    template <class T> void Transfer(T& t) {
        t.Transfer(faces, "faces");
        t.Transfer(strips, "strips");
        // The 16-bit strip entries can end off a 4-byte boundary, so the stream is aligned before
        // the 32-bit count.
        t.Align();
        t.Transfer(triangleCount, "triangleCount");
    }
};
struct LODV1 {
    std::vector<MeshDataV1> m_MeshData;
    static const char* GetTypeString() { return "LOD"; }
    template <class T> void Transfer(T& t) { t.Transfer(m_MeshData, "m_MeshData"); }
};
struct LayoutV1 {
    std::string m_Name;
    std::vector<Vector3f> m_Vertices;
    std::vector<Vector2f> m_UV;
    std::vector<LODV1> m_LODData;
    std::vector<Matrix4x4f> m_BindPose;
    static const char* GetTypeString() { return "Mesh"; }
    // The order of these calls is the stored field order, and the strings name the fields in the
    // tree. Changing either changes the file layout the fixture stands for.
    template <class T> void Transfer(T& t) {
        t.SetVersion(1);
        t.Transfer(m_Name, "m_Name", 1);
        t.Transfer(m_Vertices, "m_Vertices", 1);
        t.Transfer(m_UV, "m_UV", 1);
        t.Transfer(m_LODData, "m_LODData", 1);
        t.Transfer(m_BindPose, "m_BindPose", 1);
    }
};

} // namespace

void WriteMeshV1(const MeshV1& mesh, std::vector<UInt8>* bytes, TypeTree* tree) {
    LayoutV1 layout;
    layout.m_Name = mesh.name;
    layout.m_Vertices = mesh.vertices;
    layout.m_UV = mesh.uv;
    for (const auto& lod : mesh.lods) {
        LODV1 l;
        for (const MeshPartV1& part : lod) {
            MeshDataV1 d;
            for (const auto& f : part.faces) {
                FaceV1 face;
                face.v1 = f[0];
                face.v2 = f[1];
                face.v3 = f[2];
                d.faces.push_back(face);
            }
            d.strips = part.strip;
            d.triangleCount = 12345; // not used by the reader
            l.m_MeshData.push_back(d);
        }
        layout.m_LODData.push_back(l);
    }
    // Tree and stream are both made from the same filled layout, so they describe the same fields.
    GenerateTypeTree(layout, tree, 0);
    // Whatever the caller's vector held is discarded, so the result holds this mesh alone.
    bytes->clear();
    MemoryCacher cacher(*bytes);
    StreamedBinaryWrite<false> writer(0);
    writer.Init(cacher, 0, 0, false);
    SerializeTraits<LayoutV1>::Transfer(layout, writer);
    writer.End();
}

void AddMeshV1(SerializedFileWriter& file, SInt32 localID, const MeshV1& mesh) {
    std::vector<UInt8> bytes;
    TypeTree tree;
    WriteMeshV1(mesh, &bytes, &tree);
    file.AddEntry(localID, 43, bytes, tree);
}

} // namespace testsupport
