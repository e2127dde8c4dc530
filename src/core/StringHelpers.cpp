/*
 * Changes case, compares, parses and formats byte strings, with the two single-character functions
 * as the base of the case work.
 */
#include "core/StringHelpers.h"

#include <climits>
#include <cstdio>
#include <cstring>

// ASCII letters differ from their other case in bit 0x20 alone: 'A' is 0x41 and 'a' is 0x61.
char ToLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }
char ToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c & ~0x20) : c; }

std::string ToLower(const std::string& s) {
    std::string r(s);
    for (char& c : r)
        c = ToLower(c);
    return r;
}

std::string ToUpper(const std::string& s) {
    std::string r(s);
    ToUpperInplace(r);
    return r;
}

void ToUpperInplace(std::string& s) {
    for (char& c : s)
        c = ToUpper(c);
}

int stricmp(const char* a, const char* b) {
    for (;; ++a, ++b) {
        // Bytes are compared as signed, so those from 0x80 up sort before every ASCII character,
        // the end of the string included.
        signed char ca = static_cast<signed char>(ToLower(*a));
        signed char cb = static_cast<signed char>(ToLower(*b));
        if (ca != cb)
            return ca - cb;
        if (ca == 0)
            return 0;
    }
}

bool BeginsWith(const std::string& text, const char* prefix) {
    // An empty prefix matches: a length of 0 makes strncmp return 0.
    return std::strncmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

long StringToInt(const std::string& text) {
    const char* p = text.c_str();
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // With a 32-bit long the cap is 2147483648, one past LONG_MAX, so "-2147483648" still
        // comes out exact while the same digits without the sign clamp to 2147483647.
        if (value > static_cast<long long>(LONG_MAX) + 1)
            value = static_cast<long long>(LONG_MAX) + 1; // keep going: the digits are consumed
    }
    if (negative)
        value = -value;
    if (value > LONG_MAX)
        return LONG_MAX;
    if (value < LONG_MIN)
        return LONG_MIN;
    return static_cast<long>(value);
}

std::string VFormat(const char* format, va_list args) {
    char buffer[10240];
    vsnprintf(buffer, sizeof(buffer), format, args);
    return std::string(buffer);
}

std::string Format(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string s = VFormat(format, ap);
    va_end(ap);
    return s;
}
