#pragma once
// The GUI element (class 132) that draws a string. Its transform places it in normalized
// viewport coordinates and a pixel offset shifts it. Pixel-correct mode (the default) draws in
// pixels at the font's own size with the anchor on a whole pixel and ignores the transform's
// scale; scaled mode draws in viewport units sized by the transform's scale.
#include "core/PPtr.h"
#include "core/math/Vector2.h"
#include "gui/GUIElement.h"

#include <string>

class Font;
class TextMeshGenerator;
namespace Kelvo {
class Material;
}

class GUIText : public GUIElement {
    REGISTER_DERIVED_CLASS(GUIText, GUIElement, 132)
    DECLARE_OBJECT_SERIALIZE()
public:
    GUIText();

    void Reset() override;
    void AwakeFromLoad(bool awakeFromLoad) override;

    void SetText(const std::string& text) { m_Text = text; }
    const std::string& GetText() const { return m_Text; }
    void SetFont(PPtr<Font> font);
    // The set font, else the built-in default font (null when that is missing).
    Font* GetFont() const;
    void SetMaterial(Kelvo::Material* material);
    Kelvo::Material* GetMaterial() const;
    // Stores the reference only (no load) and marks the text dirty: a script's set.
    void SetMaterialReference(PPtr<Kelvo::Material> material) {
        m_Material = material;
        SetDirty();
    }
    // The material set on the text itself (null when none), without the fallbacks.
    Kelvo::Material* GetOwnMaterial() const;
    // The font and material a draw uses: the own ones, falling back to the own font's
    // material and to the default font and its material. Both null, and an error logged,
    // when a fallback is missing.
    void GetFontAndMaterial(Font*& font, Kelvo::Material*& material) const;
    // Sets the layout parameters of the generator for the font.
    void Configure(TextMeshGenerator& generator, Font* font) const;

    void RenderGUIElement(Shader* replacementShader, const std::string& replacementTag) override;
    Rectf GetScreenRect(Camera* camera) override;

    // The most UTF-16 units one draw lays out: 4 vertices each must stay within 16-bit indices.
    enum { kMaxDrawnCharacters = 16384 };

    SInt16 m_Alignment;
    SInt16 m_Anchor;
    float m_LineSpacing;
    float m_TabSize;
    bool m_PixelCorrect;
    Vector2f m_PixelOffset;

private:
    std::string m_Text;
    PPtr<Font> m_Font;
    PPtr<Kelvo::Material> m_Material;
};
