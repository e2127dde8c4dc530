#pragma once
// Which engine object came from which file. Files are named by path IDs, objects in a file by
// (path ID, local ID); the remapper hands out the instance ID of such a pair (2, 4, 6, ...) the
// first time anybody asks, loaded or not. Files are opened lazily, objects read on demand (a
// reference followed to an object not in memory) or a whole file at a time (level loading),
// marked persistent and woken. While an object is read its file's path ID is on the active
// name-space stack, so the file indices of its references resolve against that file.
#include "core/Types.h"
#include "serialize/SerializedFile.h"

#include <map>
#include <set>
#include <string>
#include <vector>

class Object;
class TypeTree;

enum UnpersistMode {
    kDontDestroyFromFile = 0, // forget the mapping only
    kDestroyFromFile = 1,     // also mark the object destroyed in its open file
};

// One entry per known path: the file's reader while it is open, and the highest local ID known
// for the file (from the file, or handed to objects made persistent in it).
struct StreamNameSpace {
    SerializedFile* stream = nullptr;
    SInt32 highestID = 0;
};

// The two directions of the instance ID mapping of file objects. Path IDs are the manager's
// indices (0, 1, 2, ... in order of first use). Per path, an open-addressing table from local ID
// to instance ID; back from instance ID to pair, a vector indexed by ID / 2 for the positive even
// IDs the remapper hands out (they ascend, so the vector grows at its end), and an
// open-addressing table for the others (run-time IDs made persistent, IDs chosen far beyond the
// rest). Every look-up is O(1) expected; instance ID 0 names no object and is never mapped.
class Remapper {
public:
    struct PathIDAndFileID {
        SInt32 fileID; // the local ID inside the file
        SInt32 pathID;
        friend bool operator<(const PathIDAndFileID& a, const PathIDAndFileID& b) {
            if (a.pathID != b.pathID)
                return a.pathID < b.pathID;
            return a.fileID < b.fileID;
        }
    };
    // Path IDs from 0 up to this bound (exclusive) can be mapped; others are refused.
    static constexpr SInt32 kPathIDLimit = 1 << 16;

    Remapper() : m_HighestMemoryID(0) {}

    // The pair's instance ID, handed out (highest + 2) when the pair has none; 0 when none is
    // left or the path ID is out of range.
    SInt32 GetOrGenerateMemoryID(SInt32 pathID, SInt32 fileID);
    // 0 when the pair has no instance ID.
    SInt32 FindMemoryID(SInt32 pathID, SInt32 fileID) const;
    bool FindFileID(SInt32 instanceID, PathIDAndFileID* out) const;
    // Maps the pair and the instance ID to each other, dropping whatever either had before.
    // Instance ID 0 only drops the pair's mapping.
    void SetupRemapping(SInt32 pathID, SInt32 fileID, SInt32 instanceID);
    void RemoveInstanceID(SInt32 instanceID);

    // Appends the instance IDs mapped to pairs of the path, in no particular order.
    void GetMemoryIDsAtPath(SInt32 pathID, std::vector<SInt32>* instanceIDs) const;
    // The number of mapped pairs.
    size_t GetMappingCount() const { return m_MappingCount; }
    SInt32 GetHighestMemoryID() const { return m_HighestMemoryID; }

private:
    // Open addressing with linear probing from a Fibonacci hash of the slot's key; a slot whose
    // instance ID is 0 is free. Erasing shifts the following run back, so there are no
    // tombstones. Defined and instantiated in the .cpp only.
    template <class Slot> class IDTable {
    public:
        const Slot* Find(SInt32 key) const;
        // Inserts a slot whose key is not in the table.
        void Insert(const Slot& slot);
        // False when the key is not in the table.
        bool Erase(SInt32 key);
        bool Empty() const { return m_Count == 0; }
        const std::vector<Slot>& GetSlots() const { return m_Slots; }

    private:
        size_t Home(SInt32 key) const;
        void Grow();
        std::vector<Slot> m_Slots; // power-of-two size, at most three quarters used
        size_t m_Count = 0;
        int m_Shift = 32;
    };
    struct LocalSlot { // one pair of a path, by local ID
        SInt32 fileID;
        SInt32 instanceID;
        SInt32 Key() const { return fileID; }
    };
    struct InstanceSlot { // one pair, by instance ID
        SInt32 instanceID;
        SInt32 pathID;
        SInt32 fileID;
        SInt32 Key() const { return instanceID; }
    };

    // Maps an instance ID that has no mapping to a pair that has none.
    void Insert(SInt32 pathID, SInt32 fileID, SInt32 instanceID);
    // Drops the instance ID's entry of the back direction; false when it has none.
    bool EraseFileID(SInt32 instanceID, PathIDAndFileID* old);

    std::vector<IDTable<LocalSlot>> m_FileToHeapIDs; // by path ID
    std::vector<PathIDAndFileID> m_HeapToFileIDs;    // by instance ID / 2; path ID -1: none
    IDTable<InstanceSlot> m_OtherHeapToFileIDs;      // the instance IDs not in the vector
    size_t m_MappingCount = 0;
    SInt32 m_HighestMemoryID;
};

class PersistentManager {
public:
    typedef std::map<SInt32, SInt32> IDRemap;

    // Registers the standard type converters and becomes the program's persistent manager.
    PersistentManager(int options, int cacheCount);
    virtual ~PersistentManager();
    PersistentManager(const PersistentManager&) = delete;
    PersistentManager& operator=(const PersistentManager&) = delete;

    // ---- Naming ----
    // The path ID of a path; with create false, -1 for an unknown path.
    virtual int InsertPathName(const std::string& path, bool create) = 0;
    virtual int InsertFileIdentifier(const FileIdentifier& identifier, bool create) = 0;
    virtual std::string PathIDToPathName(int pathID) = 0;
    virtual FileIdentifier PathIDToFileIdentifier(int pathID) = 0;

    // ---- Set-up ----
    void SetPathRemap(const std::string& source, const std::string& target);
    std::string RemapToAbsolutePath(const std::string& path);

    // ---- Loading ----
    // Loads one object on demand; null when it cannot.
    Object* ReadObject(int instanceID);
    // Loads the listed objects of a file (all of them with count -1) that are not loaded yet;
    // 0 on success, 1 when the file cannot be opened.
    int LoadFileCompletely(const std::string& path, SInt32* localIDs, int count);
    // The file's reader, opening it if needed; null when it cannot be read.
    SerializedFile* GetSerializedFile(const std::string& path);
    // Closes a file's reader. Loaded objects and all instance IDs stay; the file opens again at
    // the next request.
    void UnloadStream(const std::string& path);
    // The pair's instance ID (handed out if needed); the object is not loaded.
    int GetInstanceIDFromPathAndFileID(const std::string& path, int localID);

    // ---- Reference mapping, while an object of a file is read ----
    void FileIDToMemoryID(SInt32 fileID, SInt32 localID, SInt32* instanceID);
    bool MemoryIDToFileID(SInt32 instanceID, SInt32* fileID, SInt32* localID);

    // ---- Making objects persistent or not ----
    // A wanted local ID of 0 takes the next free one; the chosen IDs are written back.
    void MakeObjectsPersistent(const int* instanceIDs, int* localIDs, int count,
                               const std::string& path);
    void MakeObjectPersistentAtFileID(int instanceID, int localID, const std::string& path);
    void MakeObjectUnpersistent(int instanceID, UnpersistMode mode);
    void DestroyFromFile(int instanceID);

    // ---- Queries ----
    // -1 when the ID has no file, the file is not readable or the entry is absent or destroyed.
    int GetSerializedClassID(SInt32 instanceID);
    bool IsObjectAvailable(int instanceID);
    void GetAllFileIDs(const std::string& path, std::vector<SInt32>* localIDs);
    void GetObjectIDsAtPath(const std::string& path, std::set<SInt32>* instanceIDs);
    void GetLoadedObjectIDsAtPath(const std::string& path, std::set<SInt32>* instanceIDs);
    int CountObjectIDsAtPath(const std::string& path);
    // Gives objects of a file chosen instance IDs (local ID to instance ID), where neither side
    // is taken yet.
    void SuggestFileIDToHeapIDs(const std::string& path, const IDRemap& localToInstanceIDs);
    // The path name of the object's file; empty when it has none.
    std::string GetPathName(SInt32 instanceID);

    const Remapper& GetRemapper() const { return *m_Remapper; }

protected:
    // Appends the stream and the two maps of a new path ID.
    void AddStream();

    // The stream of a path ID with its reader opened if it can be; null for an unknown ID. The
    // pointer is valid until the next path is inserted.
    StreamNameSpace* GetStreamNameSpace(int pathID);
    void PostLoadStreamNameSpace(int pathID);
    void AwakeObject(Object& object);
    // Reads one object of an open file with its path ID pushed; marks and wakes what came back.
    Object* ReadAndActivate(int pathID, SInt32 localID, SInt32 instanceID);

    std::vector<StreamNameSpace> m_Streams;
    std::vector<IDRemap> m_LocalToGlobalNameSpace; // per path: file index to path ID
    std::vector<IDRemap> m_GlobalToLocalNameSpace; // per path: path ID to file index
    Remapper* m_Remapper;
    std::string m_RemapSource;
    std::string m_RemapTarget;
    int m_CacheCount;
    std::vector<SInt32> m_ActiveNameSpace; // path IDs of the files being read, innermost last
    int m_Options;
};

// Path IDs given to lower-cased path names in order of first use; a reference to another file
// is resolved by that file's path name alone.
class PathNamePersistentManager : public PersistentManager {
public:
    PathNamePersistentManager(int options, int cacheCount) : PersistentManager(options, cacheCount) {}

    int InsertPathName(const std::string& path, bool create) override;
    int InsertFileIdentifier(const FileIdentifier& identifier, bool create) override;
    std::string PathIDToPathName(int pathID) override;
    FileIdentifier PathIDToFileIdentifier(int pathID) override;

private:
    std::map<std::string, UInt32> m_PathToID; // lower-cased names
    std::vector<std::string> m_PathNames;     // as first given
};

extern PersistentManager* gPersistentManager;
// The program's persistent manager; gPersistentManager is null while none exists.
PersistentManager& GetPersistentManager();

// Collects the instance IDs the object references (CollectPPtrs) and, for each one not yet a
// key of the map, in ascending order, produces an object of the same class with a fresh
// run-time ID and maps the old ID to it. Cloning uses it.
void CollectAndProduceIsland(Object& object, std::map<SInt32, SInt32>* remap);
// Runs the object's destructor and frees it; the object keeps its file mapping, so it can be
// loaded again. Null does nothing.
void delete_object(Object* object);
