// The text layouts over any settings: the input picks a test font (a grid font with width
// scales, or a rect font whose glyphs lie below and above 256, with an absent glyph, an index
// of -1, a negative index and kerning pairs), an anchor, an alignment, a wrap width, a tab size
// and a text. The text goes through the 3D layout engine as UTF-8 and through the GUI layout
// cache as UTF-16; every index written must name a written vertex.
//
// Input: font byte (bit 0: rect, bit 1: pixel-correct), anchor byte (signed), alignment byte
// (signed), wrap width and tab size as big-endian float bits, then the text.
#include "core/BaseObject.h"
#include "core/math/Rect.h"
#include "mesh/Mesh.h"
#include "serialize/PersistentManager.h"
#include "text/Font.h"
#include "text/TextMeshGenerator.h"
#include "text/TextMeshGenerator2.h"
#include "text/UTF16String.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

Font* MakeGridFont() {
    Font* font = new Font();
    font->Reset();
    font->SetLineSpacing(1.5f);
    font->SetAsciiStartOffset(32);
    font->GetPerCharacterKerning() = {{'i', 0.5f}, {'\t', 4}, {'W', 1.5f}};
    font->AwakeFromLoad(true);
    return font;
}

Font* MakeRectFont() {
    Font* font = new Font();
    font->Reset();
    font->SetGridFont(false);
    font->SetLineSpacing(12.4f);
    for (int index : {int('A'), int('B'), -1, 0x141, 0x141, int('Z'), int(' '), 0x2000, -9, 0xFFFF, int('\t')}) {
        Font::CharacterInfo glyph;
        glyph.index = index;
        glyph.width = index == 'Z' ? 0.0f : float(5 + (index & 7)) + 0.5f;
        glyph.vert = Rectf(-0.5f, 1.5f, glyph.width, -10.5f);
        glyph.uv = Rectf(0.25f, 0.5f, 0.125f, 0.25f);
        font->GetCharacterRects().push_back(glyph);
    }
    font->GetKerningValues().insert(std::make_pair(Font::KerningPair('A', 'B'), -2.5f));
    font->GetKerningValues().insert(std::make_pair(Font::KerningPair(' ', 'A'), 1.0f));
    font->GetKerningValues().insert(std::make_pair(Font::KerningPair('\n', 'B'), 3.0f));
    font->AwakeFromLoad(true);
    return font;
}

bool Start() {
    Object::InitializeAllClasses();
    new PathNamePersistentManager(0, 2);
    return true;
}

float FloatAt(const uint8_t* p) {
    return std::bit_cast<float>(UInt32(p[0]) << 24 | UInt32(p[1]) << 16 | UInt32(p[2]) << 8 | UInt32(p[3]));
}

void Check(bool ok) {
    if (!ok)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool s_Started = Start();
    static Font* s_Grid = MakeGridFont();
    static Font* s_Rect = MakeRectFont();
    (void)s_Started;
    if (size < 11)
        return 0;
    Font* font = data[0] & 1 ? s_Rect : s_Grid;
    const bool pixelCorrect = (data[0] & 2) != 0;
    const int anchor = SInt8(data[1]);
    const int alignment = SInt8(data[2]);
    const float wrapWidth = FloatAt(data + 3);
    const float tabSize = FloatAt(data + 7);
    const std::string text(reinterpret_cast<const char*>(data + 11), size - 11);

    TextMeshGenerator generator;
    generator.SetFont(font);
    generator.SetText(text);
    generator.m_Anchor = SInt16(anchor);
    generator.m_Alignment = SInt16(alignment);
    generator.m_LineSpacing = 1;
    generator.m_TabSize = tabSize;
    generator.m_PixelCorrect = pixelCorrect;
    const int units = generator.GetUTF16Length();
    // Exactly the arrays a caller must give, so a write past them is caught.
    std::vector<TextMeshGenerator::Vertex> vertices(size_t(units) * 4);
    std::vector<UInt16> indices(size_t(units) * 6);
    int vertexCount = -1, indexCount = -1;
    AABB bounds;
    generator.Generate(vertices.data(), indices.data(), vertexCount, indexCount, bounds);
    Check(vertexCount == units * 4 && indexCount >= 0 && indexCount <= units * 6);
    for (int i = 0; i < indexCount; ++i)
        Check(indices[size_t(i)] < vertexCount);

    std::vector<UInt16> wide((size - 11) / 2);
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = UInt16(data[11 + 2 * i] << 8 | data[12 + 2 * i]);
    TextMeshGenerator2& layout =
        TextMeshGenerator2::Get(UTF16String(wide.data(), int(wide.size())), font, anchor, wrapWidth, tabSize);
    Check(layout.GetCursorPositions().size() == wide.size() + 1);
    Mesh& mesh = *layout.GetMesh();
    std::vector<UInt32> triangles;
    mesh.GetTriangles(triangles);
    for (UInt32 index : triangles)
        Check(index < UInt32(mesh.GetVertexCount()));
    const Rectf area(10, 20, wrapWidth, 40);
    const int n = int(wide.size());
    Check(layout.GetCursorIndexAtPosition(area, Vector2f(tabSize, wrapWidth)) <= n);
    Check(layout.GetCursorIndexAtPosition(area, Vector2f(-5, 30)) <= n);
    volatile float sink = layout.GetCursorPosition(area, anchor).x + layout.GetExtent().width;
    (void)sink;
    TextMeshGenerator2::Flush();
    return 0;
}
