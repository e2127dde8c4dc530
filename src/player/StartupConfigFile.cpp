// Reading the start-up configuration from the disc, apart from its parser so that the parser
// builds alone.
#include "core/StringHelpers.h"
#include "platform/wii/File.h"
#include "player/StartupConfig.h"

#include <climits>
#include <string>

namespace wii {
namespace startup {

namespace {

// The first byte no text file holds (a control character other than tab, line feed and
// carriage return), or -1. The host's --check applies the same rule.
long FirstNonTextByte(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F)
            return static_cast<long>(i);
    }
    return -1;
}

// The last line of a text, as a hint shows it.
std::string LastLine(const char* text, size_t length) {
    size_t begin = length;
    while (begin > 0 && text[begin - 1] != '\n')
        --begin;
    std::string line(text + begin, length - begin);
    // Shown as text: at most 40 characters, a carriage return left out.
    if (!line.empty() && line[line.size() - 1] == '\r')
        line.erase(line.size() - 1);
    if (line.size() > 40)
        line = line.substr(0, 37) + "...";
    return line;
}

} // namespace

void LoadAndParse(StartupOptions& options, const char* path) {
    // The whole file in the temporary-I/O heap (MEM1), released on return.
    IOTempString text;
    if (!path)
        return;
    if (!ReadStringFromFile(&text, path)) {
        // Missing, the defaults stand without a word; there but unreadable, the host says so.
        if (IsFileCreated(path)) {
            options.unread = true;
            PrintDiscFileHint(path, "its bytes could not be read whole",
                              "every setting keeps its default (by default no level's resource "
                              "bundles are loaded and no loading screen is drawn)");
        }
        return;
    }
    if (text.size() > static_cast<size_t>(INT_MAX))
        return;
    // The parser reads whatever it is given; a file that is no text gets the host's line first.
    const long at = FirstNonTextByte(text.data(), text.size());
    if (at >= 0)
        PrintDiscFileHint(path,
                          Format("it is not a text file (byte %ld is 0x%02X)", at,
                                 static_cast<unsigned>(static_cast<unsigned char>(text[size_t(at)]))),
                          "its lines are read as far as they make sense, and every setting no line "
                          "gives keeps its default (by default no level's resource bundles are "
                          "loaded and no loading screen is drawn)");
    else if (!text.empty() && text[text.size() - 1] != '\n')
        PrintDiscFileHint(path, Format("it ends inside a line (its last line, \"%s\", has no line end: cut short?)",
                                       LastLine(text.data(), text.size()).c_str()),
                          "its lines are read as far as they make sense, and every setting no line "
                          "gives keeps its default (by default no level's resource bundles are "
                          "loaded and no loading screen is drawn)");
    parse(options, text.data(), static_cast<int>(text.size()));
}

} // namespace startup
} // namespace wii
