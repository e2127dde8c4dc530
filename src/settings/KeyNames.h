#pragma once
// The two-way table between key codes (0 to 529: keyboard keys, mouse buttons, joystick
// buttons) and their lower-case names, as input axes store them and scripts ask for them.
#include <map>
#include <string>

extern std::map<int, std::string> gKeyToName;
extern std::map<std::string, int> gNameToKey;

// Fills both maps; later calls do nothing.
void SetupKeyNameMapping();
// The code's name, or the empty string for a code without one.
std::string KeyToString(int key);
// The code of a name, or 0 (no key) when the name is not in the table. Exact match: no case
// folding, no trimming.
int StringToKey(const std::string& name);
