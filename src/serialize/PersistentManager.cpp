/*
 * Turns paths and local IDs into instance IDs and back, and uses that mapping to load objects from
 * serialized files on demand or a file at a time. A path becomes a path ID; GetStreamNameSpace
 * opens the reader for it, and PostLoadStreamNameSpace links the file's external references to
 * path IDs. Reading pushes the path ID on m_ActiveNameSpace, through which FileIDToMemoryID and
 * MemoryIDToFileID translate references. Instance IDs outlive the readers, so a file can be closed
 * and opened again without changing what a reference means.
 */
#include "serialize/PersistentManager.h"

#include "core/BaseObject.h"
#include "core/Logging.h"
#include "core/StringHelpers.h"
#include "platform/wii/File.h"
#include "platform/wii/LoadingScreen.h"
#include "serialize/RemapPPtrTransfer.h"
#include "serialize/StdConverters.h"
#include "serialize/TransferFlags.h"

#include <climits>

PersistentManager* gPersistentManager = nullptr;

PersistentManager& GetPersistentManager() { return *gPersistentManager; }

namespace {
const int kFileBlockSize = 16384;
} // namespace

// ---- Remapper ----

namespace {
// How far past its end the back vector grows for a new ID; IDs further out go to the table, so
// one ID chosen far beyond the rest costs one slot, not the vector up to it.
const size_t kHeapVectorSlack = 1024;

// Insert sizes a vector by path ID, so the bound also limits how far one stray ID can make that
// vector grow.
bool IsPathIDInRange(SInt32 pathID) { return pathID >= 0 && pathID < Remapper::kPathIDLimit; }

void ReportPathIDOutOfRange(SInt32 pathID) {
    DebugStringToFile(
        Format("Path ID %d is out of range for instance IDs", static_cast<int>(pathID)).c_str(), 0,
        "PersistentManager", 0, kLogError);
}
} // namespace

// Takes the top bits of the 32-bit product, as many as the table size needs: with 16 slots m_Shift
// is 28, so key 1 lands in slot 9 and key 2 in slot 3. The table must have slots already, since a
// shift by the initial 32 is undefined; Find returns early on an empty table and Insert grows it
// first.
template <class Slot> size_t Remapper::IDTable<Slot>::Home(SInt32 key) const {
    return static_cast<size_t>((static_cast<UInt32>(key) * 2654435769u) >> m_Shift);
}

template <class Slot> const Slot* Remapper::IDTable<Slot>::Find(SInt32 key) const {
    if (m_Count == 0)
        return nullptr;
    const size_t mask = m_Slots.size() - 1;
    // The probe ends because Insert keeps at least a quarter of the slots free. A free slot proves
    // the key absent, which holds only as long as Erase leaves no gap inside a run.
    for (size_t i = Home(key);; i = (i + 1) & mask) {
        const Slot& slot = m_Slots[i];
        if (slot.instanceID == 0)
            return nullptr;
        if (slot.Key() == key)
            return &slot;
    }
}

// Starts at 16 slots and doubles from there. Home depends on m_Shift, so each used slot has to be
// placed anew rather than copied to its old index; m_Count does not change.
template <class Slot> void Remapper::IDTable<Slot>::Grow() {
    std::vector<Slot> old;
    old.swap(m_Slots);
    const size_t size = old.empty() ? 16 : old.size() * 2;
    m_Slots.assign(size, Slot());
    // Ends at 32 minus the base-2 logarithm of the size: 16 slots give 28, 32 slots give 27.
    m_Shift = 32;
    for (size_t n = size; n > 1; n >>= 1)
        --m_Shift;
    const size_t mask = size - 1;
    for (const Slot& slot : old) {
        if (slot.instanceID == 0)
            continue;
        size_t i = Home(slot.Key());
        while (m_Slots[i].instanceID != 0)
            i = (i + 1) & mask;
        m_Slots[i] = slot;
    }
}

template <class Slot> void Remapper::IDTable<Slot>::Insert(const Slot& slot) {
    // With 16 slots the twelfth entry still fits (48 > 48 is false) and the thirteenth doubles the
    // table first. On a table without slots the test is 4 > 0, so the first insertion allocates
    // it.
    if ((m_Count + 1) * 4 > m_Slots.size() * 3)
        Grow();
    const size_t mask = m_Slots.size() - 1;
    size_t i = Home(slot.Key());
    while (m_Slots[i].instanceID != 0)
        i = (i + 1) & mask;
    m_Slots[i] = slot;
    ++m_Count;
}

template <class Slot> bool Remapper::IDTable<Slot>::Erase(SInt32 key) {
    const Slot* found = Find(key);
    if (!found)
        return false;
    const size_t mask = m_Slots.size() - 1;
    size_t hole = static_cast<size_t>(found - m_Slots.data());
    // Move back every later slot of the run that may live in the hole, so that each stays
    // reachable from its home without passing a free slot.
    for (size_t i = (hole + 1) & mask; m_Slots[i].instanceID != 0; i = (i + 1) & mask) {
        // The second form below handles a run that wraps round the end. With the hole at 14 and a
        // slot at 1, a home of 15 lets the slot stay, while a home of 14 moves it into the hole,
        // because a probe from 14 would stop there.
        const size_t home = Home(m_Slots[i].Key());
        // The slot stays where it is when its home lies cyclically in (hole, i].
        const bool stays = hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
        if (stays)
            continue;
        m_Slots[hole] = m_Slots[i];
        hole = i;
    }
    m_Slots[hole] = Slot();
    --m_Count;
    return true;
}

// Writes both directions and counts the pair once. The callers check the path ID's range and clear
// old mappings first, because neither table looks for duplicates.
void Remapper::Insert(SInt32 pathID, SInt32 fileID, SInt32 instanceID) {
    if (static_cast<size_t>(pathID) >= m_FileToHeapIDs.size())
        m_FileToHeapIDs.resize(static_cast<size_t>(pathID) + 1);
    m_FileToHeapIDs[pathID].Insert(LocalSlot{fileID, instanceID});
    ++m_MappingCount;
    if (instanceID > 0 && (instanceID & 1) == 0) {
        const size_t index = static_cast<size_t>(instanceID >> 1);
        // On an empty vector ID 2046 has index 1023 and still extends it, while ID 2048 has index
        // 1024 and goes to the table. Indices skipped by the growth get path ID -1 and read as
        // unmapped.
        if (index >= m_HeapToFileIDs.size() && index < m_HeapToFileIDs.size() + kHeapVectorSlack)
            m_HeapToFileIDs.resize(index + 1, PathIDAndFileID{0, -1});
        if (index < m_HeapToFileIDs.size()) {
            m_HeapToFileIDs[index] = PathIDAndFileID{fileID, pathID};
            return;
        }
    }
    m_OtherHeapToFileIDs.Insert(InstanceSlot{instanceID, pathID, fileID});
}

// Clears the back direction only. The caller uses the returned pair to erase the forward entry and
// to lower m_MappingCount, otherwise the two directions would disagree.
bool Remapper::EraseFileID(SInt32 instanceID, PathIDAndFileID* old) {
    if (instanceID > 0 && (instanceID & 1) == 0) {
        const size_t index = static_cast<size_t>(instanceID >> 1);
        if (index < m_HeapToFileIDs.size() && m_HeapToFileIDs[index].pathID >= 0) {
            *old = m_HeapToFileIDs[index];
            m_HeapToFileIDs[index].pathID = -1;
            return true;
        }
    }
    // An even ID can be here too: one that was too far out when inserted stays in the table even
    // after the vector has grown past its index.
    const InstanceSlot* slot = m_OtherHeapToFileIDs.Find(instanceID);
    if (!slot)
        return false;
    *old = PathIDAndFileID{slot->fileID, slot->pathID};
    // The pair has been copied out before this call, since erasing overwrites the slot that the
    // pointer refers to.
    m_OtherHeapToFileIDs.Erase(instanceID);
    return true;
}

// A known pair keeps its ID for as long as it stays mapped, so repeated requests agree. New IDs
// ascend by two from 2, which keeps them positive and even and so suited to the vector.
SInt32 Remapper::GetOrGenerateMemoryID(SInt32 pathID, SInt32 fileID) {
    if (!IsPathIDInRange(pathID)) {
        ReportPathIDOutOfRange(pathID);
        return 0;
    }
    if (static_cast<size_t>(pathID) < m_FileToHeapIDs.size())
        if (const LocalSlot* slot = m_FileToHeapIDs[pathID].Find(fileID))
            return slot->instanceID;
    // Keeps the addition below from overflowing: the last ID handed out is 2147483646, and every
    // later request for a new pair gets 0.
    if (m_HighestMemoryID > INT32_MAX - 2) {
        DebugStringToFile("No instance IDs left for objects of files", 0, "PersistentManager", 0,
                          kLogError);
        return 0;
    }
    // Every mapped ID is at most the highest + 1, so the new one is free.
    m_HighestMemoryID += 2;
    Insert(pathID, fileID, m_HighestMemoryID);
    return m_HighestMemoryID;
}

SInt32 Remapper::FindMemoryID(SInt32 pathID, SInt32 fileID) const {
    if (pathID < 0 || static_cast<size_t>(pathID) >= m_FileToHeapIDs.size())
        return 0;
    const LocalSlot* slot = m_FileToHeapIDs[pathID].Find(fileID);
    return slot ? slot->instanceID : 0;
}

// Looks in the vector first and then in the table, because an even ID may be in either, depending
// on the vector's size when it was mapped.
bool Remapper::FindFileID(SInt32 instanceID, PathIDAndFileID* out) const {
    if (instanceID > 0 && (instanceID & 1) == 0) {
        const size_t index = static_cast<size_t>(instanceID >> 1);
        if (index < m_HeapToFileIDs.size() && m_HeapToFileIDs[index].pathID >= 0) {
            *out = m_HeapToFileIDs[index];
            return true;
        }
    }
    const InstanceSlot* slot = m_OtherHeapToFileIDs.Find(instanceID);
    if (!slot)
        return false;
    *out = PathIDAndFileID{slot->fileID, slot->pathID};
    return true;
}

void Remapper::SetupRemapping(SInt32 pathID, SInt32 fileID, SInt32 instanceID) {
    if (!IsPathIDInRange(pathID)) {
        ReportPathIDOutOfRange(pathID);
        return;
    }
    // The pair's former ID has to leave both directions before Insert, or it would go on pointing
    // to a pair that now belongs to another ID.
    if (SInt32 old = FindMemoryID(pathID, fileID)) {
        PathIDAndFileID dropped;
        EraseFileID(old, &dropped);
        m_FileToHeapIDs[pathID].Erase(fileID);
        --m_MappingCount;
    }
    if (instanceID == 0)
        return; // names no object
    // The ID may still belong to a different pair; that pair loses its mapping and would get a new
    // ID at the next request.
    RemoveInstanceID(instanceID);
    // The mark raised below is rounded down to an even number: a chosen ID of 7 makes it 6, and
    // the next ID handed out is 8.
    Insert(pathID, fileID, instanceID);
    // An ID chosen by a caller must never be handed out again for another pair.
    if (instanceID > m_HighestMemoryID)
        m_HighestMemoryID = instanceID & ~SInt32(1);
}

void Remapper::RemoveInstanceID(SInt32 instanceID) {
    PathIDAndFileID old;
    if (instanceID == 0 || !EraseFileID(instanceID, &old))
        return;
    // The path ID needs no range check, since Insert made room for it when the pair was mapped.
    m_FileToHeapIDs[old.pathID].Erase(old.fileID);
    --m_MappingCount;
}

void Remapper::GetMemoryIDsAtPath(SInt32 pathID, std::vector<SInt32>* instanceIDs) const {
    if (pathID < 0 || static_cast<size_t>(pathID) >= m_FileToHeapIDs.size())
        return;
    // Walks the raw slots, so the cost follows the table's size rather than its number of entries,
    // and free slots have to be skipped.
    for (const LocalSlot& slot : m_FileToHeapIDs[pathID].GetSlots())
        if (slot.instanceID != 0)
            instanceIDs->push_back(slot.instanceID);
}

// ---- Set-up ----

PersistentManager::PersistentManager(int options, int cacheCount)
    : m_Remapper(new Remapper()), m_CacheCount(cacheCount), m_Options(options) {
    // The latest manager constructed takes over the global pointer; the destructor clears it only
    // if it still refers to the manager being destroyed.
    gPersistentManager = this;
    InitializeStdConverters();
}

PersistentManager::~PersistentManager() {
    for (StreamNameSpace& s : m_Streams) {
        delete s.stream;
        s.stream = nullptr;
    }
    delete m_Remapper;
    m_Remapper = nullptr;
    if (gPersistentManager == this)
        gPersistentManager = nullptr;
}

void PersistentManager::SetPathRemap(const std::string& source, const std::string& target) {
    m_RemapSource = source;
    m_RemapTarget = target;
}

std::string PersistentManager::RemapToAbsolutePath(const std::string& path) {
    // The whole path has to match, ignoring case, for the target to replace it. An empty source
    // turns the replacement off.
    if (!m_RemapSource.empty() && stricmp(m_RemapSource.c_str(), path.c_str()) == 0)
        return m_RemapTarget;
    return PathToAbsolutePath(path);
}

// The three vectors grow together, so that one path ID is a valid index into each of them.
void PersistentManager::AddStream() {
    m_Streams.push_back(StreamNameSpace());
    m_LocalToGlobalNameSpace.push_back(IDRemap());
    m_GlobalToLocalNameSpace.push_back(IDRemap());
}

// ---- Opening files ----

StreamNameSpace* PersistentManager::GetStreamNameSpace(int pathID) {
    if (pathID < 0 || static_cast<size_t>(pathID) >= m_Streams.size())
        return nullptr;
    // An entry with a null reader is a normal result for a known path whose file is missing or
    // unreadable, so callers test both the entry and its reader. Nothing records a failure, hence
    // each later request tries the file again.
    if (m_Streams[pathID].stream)
        return &m_Streams[pathID];
    std::string name = PathIDToPathName(pathID);
    if (name.empty())
        return &m_Streams[pathID];
    std::string absolute = RemapToAbsolutePath(name);
    if (!IsFileCreated(absolute))
        return &m_Streams[pathID];
    SerializedFile* file = new SerializedFile();
    if (!file->Initialize(absolute, kFileBlockSize, m_CacheCount, true, 0)) {
        delete file;
        // The engine treats the objects as unavailable without a word; the host says which file.
        PrintDiscFileHint(absolute, "it is not a serialized file the player reads (cut short or damaged)",
                          "the objects it holds are not loaded, and what refers to them is left empty");
        return &m_Streams[pathID];
    }
    // The reader has to be stored before the next call, which fetches it from the entry by path
    // ID.
    m_Streams[pathID].stream = file;
    PostLoadStreamNameSpace(pathID);
    // Inserting the externals' paths may have moved the streams.
    return &m_Streams[pathID];
}

void PersistentManager::PostLoadStreamNameSpace(int pathID) {
    SerializedFile* file = m_Streams[pathID].stream;
    // Only ever raises the value, so that local IDs given out in this file before it was opened
    // are not given out again.
    if (file->GetHighestID() > m_Streams[pathID].highestID)
        m_Streams[pathID].highestID = file->GetHighestID();
    // A copy: the reader is not touched while paths are inserted, but stay independent of it.
    const std::vector<FileIdentifier> externals = file->GetExternalRefs();
    for (size_t i = 0; i < externals.size(); ++i) {
        // Gives the referenced file a path ID but does not open it, so opening one file does not
        // pull in the files it refers to.
        int externalPathID = InsertFileIdentifier(externals[i], true);
        if (externalPathID < 0)
            continue;
        // File indices start at 1, because 0 stands for the file itself: the second external has
        // index 2. If two externals name the same path, both indices resolve to it and the reverse
        // map keeps the later one.
        SInt32 fileIndex = static_cast<SInt32>(i + 1);
        m_LocalToGlobalNameSpace[pathID][fileIndex] = externalPathID;
        m_GlobalToLocalNameSpace[pathID][externalPathID] = fileIndex;
    }
    // Set after the loop, so that a file listed among its own externals is still written as index
    // 0.
    m_LocalToGlobalNameSpace[pathID][0] = pathID;
    m_GlobalToLocalNameSpace[pathID][pathID] = 0;
}

SerializedFile* PersistentManager::GetSerializedFile(const std::string& path) {
    StreamNameSpace* stream = GetStreamNameSpace(InsertPathName(path, true));
    return stream ? stream->stream : nullptr;
}

void PersistentManager::UnloadStream(const std::string& path) {
    int pathID = InsertPathName(path, false);
    if (pathID < 0 || static_cast<size_t>(pathID) >= m_Streams.size() || !m_Streams[pathID].stream)
        return;
    // Both maps are emptied with the reader because they mirror its external list, and
    // PostLoadStreamNameSpace fills them when the file opens again. The entry keeps highestID.
    delete m_Streams[pathID].stream;
    m_Streams[pathID].stream = nullptr;
    m_LocalToGlobalNameSpace[pathID].clear();
    m_GlobalToLocalNameSpace[pathID].clear();
}

// ---- Loading ----

void PersistentManager::AwakeObject(Object& object) {
    if (m_Options & kCheckConsistencyBeforeAwake)
        object.CheckConsistency();
    // The marks are cleared last, so that any set on the object while it wakes do not remain.
    object.AwakeFromLoad(true);
    object.SetPersistentMarks(false);
}

Object* PersistentManager::ReadAndActivate(int pathID, SInt32 localID, SInt32 instanceID) {
    StreamNameSpace* stream = GetStreamNameSpace(pathID);
    if (!stream || !stream->stream)
        return nullptr;
    SerializedFile* file = stream->stream;
    // References met during the read resolve against the top of this stack. The entry is popped
    // before the object wakes, as waking may start reads of other files that push their own path
    // IDs.
    m_ActiveNameSpace.push_back(pathID);
    Object* object = file->ReadObject(localID, instanceID, nullptr, nullptr, nullptr);
    m_ActiveNameSpace.pop_back();
    if (!object)
        return nullptr;
    object->SetIsPersistent(true);
    AwakeObject(*object);
    return object;
}

// Works from the mapping alone: an instance ID with no pair yields null. It does not check whether
// the object is already in memory, as LoadFileCompletely does.
Object* PersistentManager::ReadObject(int instanceID) {
    Remapper::PathIDAndFileID where;
    if (!m_Remapper->FindFileID(instanceID, &where))
        return nullptr;
    return ReadAndActivate(where.pathID, where.fileID, instanceID);
}

int PersistentManager::LoadFileCompletely(const std::string& path, SInt32* localIDs, int count) {
    int pathID = InsertPathName(path, true);
    StreamNameSpace* stream = GetStreamNameSpace(pathID);
    if (!stream || !stream->stream)
        return 1;
    // The list is taken in full before the first read, so it stays valid if a wake-up closes the
    // reader. A count other than -1 without a usable list leaves it empty, and the call still
    // returns 0.
    std::vector<SInt32> all;
    if (count == -1) {
        stream->stream->GetAllFileIDs(&all);
    } else if (localIDs && count > 0) {
        all.assign(localIDs, localIDs + count);
    }
    for (SInt32 localID : all) {
        if (localID == 0)
            continue; // names no object
        SInt32 instanceID = m_Remapper->GetOrGenerateMemoryID(pathID, localID);
        // An object can already be in memory here, for example because an earlier one in the list
        // pulled it in through a reference; reading it again would duplicate it.
        if (instanceID == 0 || Object::IDToPointer(instanceID))
            continue;
        // A wake-up may have read other files or closed this one: take the reader anew.
        stream = GetStreamNameSpace(pathID);
        if (!stream || !stream->stream)
            continue;
        SerializedFile* file = stream->stream;
        m_ActiveNameSpace.push_back(pathID);
        wii::ProcessLoadingScreen(true);
        Object* object = file->ReadObject(localID, instanceID, nullptr, nullptr, nullptr);
        m_ActiveNameSpace.pop_back();
        if (object) {
            object->SetIsPersistent(true);
            AwakeObject(*object);
        }
    }
    wii::ProcessLoadingScreen(true);
    // An object that could not be read does not change this result, which only tells that the file
    // was open at the start.
    return 0;
}

int PersistentManager::GetInstanceIDFromPathAndFileID(const std::string& path, int localID) {
    if (localID == 0)
        return 0;
    int pathID = InsertPathName(path, true);
    if (pathID < 0)
        return 0;
    // The file is not opened, so the local ID is not checked against it and the pair gets an ID
    // even if the file has no such object.
    return m_Remapper->GetOrGenerateMemoryID(pathID, localID);
}

// ---- Reference mapping ----

// Both directions need the file being read or written; outside of one there is nothing to
// resolve against, so they answer the null reference.
void PersistentManager::FileIDToMemoryID(SInt32 fileID, SInt32 localID, SInt32* instanceID) {
    *instanceID = 0;
    if (localID == 0 || m_ActiveNameSpace.empty())
        return;
    SInt32 top = m_ActiveNameSpace.back();
    SInt32 pathID = top;
    // Index 0 means the file being read and needs no look-up. If index 2 of that file maps to path
    // ID 5, the reference becomes the pair (5, localID); an unknown index leaves the null
    // reference.
    if (fileID != 0) {
        const IDRemap& local = m_LocalToGlobalNameSpace[top];
        IDRemap::const_iterator it = local.find(fileID);
        if (it == local.end())
            return;
        pathID = it->second;
    }
    *instanceID = m_Remapper->GetOrGenerateMemoryID(pathID, localID);
}

bool PersistentManager::MemoryIDToFileID(SInt32 instanceID, SInt32* fileID, SInt32* localID) {
    *fileID = 0;
    *localID = 0;
    // The null reference is a valid answer, 0 and 0 with true. False means the ID could not be
    // expressed, and both outputs are 0 then as well.
    if (instanceID == 0)
        return true;
    Remapper::PathIDAndFileID where;
    if (!m_Remapper->FindFileID(instanceID, &where) || m_ActiveNameSpace.empty())
        return false;
    SInt32 top = m_ActiveNameSpace.back();
    IDRemap& globalToLocal = m_GlobalToLocalNameSpace[top];
    IDRemap::const_iterator it = globalToLocal.find(where.pathID);
    SInt32 index;
    if (it != globalToLocal.end()) {
        index = it->second;
    } else {
        // The target's file is not yet among the externals of the file on top, so it is added. The
        // index is the list's size after the addition, which matches the numbering from 1 in
        // PostLoadStreamNameSpace: with two externals present the new one is 3. Recording it in
        // both maps lets later references to that file reuse it.
        SerializedFile* file = m_Streams[top].stream;
        if (!file)
            return false; // no table to record the new external reference in
        file->AddExternalRef(PathIDToFileIdentifier(where.pathID));
        index = static_cast<SInt32>(file->GetExternalRefs().size());
        globalToLocal[where.pathID] = index;
        m_LocalToGlobalNameSpace[top][index] = where.pathID;
    }
    *fileID = index;
    *localID = where.fileID;
    return true;
}

// ---- Persistence of objects ----

void PersistentManager::MakeObjectsPersistent(const int* instanceIDs, int* localIDs, int count,
                                              const std::string& path) {
    int pathID = InsertPathName(path, true);
    // From here on the loop inserts no path, so m_Streams does not move while it runs.
    if (pathID < 0 || !instanceIDs || !localIDs)
        return;
    for (int i = 0; i < count; ++i) {
        Object* object = Object::IDToPointer(instanceIDs[i]);
        if (!object) {
            DebugStringToFile(Format("Can't make the object with instance ID %d persistent: it "
                                     "does not exist",
                                     instanceIDs[i])
                                  .c_str(),
                              0, "PersistentManager", 0, kLogError);
            continue;
        }
        if (object->IsPersistent()) {
            Remapper::PathIDAndFileID where;
            // An object already stored under this path stays as it is if the caller wants no
            // particular local ID or the one it has. Otherwise it leaves its old place first, and
            // its old entry is destroyed if that file is open.
            if (m_Remapper->FindFileID(instanceIDs[i], &where) && where.pathID == pathID &&
                (localIDs[i] == 0 || localIDs[i] == where.fileID))
                continue;
            MakeObjectUnpersistent(instanceIDs[i], kDestroyFromFile);
        }
        StreamNameSpace& stream = m_Streams[pathID];
        SInt32 localID = localIDs[i];
        // Picks one above the highest ID known from the entry or the open reader: with 7 and 9 the
        // object gets 10. Raising highestID below makes the next object of the same call get 11.
        if (localID == 0) {
            SInt32 highest = stream.highestID;
            if (stream.stream && stream.stream->GetHighestID() > highest)
                highest = stream.stream->GetHighestID();
            localID = highest + 1;
        }
        if (localID > stream.highestID)
            stream.highestID = localID;
        // If the local ID belonged to another object, that object's mapping is dropped here.
        m_Remapper->SetupRemapping(pathID, localID, instanceIDs[i]);
        localIDs[i] = localID;
        object->SetIsPersistent(true);
        object->SetPersistentMarks(true);
    }
}

void PersistentManager::MakeObjectPersistentAtFileID(int instanceID, int localID,
                                                     const std::string& path) {
    MakeObjectsPersistent(&instanceID, &localID, 1, path);
}

void PersistentManager::MakeObjectUnpersistent(int instanceID, UnpersistMode mode) {
    Object* object = Object::IDToPointer(instanceID);
    // An object in memory that is not persistent has nothing to undo. One that is not loaded may
    // still have a mapping, so a null pointer goes on.
    if (object && !object->IsPersistent())
        return;
    // Has to come before the mapping is removed, since DestroyFromFile finds the file and local ID
    // through it.
    if (mode == kDestroyFromFile)
        DestroyFromFile(instanceID);
    m_Remapper->RemoveInstanceID(instanceID);
    if (object)
        object->SetIsPersistent(false);
}

void PersistentManager::DestroyFromFile(int instanceID) {
    Remapper::PathIDAndFileID where;
    if (!m_Remapper->FindFileID(instanceID, &where))
        return;
    if (where.pathID < 0 || static_cast<size_t>(where.pathID) >= m_Streams.size())
        return;
    // Acts only on a reader that is already open; a closed file is not opened for this.
    if (SerializedFile* file = m_Streams[where.pathID].stream)
        file->DestroyObject(where.fileID);
}

// ---- Queries ----

int PersistentManager::GetSerializedClassID(SInt32 instanceID) {
    Remapper::PathIDAndFileID where;
    if (!m_Remapper->FindFileID(instanceID, &where))
        return -1;
    StreamNameSpace* stream = GetStreamNameSpace(where.pathID);
    // IsAvailable is asked first, so that GetClassID is only called for an entry the file can
    // deliver.
    if (!stream || !stream->stream || !stream->stream->IsAvailable(where.fileID))
        return -1;
    return stream->stream->GetClassID(where.fileID);
}

bool PersistentManager::IsObjectAvailable(int instanceID) {
    int classID = GetSerializedClassID(instanceID);
    if (classID < 0)
        return false;
    // An entry in the file is not enough: its class must also be registered, have a factory and
    // not be abstract. The object itself is not loaded.
    Object::RTTI* rtti = Object::ClassIDToRTTI(classID);
    return rtti && rtti->factory && !rtti->isAbstract;
}

void PersistentManager::GetAllFileIDs(const std::string& path, std::vector<SInt32>* localIDs) {
    localIDs->clear();
    StreamNameSpace* stream = GetStreamNameSpace(InsertPathName(path, true));
    if (stream && stream->stream)
        stream->stream->GetAllFileIDs(localIDs);
}

// Adds to the caller's set without clearing it. It goes by the mapping and not by the file's
// contents, so it also finds objects made persistent under this path that the file does not list.
void PersistentManager::GetLoadedObjectIDsAtPath(const std::string& path,
                                                 std::set<SInt32>* instanceIDs) {
    int pathID = InsertPathName(path, true);
    if (pathID < 0)
        return;
    std::vector<SInt32> mapped;
    m_Remapper->GetMemoryIDsAtPath(pathID, &mapped);
    for (SInt32 id : mapped)
        if (Object::IDToPointer(id))
            instanceIDs->insert(id);
}

void PersistentManager::GetObjectIDsAtPath(const std::string& path, std::set<SInt32>* instanceIDs) {
    int pathID = InsertPathName(path, true);
    if (pathID < 0)
        return;
    StreamNameSpace* stream = GetStreamNameSpace(pathID);
    if (stream && stream->stream) {
        std::vector<SInt32> localIDs;
        stream->stream->GetAllFileIDs(&localIDs);
        // Each object listed in the file gets an instance ID here if it had none, loaded or not.
        for (SInt32 localID : localIDs) {
            if (localID == 0)
                continue;
            if (SInt32 id = m_Remapper->GetOrGenerateMemoryID(pathID, localID))
                instanceIDs->insert(id);
        }
    }
    // Adds loaded objects mapped to this path that are missing from the file's own list; the set
    // absorbs those found twice.
    GetLoadedObjectIDsAtPath(path, instanceIDs);
}

// Counting has the side effects of GetObjectIDsAtPath: the file is opened if possible and instance
// IDs are handed out.
int PersistentManager::CountObjectIDsAtPath(const std::string& path) {
    std::set<SInt32> ids;
    GetObjectIDsAtPath(path, &ids);
    return static_cast<int>(ids.size());
}

void PersistentManager::SuggestFileIDToHeapIDs(const std::string& path,
                                               const IDRemap& localToInstanceIDs) {
    int pathID = InsertPathName(path, true);
    StreamNameSpace* stream = GetStreamNameSpace(pathID);
    if (!stream || !stream->stream)
        return;
    std::vector<SInt32> localIDs;
    stream->stream->GetAllFileIDs(&localIDs);
    // Goes through the file's own IDs, so suggestions for local IDs it lacks are ignored. A pair
    // that already has an instance ID keeps it, which means suggestions only work before anything
    // has asked for that pair.
    for (SInt32 localID : localIDs) {
        if (m_Remapper->FindMemoryID(pathID, localID) != 0)
            continue;
        IDRemap::const_iterator suggested = localToInstanceIDs.find(localID);
        if (suggested == localToInstanceIDs.end() || suggested->second == 0)
            continue;
        // The suggested ID must belong neither to an object in memory nor to another pair. If two
        // local IDs suggest the same one, the first takes it and the second stays unmapped until
        // asked for.
        Remapper::PathIDAndFileID taken;
        if (Object::IDToPointer(suggested->second) ||
            m_Remapper->FindFileID(suggested->second, &taken))
            continue;
        m_Remapper->SetupRemapping(pathID, localID, suggested->second);
    }
}

std::string PersistentManager::GetPathName(SInt32 instanceID) {
    Remapper::PathIDAndFileID where;
    if (!m_Remapper->FindFileID(instanceID, &where))
        return std::string();
    return PathIDToPathName(where.pathID);
}

// ---- Path names ----

int PathNamePersistentManager::InsertPathName(const std::string& path, bool create) {
    // The lower-cased name is only the key, so "Level0" and "level0" share one path ID, while
    // PathIDToPathName returns the spelling that came first.
    std::string lower = ToLower(path);
    std::map<std::string, UInt32>::const_iterator it = m_PathToID.find(lower);
    if (it != m_PathToID.end())
        return static_cast<int>(it->second);
    if (!create)
        return -1;
    // The new ID is the current number of names. The name and the stream entry have to be appended
    // together, or later path IDs would index the wrong stream.
    int id = static_cast<int>(m_PathNames.size());
    m_PathToID[lower] = static_cast<UInt32>(id);
    m_PathNames.push_back(path);
    AddStream();
    return id;
}

int PathNamePersistentManager::InsertFileIdentifier(const FileIdentifier& identifier, bool create) {
    return InsertPathName(identifier.pathName, create);
}

std::string PathNamePersistentManager::PathIDToPathName(int pathID) {
    if (pathID < 0 || static_cast<size_t>(pathID) >= m_PathNames.size())
        return std::string();
    return m_PathNames[pathID];
}

FileIdentifier PathNamePersistentManager::PathIDToFileIdentifier(int pathID) {
    FileIdentifier identifier;
    identifier.pathName = PathIDToPathName(pathID);
    return identifier;
}

// ---- Utilities ----

void CollectAndProduceIsland(Object& object, std::map<SInt32, SInt32>* remap) {
    std::set<SInt32> island;
    CollectPPtrs(object, &island);
    for (SInt32 id : island) {
        // IDs that already have a twin are left alone, so the same map can be passed for several
        // objects and their common references share one twin.
        if (remap->count(id))
            continue;
        Object* source = Object::IDToPointer(id);
        // A reference to an object not in memory gets no twin and no entry in the map; it is not
        // loaded for this.
        if (!source)
            continue;
        Object* twin = Object::Produce(source->GetClassID(), 0);
        if (twin)
            (*remap)[id] = twin->GetInstanceID();
    }
}

void delete_object(Object* object) {
    if (!object)
        return;
    delete object;
}
