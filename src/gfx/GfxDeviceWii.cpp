// The console device's render state: depth, culling, blending, alpha test, colour mask, polygon
// offset, clear, viewport, scissor and fog, each sent to GX and cached.
#include "camera/Camera.h"
#include "camera/RenderManager.h"
#include "gfx/DeviceStateWii.h"
#include "gfx/GfxDevice.h"
#include "gfx/GxColor.h"
#include "platform/wii/ScreenManager.h"
#include "platform/wii/WiiDeviceContext.h"

#include <sdk/gx.h>

#include <cmath>

namespace {

// Engine enums to GX values. Never is GX_LEQUAL for depth and GX_NEVER for the alpha test; the
// disabled depth entry is never compared with (the compare is switched off).
const GXCompare s_GXDepthMode[kFuncCount] = {GX_NEVER,   GX_LEQUAL,  GX_LESS,
                                             GX_EQUAL,   GX_LEQUAL,  GX_GREATER,
                                             GX_NEQUAL,  GX_GEQUAL,  GX_ALWAYS};
const GXCompare s_GXAlphaMode[kFuncCount] = {GX_ALWAYS,  GX_NEVER,   GX_LESS,
                                             GX_EQUAL,   GX_LEQUAL,  GX_GREATER,
                                             GX_NEQUAL,  GX_GEQUAL,  GX_ALWAYS};
// The write-mode, cull and blend tables are process-wide: their application entries and the
// cull flip stay until changed again.
GXBool s_GXWriteMode[kDepthWriteCount] = {GX_FALSE, GX_TRUE, GX_TRUE};
GXCullMode s_GXCullMode[kCullCount] = {GX_CULL_NONE, GX_CULL_FRONT, GX_CULL_BACK};
// SrcAlphaSaturate and the constant-colour modes have no GX counterpart: one.
GXBlendFactor s_GXBlendFactor[kBlendCount] = {
    GX_BL_ZERO,        GX_BL_ONE,         GX_BL_DSTCLR,   GX_BL_SRCCLR,      GX_BL_INVDSTCLR,
    GX_BL_SRCALPHA,    GX_BL_INVSRCCLR,   GX_BL_DSTALPHA, GX_BL_INVDSTALPHA, GX_BL_ONE,
    GX_BL_INVSRCALPHA, GX_BL_ONE,         GX_BL_ONE,      GX_BL_ONE,         GX_BL_ONE,
    GX_BL_ONE,         GX_BL_ZERO};

// Shader text and scripts supply these values: one outside its table sends nothing.
bool IsCompare(int func) { return func >= kFuncDisabled && func < kFuncCount; }
bool IsBlend(int mode) { return mode >= kBlendZero && mode < kBlendCount; }

// Screen pixels to frame-buffer pixels. A render texture's pixels are its own: while one is the
// target nothing is scaled, so a camera or filter drawing into it covers exactly the texels the
// copy into the texture takes.
void ScreenToFrameBufferScale(bool renderTextureActive, float& sx, float& sy) {
    if (renderTextureActive) {
        sx = sy = 1.0f;
        return;
    }
    const GXRenderModeObj* mode = wii::GetFramebufferInfo();
    const float width = float(GetScreenManager().GetWidth());
    const float height = float(GetScreenManager().GetHeight());
    sx = width > 0.0f ? float(mode->fbWidth) / width : 1.0f;
    sy = height > 0.0f ? float(mode->efbHeight) / height : 1.0f;
}

// A rectangle partly left of or above the frame buffer keeps only what lies on it: GX takes
// unsigned corners.
void SendScissor(int x, int y, int width, int height) {
    if (x < 0) {
        width += x;
        x = 0;
    }
    if (y < 0) {
        height += y;
        y = 0;
    }
    GXSetScissor(u32(x), u32(y), u32(width > 0 ? width : 0), u32(height > 0 ? height : 0));
}

} // namespace

void GfxDevice::SetDepthParams(DepthWriteMode write, CompareFunction func) {
    if (!IsCompare(func) || write < kDepthWriteOff || write >= kDepthWriteCount)
        return;
    const GXBool update = s_GXWriteMode[write];
    GXSetZMode(func != kFuncDisabled, s_GXDepthMode[func], update);
    m_State->depthFunc = func;
    m_State->depthWrite = update;
}

void GfxDevice::SetAppDepthWriteMode(bool write) {
    s_GXWriteMode[kDepthWriteApp] = write ? GX_TRUE : GX_FALSE;
}

void GfxDevice::SetCulling(CullMode mode) {
    if (mode < kCullOff || mode >= kCullCount)
        return;
    GXSetCullMode(s_GXCullMode[mode]);
    m_State->culling = mode;
}

void GfxDevice::ApplyBackfaceMode() {
    const int flips = int(m_State->appBackfaceMode) + int(m_State->userBackfaceMode) +
                      int(m_State->invertProjectionMatrix);
    const bool odd = (flips & 1) != 0;
    s_GXCullMode[kCullFront] = odd ? GX_CULL_BACK : GX_CULL_FRONT;
    s_GXCullMode[kCullBack] = odd ? GX_CULL_FRONT : GX_CULL_BACK;
    const int culling = m_State->culling;
    if (culling >= kCullOff && culling < kCullCount)
        GXSetCullMode(s_GXCullMode[culling]);
}

void GfxDevice::SetAppBackfaceMode(bool flip) {
    m_State->appBackfaceMode = flip;
    ApplyBackfaceMode();
}

void GfxDevice::SetUserBackfaceMode(bool flip) {
    m_State->userBackfaceMode = flip;
    ApplyBackfaceMode();
}

void GfxDevice::SetInvertProjectionMatrix(bool invert) {
    m_State->invertProjectionMatrix = invert;
    ApplyBackfaceMode();
}

bool GfxDevice::GetInvertProjectionMatrix() const { return m_State->invertProjectionMatrix; }

void GfxDevice::SetBlending(BlendMode src, BlendMode dst) {
    if (!IsBlend(src) || !IsBlend(dst))
        return;
    const GXBlendFactor gxSrc = s_GXBlendFactor[src];
    const GXBlendFactor gxDst = s_GXBlendFactor[dst];
    if (gxSrc == GX_BL_ONE && gxDst == GX_BL_ZERO) {
        GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_COPY);
        m_State->blending = 0;
    } else {
        GXSetBlendMode(GX_BM_BLEND, gxSrc, gxDst, GX_LO_COPY);
        m_State->blending = 1;
    }
    m_State->srcBlend = gxSrc;
    m_State->destBlend = gxDst;
}

void GfxDevice::SetAppBlendModes(BlendMode src, BlendMode dst) {
    if (!IsBlend(src) || !IsBlend(dst))
        return;
    const GXBlendFactor gxSrc = s_GXBlendFactor[src];
    const GXBlendFactor gxDst = s_GXBlendFactor[dst];
    s_GXBlendFactor[kBlendAppSrcAdd] = gxSrc;
    s_GXBlendFactor[kBlendAppDstAdd] = gxDst;
}

void GfxDevice::SetAlphaTest(CompareFunction func, float ref, bool) {
    if (!IsCompare(func))
        return;
    // The second comparison never passes, so the first decides.
    GXSetAlphaCompare(s_GXAlphaMode[func], FastNormalizedToByte(ref), GX_AOP_OR, GX_NEVER, 0);
    m_State->alphaFunc = func;
    m_State->alphaValue = ref;
}

void GfxDevice::SetColorWriteMask(int mask) {
    GXSetColorUpdate((mask & (kColorWriteR | kColorWriteG | kColorWriteB)) ? GX_TRUE : GX_FALSE);
    GXSetAlphaUpdate((mask & kColorWriteA) ? GX_TRUE : GX_FALSE);
    m_State->colorWriteMask = mask;
}

void GfxDevice::SetPolygonOffset(float factor, float units) {
    factor += m_AppPolygonOffsetFactor;
    units += m_AppPolygonOffsetUnits;
    // Only the units move depth; the factor has no GX counterpart.
    GXSetZScaleOffset(1.0f, units / 32768.0f);
    m_State->offsetFactor = factor;
    m_State->offsetUnits = units;
}

void GfxDevice::SetAppPolygonOffset(float factor, float units) {
    m_AppPolygonOffsetFactor = factor;
    m_AppPolygonOffsetUnits = units;
}

void GfxDevice::GetAppPolygonOffset(float& factor, float& units) const {
    factor = m_AppPolygonOffsetFactor;
    units = m_AppPolygonOffsetUnits;
}

void GfxDevice::Clear(bool clearColor, bool clearDepth, const float* rgba, float depth) {
    DeviceStateWii& s = *m_State;
    s.clearColorRequested = clearColor;
    s.clearDepthRequested = clearDepth;
    for (int i = 0; i < 4; ++i)
        s.clearColor[i] = rgba[i];
    s.clearDepth = depth;
    // The depth is always cleared to the maximum.
    GXSetCopyClear(wii::makeGxColor(rgba), 0xFFFFFF);
    GXSetZMode(clearDepth, GX_ALWAYS, clearDepth);
    GXSetColorUpdate(clearColor);
    GXSetAlphaUpdate(clearColor);
    wii::GetFramebufferInfo();
    GXCopyDisp(wii::GetCurrentXFBPtr(), GX_TRUE);
    // The clear changed depth compare, depth write and the update masks in GX.
    s.depthFunc = kFuncUnknown;
    s.depthWrite = -1;
    s.colorWriteMask = -1;
}

void GfxDevice::SetViewport(int x, int y, int width, int height) {
    int* v = m_State->viewport;
    v[0] = x;
    v[1] = y;
    v[2] = width;
    v[3] = height;
    float sx, sy;
    ScreenToFrameBufferScale(m_ActiveRenderTexture.IsValid(), sx, sy);
    GXSetViewport(float(int(float(x) * sx)), float(int(float(y) * sy)),
                  float(int(float(width) * sx)), float(int(float(height) * sy)), 0.0f, 1.0f);
}

void GfxDevice::GetViewport(int out[4]) const {
    for (int i = 0; i < 4; ++i)
        out[i] = m_State->viewport[i];
}

void GfxDevice::SendScissorRect() {
    const int* r = m_State->scissorRect;
    float sx, sy;
    ScreenToFrameBufferScale(m_ActiveRenderTexture.IsValid(), sx, sy);
    SendScissor(int(float(r[0]) * sx), int(float(r[1]) * sy), int(float(r[2]) * sx),
                int(float(r[3]) * sy));
}

void GfxDevice::SetScissor(bool enabled) {
    if (enabled) {
        SendScissorRect();
    } else {
        f32 viewport[6];
        GXGetViewportv(viewport);
        SendScissor(int(viewport[0]), int(viewport[1]), int(viewport[2]), int(viewport[3]));
    }
    m_State->scissor = enabled ? 1 : 0;
}

bool GfxDevice::GetScissor() const {
    return m_State->scissor == 1;
}

void GfxDevice::SetScissorRect(int x, int y, int width, int height) {
    int* r = m_State->scissorRect;
    r[0] = x;
    r[1] = y;
    r[2] = width;
    r[3] = height;
    if (m_State->scissor == 1)
        SendScissorRect();
}

namespace {

// GX's eye-depth range comes from the camera being rendered; without one the range that
// DisableFog sends.
void FogRange(float& nearClip, float& farClip) {
    const Camera* camera = GetCurrentCameraPtr();
    nearClip = camera ? camera->GetNear() : 1.0f;
    farClip = camera ? camera->GetFar() : 10.0f;
}

} // namespace

void GfxDevice::EnableFog(FogMode mode, float start, float end, float density, const float* rgba) {
    if (mode < kFogDisabled || mode >= kFogModeCount)
        return;
    const GXColor color = wii::makeGxColor(rgba);
    float nearClip, farClip;
    FogRange(nearClip, farClip);
    // The exponential end distances give 1 - e^(-density * z) and 1 - e^(-(density * z)^2).
    const float kEightLn2 = 8.0f * 0.69314718f;
    if ((mode == kFogExp || mode == kFogExp2) && !(density > 0.0f)) {
        // No density, no fog (and no division by zero).
        GXSetFog(GX_FOG_NONE, color, start, end, nearClip, farClip);
    } else if (mode == kFogExp) {
        GXSetFog(GX_FOG_EXP, color, 0.0f, kEightLn2 / density, nearClip, farClip);
    } else if (mode == kFogExp2) {
        GXSetFog(GX_FOG_EXP2, color, 0.0f, std::sqrt(kEightLn2) / density, nearClip, farClip);
    } else {
        GXSetFog(GX_FOG_LIN, color, start, end, nearClip, farClip);
    }
    DeviceStateWii& s = *m_State;
    s.fogMode = mode;
    s.fogStart = start;
    s.fogEnd = end;
    s.fogDensity = density;
    for (int i = 0; i < 4; ++i)
        s.fogColor[i] = rgba[i];
}

void GfxDevice::DisableFog() {
    DeviceStateWii& s = *m_State;
    GXSetFog(GX_FOG_NONE, wii::makeGxColor(s.fogColor), s.fogStart, s.fogEnd, 1.0f, 10.0f);
    s.fogMode = kFogDisabled;
    s.fogDensity = 0.0f;
}

bool GfxDevice::ReadbackImage(ImageReference&, int, int, int, int, int, int) { return false; }
