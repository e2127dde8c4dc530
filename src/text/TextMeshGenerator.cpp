#include "text/TextMeshGenerator.h"

#include "core/Endian.h"
#include "core/PPtr.h"
#include "core/UTF8.h"
#include "gui/GUIFixedPoint.h"
#include "serialize/ResourceManager.h"
#include "text/Font.h"

#include <algorithm>
#include <bit>

namespace {
TextMeshGenerator::Layout* s_Layout = nullptr;
// Kept by reference: a font that goes away is looked up again.
PPtr<Font> s_BuiltinFont;

} // namespace

void TextMeshGenerator::SetLayout(Layout* layout) { s_Layout = layout; }
TextMeshGenerator::Layout* TextMeshGenerator::GetLayout() { return s_Layout; }

TextMeshGenerator::TextMeshGenerator()
    : m_OffsetZ(0.0f), m_Alignment(0), m_Anchor(0), m_CharacterSize(1.0f), m_LineSpacing(1.0f),
      m_TabSize(4.0f), m_PixelCorrect(false), m_Font(nullptr) {}

TextMeshGenerator::~TextMeshGenerator() {}

void TextMeshGenerator::SetFont(Font* font) {
    if (!font) {
        font = s_BuiltinFont;
        if (!font) {
            font = GetBuiltinResource<Font>("Arial Rounded Bold.ttf");
            s_BuiltinFont = PPtr<Font>(font);
        }
    }
    m_Font = font;
}

void TextMeshGenerator::SetText(const std::string& text) {
    m_Text.clear();
    ConvertUTF8toUTF16(text, m_Text);
}

void TextMeshGenerator::Generate(void* vertices, void* indices, int maxCharacters, int& vertexCount,
                                 int& indexCount, AABB& bounds) const {
    vertexCount = 0;
    indexCount = 0;
    bounds = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    if (!s_Layout)
        return;
    std::vector<Glyph> glyphs;
    s_Layout->Generate(*this, glyphs);
    s_Layout->CalculateBoundingBox(*this, bounds);
    // 16-bit indices reach 16,384 characters.
    const int count = std::min({int(glyphs.size()), std::max(maxCharacters, 0), 0x10000 / kVerticesPerCharacter});
    UInt8* out = static_cast<UInt8*>(vertices);
    UInt8* index = static_cast<UInt8*>(indices);
    for (int c = 0; c < count; ++c) {
        const Glyph& glyph = glyphs[c];
        for (int k = 0; k < 4; ++k, out += kVertexStride) {
            WriteBE32(out, std::bit_cast<UInt32>(glyph.position[k].x));
            WriteBE32(out + 4, std::bit_cast<UInt32>(glyph.position[k].y));
            WriteBE32(out + 8, std::bit_cast<UInt32>(glyph.position[k].z));
            WriteBE16(out + 12, UInt16(SaturatedFixed16(glyph.uv[k].x, 4096.0f)));
            WriteBE16(out + 14, UInt16(SaturatedFixed16(glyph.uv[k].y, 4096.0f)));
        }
        const UInt32 first = UInt32(c * 4);
        const UInt32 quad[6] = {first, first + 1, first + 2, first, first + 2, first + 3};
        for (UInt32 i : quad) {
            WriteBE16(index, i);
            index += 2;
        }
    }
    vertexCount = count * 4;
    indexCount = count * 6;
}

void TextMeshGenerator::CalculateBoundingBox(AABB& bounds) const {
    bounds = AABB(Vector3f(0, 0, 0), Vector3f(0, 0, 0));
    if (s_Layout)
        s_Layout->CalculateBoundingBox(*this, bounds);
}
