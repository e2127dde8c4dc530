// The start-up configuration parser on any bytes: every line is read within its length, and
// the options always hold values the player can use.
#include "player/StartupConfig.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > INT_MAX)
        return 0;
    wii::startup::StartupOptions options;
    wii::startup::SetDefaults(options);
    // A copy of exactly the input, so reading one byte past it is caught.
    char* text = static_cast<char*>(std::malloc(size ? size : 1));
    for (size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>(data[i]);
    wii::startup::parse(options, text, static_cast<int>(size));
    std::free(text);
    if (options.movieMemory < 0 || options.movieMemory > INT_MAX / 1024)
        std::abort();
    if (options.bundles.size() > static_cast<size_t>(wii::startup::kMaxBundleLevels))
        std::abort();
    return 0;
}
