// Reading the start-up configuration from the disc, apart from its parser so that the parser
// builds alone.
#include "platform/wii/File.h"
#include "player/StartupConfig.h"

#include <climits>

namespace wii {
namespace startup {

void LoadAndParse(StartupOptions& options, const char* path) {
    // The whole file in the temporary-I/O heap (MEM1), released on return.
    IOTempString text;
    if (!path || !ReadStringFromFile(&text, path))
        return;
    if (text.size() > static_cast<size_t>(INT_MAX))
        return;
    parse(options, text.data(), static_cast<int>(text.size()));
}

} // namespace startup
} // namespace wii
