#include "platform/wii/RomFont.h"

#include <new>

namespace rvlaux {

RomFont::RomFont() : m_Scale(1.0f) {
    m_BufferSize = OSGetFontEncode() == OS_FONT_ENCODE_SJIS ? OS_FONT_SIZE_SJIS : OS_FONT_SIZE_ANSI;
    m_Buffer = OSAllocFromMEM2ArenaLo(m_BufferSize, 32);
}

} // namespace rvlaux

namespace wii {

rvlaux::RomFont& GetRomFont() {
    // Built in static storage: the heaps may not exist yet when it is first asked for.
    alignas(rvlaux::RomFont) static unsigned char s_storage[sizeof(rvlaux::RomFont)];
    static rvlaux::RomFont* s_font = new (s_storage) rvlaux::RomFont();
    return *s_font;
}

} // namespace wii
