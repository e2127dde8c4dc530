/*
 * Runs triangle lists through Stripify and back through Destripify and compares the two as sorted
 * sets of triangles, since a strip may reorder and rotate them. Small helpers generate the input:
 * regular grids with optional gaps, then shuffled copies in which some triangles may be flipped.
 * Further tests pin exact output for short strips, check the ranks RadixSorter returns for chained
 * keys, and check that CustomArray joins its blocks in the order the values were stored.
 */
#include "mesh/TriStripper.h"
#include "mesh/CustomArray.h"
#include "mesh/RadixSorter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

namespace {

typedef std::array<UInt32, 3> Tri;

// A triangle up to rotation: its smallest index first, the winding kept.
Tri Canonical(UInt32 a, UInt32 b, UInt32 c) {
    // For (4, 9, 2) the last corner is smallest, giving {2, 4, 9}, while the opposite winding (9,
    // 4, 2) gives {2, 9, 4}, so a flipped triangle never compares equal. The strict tests need
    // distinct indices; NonDegenerate drops repeats first.
    if (b < a && b < c)
        return {b, c, a};
    if (c < a && c < b)
        return {c, a, b};
    return {a, b, c};
}

// Sorting makes the result independent of triangle order but keeps duplicates, so a triangle lost
// or emitted twice changes the comparison.
std::vector<Tri> NonDegenerate(const std::vector<UInt32>& list) {
    std::vector<Tri> out;
    // Written as i + 2 < size() because size() - 2 would wrap around for an empty list. One or two
    // leftover indices at the end are ignored.
    for (size_t i = 0; i + 2 < list.size(); i += 3) {
        const UInt32 a = list[i], b = list[i + 1], c = list[i + 2];
        if (a != b && b != c && a != c)
            out.push_back(Canonical(a, b, c));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Quads of a w x h grid, two triangles each, wound alike; holes leave quads out.
std::vector<UInt32> Grid(int w, int h, const std::vector<int>& holes = {}) {
    std::vector<UInt32> list;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (std::find(holes.begin(), holes.end(), y * w + x) != holes.end())
                continue;
            // For w = 3, x = 1, y = 1 this gives a = 5, b = 6, c = 9, d = 10 and the triangles (5,
            // 6, 9) and (9, 6, 10). They run along the shared edge 6-9 in opposite directions,
            // which is what consistent winding means.
            const UInt32 a = y * (w + 1) + x, b = a + 1, c = a + w + 1, d = c + 1;
            list.insert(list.end(), {a, b, c, c, b, d});
        }
    return list;
}

// The triangles in a random order, each started at a random corner (its winding kept); with
// flipEvery, every such triangle is wound the other way.
std::vector<UInt32> Shuffled(const std::vector<UInt32>& list, unsigned seed, int flipEvery = 0) {
    std::vector<Tri> tris;
    for (size_t i = 0; i + 2 < list.size(); i += 3)
        tris.push_back({list[i], list[i + 1], list[i + 2]});
    // The seed fixes the generator's numbers, but the standard leaves std::shuffle's use of them
    // open, so the order can differ between libraries. Tests must hold for whatever order comes
    // out.
    std::mt19937 rng(seed);
    std::shuffle(tris.begin(), tris.end(), rng);
    std::vector<UInt32> out;
    for (size_t i = 0; i < tris.size(); ++i) {
        Tri t = tris[i];
        std::rotate(t.begin(), t.begin() + rng() % 3, t.end());
        // Testing flipEvery first avoids a modulo by zero. Index 0 always matches, so 5 flips
        // triangles 0, 5, 10 and so on; swapping two corners reverses the winding.
        if (flipEvery && i % flipEvery == 0)
            std::swap(t[1], t[2]);
        out.insert(out.end(), t.begin(), t.end());
    }
    return out;
}

TEST(TriStripper, ListToStripAndBackKeepsEveryTriangleAndItsWinding) {
    // Grid(3, 2) uses vertices 0 to 11, so the doubled triangle on 20 to 22 touches nothing else.
    std::vector<UInt32> duplicated = Grid(3, 2);
    duplicated.insert(duplicated.end(), {20, 21, 22, 20, 21, 22}); // one triangle twice
    const struct {
        const char* name;
        std::vector<UInt32> list;
    } cases[] = {
        {"one triangle", {4, 9, 2}},
        {"two sharing an edge", {0, 1, 2, 2, 1, 3}},
        {"grid", Grid(8, 8)},
        {"grid with holes", Grid(9, 7, {0, 5, 12, 13, 14, 30, 44, 62})},
        {"shuffled grid", Shuffled(Grid(10, 10), 7)},
        {"shuffled grid with holes", Shuffled(Grid(12, 5, {3, 4, 20, 21, 33}), 11)},
        {"disjoint pieces", {0, 1, 2, 10, 11, 12, 12, 11, 13, 20, 21, 22}},
        {"an isolated repeated index", {0, 1, 2, 2, 1, 3, 7, 7, 8}},
        {"a fifth wound against its neighbours", Shuffled(Grid(10, 10), 3, 5)},
        {"every other wound against its neighbours", Shuffled(Grid(6, 6), 5, 2)},
        {"a duplicated triangle", duplicated},
    };
    for (const auto& c : cases) {
        std::vector<UInt32> strip;
        ASSERT_TRUE(Stripify(c.list.data(), int(c.list.size()), strip)) << c.name;
        std::vector<UInt32> back;
        Destripify(strip.data(), int(strip.size()), back);
        // Both sides pass through NonDegenerate, so repeated-index triangles, whether in the input
        // or used to join pieces of the strip, do not count as differences.
        EXPECT_EQ(NonDegenerate(back), NonDegenerate(c.list)) << c.name;
        EXPECT_EQ(size_t(CountTrianglesInStrip(strip.data(), int(strip.size()))),
                  NonDegenerate(c.list).size())
            << c.name;
    }
}

TEST(TriStripper, TwoTrianglesOnAnEdgeBecomeOneStripOfFour) {
    const UInt32 list[] = {0, 1, 2, 2, 1, 3};
    std::vector<UInt32> strip;
    ASSERT_TRUE(Stripify(list, 6, strip));
    EXPECT_EQ(strip.size(), 4u);
    const UInt32 single[] = {4, 9, 2};
    // The vector still holds the four indices of the first strip. A size of 3 afterwards shows
    // that Stripify replaces its output, whereas Destripify appends.
    ASSERT_TRUE(Stripify(single, 3, strip));
    ASSERT_EQ(strip.size(), 3u);
    EXPECT_EQ(Canonical(strip[0], strip[1], strip[2]), Canonical(4, 9, 2));
}

TEST(TriStripper, NonManifoldInputIsRefusedAndTheOutputKept) {
    // In the second case (1, 0, 0) lies on edge 0-1 of a proper triangle and is refused. The
    // round-trip test accepts (7, 7, 8) because it shares no edge with the others.
    const struct {
        const char* name;
        std::vector<UInt32> list;
    } cases[] = {
        {"three triangles on one edge", {0, 1, 2, 1, 0, 3, 0, 1, 4}},
        {"a repeated index on a real edge", {0, 1, 2, 1, 0, 0}},
        {"no triangle", {0, 1}},
    };
    for (const auto& c : cases) {
        std::vector<UInt32> out = {42};
        EXPECT_FALSE(Stripify(c.list.data(), int(c.list.size()), out)) << c.name;
        EXPECT_EQ(out, std::vector<UInt32>{42}) << c.name;
    }
}

TEST(TriStripper, DestripifyAndCount) {
    const UInt16 strip[] = {0, 1, 2, 3};
    std::vector<UInt32> out = {9, 9, 9};
    Destripify(strip, 4, out);
    // The existing 9s stay in front. The second window of the strip is (1, 2, 3) and comes out as
    // (2, 1, 3): every odd window is swapped to keep the winding.
    EXPECT_EQ(out, (std::vector<UInt32>{9, 9, 9, 0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(CountTrianglesInStrip(strip, 4), 2);

    const UInt16 degenerate[] = {0, 1, 1, 2};
    out.clear();
    Destripify(degenerate, 4, out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(CountTrianglesInStrip(degenerate, 4), 0);
    EXPECT_EQ(CountTrianglesInStrip(strip, 2), 0);

    // The indices exceed 16 bits, so a narrowed copy would show. Of the four windows, the last two
    // contain 70003 twice and are dropped, leaving two triangles.
    const UInt32 wide[] = {70000, 70001, 70002, 70003, 70003, 70004};
    Destripify(wide, 6, out);
    EXPECT_EQ(out, (std::vector<UInt32>{70000, 70001, 70002, 70002, 70001, 70003}));
    EXPECT_EQ(CountTrianglesInStrip(wide, 6), 2);
}

TEST(RadixSorter, SignedOrderAndStabilityOverThreeKeys) {
    const UInt32 values[] = {5, UInt32(-3), 0, UInt32(-200000), 7, UInt32(-3), 0x7FFFFFFF};
    RadixSorter sorter;
    const UInt32* ranks = sorter.Sort(values, 7, true).GetRanks();
    // Ranks are input positions in sorted order, not values: -200000 sits at 3, then the equal -3s
    // at 1 and 5 in input order. Unsigned, the negatives become the largest values and move to the
    // end.
    EXPECT_EQ(std::vector<UInt32>(ranks, ranks + 7), (std::vector<UInt32>{3, 1, 5, 2, 0, 4, 6}));
    // Each Sort starts from the ranks of the one before it, so they must be reset when the next
    // sort is not meant to refine the last.
    ranks = sorter.ResetIndices().Sort(values, 7, false).GetRanks();
    EXPECT_EQ(std::vector<UInt32>(ranks, ranks + 7), (std::vector<UInt32>{2, 0, 4, 6, 3, 1, 5}));

    // Sorting by c, then b, then a orders by (a, b, c); equal triples keep their input order.
    const UInt32 a[] = {1, 0, 1, 0, 1, 0, 1, 1};
    const UInt32 b[] = {2, 2, 1, 2, 2, 1, 1, 2};
    const UInt32 c[] = {300, 5, 9, 5, 300, 6, 9, 1};
    RadixSorter keys;
    // The least significant key goes first, because each later stable pass keeps the earlier order
    // among its equals. Items 1 and 3 are both (0, 2, 5) and stay in that order.
    keys.ResetIndices();
    keys.Sort(c, 8);
    keys.Sort(b, 8);
    ranks = keys.Sort(a, 8).GetRanks();
    EXPECT_EQ(std::vector<UInt32>(ranks, ranks + 8), (std::vector<UInt32>{5, 1, 3, 2, 6, 7, 0, 4}));

    // A shorter sequence after a longer one starts from fresh ranks.
    keys.ResetIndices();
    const UInt32 few[] = {3, 1};
    ranks = keys.Sort(few, 2).GetRanks();
    EXPECT_EQ(std::vector<UInt32>(ranks, ranks + 2), (std::vector<UInt32>{1, 0}));
}

TEST(CustomArray, ChainedBlocksCollapseInOrder) {
    CustomArray array(3); // every value past the first block goes into a new one
    std::vector<UInt8> expected;
    for (UInt32 i = 0; i < 100; ++i) {
        // All four bytes of the value equal i, for example 0x63636363 for 99, so a lost or
        // misplaced block shows up at once.
        array.Store(i * 0x01010101u);
        const UInt32 v = i * 0x01010101u;
        const UInt8* p = reinterpret_cast<const UInt8*>(&v);
        expected.insert(expected.end(), p, p + 4);
    }
    array.Store(UInt8(0xAB));
    expected.push_back(0xAB);
    // Bits fill a byte from the top: 1, 0, 1 padded with zeros is 1010 0000, or 0xA0. EndBits
    // closes the byte, so the next Store begins on a new one.
    array.StoreBit(true).StoreBit(false).StoreBit(true).EndBits();
    expected.push_back(0xA0);
    array.Store(UInt16(0x1234));
    const UInt16 w = 0x1234;
    expected.insert(expected.end(), reinterpret_cast<const UInt8*>(&w),
                    reinterpret_cast<const UInt8*>(&w) + 2);
    // 400 + 1 + 1 + 2 = 404 bytes. This has to be fatal, since the comparison below reads that
    // many bytes from the collapsed block.
    ASSERT_EQ(array.GetOffset(), expected.size());
    const UInt8* collapsed = static_cast<const UInt8*>(array.Collapse());
    ASSERT_NE(collapsed, nullptr);
    EXPECT_EQ(std::vector<UInt8>(collapsed, collapsed + expected.size()), expected);
    CustomArray empty;
    EXPECT_EQ(empty.Collapse(), nullptr);
}

} // namespace
