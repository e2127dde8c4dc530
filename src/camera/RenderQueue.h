#pragma once
// The retained render queue of a camera: after culling, the visible slots become object
// records (one per drawable and material slot) and pass records (one per shader pass that
// applies to the object's lights), the pass records are sorted by queue, depth and material,
// and drawn with the object's lights, first-pass or additive blending and the per-object shader
// values. The registered Renderables draw at their queue positions in between. Also the small
// helpers that other drawing code shares with it: shader replacement, first-pass set-up,
// material colours, object shader values and shadow keywords.
#include "camera/GLSetupMatrix.h"
#include "camera/LightManager.h"
#include "core/Types.h"
#include "core/math/AABB.h"
#include "core/math/Color.h"
#include "core/math/Matrix4x4.h"
#include "core/math/Vector3.h"

#include <map>
#include <string>
#include <vector>

class BaseRenderer;
class Camera;
class Light;
class RenderTexture;
struct ShadowCameraParams;
class LightmapSettings;
class Shader;
struct SceneSlot;
namespace Kelvo {
class Material;
}
namespace Tintora {
class Pass;
}

// A pass's light mode (its "LightMode" tag).
enum ShaderPassType {
    kPassVertex = 0,
    kPassVertexOrNone,
    kPassVertexOnly,
    kPassPixelOnly,
    kPassPixel,
    kPassVertexOrPixel,
    kPassVertexAndPixel,
    kPassPixelOrNone,
    kPassNone,
    kPassAlways,
    kPassShadowCaster,
    kPassShadowCollector,
    kShaderPassTypeCount
};

// The light set-up a pass record draws with; 0 skips the pass.
enum { kLightTypeSkip = 0, kLightTypeVertex = 1, kLightTypeNone = 2, kLightTypePixel = 3 };

// The part of an object record that the sort reads.
struct RenderObjectDataHot {
    Kelvo::Material* material;
    int queue;         // the material's queue without the script bit
    int materialIndex; // also the subset drawn
    float depth;       // smaller is farther
};

// The part only drawing reads.
struct RenderObjectDataCold {
    Matrix4x4f worldToObject;
    Matrix4x4f objectToWorld;
    Vector3f objectSpaceCameraPos;
    ColorRGBAf color;
    ColorRGBAf specColor;
    SceneSlot* slot;
    Shader* shader; // after replacement
    int subshaderIndex;
    UInt32 lightsOffset; // of the object's SortableLights in the lights block
};

// Key: bits 0-7 the pass index, 8-15 the light type, 16-23 the pass's light-texture mask,
// bit 24 the first pass made for the object record.
struct RenderPassData {
    int objectIndex;
    UInt32 key;
};

enum : UInt32 { kPassKeyFirstPass = 1u << 24 };
UInt32 MakeRenderPassKey(int pass, int lightType, UInt32 lightTextureMask, bool firstPass);
inline int GetPassKeyPass(UInt32 key) { return int(key & 0xFF); }
inline int GetPassKeyLightType(UInt32 key) { return int((key >> 8) & 0xFF); }
inline UInt32 GetPassKeyLightTextureMask(UInt32 key) { return (key >> 16) & 0xFF; }
inline bool GetPassKeyFirstPass(UInt32 key) { return (key & kPassKeyFirstPass) != 0; }

// Strict less-than on pass records: queue ascending; outside 1500..2500 depth ascending (farther
// first; a NaN depth after every number); first passes first; material slot; material instance
// ID; for one material the pass index; the object index.
struct RenderObjectSorter {
    const RenderObjectDataHot* hot;
    bool operator()(const RenderPassData& a, const RenderPassData& b) const;
};

// A shadowed light of one render: the world bounds of the objects that receive its shadow
// (empty to start with) and their pixel passes for it, keyed as in the normal pass list.
struct ShadowLightData {
    MinMaxAABB receiverBounds;
    std::vector<RenderPassData> receiverPasses;
};

class RetainedRenderQueue {
public:
    RetainedRenderQueue();

    void PerformRendering(Camera& camera, bool doShadows);
    void SortRenderPassData(std::vector<RenderPassData>& passes);
    // The slot's sort depth and its view distance (positive in front after RenderRetained
    // negates it).
    void EvaluateObjectDepth(const SceneSlot* slot, float& depth, float& viewDistance) const;
    // For each shadowed light: its shadow map (collected into screen space for cascades, and
    // blurred when soft), then its receivers' pixel passes drawn again with it. Ends with the
    // no-shadows keywords.
    void PerformRenderingShadowed(Camera& camera);
    void PerformRenderingShadowLight(ShadowCameraParams& params, Light* light, float fade,
                                     MinMaxAABB& receiverBounds,
                                     std::vector<RenderPassData>& passes, bool soft);
    // The receivers' shadow-collector passes into a screen-size texture (blurred when the light
    // is soft and soft shadows are on). Releases the map; null when no screen texture was had.
    RenderTexture* CollectShadows(RenderTexture* shadowMap, Light* light,
                                  const Matrix4x4f* worldToShadow, const float* splitDistances,
                                  float shadowDistance, std::vector<RenderPassData>& passes,
                                  bool soft);

    std::vector<RenderObjectDataHot> m_HotData;
    std::vector<RenderObjectDataCold> m_ColdData;
    DumbMemoryBlock m_LightsBlock;
    DumbMemoryBlock m_ScratchBlock;
    std::vector<RenderPassData> m_PassData;
    std::map<const Light*, ShadowLightData> m_ShadowLights;
    Vector3f m_CameraPosition;
    Matrix4x4f m_WorldToCamera;
    Shader* m_ReplacementShader;
    std::string m_ReplacementTag;
    bool m_Orthographic;
    bool m_DoShadows; // shadows are on and some light is shadowed in this render

private:
    void DrawRenderables(long long& drawnUpTo, long long upTo);
    void DrawPassRecord(const RenderPassData& pass);
    // Ambient, object values and BeforeRender of the record's object, with its slot current and
    // the view loaded; false (nothing done) when its drawable left the scene.
    bool BeginObject(const RenderPassData& record);
    // First-pass state for the record's draw: only the first draw of the object's first pass in
    // this render is a first pass; every later draw adds to it.
    void HandleRecordFirstPass(const RenderPassData& record, const ColorRGBAf& color);

    std::vector<UInt8> m_FirstPassDrawn; // per object record, during PerformRendering
};

// Draws the object record with the pass applied (its matrix set up), then cleans up after the
// shader; nothing when its drawable left the scene.
void DrawObjectPass(Kelvo::Material& material, const RenderObjectDataCold& cold, int materialIndex,
                    int pass);

// Whether a shadow receiver's pass is taken by the light: shadows on its type on the device and
// in the shader, and (unless directional) the light near enough to the shadowed view.
bool LightTakesShadowReceiver(Light& light, const Shader& shader, const Matrix4x4f& worldToCamera,
                              float shadowDistance);

RetainedRenderQueue* CreateRetainedQueue();
void DeleteRetainedQueue(RetainedRenderQueue* queue);

// Builds the records of the visible slots for the render manager's current camera, sorts and
// draws them. Slots whose drawable left the scene are skipped; culling stays locked meanwhile.
void RenderRetained(RetainedRenderQueue& queue, std::vector<SceneSlot*>& visibleSlots,
                    Shader* replacementShader, const std::string& replacementTag);
// Its first part: the records, sorted, without drawing; false (nothing built) without a current
// camera.
bool BuildRetainedQueue(RetainedRenderQueue& queue, std::vector<SceneSlot*>& visibleSlots,
                        Shader* replacementShader, const std::string& replacementTag);

// Whether this run's device draws shadows, and per light type (0 spot, 1 directional, 2 point)
// whether its hardware can; evaluated once, on the first render.
bool GetRenderQueueDoShadows();
bool GetRenderQueueHardwareSupportsShadows(int lightType);
// Evaluates them again from the capability record (tests that change the record).
void EvaluateRenderQueueStatics();

// The light type a pass draws with for an object's lights; kLightTypeSkip skips it.
int FigureLightType(int passType, int vertexLightCount, int pixelLightCount);

// The shader an object draws with under a replacement shader and tag, and its subshader; null
// skips the object.
Shader* HandleShaderReplacement(Shader* shader, Shader* replacement, const std::string& tag,
                                int& subshaderIndex);

// Blending, depth writes, ambient and fog values and polygon offset of a first or a later
// (additive) pass.
void HandleFirstPass(bool firstPass, const ColorRGBAf& materialColor);
void HandlePassSetup(int pass, Kelvo::Material& material);

// "_Color" and "_SpecColor" of the material, white when absent.
void FetchMaterialColor(Kelvo::Material* material, ColorRGBAf& color, ColorRGBAf& specColor);

// The object's matrices and camera position into the global sheet, and its lightmap.
void SetObjectPropsToTintora(const RenderObjectDataCold& object, BaseRenderer* renderer,
                             LightmapSettings* lightmaps);

void SetNoShadowsKeywords();
// The eight offsets of the soft-shadow screen blur (x, y, 0, 0).
const ColorRGBAf* GetShadowBlurTable();
void SetShadowsKeywords(int lightType, int shadowMode, bool screenSpace, bool pcf);

// The pass's light mode (bits 16-23 of its options), required render options (bits 0-15) and
// light-texture mask (bits 24-26).
void GetPassOptions(const Tintora::Pass& pass, int& lightMode, UInt32& requirements,
                    UInt32& lightTextureMask);
