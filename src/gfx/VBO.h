#pragma once
// Device vertex buffers. GX reads vertex channels through indexed attribute arrays, so a buffer
// only points GX at the channel data (the mesh's arrays, or a copy of its own) and the CPU
// writes 16-bit indices into the command stream per draw. Everything GX reads is big-endian.
// Main thread only.
#include "core/Types.h"
#include "shaders/ChannelAssigns.h"

#include <sdk/gx.h>

// The vertex data of a buffer, as the mesh hands it over.
struct VertexBufferData {
    void* channel[kShaderChannelCount];         // null: channel absent
    SInt16 channelStrides[kShaderChannelCount]; // bytes; 0: the channel's size
    void* indices;                              // big-endian indices
    UInt32 indexStride;                         // bytes per index: 2, or 4 for 32-bit ones
    UInt32 vertexCount;
    UInt32 indexCount;
};
static_assert(sizeof(VertexBufferData) == 24 + 12 + 16, "vertex buffer data is 52 bytes");

class VBO {
public:
    VBO() : m_Mapped(false), m_KeepsOwnCopy(false), m_FloatNormals(false), m_Usage(0) {}
    virtual ~VBO() {}

    virtual void UpdateVertexData(const VertexBufferData& data, bool floatNormals) = 0;
    virtual void UpdateIndexData(const VertexBufferData& data) = 0;
    // Draws indexCount indices from firstIndexByte bytes into the index data, as one strip or
    // as a triangle list. The last argument is not read.
    virtual void Draw(const Tintora::ChannelAssigns& channels, UInt32 firstIndexByte,
                      UInt32 indexCount, bool strip, UInt32 triangleCount, UInt32 vertexCount,
                      int) = 0;
    virtual bool MapVertexBuffer(VertexBufferData* out) = 0;
    virtual void UnmapVertexBuffer() = 0;
    virtual bool IsVertexBufferLost() const = 0;

    // Bytes a vertex of the channel takes; normals are three floats instead of three 16-bit
    // fixed-point values when floatNormals is set.
    static int GetChannelByteSize(int channel, bool floatNormals);

    bool IsMapped() const { return m_Mapped; }
    // A buffer with its own copy of the vertices (CPU-skinned meshes); others point at the
    // mesh's arrays.
    void SetKeepsOwnCopy(bool own) { m_KeepsOwnCopy = own; }
    bool GetKeepsOwnCopy() const { return m_KeepsOwnCopy; }
    void SetFloatNormals(bool floatNormals) { m_FloatNormals = floatNormals; }
    bool GetFloatNormals() const { return m_FloatNormals; }
    void SetUsage(UInt32 usage) { m_Usage = usage; }
    UInt32 GetUsage() const { return m_Usage; }

protected:
    bool m_Mapped;
    bool m_KeepsOwnCopy;
    bool m_FloatNormals;
    UInt32 m_Usage; // not read by the device
};

// Vertex count x the sizes of the channels present.
UInt32 CalculateVertexBufferSize(const VertexBufferData& data, bool floatNormals);

// What a draw sends per vertex, from the channel assignment: the bound position, normal and
// colour components, then texture coordinates 0 and 1 by source channel. The descriptors, the
// arrays and the index writes all follow this one list, so the stream always matches the
// descriptor.
struct VertexInputs {
    enum { kMaxInputs = 5 };
    int count;
    GXAttr attribute[kMaxInputs];
    int channel[kMaxInputs]; // the ShaderChannel each attribute reads
};
VertexInputs GetVertexInputs(const Tintora::ChannelAssigns& channels);

// Clears nothing: sets the vertex format, descriptor and array of every input of the list in
// GX_VTXFMT0. Returns the number of indices each vertex takes in the stream.
int SetupVertexInputWii(const VertexInputs& inputs, void* const* pointers, const SInt16* strides,
                        GXAttrType type, bool floatNormals);

// What every indexed draw sends before its indices: the cleared descriptor, the device's vertex
// bindings and TEV set-up, and the vertex inputs with 16-bit indices. Returns the indices each
// vertex takes; 0 (and nothing sent) when the assignment binds nothing to send.
int SetupIndexedDraw(const Tintora::ChannelAssigns& channels, void* const* pointers,
                     const SInt16* strides, bool floatNormals);

// The part of count that makes whole primitives: a multiple of 3 for triangles and of 4 for
// quads; a strip below 3 vertices is none.
UInt32 WholePrimitiveCount(GXPrimitive primitive, UInt32 count);

// Writes count indices (read big-endian from indices, stepping by indexStride bytes; a stride
// of 4 reads 32-bit indices), each once per input, between GXBegin and GXEnd of primitive, in
// batches of whole primitives that GX's 16-bit vertex count can take. A strip is split with its last two indices repeated
// and its winding kept. Only whole primitives are sent; returns how many indices that was.
UInt32 SendIndexedPrimitives(GXPrimitive primitive, const UInt8* indices, UInt32 indexStride,
                             UInt32 count, int indicesPerVertex);
// The same for the indices 0 to count - 1.
UInt32 SendSequentialPrimitives(GXPrimitive primitive, UInt32 count, int indicesPerVertex);

class WiiVBO : public VBO {
public:
    WiiVBO();
    ~WiiVBO() override;

    void UpdateVertexData(const VertexBufferData& data, bool floatNormals) override;
    void UpdateIndexData(const VertexBufferData& data) override;
    void Draw(const Tintora::ChannelAssigns& channels, UInt32 firstIndexByte, UInt32 indexCount,
              bool strip, UInt32 triangleCount, UInt32 vertexCount, int) override;
    bool MapVertexBuffer(VertexBufferData* out) override;
    void UnmapVertexBuffer() override;
    bool IsVertexBufferLost() const override { return false; }

    const VertexBufferData& GetData() const { return m_Data; }

private:
    void CopyVertexData(const VertexBufferData& data);
    void FlushData(bool sync);

    VertexBufferData m_Data;
    void* m_VertexCopy; // MEM2, 32-byte aligned
    UInt32 m_VertexCopySize;
    void* m_IndexCopy; // MEM2, 32-byte aligned
    UInt32 m_IndexCopySize;
};

// The per-draw buffer: callers write a chunk of interleaved vertices (and indices) into MEM1
// blocks, release it with the counts written, and draw it.
class DynamicVBO {
public:
    enum RenderMode { kDrawIndexedTriangles = 0, kDrawTriangleStrip = 1, kDrawQuads = 2 };

    DynamicVBO()
        : m_LastChunkChannels(0), m_LastChunkStride(0), m_LastChunkVertices(0),
          m_LastChunkIndices(0), m_Spare(0), m_ChunkInProgress(false) {}
    virtual ~DynamicVBO() {}

    // Vertices are interleaved in channel order (position 12 bytes, normal 12, colour 4, texture
    // coordinates 4 each, tangent 16). maxVertices 0 means 8. False when no memory could be
    // had; then nothing is handed out and the chunk draws nothing.
    virtual bool GetChunk(UInt32 channelMask, UInt32 maxVertices, UInt32 maxIndices,
                          RenderMode mode, void** outVertices, void** outIndices) = 0;
    // Counts above the chunk's maxima draw nothing.
    virtual void ReleaseChunk(UInt32 vertexCount, UInt32 indexCount) = 0;
    virtual void DrawChunk(const Tintora::ChannelAssigns& channels) = 0;

    UInt32 GetChunkChannels() const { return m_LastChunkChannels; }
    UInt32 GetChunkStride() const { return m_LastChunkStride; }
    bool IsChunkInProgress() const { return m_ChunkInProgress; }

protected:
    UInt32 m_LastChunkChannels;
    UInt32 m_LastChunkStride;
    UInt32 m_LastChunkVertices;
    UInt32 m_LastChunkIndices;
    UInt32 m_Spare;
    bool m_ChunkInProgress;
};

class DynamicWiiVBO : public DynamicVBO {
public:
    DynamicWiiVBO();
    ~DynamicWiiVBO() override;

    bool GetChunk(UInt32 channelMask, UInt32 maxVertices, UInt32 maxIndices, RenderMode mode,
                  void** outVertices, void** outIndices) override;
    void ReleaseChunk(UInt32 vertexCount, UInt32 indexCount) override;
    void DrawChunk(const Tintora::ChannelAssigns& channels) override;

private:
    void* m_Channels[kShaderChannelCount];
    SInt16 m_Strides[kShaderChannelCount];
    void* m_VertexBlock; // MEM1
    void* m_IndexBlock;  // MEM1
    RenderMode m_Mode;
    UInt32 m_MaxVertices; // of the current blocks
    UInt32 m_MaxIndices;
};
