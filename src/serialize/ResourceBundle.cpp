/*
 * Loads resource bundles from disc into memory, registers them by bundle ID and turns references
 * (bundle ID and offset) into pointers. LoadBundles places each file in the level's planned
 * buffer, in the asset-bundle buffer it was given, or in a block of its own, then reads, converts
 * and registers it. The registry owns only the blocks marked as not shared; shared ones belong to
 * their buffer. Memory about to be overwritten or freed is first announced through
 * BeforeMemoryReuse, so that objects still viewing it can react. DefineBundlesBuffer has to run
 * before a level's LoadBundles if that level is to use a common buffer.
 */
#include "serialize/ResourceBundle.h"

#include "core/Logging.h"
#include "core/PathNameUtility.h"
#include "core/StringHelpers.h"
#include "platform/wii/File.h"
#include "platform/wii/WiiMemory.h"
#include "serialize/SwapEndianBytes.h"
#include "serialize/TransferVisitors.h"
#include "settings/BuildSettings.h"

#include <sdk/os.h>

#include <algorithm>
#include <map>
#include <string>

namespace bundle {

// Indexed by resource type. The strings are also part of the file names MakeBundleBaseName builds,
// so changing one changes which file is looked for on the disc.
const char* const s_resourceNames[kResourceTypeCount] = {"Texture", "Mesh", "Audio", "Animation"};

UseRegistry s_Registry;
// FindBundleBuffer hands out pointers to these elements, which hold only until DefineBundlesBuffer
// adds another one.
std::vector<BundleBuffer> s_BundleBuffers;
// Indexed by level number; bit t of an entry asks for the bundle of resource type t.
std::vector<UInt16> s_AvailableBundles;
bool s_AvailableBundlesUnread = false;
std::list<AssetBundleBuffer*> g_BundleBuffers;
// The disc file each registered bundle was read from, for the host's line about a damaged one.
std::map<UInt32, std::string> s_BundleFiles;

namespace {
// Alignment of a bundle's own block, by type.
const int kOwnBlockAlignment[kResourceTypeCount] = {32, 32, 32, 8};

BorrowedMemoryCallback s_ReuseCallback = nullptr;

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }
} // namespace

const char* GetResourceTypeName(unsigned type) {
    return type < kResourceTypeCount ? s_resourceNames[type] : "unknown (file corruption?)";
}

template <class TransferFunction> void ResourceId::Transfer(TransferFunction& transfer) {
    transfer.Transfer(data, "data");
    transfer.Transfer(bundleId, "bundleId");
}
KELVO_INSTANTIATE_TRANSFER(ResourceId)

// ---- Registry ----

void UseRegistry::Register(UInt32 bundleId, void* memory, UInt32 size, bool shared) {
    BundleRef ref;
    // The lowest bit of the word carries the shared mark, so the address has to be even and fit 32
    // bits: a shared block at 0x90001000 is stored as 0x90001001.
    ref.word = static_cast<UInt32>(Address(memory)) | (shared ? 1u : 0u);
    ref.size = size;
    // An entry already under this ID is replaced without its block being freed, which is why
    // LoadBundles checks IsRegistered first.
    m_Bundles[bundleId] = ref;
}

void* UseRegistry::GetData(UInt32 bundleId, ResourceType, unsigned long offset) const {
    Map::const_iterator it = m_Bundles.find(bundleId);
    // An offset equal to the size passes and yields the address just past the bundle; how many
    // bytes the caller may read from there is not checked here, as it is in Get.
    if (it == m_Bundles.end() || offset > it->second.size)
        return nullptr;
    return static_cast<char*>(it->second.GetAddress()) + offset;
}

// Returns the address the bundle had, or 0 if the ID is not registered. A block of the bundle's
// own is freed, while a shared one stays with its buffer.
UInt32 UseRegistry::Remove(UInt32 bundleId) {
    Map::iterator it = m_Bundles.find(bundleId);
    if (it == m_Bundles.end())
        return 0;
    // Copied because erasing the entry ends the life of what the iterator points to.
    const BundleRef ref = it->second;
    m_Bundles.erase(it);
    UInt32 address = static_cast<UInt32>(Address(ref.GetAddress()));
    if (!ref.IsShared() && GetBundleType(bundleId) < kResourceTypeCount) {
        // Has to come before the free, while the bytes can still be copied by whoever views them.
        BeforeMemoryReuse(ref.GetAddress(), ref.size);
        wii::FreeMem2(ref.GetAddress());
    }
    return address;
}

void UseRegistry::RemoveOverlapping(const void* begin, UInt32 size) {
    const uintptr_t lo = Address(begin), hi = lo + size;
    // Gathered first and removed afterwards, since Remove erases from the map this loop walks.
    std::vector<UInt32> hit;
    for (const Map::value_type& e : m_Bundles) {
        if (!e.second.IsShared())
            continue;
        uintptr_t a = Address(e.second.GetAddress()), b = a + e.second.size;
        // Both ranges exclude their end, so neighbours do not count: a bundle at 100 to 200 is not
        // hit by a new one at 200 to 300.
        if (a < hi && lo < b)
            hit.push_back(e.first);
    }
    for (UInt32 id : hit)
        Remove(id);
}

void* Get(const ResourceId& id, UInt32 byteCount) {
    const UseRegistry::Map& bundles = s_Registry.GetBundles();
    UseRegistry::Map::const_iterator it = bundles.find(id.bundleId);
    if (it == bundles.end())
        return nullptr;
    UInt32 offset = id.GetOffset();
    // Written as a subtraction because offset plus byteCount could wrap in 32 bits; the first test
    // keeps the difference from going below zero. In a bundle of 100 bytes, offset 90 leaves 10,
    // so a request for 20 fails.
    if (offset > it->second.size || byteCount > it->second.size - offset)
        return nullptr;
    return static_cast<char*>(it->second.GetAddress()) + offset;
}

// The first reference of a run into a level's bundle that is not loaded: one host line naming
// the bundle and the start-up configuration's line that loads it (the engine's own line says
// only that the data is not in a loaded bundle). Nothing when the configuration asks for a
// bundle that is there: the bundle's own line said why it did not load.
void NameUnloadedBundle(const ResourceId& id) {
    static bool s_Said = false;
    const unsigned type = GetBundleType(id.bundleId);
    if (s_Said || GetBundleReferrer(id.bundleId) != kLevelReferrer || type >= kResourceTypeCount)
        return;
    // Set before the disc is asked, so the file queries below run once at most, even when the
    // function then returns without a word.
    s_Said = true;
    const int level = static_cast<int>(GetBundleIndex(id.bundleId));
    const std::string prefix = FormatBundlePrefix(level);
    std::string name = MakeBundleName(prefix, static_cast<ResourceType>(type));
    const bool there = IsFileCreated(name);
    // The mask that loads every bundle the level has on the disc.
    unsigned onDisc = 0, count = 0;
    // Bits follow the type order: with only the texture (0) and audio (2) files there, onDisc
    // becomes 5 and count 2.
    for (unsigned t = 0; t < kResourceTypeCount; ++t) {
        if (IsFileCreated(MakeBundleName(prefix, static_cast<ResourceType>(t)))) {
            onDisc |= 1u << t;
            ++count;
        }
    }
    // The list may be shorter than the level number; a level beyond its end counts as having asked
    // for nothing.
    const bool listed = static_cast<size_t>(level) < s_AvailableBundles.size();
    const unsigned asked = listed ? s_AvailableBundles[static_cast<size_t>(level)] : 0u;
    if (there && (asked & (1u << type)))
        return;
    while (!name.empty() && name[0] == '/')
        name.erase(0, 1);
    if (!there) {
        printf_console("hint: the disc folder has no %s, the resource bundle that objects of level %d "
                       "keep their data in; they go without it\n",
                       name.c_str(), level);
        return;
    }
    std::string why;
    // The bundle is on the disc here but its bit is not asked for, so a mask other than 0 means
    // that the level has a line which omits this type.
    if (asked)
        why = Format("its line for level %d (\"bundle=%d,%X\") leaves it out", level, level, asked);
    else if (s_AvailableBundlesUnread)
        why = "it could not be read, so no line of it loads them";
    else
        why = Format("it has no \"bundle=\" line for level %d", level);
    printf_console("hint: the disc folder's %s is not loaded, though objects of level %d keep their data in "
                   "it: kelvo/startup.cfg loads a level's resource bundles, and %s (the line "
                   "\"bundle=%d,%X\" loads the %u bundles the level has on the disc); the objects go "
                   "without their data\n",
                   name.c_str(), level, why.c_str(), level, onDisc | asked, count);
}

// Explains a reference that could not be resolved: an unregistered bundle is handed to
// NameUnloadedBundle, a registered one is reported as too short, with its size and the offset
// asked for. Without a recorded file name it says nothing.
void NameDamagedBundle(const ResourceId& id) {
    const UseRegistry::Map::const_iterator bundle = s_Registry.GetBundles().find(id.bundleId);
    const std::map<UInt32, std::string>::const_iterator name = s_BundleFiles.find(id.bundleId);
    if (bundle == s_Registry.GetBundles().end()) {
        NameUnloadedBundle(id);
        return;
    }
    if (name == s_BundleFiles.end())
        return;
    PrintDiscFileHint(name->second,
                      Format("it is cut short or damaged (its %lu bytes end before the data a reference "
                             "asks for at offset %lu)",
                             static_cast<unsigned long>(bundle->second.size),
                             static_cast<unsigned long>(id.GetOffset())),
                      "the objects whose data lies there go without it");
}

void ReportBadResourceId(const ResourceId& id, UInt32 count) {
    // Only a reference into a loaded bundle is logged as an error below; for one that is not
    // loaded there is no size to compare with, so just the hint is given.
    if (!s_Registry.IsRegistered(id.bundleId)) {
        NameUnloadedBundle(id);
        return;
    }
    NameDamagedBundle(id);
    DebugStringToFile(Format("Resource reference at offset %lu of bundle %s with %lu elements lies "
                             "outside the bundle (file corruption?)",
                             static_cast<unsigned long>(id.GetOffset()),
                             StringizeBundleId(id.bundleId).c_str(), static_cast<unsigned long>(count))
                          .c_str(),
                      0, "ResourceBundle", 0, kLogError);
}

bool IsEnabled() { return true; }

void SetReuseCallback(BorrowedMemoryCallback callback) { s_ReuseCallback = callback; }

void BeforeMemoryReuse(const void* begin, UInt32 size) {
    // Empty ranges are dropped here, so the callback never receives a null address or a size of 0.
    if (s_ReuseCallback && begin && size)
        s_ReuseCallback(begin, size);
}

std::vector<UInt16>& GetAvailableBundles() { return s_AvailableBundles; }

void SetAvailableBundlesUnread(bool unread) { s_AvailableBundlesUnread = unread; }

// ---- Names ----

std::string StringizeBundleId(UInt32 bundleId) {
    // Bundle 1 (mesh) of asset bundle 3 reads "asset-bundle:3/Mesh". For a level the owner is its
    // name, or empty when there are no build settings.
    int index = static_cast<int>(GetBundleIndex(bundleId));
    std::string owner;
    if (GetBundleReferrer(bundleId) == kLevelReferrer) {
        if (BuildSettings* settings = GetBuildSettings())
            owner = settings->GetLevelName(index);
    } else {
        owner = "asset-bundle";
    }
    return Format("%s:%d/%s", owner.c_str(), index, GetResourceTypeName(GetBundleType(bundleId)));
}

std::string MakeBundleBaseName(const std::string& prefix, ResourceType type) {
    return prefix + "-" + GetResourceTypeName(type);
}

std::string MakeBundleName(const std::string& prefix, ResourceType type) {
    return MakeBundleBaseName(prefix, type) + ".kres";
}

std::string FormatBundlePrefix(int levelIndex) {
    BuildSettings* settings = GetBuildSettings();
    std::string level = settings ? settings->GetLevelPathName(levelIndex) : std::string();
    return std::string(kApplicationFolder) + "/Data/" + level;
}

// ---- Level buffers ----

UInt32 CalculateBundleBufferSizes(unsigned long* offsets, int levelIndex, unsigned mask) {
    std::string prefix = FormatBundlePrefix(levelIndex);
    // Summed in 64 bits so that a total beyond 32 bits is noticed below instead of wrapping to a
    // small size.
    UInt64 total = 0;
    for (unsigned t = 0; t < kResourceTypeCount; ++t) {
        // A type left out keeps the caller's offset, 0 in DefineBundlesBuffer, which is also where
        // the first included bundle lies. The mask given there therefore has to cover the types
        // loaded later.
        if (!(mask & (1u << t)))
            continue;
        // Each bundle starts where the ones before it end: files of 64 and 32 bytes get offsets 0
        // and 64, with a total of 96. A missing or empty file takes no room.
        offsets[t] = static_cast<unsigned long>(total);
        int length = GetFileLength(MakeBundleName(prefix, static_cast<ResourceType>(t)));
        if (length > 0)
            total += static_cast<UInt64>(length);
    }
    if (total > 0xFFFFFFFFull) {
        DebugStringToFile(Format("The bundles of level %d are too large for one buffer", levelIndex)
                              .c_str(),
                          0, "ResourceBundle", 0, kLogError);
        return 0;
    }
    return static_cast<UInt32>(total);
}

void* DefineBundlesBuffer(const int* levelIndices, const unsigned short* masks, unsigned long count) {
    s_BundleBuffers.push_back(BundleBuffer());
    BundleBuffer& buffer = s_BundleBuffers.back();
    buffer.levels.resize(count);
    for (unsigned long j = 0; j < count; ++j) {
        BundleBuffer::Level& level = buffer.levels[j];
        unsigned long offsets[kResourceTypeCount] = {0, 0, 0, 0};
        UInt32 size = CalculateBundleBufferSizes(offsets, levelIndices[j], masks[j]);
        level.index = levelIndices[j];
        for (int t = 0; t < kResourceTypeCount; ++t)
            level.offsets[t] = static_cast<UInt32>(offsets[t]);
        // The levels of one buffer lie over each other, each from offset 0, so the largest
        // decides: levels of 96 and 64 bytes need 96. Loading one of them drops the bundles of
        // another that it overwrites.
        buffer.size = std::max(buffer.size, size);
    }
    OSReport("Allocating %d bytes for bundle buffer\n", static_cast<int>(buffer.size));
    if (buffer.size != 0) {
        buffer.memory = wii::AllocMem2(buffer.size, 32);
        // Without memory the levels load into blocks of their own.
        if (!buffer.memory)
            buffer.size = 0;
    }
    return buffer.memory;
}

BundleBuffer* FindBundleBuffer(int index, BundleReferrer referrer,
                               unsigned long (*offsets)[kResourceTypeCount]) {
    if (referrer != kLevelReferrer)
        return nullptr;
    for (BundleBuffer& buffer : s_BundleBuffers) {
        for (const BundleBuffer::Level& level : buffer.levels) {
            if (level.index != index)
                continue;
            // Filled only when the level is found; otherwise the caller's array stays as it was.
            if (offsets)
                for (int t = 0; t < kResourceTypeCount; ++t)
                    (*offsets)[t] = level.offsets[t];
            return &buffer;
        }
    }
    return nullptr;
}

// ---- Asset-bundle buffers ----

AssetBundleBuffer::AssetBundleBuffer(unsigned long size)
    : m_Memory(size ? wii::AllocMem2(size, 32) : nullptr), m_Top(static_cast<char*>(m_Memory)),
      m_Size(m_Memory ? static_cast<UInt32>(size) : 0) {
    // Listed even when the allocation gave nothing; GetMemory then returns null and LoadBundles
    // falls back to blocks of their own.
    g_BundleBuffers.push_back(this);
}

AssetBundleBuffer::~AssetBundleBuffer() {
    g_BundleBuffers.remove(this);
    if (m_Memory) {
        // Nothing may go on pointing into memory that is given back.
        s_Registry.RemoveOverlapping(m_Memory, m_Size);
        // Runs after the bundles are unregistered, so no new pointer can be looked up, and before
        // the free, so the old bytes are still readable.
        BeforeMemoryReuse(m_Memory, m_Size);
        wii::FreeMem2(m_Memory);
    }
}

// Hands out memory from the front to the back; single pieces are not given back, the whole block
// goes with the buffer. The first test keeps the rounding below from wrapping.
void* AssetBundleBuffer::GetMemory(unsigned long size) {
    if (!m_Memory || size > 0xFFFFFFFFul - 31)
        return nullptr;
    // The rounded size is what the top moves by, so it is what has to fit.
    unsigned long rounded = (size + 31) & ~31ul;
    unsigned long remaining = m_Size - GetUsed();
    // A buffer of 100 bytes refuses a request for 100, because that rounds up to 128. Whoever
    // sizes the buffer has to add up rounded sizes.
    if (rounded > remaining)
        return nullptr;
    void* memory = m_Top;
    m_Top += rounded;
    return memory;
}

bool AssetBundleBuffer::FindLoaded(UInt32 groupKey) const {
    return std::find(m_Loaded.begin(), m_Loaded.end(), groupKey) != m_Loaded.end();
}

AssetBundleBuffer* FindAssetBundleBuffer(UInt32 groupKey) {
    for (AssetBundleBuffer* buffer : g_BundleBuffers)
        if (buffer->FindLoaded(groupKey | 0xFFFu))
            return buffer;
    return nullptr;
}

// ---- Loading and releasing ----

void LoadBundles(const std::string& prefix, int index, unsigned mask, BundleReferrer referrer,
                 AssetBundleBuffer* buffer) {
    // The index and referrer become bits of every bundle ID: out of range they would name
    // other bundles.
    if (index < 0 || index > 0xFFFF || (referrer != kLevelReferrer && referrer != kAssetBundleReferrer)) {
        DebugStringToFile(Format("Can't load the bundles of index %d (referrer %d): out of range",
                                 index, static_cast<int>(referrer))
                              .c_str(),
                          0, "ResourceBundle", 0, kLogError);
        return;
    }
    unsigned long offsets[kResourceTypeCount] = {0, 0, 0, 0};
    BundleBuffer* levelBuffer = referrer == kLevelReferrer ? FindBundleBuffer(index, referrer, &offsets) : nullptr;
    for (unsigned t = 0; t < kResourceTypeCount; ++t) {
        if (!(mask & (1u << t)))
            continue;
        UInt32 bundleId = MakeBundleId(static_cast<UInt32>(index), referrer, t);
        // A bundle already in memory stays where it is, so loading the same level again reads only
        // what is missing.
        if (s_Registry.IsRegistered(bundleId))
            continue;
        std::string name = MakeBundleName(prefix, static_cast<ResourceType>(t));
        int length = GetFileLength(name);
        File file;
        if (length <= 0 || !file.Open(name, 0)) {
            file.Close();
            // A missing file is passed over in silence, since a level need not have every type;
            // only a file that exists with no content is worth a hint.
            if (length == 0 && IsFileCreated(name))
                PrintDiscFileHint(name, "it is empty (cut short)",
                                  "the objects whose data lies there go without it");
            continue;
        }
        UInt32 size = static_cast<UInt32>(length);
        void* memory = nullptr;
        bool shared = false;
        // The planned place is used only if the file fits from its offset to the buffer's end:
        // with 96 bytes and offset 64, a file of 32 goes in and one of 33 moves on to the next
        // choice.
        if (levelBuffer && levelBuffer->memory && offsets[t] <= levelBuffer->size &&
            size <= levelBuffer->size - offsets[t]) {
            memory = static_cast<char*>(levelBuffer->memory) + offsets[t];
            shared = true;
        } else if (buffer && (memory = buffer->GetMemory(size)) != nullptr) {
            shared = true;
        } else {
            // Not shared, so the registry frees this block when the bundle is removed.
            memory = wii::AllocMem2(size, kOwnBlockAlignment[t]);
        }
        if (!memory) {
            DebugStringToFile(("No memory for the bundle " + name).c_str(), 0, "ResourceBundle", 0,
                              kLogError);
            file.Close();
            continue;
        }
        // Whatever another level left in this part of a shared buffer is overwritten now:
        // the objects still viewing it (kept ones, those of a level loaded beside this one)
        // take copies first, and its bundles are dropped.
        if (shared) {
            BeforeMemoryReuse(memory, size);
            s_Registry.RemoveOverlapping(memory, size);
        }
        bool read = file.Read(0, memory, length);
        file.Close();
        // A block of its own was never registered, so nobody else would free it; shared memory is
        // left to its buffer. The other types are still tried.
        if (!read) {
            if (!shared)
                wii::FreeMem2(memory);
            continue;
        }
        // Done before registering, so that a lookup never meets words still in disc order.
        ConvertBundleToHostOrder(static_cast<ResourceType>(t), memory, size);
        s_Registry.Register(bundleId, memory, size, shared);
        // The name outlasts the bundle's removal; NameDamagedBundle looks in the registry first,
        // so an old entry is not used.
        s_BundleFiles[bundleId] = name;
    }
    // Marks the group as loaded with this buffer, whichever types were found and wherever they
    // were placed.
    if (buffer)
        buffer->AddLoaded(MakeGroupKey(static_cast<UInt32>(index), referrer));
}

void ConvertBundleToHostOrder(ResourceType type, void* memory, UInt32 size) {
    if (type != kAnimation || !memory || kHostIsBigEndian)
        return;
    // Only whole 4-byte words are swapped: of 10 bytes, the first 8 change and the last 2 stay.
    SwapEndianArray(memory, 4, static_cast<int>(size / 4));
}

void ReleaseBundles(int index, BundleReferrer referrer) {
    if (index < 0 || index > 0xFFFF)
        return; // names no bundle
    // Remove ignores IDs that are not registered, so the types need not be known here.
    for (UInt32 t = 0; t < kResourceTypeCount; ++t)
        s_Registry.Remove(MakeBundleId(static_cast<UInt32>(index), referrer, t));
}

void UnloadLoadedBundles() {
    std::vector<UInt32> ids;
    // The IDs are copied because Remove erases from the map being walked.
    for (const UseRegistry::Map::value_type& e : s_Registry.GetBundles())
        ids.push_back(e.first);
    for (UInt32 id : ids) {
        if (GetBundleReferrer(id) == kAssetBundleReferrer)
            continue;
        // The bundles of level 0 stay loaded, as do those of asset bundles above; both go only
        // through ReleaseBundles or when their buffer is reused or destroyed.
        if (GetBundleReferrer(id) == kLevelReferrer && GetBundleIndex(id) == 0)
            continue;
        s_Registry.Remove(id);
    }
}

} // namespace bundle
