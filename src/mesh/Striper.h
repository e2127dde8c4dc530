#pragma once
// Builds triangle strips from a triangle list: from each unused triangle (those with the
// fewest neighbours first) the longest of three strips through it is taken, one per edge of
// its winding, grown forwards and then backwards. Strips can be joined into one with
// degenerate triangles; every strip keeps the winding of its triangles.
#include "core/Types.h"
#include "mesh/Adjacencies.h"
#include "mesh/CustomArray.h"

struct STRIPERCREATE {
    UInt32 triangleCount = 0;
    const UInt32* indices32 = nullptr; // used when indices16 is null
    const UInt16* indices16 = nullptr;
    bool wantShortIndices = true; // UInt16 output, else UInt32
    bool keepWinding = true;      // strips start with their triangles' own winding
    bool fewestNeighboursFirst = true;
    bool joinStrips = false; // one strip, joined by degenerate triangles
};

struct STRIPERRESULT {
    UInt32 stripCount = 0;
    UInt32* lengths = nullptr; // stripCount vertex counts
    void* indices = nullptr;   // every strip's vertices, UInt16 or UInt32 as asked
};

class Striper {
public:
    Striper() = default;
    ~Striper() { FreeUsedRam(); }
    Striper(const Striper&) = delete;
    Striper& operator=(const Striper&) = delete;

    // False when the triangles cannot be linked (an edge of three triangles) or memory runs
    // out.
    bool Init(const STRIPERCREATE& create);
    // The result's arrays belong to the striper until it is destroyed or set up again.
    bool Compute(STRIPERRESULT& result);
    void FreeUsedRam();

private:
    // The work of one strip: a vertex and a triangle array per candidate.
    struct Candidate {
        UInt32* vertices;
        UInt32* triangles;
        UInt32 length;
        UInt32 forwardLength;
    };

    UInt32 ComputeBestStrip(UInt32 face);
    UInt32 TrackStrip(UInt32 face, UInt32 oldest, UInt32 middle, UInt32* vertices,
                      UInt32* triangles);
    bool IsUsed(UInt32 face) const { return m_Tags[face] || m_Stamps[face] == m_Stamp; }
    bool ConnectAllStrips(STRIPERRESULT& result);

    Kelvo::Adjacencies* m_Adj = nullptr;
    // Triangles taken by a chosen strip.
    bool* m_Tags = nullptr;
    // Triangles taken by the candidate being tracked: those stamped with m_Stamp.
    UInt32* m_Stamps = nullptr;
    UInt32 m_Stamp = 0;
    UInt32* m_Work = nullptr;
    Candidate m_Candidates[3] = {};
    CustomArray* m_StripLengths = nullptr;
    CustomArray* m_StripRuns = nullptr;
    CustomArray* m_SingleStrip = nullptr;
    UInt32 m_TotalLength = 0;
    bool m_ShortIndices = true;
    bool m_KeepWinding = true;
    bool m_FewestNeighboursFirst = true;
    bool m_JoinStrips = false;
};
