/*
 * Holds the sampler settings of a texture and turns them into one SetTextureParams call on the
 * device. Apply works out the anisotropy from the two global limits each time, so changed limits
 * reach a texture only when Apply runs for it again.
 */
#include "gfx/TextureSettings.h"

#include "core/Logging.h"
#include "gfx/GfxDevice.h"
#include "serialize/TransferVisitors.h"

int gUserMinAniso = 1;
int gUserMaxAniso = 16;

namespace {
// The device's wrap value that clamps whatever the texture's own mode.
const int kForcedClampWrap = 2;
} // namespace

void TextureSettings::Reset() {
    m_FilterMode = 1;
    m_Aniso = 1;
    m_MipBias = 0.0f;
    m_WrapMode = 0;
}

void TextureSettings::SetAnisoLimits(int minAniso, int maxAniso) {
    gUserMinAniso = minAniso;
    gUserMaxAniso = maxAniso;
    // The limits are already stored here: 0 and 20 log both errors and stay in force.
    if (minAniso < 1)
        DebugStringToFile("gUserMinAniso < 1", 0, "TextureSettings", __LINE__, kLogError);
    if (maxAniso > 16)
        DebugStringToFile("gUserMaxAniso > 16", 0, "TextureSettings", __LINE__, kLogError);
}

void TextureSettings::Apply(int textureID, TextureDimension dimension, bool hasMipMap,
                            bool suppressAniso, bool forceClamp) const {
    if (!s_device || !s_device->IsTextureCreated(textureID))
        return;
    int aniso = 1;
    if (!suppressAniso && m_FilterMode != 0) {
        // Limits the user set the wrong way round keep their order of application.
        aniso = m_Aniso < gUserMinAniso ? gUserMinAniso : m_Aniso;
        // The upper limit comes last and so wins: with limits 8 and 4, an anisotropy of 1 is
        // raised to 8 and then cut to 4.
        aniso = aniso > gUserMaxAniso ? gUserMaxAniso : aniso;
    }
    const int wrap = forceClamp ? kForcedClampWrap : m_WrapMode;
    s_device->SetTextureParams(textureID, dimension, m_FilterMode, wrap, aniso, hasMipMap);
}

template <class TransferFunction> void TextureSettings::Transfer(TransferFunction& transfer) {
    transfer.Transfer(m_FilterMode, "m_FilterMode");
    transfer.Transfer(m_Aniso, "m_Aniso");
    transfer.Transfer(m_MipBias, "m_MipBias");
    transfer.Transfer(m_WrapMode, "m_WrapMode");
}
KELVO_INSTANTIATE_TRANSFER(TextureSettings)
