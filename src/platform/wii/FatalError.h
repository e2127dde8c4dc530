#pragma once
// The orderly stop: one line of text on the console's fatal screen, then the program halts.

namespace wii {

// Formats the message (cut at 1023 characters), shows "KELVO FATAL: <message>" white on blue
// (also cut at 1023 characters) and never returns. Text that is not a literal goes through
// "%s": FatalError("%s", text).
[[noreturn]] void FatalError(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace wii
