/*
 * Carries cooked mesh bytes from a writer to a reader through one growing buffer. The typed stores
 * funnel into storeBuffer and the typed reads into readBuffer. m_Size marks the end of the written
 * bytes while m_ReadPosition moves on its own, so stored data can be read from its start without a
 * rewind. A buffer taken from the caller serves until the first growth; from then on the stream
 * owns its memory.
 */
#include "physics/MemoryStream.h"

#include <cstring>

MemoryStream::MemoryStream(UInt8* buffer, UInt32 capacity)
    : m_OwnsBuffer(buffer == nullptr), m_ReadPosition(0), m_Size(0), m_Capacity(capacity), m_Buffer(buffer) {
    if (!m_Buffer)
        m_Buffer = capacity ? new UInt8[capacity] : nullptr;
}

MemoryStream::~MemoryStream() {
    if (m_OwnsBuffer)
        delete[] m_Buffer;
}

px::u8 MemoryStream::readByte() const { return Read<px::u8>(); }
px::u16 MemoryStream::readWord() const { return Read<px::u16>(); }
px::u32 MemoryStream::readDword() const { return Read<px::u32>(); }
float MemoryStream::readFloat() const { return Read<float>(); }
double MemoryStream::readDouble() const { return Read<double>(); }

void MemoryStream::readBuffer(void* buffer, px::u32 size) const {
    // In 64 bits: a position near the top and a large size must not wrap past the check.
    if (static_cast<UInt64>(m_ReadPosition) + size > m_Size)
        return;
    if (size)
        std::memcpy(buffer, m_Buffer + m_ReadPosition, size);
    m_ReadPosition += size;
}

px::Stream& MemoryStream::storeByte(px::u8 b) { return storeBuffer(&b, sizeof(b)); }
px::Stream& MemoryStream::storeWord(px::u16 w) { return storeBuffer(&w, sizeof(w)); }
px::Stream& MemoryStream::storeDword(px::u32 d) { return storeBuffer(&d, sizeof(d)); }
px::Stream& MemoryStream::storeFloat(float f) { return storeBuffer(&f, sizeof(f)); }
px::Stream& MemoryStream::storeDouble(double f) { return storeBuffer(&f, sizeof(f)); }

px::Stream& MemoryStream::storeBuffer(const void* buffer, px::u32 size) {
    // Reaching the capacity exactly also grows, so a stream made with null and capacity 0
    // allocates on its first store: 0 + 4 >= 0 gives 4096 bytes.
    if (static_cast<UInt64>(m_Size) + size >= m_Capacity) {
        const UInt64 grown = static_cast<UInt64>(m_Capacity) + (size > 4096 ? 2 * static_cast<UInt64>(size) : 4096);
        if (grown > 0xffffffffu)
            return *this; // more than the address space: nothing is stored
        UInt8* bigger = new UInt8[static_cast<size_t>(grown)];
        if (m_Size)
            std::memcpy(bigger, m_Buffer, m_Size);
        // A caller's buffer is not freed and keeps just the bytes written before this growth.
        if (m_OwnsBuffer)
            delete[] m_Buffer;
        m_Buffer = bigger;
        m_Capacity = static_cast<UInt32>(grown);
        m_OwnsBuffer = true;
    }
    if (size)
        std::memcpy(m_Buffer + m_Size, buffer, size);
    m_Size += size;
    return *this;
}
