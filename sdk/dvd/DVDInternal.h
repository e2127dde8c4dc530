#pragma once
// The disc's file-system table, shared by the file-system calls and the drive.
#include "sdk/dvd.h"
#include "core/Core.h"
#include "sdk/os.h"

#include <string>

namespace sdk {
namespace dvd {

// Every table and queue access runs under the interrupt lock.
using sdk::InterruptsOff;
struct Entry {
    std::string name;
    std::string path; // from the root, '/'-separated; empty for the root
    s32 next;         // directories: the first entry after their contents; files: own + 1
    u32 length;       // files: bytes
    bool isDir;
    bool caseWarned; // a lookup already reported a case mismatch for this entry
};

// Builds the table from the configured disc folder unless it exists. Call with interrupts
// disabled.
void EnsureMounted();
// Builds it again when the configured folder differs from the mounted one.
void RemountIfRootChanged();
void ForgetTable();
const Entry* GetEntry(s32 entrynum); // null outside the table
bool IsFileEntry(s32 entrynum);
// The host path of a file entry, checked again against links; false when it cannot be reached.
bool HostPathOf(s32 entrynum, std::string* out);

// The drive's part of a reset and of closing a record.
void ResetDrive();

// The remote input file's "disc read-error": the next read of the file at 'path' (null: of any
// file) fails with DVD_RESULT_FATAL_ERROR, and the host says so on one line when it does (the
// file read, the result). False when the path is no disc file.
bool FailReadAndSay(const char* path);

// Takes the first armed read failure that applies to a read of this file (one for the file or
// for any file), says it when the input file armed it, and gives its result; false when none
// applies. The drive's reads and the movie player's, which reads its file itself, take them
// alike. Call with interrupts disabled.
bool TakeReadFailure(s32 entrynum, s32* result);

} // namespace dvd
} // namespace sdk
