#pragma once
// Shader property names interned to process-wide integers. A name's ID is the number of names
// registered before it, so IDs count up from 0 in order of first registration; they are never
// released or reused, and never stored in files (files keep the strings). Equality and order of
// names are those of the integers. The registry is made on first use: other files intern their
// names while statics are still being made.
#include <cstring>
#include <map>

namespace Tintora {

struct CStringCompare {
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};
// String (a copy that lives for the run) to ID.
typedef std::map<const char*, int, CStringCompare> FastPropertyMap;
extern FastPropertyMap* gFastPropertyMap;

class FastPropertyName {
public:
    FastPropertyName() : index(-1) {}
    // Sets this name to the string's ID, registering the string when it is new.
    void Init(const char* name);
    void SetName(const char* name) { Init(name); }
    // The registered string; "<noninit>" for -1 and for an ID never issued.
    const char* GetName() const;
    bool IsValid() const { return index != -1; }

    bool operator==(const FastPropertyName& other) const { return index == other.index; }
    bool operator!=(const FastPropertyName& other) const { return index != other.index; }
    bool operator<(const FastPropertyName& other) const { return index < other.index; }

    int index; // -1: unset
};

// The ID of a string, registering it when new.
FastPropertyName Property(const char* name);
// A name from an ID held in a word (-1 gives the unset name).
inline FastPropertyName PropertyFromIndex(int index) {
    FastPropertyName name;
    name.index = index;
    return name;
}

// The four row names of a matrix property: the name with "_0" to "_3" appended.
struct MatrixPropertys {
    FastPropertyName rows[4];
};
// Made once per matrix name and kept for the run.
const MatrixPropertys& GetMatrixProperty(const FastPropertyName& name);

} // namespace Tintora
