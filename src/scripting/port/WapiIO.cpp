/*
 * Serves the runtime's Win32-style file calls from the read-only disc and the standard streams.
 * CreateFile and GetStdHandle build a record and register it in the runtime's handle table; reads,
 * writes, seeks and queries on a handle then go through Dispatch, which finds the record and the
 * operations of its kind. The reason for a failure is left in a per-thread last error. A file
 * handle also holds a reference on a share record, which decides whether the same file may be
 * opened again, until the last CloseHandle gives it back.
 */
#include "scripting/port/WapiIO.h"

#include "platform/wii/WiiMemory.h"
#include "scripting/RvlSupportFile.h"
#include "scripting/port/GLibFile.h"
#include "scripting/port/Pthread.h"

#include <errno.h>

#include <cstdio>
#include <cstring>

namespace rvlport {
namespace {

// ---- Last error: one value per thread, in a key of the port ----

pthread_key_t s_lastErrorKey;
bool s_lastErrorKeyMade;

// The second test, with interrupts off, is needed because another thread may make the key between
// the first test and the critical section. Once the key exists, calls skip the interrupt
// switching.
pthread_key_t LastErrorKey() {
    if (!s_lastErrorKeyMade) {
        BOOL level = OSDisableInterrupts();
        if (!s_lastErrorKeyMade && pthread_key_create(&s_lastErrorKey, nullptr) == 0)
            s_lastErrorKeyMade = true;
        OSRestoreInterrupts(level);
    }
    return s_lastErrorKey;
}

// ---- Names ----

// The ASCII text of a UTF-16 name in runtime memory; null when a unit is not ASCII.
char* strip_to_ascii(const gunichar2* name) {
    size_t n = 0;
    while (name[n])
        ++n;
    char* ascii = static_cast<char*>(wii_g_malloc(n + 1));
    if (!ascii)
        return nullptr;
    for (size_t i = 0; i < n; ++i) {
        // One unit of 128 or more, such as 0xE9, refuses the whole name, so no altered name is
        // looked up on the disc.
        if (name[i] > 127) {
            wii_g_free(ascii);
            return nullptr;
        }
        ascii[i] = static_cast<char>(name[i]);
    }
    // The caller frees the result with wii_g_free; an empty name gives a one-byte text, not null.
    ascii[n] = 0;
    return ascii;
}

bool Has(u32 access, u32 bits) {
    return (access & bits) != 0;
}

// ---- Sharing ----

enum ShareResult { kShareAllowed, kShareRefused, kShareMissing };

// Looks up the share record of a disc entry, with device 0 and the entry number as inode. The
// record gains a reference whatever the answer, so a refusal must give it back, while an allowed
// open keeps it in *share for the handle.
ShareResult share_allows_open(s32 entry, u32 sharemode, u32 access, FileShare** share) {
    u32 oldSharemode = 0, oldAccess = 0;
    bool existed = Runtime().share_get(0, static_cast<u32>(entry), sharemode, access, &oldSharemode,
                                       &oldAccess, share);
    if (!*share)
        return kShareMissing;
    if (!existed)
        return kShareAllowed;
    // The recorded share mode must allow the new access, and the new share mode must allow the
    // recorded access. After an open for GENERIC_READ with FILE_SHARE_READ, a second open with the
    // same values passes; one that also asks for GENERIC_WRITE fails the second test, and one with
    // sharemode 0 fails the fourth.
    bool refused = oldSharemode == 0 ||
                   (oldSharemode == FILE_SHARE_READ && access != GENERIC_READ) ||
                   (oldSharemode == FILE_SHARE_WRITE && access != GENERIC_WRITE) ||
                   (Has(oldAccess, GENERIC_READ) && !(sharemode & FILE_SHARE_READ)) ||
                   (Has(oldAccess, GENERIC_WRITE) && !(sharemode & FILE_SHARE_WRITE));
    if (refused) {
        _wapi_handle_share_release(*share);
        *share = nullptr;
        return kShareRefused;
    }
    return kShareAllowed;
}

// Retries once after the runtime has collected the handles no longer in use.
ShareResult share_check(s32 entry, u32 sharemode, u32 access, FileShare** share) {
    ShareResult result = share_allows_open(entry, sharemode, access, share);
    // Only a refusal leads to a second try; a full share table (kShareMissing) is reported at
    // once.
    if (result != kShareRefused)
        return result;
    Runtime().handle_collect();
    return share_allows_open(entry, sharemode, access, share);
}

// ---- Operations by kind ----

struct IoOps {
    // MakeOps fills these by position, so their order matters. A null member means that the kind
    // has no such operation, and the public call then reports ERROR_INVALID_HANDLE.
    u32 (*filetype)(HANDLE, WapiFileHandle*);
    bool (*readfile)(HANDLE, WapiFileHandle*, void*, u32, u32*);
    bool (*writefile)(HANDLE, WapiFileHandle*, const void*, u32, u32*);
    bool (*flushfile)(HANDLE, WapiFileHandle*);
    u32 (*seek)(HANDLE, WapiFileHandle*, s32, s32*, u32);
    bool (*setendoffile)(HANDLE, WapiFileHandle*);
    u32 (*getfilesize)(HANDLE, WapiFileHandle*, u32*);
    bool (*getfiletime)(HANDLE, WapiFileHandle*, FILETIME*, FILETIME*, FILETIME*);
    bool (*setfiletime)(HANDLE, WapiFileHandle*, const FILETIME*, const FILETIME*, const FILETIME*);
};

bool Fail(u32 code) {
    SetLastError(code);
    return false;
}

// The disc file of a handle, opened anew for each read and size query.
bool Reopen(const WapiFileHandle* h, DVDFileInfo* file) {
    // The record keeps the entry number and no open file, so each successful open here needs a
    // DVDClose from the caller.
    return DVDFastOpen(h->entrynum, file);
}

u32 file_getfiletype(HANDLE, WapiFileHandle*) {
    return FILE_TYPE_DISK;
}

// Reads from the handle's own position and moves it on. At or past the end it succeeds with 0
// bytes, which is how a caller sees the end of the file.
bool file_read(HANDLE, WapiFileHandle* h, void* buffer, u32 count, u32* read) {
    if (!Has(h->fileaccess, GENERIC_READ | GENERIC_ALL))
        return Fail(ERROR_ACCESS_DENIED);
    DVDFileInfo file;
    if (!Reopen(h, &file))
        return Fail(ERROR_ACCESS_DENIED);
    int got = 0;
    u32 length = rvl_support_get_length(&file);
    if (count > 0 && h->position < length) {
        // The position test above keeps the subtraction from wrapping. At position 90 of a
        // 100-byte file, a count of 50 becomes 10.
        u32 wanted = count < length - h->position ? count : length - h->position;
        got = rvl_support_read_file(&file, buffer, static_cast<int>(wanted),
                                    static_cast<int>(h->position));
    }
    DVDClose(&file);
    h->position += static_cast<u32>(got);
    if (read)
        *read = static_cast<u32>(got);
    return true;
}

// Refuses even a handle opened with GENERIC_WRITE, an access that CreateFile itself does not
// reject.
bool file_write(HANDLE, WapiFileHandle*, const void*, u32, u32*) {
    return Fail(ERROR_NOT_SUPPORTED);
}

bool file_flush(HANDLE, WapiFileHandle* h) {
    if (!Has(h->fileaccess, GENERIC_WRITE | GENERIC_ALL))
        return Fail(ERROR_ACCESS_DENIED);
    return true;
}

// A position that would fall below 0 or past what 32 bits hold is refused; the position stays.
u32 file_seek(HANDLE, WapiFileHandle* h, s32 distance, s32* high, u32 method) {
    if (!Has(h->fileaccess, GENERIC_READ | GENERIC_WRITE | GENERIC_ALL)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_SET_FILE_POINTER;
    }
    // Held in 64 bits so that an unsigned 32-bit position plus a negative distance does not wrap
    // before the range test.
    s64 base;
    if (method == FILE_BEGIN) {
        base = 0;
    } else if (method == FILE_CURRENT) {
        base = h->position;
    } else if (method == FILE_END) {
        DVDFileInfo file;
        if (!Reopen(h, &file)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_SET_FILE_POINTER;
        }
        base = rvl_support_get_length(&file);
        DVDClose(&file);
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    // Length 100 with FILE_END and distance -4 gives 96; position 10 with FILE_CURRENT and -20
    // gives -10 and is refused. A position past the end is accepted, and file_read then delivers 0
    // bytes.
    s64 position = base + distance;
    if (position < 0 || position > 0xFFFFFFFFLL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    h->position = static_cast<u32>(position);
    if (high)
        *high = 0;
    return h->position;
}

bool file_setendoffile(HANDLE, WapiFileHandle*) {
    return Fail(ERROR_NOT_SUPPORTED);
}

u32 file_getfilesize(HANDLE, WapiFileHandle* h, u32* high) {
    DVDFileInfo file;
    if (!Has(h->fileaccess, GENERIC_READ | GENERIC_WRITE | GENERIC_ALL) || !Reopen(h, &file)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_FILE_SIZE;
    }
    u32 length = rvl_support_get_length(&file);
    DVDClose(&file);
    if (high)
        *high = 0;
    // Callers tell a length from INVALID_FILE_SIZE by the last error, so success has to clear an
    // older one.
    SetLastError(ERROR_SUCCESS);
    return length;
}

bool file_getfiletime(HANDLE, WapiFileHandle*, FILETIME*, FILETIME*, FILETIME*) {
    return Fail(ERROR_ACCESS_DENIED);
}
bool file_setfiletime(HANDLE, WapiFileHandle*, const FILETIME*, const FILETIME*, const FILETIME*) {
    return Fail(ERROR_ACCESS_DENIED);
}

u32 console_getfiletype(HANDLE, WapiFileHandle*) {
    return FILE_TYPE_CHAR;
}

// There is no console input.
bool console_read(HANDLE, WapiFileHandle* h, void*, u32, u32* read) {
    if (!Has(h->fileaccess, GENERIC_READ | GENERIC_ALL))
        return Fail(ERROR_ACCESS_DENIED);
    // Success with 0 bytes reads as the end of input.
    if (read)
        *read = 0;
    return true;
}

// Every standard handle writes to the C library's standard output.
bool console_write(HANDLE, WapiFileHandle* h, const void* buffer, u32 count, u32* written) {
    if (!Has(h->fileaccess, GENERIC_WRITE | GENERIC_ALL))
        return Fail(ERROR_ACCESS_DENIED);
    if (count)
        std::fwrite(buffer, 1, count, stdout);
    if (written)
        *written = count;
    return true;
}

u32 pipe_getfiletype(HANDLE, WapiFileHandle*) {
    return FILE_TYPE_PIPE;
}
bool pipe_read(HANDLE, WapiFileHandle*, void*, u32, u32*) {
    return Fail(ERROR_NOT_SUPPORTED);
}
bool pipe_write(HANDLE, WapiFileHandle*, const void*, u32, u32*) {
    return Fail(ERROR_NOT_SUPPORTED);
}

// A kind without a branch here keeps all its entries null.
IoOps MakeOps(int kind) {
    IoOps ops = {};
    if (kind == WAPI_HANDLE_FILE)
        ops = {file_getfiletype,  file_read,        file_write,       file_flush,      file_seek,
               file_setendoffile, file_getfilesize, file_getfiletime, file_setfiletime};
    else if (kind == WAPI_HANDLE_CONSOLE)
        ops = {console_getfiletype,
               console_read,
               console_write,
               nullptr,
               nullptr,
               nullptr,
               nullptr,
               nullptr,
               nullptr};
    else if (kind == WAPI_HANDLE_PIPE)
        ops = {pipe_getfiletype, pipe_read, pipe_write, nullptr, nullptr,
               nullptr,          nullptr,   nullptr,    nullptr};
    return ops;
}

// One IoOps for each kind, indexed by the kind number and built once, so Dispatch needs no branch
// on the kind.
struct IoOpsTable {
    IoOps ops[kHandleKinds];
    IoOpsTable() {
        for (int k = 0; k < kHandleKinds; ++k)
            ops[k] = MakeOps(k);
    }
};
const IoOpsTable io_ops;

// The operations and record of a valid handle; null (error 6) for a number past 'limit', one in
// an unallocated block of the table, or a free one.
const IoOps* Dispatch(HANDLE handle, u32 limit, WapiFileHandle** record) {
    int kind = 0;
    void* r = nullptr;
    // The order counts: the number is checked against the limit and the allocated blocks before it
    // is looked up, and the range test on kind guards the index into io_ops. *record is written
    // only on success.
    if (handle >= limit || !Runtime().handle_slot_allocated(handle) ||
        !Runtime().handle_lookup(handle, &kind, &r) || kind < 0 || kind >= kHandleKinds) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    *record = static_cast<WapiFileHandle*>(r);
    return &io_ops.ops[kind];
}

// ---- Standard handles ----

pthread_mutex_t stdhandle_mutex = kMutexInitializer;

// Registers a console record for descriptor 0, 1 or 2. Input gets GENERIC_READ alone, so
// console_write refuses it; the two outputs also get read access, and reading them delivers 0
// bytes.
HANDLE stdhandle_create(u32 fd, const char* name) {
    WapiFileHandle* record = static_cast<WapiFileHandle*>(wii_g_calloc(1, sizeof(WapiFileHandle)));
    if (record) {
        record->filename = g_strdup(name);
        record->fileaccess = fd == 0 ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    }
    HANDLE handle =
        record ? Runtime().handle_new_fd(fd, WAPI_HANDLE_CONSOLE, record) : kInvalidHandle;
    // Covers a failed allocation as well as a failed registration, so record may be null here.
    if (handle == kInvalidHandle) {
        std::printf("%s: error creating file handle\n", "stdhandle_create");
        if (record)
            wii_g_free(record->filename);
        wii_g_free(record);
        SetLastError(ERROR_GEN_FAILURE);
    }
    return handle;
}

// ---- Shared semaphores ----

pthread_mutex_t noshm_sems[kShmSemaphores] = {
    kMutexInitializer, kMutexInitializer, kMutexInitializer, kMutexInitializer,
    kMutexInitializer, kMutexInitializer, kMutexInitializer, kMutexInitializer};

} // namespace

u32 GetLastError() {
    // The code is kept in the pointer value itself, so nothing is allocated per thread and the key
    // needs no destructor.
    return static_cast<u32>(reinterpret_cast<uintptr_t>(pthread_getspecific(LastErrorKey())));
}

void SetLastError(u32 code) {
    pthread_setspecific(LastErrorKey(), reinterpret_cast<void*>(static_cast<uintptr_t>(code)));
}

// Opens a file that is already on the disc. The first check to fail sets the error: encryption
// attribute, name, presence on the disc, create mode, then sharing. The two unnamed arguments are
// not used.
HANDLE CreateFile(const gunichar2* name, u32 access, u32 sharemode, void*, u32 createmode,
                  u32 attrs, HANDLE) {
    if (attrs & FILE_ATTRIBUTE_ENCRYPTED) {
        SetLastError(ERROR_ENCRYPTION_FAILED);
        return INVALID_HANDLE_VALUE;
    }
    char* filename = name ? strip_to_ascii(name) : nullptr;
    if (!filename) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    s32 entry = rvl_support_convert_path_to_entrynum(filename);
    u32 error = ERROR_SUCCESS;
    FileShare* share = nullptr;
    if (entry < 0 || rvl_support_entrynum_is_dir(entry)) {
        error = ERROR_FILE_NOT_FOUND;
    } else if (createmode != OPEN_EXISTING) {
        error = ERROR_SHARING_VIOLATION;
    } else {
        // Comes last because it takes a share reference when it succeeds; a failure before it
        // leaves only the name to free.
        ShareResult result = share_check(entry, sharemode, access, &share);
        if (result == kShareRefused)
            error = ERROR_SHARING_VIOLATION;
        else if (result == kShareMissing)
            error = ERROR_TOO_MANY_OPEN_FILES;
    }
    // No share reference is held here: a refusal has already released it, and a full table gave
    // none.
    if (error != ERROR_SUCCESS) {
        wii_g_free(filename);
        SetLastError(error);
        return INVALID_HANDLE_VALUE;
    }
    WapiFileHandle* record = static_cast<WapiFileHandle*>(wii_g_calloc(1, sizeof(WapiFileHandle)));
    HANDLE handle = kInvalidHandle;
    if (record) {
        *record = {filename, share, access, sharemode, attrs, entry, 0};
        // On success the record owns the name and the share reference until CloseHandle drops the
        // last handle reference.
        handle = Runtime().handle_new(WAPI_HANDLE_FILE, record);
    }
    if (handle == kInvalidHandle) {
        std::printf("%s: error creating file handle\n", "CreateFile");
        // Without this release, later opens would be checked against a file that no handle has
        // open.
        _wapi_handle_share_release(share);
        wii_g_free(filename);
        wii_g_free(record);
        SetLastError(ERROR_GEN_FAILURE);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

HANDLE GetStdHandle(s32 which) {
    u32 fd;
    const char* name;
    if (which == STD_INPUT_HANDLE) {
        fd = 0;
        name = "<stdin>";
    } else if (which == STD_OUTPUT_HANDLE) {
        fd = 1;
        name = "<stdout>";
    } else if (which == STD_ERROR_HANDLE) {
        fd = 2;
        name = "<stderr>";
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Held over both the lookup and the creation, so two threads cannot each create the same
    // standard handle.
    pthread_mutex_lock(&stdhandle_mutex);
    int kind = 0;
    void* record = nullptr;
    HANDLE handle;
    if (Runtime().handle_slot_allocated(fd) && Runtime().handle_lookup(fd, &kind, &record) &&
        kind == WAPI_HANDLE_CONSOLE) {
        // An existing handle gains a reference, so one user's CloseHandle does not take it away
        // from another.
        Runtime().handle_ref(fd);
        handle = fd;
    } else {
        handle = stdhandle_create(fd, name);
        // Replaces the ERROR_GEN_FAILURE that stdhandle_create has set.
        if (handle == kInvalidHandle)
            SetLastError(ERROR_NO_MORE_FILES);
    }
    pthread_mutex_unlock(&stdhandle_mutex);
    return handle;
}

bool CloseHandle(HANDLE handle) {
    int kind = 0;
    void* r = nullptr;
    if (handle >= kMaxHandle || !Runtime().handle_slot_allocated(handle) ||
        !Runtime().handle_lookup(handle, &kind, &r))
        return Fail(ERROR_INVALID_HANDLE);
    // kind had to be read beforehand, because the number is free once the last reference goes. A
    // null record means that other references remain, and nothing is released.
    WapiFileHandle* record = static_cast<WapiFileHandle*>(Runtime().handle_unref(handle));
    if (record) {
        // The last reference: the name and the share record go.
        if (kind == WAPI_HANDLE_FILE && record->share)
            _wapi_handle_share_release(record->share);
        wii_g_free(record->filename);
        wii_g_free(record);
    }
    return true;
}

bool ReadFile(HANDLE handle, void* buffer, u32 count, u32* read, void*) {
    WapiFileHandle* record;
    const IoOps* ops = Dispatch(handle, kMaxHandle, &record);
    // A bad handle and a kind that lacks the operation end in the same error; the calls below
    // follow this pattern.
    if (!ops || !ops->readfile)
        return Fail(ERROR_INVALID_HANDLE);
    return ops->readfile(handle, record, buffer, count, read);
}

bool WriteFile(HANDLE handle, const void* buffer, u32 count, u32* written, void*) {
    WapiFileHandle* record;
    const IoOps* ops = Dispatch(handle, kMaxHandle, &record);
    if (!ops || !ops->writefile)
        return Fail(ERROR_INVALID_HANDLE);
    return ops->writefile(handle, record, buffer, count, written);
}

// Only file handles have a flush operation, so console and pipe handles get ERROR_INVALID_HANDLE.
bool FlushFileBuffers(HANDLE handle) {
    WapiFileHandle* record;
    const IoOps* ops = Dispatch(handle, kMaxHandle, &record);
    if (!ops || !ops->flushfile)
        return Fail(ERROR_INVALID_HANDLE);
    return ops->flushfile(handle, record);
}

bool SetEndOfFile(HANDLE handle) {
    WapiFileHandle* record;
    const IoOps* ops = Dispatch(handle, kMaxHandle, &record);
    if (!ops || !ops->setendoffile)
        return Fail(ERROR_INVALID_HANDLE);
    return ops->setendoffile(handle, record);
}

// Returns the new position; distance 0 with FILE_CURRENT asks for the position without moving it.
u32 SetFilePointer(HANDLE handle, s32 distance, s32* high, u32 method) {
    WapiFileHandle* record;
    const IoOps* ops = Dispatch(handle, kMaxHandle, &record);
    if (!ops || !ops->seek) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_SET_FILE_POINTER;
    }
    return ops->seek(handle, record, distance, high, method);
}

u32 GetFileSize(HANDLE handle, u32* high) {
    WapiFileHandle* record;
    const IoOps* ops = Dispatch(handle, kMaxHandle, &record);
    if (!ops || !ops->getfilesize) {
        SetLastError(ERROR_INVALID_HANDLE);
        return INVALID_FILE_SIZE;
    }
    return ops->getfilesize(handle, record, high);
}

u32 GetFileType(HANDLE handle) {
    WapiFileHandle* record;
    // This call has its own limit, kMaxFileTypeHandle, where the others use kMaxHandle.
    const IoOps* ops = Dispatch(handle, kMaxFileTypeHandle, &record);
    if (!ops || !ops->filetype) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FILE_TYPE_UNKNOWN;
    }
    return ops->filetype(handle, record);
}

// Returns false for every handle: files refuse with ERROR_ACCESS_DENIED, and the other kinds have
// no entry. SetFileTime behaves the same way.
bool GetFileTime(HANDLE handle, FILETIME* created, FILETIME* accessed, FILETIME* written) {
    WapiFileHandle* record;
    const IoOps* ops = Dispatch(handle, kMaxHandle, &record);
    if (!ops || !ops->getfiletime)
        return Fail(ERROR_INVALID_HANDLE);
    return ops->getfiletime(handle, record, created, accessed, written);
}

bool SetFileTime(HANDLE handle, const FILETIME* created, const FILETIME* accessed,
                 const FILETIME* written) {
    WapiFileHandle* record;
    const IoOps* ops = Dispatch(handle, kMaxHandle, &record);
    if (!ops || !ops->setfiletime)
        return Fail(ERROR_INVALID_HANDLE);
    return ops->setfiletime(handle, record, created, accessed, written);
}

// Answers from the disc's entries without making a handle or touching the share records. A null
// name gives ERROR_INVALID_NAME and a non-ASCII one ERROR_INVALID_PARAMETER, where CreateFile
// reports ERROR_INVALID_NAME for both.
u32 GetFileAttributes(const gunichar2* name) {
    if (!name) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_FILE_ATTRIBUTES;
    }
    char* ascii = strip_to_ascii(name);
    if (!ascii) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    s32 entry = rvl_support_convert_path_to_entrynum(ascii);
    wii_g_free(ascii);
    if (entry < 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (rvl_support_entrynum_is_dir(entry))
        return FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY;
    return FILE_ATTRIBUTE_READONLY;
}

// length counts 16-bit units, not bytes. The answer is 2 even for a null or too short buffer,
// which is left untouched, so a caller can ask for the size first.
u32 GetCurrentDirectory(u32 length, gunichar2* buffer) {
    const u32 needed = 2; // "/" and the terminating 0
    if (buffer && length >= needed) {
        // Clearing the whole buffer also puts the terminating 0 after the slash.
        std::memset(buffer, 0, length * sizeof(gunichar2));
        buffer[0] = '/';
    }
    return needed;
}

void GetSystemInfo(SYSTEM_INFO* info) {
    std::memset(info, 0, sizeof(*info));
    // The same page size as mono_pagesize and getpagesize report.
    info->dwPageSize = 4096;
    info->dwNumberOfProcessors = 1;
    info->dwActiveProcessorMask = 1;
}

// Gives back one reference and zeroes the record with the last one, which forgets its share modes.
void _wapi_handle_share_release(FileShare* share) {
    if (!share)
        return;
    // Semaphore 2 keeps the test and the decrement together when two threads release at once. With
    // handle_refs at 2, the first call leaves 1 and the second clears the record; at 0 nothing is
    // decremented, since the unsigned count would wrap.
    _wapi_shm_sem_lock(2);
    if (share->handle_refs > 0 && --share->handle_refs == 0)
        std::memset(share, 0, sizeof(*share));
    _wapi_shm_sem_unlock(2);
}

// Hands out zeroed handle memory in place of a shared segment. Each call allocates a new block, so
// attaching twice does not reach the same data.
void* _wapi_shm_attach(int type) {
    if (type == WAPI_SHM_DATA)
        return wii_g_malloc0_handles(kShmDataSize);
    if (type == WAPI_SHM_FILESHARE)
        return wii_g_malloc0_handles(kShmFileShareSize);
    std::printf("Invalid type in _wapi_shm_attach ()\n");
    return nullptr;
}

void _wapi_shm_semaphores_init() {
    for (pthread_mutex_t& m : noshm_sems)
        MakeStaticMutex(&m);
}

// Valid numbers run from 0 to kShmSemaphores - 1. Others give EINVAL without touching a mutex;
// otherwise the result is that of the mutex call.
int _wapi_shm_sem_lock(int sem) {
    if (sem < 0 || sem >= kShmSemaphores)
        return EINVAL;
    return pthread_mutex_lock(&noshm_sems[sem]);
}

int _wapi_shm_sem_trylock(int sem) {
    if (sem < 0 || sem >= kShmSemaphores)
        return EINVAL;
    return pthread_mutex_trylock(&noshm_sems[sem]);
}

int _wapi_shm_sem_unlock(int sem) {
    if (sem < 0 || sem >= kShmSemaphores)
        return EINVAL;
    return pthread_mutex_unlock(&noshm_sems[sem]);
}

// The semaphores are static mutexes, so there is nothing to remove.
void _wapi_shm_semaphores_remove() {}

} // namespace rvlport
