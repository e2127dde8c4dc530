#pragma once
// The process-wide tables of tag and layer names, with the built-in ones.
#include "core/Types.h"

#include <string>

void RegisterDefaultTagsAndLayerMasks();
void RegisterTag(UInt32 tag, const std::string& name);
void RegisterLayer(UInt32 layer, const std::string& name);
// All bits set for an unknown name.
UInt32 StringToTag(const std::string& name);
const std::string& TagToString(UInt32 tag);
UInt32 StringToLayer(const std::string& name);
// Empty for an unnamed layer and for numbers outside 0 to 31.
const std::string& LayerToString(UInt32 layer);
int GetDefaultLayer();

// The game's own tags are numbered from here, in the order of its tag list.
constexpr UInt32 kFirstUserTag = 20000;
constexpr UInt32 kLastUserTagExclusive = 30000;
constexpr UInt32 kFirstUserLayer = 8;
constexpr UInt32 kLayerCount = 32;

#include "core/GameManager.h"

// Carries the game's own tag and layer names in the global settings and loads them into the
// tables above; the tables are its state.
class TagManager : public GlobalGameManager {
    REGISTER_DERIVED_CLASS(TagManager, GlobalGameManager, 78)
    DECLARE_OBJECT_SERIALIZE()
public:
    TagManager();
    ~TagManager() override;
    virtual void Update() {}
};

TagManager* GetTagManagerPtr();
