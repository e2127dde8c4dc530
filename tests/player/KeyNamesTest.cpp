/*
 * Checks the two-way mapping between key codes and key names, both through the lookup functions
 * and through the global maps behind them. The fixture builds the maps before each test. Selected
 * codes and names probe the edges of the ranges, and a full pass over codes 0 to 529 then proves
 * which ones have no name.
 */
#include "settings/KeyNames.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

class KeyNames : public ::testing::Test {
protected:
    // Runs before each test in the same process, so the maps are built repeatedly; the last test
    // checks that this is harmless.
    void SetUp() override { SetupKeyNameMapping(); }
};

TEST_F(KeyNames, CodesAcrossTheTable) {
    const struct {
        int code;
        const char* name;
    } cases[] = {
        {8, "backspace"},     {13, "return"},        {27, "escape"},
        {32, "space"},        {33, "!"},             {34, "\""},
        {36, "$"},            {37, ""},              {38, "&"},
        {39, "'"},            {47, "/"},             {48, "0"},
        {64, "@"},            {65, ""},              {90, ""},
        {91, "["},            {92, "\\"},            {96, "`"},
        {97, "a"},            {122, "z"},            {123, ""},
        {127, "delete"},      {159, ""},             {160, "world 0"},
        {255, "world 95"},    {256, "[0]"},          {265, "[9]"},
        {269, "[-]"},         {271, "enter"},        {272, "equals"},
        {275, "right"},       {276, "left"},         {281, "page down"},
        {282, "f1"},          {296, "f15"},          {297, ""},
        {299, ""},            {300, "numlock"},      {303, "right shift"},
        {306, "left ctrl"},   {310, "left cmd"},     {311, "left super"},
        {313, "alt gr"},      {316, "print screen"}, {322, "undo"},
        {323, "mouse 0"},     {329, "mouse 6"},      {330, "joystick button 0"},
        {349, "joystick button 19"}, {350, "joystick 1 button 0"}, {369, "joystick 1 button 19"},
        {370, "joystick 2 button 0"}, {529, "joystick 9 button 19"}, {530, ""},
        {0, ""},              {-1, ""},              {100000, ""},
    };
    // Numbered joysticks take 20 codes each from 350 on, so joystick 9 button 19 is 350 + 8 * 20 +
    // 19 = 529, the last named code.
    for (const auto& c : cases)
        EXPECT_EQ(KeyToString(c.code), c.name) << c.code;
}

TEST_F(KeyNames, NameLookupIsExact) {
    const struct {
        const char* name;
        int code;
    } cases[] = {
        {"joystick button 19", 349}, {"mouse 6", 329},   {"left ctrl", 306}, {"+", 43},
        {"Left Ctrl", 0},            {"LEFT CTRL", 0},   {"left ctrl ", 0},  {" space", 0},
        {"", 0},                     {"A", 0},           {"a", 97},          {"joystick 0 button 0", 0},
        {"joystick 10 button 0", 0}, {"f16", 0},         {"world 96", 0},
    };
    // 0 stands for "not found", which is unambiguous because code 0 has no name. Case and spaces
    // count, and numbers just outside a range, such as joystick 0 or 10, find nothing.
    for (const auto& c : cases)
        EXPECT_EQ(StringToKey(c.name), c.code) << '"' << c.name << '"';
}

TEST_F(KeyNames, EveryNamedCodeRoundTripsAndTheGapsAreExactlyThese) {
    // The codes without a name, listed by range.
    std::set<int> unnamed = {37, 297, 298, 299, 0, 1, 2, 3, 4, 5, 6, 7, 10, 11};
    for (int c = 14; c <= 18; ++c)
        unnamed.insert(c);
    for (int c = 20; c <= 26; ++c)
        unnamed.insert(c);
    for (int c = 28; c <= 31; ++c)
        unnamed.insert(c);
    for (int c = 65; c <= 90; ++c)
        unnamed.insert(c);
    for (int c = 123; c <= 126; ++c)
        unnamed.insert(c);
    for (int c = 128; c <= 159; ++c)
        unnamed.insert(c);

    std::set<std::string> names;
    int named = 0;
    for (int code = 0; code <= 529; ++code) {
        const std::string name = KeyToString(code);
        if (unnamed.count(code)) {
            EXPECT_EQ(name, "") << code;
            continue;
        }
        ASSERT_NE(name, "") << code;
        ++named;
        names.insert(name);
        // Looking the name up again catches a name shared by two codes, since it can lead back to
        // only one of them.
        EXPECT_EQ(StringToKey(name), code) << name;
    }
    // 530 codes are visited and 92 of them are in the unnamed set, which leaves 438.
    EXPECT_EQ(named, 438);
    EXPECT_EQ(names.size(), 438u) << "every name occurs once";
    // The loop stops at 529, so the map sizes are what would reveal an extra entry outside that
    // range.
    EXPECT_EQ(gKeyToName.size(), 438u);
    EXPECT_EQ(gNameToKey.size(), 438u);
}

TEST_F(KeyNames, BuildingAgainChangesNothing) {
    // These are copies, not references, so they keep the state from before the second build.
    const auto keyToName = gKeyToName;
    const auto nameToKey = gNameToKey;
    SetupKeyNameMapping();
    EXPECT_EQ(gKeyToName, keyToName);
    EXPECT_EQ(gNameToKey, nameToKey);
}

} // namespace
