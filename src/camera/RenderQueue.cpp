/*
 * Turns the visible scene slots into a sorted list of pass records and draws it for the current
 * camera. BuildRetainedQueue makes one object entry per renderer and material, classifies the
 * lights on it and adds a record for each shader pass those lights call for; passes lit by
 * shadowed pixel lights also go into per-light lists. PerformRendering then walks the records in
 * queue order, fitting in the shadowed passes and the registered renderables between them. Records
 * refer to objects by index into the parallel hot and cold arrays, which therefore must not change
 * between build and draw. RenderRetained runs both steps under the culler lock.
 */
#include "camera/RenderQueue.h"

#include "camera/BaseRenderer.h"
#include "camera/Camera.h"
#include "camera/Culler.h"
#include "camera/Light.h"
#include "camera/RenderManager.h"
#include "camera/RenderSettings.h"
#include "camera/Renderable.h"
#include "core/Logging.h"
#include "gfx/GfxDevice.h"
#include "gfx/GraphicsCaps.h"
#include "settings/LightmapSettings.h"
#include "settings/QualitySettings.h"
#include "shaders/IntShader.h"
#include "shaders/Material.h"
#include "shaders/Pass.h"
#include "shaders/PropertySheet.h"
#include "shaders/Shader.h"
#include "shaders/ShaderKeywords.h"
#include "shaders/SubShader.h"
#include "shaders/Tintora.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace {

// Filled by EvaluateRenderQueueStatics, which the first build calls if nobody has before; until
// then the two getters below answer false. The array is indexed by light type, 0 to 2.
bool s_StaticsEvaluated = false;
bool s_DoShadows = false;
bool s_HardwareSupportsShadows[3] = {false, false, false};

// Pass indices share the key's low byte with nothing else; later passes are not drawn.
const int kMaxPassIndex = 255;

Tintora::PropertySheet* GlobalSheet() { return Tintora::GetGlobalProperties(Tintora::kGlobalSheet); }

void SetCommonVector(Tintora::PropertySheet& sheet, Tintora::CommonColorProperty slot,
                     const ColorRGBAf& c) {
    sheet.SetVector(Tintora::kCommonColorProps[slot], c.r, c.g, c.b, c.a);
}

// Null for a missing shader, one without parsed data or an index out of range; BuildRetainedQueue
// then leaves the material out.
const Tintora::SubShader* GetSubShader(const Shader* shader, int subshaderIndex) {
    const Tintora::IntShader* parsed = shader ? shader->GetParsedShader() : nullptr;
    if (!parsed || subshaderIndex < 0 || subshaderIndex >= int(parsed->GetSubShaders().size()))
        return nullptr;
    return parsed->GetSubShaders()[subshaderIndex];
}

// Compares pointers only and does not touch the object, so it may be asked about a renderable that
// was removed and destroyed since the pointer was copied.
bool IsStillRegistered(const RenderManager::Renderables& renderables, int queue,
                       const Renderable* renderable) {
    const auto range = renderables.equal_range(queue);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == renderable)
            return true;
    return false;
}

} // namespace

// ---- Statics ----

void EvaluateRenderQueueStatics() {
    const GraphicsCaps& caps = gGraphicsCaps;
    s_DoShadows = caps.hasRenderToTexture && caps.hasShadowFeatureA;
    s_HardwareSupportsShadows[0] = caps.hasRenderToDepthTexture;
    s_HardwareSupportsShadows[1] = caps.hasRenderToDepthTexture && caps.hasImageEffects;
    s_HardwareSupportsShadows[2] = caps.hasRenderToCubemap && caps.hasShadowFeatureB;
    s_StaticsEvaluated = true;
}

bool GetRenderQueueDoShadows() { return s_DoShadows; }

bool GetRenderQueueHardwareSupportsShadows(int lightType) {
    return lightType >= 0 && lightType < 3 && s_HardwareSupportsShadows[lightType];
}

// ---- Keys, light types, sorting ----

UInt32 MakeRenderPassKey(int pass, int lightType, UInt32 lightTextureMask, bool firstPass) {
    // The pass takes bits 0 to 7, the light type starts at bit 8 and the texture mask at bit 16.
    // Pass 2, light type 1 and mask 4 give 0x40102 before the first-pass flag. A pass above 255
    // would spill into the light type, which is why the build stops at kMaxPassIndex.
    return (lightTextureMask << 16) | (UInt32(lightType) << 8) | UInt32(pass) |
           (firstPass ? UInt32(kPassKeyFirstPass) : 0u);
}

// Only whether a count is zero matters here, not its size. With no lights at all kPassVertexOrNone
// still draws as a vertex-lit pass, while a single pixel light makes it skip. A skipped pass gets
// no record in the queue.
int FigureLightType(int passType, int vertexLightCount, int pixelLightCount) {
    const bool vertex = vertexLightCount != 0;
    const bool pixel = pixelLightCount != 0;
    switch (passType) {
    case kPassVertex: return vertex ? kLightTypeVertex : kLightTypeSkip;
    case kPassVertexOrNone: return !pixel ? kLightTypeVertex : kLightTypeSkip;
    case kPassVertexOnly: return vertex && !pixel ? kLightTypeVertex : kLightTypeSkip;
    case kPassPixelOnly: return pixel && !vertex ? kLightTypePixel : kLightTypeSkip;
    case kPassPixel: return pixel ? kLightTypePixel : kLightTypeSkip;
    case kPassVertexOrPixel: return pixel || vertex ? kLightTypeVertex : kLightTypeSkip;
    case kPassVertexAndPixel: return pixel && vertex ? kLightTypeVertex : kLightTypeSkip;
    case kPassPixelOrNone: return !vertex ? kLightTypeNone : kLightTypeSkip;
    case kPassNone: return !vertex && !pixel ? kLightTypeNone : kLightTypeSkip;
    case kPassAlways: return kLightTypeVertex;
    default: return kLightTypeSkip;
    }
}

// Orders by queue, then by depth outside 1500 to 2500, then first passes, material slot, material
// and pass. Inside that range depth is ignored, so records group by material instead. The object
// index settles what is left, which gives a fixed order although std::sort is not stable.
bool RenderObjectSorter::operator()(const RenderPassData& a, const RenderPassData& b) const {
    const RenderObjectDataHot& ha = hot[a.objectIndex];
    const RenderObjectDataHot& hb = hot[b.objectIndex];
    if (ha.queue != hb.queue)
        return ha.queue < hb.queue;
    if (ha.queue < 1500 || ha.queue > 2500) {
        // A NaN depth would make the order inconsistent: such records go after every number.
        const bool nanA = std::isnan(ha.depth);
        const bool nanB = std::isnan(hb.depth);
        if (nanA != nanB)
            return nanB;
        // Smaller depth draws first, which means back to front: depth is the negated squared
        // distance, so an object 10 units away (-100) comes before one 5 units away (-25).
        if (!nanA && ha.depth != hb.depth)
            return ha.depth < hb.depth;
    }
    // Within 1500 to 2500 this puts the first passes of all objects in a queue ahead of their
    // additive passes, which do not write depth and rely on what the first passes have laid down.
    const bool firstA = GetPassKeyFirstPass(a.key);
    const bool firstB = GetPassKeyFirstPass(b.key);
    if (firstA != firstB)
        return firstA;
    if (ha.materialIndex != hb.materialIndex)
        return ha.materialIndex < hb.materialIndex;
    if (ha.material != hb.material) {
        const int idA = ha.material ? ha.material->GetInstanceID() : 0;
        const int idB = hb.material ? hb.material->GetInstanceID() : 0;
        if (idA != idB)
            return idA < idB;
    } else {
        const int passA = GetPassKeyPass(a.key);
        const int passB = GetPassKeyPass(b.key);
        if (passA != passB)
            return passA < passB;
    }
    return a.objectIndex < b.objectIndex;
}

// ---- Helpers shared with other drawing code ----

Shader* HandleShaderReplacement(Shader* shader, Shader* replacement, const std::string& tag,
                                int& subshaderIndex) {
    subshaderIndex = 0;
    if (!replacement)
        return shader;
    if (tag.empty())
        return replacement;
    // With a tag, the original shader's value for it selects the subshader of the replacement that
    // carries the same value. A shader without the tag, or a value the replacement does not know,
    // gives null, and the object is then not drawn at all.
    const std::string value = shader ? shader->GetTag(tag, false, std::string()) : std::string();
    if (value.empty())
        return nullptr;
    const int found = replacement->GetSubShaderWithTagValue(tag, value);
    if (found < 0)
        return nullptr;
    subshaderIndex = found;
    return replacement;
}

// Sets the device defaults and global shader values that differ between an object's first draw and
// the ones added on top. The first overwrites the target, writes depth and carries ambient; later
// ones add their colour with depth writes off and ambient at zero, so that ambient is not counted
// once per light. The device and the global sheet may each be missing and are handled apart.
void HandleFirstPass(bool firstPass, const ColorRGBAf& materialColor) {
    static const Tintora::FastPropertyName kFirstPass = Tintora::Property("_FirstPass");
    Tintora::PropertySheet* sheet = GlobalSheet();
    if (firstPass) {
        const RenderSettings* settings = GetRenderSettings();
        const ColorRGBAf zero(0.0f, 0.0f, 0.0f, 0.0f);
        const ColorRGBAf ambient = settings ? settings->GetAmbientLight() : zero;
        const ColorRGBAf fog = settings ? settings->GetFogColor() : zero;
        if (s_device) {
            GfxDevice& device = GetGfxDevice();
            device.SetAppBlendModes(kBlendOne, kBlendZero);
            device.SetAppDepthWriteMode(true);
            device.SetAppPolygonOffset(0.0f, 0.0f);
        }
        if (sheet) {
            SetCommonVector(*sheet, Tintora::kShaderVecMultiAmbient, ambient);
            SetCommonVector(*sheet, Tintora::kShaderVecModelAmbient, ambient * materialColor);
            SetCommonVector(*sheet, Tintora::kShaderVecAddFog, fog);
            SetCommonVector(*sheet, Tintora::kShaderVecMultiplyFog, fog);
            sheet->SetFloat(kFirstPass, 1.0f);
        }
    } else {
        if (s_device) {
            GfxDevice& device = GetGfxDevice();
            device.SetAppBlendModes(kBlendOne, kBlendOne);
            device.SetAppDepthWriteMode(false);
            // The capability record's recommended offset for additive passes.
            device.SetAppPolygonOffset(gGraphicsCaps.floatA, gGraphicsCaps.floatB);
        }
        if (sheet) {
            const ColorRGBAf zero(0.0f, 0.0f, 0.0f, 0.0f);
            SetCommonVector(*sheet, Tintora::kShaderVecPPLAmbient, zero);
            SetCommonVector(*sheet, Tintora::kShaderVecMultiModelAmbient, zero);
            SetCommonVector(*sheet, Tintora::kShaderVecMultiAmbient, zero);
            SetCommonVector(*sheet, Tintora::kShaderVecAddFog, zero);
            SetCommonVector(*sheet, Tintora::kShaderVecMultiplyFog, ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f));
            sheet->SetFloat(kFirstPass, 0.0f);
        }
    }
}

void HandlePassSetup(int pass, Kelvo::Material& material) {
    ColorRGBAf color, specColor;
    FetchMaterialColor(&material, color, specColor);
    // Here the first pass is simply index 0, unlike in the queue, where the flag goes to the first
    // pass that is really drawn.
    HandleFirstPass(pass == 0, color);
}

void FetchMaterialColor(Kelvo::Material* material, ColorRGBAf& color, ColorRGBAf& specColor) {
    static const Tintora::FastPropertyName kColor = Tintora::Property("_Color");
    static const Tintora::FastPropertyName kSpecColor = Tintora::Property("_SpecColor");
    // White stays in place for whatever is not found: a null material, one without properties, or
    // a property the sheet lacks.
    color = specColor = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    Tintora::PropertySheet* sheet = material ? material->GetProperties() : nullptr;
    if (!sheet)
        return;
    if (const Vector4f* c = sheet->FindColor(kColor))
        color = ColorRGBAf(c->x, c->y, c->z, c->w);
    if (const Vector4f* s = sheet->FindColor(kSpecColor))
        specColor = ColorRGBAf(s->x, s->y, s->z, s->w);
}

void SetObjectPropsToTintora(const RenderObjectDataCold& object, BaseRenderer* renderer,
                             LightmapSettings* lightmaps) {
    if (Tintora::PropertySheet* sheet = GlobalSheet()) {
        sheet->SetCommonMatrix(Tintora::kShaderMatObject2World, object.objectToWorld);
        sheet->SetCommonMatrix(Tintora::kShaderMatWorld2Object, object.worldToObject);
        const Vector3f& p = object.objectSpaceCameraPos;
        sheet->SetVector(Tintora::kCommonColorProps[Tintora::kShaderVecObjectSpaceCameraPos], p.x,
                         p.y, p.z, 1.0f);
    }
    // Without a renderer the matrices are still set, but the current lightmap is left as it was.
    if (!renderer)
        return;
    const int texture = lightmaps ? lightmaps->GetLightmapTexture(renderer->GetLightmapIndex()) : 0;
    Tintora::SetCurrentLightmap(renderer->GetLightmapTilingOffset().GetPtr(), texture);
}

namespace {
struct ShadowKeywords {
    int off = keywords::Create("SHADOWS_OFF");
    int native = keywords::Create("SHADOWS_NATIVE");
    int screen = keywords::Create("SHADOWS_SCREEN");
    int cube = keywords::Create("SHADOWS_CUBE");
    int pcf4 = keywords::Create("SHADOWS_PCF4");
};
const ShadowKeywords& GetShadowKeywords() {
    // Created on the first call rather than during static initialisation, so the keyword registry
    // is not used before the program has started up.
    static const ShadowKeywords k;
    return k;
}
void SetKeyword(int index, bool on) {
    if (on)
        keywords::Enable(index);
    else
        keywords::Disable(index);
}
} // namespace

void SetNoShadowsKeywords() {
    const ShadowKeywords& k = GetShadowKeywords();
    keywords::Enable(k.off);
    keywords::Disable(k.native);
    keywords::Disable(k.screen);
    keywords::Disable(k.cube);
    keywords::Disable(k.pcf4);
}

// Turns on exactly one of screen, cube and native: screen space wins for every light type,
// otherwise type 2 takes cube and the rest native. The PCF keyword is independent of that choice
// and needs both mode 2 and pcf. All of them are written on each call, so nothing lingers from the
// previous light.
void SetShadowsKeywords(int lightType, int shadowMode, bool screenSpace, bool pcf) {
    const ShadowKeywords& k = GetShadowKeywords();
    keywords::Disable(k.off);
    SetKeyword(k.pcf4, shadowMode == 2 && pcf);
    SetKeyword(k.screen, screenSpace);
    SetKeyword(k.cube, !screenSpace && lightType == 2);
    SetKeyword(k.native, !screenSpace && lightType != 2);
}

void GetPassOptions(const Tintora::Pass& pass, int& lightMode, UInt32& requirements,
                    UInt32& lightTextureMask) {
    // Unpacks three fields from one word: 0x03050001 gives requirements 1, light mode 5 and light
    // texture mask 3. The mask keeps three bits, one for each texture count from 0 to 2.
    const UInt32 options = pass.GetPassOptions();
    lightMode = int((options >> 16) & 0xFF);
    requirements = options & 0xFFFF;
    lightTextureMask = (options >> 24) & 7;
}

// ---- The queue ----

RetainedRenderQueue::RetainedRenderQueue()
    : m_CameraPosition(Vector3f::zero), m_ReplacementShader(nullptr), m_Orthographic(false),
      m_DoShadows(false) {
    m_WorldToCamera.SetIdentity();
    // Both blocks start with room for a few hundred objects' lights.
    m_LightsBlock.Allocate(8192);
    m_LightsBlock.SetUsedSize(0);
    m_ScratchBlock.Allocate(8192);
    m_ScratchBlock.SetUsedSize(0);
}

RetainedRenderQueue* CreateRetainedQueue() { return new RetainedRenderQueue(); }

void DeleteRetainedQueue(RetainedRenderQueue* queue) { delete queue; }

// Measures from the centre of the node's bounds, so the slot must have a node. viewDistance comes
// back as raw view-space z, negative in front of the camera, and the build flips its sign. The
// perspective depth stays squared, since sorting needs only the order.
void RetainedRenderQueue::EvaluateObjectDepth(const SceneSlot* slot, float& depth,
                                              float& viewDistance) const {
    const Vector3f center = slot->m_Node->m_AABB.GetCenter();
    const Vector3f p = m_WorldToCamera.MultiplyPoint3(center);
    viewDistance = p.z;
    if (m_Orthographic) {
        depth = p.z;
    } else {
        const Vector3f d = center - m_CameraPosition;
        depth = -(d.x * d.x + d.y * d.y + d.z * d.z);
    }
}

void RetainedRenderQueue::SortRenderPassData(std::vector<RenderPassData>& passes) {
    // The sorter reads the hot data through a raw pointer, so that array must be complete before
    // the sort and must not grow during it.
    std::sort(passes.begin(), passes.end(), RenderObjectSorter{m_HotData.data()});
}

// Draws the renderables with queues above drawnUpTo and up to upTo inclusive, then moves the
// cursor: from 2000 to 3000 it covers 2001 to 3000, so no queue is visited twice in one render.
// The wide type lets the two end values lie outside every int queue.
void RetainedRenderQueue::DrawRenderables(long long& drawnUpTo, long long upTo) {
    RenderManager* manager = GetRenderManagerPtr();
    if (!manager || upTo <= drawnUpTo)
        return;
    const RenderManager::Renderables& renderables = manager->GetCameraRenderables();
    // The due entries are taken first: a renderable may register or remove renderables while
    // it draws, which would move a cursor held into the map.
    std::vector<std::pair<int, Renderable*>> due;
    // The cast keeps its value: apart from LLONG_MIN, handled here, the cursor holds an int queue.
    // LLONG_MAX is set only by the last call, and any call after that would return above.
    auto it = drawnUpTo == LLONG_MIN ? renderables.begin() : renderables.upper_bound(int(drawnUpTo));
    for (; it != renderables.end() && it->first <= upTo; ++it)
        due.push_back(*it);
    drawnUpTo = upTo;
    // Checked again just before each draw, against the live map, because an earlier renderable in
    // this batch may have removed this one.
    for (const std::pair<int, Renderable*>& entry : due)
        if (IsStillRegistered(manager->GetCameraRenderables(), entry.first, entry.second))
            entry.second->RenderRenderable(entry.first, m_ReplacementShader, m_ReplacementTag);
}

void DrawObjectPass(Kelvo::Material& material, const RenderObjectDataCold& cold, int materialIndex,
                    int pass) {
    SceneSlot* slot = cold.slot;
    if (!slot->m_Node || !slot->m_Node->m_Renderer)
        return;
    if (material.SetPassWithShader(pass, cold.shader, cold.subshaderIndex)) {
        GLSetupMatrix(slot->m_WorldMatrix, slot->m_TransformType);
        // Asked again after the pass and matrix setup: if the node or renderer has gone meanwhile,
        // only the cleanup below still runs.
        if (slot->m_Node && slot->m_Node->m_Renderer)
            slot->m_Node->m_Renderer->Render(materialIndex);
        Tintora::CleanupAfterShader();
    }
}

// Sets up what all draws of one record share: current slot, ambient, object matrices, lightmap and
// view matrix. False means there is nothing to draw and the caller must skip the record.
bool RetainedRenderQueue::BeginObject(const RenderPassData& record) {
    const RenderObjectDataHot& hot = m_HotData[record.objectIndex];
    const RenderObjectDataCold& cold = m_ColdData[record.objectIndex];
    SceneSlot* slot = cold.slot;
    if (!slot->m_Node || !slot->m_Node->m_Renderer)
        return false;
    RenderSettings* settings = GetRenderSettings();
    renderqueue::SetCurrentSlot(slot);
    if (settings)
        settings->SetupAmbient(*slot->m_Node, RenderSettings::GetSortableLights(m_LightsBlock, cold.lightsOffset),
                               cold.color);
    SetObjectPropsToTintora(cold, slot->m_Node->m_Renderer, GetLightmapSettings());
    slot->m_Node->m_Renderer->BeforeRender(hot.materialIndex);
    // Set after BeforeRender, so the object is drawn from this camera's view whatever matrix that
    // call leaves on the device.
    GetGfxDevice().SetMatrix(m_WorldToCamera.GetPtr());
    // BeforeRender may have cost the slot its node, so the answer comes from its state now, not
    // from the check at the top.
    return slot->m_Node != nullptr;
}

void RetainedRenderQueue::HandleRecordFirstPass(const RenderPassData& record, const ColorRGBAf& color) {
    // The key's flag counts once per object and render. A first pass drawn for three pixel lights
    // overwrites the target with the first light and adds the other two; without the mark each
    // light would erase the one before.
    bool first = GetPassKeyFirstPass(record.key);
    if (first && size_t(record.objectIndex) < m_FirstPassDrawn.size()) {
        first = !m_FirstPassDrawn[record.objectIndex];
        m_FirstPassDrawn[record.objectIndex] = 1;
    }
    HandleFirstPass(first, color);
}

// Draws one record: once for the vertex-lit and unlit types, with all vertex lights or none set,
// and once per matching light for the pixel type.
void RetainedRenderQueue::DrawPassRecord(const RenderPassData& record) {
    const RenderObjectDataHot& hot = m_HotData[record.objectIndex];
    const RenderObjectDataCold& cold = m_ColdData[record.objectIndex];
    if (!BeginObject(record))
        return;
    SceneSlot* slot = cold.slot;
    GfxDevice& device = GetGfxDevice();
    RenderSettings* settings = GetRenderSettings();
    const SortableLights& lights = RenderSettings::GetSortableLights(m_LightsBlock, cold.lightsOffset);

    const int pass = GetPassKeyPass(record.key);
    switch (GetPassKeyLightType(record.key)) {
    case kLightTypeVertex:
    case kLightTypeNone:
        if (settings) {
            if (GetPassKeyLightType(record.key) == kLightTypeVertex)
                settings->SetupVertexLights(lights, cold.color);
            else
                settings->ClearLights();
        }
        HandleRecordFirstPass(record, cold.color);
        DrawObjectPass(*hot.material, cold, hot.materialIndex, pass);
        break;
    case kLightTypePixel: {
        if (settings)
            settings->ClearLights();
        const UInt32 textureMask = GetPassKeyLightTextureMask(record.key);
        // Only the first light drawn takes the record's first-pass state; the others add to it,
        // so that every pixel light of a first pass shows. Shadowed lights draw later, with the
        // shadowed passes.
        const SortableLight* records = lights.GetLights();
        for (int i = 0; i < lights.pixelLightCount; ++i) {
            const SortableLight& light = records[i];
            // The mask has a bit for each texture count the pass handles: mask 5 takes lights with
            // 0 or 2 textures and leaves those with 1 to another pass.
            if ((light.mode & SortableLight::kShadowedPass) ||
                !(textureMask & (1u << light.light->GetTextureCount())))
                continue;
            // An earlier light's draw may have removed the node, which SetupPixelLight
            // dereferences.
            if (!slot->m_Node)
                break;
            // The previous light's draw went through GLSetupMatrix, so each light starts again
            // from the plain view matrix.
            device.SetMatrix(m_WorldToCamera.GetPtr());
            light.light->SetupPixelLight(*slot->m_Node, cold.color, cold.specColor, nullptr,
                                         nullptr, nullptr, 0.0f, light.fade);
            HandleRecordFirstPass(record, cold.color);
            DrawObjectPass(*hot.material, cold, hot.materialIndex, pass);
        }
        break;
    }
    default: break;
    }
    Tintora::CleanupAfterShader();
}

// Walks the sorted records and acts whenever the queue number rises. With records at 2000 and
// 3000, renderables up to 2000 come first, then the 2000 record, the shadowed passes, renderables
// from 2001 to 3000 and the 3000 record. Renderables thus precede records of the same queue.
void RetainedRenderQueue::PerformRendering(Camera& camera, bool doShadows) {
    GfxDevice& device = GetGfxDevice();
    m_FirstPassDrawn.assign(m_HotData.size(), 0);
    int lastQueue = INT_MIN;
    long long drawnUpTo = LLONG_MIN;
    for (size_t i = 0; i < m_PassData.size(); ++i) {
        const RenderPassData& record = m_PassData[i];
        const int queue = m_HotData[record.objectIndex].queue;
        if (queue > lastQueue) {
            // Shadowed passes are collected only for queues up to 2500, so they must be drawn
            // before anything above it, where records are blended in depth order. lastQueue passes
            // 2500 only once, so this runs at most once.
            if (doShadows && lastQueue <= 2500 && queue > 2500)
                PerformRenderingShadowed(camera);
            renderqueue::SetCurrentSlot(nullptr);
            device.SetMatrix(m_WorldToCamera.GetPtr());
            DrawRenderables(drawnUpTo, queue);
            lastQueue = queue;
        }
        DrawPassRecord(record);
    }
    device.SetMatrix(m_WorldToCamera.GetPtr());
    renderqueue::SetCurrentSlot(nullptr);
    // No record went past 2500, so the shadowed passes are still due. This also covers an empty
    // record list, where lastQueue is still INT_MIN, as happens when shadowed lights have taken
    // every pass.
    if (doShadows && lastQueue <= 2500)
        PerformRenderingShadowed(camera);
    // Picks up the renderables registered above the last record's queue, or all of them if there
    // were no records.
    DrawRenderables(drawnUpTo, LLONG_MAX);
}

// Fills the queue for the current camera. Returns false without one, with the lists already
// emptied, so nothing from the previous render can be drawn.
bool BuildRetainedQueue(RetainedRenderQueue& queue, std::vector<SceneSlot*>& visibleSlots,
                        Shader* replacementShader, const std::string& replacementTag) {
    if (!s_StaticsEvaluated)
        EvaluateRenderQueueStatics();
    queue.m_HotData.clear();
    queue.m_ColdData.clear();
    queue.m_PassData.clear();
    queue.m_ShadowLights.clear();

    Camera* camera = GetCurrentCameraPtr();
    if (!camera)
        return false;
    queue.m_WorldToCamera = camera->GetWorldToCameraMatrix();
    // The camera's own position, also under a view a script set (a mirror's eye): the sort
    // distances, "_ObjectSpaceCameraPos" and the shadow casters follow the transform.
    queue.m_CameraPosition = camera->GetPosition();
    queue.m_ReplacementShader = replacementShader;
    queue.m_ReplacementTag = replacementTag;
    queue.m_Orthographic = camera->GetOrthographic();
    // The light records of the last build go together with the cold data, whose lightsOffset
    // values point into this block.
    queue.m_LightsBlock.SetUsedSize(0);
    queue.m_ScratchBlock.SetUsedSize(0);

    const QualitySettings* quality = GetQualitySettings();
    const bool shadowsOn = s_DoShadows && quality && quality->GetCurrent().shadows != 0;
    const float shadowDistance = quality ? quality->GetCurrent().shadowDistance : 0.0f;
    const UInt32 requirementMask = quality && quality->GetCurrent().softVegetation ? 1u : 0u;
    RenderSettings* settings = GetRenderSettings();
    const int pixelLightCount = settings ? settings->GetPixelLightCount() : 0;

    for (SceneSlot* slot : visibleSlots) {
        if (!slot || !slot->m_Node || !slot->m_Node->m_Renderer)
            continue;
        SceneNode& node = *slot->m_Node;
        BaseRenderer& renderer = *node.m_Renderer;
        float depth = 0.0f, viewDistance = 0.0f;
        queue.EvaluateObjectDepth(slot, depth, viewDistance);
        // The camera looks along negative z, so the flipped value grows with the distance in front
        // of it and can be compared with shadowDistance.
        viewDistance = -viewDistance;
        bool receives = renderer.GetReceiveShadows();
        // An object stops receiving only when its near side is out of range too. At distance 60
        // with a limit of 50, an extent of 15 reaches back to 45 and still receives, while one of
        // 5 ends at 55 and does not. The plain comparison comes first to spare most objects the
        // square root.
        if (shadowsOn && receives && viewDistance > shadowDistance &&
            viewDistance - Magnitude(node.m_AABB.GetExtent()) > shadowDistance)
            receives = false;

        const int materialCount = renderer.GetMaterialCount();
        for (int m = 0; m < materialCount; ++m) {
            Kelvo::Material* material = renderer.GetMaterial(m);
            if (!material)
                material = Kelvo::Material::GetDefault();
            if (!material)
                continue;
            int subshader = 0;
            Shader* shader =
                HandleShaderReplacement(material->GetShader(), replacementShader, replacementTag, subshader);
            const Tintora::SubShader* sub = GetSubShader(shader, subshader);
            // Left out before anything is appended, so that the hot and cold arrays keep the same
            // length and one index serves both.
            if (!sub)
                continue;

            const int objectIndex = int(queue.m_HotData.size());
            queue.m_HotData.push_back(RenderObjectDataHot{material, material->GetRenderQueue(), m, depth});
            queue.m_ColdData.emplace_back();
            // This reference holds only until the next emplace_back, so it must not outlive this
            // material's turn.
            RenderObjectDataCold& cold = queue.m_ColdData.back();
            cold.slot = slot;
            FetchMaterialColor(material, cold.color, cold.specColor);
            cold.shader = shader;
            cold.subshaderIndex = subshader;
            cold.lightsOffset = settings ? settings->ClassifyLights(node, pixelLightCount,
                                                                    shader->GetHasPixelLitPass(),
                                                                    queue.m_LightsBlock,
                                                                    queue.m_ScratchBlock)
                                         : RenderSettings::kNoLights;
            renderer.GetRenderData(cold.objectToWorld, cold.worldToObject);
            cold.objectSpaceCameraPos = cold.worldToObject.MultiplyPoint3(queue.m_CameraPosition);
            const SortableLights& lights =
                RenderSettings::GetSortableLights(queue.m_LightsBlock, cold.lightsOffset);

            // Goes to the first pass that gets a record, not to pass 0: if pass 0 is skipped for
            // its light type, pass 1 has to overwrite the target and write depth in its place.
            bool first = true;
            const std::vector<Tintora::Pass*>& passes = sub->GetPasses();
            for (int p = 0; p < int(passes.size()); ++p) {
                int lightMode = 0;
                UInt32 requirements = 0, lightTextureMask = 0;
                GetPassOptions(*passes[p], lightMode, requirements, lightTextureMask);
                // Skips a pass that asks for anything the mask lacks. The mask is 0 or 1, so a
                // pass needing bit 0 draws only with soft vegetation on, and one needing a higher
                // bit is not drawn.
                if (requirements & ~requirementMask)
                    continue;
                const int lightType =
                    FigureLightType(lightMode, lights.vertexLightCount, lights.pixelLightCount);
                if (lightType == kLightTypeSkip)
                    continue;
                if (p > kMaxPassIndex) {
                    static bool s_Reported = false;
                    if (!s_Reported) {
                        s_Reported = true;
                        DebugStringToFile("Shader passes from index 256 on are not drawn (shader " +
                                              shader->GetName() + ")",
                                          0, "RenderQueue", 0, kLogError);
                    }
                    // Leaves the loop, since the indices only rise from here. The message above
                    // appears once per run, not once per object or frame.
                    break;
                }
                const RenderPassData record{objectIndex,
                                            MakeRenderPassKey(p, lightType, lightTextureMask, first)};
                first = false;
                const int queueIndex = queue.m_HotData[objectIndex].queue;
                if (shadowsOn && receives &&
                    (lightMode == kPassPixelOnly || lightMode == kPassPixel) && queueIndex >= 1500 &&
                    queueIndex <= 2500) {
                    // Each shadowed pixel light takes the pass into its own list and is drawn
                    // there; the pass stays in the queue for the lights left.
                    SortableLights& classified = const_cast<SortableLights&>(
                        RenderSettings::GetSortableLights(queue.m_LightsBlock, cold.lightsOffset));
                    SortableLight* records = classified.GetLights();
                    int taken = 0;
                    for (int i = 0; i < classified.pixelLightCount; ++i) {
                        Light* light = records[i].light;
                        if (!light || !LightTakesShadowReceiver(*light, *shader, queue.m_WorldToCamera,
                                                                shadowDistance))
                            continue;
                        // Makes DrawPassRecord pass over this light for this object; otherwise its
                        // contribution would be added a second time.
                        records[i].mode |= SortableLight::kShadowedPass;
                        ShadowLightData& data = queue.m_ShadowLights[light];
                        data.receiverPasses.push_back(record);
                        data.receiverBounds.Encapsulate(node.m_AABB);
                        ++taken;
                    }
                    // With all of its lights taken the pass has nothing left to draw in the queue:
                    // two of two taken drops the record, one of two keeps it for the other light.
                    if (classified.pixelLightCount > 0 && taken == classified.pixelLightCount)
                        continue;
                }
                queue.m_PassData.push_back(record);
            }
        }
    }

    // Only the records move. The hot and cold arrays stay in build order, so the indices held here
    // and in the shadow lists remain valid.
    queue.SortRenderPassData(queue.m_PassData);
    queue.m_DoShadows = shadowsOn && !queue.m_ShadowLights.empty();
    return true;
}

// Entry point for drawing the visible slots with the current camera. Without a device it empties
// the object and pass lists and draws nothing.
void RenderRetained(RetainedRenderQueue& queue, std::vector<SceneSlot*>& visibleSlots,
                    Shader* replacementShader, const std::string& replacementTag) {
    if (!s_device) {
        queue.m_HotData.clear();
        queue.m_ColdData.clear();
        queue.m_PassData.clear();
        return;
    }
    // Slots stay allocated until the render is done: flushes asked for meanwhile (a script
    // destroying a material) wait for the last lock.
    Kelvo::Culler::SetLocked(true);
    if (BuildRetainedQueue(queue, visibleSlots, replacementShader, replacementTag)) {
        // Drawing starts with the shadow keywords off, since the previous render may have left
        // others on.
        SetNoShadowsKeywords();
        queue.PerformRendering(*GetCurrentCameraPtr(), queue.m_DoShadows);
        Tintora::ClearCurrentLightmap();
    }
    // Reached whether or not the build succeeded. An early return added between the two calls
    // would leave the culler locked.
    Kelvo::Culler::SetLocked(false);
}
