#pragma once
// The cursor over a block cache, base of the streamed and tolerant readers and writers. It
// keeps one block locked, reads and writes values at a byte position and crosses block borders
// transparently. Bytes are copied as they are; the visitors above convert byte order.
//
// Ranges outside the data are reported (once per Init) and leave a sticky error that readers
// test; the cursor never touches memory outside a locked block, never asks for a negative
// block and never writes the destination bytes of a range it could not read.
#include "serialize/CacheBase.h"

#include <cstring>
#include <type_traits>

class CacheWrap {
public:
    CacheWrap();
    // Destroying a cursor releases nothing: callers End it first.
    ~CacheWrap() {}

    // Binds the cursor and places it at position. size is the length of the object about to be
    // read; readers bound stored counts by what is left of it (GetObjectEnd).
    void Init(CacheBase& cacher, int position, int size, bool read);
    // The same on the cacher of another cursor, bounded by that cursor's object.
    void Init(CacheWrap& other, int position, bool read);
    // Releases the block and returns the final position. A writer that ends past the data, or
    // at 0, resizes the data to its position.
    int End();

    int GetPosition() const { return m_Position; }
    void SetPosition(int position);
    // The end of the object given to Init, never past the data.
    int GetObjectEnd() const { return m_ObjectEnd; }
    CacheBase* GetCacher() const { return m_Cacher; }

    void Read(void* destination, int size);
    void Write(const void* source, int size);
    // The typed family: numbers and bools, copied byte for byte.
    template <class T> requires std::is_arithmetic_v<T> void Read(T& value);
    // Reads at position and leaves the cursor after the value.
    template <class T> requires std::is_arithmetic_v<T> void Read(T& value, int position);
    template <class T> requires std::is_arithmetic_v<T> void Write(const T& value);
    void Align4Read();
    void Align4Write();

    // Reports a range outside the data ("[Position smaller than 0]", "[Size smaller than 0]",
    // and in read mode "[Position out of bounds!]"); true when it reported.
    bool OutOfBoundsError(int position, int size);
    // Marks the data corrupted for a reason of the caller's ("[<reason>]" in the message); only
    // the first report of a cursor is logged.
    void ReportCorruption(const char* reason, const char* file, int line);
    // Takes over the error of a cursor that read on this one's behalf, without a new message.
    void InheritError(const CacheWrap& other) { m_Error = m_Error || other.m_Error; }
    bool HasError() const { return m_Error; }

private:
    // The slow copies: through as many blocks as the range touches.
    void UpdateReadCache(void* destination, int size);
    void UpdateWriteCache(const void* source, int size);
    void CopyFromBlocks(unsigned char* destination, int position, int size);
    // Locks the block holding position unless it is the locked one; false without a block.
    bool LockBlockAt(int position);
    void Unlock();
    void LogCorruption(const char* reason, const char* file, int line) const;
    void SetAdvancedPosition(int position, int size);

    unsigned char* m_BlockBegin;
    int m_BlockStart; // position of the locked block's first byte
    int m_DataSize;   // data bytes in the locked block
    int m_Capacity;   // memory bytes of the locked block
    int m_Position;
    int m_Block;      // -1 when none is locked
    int m_BlockSize;
    int m_ObjectEnd;
    CacheBase* m_Cacher;
    bool m_Read;
    bool m_Error;
};

template <class T> requires std::is_arithmetic_v<T> inline void CacheWrap::Read(T& value) {
    const int n = static_cast<int>(sizeof(T));
    if (m_Position >= m_BlockStart && m_Position - m_BlockStart <= m_DataSize - n) {
        std::memcpy(&value, m_BlockBegin + (m_Position - m_BlockStart), sizeof(T));
        m_Position += n;
    } else {
        UpdateReadCache(&value, n);
    }
}

template <class T> requires std::is_arithmetic_v<T> inline void CacheWrap::Read(T& value, int position) {
    m_Position = position;
    Read(value);
}

template <class T> requires std::is_arithmetic_v<T> inline void CacheWrap::Write(const T& value) {
    const int n = static_cast<int>(sizeof(T));
    if (m_Position >= m_BlockStart && m_Position - m_BlockStart <= m_Capacity - n) {
        std::memcpy(m_BlockBegin + (m_Position - m_BlockStart), &value, sizeof(T));
        m_Position += n;
    } else {
        UpdateWriteCache(&value, n);
    }
}
