/*
 * Appends arrays to one buffer, naming each by its starting offset.
 */
#include "support/BundleWriter.h"

namespace testsupport {

bundle::ResourceId BundleWriter::AddBytes(const std::vector<UInt8>& bytes, size_t alignment) {
    // Padding has to come before the ID is made, or the offset would point at the padding.
    PadTo(alignment);
    bundle::ResourceId id =
        bundle::ResourceId::Make(m_BundleId, m_Type, static_cast<UInt32>(m_Bytes.size()));
    m_Bytes.insert(m_Bytes.end(), bytes.begin(), bytes.end());
    return id;
}

void BundleWriter::PadTo(size_t alignment) {
    while (m_Bytes.size() % alignment)
        m_Bytes.push_back(0);
}

} // namespace testsupport
