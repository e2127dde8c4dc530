/*
 * Turns a light's settings into what shaders, the graphics device and the halo and flare managers
 * need. Precalc does the part that does not depend on the drawn object: textures, texture modes,
 * keyword and colours in the light's own property sheet. SetupPixelLight then adds the per-object
 * matrices and makes that sheet the global light sheet, while SetupVertexLight loads a device slot
 * directly. Changes to the light raise m_ChangeStamp, which tells SetupVertexLight that a slot it
 * loaded earlier is stale. Precalc must therefore have run after a change before the light is
 * drawn with.
 */
#include "camera/Light.h"

#include "camera/BaseRenderer.h"
#include "camera/HaloManager.h"
#include "camera/RenderSettings.h"
#include "camera/TextureMatrices.h"
#include "core/Logging.h"
#include "core/ManagerContext.h"
#include "core/MessageIdentifier.h"
#include "core/Transform.h"
#include "gfx/BuiltinTextures.h"
#include "gfx/CubemapTexture.h"
#include "gfx/GfxDevice.h"
#include "gfx/GraphicsCaps.h"
#include "gfx/Image.h"
#include "shaders/PropertySheet.h"
#include "shaders/ShaderKeywords.h"
#include "shaders/TexEnv.h"
#include "serialize/TransferVisitors.h"

#include <algorithm>
#include <cmath>
#include <cstring>

IMPLEMENT_CLASS_HAS_INIT(Light, &Light::InitializeClass, &Light::CleanupClass)

using Tintora::FastPropertyName;
using Tintora::PropertySheet;

namespace lightprops {
// These names are empty until InitLightStatics has run; the Light constructor calls it before
// touching a sheet.
FastPropertyName kSLPropSpotlightProjectionMatrix0, kSLPropSpotlightProjectionMatrixB0,
    kSLPropObjectSpaceLightPos0, kSLPropObject2Light0, kSLPropLightTexture0, kSLPropLightTextureB0,
    kSLPropLight2World0, kSLPropWorld2Light0, kSLPropShadowMapTexture, kSLPropLightShadowData,
    kSLPropLightSplitsNear, kSLPropLightSplitsFar, kSLPropShadowOffsets[4], kSLPropLightColor0,
    kSLPropModelLightColor0, kSLPropSpecularLightColor0, kSLPropLightHackedDiffuse0,
    kSLPropObjectCenterModelLightColor0, kSLPropWorld2Shadow[4];
}
using namespace lightprops;

// Indexed by the m_KeywordIndex that Precalc picks, so the two must agree on the order.
int kLightKeywords[6];
// Shared by all lights: the index of the light keyword now enabled, or kKeywordNone before the
// first pixel light.
int Light::s_CurrentLightKeyword = Light::kKeywordNone;
// Cube versions of flat spot cookies, keyed by the instance ID of the source texture.
std::map<int, PPtr<Cubemap>> gCubeSpotTextures;

namespace {

// The names and keywords, made once at start-up (after the shader language's own names) in
// the order shaders expect them.
void InitLightStatics() {
    static bool s_Done = false;
    // Both InitializeClass and the constructor come through here; calls after the first return at
    // once.
    if (s_Done)
        return;
    s_Done = true;
    kSLPropSpotlightProjectionMatrix0.Init("_SpotlightProjectionMatrix0");
    kSLPropSpotlightProjectionMatrixB0.Init("_SpotlightProjectionMatrixB0");
    kSLPropObjectSpaceLightPos0.Init("_ObjectSpaceLightPos0");
    kSLPropObject2Light0.Init("_Object2Light0");
    kSLPropLightTexture0.Init("_LightTexture0");
    kSLPropLightTextureB0.Init("_LightTextureB0");
    kSLPropLight2World0.Init("_Light2World0");
    kSLPropWorld2Light0.Init("_World2Light0");
    kSLPropShadowMapTexture.Init("_ShadowMapTexture");
    kSLPropLightShadowData.Init("_LightShadowData");
    kSLPropLightSplitsNear.Init("_LightSplitsNear");
    kSLPropLightSplitsFar.Init("_LightSplitsFar");
    const char* const offsets[4] = {"_ShadowOffsets0", "_ShadowOffsets1", "_ShadowOffsets2",
                                    "_ShadowOffsets3"};
    for (int i = 0; i < 4; ++i)
        kSLPropShadowOffsets[i].Init(offsets[i]);
    kSLPropLightColor0.Init("_LightColor0");
    kSLPropModelLightColor0.Init("_ModelLightColor0");
    kSLPropSpecularLightColor0.Init("_SpecularLightColor0");
    kSLPropLightHackedDiffuse0.Init("_LightHackedDiffuse0");
    kSLPropObjectCenterModelLightColor0.Init("_ObjectCenterModelLightColor0");
    const char* const shadows[4] = {"_World2Shadow", "_World2Shadow1", "_World2Shadow2",
                                    "_World2Shadow3"};
    for (int i = 0; i < 4; ++i)
        kSLPropWorld2Shadow[i].Init(shadows[i]);
    // The position in this list is the keyword index: 0 is SPOT, 3 is POINT and 5 is POINT_NOATT.
    // Reordering it would make Precalc choose the wrong shader variants.
    const char* const keywords[6] = {"SPOT",  "DIRECTIONAL", "DIRECTIONAL_COOKIE",
                                     "POINT", "POINT_COOKIE", "POINT_NOATT"};
    for (int i = 0; i < 6; ++i)
        kLightKeywords[i] = keywords::Create(keywords[i]);
}

// Where a range is divided by: a light of range 0 reaches nothing, but its matrices and
// device attenuation stay finite.
const float kMinimumLightRange = 0.0001f;

// The level's halo manager (none while slot 24 is empty) and the flare manager of the run.
class ManagerEffects : public LightEffectManagers {
public:
    int AddHalo() override {
        HaloManager* halos = GetHaloManagerPtr();
        // Without a manager the handle is 0, which SetupHalo reads as "no entry yet", so it asks
        // again at its next call.
        return halos ? halos->AddHalo() : 0;
    }
    void UpdateHalo(int handle, const Vector3f& position, const ColorRGBA32& color, float size,
                    UInt32 layers) override {
        if (HaloManager* halos = GetHaloManagerPtr())
            halos->UpdateHalo(handle, position, color, size, layers);
    }
    void DeleteHalo(int handle) override {
        if (HaloManager* halos = GetHaloManagerPtr())
            halos->DeleteHalo(handle);
    }
    UInt32 GetHaloGeneration() override {
        HaloManager* halos = GetHaloManagerPtr();
        return halos ? halos->GetGeneration() : 0;
    }
    int AddFlare() override { return GetFlareManager().AddFlare(); }
    void UpdateFlare(int handle, Flare* flare, const Vector3f& position, bool directional,
                     float brightness, UInt32 layers, const ColorRGBAf& color) override {
        GetFlareManager().UpdateFlare(handle, flare, position, directional, brightness, layers, color);
    }
    void DeleteFlare(int handle) override { GetFlareManager().DeleteFlare(handle); }
};

ManagerEffects gManagerEffects;
// Never null: SetLightEffectManagers puts the default back when it is given null, so callers use
// it unchecked.
LightEffectManagers* gEffects = &gManagerEffects;

Vector4f ToVector(const ColorRGBAf& c) { return Vector4f(c.r, c.g, c.b, c.a); }

void SetColorVector(PropertySheet& sheet, Tintora::CommonColorProperty slot, const Vector4f& v) {
    sheet.SetVector(Tintora::kCommonColorProps[slot], v.x, v.y, v.z, v.w);
}

using texturematrices::Scaling;
using texturematrices::Translation;
using texturematrices::ZToS;

ColorRGBAf SceneAmbient() {
    RenderSettings* settings = GetRenderSettings();
    // Black without render settings, so the ambient terms in Precalc drop out.
    return settings ? settings->GetAmbientLight() : ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f);
}

} // namespace

void SetLightEffectManagers(LightEffectManagers* managers) {
    // The pointer is stored without taking ownership, so the managers passed must outlive their
    // use here.
    gEffects = managers ? managers : &gManagerEffects;
}

LightEffectManagers& GetLightEffectManagers() { return *gEffects; }

void SetupLightCommonProps(PropertySheet& sheet) {
    using namespace Tintora;
    // Gives the sheet its common slots for the vectors and matrices that Precalc and
    // SetupPixelLight write by index rather than by name.
    sheet.AddCommonColor(kShaderVecLightColor0);
    sheet.AddCommonColor(kShaderVecLightHackedDiffuse0);
    sheet.AddCommonColor(kShaderVecModelLightColor0);
    sheet.AddCommonColor(kShaderVecSpecularLightColor0);
    sheet.AddCommonColor(kShaderVecObjectSpaceLightPos0);
    sheet.AddCommonColor(kShaderVecObjectCenterModelLightColor0);
    sheet.AddCommonMatrix(kShaderMatObject2Light0);
    sheet.AddCommonMatrix(kShaderMatSpotlightProjection0);
    sheet.AddCommonMatrix(kShaderMatSpotlightProjectionB0);
}

// ---- Stored form ----

template <class TransferFunction> void ShadowSettings::Transfer(TransferFunction& transfer) {
    // The order of these calls is the stored layout; moving one would misread existing data.
    transfer.Transfer(m_Type, "m_Type");
    transfer.Transfer(m_Resolution, "m_Resolution");
    transfer.Transfer(m_Strength, "m_Strength");
    transfer.Transfer(m_Projection, "m_Projection");
    transfer.Transfer(m_ConstantBias, "m_ConstantBias");
    transfer.Transfer(m_ObjectSizeBias, "m_ObjectSizeBias");
}
KELVO_INSTANTIATE_TRANSFER(ShadowSettings)

template <class TransferFunction> void Light::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_Type, "m_Type");
    transfer.Transfer(m_Color, "m_Color");
    transfer.Transfer(m_Attenuate, "m_Attenuate");
    // Pads after the single-byte bool, so that the float that follows starts on an aligned offset.
    // The same goes for m_DrawHalo below.
    transfer.Align();
    transfer.Transfer(m_Intensity, "m_Intensity");
    transfer.Transfer(m_Range, "m_Range");
    transfer.Transfer(m_SpotAngle, "m_SpotAngle");
    transfer.Transfer(m_Shadows, "m_Shadows");
    transfer.Transfer(m_Cookie, "m_Cookie");
    transfer.Transfer(m_DrawHalo, "m_DrawHalo");
    transfer.Align();
    transfer.Transfer(m_Flare, "m_Flare");
    transfer.Transfer(m_RenderMode, "m_RenderMode");
    transfer.Transfer(m_CullingMask, "m_CullingMask");
}
IMPLEMENT_OBJECT_SERIALIZE(Light)

// ---- Life ----

void Light::InitializeClass() {
    InitLightStatics();
    Kelvo::GameObject::RegisterMessageHandler(GetClassIDStatic(), kTransformChanged,
                                              &Light::OnTransformChanged, "int");
}

Light::Light()
    : m_Color(1.0f, 1.0f, 1.0f, 1.0f),
      m_Intensity(1.0f),
      m_Range(10.0f),
      m_SpotAngle(30.0f),
      m_Attenuate(true),
      m_DrawHalo(false),
      m_RenderMode(kLightAuto),
      m_Type(kLightPoint),
      m_CullingMask(0xFFFFFFFFu),
      m_PropertySheet(new PropertySheet()),
      m_TextureMode0(kTexNone),
      m_TextureModeB(kTexNone),
      m_KeywordIndex(1),
      m_DeviceFalloffMode(1),
      m_HaloHandle(0),
      m_HaloGeneration(0),
      m_FlareHandle(0),
      m_ChangeStamp(0),
      m_LastVertexScale(-1.0f) {
    // The names must exist before the sheet is filled. Texture modes and keyword hold placeholders
    // until Precalc derives them from the type.
    InitLightStatics();
    SetupLightCommonProps(*m_PropertySheet);
}

Light::~Light() {
    // A light destroyed while running leaves the registry and its effect entries too.
    if (RenderSettings* settings = GetRenderSettings())
        settings->RemoveLight(*this);
    DeleteHaloEntry();
    if (m_FlareHandle)
        gEffects->DeleteFlare(m_FlareHandle);
    // The global light sheet may still point at this light's sheet; it is cleared before the sheet
    // is deleted, or later lookups would read freed memory.
    if (Tintora::GetGlobalProperties(Tintora::kLightSheet) == m_PropertySheet)
        Tintora::SetGlobalProperties(Tintora::kLightSheet, nullptr);
    delete m_PropertySheet;
}

void Light::Reset() {
    Super::Reset();
    // Resets settings alone; what is derived from them, such as textures and keyword, follows with
    // the next Precalc.
    m_Color = ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f);
    m_Intensity = 1.0f;
    m_Range = 10.0f;
    m_SpotAngle = 30.0f;
    m_Shadows = ShadowSettings();
    m_Attenuate = true;
    m_DrawHalo = false;
    m_RenderMode = kLightAuto;
    m_Type = kLightPoint;
    m_CullingMask.m_Bits = 0xFFFFFFFFu;
}

void Light::CheckConsistency() {
    Super::CheckConsistency();
    // Drops a cookie that does not fit the type: point lights take cubemaps, while spot and
    // directional lights take flat textures. A spot cookie must also be square, because
    // CreateCubeCookie uses its height for both sides of a cube face.
    if (Texture* cookie = m_Cookie) {
        const bool cube = Object::IsDerivedFromClassID(cookie->GetClassID(),
                                                       Cubemap::GetClassIDStatic());
        if (m_Type == kLightPoint && !cube)
            m_Cookie = PPtr<Texture>();
        else if ((m_Type == kLightSpot || m_Type == kLightDirectional) && cube)
            m_Cookie = PPtr<Texture>();
        else if (m_Type == kLightSpot && cookie->GetDataWidth() != cookie->GetDataHeight()) {
            DebugStringToFile("Spotlight cookies must be square (width and height must be equal)",
                              0, "Light", __LINE__, kLogError, this);
            m_Cookie = PPtr<Texture>();
        }
    }
    m_Range = std::max(m_Range, 0.0f);
    // Staying below 180 degrees keeps the spot projection finite, and staying at 1 or more keeps
    // the division by the angle in GetMatrix valid. For example, 200 becomes 179 and 0 becomes 1.
    m_SpotAngle = std::max(std::min(m_SpotAngle, 179.0f), 1.0f);
    m_Shadows.m_ConstantBias = std::clamp(m_Shadows.m_ConstantBias, 0.0f, 10.0f);
    m_Shadows.m_ObjectSizeBias = std::clamp(m_Shadows.m_ObjectSizeBias, 0.0f, 1.0f);
}

void Light::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    // Settings changed on a live light: the registry and the effects are told at once. A loading
    // light gets there through AddToManager.
    if (!awakeFromLoad && IsEnabledAndActive()) {
        if (RenderSettings* settings = GetRenderSettings())
            settings->LightHasChanged(*this);
        SetupHalo();
        SetupFlare();
    }
    // Makes SetupVertexLight reload the light even if the slot it used before still names it.
    ++m_ChangeStamp;
    Precalc();
}

void Light::Activate() {
    Super::Activate();
    // The sheet is rebuilt because the transform or settings may have changed while the light was
    // inactive.
    Precalc();
    ++m_ChangeStamp;
}

void Light::AddToManager() {
    // The registry comes first; the halo and flare entries are made only if the light's settings
    // ask for them.
    if (RenderSettings* settings = GetRenderSettings())
        settings->AddLight(*this);
    SetupHalo();
    SetupFlare();
}

void Light::RemoveFromManager() {
    if (RenderSettings* settings = GetRenderSettings())
        settings->RemoveLight(*this);
    // Handles are given up along with the registry entry, so a later AddToManager starts with
    // fresh ones.
    DeleteHaloEntry();
    if (m_FlareHandle) {
        gEffects->DeleteFlare(m_FlareHandle);
        m_FlareHandle = 0;
    }
}

void Light::OnTransformChanged(void* receiver, int, MessageData&) {
    // The receiver is cast back to Object first and then down to Light, so the compiler can adjust
    // the pointer if the two addresses differ.
    static_cast<Light*>(static_cast<Object*>(receiver))->TransformChanged();
}

void Light::TransformChanged() {
    // Precalc refreshes the light's entry in the registry too.
    if (IsRunning())
        Precalc();
    // Raised even when the game is not running and Precalc is skipped, so device slots still
    // notice the move.
    ++m_ChangeStamp;
}

bool Light::IsEnabledAndActive() const { return GetEnabled() && IsActive(); }

// ---- Placement ----

Vector3f Light::GetWorldPosition() const {
    const Transform* t = QueryComponent<Transform>();
    return t ? t->GetPosition() : Vector3f::zero;
}

Vector3f Light::GetWorldDirection() const {
    const Transform* t = QueryComponent<Transform>();
    // The light shines along its local z axis; without a transform that is the world's z axis.
    return t ? t->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f)) : Vector3f(0.0f, 0.0f, 1.0f);
}

Matrix4x4f Light::GetWorldToLightNoScale() const {
    const Transform* t = QueryComponent<Transform>();
    // Scale is left out, so scaling the game object does not change the light's range or stretch
    // its cookie.
    return t ? t->GetWorldToLocalMatrixNoScale() : Matrix4x4f::identity;
}

Matrix4x4f Light::GetLightToWorldNoScale() const {
    const Transform* t = QueryComponent<Transform>();
    return t ? t->GetLocalToWorldMatrixNoScale() : Matrix4x4f::identity;
}

float Light::GetSafeRange() const { return std::max(m_Range, kMinimumLightRange); }

AABB Light::GetWorldBoundingBox() const {
    // A directional light has no place, so it gets a box around the origin large enough for
    // ordinary scenes. A spot gets the same box as a point light, reaching m_Range along each
    // axis, not a box fitted to its cone.
    if (m_Type == kLightDirectional)
        return AABB(Vector3f::zero, Vector3f(1000000.0f, 1000000.0f, 1000000.0f));
    return AABB(GetWorldPosition(), Vector3f(m_Range, m_Range, m_Range));
}

// ---- Colour ----

float Light::Attenuate(float squaredDistance) const {
    if (!m_Attenuate)
        return 1.0f;
    // Written as a negated comparison so that a NaN range also ends here instead of reaching the
    // division.
    if (!(m_Range > 0.0f))
        return 0.0f;
    // With range 10 and distance 5 the squared distance is 25, giving 1 / (1 + 6.25), about 0.14.
    // At the full range the result is 1/26, about 0.04, so the curve does not reach zero there.
    return 1.0f / (1.0f + squaredDistance * 25.0f / (m_Range * m_Range));
}

ColorRGBAf Light::CalculateColor(const Vector3f& position) const {
    switch (m_Type) {
    case kLightSpot:
    case kLightPoint:
        // Distance falloff alone: a spot counts like a point light here, whether or not the
        // position lies inside its cone.
        return m_Color * (m_Intensity * Attenuate(SqrMagnitude(position - GetWorldPosition())));
    case kLightDirectional:
        return m_Color * m_Intensity;
    default:
        return ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f);
    }
}

float Light::GetImportance() const {
    // Rated by type and cookie, not by brightness or distance. A plain directional light scores
    // 1.4, between a plain point light at 1 and a spot or cookie light at 2.
    const bool cookie = m_Cookie.IsValid();
    switch (m_Type) {
    case kLightSpot:
        return 2.0f;
    case kLightDirectional:
        return cookie ? 2.0f : 0.7f * 2.0f;
    case kLightPoint:
        return cookie ? 2.0f : 1.0f;
    default:
        return 1.0f;
    }
}

int Light::GetTextureCount() const {
    // The first texture decides: without it the count is 0. A spot uses 2, an attenuated point
    // light 2 without a cookie and 1 with one.
    if (m_TextureMode0 == kTexNone)
        return 0;
    return m_TextureModeB == kTexNone ? 1 : 2;
}

// ---- The light sheet ----

Matrix4x4f Light::GetMatrix(int mode, const Matrix4x4f& objectToLight) const {
    // The matrices below turn object positions into texture coordinates. Products apply from right
    // to left, so objectToLight acts first and the shift into 0..1 comes late.
    const float range = GetSafeRange();
    switch (mode) {
    case kTexCubeCookie:
    case kTexCubeSpotCookie:
        return objectToLight;
    case kTexSpotProjection: {
        Matrix4x4f perspective;
        perspective.SetPerspective(m_SpotAngle, 1.0f, 0.0f, range);
        // The factors of 0.5 shrink the projected -1..1 square to half size, and the translation
        // moves it to 0..1. As the translation acts after the projection, it is multiplied by w
        // and becomes a plain 0.5 once the coordinates are divided by w.
        return Translation(0.5f, 0.5f, 0.0f) * perspective * Scaling(-0.5f, -0.5f, 1.0f) *
               objectToLight;
    }
    case kTexPointFalloff3D: {
        // Maps -range..range to 0..1 on all three axes. With range 10, k is 0.05, so x = -10 gives
        // 0, x = 0 gives 0.5 and x = 10 gives 1.
        const float k = 0.5f / range;
        return Translation(0.5f, 0.5f, 0.5f) * Scaling(k, k, k) * objectToLight;
    }
    case kTexPointFalloffXY: {
        // The same mapping for x and y, with z flattened to 0; the remaining axis is handled by
        // kTexPointFalloffZ through the second texture.
        const float k = 0.5f / range;
        return Translation(0.5f, 0.5f, 0.0f) * Scaling(k, k, 0.0f) * objectToLight;
    }
    case kTexPointFalloffZ: {
        // The z half of the point falloff, again with the light at 0.5 so that both sides of it
        // are covered.
        const float k = 0.5f / range;
        return ZToS() * Translation(0.5f, 0.5f, 0.5f) * Scaling(k, k, k) * objectToLight;
    }
    case kTexSpotFalloffZ: {
        // A spot lights what is in front of it, so there is no centring: z = 0 gives 0 and z =
        // range gives 1.
        const float k = 1.0f / range;
        return ZToS() * Scaling(k, k, k) * objectToLight;
    }
    case kTexDirectionalCookie: {
        // For a directional light m_SpotAngle sets the cookie size. At 30, k is 1/60, so positions
        // from -30 to 30 cover the texture once.
        const float k = 0.5f / m_SpotAngle;
        return Translation(0.5f, 0.5f, 0.0f) * Scaling(k, k, 0.0f) * objectToLight;
    }
    default:
        // A white texture: its matrix is never sampled meaningfully.
        return Matrix4x4f::identity;
    }
}

void Light::Precalc() {
    // Chooses textures, modes and keyword by type in the switch, then writes them to the sheet
    // with the colours and the light's own matrices. It ends by telling the registry and the
    // effects, so a caller need not do so.
    PropertySheet& sheet = *m_PropertySheet;
    const Matrix4x4f worldToLight = GetWorldToLightNoScale();
    const Matrix4x4f lightToWorld = GetLightToWorldNoScale();
    Texture* cookie = m_Cookie;
    // White is the neutral filler for a texture slot the light type leaves unused.
    Texture* white = builtintex::GetWhiteTexture();
    Texture* texture0 = white;
    Texture* textureB = white;

    switch (m_Type) {
    case kLightSpot: {
        Texture* spotCookie = cookie;
        // A spot gets its round shape from a cookie, so one without its own borrows the default
        // from the render settings.
        if (!spotCookie)
            if (RenderSettings* settings = GetRenderSettings())
                spotCookie = settings->GetDefaultSpotCookie();
        m_TextureMode0 = kTexSpotProjection;
        // On hardware that needs it, the flat cookie is replaced by a cubemap, and the mode
        // changes with it because a cubemap takes a direction instead of projected coordinates.
        if (gGraphicsCaps.spotCookiesNeedCubemap) {
            spotCookie = CreateCubeCookie(spotCookie);
            m_TextureMode0 = kTexCubeSpotCookie;
        }
        texture0 = spotCookie;
        // Attenuation is switched by choosing the falloff texture, so the spot keeps a single
        // keyword for both cases.
        textureB = builtintex::GetSpotFalloffTexture(
            m_Attenuate ? builtintex::kSpotFalloffAttenuated : builtintex::kSpotFalloffNoAttenuation);
        m_TextureModeB = kTexSpotFalloffZ;
        m_KeywordIndex = 0;
        m_DeviceFalloffMode = 1;
        break;
    }
    case kLightPoint:
        if (cookie) {
            texture0 = cookie;
            m_TextureMode0 = kTexCubeCookie;
            m_TextureModeB = kTexNone;
            m_KeywordIndex = 4;
            // The cookie takes the first texture and no falloff texture is bound, so with
            // attenuation on, mode 0 makes SetupPixelLight hand the falloff to the device.
            m_DeviceFalloffMode = m_Attenuate ? 0 : 1;
        } else if (m_Attenuate) {
            // Falloff is split into a 2D texture for x and y and a 1D texture for z, matching the
            // two modes set below.
            texture0 = builtintex::GetFalloffTexture(builtintex::kFalloff2D);
            textureB = builtintex::GetFalloffTexture(builtintex::kFalloff1D);
            m_TextureMode0 = kTexPointFalloffXY;
            m_TextureModeB = kTexPointFalloffZ;
            m_KeywordIndex = 3;
            m_DeviceFalloffMode = 1;
        } else {
            // No cookie and no falloff: both textures stay white and POINT_NOATT is selected.
            m_TextureMode0 = kTexNone;
            m_TextureModeB = kTexNone;
            m_KeywordIndex = 5;
            m_DeviceFalloffMode = 1;
        }
        break;
    case kLightDirectional:
        if (cookie) {
            texture0 = cookie;
            m_TextureMode0 = kTexDirectionalCookie;
            m_KeywordIndex = 2;
        } else {
            m_TextureMode0 = kTexNone;
            m_KeywordIndex = 1;
        }
        // A directional light has no distance falloff, so its second texture is unused with or
        // without a cookie.
        m_TextureModeB = kTexNone;
        m_DeviceFalloffMode = 1;
        break;
    default:
        // Another type draws with white textures and keeps its keyword.
        m_TextureMode0 = kTexNone;
        m_TextureModeB = kTexNone;
        m_DeviceFalloffMode = 1;
        break;
    }

    sheet.SetTexture(kSLPropLightTexture0, texture0);
    sheet.SetTexture(kSLPropLightTextureB0, textureB);
    // Texture coordinates are generated from object-space positions; this is why SetupPixelLight
    // has to supply matrices that start from the object.
    if (Tintora::TexEnv* stage = sheet.GetTexEnv(kSLPropLightTexture0))
        stage->SetTexGen(kTexGenObject);
    if (Tintora::TexEnv* stage = sheet.GetTexEnv(kSLPropLightTextureB0))
        stage->SetTexGen(kTexGenObject);

    const ColorRGBAf c = m_Color * m_Intensity;
    const ColorRGBAf a = SceneAmbient();
    // Grey value of the ambient light. The hacked diffuse colour keeps it in alpha and adds just
    // the difference from grey to the light colour. Ambient (0.2, 0.2, 0.2) gives g = 0.2 and
    // leaves the colour unchanged; (0.5, 0, 0) gives g = 0.15 and shifts it by (0.35, -0.15,
    // -0.15).
    const float g = 0.3f * a.r + 0.59f * a.g + 0.11f * a.b;
    SetColorVector(sheet, Tintora::kShaderVecLightColor0, ToVector(c));
    SetColorVector(sheet, Tintora::kShaderVecLightHackedDiffuse0,
                   Vector4f(c.r + a.r - g, c.g + a.g - g, c.b + a.b - g, g));

    sheet.SetMatrix(kSLPropWorld2Light0, worldToLight);
    sheet.SetMatrix(kSLPropLight2World0, lightToWorld);

    // Every change that reaches the sheet also reaches the device slots and the registry.
    ++m_ChangeStamp;
    if (IsRunning())
        if (RenderSettings* settings = GetRenderSettings())
            settings->LightHasChanged(*this);

    // Both check for themselves whether the light is active and enabled, and drop their entry when
    // it is not.
    SetupHalo();
    SetupFlare();
}

void Light::SetupPixelLight(const SceneNode& node, const ColorRGBAf& modelColor,
                            const ColorRGBAf& specularColor, Texture* shadowMap,
                            const Matrix4x4f* worldToShadow, const float* splits,
                            float shadowDistance, float fade) {
    // A node without a slot has no matrix, so nothing is set and the global light sheet stays as
    // it was.
    if (node.m_Slot)
        SetupPixelLight(node.m_Slot->m_WorldMatrix, modelColor, specularColor, shadowMap,
                        worldToShadow, splits, shadowDistance, fade);
}

void Light::SetupPixelLight(const Matrix4x4f& objectToWorld, const ColorRGBAf& modelColor,
                            const ColorRGBAf& specularColor, Texture* shadowMap,
                            const Matrix4x4f* worldToShadow, const float* splits,
                            float shadowDistance, float fade) {
    PropertySheet& sheet = *m_PropertySheet;
    const Vector3f p = GetWorldPosition();
    const Matrix4x4f& O = objectToWorld;
    // Object to light space in one step: the object's matrix first, then the light's inverse
    // without scale.
    const Matrix4x4f M = GetWorldToLightNoScale() * O;

    // The fade scales the light's alpha along with its colour, and the same c goes to the device
    // below.
    const ColorRGBAf c = m_Color * (m_Intensity * fade);
    SetColorVector(sheet, Tintora::kShaderVecModelLightColor0, ToVector(modelColor * c));
    SetColorVector(sheet, Tintora::kShaderVecSpecularLightColor0, ToVector(specularColor * c));
    sheet.SetCommonMatrix(Tintora::kShaderMatObject2Light0, M);

    // Shadow values need both the map and its matrices; a call without shadows leaves the earlier
    // shadow values in the sheet.
    if (shadowMap && worldToShadow)
        SetupShadowCollectLight(shadowMap, worldToShadow, splits, shadowDistance);

    Vector4f lightPos;
    if (m_Type == kLightDirectional) {
        // Negated to point towards the light. With w = 0 it is a direction, while the other types
        // store a position with w = 1, so a shader can tell them apart or multiply by w.
        const Vector3f towards = O.InverseMultiplyVector3Affine(-GetWorldDirection());
        lightPos.Set(towards.x, towards.y, towards.z, 0.0f);
    } else {
        const Vector3f local = O.InverseMultiplyPoint3Affine(p);
        lightPos.Set(local.x, local.y, local.z, 1.0f);
    }
    SetColorVector(sheet, Tintora::kShaderVecObjectSpaceLightPos0, lightPos);

    // Modes come from the last Precalc, so the matrices match the textures it put in the sheet.
    const Matrix4x4f X0 = GetMatrix(m_TextureMode0, M);
    const Matrix4x4f XB = GetMatrix(m_TextureModeB, M);
    if (Tintora::TexEnv* stage = sheet.GetTexEnv(kSLPropLightTexture0))
        stage->SetTextureMatrix(X0);
    if (Tintora::TexEnv* stage = sheet.GetTexEnv(kSLPropLightTextureB0))
        stage->SetTextureMatrix(XB);
    // The same two matrices are stored for shader programs, which read them by name instead of
    // from the texture stages.
    sheet.SetCommonMatrix(Tintora::kShaderMatSpotlightProjection0, X0);
    sheet.SetCommonMatrix(Tintora::kShaderMatSpotlightProjectionB0, XB);

    // Switches the previous light keyword off before turning the new one on, so at most one of the
    // six is enabled through here. Lights of the same kind in a row skip the switch.
    if (m_KeywordIndex != s_CurrentLightKeyword) {
        if (s_CurrentLightKeyword >= 0 && s_CurrentLightKeyword < kKeywordNone)
            keywords::Disable(kLightKeywords[s_CurrentLightKeyword]);
        if (m_KeywordIndex >= 0 && m_KeywordIndex < kKeywordNone)
            keywords::Enable(kLightKeywords[m_KeywordIndex]);
        s_CurrentLightKeyword = m_KeywordIndex;
    }

    // Also loads the light into device slot 0. Without a device the sheet alone is filled.
    if (s_device) {
        GfxVertexLight light;
        std::memset(&light, 0, sizeof(light));
        if (m_DeviceFalloffMode == 0) {
            light.position[0] = p.x;
            light.position[1] = p.y;
            light.position[2] = p.z;
            light.position[3] = 1.0f;
            const float range = GetSafeRange();
            // The same curve as Attenuate, left for the device to evaluate: range 10 gives 0.25.
            light.quadAtten = 25.0f / (range * range);
        } else {
            // A directional light passes its direction with w = 0. Attenuation is 0 in this branch
            // because a falloff texture supplies it or the light has none.
            const Vector3f at = m_Type == kLightDirectional ? GetWorldDirection() : p;
            light.position[0] = at.x;
            light.position[1] = at.y;
            light.position[2] = at.z;
            light.position[3] = m_Type == kLightDirectional ? 0.0f : 1.0f;
            light.quadAtten = 0.0f;
        }
        light.spotDirection[0] = 1.0f;
        light.color[0] = c.r;
        light.color[1] = c.g;
        light.color[2] = c.b;
        light.color[3] = c.a;
        light.range = m_Range;
        // -1 is also what SetupVertexLight uses for lights without a cone; here a spot's shape
        // comes from its cookie.
        light.spotAngle = -1.0f;
        GfxDevice& device = GetGfxDevice();
        device.SetLight(0, light, false);
        device.EnableLight(0);
        // Slot 0 no longer holds what a vertex light loaded there.
        if (GfxDevice::VertexLightOwner* owner = device.GetVertexLightOwner(0))
            *owner = GfxDevice::VertexLightOwner();
    }

    // One colour for the whole object, taken at its origin, falloff included.
    SetColorVector(sheet, Tintora::kShaderVecObjectCenterModelLightColor0,
                   ToVector(CalculateColor(O.GetPosition()) * fade));
    // Stored as a pointer to this light's sheet, so it comes last, and the destructor has to clear
    // it.
    Tintora::SetGlobalProperties(Tintora::kLightSheet, &sheet);
}

void Light::SetupShadowCollectLight(Texture* shadowMap, const Matrix4x4f* worldToShadow,
                                    const float* splits, float shadowDistance) {
    PropertySheet& sheet = *m_PropertySheet;
    // Reads four matrices, so the array must hold four even when fewer shadow splits are in use.
    if (worldToShadow)
        for (int i = 0; i < 4; ++i)
            sheet.SetMatrix(kSLPropWorld2Shadow[i], worldToShadow[i]);
    sheet.SetTexture(kSLPropShadowMapTexture, shadowMap);

    const float d = shadowDistance;
    if (d > 0.0f) {
        // Shadows fade over the last fifth of the distance. With d = 100 the fade starts at 80 and
        // the last two values are 0.05 and -4: distance * 0.05 - 4 is 0 at 80 and 1 at 100. The
        // first value is the light left in full shadow, so strength 0.7 gives 0.3.
        const float fadeStart = 0.8f * d;
        sheet.SetVector(kSLPropLightShadowData, 1.0f - m_Shadows.m_Strength, 1.0f / d,
                        1.0f / (d - fadeStart), -fadeStart / (d - fadeStart));
    } else {
        // No distance to fade over: nothing divides by it.
        sheet.SetVector(kSLPropLightShadowData, 1.0f - m_Shadows.m_Strength, 0.0f, 0.0f, 0.0f);
    }

    const int w = shadowMap ? shadowMap->GetGLWidth() : 0;
    const int h = shadowMap ? shadowMap->GetGLHeight() : 0;
    // Half a texel, used below with the four sign pairs to sample around a point. A map 1024 wide
    // gives about 0.00049; without a map the offsets are 0.
    const float ox = w > 0 ? 0.5f / float(w) : 0.0f;
    const float oy = h > 0 ? 0.5f / float(h) : 0.0f;
    sheet.SetVector(kSLPropShadowOffsets[0], -ox, -oy, 0.0f, 0.0f);
    sheet.SetVector(kSLPropShadowOffsets[1], ox, -oy, 0.0f, 0.0f);
    sheet.SetVector(kSLPropShadowOffsets[2], -ox, oy, 0.0f, 0.0f);
    sheet.SetVector(kSLPropShadowOffsets[3], ox, oy, 0.0f, 0.0f);

    if (splits) {
        // Five boundaries describe four splits, each ending where the next begins. For 0, 10, 25,
        // 50, 100 the near values are 0, 10, 25, 50 and the far values 10, 25, 50, 100.
        sheet.SetVector(kSLPropLightSplitsNear, splits[0], splits[1], splits[2], splits[3]);
        sheet.SetVector(kSLPropLightSplitsFar, splits[1], splits[2], splits[3], splits[4]);
    }
    Tintora::SetGlobalProperties(Tintora::kLightSheet, &sheet);
}

// ---- Device vertex lights ----

void Light::SetupVertexLight(int slot, float scale) {
    if (!s_device)
        return;
    GfxDevice& device = GetGfxDevice();
    GfxDevice::VertexLightOwner* owner = device.GetVertexLightOwner(slot);
    // A slot the device keeps no owner record for is not loaded.
    if (!owner)
        return;
    // The scale compared is the one loaded with the slot's light, not this light's last one.
    if (owner->instanceID == GetInstanceID() && owner->changeStamp == m_ChangeStamp &&
        owner->scale == scale) {
        // The slot still holds exactly this light at this scale, so enabling it is enough and the
        // upload is skipped.
        device.EnableLight(slot);
        m_LastVertexScale = scale;
        return;
    }

    GfxVertexLight light;
    std::memset(&light, 0, sizeof(light));
    const Vector3f p = GetWorldPosition();
    const float range = GetSafeRange();
    // Computed from the safe range, so a range of 0 gives a very large but finite factor. The
    // directional case below does not use it.
    const float attenuation = m_Attenuate ? 25.0f / (range * range) : 0.0f;
    // Defaults for a light without a cone; the spot case overwrites both.
    light.spotDirection[0] = 1.0f;
    light.spotAngle = -1.0f;
    switch (m_Type) {
    case kLightPoint:
        light.position[0] = p.x;
        light.position[1] = p.y;
        light.position[2] = p.z;
        light.position[3] = 1.0f;
        light.quadAtten = attenuation;
        break;
    case kLightDirectional: {
        const Vector3f d = GetWorldDirection();
        light.position[0] = d.x;
        light.position[1] = d.y;
        light.position[2] = d.z;
        light.position[3] = 0.0f;
        break;
    }
    case kLightSpot: {
        const Vector3f d = GetWorldDirection();
        light.position[0] = p.x;
        light.position[1] = p.y;
        light.position[2] = p.z;
        light.position[3] = 1.0f;
        light.spotDirection[0] = d.x;
        light.spotDirection[1] = d.y;
        light.spotDirection[2] = d.z;
        light.spotDirection[3] = 0.0f;
        // Vertex lights have no cookie texture, so the device gets the real angle and shapes the
        // cone itself.
        light.spotAngle = m_SpotAngle;
        light.quadAtten = attenuation;
        break;
    }
    default:
        // Its colour and range, placed at the origin.
        light.spotDirection[0] = 0.0f;
        DebugStringToFile("Unsupported light type", 0, "Light", __LINE__, kLogError, this);
        break;
    }
    // The caller's scale multiplies intensity and alpha, and it is part of the owner check above
    // because it is baked into the loaded colour.
    const ColorRGBAf c = m_Color * (m_Intensity * scale);
    light.color[0] = c.r;
    light.color[1] = c.g;
    light.color[2] = c.b;
    light.color[3] = c.a;
    light.range = m_Range;

    // Records what the slot now holds. Any later rise of m_ChangeStamp makes the comparison fail
    // and forces a reload.
    owner->instanceID = GetInstanceID();
    owner->changeStamp = m_ChangeStamp;
    owner->scale = scale;
    device.EnableLight(slot);
    device.SetLight(slot, light, false);
    m_LastVertexScale = scale;
}

void Light::ClearVertexLight(int slot) {
    // Does not touch the owner record itself, so the same unchanged light can come back by
    // enabling alone.
    if (s_device)
        GetGfxDevice().DisableLight(slot);
}

// ---- Cookie, flare, halo ----

Texture* Light::GetCookie() const { return m_Cookie; }

void Light::SetCookie(Texture* cookie) {
    // Compares instance IDs, with 0 for null, so setting the same cookie again does not mark the
    // light dirty or rebuild its sheet.
    if (m_Cookie.GetInstanceID() == (cookie ? cookie->GetInstanceID() : 0))
        return;
    m_Cookie = cookie;
    SetDirty();
    ++m_ChangeStamp;
    // Runs before Precalc because it may drop a cookie that does not fit, and Precalc picks mode
    // and keyword by whether there is one.
    CheckConsistency();
    Precalc();
}

Flare* Light::GetFlare() const { return m_Flare; }

void Light::SetFlare(Flare* flare) {
    if (m_Flare.GetInstanceID() == (flare ? flare->GetInstanceID() : 0))
        return;
    m_Flare = flare;
    // An inactive light stores the flare and gets its entry later, through AddToManager.
    if (IsEnabledAndActive())
        SetupFlare();
}

void Light::DeleteHaloEntry() {
    // The handle is deleted only in the manager generation that issued it; in a newer one the same
    // number could belong to another light's halo.
    if (m_HaloHandle && m_HaloGeneration == gEffects->GetHaloGeneration())
        gEffects->DeleteHalo(m_HaloHandle);
    m_HaloHandle = 0;
}

void Light::SetupHalo() {
    RenderSettings* settings = GetRenderSettings();
    // A handle of an earlier level's manager names nothing in the current one.
    if (m_HaloHandle && m_HaloGeneration != gEffects->GetHaloGeneration())
        m_HaloHandle = 0;
    if (m_DrawHalo && IsActive() && GetEnabled()) {
        // Halo strength falls back to 0.5 when there are no render settings.
        const float s = settings ? settings->GetHaloStrength() : 0.5f;
        if (!m_HaloHandle) {
            m_HaloHandle = gEffects->AddHalo();
            // Remembered with the handle, so that a later change of manager can be noticed.
            m_HaloGeneration = gEffects->GetHaloGeneration();
        }
        // Strength scales both brightness and size: with strength 0.5, intensity 1, alpha 1 and
        // range 10 the colour is halved and the size is 5.
        const ColorRGBA32 color(m_Color * (m_Color.a * s * m_Intensity));
        gEffects->UpdateHalo(m_HaloHandle, GetWorldPosition(), color, s * m_Range,
                             1u << GetGameObject().GetLayer());
    } else {
        DeleteHaloEntry();
    }
}

void Light::SetupFlare() {
    Flare* flare = m_Flare;
    if (flare && IsActive() && GetEnabled()) {
        RenderSettings* settings = GetRenderSettings();
        const bool directional = m_Type == kLightDirectional;
        // As with the halo the place is the light's own, except that a directional light hands
        // over its direction.
        const Vector3f position = directional ? GetWorldDirection() : GetWorldPosition();
        if (!m_FlareHandle)
            m_FlareHandle = gEffects->AddFlare();
        // Passing through ColorRGBA32 limits the flare colour to eight bits per channel.
        const ColorRGBAf color = ColorRGBAf(ColorRGBA32(m_Color * m_Intensity));
        gEffects->UpdateFlare(m_FlareHandle, flare, position, directional,
                              settings ? settings->GetFlareStrength() : 1.0f,
                              1u << GetGameObject().GetLayer(), color);
    } else if (m_FlareHandle) {
        // Reached when the flare was cleared or the light switched off: the entry goes, and the
        // zeroed handle lets a new one be made later.
        gEffects->DeleteFlare(m_FlareHandle);
        m_FlareHandle = 0;
    }
}

// Builds a cubemap whose forward face shows the flat cookie, once per source texture. Null and
// textures that are not a Texture2D give null.
Cubemap* CreateCubeCookie(Texture* cookie) {
    if (!cookie || cookie->GetClassID() != Texture2D::GetClassIDStatic())
        return nullptr;
    Texture2D* source = static_cast<Texture2D*>(cookie);
    auto found = gCubeSpotTextures.find(source->GetInstanceID());
    // An entry may outlive its cubemap; it then resolves to null, and a new cubemap is built and
    // stored under the same ID.
    if (found != gCubeSpotTextures.end())
        if (Cubemap* cube = found->second)
            return cube;
    const int size = source->GetDataHeight();
    Cubemap* cube = new Cubemap();
    cube->SetHideFlags(13);
    if (!cube->InitTexture(size, size, source->GetTextureFormat(), 0, 6)) {
        // A failed cubemap is destroyed and not cached, so the next call tries again.
        DestroyObject(cube);
        return nullptr;
    }
    for (int face = 0; face < 6; ++face) {
        ImageReference image;
        if (cube->GetWriteImageReference(&image, face, 0)) {
            // Clears all six faces, so the cookie gives no light to the sides or behind.
            image.ClearImage(ColorRGBA32(0, 0, 0, 0));
            // Face 4 is +z in the usual cubemap face order, the axis along which the light shines.
            if (face == 4)
                source->ExtractImage(&image, 0);
        }
    }
    // Uploads once after the loop, when the faces have been written.
    cube->UpdateImageDataDontTouchMipmap();
    gCubeSpotTextures[source->GetInstanceID()] = cube;
    return cube;
}
