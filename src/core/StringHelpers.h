#pragma once
// Byte-string helpers that know only the ASCII letters (no locale), and an integer clamp.
#include <cstdarg>
#include <string>

char ToLower(char c);
char ToUpper(char c);
std::string ToLower(const std::string& s);
std::string ToUpper(const std::string& s);
void ToUpperInplace(std::string& s);
int stricmp(const char* a, const char* b);
bool BeginsWith(const std::string& text, const char* prefix);
// Leading white space, an optional sign, decimal digits; 0 when there are none. Values beyond
// the 32-bit range are clamped to it.
long StringToInt(const std::string& text);

template <class T> inline T clamp(const T& value, const T& lower, const T& upper) {
    if (value < lower)
        return lower;
    if (value > upper)
        return upper;
    return value;
}

// printf-style formatting; the result holds at most 10239 characters.
std::string VFormat(const char* format, va_list args);
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
