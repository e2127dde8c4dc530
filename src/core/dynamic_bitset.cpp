/*
 * Manages the word storage of the bit set, reallocating only when the number of words changes.
 */
#include "core/dynamic_bitset.h"

#include "platform/wii/WiiMemory.h"

#include <cstring>

dynamic_bitset::dynamic_bitset(size_t bits) { resize(bits, false); }

dynamic_bitset::~dynamic_bitset() { wii::FreeMem2(m_Words); }

void dynamic_bitset::resize(size_t bits, bool fill) {
    if (bits == 0) {
        wii::FreeMem2(m_Words);
        m_Words = nullptr;
        m_Bits = 0;
        return;
    }
    size_t oldWords = WordsFor(m_Bits);
    size_t newWords = WordsFor(bits);
    block_type* words = m_Words;
    // Going from 33 to 40 bits stays at two words, so the block is reused and only bits 33 to 39
    // are filled.
    if (newWords != oldWords) {
        words = static_cast<block_type*>(wii::AllocMem2(newWords * sizeof(block_type), -4));
        if (!words)
            return; // the heap has reported; the set keeps its old size
        size_t keep = oldWords < newWords ? oldWords : newWords;
        if (keep)
            std::memcpy(words, m_Words, keep * sizeof(block_type));
        if (newWords > keep)
            std::memset(words + keep, 0, (newWords - keep) * sizeof(block_type));
        wii::FreeMem2(m_Words);
    }
    m_Words = words;
    size_t oldBits = m_Bits;
    m_Bits = bits;
    for (size_t b = oldBits; b < bits; ++b)
        (*this)[b] = fill;
    // Whole words can be read through data(), so the tail is kept at zero: for 40 bits, bits 40 to
    // 63.
    for (size_t b = bits; b < newWords * 32; ++b)
        (*this)[b] = false;
}
