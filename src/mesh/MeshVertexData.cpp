// What the mesh hands to the device and to the other users of its geometry: bone influences
// in the skinning forms, single triangles, scaled copies and per-owner instances.
#include "core/math/Matrix3x3.h"
#include "gfx/GfxDevice.h"
#include "gfx/VBO.h"
#include "mesh/Mesh.h"
#include "serialize/TransferUtility.h"

#include <cstring>

// Fills out with pointers into the mesh's own arrays, so they hold only until those arrays change.
// Each requested channel without data sets its bit in missing, except positions, which are not
// checked.
void Mesh::GetVertexBufferData(VertexBufferData& out, UInt32 channels, UInt32& missing) {
    std::memset(&out, 0, sizeof(out));
    missing = 0;
    const UInt32 width = static_cast<UInt32>(GetIndexSize());
    out.indices = m_IndexBuffer.data();
    out.indexStride = width;
    // The buffer is measured in bytes: 12 bytes of 2-byte indices give a count of 6.
    out.indexCount = static_cast<UInt32>(m_IndexBuffer.size() / width);

    if (channels & (1u << kShaderChannelVertex))
        out.channel[kShaderChannelVertex] = m_Vertices.data();
    if (channels & (1u << kShaderChannelNormal)) {
        if (m_TangentSpace.empty()) {
            missing |= 1u << kShaderChannelNormal;
        } else {
            out.channel[kShaderChannelNormal] = m_TangentSpace.data();
            out.channelStrides[kShaderChannelNormal] = sizeof(TangentWii);
        }
    }
    if (channels & (1u << kShaderChannelTexCoord0)) {
        if (m_UV.empty())
            missing |= 1u << kShaderChannelTexCoord0;
        else
            out.channel[kShaderChannelTexCoord0] = m_UV.data();
    }
    if (channels & (1u << kShaderChannelTexCoord1)) {
        // The first set serves both when there is no second.
        if (!m_UV1.empty())
            out.channel[kShaderChannelTexCoord1] = m_UV1.data();
        else if (!m_UV.empty())
            out.channel[kShaderChannelTexCoord1] = m_UV.data();
        else
            missing |= 1u << kShaderChannelTexCoord1;
    }
    if (channels & (1u << kShaderChannelColor)) {
        // Requested colours are created as opaque white and stay in the mesh, so later calls find
        // them. They can still be empty afterwards only if there are no vertices.
        if (m_Colors.empty())
            m_Colors.as_managed().assign(m_Vertices.size(), ColorRGBA32(255, 255, 255, 255));
        if (m_Colors.empty()) {
            missing |= 1u << kShaderChannelColor;
        } else {
            out.channel[kShaderChannelColor] = m_Colors.data();
            out.channelStrides[kShaderChannelColor] = sizeof(ColorRGBA32);
        }
    }
    out.vertexCount = static_cast<UInt32>(m_Vertices.size());
}

// Returns null without writing missing when there are no indices, or when a buffer would have to
// be created and there is no device.
VBO* Mesh::GetSharedVBO(UInt32 channels, UInt32& missing) {
    if (m_IndexBuffer.empty())
        return nullptr;
    if (!m_VBO) {
        if (!s_device)
            return nullptr;
        m_VBO = GetGfxDevice().CreateVBO();
    }
    // The buffer's channel set only grows.
    const UInt32 all = channels | m_VBOChannels;
    // A buffer holding channels 0b0011 that is asked for 0b0100 is refilled with 0b0111, so
    // earlier users keep their channels. A change to the indices alone leaves the vertex data as
    // it is.
    if (m_VerticesDirty || m_IndicesDirty || all != m_VBOChannels) {
        VertexBufferData data;
        GetVertexBufferData(data, all, missing);
        if (m_VerticesDirty || all != m_VBOChannels)
            m_VBO->UpdateVertexData(data, m_VBO->GetFloatNormals());
        if (m_IndicesDirty)
            m_VBO->UpdateIndexData(data);
        m_VerticesDirty = m_IndicesDirty = false;
        m_VBOChannels = all;
        m_VBOMissingChannels = missing;
    } else {
        missing = m_VBOMissingChannels;
    }
    // The stored mask covers the whole channel set of the buffer; a caller hears only about the
    // channels it asked for.
    missing &= channels;
    return m_VBO;
}

// Fills a buffer supplied by the caller and leaves the dirty flags alone, so the shared buffer
// still gets its own update.
bool Mesh::CopyToVBO(UInt32 channels, UInt32& missing, VBO& vbo, bool skinningLayout) {
    if (m_IndexBuffer.empty())
        return false;
    VertexBufferData data;
    GetVertexBufferData(data, channels, missing);
    vbo.UpdateVertexData(data, skinningLayout);
    vbo.UpdateIndexData(data);
    return true;
}

// The element type behind the result depends on bonesPerVertex: 4 gives the stored big-endian
// BoneInfluenceHost, 2 gives host-order BoneInfluence2Host, and other values give one bone index
// per vertex. The derived arrays are built on first use and reused while not empty, so code that
// changes m_Skin must clear them.
const void* Mesh::GetSkinInfluence(int bonesPerVertex) {
    if (m_Skin.empty())
        return nullptr;
    if (bonesPerVertex == 4)
        return m_Skin.data();
    if (bonesPerVertex == 2) {
        if (m_CachedSkin2.empty()) {
            m_CachedSkin2.resize(m_Skin.size());
            for (size_t v = 0; v < m_Skin.size(); ++v) {
                const BoneInfluenceHost& in = m_Skin[v];
                BoneInfluence2Host& out = m_CachedSkin2[v];
                // Slots 0 and 1 are taken as they stand, without sorting. Weights 0.5, 0.3, 0.1,
                // 0.1 sum to 0.8 here and become 0.625 and 0.375.
                const float w0 = in.GetWeight(0), w1 = in.GetWeight(1);
                const float sum = w0 + w1;
                // Two zero weights would renormalise to NaN: the first bone takes it all.
                if (sum != 0.0f) {
                    const float s = 1.0f / sum;
                    out.weight[0] = s * w0;
                    out.weight[1] = s * w1;
                } else {
                    out.weight[0] = 1.0f;
                    out.weight[1] = 0.0f;
                }
                out.boneIndex[0] = in.GetBoneIndex(0);
                out.boneIndex[1] = in.GetBoneIndex(1);
            }
        }
        return m_CachedSkin2.data();
    }
    if (m_CachedSkin1.empty()) {
        m_CachedSkin1.resize(m_Skin.size());
        for (size_t v = 0; v < m_Skin.size(); ++v)
            m_CachedSkin1[v] = m_Skin[v].GetBoneIndex(0);
    }
    return m_CachedSkin1.data();
}

// Gathers the full triangle list on each call, which is costly inside a loop. On false, out is not
// written.
bool Mesh::ExtractTriangle(UInt32 triangle, UInt32 out[3]) const {
    std::vector<UInt32> triangles;
    GetTriangles(triangles);
    // Compared by division: 3 * triangle + 3 would wrap for huge numbers.
    if (triangle >= triangles.size() / 3)
        return false;
    out[0] = triangles[size_t(triangle) * 3];
    out[1] = triangles[size_t(triangle) * 3 + 1];
    out[2] = triangles[size_t(triangle) * 3 + 2];
    return true;
}

void TransformNormals(const Matrix3x3f& matrix, const Mesh::TangentContainer& source,
                      Mesh::TangentContainer& target) {
    Matrix3x3f normalMatrix = matrix;
    // The inverse transpose keeps normals perpendicular to a stretched surface. Under scale (2, 1,
    // 1) the direction (1, 1, 0) becomes (0.5, 1, 0), about (0.447, 0.894, 0) once normalised.
    // Unit length also keeps each component within the 2.14 range.
    normalMatrix.InvertTranspose();
    // Copied first: source and target may be the same channel.
    Mesh::TangentContainer::managed_type normals(source.begin(), source.end());
    for (TangentWii& n : normals)
        n.SetNormal(NormalizeSafe(normalMatrix.MultiplyVector3(n.GetNormal())));
    target.clear();
    target.as_managed().swap(normals);
}

void CopyMesh(Mesh& source, const Matrix4x4f& matrix, Mesh& target) {
    const size_t count = source.m_Vertices.size();
    // Decoded, transformed and encoded one by one: the positions are in the console's order.
    Mesh::VertexContainer::managed_type positions(count);
    for (size_t i = 0; i < count; ++i)
        positions[i].Set(matrix.MultiplyPoint3(source.m_Vertices[i].Get()));
    target.m_Vertices.clear();
    target.m_Vertices.as_managed().swap(positions);

    TransformNormals(Matrix3x3f(matrix), source.m_TangentSpace, target.m_TangentSpace);

    target.m_Use16BitIndices = source.m_Use16BitIndices;
    target.m_IndexBuffer = source.m_IndexBuffer;
    target.m_SubMeshes = source.m_SubMeshes;
    target.m_Skin = source.m_Skin;
    target.m_UV = source.m_UV;
    target.m_UV1 = source.m_UV1;
    target.m_Colors = source.m_Colors;
    // The bounds are copied untransformed; MeshRenderer::GetLocalAABB reads the shared mesh, not
    // the scaled copy.
    target.m_LocalAABB = source.m_LocalAABB;
    target.m_CollisionVertexCount = source.m_CollisionVertexCount;
    target.m_CollisionTriangles = source.m_CollisionTriangles;
    // These were derived from the target's previous influences; once empty, they are rebuilt on
    // the next request.
    target.m_CachedSkin2.clear();
    target.m_CachedSkin1.clear();
    target.SetChannelsDirty(true, true);
}

// Ownership decides the result: a mesh already owned by owner comes back as it is, while one owned
// by another object, or by none, is copied. Passing on an instance therefore gives the new owner a
// further copy, and "Rock Instance" becomes "Rock Instance Instance".
Mesh* Mesh::GetInstantiatedMesh(Mesh* shared, Object& owner) {
    if (!shared) {
        Mesh* mesh = new Mesh();
        mesh->SetName(owner.GetName());
        mesh->m_Owner.AssignObject(&owner);
        return mesh;
    }
    if (shared->m_Owner.GetInstanceID() == owner.GetInstanceID())
        return shared;
    Mesh* mesh = new Mesh();
    CopySerialized(*shared, *mesh);
    // Named after the copy, so that copied state cannot replace the new name.
    mesh->SetName(shared->GetName() + " Instance");
    mesh->m_Owner.AssignObject(&owner);
    return mesh;
}
