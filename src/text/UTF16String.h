#pragma once
// A run of UTF-16 code units as the GUI code passes text around. Made from a script string it
// points into that string's characters without copying (the collector the player links never
// moves objects, and no view outlives the call that made it); a copy owns a buffer of its own.
#include "core/Types.h"

#include <cstring>

typedef struct _MonoString MonoString;

class UTF16String {
public:
    UTF16String() : text(nullptr), length(0), owns(false) {}
    // A view of the script string's characters; a null or empty string gives no text.
    explicit UTF16String(MonoString* string);
    // A view of length units at units (no copy).
    UTF16String(const UInt16* units, int count)
        : text(count > 0 ? const_cast<UInt16*>(units) : nullptr), length(count > 0 && units ? count : 0),
          owns(false) {}
    UTF16String(const UTF16String& other) : text(nullptr), length(0), owns(false) { CopyFrom(other); }
    UTF16String& operator=(const UTF16String& other) {
        if (this != &other) {
            Release();
            CopyFrom(other);
        }
        return *this;
    }
    ~UTF16String() { Release(); }

    // Equal lengths and, when other has units, equal units.
    bool operator==(const UTF16String& other) const {
        if (length != other.length)
            return false;
        if (!other.text || length == 0)
            return true;
        return text && std::memcmp(text, other.text, size_t(length) * sizeof(UInt16)) == 0;
    }
    bool operator!=(const UTF16String& other) const { return !(*this == other); }

    UInt16* text;
    int length;
    bool owns;

private:
    void CopyFrom(const UTF16String& other) {
        if (other.length <= 0 || !other.text)
            return;
        text = new UInt16[size_t(other.length)];
        std::memcpy(text, other.text, size_t(other.length) * sizeof(UInt16));
        length = other.length;
        owns = true;
    }
    void Release() {
        if (owns)
            delete[] text;
        text = nullptr;
        length = 0;
        owns = false;
    }
};
