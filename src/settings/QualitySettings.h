#pragma once
// The game's graphics quality levels: six named levels from "Fastest" to "Fantastic" plus a
// seventh, "WebPlayer", that the player never selects. The current level is kept in the player
// preferences so that it survives a chain-load.
#include "core/GameManager.h"

class QualitySettings : public GlobalGameManager {
    REGISTER_DERIVED_CLASS(QualitySettings, GlobalGameManager, 47)
    DECLARE_OBJECT_SERIALIZE()
public:
    struct QualitySetting {
        KELVO_DECLARE_SERIALIZE("QualitySetting")
        int pixelLightCount;
        int shadows;          // 0 to 2
        int shadowResolution; // 0 to 2
        int shadowCascades;   // 1 to 4
        float shadowDistance;
        int blendWeights;        // bones per vertex: 1, 2 or 4
        int textureQuality;      // the master texture limit, 0 to 3
        int anisotropicTextures; // the anisotropy mode, 0 to 3
        int antiAliasing;
        bool syncToVBL;
        bool softVegetation;
    };
    enum { kSelectableLevelCount = 6, kLevelCount = 7 };

    static void InitializeClass() {}
    static void CleanupClass() {}

    QualitySettings();
    ~QualitySettings() override;
    // Restores the current level from the preferences and applies it.
    void AwakeFromLoad(bool awakeFromLoad) override;
    // Brings every level's values into their ranges.
    void CheckConsistency() override;
    void Reset() override;

    int GetCurrentIndex() const { return m_EditorQuality; }
    // Clamps to the six selectable levels; a new level is stored in the preferences and applied.
    void SetCurrentIndex(int level);
    // Hands the current level's texture limits to the textures; the previous level is unused.
    void Apply(int previousLevel);
    const QualitySetting& GetCurrent() const { return m_QualitySettings[m_EditorQuality]; }
    const QualitySetting& GetLevel(int level) const { return m_QualitySettings[level]; }
    QualitySetting& GetLevel(int level) { return m_QualitySettings[level]; }

    // These store into the current level unchecked and apply nothing.
    void SetPixelLightCount(int count);
    void SetShadowCascades(int cascades);
    void SetShadowDistance(float distance);
    void SetSoftVegetation(bool soft);

    int m_DefaultStandaloneQuality;
    int m_DefaultWebPlayerQuality;
    int m_EditorQuality; // the current level in the player

private:
    QualitySetting m_QualitySettings[kLevelCount];
};

QualitySettings* GetQualitySettings();
