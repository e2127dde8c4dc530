/*
 * Joins, cuts and compares '/'-separated paths purely as strings, without touching the file
 * system.
 */
#include "core/PathNameUtility.h"

#include "core/StringHelpers.h"

std::string AppendPathName(const std::string& base, const std::string& part) {
    std::string out;
    AppendPathNameImpl(base, part, '/', out);
    return out;
}

void AppendPathNameImpl(const std::string& base, const std::string& part, char separator,
                        std::string& out) {
    out.reserve(out.size() + base.size() + part.size() + 1);
    if (base.empty()) {
        out = part;
        return;
    }
    if (part.empty()) {
        out = base;
        return;
    }
    // Exactly one separator ends up at the joint: "a/" + "/b", "a" + "b" and "a/" + "b" all give
    // "a/b".
    bool baseEnds = base[base.size() - 1] == separator;
    bool partStarts = part[0] == separator;
    out = base;
    if (baseEnds && partStarts)
        out.append(part, 1, std::string::npos);
    else if (baseEnds || partStarts)
        out += part;
    else {
        out += separator;
        out += part;
    }
}

std::string DeletePathNameExtension(const std::string& path) {
    std::string::size_type dot = path.rfind('.');
    if (dot == std::string::npos)
        return path;
    std::string::size_type slash = path.rfind('/');
    // A dot before the last slash belongs to a folder name: "v1.2/readme" is returned whole, while
    // "v1.2/readme.txt" loses ".txt".
    if (slash != std::string::npos && slash > dot)
        return path;
    return path.substr(0, dot);
}

std::string GetLastPathNameComponent(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool StartsWithPath(const std::string& path, const std::string& prefix) {
    if (path.size() < prefix.size())
        return false;
    for (std::string::size_type i = 0; i < prefix.size(); ++i)
        if (ToLower(path[i]) != ToLower(prefix[i]))
            return false;
    // The match must end at a component boundary, so "/Data2/x" does not start with "/data" but
    // "/Data/x" does; an empty prefix matches every path.
    return prefix.empty() || path.size() == prefix.size() || path[prefix.size()] == '/';
}
