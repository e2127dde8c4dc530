// What the render-to-texture passes do when applied: the grab copies the target into a smaller
// texture once a frame and camera, the off-screen pass draws into a texture of its own until the
// next pass is applied. GX has one EFB: switching targets copies the EFB into the old target's
// texture and clears it, so each pass draws the old target's picture back after switching back,
// and gives the camera its viewport and scissor back.
#include "shaders/SpecialPasses.h"

#include "camera/BaseRenderer.h"
#include "camera/Camera.h"
#include "camera/CameraUtility.h"
#include "camera/RenderManager.h"
#include "core/math/Color.h"
#include "core/math/FloatConversion.h"
#include "gfx/GfxDevice.h"
#include "gfx/GraphicsCaps.h"
#include "gfx/RenderBufferManager.h"
#include "gfx/RenderTexture.h"
#include "platform/wii/ScreenManager.h"
#include "settings/TimeManager.h"
#include "shaders/BuiltinShaderTexts.h"
#include "shaders/IntShader.h"
#include "shaders/PropertySheet.h"
#include "shaders/SubShader.h"
#include "shaders/TexEnv.h"
#include "shaders/Tintora.h"
#include "shaders/TintoraParser.h"

#include <algorithm>

namespace Tintora {

std::vector<RenderTexture*> s_RenderTextures;
const FastPropertyName kSLPropGrabTexture = Property("_GrabTexture");
const FastPropertyName kSLPropOffScreenTexture = Property("_OffScreenTexture");
const FastPropertyName kSLPropBorderSize = Property("_BorderSize");
int s_LastFrameCount = -1;
const Camera* s_LastCamera = nullptr;
IntShader* s_GrabShader = nullptr;

namespace {

// The off-screen pass's target before it, its face, and the texture it draws into.
RenderTexture* s_LastRenderTex = nullptr;
int s_LastRenderFace = kCubeFaceUnknown;
RenderTexture* s_CurrentRenderTex = nullptr;

// The viewport and scissor the camera draws with. Making another target active sets the whole of
// it as the viewport; the grab, the off-screen picture and the picture drawn back each cover a
// whole target, so the scissor is opened to it too. The camera's rectangle comes back afterwards
// for what the camera draws next.
struct CameraRect {
    int viewport[4];
    bool scissor;
};
CameraRect s_OffScreenCameraRect = {{0, 0, 0, 0}, false};

CameraRect KeepCameraRect() {
    CameraRect kept;
    const GfxDevice& device = GetGfxDevice();
    device.GetViewport(kept.viewport);
    kept.scissor = device.GetScissor();
    return kept;
}

// GX cuts at the viewport the scissor is switched off with: the whole active target here.
void OpenScissorToTarget() {
    GetGfxDevice().SetScissor(false);
}

void RestoreCameraRect(const CameraRect& kept) {
    GfxDevice& device = GetGfxDevice();
    const int* v = kept.viewport;
    device.SetViewport(v[0], v[1], v[2], v[3]);
    // Off, the scissor is the camera's viewport again, as the camera's clear leaves it.
    device.SetScissor(kept.scissor);
}

// The blit shader, parsed on first use; null when its text does not parse.
IntShader* GetGrabShader() {
    if (!s_GrabShader)
        s_GrabShader = ParseShader(kGrabBlitter);
    return s_GrabShader;
}

Pass* GrabBlitPass(IntShader& shader) {
    const std::vector<SubShader*>& subShaders = shader.GetSubShaders();
    if (subShaders.empty() || subShaders[0]->GetPassCount() == 0)
        return nullptr;
    return subShaders[0]->GetPass(0);
}

// The blit pass over the unit square of the full-screen matrices, every texture coordinate the
// corner's.
void DrawFullScreenBlit(Pass& blit) {
    GfxDevice& device = GetGfxDevice();
    blit.ApplyPass();
    const float corners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    device.ImmediateBegin(kPrimitiveQuads);
    for (const float* corner : corners) {
        device.ImmediateTexCoordAll(corner[0], corner[1], 0.0f);
        device.ImmediateVertex(corner[0], corner[1], 0.0f);
    }
    device.ImmediateEnd();
}

// Draws the picture the active target's texture took when it was switched away from back into
// it, over the whole target. The copy's colour comes back; its depth cannot (a colour copy holds
// none), so the target's depth stays cleared. The texture is shown through the blit shader's own
// sheet, so no scene-wide texture changes.
void RestoreTargetPicture(RenderTexture& target) {
    IntShader* shader = GetGrabShader();
    Pass* blit = shader ? GrabBlitPass(*shader) : nullptr;
    PropertySheet* sheet = shader ? shader->GetPropertySheet() : nullptr;
    if (!blit || !sheet)
        return;
    GfxDevice& device = GetGfxDevice();
    IntShader* const drawing = currentShader;
    OpenScissorToTarget();
    sheet->SetTexture(kSLPropGrabTexture, &target);
    currentShader = shader;
    device.PushMVPMatrices();
    LoadFullScreenOrthoMatrix();
    DrawFullScreenBlit(*blit);
    device.PopMVPMatrices();
    currentShader = drawing;
    sheet->SetTexture(kSLPropGrabTexture, nullptr);
}

// The temporary texture is made on the device when first drawn into; false when it cannot be.
bool ReadyToDrawInto(RenderTexture* rt) {
    return rt && (rt->IsCreated() || rt->Create());
}

int ClampSide(int side) {
    return std::clamp(side, 1, std::max(1, gGraphicsCaps.maxRenderTextureSize));
}

} // namespace

RenderTexture* R2TPass::GetSizedTexture() {
    if (m_TextureIndex < 0)
        return nullptr;
    if (m_TextureIndex >= int(s_RenderTextures.size()))
        s_RenderTextures.resize(m_TextureIndex + 1, nullptr);

    int width = m_TextureSize;
    int height = m_TextureSize;
    if (m_TextureSize == 0) {
        const RenderTexture* active = RenderTexture::GetActive();
        const int targetWidth = active ? active->GetWidth() : GetScreenManager().GetWidth();
        const int targetHeight = active ? active->GetHeight() : GetScreenManager().GetHeight();
        width = RoundfToInt(float(targetWidth) * m_TextureScale);
        height = RoundfToInt(float(targetHeight) * m_TextureScale);
    }
    // Sizes below 1 would be read as fractions of the camera's viewport.
    width = ClampSide(width);
    height = ClampSide(height);

    RenderTexture*& kept = s_RenderTextures[m_TextureIndex];
    if (!kept)
        kept = RenderBufferManager::GetTempBuffer(width, height, kDepthFormat24, kRTFormatARGB32,
                                                  false, false);
    if (kept && (kept->GetWidth() != width || kept->GetHeight() != height)) {
        RenderBufferManager::ReleaseTempBuffer(kept);
        kept = RenderBufferManager::GetTempBuffer(width, height, kDepthFormat24, kRTFormatARGB32,
                                                  false, false);
    }
    return kept;
}

void R2TPass::CalcBorderSize(RenderTexture* rt) {
    PropertySheet* global = GetGlobalProperties(kGlobalSheet);
    if (!global || !rt)
        return;
    global->SetFloat(kSLPropBorderSize, 0.1f * m_BorderScale.ToFloat() * float(rt->GetWidth()));
}

void R2TPass::SetScreenTexture(RenderTexture* rt, FastPropertyName name) {
    if (!renderqueue::HasCurrentSlot() || !rt)
        return;
    rt->SetGlobalProperty(name);
    PropertySheet* global = GetGlobalProperties(kGlobalSheet);
    TexEnv* stage = global ? global->GetTexEnv(name) : nullptr;
    if (!stage)
        return;

    Matrix4x4f bias;
    bias.SetIdentity();
    bias.m_Data[0] = bias.m_Data[5] = bias.m_Data[10] = 0.5f;
    bias.m_Data[12] = bias.m_Data[13] = bias.m_Data[14] = 0.5f;
    // Without a camera or a renderer their matrices are the identity.
    Matrix4x4f projection = Matrix4x4f::identity;
    Matrix4x4f view = Matrix4x4f::identity;
    if (const Camera* camera = GetCurrentCameraPtr()) {
        projection = camera->GetProjectionMatrix();
        view = camera->GetWorldToCameraMatrix();
    }
    Matrix4x4f objectToWorld = Matrix4x4f::identity;
    if (const BaseRenderer* renderer = renderqueue::GetCurrentRenderer())
        renderer->GetObjectToWorldMatrix(objectToWorld);

    stage->SetTextureScale(float(rt->GetWidth()), float(rt->GetHeight()));
    stage->SetTextureMatrix(bias * projection * view * objectToWorld);
    stage->SetTexGen(kTexGenObject);
}

void GrabPass::CollectChannels(ChannelAssigns& out, bool& requiresRenderToTexture) {
    Pass::CollectChannels(out, requiresRenderToTexture);
    requiresRenderToTexture = true;
}

bool GrabPass::IsPassSupported() {
    return gGraphicsCaps.hasImageEffects && Pass::IsPassSupported();
}

bool GrabPass::ApplyPass() {
    if (!renderqueue::HasCurrentSlot())
        return false;
    IntShader* shader = GetGrabShader();
    Pass* blit = shader ? GrabBlitPass(*shader) : nullptr;
    RenderTexture* grab = GetSizedTexture();
    // Nothing to grab with or into: nothing is published either.
    if (!blit || !grab)
        return false;

    const TimeManager* time = GetTimeManagerPtr();
    const int frame = time ? time->GetFrameCount() : 0;
    const Camera* camera = GetCurrentCameraPtr();
    if (frame != s_LastFrameCount || camera != s_LastCamera) {
        // The screen's picture is not copied anywhere when another target becomes active, and
        // the grab's clear would wipe it: only render textures are grabbed.
        RenderTexture* target = RenderTexture::GetActive();
        if (!target || !ReadyToDrawInto(grab))
            return false;
        const CubemapFace face = CubemapFace(RenderTexture::GetActiveFace());
        GfxDevice& device = GetGfxDevice();
        const CameraRect cameraRect = KeepCameraRect();
        device.PushMVPMatrices();
        RenderTexture::SetActive(grab, kCubeFaceUnknown);
        OpenScissorToTarget();
        ClearBuffers(true, false, ColorRGBAf(0.0f, 1.0f, 0.0f, 0.0f), 1.0f);
        target->SetGlobalProperty(kSLPropGrabTexture);
        LoadFullScreenOrthoMatrix();
        DrawFullScreenBlit(*blit);
        RenderTexture::SetActive(target, face);
        RestoreTargetPicture(*target);
        device.PopMVPMatrices();
        RestoreCameraRect(cameraRect);
        s_LastFrameCount = frame;
        s_LastCamera = camera;
    }
    CalcBorderSize(grab);
    SetScreenTexture(grab, kSLPropGrabTexture);
    return false;
}

bool OffScreenPass::IsPassSupported() {
    return gGraphicsCaps.hasImageEffects && Pass::IsPassSupported();
}

bool OffScreenPass::ApplyPass() {
    RenderTexture* texture = GetSizedTexture();
    if (!ReadyToDrawInto(texture))
        return false;
    s_LastRenderTex = RenderTexture::GetActive();
    s_LastRenderFace = RenderTexture::GetActiveFace();
    s_CurrentRenderTex = texture;
    s_OffScreenCameraRect = KeepCameraRect();
    RenderTexture::SetActive(texture, kCubeFaceUnknown);
    OpenScissorToTarget();
    ClearBuffers(true, true, ColorRGBAf(1.0f, 1.0f, 0.0f, 0.0f), 1.0f);

    GfxDevice& device = GetGfxDevice();
    if (const Camera* camera = GetCurrentCameraPtr()) {
        device.SetProjectionMatrix(camera->GetProjectionMatrix().GetPtr(),
                                   camera->GetOrthographic());
        device.SetMatrix(camera->GetWorldToCameraMatrix().GetPtr());
    }
    // Only what the pass's own statements ask for.
    if (m_ClearColorBuffer || m_ClearDepthBuffer) {
        float color[4];
        m_ClearColor.get(color);
        ClearBuffers(m_ClearColorBuffer, m_ClearDepthBuffer,
                     ColorRGBAf(color[0], color[1], color[2], color[3]), 1.0f);
    }
    g_CleanupFunction = &OffScreenPass::PostApply;
    return Pass::ApplyPass();
}

void OffScreenPass::PostApply() {
    RenderTexture* target = s_LastRenderTex;
    RenderTexture::SetActive(target, CubemapFace(s_LastRenderFace));
    if (target)
        RestoreTargetPicture(*target);
    RestoreCameraRect(s_OffScreenCameraRect);
    SetScreenTexture(s_CurrentRenderTex, kSLPropOffScreenTexture);
    s_CurrentRenderTex = nullptr;
    s_LastRenderTex = nullptr;
}

} // namespace Tintora
