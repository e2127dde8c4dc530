/*
 * Loads the console's ROM font and draws text with it as textured quads. DrawString moves a pen
 * through the text and hands each visible character to DrawChar, which finds its cell, has
 * LoadSheet bind the right texture sheet and lets DrawCell emit the quad. BeginRender must run
 * before drawing, and again after other code has changed the graphics state, because the font
 * remembers which sheet it bound last. If the font could not be loaded the header stays null, and
 * measuring and drawing do nothing.
 */
#include "platform/wii/RomFont.h"

#include <sdk/mtx.h>

#include <cstdarg>
#include <cstdio>
#include <new>

namespace rvlaux {

RomFont::RomFont() : m_Scale(1.0f), m_Header(nullptr), m_Buffer(nullptr), m_LoadedSheet(-1) {
    // The buffer size depends on the console's font encoding, so it has to be asked for before
    // allocating.
    m_BufferSize = OSGetFontEncode() == OS_FONT_ENCODE_SJIS ? OS_FONT_SIZE_SJIS : OS_FONT_SIZE_ANSI;
    m_Buffer = OSAllocFromMEM2ArenaLo(m_BufferSize, 32);
    // The header pointer is set only once the font is initialised; the other methods take null to
    // mean there is no font.
    if (m_Buffer && OSInitFont(static_cast<OSFontHeader*>(m_Buffer)))
        m_Header = static_cast<OSFontHeader*>(m_Buffer);
}

void RomFont::BeginRender(const GXRenderModeObj& mode) {
    Mtx44 projection;
    // Top is 0 and bottom the frame buffer height, so one unit is one pixel and y grows downwards.
    MTXOrtho(projection, 0.0f, mode.efbHeight, 0.0f, mode.fbWidth, 0.0f, 1.0f);
    GXSetProjection(projection, GX_ORTHOGRAPHIC);
    Mtx identity;
    PSMTXIdentity(identity);
    GXLoadPosMtxImm(identity, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    GXSetViewport(0.0f, 0.0f, mode.fbWidth, mode.efbHeight, 0.0f, 1.0f);

    GXSetNumChans(0);
    GXSetNumTexGens(1);
    // Texture coordinates are sent as whole texels; the matrix LoadSheet puts in GX_TEXMTX0 scales
    // them to the 0 to 1 range.
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_TEXMTX0, GX_FALSE, GX_PTIDENTITY);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
    // With zero for the first and last inputs the stage yields texture times register 1, which is
    // what SetColor writes.
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_C1, GX_CC_ZERO);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_A1, GX_CA_ZERO);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, GX_TRUE, GX_TEVPREV);
    // Resets the colour to white, so a caller's SetColor must come after BeginRender.
    SetColor(GXColor{255, 255, 255, 255});
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
    GXSetZMode(GX_FALSE, GX_ALWAYS, GX_FALSE);
    GXSetCullMode(GX_CULL_NONE);

    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_POS, GX_POS_XY, GX_U16, 0);
    GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_TEX0, GX_TEX_ST, GX_U16, 0);
    // Other rendering may have replaced the texture and its matrix, so the next character has to
    // bind its sheet again.
    m_LoadedSheet = -1;
}

void RomFont::SetColor(GXColor colour) { GXSetTevColor(GX_TEVREG1, colour); }

int RomFont::printf(int flags, int x, int y, int width, int height, int lineHeight,
                    const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return DrawString(flags, x, y, width, height, lineHeight, text);
}

int RomFont::Advance(unsigned char c) const {
    if (!m_Header)
        return 0;
    // Characters outside the font take the substitute's width. This also keeps the table index in
    // range, so it must come before the lookup.
    if (c < m_Header->firstChar || c > m_Header->lastChar)
        c = static_cast<unsigned char>(m_Header->invalChar);
    const u8* widths = reinterpret_cast<const u8*>(m_Header) + m_Header->widthTable;
    u8 w = widths[c - m_Header->firstChar];
    if (w == 0)
        w = widths[m_Header->invalChar - m_Header->firstChar];
    // Truncated per character: a width of 13 at scale 1.5 gives 19.
    return static_cast<int>(w * m_Scale);
}

int RomFont::CalcWidth(const char* text, int count) const {
    int width = 0;
    // Adds up the same truncated advances DrawString moves by, so its word wrap measures what will
    // be drawn. A newline is measured like any other character.
    for (int i = 0; i < count && text[i]; ++i)
        width += Advance(static_cast<unsigned char>(text[i]));
    return width;
}

void RomFont::LoadSheet(int sheet) {
    if (!m_Header || sheet == m_LoadedSheet)
        return;
    u8* image = reinterpret_cast<u8*>(m_Header) + m_Header->sheetImage +
                static_cast<u32>(sheet) * m_Header->sheetSize;
    GXTexObj texture;
    GXInitTexObj(&texture, image, m_Header->sheetWidth, m_Header->sheetHeight,
                 static_cast<GXTexFmt>(m_Header->sheetFormat), GX_CLAMP, GX_CLAMP, GX_FALSE);
    GXInitTexObjLOD(&texture, GX_NEAR, GX_NEAR, 0.0f, 0.0f, 0.0f, GX_FALSE, GX_FALSE, GX_ANISO_1);
    GXLoadTexObj(&texture, GX_TEXMAP0);
    Mtx scale;
    // One texel becomes 1/width of the sheet: on a sheet 512 wide, s = 256 maps to 0.5.
    PSMTXScale(scale, 1.0f / m_Header->sheetWidth, 1.0f / m_Header->sheetHeight, 1.0f);
    GXLoadTexMtxImm(scale, GX_TEXMTX0, GX_MTX2x4);
    m_LoadedSheet = sheet;
}

void RomFont::DrawCell(int x, int y, int cellX, int cellY) {
    if (!m_Header)
        return;
    // Positions are unsigned 16-bit, so a negative coordinate is held at 0 instead of wrapping
    // round to the far side.
    auto u16c = [](long v) { return static_cast<u16>(v < 0 ? 0 : (v > 65535 ? 65535 : v)); };
    long w = static_cast<long>(m_Header->cellWidth * m_Scale);
    long h = static_cast<long>(m_Header->cellHeight * m_Scale);
    u16 s0 = u16c(cellX), t0 = u16c(cellY);
    u16 s1 = u16c(cellX + m_Header->cellWidth), t1 = u16c(cellY + m_Header->cellHeight);
    GXBegin(GX_QUADS, GX_VTXFMT7, 4);
    GXPosition2u16(u16c(x), u16c(y));
    GXTexCoord2u16(s0, t0);
    GXPosition2u16(u16c(x + w), u16c(y));
    GXTexCoord2u16(s1, t0);
    GXPosition2u16(u16c(x + w), u16c(y + h));
    GXTexCoord2u16(s1, t1);
    GXPosition2u16(u16c(x), u16c(y + h));
    GXTexCoord2u16(s0, t1);
    GXEnd();
}

void RomFont::DrawChar(int x, int y, unsigned char c) {
    if (!m_Header)
        return;
    if (c < m_Header->firstChar || c > m_Header->lastChar || Advance(c) == 0)
        c = static_cast<unsigned char>(m_Header->invalChar);
    // Cells are numbered row by row, sheet after sheet. With 8 columns and 4 rows, index 45 is on
    // sheet 1 at place 13, which is column 5, row 1.
    const int perSheet = m_Header->sheetColumn * m_Header->sheetRow;
    const int index = c - m_Header->firstChar;
    const int inSheet = index % perSheet;
    LoadSheet(index / perSheet);
    DrawCell(x, y, (inSheet % m_Header->sheetColumn) * m_Header->cellWidth,
             (inSheet / m_Header->sheetColumn) * m_Header->cellHeight);
}

int RomFont::DrawString(int flags, int x, int y, int width, int height, int lineHeight,
                        const char* text) {
    if (!m_Header || !text)
        return 0;
    if (lineHeight == 0)
        lineHeight = static_cast<int>(m_Header->cellHeight * m_Scale);
    const bool wrap = flags & kWrap;
    // kWrapWords has no effect without kWrap.
    const bool words = wrap && (flags & kWrapWords);
    const int cellHeight = static_cast<int>(m_Header->cellHeight * m_Scale);
    int penX = 0, penY = 0, widest = 0;
    auto newLine = [&]() {
        if (penX > widest)
            widest = penX;
        penX = 0;
        penY += lineHeight;
    };
    for (const char* p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\n') {
            newLine();
            continue;
        }
        // At the start of a word, the whole word is measured ahead. One too long for a full line
        // still moves down, then is split by the character wrap below.
        if (words && c != ' ' && (p == text || p[-1] == ' ' || p[-1] == '\n') && penX > 0) {
            int word = 0;
            while (p[word] && p[word] != ' ' && p[word] != '\n')
                ++word;
            if (penX + CalcWidth(p, word) >= width)
                newLine();
        }
        int advance = Advance(c);
        // Reaching the width exactly also wraps: pen 90 plus advance 10 breaks at width 100. The
        // penX test lets the first character of a line stay even if it is wider than the line.
        if (wrap && penX > 0 && penX + advance >= width) {
            newLine();
            if (words && c == ' ')
                continue; // the blank that broke the line is not drawn at its start
        }
        // Characters below the height are skipped but still laid out, so they count in the
        // returned width.
        if (penY + cellHeight <= height && c != ' ')
            DrawChar(x + penX, y + penY, c);
        penX += advance;
    }
    // The last line has no newLine call to record its width.
    if (penX > widest)
        widest = penX;
    return widest;
}

} // namespace rvlaux

namespace wii {

rvlaux::RomFont& GetRomFont() {
    // Built in static storage: the heaps may not exist yet when it is first asked for.
    alignas(rvlaux::RomFont) static unsigned char s_storage[sizeof(rvlaux::RomFont)];
    // Only the pointer is static, so no destructor runs at exit. The first call takes the font
    // buffer from the MEM2 arena, so it must come while the arena can still supply it.
    static rvlaux::RomFont* s_font = new (s_storage) rvlaux::RomFont();
    return *s_font;
}

} // namespace wii
