/*
 * Turns one walk through an object's Transfer functions into a tree of nodes. The active node is
 * the cursor: BeginTransfer adds a child to it and moves down, and EndTransfer folds the finished
 * child's size and alignment mark into its father and moves back up. Calls must therefore pair up,
 * and what SetVersion, AddMetaFlag and Align change depends on the node open at that moment.
 */
#include "serialize/ProxyTransfer.h"

#include <cstdint>

ProxyTransfer::ProxyTransfer(TypeTree& root, int options, void* object, int objectSize)
    : TransferBase(options), m_TypeTree(root), m_ActiveFather(nullptr),
      m_ObjectPtr(static_cast<char*>(object)), m_ObjectSize(objectSize), m_Index(0),
      m_CopyDepth(0) {}

void ProxyTransfer::BeginTransfer(const char* name, const char* typeName, char* data,
                                  int metaFlags) {
    if (m_CopyDepth > 0)
        data = nullptr;
    TypeTree* node;
    if (m_ActiveFather) {
        m_ActiveFather->m_Children.emplace_back();
        node = &m_ActiveFather->m_Children.back();
        node->m_Father = m_ActiveFather;
        // Alignment inside the father says nothing about the new child.
        node->m_MetaFlag = (metaFlags | m_ActiveFather->m_MetaFlag) & ~kAlignsInsideFlag;
    } else {
        node = &m_TypeTree;
        node->m_Father = nullptr;
        node->m_MetaFlag = metaFlags;
    }
    node->m_Type = typeName;
    node->m_Name = name;
    node->m_ByteSize = 0;

    // An optional node left out of the numbering gets -1 and uses up no number, so the nodes after
    // it stay consecutive.
    if ((node->m_MetaFlag & kOptionalIndexFlag) && HasOption(kNoOptionalIndices))
        node->m_Index = -1;
    else
        node->m_Index = m_Index++;

    m_ActiveFather = node;

    if (m_ObjectPtr && data) {
        // Unsigned: fields far from the object (in another heap) must not overflow the
        // difference, and those before it wrap to large offsets.
        uintptr_t offset =
            reinterpret_cast<uintptr_t>(data) - reinterpret_cast<uintptr_t>(m_ObjectPtr);
        // With a 32-byte object at 0x1000, a field at 0x1008 gets offset 8, while one at 0x0FF8
        // wraps to a huge value and fails the test, leaving m_ByteOffset as it was.
        if (m_ObjectSize > 0 && offset < static_cast<uintptr_t>(m_ObjectSize))
            node->m_ByteOffset = static_cast<SInt32>(offset);
    }
    node->m_DirectPtr = data;
}

void ProxyTransfer::EndTransfer() {
    if (!m_ActiveFather)
        return;
    TypeTree* child = m_ActiveFather;
    m_ActiveFather = child->m_Father;
    if (!m_ActiveFather)
        return;
    // A size of -1 means variable and sticks: children of 4 and 8 bytes give 12, but a single
    // child of -1 turns its ancestors to -1 as they close.
    if (child->m_ByteSize != -1 && m_ActiveFather->m_ByteSize != -1)
        m_ActiveFather->m_ByteSize += child->m_ByteSize;
    else
        m_ActiveFather->m_ByteSize = -1;
    if (child->m_MetaFlag & kAlignsInsideFlag)
        m_ActiveFather->m_MetaFlag |= kAlignsInsideFlag;
}

void ProxyTransfer::BeginArrayTransfer(const char* name, const char* typeName, SInt32& size,
                                       int metaFlags) {
    BeginTransfer(name, typeName, nullptr, metaFlags);
    m_ActiveFather->m_IsArray = 1;
    Transfer(size, "size");
}

void ProxyTransfer::EndArrayTransfer() {
    if (!m_ActiveFather)
        return;
    // Set before closing, so that EndTransfer carries the -1 on to the father.
    m_ActiveFather->m_ByteSize = -1;
    EndTransfer();
}

void ProxyTransfer::SetVersion(int version) {
    if (m_ActiveFather)
        m_ActiveFather->m_Version = version;
}

void ProxyTransfer::AddMetaFlag(int flags) {
    if (m_ActiveFather)
        m_ActiveFather->m_MetaFlag |= flags;
}

void ProxyTransfer::Align() {
    if (!m_ActiveFather || m_ActiveFather->m_Children.empty())
        return;
    m_ActiveFather->m_Children.back().m_MetaFlag |= kAlignAfterFieldFlag;
    m_ActiveFather->m_MetaFlag |= kAlignsInsideFlag;
}

void ProxyTransfer::TransferTypeless(int*, int*, const char* name, int metaFlags) {
    SInt32 size = 0;
    BeginArrayTransfer(name, "TypelessData", size, metaFlags);
    UInt8 element = 0;
    Transfer(element, "data", metaFlags);
    m_ActiveFather->m_ByteSize = -1;
    EndTransfer();
    // The closed node is now its father's last child, so this marks the whole block for alignment,
    // not the element inside it.
    Align();
}

#define KELVO_PROXY_TRANSFER_INSTANTIATE(T)                                                        \
    template void ProxyTransfer::Transfer<T>(T&, const char*, int);
KELVO_PROXY_TRANSFER_SHARED_TYPES(KELVO_PROXY_TRANSFER_INSTANTIATE)
