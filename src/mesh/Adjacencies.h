#pragma once
// Triangle adjacency for the strip builder: for each triangle, the neighbour across each of
// its edges. Two triangles are neighbours only when they run their shared edge in opposite
// directions, i.e. when they are wound the same way; a neighbour wound against the triangle,
// or a duplicate of it, stays unlinked, so a strip never turns a triangle's face around.
#include "core/Types.h"

namespace Kelvo {

struct AdjTriangle {
    // Edge 0 joins vertices 0 and 1, edge 1 vertices 0 and 2, edge 2 vertices 1 and 2.
    UInt32 vertices[3];
    // Per edge: the neighbour's index in the low 30 bits and the shared edge's number in the
    // neighbour in the top 2; kNoNeighbour when there is none.
    UInt32 neighbours[3];

    static const UInt32 kNoNeighbour = 0xFFFFFFFFu;
    static const UInt32 kIndexMask = 0x3FFFFFFFu;

    // The edge joining a and b in either order; 0xFF when the triangle has none.
    UInt8 FindEdge(UInt32 a, UInt32 b) const;
    // The third vertex beside the edge (a, b); 0xFFFFFFFF when (a, b) is no edge.
    UInt32 OppositeVertex(UInt32 a, UInt32 b) const;
    // Whether the triangle's winding runs from a to b.
    bool RunsFrom(UInt32 a, UInt32 b) const;
};

class Adjacencies {
public:
    Adjacencies() = default;
    ~Adjacencies();
    Adjacencies(const Adjacencies&) = delete;
    Adjacencies& operator=(const Adjacencies&) = delete;

    // Takes indices16 when it is not null, else indices32; three per triangle. False when an
    // edge is shared by three or more triangles, when there are too many triangles for the
    // links, or when memory runs out.
    bool Init(const UInt16* indices16, const UInt32* indices32, int triangleCount);

    UInt32 triangleCount = 0;
    AdjTriangle* faces = nullptr;

private:
    struct AdjEdge {
        UInt32 ref0; // the lower vertex
        UInt32 ref1; // the higher vertex
        UInt32 faceNb;
    };

    void AddTriangle(UInt32 a, UInt32 b, UInt32 c);
    void AddEdge(UInt32 a, UInt32 b, UInt32 face);
    bool CreateDatabase();
    bool UpdateLink(UInt32 first, UInt32 second, UInt32 a, UInt32 b);

    AdjEdge* m_Edges = nullptr;
    UInt32 m_EdgeCount = 0;
};

} // namespace Kelvo
