/*
 * Fills two global maps, one from key code to name and one from name to code, and answers lookups
 * from them. SetupKeyNameMapping builds the first map from fixed tables and numbered ranges, then
 * derives the second from it, so the two agree. The lookups do not start the setup themselves:
 * before it has run they find nothing and give an empty string or 0.
 */
#include "settings/KeyNames.h"

std::map<int, std::string> gKeyToName;
std::map<std::string, int> gNameToKey;

namespace {

struct NamedKey {
    int code;
    const char* name;
};

// Keys whose name is a word; printable characters are named after themselves below.
const NamedKey kNamedKeys[] = {
    {8, "backspace"},       {9, "tab"},          {12, "clear"},         {13, "return"},
    {19, "pause"},          {27, "escape"},      {32, "space"},         {127, "delete"},
    {256, "[0]"},           {257, "[1]"},        {258, "[2]"},          {259, "[3]"},
    {260, "[4]"},           {261, "[5]"},        {262, "[6]"},          {263, "[7]"},
    {264, "[8]"},           {265, "[9]"},        {266, "[.]"},          {267, "[/]"},
    {268, "[*]"},           {269, "[-]"},        {270, "[+]"},          {271, "enter"},
    {272, "equals"},        {273, "up"},         {274, "down"},         {275, "right"},
    {276, "left"},          {277, "insert"},     {278, "home"},         {279, "end"},
    {280, "page up"},       {281, "page down"},  {300, "numlock"},      {301, "caps lock"},
    {302, "scroll lock"},   {303, "right shift"}, {304, "left shift"},  {305, "right ctrl"},
    {306, "left ctrl"},     {307, "right alt"},  {308, "left alt"},     {309, "right cmd"},
    {310, "left cmd"},      {311, "left super"}, {312, "right super"},  {313, "alt gr"},
    {314, "compose"},       {315, "help"},       {316, "print screen"}, {317, "sys req"},
    {318, "break"},         {319, "menu"},       {320, "power"},        {321, "euro"},
    {322, "undo"},
};

// Ranges of printable characters whose name is the character itself.
const struct {
    // Both ends are inclusive. Codes between the ranges get no name: 37 ('%') is left out, and so
    // are 65 to 90, so StringToKey("A") gives 0 while "a" gives 97.
    int first, last;
} kCharacterKeys[] = {{33, 36}, {38, 64}, {91, 96}, {97, 122}};

constexpr int kFirstJoystickButton = 330;
constexpr int kJoysticks = 10; // 0 stands for "any joystick"
constexpr int kButtonsPerJoystick = 20;

std::string Numbered(const char* prefix, int number) {
    std::string name(prefix);
    name += std::to_string(number);
    return name;
}

} // namespace

void SetupKeyNameMapping() {
    static bool s_Initialized = false;
    if (s_Initialized)
        return;
    s_Initialized = true;

    for (const NamedKey& key : kNamedKeys)
        gKeyToName.insert({key.code, key.name});
    for (const auto& range : kCharacterKeys)
        for (int c = range.first; c <= range.last; ++c)
            gKeyToName.insert({c, std::string(1, static_cast<char>(c))});
    // Codes 160 to 255, ending just below the "[0]" key at 256.
    for (int i = 0; i < 96; ++i)
        gKeyToName.insert({160 + i, Numbered("world ", i)});
    // The code offset counts from 0 but the name from 1: 282 is "f1" and 296 is "f15".
    for (int i = 0; i < 15; ++i)
        gKeyToName.insert({282 + i, Numbered("f", i + 1)});
    // Codes 323 to 329; the next one, 330, is the first joystick button.
    for (int i = 0; i < 7; ++i)
        gKeyToName.insert({323 + i, Numbered("mouse ", i)});
    // Each joystick takes a block of 20 codes: joystick 2, button 5 is 330 + 20 * 2 + 5 = 375,
    // named "joystick 2 button 5". The last code is 330 + 180 + 19 = 529.
    for (int j = 0; j < kJoysticks; ++j)
        for (int b = 0; b < kButtonsPerJoystick; ++b)
            gKeyToName[kFirstJoystickButton + kButtonsPerJoystick * j + b] =
                j == 0 ? Numbered("joystick button ", b)
                       : Numbered("joystick ", j) + Numbered(" button ", b);

    // In ascending code order, so a name given twice would keep the higher code.
    gNameToKey.clear();
    for (const auto& entry : gKeyToName)
        gNameToKey[entry.second] = entry.first;
}

std::string KeyToString(int key) {
    // Uses find because operator[] would add an empty entry for an unknown code.
    const auto it = gKeyToName.find(key);
    return it == gKeyToName.end() ? std::string() : it->second;
}

int StringToKey(const std::string& name) {
    const auto it = gNameToKey.find(name);
    return it == gNameToKey.end() ? 0 : it->second;
}
