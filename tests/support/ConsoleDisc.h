#pragma once
// The disc files the console bindings' tests read: a text file, a file of known bytes, an asset
// bundle (".wii" with its AssetBundle at local ID 1 and a text asset at 2, and its resource
// bundle files beside it) and a ".wii" file whose object 1 is no asset bundle. Written into a
// disc folder's "kelvo/Data/console"; needs the object model started (the files hold objects).
#include "core/Types.h"

#include <string>
#include <vector>

namespace testsupport {

namespace consoledisc {
constexpr const char kText[] = "/kelvo/Data/console/notes.txt";
constexpr const char kTextContents[] = "Kelvo console notes\nsecond line\n";
constexpr const char kKnownBytes[] = "/kelvo/Data/console/known.bin";
constexpr int kKnownByteCount = 1000;
// The asset bundle's path without its ".wii" extension, as scripts name it.
constexpr const char kBundle[] = "/kelvo/Data/console/bundle1";
// Its resource bundles: audio and animation files of these lengths.
constexpr int kAudioBundleBytes = 96;
constexpr int kAnimationBundleBytes = 64;
// A ".wii" file whose object 1 is a text asset.
constexpr const char kNotABundle[] = "/kelvo/Data/console/plain";
} // namespace consoledisc

// Byte i of the known-bytes file.
inline UInt8 KnownByte(int i) { return static_cast<UInt8>(i * 7 + 3); }

// Writes the files under the disc folder's root; false when one cannot be written.
bool WriteConsoleDiscFiles(const std::string& discRoot);

} // namespace testsupport
