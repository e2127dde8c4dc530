/*
 * Serves a read-only file as blocks held in memory and lets several such files share a fixed set
 * of open-file slots. A lock finds the block or reads it from the file, evicting the least
 * recently used unlocked block when the limit is reached. Each file access first goes through the
 * global slot table, which reopens the file if it was closed to make room for another. A block
 * already in memory needs no open file.
 */
#include "serialize/FileCache.h"

#include "core/Logging.h"
#include "platform/wii/WiiMemory.h"

#include <algorithm>

OpenFilesCache gOpenFilesCache;

FileCacherRead::FileCacherRead(const std::string& path, int blockSize, int blockLimit)
    : m_BlockSize(std::max(blockSize, 1)), m_BlockLimit(blockLimit), m_UseCounter(0),
      m_Path(PathToAbsolutePath(path)) {
    m_FileSize = std::max(::GetFileLength(m_Path), 0);
}

FileCacherRead::~FileCacherRead() {
    for (auto& entry : m_Blocks)
        wii::FreeMem2(entry.second.data);
    m_Blocks.clear();
    // The slot table holds a raw pointer to m_File, so it has to be cleared before the member is
    // destroyed.
    gOpenFilesCache.ForceClose(&m_File);
}

bool FileCacherRead::LockCacheBlock(int block, unsigned char** begin, unsigned char** end,
                                    unsigned char** capacityEnd, bool) {
    *begin = *end = *capacityEnd = nullptr;
    if (block < 0)
        return false;
    auto found = m_Blocks.find(block);
    if (found == m_Blocks.end()) {
        // The limit can be exceeded: when every block is locked nothing is freed and the new one
        // is still added. UnlockCacheBlock then brings the count back down.
        if (static_cast<int>(m_Blocks.size()) >= m_BlockLimit)
            FreeSingleCache();
        CacheBlock record = {static_cast<unsigned char*>(wii::AllocMem2(static_cast<size_t>(m_BlockSize), 32)),
                             block, 0, 0};
        if (!record.data || !ReadCacheBlock(record)) {
            wii::FreeMem2(record.data);
            return false;
        }
        found = m_Blocks.insert(std::make_pair(block, record)).first;
    }
    CacheBlock& record = found->second;
    record.lastUsed = ++m_UseCounter;
    ++record.lockCount;
    // In a file of 250 bytes with blocks of 100, block 2 ends after 50 data bytes and block 3 has
    // none.
    const long long inFile = static_cast<long long>(m_FileSize) - static_cast<long long>(block) * m_BlockSize;
    *begin = record.data;
    *end = record.data + std::clamp<long long>(inFile, 0, m_BlockSize);
    *capacityEnd = record.data + m_BlockSize;
    return true;
}

void FileCacherRead::UnlockCacheBlock(int block) {
    auto found = m_Blocks.find(block);
    if (found == m_Blocks.end() || found->second.lockCount <= 0)
        return;
    if (--found->second.lockCount == 0 && static_cast<int>(m_Blocks.size()) > m_BlockLimit)
        FreeSingleCache();
}

bool FileCacherRead::FreeSingleCache() {
    auto oldest = m_Blocks.end();
    for (auto it = m_Blocks.begin(); it != m_Blocks.end(); ++it)
        if (it->second.lockCount == 0 &&
            (oldest == m_Blocks.end() || it->second.lastUsed < oldest->second.lastUsed))
            oldest = it;
    if (oldest == m_Blocks.end())
        return false;
    wii::FreeMem2(oldest->second.data);
    m_Blocks.erase(oldest);
    return true;
}

bool FileCacherRead::ReadCacheBlock(CacheBlock& record) {
    const long long start = static_cast<long long>(record.block) * m_BlockSize;
    const long long count = std::min<long long>(m_BlockSize, m_FileSize - start);
    // A block past the end of the file succeeds without touching the file.
    if (count < 1)
        return true;
    return gOpenFilesCache.OpenCached(&m_File, m_Path) &&
           m_File.Read(static_cast<int>(start), record.data, static_cast<int>(count));
}

void FileCacherRead::Resize(int) {
    DebugStringToFile("Never to be called", 0, "FileCache", 255, kLogFatal);
}

bool FileCacherRead::DirectRead(void* buffer, int position, int size) {
    if (position < 0 || size < 0)
        return false;
    if (m_FileSize - position < size) {
        DebugStringToFile("m_FileSize - position < size", 0, "FileCache", 157, kLogFatal);
        return false;
    }
    return size == 0 || (gOpenFilesCache.OpenCached(&m_File, m_Path) &&
                         m_File.Read(position, buffer, size));
}

OpenFilesCache::OpenFilesCache() : m_Counter(0) {
    for (int i = 0; i < kSlotCount; ++i) {
        m_Files[i] = nullptr;
        m_TimeStamps[i] = 0;
    }
}

bool OpenFilesCache::OpenCached(File* file, const std::string& path) {
    ++m_Counter;
    for (int i = 0; i < kSlotCount; ++i) {
        // A listed file that has been closed elsewhere does not count as a hit and is opened again
        // below.
        if (m_Files[i] == file && file->IsOpen()) {
            m_TimeStamps[i] = m_Counter;
            return true;
        }
    }
    // Clearing the file's old slot keeps it from holding two. Cleared slots have stamp 0, below
    // any used stamp, so the search takes them before closing another file.
    ForceClose(file);
    int slot = 0;
    for (int i = 1; i < kSlotCount; ++i)
        if (m_TimeStamps[i] < m_TimeStamps[slot])
            slot = i;
    if (m_Files[slot])
        m_Files[slot]->Close();
    m_Files[slot] = nullptr;
    m_TimeStamps[slot] = 0;
    // The slot is emptied before the open, so a failure leaves it free rather than pointing to a
    // closed file.
    if (!file->Open(path, 0))
        return false;
    m_Files[slot] = file;
    m_TimeStamps[slot] = m_Counter;
    return true;
}

void OpenFilesCache::ForceClose(File* file) {
    for (int i = 0; i < kSlotCount; ++i) {
        if (m_Files[i] == file) {
            file->Close();
            m_Files[i] = nullptr;
            m_TimeStamps[i] = 0;
        }
    }
}
