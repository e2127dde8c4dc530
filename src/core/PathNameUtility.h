#pragma once
// Path-name arithmetic on '/'-separated paths, and the program's own folder on the disc.
#include <string>

// The folder the game lives in on the disc: its data are in "Data", the script runtime's
// libraries and configuration in "lib" and "etc".
inline constexpr char kApplicationFolder[] = "/kelvo";

std::string AppendPathName(const std::string& base, const std::string& part);
void AppendPathNameImpl(const std::string& base, const std::string& part, char separator,
                        std::string& out);
std::string DeletePathNameExtension(const std::string& path);
std::string GetLastPathNameComponent(const std::string& path);
bool StartsWithPath(const std::string& path, const std::string& prefix);
