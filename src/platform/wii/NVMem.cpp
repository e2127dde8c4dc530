/*
 * Runs operations on the console's flash memory without waiting for them. A File, Directory or
 * System method hands its SDK call to Begin, which refuses a second operation on a busy handle,
 * resets the results and takes a reference for the time the operation runs. The SDK's callback
 * later stores the outcome in the handle, marks it completed and gives the reference back, so a
 * handle dropped by its owner lives until then. Callers look at m_Completed themselves or let
 * CallWhenDone do so. Banner, which builds a save banner in memory, and the copy buffer stand
 * apart from this.
 */
#include "platform/wii/NVMem.h"

#include "core/BaseObject.h"
#include "core/Endian.h"
#include "platform/wii/ScriptBlocks.h"
#include "platform/wii/WiiMemory.h"

#include <sdk/os.h>

#include <cstring>
#include <new>


namespace wii {

template <class T>
void RefCount<T>::Retain() {
    // Completions release handles from flash callbacks, which could interrupt the increment
    // halfway and lose a count.
    BOOL level = OSDisableInterrupts();
    ++m_RefCount;
    OSRestoreInterrupts(level);
}

template <class T>
void RefCount<T>::Release() {
    BOOL level = OSDisableInterrupts();
    // Whether this was the last reference is decided while interrupts are off, so just one of two
    // competing releases sees zero. The destructor then runs at once, but the memory goes to
    // AddDelayedMemPtr instead of being freed here. Handles therefore have to come from the heap.
    bool last = --m_RefCount == 0;
    OSRestoreInterrupts(level);
    if (last) {
        T* handle = static_cast<T*>(this);
        handle->~T();
        AddDelayedMemPtr(handle); // may run inside a flash callback
    }
}

// The template bodies are in this source file, so other files can link against them only through
// these instantiations.
template class RefCount<nvmem::File>;
template class RefCount<nvmem::Directory>;
template class RefCount<nvmem::System>;

namespace {

// What one CallWhenDone has to remember until its command completes. The command is held by plain
// pointer without a reference, so it must outlive the wait.
struct WaitRecord {
    DelayedCallManager::DelayedCall* callback;
    Object* target;
    void* userData;
    DelayedCallManager::CleanupUserData* cleanup;
    const AsyncCommand* command;
};

void WaitCleanup(void* userData) {
    WaitRecord* record = static_cast<WaitRecord*>(userData);
    // The caller's cleanup and data are read out first, because the record is gone by the time the
    // cleanup runs.
    DelayedCallManager::CleanupUserData* cleanup = record->cleanup;
    void* data = record->userData;
    delete record;
    if (cleanup)
        cleanup(data);
}

// Compares the record's address, so that cancelling one wait leaves other waits on the same target
// alone.
bool SameRecord(void* callUserData, void* matchData) { return callUserData == matchData; }

void WaitStep(Object* target, void* userData) {
    WaitRecord* record = static_cast<WaitRecord*>(userData);
    // The delayed call comes back here until the command has completed; then the callback runs
    // once and the call cancels itself.
    if (!record->command->m_Completed)
        return;
    record->callback(target, record->userData);
    // The record must not be used after this, since cancelling may free it through WaitCleanup.
    if (DelayedCallManager* calls = GetDelayedCallManager())
        calls->CancelCallDelayed(PPtr<Object>(target), WaitStep, SameRecord, record);
}

} // namespace

void AsyncCommand::CallWhenDone(DelayedCallManager::DelayedCall* callback, Object* target,
                                void* userData, DelayedCallManager::CleanupUserData* cleanup) {
    BOOL level = OSDisableInterrupts();
    // The callback is not run from here, even when the command has already completed: WaitStep
    // finds that out in a later frame. WaitCleanup owns the record from the moment the call is
    // scheduled.
    WaitRecord* record = new WaitRecord{callback, target, userData, cleanup, this};
    if (record)
        CallDelayed(WaitStep, PPtr<Object>(target), 0.0f, record, -1.0f, WaitCleanup,
                    DelayedCallManager::kRunDynamicFrameRate | DelayedCallManager::kWaitForNextFrame);
    OSRestoreInterrupts(level);
}

} // namespace wii

namespace nvmem {
namespace {

std::string s_CopyBuffer;

// Paths a script may reach: the home and the temporary directory and what lies below them.
// Relative paths are taken from the current directory, which ChangeCurrent keeps there, and
// the flash refuses "." and "..".
long CheckPath(const std::string& path) {
    // A null character inside the string would let the check see a longer path than the SDK does,
    // so the two lengths must agree. The length limit also bounds the copy into m_Path in
    // Directory::Read.
    if (path.empty() || path.size() > NAND_MAX_PATH || std::strlen(path.c_str()) != path.size())
        return NAND_RESULT_INVALID;
    if (path[0] != '/')
        return NAND_RESULT_OK;
    char home[NAND_MAX_PATH + 1];
    if (NANDGetHomeDir(home) != NAND_RESULT_OK)
        return NAND_RESULT_ACCESS;
    for (const char* area : {static_cast<const char*>(home), "/tmp"}) {
        size_t n = std::strlen(area);
        // The character after the area must end the path or be a slash: "/tmp" and "/tmp/a" pass,
        // while "/tmpfile" merely shares the prefix and is refused.
        if (path.compare(0, n, area) == 0 && (path.size() == n || path[n] == '/'))
            return NAND_RESULT_OK;
    }
    return NAND_RESULT_ACCESS;
}

// Starting an operation: refused while one is pending; otherwise the results are reset, the
// operation holds a reference, and a refused start gives it back.
template <class T, class Call>
long Begin(T* handle, long check, Call call) {
    // Returns before touching a field, so the pending operation keeps its results and its
    // reference.
    if (handle->IsPending())
        return NAND_RESULT_BUSY;
    handle->m_AsyncResult = NAND_RESULT_UNKNOWN;
    handle->m_Completed = false;
    // The reset and the reference must come before the call, because the completion may run before
    // the call returns. Taken later, the reference could miss the completion's Release, and the
    // reset could erase its result.
    handle->Retain();
    // A failed check takes the place of the SDK's answer, so both kinds of refusal end up in
    // m_Result.
    long result = check != NAND_RESULT_OK ? check : static_cast<long>(call());
    // The operation's own reference may be gone already if it completed quickly, so the caller
    // must hold one across this call.
    handle->m_Result = static_cast<SInt32>(result);
    // No completion follows a refused start, so the reference is returned here; m_Completed stays
    // false, and the reason is found in m_Result.
    if (result != NAND_RESULT_OK)
        handle->Release();
    return result;
}

template <class T>
T* HandleOf(NANDCommandBlock* block) {
    // The block carries the address the AsyncBaseImpl constructor stored, read back here as an
    // AsyncBase<T>. This holds as long as AsyncBaseImpl lies at the start of AsyncBase<T>; the
    // outer cast then adjusts to T.
    return static_cast<T*>(static_cast<AsyncBase<T>*>(NANDGetUserData(block)));
}

} // namespace

AsyncBaseImpl::AsyncBaseImpl() {
    // Clearing has to come first, since the user data set next is kept in the block.
    std::memset(&m_Block, 0, sizeof(m_Block));
    NANDSetUserData(&m_Block, this);
}

template <class T>
void AsyncBase<T>::Completed(s32 result, NANDCommandBlock* block) {
    T* handle = HandleOf<T>(block);
    // The result is stored before m_Completed, which tells pollers that it may be read. Release
    // comes last because it may destroy the handle.
    handle->m_AsyncResult = result;
    handle->m_Completed = true;
    handle->Release();
}

template struct AsyncBase<File>;
template struct AsyncBase<Directory>;
template struct AsyncBase<System>;

// ---- File ----

File::File() { std::memset(&m_FileInfo, 0, sizeof(m_FileInfo)); }
File::~File() {}

long File::Create(const std::string& path, UInt8 permissions, UInt8 attributes) {
    // The lambda captures by reference, which is fine because Begin calls it before returning.
    return Begin(this, CheckPath(path), [&] {
        return NANDCreateAsync(path.c_str(), permissions, attributes, Completed, &m_Block);
    });
}

long File::Open(const std::string& path, UInt8 mode) {
    return Begin(this, CheckPath(path), [&] {
        return NANDOpenAsync(path.c_str(), &m_FileInfo, mode, Completed, &m_Block);
    });
}

long File::Read(void* buffer, unsigned long count, long check) {
    // check carries the caller's own verdict on the buffer, and anything but NAND_RESULT_OK
    // refuses the read. The buffer must stay in place until TransferCompleted. A refused start
    // never gets there, so a pin already made is still the caller's to undo.
    return Begin(this, check, [&] {
        return NANDReadAsync(&m_FileInfo, buffer, count, TransferCompleted, &m_Block);
    });
}

long File::Write(const void* buffer, unsigned long count, long check) {
    return Begin(this, check, [&] {
        return NANDWriteAsync(&m_FileInfo, buffer, count, TransferCompleted, &m_Block);
    });
}

long File::Seek(long offset, long origin) {
    return Begin(this, NAND_RESULT_OK, [&] {
        return NANDSeekAsync(&m_FileInfo, offset, origin, SeekCompleted, &m_Block);
    });
}

long File::Tell() {
    return Begin(this, NAND_RESULT_OK, [&] {
        // The SDK writes to m_TellValue, not to m_Position, so a failed Tell leaves the last known
        // position intact.
        return NANDTellAsync(&m_FileInfo, &m_TellValue, TellCompleted, &m_Block);
    });
}

long File::GetLength() {
    return Begin(this, NAND_RESULT_OK,
                 [&] { return NANDGetLengthAsync(&m_FileInfo, &m_Length, Completed, &m_Block); });
}

long File::Close() {
    return Begin(this, NAND_RESULT_OK,
                 [&] { return NANDCloseAsync(&m_FileInfo, Completed, &m_Block); });
}

// A negative byte count is also the completion result, so a failed transfer never reads as a
// success.
void File::TransferCompleted(s32 result, NANDCommandBlock* block) {
    File* file = HandleOf<File>(block);
    // A transfer of 512 bytes leaves 512 in m_Transferred and NAND_RESULT_OK in m_AsyncResult.
    file->m_Transferred = result;
    file->m_AsyncResult = result < 0 ? result : NAND_RESULT_OK;
    file->m_Completed = true;
    // The unpin names this file as the holder, so it has to happen before Release, which may
    // destroy the file.
    if (UInt32 pinned = file->m_PinnedBuffer) {
        file->m_PinnedBuffer = 0;
        wii::UnpinScriptBlock(pinned, file); // a destroyed buffer goes back now
    }
    file->Release();
}

void File::TellCompleted(s32 result, NANDCommandBlock* block) {
    File* file = HandleOf<File>(block);
    if (result == NAND_RESULT_OK)
        file->m_Position = static_cast<SInt32>(file->m_TellValue);
    file->m_AsyncResult = result;
    file->m_Completed = true;
    file->Release();
}

void File::SeekCompleted(s32 result, NANDCommandBlock* block) {
    File* file = HandleOf<File>(block);
    // A successful seek reports the new position as its result, so zero and above are positions
    // and negative values are errors.
    if (result >= 0)
        file->m_Position = result;
    file->m_AsyncResult = result < 0 ? result : NAND_RESULT_OK;
    file->m_Completed = true;
    file->Release();
}

// ---- Directory ----

char Directory::m_DirNameCache[64];

Directory::Directory() { m_Path[0] = 0; }
Directory::~Directory() { FreeNameList(); }

void Directory::FreeNameList() {
    if (m_NameList)
        wii::FreeMem1(m_NameList);
    m_NameList = nullptr;
}

long Directory::Read(const std::string& path) {
    return Begin(this, CheckPath(path), [&] {
        // The old listing is dropped inside the lambda, so a busy handle or a refused path keeps
        // its previous names.
        FreeNameList();
        m_EntryCount = 0;
        // The path is kept in the handle because CountCompleted needs it for the second call, when
        // the caller's string may no longer exist.
        std::memcpy(m_Path, path.c_str(), path.size() + 1);
        return NANDReadDirAsync(m_Path, nullptr, &m_EntryCount, CountCompleted, &m_Block);
    });
}

// The count is in: take a name buffer and list the names, under the same reference. A buffer
// that cannot be had fails the listing (a full folder must not read as an empty one).
void Directory::CountCompleted(s32 result, NANDCommandBlock* block) {
    Directory* dir = HandleOf<Directory>(block);
    dir->m_AsyncResult = result;
    if (result == NAND_RESULT_OK && dir->m_EntryCount > 0) {
        // Each name takes up to NAND_MAX_NAME + 1 bytes with its terminator, and the total is
        // rounded up to a multiple of 32: 65 becomes 96.
        u32 size = (dir->m_EntryCount * (NAND_MAX_NAME + 1) + 31) & ~31u;
        dir->m_NameList = static_cast<char*>(wii::AllocMem1(size, 32));
        if (dir->m_NameList) {
            s32 started = NANDReadDirAsync(dir->m_Path, dir->m_NameList, &dir->m_EntryCount,
                                           NamesCompleted, &dir->m_Block);
            // The listing is still running, so it is neither marked completed nor released here;
            // NamesCompleted does both.
            if (started == NAND_RESULT_OK)
                return;
            dir->m_AsyncResult = started;
            dir->FreeNameList();
        } else {
            dir->m_AsyncResult = NAND_RESULT_ALLOC_FAILED;
        }
    }
    // An empty directory also ends here, with NAND_RESULT_OK, no name buffer and a count of 0.
    // After a failure the count is cleared, so it never promises names that are not there.
    if (dir->m_AsyncResult != NAND_RESULT_OK || !dir->m_NameList)
        dir->m_EntryCount = 0;
    dir->m_Completed = true;
    dir->Release();
}

// A listing that failed in its second step holds no names.
void Directory::NamesCompleted(s32 result, NANDCommandBlock* block) {
    Directory* dir = HandleOf<Directory>(block);
    if (result != NAND_RESULT_OK) {
        dir->FreeNameList();
        dir->m_EntryCount = 0;
    }
    dir->m_AsyncResult = result;
    dir->m_Completed = true;
    dir->Release();
}

long Directory::Create(const std::string& path, UInt8 permissions, UInt8 attributes) {
    return Begin(this, CheckPath(path), [&] {
        return NANDCreateDirAsync(path.c_str(), permissions, attributes, Completed, &m_Block);
    });
}

long Directory::ChangeCurrent(const std::string& path) {
    return Begin(this, CheckPath(path), [&] {
        return NANDChangeDirAsync(path.c_str(), Completed, &m_Block);
    });
}

const char* Directory::GetCurrent() {
    // GetCurrent and GetHome wait for the answer and share one static buffer, so the next call to
    // either overwrites the text returned before. A failure gives an empty string.
    if (NANDGetCurrentDir(m_DirNameCache) != NAND_RESULT_OK)
        m_DirNameCache[0] = 0;
    return m_DirNameCache;
}

const char* Directory::GetHome() {
    if (NANDGetHomeDir(m_DirNameCache) != NAND_RESULT_OK)
        m_DirNameCache[0] = 0;
    return m_DirNameCache;
}

// ---- System ----

System::System() { std::memset(&m_Status, 0, sizeof(m_Status)); }

long System::GetFreeBlocks() {
    return Begin(this, NAND_RESULT_OK, [&] {
        // The SDK fills these members while the operation runs, so they mean something only after
        // a successful completion. The same goes for the other queries below.
        return NANDFreeBlocksAsync(&m_FreeBytes, &m_FreeInodes, Completed, &m_Block);
    });
}

long System::Check(int blocks, int inodes) {
    return Begin(this, NAND_RESULT_OK, [&] {
        return NANDCheckAsync(static_cast<u32>(blocks), static_cast<u32>(inodes), &m_CheckAnswer,
                              Completed, &m_Block);
    });
}

long System::GetAvailableArea() {
    return Begin(this, NAND_RESULT_OK, [&] {
        return NANDGetAvailableAreaAsync(&m_AvailableBlocks, &m_AvailableInodes, Completed, &m_Block);
    });
}

long System::GetHomeDirUsage() {
    return Begin(this, NAND_RESULT_OK, [&] {
        return NANDGetHomeDirUsageAsync(&m_HomeBlocks, &m_HomeInodes, Completed, &m_Block);
    });
}

long System::GetTmpDirUsage() {
    return Begin(this, NAND_RESULT_OK, [&] {
        return NANDGetTmpDirUsageAsync(&m_TmpBlocks, &m_TmpInodes, Completed, &m_Block);
    });
}

long System::GetType(const std::string& path) {
    return Begin(this, CheckPath(path),
                 [&] { return NANDGetTypeAsync(path.c_str(), &m_Type, Completed, &m_Block); });
}

long System::Delete(const std::string& path) {
    return Begin(this, CheckPath(path),
                 [&] { return NANDDeleteAsync(path.c_str(), Completed, &m_Block); });
}

long System::Move(const std::string& path, const std::string& destinationDir) {
    long check = CheckPath(path);
    // Both ends of the move must lie in the permitted areas; if both fail, the error of the source
    // path is the one returned.
    if (check == NAND_RESULT_OK)
        check = CheckPath(destinationDir);
    return Begin(this, check, [&] {
        return NANDMoveAsync(path.c_str(), destinationDir.c_str(), Completed, &m_Block);
    });
}

long System::SetStatus(const std::string& path, long ownerId, UInt16 groupId, UInt8 attribute,
                       UInt8 permission) {
    NANDStatus status;
    status.ownerId = static_cast<u32>(ownerId);
    status.groupId = groupId;
    status.attribute = attribute;
    status.permission = permission;
    return Begin(this, CheckPath(path),
                 [&] { return NANDSetStatusAsync(path.c_str(), &status, Completed, &m_Block); });
}

long System::GetStatus(const std::string& path) {
    return Begin(this, CheckPath(path),
                 [&] { return NANDGetStatusAsync(path.c_str(), &m_Status, Completed, &m_Block); });
}

// ---- Banner ----

namespace {
void CopyUnits(UInt8* field, const UInt16* units, int count) {
    // A null text or a negative length clears the whole field.
    if (count < 0 || !units)
        count = 0;
    if (count > NAND_BANNER_TITLE_UNITS)
        count = NAND_BANNER_TITLE_UNITS;
    // The full field is written, with zeros after the text and the high byte first on any host. A
    // text that fills the field, or was cut to fit it, has no terminating zero.
    for (int i = 0; i < NAND_BANNER_TITLE_UNITS; ++i)
        WriteBE16(field + 2 * i, i < count ? units[i] : 0);
}
} // namespace

Banner::Banner(unsigned long flags, const UInt16* title, int titleLength, const UInt16* subtitle,
               int subtitleLength)
    : m_Data(static_cast<UInt8*>(wii::AllocMem1(kSize, 32))) {
    // Without memory the banner stays empty, and the other methods test m_Data and do nothing.
    if (!m_Data)
        return;
    std::memset(m_Data, 0, kSize);
    // The titles come with a length and may lack a terminator, so NANDInitBanner gets empty ones
    // and CopyUnits writes the real text afterwards. The other order would let the initialisation
    // overwrite it.
    const u16 empty[1] = {0};
    NANDInitBanner(reinterpret_cast<NANDBanner*>(m_Data), flags, empty, empty);
    CopyUnits(m_Data + offsetof(NANDBanner, title), title, titleLength);
    CopyUnits(m_Data + offsetof(NANDBanner, subtitle), subtitle, subtitleLength);
}

Banner::~Banner() {
    if (m_Data)
        wii::FreeMem1(m_Data);
}

void Banner::SetBannerTexture(const void* image) {
    // The size is fixed, so image must provide at least NAND_BANNER_IMAGE_SIZE bytes.
    if (m_Data && image)
        std::memcpy(m_Data + offsetof(NANDBanner, bannerImage), image, NAND_BANNER_IMAGE_SIZE);
}

void Banner::SetIconTexture(int index, const void* image) {
    if (!m_Data || !image || index < 0 || index >= kIconCount)
        return;
    // Icons lie one after another: index 2 starts 2 * NAND_BANNER_ICON_SIZE bytes into iconImage.
    std::memcpy(m_Data + offsetof(NANDBanner, iconImage) + index * NAND_BANNER_ICON_SIZE, image,
                NAND_BANNER_ICON_SIZE);
}

int Banner::IconCount() const {
    if (!m_Data)
        return 0;
    UInt32 speeds = ReadBE16(m_Data + offsetof(NANDBanner, iconSpeed));
    int n = 0;
    // iconSpeed holds two bits per icon, the first icon lowest, and the first zero pair ends the
    // count. 0x003F gives 3, while 0x0033 gives 1, because its second pair is zero.
    while (n < kIconCount && ((speeds >> (2 * n)) & 3u) != 0)
        ++n;
    return n;
}

} // namespace nvmem

// Returns a copy, so a later SetCopyBuffer does not change text already handed out.
std::string GetCopyBuffer() { return nvmem::s_CopyBuffer; }
void SetCopyBuffer(const std::string& text) { nvmem::s_CopyBuffer = text; }
