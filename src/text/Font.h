#pragma once
// The font asset (class 128): a glyph texture and the tables that say where each glyph lies in
// it, how large its quad is and how far the pen advances. A grid font has its glyphs in equal
// cells of a grid (one font unit each); a rect font lists each glyph's texture and quad
// rectangles. Glyphs 0 to 255 are found by direct index, larger ones by binary search.
#include "core/Allocator.h"
#include "core/NamedObject.h"
#include "core/PPtr.h"
#include "core/math/Rect.h"
#include "core/math/Vector2.h"
#include "serialize/PlainDataTraits.h"
#include "serialize/VectorMap.h"

#include <utility>
#include <vector>

class Texture;
namespace Kelvo {
class Material;
}

class Font : public NamedObject {
    REGISTER_DERIVED_CLASS(Font, NamedObject, 128)
    DECLARE_OBJECT_SERIALIZE()
public:
    // One glyph: its texture rectangle (normalised), its quad relative to the pen (font units,
    // y up) and its advance. Index -1 means its position in the stored list.
    struct CharacterInfo {
        SInt32 index = -1;
        Rectf uv = Rectf(0, 0, 0, 0);
        Rectf vert = Rectf(0, 0, 0, 0);
        float width = 0.0f;

        bool operator<(const CharacterInfo& other) const { return index < other.index; }
        KELVO_DECLARE_SERIALIZE("CharacterInfo")
    };

    typedef std::pair<UInt16, UInt16> KerningPair;
    // Orders kerning keys by the low byte of each code taken as a signed byte, left first: two
    // pairs whose codes agree in their low bytes are one key.
    struct KerningCompare {
        bool operator()(const KerningPair& a, const KerningPair& b) const;
    };
    typedef vector_map<KerningPair, float, KerningCompare> KerningValues;
    typedef std::vector<std::pair<int, float>> PerCharacterKerning;
    typedef std::vector<CharacterInfo, Allocator<CharacterInfo, AllocId::EngineComponentsSmall, 4>> CharacterInfos;

    Font();

    void Reset() override;
    // Rebuilds the width scales and the glyph tables; for a font made or changed at run time
    // (false) every live text mesh rebuilds too.
    void AwakeFromLoad(bool awakeFromLoad) override;

    // The glyph number of a character: case converted (narrowed to a signed byte) when the
    // font asks for it, then the ASCII start offset taken off.
    int GetGlyphNo(int character) const;
    void GetCharacterRenderInfo(int character, Rectf& vert, Rectf& uv) const;
    bool HasCharacter(int character) const;
    // The pen advance in font units, the global advance scale applied.
    float GetCharacterWidth(int character) const;
    // The advance of the tab unit: the width of '\t' in a grid font, of ' ' in a rect font.
    float GetTabWidth() const;
    // Texels to font units for pixel-exact text: 1 for a rect font, 1 / the cell width in
    // texels for a grid font.
    float GetPixelScale() const;
    // Rebuilds the direct and the extended glyph tables from the stored list.
    void CacheRects();
    // The extra advance between two characters; false when the pair has none.
    bool GetKerningOffset(UInt16 left, UInt16 right, float& offset) const;

    float GetLineSpacing() const { return m_LineSpacing; }
    void SetLineSpacing(float spacing) { m_LineSpacing = spacing; }
    float GetKerning() const { return m_Kerning; }
    void SetKerning(float kerning) { m_Kerning = kerning; }
    int GetAsciiStartOffset() const { return m_AsciiStartOffset; }
    void SetAsciiStartOffset(int offset) { m_AsciiStartOffset = offset; }
    int GetConvertCase() const { return m_ConvertCase; }
    void SetConvertCase(int convert) { m_ConvertCase = convert; }
    int GetFontCountX() const { return m_FontCountX; }
    int GetFontCountY() const { return m_FontCountY; }
    void SetFontCount(int columns, int rows) {
        m_FontCountX = columns;
        m_FontCountY = rows;
    }
    bool GetGridFont() const { return m_GridFont; }
    void SetGridFont(bool grid) { m_GridFont = grid; }
    Kelvo::Material* GetDefaultMaterial() const;
    void SetDefaultMaterial(Kelvo::Material* material);
    // Stores the reference only: no load, no dirty mark (a script's set).
    void SetDefaultMaterialReference(PPtr<Kelvo::Material> material) { m_DefaultMaterial = material; }
    Texture* GetTexture() const;
    void SetTexture(Texture* texture);
    const Vector2f& GetHackedOffset() const { return m_HackedOffset; }
    void SetHackedOffset(const Vector2f& offset) { m_HackedOffset = offset; }

    // The stored lists; whoever changes them calls AwakeFromLoad (or CacheRects) again.
    KerningValues& GetKerningValues() { return m_KerningValues; }
    const KerningValues& GetKerningValues() const { return m_KerningValues; }
    PerCharacterKerning& GetPerCharacterKerning() { return m_PerCharacterKerning; }
    CharacterInfos& GetCharacterRects() { return m_CharacterRects; }
    const CharacterInfos& GetCharacterRects() const { return m_CharacterRects; }

private:
    // The glyph of a rect font, or null when it has none.
    const CharacterInfo* FindRectGlyph(int glyph) const;

    KerningValues m_KerningValues;
    PerCharacterKerning m_PerCharacterKerning;
    vector_map<int, float> m_GlyphWidthScales;
    float m_Kerning;
    float m_LineSpacing;
    int m_AsciiStartOffset;
    int m_FontCountX;
    int m_FontCountY;
    int m_ConvertCase;
    PPtr<Kelvo::Material> m_DefaultMaterial;
    PPtr<Texture> m_Texture;
    bool m_GridFont;
    CharacterInfos m_CharacterRects;
    CharacterInfos m_ExtendedCharacterRects; // glyphs 256 and above, by index
    CharacterInfos m_DirectCharacterRects;   // glyphs 0 to 255
    Vector2f m_HackedOffset;
};

// Stored as ten big-endian 32-bit words: the streamed readers move a list of them as one block.
template <> struct PlainDataTraits<Font::CharacterInfo> {
    static const int kWordSize = 4;
};
static_assert(sizeof(Font::CharacterInfo) == 40, "a stored glyph record is 40 bytes");
