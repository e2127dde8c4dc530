#pragma once
// Writing seed inputs for the fuzz targets.
#include "core/Types.h"

#include <cstdio>
#include <string>
#include <vector>

namespace fuzzseeds {

inline bool WriteBytes(const std::string& path, const std::vector<UInt8>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// The input of the targets that read a bundle and a serialized file: the bundle's length as a
// big-endian 32-bit word, the bundle, the file.
inline bool WriteBundleAndFile(const std::string& path, const std::vector<UInt8>& bundleBytes,
                               const std::vector<UInt8>& file) {
    std::vector<UInt8> input;
    const UInt32 length = UInt32(bundleBytes.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        input.push_back(UInt8(length >> shift));
    input.insert(input.end(), bundleBytes.begin(), bundleBytes.end());
    input.insert(input.end(), file.begin(), file.end());
    return WriteBytes(path, input);
}

} // namespace fuzzseeds
