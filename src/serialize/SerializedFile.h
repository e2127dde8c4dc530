#pragma once
// Scene, asset and settings files on the disc: a 12-byte header, the objects' data, and at the
// end a metadata block with the type trees, the object table and the external references.
// Objects are read one at a time on request of the persistent manager.
#include "core/Allocator.h"
#include "core/Types.h"
#include "serialize/TypeTree.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

class CacheBase;
class Object;

struct FileIdentifier {
    std::string pathName;
    SInt32 type = 0;
    UInt32 guid[4] = {0, 0, 0, 0};
    std::string bufferedPath;
};

class SerializedFile {
public:
    struct ObjectInfo {
        SInt32 byteStart;
        SInt32 byteSize;
        SInt32 typeID;
        SInt16 classID;
        UInt16 isDestroyed;
    };
    typedef std::vector<std::pair<SInt32, ObjectInfo>> ObjectMap;
    typedef std::map<SInt32, Type, std::less<SInt32>,
                     Allocator<std::pair<const SInt32, Type>, AllocId::SerializationTypeTrees>>
        TypeMap;

    SerializedFile();
    ~SerializedFile();
    SerializedFile(const SerializedFile&) = delete;
    SerializedFile& operator=(const SerializedFile&) = delete;

    bool Initialize(const std::string& path, int blockSize, int blockLimit, bool read, int options);
    // Reads a file held by any cache (a bundle buffer, a memory image); takes the cacher over.
    bool InitializeWithCacher(CacheBase* cacher, int options);

    // Produces (or takes the live object of that instance ID) and fills the object of a table
    // entry. Null for an absent, destroyed or misplaced entry, a class that cannot be produced,
    // a type without a stored tree, or a live object of another class; data shorter or longer
    // than the entry still gives the object.
    Object* ReadObject(int localID, int instanceID, bool* destroyed, TypeTree** storedTree,
                       bool* tolerantRead);
    bool IsAvailable(int localID) const;
    int GetClassID(int localID) const;
    void GetAllFileIDs(std::vector<SInt32>* out) const;
    int GetHighestID() const;
    bool DestroyObject(int localID);
    void AddExternalRef(const FileIdentifier& identifier);

    const std::vector<FileIdentifier>& GetExternalRefs() const { return m_Externals; }
    // The object table in the order the file lists it.
    const ObjectMap& GetObjects() const { return m_Object; }
    const TypeMap& GetTypes() const { return m_Type; }
    int GetVersion() const { return m_ReadVersion; }
    const std::string& GetTrailingString() const { return m_TrailingString; }
    bool IsDirty() const { return m_IsDirty; }

private:
    bool ReadHeader();
    // Position in the table of the entry read for the local ID (the first of equal IDs), or -1.
    int FindEntry(int localID) const;
    // Where the local ID belongs in the sorted index: the first place whose ID is not below it.
    size_t IndexPlace(int localID) const;
    const ObjectInfo* Find(int localID) const;

    SInt32 m_ReadVersion;
    SInt32 m_ReadOffset;
    std::string m_TrailingString;
    TypeMap m_Type;
    ObjectMap m_Object;
    // Table positions in ascending order of local ID, equal IDs in table order; kept only when
    // the table itself is not strictly ascending, so lookups find every entry whatever the
    // order the file gave them in.
    std::vector<UInt32> m_SortedIndex;
    UInt8 m_FileEndianess;
    bool m_IsDirty;
    std::vector<FileIdentifier> m_Externals;
    CacheBase* m_Cacher;
    int m_Options;
};

// Decodes one stored type tree node and its subtree from big-endian bytes; false (with the
// "Header is invalid" report for trees too deep or too wide) when the data is malformed.
bool ReadTypeTree(TypeTree& tree, const UInt8*& cursor, const UInt8* end, int version);
