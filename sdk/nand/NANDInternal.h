#pragma once
// Pieces of the flash stand-in that need no host folder: console path rules and the status
// file of a directory. Kept apart so the fuzz target can drive them.
#include "sdk/nand.h"

#include <stddef.h>
#include <string>
#include <vector>

namespace sdk {
namespace nand {

// A console name: 1 to NAND_MAX_NAME printable ASCII characters, no '/' or '\\', not "." or "..".
bool IsConsoleName(const char* name, size_t length);

// Makes 'path' absolute against 'current' (an absolute, normal path) into out
// (NAND_MAX_PATH + 1 bytes): NAND_RESULT_OK, or NAND_RESULT_INVALID for a null, empty, too long
// or malformed path (an empty name, as in "a//b" or "a/", or a name that is no console name).
s32 NormalisePath(const char* current, const char* path, char* out);

// The parent of a normal absolute path ("/" for "/a"), and its last name ("" for "/").
std::string ParentOf(const std::string& path);
std::string NameOf(const std::string& path);
// True when 'path' is 'dir' or lies below it.
bool IsWithin(const std::string& path, const std::string& dir);

struct StatusEntry {
    std::string name;
    NANDStatus status;
};
// One line per entry: owner, group, attribute and permission in hex, then the name after one
// space. Lines that do not have that form, or whose name is no console name, are skipped; a
// later line for a name replaces an earlier one. Returns how many lines were skipped (empty
// lines are not counted).
size_t ParseStatusFile(const char* data, size_t size, std::vector<StatusEntry>* out);

// The remote input file's "flash fail": the next operation of that kind fails with 'result' when
// it completes, and the host says so on one line when it does (the operation, its path, the
// result).
void FailAndSay(s32 op, s32 result);
std::string FormatStatusFile(const std::vector<StatusEntry>& entries);

} // namespace nand
} // namespace sdk
