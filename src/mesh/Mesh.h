#pragma once
// The mesh as far as the device's draw helpers read it: its shared device vertex buffer, its
// submesh records and its vertex count. This is the least the device draws; the mesh asset
// replaces this header with the real class (same calls). Until then whoever makes a Mesh sets
// these values.
#include "core/Types.h"

#include <vector>

class VBO;

struct SubMesh {
    UInt32 firstByte;     // where its indices start in the index buffer, in bytes
    UInt32 indexCount;
    UInt32 isTriStrip;    // nonzero: one strip, zero: a triangle list
    UInt32 triangleCount;
};
static_assert(sizeof(SubMesh) == 16, "a submesh record is 16 bytes");

class Mesh {
public:
    // The mesh's own buffer for at least those channels; null when the mesh has no indices.
    // missing gets the requested channels the mesh lacks.
    VBO* GetSharedVBO(UInt32 channels, UInt32& missing) {
        if (!m_VBO)
            return nullptr;
        missing = channels & ~m_Channels;
        return m_VBO;
    }
    int GetSubMeshCount() const { return int(m_SubMeshes.size()); }
    const SubMesh& GetSubMeshFast(int index) const { return m_SubMeshes[index]; }
    int GetVertexCount() const { return m_VertexCount; }

    // Stand-in only: what the asset fills from its data.
    void SetSharedVBO(VBO* vbo, UInt32 channels) {
        m_VBO = vbo;
        m_Channels = channels;
    }
    void SetSubMeshes(const std::vector<SubMesh>& subMeshes) { m_SubMeshes = subMeshes; }
    void SetVertexCount(int count) { m_VertexCount = count; }

private:
    VBO* m_VBO = nullptr;
    UInt32 m_Channels = 0;
    std::vector<SubMesh> m_SubMeshes;
    int m_VertexCount = 0;
};
