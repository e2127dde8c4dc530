// The device's eight vertex lights, loaded into GX lights in eye space, and the colours the
// colour channel takes.
#include "camera/Camera.h"
#include "camera/RenderManager.h"
#include "gfx/DeviceStateWii.h"
#include "gfx/GfxDevice.h"
#include "gfx/GxColor.h"

#include <sdk/gx.h>

#include <cstring>

namespace {

bool IsLightIndex(int index) { return index >= 0 && index < DeviceStateWii::kMaxVertexLights; }

// The size is spelled out because an array parameter is really a pointer, and sizeof(out) would
// give the pointer's size.
void CopyColor(float out[4], const float rgba[4]) { std::memcpy(out, rgba, sizeof(float) * 4); }

} // namespace

void GfxDevice::EnableLight(int index) {
    if (IsLightIndex(index))
        m_State->vertexLights[index].enabled = 1;
}

void GfxDevice::DisableLight(int index) {
    if (IsLightIndex(index))
        m_State->vertexLights[index].enabled = 0;
}

void GfxDevice::SetLight(int index, const GfxVertexLight& light, bool) {
    if (IsLightIndex(index))
        m_State->vertexLights[index].source = light;
}

GfxDevice::VertexLightOwner* GfxDevice::GetVertexLightOwner(int index) {
    return IsLightIndex(index) ? &m_VertexLightOwners[index] : nullptr;
}

// Converts and loads the enabled lights with the camera current at this call. After a camera
// change it must be called again, or the lights stay in the old eye space.
void GfxDevice::SetLighting(bool on, bool) {
    DeviceStateWii& s = *m_State;
    if (!on) {
        // The old light mask may stay, as UpdateTevSetup checks lighting before it looks at the
        // mask.
        s.lighting = 0;
        return;
    }
    // Lights are given in world space; GX lights in eye space. Outside camera rendering the
    // world is taken as eye space.
    const Camera* camera = GetCurrentCameraPtr();
    const Matrix4x4f& worldToCamera =
        camera ? camera->GetWorldToCameraMatrix() : Matrix4x4f::identity;
    UInt32 mask = 0;
    for (int i = 0; i < DeviceStateWii::kMaxVertexLights; ++i) {
        VertexLightStateGX& slot = s.vertexLights[i];
        if (slot.enabled != 1)
            continue;
        const GfxVertexLight& light = slot.source;
        GXInitLightColor(&slot.light, wii::makeGxColor(light.color));
        const Vector3f position(light.position[0], light.position[1], light.position[2]);
        // A fourth component of 0 marks a direction, which is rotated but not translated. An
        // eye-space direction of (0, 0, -1) puts the light at (0, 0, 1e18).
        if (light.position[3] == 0.0f) {
            // Directional: a light very far away against its direction.
            const Vector3f direction = worldToCamera.MultiplyVector3(position);
            GXInitLightPos(&slot.light, -direction.x * 1e18f, -direction.y * 1e18f,
                           -direction.z * 1e18f);
            // Constant terms only: at such a distance any linear or quadratic falloff would put
            // the light out.
            GXInitLightAttn(&slot.light, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f);
            slot.attenuation = 0.0f;
            slot.spotAngle = 0.0f;
        } else {
            const Vector3f eye = worldToCamera.MultiplyPoint3(position);
            GXInitLightPos(&slot.light, eye.x, eye.y, eye.z);
            // An angle of -1 marks a point light, which shines equally in all directions.
            if (light.spotAngle != -1.0f) {
                const Vector3f spot = worldToCamera.MultiplyVector3(Vector3f(
                    light.spotDirection[0], light.spotDirection[1], light.spotDirection[2]));
                GXInitLightDir(&slot.light, spot.x, spot.y, spot.z);
                // The light stores the full cone and GX takes the angle from the axis, so 60
                // degrees becomes 30.
                GXInitLightSpot(&slot.light, light.spotAngle * 0.5f, GX_SP_COS);
            } else {
                GXInitLightAttnA(&slot.light, 1.0f, 0.0f, 0.0f);
            }
            slot.spotAngle = light.spotAngle;
            // Brightness falls as 1 / (1 + quadAtten * d * d): with 0.25 at distance 2 it is one
            // half.
            GXInitLightAttnK(&slot.light, 1.0f, 0.0f, light.quadAtten);
            slot.attenuation = light.quadAtten;
        }
        // GX light IDs are single bits, so slot 3 is GX_LIGHT3, and the same bits joined together
        // form the channel's light mask.
        const UInt32 bit = UInt32(GX_LIGHT0) << i;
        GXLoadLightObjImm(&slot.light, GXLightID(bit));
        mask |= bit;
    }
    s.lighting = 1;
    s.lightMask = mask;
    if (mask == 0) {
        // Lit by ambient only: GX light 7 adds nothing.
        GXLightObj none;
        std::memset(&none, 0, sizeof(none));
        GXInitLightPos(&none, 0.0f, 0.0f, 0.0f);
        GXInitLightDir(&none, 0.0f, 1.0f, 0.0f);
        // Zero angle terms remove the light's output, while the constant distance term of 1 below
        // keeps the divisor from being zero. Slot 7 is not enabled here, and a later call loads it
        // again if it is.
        GXInitLightAttnA(&none, 0.0f, 0.0f, 0.0f);
        GXInitLightAttnK(&none, 1.0f, 0.0f, 0.0f);
        GXLoadLightObjImm(&none, GX_LIGHT7);
    }
}

void GfxDevice::SetAmbient(const float rgba[4]) {
    CopyColor(m_State->ambient, rgba);
    GXColor color = wii::makeGxColor(rgba);
    // Only the value sent gets full alpha; the cached colour keeps the caller's. Unlike the
    // material colours, ambient goes to GX at once.
    color.a = 255;
    GXSetChanAmbColor(GX_COLOR0A0, color);
}

void GfxDevice::SetMaterial(const float*, const float* diffuse, const float*, const float*,
                            float) {
    // The diffuse pointer is read unchecked and must not be null; the other arguments are ignored.
    CopyColor(m_State->matDiffuse, diffuse);
}

// Sent by UpdateTevSetup for unlit draws that do not take their colour from the vertices.
void GfxDevice::SetColor(const float rgba[4]) { CopyColor(m_State->color, rgba); }

void GfxDevice::SetColorMaterial(ColorMaterialMode mode) { m_State->colorMaterial = mode; }
