#pragma once
// Conversions between triangle lists and triangle strips. In a strip, window i (indices i,
// i + 1, i + 2) is a triangle, wound the other way round on odd windows; windows with two
// equal indices are degenerate and draw nothing.
#include "core/Types.h"

#include <vector>

// One strip of the indexCount / 3 triangles, each kept in its own winding, joined with
// degenerate triangles where needed. False, with out unchanged, when the triangles cannot be
// stripped (an edge shared by three triangles, no triangle, no memory).
bool Stripify(const UInt32* indices, int indexCount, std::vector<UInt32>& out);

// Appends the strip's non-degenerate triangles as a list, each in its drawn winding.
void Destripify(const UInt16* strip, int count, std::vector<UInt32>& out);
void Destripify(const UInt32* strip, int count, std::vector<UInt32>& out);

// The strip's non-degenerate windows; 0 below 3 indices.
int CountTrianglesInStrip(const UInt16* strip, int count);
int CountTrianglesInStrip(const UInt32* strip, int count);

// The same over any indexable sequence of indices (strip[i] convertible to UInt32), such as
// index bytes stored in the console's order.
template <class Indices>
void DestripifyIndices(const Indices& strip, int count, std::vector<UInt32>& out) {
    if (count < 3)
        return;
    const size_t wanted = out.size() + size_t(count) * 3;
    if (out.capacity() < wanted)
        out.reserve(wanted);
    UInt32 a = strip[0], b = strip[1];
    for (int i = 0; i + 2 < count; ++i) {
        const UInt32 c = strip[i + 2];
        if (a != b && a != c && b != c) {
            out.push_back(i & 1 ? b : a);
            out.push_back(i & 1 ? a : b);
            out.push_back(c);
        }
        a = b;
        b = c;
    }
}

template <class Indices> int CountTrianglesInStripIndices(const Indices& strip, int count) {
    if (count < 3)
        return 0;
    int triangles = 0;
    UInt32 a = strip[0], b = strip[1];
    for (int i = 0; i + 2 < count; ++i) {
        const UInt32 c = strip[i + 2];
        if (a != b && a != c && b != c)
            ++triangles;
        a = b;
        b = c;
    }
    return triangles;
}
