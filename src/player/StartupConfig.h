#pragma once
// The start-up configuration "/kelvo/startup.cfg": what must be known before the engine starts
// (movie memory, the strap reminder's variant, the accepted remotes, each level's resource
// bundles and the loading screen). One "key=value" per line; "#" starts a comment line.
#include "core/Types.h"

#include <string>
#include <vector>

namespace wii {
namespace startup {

struct StartupOptions {
    SInt32 movieMemory;          // "moviemem": kilobytes for the movie player
    std::vector<UInt16> bundles; // "bundle=level,mask": resource-bundle mask of each level
    bool strapNunchuk;           // "strap_nunchuk"
    UInt8 controllers;           // "controllers": accepted remote channels (hex bit mask)
    SInt32 loadingX;             // "lsx", "lsy": image position, -1 centres
    SInt32 loadingY;
    SInt32 loadingWidth;         // "lsw", "lsh": drawn size, -1 takes the image's
    SInt32 loadingHeight;
    std::string loadingFile;     // "lsfile": quoted disc path; empty means no loading screen
    SInt32 loadingPeriod;        // "lsperiod": milliseconds per animation step
    UInt32 loadingColor;         // "lscolor" (hex)
    bool loadingStart;           // "lsstart": the animation starts at once
    bool unread;                 // the file is on the disc but could not be read

    StartupOptions() {}
};

// The levels a "bundle" line may name; lines for other indexes are ignored.
constexpr int kMaxBundleLevels = 4096;

// The values in force when the file is missing or says nothing of a key.
void SetDefaults(StartupOptions& options);
// Reads and applies the whole file; a file that cannot be read changes nothing but 'unread'
// (a missing file is no fault: the defaults stand).
void LoadAndParse(StartupOptions& options, const char* path);
void parse(StartupOptions& options, const char* text, int length);
void parse_line(StartupOptions& options, const char* line, int length);
const char* strnchr(const char* text, char c, int length);
// Hexadecimal digits from begin (at most 8, up to end or the first non-digit).
UInt32 atohex(const char* begin, const char* end);

} // namespace startup
} // namespace wii
