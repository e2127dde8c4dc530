#pragma once
// The serialized layout of a class: one node per field, recursively. The type-tree builder
// generates it from the running program; a serialized file stores the one it was written with.
#include "core/Types.h"

#include <list>
#include <string>

class TypeTree {
public:
    // A list, so that appending a child never moves the nodes the father links point to.
    typedef std::list<TypeTree> TypeTreeList;

    TypeTree();
    // Copies every field, the father link included; the copied children point to their copied
    // fathers.
    TypeTree(const TypeTree& other);
    // Copies the children, names, sizes, index, version and flags; keeps this node's father,
    // byte offset and direct pointer, and makes this node the father of its new children.
    TypeTree& operator=(const TypeTree& other);

    TypeTreeList m_Children;
    TypeTree* m_Father;  // not owned; null for the root
    std::string m_Type;  // "float", "vector", "PPtr<Transform>", a class name
    std::string m_Name;  // the field name; "Base" for an object's root
    SInt32 m_ByteSize;   // size of the field's data, -1 when variable
    SInt32 m_Index;      // pre-order position in the tree, or -1
    SInt32 m_IsArray;    // 1 for the "Array" node of a container
    SInt32 m_Version;    // set by the field type's SetVersion
    SInt32 m_MetaFlag;   // TransferMetaFlags
    SInt32 m_ByteOffset; // offset of the field inside the walked object, or -1
    void* m_DirectPtr;   // the field's data during the walk that built the tree
};

// The stored and the generated tree of one type of a serialized file. Owns both trees.
class Type {
public:
    Type() {}
    ~Type();
    Type(const Type&) = delete;
    Type& operator=(const Type&) = delete;

    // Replace the tree in that slot and return whether both trees are present and compatible.
    bool SetOldType(TypeTree* tree);
    bool SetNewType(TypeTree* tree);

    const TypeTree* GetOldType() const { return m_OldType; }
    const TypeTree* GetNewType() const { return m_NewType; }
    bool IsEqual() const { return m_Equal; }

private:
    bool UpdateEqual();

    TypeTree* m_OldType = nullptr;
    TypeTree* m_NewType = nullptr;
    bool m_Equal = false;
};

// Whether data laid out by one tree can be read by the streamed reader of the other: equal
// byte sizes, names, type names, versions and kAlignAfterFieldFlag, node by node.
bool IsStreamedBinaryCompatbile(const TypeTree& lhs, const TypeTree& rhs);

// The node reached from root by a dotted path of field names ("m_Color.r"), or null. Each
// segment takes the first child of that name.
const TypeTree* FindAttributeInTypeTree(const TypeTree& root, const char* path);

// The hook the serialized-file reader calls, saying what it is doing ("Reading object."),
// where its data would need byte swapping; the player takes no action there.
void InDemandOfEndianSwap(const char* what);
