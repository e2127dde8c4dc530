#pragma once
// Shader keywords: named switches that pick a program variant. Every name gets a small index
// once; the current set of keywords that are on is one process-wide 64-bit set.
#include "core/Types.h"

#include <string>

// A bit set of N bits in 32-bit words; bit i lives in word i / 32 at position i % 32.
template <int N> class fixed_bitset {
public:
    enum { kWords = (N + 31) / 32 };
    fixed_bitset() {
        for (int i = 0; i < kWords; ++i)
            m_Words[i] = 0;
    }
    void set(int bit) { m_Words[bit / 32] |= UInt32(1) << (bit % 32); }
    void reset(int bit) { m_Words[bit / 32] &= ~(UInt32(1) << (bit % 32)); }
    bool test(int bit) const { return (m_Words[bit / 32] >> (bit % 32)) & 1u; }
    UInt32 word(int i) const { return m_Words[i]; }
    bool operator==(const fixed_bitset& other) const {
        for (int i = 0; i < kWords; ++i)
            if (m_Words[i] != other.m_Words[i])
                return false;
        return true;
    }
    bool operator!=(const fixed_bitset& other) const { return !(*this == other); }

private:
    UInt32 m_Words[kWords];
};

namespace keywords {

enum { kMaxKeywords = 64 };
typedef fixed_bitset<kMaxKeywords> KeywordSet;

// The index of the name (case-sensitive), registering it when new; past 63 names every new
// name shares index 63. The first call registers the built-in names.
int Create(const std::string& name);
// An index outside 0-63 is ignored.
void Enable(int index);
void Disable(int index);
const KeywordSet& GetCurrentKeywords();
void Initialize();

} // namespace keywords
