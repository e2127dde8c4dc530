// Console path rules and the status file format of the flash stand-in.
#include "nand/NANDInternal.h"

#include <stdio.h>
#include <string.h>

namespace sdk {
namespace nand {

// Path arithmetic on plain strings and the text form of a directory's status list, with no access
// to the host's files. NormalisePath builds its result name by name and puts each one through
// IsConsoleName, the same test ParseStatusFile applies to the names it reads. ParentOf, NameOf and
// IsWithin only look at slashes, so they rely on paths already in that normal form.
// FormatStatusFile writes the lines that ParseStatusFile reads back.
bool IsConsoleName(const char* name, size_t length) {
    if (length == 0 || length > NAND_MAX_NAME)
        return false;
    if ((length == 1 && name[0] == '.') || (length == 2 && name[0] == '.' && name[1] == '.'))
        return false;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x20 || c > 0x7E || c == '/' || c == '\\')
            return false;
    }
    return true;
}

s32 NormalisePath(const char* current, const char* path, char* out) {
    // Set first, so that every refusal below leaves an empty string in out.
    out[0] = 0;
    if (!path || !current)
        return NAND_RESULT_INVALID;
    // Looks at no more than NAND_MAX_PATH + 1 bytes, enough to tell that a path is too long
    // without running to its end.
    size_t length = strnlen(path, NAND_MAX_PATH + 1);
    if (length == 0 || length > NAND_MAX_PATH)
        return NAND_RESULT_INVALID;
    std::string result;
    const char* p = path;
    if (*p == '/') {
        ++p;
        // The root alone is settled here, since the loop would see an empty name after the slash
        // and refuse it.
        if (!*p) {
            out[0] = '/';
            out[1] = 0;
            return NAND_RESULT_OK;
        }
    } else if (strcmp(current, "/") != 0) {
        // With current "/a", the path "b/c" becomes "/a/b/c". For current "/" the result stays
        // empty, because the loop puts a slash before each name and would otherwise give "//b".
        result = current;
    }
    for (;;) {
        const char* end = strchr(p, '/');
        size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
        if (!IsConsoleName(p, n))
            return NAND_RESULT_INVALID;
        result += '/';
        result.append(p, n);
        // A relative path that passed the length test can still grow too long once joined to
        // current. This also keeps the final copy within out.
        if (result.size() > NAND_MAX_PATH)
            return NAND_RESULT_INVALID;
        if (!end)
            break;
        p = end + 1;
    }
    memcpy(out, result.c_str(), result.size() + 1);
    return NAND_RESULT_OK;
}

std::string ParentOf(const std::string& path) {
    size_t slash = path.rfind('/');
    // A slash at position 0 would give an empty substring, so the root is named outright.
    if (slash == std::string::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool IsWithin(const std::string& path, const std::string& dir) {
    // The root needs its own case: the test below wants a slash right after dir, and "/a" has 'a'
    // there.
    if (dir == "/")
        return !path.empty() && path[0] == '/';
    // The slash after the prefix keeps "/ab" from counting as inside "/a".
    return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
                           path[dir.size()] == '/');
}

namespace {

// Reads exactly 'digits' hex digits.
bool Hex(const char*& p, const char* end, int digits, u32* value) {
    u32 v = 0;
    for (int i = 0; i < digits; ++i, ++p) {
        if (p >= end)
            return false;
        char c = *p;
        u32 d;
        if (c >= '0' && c <= '9')
            d = static_cast<u32>(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = static_cast<u32>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = static_cast<u32>(c - 'A' + 10);
        else
            return false;
        v = v << 4 | d;
    }
    *value = v;
    return true;
}

bool Space(const char*& p, const char* end) {
    if (p >= end || *p != ' ')
        return false;
    ++p;
    return true;
}

} // namespace

size_t ParseStatusFile(const char* data, size_t size, std::vector<StatusEntry>* out) {
    out->clear();
    size_t skipped = 0;
    const char* p = data;
    const char* end = data + size;
    while (p < end) {
        // The data need not end in a zero byte, so the search is bounded by end, and a last line
        // without a newline is still read.
        const char* eol = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* lineEnd = eol ? eol : end;
        const char* q = p;
        u32 owner, group, attr, perm;
        // Each step moves q on and the chain stops at the first failure, so the four numbers are
        // used only when all were read. "00001000 0001 00 3c my save" gives owner 0x1000, group 1,
        // attribute 0, permission 0x3c and the name "my save", as everything after the fourth
        // space belongs to the name.
        bool ok = Hex(q, lineEnd, 8, &owner) && Space(q, lineEnd) && Hex(q, lineEnd, 4, &group) &&
                  Space(q, lineEnd) && Hex(q, lineEnd, 2, &attr) && Space(q, lineEnd) &&
                  Hex(q, lineEnd, 2, &perm) && Space(q, lineEnd) &&
                  IsConsoleName(q, static_cast<size_t>(lineEnd - q));
        if (ok) {
            StatusEntry e;
            e.name.assign(q, static_cast<size_t>(lineEnd - q));
            e.status.ownerId = owner;
            e.status.groupId = static_cast<u16>(group);
            e.status.attribute = static_cast<u8>(attr);
            e.status.permission = static_cast<u8>(perm);
            bool replaced = false;
            // A repeated name is overwritten in place, so it keeps the position of its first line.
            for (StatusEntry& old : *out) {
                if (old.name == e.name) {
                    old = e;
                    replaced = true;
                    break;
                }
            }
            if (!replaced)
                out->push_back(e);
        } else if (lineEnd > p) {
            ++skipped;
        }
        p = eol ? eol + 1 : end;
    }
    return skipped;
}

std::string FormatStatusFile(const std::vector<StatusEntry>& entries) {
    std::string text;
    char line[64];
    for (const StatusEntry& e : entries) {
        // The numbers and spaces take 20 characters at these widths. The name is appended
        // separately, so its length does not matter to the buffer.
        snprintf(line, sizeof(line), "%08x %04x %02x %02x ", static_cast<unsigned>(e.status.ownerId),
                 static_cast<unsigned>(e.status.groupId), static_cast<unsigned>(e.status.attribute),
                 static_cast<unsigned>(e.status.permission));
        text += line;
        text += e.name;
        text += '\n';
    }
    return text;
}

} // namespace nand
} // namespace sdk
