/*
 * Maps character codes to glyph numbers and gives each glyph's quad, texture rectangle and width.
 * A font works in one of two ways: a grid font computes its cells from the column and row counts,
 * while the other kind looks up stored rectangles. Every per-character query first goes through
 * GetGlyphNo, which applies case conversion and the start offset. AwakeFromLoad derives the lookup
 * tables from the stored fields, so it must run before rectangles or per-character widths can be
 * found, and again after those fields change.
 */
#include "text/Font.h"

#include "core/Logging.h"
#include "gfx/Texture.h"
#include "serialize/TransferVisitors.h"
#include "shaders/FastPropertyName.h"
#include "shaders/Material.h"
#include "text/TextMesh.h"

#include <algorithm>
#include <type_traits>

IMPLEMENT_CLASS(Font)

template <class TransferFunction> void Font::CharacterInfo::Transfer(TransferFunction& transfer) {
    transfer.SetVersion(2);
    transfer.Transfer(index, "index");
    transfer.Transfer(uv, "uv");
    transfer.Transfer(vert, "vert");
    transfer.Transfer(width, "width");
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>) {
        // The first records had no advance of their own: the quad's width was it.
        if (!transfer.IsCurrentVersion())
            width = vert.width;
    }
}
KELVO_INSTANTIATE_TRANSFER(Font::CharacterInfo)

bool Font::KerningCompare::operator()(const KerningPair& a, const KerningPair& b) const {
    // Only the low byte of each code counts, compared as signed, so 0xE9 (-23) sorts before 'A'
    // (65). Codes that share a low byte, such as 0x0141 and 0x41, are the same key, and lookups in
    // GetKerningOffset follow this order too.
    const SInt8 al = SInt8(a.first & 0xFF), bl = SInt8(b.first & 0xFF);
    if (al != bl)
        return al < bl;
    return SInt8(a.second & 0xFF) < SInt8(b.second & 0xFF);
}

// The default grid of 16 by 16 cells with offset 0 covers the codes 0 to 255.
Font::Font()
    : m_Kerning(1.0f), m_LineSpacing(0.1f), m_AsciiStartOffset(0), m_FontCountX(16), m_FontCountY(16),
      m_ConvertCase(0), m_GridFont(true), m_HackedOffset(0, 0) {}

void Font::Reset() {
    Super::Reset();
    m_Kerning = 1.0f;
    m_LineSpacing = 0.1f;
    m_AsciiStartOffset = 0;
    m_FontCountX = 16;
    m_FontCountY = 16;
    m_ConvertCase = 0;
}

template <class TransferFunction> void Font::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_AsciiStartOffset, "m_AsciiStartOffset");
    transfer.Transfer(m_FontCountX, "m_FontCountX");
    transfer.Transfer(m_FontCountY, "m_FontCountY");
    transfer.Transfer(m_Kerning, "m_Kerning");
    transfer.Transfer(m_LineSpacing, "m_LineSpacing");
    transfer.Transfer(m_PerCharacterKerning, "m_PerCharacterKerning");
    transfer.Transfer(m_ConvertCase, "m_ConvertCase");
    transfer.Transfer(m_DefaultMaterial, "m_DefaultMaterial");
    transfer.Transfer(m_CharacterRects, "m_CharacterRects", kRecordedFlag1);
    transfer.Transfer(m_Texture, "m_Texture", kRecordedFlag1);
    transfer.Transfer(m_KerningValues, "m_KerningValues", kRecordedFlag1);
    transfer.Transfer(m_GridFont, "m_GridFont", kRecordedFlag1);
    // Only this reader compiles the branch, so the other transfers leave the value alone. The
    // addition has to follow the read above; a stored 0.1 becomes 1.1.
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>) {
        // The first version stored the spacing less one line.
        if (transfer.IsOldVersion(1))
            m_LineSpacing += 1.0f;
    }
}
IMPLEMENT_OBJECT_SERIALIZE(Font)

void Font::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    // The stored scales are keyed by character code, but GetCharacterWidth searches by glyph
    // number, so the start offset is taken off each key: with offset 32, code 65 becomes glyph 33.
    // The subtraction is unsigned so that extreme values wrap instead of overflowing.
    m_GlyphWidthScales.clear();
    for (const std::pair<int, float>& scale : m_PerCharacterKerning)
        m_GlyphWidthScales.insert(std::make_pair(int(UInt32(scale.first) - UInt32(m_AsciiStartOffset)), scale.second));
    CacheRects();
    // When the font changes outside loading, text already laid out is stale. All text meshes are
    // applied again, whichever font they use.
    if (!awakeFromLoad) {
        std::vector<Object*> meshes;
        Object::FindObjectsOfType(TextMesh::GetClassIDStatic(), &meshes);
        for (Object* mesh : meshes)
            static_cast<TextMesh*>(mesh)->ApplyToMesh();
    }
}

void Font::CacheRects() {
    m_DirectCharacterRects.clear();
    m_DirectCharacterRects.resize(256);
    m_ExtendedCharacterRects.clear();
    for (size_t i = 0; i < m_CharacterRects.size(); ++i) {
        CharacterInfo& info = m_CharacterRects[i];
        // An index of -1 means the record's own position in the list. The number is written back
        // into the stored record, so later calls find it already set.
        if (info.index == -1)
            info.index = SInt32(i);
        // A negative index has no glyph number to describe.
        if (info.index < 0)
            continue;
        // Glyphs below 256 get a slot each for direct access, and a later duplicate overwrites an
        // earlier one.
        if (info.index < 256) {
            m_DirectCharacterRects[size_t(info.index)] = info;
            continue;
        }
        // The remaining glyphs are kept sorted by index, which the binary search in FindRectGlyph
        // depends on. Here the first record of a duplicated index stays.
        CharacterInfos::iterator at =
            std::lower_bound(m_ExtendedCharacterRects.begin(), m_ExtendedCharacterRects.end(), info);
        if (at == m_ExtendedCharacterRects.end() || at->index != info.index)
            m_ExtendedCharacterRects.insert(at, info);
    }
}

int Font::GetGlyphNo(int character) const {
    int c = character;
    if (m_ConvertCase == 1) {
        // Case conversion works on the low byte as a signed value, so 0xE9 becomes -23, while
        // without conversion the full code is kept. With upper-casing and offset 32, 'a' (97)
        // becomes 65 and then glyph 33.
        c = SInt8(character);
        if (c >= 'a' && c <= 'z')
            c += 'A' - 'a';
    } else if (m_ConvertCase == 2) {
        c = SInt8(character);
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
    }
    // Wraps for offsets a damaged file may give; such a glyph is simply absent.
    return int(UInt32(c) - UInt32(m_AsciiStartOffset));
}

const Font::CharacterInfo* Font::FindRectGlyph(int glyph) const {
    if (glyph < 0)
        return nullptr;
    // The size check covers a font whose tables have not been built yet. After that, a number
    // below 256 always yields a slot, even one that no record filled, so a non-null result does
    // not prove the glyph exists. The pointer lasts until CacheRects runs again.
    if (glyph < 256)
        return size_t(glyph) < m_DirectCharacterRects.size() ? &m_DirectCharacterRects[size_t(glyph)] : nullptr;
    CharacterInfo key;
    key.index = glyph;
    CharacterInfos::const_iterator at =
        std::lower_bound(m_ExtendedCharacterRects.begin(), m_ExtendedCharacterRects.end(), key);
    return at != m_ExtendedCharacterRects.end() && at->index == glyph ? &*at : nullptr;
}

void Font::GetCharacterRenderInfo(int character, Rectf& vert, Rectf& uv) const {
    const int g = GetGlyphNo(character);
    if (m_GridFont) {
        // A grid without columns or rows (a damaged file) has no cells to map to.
        if (m_FontCountX == 0 || m_FontCountY == 0) {
            vert = Rectf(0, 0, 0, 0);
            uv = Rectf(0, 0, 0, 0);
            return;
        }
        // The quad is one unit wide and reaches one unit down from the origin.
        vert = Rectf(0, 0, 1, -1);
        // Rows count from the top of the texture, while v grows upwards. In a 16 by 16 grid, glyph
        // 33 is row 2, column 1: top is 1 - 2/16 = 0.875, and the rectangle starts at (0.0625,
        // 0.8125) with sides of 0.0625. The 64-bit division keeps the most negative glyph number
        // divided by -1 from overflowing.
        const SInt64 row64 = SInt64(g) / m_FontCountX;
        const SInt16 row = SInt16(row64);
        const SInt16 column = SInt16(SInt64(g) - row64 * m_FontCountX);
        const float cw = 1.0f / float(m_FontCountX), ch = 1.0f / float(m_FontCountY);
        const float top = 1.0f - float(row) * ch;
        uv = Rectf(float(column) * cw, top - ch, cw, ch);
        return;
    }
    if (const CharacterInfo* info = FindRectGlyph(g)) {
        vert = info->vert;
        uv = info->uv;
    } else {
        vert = Rectf(0, 0, 0, 0);
        uv = Rectf(0, 0, 0, 0);
    }
}

bool Font::HasCharacter(int character) const {
    const int g = GetGlyphNo(character);
    if (m_GridFont)
        return SInt64(g) < SInt64(m_FontCountX) * SInt64(m_FontCountY);
    // Every number below 256 has a slot, so a non-zero width is what marks a filled one. A stored
    // glyph of zero width therefore counts as absent.
    if (g >= 0 && g < 256)
        return size_t(g) < m_DirectCharacterRects.size() && m_DirectCharacterRects[size_t(g)].width != 0.0f;
    return g >= 256 && FindRectGlyph(g) != nullptr;
}

float Font::GetCharacterWidth(int character) const {
    const int g = GetGlyphNo(character);
    if (m_GridFont) {
        // A grid glyph without a scale of its own is as wide as m_Kerning, which multiplies every
        // width: with m_Kerning 1.5, a scale of 0.5 gives 0.75.
        vector_map<int, float>::const_iterator scale = m_GlyphWidthScales.find(g);
        return scale != m_GlyphWidthScales.end() ? m_Kerning * scale->second : m_Kerning;
    }
    const CharacterInfo* info = FindRectGlyph(g);
    return info ? m_Kerning * info->width : 0.0f;
}

// In a grid font the tab can have its own width scale; other fonts use the width of a space.
float Font::GetTabWidth() const { return GetCharacterWidth(m_GridFont ? '\t' : ' '); }

bool Font::GetKerningOffset(UInt16 left, UInt16 right, float& offset) const {
    KerningValues::const_iterator at = m_KerningValues.find(KerningPair(left, right));
    // The caller's offset is left untouched when the pair has no entry.
    if (at == m_KerningValues.end())
        return false;
    offset = at->second;
    return true;
}

float Font::GetPixelScale() const {
    Texture* texture = m_Texture;
    if (!texture) {
        // The font's own texture comes first, and the material's main texture is only a fallback.
        if (Kelvo::Material* material = m_DefaultMaterial)
            texture = material->GetTexture(Tintora::Property("_MainTex"));
    }
    if (!texture) {
        DebugStringToFile("Unable to find texture for font", 0, "Font", __LINE__, kLogError, this);
        return 1.0f;
    }
    if (!m_GridFont)
        return 1.0f;
    // A grid font without columns, or cells narrower than a texel, has no cell width to scale by.
    const int cellWidth = m_FontCountX != 0 ? texture->GetDataWidth() / m_FontCountX : 0;
    // The result is the size of one texel when a cell is one unit wide: a texture 256 wide with 16
    // columns has cells of 16 texels, giving 0.0625.
    return cellWidth != 0 ? 1.0f / float(cellWidth) : 1.0f;
}

Kelvo::Material* Font::GetDefaultMaterial() const { return m_DefaultMaterial; }

void Font::SetDefaultMaterial(Kelvo::Material* material) {
    m_DefaultMaterial = PPtr<Kelvo::Material>(material);
    SetDirty();
}

Texture* Font::GetTexture() const { return m_Texture; }

void Font::SetTexture(Texture* texture) {
    m_Texture = PPtr<Texture>(texture);
    SetDirty();
}
