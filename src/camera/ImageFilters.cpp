/*
 * Runs a camera's picture through a sorted chain of filters. Prepare comes first: it takes the
 * temporary buffers and a copy of the filter list. CalcSourceTexture then tells which texture each
 * filter reads, and DoRender walks the chain, each filter writing what the next one reads and the
 * last writing the target. Cleanup gives the buffers back. A built-in copy filter steps in where
 * the picture only has to be moved.
 */
#include "camera/ImageFilters.h"

#include "camera/Camera.h"
#include "camera/CameraUtility.h"
#include "camera/RenderManager.h"
#include "gfx/GfxDevice.h"
#include "gfx/GraphicsCaps.h"
#include "gfx/RenderBufferManager.h"
#include "gfx/RenderTexture.h"
#include "platform/wii/ScreenManager.h"
#include "platform/wii/WiiDeviceContext.h"
#include "shaders/Material.h"

#include <algorithm>

// Shared by all ImageFilters objects; it takes effect at their next Prepare.
bool gRenderTextureRequired = false;

namespace {

const char* const kBlitCopyShader =
    "Shader \"Hidden/BlitCopy\" { SubShader { Pass { ZTest Always Cull Off ZWrite Off "
    "SetTexture [_CopyTex] { combine texture } } } }";

// Private: neither saved nor shown.
const int kPrivateHideFlags = 13;

bool Listed(const std::vector<ImageFilter*>& filters, ImageFilter* filter) {
    return std::find(filters.begin(), filters.end(), filter) != filters.end();
}

bool IsRectangleTexture(const RenderTexture* rt) { return rt && rt->GetDimension() == kTexDimRECT; }

// The size of the camera's rect. A screen camera's on a screen wider than the frame buffer (a
// wide console's 810 pixels over 640) is as wide as the rect is in frame-buffer pixels: a render
// texture is drawn texel for texel into the EFB, which is no wider, and the last filter spreads
// the picture over the screen again.
RenderTexture* ScreenSizedTemporary(bool forScreen, bool withDepth) {
    int width = -1;
    const GXRenderModeObj* mode = wii::GetFramebufferInfo();
    const Camera* camera = GetCurrentCameraPtr();
    const int screen = GetScreenManager().GetWidth();
    if (forScreen && camera && mode && screen > int(mode->fbWidth)) {
        const int onScreen = int(camera->GetScreenViewportRect().width);
        // Scales the rect to frame-buffer pixels: 405 wide on a screen of 810 over 640 gives 405 *
        // 640 / 810 = 320. The result is kept at 1 or more, and an empty rect leaves the width at
        // -1.
        if (onScreen > 0)
            width = std::max(1, int(float(onScreen) * float(mode->fbWidth) / float(screen)));
    }
    return RenderBufferManager::GetTempBuffer(width, -1, withDepth ? kDepthFormat24 : kDepthFormatNone,
                                              kRTFormatARGB32, false, false);
}

} // namespace

ImageFilters::ImageFilters() : m_TempBuffers{nullptr, nullptr}, m_PreparedCount(0) {}

// Only the buffers are released; the listed filters are not owned and must be removed by their
// owners before they die.
ImageFilters::~ImageFilters() { Cleanup(); }

void ImageFilters::SetRender2TextureRequired(bool required) { gRenderTextureRequired = required; }

void ImageFilters::AddImageFilter(ImageFilter* filter) {
    if (!filter || Listed(m_Filters, filter))
        return;
    const int index = filter->GetImageFilterSortIndex();
    // After the last filter whose index is not greater, so equal indices keep their order.
    std::vector<ImageFilter*>::iterator at = m_Filters.begin();
    // Searches from the back: adding index 3 to 1, 3, 5 stops at the 3 and inserts before the 5.
    // If all indices are greater, the filter goes to the front.
    for (std::vector<ImageFilter*>::iterator it = m_Filters.end(); it != m_Filters.begin();) {
        --it;
        if ((*it)->GetImageFilterSortIndex() <= index) {
            at = it + 1;
            break;
        }
    }
    m_Filters.insert(at, filter);
}

void ImageFilters::RemoveImageFilter(ImageFilter* filter) {
    std::vector<ImageFilter*>::iterator it = std::find(m_Filters.begin(), m_Filters.end(), filter);
    if (it != m_Filters.end())
        m_Filters.erase(it);
}

void ImageFilters::Prepare(RenderTexture* target) {
    // Buffers of an earlier Prepare go back first, since their pointers are overwritten below.
    Cleanup();
    if (!gGraphicsCaps.hasImageEffects)
        return;

    ImageFilter* copy = &GetCameraCopyFilter();
    // With no filter listed, the copy filter is put in to force the camera through a render
    // texture. Once that is no longer asked for, or there is a target, a copy filter standing
    // alone is taken out again.
    if (gRenderTextureRequired && !target) {
        if (m_Filters.empty())
            m_Filters.push_back(copy);
    } else if (m_Filters.size() == 1 && m_Filters[0] == copy) {
        m_Filters.clear();
    }

    const int count = int(m_Filters.size());
    if (count == 0)
        return;
    if (count == 1 || IsRectangleTexture(target)) {
        // With a rectangle target the second buffer is the target itself.
        m_TempBuffers[0] = ScreenSizedTemporary(!target, true);
    } else {
        // Gives depth to the buffer that CalcSourceTexture returns for index 0, the first filter's
        // source. For 2 filters q is 0 and buffer 1 gets it; for 3, q is 1 and buffer 0 does.
        const int q = count & 1;
        m_TempBuffers[q] = ScreenSizedTemporary(!target, false);
        m_TempBuffers[1 - q] = ScreenSizedTemporary(!target, true);
    }
    const bool complete = m_TempBuffers[0] && (count == 1 || IsRectangleTexture(target) || m_TempBuffers[1]);
    if (!complete) {
        // No filter runs this time: the camera draws into its target directly.
        Cleanup();
        return;
    }
    m_PreparedCount = count;
    m_PreparedFilters = m_Filters;
}

RenderTexture* ImageFilters::CalcSourceTexture(int index, RenderTexture* target) const {
    const int count = m_PreparedCount;
    if (count == 0 || index >= count)
        return target;
    RenderTexture* const buffers[2] = {m_TempBuffers[0], IsRectangleTexture(target) ? target : m_TempBuffers[1]};
    // Counts back from the end, so the last filter reads buffer 0 and the ones before it
    // alternate. Three filters read 0, 1, 0 and then write the target; no filter reads the buffer
    // it writes. A negative index counts as 0.
    return buffers[1 - ((count - std::max(index, 0)) & 1)];
}

void ImageFilters::DoRender(RenderTexture* target) {
    if (!gGraphicsCaps.hasImageEffects || m_PreparedCount == 0)
        return;
    // The prepared list: filters may add or remove filters while they run.
    const std::vector<ImageFilter*> filters = m_PreparedFilters;
    for (int i = 0; i < int(filters.size()); ++i) {
        // A filter removed since Prepare is only compared by address, never called. A plain copy
        // takes its step, because the order of the buffers was worked out for the full count.
        // Filters added meanwhile wait for the next Prepare.
        ImageFilter* filter = Listed(m_Filters, filters[i]) ? filters[i] : &GetCameraCopyFilter();
        filter->RenderImageFilter(CalcSourceTexture(i, target), CalcSourceTexture(i + 1, target));
    }
}

void ImageFilters::Cleanup() {
    for (RenderTexture*& buffer : m_TempBuffers) {
        if (buffer)
            RenderBufferManager::ReleaseTempBuffer(buffer);
        // Nulled so that a second Cleanup releases nothing twice.
        buffer = nullptr;
    }
    m_PreparedCount = 0;
    m_PreparedFilters.clear();
}

namespace {
Kelvo::Material* s_CopyMaterial = nullptr;
} // namespace

Kelvo::Material* CameraCopyFilter::GetMaterial() {
    Kelvo::Material*& s_Material = s_CopyMaterial;
    if (!s_Material)
        s_Material = Kelvo::Material::CreateMaterial(kBlitCopyShader, kPrivateHideFlags);
    return s_Material;
}

void CameraCopyFilter::DestroyMaterial() {
    DestroyObject(s_CopyMaterial);
    // Lets GetMaterial build a new material on the next use.
    s_CopyMaterial = nullptr;
}

void CameraCopyFilter::RenderImageFilter(RenderTexture* source, RenderTexture* destination) {
    // Happens before the checks, so the destination becomes the active target even when nothing is
    // drawn.
    RenderTexture::SetActive(destination, kCubeFaceUnknown);
    Kelvo::Material* material = GetMaterial();
    if (!source || !material)
        return;
    static const Tintora::FastPropertyName kCopyTex = Tintora::Property("_CopyTex");
    source->SetGlobalProperty(kCopyTex);
    GfxDevice& device = GetGfxDevice();
    device.PushMVPMatrices();
    LoadFullScreenOrthoMatrix();
    if (material->SetPass(0)) {
        // Each corner serves as both texture coordinate and position in the full-screen
        // projection.
        const float corners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
        device.ImmediateBegin(kPrimitiveQuads);
        for (const float* corner : corners) {
            device.ImmediateTexCoordAll(corner[0], corner[1], 0.0f);
            device.ImmediateVertex(corner[0], corner[1], 0.0f);
        }
        device.ImmediateEnd();
    }
    device.PopMVPMatrices();
}

CameraCopyFilter& GetCameraCopyFilter() {
    // Made on first use and never deleted, so its address can stay in filter lists and Prepare can
    // recognise it there.
    static CameraCopyFilter* s_Filter = new CameraCopyFilter();
    return *s_Filter;
}
