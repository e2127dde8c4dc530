#pragma once
// The library's byte stream over a buffer, for cooked meshes: values are copied in memory
// order, never swapped. Reads stop at the bytes written: a read past them copies nothing, so
// the typed reads give 0 there, and the read position stays.
#include "core/Types.h"

#include <sdk/px/Foundation.h>

class MemoryStream : public px::Stream {
public:
    // Over the caller's buffer of the capacity (not owned), or, with null, over a buffer of
    // its own of that capacity.
    MemoryStream(UInt8* buffer, UInt32 capacity);
    ~MemoryStream() override;
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;

    px::u8 readByte() const override;
    px::u16 readWord() const override;
    px::u32 readDword() const override;
    float readFloat() const override;
    double readDouble() const override;
    void readBuffer(void* buffer, px::u32 size) const override;
    px::Stream& storeByte(px::u8 b) override;
    px::Stream& storeWord(px::u16 w) override;
    px::Stream& storeDword(px::u32 d) override;
    px::Stream& storeFloat(float f) override;
    px::Stream& storeDouble(double f) override;
    // Grows first when the bytes would reach the capacity: by 4096 bytes, or by twice the
    // size when that exceeds 4096.
    px::Stream& storeBuffer(const void* buffer, px::u32 size) override;

    bool OwnsBuffer() const { return m_OwnsBuffer; }
    UInt32 GetReadPosition() const { return m_ReadPosition; }
    UInt32 GetSize() const { return m_Size; }
    UInt32 GetCapacity() const { return m_Capacity; }
    const UInt8* GetBuffer() const { return m_Buffer; }

private:
    template <class T> T Read() const {
        T value{};
        readBuffer(&value, sizeof(T));
        return value;
    }
    bool m_OwnsBuffer;
    mutable UInt32 m_ReadPosition;
    UInt32 m_Size;
    UInt32 m_Capacity;
    UInt8* m_Buffer;
};
