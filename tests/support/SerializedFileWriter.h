#pragma once
// Lays out a whole serialized file the way the player reads it: header, object data written by
// the engine's streamed writer, and the metadata with type trees from the type-tree builder, the
// object table and the external references.
#include "core/Types.h"
#include "serialize/TypeTree.h"

#include <string>
#include <vector>

class Object;

namespace testsupport {

class SerializedFileWriter {
public:
    explicit SerializedFileWriter(int version = 6) : m_Version(version) {}
    // Adds an object under a local ID; its class ID doubles as its type ID.
    void AddObject(Object& object, SInt32 localID, UInt16 destroyed = 0);
    void AddExternal(const std::string& path) { m_Externals.push_back(path); }
    std::vector<UInt8> Build() const;

    static void EncodeTypeTree(const TypeTree& tree, int version, std::vector<UInt8>& out);

private:
    struct Entry {
        SInt32 localID;
        SInt32 classID;
        UInt16 destroyed;
        std::vector<unsigned char> data;
        TypeTree tree;
    };
    int m_Version;
    std::vector<Entry> m_Entries;
    std::vector<std::string> m_Externals;
};

void Put32(std::vector<UInt8>& out, UInt32 v);
void PutString(std::vector<UInt8>& out, const std::string& s);

} // namespace testsupport
