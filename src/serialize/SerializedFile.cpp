/*
 * Loads a serialized file's tables through a block cache and later builds single objects from it.
 * ReadHeader must succeed first: it checks the header, copies the metadata block into memory and
 * decodes types, object entries and external references from it. ReadObject then finds an entry by
 * local ID, picks the stored tree through the entry's type ID and lets the object read its own
 * data, directly if stored and current layouts agree, otherwise guided by the stored tree. Every
 * lookup goes through FindEntry, which relies on the table being strictly ascending or on
 * m_SortedIndex being filled.
 */
#include "serialize/SerializedFile.h"

#include "core/BaseObject.h"
#include "core/Logging.h"
#include "core/ObjectSerialize.h"
#include "core/StringHelpers.h"
#include "platform/wii/HomeButtonMenu.h"
#include "serialize/CacheBase.h"
#include "serialize/FileCache.h"
#include "serialize/PersistentManager.h"
#include "serialize/SafeBinaryRead.h"
#include "serialize/StreamedBinaryRead.h"

#include <algorithm>
#include <cstring>

namespace {

// Decoding of the big-endian metadata block; every read is bounded by the block's end.
struct MetaReader {
    // A failed read clears ok for good: from then on each read returns zero or an empty string and
    // p stays put. Callers can therefore decode several fields in a row and test ok once, before
    // they use the values.
    const UInt8* p;
    const UInt8* end;
    bool ok = true;

    // Compares n with the bytes left instead of forming p + n, which could point past the block.
    bool Need(size_t n) {
        if (!ok || static_cast<size_t>(end - p) < n)
            ok = false;
        return ok;
    }
    SInt32 Int() {
        if (!Need(4))
            return 0;
        // The bytes 00 00 01 2C give 300. Widening to UInt32 first keeps a top byte of 0x80 or
        // more from being shifted into the sign of an int.
        UInt32 v = (UInt32(p[0]) << 24) | (UInt32(p[1]) << 16) | (UInt32(p[2]) << 8) | p[3];
        p += 4;
        return static_cast<SInt32>(v);
    }
    UInt16 Short() {
        if (!Need(2))
            return 0;
        UInt16 v = static_cast<UInt16>((p[0] << 8) | p[1]);
        p += 2;
        return v;
    }
    UInt8 Byte() {
        if (!Need(1))
            return 0;
        return *p++;
    }
    // Copies the characters up to the next zero byte and steps over that byte, so "ab" consumes
    // three bytes and an empty string one.
    std::string String() {
        if (!ok)
            return std::string();
        const void* nul = std::memchr(p, 0, static_cast<size_t>(end - p));
        if (!nul) {
            ok = false; // a string must end inside the block
            return std::string();
        }
        std::string s(reinterpret_cast<const char*>(p), static_cast<const UInt8*>(nul) - p);
        p = static_cast<const UInt8*>(nul) + 1;
        return s;
    }
};

int s_TypeTreeDepth; // shared by every node being decoded

// Decodes a node's fields in stored order, then its children depth first. Version 2 carries one
// more word, which is read and dropped; version 3 has neither the index nor the meta flag. On
// failure the node stays partly filled and the caller has to discard it.
bool ReadNode(TypeTree& node, MetaReader& r, int version) {
    node.m_Type = r.String();
    node.m_Name = r.String();
    node.m_ByteSize = r.Int();
    if (version == 2)
        r.Int();
    if (version != 3)
        node.m_Index = r.Int();
    node.m_IsArray = r.Int();
    node.m_Version = r.Int();
    if (version != 3)
        node.m_MetaFlag = r.Int();
    // Taken as unsigned, so a negative stored count turns into a huge one and fails the limit
    // below.
    UInt32 children = static_cast<UInt32>(r.Int());
    if (!r.ok)
        return false;
    ++s_TypeTreeDepth;
    // The root counts as depth 1, so 50 nested levels pass and the 51st is refused. The limit of
    // 5000 applies to the children of one node, not to the whole tree. Each exit from here on
    // takes its own level back.
    if (s_TypeTreeDepth > 50 || children > 5000) {
        --s_TypeTreeDepth;
        DebugStringToFile("Fatal error while reading file. Header is invalid!", 0, "TypeTree", 322,
                          kLogError);
        return false;
    }
    for (UInt32 i = 0; i < children; ++i) {
        node.m_Children.push_back(TypeTree());
        TypeTree& child = node.m_Children.back();
        if (!ReadNode(child, r, version)) {
            --s_TypeTreeDepth;
            return false;
        }
        child.m_Father = &node;
    }
    --s_TypeTreeDepth;
    return true;
}

// The file as far as the end of one object: reads past the object's entry find no data, so
// the cursor reports them and copies nothing from beyond the entry.
class ObjectWindow : public CacheBase {
public:
    // Keeps a reference to the file's cache, so a window must not outlive it. The end is an
    // absolute file position, not a length.
    ObjectWindow(CacheBase& file, int end) : m_File(file), m_End(end) {}

    // Locks the block in the real cache and then pulls its end back to the object's end. With
    // 4096-byte blocks and an end of 5000, block 1 keeps 5000 - 4096 = 904 bytes, and block 2 gets
    // a negative limit and becomes empty. The lock is still held for an empty block, so it needs
    // its unlock as well.
    bool LockCacheBlock(int block, unsigned char** begin, unsigned char** end,
                        unsigned char** capacityEnd, bool read) override {
        if (!m_File.LockCacheBlock(block, begin, end, capacityEnd, read))
            return false;
        if (*begin) {
            const long long limit = static_cast<long long>(m_End) -
                                    static_cast<long long>(block) * m_File.GetCacheSize();
            if (limit < *end - *begin)
                *end = *begin + std::max(limit, 0LL);
            *capacityEnd = *end;
        }
        return true;
    }
    void UnlockCacheBlock(int block) override { m_File.UnlockCacheBlock(block); }
    void Resize(int) override {}
    int GetFileLength() const override { return m_End; }
    int GetPhysicalFileLength() const override {
        return std::min(m_End, m_File.GetPhysicalFileLength());
    }
    bool DirectRead(void* buffer, int position, int size) override {
        // Written as a subtraction because position + size could overflow an int for large
        // requests.
        if (position < 0 || size < 0 || position > m_End - size)
            return false;
        return m_File.DirectRead(buffer, position, size);
    }
    bool DirectWrite(const void*, int, int) override { return false; }
    int GetCacheSize() const override { return m_File.GetCacheSize(); }
    std::string GetPathName() const override { return m_File.GetPathName(); }

private:
    CacheBase& m_File;
    int m_End;
};

} // namespace

// Moves cursor to where decoding stopped, on failure too. The depth counter is shared, so it is
// set to zero before each tree.
bool ReadTypeTree(TypeTree& tree, const UInt8*& cursor, const UInt8* end, int version) {
    MetaReader r{cursor, end};
    s_TypeTreeDepth = 0;
    bool ok = ReadNode(tree, r, version);
    s_TypeTreeDepth = 0;
    cursor = r.p;
    return ok;
}

SerializedFile::SerializedFile()
    : m_ReadVersion(6), m_ReadOffset(12), m_FileEndianess(1), m_IsDirty(false), m_Cacher(nullptr),
      m_Options(0) {}

SerializedFile::~SerializedFile() { delete m_Cacher; }

// Only reading opens a file. With read false the call reports an error but returns true, and
// m_Cacher stays null; ReadObject tests for that and gives null.
bool SerializedFile::Initialize(const std::string& path, int blockSize, int blockLimit, bool read,
                                int options) {
    m_Options = options;
    if (!read) {
        DebugStringToFile("Write serialize not supported", 0, "SerializedFile", 45, kLogError);
        return true;
    }
    m_Cacher = new FileCacherRead(path, blockSize, blockLimit);
    return ReadHeader();
}

// The cacher belongs to this object from here on, even if ReadHeader fails: the destructor deletes
// it. It must not be null, as ReadHeader uses it at once.
bool SerializedFile::InitializeWithCacher(CacheBase* cacher, int options) {
    m_Options = options;
    m_Cacher = cacher;
    return ReadHeader();
}

// Returns false at the first inconsistency and leaves whatever was decoded up to then in the
// tables. Nothing is cleared at the start, so a second run would append to the entries of the
// first.
bool SerializedFile::ReadHeader() {
    int length = m_Cacher->GetFileLength();
    if (length < 12)
        return false;
    UInt8 header[12];
    if (!ReadFileCache(*m_Cacher, header, 0, 12))
        return false;
    MetaReader h{header, header + 12};
    SInt32 metadataSize = h.Int();
    SInt32 fileSize = h.Int();
    SInt32 version = h.Int();
    // Both sizes come from the file: their difference may not fit 32 bits.
    SInt64 offset = SInt64(fileSize) - SInt64(metadataSize);
    if (metadataSize == -1 || fileSize != length || offset < 0 || offset > fileSize ||
        version == 1 || version > 6)
        return false;
    // A file of 1000 bytes with 200 bytes of metadata has its block at 800. The same offset later
    // bounds the object data in ReadObject.
    SInt32 metadataOffset = static_cast<SInt32>(offset);
    m_ReadVersion = version;
    m_ReadOffset = metadataOffset;
    UInt8 endianness = 0;
    // The block's first byte is checked on its own, before memory for the whole block is
    // allocated.
    if (!ReadFileCache(*m_Cacher, &endianness, metadataOffset, 1) || endianness != 1)
        return false;

    std::vector<UInt8, Allocator<UInt8, AllocId::SerializationTemp>> block(
        static_cast<size_t>(metadataSize));
    if (!ReadFileCache(*m_Cacher, block.data(), metadataOffset, metadataSize))
        return false;
    MetaReader r{block.data(), block.data() + block.size()};
    m_FileEndianess = r.Byte();
    if (!r.ok || m_FileEndianess != 1)
        return false;

    // The type count has no upper bound of its own; a count that is too large ends at the first
    // read past the block.
    SInt32 typeCount = r.Int();
    if (!r.ok || typeCount < 0)
        return false;
    for (SInt32 i = 0; i < typeCount; ++i) {
        SInt32 typeID = r.Int();
        if (!r.ok)
            return false;
        // The tree is owned here only until SetOldType takes the pointer, hence the delete on the
        // failure path.
        TypeTree* tree = new TypeTree();
        const UInt8* cursor = r.p;
        if (!ReadTypeTree(*tree, cursor, r.end, version)) {
            delete tree;
            return false;
        }
        r.p = cursor;
        m_Type[typeID].SetOldType(tree);
    }

    SInt32 objectCount = r.Int();
    // Each entry is 20 bytes: a count the block cannot hold is a lie.
    if (!r.ok || objectCount < 0 || static_cast<size_t>(objectCount) > static_cast<size_t>(r.end - r.p) / 20)
        return false;
    // The count was checked against the bytes left, so this reservation cannot exceed what the
    // block could really hold.
    m_Object.reserve(static_cast<size_t>(objectCount));
    bool ascending = true;
    for (SInt32 i = 0; i < objectCount; ++i) {
        SInt32 localID = r.Int();
        ObjectInfo info;
        info.byteStart = r.Int();
        info.byteSize = r.Int();
        info.typeID = r.Int();
        info.classID = static_cast<SInt16>(r.Short());
        info.isDestroyed = r.Short();
        if (!r.ok)
            return false;
        // Entries are taken as they stand: placement is checked when an object is read.
        if (!m_Object.empty() && m_Object.back().first >= localID)
            ascending = false;
        m_Object.push_back(std::make_pair(localID, info));
    }
    if (!ascending) {
        // IDs 5, 3, 5 at positions 0, 1, 2 give the index 1, 0, 2. The sort has to be stable: it
        // keeps position 0 ahead of position 2, so a lookup of 5 finds the entry listed first.
        m_SortedIndex.resize(m_Object.size());
        for (size_t i = 0; i < m_Object.size(); ++i)
            m_SortedIndex[i] = static_cast<UInt32>(i);
        std::stable_sort(m_SortedIndex.begin(), m_SortedIndex.end(), [this](UInt32 a, UInt32 b) {
            return m_Object[a].first < m_Object[b].first;
        });
    }

    // Each reference takes at least the one byte that ends its path name, so a count above the
    // bytes left cannot be true.
    SInt32 externalCount = r.Int();
    if (!r.ok || externalCount < 0 || externalCount > static_cast<SInt32>(r.end - r.p))
        return false;
    for (SInt32 i = 0; i < externalCount; ++i) {
        FileIdentifier id;
        // The fields grew with the version: the path name is present in every one, the GUID and
        // type from 5 on, the buffered path from 6 on and ahead of the others.
        if (version >= 6)
            id.bufferedPath = r.String();
        if (version >= 5) {
            for (UInt32& word : id.guid)
                word = static_cast<UInt32>(r.Int());
            id.type = r.Int();
        }
        id.pathName = r.String();
        if (!r.ok)
            return false;
        m_Externals.push_back(id);
    }
    if (version >= 5)
        m_TrailingString = r.String();
    return r.ok;
}

namespace {
bool EntryBefore(const SerializedFile::ObjectMap::value_type& e, int id) { return e.first < id; }
} // namespace

// Both searches yield the first place whose ID is not below the wanted one, so the ID found there
// must still be compared.
int SerializedFile::FindEntry(int localID) const {
    if (m_SortedIndex.empty()) {
        auto it = std::lower_bound(m_Object.begin(), m_Object.end(), localID, EntryBefore);
        return it != m_Object.end() && it->first == localID ? static_cast<int>(it - m_Object.begin())
                                                            : -1;
    }
    size_t place = IndexPlace(localID);
    return place < m_SortedIndex.size() && m_Object[m_SortedIndex[place]].first == localID
               ? static_cast<int>(m_SortedIndex[place])
               : -1;
}

// Compares through m_Object, since the index holds only positions. Returns the index size if every
// ID is lower. For IDs 5, 3, 5, looking for 4 gives place 1, which holds a 5, so FindEntry answers
// -1.
size_t SerializedFile::IndexPlace(int localID) const {
    auto it = std::lower_bound(m_SortedIndex.begin(), m_SortedIndex.end(), localID,
                               [this](UInt32 i, int id) { return m_Object[i].first < id; });
    return static_cast<size_t>(it - m_SortedIndex.begin());
}

// The pointer leads into m_Object and is valid only until DestroyObject adds an entry.
const SerializedFile::ObjectInfo* SerializedFile::Find(int localID) const {
    int at = FindEntry(localID);
    return at < 0 ? nullptr : &m_Object[static_cast<size_t>(at)].second;
}

bool SerializedFile::IsAvailable(int localID) const {
    const ObjectInfo* info = Find(localID);
    return info && info->isDestroyed == 0;
}

// Answers for destroyed entries too; -1 means that the ID is not in the table.
int SerializedFile::GetClassID(int localID) const {
    const ObjectInfo* info = Find(localID);
    return info ? info->classID : -1;
}

// Appends to out without clearing it, in table order. If the first of two equal IDs is destroyed,
// neither is listed, because lookups only reach the first.
void SerializedFile::GetAllFileIDs(std::vector<SInt32>* out) const {
    for (size_t i = 0; i < m_Object.size(); ++i) {
        const auto& entry = m_Object[i];
        if (entry.second.isDestroyed)
            continue;
        // A later entry with an ID listed before is never read.
        if (!m_SortedIndex.empty() && FindEntry(entry.first) != static_cast<int>(i))
            continue;
        Object::RTTI* rtti = Object::ClassIDToRTTI(entry.second.classID);
        // Abstract classes are registered with a factory that builds nothing.
        if (rtti && rtti->factory && !rtti->isAbstract)
            out->push_back(entry.first);
    }
}

// Destroyed entries count as well, so their IDs are not reported as free.
int SerializedFile::GetHighestID() const {
    if (m_Object.empty())
        return 0;
    return m_SortedIndex.empty() ? m_Object.back().first : m_Object[m_SortedIndex.back()].first;
}

// Returns whether the ID was in the table. An unknown ID gets an empty entry already marked
// destroyed, so that ReadObject reports it as destroyed rather than absent.
bool SerializedFile::DestroyObject(int localID) {
    m_IsDirty = true;
    int at = FindEntry(localID);
    if (at >= 0) {
        m_Object[static_cast<size_t>(at)].second.isDestroyed = 1;
        return true;
    }
    ObjectInfo info = {0, 0, 0, 0, 1};
    std::pair<SInt32, ObjectInfo> entry(static_cast<SInt32>(localID), info);
    if (m_SortedIndex.empty()) {
        m_Object.insert(std::lower_bound(m_Object.begin(), m_Object.end(), localID, EntryBefore),
                        entry);
    } else {
        // The table keeps its order; the index takes the new entry at its sorted place.
        m_Object.push_back(entry);
        // Adding ID 4 to IDs 5, 3, 5 appends it at position 3 and turns the index 1, 0, 2 into 1,
        // 3, 0, 2.
        m_SortedIndex.insert(m_SortedIndex.begin() + static_cast<long>(IndexPlace(localID)),
                             static_cast<UInt32>(m_Object.size() - 1));
    }
    return false;
}

void SerializedFile::AddExternalRef(const FileIdentifier& identifier) {
    m_Externals.push_back(identifier);
    m_IsDirty = true;
}

// The destroyed and storedTree outputs are reset before any check; tolerantRead is written only
// when an object is returned.
Object* SerializedFile::ReadObject(int localID, int instanceID, bool* destroyed,
                                   TypeTree** storedTree, bool* tolerantRead) {
    // A pending reset or power-off takes effect between objects.
    ProcessReset();
    if (destroyed)
        *destroyed = false;
    if (storedTree)
        *storedTree = nullptr;
    const ObjectInfo* info = Find(localID);
    if (!info || !m_Cacher)
        return nullptr;
    if (info->isDestroyed) {
        if (destroyed)
            *destroyed = true;
        return nullptr;
    }
    // Object data lies between the header and the metadata; an entry placed elsewhere is
    // refused alone and the rest of the file stays readable.
    if (info->byteStart < 12 || info->byteSize < 0 || info->byteStart > m_ReadOffset ||
        info->byteSize > m_ReadOffset - info->byteStart) {
        // With object data ending at 800, a start of 700 leaves room for 100 bytes, so a size of
        // 200 is refused. Subtracting avoids a sum that could overflow.
        DebugStringToFile(Format("The object %d of '%s' lies outside the object data and is not read",
                                 localID, m_Cacher->GetPathName().c_str())
                              .c_str(),
                          0, "SerializedFile", __LINE__, kLogError);
        return nullptr;
    }
    TypeMap::iterator type = m_Type.find(info->typeID);
    // Without a stored tree there is nothing to check the data against.
    if (type == m_Type.end() || !type->second.GetOldType())
        return nullptr;

    Object* object = Object::IDToPointer(instanceID);
    if (object) {
        // A live object of another class under this ID must not be filled with this data.
        if (object->GetClassID() != info->classID)
            return nullptr;
    } else {
        object = Object::Produce(info->classID, instanceID);
        if (!object)
            return nullptr;
    }

    bool perObjectTree = object->GetNeedsPerObjectTypeTree();
    // The current layout is generated from a real instance, which is why it waits for the first
    // object of the type. Later objects of that type reuse it, except those that need a tree of
    // their own.
    if (!perObjectTree && !type->second.GetNewType()) {
        TypeTree* generated = new TypeTree();
        GenerateTypeTree(*object, generated, kGenerateForSerializedFile);
        type->second.SetNewType(generated);
    }

    // The readers see the file only up to the end of the entry: data shorter than its class
    // needs leaves the remaining fields as they are instead of reading the next object's bytes.
    ObjectWindow window(*m_Cacher, info->byteStart + info->byteSize);
    if (!perObjectTree && type->second.IsEqual()) {
        StreamedBinaryRead<false> reader(kSerializedFileMode);
        reader.Init(window, info->byteStart, info->byteSize, true);
        object->VirtualRedirectTransfer(reader);
        int end = reader.End();
        // Matching layouts must consume exactly the entry's size, so a shortfall is reported as
        // well as an overrun. The object is returned either way.
        if (end - info->byteStart != info->byteSize)
            DebugStringToFile("position - info.byteStart != info.byteSize", 0, "SerializedFile", 762,
                              kLogFatal);
        if (tolerantRead)
            *tolerantRead = false;
    } else {
        SafeBinaryRead reader;
        // Two Init calls are needed: this one supplies the stored tree, the next one the window to
        // read from.
        reader.Init(*type->second.GetOldType(), info->byteStart, info->byteSize, nullptr,
                    kSerializedFileMode);
        reader.Init(window, info->byteStart, info->byteSize, true);
        // Must precede the transfer: fields the data does not fill then hold their reset values,
        // not leftovers of a live object.
        object->Reset();
        object->VirtualRedirectTransfer(reader);
        int end = reader.End();
        if (end - info->byteStart > info->byteSize)
            DebugStringToFile("position - info.byteStart > info.byteSize", 0, "SerializedFile", 794,
                              kLogFatal);
        // Objects with their own tree always come this way, so for them it does not count as a
        // tolerant read.
        if (tolerantRead)
            *tolerantRead = !perObjectTree;
    }
    // Hands out the type entry's own tree, not a copy.
    if (storedTree)
        *storedTree = const_cast<TypeTree*>(type->second.GetOldType());
    return object;
}
