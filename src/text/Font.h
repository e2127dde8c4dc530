#pragma once
// The font asset (class 128) as far as text users reach it: its default material, whether it
// is a grid font, its line height and the two measures the GUI text scales by. The glyph
// tables, the texture and the font's own stored fields arrive with the font code; until then
// the pixel scale and the tab advance are values a font is given.
#include "core/NamedObject.h"
#include "core/PPtr.h"

namespace Kelvo {
class Material;
}

class Font : public NamedObject {
    REGISTER_DERIVED_CLASS(Font, NamedObject, 128)
    DECLARE_OBJECT_SERIALIZE()
public:
    Font();

    Kelvo::Material* GetDefaultMaterial() const;
    void SetDefaultMaterial(Kelvo::Material* material);
    bool GetGridFont() const { return m_GridFont; }
    void SetGridFont(bool grid) { m_GridFont = grid; }
    float GetLineSpacing() const { return m_LineSpacing; }
    void SetLineSpacing(float spacing) { m_LineSpacing = spacing; }

    // Texels to font units for pixel-exact text: 1 / the cell width for a grid font, 1 for
    // any other.
    float GetPixelScale() const;
    // The advance a tab stands for.
    float GetTabWidth() const { return m_TabWidth; }

    // What the glyph tables will give; set by whoever builds the font.
    void SetCellWidth(float texels) { m_CellWidth = texels; }
    void SetTabWidth(float width) { m_TabWidth = width; }

    PPtr<Kelvo::Material> m_DefaultMaterial;
    bool m_GridFont;
    float m_LineSpacing;

private:
    float m_CellWidth; // in texels; 0: unknown, the scale stays 1
    float m_TabWidth;
};
