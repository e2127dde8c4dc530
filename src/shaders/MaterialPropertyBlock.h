#pragma once
// A fixed buffer of property records (floats, vectors, matrices) that the script bindings fill
// and the one-frame renderers apply to a material's sheet just before drawing. Records follow
// each other without gaps, each a name and kind followed by the value; 144 bytes hold at most
// 12 floats, 6 vectors or 2 matrices. Adding is one bounds test and one copy, applying one walk;
// nothing is allocated. Copying a block copies the buffer and the count.
#include "core/Types.h"
#include "core/math/Matrix4x4.h"
#include "shaders/FastPropertyName.h"

namespace Kelvo {
class Material;
}
namespace Tintora {
class PropertySheet;
}

struct MaterialPropertyBase {
    enum Kind { kFloat = 0, kVector = 1, kMatrix = 2 };

    Tintora::FastPropertyName name;
    SInt32 kind;
};

struct MaterialPropertyFloat : MaterialPropertyBase {
    float value;
};

// A vector or a colour.
struct MaterialPropertyVector : MaterialPropertyBase {
    float value[4];
};

struct MaterialPropertyMatrix : MaterialPropertyBase {
    Matrix4x4f value; // column-major
};

static_assert(sizeof(MaterialPropertyBase) == 8);
static_assert(sizeof(MaterialPropertyFloat) == 12);
static_assert(sizeof(MaterialPropertyVector) == 24);
static_assert(sizeof(MaterialPropertyMatrix) == 72);

class MaterialPropertyBlock {
public:
    enum { kBufferSize = 144 };

    MaterialPropertyBlock() : m_UsedBytes(0) {}

    // Appends a copy of the record. False, with the block unchanged, when the record does not
    // fit or when size is not the record size of its kind (12, 24 or 72).
    bool InternalAddProperty(const MaterialPropertyBase* record, int size);
    // Applies the records in the order they were added, so a later record of a name wins.
    // The walk stops at a record of unknown kind and at one that would pass the used bytes.
    void ApplyToSheet(Tintora::PropertySheet& sheet) const;
    // The same on the material's sheet, built first when it has none.
    void ApplyToMaterial(Kelvo::Material& material) const;

    int GetUsedBytes() const { return m_UsedBytes; }
    void Clear() { m_UsedBytes = 0; }

    // The record size of a kind; 0 for any other kind.
    static int GetRecordSize(SInt32 kind);

private:
    alignas(4) char m_Buffer[kBufferSize];
    SInt32 m_UsedBytes;
};

static_assert(sizeof(MaterialPropertyBlock) == 148);
