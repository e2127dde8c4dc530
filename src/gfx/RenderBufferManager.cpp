/*
 * Lends out temporary render textures and takes them back for reuse. A lent texture sits in the
 * taken set and a released one in the free set: a request looks for an exact match among the free
 * ones before it makes a new one, and a release moves the texture back with the current frame
 * count. GarbageCollect advances that count and destroys textures that have stayed free too long,
 * so their age is measured in its calls.
 */
#include "gfx/RenderBufferManager.h"

#include "camera/Camera.h"
#include "camera/RenderManager.h"
#include "core/Logging.h"
#include "core/PPtr.h"
#include "core/StringHelpers.h"
#include "core/math/FloatConversion.h"
#include "gfx/RenderTexture.h"

#include <set>

namespace {

// Compared by frame and instance ID only (never through the texture the reference names).
struct FreeEntry {
    int frame;
    PPtr<RenderTexture> texture;
    bool operator<(const FreeEntry& other) const {
        if (frame != other.frame)
            return frame < other.frame;
        // Textures released in the same frame differ by ID; without this the set would take them
        // as equal and lose one.
        return texture.GetInstanceID() < other.texture.GetInstanceID();
    }
};

// Lent textures, by instance ID.
std::set<PPtr<RenderTexture>> s_TakenTextures;
// Released ones by (frame of release, instance ID): the longest free comes first.
std::set<FreeEntry> s_FreeTextures;
int s_CurrentRBMFrame = 0;

const int kFramesKept = 6;
const int kNotTakenLine = 197;
// Not saved with scenes.
const int kTempBufferHideFlags = 4;

// The texture if it still exists; never loads anything.
RenderTexture* Existing(const PPtr<RenderTexture>& texture) {
    // An ID that now belongs to nothing or to another type of object gives null.
    return dynamic_cast<RenderTexture*>(Object::IDToPointer(texture.GetInstanceID()));
}

bool Matches(const RenderTexture& rt, int width, int height, DepthBufferFormat depthFormat,
             RenderTextureFormat colorFormat, bool cubemap, bool powerOfTwo) {
    return rt.GetDepthFormat() == depthFormat && rt.GetColorFormat() == colorFormat &&
           rt.GetIsCubemap() == cubemap && rt.GetIsPowerOfTwo() == powerOfTwo &&
           rt.GetWidth() == width && rt.GetHeight() == height;
}

} // namespace

int CalcSize(int requested, int screenSize) {
    // For a screen 640 wide, -1 to -4 give 640, 320, 213 and 160; other values pass through
    // unchanged.
    switch (requested) {
    case -1:
        return screenSize;
    case -2:
        return screenSize >> 1;
    case -3:
        return RoundfToInt(float(screenSize) * 0.33333334f);
    case -4:
        return screenSize >> 2;
    default:
        return requested;
    }
}

namespace RenderBufferManager {

RenderTexture* GetTempBuffer(int width, int height, DepthBufferFormat depthFormat,
                             RenderTextureFormat colorFormat, bool cubemap, bool powerOfTwo) {
    // One missing side is enough to need a camera; a side already given passes through CalcSize
    // unchanged. A cube map has no screen size to follow.
    if (width < 1 || height < 1) {
        if (cubemap)
            return nullptr;
        Camera* camera = GetCurrentCameraPtr();
        if (!camera)
            return nullptr;
        const Rectf screen = camera->GetScreenViewportRect();
        width = CalcSize(width, int(screen.width));
        height = CalcSize(height, int(screen.height));
    }
    if (cubemap && (!powerOfTwo || width != height))
        return nullptr;

    for (std::set<FreeEntry>::iterator it = s_FreeTextures.begin(); it != s_FreeTextures.end();
         ++it) {
        // Entries whose texture is gone are passed over here and left to GarbageCollect.
        RenderTexture* rt = Existing(it->texture);
        if (rt && Matches(*rt, width, height, depthFormat, colorFormat, cubemap, powerOfTwo)) {
            // The insert must come first, as erasing destroys the entry the reference is read
            // from.
            s_TakenTextures.insert(it->texture);
            s_FreeTextures.erase(it);
            return rt;
        }
    }

    static int s_TempBufferCount = 0;
    ++s_TempBufferCount;
    RenderTexture* rt =
        static_cast<RenderTexture*>(Object::Produce(RenderTexture::GetClassIDStatic()));
    if (!rt)
        return nullptr;
    rt->SetIsPowerOfTwo(powerOfTwo);
    rt->SetHideFlags(kTempBufferHideFlags);
    rt->SetName(Format("TempBuffer %d", s_TempBufferCount));
    rt->SetWidth(width);
    rt->SetHeight(height);
    rt->SetColorFormat(colorFormat);
    rt->SetDepthFormat(depthFormat);
    rt->SetIsCubemap(cubemap);
    s_TakenTextures.insert(PPtr<RenderTexture>(rt));
    return rt;
}

void ReleaseTempBuffer(RenderTexture* rt) {
    std::set<PPtr<RenderTexture>>::iterator taken = s_TakenTextures.find(PPtr<RenderTexture>(rt));
    if (!rt || taken == s_TakenTextures.end()) {
        DebugStringToFile(
            "Attempting to release RenderTexture that were not gotten as a temp buffer", 0,
            "RenderBufferManager", kNotTakenLine, kLogError, rt);
        return;
    }
    // Copied before the erase below, which ends the taken entry.
    s_FreeTextures.insert(FreeEntry{s_CurrentRBMFrame, *taken});
    s_TakenTextures.erase(taken);
}

void GarbageCollect() {
    ++s_CurrentRBMFrame;
    for (std::set<FreeEntry>::iterator it = s_FreeTextures.begin(); it != s_FreeTextures.end();) {
        const int released = it->frame;
        // Released at count 10, a texture stays for counts 11 to 15 and goes at 16.
        if (s_CurrentRBMFrame - released >= kFramesKept || released > s_CurrentRBMFrame) {
            if (RenderTexture* rt = Existing(it->texture))
                DestroyObject(rt);
            it = s_FreeTextures.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace RenderBufferManager
