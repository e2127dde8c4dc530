/*
 * Keeps two-way tables between names and numbers for tags and layers, and moves the game's own
 * entries to and from serialized data. Registration fills both directions, and the lookup
 * functions read them without changing anything. On a read, TagManager::Transfer collects the
 * names first, then clears the tables, registers the built-in entries and adds the user ones on
 * top. The tables are shared by the whole process, so a load replaces what every caller sees.
 */
#include "core/Tags.h"

#include "core/Logging.h"
#include "core/ManagerContext.h"
#include "core/StringHelpers.h"
#include "serialize/TransferVisitors.h"

#include <vector>

#include <map>

namespace {

struct TagTables {
    std::map<std::string, UInt32> stringToTag;
    std::map<UInt32, std::string> tagToString;
    // Holds layer numbers from 0 to 31, not bit masks.
    std::map<std::string, UInt32> stringToMask;
    std::string maskToString[kLayerCount];
};

TagTables& Tables() {
    // Allocated once on first use and never freed, so lookups made during program exit still find
    // the tables.
    static TagTables* s_Tables = new TagTables();
    return *s_Tables;
}

void Report(const std::string& message, int line) {
    DebugStringToFile(message.c_str(), 0, "Tags", line, kLogWarning, GetTagManagerPtr(), 0);
}

} // namespace

void RegisterDefaultTagsAndLayerMasks() {
    TagTables& t = Tables();
    t.stringToTag.clear();
    t.tagToString.clear();
    t.stringToMask.clear();
    for (std::string& name : t.maskToString)
        name.clear();
    RegisterTag(0, "Untagged");
    RegisterTag(1, "Respawn");
    RegisterTag(2, "Finish");
    RegisterTag(3, "EditorOnly");
    RegisterTag(5, "MainCamera");
    RegisterTag(7, "GameController");
    RegisterTag(6, "Player");
    RegisterLayer(0, "Default");
    RegisterLayer(1, "TransparentFX");
    RegisterLayer(2, "Ignore Raycast");
    RegisterLayer(4, "Water");
}

void RegisterTag(UInt32 tag, const std::string& name) {
    TagTables& t = Tables();
    // insert keeps an existing entry, so a name used twice still maps to its first number, while
    // the second number also gets the name in tagToString. Repeated empty names pass without this
    // report, since a tag list may contain several unnamed entries.
    if (!t.stringToTag.insert(std::make_pair(name, tag)).second && !name.empty())
        Report("Default GameObject Tag: " + name + " already registered", 120);
    if (!t.tagToString.insert(std::make_pair(tag, name)).second)
        Report("Default GameObject Tag for name: " + name + " already registered", 123);
}

void RegisterLayer(UInt32 layer, const std::string& name) {
    // Numbers past the last layer are dropped without a report, which also keeps the index into
    // maskToString in bounds.
    if (layer >= kLayerCount)
        return;
    TagTables& t = Tables();
    if (!t.stringToMask.insert(std::make_pair(name, layer)).second && !name.empty())
        Report("Default GameObject BitMask: " + name + " already registered", 129);
    if (t.maskToString[layer].empty())
        t.maskToString[layer] = name;
    else
        Report("Default GameObject BitMask for name: " + name + " already registered", 134);
}

UInt32 StringToTag(const std::string& name) {
    const TagTables& t = Tables();
    auto it = t.stringToTag.find(name);
    return it == t.stringToTag.end() ? ~UInt32(0) : it->second;
}

const std::string& TagToString(UInt32 tag) {
    static const std::string s_Empty;
    const TagTables& t = Tables();
    auto it = t.tagToString.find(tag);
    return it == t.tagToString.end() ? s_Empty : it->second;
}

UInt32 StringToLayer(const std::string& name) {
    const TagTables& t = Tables();
    auto it = t.stringToMask.find(name);
    return it == t.stringToMask.end() ? ~UInt32(0) : it->second;
}

const std::string& LayerToString(UInt32 layer) {
    static const std::string s_Empty;
    // Scripts can pass any number.
    return layer < kLayerCount ? Tables().maskToString[layer] : s_Empty;
}

int GetDefaultLayer() { return 0; }

// ---- TagManager ----

IMPLEMENT_CLASS(TagManager)

TagManager::TagManager() {}
TagManager::~TagManager() {}

TagManager* GetTagManagerPtr() {
    return static_cast<TagManager*>(GetManagerPtrFromContext(ManagerContext::kTagManager));
}

namespace {
// The list the writer stores: the game's tags in number order, always ending in an empty name.
std::vector<std::string> UserTagList() {
    std::vector<std::string> tags;
    const TagTables& t = Tables();
    for (auto it = t.tagToString.lower_bound(kFirstUserTag);
         it != t.tagToString.end() && it->first < kLastUserTagExclusive; ++it)
        tags.push_back(it->second);
    // After a load the table already holds the closing empty name as its last user tag, so it is
    // added only when missing; otherwise the list would grow by one with each load and save.
    if (tags.empty() || !tags.back().empty())
        tags.push_back(std::string());
    return tags;
}
} // namespace

template <class TransferFunction> void TagManager::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    std::vector<std::string> tags;
    std::string layers[kLayerCount];
    // A tolerant read keeps what the data lacks, so it starts from the current registrations;
    // a streamed read starts empty.
    if (!transfer.IsReading() || transfer.IsTolerantReading()) {
        tags = UserTagList();
        for (UInt32 i = 0; i < kLayerCount; ++i)
            layers[i] = Tables().maskToString[i];
    }
    TransferCopy(transfer, tags, "tags", kRecordedFlag800);
    for (UInt32 i = 0; i < kLayerCount; ++i) {
        bool builtin = i < kFirstUserLayer;
        std::string name = Format(builtin ? "Builtin Layer %lu" : "User Layer %lu", i);
        TransferCopy(transfer, layers[i], name.c_str(),
                     builtin ? (kRecordedFlag800 | kRecordedFlag10) : kRecordedFlag800);
    }
    if (transfer.IsReading()) {
        RegisterDefaultTagsAndLayerMasks();
        // The position in the list gives the number, so tags[2] becomes tag 20002 whatever number
        // it had when it was written.
        for (size_t i = 0; i < tags.size(); ++i)
            RegisterTag(kFirstUserTag + static_cast<UInt32>(i), tags[i]);
        // Built-in layer names are transferred to keep the data layout in step but are not
        // registered; the names of layers 0 to 7 come from RegisterDefaultTagsAndLayerMasks.
        for (UInt32 i = kFirstUserLayer; i < kLayerCount; ++i)
            RegisterLayer(i, layers[i]);
    }
}
IMPLEMENT_OBJECT_SERIALIZE(TagManager)
