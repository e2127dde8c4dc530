#pragma once
// Text drawn with the console's ROM font. The font buffer is taken from the MEM2 arena when the
// heaps come up, so it lies outside the pools.
#include <sdk/gx.h>
#include <sdk/os.h>

namespace rvlaux {

class RomFont {
public:
    enum { kWrap = 1, kWrapWords = 2 };

    RomFont();
    void* GetBuffer() const { return m_Buffer; }
    u32 GetBufferSize() const { return m_BufferSize; }
    const OSFontHeader* GetHeader() const { return m_Header; }
    float GetScale() const { return m_Scale; }
    void SetScale(float scale) { m_Scale = scale; }

    // Orthographic over the mode's frame buffer, texture x colour register 1 (white), blended
    // by source alpha, 16-bit integer positions and texture coordinates.
    void BeginRender(const GXRenderModeObj& mode);
    // The colour register the glyphs are multiplied by.
    void SetColor(GXColor colour);
    // Formats into 256 bytes (longer text is cut) and draws it.
    int printf(int flags, int x, int y, int width, int height, int lineHeight, const char* format,
               ...) __attribute__((format(printf, 8, 9)));
    // Draws Latin-1 text: "\n" starts a line; flag kWrap wraps before a character that would
    // reach the width, with kWrapWords too whole words move to the next line. Lines below the
    // height are not drawn. A line height of 0 is the font's cell height. Returns the widest
    // line's width.
    int DrawString(int flags, int x, int y, int width, int height, int lineHeight,
                   const char* text);
    // The advances of count characters, each times the scale and truncated.
    int CalcWidth(const char* text, int count) const;
    void LoadSheet(int sheet);
    void DrawCell(int x, int y, int cellX, int cellY);

private:
    int Advance(unsigned char c) const;
    void DrawChar(int x, int y, unsigned char c);

    float m_Scale;
    OSFontHeader* m_Header;
    void* m_Buffer;
    u32 m_BufferSize;
    int m_LoadedSheet;
};

} // namespace rvlaux

namespace wii {
// The one ROM font, created on first use.
rvlaux::RomFont& GetRomFont();
} // namespace wii
