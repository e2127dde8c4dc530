#pragma once
// What the graphics device last sent to GX. A cached -1 (or -1.0, -1000.0 where noted) means
// unknown and never equals a real request.
#include "core/Types.h"
#include "core/math/Matrix4x4.h"
#include "gfx/GfxDeviceTypes.h"

#include <sdk/gx.h>

class DynamicWiiVBO;

// One texture unit as the texture combiners see it.
struct TextureUnitStateWii {
    int texID;            // -1 none
    int texDim;           // TextureDimension
    int texCoordSource;   // 0: mesh texture coordinate 0, 1: texture coordinate 1
    float spareVector[4]; // not used on this device
    int texGen;           // TexGenMode
    Matrix4x4f matrix;
    int texGenType;       // 1 when the matrix's last row is (0, 0, 0, 1), else 0
    int matrixLoadType;   // the same
    bool identityMatrix;

    void Invalidate();
};

// One of the eight vertex lights.
struct VertexLightStateGX {
    int enabled;         // 1, 0, -1 unknown
    float attenuation;   // the distance attenuation factor last sent (-1.0 unknown)
    float spotAngle;     // the spot angle last sent (-1000.0 unknown)
    GXLightObj light;
    GfxVertexLight source;

    void Invalidate();
};

// The immediate-mode batch: up to 1024 vertices written straight into the command stream.
struct ImmediateGeometryWii {
    enum { kMaxVertices = 1024 };
    struct Vertex {
        float position[3];
        float normal[3]; // never set: immediate vertices are lit by ambient only
        UInt32 color;    // R in the top byte
        float texCoords[2][2];
    };

    ImmediateGeometryWii();
    ~ImmediateGeometryWii();

    int primitive;        // GX primitive of the batch
    int vertexCount;      // 0 to 1024
    int texCoordChannels; // 1 or 2
    Vertex current;
    Vertex* vertices;     // MEM1, 32-byte aligned; null when MEM1 could not give it
};
static_assert(sizeof(ImmediateGeometryWii::Vertex) == 44);

struct DeviceStateWii {
    enum { kMaxTextureUnits = 16, kMaxVertexLights = 8 };

    DeviceStateWii() = default;
    DeviceStateWii(const DeviceStateWii&) = delete;
    DeviceStateWii& operator=(const DeviceStateWii&) = delete;

    int depthFunc;  // CompareFunction
    int depthWrite; // the GX flag sent
    int blending;
    int srcBlend; // GX factors
    int destBlend;
    int alphaFunc; // CompareFunction
    float alphaValue;
    int spareValue;
    int culling; // CullMode
    bool appBackfaceMode;
    bool userBackfaceMode;
    bool invertProjectionMatrix; // a render texture is the target
    int normalization;           // NormalizationMode, stored only
    int scissor;
    int scissorRect[4]; // screen pixels
    int lighting;       // 1, 0, -1 unknown
    UInt32 lightMask;   // bit i: GX light i loaded
    float matDiffuse[4];
    float ambient[4];
    float spareFloat;
    int colorMaterial; // ColorMaterialMode
    float color[4];    // the constant vertex colour
    bool clearColorRequested;
    bool clearDepthRequested;
    float clearColor[4];
    float clearDepth;
    int fogMode; // FogMode
    float fogColor[4];
    float fogStart;
    float fogEnd;
    float fogDensity;
    float offsetFactor; // each with the application offset; -1000.0 unknown
    float offsetUnits;
    int activeProgram[3]; // never set on this device
    int spareProgramValues[3];
    int spareValues[2];
    int colorWriteMask;
    float spareVector[4];
    TextureUnitStateWii textures[kMaxTextureUnits];
    int textureUnitsInUse; // by the current texture-combiner set
    VertexLightStateGX vertexLights[kMaxVertexLights];
    int viewport[4]; // screen pixels
    bool vertexColorsPresent;
    bool colorTargetUnbound;
    ImmediateGeometryWii immediate;
    DynamicWiiVBO* dynamicVBO; // made on first request
};
