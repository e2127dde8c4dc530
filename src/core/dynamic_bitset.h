#pragma once
// A bit set of 32-bit words from the MEM2 heap; bit k is bit k % 32 of word k / 32, counted
// from the least significant bit.
#include <cstddef>
#include <cstdint>

class dynamic_bitset {
public:
    typedef uint32_t block_type;

    class reference {
    public:
        reference(block_type* word, block_type mask) : m_Word(word), m_Mask(mask) {}
        reference& operator=(bool value) {
            if (value)
                *m_Word |= m_Mask;
            else
                *m_Word &= ~m_Mask;
            return *this;
        }
        operator bool() const { return (*m_Word & m_Mask) != 0; }

    private:
        block_type* m_Word;
        block_type m_Mask;
    };

    dynamic_bitset() {}
    explicit dynamic_bitset(size_t bits);
    ~dynamic_bitset();
    dynamic_bitset(const dynamic_bitset&) = delete;
    dynamic_bitset& operator=(const dynamic_bitset&) = delete;

    // Keeps the existing bits, gives new bits the fill value, clears the unused bits of the last
    // word; releases the words at 0 bits.
    void resize(size_t bits, bool fill = false);
    size_t size() const { return m_Bits; }
    bool test(size_t bit) const { return (m_Words[bit / 32] >> (bit % 32)) & 1u; }
    reference operator[](size_t bit) { return reference(m_Words + bit / 32, 1u << (bit % 32)); }
    bool operator[](size_t bit) const { return test(bit); }
    const block_type* data() const { return m_Words; }

private:
    static size_t WordsFor(size_t bits) { return (bits + 31) / 32; }
    block_type* m_Words = nullptr;
    size_t m_Bits = 0;
};
