#pragma once
// Host control of the flash stand-in (NAND). Only the host entry point and tests include it
// (through sdkctl.h).
//
// The flash root is a host folder: the one set here, else the configuration's nand_root, else
// a fresh folder under the host's temporary folder made on first use. Console path "/a/b" is
// the host path ROOT/a/b. Each host directory keeps the status records (owner, group,
// attribute, permission) of its entries in a file named SDK_NAND_META_NAME, which is longer
// than any console name and never listed. Host entries whose names are no console names, and
// links, are not seen. The home and the temporary directory are made when the root is taken.
#include "sdk/nand.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SDK_NAND_META_NAME ".kelvo-nand-status"
#define SDK_NAND_DEFAULT_HOME "/title/00010000/4b4c564f/data"
#define SDK_NAND_TMP_DIR "/tmp"
// The program's identity; entries without a status record belong to it with these values.
#define SDK_NAND_OWNER_ID 0x00001000u
#define SDK_NAND_GROUP_ID 0x4b4c
#define SDK_NAND_DEFAULT_PERM (NAND_PERM_OWNER_READ | NAND_PERM_OWNER_WRITE)
// Space model defaults: the whole flash, and the part the home directory may use.
#define SDK_NAND_DEFAULT_FLASH_BLOCKS 4096 // 64 MiB
#define SDK_NAND_DEFAULT_FLASH_INODES 4096
#define SDK_NAND_DEFAULT_HOME_BLOCKS 1024 // 16 MiB
#define SDK_NAND_DEFAULT_HOME_INODES 32
#define SDK_NAND_MAX_OPEN_FILES 16

// Operations, for injected failures.
typedef enum sdk_nand_op {
    SDK_NAND_OP_ANY = 0,
    SDK_NAND_OP_CREATE,
    SDK_NAND_OP_CREATE_DIR,
    SDK_NAND_OP_DELETE,
    SDK_NAND_OP_MOVE,
    SDK_NAND_OP_CHANGE_DIR,
    SDK_NAND_OP_OPEN,
    SDK_NAND_OP_CLOSE,
    SDK_NAND_OP_READ,
    SDK_NAND_OP_WRITE,
    SDK_NAND_OP_SEEK,
    SDK_NAND_OP_TELL,
    SDK_NAND_OP_GET_LENGTH,
    SDK_NAND_OP_READ_DIR,
    SDK_NAND_OP_FREE_BLOCKS,
    SDK_NAND_OP_CHECK,
    SDK_NAND_OP_AVAILABLE_AREA,
    SDK_NAND_OP_HOME_USAGE,
    SDK_NAND_OP_TMP_USAGE,
    SDK_NAND_OP_GET_TYPE,
    SDK_NAND_OP_GET_STATUS,
    SDK_NAND_OP_SET_STATUS,
    SDK_NAND_OP_COUNT
} sdk_nand_op;

typedef enum sdk_nand_when {
    SDK_NAND_AT_START = 0,      // the call returns the code and starts nothing
    SDK_NAND_AT_COMPLETION = 1, // the operation changes nothing and completes with the code
} sdk_nand_when;

// Drops pending operations (their callbacks never run), closes every open file, forgets the
// failures and restores the defaults (latency, space, home directory); the current directory
// goes back to home. The root stays.
void sdkctl_nand_reset(void);
// Resets as above over another root folder (null: back to the configuration's). FALSE when
// the folder does not exist or the home directory cannot be made in it.
int sdkctl_nand_set_root(const char* host_dir);
// The host folder in use (taken now when none was yet); null when none can be had.
const char* sdkctl_nand_root(void);
// An absolute console path; made in the root when missing, and the current directory goes
// there. FALSE for a malformed path.
int sdkctl_nand_set_home(const char* path);
// Ticks from the start of an operation to its completion; 0 (the default): the next poll point.
void sdkctl_nand_set_latency(s64 ticks);
// Space limits in blocks (NAND_BLOCK_SIZE bytes; every file takes whole blocks) and inodes
// (every file and directory takes one). Writes and creates that would pass a limit fail with
// NAND_RESULT_MAXBLOCKS or NAND_RESULT_MAXFILES and change nothing.
void sdkctl_nand_set_space(u32 flash_blocks, u32 flash_inodes, u32 home_blocks, u32 home_inodes);
// Arms one failure: the next operation of that kind (SDK_NAND_OP_ANY: of any kind) fails with
// 'result' (negative) at its start or at its completion. FALSE for a bad kind or result.
int sdkctl_nand_fail(sdk_nand_op op, s32 result, sdk_nand_when when);
// Sets a status record as the outside world would: no permission check. FALSE when the path
// is malformed or names nothing.
int sdkctl_nand_set_status(const char* path, const NANDStatus* status);
// Operations started and not yet completed.
int sdkctl_nand_pending(void);
// Files open now.
int sdkctl_nand_open_files(void);
// The host path of a console path (absolute, or from the current directory), for tests that
// look at the files; FALSE when the path is malformed or leaves the root.
int sdkctl_nand_host_path(const char* path, char* out, u32 out_size);

#ifdef __cplusplus
}
#endif
