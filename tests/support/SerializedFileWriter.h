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
    // Adds an object under a local ID. Its type is keyed by its class ID (or the one given, to
    // store an entry of another class); objects of one class with different trees (script
    // components) get a type of their own each.
    void AddObject(Object& object, SInt32 localID, UInt16 destroyed = 0, SInt32 classID = -1);
    // Options of the streamed writer for the objects added afterwards: kSerializedFileMode
    // writes references as (file index, local ID) through the persistent manager (see
    // WritingPersistentManager).
    void SetWriteOptions(int options) { m_Options = options; }
    // Adds an entry whose data and type tree the caller made (objects whose class writes
    // nothing through the streamed writer, malformed data).
    void AddEntry(SInt32 localID, SInt32 classID, const std::vector<unsigned char>& data,
                  const TypeTree& tree, UInt16 destroyed = 0);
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
    int m_Options = 0;
    std::vector<Entry> m_Entries;
    std::vector<std::string> m_Externals;
};

void Put32(std::vector<UInt8>& out, UInt32 v);
void PutString(std::vector<UInt8>& out, const std::string& s);

} // namespace testsupport
