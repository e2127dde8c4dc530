#pragma once
// Lays out a resource bundle file: arrays one after another on 4-byte boundaries (or wider
// ones, as mesh resources need), each element stored big-endian, and the resource reference
// that names each array.
#include "core/Types.h"
#include "serialize/ResourceBundle.h"

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace testsupport {

class BundleWriter {
public:
    explicit BundleWriter(UInt32 bundleId, unsigned type) : m_BundleId(bundleId), m_Type(type) {}

    // Elements of plain numbers, or of structures of 32-bit words (wordSize 4).
    template <class T> bundle::ResourceId Add(const std::vector<T>& values, size_t wordSize = sizeof(T)) {
        static_assert(std::is_trivially_copyable<T>::value, "plain data only");
        std::vector<UInt8> raw(values.size() * sizeof(T));
        if (!raw.empty())
            std::memcpy(raw.data(), values.data(), raw.size());
        for (size_t at = 0; at + wordSize <= raw.size(); at += wordSize)
            for (size_t i = 0; i < wordSize / 2; ++i)
                std::swap(raw[at + i], raw[at + wordSize - 1 - i]);
        return AddBytes(raw);
    }
    bundle::ResourceId AddBytes(const std::vector<UInt8>& bytes, size_t alignment = 4);
    // Pads the file to a multiple of alignment bytes, so that the next file of a level buffer
    // starts on such a boundary too.
    void PadTo(size_t alignment);
    const std::vector<UInt8>& Bytes() const { return m_Bytes; }
    std::string String() const { return std::string(m_Bytes.begin(), m_Bytes.end()); }

private:
    UInt32 m_BundleId;
    unsigned m_Type;
    std::vector<UInt8> m_Bytes;
};

} // namespace testsupport
