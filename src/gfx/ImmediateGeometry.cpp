// Immediate-mode batches: vertices collected in MEM1 and written straight into the command
// stream when the batch ends.
#include "gfx/DeviceStateWii.h"
#include "gfx/GfxDevice.h"
#include "gfx/GraphicsCaps.h"
#include "gfx/GxColor.h"
#include "shaders/ChannelAssigns.h"

#include <sdk/gx.h>
#include <sdk/os.h>

namespace {

// Indexed by GfxPrimitiveType, as is the table below; both must keep the order of that enum.
const GXPrimitive s_GxPrimitive[kPrimitiveTypeCount] = {GX_TRIANGLES, GX_TRIANGLESTRIP, GX_QUADS,
                                                        GX_LINES};
// Vertices a primitive takes; a strip takes two beyond its first.
const int s_VerticesPerPrimitive[kPrimitiveTypeCount] = {3, 2, 4, 2};

int PrimitiveIndex(int gxPrimitive) {
    for (int i = 0; i < kPrimitiveTypeCount; ++i)
        if (s_GxPrimitive[i] == gxPrimitive)
            return i;
    // The batch was begun with a type outside the table.
    return -1;
}

} // namespace

void GfxDevice::ImmediateBegin(GfxPrimitiveType type) {
    ImmediateGeometryWii& im = m_State->immediate;
    // DCZeroRange clears whole 32-byte cache lines, so the array must start on a line and fill its
    // last one, or neighbouring fields would be zeroed too. The current attributes are not reset:
    // a colour set before the batch still applies.
    DCZeroRange(im.vertices, ImmediateGeometryWii::kMaxVertices * sizeof(ImmediateGeometryWii::Vertex));
    // A type outside the table gives a batch that draws nothing.
    im.primitive = (type >= 0 && type < kPrimitiveTypeCount) ? int(s_GxPrimitive[type]) : -1;
    im.vertexCount = 0;
    im.texCoordChannels = 1;
}

void GfxDevice::ImmediateVertex(float x, float y, float z) {
    ImmediateGeometryWii& im = m_State->immediate;
    im.current.position[0] = x;
    im.current.position[1] = y;
    im.current.position[2] = z;
    // The vertex takes a snapshot of the current attributes, so colour and texture coordinates
    // must be set before it; vertices beyond kMaxVertices are dropped silently.
    if (im.vertexCount < ImmediateGeometryWii::kMaxVertices)
        im.vertices[im.vertexCount++] = im.current;
}

void GfxDevice::ImmediateColor(float r, float g, float b, float a) {
    m_State->immediate.current.color = wii::makeUIntRGBAColor(r, g, b, a);
}

void GfxDevice::ImmediateTexCoord(int unit, float s, float t, float) {
    if (unit < 0 || unit > 1)
        return;
    ImmediateGeometryWii& im = m_State->immediate;
    im.current.texCoords[unit][0] = s;
    im.current.texCoords[unit][1] = t;
    // The last call decides how many coordinate sets the whole batch sends: unit 0 and then unit 1
    // gives two.
    im.texCoordChannels = unit + 1;
}

void GfxDevice::ImmediateTexCoordAll(float s, float t, float) {
    ImmediateGeometryWii& im = m_State->immediate;
    // With the console's limit of 8 this is 2, the same units ImmediateTexCoord takes.
    const int n = gGraphicsCaps.maxTexCoords < 2 ? gGraphicsCaps.maxTexCoords : 2;
    for (int i = 0; i < n; ++i) {
        im.current.texCoords[i][0] = s;
        im.current.texCoords[i][1] = t;
    }
    im.texCoordChannels = n;
}

void GfxDevice::ImmediateEnd() {
    ImmediateGeometryWii& im = m_State->immediate;
    const int channels = im.texCoordChannels;

    Tintora::ChannelAssigns assigns;
    assigns.Bind(kShaderChannelVertex, kVertexCompVertex);
    assigns.Bind(kShaderChannelNormal, kVertexCompNormal);
    assigns.Bind(kShaderChannelColor, kVertexCompColor);
    for (int i = 0; i < channels; ++i)
        assigns.Bind(ShaderChannel(kShaderChannelTexCoord0 + i),
                     VertexComponent(kVertexCompTexCoord0 + i));

    // Every attribute direct in vertex format 1; descriptors of an earlier draw are cleared so
    // the stream matches exactly what is written below.
    GXClearVtxDesc();
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_NRM, GX_NRM_XYZ, GX_F32, 0);
    GXSetVtxDesc(GX_VA_NRM, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    for (int i = 0; i < channels; ++i) {
        const GXAttr attr = GXAttr(GX_VA_TEX0 + i);
        GXSetVtxAttrFmt(GX_VTXFMT1, attr, GX_TEX_ST, GX_F32, 0);
        GXSetVtxDesc(attr, GX_DIRECT);
    }

    // State must be complete before GXBegin, since only vertex data may follow it until GXEnd.
    UpdateVertexBindings(assigns);
    UpdateTevSetup();

    const int kind = PrimitiveIndex(im.primitive);
    if (kind < 0)
        return;
    int count = im.vertexCount;
    // An unfinished primitive at the end is dropped: 7 triangle vertices become 6, and 10 quad
    // vertices become 8.
    count -= count % s_VerticesPerPrimitive[kind];
    // A strip of two vertices has no triangle.
    if (count == 0 || (im.primitive == GX_TRIANGLESTRIP && count < 3))
        return;

    // The graphics processor takes exactly the announced number of vertices, each laid out as
    // described above: position, normal, colour, then the texture coordinates. One value more or
    // less would make it read the following commands as vertex data or the reverse.
    GXBegin(GXPrimitive(im.primitive), GX_VTXFMT1, u16(count));
    for (int v = 0; v < count; ++v) {
        const ImmediateGeometryWii::Vertex& vertex = im.vertices[v];
        GXPosition3f32(vertex.position[0], vertex.position[1], vertex.position[2]);
        GXNormal3f32(vertex.normal[0], vertex.normal[1], vertex.normal[2]);
        GXColor1u32(vertex.color);
        for (int i = 0; i < channels; ++i)
            GXTexCoord2f32(vertex.texCoords[i][0], vertex.texCoords[i][1]);
    }
    GXEnd();
}
