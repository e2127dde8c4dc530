// The disc drive: a priority queue of read commands served one at a time on the event
// scheduler, the drive status, and the host's controls (latency, error windows, failures).
#include "core/Core.h"
#include "dvd/DVDInternal.h"
#include "sdk/sdkctl_dvd.h"

#include <cstddef>
#include <vector>

#include <errno.h>
#include <stdio.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace sdk {
namespace dvd {
namespace {

// How long a synchronous read sleeps between looks at its command.
const OSTime kPollTicks = OSMicrosecondsToTicks(100);

// Ticks t0 up to but not including t1, during which the drive reports 'status' and finishes no
// command. Two windows such as 100 to 200 and 200 to 300 therefore never both cover tick 200.
struct Window {
    s64 t0, t1;
    s32 status;
};
// An armed failure serves one read: TakeReadFailure removes it as it hands out the result.
struct Failure {
    s32 entrynum; // -1: any file
    s32 result;
    bool say = false; // the input file's: said on a host line when it acts
};

// The list runs through the callers' own blocks by their 'next' field, so a block must stay alive,
// and be linked at most once, until it completes or is cancelled.
DVDCommandBlock* s_queue;     // waiting commands, by priority, in order of arrival within one
// This block has already left s_queue, so code asking whether a command is pending must look at
// both.
DVDCommandBlock* s_inService; // the command the drive works on; its completion is scheduled
s64 s_latency;
bool s_paused;
bool s_discPresent = true;
std::vector<Window> s_windows;
std::vector<Failure> s_failures;
std::vector<sdk_dvd_read> s_readLog; // the newest kReadLogSize reads
const size_t kReadLogSize = 4096;

// Reads are logged when they are accepted, not when they finish, so the log also holds reads that
// are later cancelled or fail. A path too long for the record is cut short.
void LogRead(const Entry& e, const DVDCommandBlock& block) {
    sdk_dvd_read r = {};
    r.tick = Now();
    snprintf(r.path, sizeof r.path, "/%s", e.path.c_str());
    r.offset = block.offset;
    r.length = block.length;
    r.priority = block.priority;
    r.addr = block.addr;
    // The oldest record goes first, which keeps the log in order of arrival.
    if (s_readLog.size() >= kReadLogSize)
        s_readLog.erase(s_readLog.begin());
    s_readLog.push_back(r);
}

void DriveEvent(void*);

bool InQueue(const DVDCommandBlock* block) {
    for (DVDCommandBlock* b = s_queue; b; b = b->next)
        if (b == block)
            return true;
    return false;
}

// Call with interrupts disabled: a completion between the two checks would change the answer.
bool IsPending(const DVDCommandBlock* block) {
    return block == s_inService || InQueue(block);
}

// Holds the lock for a single look, so that a caller polling in a loop leaves room for the
// completion to run between looks.
bool IsPendingLocked(const DVDCommandBlock* block) {
    InterruptsOff off;
    return IsPending(block);
}

void Unqueue(DVDCommandBlock* block) {
    // Walking the links rather than the blocks lets the head of the queue be removed like any
    // other block.
    for (DVDCommandBlock** link = &s_queue; *link; link = &(*link)->next) {
        if (*link == block) {
            *link = block->next;
            block->next = nullptr;
            return;
        }
    }
}

// A lower number is served sooner. Passing over equal priorities keeps their order of arrival: a
// new 2 put into 1, 2, 3 lands between the old 2 and the 3.
void Enqueue(DVDCommandBlock* block) {
    DVDCommandBlock** link = &s_queue;
    while (*link && (*link)->priority <= block->priority)
        link = &(*link)->next;
    block->next = *link;
    *link = block;
}

// The newest window that covers 'now', or null.
const Window* ActiveWindow(s64 now) {
    // Searching backwards makes a window added later override an earlier one that overlaps it.
    for (size_t i = s_windows.size(); i-- > 0;)
        if (s_windows[i].t0 <= now && now < s_windows[i].t1)
            return &s_windows[i];
    return nullptr;
}

// The hardware would fail these reads; the stand-in reports them and reads anyway (an offset
// past the end then completes with an error).
void ReportHardwareFaults(const Entry& e, const void* addr, s32 length, s32 offset) {
    if (reinterpret_cast<uintptr_t>(addr) % 32 != 0)
        OSReport("DVDReadAsyncPrio: error: destination %p is not 32-byte aligned\n", addr);
    if (length % 32 != 0)
        OSReport("DVDReadAsyncPrio: error: length %d is not a multiple of 32\n",
                 static_cast<int>(length));
    if (offset % 4 != 0)
        OSReport("DVDReadAsyncPrio: error: offset %d is not a multiple of 4\n",
                 static_cast<int>(offset));
    // The sum is taken in 64 bits so that two large values cannot wrap. Up to 31 bytes past the
    // end are accepted, since lengths are rounded up to 32: for a 100-byte file, a read of 128
    // from offset 0 passes (128 is not above 131), while a read of 160 is reported as ending 60
    // bytes past the end.
    u64 end = static_cast<u64>(offset) + static_cast<u64>(length);
    if (static_cast<u32>(offset) > e.length)
        OSReport("DVDReadAsyncPrio: error: offset %d is past the end of /%s (%u bytes)\n",
                 static_cast<int>(offset), e.path.c_str(), e.length);
    else if (end > static_cast<u64>(e.length) + 31)
        OSReport("DVDReadAsyncPrio: error: the read of /%s ends %u bytes past its end\n",
                 e.path.c_str(), static_cast<u32>(end - e.length));
}

// The one place where a command goes from the queue into service. It does nothing while the drive
// is busy, paused or without work, so callers can use it after any change without checking first.
// Call with interrupts disabled.
void StartNext() {
    if (s_inService || s_paused || !s_queue)
        return;
    s_inService = s_queue;
    s_queue = s_queue->next;
    s_inService->next = nullptr;
    s_inService->state = DVD_STATE_BUSY;
    // The event carries no block: DriveEvent works on whatever s_inService holds when it fires.
    // Whoever clears s_inService early must therefore cancel the event too.
    ScheduleEvent(Now() + s_latency, kEventAction, reinterpret_cast<void*>(&DriveEvent), nullptr);
}

// Calls the completion of a finished command (interrupts are disabled).
void Complete(DVDCommandBlock* block, s32 result) {
    // Result, count and state are settled before the callback, which may look at them or reuse the
    // block for a new read. Nothing here touches the block after the callback returns.
    block->result = result;
    block->transferred = result > 0 ? static_cast<u32>(result) : 0;
    if (result >= 0)
        block->state = DVD_STATE_END;
    else if (result == DVD_RESULT_CANCELED)
        block->state = DVD_STATE_CANCELED;
    else
        block->state = DVD_STATE_FATAL_ERROR;
    // Reads report through the file record's callback, with the record as argument;
    // DVDReadAsyncPrio leaves the block's own callback null.
    if (block->command == DVD_COMMAND_READ) {
        // A read always runs on a file record, whose command block comes first.
        DVDFileInfo* info = reinterpret_cast<DVDFileInfo*>(block);
        if (info->callback)
            info->callback(result, info);
    } else if (block->callback) {
        block->callback(result, block);
    }
}

// Copies the bytes of a read from the host file; the part past the end reads as zero.
s32 Transfer(DVDCommandBlock* block) {
    // An armed failure is taken before any other check, so it is used up even by a read that would
    // have failed anyway.
    s32 failure;
    if (sdk::dvd::TakeReadFailure(block->entrynum, &failure))
        return failure;
    const Entry* e = GetEntry(block->entrynum);
    // An offset equal to the file length passes and gives only zero bytes.
    if (!e || e->isDir || block->offset > e->length)
        return DVD_RESULT_FATAL_ERROR;
    // The check above keeps this subtraction from wrapping. For a 100-byte file, a read of 64 at
    // offset 64 takes 36 bytes from the file and gets 28 zeros.
    u32 inFile = e->length - block->offset;
    if (inFile > block->length)
        inFile = block->length;
    u8* dst = static_cast<u8*>(block->addr);
    // A read with no bytes inside the file never opens the host file.
    if (inFile > 0) {
        std::string host;
        // The path is resolved again for each read, and O_NOFOLLOW refuses a file that has been
        // replaced by a link since the table was built.
        int fd = HostPathOf(block->entrynum, &host)
                     ? open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)
                     : -1;
        if (fd < 0) {
            OSReport("DVD: error: /%s cannot be read from the disc folder\n", e->path.c_str());
            return DVD_RESULT_FATAL_ERROR;
        }
        u32 done = 0;
        // pread may deliver fewer bytes than asked, so the loop goes on until the whole part is
        // in. An interrupted call is retried; end of file or another error stops it.
        while (done < inFile) {
            ssize_t n =
                pread(fd, dst + done, inFile - done, static_cast<off_t>(block->offset) + done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<u32>(n);
        }
        close(fd);
        if (done < inFile) {
            OSReport("DVD: error: /%s is shorter on the disc folder than when the disc was read\n",
                     e->path.c_str());
            return DVD_RESULT_FATAL_ERROR;
        }
    }
    if (block->length > inFile)
        memset(dst + inFile, 0, block->length - inFile);
    // The result is the full length asked for, zero fill included, not the number of bytes the
    // file supplied.
    return static_cast<s32>(block->length);
}

// The bytes are copied here, at completion time, so the destination is untouched while the command
// waits or the latency runs.
void DriveEvent(void*) {
    DVDCommandBlock* block = s_inService;
    if (!block)
        return;
    // The command stays in service and is tried again at the window's end. If another window
    // covers that tick, it waits again: with windows 100 to 200 and 150 to 300, an event at 120
    // moves to 200 and then to 300.
    if (const Window* w = ActiveWindow(Now())) {
        // The drive is in an error state: the command finishes once it has recovered.
        ScheduleEvent(w->t1, kEventAction, reinterpret_cast<void*>(&DriveEvent), nullptr);
        return;
    }
    // The drive is freed before the callback runs, so the callback can issue a new read on the
    // same record without being refused as still in flight. If it does, that call may already
    // start the next command, and the StartNext below then finds the drive busy and returns.
    s_inService = nullptr;
    Complete(block, Transfer(block));
    StartNext();
}

} // namespace

// Drops all commands without calling their callbacks, unlike DVDCancel. The event has to go as
// well, or it would fire later and finish a newer command too early. Call with interrupts
// disabled.
void ResetDrive() {
    CancelEvents(reinterpret_cast<void*>(&DriveEvent));
    while (s_queue) {
        DVDCommandBlock* b = s_queue;
        s_queue = b->next;
        b->next = nullptr;
        b->state = DVD_STATE_CANCELED;
    }
    if (s_inService) {
        s_inService->state = DVD_STATE_CANCELED;
        s_inService = nullptr;
    }
}

} // namespace dvd
} // namespace sdk

using namespace sdk::dvd;

extern "C" {

// TRUE means the read was accepted, and its outcome comes later through the callback. FALSE means
// nothing was queued and the callback will not run. The lock is held from the checks to the start,
// so the same record cannot be queued twice in between.
BOOL DVDReadAsyncPrio(DVDFileInfo* fileInfo, void* addr, s32 length, s32 offset,
                      DVDCallback callback, s32 prio) {
    if (!fileInfo) {
        OSReport("DVDReadAsyncPrio: error: no file record\n");
        return FALSE;
    }
    InterruptsOff off;
    const Entry* e = GetEntry(fileInfo->entrynum);
    DVDCommandBlock* block = &fileInfo->cb;
    // A closed record has entry number 0, the root folder, and so is refused here.
    if (!e || e->isDir) {
        OSReport("DVDReadAsyncPrio: error: the file record is not open\n");
        return FALSE;
    }
    // Linking a block that is already in the queue would break the list.
    if (IsPending(block)) {
        OSReport("DVDReadAsyncPrio: error: /%s already has a read in flight\n", e->path.c_str());
        return FALSE;
    }
    // A null destination is accepted for a length of zero. Refusing negative values here is what
    // makes the unsigned casts below exact.
    if (length < 0 || offset < 0 || (!addr && length > 0)) {
        OSReport(
            "DVDReadAsyncPrio: error: bad read of /%s (destination %p, length %d, offset %d)\n",
            e->path.c_str(), addr, static_cast<int>(length), static_cast<int>(offset));
        return FALSE;
    }
    ReportHardwareFaults(*e, addr, length, offset);
    block->next = nullptr;
    block->command = DVD_COMMAND_READ;
    block->state = DVD_STATE_WAITING;
    block->offset = static_cast<u32>(offset);
    block->length = static_cast<u32>(length);
    block->addr = addr;
    block->transferred = 0;
    block->priority = prio;
    block->entrynum = fileInfo->entrynum;
    block->result = 0;
    block->callback = nullptr;
    fileInfo->callback = callback;
    LogRead(*e, *block);
    Enqueue(block);
    StartNext();
    return TRUE;
}

// Waits by polling, so it can return a little after the read has finished. A read that is still
// queued when the drive is paused keeps the caller here until DVDResume or a cancel.
s32 DVDReadPrio(DVDFileInfo* fileInfo, void* addr, s32 length, s32 offset, s32 prio) {
    if (!DVDReadAsyncPrio(fileInfo, addr, length, offset, nullptr, prio))
        return DVD_RESULT_FATAL_ERROR;
    while (IsPendingLocked(&fileInfo->cb))
        OSSleepTicks(kPollTicks);
    return fileInfo->cb.result;
}

// An active window hides whether the drive is busy. Outside one, a paused drive with waiting
// commands still counts as busy.
s32 DVDGetDriveStatus(void) {
    InterruptsOff off;
    const Window* w = ActiveWindow(sdk::Now());
    s32 status = DVD_STATE_END;
    if (w)
        status = w->status;
    else if (s_inService || s_queue)
        status = DVD_STATE_BUSY;
    return status;
}

// A window's status shows only on commands that are still pending; a finished or cancelled block
// keeps its own final state.
s32 DVDGetCommandBlockStatus(const DVDCommandBlock* block) {
    if (!block)
        return DVD_STATE_FATAL_ERROR;
    InterruptsOff off;
    s32 status = block->state;
    if (IsPending(block)) {
        const Window* w = ActiveWindow(sdk::Now());
        if (w)
            status = w->status;
        else
            status = block == s_inService ? DVD_STATE_BUSY : DVD_STATE_WAITING;
    }
    return status;
}

// The check does not go through the queue: the callback runs before this call returns, with 1 for
// a disc and 0 for none. The block may be null, but not pending, since its fields are overwritten
// here.
BOOL DVDCheckDiskAsync(DVDCommandBlock* block, DVDCheckCallback callback) {
    InterruptsOff off;
    BOOL ok = !(block && IsPending(block));
    if (ok) {
        s32 result = s_discPresent ? 1 : 0;
        if (block) {
            block->command = DVD_COMMAND_CHECK_DISK;
            block->state = DVD_STATE_END;
            block->result = result;
            block->transferred = 0;
            block->callback = callback;
        }
        if (callback)
            callback(result, block);
    }
    return ok;
}

// The cancel is complete on return, and the command's own callback has already run with
// DVD_RESULT_CANCELED. A block that is not pending is left untouched and also gives 0.
s32 DVDCancel(DVDCommandBlock* block) {
    if (!block)
        return -1;
    InterruptsOff off;
    bool cancelled = false;
    if (block == s_inService) {
        // Left in place, this event would complete the next command ahead of its latency.
        sdk::CancelEvents(reinterpret_cast<void*>(&DriveEvent));
        s_inService = nullptr;
        cancelled = true;
    } else if (InQueue(block)) {
        Unqueue(block);
        cancelled = true;
    }
    if (cancelled) {
        Complete(block, DVD_RESULT_CANCELED);
        StartNext();
    }
    return 0;
}

// The command's own callback runs first, then this one, which is called even when there was
// nothing to cancel.
BOOL DVDCancelAsync(DVDCommandBlock* block, DVDCBCallback callback) {
    if (DVDCancel(block) < 0)
        return FALSE;
    if (callback) {
        InterruptsOff off;
        callback(DVD_RESULT_GOOD, block);
    }
    return TRUE;
}

// Only the start of new commands is held back; the one in service still completes.
void DVDPause(void) {
    InterruptsOff off;
    s_paused = true;
}

void DVDResume(void) {
    InterruptsOff off;
    s_paused = false;
    // Commands queued during the pause have no event of their own, so the queue must be set going
    // here.
    StartNext();
}

// ---- Host control -----------------------------------------------------------------------------

void sdkctl_dvd_reset(void) {
    InterruptsOff off;
    ResetDrive();
    s_windows.clear();
    s_failures.clear();
    s_readLog.clear();
    s_latency = 0;
    s_paused = false;
    s_discPresent = true;
    // The table is built again on the next call that needs an entry.
    ForgetTable();
}

void sdkctl_dvd_set_latency(s64 ticks) {
    InterruptsOff off;
    // Applies to commands started from now on; one already in service keeps its scheduled time.
    s_latency = ticks > 0 ? ticks : 0;
}

void sdkctl_dvd_status_window(s64 t0, s64 t1, s32 status) {
    if (t1 <= t0)
        return;
    InterruptsOff off;
    s_windows.push_back(Window{t0, t1, status});
}

int sdkctl_dvd_fail_read(const char* path, s32 result) {
    // Complete treats zero and above as success, so only a negative result can stand for a
    // failure.
    if (result >= 0)
        return FALSE;
    // Left at -1 for a null path, which TakeReadFailure matches with any file.
    s32 entry = -1;
    if (path) {
        entry = DVDConvertPathToEntrynum(path);
        if (entry < 0 || DVDEntrynumIsDir(entry))
            return FALSE;
    }
    InterruptsOff off;
    s_failures.push_back(Failure{entry, result});
    return TRUE;
}

} // extern "C"

// Failures are tried in the order they were armed. With one armed for entry 5 and then one for any
// file, a read of entry 3 takes the second and leaves the first waiting.
bool sdk::dvd::TakeReadFailure(s32 entrynum, s32* result) {
    for (size_t i = 0; i < s_failures.size(); ++i) {
        if (s_failures[i].entrynum < 0 || s_failures[i].entrynum == entrynum) {
            *result = s_failures[i].result;
            // Copied out first, because the erase destroys the element.
            const bool say = s_failures[i].say;
            s_failures.erase(s_failures.begin() + static_cast<std::ptrdiff_t>(i));
            if (say) {
                const Entry* e = GetEntry(entrynum);
                OSReport("sdk: input: the read of /%s fails as the input file asks: it completes "
                         "with the drive's fatal error (%d)\n",
                         e ? e->path.c_str() : "?", static_cast<int>(*result));
            }
            return true;
        }
    }
    return false;
}

// Accepts the same paths as sdkctl_dvd_fail_read, but the result is fixed and the failure is
// announced when it is taken.
bool sdk::dvd::FailReadAndSay(const char* path) {
    s32 entry = -1;
    if (path) {
        entry = DVDConvertPathToEntrynum(path);
        if (entry < 0 || DVDEntrynumIsDir(entry))
            return false;
    }
    InterruptsOff off;
    Failure f{entry, DVD_RESULT_FATAL_ERROR};
    f.say = true;
    s_failures.push_back(f);
    return true;
}

extern "C" {

void sdkctl_dvd_disc_present(int present) {
    InterruptsOff off;
    s_discPresent = present != 0;
}

// The pointer leads into the live log and holds only until the next read is logged or the log is
// cleared.
const sdk_dvd_read* sdkctl_dvd_read_log(int* count) {
    InterruptsOff off;
    if (count)
        *count = static_cast<int>(s_readLog.size());
    return s_readLog.data();
}

void sdkctl_dvd_clear_read_log(void) {
    InterruptsOff off;
    s_readLog.clear();
}

// Counts the command in service as well as the waiting ones.
int sdkctl_dvd_pending_reads(void) {
    InterruptsOff off;
    int n = s_inService ? 1 : 0;
    for (DVDCommandBlock* b = s_queue; b; b = b->next)
        ++n;
    return n;
}

} // extern "C"
