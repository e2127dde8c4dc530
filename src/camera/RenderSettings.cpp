/*
 * Keeps one level's fog, ambient, halo and flare settings and makes them visible to drawing code.
 * A setter stores its value and marks the object dirty; those whose value is also kept elsewhere
 * then run the matching Apply function, which writes the global shader sheet or refreshes the
 * lights. AwakeFromLoad publishes the fog, ambient and halo values the object holds at that
 * moment. The registry at the end is separate from this: it maps enabled lights to cached world
 * boxes, which stay right only as long as a changed light reports itself.
 */
#include "camera/RenderSettings.h"

#include "camera/Light.h"
#include "core/ManagerContext.h"
#include "gfx/BuiltinTextures.h"
#include "gfx/GfxDevice.h"
#include "gfx/Texture2D.h"
#include "serialize/ResourceManager.h"
#include "serialize/SafeBinaryRead.h"
#include "serialize/TransferVisitors.h"
#include "settings/QualitySettings.h"
#include "shaders/Material.h"
#include "shaders/PropertySheet.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

IMPLEMENT_CLASS_HAS_INIT(RenderSettings, &RenderSettings::InitializeClass,
                         &RenderSettings::CleanupClass)

using Tintora::FastPropertyName;

namespace {
Tintora::PropertySheet* GlobalSheet() { return Tintora::GetGlobalProperties(Tintora::kGlobalSheet); }
} // namespace

RenderSettings* GetRenderSettings() {
    return static_cast<RenderSettings*>(GetManagerPtrFromContext(ManagerContext::kRenderSettings));
}

// Transfer reads the ambient colour under the name m_AmbientLight; the conversion lets data stored
// as m_Ambient still reach it.
void RenderSettings::InitializeClass() {
    SafeBinaryRead::RegisterAllowNameConversion(GetClassStringStatic(), "m_Ambient",
                                                "m_AmbientLight");
    // Textures made before the device could never be uploaded: without one they wait for
    // whoever makes the device.
    if (s_device)
        builtintex::GenerateBuiltinTextures();
}

// These are the values Reset writes, so a default changed here has to change there too.
RenderSettings::RenderSettings()
    : m_Fog(false), m_FogMode(0), m_FogStart(0.0f), m_FogEnd(1000.0f), m_FogDensity(0.01f) {
    // Colours and strengths are Reset's.
    m_AmbientLight = ColorRGBAf(0.2f, 0.2f, 0.2f, 1.0f);
    m_FogColor = ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f);
    m_HaloStrength = 0.5f;
    m_FlareStrength = 1.0f;
}

RenderSettings::~RenderSettings() {}

void RenderSettings::Reset() {
    Super::Reset();
    m_FogColor = ColorRGBAf(0.5f, 0.5f, 0.5f, 1.0f);
    m_AmbientLight = ColorRGBAf(0.2f, 0.2f, 0.2f, 1.0f);
    m_HaloStrength = 0.5f;
    m_FlareStrength = 1.0f;
    m_Fog = false;
    m_FogMode = 0;
    m_FogStart = 0.0f;
    m_FogEnd = 1000.0f;
    m_FogDensity = 0.01f;
}

// The order of these calls is the layout of streamed data, so fields cannot be swapped freely. Fog
// start, fog end and the loaded built-in cookie are not stored: a load leaves them as they were.
template <class TransferFunction> void RenderSettings::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_Fog, "m_Fog");
    // The flag before this is a single bool; aligning puts the colour after it back on a boundary,
    // and reading and writing must both do it.
    transfer.Align();
    transfer.Transfer(m_FogColor, "m_FogColor");
    transfer.Transfer(m_FogDensity, "m_FogDensity");
    transfer.Transfer(m_AmbientLight, "m_AmbientLight");
    transfer.Transfer(m_SkyboxMaterial, "m_SkyboxMaterial");
    transfer.Transfer(m_HaloStrength, "m_HaloStrength");
    transfer.Transfer(m_FlareStrength, "m_FlareStrength");
    transfer.Transfer(m_HaloTexture, "m_HaloTexture");
    transfer.Transfer(m_SpotCookie, "m_SpotCookie");
    // Both readers: the mode follows the stored flag.
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead> ||
                  std::is_same_v<TransferFunction, StreamedBinaryRead<false>>)
        m_FogMode = m_Fog ? 3 : 0;
}
IMPLEMENT_OBJECT_SERIALIZE(RenderSettings)

void RenderSettings::CheckConsistency() {
    // Brings stored values into range, so a density of 1.7 becomes 1. The setters do not pass
    // through here and store what they are given.
    Super::CheckConsistency();
    m_FogDensity = std::clamp(m_FogDensity, 0.0f, 1.0f);
    m_HaloStrength = std::clamp(m_HaloStrength, 0.0f, 1.0f);
}

// Republishes everything this object owns in the global sheet, replacing what was there before.
// The halos and flares of the lights are refreshed only when awakeFromLoad is false.
void RenderSettings::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    ApplyFog();
    ApplyHaloTexture();
    builtintex::PublishGlobalTexture("_EffectTexture", builtintex::GetWhiteTexture());
    if (s_device)
        GetGfxDevice().DisableLight(0);
    if (!awakeFromLoad)
        ApplyFlareAndHaloStrength();
}

// ---- Fog and ambient ----

void RenderSettings::SetFogColor(const ColorRGBAf& color) {
    m_FogColor = color;
    SetDirty();
    ApplyFog();
}

// Uses the same mapping as Transfer, 3 for on and 0 for off, so that flag and mode agree whether
// fog was loaded or set.
void RenderSettings::SetUseFog(bool fog) {
    m_Fog = fog;
    m_FogMode = fog ? 3 : 0;
    SetDirty();
    ApplyFog();
}

void RenderSettings::SetFogDensity(float density) {
    m_FogDensity = density;
    SetDirty();
    ApplyFog();
}

// ApplyFog also writes the ambient colour, which is why it is called here.
void RenderSettings::SetAmbientLight(const ColorRGBAf& color) {
    m_AmbientLight = color;
    SetDirty();
    ApplyFog();
}

// Flare and halo strength have no entry in the sheet; the lights have to set themselves up again
// for a new value to show.
void RenderSettings::SetFlareStrength(float strength) {
    m_FlareStrength = strength;
    SetDirty();
    ApplyFlareAndHaloStrength();
}

void RenderSettings::SetHaloStrength(float strength) {
    m_HaloStrength = strength;
    SetDirty();
    ApplyFlareAndHaloStrength();
}

void RenderSettings::SetSkyboxMaterial(Kelvo::Material* material) {
    m_SkyboxMaterial = material;
    SetDirty();
}

Kelvo::Material* RenderSettings::GetSkyboxMaterial() const { return m_SkyboxMaterial; }

void RenderSettings::SetSpotCookie(Texture2D* cookie) {
    m_SpotCookie = cookie;
    SetDirty();
}

void RenderSettings::SetHaloTexture(Texture2D* texture) {
    m_HaloTexture = texture;
    SetDirty();
    ApplyHaloTexture();
}

// Writes all fog values even when fog is off; _FogMode is then 0. The property names are looked up
// once, on the first call. Without a global sheet nothing is written, but the members keep their
// values for the next call.
void RenderSettings::ApplyFog() {
    static const FastPropertyName kFogColor = Tintora::Property("_FogColor");
    static const FastPropertyName kFogStart = Tintora::Property("_FogStart");
    static const FastPropertyName kFogEnd = Tintora::Property("_FogEnd");
    static const FastPropertyName kFogMode = Tintora::Property("_FogMode");
    static const FastPropertyName kFogDensity = Tintora::Property("_FogDensity");
    Tintora::PropertySheet* sheet = GlobalSheet();
    if (!sheet)
        return;
    const ColorRGBAf& a = m_AmbientLight;
    sheet->SetVector(Tintora::kCommonColorProps[Tintora::kShaderVecSceneAmbient], a.r, a.g, a.b,
                     a.a);
    sheet->SetVector(kFogColor, m_FogColor.r, m_FogColor.g, m_FogColor.b, m_FogColor.a);
    sheet->SetFloat(kFogStart, m_FogStart);
    sheet->SetFloat(kFogEnd, m_FogEnd);
    sheet->SetFloat(kFogMode, float(m_FogMode));
    sheet->SetFloat(kFogDensity, m_FogDensity);
}

// Setting a null halo texture brings the built-in falloff back, so the property does not keep the
// previous texture.
void RenderSettings::ApplyHaloTexture() {
    static const FastPropertyName kSLPropHaloFalloff = Tintora::Property("_HaloFalloff");
    if (Tintora::PropertySheet* sheet = GlobalSheet()) {
        Texture2D* halo = m_HaloTexture;
        sheet->SetTexture(kSLPropHaloFalloff,
                          halo ? halo : builtintex::GetFalloffTexture(builtintex::kFalloff2D));
    }
}

// Goes through all Light objects, not just the registered ones, so a disabled light is up to date
// as well. IDs are collected first and resolved one by one; one that no longer leads to a light is
// skipped.
void RenderSettings::ApplyFlareAndHaloStrength() {
    std::vector<SInt32> lights;
    Object::FindAllDerivedObjects(Light::GetClassIDStatic(), &lights);
    for (SInt32 id : lights)
        if (Light* light = dynamic_pptr_cast<Light>(Object::IDToPointer(id))) {
            light->SetupHalo();
            light->SetupFlare();
        }
}

// With density 0.01 and distance 100 the exponent is -1 and the factor about 0.63; at distance 0
// it is 0, and it nears 1 far away.
float RenderSettings::CalcFogFactor(float distance) const {
    if (!m_Fog)
        return 0.0f;
    return 1.0f - std::exp(-(m_FogDensity * m_FogDensity * distance * distance));
}

// Looks at the level's cookie first, then at the built-in one kept from an earlier call, and loads
// only when both are null. A failed load stores null, so the next call tries again.
Texture2D* RenderSettings::GetDefaultSpotCookie() {
    if (Texture2D* cookie = m_SpotCookie)
        return cookie;
    Texture2D* builtin = m_DefaultSpotCookie;
    if (!builtin) {
        builtin = GetBuiltinResource<Texture2D>("Soft.psd");
        m_DefaultSpotCookie = builtin;
    }
    return builtin;
}

int RenderSettings::GetPixelLightCount() const {
    const QualitySettings* quality = GetQualitySettings();
    return quality ? quality->GetCurrent().pixelLightCount : 0;
}

// ---- Registry ----

void RenderSettings::AddLight(Light& light) { m_Lights[&light] = light.GetWorldBoundingBox(); }

// The registry holds plain pointers, so a light has to be removed before it is destroyed. Removing
// one that is not registered does nothing.
void RenderSettings::RemoveLight(Light& light) { m_Lights.erase(&light); }

// Searches with find because indexing the map would register a light that is not in it.
void RenderSettings::LightHasChanged(Light& light) {
    Lights::iterator found = m_Lights.find(&light);
    if (found != m_Lights.end())
        found->second = light.GetWorldBoundingBox();
}
