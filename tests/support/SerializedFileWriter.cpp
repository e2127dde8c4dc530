/*
 * Gathers entries and lays them out as one file: a 12-byte header, the object data, then the
 * metadata. AddObject and AddEntry append to the same list, and Build works on a sorted copy of
 * it, so it can be called again after more entries are added. The numbers of the header and the
 * metadata are big-endian and their strings end with a zero byte. The version decides which fields
 * the type trees and external references carry.
 */
#include "support/SerializedFileWriter.h"

#include "core/BaseObject.h"
#include "core/ObjectSerialize.h"
#include "serialize/TransferFlags.h"
#include "serialize/TransferUtility.h"

#include <algorithm>

namespace testsupport {

// Appends the most significant byte first: 0x01020304 becomes 01 02 03 04.
void Put32(std::vector<UInt8>& out, UInt32 v) {
    out.push_back(static_cast<UInt8>(v >> 24));
    out.push_back(static_cast<UInt8>(v >> 16));
    out.push_back(static_cast<UInt8>(v >> 8));
    out.push_back(static_cast<UInt8>(v));
}

// No length is stored, the zero byte alone ends the string; an empty string therefore takes one
// byte.
void PutString(std::vector<UInt8>& out, const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}

void SerializedFileWriter::AddObject(Object& object, SInt32 localID, UInt16 destroyed,
                                     SInt32 classID) {
    Entry e;
    e.localID = localID;
    // Any negative classID, the default -1 included, means the object's own class.
    e.classID = classID >= 0 ? classID : object.GetClassID();
    e.destroyed = destroyed;
    // The object is written out here, with the options set at this moment; changing the object or
    // the options later does not alter the entry.
    WriteObjectToVector(object, &e.data, m_Options);
    GenerateTypeTree(object, &e.tree, kGenerateForSerializedFile);
    m_Entries.push_back(std::move(e));
}

// Data and tree are stored as given, without checking that they fit each other, so a test can pair
// them freely.
void SerializedFileWriter::AddEntry(SInt32 localID, SInt32 classID,
                                    const std::vector<unsigned char>& data, const TypeTree& tree,
                                    UInt16 destroyed) {
    Entry e;
    e.localID = localID;
    e.classID = classID;
    e.destroyed = destroyed;
    e.data = data;
    e.tree = tree;
    m_Entries.push_back(std::move(e));
}

// Writes the node and then its children depth first; the child count is what tells a reader where
// a node ends. After the two strings a node takes six words (24 bytes), in version 2 seven because
// of an extra zero word, and in version 3 four, since the index and the meta flag are left out.
void SerializedFileWriter::EncodeTypeTree(const TypeTree& tree, int version, std::vector<UInt8>& out) {
    PutString(out, tree.m_Type);
    PutString(out, tree.m_Name);
    Put32(out, static_cast<UInt32>(tree.m_ByteSize));
    if (version == 2)
        Put32(out, 0);
    if (version != 3)
        Put32(out, static_cast<UInt32>(tree.m_Index));
    Put32(out, static_cast<UInt32>(tree.m_IsArray));
    Put32(out, static_cast<UInt32>(tree.m_Version));
    if (version != 3)
        Put32(out, static_cast<UInt32>(tree.m_MetaFlag));
    Put32(out, static_cast<UInt32>(tree.m_Children.size()));
    for (const TypeTree& child : tree.m_Children)
        EncodeTypeTree(child, version, out);
}

std::vector<UInt8> SerializedFileWriter::Build() const {
    // The object table is in ascending order of local ID, whatever the order of adding.
    std::vector<Entry> entries = m_Entries;
    // Stable, so entries sharing a local ID keep the order in which they were added.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.localID < b.localID; });
    // Holds the place of the header, whose sizes are known only at the end. Offsets count from the
    // start of the file, so the first object lies at 12.
    std::vector<UInt8> file(12, 0);
    std::vector<SInt32> starts;
    for (const Entry& e : entries) {
        // Starts each object on a 4-byte boundary: 5 bytes at offset 12 end at 17, so the next
        // object starts at 20. The padding is not part of the stored size.
        while (file.size() % 4)
            file.push_back(0);
        starts.push_back(static_cast<SInt32>(file.size()));
        file.insert(file.end(), e.data.begin(), e.data.end());
    }
    std::vector<UInt8> meta;
    meta.push_back(1);
    // One type per distinct tree: the first tree of a class is keyed by its class ID, further
    // trees of that class (script components, whose trees follow their scripts) by IDs no class
    // uses, counting down from -1.
    struct StoredType {
        SInt32 typeID;
        SInt32 classID;
        std::vector<UInt8> tree;
    };
    std::vector<StoredType> types;
    // Runs parallel to the sorted entries, as starts does; the object table below reads both by
    // the same index.
    std::vector<SInt32> typeIDs;
    SInt32 nextOwnID = -1;
    for (const Entry& e : entries) {
        std::vector<UInt8> encoded;
        EncodeTypeTree(e.tree, m_Version, encoded);
        // Points into types, so it may be used only before the push_back below, which can move the
        // elements.
        const StoredType* match = nullptr;
        bool classSeen = false;
        for (const StoredType& type : types) {
            if (type.classID != e.classID)
                continue;
            classSeen = true;
            if (type.tree == encoded) {
                match = &type;
                break;
            }
        }
        if (match) {
            typeIDs.push_back(match->typeID);
            continue;
        }
        // Entries of class 50 with trees A, B, A, C get the type IDs 50, -1, 50, -2. The counter
        // is shared by all classes, so no two extra trees get the same ID.
        const SInt32 typeID = classSeen ? nextOwnID-- : e.classID;
        types.push_back(StoredType{typeID, e.classID, std::move(encoded)});
        typeIDs.push_back(typeID);
    }
    Put32(meta, static_cast<UInt32>(types.size()));
    for (const StoredType& type : types) {
        Put32(meta, static_cast<UInt32>(type.typeID));
        meta.insert(meta.end(), type.tree.begin(), type.tree.end());
    }
    Put32(meta, static_cast<UInt32>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        Put32(meta, static_cast<UInt32>(e.localID));
        Put32(meta, static_cast<UInt32>(starts[i]));
        Put32(meta, static_cast<UInt32>(e.data.size()));
        Put32(meta, static_cast<UInt32>(typeIDs[i]));
        // The class ID takes two bytes here but the type ID four; with the destroyed value a row
        // is 20 bytes long.
        meta.push_back(static_cast<UInt8>(e.classID >> 8));
        meta.push_back(static_cast<UInt8>(e.classID));
        meta.push_back(static_cast<UInt8>(e.destroyed >> 8));
        meta.push_back(static_cast<UInt8>(e.destroyed));
    }
    Put32(meta, static_cast<UInt32>(m_Externals.size()));
    for (const std::string& path : m_Externals) {
        // Version 6 puts an empty string (one zero byte) first, and from version 5 on 20 zero
        // bytes precede the path; earlier versions store the path alone.
        if (m_Version >= 6)
            PutString(meta, "");
        if (m_Version >= 5) {
            for (int w = 0; w < 4; ++w)
                Put32(meta, 0);
            Put32(meta, 0);
        }
        PutString(meta, path);
    }
    if (m_Version >= 5)
        PutString(meta, "trailing");
    file.insert(file.end(), meta.begin(), meta.end());
    std::vector<UInt8> header;
    // The metadata size, then the size of the whole file with the metadata already appended: the
    // metadata starts at the second minus the first.
    Put32(header, static_cast<UInt32>(meta.size()));
    Put32(header, static_cast<UInt32>(file.size()));
    Put32(header, static_cast<UInt32>(m_Version));
    std::copy(header.begin(), header.end(), file.begin());
    return file;
}

} // namespace testsupport
