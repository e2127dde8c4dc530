/*
 * Keeps trees that describe serialized fields and decides whether two of them have the same stream
 * layout. Nodes hold their children by value and point back at their father, so copying has to
 * relink those pointers. A Type owns an old and a new tree and caches their comparison, which both
 * setters refresh and return.
 */
#include "serialize/TypeTree.h"

#include "serialize/TransferFlags.h"

#include <cstring>

TypeTree::TypeTree()
    : m_Father(nullptr), m_ByteSize(-1), m_Index(-1), m_IsArray(0), m_Version(1), m_MetaFlag(0),
      m_ByteOffset(-1), m_DirectPtr(nullptr) {}

TypeTree::TypeTree(const TypeTree& other)
    : m_Children(other.m_Children), m_Father(other.m_Father), m_Type(other.m_Type),
      m_Name(other.m_Name), m_ByteSize(other.m_ByteSize), m_Index(other.m_Index),
      m_IsArray(other.m_IsArray), m_Version(other.m_Version), m_MetaFlag(other.m_MetaFlag),
      m_ByteOffset(other.m_ByteOffset), m_DirectPtr(other.m_DirectPtr) {
    // Each copied child still holds its old father's address. Deeper levels were relinked when
    // this constructor copied their own parents.
    for (TypeTree& child : m_Children)
        child.m_Father = this;
}

// The target keeps its own father, byte offset and direct pointer, so a node can be overwritten
// inside its tree.
TypeTree& TypeTree::operator=(const TypeTree& other) {
    if (&other == this)
        return *this;
    // Copy first: other may be one of our own descendants, which the replacement destroys.
    TypeTreeList children(other.m_Children);
    std::string type(other.m_Type);
    std::string name(other.m_Name);
    m_ByteSize = other.m_ByteSize;
    m_Index = other.m_Index;
    m_IsArray = other.m_IsArray;
    m_Version = other.m_Version;
    m_MetaFlag = other.m_MetaFlag;
    m_Type.swap(type);
    m_Name.swap(name);
    // Swapping keeps the list nodes in place, so the grandchildren's father links stay valid.
    m_Children.swap(children);
    for (TypeTree& child : m_Children)
        child.m_Father = this;
    return *this;
}

Type::~Type() {
    delete m_OldType;
    delete m_NewType;
}

bool Type::SetOldType(TypeTree* tree) {
    // Setting the tree already held must not delete it, but the comparison is still redone.
    if (tree != m_OldType) {
        delete m_OldType;
        m_OldType = tree;
    }
    return UpdateEqual();
}

bool Type::SetNewType(TypeTree* tree) {
    if (tree != m_NewType) {
        delete m_NewType;
        m_NewType = tree;
    }
    return UpdateEqual();
}

bool Type::UpdateEqual() {
    m_Equal = m_OldType && m_NewType && IsStreamedBinaryCompatbile(*m_OldType, *m_NewType);
    return m_Equal;
}

bool IsStreamedBinaryCompatbile(const TypeTree& lhs, const TypeTree& rhs) {
    if (lhs.m_ByteSize != rhs.m_ByteSize || lhs.m_Name != rhs.m_Name || lhs.m_Type != rhs.m_Type ||
        lhs.m_Version != rhs.m_Version)
        return false;
    // Alignment moves later fields in the stream, so this flag must agree; other meta flags may
    // differ.
    if ((lhs.m_MetaFlag & kAlignAfterFieldFlag) != (rhs.m_MetaFlag & kAlignAfterFieldFlag))
        return false;
    if (lhs.m_Children.size() != rhs.m_Children.size())
        return false;
    TypeTree::TypeTreeList::const_iterator r = rhs.m_Children.begin();
    for (const TypeTree& l : lhs.m_Children) {
        if (!IsStreamedBinaryCompatbile(l, *r))
            return false;
        ++r;
    }
    return true;
}

// Descends one level per dot, starting below the root: "a.b" finds child a, then b under it. The
// first child with a matching name wins, and a null path or a missing step gives null.
const TypeTree* FindAttributeInTypeTree(const TypeTree& root, const char* path) {
    if (!path)
        return nullptr;
    const TypeTree* node = &root;
    for (;;) {
        const char* dot = std::strchr(path, '.');
        size_t length = dot ? static_cast<size_t>(dot - path) : std::strlen(path);
        const TypeTree* found = nullptr;
        for (const TypeTree& child : node->m_Children) {
            if (child.m_Name.size() == length &&
                child.m_Name.compare(0, length, path, length) == 0) {
                found = &child;
                break;
            }
        }
        if (!found || !dot)
            return found;
        node = found;
        path = dot + 1;
    }
}

void InDemandOfEndianSwap(const char*) {}
