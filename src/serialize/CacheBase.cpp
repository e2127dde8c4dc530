/*
 * Walks the blocks that a byte range touches, holding one lock at a time, and copies the part of
 * each that lies inside both the range and the data.
 */
#include "serialize/CacheBase.h"

#include <algorithm>
#include <cstring>

bool ReadFileCache(CacheBase& cacher, void* destination, int position, int size) {
    if (size <= 0)
        return size == 0 && position >= 0;
    const int blockSize = cacher.GetCacheSize();
    const long long first = std::max(position, 0);
    const long long last = std::min<long long>(static_cast<long long>(position) + size,
                                               cacher.GetFileLength());
    unsigned char* out = static_cast<unsigned char*>(destination);
    for (long long at = first; at < last;) {
        const int block = static_cast<int>(at / blockSize);
        unsigned char *begin, *end, *capacityEnd;
        if (!cacher.LockCacheBlock(block, &begin, &end, &capacityEnd, true))
            return false;
        const long long blockStart = static_cast<long long>(block) * blockSize;
        // With blocks of 100 bytes, a read of 80 bytes at 250 takes 50 from block 2, then 30 from
        // block 3.
        const long long dataEnd = std::min(last, blockStart + (end - begin));
        if (dataEnd > at)
            std::memcpy(out + (at - position), begin + (at - blockStart),
                        static_cast<size_t>(dataEnd - at));
        cacher.UnlockCacheBlock(block);
        // A block with nothing to give would stall the loop, so the copy fails here, after the
        // unlock.
        if (dataEnd <= at)
            return false;
        at = dataEnd;
    }
    return position >= 0 && static_cast<long long>(position) + size <= cacher.GetFileLength();
}
