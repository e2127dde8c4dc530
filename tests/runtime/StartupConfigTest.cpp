/*
 * Feeds short configuration texts to the start-up parser and compares the resulting options. Most
 * texts are parsed on top of fresh defaults, so a key that is unknown or whose value is refused
 * shows up as the default left in place. The cases cover number limits, the bundle list that grows
 * to the level a line names, the quoted file name, and lines that end by length or line feed.
 */
#include "player/StartupConfig.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using wii::startup::StartupOptions;

namespace {

// The defaults go in first because parse changes only what a line names. The text is passed with
// its length, so zero bytes inside it reach the parser too.
StartupOptions Parse(const std::string& text) {
    StartupOptions options;
    wii::startup::SetDefaults(options);
    wii::startup::parse(options, text.data(), static_cast<int>(text.size()));
    return options;
}

TEST(StartupConfig, DefaultsWithoutAnyLine) {
    StartupOptions o = Parse("");
    EXPECT_EQ(o.movieMemory, 0);
    EXPECT_TRUE(o.bundles.empty());
    // Empty, yet with room for at least 16 entries already reserved.
    EXPECT_GE(o.bundles.capacity(), 16u);
    EXPECT_FALSE(o.strapNunchuk);
    EXPECT_EQ(o.controllers, 0x0F);
    EXPECT_EQ(o.loadingX, -1);
    EXPECT_EQ(o.loadingY, -1);
    EXPECT_EQ(o.loadingWidth, -1);
    EXPECT_EQ(o.loadingHeight, -1);
    EXPECT_EQ(o.loadingPeriod, 200);
    EXPECT_EQ(o.loadingColor, 0u);
    EXPECT_FALSE(o.loadingStart);
    EXPECT_TRUE(o.loadingFile.empty());
}

// One text and the expected value of every scalar option, so each row also shows that its key
// leaves the other options at their defaults.
struct ValueCase {
    const char* text;
    int movieMemory, controllers, loadingX, loadingY, loadingWidth, loadingHeight, loadingPeriod;
    unsigned loadingColor;
    bool strapNunchuk, loadingStart;
};

TEST(StartupConfig, ValuesOfEachKey) {
    // controllers and lscolor are read as hex, the other numbers as decimal, and reading stops at
    // the first character that is no digit: "0x3" gives 0 because of the x. controllers keeps the
    // low 8 bits (1FF becomes FF), while lscolor stops after eight digits (123456789 becomes
    // 0x12345678). The moviemem limit comes from the later multiplication: 2097151 * 1024 =
    // 2147482624 fits an int, 2097152 * 1024 = 2147483648 is one too many.
    const ValueCase cases[] = {
        {"moviemem=512", 512, 0x0F, -1, -1, -1, -1, 200, 0, false, false},
        {"moviemem=  -7", 0, 0x0F, -1, -1, -1, -1, 200, 0, false, false},       // negative: kept
        {"moviemem=2097151", 2097151, 0x0F, -1, -1, -1, -1, 200, 0, false, false}, // fits * 1024
        {"moviemem=2097152", 0, 0x0F, -1, -1, -1, -1, 200, 0, false, false},    // overflows * 1024
        {"moviemem=99999999999999999999", 0, 0x0F, -1, -1, -1, -1, 200, 0, false, false},
        {"moviemem=12abc", 12, 0x0F, -1, -1, -1, -1, 200, 0, false, false},
        {"moviemem=", 0, 0x0F, -1, -1, -1, -1, 200, 0, false, false},
        {"controllers=F\r", 0, 0x0F, -1, -1, -1, -1, 200, 0, false, false},
        {"controllers=0x3", 0, 0x00, -1, -1, -1, -1, 200, 0, false, false},
        {"controllers=1FF", 0, 0xFF, -1, -1, -1, -1, 200, 0, false, false},
        {"controllers=", 0, 0x00, -1, -1, -1, -1, 200, 0, false, false},
        {"lscolor=123456789", 0, 0x0F, -1, -1, -1, -1, 200, 0x12345678, false, false},
        {"lscolor=ff00aA", 0, 0x0F, -1, -1, -1, -1, 200, 0xff00aa, false, false},
        {"lsx=10\nlsy=-20\nlsw=300\nlsh=+40", 0, 0x0F, 10, -20, 300, 40, 200, 0, false, false},
        {"lsperiod=33", 0, 0x0F, -1, -1, -1, -1, 33, 0, false, false},
        {"strap_nunchuk=1\nlsstart=7", 0, 0x0F, -1, -1, -1, -1, 200, 0, true, true},
        {"strap_nunchuk=0\nlsstart=x", 0, 0x0F, -1, -1, -1, -1, 200, 0, false, false},
        {"#moviemem=99", 0, 0x0F, -1, -1, -1, -1, 200, 0, false, false},
        {"moviemem 99\n\n\n", 0, 0x0F, -1, -1, -1, -1, 200, 0, false, false},
        // Whole keys only: a leading part of a known key, an empty key or a longer key is no key.
        {"ls=5\n=5\nmoviememx=5\nlsxy=3\nLSX=4\n lsx=9", 0, 0x0F, -1, -1, -1, -1, 200, 0, false, false},
        {"moviemem=1\nmoviemem=2", 2, 0x0F, -1, -1, -1, -1, 200, 0, false, false},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.text);
        StartupOptions o = Parse(c.text);
        EXPECT_EQ(o.movieMemory, c.movieMemory);
        EXPECT_EQ(o.controllers, c.controllers);
        EXPECT_EQ(o.loadingX, c.loadingX);
        EXPECT_EQ(o.loadingY, c.loadingY);
        EXPECT_EQ(o.loadingWidth, c.loadingWidth);
        EXPECT_EQ(o.loadingHeight, c.loadingHeight);
        EXPECT_EQ(o.loadingPeriod, c.loadingPeriod);
        EXPECT_EQ(o.loadingColor, c.loadingColor);
        EXPECT_EQ(o.strapNunchuk, c.strapNunchuk);
        EXPECT_EQ(o.loadingStart, c.loadingStart);
    }
}

// A line is a decimal level, a comma and a hex value. The list grows to level + 1 entries and the
// skipped levels become 0, so level 5 gives six entries.
TEST(StartupConfig, BundleLines) {
    StartupOptions o = Parse("bundle=5,FFFF");
    ASSERT_EQ(o.bundles.size(), 6u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(o.bundles[static_cast<size_t>(i)], 0);
    EXPECT_EQ(o.bundles[5], 0xFFFF);

    // The first line makes {0, 3}, the second replaces entry 1, and the third fills entry 0
    // without shrinking the list.
    o = Parse("bundle=1,3\nbundle=1,12345\nbundle=0,a");
    ASSERT_EQ(o.bundles.size(), 2u);
    EXPECT_EQ(o.bundles[0], 0xA);
    EXPECT_EQ(o.bundles[1], 0x2345); // the low 16 bits

    // No comma, a negative or an absurd level: the list does not change.
    for (const char* line : {"bundle=3", "bundle=-1,F", "bundle=4096,F", "bundle=2147483647,F",
                             "bundle=99999999999999,F", "bundle=-2147483648,F"}) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(Parse(line).bundles.empty());
    }
    // The highest level accepted, one below the 4096 refused above.
    EXPECT_EQ(Parse("bundle=4095,1").bundles.size(), 4096u);
}

// The name is what stands between the two quotes; the rest of the line is ignored. If either quote
// is missing, the option keeps its earlier value.
TEST(StartupConfig, LoadingFileNeedsQuotes) {
    EXPECT_EQ(Parse("lsfile=\"/kelvo/loading.tpl\"").loadingFile, "/kelvo/loading.tpl");
    EXPECT_EQ(Parse("lsfile=\"a b\" trailing").loadingFile, "a b");
    EXPECT_EQ(Parse("lsfile=\"\"").loadingFile, "");
    for (const char* line : {"lsfile=/kelvo/loading.tpl", "lsfile=\"", "lsfile=", "lsfile=\"open\r"}) {
        SCOPED_TRACE(line);
        StartupOptions o;
        wii::startup::SetDefaults(o);
        // A value other than the empty default, so that a name wrongly set to empty would be
        // noticed.
        o.loadingFile = "kept";
        std::string text = line;
        wii::startup::parse(o, text.data(), static_cast<int>(text.size()));
        EXPECT_EQ(o.loadingFile, "kept");
    }
}

TEST(StartupConfig, LinesAreBoundedByTheirLength) {
    // A line is never read past its end: the value stops at the line feed, even without digits.
    StartupOptions o = Parse("lsx=\n12");
    // 0 and not the default -1: the key was recognised with an empty value, and the 12 on the next
    // line was not taken for it.
    EXPECT_EQ(o.loadingX, 0);
    // An overlong line with an unknown key, then a known one.
    std::string text = "x" + std::string(1 << 20, 'y') + "=1\nlsy=5";
    o = Parse(text);
    EXPECT_EQ(o.loadingY, 5);
    // An overlong value and an overlong quoted name.
    o = Parse("lsperiod=" + std::string(100000, '9') + "\nlsfile=\"" + std::string(5000, 'n') + "\"");
    // Too many digits saturate at INT_MAX instead of wrapping round.
    EXPECT_EQ(o.loadingPeriod, INT_MAX);
    EXPECT_EQ(o.loadingFile.size(), 5000u);
    // Bytes of every value, zeros included, do no harm.
    std::string junk;
    for (int i = 0; i < 256; ++i)
        junk += static_cast<char>(i);
    // The junk holds a line feed and an equals sign of its own, so it breaks into several odd
    // lines; the known key after it must still be found.
    o = Parse(junk + "=" + junk + "\nlsh=3");
    EXPECT_EQ(o.loadingHeight, 3);
}

TEST(StartupConfig, HelpersStayInsideTheirRange) {
    const char text[] = "abc,def";
    // The last argument is the number of characters searched. The comma is at index 3, so a length
    // of 3 covers only indexes 0 to 2 and misses it.
    EXPECT_EQ(wii::startup::strnchr(text, ',', 7), text + 3);
    EXPECT_EQ(wii::startup::strnchr(text, ',', 3), nullptr);
    EXPECT_EQ(wii::startup::strnchr(text, 'a', 0), nullptr);
    // The end pointer is exclusive. The next character, c, is a hex digit as well, so only the end
    // pointer stops the number at 0xAB.
    EXPECT_EQ(wii::startup::atohex(text, text + 2), 0xABu);
    EXPECT_EQ(wii::startup::atohex(text, text), 0u);
}

} // namespace
