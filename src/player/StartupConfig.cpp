/*
 * Cuts the configuration text into lines and applies each key=value line to a StartupOptions. The
 * splitter passes every line to the line parser, which divides it at the equals sign and hands the
 * value on as a begin and end pointer, since no piece of the text is zero-terminated. The options
 * object is the only state, and a later line overrides an earlier one with the same key. Nothing
 * reports an error: an unknown key or a refused value leaves the option as it was. The defaults
 * must therefore be set before parsing, because the constructor gives the plain fields no values.
 */
#include "player/StartupConfig.h"

#include <climits>
#include <cstring>

namespace wii {
namespace startup {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// A decimal number as atoi reads it (leading blanks, a sign, digits up to the first other
// character, 0 if none), within [begin, end). Values beyond int saturate and are flagged.
int ReadDecimal(const char* begin, const char* end, bool* overflow = nullptr) {
    const char* p = begin;
    while (p < end && IsBlank(*p))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    // The running value is held at INT_MAX + 1, so the next multiplication by ten cannot overflow
    // however many digits follow. The extra one lets "-2147483648" through exact and unflagged,
    // while "-2147483649" is held at the same number and flagged. A positive 2147483648 passes the
    // loop and is caught by the check after the sign.
    long long value = 0;
    bool over = false;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) {
            value = static_cast<long long>(INT_MAX) + 1;
            over = true;
        }
    }
    if (negative)
        value = -value;
    if (value > INT_MAX) {
        value = INT_MAX;
        over = true;
    }
    if (overflow)
        *overflow = over;
    return static_cast<int>(value);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The match is exact, with case and blanks counting: "lsx =5" has the four-character key "lsx "
// and matches nothing.
bool KeyIs(const char* key, int keyLength, const char* known) {
    return static_cast<size_t>(keyLength) == std::strlen(known) &&
           std::memcmp(key, known, static_cast<size_t>(keyLength)) == 0;
}

// For "3,1F" the list grows to four entries and entry 3 becomes 0x1F, while new entries below it
// get 0. A list that is already long enough is never shortened, so bundle lines may come in any
// order. Only the low 16 bits of the mask are kept.
void ApplyBundle(StartupOptions& options, const char* value, const char* end) {
    const char* comma = strnchr(value, ',', static_cast<int>(end - value));
    if (!comma)
        return;
    int level = ReadDecimal(value, comma);
    // A negative or absurd level would grow the list without bound.
    if (level < 0 || level >= kMaxBundleLevels)
        return;
    size_t index = static_cast<size_t>(level);
    if (options.bundles.size() < index + 1)
        options.bundles.resize(index + 1, 0);
    options.bundles[index] = static_cast<UInt16>(atohex(comma + 1, end) & 0xFFFF);
}

// The first character is passed over as the opening quote, and the path runs to the next quote.
// Without a closing quote the earlier path stays; two quotes side by side give an empty path.
void ApplyLoadingFile(StartupOptions& options, const char* value, const char* end) {
    if (end - value < 2)
        return;
    const char* name = value + 1;
    const char* quote = strnchr(name, '"', static_cast<int>(end - name));
    if (!quote)
        return;
    options.loadingFile.assign(name, static_cast<size_t>(quote - name));
}

} // namespace

void SetDefaults(StartupOptions& options) {
    options.movieMemory = 0;
    options.bundles.clear();
    options.bundles.reserve(16);
    options.strapNunchuk = false;
    options.controllers = 0x0F;
    options.loadingX = -1;
    options.loadingY = -1;
    options.loadingWidth = -1;
    options.loadingHeight = -1;
    options.loadingFile.clear();
    options.loadingPeriod = 200;
    options.loadingColor = 0;
    options.loadingStart = false;
    options.unread = false;
}

// Unlike strchr, the search does not stop at a zero byte. The length test also keeps a negative
// length from turning into a huge size_t.
const char* strnchr(const char* text, char c, int length) {
    if (!text || length <= 0)
        return nullptr;
    const void* found = std::memchr(text, c, static_cast<size_t>(length));
    return static_cast<const char*>(found);
}

UInt32 atohex(const char* begin, const char* end) {
    UInt32 value = 0;
    // Eight digits fill the 32 bits, so a ninth is ignored rather than shifting the first one out.
    // Blanks and prefixes are not skipped: "0x1F" stops at the x and gives 0.
    for (int i = 0; i < 8 && begin + i < end; ++i) {
        int digit = HexDigit(begin[i]);
        if (digit < 0)
            break;
        value = value << 4 | static_cast<UInt32>(digit);
    }
    return value;
}

void parse_line(StartupOptions& options, const char* line, int length) {
    if (!line || length <= 0 || line[0] == '#')
        return;
    // Splitting at the first equals sign leaves any later one in the value, so a quoted path may
    // contain it. A carriage return at the line's end stays in the value too, but the number
    // readers stop there and the path ends at its quote.
    const char* equals = strnchr(line, '=', length);
    if (!equals)
        return;
    const int keyLength = static_cast<int>(equals - line);
    const char* value = equals + 1;
    const char* end = line + length;

    if (KeyIs(line, keyLength, "moviemem")) {
        // INT_MAX / 1024 is 2097151; one kilobyte more would make the product 2^31, just past int.
        // A value outside the range keeps the previous setting.
        bool overflow = false;
        int kilobytes = ReadDecimal(value, end, &overflow);
        // The player allocates kilobytes times 1024 bytes: that product must be a size.
        if (!overflow && kilobytes >= 0 && kilobytes <= INT_MAX / 1024)
            options.movieMemory = kilobytes;
    } else if (KeyIs(line, keyLength, "strap_nunchuk")) {
        options.strapNunchuk = ReadDecimal(value, end) != 0;
    } else if (KeyIs(line, keyLength, "controllers")) {
        options.controllers = static_cast<UInt8>(atohex(value, end) & 0xFF);
    } else if (KeyIs(line, keyLength, "bundle")) {
        ApplyBundle(options, value, end);
    } else if (KeyIs(line, keyLength, "lsx")) {
        options.loadingX = ReadDecimal(value, end);
    } else if (KeyIs(line, keyLength, "lsy")) {
        options.loadingY = ReadDecimal(value, end);
    } else if (KeyIs(line, keyLength, "lsw")) {
        options.loadingWidth = ReadDecimal(value, end);
    } else if (KeyIs(line, keyLength, "lsh")) {
        options.loadingHeight = ReadDecimal(value, end);
    } else if (KeyIs(line, keyLength, "lsperiod")) {
        options.loadingPeriod = ReadDecimal(value, end);
    } else if (KeyIs(line, keyLength, "lsstart")) {
        options.loadingStart = ReadDecimal(value, end) != 0;
    } else if (KeyIs(line, keyLength, "lsfile")) {
        ApplyLoadingFile(options, value, end);
    } else if (KeyIs(line, keyLength, "lscolor")) {
        options.loadingColor = atohex(value, end);
    }
}

void parse(StartupOptions& options, const char* text, int length) {
    if (!text || length <= 0)
        return;
    const char* p = text;
    const char* end = text + length;
    while (p < end) {
        const char* feed = strnchr(p, '\n', static_cast<int>(end - p));
        // A last line without a line feed still counts and runs to the end of the text. Empty
        // lines go on with length 0, which the line parser ignores.
        const char* lineEnd = feed ? feed : end;
        parse_line(options, p, static_cast<int>(lineEnd - p));
        p = feed ? feed + 1 : end;
    }
}

} // namespace startup
} // namespace wii
