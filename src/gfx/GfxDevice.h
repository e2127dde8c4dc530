#pragma once
// The player's one graphics device. Every draw of the engine reaches GX through it. It keeps a
// cache of the render state it last sent (DeviceStateWii), translates the engine's render-state
// enums into GX values, and owns the model-view and projection stacks, the immediate-mode batch,
// the dynamic vertex buffer, the memory freed after presentation and the frame statistics.
// Setters always send; the cache is what other code reads, and what Clear and presentation
// invalidate. Main thread only.
#include "core/Types.h"
#include "core/math/Matrix4x4.h"
#include "gfx/GfxDeviceStats.h"
#include "gfx/GfxDeviceTypes.h"
#include "gfx/MatrixStack.h"
#include "gfx/TexturesWii.h"

#include <sdk/mtx.h>

#include <vector>

class DynamicVBO;
class GpuProgram;
class ImageReference;
class VBO;
struct DeviceStateWii;
namespace Tintora {
class ChannelAssigns;
struct TextureBinding;
} // namespace Tintora

class GfxDevice {
public:
    enum { kModelViewStackDepth = 16 };

    GfxDevice();
    ~GfxDevice();
    GfxDevice(const GfxDevice&) = delete;
    GfxDevice& operator=(const GfxDevice&) = delete;

    // False when the state record or the immediate-mode buffer could not be allocated; such a
    // device is never handed out.
    bool IsValid() const;

    // ---- Render state ----
    // Forgets every cached value (the viewport and scissor rectangle become the GX viewport, in
    // frame-buffer pixels). Sends nothing.
    void InvalidateState();
    void SetDepthParams(DepthWriteMode write, CompareFunction func);
    // The value of the application-controlled depth write mode.
    void SetAppDepthWriteMode(bool write);
    void SetCulling(CullMode mode);
    void SetAppBackfaceMode(bool flip);
    void SetUserBackfaceMode(bool flip);
    void SetInvertProjectionMatrix(bool invert);
    bool GetInvertProjectionMatrix() const;
    void SetBlending(BlendMode src, BlendMode dst);
    // The factors that AppSrcAdd and AppDstAdd stand for.
    void SetAppBlendModes(BlendMode src, BlendMode dst);
    void SetBlendColor(const float*) {} // no GX counterpart
    void SetAlphaTest(CompareFunction func, float ref, bool alphaToMask);
    void SetColorWriteMask(int mask);
    void SetPolygonOffset(float factor, float units);
    // Added to every SetPolygonOffset.
    void SetAppPolygonOffset(float factor, float units);
    void GetAppPolygonOffset(float& factor, float& units) const;
    // Copies the frame to the display and clears it (the depth always to the maximum).
    void Clear(bool clearColor, bool clearDepth, const float* rgba, float depth);
    // Screen pixels; GX gets frame-buffer pixels.
    void SetViewport(int x, int y, int width, int height);
    void GetViewport(int out[4]) const;
    void SetScissor(bool enabled);
    // True once SetScissor(true) was called last; off, GX cuts at the viewport it was given then.
    bool GetScissor() const;
    void SetScissorRect(int x, int y, int width, int height);
    void EnableFog(FogMode mode, float start, float end, float density, const float* rgba);
    void DisableFog();
    // Reading the frame buffer back is not supported: false, nothing copied.
    bool ReadbackImage(ImageReference& image, int left, int bottom, int width, int height,
                       int destX, int destY);

    // ---- Model-view matrices (GX position and normal matrix 0) ----
    void SetMatrix(const float matrix[16]);
    void MultMatrix(const float matrix[16]);
    // The top; identity while the stack is empty.
    void GetMatrix(float out[16]) const;
    void PushMatrix();
    void PopMatrix();
    void SetIdentityMatrix();
    void SetNormalization(NormalizationMode mode);

    // ---- Projection ----
    void SetProjectionMatrix(const float matrix[16], bool orthographic);
    // 1 orthographic, 0 perspective.
    int GetProjectionMatrixType() const;
    void PushMVPMatrices();
    void PopMVPMatrices();

    // ---- Vertex lights and colours ----
    // Indices outside 0 to 7 are ignored. Nothing is sent until SetLighting.
    void EnableLight(int index);
    void DisableLight(int index);
    void SetLight(int index, const GfxVertexLight& light, bool);
    // What the scene's lights last loaded into a vertex-light slot: the light's instance ID (0
    // none), its change stamp and the intensity scale, so that an unchanged light is only
    // enabled again. Null for an index outside 0 to 7.
    struct VertexLightOwner {
        int instanceID = 0;
        int changeStamp = 0;
        float scale = -1.0f;
    };
    VertexLightOwner* GetVertexLightOwner(int index);
    void SetLighting(bool on, bool);
    void SetAmbient(const float rgba[4]);
    // Only the diffuse colour is kept, as the material colour.
    void SetMaterial(const float* ambient, const float* diffuse, const float* specular,
                     const float* emission, float shininess);
    void SetColor(const float rgba[4]);
    void SetColorMaterial(ColorMaterialMode mode);

    // ---- Immediate mode (at most 1024 vertices a batch) ----
    void ImmediateBegin(GfxPrimitiveType type);
    void ImmediateVertex(float x, float y, float z);
    void ImmediateColor(float r, float g, float b, float a);
    void ImmediateTexCoord(int unit, float s, float t, float r);
    void ImmediateTexCoordAll(float s, float t, float r);
    // Draws the batch; the batch stays, so a second call draws it again.
    void ImmediateEnd();

    // ---- Per-draw set-up (every draw calls both) ----
    // Records which vertex data the draw supplies.
    void UpdateVertexBindings(const Tintora::ChannelAssigns& channels);
    // Texture stages and the colour channel for the draw.
    void UpdateTevSetup();

    // ---- Texture combiners (TextureCombinersWii.cpp) ----
    // The TEV stages of a pass's bindings, made once; empty when a binding cannot be
    // expressed or there are more bindings than texture units. The two flags are not used.
    TextureCombinersHandle CreateSetTextures(int count, const Tintora::TextureBinding* bindings,
                                             bool usesVertexColor, bool separateSpecular);
    // Binds each stage's texture from firstUnit on and sends its TEV stage; the units after
    // the set are cleared. An empty handle changes nothing.
    void ApplySetTextures(TextureCombinersHandle handle, int firstUnit);
    // Frees the set and empties the handle.
    void DeleteSetTextures(TextureCombinersHandle& handle);
    // Stores the unit's coordinate generation and matrix for the next draws; sends nothing.
    void SetTextureTransform(int unit, TextureDimension dimension, TexGenMode texGen,
                             bool identity, const float matrix[16], int textureProperty,
                             const float* placement);

    // ---- GPU programs (GpuProgram.cpp): none on this device ----
    void SetShaders(int vertexType, GpuProgram* vertex, int fragmentType, GpuProgram* fragment);
    bool IsShaderActive(ShaderType type) const;

    // ---- Vertex buffers (VBO.cpp, DynamicVBO.cpp) ----
    // A new buffer that the caller owns; DeleteVBO ignores null.
    VBO* CreateVBO();
    void DeleteVBO(VBO* vbo);
    // The device's one dynamic buffer, made on first request.
    DynamicVBO& GetDynamicVBO();
    // A MEM1 block that GX may still read: freed by PresentFrame once the frame is shown, in the
    // order added.
    void AddDeferredFreeMem1(void* block);
    int GetDeferredFreeCount() const { return int(m_DeferredFree.size()); }

    // ---- Textures (GfxDeviceTextures.cpp) ----
    // Binds the texture of the id to the unit and records it in the unit's state (units 0 to
    // 15; only 0 to 7 reach GX); an unknown id sends nothing. Counts one texture change.
    void SetTexture(int unit, int id, TextureDimension dimension, bool);
    // Forgets the unit's texture (nothing is sent); counts one texture change.
    void ClearTexture(int unit);
    void SetTextureParams(int id, TextureDimension dimension, int filter, int wrap, int aniso,
                          bool hasMipMap);
    // The mip bias of the texture bound to the unit.
    void SetTextureBias(int unit, float bias);
    void UploadTexture2D(int id, TextureDimension dimension, const UInt8* data, int width,
                         int height, TextureFormat format, int mipCount, bool reload,
                         int dropLevels);
    void UploadTexture2D(int id, const UInt8* data, int width, int height, GXTexFmt format,
                         int mipCount, int dropLevels, bool copy);
    // Cube maps and rectangle textures are not uploaded on this device; borders do nothing.
    void UploadTextureCube(int, const UInt8*, int, int, TextureFormat, int, bool) {}
    void UploadTextureRect(int, const UInt8*, int, int, TextureFormat, bool) {}
    void SetTextureBorder(int, TextureDimension, const float*) {}
    bool IsTextureCreated(int id) const { return m_Textures.IsTextureCreated(id); }
    // Units bound to the id forget it, then the texture and its owned memory go.
    void DeleteTexture(int id);
    TexturesWii& GetTextures() { return m_Textures; }
    const TexturesWii& GetTextures() const { return m_Textures; }

    // ---- Render textures (RenderTextureWii.cpp) ----
    // Image memory for the texture (2 x width x height bytes of colour, or width x height of
    // depth, counted in the statistics and stored in size) entered in the texture table under
    // the id. Empty when the memory cannot be had. The depth format, power-of-two and cube-map
    // arguments do not matter on this device.
    RenderTextureHandle CreateRenderTexture(int textureID, int width, int height,
                                            DepthBufferFormat depthFormat, bool powerOfTwo,
                                            bool cubemap, bool mipmap,
                                            RenderTextureFormat format, int& size);
    // Takes the texture out of the table, uncounts size and frees it; the handle is emptied.
    void DestroyRenderTexture(RenderTextureHandle& handle, int size);
    int EstimateRenderTextureSize(int width, int height, DepthBufferFormat depthFormat,
                                  bool powerOfTwo, bool cubemap, RenderTextureFormat format) const;
    // Draws go to the EFB in the texture's pixel format until the next target is made active.
    // The face does not matter.
    void SetActiveRenderTexture(RenderTextureHandle handle, CubemapFace face);
    RenderTextureHandle GetActiveRenderTexture() const { return m_ActiveRenderTexture; }
    int GetActiveRenderFace() const { return kCubeFaceUnknown; }
    // Copies the EFB into the texture (clearing it) and returns the EFB to the screen's pixel
    // format. An empty handle does nothing.
    void CaptureToTexture(RenderTextureHandle handle);
    // The screen's EFB pixel format, sent again.
    void RestoreScreenPixelFormat();

    // ---- Frame ----
    bool BeginFrame();
    void EndFrame() {}
    // Shows the frame, then frees the memory deferred to after presentation.
    void PresentFrame();

    GfxDeviceStats& GetFrameStats() { return m_Stats; }
    const GfxDeviceStats& GetFrameStats() const { return m_Stats; }
    DeviceStateWii& GetDeviceState() { return *m_State; }
    const DeviceStateWii& GetDeviceState() const { return *m_State; }

    int GetRenderer() const { return m_Renderer; }
    bool UsesFlippedScreenRects() const { return m_FlipScreenRects; }
    bool UsesHalfTexelOffset() const { return m_HalfTexelOffset; }
    bool UsesNPOTRenderTexturePixels() const { return m_NPOTRenderTexturePixels; }

private:
    void ApplyBackfaceMode();
    void LoadModelView(const Mtx m);
    void SendScissorRect();

    DeviceStateWii* m_State;
    Mtx m_ModelViewStorage[kModelViewStackDepth];
    MtxStack m_ModelViewStack;
    MatrixStack m_ProjectionStack;
    UInt8 m_ProjectionKinds[MatrixStack::kStackDepth];
    TexturesWii m_Textures;
    std::vector<void*> m_DeferredFree;
    GfxDeviceStats m_Stats;
    int m_Renderer;
    bool m_FlipScreenRects;
    bool m_HalfTexelOffset;
    bool m_NPOTRenderTexturePixels;
    RenderTextureHandle m_ActiveRenderTexture;
    float m_AppPolygonOffsetFactor;
    float m_AppPolygonOffsetUnits;
    VertexLightOwner m_VertexLightOwners[8];
};

// Null until InitializeGfxDevice made the device.
extern GfxDevice* s_device;

// Makes the device once (a MEM2 block that is never freed); false when it cannot be made.
bool InitializeGfxDevice();
// A new device, or null when memory for it or its state runs out.
GfxDevice* CreateWiiGfxDevice();
// The player keeps its device for the whole run; tests make one each and end it here.
void DestroyWiiGfxDevice(GfxDevice* device);
inline GfxDevice& GetGfxDevice() { return *s_device; }

namespace wii {
// Rows 0 to 2 from the 3x4 matrix, row 3 (0, 0, 0, 1).
void convertToMatrix4x4f(Matrix4x4f& out, const float m[3][4]);
} // namespace wii
