#pragma once
// A file or a byte vector seen as a row of equally sized blocks that a reader locks, uses and
// unlocks. Block b covers the data bytes from b * block size up to (b + 1) * block size.
#include <string>

class CacheBase {
public:
    virtual ~CacheBase() {}
    // Makes the block available: begin is its first byte, end the end of the data bytes in it
    // (begin itself for a block past the end of the data) and capacityEnd the end of its memory.
    // Returns false, with null pointers, for a block it cannot give (negative, no memory).
    virtual bool LockCacheBlock(int block, unsigned char** begin, unsigned char** end,
                                unsigned char** capacityEnd, bool read) = 0;
    virtual void UnlockCacheBlock(int block) = 0;
    virtual void Resize(int size) = 0;
    virtual int GetFileLength() const = 0;
    virtual int GetPhysicalFileLength() const = 0;
    // Copy bytes without going through blocks. A range that does not lie inside the data is
    // refused: false, and nothing is copied.
    virtual bool DirectRead(void* buffer, int position, int size) = 0;
    virtual bool DirectWrite(const void* data, int position, int size) = 0;
    virtual int GetCacheSize() const = 0;
    virtual std::string GetPathName() const = 0;
};

// Copies [position, position + size) of the data into destination through the blocks. Bytes
// of the range outside the data are not written; returns whether the whole range was inside.
bool ReadFileCache(CacheBase& cacher, void* destination, int position, int size);
