#include "scripting/RvlSupportFile.h"

#include "platform/wii/DiscErrors.h"

#include <sdk/os.h>

#include <cstdint>
#include <cstring>
#include <set>

namespace {

// Time between two looks at the drive while a read waits. The hooks may present frames (which
// moves the clock on its own); this keeps virtual time moving when they do not.
const OSTime kDrivePollTicks = OSMicrosecondsToTicks(100);

constexpr int kStagingSize = 0x4000;

// The files a read of which the drive ended in an error (not cut short by the file's end): a
// hint about such a file says the drive failed, not that the file is damaged.
std::set<s32> s_DriveFailures;

int RoundUp32(int n) {
    return (n + 31) & ~31;
}

// The block's own state: BUSY or WAITING until the drive completes the command, whatever
// status the drive reports meanwhile.
bool CommandPending(const DVDFileInfo* file) {
    BOOL level = OSDisableInterrupts();
    s32 state = file->cb.state;
    OSRestoreInterrupts(level);
    return state == DVD_STATE_BUSY || state == DVD_STATE_WAITING;
}

// Clamps count to what the file holds from offset on.
int ClampToFile(DVDFileInfo* file, int count, int offset) {
    u32 length = rvl_support_get_length(file);
    if (count <= 0 || offset < 0 || static_cast<u32>(offset) >= length)
        return 0;
    u32 left = length - static_cast<u32>(offset);
    return static_cast<u32>(count) > left ? static_cast<int>(left) : count;
}

// Up to 32 bytes at any offset through a bounce buffer. The disc is read from the offset
// rounded down to 4, so the read stays aligned, and it ends at most 31 bytes past the bytes
// asked for.
int ReadThroughBounce(DVDFileInfo* file, void* destination, int count, int offset) {
    alignas(32) unsigned char bounce[64];
    int skip = offset & 3;
    int got = rvli_read_file_async(file, bounce, RoundUp32(skip + count), offset - skip);
    int available = got - skip;
    if (available <= 0)
        return 0;
    int copied = available < count ? available : count;
    std::memcpy(destination, bounce + skip, static_cast<size_t>(copied));
    return copied;
}

int rvl_support_read_file_fast(DVDFileInfo* file, void* destination, int count, int offset) {
    count = ClampToFile(file, count, offset);
    if (count == 0)
        return 0;
    if (count <= 32)
        return ReadThroughBounce(file, destination, count, offset);
    unsigned char* dst = static_cast<unsigned char*>(destination);
    int done = static_cast<int>((32 - reinterpret_cast<uintptr_t>(dst) % 32) % 32);
    if (done > 0) {
        int got = ReadThroughBounce(file, dst, done, offset);
        if (got < done)
            return got;
    }
    int body = (count - done) & ~31;
    if (body > 0) {
        int got = rvli_read_file_async(file, dst + done, body, offset + done);
        if (got < body)
            return done + (got > 0 ? got : 0);
        done += body;
    }
    if (done < count)
        done += ReadThroughBounce(file, dst + done, count - done, offset + done);
    return done;
}

int rvl_support_read_file_buffered(DVDFileInfo* file, void* destination, int count, int offset) {
    count = ClampToFile(file, count, offset);
    // Room for a chunk read from an offset rounded down to 4 and up to a multiple of 32.
    alignas(32) unsigned char staging[kStagingSize + 32];
    unsigned char* dst = static_cast<unsigned char*>(destination);
    int done = 0;
    while (done < count) {
        int chunk = count - done < kStagingSize ? count - done : kStagingSize;
        int position = offset + done;
        int skip = position & 3;
        int got =
            rvli_read_file_async(file, staging, RoundUp32(skip + chunk), position - skip) - skip;
        if (got <= 0)
            break;
        int copied = got < chunk ? got : chunk;
        std::memcpy(dst + done, staging + skip, static_cast<size_t>(copied));
        done += copied;
        if (copied < chunk)
            break;
    }
    return done;
}

} // namespace

extern "C" {

int rvli_read_file_async(DVDFileInfo* file, void* destination, int length, int offset) {
    if (!DVDReadAsyncPrio(file, destination, length, offset, nullptr, DVD_PRIO_NORMAL))
        return 0;
    DVDCommandBlock* block = &file->cb;
    bool errorShown = false;
    for (;;) {
        s32 status = DVDGetDriveStatus();
        bool ready =
            status == DVD_STATE_END || status == DVD_STATE_BUSY || status == DVD_STATE_WAITING;
        // The drive may stay busy with other callers' reads after this one has finished.
        if (ready && !CommandPending(file)) {
            if (errorShown)
                rvl_cb_error_processing_dvd_command(0, status, block);
            break;
        }
        if (!ready) {
            if (!errorShown) {
                rvl_cb_error_processing_dvd_command(1, status, block);
                errorShown = true;
            }
            rvl_cb_display_dvd_error_message(status, block);
        }
        rvl_cb_read_cycle(status, block, errorShown ? 1 : 0);
        OSSleepTicks(kDrivePollTicks);
    }
    const s32 result = block->result;
    if (result < 0 && result != DVD_RESULT_CANCELED) {
        // Reads come from several threads.
        BOOL level = OSDisableInterrupts();
        s_DriveFailures.insert(file->entrynum);
        OSRestoreInterrupts(level);
    }
    return result > 0 ? result : 0;
}

int rvl_support_drive_failed(s32 entrynum) {
    BOOL level = OSDisableInterrupts();
    const bool failed = s_DriveFailures.count(entrynum) != 0;
    OSRestoreInterrupts(level);
    return failed ? 1 : 0;
}

int rvl_support_open_fast_file(const char* path, DVDFileInfo* file) {
    if (!path || !file)
        return 0;
    s32 entry = DVDConvertPathToEntrynum(path);
    if (entry < 0 || DVDEntrynumIsDir(entry))
        return 0;
    return DVDFastOpen(entry, file) ? 1 : 0;
}

int rvl_support_close_file(DVDFileInfo* file) {
    return DVDClose(file) ? 1 : 0;
}

u32 rvl_support_get_length(DVDFileInfo* file) {
    return file ? file->length : 0;
}

int rvl_support_read_file(DVDFileInfo* file, void* destination, int count, int offset) {
    if (!file || !destination || count <= 0 || offset < 0)
        return 0;
    uintptr_t toBoundary = (32 - reinterpret_cast<uintptr_t>(destination) % 32) % 32;
    if ((static_cast<uintptr_t>(offset) + toBoundary) % 4 == 0)
        return rvl_support_read_file_fast(file, destination, count, offset);
    return rvl_support_read_file_buffered(file, destination, count, offset);
}

s32 rvl_support_convert_path_to_entrynum(const char* path) {
    return DVDConvertPathToEntrynum(path);
}

int rvl_support_file_exists(const char* path) {
    s32 entry = DVDConvertPathToEntrynum(path);
    return entry >= 0 && !DVDEntrynumIsDir(entry) ? 1 : 0;
}

int rvl_support_uncompress_any_data(DVDFileInfo*, void**, u32*, void* (*)(u32)) { return 0; }

int rvl_support_dir_exists(const char* path) {
    s32 entry = DVDConvertPathToEntrynum(path);
    return entry >= 0 && DVDEntrynumIsDir(entry) ? 1 : 0;
}

int rvl_support_entrynum_is_dir(s32 entrynum) {
    return DVDEntrynumIsDir(entrynum) ? 1 : 0;
}

} // extern "C"
