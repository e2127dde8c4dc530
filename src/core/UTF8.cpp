/*
 * Decodes UTF-8 into UTF-16 units, one sequence per pass. The lead byte gives the length,
 * IsLegalUTF8 checks the bytes, and the code point is then assembled and written as one unit or a
 * surrogate pair. The vector overload sizes the buffer, calls the pointer overload and trims the
 * result.
 */
#include "core/UTF8.h"

namespace {

// Bytes in the sequence that a lead byte starts.
int SequenceLength(unsigned char lead) {
    // Stray continuation bytes (0x80 to 0xBF) also count as length 1; IsLegalUTF8 then refuses
    // them as leads.
    if (lead < 0xC0)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    if (lead < 0xF8)
        return 4;
    if (lead < 0xFC)
        return 5;
    return 6;
}

bool IsLegalUTF8(const unsigned char* s, int length) {
    if (length > 4)
        return false;
    unsigned char lead = s[0];
    for (int i = length - 1; i >= 1; --i)
        if (s[i] < 0x80 || s[i] > 0xBF)
            return false;
    if (length >= 2) {
        unsigned char second = s[1];
        // These leads narrow the second byte to keep out overlong forms (E0, F0), surrogates (ED)
        // and values above 0x10FFFF (F4).
        switch (lead) {
        case 0xE0: if (second < 0xA0) return false; break;
        case 0xED: if (second > 0x9F) return false; break;
        case 0xF0: if (second < 0x90) return false; break;
        case 0xF4: if (second > 0x8F) return false; break;
        default: break;
        }
    }
    if (lead >= 0x80 && lead < 0xC2)
        return false;
    return lead <= 0xF4;
}

} // namespace

bool ConvertUTF8toUTF16(const char* text, int length, UInt16* out, int& outLength) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + (length > 0 ? length : 0);
    UInt16* o = out;
    UInt16* oEnd = out + (length > 0 ? length : 0);
    while (p < end) {
        int n = SequenceLength(*p);
        // Tested before legality, so that IsLegalUTF8 reads no byte past the end.
        if (n > end - p)
            break; // cut at the end: what came before stands
        if (!IsLegalUTF8(p, n)) {
            outLength = 0;
            return false;
        }
        UInt32 cp = 0;
        switch (n) {
        case 1: cp = p[0]; break;
        case 2: cp = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu); break;
        case 3: cp = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu); break;
        default:
            cp = ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) |
                 (p[3] & 0x3Fu);
            break;
        }
        if (cp <= 0xFFFF) {
            if (o >= oEnd)
                break;
            *o++ = static_cast<UInt16>(cp);
        } else {
            if (oEnd - o < 2)
                break;
            // 0x1F600 leaves 0xF600, which gives the pair 0xD83D, 0xDE00.
            cp -= 0x10000;
            *o++ = static_cast<UInt16>(0xD800 + (cp >> 10));
            *o++ = static_cast<UInt16>(0xDC00 + (cp & 0x3FF));
        }
        p += n;
    }
    outLength = static_cast<int>(o - out);
    return true;
}

bool ConvertUTF8toUTF16(const std::string& text, std::vector<UInt16>& out) {
    // One unit per byte is enough: sequences of one to three bytes give one unit, and four bytes
    // give two.
    out.resize(text.size());
    int produced = 0;
    bool ok = ConvertUTF8toUTF16(text.data(), static_cast<int>(text.size()), out.data(), produced);
    out.resize(static_cast<size_t>(produced));
    return ok;
}
