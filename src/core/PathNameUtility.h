#pragma once
// Path-name arithmetic on '/'-separated paths.
#include <string>

std::string AppendPathName(const std::string& base, const std::string& part);
void AppendPathNameImpl(const std::string& base, const std::string& part, char separator,
                        std::string& out);
std::string DeletePathNameExtension(const std::string& path);
std::string GetLastPathNameComponent(const std::string& path);
bool StartsWithPath(const std::string& path, const std::string& prefix);
