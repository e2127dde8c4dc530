#pragma once
// The levels built into the game, the data-file name of each, and the content version that
// other parts compare with fixed versions to keep the behaviour older content expects.
#include "core/GameManager.h"

#include <string>
#include <vector>

class BuildSettings : public GlobalGameManager {
    REGISTER_DERIVED_CLASS(BuildSettings, GlobalGameManager, 141)
    DECLARE_OBJECT_SERIALIZE()
public:
    BuildSettings();
    ~BuildSettings() override;
    // Names each level's data file and packs the version.
    void AwakeFromLoad(bool awakeFromLoad) override;

    int GetLevelCount() const { return static_cast<int>(m_LevelPathNames.size()); }
    // Empty for an index outside the level list.
    std::string GetLevelPathName(int index) const;
    // The scene file's name without folder and extension; empty outside the list.
    std::string GetLevelName(int index) const;
    // The first level whose scene name matches ignoring ASCII case, or -1.
    int GetLevelIndex(const std::string& name) const;

    const std::string& GetVersion() const { return m_Version; }
    int GetNumericVersion() const { return m_NumericVersion; }
    bool IsDebugBuild() const { return m_IsDebugBuild; }

    std::vector<std::string> m_Levels; // scene paths in build order
    bool m_Flags[4];                   // stored by the data format, ignored by the player
    std::string m_Version;

private:
    std::vector<std::string> m_LevelPathNames;
    int m_NumericVersion;
    bool m_IsDebugBuild;
};

BuildSettings* GetBuildSettings();

// Packs a version "major[.minor[.revision]][stage[build]]" into one comparable number, one
// decimal digit per nibble from the major's tens down to the build's units ("2.1a1" is
// 0x02104001); the stage nibble is 2 (d), 4 (a), 6 (b) or 8 (f, r, or no stage at all).
// An empty string gives 0.
int GetNumericVersion(const std::string& version);
