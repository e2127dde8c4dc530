// Writes the seed inputs of the script-block fuzz target into the folder given, and their
// comma-separated list into the list file given: blocks made, ranges inside, at and past their
// ends, pins and destroys, a wrapping copy and a names buffer.
#include "SeedFiles.h"

#include <sys/stat.h>

#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3)
        return 2;
    const std::string folder = argv[1];
    mkdir(folder.c_str(), 0755);
    const std::vector<std::vector<UInt8>> inputs = {
        // two blocks; ranges: inside, at the end, past the end, before the start, a huge length
        {0, 1, 0x00, 0, 0, 1, 0x00, 1, 1, 0, 0, 0, 16, 1, 0, 0x00, 0x10, 0x00, 1, 0, 0x00, 0x11, 0x00,
         1, 1, 0xFF, 0xF0, 0x10, 1, 0, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xF0},
        // a pinned block destroyed, then unpinned; a block destroyed twice
        {0, 0, 0x40, 0, 2, 0, 5, 1, 3, 0, 1, 0, 0x00, 0x00, 4, 2, 0, 5, 0, 0, 0, 0x20, 1, 3, 1, 3, 1},
        // the copy's wrap: offset 0xFFFFFFF0, length 0x20 from a 16-byte block
        {4, 0, 0, 0, 16, 0xFF, 0xFF, 0xFF, 0xF0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x20},
        // names: three ended, one cut off
        {5, 4, 'a', '.', 's', 'a', 'v', 0, 'b', 0, 0, 'c', 'u', 't'},
    };
    std::string list;
    for (size_t i = 0; i < inputs.size(); ++i) {
        const std::string path = folder + "/seed" + std::to_string(i);
        if (!fuzzseeds::WriteBytes(path, inputs[i]))
            return 1;
        list += (i ? "," : "") + path;
    }
    FILE* f = std::fopen(argv[2], "wb");
    if (!f)
        return 1;
    std::fputs(list.c_str(), f);
    return std::fclose(f) == 0 ? 0 : 1;
}
