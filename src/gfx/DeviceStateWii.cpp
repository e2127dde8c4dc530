/*
 * Puts cached texture-unit and light state back to unknown, using marks such as texID -1 that
 * match no real request, and manages the immediate batch's vertex memory.
 */
#include "gfx/DeviceStateWii.h"

#include "platform/wii/WiiMemory.h"

#include <cstring>

void TextureUnitStateWii::Invalidate() {
    texID = -1;
    texDim = kTexDimUnknown;
    texCoordSource = 0;
    for (float& v : spareVector)
        v = -1.0f;
    texGen = kTexGenUnknown;
    matrix = Matrix4x4f::identity;
    texGenType = 0;
    identityMatrix = true;
}

void VertexLightStateGX::Invalidate() {
    enabled = -1;
    attenuation = -1.0f;
    spotAngle = -1000.0f;
    std::memset(&light, 0, sizeof(light));
}

ImmediateGeometryWii::ImmediateGeometryWii()
    : primitive(GX_TRIANGLES), vertexCount(0), texCoordChannels(1) {
    std::memset(&current, 0, sizeof(current));
    // Takes 1024 x 44 = 45056 bytes, owned until the destructor frees them.
    vertices = static_cast<Vertex*>(wii::AllocMem1(kMaxVertices * sizeof(Vertex), 32));
}

ImmediateGeometryWii::~ImmediateGeometryWii() { wii::FreeMem1(vertices); }
