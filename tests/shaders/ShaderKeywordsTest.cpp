// The keyword registry and the current keyword set.
#include "shaders/ShaderKeywords.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs first in this program (nothing else here touches keywords), so the registry is made by
// these very calls.
TEST(ShaderKeywords, BuiltinNamesHaveTheirIndicesEvenAsTheFirstCalls) {
    // Index 10 is asked for before any lower one. Numbering by first use would give 0 here, so the
    // built-in names must be in place before the first lookup is answered.
    EXPECT_EQ(keywords::Create("SHADOWS_PCF4"), 10);
    EXPECT_EQ(keywords::Create("SPOT"), 0);
    const char* names[] = {"SPOT",        "DIRECTIONAL",    "DIRECTIONAL_COOKIE",
                           "POINT",       "POINT_COOKIE",   "POINT_NOATT",
                           "SHADOWS_OFF", "SHADOWS_NATIVE", "SHADOWS_SCREEN",
                           "SHADOWS_CUBE", "SHADOWS_PCF4"};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(keywords::Create(names[i]), i) << names[i];
    EXPECT_EQ(keywords::GetCurrentKeywords(), keywords::KeywordSet());
}

// The built-in names fill 0 to 10, so the first new name gets 11. These numbers hold only if no
// earlier test has created another name.
TEST(ShaderKeywords, NewNamesCountOnAndNamesCompareByCase) {
    EXPECT_EQ(keywords::Create("MY_FIRST"), 11);
    EXPECT_EQ(keywords::Create("MY_FIRST"), 11);
    EXPECT_EQ(keywords::Create("spot"), 12);
    EXPECT_EQ(keywords::Create("Spot"), 13);
    EXPECT_EQ(keywords::Create("SPOT"), 0);
}

TEST(ShaderKeywords, EnableAndDisableTouchOneBitOfOneWord) {
    keywords::Enable(3);
    keywords::Enable(40);
    // A reference to the live set, so the later checks see the changes without fetching it again.
    // Index 40 is 32 + 8, hence bit 8 of word 1.
    const keywords::KeywordSet& set = keywords::GetCurrentKeywords();
    EXPECT_EQ(set.word(1), 1u << 8);
    EXPECT_EQ(set.word(0), 1u << 3);
    EXPECT_TRUE(set.test(40));
    keywords::Disable(40);
    EXPECT_EQ(set.word(1), 0u);
    EXPECT_EQ(set.word(0), 1u << 3);
    // Bit 31 of a word is shifted unsigned.
    keywords::Enable(31);
    EXPECT_EQ(set.word(0), (1u << 31) | (1u << 3));
    keywords::Disable(31);
    keywords::Disable(3);
    EXPECT_EQ(set, keywords::KeywordSet());
}

TEST(ShaderKeywords, IndicesOutsideTheSetAreIgnored) {
    // 64 is one past the last index. -64 and 1 << 30 are multiples of 32, so masking without a
    // range check would hit bit 0.
    for (int index : {-1, 64, 65, -64, 1 << 30}) {
        keywords::Enable(index);
        EXPECT_EQ(keywords::GetCurrentKeywords(), keywords::KeywordSet()) << index;
        keywords::Disable(index);
    }
}

// Fills the registry: keep it last in this file.
TEST(ShaderKeywords, NamesPastTheSixtyThirdShareIndex63) {
    int last = 0;
    // After the three names added by the earlier test, FILL_0 gets 14 and the loop ends at FILL_48
    // with 62, leaving just 63 free.
    for (int i = 0; last < 62; ++i)
        last = keywords::Create("FILL_" + std::to_string(i));
    EXPECT_EQ(last, 62);
    int a = keywords::Create("EXTRA_A");
    int b = keywords::Create("EXTRA_B");
    EXPECT_EQ(a, 63);
    EXPECT_EQ(b, 63);
    EXPECT_EQ(keywords::Create("EXTRA_A"), 63);
    EXPECT_EQ(keywords::Create("MY_FIRST"), 11); // earlier names keep theirs

    keywords::Enable(a);
    EXPECT_TRUE(keywords::GetCurrentKeywords().test(b));
    EXPECT_EQ(keywords::GetCurrentKeywords().word(1), 1u << 31);
    keywords::Disable(b);
    EXPECT_FALSE(keywords::GetCurrentKeywords().test(a));
}

TEST(FixedBitset, EqualityComparesBothWords) {
    keywords::KeywordSet a, b;
    a.set(5);
    EXPECT_NE(a, b);
    b.set(5);
    EXPECT_EQ(a, b);
    // 37 is 32 + 5, the same bit position in the other word, which a comparison of word 0 alone
    // would miss.
    a.set(37);
    EXPECT_NE(a, b);
    a.reset(37);
    EXPECT_EQ(a, b);
}

} // namespace
