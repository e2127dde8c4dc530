#pragma once
// The runtime's Win32-style I/O layer on the read-only disc: file handles with sharing rules,
// the console handles, the dispatch by handle kind, and the process-local replacement of the
// runtime's shared memory and shared semaphores. A failing call stores its code as the
// calling thread's last error.
#include "scripting/port/RuntimeInterface.h"

namespace rvlport {

typedef u32 HANDLE;
typedef u16 gunichar2;
constexpr HANDLE INVALID_HANDLE_VALUE = kInvalidHandle;

// Handle kinds.
constexpr int WAPI_HANDLE_FILE = 1;
constexpr int WAPI_HANDLE_CONSOLE = 2;
constexpr int WAPI_HANDLE_PIPE = 10;
constexpr int kHandleKinds = 16;

// Handle numbers from here on are refused (the console: from kMaxFileTypeHandle on).
constexpr u32 kMaxHandle = 0x400000;
constexpr u32 kMaxFileTypeHandle = 0x100000;

// Error codes.
constexpr u32 ERROR_SUCCESS = 0;
constexpr u32 ERROR_FILE_NOT_FOUND = 2;
constexpr u32 ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr u32 ERROR_ACCESS_DENIED = 5;
constexpr u32 ERROR_INVALID_HANDLE = 6;
constexpr u32 ERROR_NO_MORE_FILES = 18;
constexpr u32 ERROR_GEN_FAILURE = 31;
constexpr u32 ERROR_SHARING_VIOLATION = 32;
constexpr u32 ERROR_NOT_SUPPORTED = 50;
constexpr u32 ERROR_INVALID_PARAMETER = 87;
constexpr u32 ERROR_INVALID_NAME = 123;
constexpr u32 ERROR_ENCRYPTION_FAILED = 6000;

constexpr u32 GENERIC_READ = 0x80000000u;
constexpr u32 GENERIC_WRITE = 0x40000000u;
constexpr u32 GENERIC_ALL = 0x10000000u;
constexpr u32 FILE_SHARE_READ = 1;
constexpr u32 FILE_SHARE_WRITE = 2;
constexpr u32 OPEN_EXISTING = 3;
constexpr u32 FILE_ATTRIBUTE_READONLY = 0x01;
constexpr u32 FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr u32 FILE_ATTRIBUTE_ENCRYPTED = 0x40;
constexpr u32 INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr u32 INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr u32 INVALID_FILE_SIZE = 0xFFFFFFFFu;
constexpr u32 FILE_BEGIN = 0;
constexpr u32 FILE_CURRENT = 1;
constexpr u32 FILE_END = 2;
constexpr u32 FILE_TYPE_UNKNOWN = 0;
constexpr u32 FILE_TYPE_DISK = 1;
constexpr u32 FILE_TYPE_CHAR = 2;
constexpr u32 FILE_TYPE_PIPE = 3;
constexpr s32 STD_INPUT_HANDLE = -10;
constexpr s32 STD_OUTPUT_HANDLE = -11;
constexpr s32 STD_ERROR_HANDLE = -12;

// The record of a file, console or pipe handle. Each open file has a handle of its own, with
// its own position; the share record is that of the disc entry.
struct WapiFileHandle {
    char* filename;
    FileShare* share;
    u32 fileaccess;
    u32 sharemode;
    u32 attrs;
    s32 entrynum;
    u32 position;
};

struct FILETIME {
    u32 dwLowDateTime;
    u32 dwHighDateTime;
};

struct SYSTEM_INFO {
    u16 wProcessorArchitecture;
    u16 wReserved;
    u32 dwPageSize;
    void* lpMinimumApplicationAddress;
    void* lpMaximumApplicationAddress;
    u32 dwActiveProcessorMask;
    u32 dwNumberOfProcessors;
    u32 dwProcessorType;
    u32 dwAllocationGranularity;
    u16 wProcessorLevel;
    u16 wProcessorRevision;
};

u32 GetLastError();
void SetLastError(u32 code);

// Names are UTF-16; only ASCII names reach the disc.
HANDLE CreateFile(const gunichar2* name, u32 access, u32 sharemode, void* security, u32 createmode,
                  u32 attrs, HANDLE templateFile);
HANDLE GetStdHandle(s32 which);
bool CloseHandle(HANDLE handle);
bool ReadFile(HANDLE handle, void* buffer, u32 count, u32* read, void* overlapped);
bool WriteFile(HANDLE handle, const void* buffer, u32 count, u32* written, void* overlapped);
bool FlushFileBuffers(HANDLE handle);
bool SetEndOfFile(HANDLE handle);
u32 SetFilePointer(HANDLE handle, s32 distance, s32* high, u32 method);
u32 GetFileSize(HANDLE handle, u32* high);
u32 GetFileType(HANDLE handle);
bool GetFileTime(HANDLE handle, FILETIME* created, FILETIME* accessed, FILETIME* written);
bool SetFileTime(HANDLE handle, const FILETIME* created, const FILETIME* accessed,
                 const FILETIME* written);
u32 GetFileAttributes(const gunichar2* name);
// "/" as UTF-16 when length (in units) is enough; the units needed either way.
u32 GetCurrentDirectory(u32 length, gunichar2* buffer);
void GetSystemInfo(SYSTEM_INFO* info);

// Drops a reference of a share record under shared semaphore 2; at 0 the record is cleared.
void _wapi_handle_share_release(FileShare* share);

// Shared memory: zeroed process memory, 1,277,960 bytes for the handle data (type 0), 900 for
// the file-share table (type 1); null for other types.
constexpr int WAPI_SHM_DATA = 0;
constexpr int WAPI_SHM_FILESHARE = 1;
constexpr u32 kShmDataSize = 1277960;
constexpr u32 kShmFileShareSize = 900;
void* _wapi_shm_attach(int type);
// The eight shared semaphores are process mutexes.
constexpr int kShmSemaphores = 8;
void _wapi_shm_semaphores_init();
int _wapi_shm_sem_lock(int sem);
int _wapi_shm_sem_trylock(int sem);
int _wapi_shm_sem_unlock(int sem);
void _wapi_shm_semaphores_remove();

} // namespace rvlport
