/*
 * Holds the settings of a render texture, has the device make and free the texture behind it, and
 * switches the target that is drawn into. Create releases first, checks the settings and fills
 * m_Handle; a valid handle marks the texture as created, and the setters of size and format refuse
 * from then on. SetActive creates on demand, has the old target copied out, binds the new one,
 * then sets viewport and projection. ReleaseAll walks a set of live objects, and Release watches
 * the active pointer.
 */
#include "gfx/RenderTexture.h"

#include "camera/CameraUtility.h"
#include "camera/RenderManager.h"
#include "core/Logging.h"
#include "core/math/FloatConversion.h"
#include "gfx/GfxDevice.h"
#include "gfx/GraphicsCaps.h"
#include "platform/wii/ScreenManager.h"
#include "serialize/TransferVisitors.h"
#include "shaders/PropertySheet.h"
#include "shaders/TexEnv.h"

#include <algorithm>
#include <set>
#include <vector>

IMPLEMENT_CLASS(RenderTexture)

namespace {

// Every live render texture, by address.
std::set<RenderTexture*> gRenderTextures;
// The texture drawn into; null for the screen.
RenderTexture* gActiveRenderTexture = nullptr;
bool gIsRenderTexEnabled = true;

// The lines these messages have always been reported at.
enum {
    kCreateNotPowerOfTwoLine = 112,
    kCreateEmptyLine = 118,
    kCreateCubemapLine = 124,
    kCreateTooLargeLine = 141,
    kCreateFailedLine = 151,
    kReleaseActiveLine = 194,
    kSetCubemapLine = 245,
    kSetMipMapLine = 255,
    kSetWidthLine = 301,
    kSetHeightLine = 310,
    kSetDepthLine = 318,
    kSetFormatLine = 326,
};

// Files may hold any size; the closest power of two of one beyond 2^30 would not fit.
const int kLargestSide = 1 << 30;

// Taking 1 away flips the lowest set bit and those below it: 64 & 63 is 0, but 96 & 95 is 64. The
// sign test keeps out 0, which would pass.
bool IsPowerOfTwo(int side) {
    return side > 0 && (side & (side - 1)) == 0;
}

void LogRenderTextureError(const char* message, int line) {
    DebugStringToFile(message, 0, "RenderTexture", line, kLogError);
}

// The settings that shape the device texture cannot change once it is made.
bool RefusedOnceCreated(const RenderTexture& rt, const char* message, int line) {
    if (!rt.IsCreated())
        return false;
    LogRenderTextureError(message, line);
    return true;
}

// Draws go to the screen: the render manager's window (the screen without one) as the
// viewport, projections upright.
void SetScreenViewport(GfxDevice& device) {
    int viewport[4] = {0, 0, GetScreenManager().GetWidth(), GetScreenManager().GetHeight()};
    if (const RenderManager* manager = GetRenderManagerPtr()) {
        const Rectf& window = manager->GetWindowRect();
        viewport[0] = RoundfToInt(window.x);
        viewport[1] = RoundfToInt(window.y);
        viewport[2] = RoundfToInt(window.width);
        viewport[3] = RoundfToInt(window.height);
    }
    FlipScreenRectIfNeeded(device, viewport);
    device.SetViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

} // namespace

RenderTexture::RenderTexture()
    : m_Width(256), m_Height(256), m_ColorFormat(kRTFormatARGB32), m_DepthFormat(kDepthFormat24),
      m_IsPowerOfTwo(false), m_IsCubemap(false), m_MipMap(false), m_CountedSize(0) {
    m_TextureSettings.m_WrapMode = kTexWrapClamp;
    // Entered whether or not a device texture ever follows; the destructor takes the address out,
    // so ReleaseAll meets no dead object.
    gRenderTextures.insert(this);
}

RenderTexture::~RenderTexture() {
    // Also clears the active pointer if it is this texture, so it does not outlive the object.
    Release();
    gRenderTextures.erase(this);
}

TextureDimension RenderTexture::GetDimension() const {
    if (m_IsCubemap)
        return kTexDimCUBE;
    return m_IsPowerOfTwo ? kTexDim2D : kTexDimRECT;
}

// A failed check leaves the texture released, even if it was created before, because the old
// device texture goes before the checks.
bool RenderTexture::Create() {
    // The active texture goes back to the screen first: the device must not keep drawing
    // into (and later copy into) memory freed here.
    Release();
    if (m_IsPowerOfTwo && (!IsPowerOfTwo(m_Width) || !IsPowerOfTwo(m_Height))) {
        LogRenderTextureError("RenderTexture.Create failed: width or height is not a power of two",
                              kCreateNotPowerOfTwoLine);
        return false;
    }
    if (m_Width < 1 || m_Height < 1) {
        LogRenderTextureError("RenderTexture.Create failed: width & height must be larger than 0",
                              kCreateEmptyLine);
        return false;
    }
    if (m_IsCubemap && (!m_IsPowerOfTwo || m_Width != m_Height)) {
        LogRenderTextureError("RenderTexture.Create failed: cube maps must be power of two and "
                              "width must match height",
                              kCreateCubemapLine);
        return false;
    }
    const int maxSize = gGraphicsCaps.maxRenderTextureSize;
    if (m_IsPowerOfTwo) {
        // Both sides shrink together, which keeps their ratio until one reaches 1: with a limit of
        // 1024, 4096 x 512 becomes 2048 x 256, then 1024 x 128. The new size is stored. The stop
        // at 1 x 1 ends the loop even for a limit below 1.
        while (maxSize < m_Width || maxSize < m_Height) {
            m_Width = std::max(m_Width / 2, 1);
            m_Height = std::max(m_Height / 2, 1);
            if (m_Width == 1 && m_Height == 1)
                break;
        }
    } else if (m_Width > maxSize || m_Height > maxSize) {
        LogRenderTextureError("RenderTexture.Create failed: width and height must be smaller than "
                              "max Render Texture Size",
                              kCreateTooLargeLine);
        return false;
    }
    // With render textures off or no device, the handle stays empty from the Release above, and
    // the next check turns that into the logged failure.
    if (gIsRenderTexEnabled && s_device)
        m_Handle = s_device->CreateRenderTexture(GetInstanceID(), m_Width, m_Height,
                                                 GetDepthFormat(), m_IsPowerOfTwo, m_IsCubemap,
                                                 m_MipMap, GetColorFormat(), m_CountedSize);
    if (!m_Handle.IsValid()) {
        m_CountedSize = 0;
        LogRenderTextureError("RenderTexture.Create failed", kCreateFailedLine);
        return false;
    }
    // Must follow creation: the settings go out under the instance ID, which the device enters in
    // its table while making the texture.
    ApplySettings();
    // The loop above may have halved the sides, which changes the texel size.
    UpdateUVScaleAndTexelSize();
    return true;
}

void RenderTexture::Release() {
    if (gActiveRenderTexture == this) {
        LogRenderTextureError("Releasing render texture that is set to be RenderTexture.active!",
                              kReleaseActiveLine);
        gActiveRenderTexture = nullptr;
        // Back on the screen without a copy: its pixel format, its viewport, upright.
        if (s_device) {
            // An empty handle only clears the device's record of the target and sets no pixel
            // format, so the screen's format is restored in its own step.
            s_device->SetActiveRenderTexture(RenderTextureHandle(), kCubeFaceUnknown);
            s_device->RestoreScreenPixelFormat();
            SetScreenViewport(*s_device);
            s_device->SetInvertProjectionMatrix(false);
        }
    }
    if (m_Handle.IsValid()) {
        if (s_device)
            s_device->DestroyRenderTexture(m_Handle, m_CountedSize);
        // The device resets the handle as well; this line covers the case without a device, where
        // IsCreated would stay true.
        m_Handle.Reset();
        m_CountedSize = 0;
    }
}

void RenderTexture::SetActive(RenderTexture* rt, CubemapFace face) {
    if (!s_device)
        return;
    GfxDevice& device = *s_device;
    if (!gIsRenderTexEnabled)
        rt = nullptr;
    // If creation fails, drawing falls back to the screen instead of staying on the old target.
    if (rt && !rt->IsCreated() && !rt->Create())
        rt = nullptr;

    const RenderTextureHandle next = rt ? rt->m_Handle : RenderTextureHandle();
    const RenderTextureHandle previous = device.GetActiveRenderTexture();
    // The copy has to come before the switch, while the frame buffer still holds the old target's
    // picture. Choosing the same texture again copies nothing, as the copy would also clear what
    // has been drawn so far.
    if (previous.IsValid() && previous.object != next.object)
        device.CaptureToTexture(previous);
    // After the copy, which ends by restoring the screen's pixel format; for a texture this call
    // then sets its own format.
    device.SetActiveRenderTexture(next, face);
    // The same target again, or screen to screen, keeps the viewport and projection the caller has
    // set since.
    if (next.object == previous.object)
        return;

    gActiveRenderTexture = rt;
    if (rt)
        device.SetViewport(0, 0, rt->m_Width, rt->m_Height);
    else
        SetScreenViewport(device);
    // With the scissor off GX cuts at the viewport it was switched off with: the new target's
    // viewport from now on, so a picture drawn after a narrower target is not cut to that one.
    if (!device.GetScissor())
        device.SetScissor(false);
    // Textures are drawn upside down relative to the screen: projections are flipped and
    // culling mirrored while one is the target.
    device.SetInvertProjectionMatrix(rt != nullptr);
}

RenderTexture* RenderTexture::GetActive() {
    return gActiveRenderTexture;
}

int RenderTexture::GetActiveFace() {
    return s_device ? s_device->GetActiveRenderFace() : kCubeFaceUnknown;
}

void RenderTexture::SetWidth(int width) {
    if (RefusedOnceCreated(*this, "Resizing of render texture that is loaded not supported!",
                           kSetWidthLine))
        return;
    m_Width = width;
    UpdateUVScaleAndTexelSize();
}

void RenderTexture::SetHeight(int height) {
    if (RefusedOnceCreated(*this, "Resizing of render texture that is loaded not supported!",
                           kSetHeightLine))
        return;
    m_Height = height;
    UpdateUVScaleAndTexelSize();
}

void RenderTexture::SetDepthFormat(DepthBufferFormat format) {
    if (RefusedOnceCreated(*this, "Setting depth of render texture that is loaded not supported!",
                           kSetDepthLine))
        return;
    m_DepthFormat = format;
}

void RenderTexture::SetColorFormat(RenderTextureFormat format) {
    if (RefusedOnceCreated(*this, "Changing format of render texture that is loaded not supported!",
                           kSetFormatLine))
        return;
    m_ColorFormat = format;
}

void RenderTexture::SetIsCubemap(bool cubemap) {
    if (RefusedOnceCreated(*this,
                           "Setting cubemap mode of render texture that is loaded not supported!",
                           kSetCubemapLine))
        return;
    m_IsCubemap = cubemap;
}

void RenderTexture::SetMipMap(bool mipmap) {
    if (RefusedOnceCreated(*this,
                           "Setting mipmap mode of render texture that is loaded not supported!",
                           kSetMipMapLine))
        return;
    if (gGraphicsCaps.HasMipMappedRenderTextures())
        m_MipMap = mipmap;
}

void RenderTexture::SetIsPowerOfTwo(bool powerOfTwo) {
    if (powerOfTwo == m_IsPowerOfTwo)
        return;
    m_IsPowerOfTwo = powerOfTwo;
    SetDirty();
    // The device texture depends on the flag, so a created one is rebuilt. Create may then fail,
    // as for 640 x 480 turned to power of two; the reason is logged and the texture stays
    // released.
    if (IsCreated()) {
        Release();
        Create();
    }
}

// Unlike the base version this goes by the power-of-two flag, not by the sides: 256 x 256 without
// the flag is still handled as a texture of other sizes.
void RenderTexture::ApplySettings() {
    m_TextureSettings.Apply(GetInstanceID(), GetDimension(), HasMipMap(),
                            m_ColorFormat == kRTFormatDepth, !m_IsPowerOfTwo);
    NotifyMipBiasChanged();
}

void RenderTexture::UpdateUVScaleAndTexelSize() {
    // Such a device addresses these textures in pixels: at a width of 640 a coordinate of 0.5 is
    // scaled to 320, and one texel is a step of 1. Otherwise a texel is 1/640.
    if (!m_IsPowerOfTwo && s_device && s_device->UsesNPOTRenderTexturePixels()) {
        SetUVScale(float(m_Width), float(m_Height));
        SetTexelSize(1.0f, 1.0f);
        return;
    }
    SetUVScale(1.0f, 1.0f);
    SetTexelSize(1.0f / float(m_Width), 1.0f / float(m_Height));
}

void RenderTexture::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    m_Width = std::clamp(m_Width, 1, kLargestSide);
    m_Height = std::clamp(m_Height, 1, kLargestSide);
    // The raw number from the file is replaced, so the later comparisons with m_ColorFormat meet a
    // known value.
    m_ColorFormat = GetColorFormat();
    m_DepthFormat = GetDepthFormat();
    if (m_IsPowerOfTwo) {
        m_Width = int(ClosestPowerOfTwo(UInt32(m_Width)));
        m_Height = int(ClosestPowerOfTwo(UInt32(m_Height)));
    }
    if (m_ColorFormat == kRTFormatDepth)
        m_MipMap = false;
    // Comes after the rounding, so the height takes the rounded width: with the power-of-two flag
    // 300 x 128 becomes 256 x 128, then 256 x 256.
    if (m_IsCubemap)
        m_Height = m_Width;
    if ((!m_IsPowerOfTwo && m_TextureSettings.m_WrapMode == kTexWrapRepeat) ||
        m_ColorFormat == kRTFormatDepth)
        m_TextureSettings.m_WrapMode = kTexWrapClamp;
    UpdateUVScaleAndTexelSize();
}

void RenderTexture::SetGlobalProperty(Tintora::FastPropertyName name) {
    Tintora::PropertySheet* global = Tintora::GetGlobalProperties(Tintora::kGlobalSheet);
    if (!global)
        return;
    global->SetTexture(name, this);
    if (Tintora::TexEnv* stage = global->GetTexEnv(name))
        stage->ClearMatrix();
}

void RenderTexture::SetEnabled(bool enabled) {
    if (!enabled) {
        SetActive(nullptr, kCubeFaceUnknown);
        ReleaseAll();
    }
    // Switching on makes nothing by itself: a texture comes back at its next Create or SetActive.
    gIsRenderTexEnabled = enabled;
}

bool RenderTexture::IsEnabled() {
    return gIsRenderTexEnabled;
}

void RenderTexture::ReleaseAll() {
    // With the screen as target first, the active picture is copied out and Release does not log
    // its error about an active texture.
    SetActive(nullptr, kCubeFaceUnknown);
    // Releasing changes no membership, but a copy keeps the walk independent of the set.
    const std::vector<RenderTexture*> all(gRenderTextures.begin(), gRenderTextures.end());
    for (RenderTexture* rt : all)
        rt->Release();
}

template <class TransferFunction> void RenderTexture::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_Width, "m_Width");
    transfer.Transfer(m_Height, "m_Height");
    transfer.Transfer(m_DepthFormat, "m_DepthFormat");
    transfer.Transfer(m_ColorFormat, "m_ColorFormat");
    transfer.Transfer(m_IsPowerOfTwo, "m_IsPowerOfTwo", 16);
    transfer.Transfer(m_IsCubemap, "m_IsCubemap");
    transfer.Transfer(m_MipMap, "m_MipMap");
    transfer.Align();
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
}
IMPLEMENT_OBJECT_SERIALIZE(RenderTexture)
