// Console paths resolved inside a host folder that stands for the disc or the flash.
#include "core/Core.h"

#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>

// The host layer's folder listings, sizes and offsets are 64-bit: the build sets
// _FILE_OFFSET_BITS=64 for every file.
static_assert(sizeof(off_t) == 8 && sizeof(ino_t) == 8, "64-bit file offsets");

namespace sdk {

bool ResolvePath(const char* root, const char* path, char* out, size_t outSize) {
    if (!root || !path || !out || outSize == 0)
        return false;
    size_t rootLength = strlen(root);
    while (rootLength > 1 && root[rootLength - 1] == '/')
        --rootLength;
    if (rootLength + 1 >= outSize)
        return false;
    memcpy(out, root, rootLength);
    out[rootLength] = 0;

    // Each kept component's start in 'out', so ".." can drop the last one.
    size_t marks[256];
    int depth = 0;
    size_t length = rootLength;
    const char* p = path;
    while (*p) {
        while (*p == '/')
            ++p;
        if (!*p)
            break;
        const char* end = strchr(p, '/');
        size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
        if (n == 1 && p[0] == '.') {
            // stays
        } else if (n == 2 && p[0] == '.' && p[1] == '.') {
            if (depth == 0)
                return false; // above the root
            length = marks[--depth];
            out[length] = 0;
        } else {
            if (memchr(p, '\\', n) || depth == 256 || length + 1 + n + 1 > outSize)
                return false;
            marks[depth++] = length;
            out[length++] = '/';
            memcpy(out + length, p, n);
            length += n;
            out[length] = 0;
            // Never step through a link: it could lead out of the root.
            struct stat st;
            if (lstat(out, &st) == 0 && S_ISLNK(st.st_mode))
                return false;
        }
        p += n;
    }
    return true;
}

} // namespace sdk
