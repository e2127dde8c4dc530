#pragma once
// The level's lightmap textures: renderers name a lightmap by a small index, and this manager
// turns the level's list into a table from index to texture instance ID for drawing.
#include "core/GameManager.h"
#include "core/PPtr.h"

#include <vector>

class Texture2D;

struct LightmapData {
    KELVO_DECLARE_SERIALIZE("LightmapData")
    PPtr<Texture2D> m_Lightmap;
};

class LightmapSettings : public LevelGameManager {
    REGISTER_DERIVED_CLASS(LightmapSettings, LevelGameManager, 157)
    DECLARE_OBJECT_SERIALIZE()
public:
    LightmapSettings();
    ~LightmapSettings() override;
    void AwakeFromLoad(bool awakeFromLoad) override;

    // Resolves every lightmap (loading it if needed) into the table; a missing one gives 0.
    void Rebuild();
    const std::vector<LightmapData>& GetLightmaps() const { return m_Lightmaps; }
    // Copies the list and rebuilds the table.
    void SetLightmaps(const std::vector<LightmapData>& lightmaps);
    // The texture's instance ID, or 0 for an index beyond the table.
    int GetLightmapTexture(unsigned index) const;

private:
    std::vector<int> m_LightmapTextures;
    std::vector<LightmapData> m_Lightmaps;
};

LightmapSettings* GetLightmapSettings();
