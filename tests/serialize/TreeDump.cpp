/*
 * Flattens a type tree into text or a list of indices, so that tests can compare whole trees in
 * one expectation. Both walks recurse from the root, visit a node before its children and append
 * to a single result passed down by reference.
 */
#include "TreeDump.h"

#include "core/StringHelpers.h"

namespace {

void Dump(const TypeTree& node, int depth, bool withIndex, std::string& out) {
    // Two spaces per level, so a child and a sibling with equal fields still give different text.
    out += std::string(depth * 2, ' ');
    out += Format("%s:%s %ld 0x%lx", node.m_Name.c_str(), node.m_Type.c_str(), node.m_ByteSize,
                  static_cast<unsigned long>(node.m_MetaFlag));
    if (node.m_IsArray)
        out += " []";
    if (node.m_Version != 1)
        out += Format(" v%ld", node.m_Version);
    if (withIndex)
        out += Format(" #%ld", node.m_Index);
    out += "\n";
    for (const TypeTree& child : node.m_Children)
        Dump(child, depth + 1, withIndex, out);
}

void CollectIndices(const TypeTree& node, std::vector<int>& out) {
    out.push_back(node.m_Index);
    for (const TypeTree& child : node.m_Children)
        CollectIndices(child, out);
}

} // namespace

std::string DumpTree(const TypeTree& tree, bool withIndex) {
    std::string out;
    Dump(tree, 0, withIndex, out);
    return out;
}

std::vector<int> PreOrderIndices(const TypeTree& tree) {
    std::vector<int> out;
    CollectIndices(tree, out);
    return out;
}
