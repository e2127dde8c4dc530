/*
 * Maps keyword names to small indices and keeps the one set of keywords that are on. Create hands
 * out indices in order of registration and the map drops no entry, so an index stays good once
 * given; Enable and Disable then work on the bit at that index. The map and the set are made
 * together on first use and shared without a lock.
 */
#include "shaders/ShaderKeywords.h"

#include <map>

namespace keywords {

namespace {
typedef std::map<std::string, UInt32> KeywordMap;
// Made on first use: the light code asks for its keywords while statics are still being made.
KeywordMap* s_KeywordMap = nullptr;
KeywordSet* s_Keywords = nullptr;

const int kSharedIndex = kMaxKeywords - 1;

const char* const kBuiltinKeywords[] = {
    "SPOT",           "DIRECTIONAL",    "DIRECTIONAL_COOKIE", "POINT",
    "POINT_COOKIE",   "POINT_NOATT",    "SHADOWS_OFF",        "SHADOWS_NATIVE",
    "SHADOWS_SCREEN", "SHADOWS_CUBE",   "SHADOWS_PCF4",
};

bool IsKeywordIndex(int index) { return index >= 0 && index < kMaxKeywords; }
} // namespace

void Initialize() {
    if (s_KeywordMap)
        return;
    // The map has to exist before the loop: Create calls Initialize while it is null, and the two
    // would recurse without end.
    s_KeywordMap = new KeywordMap;
    s_Keywords = new KeywordSet;
    for (const char* name : kBuiltinKeywords)
        Create(name);
}

int Create(const std::string& name) {
    if (!s_KeywordMap)
        Initialize();
    KeywordMap::const_iterator found = s_KeywordMap->find(name);
    if (found != s_KeywordMap->end())
        return static_cast<int>(found->second);
    // The map's size is the next free index: the 11 built-in names take 0 to 10, so the next new
    // name gets 11. With 63 names stored, further names are not stored and share one bit, so
    // enabling one enables them all.
    if (s_KeywordMap->size() < static_cast<size_t>(kSharedIndex)) {
        UInt32 index = static_cast<UInt32>(s_KeywordMap->size());
        s_KeywordMap->insert(std::make_pair(name, index));
        return static_cast<int>(index);
    }
    return kSharedIndex;
}

void Enable(int index) {
    if (!IsKeywordIndex(index))
        return;
    Initialize();
    s_Keywords->set(index);
}

void Disable(int index) {
    if (!IsKeywordIndex(index))
        return;
    Initialize();
    s_Keywords->reset(index);
}

const KeywordSet& GetCurrentKeywords() {
    Initialize();
    return *s_Keywords;
}

} // namespace keywords
