/*
 * Keeps a table of quality levels and the index of the current one, and hands that level's texture
 * limits to the texture code. Loading clamps the table, lets a saved preference override the
 * stored index, and applies the result; SetCurrentIndex also writes the preference. The setters
 * for single values edit the current level in place. m_EditorQuality indexes the table without a
 * check, so it has to stay within it.
 */
#include "settings/QualitySettings.h"

#include "core/ManagerContext.h"
#include "core/StringHelpers.h"
#include "gfx/Texture.h"
#include "platform/wii/PlayerPrefs.h"
#include "serialize/TransferVisitors.h"

#include <algorithm>

IMPLEMENT_CLASS_HAS_INIT(QualitySettings, &QualitySettings::InitializeClass,
                         &QualitySettings::CleanupClass)

namespace {
// AwakeFromLoad reads the level index under this key and SetCurrentIndex writes it; both must use
// the same one for a choice to be restored.
const char* const kPreferenceKey = "KelvoGraphicsQuality";
// Indexed by level number. Transfer also uses these as field names, so renaming one changes the
// data format as well.
const char* const kLevelNames[QualitySettings::kLevelCount] = {
    "Fastest", "Fast", "Simple", "Good", "Beautiful", "Fantastic", "WebPlayer"};
const int kWebPlayerLevel = 6;

// The columns follow the member order of QualitySetting, because the values are assigned by
// position. That order has syncToVBL before softVegetation, the reverse of the order in which
// Transfer stores them.
const QualitySettings::QualitySetting kDefaultLevels[QualitySettings::kLevelCount] = {
    // lights, shadows, resolution, cascades, distance, weights, texture, aniso, AA, VBL, soft
    {0, 0, 0, 1, 30.0f, 1, 1, 0, 0, false, false},
    {0, 0, 0, 1, 30.0f, 2, 0, 0, 0, false, false},
    {1, 1, 0, 1, 30.0f, 2, 0, 1, 0, false, false},
    {2, 2, 1, 2, 100.0f, 2, 0, 1, 0, false, true},
    {3, 2, 2, 2, 150.0f, 4, 0, 2, 2, false, true},
    {4, 2, 2, 4, 300.0f, 4, 0, 2, 2, false, true},
    {2, 1, 1, 1, 150.0f, 2, 0, 1, 2, false, true},
};

// Gives 0 to 5: -1 becomes 0, and 6, the "WebPlayer" level, becomes 5.
int ClampSelectable(int level) { return clamp(level, 0, QualitySettings::kSelectableLevelCount - 1); }
} // namespace

QualitySettings* GetQualitySettings() {
    return static_cast<QualitySettings*>(GetManagerPtrFromContext(ManagerContext::kQualitySettings));
}

// During construction this virtual call runs the Reset of this class, even for an object of a
// derived class.
QualitySettings::QualitySettings() { Reset(); }

QualitySettings::~QualitySettings() {}

void QualitySettings::Reset() {
    Super::Reset();
    // Level 3 is "Good" in kLevelNames.
    m_DefaultStandaloneQuality = 3;
    m_DefaultWebPlayerQuality = 3;
    m_EditorQuality = 3;
    for (int i = 0; i < kLevelCount; ++i)
        m_QualitySettings[i] = kDefaultLevels[i];
}

void QualitySettings::CheckConsistency() {
    Super::CheckConsistency();
    for (QualitySetting& q : m_QualitySettings) {
        // Only negative counts are corrected; there is no upper limit.
        q.pixelLightCount = std::max(q.pixelLightCount, 0);
        q.shadows = clamp(q.shadows, 0, 2);
        q.shadowResolution = clamp(q.shadowResolution, 0, 2);
        q.shadowCascades = clamp(q.shadowCascades, 1, 4);
        // Skinning blends 1, 2 or 4 bones.
        q.blendWeights = clamp(q.blendWeights, 1, 4);
        // The clamp lets 3 through, so it is rounded down here: a stored 3 becomes 2, while a
        // stored 7 has already become 4.
        if (q.blendWeights == 3)
            q.blendWeights = 2;
        q.textureQuality = clamp(q.textureQuality, 0, 3);
        q.anisotropicTextures = clamp(q.anisotropicTextures, 0, 3);
    }
    // The index is corrected too, so that GetCurrent stays inside the table.
    m_EditorQuality = ClampSelectable(m_EditorQuality);
}

void QualitySettings::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    // Levels read from the disc are held in their ranges before anything applies or renders
    // with them: the player's persistent manager wakes objects without the consistency pass.
    if (awakeFromLoad)
        CheckConsistency();
    int previous = m_EditorQuality;
    // The loaded index serves as the default when no preference is saved. The clamp covers both
    // sources, as a saved number may be out of range too.
    m_EditorQuality = ClampSelectable(PlayerPrefs::GetInt(kPreferenceKey, m_EditorQuality));
    // Applied even when the index is unchanged, because the limits in the loaded level may differ
    // from those set before.
    Apply(previous);
}

void QualitySettings::SetCurrentIndex(int level) {
    // Clamping before the comparison means that asking for level 9 while level 5 is current counts
    // as no change and writes nothing.
    level = ClampSelectable(level);
    if (level == m_EditorQuality)
        return;
    SetDirty();
    int previous = m_EditorQuality;
    m_EditorQuality = level;
    PlayerPrefs::SetInt(kPreferenceKey, level);
    Apply(previous);
}

void QualitySettings::Apply(int /*previousLevel*/) {
    const QualitySetting& current = GetCurrent();
    // These are static calls: the limits belong to the texture class as a whole, not to single
    // textures.
    Texture::SetAnisoLimit(current.anisotropicTextures);
    Texture::SetMasterTextureLimit(current.textureQuality);
}

void QualitySettings::SetPixelLightCount(int count) {
    // The value is written into the level's own entry, so it is still there after switching to
    // another level and back.
    m_QualitySettings[m_EditorQuality].pixelLightCount = count;
    SetDirty();
}

void QualitySettings::SetShadowCascades(int cascades) {
    m_QualitySettings[m_EditorQuality].shadowCascades = cascades;
    SetDirty();
}

void QualitySettings::SetShadowDistance(float distance) {
    m_QualitySettings[m_EditorQuality].shadowDistance = distance;
    SetDirty();
}

void QualitySettings::SetSoftVegetation(bool soft) {
    m_QualitySettings[m_EditorQuality].softVegetation = soft;
    SetDirty();
}

template <class TransferFunction>
void QualitySettings::QualitySetting::Transfer(TransferFunction& transfer) {
    transfer.Transfer(pixelLightCount, "pixelLightCount");
    transfer.Transfer(shadows, "shadows");
    transfer.Transfer(shadowResolution, "shadowResolution");
    transfer.Transfer(shadowCascades, "shadowCascades");
    transfer.Transfer(shadowDistance, "shadowDistance");
    transfer.Transfer(blendWeights, "blendWeights");
    transfer.Transfer(textureQuality, "textureQuality");
    transfer.Transfer(anisotropicTextures, "anisotropicTextures");
    transfer.Transfer(antiAliasing, "antiAliasing");
    // The data format stores the two flags in this order.
    transfer.Transfer(softVegetation, "softVegetation");
    transfer.Transfer(syncToVBL, "syncToVBL");
    // Pads after the two flags, so that the next level's integers start aligned.
    transfer.Align();
}

template <class TransferFunction> void QualitySettings::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_DefaultStandaloneQuality, "m_DefaultStandaloneQuality", kRecordedFlag800);
    transfer.Transfer(m_DefaultWebPlayerQuality, "m_DefaultWebPlayerQuality", kRecordedFlag800);
    transfer.Transfer(m_EditorQuality, "m_EditorQuality", kRecordedFlag800);
    for (int i = 0; i < kLevelCount; ++i)
        transfer.Transfer(m_QualitySettings[i], kLevelNames[i],
                          i == kWebPlayerLevel ? (kRecordedFlag800 | kRecordedFlag1) : kRecordedFlag800);
}
IMPLEMENT_OBJECT_SERIALIZE(QualitySettings)
