// The render queue's shadowed passes: at the boundary after the geometry queues, each shadowed
// light gets its shadow map, and the objects that receive its shadow draw their pixel passes for
// it once more with that map.
#include "camera/BaseRenderer.h"
#include "camera/Camera.h"
#include "camera/CameraUtility.h"
#include "camera/Light.h"
#include "camera/RenderManager.h"
#include "camera/RenderQueue.h"
#include "camera/RenderSettings.h"
#include "camera/Shadows.h"
#include "core/Transform.h"
#include "gfx/GfxDevice.h"
#include "gfx/RenderBufferManager.h"
#include "gfx/RenderTexture.h"
#include "serialize/ResourceManager.h"
#include "settings/LightmapSettings.h"
#include "settings/QualitySettings.h"
#include "shaders/Material.h"
#include "shaders/PropertySheet.h"
#include "shaders/Shader.h"
#include "shaders/Tintora.h"

#include <algorithm>

namespace {

// Offsets of the screen-space shadow blur, in units of four texels.
const ColorRGBAf kBlurTable[8] = {
    ColorRGBAf(-0.957152f, -0.387798f, 0.0f, 0.0f), ColorRGBAf(-0.799006f, 0.953368f, 0.0f, 0.0f),
    ColorRGBAf(0.940856f, 0.726248f, 0.0f, 0.0f),   ColorRGBAf(0.59923f, -0.8811f, 0.0f, 0.0f),
    ColorRGBAf(-0.288248f, -0.855525f, 0.0f, 0.0f), ColorRGBAf(0.038728f, 0.890072f, 0.0f, 0.0f),
    ColorRGBAf(0.9541f, -0.130284f, 0.0f, 0.0f),    ColorRGBAf(-0.455428f, 0.317178f, 0.0f, 0.0f),
};

// Made on first use and kept; made again should something destroy it.
PPtr<Kelvo::Material> s_ShadowBlurMaterial;

// Null when the built-in shader cannot be had. Nothing is cached then, so the next call tries
// again, and CollectShadows hands back its texture unblurred.
Kelvo::Material* GetShadowBlurMaterial() {
    if (Kelvo::Material* material = s_ShadowBlurMaterial)
        return material;
    Shader* shader = GetBuiltinResource<Shader>("Shadow-ScreenBlur.shader");
    if (!shader)
        return nullptr;
    Kelvo::Material* material = Kelvo::Material::CreateMaterial(*shader, 13);
    s_ShadowBlurMaterial = material;
    return material;
}

// A screen-size temporary texture that exists on the device; null (nothing held) otherwise.
RenderTexture* GetCreatedTempBuffer(DepthBufferFormat depth) {
    RenderTexture* rt = RenderBufferManager::GetTempBuffer(-1, -1, depth, kRTFormatARGB32, false, false);
    // A texture from the pool may already exist on the device, so Create runs only when it does
    // not. One that cannot be created goes straight back to the pool, which leaves callers nothing
    // to release on null.
    if (rt && !rt->IsCreated() && !rt->Create()) {
        RenderBufferManager::ReleaseTempBuffer(rt);
        return nullptr;
    }
    return rt;
}

// Callers must handle null, and each picks its own fallback: no soft shadows, a shadow distance of
// zero, resolution 0 or a single split.
const QualitySettings::QualitySetting* CurrentQuality() {
    const QualitySettings* quality = GetQualitySettings();
    return quality ? &quality->GetCurrent() : nullptr;
}

} // namespace

// Decides whether an object drawn with this shader gets the light's shadow. The light's own
// settings are tested first, then the device, the shader and last the distance.
bool LightTakesShadowReceiver(Light& light, const Shader& shader, const Matrix4x4f& worldToCamera,
                              float shadowDistance) {
    // The range check on the type also guards the shift by type further down.
    const int type = light.GetType();
    if (light.GetShadows().m_Type == ShadowSettings::kNoShadows || type < 0 || type > 2)
        return false;
    if (!GetRenderQueueHardwareSupportsShadows(type))
        return false;
    // The shader's variants tell which light types it shadows: bit 1 spot (the native map),
    // bit 2 directional (the screen-space form, which needs the native one), bit 4 point (cube).
    if (!(shader.GetShadowSupportFlags() & (1u << type)))
        return false;
    // A directional light has no position or range that could put it out of reach, so only the
    // other two types are tested for distance.
    if (type != kLightDirectional) {
        // View space looks down negative z, so the negated z is the depth in front of the camera.
        // A light at depth 50 with range 10 begins at 40: it passes with a shadow distance of 45
        // and fails with 35. The negated comparison also turns a NaN away.
        const float viewDepth = -worldToCamera.MultiplyPoint3(light.GetWorldPosition()).z;
        if (!(viewDepth - light.GetRange() <= shadowDistance))
            return false;
    }
    return true;
}

// Collects what all shadowed lights share from the camera into one parameter block, then handles
// the lights one after another. The resolution shift, culling mask and splits in that block are
// written again for each light, so they hold good for the current light only.
void RetainedRenderQueue::PerformRenderingShadowed(Camera& camera) {
    const QualitySettings::QualitySetting* quality = CurrentQuality();
    const bool soft = !GetSoftShadowsLimited() && quality && quality->shadows >= 2;

    ShadowCameraParams params;
    // Both directions are needed: clip-to-world gives the frustum corners a directional light is
    // fitted to, world-to-clip serves the screen size of a light and the culling of casters.
    camera.GetClipToWorldMatrix(params.clipToWorld);
    params.worldToClip = camera.GetWorldToClipMatrix();
    params.viewPos = m_CameraPosition;
    const Transform* transform = camera.QueryComponent<Transform>();
    params.viewDir = transform ? transform->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f))
                               : Vector3f(0.0f, 0.0f, 1.0f);
    // A pointer to the camera's own list, not a copy: the caster walk reads it, and
    // RenderShadowMaps cuts it back to the length it had.
    params.intermediates = &camera.GetIntermediateRenderers();
    params.nearClip = camera.GetNear();
    params.farClip = camera.GetFar();
    params.shadowDistance = quality ? quality->shadowDistance : 0.0f;
    const Rectf viewport = camera.GetScreenViewportRect();
    params.viewWidth = viewport.width;
    params.viewHeight = viewport.height;

    for (auto& entry : m_ShadowLights) {
        // The map keys are const, yet drawing writes the light's property sheet.
        Light* light = const_cast<Light*>(entry.first);
        ShadowLightData& data = entry.second;
        // The light's own resolution wins, and -1 defers to the quality setting. A higher
        // resolution gives a smaller shift: 2 becomes 0 and keeps the full size, 0 becomes 2 and
        // leaves a quarter of it.
        int resolution = light->GetShadows().m_Resolution;
        if (resolution == -1)
            resolution = quality ? quality->shadowResolution : 0;
        // A stored resolution outside 0..2 would shift by a negative or an oversized amount.
        params.resolutionShift = std::min(2, std::max(0, 2 - resolution));
        SortRenderPassData(data.receiverPasses);
        // The margin gives even a flat set of receivers a box with some thickness.
        data.receiverBounds.Expand(0.01f);
        PerformRenderingShadowLight(params, light, 1.0f, data.receiverBounds, data.receiverPasses, soft);
    }
    // Comes after the last light, so that whatever the queue draws next does not pick shadowed
    // shader variants.
    SetNoShadowsKeywords();
}

// Handles one light from start to end: choose the splits, render the map, gather it into a screen
// texture when there are several splits, then draw the receivers with it and give the texture
// back. If the map fails at any stage, the receivers are still drawn, unshadowed.
void RetainedRenderQueue::PerformRenderingShadowLight(ShadowCameraParams& params, Light* light,
                                                      float fade, MinMaxAABB& receiverBounds,
                                                      std::vector<RenderPassData>& passes,
                                                      bool soft) {
    GfxDevice& device = GetGfxDevice();
    Camera* camera = GetCurrentCameraPtr();
    const QualitySettings::QualitySetting* quality = CurrentQuality();
    // Without a current camera the mask is empty, no caster passes it and the light draws
    // unshadowed.
    params.cullingMask = camera ? camera->GetCullingMask() : 0u;

    const int type = light->GetType();
    const int shadowType = light->GetShadows().m_Type;
    // An orthographic view gets a single split, as do spot and point lights.
    if (type == kLightDirectional && !m_Orthographic) {
        params.splitCount = ValidShadowSplitCount(quality ? quality->shadowCascades : 1);
        CalculatePSSMDistances(params.nearClip, params.shadowDistance, params.splitCount,
                               params.splitDistances, params.splitFractions);
    } else {
        params.splitCount = 1;
        params.splitDistances[0] = params.nearClip;
        params.splitDistances[1] = params.shadowDistance;
        params.splitFractions[0] = 0.0f;
        params.splitFractions[1] = 1.0f;
    }
    // Fills the entries past the last split, each a tenth beyond the one before, so that all five
    // are defined when the light passes them on. One split ending at 100 is followed by 110, 121
    // and 133.1.
    for (int i = params.splitCount + 1; i <= 4; ++i) {
        params.splitDistances[i] = params.splitDistances[i - 1] * 1.1f;
        params.splitFractions[i] = params.splitFractions[i - 1] * 1.1f;
    }

    SetShadowsKeywords(type, shadowType, false, soft);
    device.SetMatrix(m_WorldToCamera.GetPtr());
    // RenderShadowMaps writes a matrix only for the splits it has, so the rest stay identity.
    Matrix4x4f worldToShadow[4];
    for (Matrix4x4f& m : worldToShadow)
        m.SetIdentity();
    RenderTexture* shadowTexture = RenderShadowMaps(params, receiverBounds, light, worldToShadow);
    // A map with several splits is resolved into a screen-size texture first. CollectShadows takes
    // over the map and releases it, so the variable must be replaced by its result and the old
    // pointer not used again.
    if (shadowTexture && params.splitCount != 1) {
        SetShadowsKeywords(type, shadowType, true, soft);
        shadowTexture = CollectShadows(shadowTexture, light, worldToShadow, params.splitDistances,
                                       params.shadowDistance, passes, soft);
    }
    // The light's sheet keeps the last map it was given: a light without one draws with none.
    if (!shadowTexture) {
        SetNoShadowsKeywords();
        light->GetPropertySheet().SetTexture(lightprops::kSLPropShadowMapTexture, nullptr);
    }

    // Rendering the map and collecting it moved the device to other targets and matrices; the
    // camera's own must be back before the receivers draw.
    if (camera)
        camera->DoSetup(Camera::kRenderFlagSetRenderTarget);

    RenderSettings* settings = GetRenderSettings();
    for (const RenderPassData& record : passes) {
        const RenderObjectDataHot& hot = m_HotData[record.objectIndex];
        const RenderObjectDataCold& cold = m_ColdData[record.objectIndex];
        if (!BeginObject(record))
            continue;
        // The light is set up per object, with that object's colors, so what the previous object
        // left is cleared first.
        if (settings)
            settings->ClearLights();
        light->SetupPixelLight(*cold.slot->m_Node, cold.color, cold.specColor, shadowTexture,
                               worldToShadow, params.splitDistances, params.shadowDistance, fade);
        HandleRecordFirstPass(record, cold.color);
        DrawObjectPass(*hot.material, cold, hot.materialIndex, GetPassKeyPass(record.key));
        Tintora::CleanupAfterShader();
    }

    // The receivers sample this texture, so it can go back to the pool only after the last of
    // them. The light's sheet lets go of it too, or it would point at a texture the pool may hand
    // to someone else.
    if (shadowTexture) {
        RenderBufferManager::ReleaseTempBuffer(shadowTexture);
        light->GetPropertySheet().SetTexture(lightprops::kSLPropShadowMapTexture, nullptr);
    }
    device.SetMatrix(m_WorldToCamera.GetPtr());
    renderqueue::SetCurrentSlot(nullptr);
}

// Draws the receivers' collector passes into a screen-size texture that holds the light's shadow
// per pixel. It owns shadowMap from the call on and releases it on each path. The caller must
// release the returned texture; null means that there is none.
RenderTexture* RetainedRenderQueue::CollectShadows(RenderTexture* shadowMap, Light* light,
                                                   const Matrix4x4f* worldToShadow,
                                                   const float* splitDistances, float shadowDistance,
                                                   std::vector<RenderPassData>& passes, bool soft) {
    GfxDevice& device = GetGfxDevice();
    RenderTexture* collected = GetCreatedTempBuffer(kDepthFormat24);
    if (!collected) {
        // No screen texture: the receivers draw unshadowed.
        RenderBufferManager::ReleaseTempBuffer(shadowMap);
        return nullptr;
    }
    RenderTexture::SetActive(collected, kCubeFaceUnknown);
    static const float kClear[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    device.Clear(true, true, kClear, 1.0f);
    // Set up without the render target flag, so that the texture made active above stays the
    // target.
    if (Camera* camera = GetCurrentCameraPtr())
        camera->DoSetup(0);

    light->SetupShadowCollectLight(shadowMap, worldToShadow, splitDistances, shadowDistance);
    device.SetAppBlendModes(kBlendOne, kBlendZero);
    device.SetAppDepthWriteMode(true);
    device.SetAppPolygonOffset(0.0f, 0.0f);
    if (RenderSettings* settings = GetRenderSettings())
        settings->ClearLights();

    for (const RenderPassData& record : passes) {
        const RenderObjectDataHot& hot = m_HotData[record.objectIndex];
        const RenderObjectDataCold& cold = m_ColdData[record.objectIndex];
        SceneSlot* slot = cold.slot;
        // A receiver whose shader has no collector pass, or whose drawable has left the scene,
        // adds nothing.
        if (!cold.shader || !cold.shader->GetShadowCollectorPass() || !slot->m_Node ||
            !slot->m_Node->m_Renderer)
            continue;
        renderqueue::SetCurrentSlot(slot);
        SetObjectPropsToTintora(cold, slot->m_Node->m_Renderer, GetLightmapSettings());
        slot->m_Node->m_Renderer->BeforeRender(hot.materialIndex);
        // Back to the plain world-to-camera matrix, so that the previous object's matrix does not
        // carry over.
        device.SetMatrix(m_WorldToCamera.GetPtr());
        // BeforeRender may take the drawable out of the scene, which clears the slot's node. That
        // is why the node is tested again here and once more before Render.
        if (slot->m_Node && cold.shader->SetShadowCollectorPass(hot.material->GetProperties())) {
            GLSetupMatrix(slot->m_WorldMatrix, slot->m_TransformType);
            if (slot->m_Node && slot->m_Node->m_Renderer)
                slot->m_Node->m_Renderer->Render(hot.materialIndex);
        }
    }
    renderqueue::SetCurrentSlot(nullptr);
    Tintora::CleanupAfterShader();
    RenderBufferManager::ReleaseTempBuffer(shadowMap);

    // Blurring takes both a light set to soft shadows and the caller's consent. The early returns
    // below hand over the unblurred texture, which is still a valid result.
    if (light->GetShadows().m_Type != ShadowSettings::kSoftShadows || !soft)
        return collected;
    Kelvo::Material* blur = GetShadowBlurMaterial();
    if (!blur)
        return collected;
    RenderTexture* blurred = GetCreatedTempBuffer(kDepthFormatNone);
    if (!blurred)
        return collected;
    RenderTexture::SetActive(blurred, kCubeFaceUnknown);
    // Turns the table's units into texture coordinates. At a width of 1000 a texel is 0.001 and tx
    // is 0.004, so the first offset of -0.957 lands about 3.8 texels to the left.
    const float tx = 4.0f * collected->GetTexelSizeX();
    const float ty = 4.0f * collected->GetTexelSizeY();
    static const char* const kNames[8] = {"_BlurOffsets0", "_BlurOffsets1", "_BlurOffsets2",
                                          "_BlurOffsets3", "_BlurOffsets4", "_BlurOffsets5",
                                          "_BlurOffsets6", "_BlurOffsets7"};
    static Tintora::FastPropertyName s_Offsets[8];
    static const Tintora::FastPropertyName s_MainTex = Tintora::Property("_MainTex");
    static bool s_Named = false;
    if (!s_Named) {
        for (int i = 0; i < 8; ++i)
            s_Offsets[i] = Tintora::Property(kNames[i]);
        s_Named = true;
    }
    for (int i = 0; i < 8; ++i)
        blur->SetColor(s_Offsets[i], ColorRGBAf(kBlurTable[i].r * tx, kBlurTable[i].g * ty, 0.0f, 0.0f));
    blur->SetTexture(s_MainTex, collected);
    if (blur->SetPass(0)) {
        // The full-screen projection replaces the camera's matrices, so they are saved here and
        // restored after the quad.
        device.PushMVPMatrices();
        LoadFullScreenOrthoMatrix();
        device.ImmediateBegin(kPrimitiveQuads);
        // The corners run from 0 to 1 and serve as both position and texture coordinate, so the
        // quad copies the whole texture onto the whole target.
        const float corners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
        for (const auto& c : corners) {
            // The coordinate comes first, because the vertex call emits the vertex with the
            // coordinate set at that moment.
            device.ImmediateTexCoordAll(c[0], c[1], 0.0f);
            device.ImmediateVertex(c[0], c[1], 0.0f);
        }
        device.ImmediateEnd();
        device.PopMVPMatrices();
    }
    // The quad reads from this texture, so it is released after the draw.
    RenderBufferManager::ReleaseTempBuffer(collected);
    return blurred;
}

// Lets other code read the file-local table: eight entries with static lifetime, of which the blur
// uses r and g.
const ColorRGBAf* GetShadowBlurTable() { return kBlurTable; }
