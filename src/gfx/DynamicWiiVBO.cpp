/*
 * Hands out interleaved vertex and 16-bit index memory for geometry rebuilt as it is drawn. The
 * order is GetChunk, fill the blocks, ReleaseChunk with the counts really written, then DrawChunk,
 * which may be repeated. GetChunk allocates fresh MEM1 blocks and passes the old ones to the
 * device's deferred list, so earlier draws of the frame keep their data. The channel mask of the
 * last chunk doubles as its validity flag: a failed or empty chunk sets it to zero and DrawChunk
 * then returns at once.
 */
#include "gfx/GfxDevice.h"
#include "gfx/VBO.h"
#include "platform/wii/WiiMemory.h"

#include <sdk/os.h>

#include <cstring>

namespace {
// Chunks without a vertex maximum get room for this many.
const UInt32 kDefaultChunkVertices = 8;
} // namespace

DynamicWiiVBO::DynamicWiiVBO()
    : m_VertexBlock(nullptr), m_IndexBlock(nullptr), m_Mode(kDrawIndexedTriangles),
      m_MaxVertices(0), m_MaxIndices(0) {
    std::memset(m_Channels, 0, sizeof(m_Channels));
    std::memset(m_Strides, 0, sizeof(m_Strides));
}

// Holds just the current pair of blocks; replaced ones already belong to the device's deferred
// list.
DynamicWiiVBO::~DynamicWiiVBO() {
    wii::FreeMem1(m_VertexBlock);
    wii::FreeMem1(m_IndexBlock);
}

bool DynamicWiiVBO::GetChunk(UInt32 channelMask, UInt32 maxVertices, UInt32 maxIndices,
                             RenderMode mode, void** outVertices, void** outIndices) {
    GfxDevice& device = GetGfxDevice();
    m_ChunkInProgress = true;
    m_LastChunkChannels = channelMask;
    m_Mode = mode;
    m_LastChunkVertices = 0;
    m_LastChunkIndices = 0;
    // Channels are interleaved, so one vertex is the sum of its channels' sizes: channels of 12,
    // 12 and 8 bytes give a stride of 32.
    UInt32 stride = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
        if (channelMask & (1u << c))
            stride += VBO::GetChannelByteSize(c, true);
    m_LastChunkStride = stride;

    if (maxVertices == 0)
        maxVertices = kDefaultChunkVertices;
    // GX may still read the previous blocks: they are freed after the frame is presented.
    if (m_VertexBlock)
        device.AddDeferredFreeMem1(m_VertexBlock);
    // Dividing first avoids a product that wraps in 32 bits and yields a block far too small. A
    // zero stride is let through before the division.
    const bool sizeFits = stride == 0 || maxVertices <= 0xFFFFFFFFu / stride;
    m_VertexBlock = sizeFits ? wii::AllocMem1(size_t(stride) * maxVertices, 32) : nullptr;
    m_MaxVertices = m_VertexBlock ? maxVertices : 0;
    if (maxIndices > 0) {
        if (m_IndexBlock)
            device.AddDeferredFreeMem1(m_IndexBlock);
        m_IndexBlock = m_VertexBlock && maxIndices <= 0x7FFFFFFFu
                           ? wii::AllocMem1(size_t(maxIndices) * 2, 32)
                           : nullptr;
    }
    // Without requested indices an older index block may stay held, but the limit is 0, so
    // ReleaseChunk refuses any index count.
    m_MaxIndices = maxIndices > 0 && m_IndexBlock ? maxIndices : 0;

    if (!m_VertexBlock || (maxIndices > 0 && !m_IndexBlock)) {
        // The caller skips drawing; the chunk draws nothing.
        m_ChunkInProgress = false;
        m_LastChunkChannels = 0;
        return false;
    }
    *outVertices = m_VertexBlock;
    if (outIndices)
        *outIndices = maxIndices > 0 ? m_IndexBlock : nullptr;
    return true;
}

void DynamicWiiVBO::ReleaseChunk(UInt32 vertexCount, UInt32 indexCount) {
    // Read before the flag is cleared: releasing the same chunk twice voids it, as does releasing
    // one that GetChunk refused.
    const bool wasInProgress = m_ChunkInProgress;
    m_ChunkInProgress = false;
    m_LastChunkVertices = vertexCount;
    m_LastChunkIndices = indexCount;
    const bool fits = vertexCount <= m_MaxVertices && indexCount <= m_MaxIndices;
    if (!wasInProgress || !fits || vertexCount == 0 ||
        (m_Mode == kDrawIndexedTriangles && indexCount == 0)) {
        m_LastChunkChannels = 0;
        return;
    }
    UInt8* block = static_cast<UInt8*>(m_VertexBlock);
    UInt32 offset = 0;
    for (int c = 0; c < kShaderChannelCount; ++c) {
        // Every channel steps by the whole vertex; only the start differs. Sizes of 12, 12 and 8
        // start at 0, 12 and 24.
        m_Strides[c] = static_cast<SInt16>(m_LastChunkStride);
        if (m_LastChunkChannels & (1u << c)) {
            m_Channels[c] = block + offset;
            offset += VBO::GetChannelByteSize(c, true);
        } else {
            m_Channels[c] = nullptr;
        }
    }
    // GX reads main memory, not the CPU cache, so the written part is stored back. The NoSync
    // calls only start that work; the single PPCSync below waits for both ranges.
    DCStoreRangeNoSync(m_VertexBlock, vertexCount * m_LastChunkStride);
    if (indexCount > 0)
        DCStoreRangeNoSync(m_IndexBlock, indexCount * 2);
    PPCSync();
}

void DynamicWiiVBO::DrawChunk(const Tintora::ChannelAssigns& channels) {
    if (m_LastChunkChannels == 0)
        return;
    GXPrimitive primitive = m_Mode == kDrawQuads           ? GX_QUADS
                            : m_Mode == kDrawTriangleStrip ? GX_TRIANGLESTRIP
                                                           : GX_TRIANGLES;
    const UInt32 count = m_Mode == kDrawIndexedTriangles ? m_LastChunkIndices : m_LastChunkVertices;
    const UInt32 whole = WholePrimitiveCount(primitive, count);
    if (whole == 0)
        return;
    const int indicesPerVertex = SetupIndexedDraw(channels, m_Channels, m_Strides, true);
    if (indicesPerVertex == 0)
        return;
    int triangles;
    if (m_Mode == kDrawIndexedTriangles) {
        SendIndexedPrimitives(primitive, static_cast<const UInt8*>(m_IndexBlock), 2, whole,
                              indicesPerVertex);
        // Three indices make a triangle, so 36 count as 12. A strip adds one triangle per vertex
        // after the first two, so 6 vertices count as 4.
        triangles = int(whole / 3);
    } else {
        SendSequentialPrimitives(primitive, whole, indicesPerVertex);
        triangles = m_Mode == kDrawTriangleStrip ? int(whole) - 2 : int(whole / 4);
    }
    GetGfxDevice().GetFrameStats().AddDrawCall(triangles, int(m_LastChunkVertices));
}
