/*
 * Formats a message, puts a fixed prefix before it and halts on the console's fatal screen, using
 * only stack buffers of its own.
 */
#include "platform/wii/FatalError.h"

#include <sdk/os.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace wii {

void FatalError(const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    // "KELVO FATAL: %s", cut at the same length.
    static const char kPrefix[] = "KELVO FATAL: ";
    char screen[1024];
    const size_t prefix = sizeof(kPrefix) - 1;
    // The prefix is 13 characters, so at most 1023 - 13 = 1010 characters of the message fit
    // before the terminator.
    const size_t length = strnlen(message, sizeof(screen) - 1 - prefix);
    memcpy(screen, kPrefix, prefix);
    memcpy(screen + prefix, message, length);
    screen[prefix + length] = 0;
    const GXColor text = {255, 255, 255, 255};
    const GXColor background = {0, 0, 255, 0};
    OSFatal(text, background, screen);
}

} // namespace wii
