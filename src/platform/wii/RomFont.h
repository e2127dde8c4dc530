#pragma once
// The console's ROM font. Its buffer is taken from the MEM2 arena when the heaps come up, so it
// lies outside the pools.
#include <sdk/os.h>

namespace rvlaux {

class RomFont {
public:
    RomFont();
    void* GetBuffer() const { return m_Buffer; }
    u32 GetBufferSize() const { return m_BufferSize; }

private:
    float m_Scale;
    void* m_Buffer;
    u32 m_BufferSize;
};

} // namespace rvlaux

namespace wii {
// The one ROM font, created on first use.
rvlaux::RomFont& GetRomFont();
} // namespace wii
