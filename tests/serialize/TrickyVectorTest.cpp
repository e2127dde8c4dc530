// Arrays that own their elements or borrow them from bundle memory, and the sorted set over
// them.
#include "core/Allocator.h"
#include "serialize/SortedVector.h"
#include "serialize/TrickyVector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Counts the blocks handed out and given back, to see which storage a destructor frees.
struct Blocks {
    // One counter for all element types; a static inside CountingAllocator would exist once per T.
    // It returns to its starting value only when every counted block has been given back.
    static int s_Live;
};
int Blocks::s_Live = 0;
template <class T> struct CountingAllocator {
    typedef T value_type;
    CountingAllocator() {}
    // Containers may convert the allocator to one for their own internal types, which needs this
    // constructor.
    template <class U> CountingAllocator(const CountingAllocator<U>&) {}
    T* allocate(size_t n) {
        ++Blocks::s_Live;
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, size_t) {
        --Blocks::s_Live;
        ::operator delete(p);
    }
    // The allocator has no state, so any instance may free a block from another. That lets
    // containers swap or move storage instead of copying elements.
    template <class U> bool operator==(const CountingAllocator<U>&) const { return true; }
    template <class U> bool operator!=(const CountingAllocator<U>&) const { return false; }
};

typedef tricky_vector<int, CountingAllocator<int>> Ints;

std::vector<int> Values(const Ints& v) { return std::vector<int>(v.begin(), v.end()); }

// Bundle memory stand-in: ten numbers, 0 to 90.
struct Borrowed : ::testing::Test {
    // Declared before array and so destroyed after it: the span outlives the view on it.
    int memory[10];
    Ints array;
    Borrowed() {
        for (int i = 0; i < 10; ++i)
            memory[i] = i * 10;
        // Each test gets a new fixture, so it starts with a borrowed array and fresh numbers,
        // whatever another test wrote in place.
        array.SetView(memory, 10);
    }
    void ExpectMemoryUntouched() {
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(memory[i], i * 10) << i;
    }
};

TEST_F(Borrowed, ReadsAndWritesInPlace) {
    EXPECT_FALSE(array.is_managed());
    EXPECT_EQ(array.size(), 10u);
    // Comparing addresses, not values, shows that nothing was copied.
    EXPECT_EQ(array.begin(), memory);
    EXPECT_EQ(array.end(), memory + 10);
    EXPECT_EQ(array.back(), 90);
    EXPECT_EQ(*array.rbegin(), 90);
    array[3] = 33; // in-place edits reach the bundle
    EXPECT_EQ(memory[3], 33);
    EXPECT_FALSE(array.is_managed());
}

TEST_F(Borrowed, SetViewDropsOwnedElementsAndANullViewEmpties) {
    Ints owned;
    owned.push_back(1);
    owned.push_back(2);
    owned.SetView(memory + 2, 3);
    EXPECT_EQ(Values(owned), (std::vector<int>{20, 30, 40}));
    // A null pointer wins over the count: the 5 is ignored, and the array ends up empty and
    // managed.
    owned.SetView(nullptr, 5);
    EXPECT_TRUE(owned.empty());
    EXPECT_TRUE(owned.is_managed());
}

// as_managed hands out the array's own vector, not a copy, so writes through either one show in
// the other, while the borrowed numbers stay as they were.
TEST_F(Borrowed, TurnManagedCopiesInOrderAndLeavesTheBundle) {
    std::vector<int, CountingAllocator<int>>& owned = array.as_managed();
    EXPECT_TRUE(array.is_managed());
    EXPECT_EQ(owned.size(), 10u);
    EXPECT_NE(array.begin(), memory);
    array[0] = -1;
    EXPECT_EQ(owned[0], -1);
    owned[1] = -2;
    ExpectMemoryUntouched();
    EXPECT_EQ(array[1], -2);
    array.turn_managed(); // owned already: nothing changes
    EXPECT_EQ(array[0], -1);
}

// Positions into the span are carried over to the same index of the owned copy.
TEST_F(Borrowed, InsertAndEraseWorkOnTheOwnedCopy) {
    struct Case {
        const char* name;
        void (*edit)(Ints&);
        std::vector<int> expected;
    };
    // The positions are taken while the array still borrows, so they point into memory when the
    // edit begins. Erasing from index 1 up to 8 removes 10 to 70 and returns the position of 80.
    // When the array inserts a[9], the argument refers to the span itself and must still arrive as
    // 90.
    const Case cases[] = {
        {"insert in the middle", [](Ints& a) { EXPECT_EQ(*a.insert(a.begin() + 2, 15), 15); },
         {0, 10, 15, 20, 30, 40, 50, 60, 70, 80, 90}},
        {"insert at the end", [](Ints& a) { a.insert(a.end(), 100); },
         {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
        {"insert one of its own elements", [](Ints& a) { a.insert(a.begin(), a[9]); },
         {90, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90}},
        {"erase a range", [](Ints& a) { EXPECT_EQ(*a.erase(a.begin() + 1, a.begin() + 8), 80); },
         {0, 80, 90}},
        {"erase one", [](Ints& a) { a.erase(a.end() - 1); }, {0, 10, 20, 30, 40, 50, 60, 70, 80}},
        {"grow", [](Ints& a) { a.resize(12); }, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 0, 0}},
        {"grow with a value", [](Ints& a) { a.resize(11, 7); }, {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 7}},
    };
    for (const Case& c : cases) {
        // A new array for each row, since the edit makes it managed. The rows share memory, which
        // is why it is checked after each one.
        Ints a;
        a.SetView(memory, 10);
        c.edit(a);
        EXPECT_TRUE(a.is_managed()) << c.name;
        EXPECT_EQ(Values(a), c.expected) << c.name;
        // Managed storage must start outside the ten borrowed numbers.
        EXPECT_TRUE(a.begin() < memory || a.begin() >= memory + 10) << c.name;
        ExpectMemoryUntouched();
    }
}

// A smaller size needs no new elements, so the view just gets shorter and stays borrowed.
TEST_F(Borrowed, ShrinkingMovesOnlyTheSpanEnd) {
    array.resize(4);
    EXPECT_FALSE(array.is_managed());
    EXPECT_EQ(array.begin(), memory);
    EXPECT_EQ(Values(array), (std::vector<int>{0, 10, 20, 30}));
    // An equal size is not growth either: the fill value 5 goes unused and nothing is copied.
    array.resize(4, 5);
    EXPECT_FALSE(array.is_managed());
    EXPECT_EQ(array.size(), 4u);
    // Growing again copies the shortened span, not the memory past it.
    array.resize(6, 5);
    EXPECT_TRUE(array.is_managed());
    EXPECT_EQ(Values(array), (std::vector<int>{0, 10, 20, 30, 5, 5}));
}

TEST_F(Borrowed, RebaseGivesTheSameIndexInTheCopy) {
    // Takes a position in the borrowed span, makes the array managed and returns the same index in
    // the copy. Callers must go on with the result, since the old pointer still refers to the
    // bundle memory.
    Ints::iterator at = array.rebase_unmanaged_iterator(memory + 7);
    EXPECT_TRUE(array.is_managed());
    EXPECT_EQ(at, array.begin() + 7);
    EXPECT_EQ(*at, 70);
}

// Copying a borrowed array copies only the view, so both then write to the same memory. Copying an
// owned array duplicates its elements.
TEST_F(Borrowed, CopiesShareTheSpanAndSwapExchangesBothStorages) {
    Ints copy(array);
    EXPECT_EQ(copy.begin(), memory);
    Ints assigned;
    assigned = array;
    EXPECT_EQ(assigned.begin(), memory);

    Ints owned;
    owned.push_back(5);
    Ints ownedCopy(owned);
    EXPECT_NE(ownedCopy.begin(), owned.begin());
    EXPECT_EQ(Values(ownedCopy), (std::vector<int>{5}));

    owned.swap(array);
    // The view and the owned 5 have changed places, and with them what is_managed reports.
    EXPECT_EQ(owned.begin(), memory);
    EXPECT_EQ(Values(array), (std::vector<int>{5}));
    EXPECT_TRUE(array.is_managed());
}

TEST(TrickyVector, DestructionFreesOnlyOwnedStorage) {
    // The counter is shared with the other tests, so it is set to a known value first.
    Blocks::s_Live = 0;
    int memory[3] = {1, 2, 3};
    {
        Ints borrowed;
        borrowed.SetView(memory, 3);
        Ints copy(borrowed);
        // Two arrays exist by now, but both only borrow, so no block was requested.
        EXPECT_EQ(Blocks::s_Live, 0);
        Ints owned;
        owned.push_back(1);
        EXPECT_EQ(Blocks::s_Live, 1);
    }
    EXPECT_EQ(Blocks::s_Live, 0);
    // The arrays are gone, yet the span they viewed still holds its numbers.
    EXPECT_EQ(memory[2], 3);
}

TEST(TrickyVector, OwnedStorageHasTheAllocatorsAlignment) {
    tricky_vector<float, Allocator<float, AllocId::Geometry, 32>> channel;
    // n runs through 1, 8, 15, 22, 29 and 36, because a single block could be aligned by chance.
    for (int n = 1; n < 40; n += 7) {
        channel.resize(static_cast<size_t>(n));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(channel.data()) % 32, 0u) << n;
        channel.clear();
        // Asks for 3n elements, more than any earlier request in the loop, so the larger block is
        // checked as well.
        channel.reserve(static_cast<size_t>(n * 3));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(channel.data()) % 32, 0u) << n;
    }
}

TEST(SortedVector, InsertOneKeepsOrderAndRefusesEquivalents) {
    int memory[3] = {10, 20, 30};
    vector_set<int, CountingAllocator<int>> set;
    set.get_vector().SetView(memory, 3);
    // lower_bound finds the first element that is not less than the key: 20 for 15, and the end
    // for 31, which exceeds them all.
    EXPECT_EQ(*set.lower_bound(15), 20);
    EXPECT_EQ(set.lower_bound(31), set.end());

    // An equivalent element: nothing changes, the keys stay borrowed.
    std::pair<int*, bool> found = set.insert_one(20);
    EXPECT_FALSE(found.second);
    // A refused insert returns the position of the element already there.
    EXPECT_EQ(found.first, memory + 1);
    EXPECT_FALSE(set.get_vector().is_managed());

    // The three values land in the middle, at the front and at the end. The first one makes the
    // set managed, so memory[1] is still 20 afterwards.
    const int inserts[] = {25, 5, 40};
    for (int value : inserts) {
        std::pair<int*, bool> r = set.insert_one(value);
        EXPECT_TRUE(r.second);
        EXPECT_EQ(*r.first, value);
    }
    EXPECT_EQ(std::vector<int>(set.begin(), set.end()), (std::vector<int>{5, 10, 20, 25, 30, 40}));
    EXPECT_EQ(memory[1], 20);

    // Removes the indexes 1 and 2, which hold 10 and 20.
    set.erase(set.begin() + 1, set.begin() + 3);
    EXPECT_EQ(std::vector<int>(set.begin(), set.end()), (std::vector<int>{5, 25, 30, 40}));
}

TEST(SortedVector, OrdersByItsComparison) {
    struct Key {
        float time;
        int tag;
    };
    // Ignores tag. Two keys are equivalent when neither time is less than the other, so the set
    // treats keys that differ only in tag as one.
    struct ByTime {
        bool operator()(const Key& a, const Key& b) const { return a.time < b.time; }
    };
    vector_set<Key, CountingAllocator<Key>, ByTime> set;
    EXPECT_TRUE(set.insert_one(Key{1.0f, 1}).second);
    EXPECT_TRUE(set.insert_one(Key{0.5f, 2}).second);
    EXPECT_FALSE(set.insert_one(Key{1.0f, 3}).second); // equal time, equivalent
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(set[0].tag, 2);
    // The tag is 1, not 3: the refused key did not overwrite the one already stored.
    EXPECT_EQ(set[1].tag, 1);
}

} // namespace
