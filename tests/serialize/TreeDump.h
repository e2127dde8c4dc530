#pragma once
// One line per node in pre-order, indented by depth: "name:type size flags", then "[]" for an
// array node, "v<n>" for a version other than 1 and "#<index>" when asked for.
#include "serialize/TypeTree.h"

#include <string>
#include <vector>

std::string DumpTree(const TypeTree& tree, bool withIndex = false);
std::vector<int> PreOrderIndices(const TypeTree& tree);
