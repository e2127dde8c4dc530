// Text layout: the 3D layout engine on a 2,000-unit text of 25 lines (a rect font with kerning
// pairs, centre alignment), and the GUI layout cache's generation of the same text wrapped at
// 300 pixels, each beside a plain loop writing the same 8,000 vertices and 12,000 indices from a
// precomputed glyph table; and 50 cache hits beside a plain loop comparing the same 50 keys.
#include <benchmark/benchmark.h>

#include "core/math/Rect.h"
#include "platform/wii/WiiMemory.h"
#include "support/EngineStartup.h"
#include "text/Font.h"
#include "text/TextMeshGenerator.h"
#include "text/TextMeshGenerator2.h"
#include "text/UTF16String.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// 2000 units at 80 per line give 25 lines. Four vertices per unit make 8000, so the highest vertex
// number, 7999, fits the 16-bit indices.
const int kUnits = 2000, kLineLength = 80, kCachedTexts = 50;

// Built on the first call and shared by the benchmarks that need a font. Heaps and the object
// model must be up before the font is created, and AwakeFromLoad comes last, once the glyph and
// kerning tables are filled.
Font& BenchFont() {
    static Font* font = [] {
        wii::InitMemoryHeaps();
        testsupport::StartObjectModel();
        Font* f = new Font();
        f->Reset();
        f->SetGridFont(false);
        f->SetLineSpacing(16);
        // Covers printable ASCII with widths from 6 to 10, so that line widths depend on the text.
        // 'A' is 65: its width is 6 + 0, and its texture cell is column 1, row 4 of a 16 by 8
        // grid, at (0.0625, 0.5).
        for (int c = ' '; c <= '~'; ++c) {
            Font::CharacterInfo glyph;
            glyph.index = c;
            glyph.width = float(6 + c % 5);
            glyph.vert = Rectf(0, 0, glyph.width, -16);
            glyph.uv = Rectf(float(c % 16) / 16.0f, float(c / 16) / 8.0f, 1.0f / 16.0f, 1.0f / 8.0f);
            f->GetCharacterRects().push_back(glyph);
        }
        // Each pair is a capital followed by its small letter, 32 codes further on, from ('A',
        // 'a') to ('Z', 'z').
        for (int c = 'A'; c <= 'Z'; ++c)
            f->GetKerningValues().insert(std::make_pair(Font::KerningPair(UInt16(c), UInt16(c + 32)), -1.0f));
        f->AwakeFromLoad(true);
        return f;
    }();
    return *font;
}

// 25 lines of 79 printable characters and a newline.
std::string BenchText() {
    std::string text;
    // The newline test comes first and wins where both match, as at unit 559. Other units step
    // through 58 codes from 'A' to 'z', all of which have a glyph in BenchFont: unit 0 is 'A',
    // unit 1 is 'N', unit 6 a space.
    for (int i = 0; i < kUnits; ++i)
        text += (i + 1) % kLineLength == 0 ? '\n' : i % 7 == 6 ? ' ' : char('A' + (i * 13) % 58);
    return text;
}

void BM_TextMeshGenerator(benchmark::State& state) {
    TextMeshGenerator generator;
    generator.SetFont(&BenchFont());
    generator.SetText(BenchText());
    generator.m_Alignment = 1;
    generator.m_LineSpacing = 1;
    generator.m_TabSize = 40;
    // Sized for a full quad per unit, and allocated before the loop so that only the layout is
    // timed.
    std::vector<TextMeshGenerator::Vertex> vertices(kUnits * 4);
    std::vector<UInt16> indices(kUnits * 6);
    for (auto _ : state) {
        int vertexCount, indexCount;
        AABB bounds;
        generator.Generate(vertices.data(), indices.data(), vertexCount, indexCount, bounds);
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
    }
}
BENCHMARK(BM_TextMeshGenerator);

// The same output from a table made once: each unit's quad offset and texture rectangle.
struct PlainGlyph {
    float x0, y0, x1, y1;
    SInt16 u0, v0, u1, v1;
    bool drawn;
};

void BM_PlainGlyphLoop(benchmark::State& state) {
    const std::string text = BenchText();
    std::vector<PlainGlyph> table(text.size());
    float x = 0, y = 0;
    // Each quad takes the pen position before the pen moves. A glyph advances x by a fixed 8; a
    // newline puts x back to 0 and lowers y by 16, so unit 80, the first of the second line,
    // starts at (0, -16).
    for (size_t i = 0; i < text.size(); ++i) {
        PlainGlyph& g = table[i];
        g.drawn = text[i] != ' ' && text[i] != '\n';
        g.x0 = x, g.y0 = y, g.x1 = x + 8, g.y1 = y - 16;
        g.u0 = 0, g.v0 = 0, g.u1 = 256, g.v1 = 512;
        x = text[i] == '\n' ? 0 : x + 8;
        y -= text[i] == '\n' ? 16 : 0;
    }
    std::vector<TextMeshGenerator::Vertex> vertices(kUnits * 4);
    std::vector<UInt16> indices(kUnits * 6);
    for (auto _ : state) {
        int index = 0;
        for (size_t i = 0; i < table.size(); ++i) {
            const PlainGlyph& g = table[i];
            // Vertices are written for spaces and newlines too, which keeps unit i at vertex 4 *
            // i. Only the indices skip undrawn units, so they are packed through their own running
            // position.
            TextMeshGenerator::Vertex* v = &vertices[4 * i];
            v[0].position = Vector3f(g.x0, g.y0, 0);
            v[1].position = Vector3f(g.x1, g.y0, 0);
            v[2].position = Vector3f(g.x1, g.y1, 0);
            v[3].position = Vector3f(g.x0, g.y1, 0);
            v[0].uv.Set(g.u0, g.v1);
            v[1].uv.Set(g.u1, g.v1);
            v[2].uv.Set(g.u1, g.v0);
            v[3].uv.Set(g.u0, g.v0);
            if (!g.drawn)
                continue;
            const UInt16 b = UInt16(4 * i);
            // Two triangles that share the diagonal from b to b + 2. Unit 1 has b = 4 and gives 5,
            // 6, 4 and 6, 7, 4.
            const UInt16 quad[6] = {UInt16(b + 1), UInt16(b + 2), b, UInt16(b + 2), UInt16(b + 3), b};
            std::memcpy(&indices[size_t(index)], quad, sizeof(quad));
            index += 6;
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
    }
}
BENCHMARK(BM_PlainGlyphLoop);

// Widens each char to one 16-bit unit without decoding, which is right for the ASCII texts used
// here.
std::vector<UInt16> Units(const std::string& text) { return std::vector<UInt16>(text.begin(), text.end()); }

// A new layout each time (the cache flushed): generation, cursors and its mesh.
void BM_TextMeshGenerator2(benchmark::State& state) {
    Font& font = BenchFont();
    const std::vector<UInt16> units = Units(BenchText());
    const UTF16String text(units.data(), int(units.size()));
    for (auto _ : state) {
        TextMeshGenerator2& layout = TextMeshGenerator2::Get(text, &font, 1, 300, 40);
        benchmark::DoNotOptimize(&layout);
        TextMeshGenerator2::Flush();
    }
}
BENCHMARK(BM_TextMeshGenerator2);

// The texts differ only in their number, after 13 shared characters. Numbers 0 to 9 give 26 units
// and 10 to 49 give 27, so length alone cannot tell most of them apart.
std::vector<std::vector<UInt16>> CachedTexts() {
    std::vector<std::vector<UInt16>> texts;
    for (int i = 0; i < kCachedTexts; ++i) {
        std::string label("Label number ");
        label += std::to_string(i);
        label += " of the menu";
        texts.push_back(Units(label));
    }
    return texts;
}

void BM_LayoutCacheHits(benchmark::State& state) {
    Font& font = BenchFont();
    const std::vector<std::vector<UInt16>> texts = CachedTexts();
    // The views are built over texts, which stays alive and unchanged until the function ends.
    std::vector<UTF16String> views;
    for (const std::vector<UInt16>& t : texts)
        views.emplace_back(t.data(), int(t.size()));
    // Fills the cache before timing, so the loop below asks for layouts that are already there.
    // The arguments must be the same in both places, or the first round would time generation.
    for (const UTF16String& view : views)
        TextMeshGenerator2::Get(view, &font, 0, 0, 40);
    for (auto _ : state)
        for (const UTF16String& view : views)
            benchmark::DoNotOptimize(&TextMeshGenerator2::Get(view, &font, 0, 0, 40));
    // Leaves the cache empty for whichever benchmark runs next.
    TextMeshGenerator2::Flush();
}
BENCHMARK(BM_LayoutCacheHits);

// The same 50 keys found by comparing font, anchor, wrap width, tab size and text in a list.
struct PlainKey {
    int font, anchor;
    float wrap, tab;
    std::vector<UInt16> text;
};

// A linear search: text i is found after i + 1 keys, so one iteration makes 1275 key comparisons.
// Lengths are compared before the bytes, which keeps memcmp within both texts; the factor 2 is the
// size of a unit in bytes.
void BM_PlainKeyCompare(benchmark::State& state) {
    const std::vector<std::vector<UInt16>> texts = CachedTexts();
    std::vector<PlainKey> keys;
    for (const std::vector<UInt16>& t : texts)
        keys.push_back({2, 0, 0, 40, t});
    for (auto _ : state)
        for (const std::vector<UInt16>& t : texts)
            for (const PlainKey& key : keys)
                if (key.font == 2 && key.anchor == 0 && key.wrap == 0 && key.tab == 40 && key.text.size() == t.size() &&
                    std::memcmp(key.text.data(), t.data(), t.size() * 2) == 0) {
                    // The match is used before leaving the key loop, so the compiler cannot drop
                    // the search.
                    benchmark::DoNotOptimize(&key);
                    break;
                }
}
BENCHMARK(BM_PlainKeyCompare);

} // namespace
