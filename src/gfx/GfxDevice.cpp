/*
 * Builds and ends the graphics device, resets its cached render state and runs the frame's start
 * and presentation. The device and its state record are constructed in place in MEM2 blocks, so
 * both are destroyed by hand and their blocks returned. A device whose state could not be set up
 * is torn down before anyone sees it. Blocks that GX may still read gather in a list during the
 * frame and are freed once it has been presented.
 */
#include "gfx/GfxDevice.h"

#include "gfx/DeviceStateWii.h"
#include "gfx/GraphicsCaps.h"
#include "gfx/VBO.h"
#include "platform/wii/WiiDeviceContext.h"
#include "platform/wii/WiiMemory.h"

#include <sdk/gx.h>

#include <cstring>
#include <new>

GfxDevice* s_device = nullptr;

GfxDevice::GfxDevice()
    : m_State(nullptr),
      m_Renderer(2),
      m_FlipScreenRects(false),
      m_HalfTexelOffset(false),
      m_NPOTRenderTexturePixels(false),
      m_AppPolygonOffsetFactor(0.0f),
      m_AppPolygonOffsetUnits(0.0f) {
    std::memset(m_ProjectionKinds, 0, sizeof(m_ProjectionKinds));
    if (void* block = wii::AllocMem2(sizeof(DeviceStateWii), 8))
        m_State = new (block) DeviceStateWii();
    // The stack works in storage inside the device, and MTXInitStack needs the base set first.
    m_ModelViewStack.stackBase = m_ModelViewStorage[0];
    MTXInitStack(&m_ModelViewStack, kModelViewStackDepth);
    // InvalidateState dereferences m_State, so a device without its state must stop here.
    if (!IsValid())
        return;
    m_State->invertProjectionMatrix = false;
    m_State->dynamicVBO = nullptr;
    InvalidateState();
    m_Stats.ResetFrame();
}

GfxDevice::~GfxDevice() {
    // The dynamic buffer is reached through the state record, so it goes before the record is
    // destroyed.
    if (m_State)
        delete m_State->dynamicVBO;
    for (void* block : m_DeferredFree)
        wii::FreeMem1(block);
    if (m_State) {
        m_State->~DeviceStateWii();
        wii::FreeMem2(m_State);
    }
}

bool GfxDevice::IsValid() const { return m_State && m_State->immediate.vertices; }

void GfxDevice::InvalidateState() {
    DeviceStateWii& s = *m_State;
    s.depthFunc = kFuncUnknown;
    s.depthWrite = -1;
    s.blending = -1;
    s.srcBlend = -1;
    s.destBlend = -1;
    s.alphaFunc = kFuncUnknown;
    s.alphaValue = -1.0f;
    s.spareValue = -1;
    s.culling = kCullUnknown;
    s.appBackfaceMode = false;
    s.userBackfaceMode = false;
    s.invertProjectionMatrix = false;
    s.normalization = kNormalizationUnknown;
    s.scissor = -1;
    s.lighting = 0;
    s.lightMask = 0;
    for (int i = 0; i < 4; ++i) {
        s.matDiffuse[i] = -1.0f;
        s.ambient[i] = -1.0f;
        s.color[i] = -1.0f;
        s.spareVector[i] = -1.0f;
        s.clearColor[i] = -1.0f;
    }
    s.spareFloat = -1.0f;
    s.colorMaterial = kColorMatUnknown;
    s.clearColorRequested = true;
    s.clearDepthRequested = true;
    s.clearDepth = -1.0f;
    s.fogMode = kFogUnknown;
    s.fogStart = -1.0f;
    s.fogEnd = -1.0f;
    s.fogDensity = -1.0f;
    // Negative polygon offsets are ordinary values, so -1 would not stand out as unknown here.
    s.offsetFactor = -1000.0f;
    s.offsetUnits = -1000.0f;
    for (int i = 0; i < 3; ++i) {
        s.activeProgram[i] = -1;
        s.spareProgramValues[i] = -1;
    }
    s.spareValues[0] = -1;
    s.spareValues[1] = -1;
    s.colorWriteMask = -1;

    // What GX holds now, in frame-buffer pixels.
    f32 viewport[6];
    // GX returns x, y, width, height and the depth range; only the first four are kept, cut to
    // whole pixels.
    GXGetViewportv(viewport);
    for (int i = 0; i < 4; ++i) {
        s.viewport[i] = int(viewport[i]);
        s.scissorRect[i] = int(viewport[i]);
    }

    for (TextureUnitStateWii& unit : s.textures)
        unit.Invalidate();
    // With no units in use, UpdateTevSetup draws with the plain rasterized colour until a combiner
    // set is applied.
    s.textureUnitsInUse = 0;
    for (VertexLightStateGX& light : s.vertexLights)
        light.Invalidate();
    s.vertexColorsPresent = false;
    s.colorTargetUnbound = false;
    ApplyBackfaceMode();
}

bool GfxDevice::BeginFrame() {
    // Memory may have been rewritten or reused since the last frame; without this GX could draw
    // old vertices or texels from its caches.
    GXInvalidateVtxCache();
    GXInvalidateTexAll();
    return true;
}

void GfxDevice::PresentFrame() {
    // The clear that goes with a GX copy reaches only buffers whose writes are enabled, so a mask
    // left by the last draw must not survive to this point.
    SetDepthParams(kDepthWriteOn, kFuncLEqual);
    SetColorWriteMask(kColorWriteAll);
    PresentVI(true);
    // The display copy changed both in GX.
    m_State->depthFunc = kFuncUnknown;
    m_State->colorWriteMask = -1;
    // GX has read everything drawn from these blocks by now.
    for (void* block : m_DeferredFree)
        wii::FreeMem1(block);
    // Emptied so that the next frame does not free the same blocks again.
    m_DeferredFree.clear();
}

void GfxDevice::AddDeferredFreeMem1(void* block) {
    // The list takes ownership: the caller must neither free the block nor add it twice.
    if (block)
        m_DeferredFree.push_back(block);
}

GfxDevice* CreateWiiGfxDevice() {
    gGraphicsCaps.InitHollywood();
    void* block = wii::AllocMem2(sizeof(GfxDevice), 8);
    if (!block)
        return nullptr;
    GfxDevice* device = new (block) GfxDevice();
    if (!device->IsValid()) {
        DestroyWiiGfxDevice(device);
        return nullptr;
    }
    return device;
}

void DestroyWiiGfxDevice(GfxDevice* device) {
    if (!device)
        return;
    // The object was built by placement new, so a plain delete would hand its block to the wrong
    // allocator.
    device->~GfxDevice();
    wii::FreeMem2(device);
}

bool InitializeGfxDevice() {
    s_device = CreateWiiGfxDevice();
    // GetGfxDevice dereferences the pointer unchecked, so nothing may draw after a false result.
    return s_device != nullptr;
}
