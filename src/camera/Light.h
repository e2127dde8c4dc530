#pragma once
// The scene light. Each light keeps what a shader needs to draw one object lit by it in its own
// property sheet (light textures and their matrices, colours, the light's matrices, shadow
// values); before an object is drawn with it, the light fills the sheet for that object and
// installs it as global sheet 1. A light can instead be loaded into one of the device's vertex
// light slots. Enabled lights register with the level's render settings, which cull and rank
// them per object; a light owns one halo entry and one lens-flare entry.
#include "camera/BitField.h"
#include "core/Behaviour.h"
#include "camera/Flare.h"
#include "core/math/AABB.h"
#include "core/math/Color.h"
#include "core/math/Matrix4x4.h"
#include "shaders/FastPropertyName.h"

#include <map>

class Cubemap;
class Texture;
class Texture2D;
struct SceneNode;
namespace Tintora {
class PropertySheet;
}

enum LightType { kLightSpot = 0, kLightDirectional = 1, kLightPoint = 2 };
enum LightRenderMode { kLightAuto = 0, kLightForcePixel = 1, kLightForceVertex = 2 };

struct ShadowSettings {
    enum Shadows { kNoShadows = 0, kHardShadows = 1, kSoftShadows = 2 };

    int m_Type = kNoShadows;
    int m_Resolution = -1; // -1: the quality level's resolution
    float m_Strength = 0.8f;
    int m_Projection = 1;
    float m_ConstantBias = 0.07f;
    float m_ObjectSizeBias = 0.01f;

    KELVO_DECLARE_SERIALIZE("ShadowSettings")
};

// Where a light keeps its halo and its lens flare: the level's halo manager and the flare
// manager, unless a test puts a recorder in place.
class LightEffectManagers {
public:
    virtual ~LightEffectManagers() {}
    virtual int AddHalo() { return 0; }
    virtual void UpdateHalo(int /*handle*/, const Vector3f& /*position*/,
                            const ColorRGBA32& /*color*/, float /*size*/, UInt32 /*layers*/) {}
    virtual void DeleteHalo(int /*handle*/) {}
    // Which halo manager handles belong to now (0 for none): a light keeps the value with its
    // handle and drops a handle of an earlier level's manager.
    virtual UInt32 GetHaloGeneration() { return 0; }
    virtual int AddFlare() { return 0; }
    virtual void UpdateFlare(int /*handle*/, Flare* /*flare*/, const Vector3f& /*position*/,
                             bool /*directional*/, float /*brightness*/, UInt32 /*layers*/,
                             const ColorRGBAf& /*color*/) {}
    virtual void DeleteFlare(int /*handle*/) {}
};
// Null puts the halo and flare managers back.
void SetLightEffectManagers(LightEffectManagers* managers);
LightEffectManagers& GetLightEffectManagers();

class Light : public Behaviour {
    REGISTER_DERIVED_CLASS(Light, Behaviour, 108)
    DECLARE_OBJECT_SERIALIZE()
public:
    // How the texture matrix of a light texture is made (GetMatrix).
    enum RenderTexMode {
        kTexCubeCookie = 0,
        kTexCubeSpotCookie = 1,
        kTexSpotProjection = 2,
        kTexPointFalloff3D = 3,
        kTexPointFalloffXY = 4,
        kTexPointFalloffZ = 5,
        kTexSpotFalloffZ = 6,
        kTexDirectionalCookie = 7,
        kTexNone = 8,
    };
    enum { kKeywordNone = 6 };

    static void InitializeClass();
    static void CleanupClass() {}

    Light();
    ~Light() override;
    void AwakeFromLoad(bool awakeFromLoad) override;
    void CheckConsistency() override;
    void Reset() override;
    void Activate() override;
    void AddToManager() override;
    void RemoveFromManager() override;

    // Recomputes the per-light part of the sheet (textures, modes, keyword, colours, matrices)
    // and refreshes the halo, the flare and the light's entry in the render settings.
    void Precalc();

    // Fills the sheet for one object (its rigid object-to-world matrix) and installs it as
    // global sheet 1; also loads the light into device slot 0. The shadow map and matrices may
    // be null.
    // The object's matrix comes from its node's slot; nothing for a node without one.
    void SetupPixelLight(const SceneNode& node, const ColorRGBAf& modelColor,
                         const ColorRGBAf& specularColor, Texture* shadowMap,
                         const Matrix4x4f* worldToShadow, const float* splits,
                         float shadowDistance, float fade);
    void SetupPixelLight(const Matrix4x4f& objectToWorld, const ColorRGBAf& modelColor,
                         const ColorRGBAf& specularColor, Texture* shadowMap,
                         const Matrix4x4f* worldToShadow, const float* splits,
                         float shadowDistance, float fade);
    void SetupShadowCollectLight(Texture* shadowMap, const Matrix4x4f* worldToShadow,
                                 const float* splits, float shadowDistance);
    void SetupVertexLight(int slot, float scale);
    void ClearVertexLight(int slot);

    int GetTextureCount() const;
    float GetImportance() const;
    ColorRGBAf CalculateColor(const Vector3f& position) const;
    float Attenuate(float squaredDistance) const;
    AABB GetWorldBoundingBox() const;
    Matrix4x4f GetMatrix(int mode, const Matrix4x4f& objectToLight) const;

    void SetCookie(Texture* cookie);
    Texture* GetCookie() const;
    void SetFlare(Flare* flare);
    Flare* GetFlare() const;
    void SetupHalo();
    void SetupFlare();

    // Plain accessors for the script bindings, which call Precalc after a change.
    int GetType() const { return m_Type; }
    void SetType(int type) { m_Type = type; }
    const ColorRGBAf& GetColor() const { return m_Color; }
    void SetColor(const ColorRGBAf& c) { m_Color = c; }
    float GetIntensity() const { return m_Intensity; }
    void SetIntensity(float i) { m_Intensity = i; }
    float GetRange() const { return m_Range; }
    // Negative ranges are stored as 0.
    void SetRange(float range) { m_Range = range < 0.0f ? 0.0f : range; }
    float GetSpotAngle() const { return m_SpotAngle; }
    void SetSpotAngle(float angle) { m_SpotAngle = angle; }
    bool GetAttenuate() const { return m_Attenuate; }
    void SetAttenuate(bool a) { m_Attenuate = a; }
    bool GetDrawHalo() const { return m_DrawHalo; }
    void SetDrawHalo(bool h) { m_DrawHalo = h; }
    int GetRenderMode() const { return m_RenderMode; }
    void SetRenderMode(int mode) { m_RenderMode = mode; }
    UInt32 GetCullingMask() const { return m_CullingMask.m_Bits; }
    void SetCullingMask(UInt32 mask) { m_CullingMask.m_Bits = mask; }
    ShadowSettings& GetShadows() { return m_Shadows; }

    int GetTextureMode0() const { return m_TextureMode0; }
    int GetTextureModeB() const { return m_TextureModeB; }
    int GetKeywordIndex() const { return m_KeywordIndex; }
    int GetDeviceFalloffMode() const { return m_DeviceFalloffMode; }
    int GetChangeStamp() const { return m_ChangeStamp; }
    // Counts a change made from outside (a script setter) that needs no recompute.
    void MarkChanged() { ++m_ChangeStamp; }
    int GetHaloHandle() const { return m_HaloHandle; }
    int GetFlareHandle() const { return m_FlareHandle; }
    Tintora::PropertySheet& GetPropertySheet() { return *m_PropertySheet; }

    Vector3f GetWorldPosition() const;
    // The light transform's +Z axis in world space.
    Vector3f GetWorldDirection() const;

    // The light keyword enabled last (kKeywordNone for none).
    static int s_CurrentLightKeyword;

private:
    static void OnTransformChanged(void* receiver, int messageID, MessageData& data);
    void TransformChanged();
    Matrix4x4f GetWorldToLightNoScale() const;
    Matrix4x4f GetLightToWorldNoScale() const;
    // The range used where it divides: never below a small minimum.
    float GetSafeRange() const;
    bool IsEnabledAndActive() const;
    // Deletes the halo entry when the manager that gave it is still the current one.
    void DeleteHaloEntry();

    ColorRGBAf m_Color;
    float m_Intensity;
    float m_Range;
    float m_SpotAngle;
    ShadowSettings m_Shadows;
    bool m_Attenuate;
    bool m_DrawHalo;
    int m_RenderMode;
    int m_Type;
    PPtr<Flare> m_Flare;
    PPtr<Texture> m_Cookie;
    BitField m_CullingMask;
    Tintora::PropertySheet* m_PropertySheet;
    int m_TextureMode0;
    int m_TextureModeB;
    int m_KeywordIndex;
    int m_DeviceFalloffMode;
    int m_HaloHandle;
    UInt32 m_HaloGeneration; // of the manager that gave the halo handle
    int m_FlareHandle;
    int m_ChangeStamp;
    float m_LastVertexScale;
};

// The common vectors and matrices a light writes for each object.
void SetupLightCommonProps(Tintora::PropertySheet& sheet);

// "SPOT", "DIRECTIONAL", "DIRECTIONAL_COOKIE", "POINT", "POINT_COOKIE", "POINT_NOATT".
extern int kLightKeywords[6];

// Spot cookies made into cube maps, by the cookie's instance ID (devices that need them).
extern std::map<int, PPtr<Cubemap>> gCubeSpotTextures;
// Null for anything but a 2D texture.
Cubemap* CreateCubeCookie(Texture* cookie);

namespace lightprops {
extern Tintora::FastPropertyName kSLPropSpotlightProjectionMatrix0, kSLPropSpotlightProjectionMatrixB0,
    kSLPropObjectSpaceLightPos0, kSLPropObject2Light0, kSLPropLightTexture0, kSLPropLightTextureB0,
    kSLPropLight2World0, kSLPropWorld2Light0, kSLPropShadowMapTexture, kSLPropLightShadowData,
    kSLPropLightSplitsNear, kSLPropLightSplitsFar, kSLPropShadowOffsets[4], kSLPropLightColor0,
    kSLPropModelLightColor0, kSLPropSpecularLightColor0, kSLPropLightHackedDiffuse0,
    kSLPropObjectCenterModelLightColor0, kSLPropWorld2Shadow[4];
}
