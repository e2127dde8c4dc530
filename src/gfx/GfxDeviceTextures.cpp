// The device's texture forwarding: unit bookkeeping in the state record, then the table.
#include "gfx/DeviceStateWii.h"
#include "gfx/GfxDevice.h"

namespace {
// Guards each index into the state record's unit array; callers drop a bad unit silently.
bool IsUnit(int unit) { return unit >= 0 && unit < DeviceStateWii::kMaxTextureUnits; }
} // namespace

void GfxDevice::SetTexture(int unit, int id, TextureDimension dimension, bool) {
    if (!IsUnit(unit))
        return;
    TextureUnitStateWii& state = m_State->textures[unit];
    state.texDim = dimension;
    // SetTextureBias and DeleteTexture look the bound texture up through this id, so it has to
    // match what the table is given.
    state.texID = id;
    m_Textures.SetTexture(unit, id);
    m_Stats.AddTextureChange();
}

void GfxDevice::ClearTexture(int unit) {
    if (!IsUnit(unit))
        return;
    TextureUnitStateWii& state = m_State->textures[unit];
    // Only the record changes; the texture table is not told. The clear still counts as a texture
    // change.
    state.texID = -1;
    state.texDim = kTexDimNone;
    m_Stats.AddTextureChange();
}

void GfxDevice::SetTextureParams(int id, TextureDimension dimension, int filter, int wrap,
                                 int aniso, bool hasMipMap) {
    m_Textures.SetTextureParams(id, dimension, filter, wrap, aniso, hasMipMap);
}

// The bias goes to the texture bound to the unit, not to the unit itself, so the texture must be
// set first.
void GfxDevice::SetTextureBias(int unit, float bias) {
    if (IsUnit(unit))
        m_Textures.SetLodBias(m_State->textures[unit].texID, bias);
}

void GfxDevice::UploadTexture2D(int id, TextureDimension dimension, const UInt8* data, int width,
                                int height, TextureFormat format, int mipCount, bool reload,
                                int dropLevels) {
    m_Textures.UploadTexture2D(id, dimension, data, width, height, format, mipCount, reload,
                               dropLevels);
}

// This overload takes a format already expressed as a GX value, where the one above takes the
// engine's TextureFormat.
void GfxDevice::UploadTexture2D(int id, const UInt8* data, int width, int height,
                                GXTexFmt format, int mipCount, int dropLevels, bool copy) {
    m_Textures.UploadTexture2D(id, data, width, height, format, mipCount, dropLevels, copy);
}

void GfxDevice::DeleteTexture(int id) {
    // One texture can be bound to several units, so the loop does not stop at the first match. No
    // unit is left naming the deleted id.
    for (TextureUnitStateWii& unit : m_State->textures)
        if (unit.texID == id)
            unit.texID = -1;
    m_Textures.DeleteTexture(id);
}
