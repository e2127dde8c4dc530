#pragma once
// The look of a lens flare (class 121): one texture holding several images and a list of
// elements, each picking an image and placing a quad on the line from the flare's source
// through the screen centre. And the one flare manager of the run: it keeps the flares of lens
// flare components and lights, a fade value per flare for every camera with a flare layer, and
// draws them additively for the camera being rendered.
#include "core/NamedObject.h"
#include "core/PPtr.h"
#include "core/math/Color.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "serialize/SerializationMacros.h"

#include <map>
#include <string>
#include <vector>

class Camera;
class Shader;
class Texture;
namespace Kelvo {
class Material;
}

class Flare : public NamedObject {
    REGISTER_DERIVED_CLASS(Flare, NamedObject, 121)
    DECLARE_OBJECT_SERIALIZE()
public:
    struct FlareElement {
        unsigned int m_ImageIndex = 0;
        float m_Position = 0.0f; // 0 at the source, 1 at the screen centre
        float m_Size = 0.5f;
        ColorRGBAf m_Color = ColorRGBAf(1.0f, 1.0f, 1.0f, 0.0f);
        bool m_UseLightColor = true;
        bool m_Rotate = false;
        bool m_Zoom = true;
        bool m_Fade = true;

        KELVO_DECLARE_SERIALIZE("FlareElement")
    };

    Flare();
    void Reset() override;
    void AwakeFromLoad(bool awakeFromLoad) override;
    void CheckConsistency() override {}

    Texture* GetTexture() const;
    void SetTexture(Texture* texture);
    // 0: one large image over four small; 1: one large, two medium, eight small; n >= 2: a grid
    // of (n - 1) x (n - 1). A negative layout reads as 0.
    int GetTextureLayout() const { return m_TextureLayout; }
    void SetTextureLayout(int layout) { m_TextureLayout = layout; }
    bool GetUseFog() const { return m_UseFog; }
    void SetUseFog(bool fog) { m_UseFog = fog; }
    std::vector<FlareElement>& GetElements() { return m_Elements; }
    const std::vector<FlareElement>& GetElements() const { return m_Elements; }

    // The texture rectangle of an image, inset by half a texel (images past the last give
    // rectangles outside 0..1).
    void GetUVCoords(unsigned int image, Vector2f& uvMin, Vector2f& uvMax) const;
    // Draws the elements for a source at p (camera space) with the brightness and the source's
    // colour, in one chunk of quads, with the pass and texture already set.
    void Render(const Vector3f& p, float brightness, const ColorRGBAf& sourceColor);

private:
    std::vector<FlareElement> m_Elements;
    PPtr<Texture> m_FlareTexture;
    int m_TextureLayout;
    bool m_UseFog;
    Vector2f m_HalfTexel; // (-1, -1) until the first draw computes it
};

class FlareManager {
public:
    struct FlareEntry {
        Vector3f position = Vector3f(0.0f, 0.0f, 0.0f); // a direction for a directional flare
        PPtr<Flare> flare;
        UInt32 layers = 0xFFFFFFFFu;
        float brightness = 0.0f;
        ColorRGBAf color = ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f);
        int handle = 0;
        bool directional = false;
    };

    // The manager of the run, made with the flare material on first use.
    static FlareManager& Get();

    int AddFlare();
    // An unknown handle changes nothing.
    void UpdateFlare(int handle, Flare* flare, const Vector3f& position, bool directional,
                     float brightness, UInt32 layers, const ColorRGBAf& color);
    void DeleteFlare(int handle);
    // (Re)starts the camera's fades at 0 for every flare.
    void AddCamera(Camera& camera);
    void RemoveCamera(const Camera* camera);

    // Advances the current camera's fades by the frame's time.
    void Update();
    // Updates and draws the flares for the current camera.
    void RenderFlares(Shader* replacementShader, const std::string& replacementTag);

    const std::vector<FlareEntry>& GetEntries() const { return m_Flares; }
    // The camera's fades, one per entry; null for a camera without a flare layer.
    const std::vector<float>* GetFades(const Camera& camera) const;

    static Kelvo::Material* GetMaterial() { return s_FlareMaterial; }
    // Pieces joined by tabs.
    static const char* const s_FlareShader;
    static const float s_FadeInSpeed; // per second; fading out runs at half the rate
    // Rays go to every layer but 1 ("TransparentFX").
    enum { kRaycastLayerMask = -3 };

private:
    FlareManager() {}

    std::vector<FlareEntry> m_Flares;
    std::map<const Camera*, std::vector<float>> m_Fades;
    static Kelvo::Material* s_FlareMaterial;
};

FlareManager& GetFlareManager();
