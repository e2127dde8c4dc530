#pragma once
// Disc drive and disc file system. The disc is a read-only host folder (sdk_config.disc_root):
// the console path "/kelvo/Data/mainData" is the host file <root>/kelvo/Data/mainData.
//
// The file-system table is built once (DVDInit, or the first DVD call when DVDInit was not
// made): every directory and regular file under the root, in preorder with the names of each
// directory sorted, numbered from 0 (the root). Symbolic links and special files are not on the
// disc. Paths are looked up in that table only, so nothing outside the root can be reached:
// ".." and '\\' are refused, a name matches exactly or else ignoring ASCII case (with a warning
// on the report), and relative paths start at the root.
//
// Reads are commands queued by priority (lower numbers first) and served one at a time; each
// completes a configurable latency after it reaches the drive (sdkctl_dvd_set_latency; 0: the
// next poll point), through the event scheduler, with interrupts disabled.
#include "sdk/types.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- States of the drive and of a command block ----------------------------------------------
#define DVD_STATE_FATAL_ERROR -1
#define DVD_STATE_END 0 // idle, or the command has finished
#define DVD_STATE_BUSY 1
#define DVD_STATE_WAITING 2 // queued behind other commands
#define DVD_STATE_COVER_CLOSED 3
#define DVD_STATE_NO_DISK 4
#define DVD_STATE_COVER_OPEN 5
#define DVD_STATE_WRONG_DISK 6
#define DVD_STATE_MOTOR_STOPPED 7
#define DVD_STATE_PAUSING 8
#define DVD_STATE_IGNORED 9
#define DVD_STATE_CANCELED 10
#define DVD_STATE_RETRY 11

// ---- Command results (a read's success is the byte count) -----------------------------------
#define DVD_RESULT_GOOD 0
#define DVD_RESULT_FATAL_ERROR -1
#define DVD_RESULT_IGNORED -2
#define DVD_RESULT_CANCELED -3

#define DVD_COMMAND_NONE 0
#define DVD_COMMAND_READ 1
#define DVD_COMMAND_CHECK_DISK 2

#define DVD_PRIO_NORMAL 2

typedef struct DVDCommandBlock DVDCommandBlock;
typedef struct DVDFileInfo DVDFileInfo;
typedef void (*DVDCBCallback)(s32 result, DVDCommandBlock* block);
typedef void (*DVDCallback)(s32 result, DVDFileInfo* fileInfo);

struct DVDCommandBlock {
    DVDCommandBlock* next; // queue link while the command pends
    u32 command;           // DVD_COMMAND_*
    s32 state;             // DVD_STATE_*; read it through DVDGetCommandBlockStatus
    u32 offset;            // byte offset of the read inside its file
    u32 length;            // bytes asked for
    void* addr;            // destination
    u32 transferred;       // bytes delivered
    s32 priority;
    s32 entrynum;           // file the command reads
    s32 result;             // what the completion reported (bytes, or a negative result)
    DVDCBCallback callback; // completion of a command started on the bare block
    void* userData;         // the owner's; the library never touches it
};

struct DVDFileInfo {
    DVDCommandBlock cb;   // the file's command block: one read at a time per file
    s32 entrynum;         // entry of the open file; 0 (the root) when not open
    u32 length;           // file length in bytes
    DVDCallback callback; // completion of the read in flight
};

// An open directory and one of its entries.
typedef struct DVDDir {
    u32 entrynum; // the directory
    u32 location; // next entry to read
    u32 next;     // first entry after the directory's contents
} DVDDir;

typedef struct DVDDirEntry {
    u32 entrynum;
    BOOL isDir;
    const char* name; // lives as long as the file-system table
} DVDDirEntry;

#ifdef __cplusplus
static_assert(sizeof(DVDCommandBlock) == 48, "command block layout");
static_assert(sizeof(DVDFileInfo) == 60, "disc file record is 60 bytes on the console");
static_assert(sizeof(DVDDir) + sizeof(DVDDirEntry) == 24, "open directory with its entry");
#endif

void DVDInit(void);

// ---- File system ------------------------------------------------------------------------------
s32 DVDConvertPathToEntrynum(const char* path); // -1: no such file or directory
BOOL DVDEntrynumIsDir(s32 entrynum);            // FALSE also for numbers not in the table

BOOL DVDOpen(const char* path, DVDFileInfo* fileInfo); // files only
BOOL DVDFastOpen(s32 entrynum, DVDFileInfo* fileInfo);
// Cancels a read in flight; FALSE when the record is not open.
BOOL DVDClose(DVDFileInfo* fileInfo);

BOOL DVDOpenDir(const char* path, DVDDir* dir);
BOOL DVDFastOpenDir(s32 entrynum, DVDDir* dir);
// The next entry (never "." or ".."); FALSE at the end.
BOOL DVDReadDir(DVDDir* dir, DVDDirEntry* entry);
void DVDRewindDir(DVDDir* dir);
BOOL DVDCloseDir(DVDDir* dir);

// ---- Reads ------------------------------------------------------------------------------------
// Queues a read of length bytes at offset. The hardware needs a 32-byte aligned destination and
// length and a 4-byte aligned offset; violations are reported as errors. A read may run up to
// 31 bytes past the end of the file (those bytes read as zero); an offset past the end
// completes with DVD_RESULT_FATAL_ERROR. The callback (may be null) gets the byte count or a
// negative result. FALSE when the command cannot be queued (record not open, read in flight).
BOOL DVDReadAsyncPrio(DVDFileInfo* fileInfo, void* addr, s32 length, s32 offset,
                      DVDCallback callback, s32 prio);
#define DVDReadAsync(fileInfo, addr, length, offset, callback)                                     \
    DVDReadAsyncPrio((fileInfo), (addr), (length), (offset), (callback), DVD_PRIO_NORMAL)
// Synchronous read: waits for the completion by moving the clock (virtual time) or sleeping.
s32 DVDReadPrio(DVDFileInfo* fileInfo, void* addr, s32 length, s32 offset, s32 prio);
#define DVDRead(fileInfo, addr, length, offset)                                                    \
    DVDReadPrio((fileInfo), (addr), (length), (offset), DVD_PRIO_NORMAL)

// ---- Drive ------------------------------------------------------------------------------------
// DVD_STATE_END when idle, DVD_STATE_BUSY while reads pend (also while paused), or the error
// status scheduled by the host (sdkctl_dvd_status_window).
s32 DVDGetDriveStatus(void);
// The block's state; while the command pends, BUSY or WAITING, or the drive's error status.
s32 DVDGetCommandBlockStatus(const DVDCommandBlock* block);
#define DVDGetFileInfoStatus(fileInfo) DVDGetCommandBlockStatus(&(fileInfo)->cb)

typedef void (*DVDCheckCallback)(s32 result, DVDCommandBlock* block);
// Asks whether a disc is in the drive. Completes before it returns: the callback gets 1 when a
// disc is present, else 0 (the engine's reset path spins on a word its callback sets).
BOOL DVDCheckDiskAsync(DVDCommandBlock* block, DVDCheckCallback callback);

// Cancels a pending command: it is dropped and its callback gets DVD_RESULT_CANCELED. A command
// that is not pending is left alone. 0 on success, -1 for a null block.
s32 DVDCancel(DVDCommandBlock* block);
// The same; the callback (may be null) gets 0 before the call returns.
BOOL DVDCancelAsync(DVDCommandBlock* block, DVDCBCallback callback);

// While paused the drive starts no command; the one in service finishes.
void DVDPause(void);
void DVDResume(void);

#ifdef __cplusplus
}
#endif
