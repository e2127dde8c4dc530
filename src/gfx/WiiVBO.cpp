#include "gfx/GfxDevice.h"
#include "gfx/VBO.h"
#include "platform/wii/WiiMemory.h"

#include <sdk/os.h>

#include <cstring>

namespace {

// Store (sync false: without waiting) the cache over a range that GX reads.
void StoreRange(void* start, UInt32 bytes, bool sync) {
    if (!start || bytes == 0)
        return;
    if (sync)
        DCStoreRange(start, bytes);
    else
        DCStoreRangeNoSync(start, bytes);
}

UInt32 ChannelStride(const VertexBufferData& data, int channel, bool floatNormals) {
    return data.channelStrides[channel] ? UInt32(UInt16(data.channelStrides[channel]))
                                        : UInt32(VBO::GetChannelByteSize(channel, floatNormals));
}

} // namespace

WiiVBO::WiiVBO()
    : m_VertexCopy(nullptr), m_VertexCopySize(0), m_IndexCopy(nullptr), m_IndexCopySize(0) {
    std::memset(&m_Data, 0, sizeof(m_Data));
}

WiiVBO::~WiiVBO() {
    wii::FreeMem2(m_VertexCopy);
    wii::FreeMem2(m_IndexCopy);
}

void WiiVBO::FlushData(bool sync) {
    for (int c = 0; c < kShaderChannelCount; ++c)
        StoreRange(m_Data.channel[c], ChannelStride(m_Data, c, m_FloatNormals) * m_Data.vertexCount,
                   sync);
    StoreRange(m_Data.indices, m_Data.indexStride * m_Data.indexCount, sync);
}

void WiiVBO::UpdateVertexData(const VertexBufferData& data, bool floatNormals) {
    if (m_KeepsOwnCopy) {
        CopyVertexData(data);
        return;
    }
    m_Data = data;
    for (int c = 0; c < kShaderChannelCount; ++c)
        StoreRange(m_Data.channel[c], ChannelStride(m_Data, c, floatNormals) * m_Data.vertexCount,
                   false);
    StoreRange(m_Data.indices, m_Data.indexStride * m_Data.indexCount, false);
    PPCSync();
}

// The copy holds the channels one block after another, normals as floats.
void WiiVBO::CopyVertexData(const VertexBufferData& data) {
    const UInt32 size = CalculateVertexBufferSize(data, true);
    if (size != m_VertexCopySize || !m_VertexCopy) {
        wii::FreeMem2(m_VertexCopy);
        m_VertexCopy = size ? wii::AllocMem2(size, 32) : nullptr;
        m_VertexCopySize = m_VertexCopy ? size : 0;
    }
    // The index data stays what UpdateIndexData made it: the index copy, which the skinning
    // code rewrites through the mapped data, never the mesh's own indices.
    void* indices = m_Data.indices;
    UInt32 indexStride = m_Data.indexStride, indexCount = m_Data.indexCount;
    m_Data = data;
    m_Data.indices = indices;
    m_Data.indexStride = indexStride;
    m_Data.indexCount = indexCount;
    if (!m_VertexCopy) {
        // Nothing to point GX at: the buffer draws nothing until a copy can be made.
        for (int c = 0; c < kShaderChannelCount; ++c) {
            m_Data.channel[c] = nullptr;
            m_Data.channelStrides[c] = 0;
        }
        m_Data.vertexCount = 0;
        return;
    }
    UInt8* out = static_cast<UInt8*>(m_VertexCopy);
    for (int c = 0; c < kShaderChannelCount; ++c) {
        const UInt8* source = static_cast<const UInt8*>(data.channel[c]);
        if (!source) {
            m_Data.channel[c] = nullptr;
            m_Data.channelStrides[c] = 0;
            continue;
        }
        const UInt32 elementSize = VBO::GetChannelByteSize(c, true);
        m_Data.channel[c] = out;
        m_Data.channelStrides[c] = static_cast<SInt16>(elementSize);
        if (c == kShaderChannelNormal || c == kShaderChannelTangent) {
            // These may be interleaved in the source, and a slot may be wider than a source
            // element (the mesh's 6-byte normals go into 12-byte slots): copy no more than one
            // element, so the last one is not read past, and zero the rest of the slot.
            const UInt32 sourceStride = ChannelStride(data, c, true);
            const UInt32 copied = sourceStride < elementSize ? sourceStride : elementSize;
            for (UInt32 v = 0; v < data.vertexCount; ++v) {
                std::memcpy(out + v * elementSize, source + v * sourceStride, copied);
                std::memset(out + v * elementSize + copied, 0, elementSize - copied);
            }
        } else {
            std::memcpy(out, source, elementSize * data.vertexCount);
        }
        out += elementSize * data.vertexCount;
    }
    DCStoreRange(m_VertexCopy, m_VertexCopySize);
}

void WiiVBO::UpdateIndexData(const VertexBufferData& data) {
    if (!m_KeepsOwnCopy) {
        m_Data = data;
        FlushData(false);
        PPCSync();
        return;
    }
    const UInt32 size = data.indexStride * data.indexCount;
    if (size != m_IndexCopySize || !m_IndexCopy) {
        wii::FreeMem2(m_IndexCopy);
        m_IndexCopy = size ? wii::AllocMem2(size, 32) : nullptr;
        m_IndexCopySize = m_IndexCopy ? size : 0;
    }
    if (m_IndexCopy && data.indices)
        std::memcpy(m_IndexCopy, data.indices, size);
    // Without a copy there is no index data, so nothing is drawn.
    const bool haveIndices = m_IndexCopy && data.indices;
    m_Data.indices = haveIndices ? m_IndexCopy : nullptr;
    m_Data.indexStride = data.indexStride;
    m_Data.indexCount = haveIndices ? data.indexCount : 0;
}

bool WiiVBO::MapVertexBuffer(VertexBufferData* out) {
    m_Mapped = true;
    *out = m_Data;
    return true;
}

void WiiVBO::UnmapVertexBuffer() {
    if (m_VertexCopy)
        DCStoreRange(m_VertexCopy, m_VertexCopySize);
    else
        FlushData(true);
    m_Mapped = false;
}

void WiiVBO::Draw(const Tintora::ChannelAssigns& channels, UInt32 firstIndexByte,
                  UInt32 indexCount, bool strip, UInt32 triangleCount, UInt32 vertexCount, int) {
    if (!m_Data.indices || m_Data.indexStride == 0)
        return;
    if (m_KeepsOwnCopy && !m_VertexCopy)
        return;
    // The submesh's range must lie in the index data (submesh records come from files).
    const UInt32 indexBytes = m_Data.indexStride * m_Data.indexCount;
    if (firstIndexByte > indexBytes ||
        indexCount > (indexBytes - firstIndexByte) / m_Data.indexStride)
        return;
    const GXPrimitive primitive = strip ? GX_TRIANGLESTRIP : GX_TRIANGLES;
    if (WholePrimitiveCount(primitive, indexCount) == 0)
        return;
    const int indicesPerVertex =
        SetupIndexedDraw(channels, m_Data.channel, m_Data.channelStrides, m_FloatNormals);
    if (indicesPerVertex == 0)
        return;
    SendIndexedPrimitives(primitive, static_cast<const UInt8*>(m_Data.indices) + firstIndexByte,
                          m_Data.indexStride, indexCount, indicesPerVertex);
    GetGfxDevice().GetFrameStats().AddDrawCall(int(triangleCount), int(vertexCount));
}
