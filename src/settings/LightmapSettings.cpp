/*
 * Keeps a table of texture instance IDs in step with the serialized list of lightmap references.
 * The list is the source: loading and SetLightmaps both end in Rebuild, which derives the whole
 * table from it.
 */
#include "settings/LightmapSettings.h"

#include "core/ManagerContext.h"
#include "gfx/Texture2D.h"
#include "serialize/TransferVisitors.h"

IMPLEMENT_CLASS(LightmapSettings)

LightmapSettings* GetLightmapSettings() {
    return static_cast<LightmapSettings*>(GetManagerPtrFromContext(ManagerContext::kLightmapSettings));
}

LightmapSettings::LightmapSettings() {}

LightmapSettings::~LightmapSettings() {}

void LightmapSettings::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    Rebuild();
}

void LightmapSettings::Rebuild() {
    // Both vectors have the same length and order, so a missing texture keeps its slot as 0 and
    // does not shift the indices after it.
    m_LightmapTextures.assign(m_Lightmaps.size(), 0);
    for (size_t i = 0; i < m_Lightmaps.size(); ++i) {
        Texture2D* texture = m_Lightmaps[i].m_Lightmap;
        m_LightmapTextures[i] = texture ? texture->GetInstanceID() : 0;
    }
}

void LightmapSettings::SetLightmaps(const std::vector<LightmapData>& lightmaps) {
    m_Lightmaps = lightmaps;
    Rebuild();
}

int LightmapSettings::GetLightmapTexture(unsigned index) const {
    // The index is unsigned, so a caller's -1 becomes a huge value and also gives 0.
    return index < m_LightmapTextures.size() ? m_LightmapTextures[index] : 0;
}

template <class TransferFunction> void LightmapData::Transfer(TransferFunction& transfer) {
    transfer.Transfer(m_Lightmap, "m_Lightmap");
}

template <class TransferFunction> void LightmapSettings::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_Lightmaps, "m_Lightmaps");
}
IMPLEMENT_OBJECT_SERIALIZE(LightmapSettings)
