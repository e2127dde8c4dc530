/*
 * Turns a triangle list into strips by a greedy search over the links between neighbouring
 * triangles. Init builds the links; Compute visits the triangles in order, has ComputeBestStrip
 * take the longest of three candidates from each one still free, and can finish with
 * ConnectAllStrips. TrackStrip does the walking, once forwards and once backwards per candidate.
 * Two marks keep triangles apart: tags last for the whole run, stamps only for the candidate being
 * tracked. The results live in arrays the object owns, and a new Init or Compute frees those
 * handed out before.
 */
#include "mesh/Striper.h"

#include "mesh/RadixSorter.h"

#include <algorithm>
#include <cstring>
#include <new>

using Kelvo::AdjTriangle;

// The pointers are nulled because later calls and the destructor delete them again. With m_Adj
// null, Compute refuses to run until an Init succeeds.
void Striper::FreeUsedRam() {
    delete m_SingleStrip;
    delete m_StripRuns;
    delete m_StripLengths;
    delete m_Adj;
    delete[] m_Tags;
    delete[] m_Stamps;
    delete[] m_Work;
    m_SingleStrip = m_StripRuns = m_StripLengths = nullptr;
    m_Adj = nullptr;
    m_Tags = nullptr;
    m_Stamps = nullptr;
    m_Work = nullptr;
    m_TotalLength = 0;
}

bool Striper::Init(const STRIPERCREATE& create) {
    FreeUsedRam();
    // The links take a signed count, which a larger value would turn negative in the cast below.
    if (create.triangleCount > 0x7FFFFFFFu)
        return false;
    m_Adj = new (std::nothrow) Kelvo::Adjacencies;
    if (!m_Adj ||
        !m_Adj->Init(create.indices16, create.indices32, static_cast<int>(create.triangleCount))) {
        delete m_Adj;
        m_Adj = nullptr;
        return false;
    }
    m_ShortIndices = create.wantShortIndices;
    m_KeepWinding = create.keepWinding;
    m_FewestNeighboursFirst = create.fewestNeighboursFirst;
    m_JoinStrips = create.joinStrips;
    return true;
}

bool Striper::Compute(STRIPERRESULT& result) {
    if (!m_Adj)
        return false;
    const UInt32 n = m_Adj->triangleCount;

    delete m_SingleStrip;
    delete m_StripRuns;
    delete m_StripLengths;
    delete[] m_Tags;
    delete[] m_Stamps;
    delete[] m_Work;
    m_SingleStrip = nullptr;
    m_StripLengths = new (std::nothrow) CustomArray(4096);
    m_StripRuns = new (std::nothrow) CustomArray(4096);
    // Tags and stamps must start at zero: m_Stamp is raised before each candidate, so a zero stamp
    // marks a triangle as free.
    m_Tags = new (std::nothrow) bool[n]();
    m_Stamps = new (std::nothrow) UInt32[n]();
    m_Stamp = 0;
    // Per candidate: n + 2 strip vertices and one more for the winding repair, n triangles.
    const size_t perCandidate = size_t(n) * 2 + 3;
    m_Work = perCandidate <= size_t(-1) / (3 * sizeof(UInt32)) ? new (std::nothrow)
                                                                     UInt32[perCandidate * 3]
                                                               : nullptr;
    UInt32* order = new (std::nothrow) UInt32[n];
    bool ok = m_StripLengths && m_StripRuns && m_Tags && m_Stamps && m_Work && order;

    RadixSorter sorter;
    const UInt32* visit = order;
    if (ok) {
        for (int k = 0; k < 3; ++k) {
            m_Candidates[k].vertices = m_Work + perCandidate * k;
            m_Candidates[k].triangles = m_Candidates[k].vertices + n + 3;
        }
        if (m_FewestNeighboursFirst) {
            for (UInt32 i = 0; i < n; ++i) {
                const AdjTriangle& t = m_Adj->faces[i];
                // The key is the number of linked edges, 0 to 3. A triangle with few neighbours is
                // easily left alone once they are taken, so it is started from early.
                order[i] = (t.neighbours[0] != AdjTriangle::kNoNeighbour) +
                           (t.neighbours[1] != AdjTriangle::kNoNeighbour) +
                           (t.neighbours[2] != AdjTriangle::kNoNeighbour);
            }
            visit = sorter.ResetIndices().Sort(order, n, true).GetRanks();
            ok = visit != nullptr;
        } else {
            for (UInt32 i = 0; i < n; ++i)
                order[i] = i;
        }
    }

    UInt32 stripCount = 0;
    if (ok) {
        UInt32 done = 0;
        UInt32 next = 0;
        while (done < n) {
            // Tags are not cleared during the loop, so next only has to move forward.
            while (next < n && m_Tags[visit[next]])
                ++next;
            if (next == n)
                break;
            done += ComputeBestStrip(visit[next]);
            ++stripCount;
        }
        ok = !m_StripLengths->HasFailed() && !m_StripRuns->HasFailed();
    }
    delete[] order;
    if (ok) {
        result.stripCount = stripCount;
        result.lengths = static_cast<UInt32*>(m_StripLengths->Collapse());
        result.indices = m_StripRuns->Collapse();
        ok = result.lengths && result.indices;
        if (ok && m_JoinStrips)
            ok = ConnectAllStrips(result);
    }
    delete[] m_Tags;
    delete[] m_Stamps;
    delete[] m_Work;
    m_Tags = nullptr;
    m_Stamps = nullptr;
    m_Work = nullptr;
    return ok;
}

// Walks across the edge of the two latest vertices, adding one vertex per triangle, and returns
// the vertex count, which is the triangle count plus 2. From edge (0, 1) of triangle 0 1 2, with
// vertex 3 beyond edge 1-2, it writes 0 1 2 3 and returns 4. The first face is not checked, which
// lets the backward run begin on a triangle the forward run has stamped.
UInt32 Striper::TrackStrip(UInt32 face, UInt32 oldest, UInt32 middle, UInt32* vertices,
                           UInt32* triangles) {
    UInt32 count = 0;
    vertices[count++] = oldest;
    vertices[count++] = middle;
    for (;;) {
        const AdjTriangle& t = m_Adj->faces[face];
        const UInt32 newest = t.OppositeVertex(oldest, middle);
        vertices[count++] = newest;
        *triangles++ = face;
        // Stamped before the neighbour test, so the walk cannot return to this face; this also
        // limits the output to n + 2 vertices.
        m_Stamps[face] = m_Stamp;
        const UInt8 edge = t.FindEdge(middle, newest);
        if (edge == 0xFF || t.neighbours[edge] == AdjTriangle::kNoNeighbour)
            break;
        const UInt32 neighbour = t.neighbours[edge] & AdjTriangle::kIndexMask;
        if (IsUsed(neighbour))
            break;
        face = neighbour;
        oldest = middle;
        middle = newest;
    }
    return count;
}

UInt32 Striper::ComputeBestStrip(UInt32 face) {
    const UInt32* v = m_Adj->faces[face].vertices;
    // The three directed edges of the triangle's own winding.
    const UInt32 starts[3][2] = {{v[0], v[1]}, {v[2], v[0]}, {v[1], v[2]}};
    int best = 0;
    for (int k = 0; k < 3; ++k) {
        Candidate& c = m_Candidates[k];
        // One step releases the previous candidate's triangles without clearing the array. Both
        // runs share the stamp, so the backward one cannot reuse triangles of the forward one.
        ++m_Stamp;
        const UInt32 forward =
            TrackStrip(face, starts[k][0], starts[k][1], c.vertices, c.triangles);
        std::reverse(c.vertices, c.vertices + forward);
        std::reverse(c.triangles, c.triangles + (forward - 2));
        // Grow the other way from the start triangle, which now ends the reversed run.
        const UInt32 backward = TrackStrip(face, c.vertices[forward - 3], c.vertices[forward - 2],
                                           c.vertices + forward - 3, c.triangles + forward - 3);
        // The backward run rewrites the start triangle's three vertices, so they are counted once:
        // 5 forward and 4 backward give 6 vertices, or 4 triangles.
        c.length = forward + backward - 3;
        c.forwardLength = forward;
        if (c.length > m_Candidates[best].length)
            best = k;
    }

    Candidate& c = m_Candidates[best];
    UInt32 length = c.length;
    const UInt32 triangleCount = length - 2;
    for (UInt32 i = 0; i < triangleCount; ++i)
        m_Tags[c.triangles[i]] = true;

    // An odd forward run puts the start triangle on an odd window, drawn the other way round.
    UInt32* strip = c.vertices;
    if (m_KeepWinding && (c.forwardLength & 1)) {
        if (length <= 4) {
            // Swapping the middle vertices flips one or two triangles at once: a b c d becomes a c
            // b d, which still holds the same two.
            std::swap(strip[1], strip[2]);
        } else {
            std::reverse(strip, strip + length);
            // Reversing an even-length strip keeps every window's winding: shift it by one.
            if ((length & 1) != (c.forwardLength & 1)) {
                // The move leaves strip[0] doubled, so a degenerate window comes first and the
                // real ones change parity. The vertex array's last spare slot is for this.
                std::memmove(strip + 1, strip, length * sizeof(UInt32));
                ++length;
            }
        }
    }

    for (UInt32 i = 0; i < length; ++i) {
        if (m_ShortIndices)
            m_StripRuns->Store(static_cast<UInt16>(strip[i]));
        else
            m_StripRuns->Store(strip[i]);
    }
    m_StripLengths->Store(length);
    return triangleCount;
}

bool Striper::ConnectAllStrips(STRIPERRESULT& result) {
    m_SingleStrip = new (std::nothrow) CustomArray(4096);
    if (!m_SingleStrip)
        return false;
    const UInt16* runs16 = static_cast<const UInt16*>(result.indices);
    const UInt32* runs32 = static_cast<const UInt32*>(result.indices);
    auto vertexAt = [&](size_t i) -> UInt32 { return m_ShortIndices ? runs16[i] : runs32[i]; };
    auto store = [&](UInt32 vertex) {
        if (m_ShortIndices)
            m_SingleStrip->Store(static_cast<UInt16>(vertex));
        else
            m_SingleStrip->Store(vertex);
    };

    UInt32 total = 0;
    size_t position = 0;
    UInt32 lastVertex = 0;
    for (UInt32 i = 0; i < result.stripCount; ++i) {
        const UInt32 stored = result.lengths[i];
        size_t first = position;
        UInt32 length = stored;
        if (i > 0) {
            // A degenerate bridge from the previous strip's end to this strip's start.
            store(lastVertex);
            store(vertexAt(first));
            total += 2;
            // The strip must start on an even window to keep its winding.
            if (m_KeepWinding && (total & 1)) {
                // A strip shifted by ComputeBestStrip already starts with a doubled vertex, and
                // leaving out one copy mends the parity. Otherwise one more is stored: a first
                // strip of 5 vertices and the bridge's 2 make 7, so the extra one lets this strip
                // start at 8.
                if (length > 1 && vertexAt(first + 1) == vertexAt(first)) {
                    ++first;
                    --length;
                    --result.lengths[i];
                } else {
                    store(vertexAt(first));
                    ++total;
                }
            }
        }
        for (UInt32 j = 0; j < length; ++j)
            store(vertexAt(first + j));
        total += length;
        // Uses stored rather than length, because the runs still hold a vertex skipped above.
        lastVertex = vertexAt(position + stored - 1);
        position += stored;
    }
    if (m_SingleStrip->HasFailed())
        return false;
    m_TotalLength = total;
    result.stripCount = 1;
    // The caller gets a pointer to this length, so it has to be a member and not a local.
    result.lengths = &m_TotalLength;
    result.indices = m_SingleStrip->Collapse();
    return result.indices != nullptr;
}
