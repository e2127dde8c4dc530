/*
 * Turns a channel assignment into GX vertex state and writes the index stream of a draw.
 * SetupIndexedDraw derives one input list from the assignment, points GX at the arrays and returns
 * how many indices a vertex takes; that number goes on to SendIndexedPrimitives or
 * SendSequentialPrimitives, which write each index that many times. The set-up has to come first,
 * because GX parses the stream by the descriptor in force. The GfxDevice methods at the end create
 * and delete buffers and hold one shared dynamic buffer.
 */
#include "gfx/VBO.h"

#include "core/Endian.h"
#include "gfx/DeviceStateWii.h"
#include "gfx/GfxDevice.h"

namespace {

// Bytes per vertex by ShaderChannel. The two tables differ only in the second entry, the normal:
// three 16-bit values make 6 bytes, three floats make 12.
const int kChannelVertexSize[kShaderChannelCount] = {12, 6, 4, 4, 4, 16};
const int kChannelVertexSizeSkinning[kShaderChannelCount] = {12, 12, 4, 4, 4, 16};

// GXBegin takes a 16-bit vertex count.
const UInt32 kMaxBatchVertices = 0xFFFF;

// The batch size is rounded down to a multiple of this. GX_TRIANGLESTRIP would fall to the
// default, so both callers handle strips before asking.
UInt32 VerticesPerPrimitive(GXPrimitive primitive) {
    switch (primitive) {
    case GX_TRIANGLES:
        return 3;
    case GX_QUADS:
        return 4;
    default:
        return 1;
    }
}

// Writes the index once per input: GX takes every 16-bit index of the stream the same way.
inline void WriteIndex(UInt16 index, int indicesPerVertex) {
    // The stream must hold one index per enabled attribute; one too few or too many would shift
    // everything GX reads after it.
    switch (indicesPerVertex) {
    case 1:
        GXPosition1x16(index);
        break;
    case 2:
        GXPosition1x16(index);
        GXPosition1x16(index);
        break;
    case 3:
        GXPosition1x16(index);
        GXPosition1x16(index);
        GXPosition1x16(index);
        break;
    default:
        for (int i = 0; i < indicesPerVertex; ++i)
            GXPosition1x16(index);
        break;
    }
}

// Sends count vertices (count already whole primitives) in batches GX can take; index(i) gives
// the i-th index.
template <class IndexAt>
UInt32 SendBatches(GXPrimitive primitive, UInt32 count, int indicesPerVertex, IndexAt index) {
    if (count == 0)
        return 0;
    if (primitive == GX_TRIANGLESTRIP) {
        // Each batch after the first starts with the previous one's last two indices; an even
        // batch length keeps every triangle's winding.
        const UInt32 batch = kMaxBatchVertices - 1;
        UInt32 start = 0;
        for (;;) {
            UInt32 n = count - start < batch ? count - start : batch;
            GXBegin(primitive, GX_VTXFMT0, static_cast<u16>(n));
            for (UInt32 i = start; i < start + n; ++i)
                WriteIndex(index(i), indicesPerVertex);
            GXEnd();
            if (start + n >= count)
                break;
            // Stepping back two vertices loses no triangle: a strip of 65536 goes out as 65534
            // indices and then, from 65532, the last 4. The loop goes on only if an index is left,
            // so a later batch has at least 3.
            start += n - 2;
        }
        // Indices repeated at the batch joins are not counted.
        return count;
    }
    const UInt32 per = VerticesPerPrimitive(primitive);
    // 65535 divides by 3 already, while quads get 65532, so no primitive straddles two batches.
    const UInt32 batch = kMaxBatchVertices - kMaxBatchVertices % per;
    for (UInt32 start = 0; start < count; start += batch) {
        UInt32 n = count - start < batch ? count - start : batch;
        GXBegin(primitive, GX_VTXFMT0, static_cast<u16>(n));
        for (UInt32 i = start; i < start + n; ++i)
            WriteIndex(index(i), indicesPerVertex);
        GXEnd();
    }
    return count;
}

} // namespace

int VBO::GetChannelByteSize(int channel, bool floatNormals) {
    if (channel < 0 || channel >= kShaderChannelCount)
        return 0;
    return floatNormals ? kChannelVertexSizeSkinning[channel] : kChannelVertexSize[channel];
}

// Strides are ignored, so this is the packed size: position, normal and one texture coordinate for
// 100 vertices take (12 + 6 + 4) * 100 = 2200 bytes.
UInt32 CalculateVertexBufferSize(const VertexBufferData& data, bool floatNormals) {
    UInt32 vertexSize = 0;
    for (int c = 0; c < kShaderChannelCount; ++c)
        if (data.channel[c])
            vertexSize += VBO::GetChannelByteSize(c, floatNormals);
    return vertexSize * data.vertexCount;
}

UInt32 WholePrimitiveCount(GXPrimitive primitive, UInt32 count) {
    if (primitive == GX_TRIANGLESTRIP)
        return count < 3 ? 0 : count;
    // 10 indices give 9 for triangles and 8 for quads.
    return count - count % VerticesPerPrimitive(primitive);
}

// Entries from count on stay unset, so readers must stop at count. Three targets and two texture
// coordinates can just fill kMaxInputs.
VertexInputs GetVertexInputs(const Tintora::ChannelAssigns& channels) {
    VertexInputs inputs;
    inputs.count = 0;
    struct Target {
        VertexComponent component;
        GXAttr attribute;
    };
    static const Target kTargets[] = {{kVertexCompVertex, GX_VA_POS},
                                      {kVertexCompNormal, GX_VA_NRM},
                                      {kVertexCompColor, GX_VA_CLR0}};
    for (const Target& t : kTargets) {
        ShaderChannel source = channels.GetSourceForTarget(t.component);
        if (source != kShaderChannelNone) {
            inputs.attribute[inputs.count] = t.attribute;
            inputs.channel[inputs.count] = source;
            ++inputs.count;
        }
    }
    // Texture coordinates go by the source channel, whichever component they feed.
    const UInt32 sources = channels.GetSourceMap();
    if (sources & (1u << kShaderChannelTexCoord0)) {
        inputs.attribute[inputs.count] = GX_VA_TEX0;
        inputs.channel[inputs.count] = kShaderChannelTexCoord0;
        ++inputs.count;
    }
    if (sources & (1u << kShaderChannelTexCoord1)) {
        inputs.attribute[inputs.count] = GX_VA_TEX1;
        inputs.channel[inputs.count] = kShaderChannelTexCoord1;
        ++inputs.count;
    }
    return inputs;
}

int SetupVertexInputWii(const VertexInputs& inputs, void* const* pointers, const SInt16* strides,
                        GXAttrType type, bool floatNormals) {
    for (int i = 0; i < inputs.count; ++i) {
        const GXAttr attribute = inputs.attribute[i];
        const int channel = inputs.channel[i];
        switch (attribute) {
        case GX_VA_POS:
            GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
            break;
        // With 14 fraction bits, 16384 stands for 1.0 in the fixed-point form.
        case GX_VA_NRM:
            if (floatNormals)
                GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
            else
                GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_NRM, GX_NRM_XYZ, GX_S16, 14);
            break;
        case GX_VA_CLR0:
            GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
            break;
        // With 12 fraction bits, 4096 stands for 1.0, which gives a range from -8 to just under 8.
        default: // GX_VA_TEX0, GX_VA_TEX1
            GXSetVtxAttrFmt(GX_VTXFMT0, attribute, GX_TEX_ST, GX_S16, 12);
            break;
        }
        GXSetVtxDesc(attribute, type);
        // Going through UInt16 keeps the widening from sign-extending the stored stride.
        UInt32 stride = strides[channel] ? UInt32(UInt16(strides[channel]))
                                         : UInt32(VBO::GetChannelByteSize(channel, floatNormals));
        GXSetArray(attribute, pointers[channel], stride);
    }
    return inputs.count;
}

int SetupIndexedDraw(const Tintora::ChannelAssigns& channels, void* const* pointers,
                     const SInt16* strides, bool floatNormals) {
    const VertexInputs inputs = GetVertexInputs(channels);
    if (inputs.count == 0)
        return 0;
    GfxDevice& device = GetGfxDevice();
    // Descriptors persist between draws: an attribute left over from the last one would make GX
    // expect an index that this stream lacks.
    GXClearVtxDesc();
    device.UpdateVertexBindings(channels);
    device.UpdateTevSetup();
    return SetupVertexInputWii(inputs, pointers, strides, GX_INDEX16, floatNormals);
}

UInt32 SendIndexedPrimitives(GXPrimitive primitive, const UInt8* indices, UInt32 indexStride,
                             UInt32 count, int indicesPerVertex) {
    count = WholePrimitiveCount(primitive, count);
    // A 4-byte index is one 32-bit value; GX takes its low 16 bits.
    if (indexStride == 4)
        return SendBatches(primitive, count, indicesPerVertex,
                           [=](UInt32 i) { return UInt16(ReadBE32(indices + i * 4)); });
    return SendBatches(primitive, count, indicesPerVertex,
                       [=](UInt32 i) { return UInt16(ReadBE16(indices + i * indexStride)); });
}

UInt32 SendSequentialPrimitives(GXPrimitive primitive, UInt32 count, int indicesPerVertex) {
    count = WholePrimitiveCount(primitive, count);
    return SendBatches(primitive, count, indicesPerVertex, [](UInt32 i) { return UInt16(i); });
}

VBO* GfxDevice::CreateVBO() { return new WiiVBO; }

void GfxDevice::DeleteVBO(VBO* vbo) { delete vbo; }

DynamicVBO& GfxDevice::GetDynamicVBO() {
    DeviceStateWii& state = GetDeviceState();
    // Created on first use and then kept in the device state, so later calls return the same
    // object.
    if (!state.dynamicVBO)
        state.dynamicVBO = new DynamicWiiVBO;
    return *state.dynamicVBO;
}
