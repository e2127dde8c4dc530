#pragma once
// What every transfer visitor shares: the options word of the walk, the questions the
// classes' Transfer functions ask about it, and the operations that only some visitors act on.
#include "serialize/TransferFlags.h"

class TransferBase {
public:
    explicit TransferBase(int options = kNoTransferOptions) : m_Flags(options) {}

    int GetFlags() const { return m_Flags; }
    void SetFlags(int options) { m_Flags = options; }
    bool HasOption(int option) const { return (m_Flags & option) != 0; }

    bool IsSerializedFileMode() const { return HasOption(kSerializedFileMode); }
    bool SkipsHierarchyLinks() const { return HasOption(kSkipHierarchyLinks); }

    // What a class's Transfer may need to know about the walk; readers and writers answer
    // for themselves.
    bool IsReading() const { return false; }
    bool IsWriting() const { return false; }
    bool IsTolerantReading() const { return false; }

    // Only the type-tree builder and the tolerant reader keep versions and node flags; the
    // other visitors inherit these as no-ops.
    void SetVersion(int) {}
    void AddMetaFlag(int) {}

protected:
    int m_Flags;
};
