#pragma once
// UTF-8 to UTF-16 conversion, lenient: a sequence cut by the end of the input ends the
// conversion successfully; an ill-formed one fails it.
#include "core/Types.h"

#include <string>
#include <vector>

bool ConvertUTF8toUTF16(const std::string& text, std::vector<UInt16>& out);
// 'out' must hold at least 'length' units.
bool ConvertUTF8toUTF16(const char* text, int length, UInt16* out, int& outLength);
