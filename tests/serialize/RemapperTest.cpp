// The instance ID mapping of file objects on its own: IDs handed out per pair, both directions,
// remapping and removal, the walk over one path, and a long random run checked against a plain
// ordered model of the two directions.
#include "serialize/PersistentManager.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

typedef Remapper::PathIDAndFileID Pair;

// The IDs are gathered in a vector first, because a set would hide an ID that the walk lists
// twice. The comparison of the two sizes reveals it.
std::set<SInt32> IDsAtPath(const Remapper& remapper, SInt32 pathID) {
    std::vector<SInt32> ids;
    remapper.GetMemoryIDsAtPath(pathID, &ids);
    std::set<SInt32> unique(ids.begin(), ids.end());
    EXPECT_EQ(unique.size(), ids.size()) << "an ID listed twice at path " << pathID;
    return unique;
}

// Both directions agree on the pair and the instance ID.
void ExpectMapped(const Remapper& remapper, SInt32 pathID, SInt32 fileID, SInt32 instanceID) {
    EXPECT_EQ(remapper.FindMemoryID(pathID, fileID), instanceID) << pathID << ":" << fileID;
    Pair where{0, 0};
    // A failed ASSERT leaves this helper but not the test that called it, and it keeps the
    // comparisons below from using a pair that was never filled in.
    ASSERT_TRUE(remapper.FindFileID(instanceID, &where)) << instanceID;
    EXPECT_EQ(where.pathID, pathID) << instanceID;
    EXPECT_EQ(where.fileID, fileID) << instanceID;
}

void ExpectNoInstanceID(const Remapper& remapper, SInt32 instanceID) {
    Pair where{0, 0};
    EXPECT_FALSE(remapper.FindFileID(instanceID, &where)) << instanceID;
}

TEST(Remapper, HandsOutAscendingEvenIDsOncePerPair) {
    struct Case {
        SInt32 pathID, fileID, expected;
    };
    // Nine requests for seven different pairs: the repeated (0, 1) and (1, 1) get their first IDs
    // back and use up no new one, so the last ID is 7 * 2 = 14. The file IDs include both ends of
    // the SInt32 range, and the path ID one below kPathIDLimit is the largest that is accepted.
    const Case cases[] = {
        {0, 1, 2},          {0, 2, 4},  {1, 1, 6},
        {0, 1, 2},          {7, -5, 8}, {0, INT32_MAX, 10},
        {0, INT32_MIN, 12}, {1, 1, 6},  {Remapper::kPathIDLimit - 1, 3, 14},
    };
    Remapper remapper;
    EXPECT_EQ(remapper.GetHighestMemoryID(), 0);
    for (const Case& c : cases)
        EXPECT_EQ(remapper.GetOrGenerateMemoryID(c.pathID, c.fileID), c.expected)
            << c.pathID << ":" << c.fileID;
    // A second pass, after all IDs have been handed out, shows that later entries did not disturb
    // earlier ones.
    for (const Case& c : cases)
        ExpectMapped(remapper, c.pathID, c.fileID, c.expected);
    EXPECT_EQ(remapper.GetHighestMemoryID(), 14);
    EXPECT_EQ(remapper.GetMappingCount(), 7u);
    // Looking up an unknown pair gives 0 and creates nothing, unlike GetOrGenerateMemoryID. This
    // holds for a missing file ID on a used path, for an unused path and for one far beyond those
    // in use.
    EXPECT_EQ(remapper.FindMemoryID(0, 3), 0);
    EXPECT_EQ(remapper.FindMemoryID(2, 1), 0);
    EXPECT_EQ(remapper.FindMemoryID(100000, 1), 0);
    // These are zero, odd numbers between IDs in use, the next ID that would be handed out, a
    // negative one and both extremes.
    for (SInt32 none : {0, 1, 3, 16, -2, INT32_MAX, INT32_MIN})
        ExpectNoInstanceID(remapper, none);
}

TEST(Remapper, RemappingDropsWhatEitherSideHadBefore) {
    // The mapping is one to one, so tying a pair to an ID must undo whatever either of them had.
    // For (0, 1) and 6 that means both the old ID 2 and the old pair (1, 1) lose their partner.
    // The field highestAfter is the largest even value reached: negative IDs leave it alone and
    // odd ones are rounded down, as 1001 gives 1000.
    struct Case {
        const char* name;
        SInt32 pathID, fileID, instanceID;
        SInt32 highestAfter;
    };
    // Before each case: (0, 1) ↔ 2, (0, 2) ↔ 4, (1, 1) ↔ 6.
    const Case cases[] = {
        {"pair to a new ID", 0, 1, 20, 20},
        {"ID to a new pair", 3, 9, 2, 6},
        {"pair and ID both mapped elsewhere", 0, 1, 6, 6},
        {"same mapping again", 0, 2, 4, 6},
        {"run-time ID", 1, 1, -6, 6},
        {"ID far beyond the rest", 0, 2, 1 << 30, 1 << 30},
        {"odd ID", 2, 5, 1001, 1000},
        {"largest ID", 0, 1, INT32_MAX, INT32_MAX - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Remapper remapper;
        ASSERT_EQ(remapper.GetOrGenerateMemoryID(0, 1), 2);
        ASSERT_EQ(remapper.GetOrGenerateMemoryID(0, 2), 4);
        ASSERT_EQ(remapper.GetOrGenerateMemoryID(1, 1), 6);
        // The old partners have to be read before the remapping, since afterwards there is no
        // trace of them.
        Pair oldOfID{0, -1};
        const bool idWasMapped = remapper.FindFileID(c.instanceID, &oldOfID);
        const SInt32 oldOfPair = remapper.FindMemoryID(c.pathID, c.fileID);

        remapper.SetupRemapping(c.pathID, c.fileID, c.instanceID);

        ExpectMapped(remapper, c.pathID, c.fileID, c.instanceID);
        // When the same mapping is set again, the old partner is also the new one and must
        // survive, so this check and the next leave that case out.
        if (oldOfPair != 0 && oldOfPair != c.instanceID)
            ExpectNoInstanceID(remapper, oldOfPair);
        if (idWasMapped && (oldOfID.pathID != c.pathID || oldOfID.fileID != c.fileID)) {
            EXPECT_EQ(remapper.FindMemoryID(oldOfID.pathID, oldOfID.fileID), 0);
        }
        EXPECT_EQ(remapper.GetHighestMemoryID(), c.highestAfter);
        // A new pair never gets an ID that is mapped already.
        testsupport::LogCapture log;
        const SInt32 fresh = remapper.GetOrGenerateMemoryID(9, 9);
        // The next ID is the highest plus 2, which has to fit in an SInt32. After the largest ID
        // the highest is INT32_MAX - 1, so the request gives 0 and logs a message instead of
        // overflowing.
        if (c.highestAfter <= INT32_MAX - 2) {
            EXPECT_EQ(fresh, c.highestAfter + 2);
        } else {
            EXPECT_EQ(fresh, 0);
            EXPECT_TRUE(log.Contains("No instance IDs left for objects of files")) << log.All();
        }
        ExpectMapped(remapper, c.pathID, c.fileID, c.instanceID);
    }
}

TEST(Remapper, InstanceIDZeroOnlyDropsThePairsMapping) {
    Remapper remapper;
    ASSERT_EQ(remapper.GetOrGenerateMemoryID(0, 1), 2);
    // Zero means no instance ID, so it is not stored as a partner. The call just removes the
    // pair's link to 2, and neither direction finds anything afterwards.
    remapper.SetupRemapping(0, 1, 0);
    EXPECT_EQ(remapper.FindMemoryID(0, 1), 0);
    ExpectNoInstanceID(remapper, 2);
    ExpectNoInstanceID(remapper, 0);
    EXPECT_EQ(remapper.GetMappingCount(), 0u);
    // IDs are never reused.
    EXPECT_EQ(remapper.GetOrGenerateMemoryID(0, 1), 4);
}

TEST(Remapper, RemovingAnIDDropsBothDirections) {
    Remapper remapper;
    ASSERT_EQ(remapper.GetOrGenerateMemoryID(0, 1), 2);
    ASSERT_EQ(remapper.GetOrGenerateMemoryID(0, 2), 4);
    // A negative ID and one far above the generated ones join the two ordinary IDs, so that
    // removal is tried on each kind.
    remapper.SetupRemapping(1, 7, -8);
    remapper.SetupRemapping(1, 8, 1 << 28);
    // None of these is mapped: zero, the next even number, a negative one and an odd one. The
    // count of 4 shows that they removed nothing.
    for (SInt32 unknown : {0, 6, -2, 3})
        remapper.RemoveInstanceID(unknown);
    EXPECT_EQ(remapper.GetMappingCount(), 4u);

    for (SInt32 id : {2, -8, 1 << 28}) {
        remapper.RemoveInstanceID(id);
        ExpectNoInstanceID(remapper, id);
        remapper.RemoveInstanceID(id); // a second time changes nothing
    }
    EXPECT_EQ(remapper.FindMemoryID(0, 1), 0);
    EXPECT_EQ(remapper.FindMemoryID(1, 7), 0);
    EXPECT_EQ(remapper.FindMemoryID(1, 8), 0);
    ExpectMapped(remapper, 0, 2, 4);
    EXPECT_EQ(remapper.GetMappingCount(), 1u);
    // Removing the largest ID does not lower the highest value, which is what keeps a removed ID
    // from being handed out again.
    EXPECT_EQ(remapper.GetHighestMemoryID(), 1 << 28);
    // A removed pair asked for again gets a new ID.
    EXPECT_EQ(remapper.GetOrGenerateMemoryID(0, 1), (1 << 28) + 2);
}

TEST(Remapper, TheWalkOfAPathListsExactlyItsPairs) {
    // (0, f) gets 4f - 2 and (2, f) gets 4f.
    Remapper remapper;
    // The calls alternate between the two paths, so each round uses up two IDs: round 1 gives 2
    // and 4, round 2 gives 6 and 8. Interleaving them makes sure that a walk has to pick its own
    // path's entries out of neighbouring IDs.
    for (SInt32 fileID = 1; fileID <= 40; ++fileID) {
        ASSERT_EQ(remapper.GetOrGenerateMemoryID(0, fileID), 4 * fileID - 2);
        ASSERT_EQ(remapper.GetOrGenerateMemoryID(2, fileID), 4 * fileID);
    }
    remapper.SetupRemapping(0, -3, -100); // a run-time ID joins path 0
    remapper.SetupRemapping(2, 5, 6);     // (0, 2)'s ID replaces (2, 5)'s
    remapper.RemoveInstanceID(38);        // (0, 10)
    remapper.SetupRemapping(5, 1, 160);   // (2, 40)'s ID leaves path 2

    // The four changes carried over: path 0 gains -100 and loses 6, which moved away, and 38,
    // which was removed. Path 2 gains 6 in place of 20 and loses 160 to path 5.
    std::set<SInt32> expected0{-100}, expected2{6};
    for (SInt32 fileID = 1; fileID <= 40; ++fileID) {
        if (fileID != 2 && fileID != 10)
            expected0.insert(4 * fileID - 2);
        if (fileID != 5 && fileID != 40)
            expected2.insert(4 * fileID);
    }
    EXPECT_EQ(IDsAtPath(remapper, 0), expected0);
    EXPECT_EQ(IDsAtPath(remapper, 2), expected2);
    EXPECT_EQ(IDsAtPath(remapper, 5), std::set<SInt32>{160});
    // A path without pairs gives an empty list, whether it lies between used ones, beyond them or
    // below zero.
    EXPECT_TRUE(IDsAtPath(remapper, 1).empty());
    EXPECT_TRUE(IDsAtPath(remapper, 99).empty());
    EXPECT_TRUE(IDsAtPath(remapper, -1).empty());
}

TEST(Remapper, PathIDsOutOfRangeAreRefused) {
    // The limit itself is refused, while the value just below it is accepted in
    // HandsOutAscendingEvenIDsOncePerPair.
    const SInt32 refused[] = {-1, INT32_MIN, Remapper::kPathIDLimit, INT32_MAX};
    for (SInt32 pathID : refused) {
        SCOPED_TRACE(pathID);
        Remapper remapper;
        testsupport::LogCapture log;
        // Both ways of adding a mapping are tried. Neither may leave anything behind, so the ID,
        // the count and the highest value are checked as well as the log.
        EXPECT_EQ(remapper.GetOrGenerateMemoryID(pathID, 1), 0);
        remapper.SetupRemapping(pathID, 1, 2);
        EXPECT_TRUE(log.Contains("out of range for instance IDs")) << log.All();
        ExpectNoInstanceID(remapper, 2);
        EXPECT_EQ(remapper.FindMemoryID(pathID, 1), 0);
        EXPECT_EQ(remapper.GetHighestMemoryID(), 0);
        EXPECT_EQ(remapper.GetMappingCount(), 0u);
    }
}

// Many generated, chosen and removed mappings (so the tables grow and close many gaps), with
// every answer compared to two ordered maps that say what the mapping is.
TEST(Remapper, ARandomRunAgreesWithAnOrderedModel) {
    // The two maps mirror each other: a pair is in one exactly when its ID is in the other. They
    // must be changed together, because the mapping count is compared to the size of just one of
    // them.
    std::map<std::pair<SInt32, SInt32>, SInt32> pairToID; // (path, local) to instance ID
    std::map<SInt32, std::pair<SInt32, SInt32>> idToPair;
    SInt32 highest = 0;
    Remapper remapper;
    // The fixed seed makes each run the same, so a failing step number can be reproduced. The raw
    // output is reduced with a modulo because the results of the standard distributions may differ
    // between libraries.
    std::mt19937 random(61);
    auto pick = [&](int n) { return static_cast<SInt32>(random() % static_cast<unsigned>(n)); };
    // Mixes narrow ranges, where pairs soon repeat, with the whole SInt32 range. The first case
    // gives -16 to 47, so zero and negative file IDs occur as well.
    auto randomFileID = [&]() {
        switch (pick(4)) {
        case 0:
            return pick(64) - 16;
        case 1:
            return pick(5000) + 1;
        case 2:
            return static_cast<SInt32>(random());
        default:
            return pick(300) + 1;
        }
    };
    // The cases give negative even IDs, even IDs above the highest, odd IDs and, twice as often,
    // even IDs from 2 to highest + 2. The + 1 inside pick keeps its argument above zero while
    // highest is still 0. None of the cases can give 0, which would mean removal rather than a
    // mapping.
    auto randomInstanceID = [&]() {
        switch (pick(5)) {
        case 0:
            return -2 * (pick(3000) + 1);
        case 1:
            return highest + 2 * (pick(3000) + 1);
        case 2:
            return pick(1 << 20) * 2 + 1;
        default:
            return 2 * (pick(highest / 2 + 1) + 1);
        }
    };
    // The ID is taken by value because a caller passes old->second, which lies in the very entry
    // that is erased here.
    auto dropID = [&](SInt32 id) {
        auto it = idToPair.find(id);
        if (it == idToPair.end())
            return;
        pairToID.erase(it->second);
        idToPair.erase(it);
    };

    for (int step = 0; step < 20000; ++step) {
        // Of ten steps, about five ask for an ID, two set a mapping and three remove one, so the
        // tables grow on the whole while gaps keep opening.
        const int op = pick(10);
        const SInt32 pathID = pick(6);
        if (op < 5) {
            const SInt32 fileID = randomFileID();
            const auto key = std::make_pair(pathID, fileID);
            SInt32 expected;
            auto it = pairToID.find(key);
            if (it != pairToID.end()) {
                expected = it->second;
            } else {
                highest += 2;
                expected = highest;
                pairToID[key] = expected;
                idToPair[expected] = key;
            }
            ASSERT_EQ(remapper.GetOrGenerateMemoryID(pathID, fileID), expected) << step;
        } else if (op < 7) {
            const SInt32 fileID = randomFileID();
            const SInt32 id = randomInstanceID();
            const auto key = std::make_pair(pathID, fileID);
            // The pair's old ID and the ID's old pair both go before the new link is entered,
            // which is the rule that RemappingDropsWhatEitherSideHadBefore states. If the two were
            // linked already, the first drop removes the link and the second finds nothing.
            auto old = pairToID.find(key);
            if (old != pairToID.end())
                dropID(old->second);
            dropID(id);
            pairToID[key] = id;
            idToPair[id] = key;
            // Clearing the lowest bit keeps the highest value even, so that adding 2 gives an even
            // ID again. An odd ID just above the highest leaves it unchanged.
            if (id > highest)
                highest = id & ~SInt32(1);
            remapper.SetupRemapping(pathID, fileID, id);
        } else if (!idToPair.empty()) {
            // Mostly a mapped ID, sometimes one that is not.
            SInt32 id = randomInstanceID();
            if (op < 9) {
                // Takes the first mapped ID at or above the random one and wraps round to the
                // smallest when there is none. The map is not empty here, so begin() is valid.
                auto it = idToPair.lower_bound(id);
                if (it == idToPair.end())
                    it = idToPair.begin();
                id = it->first;
            }
            dropID(id);
            remapper.RemoveInstanceID(id);
        }
        ASSERT_EQ(remapper.GetHighestMemoryID(), highest) << step;
        ASSERT_EQ(remapper.GetMappingCount(), idToPair.size()) << step;

        // The full comparison is slow, so it runs every 2000 steps, ten times in all and the last
        // time at the final step. The highest value and the count are checked at each step.
        if (step % 2000 == 1999) {
            for (const auto& entry : idToPair) {
                Pair where{0, 0};
                ASSERT_TRUE(remapper.FindFileID(entry.first, &where)) << entry.first;
                ASSERT_EQ(where.pathID, entry.second.first);
                ASSERT_EQ(where.fileID, entry.second.second);
                ASSERT_EQ(remapper.FindMemoryID(entry.second.first, entry.second.second),
                          entry.first);
            }
            for (SInt32 path = 0; path < 6; ++path) {
                std::set<SInt32> expected;
                for (const auto& entry : pairToID)
                    if (entry.first.first == path)
                        expected.insert(entry.second);
                ASSERT_EQ(IDsAtPath(remapper, path), expected) << path;
            }
            // The loops above ask just for what is mapped. These random probes also ask for IDs
            // and pairs that may be missing, where a removed entry could still be found by
            // mistake.
            for (int probe = 0; probe < 200; ++probe) {
                const SInt32 id = randomInstanceID();
                Pair where{0, 0};
                ASSERT_EQ(remapper.FindFileID(id, &where), idToPair.count(id) == 1) << id;
                const SInt32 fileID = randomFileID();
                auto it = pairToID.find(std::make_pair(pathID, fileID));
                ASSERT_EQ(remapper.FindMemoryID(pathID, fileID),
                          it == pairToID.end() ? 0 : it->second);
            }
        }
    }
    // Guards the test itself: with few mappings left at the end, the comparisons above would have
    // proved little.
    EXPECT_GT(idToPair.size(), 1000u);
}

} // namespace
