// Console paths and directory status files of the flash stand-in, as scripts and the host
// folder may give them.
#include "nand/NANDInternal.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte splits the input: a path (and a current directory) or a status file.
    if (size == 0)
        return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    size_t length = size - 1;
    if (data[0] & 1) {
        std::vector<sdk::nand::StatusEntry> entries;
        sdk::nand::ParseStatusFile(text, length, &entries);
        std::string again = sdk::nand::FormatStatusFile(entries);
        std::vector<sdk::nand::StatusEntry> reread;
        sdk::nand::ParseStatusFile(again.data(), again.size(), &reread);
        if (reread.size() != entries.size())
            __builtin_trap();
        return 0;
    }
    std::string path(text, length);
    char current[NAND_MAX_PATH + 1];
    char out[NAND_MAX_PATH + 1];
    if (sdk::nand::NormalisePath("/", (data[0] & 2) ? "/title/data" : "/", current) != 0)
        __builtin_trap();
    if (sdk::nand::NormalisePath(current, path.c_str(), out) == NAND_RESULT_OK) {
        // A normal path is absolute, short enough, and free of "." and ".." names.
        if (out[0] != '/' || strlen(out) > NAND_MAX_PATH || strstr(out, "/../") || strstr(out, "//"))
            __builtin_trap();
        char again[NAND_MAX_PATH + 1];
        if (sdk::nand::NormalisePath("/", out, again) != NAND_RESULT_OK || strcmp(out, again) != 0)
            __builtin_trap();
    }
    return 0;
}
