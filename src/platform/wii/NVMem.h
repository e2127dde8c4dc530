#pragma once
// Save data on flash: reference-counted handles whose operations start a flash command and
// complete later in the flash library's callback, the save banner builder, and the GUI's copy
// buffer.
//
// A handle runs one operation at a time: starting another while one is pending is refused with
// NAND_RESULT_BUSY and changes nothing. Paths must lie in the home directory or the temporary
// directory (absolute, or relative to the current directory, which is kept there), be at most
// 63 characters and hold no NUL; others are refused at the start. Buffers given to Read and
// Write are used when the operation completes and must stay valid until then.
#include "core/CallDelayed.h"
#include "core/Types.h"

#include <sdk/nand.h>

#include <string>

class Object;

namespace wii {

// What a waiting coroutine looks at: the results and the done flag. The callbacks write the
// results first and the done flag last.
struct AsyncCommand {
    SInt32 m_Result = NAND_RESULT_UNKNOWN;      // start result of the latest operation
    SInt32 m_AsyncResult = NAND_RESULT_UNKNOWN; // its result once completed
    bool m_Completed = false;

    bool IsDone() const { return m_Completed; }
    // Calls 'callback'(target, userData) from the mode-2 delayed-call passes once the done flag
    // is set, at most once a frame and never in this frame; then 'cleanup'(userData) runs. If
    // the target goes first, only the cleanup runs. The handle must outlive the wait (the
    // waiting coroutine holds a reference).
    void CallWhenDone(DelayedCallManager::DelayedCall* callback, Object* target, void* userData,
                      DelayedCallManager::CleanupUserData* cleanup);
};

// A reference count embedded in a handle, 1 after construction. The last release destroys the
// handle and hands its memory (a MEM2 block) to the end-of-frame release, since it may happen
// inside a flash callback.
template <class T>
class RefCount {
public:
    void Retain();
    void Release();
    SInt32 GetRefCount() const { return m_RefCount; }

private:
    SInt32 m_RefCount = 1;
};

} // namespace wii

namespace nvmem {

struct AsyncBaseImpl : wii::AsyncCommand {
    NANDCommandBlock m_Block;

    AsyncBaseImpl();
    bool IsPending() const { return m_Result == NAND_RESULT_OK && !m_Completed; }
};

// The generic completion for a handle type: the result, then the done flag, then the
// operation's reference goes.
template <class T>
struct AsyncBase : AsyncBaseImpl {
    static void Completed(s32 result, NANDCommandBlock* block);
};

class File : public AsyncBase<File>, public wii::RefCount<File> {
public:
    File();
    ~File();
    long Create(const std::string& path, UInt8 permissions, UInt8 attributes);
    long Open(const std::string& path, UInt8 mode);
    // |check| other than NAND_RESULT_OK refuses the start with that result (a script's buffer
    // that is no live block), as a refused path is.
    long Read(void* buffer, unsigned long count, long check = NAND_RESULT_OK);
    long Write(const void* buffer, unsigned long count, long check = NAND_RESULT_OK);
    long Seek(long offset, long origin);
    long Tell();
    long GetLength();
    long Close();

    SInt32 m_Position = 0;
    u32 m_Length = 0;
    SInt32 m_Transferred = 0; // bytes read or written, or a negative flash result
    // A script block (platform/wii/ScriptBlocks.h) the transfer in flight pins, pinned with this
    // file as its context; the transfer's completion unpins it. 0 when none.
    UInt32 m_PinnedBuffer = 0;
    NANDFileInfo m_FileInfo;

private:
    static void TransferCompleted(s32 result, NANDCommandBlock* block);
    static void SeekCompleted(s32 result, NANDCommandBlock* block);
    static void TellCompleted(s32 result, NANDCommandBlock* block);
    u32 m_TellValue = 0;
};

class Directory : public AsyncBase<Directory>, public wii::RefCount<Directory> {
public:
    Directory();
    ~Directory();
    long Read(const std::string& path);
    long Create(const std::string& path, UInt8 permissions, UInt8 attributes);
    long ChangeCurrent(const std::string& path);
    // The current and the home directory, valid until the next call of either; "" when the
    // flash cannot say.
    static const char* GetCurrent();
    static const char* GetHome();

    u32 m_EntryCount = 0;
    char* m_NameList = nullptr; // MEM1; the names one after another, each ended by a NUL
    char m_Path[NAND_MAX_PATH + 1];

    static char m_DirNameCache[64];

private:
    static void CountCompleted(s32 result, NANDCommandBlock* block);
    static void NamesCompleted(s32 result, NANDCommandBlock* block);
    void FreeNameList();
};

class System : public AsyncBase<System>, public wii::RefCount<System> {
public:
    System();
    long GetFreeBlocks();
    long Check(int blocks, int inodes);
    long GetAvailableArea();
    long GetHomeDirUsage();
    long GetTmpDirUsage();
    long GetType(const std::string& path);
    long Delete(const std::string& path);
    long Move(const std::string& path, const std::string& destinationDir);
    long SetStatus(const std::string& path, long ownerId, UInt16 groupId, UInt8 attribute,
                   UInt8 permission);
    long GetStatus(const std::string& path);

    u32 m_FreeBytes = 0, m_FreeInodes = 0;
    u32 m_CheckAnswer = 0;
    u32 m_AvailableBlocks = 0, m_AvailableInodes = 0;
    u32 m_HomeBlocks = 0, m_HomeInodes = 0;
    u32 m_TmpBlocks = 0, m_TmpInodes = 0;
    NANDStatus m_Status;
    u8 m_Type = 0;
};

// The save banner in the flash's layout, in one 32-byte aligned MEM1 block (null when MEM1 ran
// out; then every call does nothing).
class Banner {
public:
    enum { kSize = NAND_BANNER_SIZE, kIconCount = NAND_BANNER_ICONS };
    Banner(unsigned long flags, const UInt16* title, int titleLength, const UInt16* subtitle,
           int subtitleLength);
    ~Banner();
    Banner(const Banner&) = delete;
    Banner& operator=(const Banner&) = delete;

    // 0x6000 bytes of a 32-byte aligned image.
    void SetBannerTexture(const void* image);
    // 0x1200 bytes into icon slot 'index'; an index outside 0 to 7 changes nothing.
    void SetIconTexture(int index, const void* image);
    // The leading icons whose 2-bit speed is not 0.
    int IconCount() const;
    UInt8* GetData() { return m_Data; }

private:
    UInt8* m_Data;
};

} // namespace nvmem

std::string GetCopyBuffer();
void SetCopyBuffer(const std::string& text);
