/*
 * Checks offsets and lengths against block sizes before bytes are copied, and cuts a buffer of
 * zero-terminated names into strings. CopyChecked acts on the verdict of CheckCopy, so a refused
 * copy leaves the destination untouched.
 */
#include "bindings/ConsoleChecks.h"

#include <cstring>

namespace consolechecks {

int CheckCopy(UInt32 sourceSize, UInt32 sourceOffset, UInt32 destinationSize, UInt32 destinationOffset,
              UInt32 length) {
    if (!RangeFits(destinationSize, destinationOffset, length))
        return 1;
    if (!RangeFits(sourceSize, sourceOffset, length))
        return 2;
    return 0;
}

int CopyChecked(const UInt8* source, UInt32 sourceOffset, UInt32 sourceSize, UInt8* destination,
                UInt32 destinationOffset, UInt32 destinationSize, UInt32 length) {
    const int verdict = CheckCopy(sourceSize, sourceOffset, destinationSize, destinationOffset, length);
    // A zero length passes the check but skips the copy, so neither pointer is used then.
    if (verdict == 0 && length)
        std::memmove(destination + destinationOffset, source + sourceOffset, length);
    return verdict;
}

UInt32 SplitDirectoryNames(const char* names, UInt32 bufferSize, UInt32 count, std::vector<std::string>* out) {
    out->clear();
    if (!names)
        return 0;
    UInt32 at = 0;
    while (out->size() < count && at < bufferSize) {
        const void* end = std::memchr(names + at, 0, bufferSize - at);
        if (!end)
            break; // a name cut off by the buffer's end
        const UInt32 length = UInt32(static_cast<const char*>(end) - (names + at));
        out->push_back(std::string(names + at, length));
        // Steps over the zero byte too: "ab", 0, "c", 0 in 5 bytes moves at from 0 to 3 to 5.
        at += length + 1;
    }
    return UInt32(out->size());
}

} // namespace consolechecks
