/*
 * Pins down corner cases of the string, path and UTF-8 helpers and of the event queue. The helper
 * tests compare results for literal inputs, and their table loops print the input on failure so
 * the bad row can be found. The event queue is one shared instance, so its test has to drain what
 * it queues.
 */
#include "core/DateTime.h"
#include "core/EventQueue.h"
#include "core/PathNameUtility.h"
#include "core/StringHelpers.h"
#include "core/UTF8.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

TEST(Strings, CaseAndPrefixHelpers) {
    EXPECT_EQ(ToLower('Z'), 'z');
    // '[' directly follows 'Z' in ASCII, so this catches an upper bound that is one too high.
    EXPECT_EQ(ToLower('['), '[');
    EXPECT_EQ(ToUpper(static_cast<char>(0xE9)), static_cast<char>(0xE9));
    EXPECT_EQ(ToUpper(std::string("aBc1")), "ABC1");
    EXPECT_EQ(stricmp("Editor", "EDITOR"), 0);
    EXPECT_LT(stricmp("abc", "abd"), 0);
    EXPECT_LT(stricmp("ab", "abc"), 0);
    EXPECT_TRUE(BeginsWith("KelvoEngine.Light", "KelvoEngine."));
    EXPECT_FALSE(BeginsWith("kelvoengine.Light", "KelvoEngine."));
    EXPECT_TRUE(BeginsWith("x", ""));
    EXPECT_EQ(clamp(5, 0, 3), 3);
    EXPECT_EQ(clamp(-5, 0, 3), 0);
}

// Leading space, a sign and trailing text are tolerated, and text with no number at its start
// gives 0. The table treats 2147483647 as LONG_MAX, which fits a 32-bit long.
TEST(Strings, StringToIntClampsInsteadOfOverflowing) {
    struct Case {
        const char* text;
        long value;
    } cases[] = {{" 42x", 42},          {"x42", 0},
                 {"-17", -17},          {"+8", 8},
                 {"", 0},               {"2147483647", LONG_MAX},
                 {"2147483648", LONG_MAX}, {"-2147483648", LONG_MIN},
                 {"99999999999999999999", LONG_MAX}, {"-99999999999999999999", LONG_MIN}};
    for (const Case& c : cases)
        EXPECT_EQ(StringToInt(c.text), c.value) << c.text;
}

TEST(Strings, FormatCutsAt10239Characters) {
    std::string big(20000, 'q');
    std::string s = Format("%s", big.c_str());
    EXPECT_EQ(s.size(), 10239u);
    EXPECT_EQ(Format("%d-%s", 7, "x"), "7-x");
}

TEST(Paths, JoinSplitAndPrefix) {
    struct Join {
        const char *a, *b, *joined;
    } joins[] = {{"a/", "/b", "a/b"}, {"a", "b", "a/b"}, {"", "b", "b"},
                 {"a", "", "a"},      {"a/", "b", "a/b"}, {"a", "/b", "a/b"}};
    for (const Join& j : joins)
        EXPECT_EQ(AppendPathName(j.a, j.b), j.joined) << j.a << " + " << j.b;
    EXPECT_EQ(GetLastPathNameComponent("dir/"), "");
    EXPECT_EQ(GetLastPathNameComponent("a/b/c.txt"), "c.txt");
    EXPECT_EQ(GetLastPathNameComponent("plain"), "plain");
    EXPECT_EQ(DeletePathNameExtension(".hidden"), "");
    // The dot belongs to a directory, not to the last component, so nothing is cut.
    EXPECT_EQ(DeletePathNameExtension("a/b.c/d"), "a/b.c/d");
    EXPECT_EQ(DeletePathNameExtension("a/b.c"), "a/b");
    EXPECT_EQ(DeletePathNameExtension("name."), "name");
    EXPECT_TRUE(StartsWithPath("Data/Levels", "data"));
    // A prefix must end at a component boundary: here 'b' follows "Data" instead of a separator.
    EXPECT_FALSE(StartsWithPath("Database", "data"));
    EXPECT_TRUE(StartsWithPath("Textures/Wood", "textures"));
    EXPECT_FALSE(StartsWithPath("TexturesOld", "textures"));
    EXPECT_TRUE(StartsWithPath("anything", ""));
    EXPECT_TRUE(StartsWithPath("Data", "DATA"));
    EXPECT_FALSE(StartsWithPath("Da", "Data"));
}

// Input that ends inside a sequence succeeds and keeps what came before, while a malformed
// sequence fails with empty output, even after a valid 'a'. The four-byte row is U+1F600: less
// 0x10000 it is 0xF600, whose upper ten bits 0x3D give 0xD83D and lower ten 0x200 give 0xDE00.
TEST(UTF8, ConvertsLenientlyAndRejectsIllFormedInput) {
    struct Case {
        std::string text;
        bool ok;
        std::vector<UInt16> units;
    } cases[] = {
        {"ab", true, {'a', 'b'}},
        {"\xC3\xA9", true, {0xE9}},
        {"\xE2\x82\xAC", true, {0x20AC}},
        {"\xF0\x9F\x98\x80", true, {0xD83D, 0xDE00}},
        {"a\xE2\x82", true, {'a'}},           // cut inside a sequence
        {"a\xC0\x80", false, {}},             // overlong NUL
        {"\xED\xA0\x80", false, {}},          // a surrogate code point
        {"\xF4\x90\x80\x80", false, {}},      // above U+10FFFF
        {"\xF8\x88\x80\x80\x80", false, {}},  // five-byte form
        {"\x80", false, {}},                  // lone continuation byte
        {"\xE2\x28\xA1", false, {}},          // bad continuation
    };
    for (const Case& c : cases) {
        std::vector<UInt16> out;
        EXPECT_EQ(ConvertUTF8toUTF16(c.text, out), c.ok) << c.text;
        EXPECT_EQ(out, c.units) << c.text;
    }
}

struct CountingEvent : EventQueueEvent {
    explicit CountingEvent(int* counter, bool requeue = false) : m_Counter(counter), m_Requeue(requeue) {}
    void Perform() override {
        ++*m_Counter;
        EventQueue::GetEventQueue().Update(); // re-entry does nothing
        // The new event is built without the flag, so the chain stops after one extra run.
        if (m_Requeue)
            EventQueue::GetEventQueue().Queue(new CountingEvent(m_Counter));
    }
    int* m_Counter;
    bool m_Requeue;
};

// The first update runs both events, the second runs the one queued meanwhile, and the third finds
// nothing. The events point at the local count, so none may stay queued when the test returns.
TEST(EventQueue, RunsWhatWasQueuedBeforeTheUpdate) {
    int count = 0;
    EventQueue& q = EventQueue::GetEventQueue();
    q.Queue(new CountingEvent(&count, true));
    q.Queue(new CountingEvent(&count));
    q.Update();
    EXPECT_EQ(count, 2);
    q.Update(); // the event queued during the first update
    EXPECT_EQ(count, 3);
    q.Update();
    EXPECT_EQ(count, 3);
}

} // namespace
