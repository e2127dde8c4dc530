#pragma once
// Checks of script-supplied numbers for the console rows, apart from the script runtime so that
// a fuzz target can drive them.
#include "core/Types.h"

#include <string>
#include <vector>

namespace consolechecks {

// True when [offset, offset + length) lies inside a block of |size| bytes, in 32-bit arithmetic
// that cannot wrap.
inline bool RangeFits(UInt32 size, UInt32 offset, UInt32 length) {
    size &= 0xFFFFFFFFul;
    offset &= 0xFFFFFFFFul;
    length &= 0xFFFFFFFFul;
    return offset <= size && length <= size - offset;
}

// The copy's verdict: 0 when it fits, 1 when the destination does not (tested first), 2 when the
// source does not.
int CheckCopy(UInt32 sourceSize, UInt32 sourceOffset, UInt32 destinationSize, UInt32 destinationOffset,
              UInt32 length);

// CheckCopy, then, when it fits, the copy of |length| bytes from source + sourceOffset to
// destination + destinationOffset (the ranges may overlap). Returns CheckCopy's verdict.
int CopyChecked(const UInt8* source, UInt32 sourceOffset, UInt32 sourceSize, UInt8* destination,
                UInt32 destinationOffset, UInt32 destinationSize, UInt32 length);

// The names of a directory listing: at most |count| names read one after another from a buffer of
// |bufferSize| bytes, each ended by a zero byte; the walk stops at the buffer's end or at a name
// without its zero byte. Returns how many names it found (the rest of |count| has none).
UInt32 SplitDirectoryNames(const char* names, UInt32 bufferSize, UInt32 count, std::vector<std::string>* out);

} // namespace consolechecks
