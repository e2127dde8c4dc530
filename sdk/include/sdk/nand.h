#pragma once
// The flash file system library: files, directories, status records, space figures and the
// save banner.
//
// On the host the flash is a folder (--nand DIR, or sdkctl_nand_set_root); console paths are
// confined to it. Every asynchronous call checks its arguments, returns NAND_RESULT_OK when the
// operation was started (or a negative code, with no callback, when it was not) and completes
// later through its callback, with interrupts disabled, at the next poll point after the
// configured latency (see sdkctl_nand.h). A command block carries one operation at a time.
//
// Paths: at most NAND_MAX_PATH characters, '/'-separated names of 1 to NAND_MAX_NAME printable
// ASCII characters (no '\\'); "." and ".." are not names. A path that starts with '/' is
// absolute; any other path is taken from the current directory, which starts at the home
// directory. Links inside the host folder are never followed.
#include "sdk/types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define NAND_MAX_PATH 63 // characters of a path, without the terminating NUL
#define NAND_MAX_NAME 12 // characters of one name
#define NAND_BLOCK_SIZE 16384 // bytes of one file-system block (the unit of the space figures)

// ---- Results: the platform's values, which scripts see unchanged ---------------------------
#define NAND_RESULT_OK 0
#define NAND_RESULT_ACCESS -1         // the permissions do not allow it
#define NAND_RESULT_ALLOC_FAILED -2   // the library ran out of its own memory
#define NAND_RESULT_BUSY -3           // the command block still carries an operation
#define NAND_RESULT_CORRUPT -4        // the flash holds unreadable data
#define NAND_RESULT_ECC_CRIT -5       // a block failed its error correction
#define NAND_RESULT_EXISTS -6         // the name is already taken
#define NAND_RESULT_INVALID -8        // bad argument, malformed or too long path, file not open
#define NAND_RESULT_MAXBLOCKS -9      // no room left for the blocks (the flash or the home limit)
#define NAND_RESULT_MAXFD -10         // too many open files
#define NAND_RESULT_MAXFILES -11      // no inode left
#define NAND_RESULT_NOEXISTS -12      // no such file or directory
#define NAND_RESULT_NOTEMPTY -13      // the target directory entry exists and is not a file
#define NAND_RESULT_OPENFD -14        // the file (or one below the directory) is open
#define NAND_RESULT_AUTHENTICATION -15 // the data failed its authentication
#define NAND_RESULT_MAXDEPTH -16      // a directory tree deeper than the library walks
#define NAND_RESULT_UNKNOWN -64       // not completed (yet)
#define NAND_RESULT_FATAL_ERROR -128  // the host folder failed

// ---- Permissions (one byte: owner, group and others, read and write each) ------------------
#define NAND_PERM_OTHER_READ 0x01
#define NAND_PERM_OTHER_WRITE 0x02
#define NAND_PERM_GROUP_READ 0x04
#define NAND_PERM_GROUP_WRITE 0x08
#define NAND_PERM_OWNER_READ 0x10
#define NAND_PERM_OWNER_WRITE 0x20
#define NAND_PERM_OWNER_MASK (NAND_PERM_OWNER_READ | NAND_PERM_OWNER_WRITE)
#define NAND_PERM_GROUP_MASK (NAND_PERM_GROUP_READ | NAND_PERM_GROUP_WRITE)
#define NAND_PERM_OTHER_MASK (NAND_PERM_OTHER_READ | NAND_PERM_OTHER_WRITE)

// ---- Open modes ------------------------------------------------------------------------------
#define NAND_ACCESS_READ 1
#define NAND_ACCESS_WRITE 2
#define NAND_ACCESS_RW 3

// ---- Seek origins ----------------------------------------------------------------------------
#define NAND_SEEK_SET 0
#define NAND_SEEK_CUR 1
#define NAND_SEEK_END 2

// ---- Entry types -----------------------------------------------------------------------------
#define NAND_TYPE_NONE 0
#define NAND_TYPE_FILE 1
#define NAND_TYPE_DIR 2

// ---- Answer bits of NANDCheckAsync: which limit the requested blocks and inodes would pass -----
#define NAND_CHECK_HOME_NOSPACE 0x01   // the home directory's block limit
#define NAND_CHECK_HOME_NOINODES 0x02  // the home directory's inode limit
#define NAND_CHECK_SYS_NOSPACE 0x04    // the flash's free blocks
#define NAND_CHECK_SYS_NOINODES 0x08   // the flash's free inodes

typedef struct NANDCommandBlock NANDCommandBlock;
typedef void (*NANDCallback)(s32 result, NANDCommandBlock* block);

// The open-file record. 'slot' names the library's open file; 0 when the record is closed.
typedef struct NANDFileInfo {
    s32 slot;
    u8 mode;
    u8 pad[3];
} NANDFileInfo;

// Status of a file or directory.
typedef struct NANDStatus {
    u32 ownerId;
    u16 groupId;
    u8 attribute;
    u8 permission;
} NANDStatus;

// One operation in flight. The library owns every field but the user data word.
struct NANDCommandBlock {
    void* userData;
    // ---- the library's ----
    NANDCallback callback;
    s32 command;
    s32 busy;
    char path[NAND_MAX_PATH + 1];  // absolute
    char path2[NAND_MAX_PATH + 1]; // absolute; a move's destination directory
    NANDFileInfo* info;
    void* buffer;
    u32 length;
    s32 offset;
    s32 whence;
    u8 perm;
    u8 attr;
    u8 mode;
    u8 pad;
    NANDStatus status;
    u32* out1;
    u32* out2;
    void* outRecord;
    s32 failAtCompletion; // an injected failure's code, 0 when none
    s32 failSaid;         // the injected failure is said on a host line when it acts
};

// The save banner: header, title and subtitle, the banner image and up to eight icons. Numbers
// and text units are big-endian, as the flash keeps them.
#define NAND_BANNER_SIGNATURE 0x4B424E52u // "KBNR"
#define NAND_BANNER_TITLE_UNITS 32
#define NAND_BANNER_IMAGE_SIZE 0x6000
#define NAND_BANNER_ICON_SIZE 0x1200
#define NAND_BANNER_ICONS 8
typedef struct NANDBanner {
    u32 signature;
    u32 flags;
    u16 iconSpeed; // 2 bits per icon, icon 0 in the lowest bits
    u8 reserved[22];
    u16 title[NAND_BANNER_TITLE_UNITS];
    u16 subtitle[NAND_BANNER_TITLE_UNITS];
    u8 bannerImage[NAND_BANNER_IMAGE_SIZE];
    u8 iconImage[NAND_BANNER_ICONS][NAND_BANNER_ICON_SIZE];
} NANDBanner;
#define NAND_BANNER_SIZE 0xF0A0

void NANDSetUserData(NANDCommandBlock* block, void* data);
void* NANDGetUserData(const NANDCommandBlock* block);

s32 NANDCreateAsync(const char* path, u8 perm, u8 attr, NANDCallback cb, NANDCommandBlock* block);
s32 NANDCreateDirAsync(const char* path, u8 perm, u8 attr, NANDCallback cb,
                       NANDCommandBlock* block);
// Removes a file, or a directory with everything in it.
s32 NANDDeleteAsync(const char* path, NANDCallback cb, NANDCommandBlock* block);
// Moves the entry into the directory destDir, keeping its name; a file of that name there is
// replaced.
s32 NANDMoveAsync(const char* path, const char* destDir, NANDCallback cb, NANDCommandBlock* block);
s32 NANDChangeDirAsync(const char* path, NANDCallback cb, NANDCommandBlock* block);

// Opens an existing file; the record names it until NANDCloseAsync completes.
s32 NANDOpenAsync(const char* path, NANDFileInfo* info, u8 mode, NANDCallback cb,
                  NANDCommandBlock* block);
s32 NANDCloseAsync(NANDFileInfo* info, NANDCallback cb, NANDCommandBlock* block);
// Completes with the bytes transferred or a negative code. The buffer is read or written when
// the operation completes, so it must stay valid until then. A write happens whole or not at all.
s32 NANDReadAsync(NANDFileInfo* info, void* buf, u32 length, NANDCallback cb,
                  NANDCommandBlock* block);
s32 NANDWriteAsync(NANDFileInfo* info, const void* buf, u32 length, NANDCallback cb,
                   NANDCommandBlock* block);
// Completes with the new position or a negative code.
s32 NANDSeekAsync(NANDFileInfo* info, s32 offset, s32 whence, NANDCallback cb,
                  NANDCommandBlock* block);
s32 NANDTellAsync(NANDFileInfo* info, u32* pos, NANDCallback cb, NANDCommandBlock* block);
s32 NANDGetLengthAsync(NANDFileInfo* info, u32* length, NANDCallback cb, NANDCommandBlock* block);

// Without a name buffer: *count = the number of entries. With one: at most *count names (in
// byte order), each with its NUL, one after another; *count = the names written.
s32 NANDReadDirAsync(const char* path, char* names, u32* count, NANDCallback cb,
                     NANDCommandBlock* block);

s32 NANDFreeBlocksAsync(u32* bytes, u32* inodes, NANDCallback cb, NANDCommandBlock* block);
// *answer: NAND_CHECK_* bits of the limits that adding the blocks and inodes would pass.
s32 NANDCheckAsync(u32 blocks, u32 inodes, u32* answer, NANDCallback cb, NANDCommandBlock* block);
// Blocks and inodes the home directory can still take.
s32 NANDGetAvailableAreaAsync(u32* blocks, u32* inodes, NANDCallback cb, NANDCommandBlock* block);
s32 NANDGetHomeDirUsageAsync(u32* blocks, u32* inodes, NANDCallback cb, NANDCommandBlock* block);
s32 NANDGetTmpDirUsageAsync(u32* blocks, u32* inodes, NANDCallback cb, NANDCommandBlock* block);

s32 NANDGetTypeAsync(const char* path, u8* type, NANDCallback cb, NANDCommandBlock* block);
s32 NANDGetStatusAsync(const char* path, NANDStatus* status, NANDCallback cb,
                       NANDCommandBlock* block);
// Only the owner of the entry may change its status.
s32 NANDSetStatusAsync(const char* path, const NANDStatus* status, NANDCallback cb,
                       NANDCommandBlock* block);

// Synchronous: the current and the home directory, with their NUL, into 64 bytes.
s32 NANDGetCurrentDir(char path[NAND_MAX_PATH + 1]);
s32 NANDGetHomeDir(char path[NAND_MAX_PATH + 1]);

// Zeroes the banner and writes its signature, flags, title and subtitle (NUL-ended units, at
// most 32 each, either may be null).
s32 NANDInitBanner(NANDBanner* banner, u32 flags, const u16* title, const u16* subtitle);

#ifdef __cplusplus
}
#endif
