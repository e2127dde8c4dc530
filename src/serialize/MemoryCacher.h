#pragma once
// A growable byte vector seen as 256-byte blocks. The vector stays with its owner; writing
// grows it block by block and the writer's End cuts it to the written length.
#include "serialize/CacheBase.h"

#include <vector>

class MemoryCacher : public CacheBase {
public:
    explicit MemoryCacher(std::vector<unsigned char>& data);

    bool LockCacheBlock(int block, unsigned char** begin, unsigned char** end,
                        unsigned char** capacityEnd, bool read) override;
    void UnlockCacheBlock(int block) override;
    void Resize(int size) override;
    int GetFileLength() const override { return m_DataLength; }
    int GetPhysicalFileLength() const override { return m_DataLength; }
    bool DirectRead(void* buffer, int position, int size) override;
    bool DirectWrite(const void* data, int position, int size) override;
    int GetCacheSize() const override { return kBlockSize; }
    std::string GetPathName() const override { return "MemoryStream"; }

    int GetLockCount() const { return m_LockCount; }

    static const int kBlockSize = 256;

private:
    std::vector<unsigned char>& m_Data;
    int m_DataLength;
    int m_LockCount;
};
