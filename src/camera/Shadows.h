#pragma once
// Shadow maps: for one shadow-casting light and one camera, the renderers that cast shadows into
// the view, a shadow camera fitted to them (per cascade split for directional lights, per cube
// face for point lights), a map size from the light's screen coverage, the quality level and
// free video memory, and the casters' shadow-caster passes drawn into a temporary render
// texture. Only devices whose capability record has shadow support get here (the render queue
// decides); the console's record has none.
#include "core/Types.h"
#include "core/math/AABB.h"
#include "core/math/Matrix4x4.h"
#include "core/math/Vector3.h"
#include "gfx/GfxDeviceTypes.h"

#include <vector>

class BaseRenderer;
class IntermediateRenderer;
class Light;
class RenderTexture;
class Shader;
struct SceneNode;
struct SceneSlot;
namespace Tintora {
class PropertySheet;
}

// What the shadow code needs of the camera, built once per camera render.
struct ShadowCameraParams {
    Matrix4x4f clipToWorld;
    Matrix4x4f worldToClip;
    Vector3f viewPos;
    Vector3f viewDir; // the camera's +Z axis in world space
    std::vector<IntermediateRenderer*>* intermediates = nullptr; // the camera's one-frame renderers
    float nearClip = 0.0f;
    float farClip = 0.0f;
    float shadowDistance = 0.0f;
    int splitCount = 1;           // 1, 2 or 4
    float splitDistances[5] = {}; // view distances of the split boundaries
    float splitFractions[5] = {}; // the same as fractions of the shadowed part of the frustum
    float viewWidth = 0.0f;       // the camera's screen viewport in pixels
    float viewHeight = 0.0f;
    int resolutionShift = 0; // 0 to 2: the map is halved that many times
    UInt32 cullingMask = 0;
};

struct ShadowCasterData {
    enum { kCulled = 1, kOwnsSlotReference = 2 };
    struct PartData {
        int materialIndex;
        Shader* shader;
        Tintora::PropertySheet* properties;
    };
    SceneNode* node;
    SceneSlot* slot;
    BaseRenderer* renderer;
    std::vector<PartData> parts;
    UInt32 flags;
};

// One shadow camera: the matrices loaded on the device and handed to the shadowed passes.
struct ShadowCamera {
    Matrix4x4f view;
    Matrix4x4f projection;
    Matrix4x4f viewProjection; // projection x view
    Matrix4x4f worldToShadow;  // into 0..1 texture space (spot and directional)
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
    // Directional only: the light position after texel snapping, its axes and the texel size.
    Vector3f lightPosition;
    Vector3f axisX, axisY;
    float texelX = 0.0f, texelY = 0.0f;
};

// 1, 2 or 4 splits: other counts round down (below 1 gives 1).
int ValidShadowSplitCount(int count);
// The split boundaries between near and far: distances[0..count] and fractions[0..count]. A
// count other than 1, 2 or 4 is rounded down first; entries past the count are left alone.
void CalculatePSSMDistances(float nearPlane, float farPlane, int splitCount, float* distances,
                            float* fractions);
// The smallest power of two not below n; 0 for 0.
unsigned long NextPowerOfTwo(unsigned long n);
// The pixels the light covers on the camera's screen.
void CalculateLightScreenBounds(const ShadowCameraParams& params, const Light& light, float& width,
                                float& height);
// The map's side before the memory fit; 0 means no map.
int CalculateShadowMapSize(const ShadowCameraParams& params, Light* light);
// Halves the map while it needs at least 30 % of the free video memory; false when it ends at
// 4 texels or less on a side.
bool FitShadowMapToMemory(int& width, int& height, bool cubemap, RenderTextureFormat format);

// The light's casters (their shader parts) and the bounds of those that can shadow the view.
void CullShadowCasters(const Light& light, MinMaxAABB& casterBounds,
                       std::vector<ShadowCasterData>& casters, const ShadowCameraParams& params);

// The shadow cameras; each loads its projection and view on the device.
void PositionShadowPointCamera(const Light& light, int face, ShadowCamera& out);
void PositionShadowSpotCamera(const Light& light, ShadowCamera& out);
// False (identity matrices) when the split has nothing to focus on or its box is degenerate.
bool PositionShadowDirectionalCamera(const ShadowCameraParams& params, const Light& light,
                                     int split, int tileWidth, int tileHeight,
                                     const MinMaxAABB& casterBounds,
                                     const MinMaxAABB& receiverBounds, ShadowCamera& out);

// Draws the light's shadow map for the camera. worldToShadow has room for four matrices (one per
// split). Null when there is no map (no casters, too small, no memory, or a light range of 0);
// the caller hands the texture back to the temporary pool.
RenderTexture* RenderShadowMaps(const ShadowCameraParams& params, const MinMaxAABB& receiverBounds,
                                Light* light, Matrix4x4f* worldToShadow);

// The capability fields the shadow code reads besides the queue's statics.
int GetShadowMaxCubemapSize();
bool GetSoftShadowsLimited();
