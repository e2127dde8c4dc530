#pragma once
// The per-object light lists: a growable byte block reused from object to object, the light
// records that culling makes and classification splits into pixel lights, vertex lights and an
// ambient remainder.
#include "core/Types.h"
#include "core/math/Color.h"

#include <cstddef>

class Light;

// Grows by doubling; callers give space back by setting the used size to a saved value. Space
// is addressed by offset, since growing may move the block.
class DumbMemoryBlock {
public:
    DumbMemoryBlock() = default;
    ~DumbMemoryBlock();
    DumbMemoryBlock(const DumbMemoryBlock&) = delete;
    DumbMemoryBlock& operator=(const DumbMemoryBlock&) = delete;

    // n fresh bytes at the end of the used part; null (the block as it was) when it cannot grow.
    void* Allocate(UInt32 n);
    UInt8* GetData() { return m_Data; }
    const UInt8* GetData() const { return m_Data; }
    UInt32 GetCapacity() const { return m_Capacity; }
    UInt32 GetUsedSize() const { return m_Used; }
    void SetUsedSize(UInt32 used) { m_Used = used; }
    template <class T> T* At(UInt32 offset) { return reinterpret_cast<T*>(m_Data + offset); }

private:
    UInt8* m_Data = nullptr;
    UInt32 m_Capacity = 0;
    UInt32 m_Used = 0;
};

struct SortableLight {
    enum { kPixelLight = 0, kVertexLight = 1, kShadowedPass = 0x100 };

    Light* light;
    int kind; // 0 always per-pixel, 1 automatic, 2 always per-vertex
    int mode; // after classification: kPixelLight or kVertexLight
    float importance;
    float fade; // after culling the brightness, after classification the weight 0 to 1

    // By kind, then by importance descending (a NaN importance after every number).
    bool operator<(const SortableLight& other) const;
};
static_assert(sizeof(SortableLight) == 20, "five 32-bit fields");

// One object's classification: the header, then the pixel-light records, then the vertex-light
// records.
struct SortableLights {
    ColorRGBAf ambient; // the lights reduced to ambient
    int pixelLightCount;
    int vertexLightCount;

    SortableLight* GetLights() { return reinterpret_cast<SortableLight*>(this + 1); }
    const SortableLight* GetLights() const {
        return reinterpret_cast<const SortableLight*>(this + 1);
    }
    const SortableLight* GetVertexLights() const { return GetLights() + pixelLightCount; }
};
static_assert(sizeof(SortableLights) == 24);

// The sort kind of a render mode (0 automatic, 1 per pixel, 2 per vertex); any other mode
// counts as automatic.
int GetLightSortKind(int renderMode);
