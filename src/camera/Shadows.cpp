/*
 * Renders the shadow map of one light: it picks a size, finds the casters, places a camera at the
 * light for each cube face, split or cone, and draws the casters from there. RenderShadowMaps runs
 * these steps in that order, and a null result tells its caller to draw the light unshadowed. The
 * casters are gathered once and reused for all views; ordinary scene objects keep a counted
 * reference on their slot until the last view is drawn. The camera functions also load device
 * matrices and global shader values, so each must run right before the draws of its view.
 */
#include "camera/Shadows.h"

#include "camera/BaseRenderer.h"
#include "camera/CameraUtility.h"
#include "camera/GLSetupMatrix.h"
#include "camera/IntermediateRenderer.h"
#include "camera/Light.h"
#include "camera/Scene.h"
#include "core/Transform.h"
#include "core/math/FloatConversion.h"
#include "core/math/HullObject.h"
#include "core/math/Intersection.h"
#include "core/math/Plane.h"
#include "core/math/Sphere.h"
#include "gfx/GfxDevice.h"
#include "gfx/GraphicsCaps.h"
#include "gfx/RenderBufferManager.h"
#include "gfx/RenderTexture.h"
#include "shaders/Material.h"
#include "shaders/PropertySheet.h"
#include "shaders/Shader.h"
#include "shaders/Tintora.h"

#include <algorithm>
#include <cmath>

namespace {

// The shadow code's global shader values, interned together in this order.
struct ShadowProperties {
    // Written for point lights: the world position in xyz and one over the range in w.
    Tintora::FastPropertyName lightPositionRange = Tintora::Property("_LightPositionRange");
    // Written for each caster: the light's direction in the object's space in xyz and the depth
    // bias in w.
    Tintora::FastPropertyName lightDirectionBias = Tintora::Property("_LightDirectionBias");
    // Written with each shadow camera: its near plane in y and its far plane in z.
    Tintora::FastPropertyName shadowProjectionParams = Tintora::Property("_ShadowProjectionParams");
};
// A function-local static, so the names are interned on first use and not during program start.
const ShadowProperties& Props() {
    static const ShadowProperties p;
    return p;
}

Tintora::PropertySheet* GlobalSheet() { return Tintora::GetGlobalProperties(Tintora::kGlobalSheet); }

// Without a global sheet the value is silently dropped.
void SetGlobalVector(Tintora::FastPropertyName name, float x, float y, float z, float w) {
    if (Tintora::PropertySheet* sheet = GlobalSheet())
        sheet->SetVector(name, x, y, z, w);
}

// Maps -1..1 to 0..1 on x, y and z.
Matrix4x4f BiasMatrix() {
    // Halving and adding a half takes -1 to 0 and 1 to 1. The half sits in the w column, so it
    // still holds for a perspective projection: (0.5x + 0.5w) / w is 0.5 * x/w + 0.5.
    Matrix4x4f m;
    m.SetIdentity();
    m.Get(0, 0) = m.Get(1, 1) = m.Get(2, 2) = 0.5f;
    m.Get(0, 3) = m.Get(1, 3) = m.Get(2, 3) = 0.5f;
    return m;
}

Matrix4x4f ScaleMatrix(const Vector3f& s) {
    Matrix4x4f m;
    m.SetScale(s);
    return m;
}

const Transform* LightTransform(const Light& light) { return light.QueryComponent<Transform>(); }

// Scale is left out so that lengths such as the range stay in world units under a scaled parent. A
// light without a transform counts as standing at the origin, unrotated.
Matrix4x4f LightToWorldNoScale(const Light& light) {
    const Transform* t = LightTransform(light);
    return t ? t->GetLocalToWorldMatrixNoScale() : Matrix4x4f::identity;
}

Matrix4x4f WorldToLightNoScale(const Light& light) {
    const Transform* t = LightTransform(light);
    return t ? t->GetWorldToLocalMatrixNoScale() : Matrix4x4f::identity;
}

// One of the light's local axes in world space, or the axis unchanged when there is no transform.
Vector3f LightAxis(const Light& light, const Vector3f& axis) {
    const Transform* t = LightTransform(light);
    return t ? t->TransformDirection(axis) : axis;
}

// Without a device the camera's matrices are still computed by the callers, just not loaded.
void LoadShadowCamera(const ShadowCamera& camera, bool orthographic) {
    if (!s_device)
        return;
    GfxDevice& device = GetGfxDevice();
    device.SetProjectionMatrix(camera.projection.GetPtr(), orthographic);
    device.SetMatrix(camera.view.GetPtr());
}

// The camera's near plane from its world-to-clip matrix, pushed a little towards the far side.
Plane NearPlaneOf(const Matrix4x4f& m) {
    // A point is on the visible side when z >= -w in clip space, so the sum of the w row and the z
    // row is the near plane, its normal pointing into the view.
    const float a = m.Get(3, 0) + m.Get(2, 0);
    const float b = m.Get(3, 1) + m.Get(2, 1);
    const float c = m.Get(3, 2) + m.Get(2, 2);
    float d = m.Get(3, 3) + m.Get(2, 3);
    // A lower d moves the plane inwards: a d of -0.3 becomes -0.30003. Taking the absolute value
    // makes the push go the same way for either sign.
    d -= 0.0001f * std::fabs(d);
    Plane plane;
    plane.normal.Set(a, b, c);
    plane.d = d;
    // A degenerate matrix can give a zero normal, which must not be divided by its length.
    if (SqrMagnitude(plane.normal) > 0.0f)
        plane.Normalize();
    return plane;
}

// NaN and infinity fail as well as zero and negative values.
bool IsFinitePositive(float v) { return std::isfinite(v) && v > 0.0f; }

} // namespace

int GetShadowMaxCubemapSize() { return gGraphicsCaps.numberC; }
bool GetSoftShadowsLimited() { return gGraphicsCaps.flagsD[0]; }

// ---- Splits and sizes ----

int ValidShadowSplitCount(int count) {
    // Rounds down to the counts RenderShadowMaps can lay out as tiles: 3 becomes 2, 7 becomes 4,
    // and zero or less becomes 1.
    if (count >= 4)
        return 4;
    if (count >= 2)
        return 2;
    return 1;
}

// Divides the range from near to far into splits that double in depth, with small ones close to
// the camera where detail shows. Both arrays need one entry more than there are splits; entries
// beyond that are left for the caller to fill.
void CalculatePSSMDistances(float nearPlane, float farPlane, int splitCount, float* distances,
                            float* fractions) {
    const int k = ValidShadowSplitCount(splitCount);
    distances[0] = nearPlane;
    distances[k] = farPlane;
    fractions[0] = 0.0f;
    fractions[k] = 1.0f;
    if (k == 2) {
        // The first split takes one part and the second two, out of three.
        fractions[1] = 1.0f / 3.0f;
    } else if (k == 4) {
        // Parts of 1, 2, 4 and 8 out of 15. With near at 0 and far at 150 the borders fall at 10,
        // 30, 70 and 150.
        fractions[1] = 1.0f / 15.0f;
        fractions[2] = 3.0f / 15.0f;
        fractions[3] = 7.0f / 15.0f;
    }
    for (int i = 1; i < k; ++i)
        distances[i] = nearPlane + (farPlane - nearPlane) * fractions[i];
}

unsigned long NextPowerOfTwo(unsigned long n) {
    if (n == 0)
        return 0;
    // Stepping down first keeps an exact power of two as it is: 512 gives 512, while 300 gives 512
    // as well.
    --n;
    // Copies the highest set bit into all bits below it, so that adding one yields the next power.
    // For 300, 299 fills up to 511 and the result is 512.
    n |= n >> 1;
    n |= n >> 2;
    n |= n >> 4;
    n |= n >> 8;
    n |= n >> 16;
    return n + 1;
}

// Estimates how many pixels the light's volume covers on screen: builds the volume as a hull in
// world space, cuts it at the near plane, projects its corners and measures their box. A
// directional light reaches everywhere, so it takes the full view.
void CalculateLightScreenBounds(const ShadowCameraParams& params, const Light& light, float& width,
                                float& height) {
    const int type = light.GetType();
    if (type == kLightDirectional) {
        width = params.viewWidth;
        height = params.viewHeight;
        return;
    }
    const Vector3f position = light.GetWorldPosition();
    const float r = light.GetRange();
    HullObject hull;
    if (type == kLightSpot) {
        // Half the side of the square that closes the cone at full range. The stored angle is the
        // whole opening, hence the half: 90 degrees and range 10 give tan(45) * 10 = 10.
        const float h = r * std::tan(light.GetSpotAngle() * 0.5f * kPI / 180.0f);
        const Matrix4x4f toWorld = LightToWorldNoScale(light);
        const Vector3f local[4] = {Vector3f(-h, -h, r), Vector3f(h, -h, r), Vector3f(h, h, r),
                                   Vector3f(-h, h, r)};
        Vector3f c[4];
        for (int i = 0; i < 4; ++i)
            c[i] = position + toWorld.MultiplyVector3(local[i]);
        // A pyramid with its tip at the light: one base and four sides.
        hull.faces.resize(5);
        // The base lists its corners backwards, so that its winding agrees with that of the sides.
        hull.faces[0].points = {c[3], c[2], c[1], c[0]};
        for (int i = 0; i < 4; ++i)
            hull.faces[1 + i].points = {position, c[i], c[(i + 1) % 4]};
    } else {
        // The box of the light's range, corners in the frustum-corner order.
        const Vector3f corners[8] = {
            position + Vector3f(-r, -r, -r), position + Vector3f(r, -r, -r),
            position + Vector3f(r, r, -r),   position + Vector3f(-r, r, -r),
            position + Vector3f(-r, -r, r),  position + Vector3f(r, -r, r),
            position + Vector3f(r, r, r),    position + Vector3f(-r, r, r)};
        CalculateFrustumHull(hull, corners);
    }
    // Must come before the projection, since points behind the camera would come out mirrored by
    // the division by w.
    ClipHullByPlane(hull, NearPlaneOf(params.worldToClip));

    float minX = 1.0f, maxX = -1.0f, minY = 1.0f, maxY = -1.0f;
    bool any = false;
    for (const HullFace& face : hull.faces) {
        for (const Vector3f& p : face.points) {
            Vector3f projected;
            if (!params.worldToClip.PerspectiveMultiplyPoint3(p, projected))
                continue;
            // Clamping to the screen makes only the visible part count, so a light reaching far
            // past the edge does not ask for a larger map.
            const float x = std::min(1.0f, std::max(-1.0f, projected.x));
            const float y = std::min(1.0f, std::max(-1.0f, projected.y));
            if (!any) {
                minX = maxX = x;
                minY = maxY = y;
                any = true;
            } else {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    // Nothing was left in front of the near plane. The zero size then leads to the smallest map
    // for the light's type.
    if (!any) {
        width = height = 0.0f;
        return;
    }
    // Clip space is two units wide. On a view 1000 pixels wide, a light from -0.5 to 0.5 covers
    // 1000 * 0.5 * 1 = 500 pixels.
    width = params.viewWidth * 0.5f * (maxX - minX);
    height = params.viewHeight * 0.5f * (maxY - minY);
}

namespace {

unsigned long ToUnsigned(float v) {
    // Written as a negated test so that NaN gives 0 too. Converting a negative, NaN or oversized
    // float to an integer is undefined in C++, hence both guards.
    if (!(v > 0.0f))
        return 0;
    if (v >= 4294967295.0f)
        return 0xFFFFFFFFul;
    return static_cast<unsigned long>(v);
}

} // namespace

// Picks the side length of the map in texels: the light's size on screen, rounded up to a power of
// two, reduced by the quality shift and then held within bounds that depend on type and device.
int CalculateShadowMapSize(const ShadowCameraParams& params, Light* light) {
    // Devices with this much memory get twice the upper bound.
    const bool largeMemory = gGraphicsCaps.videoMemoryMB >= 480.0f;
    int upper = 0, lower = 0;
    unsigned long size = 0;
    float width = 0.0f, height = 0.0f;
    switch (light->GetType()) {
    case kLightPoint:
        upper = std::min(largeMemory ? 1024 : 512, GetShadowMaxCubemapSize());
        lower = 16;
        CalculateLightScreenBounds(params, *light, width, height);
        // Half the size on screen, since six faces share the light's surroundings. A light
        // covering 600 by 400 pixels gives 300, rounded up to 512.
        size = NextPowerOfTwo(ToUnsigned(0.5f * std::max(width, height)));
        break;
    case kLightSpot:
        upper = std::min(largeMemory ? 2048 : 1024, gGraphicsCaps.maxRenderTextureSize);
        lower = 16;
        CalculateLightScreenBounds(params, *light, width, height);
        size = NextPowerOfTwo(ToUnsigned(std::max(width, height)));
        break;
    case kLightDirectional:
        upper = std::min(largeMemory ? 4096 : 2048, gGraphicsCaps.maxRenderTextureSize);
        lower = 32;
        // Sized from the whole view, with almost two texels per pixel of its longer side: 1920
        // gives 3648, rounded up to 4096.
        size = NextPowerOfTwo(
            ToUnsigned(float(int(1.9f * std::max(params.viewWidth, params.viewHeight)))));
        break;
    // Other types get a fixed size that skips the shift and the bounds.
    default: return 128;
    }
    // The shift comes from a light setting no one clamps: keep it within 0..2.
    const int shift = std::min(2, std::max(0, params.resolutionShift));
    // Each step halves the side, so 1024 becomes 512 at shift 1 and 256 at shift 2.
    size >>= shift;
    // The lower bound is taken first, so a small point light map stays 16 even where the device
    // has no cube maps at all.
    if (size < static_cast<unsigned long>(lower))
        return lower;
    // The bound is raised to zero before the cast, or a negative device limit would turn into a
    // huge unsigned number. A result of 0 is then refused by FitShadowMapToMemory.
    if (size > static_cast<unsigned long>(std::max(upper, 0)))
        return std::max(upper, 0);
    return int(size);
}

// Halves both sides until the estimated texture fits within 30 percent of the free video memory.
// It returns false when a side would end at 4 or less, and the light then gets no map.
bool FitShadowMapToMemory(int& width, int& height, bool cubemap, RenderTextureFormat format) {
    if (!s_device)
        return false;
    GfxDevice& device = GetGfxDevice();
    const GfxDeviceStats& stats = device.GetFrameStats();
    // Signed: more memory in use than the device has gives a negative budget, not a huge one.
    const long long inUseKB =
        (static_cast<long long>(stats.GetScreenBytes()) + stats.GetRenderTextureBytes()) / 1024;
    const long long totalKB = static_cast<long long>(1024.0f * gGraphicsCaps.videoMemoryMB);
    // In kilobytes. With 524288 in total and 100000 in use, 424288 are free and the budget is
    // about 127286. A negative budget is never met, so the loop runs down to the limit and the
    // function fails.
    const long long budget = static_cast<long long>(0.3 * double(totalKB - inUseKB));
    while (width > 4 && height > 4) {
        const long long estimateKB =
            device.EstimateRenderTextureSize(width, height, kDepthFormat16, true, cubemap, format) / 1024;
        if (estimateKB < budget)
            break;
        width /= 2;
        height /= 2;
    }
    // Both sides count: a map for two splits is half as high as wide, so its height reaches the
    // limit first.
    return width > 4 && height > 4;
}

// ---- Casters ----

namespace {

// What the cull callbacks share during one walk. CullShadowCasters fills the common fields and, of
// the three test volumes, just the one for the light's type.
struct CasterCullContext {
    const Light* light;
    // Layers that both the camera and the light accept.
    UInt32 layerMask;
    // The caller's list; casters are appended to it.
    std::vector<ShadowCasterData>* casters;
    // The caller's box around the casters. A directional light grows it only by those in the
    // camera's view.
    MinMaxAABB* bounds;
    // Point: the light's sphere.
    Sphere sphere;
    // Spot: spot projection x world-to-light.
    Matrix4x4f spotWorldToClip;
    // Directional: the camera's frustum.
    Plane cameraPlanes[6];
    // Slots made silently during the walk: they hear they became visible after it.
    std::vector<SceneSlot*> madeSlots;
};

// The slot of a scene node for the caster test, made or refreshed, with a reference counted on
// it; a one-frame renderer's own slot as it is.
SceneSlot* AcquireSlot(CasterCullContext& context, SceneNode* node, bool isIntermediate) {
    // No reference is counted here, so the callers must not release this slot either.
    if (isIntermediate)
        return node->m_Slot;
    SceneSlot* slot = node->m_Slot;
    if (!slot) {
        // Made without the notice, because a notice may take drawables out of the scene while its
        // node list is being walked.
        slot = Kelvo::MakeSceneSlotSilently(node);
        context.madeSlots.push_back(slot);
    } else {
        // An existing slot may have a stale matrix or bounds, and the spot test reads both.
        Kelvo::UpdateSceneSlot(slot);
    }
    ++slot->m_CameraCount;
    return slot;
}

// Lets go of the reference taken for the test; a slot made for it goes again, unannounced.
void ReleaseTestedSlot(CasterCullContext& context, SceneSlot* slot) {
    // A slot made for this very test is the last in the list and has no other reference. It must
    // leave the list before the release frees it, or the notices after the walk would use a
    // dangling pointer.
    if (!context.madeSlots.empty() && context.madeSlots.back() == slot && slot->m_CameraCount == 1)
        context.madeSlots.pop_back();
    Kelvo::ReleaseSceneSlot(*slot);
}

// Turns a node that passed its test into a caster with one part per material that has a caster
// pass. The reference on the slot moves into the list entry; if no part is found, it is given back
// at once.
void AddShadowCaster(CasterCullContext& context, SceneNode* node, SceneSlot* slot, bool grow,
                     bool ownsReference) {
    BaseRenderer* renderer = node->m_Renderer;
    ShadowCasterData caster;
    caster.node = node;
    caster.slot = slot;
    caster.renderer = renderer;
    caster.flags = ownsReference ? UInt32(ShadowCasterData::kOwnsSlotReference) : 0u;
    // With shadow casting off no parts are collected, so the renderer leaves by the same path as
    // one without a usable material.
    if (renderer->GetCastShadows()) {
        const int count = renderer->GetMaterialCount();
        for (int i = 0; i < count; ++i) {
            Kelvo::Material* material = renderer->GetMaterial(i);
            Shader* shader = material ? material->GetShader() : nullptr;
            // The material's index is kept, since parts can be skipped: if just the second of two
            // materials casts, the single part holds index 1.
            if (shader && shader->GetShadowCasterPass())
                caster.parts.push_back(ShadowCasterData::PartData{i, shader, material->GetProperties()});
        }
    }
    if (caster.parts.empty()) {
        if (ownsReference && slot)
            ReleaseTestedSlot(context, slot);
        return;
    }
    // Casters outside the camera's view come with grow off: they are drawn, but do not widen the
    // box.
    if (grow)
        context.bounds->Encapsulate(node->m_AABB);
    context.casters->push_back(std::move(caster));
}

void ReleaseIfOwned(CasterCullContext& context, SceneSlot* slot, bool isIntermediate) {
    if (!isIntermediate && slot)
        ReleaseTestedSlot(context, slot);
}

// Tests the node's world box against the sphere of the light's range.
void CullCastersPoint(void* user, SceneNode* node, bool isIntermediate) {
    CasterCullContext& context = *static_cast<CasterCullContext*>(user);
    SceneSlot* slot = AcquireSlot(context, node, isIntermediate);
    if ((node->m_Renderer->GetLayerMask() & context.layerMask) &&
        IntersectAABBSphere(node->m_AABB, context.sphere))
        AddShadowCaster(context, node, slot, true, !isIntermediate);
    else
        ReleaseIfOwned(context, slot, isIntermediate);
}

// Tests the object's box against the spot's frustum in the object's own space.
void CullCastersSpot(void* user, SceneNode* node, bool isIntermediate) {
    CasterCullContext& context = *static_cast<CasterCullContext*>(user);
    SceneSlot* slot = AcquireSlot(context, node, isIntermediate);
    bool taken = false;
    if (slot && (node->m_Renderer->GetLayerMask() & context.layerMask)) {
        Plane planes[6];
        // Planes taken from object-to-clip come out in the object's space, so the slot's own
        // bounds can be tested directly, without the looser fit of a world-aligned box around a
        // rotated object.
        ExtractProjectionPlanes(context.spotWorldToClip * slot->m_WorldMatrix, planes);
        UInt32 outMask = 0;
        taken = IntersectAABBFrustum(slot->m_Bounds, planes, 0x3F, outMask);
    }
    if (taken)
        AddShadowCaster(context, node, slot, true, !isIntermediate);
    else
        ReleaseIfOwned(context, slot, isIntermediate);
}

// Takes every caster on a matching layer, in view or not, because an object behind the camera can
// still throw its shadow into the picture. The frustum test only decides whether it counts towards
// the caster box.
void CullCastersDirectional(void* user, SceneNode* node, bool isIntermediate) {
    CasterCullContext& context = *static_cast<CasterCullContext*>(user);
    SceneSlot* slot = AcquireSlot(context, node, isIntermediate);
    if (node->m_Renderer->GetLayerMask() & context.layerMask) {
        UInt32 outMask = 0;
        const bool inView = IntersectAABBFrustum(node->m_AABB, context.cameraPlanes, 0x3F, outMask);
        AddShadowCaster(context, node, slot, inView, !isIntermediate);
    } else {
        ReleaseIfOwned(context, slot, isIntermediate);
    }
}

} // namespace

// Appends the light's casters to the list and grows the box around them. Entries flagged as owning
// a slot reference must be released by the caller once drawn. Without a scene, or for an unknown
// light type, both stay as they were.
void CullShadowCasters(const Light& light, MinMaxAABB& casterBounds,
                       std::vector<ShadowCasterData>& casters, const ShadowCameraParams& params) {
    Kelvo::Scene* scene = Kelvo::GetScene();
    if (!scene)
        return;
    CasterCullContext context;
    context.light = &light;
    context.layerMask = params.cullingMask & light.GetCullingMask();
    context.casters = &casters;
    context.bounds = &casterBounds;
    Kelvo::Scene::CustomCullCallback* test = nullptr;
    switch (light.GetType()) {
    case kLightPoint:
        context.sphere = Sphere(light.GetWorldPosition(), light.GetRange());
        test = CullCastersPoint;
        break;
    case kLightSpot: {
        Matrix4x4f projection;
        // The near plane is almost at the light, so this test also takes objects closer than the
        // near plane of the camera that later draws them.
        projection.SetPerspective(light.GetSpotAngle(), 1.0f, 0.0001f, light.GetRange());
        context.spotWorldToClip =
            projection * ScaleMatrix(Vector3f(1.0f, 1.0f, -1.0f)) * WorldToLightNoScale(light);
        test = CullCastersSpot;
        break;
    }
    case kLightDirectional:
        ExtractProjectionPlanes(params.worldToClip, context.cameraPlanes);
        test = CullCastersDirectional;
        break;
    default: return;
    }
    // Entries already in the list belong to the caller and are not checked after the walk.
    const size_t firstCaster = casters.size();
    scene->CustomCull(test, &context, params.intermediates);

    // Notices wait for the end of the walk; one may take its drawable out of the scene, which
    // leaves the caster's slot without a node: such casters are dropped.
    for (SceneSlot* slot : context.madeSlots)
        if (slot->m_DirtyFlags & SceneSlot::kNotAnnounced)
            Kelvo::NotifySceneSlotVisible(slot);
    // The index advances only past entries that stay, since erasing moves the next one into the
    // current place.
    for (size_t i = firstCaster; i < casters.size();) {
        ShadowCasterData& caster = casters[i];
        if (caster.slot && caster.slot->m_Node)
            ++i;
        else {
            // An orphaned slot still counts this reference, so it has to be dropped along with the
            // caster.
            if ((caster.flags & ShadowCasterData::kOwnsSlotReference) && caster.slot)
                Kelvo::ReleaseSceneSlot(*caster.slot);
            casters.erase(casters.begin() + long(i));
        }
    }
}

// ---- Shadow cameras ----

void PositionShadowPointCamera(const Light& light, int face, ShadowCamera& out) {
    // The rows are the right, up and backward axes of each face in world space. A view looks down
    // its negative z, so the last row (-1, 0, 0) of face 0 looks along +x; the faces follow as +x,
    // -x, +y, -y, +z, -z.
    static const float kBasis[6][3][3] = {
        {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}}, {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
        {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},   {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
        {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}},  {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
    };
    face = std::min(5, std::max(0, face));
    Matrix4x4f basis;
    basis.SetIdentity();
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            basis.Get(row, column) = kBasis[face][row][column];
    Matrix4x4f translate;
    // Moves the light to the origin before the face's rotation. The light's own rotation plays no
    // part, as the cube is aligned to the world.
    translate.SetTranslate(-light.GetWorldPosition());
    out.view = basis * translate;
    const float range = light.GetRange();
    // One percent of the range, but at most 0.01: range 10 gives 0.01 and range 0.5 gives 0.005.
    // The far plane lies one percent past the range, so casters right at its edge are not cut off.
    out.nearPlane = std::min(0.01f * range, 0.01f);
    out.farPlane = 1.01f * range;
    // A square view of 90 degrees lets the six faces meet without gap or overlap.
    out.projection.SetPerspective(90.0f, 1.0f, out.nearPlane, out.farPlane);
    out.viewProjection = out.projection * out.view;
    // No mapping to 0..1 here: a cube map is looked up by direction, and RenderShadowMaps passes
    // no matrix on for point lights.
    out.worldToShadow = out.viewProjection;
    LoadShadowCamera(out, false);
    SetGlobalVector(Props().shadowProjectionParams, 0.0f, out.nearPlane, out.farPlane, 0.0f);
}

// One perspective view down the light's axis, as wide as the cone.
void PositionShadowSpotCamera(const Light& light, ShadowCamera& out) {
    const float range = light.GetRange();
    // The light shines along its positive z while the projection looks down negative z, so z is
    // mirrored.
    out.view = ScaleMatrix(Vector3f(1.0f, 1.0f, -1.0f)) * WorldToLightNoScale(light);
    // Tied to the range, which keeps the ratio of far to near at 25 for any light: range 10 gives
    // 0.4 to 10.
    out.nearPlane = 0.04f * range;
    out.farPlane = range;
    out.projection.SetPerspective(light.GetSpotAngle(), 1.0f, out.nearPlane, out.farPlane);
    out.viewProjection = out.projection * out.view;
    // The drawing uses the -1..1 form; receivers look the map up with 0..1 coordinates.
    out.worldToShadow = BiasMatrix() * out.viewProjection;
    LoadShadowCamera(out, false);
    SetGlobalVector(Props().shadowProjectionParams, 0.0f, out.nearPlane, out.farPlane, 0.0f);
}

// Fits an orthographic box around one split as seen along the light. Its width and height come
// from the split's corners, or from the focused hull, and its depth from the boxes of casters and
// receivers. Returns false when no such box exists.
bool PositionShadowDirectionalCamera(const ShadowCameraParams& params, const Light& light,
                                     int split, int tileWidth, int tileHeight,
                                     const MinMaxAABB& casterBounds,
                                     const MinMaxAABB& receiverBounds, ShadowCamera& out) {
    // Leaves defined matrices behind, since the caller stores worldToShadow even for a split that
    // failed.
    const auto fail = [&]() {
        out.view.SetIdentity();
        out.projection.SetOrtho(-1.0f, 1.0f, -1.0f, 1.0f, 0.1f, 10.0f);
        out.viewProjection.SetIdentity();
        out.worldToShadow.SetIdentity();
        return false;
    };
    // The split's end is read at split + 1, so 3 is the last index that stays within the five
    // entries.
    split = std::min(3, std::max(0, split));
    Vector3f frustum[8], shadowed[8], corners[8];
    GetFrustumPoints(params.clipToWorld, frustum);
    // Shadows end before the far plane, so the frustum is first cut to the shadowed part: a
    // distance of 50 with far at 1000 keeps 0.05 of it.
    const float shadowedPart = params.farClip > 0.0f ? params.shadowDistance / params.farClip : 1.0f;
    GetFrustumPortion(frustum, 0.0f, shadowedPart, shadowed);
    // The split's fractions apply to the shadowed part, not to the whole frustum.
    GetFrustumPortion(shadowed, params.splitFractions[split], params.splitFractions[split + 1], corners);

    const Vector3f axisX = LightAxis(light, Vector3f(1.0f, 0.0f, 0.0f));
    const Vector3f axisY = LightAxis(light, Vector3f(0.0f, 1.0f, 0.0f));
    const Vector3f axisZ = LightAxis(light, Vector3f(0.0f, 0.0f, 1.0f));

    // In this mode the box follows the hull computed from the split and the receivers' bounds,
    // which can be smaller than the split itself.
    const bool focused = const_cast<Light&>(light).GetShadows().m_Projection == 1;
    HullFace focusedPoints;
    if (focused) {
        HullObject hull;
        CalculateFocusedLightHull(corners, axisZ, receiverBounds, focusedPoints, hull);
        // An empty hull leaves nothing in this split to cover.
        if (focusedPoints.points.empty())
            return fail();
    }

    const Vector3f center = casterBounds.GetCenter();
    const float radius = Magnitude(casterBounds.m_Max - casterBounds.m_Min) * 0.5f;
    Matrix4x4f lightMatrix;
    // A provisional frame behind the casters, used to measure in the light's space. Its axes are
    // final, but its position is replaced once the box is known.
    lightMatrix.SetPositionAndOrthoNormalBasis(center - axisZ * (1.2f * radius), axisX, axisY, axisZ);

    // The depth range of everything that casts or receives, in the light's space.
    Vector3f boxCorners[8];
    AddAABB(casterBounds, receiverBounds).GetVertices(boxCorners);
    // Measured over both whole boxes and not just the split, because a caster far outside the
    // split can still shadow it.
    float zMin = 0.0f, zMax = 0.0f;
    for (int i = 0; i < 8; ++i) {
        const float z = lightMatrix.InverseMultiplyPoint3Affine(boxCorners[i]).z;
        zMin = i == 0 ? z : std::min(zMin, z);
        zMax = i == 0 ? z : std::max(zMax, z);
    }
    const float zMid = (zMin + zMax) * 0.5f;
    const float zHalf = (zMax - zMin) * 0.5f;

    // The extent of the split (or of its focused hull) across the light.
    MinMaxAABB extentBox;
    // Flattening z to the middle of the depth range lets the points decide only width and height,
    // and puts the center of the resulting box halfway in depth.
    const auto include = [&](const Vector3f& p) {
        Vector3f local = lightMatrix.InverseMultiplyPoint3Affine(p);
        local.z = zMid;
        extentBox.Encapsulate(local);
    };
    if (focused)
        for (const Vector3f& p : focusedPoints.points)
            include(p);
    else
        for (const Vector3f& p : corners)
            include(p);
    const Vector3f middle = extentBox.GetCenter();
    const Vector3f extent = extentBox.GetExtent();
    // A box of no size across or along the light gives no projection (near would meet far).
    const float minimum = 1e-5f * std::max(1.0f, radius);
    // The comparisons are negated so that NaN fails them too, and the sum catches an infinite
    // value in any of the three.
    if (!(extent.x > minimum) || !(extent.y > minimum) || !(zHalf > minimum) ||
        !std::isfinite(extent.x + extent.y + zHalf))
        return fail();

    // Whole texels: the map does not shimmer as the camera moves.
    const int halfWidth = std::max(1, tileWidth / 2);
    const int halfHeight = std::max(1, tileHeight / 2);
    // The extent is half the box, so it is divided by half the tile: an extent of 50 on a tile of
    // 1024 gives 50 / 512, about 0.098 world units per texel.
    out.texelX = extent.x / float(halfWidth);
    out.texelY = extent.y / float(halfHeight);
    Vector3f q = lightMatrix.MultiplyPoint3(middle);
    // Removes the remainder along the axis, so the center lands on a multiple of the texel size:
    // with texels of 0.1, a position of 12.34 moves to 12.3. A size that is zero or not finite
    // would make fmod return NaN.
    if (IsFinitePositive(out.texelX))
        q -= axisX * std::fmod(Dot(axisX, q), out.texelX);
    if (IsFinitePositive(out.texelY))
        q -= axisY * std::fmod(Dot(axisY, q), out.texelY);
    // Stored before the camera is pulled back, so this is the center of the box and not the
    // camera's position.
    out.lightPosition = q;
    out.axisX = axisX;
    out.axisY = axisY;
    // The pull back matches the planes below. With zHalf at 10 the camera stands 11 behind the
    // center, the contents lie between 1 and 21, and the planes at 1 and 22 enclose them.
    q -= axisZ * (1.1f * zHalf);
    lightMatrix.SetPosition(q);

    out.nearPlane = 0.1f * zHalf;
    out.farPlane = 2.2f * zHalf;
    out.projection.SetOrtho(-extent.x, extent.x, -extent.y, extent.y, out.nearPlane, out.farPlane);
    SetGlobalVector(Props().shadowProjectionParams, 0.0f, out.nearPlane, out.farPlane, 0.0f);

    Matrix4x4f inverse;
    if (!InvertMatrix4x4_General3D(lightMatrix.GetPtr(), inverse.GetPtr()))
        return fail();
    // Mirrors z as for the spot camera, since the light's frame has its positive z along the
    // light.
    out.view = ScaleMatrix(Vector3f(1.0f, 1.0f, -1.0f)) * inverse;
    LoadShadowCamera(out, true);
    out.viewProjection = out.projection * out.view;
    out.worldToShadow = BiasMatrix() * out.viewProjection;
    return true;
}

// ---- The map ----

namespace {

// Sets or clears the flag on each caster for the current view, so nothing lingers from the
// previous face or split. A caster whose drawable has left the scene counts as outside.
void MarkCulledOutside(std::vector<ShadowCasterData>& casters, const Matrix4x4f& viewProjection) {
    Plane planes[6];
    ExtractProjectionPlanes(viewProjection, planes);
    for (ShadowCasterData& caster : casters) {
        UInt32 outMask = 0;
        const bool inside = caster.node && caster.slot && caster.slot->m_Node &&
                            IntersectAABBFrustum(caster.node->m_AABB, planes, 0xF, outMask);
        if (inside)
            caster.flags &= ~UInt32(ShadowCasterData::kCulled);
        else
            caster.flags |= ShadowCasterData::kCulled;
    }
}

// Draws the casters not flagged as culled with the shadow camera that is loaded. Per caster it
// first publishes the object's matrices and the bias, then draws its parts.
void RenderCasters(const Light& light, const Vector3f& lightDirection,
                   std::vector<ShadowCasterData>& casters, const ShadowCameraParams& params) {
    GfxDevice& device = GetGfxDevice();
    device.SetAppBlendModes(kBlendOne, kBlendZero);
    device.SetAppDepthWriteMode(true);
    device.SetAppPolygonOffset(0.0f, 0.0f);
    ShadowSettings& settings = const_cast<Light&>(light).GetShadows();
    Tintora::PropertySheet* sheet = GlobalSheet();
    for (ShadowCasterData& caster : casters) {
        if (caster.flags & ShadowCasterData::kCulled)
            continue;
        SceneSlot* slot = caster.slot;
        // A drawable that left the scene meanwhile keeps its slot but has no node.
        if (!slot || !slot->m_Node || !slot->m_Node->m_Renderer)
            continue;
        BaseRenderer* renderer = slot->m_Node->m_Renderer;
        Matrix4x4f objectToWorld, worldToObject;
        renderer->GetRenderData(objectToWorld, worldToObject);
        Matrix4x4f slotInverse;
        // A matrix without an inverse, such as that of an object scaled to nothing, falls back to
        // identity and leaves the direction as it is.
        if (!InvertMatrix4x4_General3D(slot->m_WorldMatrix.GetPtr(), slotInverse.GetPtr()))
            slotInverse.SetIdentity();
        const Vector3f direction = slotInverse.MultiplyVector3(lightDirection);
        // A constant plus a share that grows with the object, held within 0..10. A constant of
        // 0.05, a size bias of 0.01 and an extent of length 5 give 0.1.
        const float bias = std::min(10.0f, std::max(0.0f, settings.m_ConstantBias +
                                                              Magnitude(slot->m_Node->m_AABB.GetExtent()) *
                                                                  settings.m_ObjectSizeBias));
        if (sheet) {
            sheet->SetCommonMatrix(Tintora::kShaderMatObject2World, objectToWorld);
            sheet->SetCommonMatrix(Tintora::kShaderMatWorld2Object, worldToObject);
            // The position of the viewing camera, not of the light.
            const Vector3f p = worldToObject.MultiplyPoint3(params.viewPos);
            sheet->SetVector(Tintora::kCommonColorProps[Tintora::kShaderVecObjectSpaceCameraPos], p.x,
                             p.y, p.z, 1.0f);
            sheet->SetVector(Props().lightDirectionBias, direction.x, direction.y, direction.z, bias);
        }
        renderqueue::SetCurrentSlot(slot);
        // Paired with the pop below, so each caster starts from the shadow camera's view and not
        // from the previous object's matrix.
        device.PushMatrix();
        GLSetupMatrix(slot->m_WorldMatrix, slot->m_TransformType);
        for (const ShadowCasterData::PartData& part : caster.parts) {
            // Drawing a part may take the drawable out of the scene. The renderer pointer must not
            // be used after that, so the node is tested before each part and again after
            // BeforeRender.
            if (!slot->m_Node)
                break;
            renderer->BeforeRender(part.materialIndex);
            if (part.shader->SetShadowCasterPass(part.properties) && slot->m_Node)
                renderer->Render(part.materialIndex);
        }
        device.PopMatrix();
        renderqueue::SetCurrentSlot(nullptr);
    }
    Tintora::CleanupAfterShader();
}

// A clear obeys the color mask, so writing is switched on for it and off again for the casters.
// Depth starts at 1, the farthest value.
void ClearTarget(GfxDevice& device, bool colorWritesOff) {
    static const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (colorWritesOff)
        device.SetColorWriteMask(kColorWriteAll);
    device.Clear(true, true, kWhite, 1.0f);
    if (colorWritesOff)
        device.SetColorWriteMask(0);
}

// Drops the references taken in the cull walk and empties the list. Must come after the last view,
// as a release may free a slot that the casters still point to.
void ReleaseCasterSlots(std::vector<ShadowCasterData>& casters) {
    for (ShadowCasterData& caster : casters)
        if ((caster.flags & ShadowCasterData::kOwnsSlotReference) && caster.slot)
            Kelvo::ReleaseSceneSlot(*caster.slot);
    casters.clear();
}

// Drops the one-frame renderers queued past the given length and keeps those before it.
void CutIntermediates(std::vector<IntermediateRenderer*>* list, size_t length) {
    if (list && list->size() > length)
        ClearIntermediateRendererList(*list, UInt32(length));
}

} // namespace

// Returns a temporary texture that the caller must release, or null with nothing held.
// worldToShadow needs an entry for each split, up to four; for a point light it is not written.
RenderTexture* RenderShadowMaps(const ShadowCameraParams& params, const MinMaxAABB& receiverBounds,
                                Light* light, Matrix4x4f* worldToShadow) {
    if (!s_device || !light)
        return nullptr;
    const int type = light->GetType();
    // A point or spot light of no range has no shadow camera (its near and far planes meet).
    if ((type == kLightPoint || type == kLightSpot) && !IsFinitePositive(light->GetRange()))
        return nullptr;
    const int size = CalculateShadowMapSize(params, light);
    const bool cube = type == kLightPoint;
    const RenderTextureFormat format = cube ? kRTFormatARGB32 : kRTFormatDepth;
    const int splitCount = type == kLightDirectional ? ValidShadowSplitCount(params.splitCount) : 1;
    int width = size;
    // Two splits lie side by side, so the map is half as high: a size of 2048 gives 2048 by 1024,
    // two square tiles of 1024.
    int height = type == kLightDirectional && splitCount == 2 ? size / 2 : size;
    if (!FitShadowMapToMemory(width, height, cube, format))
        return nullptr;

    RenderTexture* map =
        RenderBufferManager::GetTempBuffer(width, height, kDepthFormat16, format, cube, true);
    if (!map)
        return nullptr;
    map->SetFilterMode(0);
    map->SetIsPowerOfTwo(true);
    // The pool's texture may not exist on the device yet; if it cannot be made, it goes back
    // before leaving.
    if (!map->IsCreated() && !map->Create()) {
        RenderBufferManager::ReleaseTempBuffer(map);
        return nullptr;
    }

    MinMaxAABB casterBounds;
    // The length is taken before the cull, so that one-frame renderers queued from there on can be
    // removed at the end.
    const size_t intermediates = params.intermediates ? params.intermediates->size() : 0;
    std::vector<ShadowCasterData> casters;
    CullShadowCasters(*light, casterBounds, casters, params);
    // With nothing to cast, the light needs no map at all. No slot references are left to release
    // here, as the list is empty.
    if (casters.empty()) {
        CutIntermediates(params.intermediates, intermediates);
        RenderBufferManager::ReleaseTempBuffer(map);
        return nullptr;
    }
    // Happens when a directional light's casters are all outside the camera's view: they still
    // have to be drawn, and the receivers' box gives the camera a center and a size.
    if (casterBounds.IsEmpty())
        casterBounds = receiverBounds;

    GfxDevice& device = GetGfxDevice();
    // Point lights keep color writes on, because their map is a color cube; the others use a depth
    // format.
    const bool colorWritesOff = device.GetRenderer() == 0 && type != kLightPoint;
    if (colorWritesOff)
        Tintora::DisableControlFlags(Tintora::kControlFlagColorMask);
    const Vector3f lightDirection = light->GetWorldDirection();

    ShadowCamera camera;
    if (type == kLightPoint) {
        const Vector3f position = light->GetWorldPosition();
        // The inverse lets a shader scale a distance by multiplying: with range 20, w is 0.05 and
        // a distance of 10 becomes 0.5.
        SetGlobalVector(Props().lightPositionRange, position.x, position.y, position.z,
                        1.0f / light->GetRange());
        // The order within a face matters: the target before its clear, the camera before the cull
        // that uses its matrix, and the flags before the draw.
        for (int face = 0; face < 6; ++face) {
            RenderTexture::SetActive(map, CubemapFace(face));
            device.SetViewport(0, 0, width, height);
            ClearTarget(device, colorWritesOff);
            PositionShadowPointCamera(*light, face, camera);
            MarkCulledOutside(casters, camera.viewProjection);
            RenderCasters(*light, lightDirection, casters, params);
        }
    } else if (type == kLightDirectional) {
        RenderTexture::SetActive(map, kCubeFaceUnknown);
        device.SetViewport(0, 0, width, height);
        ClearTarget(device, colorWritesOff);
        // One split fills the map, two lie side by side, and four form a grid of two by two.
        const int columns = splitCount == 1 ? 1 : 2;
        const int rows = splitCount == 4 ? 2 : 1;
        const int tileWidth = width / columns;
        const int tileHeight = height / rows;
        int split = 0;
        for (int row = 0; row < rows; ++row) {
            for (int column = 0; column < columns; ++column, ++split) {
                // The tile of a failed split stays as cleared and its matrix is the identity set
                // on failure. The split number still advances, so later splits keep their tiles.
                if (!PositionShadowDirectionalCamera(params, *light, split, tileWidth, tileHeight,
                                                     casterBounds, receiverBounds, camera)) {
                    worldToShadow[split] = camera.worldToShadow;
                    continue;
                }
                // Squeezes 0..1 coordinates into the split's tile. The last of four splits is at
                // column 1, row 1: scale 0.5 and offset 0.5 on both axes take 0..1 to 0.5..1.
                Matrix4x4f tile;
                tile.SetIdentity();
                tile.Get(0, 0) = 1.0f / float(columns);
                tile.Get(1, 1) = 1.0f / float(rows);
                tile.Get(0, 3) = float(column) / float(columns);
                tile.Get(1, 3) = float(row) / float(rows);
                worldToShadow[split] = tile * camera.worldToShadow;
                // A single split leaves a border one texel wide that no caster draws into, so it
                // keeps the cleared depth.
                const int inset = splitCount == 1 ? 1 : 0;
                device.SetViewport(column * tileWidth + inset, row * tileHeight + inset,
                                   tileWidth - 2 * inset, tileHeight - 2 * inset);
                MarkCulledOutside(casters, camera.viewProjection);
                RenderCasters(*light, lightDirection, casters, params);
            }
        }
    } else {
        RenderTexture::SetActive(map, kCubeFaceUnknown);
        device.SetViewport(0, 0, width, height);
        ClearTarget(device, colorWritesOff);
        PositionShadowSpotCamera(*light, camera);
        worldToShadow[0] = camera.worldToShadow;
        // The cull walk has already tested these casters against the spot's frustum, so all of
        // them are drawn.
        for (ShadowCasterData& caster : casters)
            caster.flags &= ~UInt32(ShadowCasterData::kCulled);
        RenderCasters(*light, lightDirection, casters, params);
    }

    // Undoes both changes made before drawing, or later passes would write no color.
    if (colorWritesOff) {
        device.SetColorWriteMask(kColorWriteAll);
        Tintora::EnableControlFlags(Tintora::kControlFlagColorMask);
    }
    Tintora::ClearCurrentLightmap();
    // All views are drawn, so the slots may go; the list of one-frame renderers is cut after them.
    ReleaseCasterSlots(casters);
    CutIntermediates(params.intermediates, intermediates);
    return map;
}
