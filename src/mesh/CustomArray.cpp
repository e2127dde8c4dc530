/*
 * Gathers values and single bits in a chain of heap blocks and copies them out as one buffer.
 * Every stored byte gets its room from Reserve, which fills the last block and chains another when
 * the room runs out. Pending bits wait outside the blocks until eight have gathered or FlushBits
 * pads them, so GetOffset leaves them out. A failed allocation sets a lasting flag, after which
 * Reserve returns null.
 */
#include "mesh/CustomArray.h"

#include <cstring>
#include <new>

CustomArray::CustomArray(UInt32 startSize) {
    m_First = m_Last = NewCell(startSize ? startSize : 1);
    if (!m_First)
        m_Failed = true;
}

CustomArray::~CustomArray() {
    for (CustomCell* cell = m_First; cell;) {
        CustomCell* next = cell->next;
        delete[] cell->block.data;
        delete cell;
        cell = next;
    }
    delete[] m_Collapsed;
}

CustomArray::CustomCell* CustomArray::NewCell(UInt32 capacity) {
    CustomCell* cell = new (std::nothrow) CustomCell;
    if (!cell)
        return nullptr;
    cell->block.data = new (std::nothrow) UInt8[capacity];
    if (!cell->block.data) {
        delete cell;
        return nullptr;
    }
    cell->block.capacity = capacity;
    cell->block.used = 0;
    cell->next = nullptr;
    return cell;
}

UInt8* CustomArray::Reserve(UInt32 size) {
    if (m_Failed)
        return nullptr;
    CustomBlock& last = m_Last->block;
    if (last.capacity - last.used < size) {
        // The tail of the old block stays unused and is not counted in used: with 2 bytes left of
        // 4096, a 4-byte value goes to the start of a new 8192-byte block. Above 0x7FFFFFFF
        // doubling would overflow, so the capacity is repeated instead.
        UInt32 capacity = last.capacity > 0x7FFFFFFFu ? last.capacity : last.capacity * 2;
        if (capacity < size)
            capacity = size;
        CustomCell* cell = NewCell(capacity);
        if (!cell) {
            m_Failed = true;
            return nullptr;
        }
        m_Last->next = cell;
        m_Last = cell;
    }
    CustomBlock& block = m_Last->block;
    UInt8* p = block.data + block.used;
    block.used += size;
    return p;
}

void CustomArray::FlushBits() {
    if (!m_BitCount)
        return;
    // Moves the pending bits to the top of the byte: 1, 0, 1 is held as 5 and stored as 5 << 5 =
    // 0xA0.
    const UInt8 byte = static_cast<UInt8>(m_BitByte << (8 - m_BitCount));
    m_BitByte = 0;
    m_BitCount = 0;
    if (UInt8* p = Reserve(1))
        *p = byte;
}

CustomArray& CustomArray::Store(UInt8 value) {
    FlushBits();
    if (UInt8* p = Reserve(1))
        *p = value;
    return *this;
}

CustomArray& CustomArray::Store(UInt16 value) {
    FlushBits();
    // The write position can be odd, so the value is copied as bytes and not through a UInt16
    // pointer.
    if (UInt8* p = Reserve(2))
        std::memcpy(p, &value, 2);
    return *this;
}

CustomArray& CustomArray::Store(UInt32 value) {
    FlushBits();
    if (UInt8* p = Reserve(4))
        std::memcpy(p, &value, 4);
    return *this;
}

CustomArray& CustomArray::StoreBit(bool bit) {
    m_BitByte = static_cast<UInt8>((m_BitByte << 1) | (bit ? 1 : 0));
    if (++m_BitCount == 8) {
        const UInt8 byte = m_BitByte;
        m_BitByte = 0;
        m_BitCount = 0;
        if (UInt8* p = Reserve(1))
            *p = byte;
    }
    return *this;
}

CustomArray& CustomArray::EndBits() {
    FlushBits();
    return *this;
}

UInt32 CustomArray::GetOffset() const {
    UInt32 total = 0;
    for (const CustomCell* cell = m_First; cell; cell = cell->next)
        total += cell->block.used;
    return total;
}

void* CustomArray::Collapse(void* destination) {
    // The pending bits must be flushed before the total is taken, or the last byte would be
    // missing from the copy. A destination given by the caller needs room for that total.
    FlushBits();
    const UInt32 total = GetOffset();
    if (m_Failed || total == 0)
        return nullptr;
    UInt8* out = static_cast<UInt8*>(destination);
    if (!out) {
        delete[] m_Collapsed;
        m_Collapsed = new (std::nothrow) UInt8[total];
        if (!m_Collapsed)
            return nullptr;
        out = m_Collapsed;
    }
    UInt8* p = out;
    for (const CustomCell* cell = m_First; cell; cell = cell->next) {
        if (cell->block.used)
            std::memcpy(p, cell->block.data, cell->block.used);
        p += cell->block.used;
    }
    return out;
}
