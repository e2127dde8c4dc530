/*
 * Finds, for a list of triangles, which triangle lies across each edge. Init turns every triangle
 * into three edge records, CreateDatabase sorts them so that the records of a shared edge become
 * adjacent, and UpdateLink writes the link into both triangles. The edge records exist only while
 * Init runs, whereas faces stays until the next Init or the destructor. When CreateDatabase fails,
 * some links may already be written, so faces counts only after Init returned true.
 */
#include "mesh/Adjacencies.h"

#include "mesh/RadixSorter.h"

#include <new>

namespace Kelvo {

// The tests follow the edge numbers, so a triangle with a repeated vertex answers with its lowest
// matching edge: in (5, 5, 7) the pair (5, 7) gives 1, never 2.
UInt8 AdjTriangle::FindEdge(UInt32 a, UInt32 b) const {
    const UInt32 v0 = vertices[0], v1 = vertices[1], v2 = vertices[2];
    if ((v0 == a && v1 == b) || (v0 == b && v1 == a))
        return 0;
    if ((v0 == a && v2 == b) || (v0 == b && v2 == a))
        return 1;
    if ((v1 == a && v2 == b) || (v1 == b && v2 == a))
        return 2;
    return 0xFF;
}

UInt32 AdjTriangle::OppositeVertex(UInt32 a, UInt32 b) const {
    switch (FindEdge(a, b)) {
    case 0:
        return vertices[2];
    case 1:
        return vertices[1];
    case 2:
        return vertices[0];
    default:
        return 0xFFFFFFFFu;
    }
}

// The winding goes from vertex 2 back to vertex 0, so edge 1 runs against the order of its
// numbers: (4, 7, 9) runs from 9 to 4, not from 4 to 9.
bool AdjTriangle::RunsFrom(UInt32 a, UInt32 b) const {
    const UInt32 v0 = vertices[0], v1 = vertices[1], v2 = vertices[2];
    return (v0 == a && v1 == b) || (v1 == a && v2 == b) || (v2 == a && v0 == b);
}

Adjacencies::~Adjacencies() {
    delete[] faces;
    delete[] m_Edges;
}

bool Adjacencies::Init(const UInt16* indices16, const UInt32* indices32, int count) {
    delete[] faces;
    delete[] m_Edges;
    faces = nullptr;
    m_Edges = nullptr;
    triangleCount = 0;
    m_EdgeCount = 0;
    // Links keep a triangle's index in 30 bits.
    if (count <= 0 || static_cast<UInt32>(count) > AdjTriangle::kIndexMask ||
        size_t(count) > size_t(-1) / (3 * sizeof(AdjEdge)) || (!indices16 && !indices32))
        return false;
    faces = new (std::nothrow) AdjTriangle[count];
    m_Edges = new (std::nothrow) AdjEdge[size_t(count) * 3];
    if (!faces || !m_Edges) {
        delete[] faces;
        delete[] m_Edges;
        faces = nullptr;
        m_Edges = nullptr;
        return false;
    }
    for (int i = 0; i < count; ++i) {
        if (indices16)
            AddTriangle(indices16[i * 3], indices16[i * 3 + 1], indices16[i * 3 + 2]);
        else
            AddTriangle(indices32[i * 3], indices32[i * 3 + 1], indices32[i * 3 + 2]);
    }
    const bool ok = CreateDatabase();
    delete[] m_Edges;
    m_Edges = nullptr;
    m_EdgeCount = 0;
    return ok;
}

void Adjacencies::AddTriangle(UInt32 a, UInt32 b, UInt32 c) {
    AdjTriangle& t = faces[triangleCount];
    t.vertices[0] = a;
    t.vertices[1] = b;
    t.vertices[2] = c;
    t.neighbours[0] = t.neighbours[1] = t.neighbours[2] = AdjTriangle::kNoNeighbour;
    AddEdge(a, b, triangleCount);
    AddEdge(a, c, triangleCount);
    AddEdge(b, c, triangleCount);
    ++triangleCount;
}

// Putting the lower vertex first makes both triangles of an edge record the same pair: 7 to 4 and
// 4 to 7 both become (4, 7). The direction is lost here, and UpdateLink gets it back through
// RunsFrom.
void Adjacencies::AddEdge(UInt32 a, UInt32 b, UInt32 face) {
    AdjEdge& e = m_Edges[m_EdgeCount++];
    e.ref0 = a < b ? a : b;
    e.ref1 = a < b ? b : a;
    e.faceNb = face;
}

bool Adjacencies::CreateDatabase() {
    const UInt32 n = m_EdgeCount;
    UInt32* keys = new (std::nothrow) UInt32[n];
    if (!keys)
        return false;
    // Sorted by triangle, then by lower vertex, then by higher vertex: equal edges end up
    // next to each other, ordered by triangle.
    RadixSorter sorter;
    sorter.ResetIndices();
    for (UInt32 i = 0; i < n; ++i)
        keys[i] = m_Edges[i].faceNb;
    sorter.Sort(keys, n);
    for (UInt32 i = 0; i < n; ++i)
        keys[i] = m_Edges[i].ref0;
    sorter.Sort(keys, n);
    for (UInt32 i = 0; i < n; ++i)
        keys[i] = m_Edges[i].ref1;
    sorter.Sort(keys, n);
    delete[] keys;
    const UInt32* sorted = sorter.GetRanks();
    if (!sorted)
        return false;

    // Walks runs of equal edges. A run is linked when the next one starts, while last0 and last1
    // still name its edge: after (1, 2) of faces 0 and 3, the record (1, 3) triggers the link
    // between 0 and 3.
    UInt32 last0 = 0xFFFFFFFFu, last1 = 0xFFFFFFFFu;
    UInt32 shared[2] = {0, 0};
    int sharedCount = 0;
    for (UInt32 i = 0; i < n; ++i) {
        const AdjEdge& e = m_Edges[sorted[i]];
        if (i == 0 || e.ref0 != last0 || e.ref1 != last1) {
            if (sharedCount == 2 && !UpdateLink(shared[0], shared[1], last0, last1))
                return false;
            sharedCount = 0;
            last0 = e.ref0;
            last1 = e.ref1;
        }
        // A third triangle on one edge: the surface is not a manifold.
        if (sharedCount == 2)
            return false;
        shared[sharedCount++] = e.faceNb;
    }
    // No later record follows the last run, so its link is made here.
    if (sharedCount == 2 && !UpdateLink(shared[0], shared[1], last0, last1))
        return false;
    return true;
}

bool Adjacencies::UpdateLink(UInt32 first, UInt32 second, UInt32 a, UInt32 b) {
    AdjTriangle& t0 = faces[first];
    AdjTriangle& t1 = faces[second];
    const UInt8 e0 = t0.FindEdge(a, b);
    const UInt8 e1 = t1.FindEdge(a, b);
    if (e0 == 0xFF || e1 == 0xFF)
        return false;
    // Triangles that run the edge the same way face opposite sides: they are no neighbours.
    if (t0.RunsFrom(a, b) == t1.RunsFrom(a, b))
        return true;
    // If edge 1 of triangle 0 is edge 2 of triangle 5, triangle 0 stores 0x80000005 and triangle 5
    // stores 0x40000000.
    t0.neighbours[e0] = second | (UInt32(e1) << 30);
    t1.neighbours[e1] = first | (UInt32(e0) << 30);
    return true;
}

} // namespace Kelvo
