// The remote input file of --input, as a user writes it: read whole and checked, nothing
// applied. A file the check takes is taken again when checked a second time.
#include "sdk/sdkctl.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string path = [] {
        char name[] = "/tmp/kelvo-input-fuzz-XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0)
            abort();
        close(fd);
        return std::string(name);
    }();
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        abort();
    fwrite(data, 1, size, f);
    fclose(f);
    char error[1024];
    const int good = sdkctl_wpad_check_input_on_disc(path.c_str(), nullptr, error, sizeof(error));
    if (good != sdkctl_wpad_check_input_on_disc(path.c_str(), nullptr, error, sizeof(error)))
        __builtin_trap();
    return 0;
}
