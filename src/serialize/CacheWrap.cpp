/*
 * Moves a byte cursor over a cacher, keeping one block locked so that small values inside it are
 * copied directly. Requests that do not fit the locked block go to slower loops that switch
 * blocks, and large reads pass whole blocks to the cacher's direct read. Init comes first and End
 * last, since End releases the block and lets a writer set the final length. The first problem is
 * logged and leaves an error flag set until the next Init; reads continue with whatever lies
 * inside the data.
 */
#include "serialize/CacheWrap.h"

#include "core/Logging.h"

#include <algorithm>
#include <climits>
#include <string>

CacheWrap::CacheWrap()
    : m_BlockBegin(nullptr), m_BlockStart(0), m_DataSize(0), m_Capacity(0), m_Position(0),
      m_Block(-1), m_BlockSize(1), m_ObjectEnd(0), m_Cacher(nullptr), m_Read(true),
      m_Error(false) {}

void CacheWrap::Init(CacheBase& cacher, int position, int size, bool read) {
    m_Cacher = &cacher;
    m_Read = read;
    m_Error = false;
    m_BlockSize = std::max(cacher.GetCacheSize(), 1);
    // The previous block is forgotten, not unlocked, so a cursor in use needs End before another
    // Init.
    m_Block = -1;
    m_BlockBegin = nullptr;
    m_BlockStart = m_DataSize = m_Capacity = 0;
    const long long length = cacher.GetFileLength();
    long long end = size >= 0 ? static_cast<long long>(position) + size : length;
    m_ObjectEnd = static_cast<int>(std::clamp<long long>(end, 0, length));
    m_Position = position;
    SetPosition(position);
}

void CacheWrap::Init(CacheWrap& other, int position, bool read) {
    Init(*other.m_Cacher, position, std::max(other.m_ObjectEnd - std::max(position, 0), 0), read);
}

int CacheWrap::End() {
    const int p = m_Position;
    OutOfBoundsError(p, 0);
    // A writer that stops inside the existing data leaves the length alone, so overwriting a part
    // does not cut off the rest.
    if (!m_Read && p >= 0 && (p > m_Cacher->GetFileLength() || p == 0))
        m_Cacher->Resize(p);
    Unlock();
    return p;
}

void CacheWrap::SetPosition(int position) {
    OutOfBoundsError(position, 0);
    m_Position = position;
    // A reader has nothing to lock past the data; the next read reports the position.
    if (position >= 0 && (!m_Read || position < m_Cacher->GetFileLength()))
        LockBlockAt(position);
}

bool CacheWrap::LockBlockAt(int position) {
    const int block = position / m_BlockSize;
    if (block == m_Block)
        return true;
    // Unlocking first keeps the cursor at one lock, and if the new lock fails, the zeroed sizes
    // send the next access through the slow path.
    Unlock();
    unsigned char *begin, *end, *capacityEnd;
    if (!m_Cacher->LockCacheBlock(block, &begin, &end, &capacityEnd, m_Read)) {
        ReportCorruption("Block could not be read", "CacheWrap", __LINE__);
        return false;
    }
    m_Block = block;
    m_BlockBegin = begin;
    m_BlockStart = block * m_BlockSize;
    m_Capacity = begin ? static_cast<int>(capacityEnd - begin) : 0;
    m_DataSize = begin ? static_cast<int>(std::max(end - begin, std::ptrdiff_t(0))) : 0;
    return true;
}

void CacheWrap::Unlock() {
    if (m_Block >= 0)
        m_Cacher->UnlockCacheBlock(m_Block);
    m_Block = -1;
    m_BlockBegin = nullptr;
    m_BlockStart = m_DataSize = m_Capacity = 0;
}

void CacheWrap::SetAdvancedPosition(int position, int size) {
    // The sum stops at INT_MAX, so a huge size from damaged data cannot wrap the position around.
    m_Position = static_cast<int>(std::min<long long>(static_cast<long long>(position) + size, INT_MAX));
}

bool CacheWrap::OutOfBoundsError(int position, int size) {
    const bool negativePosition = position < 0;
    const bool negativeSize = size < 0;
    // Only readers are held to the data length; a writer may go past it, and End then grows the
    // data.
    const bool pastEnd =
        m_Read && static_cast<long long>(position) + size > m_Cacher->GetFileLength();
    if (!negativePosition && !negativeSize && !pastEnd)
        return false;
    // Every fault of the first report is logged; later reports add nothing.
    const bool log = !m_Error;
    m_Error = true;
    if (log && negativePosition)
        LogCorruption("Position smaller than 0", "CacheWrap", 179);
    if (log && negativeSize)
        LogCorruption("Size smaller than 0", "CacheWrap", 182);
    if (log && pastEnd)
        LogCorruption("Position out of bounds!", "CacheWrap", 186);
    return true;
}

void CacheWrap::ReportCorruption(const char* reason, const char* file, int line) {
    if (!m_Error)
        LogCorruption(reason, file, line);
    m_Error = true;
}

void CacheWrap::LogCorruption(const char* reason, const char* file, int line) const {
    std::string message = "The file '" + (m_Cacher ? m_Cacher->GetPathName() : std::string()) +
                          "' is corrupted! Remove it and launch kelvo again!\n[" + reason + "]";
    DebugStringToFile(message.c_str(), 0, file, line, kLogFatal);
}

void CacheWrap::CopyFromBlocks(unsigned char* destination, int position, int size) {
    const long long last =
        std::min<long long>(static_cast<long long>(position) + size, m_Cacher->GetFileLength());
    // For position -4 and size 10 the loop starts at 0 and fills destination bytes 4 to 9 with
    // data bytes 0 to 5.
    for (long long at = std::max(position, 0); at < last;) {
        if (!LockBlockAt(static_cast<int>(at)))
            return;
        const long long dataEnd = std::min<long long>(last, m_BlockStart + m_DataSize);
        if (dataEnd <= at)
            return; // the cacher has fewer bytes than it claims
        std::memcpy(destination + (at - position), m_BlockBegin + (at - m_BlockStart),
                    static_cast<size_t>(dataEnd - at));
        at = dataEnd;
    }
}

void CacheWrap::UpdateReadCache(void* destination, int size) {
    const int p = m_Position;
    // An error does not stop the read: the part inside the data is copied and the position moves
    // by the full size, so later fields keep their offsets.
    OutOfBoundsError(p, size);
    if (size <= 0)
        return;
    CopyFromBlocks(static_cast<unsigned char*>(destination), p, size);
    SetAdvancedPosition(p, size);
}

void CacheWrap::Read(void* destination, int size) {
    if (size <= 0) {
        OutOfBoundsError(m_Position, size);
        return;
    }
    // Comparing with m_DataSize - size avoids a sum that could overflow. With no block locked
    // m_DataSize is 0, so the test fails for a positive size.
    if (m_Position >= m_BlockStart && m_Position - m_BlockStart <= m_DataSize - size) {
        std::memcpy(destination, m_BlockBegin + (m_Position - m_BlockStart),
                    static_cast<size_t>(size));
        m_Position += size;
        return;
    }
    int p = m_Position;
    unsigned char* out = static_cast<unsigned char*>(destination);
    if (OutOfBoundsError(p, size)) {
        // Whatever of the range lies inside the data is still read.
        CopyFromBlocks(out, p, size);
        SetAdvancedPosition(p, size);
        return;
    }
    // Up to the next block border through the cache.
    if (const int inBlock = p % m_BlockSize) {
        // With blocks of 100 bytes and enough physical length, 400 bytes at 250 become 50 to reach
        // the border at 300, 300 read directly and 50 from the last block.
        const int head = std::min(size, m_BlockSize - inBlock);
        CopyFromBlocks(out, p, head);
        p += head;
        out += head;
        size -= head;
    }
    // Whole blocks straight from the cacher.
    const int direct = (std::min(m_Cacher->GetPhysicalFileLength() - p, size) / m_BlockSize) *
                       m_BlockSize;
    if (direct > 0) {
        if (!m_Cacher->DirectRead(out, p, direct))
            ReportCorruption("Direct read failed", "CacheWrap", __LINE__);
        p += direct;
        out += direct;
        size -= direct;
    }
    CopyFromBlocks(out, p, size);
    m_Position = p + size;
}

void CacheWrap::UpdateWriteCache(const void* source, int size) {
    const int p = m_Position;
    if (p < 0 || size < 0 || size > INT_MAX - p) {
        OutOfBoundsError(p, size);
        if (p >= 0 && size >= 0)
            ReportCorruption("Position out of bounds!", "CacheWrap", 186);
        return;
    }
    const unsigned char* in = static_cast<const unsigned char*>(source);
    for (int at = p; at < p + size;) {
        // Writes are bounded by the block's capacity, not its data bytes, so they can extend the
        // data. A failure leaves m_Position where it was, though earlier blocks may already hold
        // new bytes.
        if (!LockBlockAt(at) || m_BlockStart + m_Capacity <= at) {
            ReportCorruption("Block could not be written", "CacheWrap", __LINE__);
            return;
        }
        const int count = std::min(p + size, m_BlockStart + m_Capacity) - at;
        std::memcpy(m_BlockBegin + (at - m_BlockStart), in + (at - p), static_cast<size_t>(count));
        at += count;
    }
    m_Position = p + size;
}

void CacheWrap::Write(const void* source, int size) {
    if (size > 0 && m_Position >= m_BlockStart && m_Position - m_BlockStart <= m_Capacity - size) {
        std::memcpy(m_BlockBegin + (m_Position - m_BlockStart), source, static_cast<size_t>(size));
        m_Position += size;
    } else if (size != 0) {
        UpdateWriteCache(source, size);
    }
}

void CacheWrap::Align4Read() {
    // Rounds up to a multiple of 4, so 5 becomes 8 and 8 stays; the cap is the largest such int.
    if (m_Position >= 0)
        m_Position = static_cast<int>(std::min((static_cast<long long>(m_Position) + 3) & ~3LL,
                                               static_cast<long long>(INT_MAX & ~3)));
}

void CacheWrap::Align4Write() {
    const unsigned char zero = 0;
    while (m_Position > 0 && (m_Position & 3)) {
        // A refused write leaves the position unchanged, and without this comparison the loop
        // would never end.
        const int before = m_Position;
        Write(zero);
        if (m_Position == before)
            return; // the write was refused
    }
}
