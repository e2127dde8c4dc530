#pragma once
// The per-level look of a scene: fog, ambient light, skybox material, halo and flare strength,
// the halo falloff texture and the default spot cookie, pushed into the global shader sheet.
// Also the light manager: enabled lights register here, and for each object drawn the
// registered lights are culled against it, ranked and split into pixel lights, device vertex
// lights and an ambient remainder, cross-faded at both boundaries so that lights do not pop.
#include "camera/LightManager.h"
#include "core/GameManager.h"
#include "core/PPtr.h"
#include "core/math/AABB.h"
#include "core/math/Color.h"
#include "core/math/Matrix4x4.h"

#include <map>

class Light;
class Texture2D;
struct SceneNode;
namespace Kelvo {
class Material;
}

class RenderSettings : public LevelGameManager {
    REGISTER_DERIVED_CLASS(RenderSettings, LevelGameManager, 104)
    DECLARE_OBJECT_SERIALIZE()
public:
    // The registry: each registered light with its world bounds, ordered by the light.
    typedef std::map<Light*, AABB> Lights;

    static void InitializeClass();
    static void CleanupClass() {}

    RenderSettings();
    ~RenderSettings() override;
    void AwakeFromLoad(bool awakeFromLoad) override;
    void CheckConsistency() override;
    void Reset() override;

    // ---- Fog and ambient ----
    void SetFogColor(const ColorRGBAf& color);
    const ColorRGBAf& GetFogColor() const { return m_FogColor; }
    void SetUseFog(bool fog);
    bool GetUseFog() const { return m_Fog; }
    int GetFogMode() const { return m_FogMode; }
    void SetFogDensity(float density);
    float GetFogDensity() const { return m_FogDensity; }
    void SetAmbientLight(const ColorRGBAf& color);
    const ColorRGBAf& GetAmbientLight() const { return m_AmbientLight; }
    void SetFlareStrength(float strength);
    float GetFlareStrength() const { return m_FlareStrength; }
    void SetHaloStrength(float strength);
    float GetHaloStrength() const { return m_HaloStrength; }
    // Stores only; the skybox reads it.
    void SetSkyboxMaterial(Kelvo::Material* material);
    Kelvo::Material* GetSkyboxMaterial() const;
    void SetSpotCookie(Texture2D* cookie);
    void SetHaloTexture(Texture2D* texture);

    void ApplyFog();
    void ApplyHaloTexture();
    void ApplyFlareAndHaloStrength();
    // 1 - exp(-(density x distance)^2) with fog on, 0 without.
    float CalcFogFactor(float distance) const;
    // The level's spot cookie, else the built-in "Soft.psd" (null when that cannot be had).
    Texture2D* GetDefaultSpotCookie();
    // The current quality level's pixel light count.
    int GetPixelLightCount() const;

    // ---- Light registry ----
    void AddLight(Light& light);
    void RemoveLight(Light& light);
    // Refreshes the stored bounds of a registered light.
    void LightHasChanged(Light& light);
    const Lights& GetLights() const { return m_Lights; }

    // ---- Per-object lights ----
    // Appends the sorted records of the lights touching the object to the block; their number.
    int CullLights(const AABB& worldBounds, const AABB& localBounds,
                   const Matrix4x4f& objectToWorld, UInt32 layerMask, DumbMemoryBlock& block);
    // Appends the object's classification to out and answers its offset there; temp is
    // restored. When out cannot grow the object gets no lights; kNoLights when not even the
    // header fitted (GetSortableLights then answers an empty one).
    enum : UInt32 { kNoLights = 0xFFFFFFFFu };
    UInt32 ClassifyLights(const AABB& worldBounds, const AABB& localBounds,
                          const Matrix4x4f& objectToWorld, UInt32 layerMask, int pixelLightCount,
                          bool pixelLit, DumbMemoryBlock& out, DumbMemoryBlock& temp);
    // The same for a drawable in the scene: its node's world box, its slot's local box and
    // matrix, its renderer's layers. A node without a slot gets no lights.
    UInt32 ClassifyLights(const SceneNode& node, int pixelLightCount, bool pixelLit,
                          DumbMemoryBlock& out, DumbMemoryBlock& temp);
    static const SortableLights& GetSortableLights(DumbMemoryBlock& block, UInt32 offset);

    void SetupAmbient(const SceneNode& node, const SortableLights& lights,
                      const ColorRGBAf& modelColor);
    void SetupAmbient(const SortableLights& lights, const ColorRGBAf& modelColor);
    void SetupVertexLights(const SortableLights& lights, const ColorRGBAf& color);
    void ClearLights();

private:
    Lights m_Lights;
    ColorRGBAf m_AmbientLight;
    float m_HaloStrength;
    float m_FlareStrength;
    bool m_Fog;
    int m_FogMode;
    ColorRGBAf m_FogColor;
    float m_FogStart;
    float m_FogEnd;
    float m_FogDensity;
    PPtr<Texture2D> m_SpotCookie;
    PPtr<Texture2D> m_HaloTexture;
    PPtr<Kelvo::Material> m_SkyboxMaterial;
    PPtr<Texture2D> m_DefaultSpotCookie; // the built-in one, once loaded
};

// Null while no level has render settings.
RenderSettings* GetRenderSettings();
