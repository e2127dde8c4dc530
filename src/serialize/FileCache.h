#pragma once
// A disc file read in blocks kept in MEM2, and the table that keeps at most five disc files
// open at once.
#include "core/Types.h"
#include "platform/wii/File.h"
#include "serialize/CacheBase.h"

#include <map>
#include <string>

class FileCacherRead : public CacheBase {
public:
    // Takes the file's length now; the file is opened at the first block read. The cache tries
    // to hold no more than blockLimit blocks (it grows past it while they are all locked).
    FileCacherRead(const std::string& path, int blockSize, int blockLimit);
    ~FileCacherRead() override;
    FileCacherRead(const FileCacherRead&) = delete;
    FileCacherRead& operator=(const FileCacherRead&) = delete;

    // Fails for a negative block, when MEM2 has no block's worth of memory, or when the disc
    // read fails (the block is then dropped, so the next lock reads again).
    bool LockCacheBlock(int block, unsigned char** begin, unsigned char** end,
                        unsigned char** capacityEnd, bool read) override;
    void UnlockCacheBlock(int block) override;
    // The file cache is never written.
    void Resize(int size) override;
    int GetFileLength() const override { return m_FileSize; }
    int GetPhysicalFileLength() const override { return m_FileSize; }
    bool DirectRead(void* buffer, int position, int size) override;
    bool DirectWrite(const void*, int, int) override { return false; }
    int GetCacheSize() const override { return m_BlockSize; }
    std::string GetPathName() const override { return m_Path; }

    int GetBlockCount() const { return static_cast<int>(m_Blocks.size()); }
    bool IsFileOpen() const { return m_File.IsOpen(); }

private:
    struct CacheBlock {
        unsigned char* data;
        int block;
        int lockCount;
        UInt32 lastUsed;
    };
    // Frees the unlocked block used least recently; false when every block is locked.
    bool FreeSingleCache();
    bool ReadCacheBlock(CacheBlock& block);

    std::map<int, CacheBlock> m_Blocks;
    int m_BlockSize;
    int m_BlockLimit;
    int m_FileSize;
    UInt32 m_UseCounter;
    std::string m_Path;
    File m_File;
};

class OpenFilesCache {
public:
    OpenFilesCache();
    // Makes sure the file is open, closing the one used least recently when all slots are
    // taken; false when the file cannot be opened.
    bool OpenCached(File* file, const std::string& path);
    // Closes the file if it is among the open ones.
    void ForceClose(File* file);

    static const int kSlotCount = 5;

private:
    File* m_Files[kSlotCount];
    UInt32 m_TimeStamps[kSlotCount];
    UInt32 m_Counter;
};

extern OpenFilesCache gOpenFilesCache;
