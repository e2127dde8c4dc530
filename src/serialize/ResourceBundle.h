#pragma once
// Resource bundles: the large arrays of a level's or an asset bundle's assets (texture images,
// vertex channels and indices, audio samples, animation keys), one file per resource type, read
// into memory whole. An object holds a resource reference in place of such an array, and the
// array becomes a view of the bundle memory at load time. Bundles live in a shared level buffer
// defined by the scripts, in an asset-bundle buffer, or in a block of their own; the registry
// maps bundle IDs to their memory and size, so that every reference is checked against the
// bundle it points into.
#include "core/Types.h"
#include "serialize/SerializationMacros.h"

#include <list>
#include <map>
#include <string>
#include <vector>

namespace bundle {

enum ResourceType {
    kTexture = 0,
    kMesh = 1,
    kAudio = 2,
    kAnimation = 3,
    kResourceTypeCount = 4,
};

enum BundleReferrer {
    kAssetBundleReferrer = 0,
    kLevelReferrer = 1,
};

extern const char* const s_resourceNames[kResourceTypeCount];
// "unknown (file corruption?)" for a type of 4 or more.
const char* GetResourceTypeName(unsigned type);

// Bits 0 to 11 the type, 12 to 15 the referrer, 16 to 31 the level's build index or the asset
// bundle's index.
inline UInt32 MakeBundleId(UInt32 index, UInt32 referrer, UInt32 type) {
    return (index << 16) | ((referrer & 0xF) << 12) | (type & 0xFFF);
}
// The key of a level or asset bundle: its bundle ID with all type bits set.
inline UInt32 MakeGroupKey(UInt32 index, UInt32 referrer) { return MakeBundleId(index, referrer, 0xFFF); }
inline UInt32 GetBundleIndex(UInt32 bundleId) { return bundleId >> 16; }
inline UInt32 GetBundleReferrer(UInt32 bundleId) { return (bundleId >> 12) & 0xF; }
inline UInt32 GetBundleType(UInt32 bundleId) { return bundleId & 0xFFF; }

// Where an array lies in a bundle. "data": bits 0 and 1 the low bits of the resource type, bits 2
// to 29 the byte offset, bits 30 and 31 the type's high bits. An offset field of all ones means
// the array is stored inline in the object.
struct ResourceId {
    UInt32 data = 0xFFFFFFFFu;
    UInt32 bundleId = 0;

    bool DesignatesBundleData() const { return ((data >> 2) & 0x0FFFFFFFu) != 0x0FFFFFFFu; }
    UInt32 GetOffset() const { return data & 0x3FFFFFFCu; }
    unsigned GetType() const { return ((data >> 30) << 2) | (data & 3u); }
    static ResourceId Make(UInt32 bundleId, unsigned type, UInt32 offset) {
        ResourceId id;
        id.data = (offset & 0x3FFFFFFCu) | (type & 3u) | ((UInt32(type) >> 2) << 30);
        id.bundleId = bundleId;
        return id;
    }
    KELVO_DECLARE_SERIALIZE("ResourceId")
};
static_assert(sizeof(ResourceId) == 8, "two words in objects and files");

// A registered bundle: its address with bit 0 set when the memory belongs to a shared buffer,
// and its length.
struct BundleRef {
    UInt32 word;
    UInt32 size;
    void* GetAddress() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(word & ~7u)); }
    bool IsShared() const { return (word & 1u) != 0; }
};

class UseRegistry {
public:
    typedef std::map<UInt32, BundleRef> Map;

    void Register(UInt32 bundleId, void* memory, UInt32 size, bool shared);
    bool IsRegistered(UInt32 bundleId) const { return m_Bundles.count(bundleId) != 0; }
    // The bundle's address plus the offset; null when the bundle is not registered or the
    // offset lies beyond its end.
    void* GetData(UInt32 bundleId, ResourceType type, unsigned long offset) const;
    // Frees a bundle's own block; returns the address that was registered, 0 when none.
    UInt32 Remove(UInt32 bundleId);
    // Drops every shared bundle whose memory meets [begin, begin + size).
    void RemoveOverlapping(const void* begin, UInt32 size);
    const Map& GetBundles() const { return m_Bundles; }

private:
    Map m_Bundles;
};
extern UseRegistry s_Registry;

// The levels of one buffer use its memory in turn; each level's files lie back to back at its
// offsets.
struct BundleBuffer {
    struct Level {
        SInt32 index = 0;
        UInt32 offsets[kResourceTypeCount] = {0, 0, 0, 0};
    };
    void* memory = nullptr;
    UInt32 size = 0;
    std::vector<Level> levels;
};
extern std::vector<BundleBuffer> s_BundleBuffers;
extern std::vector<UInt16> s_AvailableBundles;

// Memory the scripts set aside for asset bundles: handed out upwards, never given back until
// the buffer goes.
class AssetBundleBuffer {
public:
    explicit AssetBundleBuffer(unsigned long size);
    // Frees the memory; bundles registered in it are dropped first.
    ~AssetBundleBuffer();
    AssetBundleBuffer(const AssetBundleBuffer&) = delete;
    AssetBundleBuffer& operator=(const AssetBundleBuffer&) = delete;

    // size bytes rounded up to 32, or null when they do not fit.
    void* GetMemory(unsigned long size);
    bool FindLoaded(UInt32 groupKey) const;
    void AddLoaded(UInt32 groupKey) { m_Loaded.push_back(groupKey); }

    void* GetBuffer() const { return m_Memory; }
    UInt32 GetSize() const { return m_Size; }
    UInt32 GetUsed() const { return static_cast<UInt32>(m_Top - static_cast<char*>(m_Memory)); }

private:
    void* m_Memory;
    char* m_Top;
    UInt32 m_Size;
    std::vector<UInt32> m_Loaded;
};
// The live asset-bundle buffers, oldest first.
extern std::list<AssetBundleBuffer*> g_BundleBuffers;

bool IsEnabled();
std::vector<UInt16>& GetAvailableBundles();
// Whether the start-up configuration that lists them was on the disc but could not be read: the
// hint about a level's bundle that is not loaded then says so.
void SetAvailableBundlesUnread(bool unread);

// Live objects view bundle memory in place. Just before a range of bundle memory is
// overwritten (a load into a shared buffer) or freed (a bundle's own block, a disposed
// asset-bundle buffer), the callback makes everything that still views the range take a copy
// of its own. The engine installs the one that knows the borrowing assets (the level loader's
// `OwnDataBorrowedFrom`); without one nothing is copied.
typedef void (*BorrowedMemoryCallback)(const void* begin, UInt32 size);
void SetReuseCallback(BorrowedMemoryCallback callback);
// Runs the callback over [begin, begin + size).
void BeforeMemoryReuse(const void* begin, UInt32 size);

// The referenced array's address; null when its bundle is not loaded or byteCount bytes from
// the offset do not lie inside the bundle.
void* Get(const ResourceId& id, UInt32 byteCount = 0);

// "level name:index/type" (or "asset-bundle:index/type"), for diagnostics.
std::string StringizeBundleId(UInt32 bundleId);
std::string MakeBundleBaseName(const std::string& prefix, ResourceType type);
std::string MakeBundleName(const std::string& prefix, ResourceType type);
// The application folder's "Data/" and the level's path name.
std::string FormatBundlePrefix(int levelIndex);

// The total length of the level's bundle files of the mask; their offsets go to offsets.
UInt32 CalculateBundleBufferSizes(unsigned long* offsets, int levelIndex, unsigned mask);
// One shared buffer for the given levels, as large as the largest of them; null when empty
// or when the memory cannot be had.
void* DefineBundlesBuffer(const int* levelIndices, const unsigned short* masks, unsigned long count);
BundleBuffer* FindBundleBuffer(int index, BundleReferrer referrer, unsigned long (*offsets)[kResourceTypeCount]);
AssetBundleBuffer* FindAssetBundleBuffer(UInt32 groupKey);

// Bundle memory as read from the disc is big-endian. Animation bundles hold only keys (32-bit
// floats) that curves use in place, so they are turned into host order once, right after the
// read, whole word by whole word (a trailing partial word stays as it is). Other types stay
// big-endian: the graphics and audio hardware read them as they are.
void ConvertBundleToHostOrder(ResourceType type, void* memory, UInt32 size);

// Loads the bundle files prefix + "-" + type name + ".kres" of the mask that are not loaded.
void LoadBundles(const std::string& prefix, int index, unsigned mask, BundleReferrer referrer,
                 AssetBundleBuffer* buffer);
void ReleaseBundles(int index, BundleReferrer referrer);
// Drops the level bundles on a level change, but those of build index 0 and all asset bundles.
void UnloadLoadedBundles();

namespace util {

// An array field that may live in a bundle, stored as a reference "<short>_RID", a count
// "<short>_SIZE" and the array field itself (empty when the data is in the bundle). Reads make
// the array a view of the bundle data; a reference outside its bundle leaves the array empty.
// Returns true when the caller still has to transfer the inline array under arrayName.
// Array needs value_type, size() and SetView(const value_type* data, size_t count); a view
// owns nothing.
template <class TransferFunction, class Array>
bool readAndOrTerminate(TransferFunction& transfer, ResourceId& id, Array& array, const char* idName,
                        const char* countName, const char* arrayName);
// The same with the count the caller transfers (and writes) under countName, and the meta
// flags of the three fields.
template <class TransferFunction, class Array>
bool readAndOrTerminate(TransferFunction& transfer, ResourceId& id, UInt32& count, Array& array,
                        const char* idName, const char* countName, const char* arrayName,
                        int metaFlags = 0);

} // namespace util

} // namespace bundle

// ---- Template definitions ----
namespace bundle {
// Logs a reference whose range lies outside its loaded bundle; a bundle that is not loaded
// gets only the host's line below (its arrays are absent).
void ReportBadResourceId(const ResourceId& id, UInt32 count);
// The host's line naming the file of a loaded bundle a reference asks too much of (once a
// file); for a level's bundle that is not loaded, the run's first such reference gets a line
// naming the bundle and the start-up configuration's line that loads it. ReportBadResourceId
// gives them too.
void NameDamagedBundle(const ResourceId& id);

namespace util {
template <class TransferFunction, class Array>
bool readAndOrTerminate(TransferFunction& transfer, ResourceId& id, Array& array, const char* idName,
                        const char* countName, const char* arrayName) {
    UInt32 count = static_cast<UInt32>(array.size());
    return readAndOrTerminate(transfer, id, count, array, idName, countName, arrayName);
}

template <class TransferFunction, class Array>
bool readAndOrTerminate(TransferFunction& transfer, ResourceId& id, UInt32& count, Array& array,
                        const char* idName, const char* countName, const char* arrayName,
                        int metaFlags) {
    typedef typename Array::value_type Element;
    transfer.Transfer(id, idName, metaFlags);
    transfer.Transfer(count, countName, metaFlags);
    if (!id.DesignatesBundleData())
        return true;
    if (transfer.IsReading()) {
        // The byte length must not overflow before it is checked against the bundle.
        const UInt32 limit = 0xFFFFFFFFu / sizeof(Element);
        const Element* data = count <= limit
                                  ? static_cast<const Element*>(Get(id, count * UInt32(sizeof(Element))))
                                  : nullptr;
        if (data) {
            array.SetView(data, count);
        } else {
            if (count != 0)
                ReportBadResourceId(id, count);
            array.SetView(nullptr, 0);
        }
    }
    // The inline array a bundle-backed object still carries is read and dropped.
    std::vector<Element> empty;
    transfer.Transfer(empty, arrayName, metaFlags);
    return false;
}
} // namespace util
} // namespace bundle
