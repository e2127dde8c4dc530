#pragma once
// A byte array that grows by chaining blocks, each twice the size of the one before, so that
// stored data never moves while it grows; Collapse copies it into one contiguous buffer at the
// end. Values are stored in the host's order and never straddle two blocks. A block that
// cannot be had makes the array failed: later stores do nothing and HasFailed tells.
#include "core/Types.h"

class CustomArray {
public:
    explicit CustomArray(UInt32 startSize = 4096);
    ~CustomArray();
    CustomArray(const CustomArray&) = delete;
    CustomArray& operator=(const CustomArray&) = delete;

    // Each first stores the pending bits.
    CustomArray& Store(UInt8 value);
    CustomArray& Store(UInt16 value);
    CustomArray& Store(UInt32 value);
    // Bits fill a byte from its most significant bit; the byte is stored after the eighth.
    CustomArray& StoreBit(bool bit);
    // Pads the pending bits with zeros and stores their byte.
    CustomArray& EndBits();

    // Bytes stored so far.
    UInt32 GetOffset() const;
    // Copies every block, in order, to destination, or into the array's own buffer (the
    // previous one is freed) when destination is null. Null when nothing was stored or the
    // buffer cannot be had.
    void* Collapse(void* destination = nullptr);

    bool HasFailed() const { return m_Failed; }

private:
    struct CustomBlock {
        UInt8* data;
        UInt32 capacity;
        UInt32 used;
    };
    struct CustomCell {
        CustomBlock block;
        CustomCell* next;
    };

    // The current block with room for size more bytes, chaining a new one when it lacks it.
    UInt8* Reserve(UInt32 size);
    CustomCell* NewCell(UInt32 capacity);
    void FlushBits();

    CustomCell* m_First;
    CustomCell* m_Last;
    UInt8* m_Collapsed = nullptr;
    UInt8 m_BitByte = 0;
    UInt8 m_BitCount = 0;
    bool m_Failed = false;
};
