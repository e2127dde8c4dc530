/*
 * Keeps the sampler settings, UV scale and texel size that texture kinds share, and passes changes
 * on. A sampler setter stores its value, then ApplySettings sends the settings out under the
 * instance ID and pushes the mip bias to the linked users. The mip limit and the anisotropy mode
 * are process-wide, so a new value walks the loaded textures to reload them or re-apply their
 * settings.
 */
#include "gfx/Texture.h"

#include "serialize/TransferVisitors.h"

#include <vector>

IMPLEMENT_CLASS(Texture)

namespace {
int gTextureBaseLevel = 0;
int gAnisoSetting = 1;

bool IsPowerOfTwo(UInt32 value) { return (value & (value - 1)) == 0; }

// By instance ID, so a texture that a reload destroys is not visited afterwards.
template <class Visit> void ForEachLoadedTexture(Visit visit) {
    std::vector<SInt32> ids;
    Object::FindAllDerivedObjects(Texture::GetClassIDStatic(), &ids);
    // An ID whose object has gone since the list was made gives null and is skipped.
    for (SInt32 id : ids)
        if (Object* object = Object::IDToPointer(id))
            visit(*static_cast<Texture*>(object));
}
} // namespace

Texture::Texture() : m_UVScaleX(1.0f), m_UVScaleY(1.0f), m_TexelSizeX(1.0f), m_TexelSizeY(1.0f) {}

Texture::~Texture() {}

void Texture::ApplySettings() {
    // One test for both sides: 256 | 256 is 256 and passes, while 256 | 128 is 384 and fails, so
    // unequal powers of two are clamped too.
    const UInt32 sides = UInt32(GetDataWidth()) | UInt32(GetDataHeight());
    m_TextureSettings.Apply(GetInstanceID(), GetDimension(), HasMipMap(), false,
                            !IsPowerOfTwo(sides));
    NotifyMipBiasChanged();
}

void Texture::SetFilterMode(int mode) {
    if (mode == m_TextureSettings.m_FilterMode)
        return;
    m_TextureSettings.m_FilterMode = mode;
    ApplySettings();
    SetDirty();
}

void Texture::SetWrapMode(int mode) {
    if (mode == m_TextureSettings.m_WrapMode)
        return;
    m_TextureSettings.m_WrapMode = mode;
    ApplySettings();
    SetDirty();
}

void Texture::SetAnisoLevel(int level) {
    if (level == m_TextureSettings.m_Aniso)
        return;
    m_TextureSettings.m_Aniso = level;
    ApplySettings();
    SetDirty();
}

void Texture::SetMipMapBias(float bias) {
    m_TextureSettings.m_MipBias = bias;
    ApplySettings();
    SetDirty();
}

void Texture::SetUVScale(float u, float v) {
    m_UVScaleX = u;
    m_UVScaleY = v;
    NotifyUVScaleChanged();
}

void Texture::SetTexelSize(float x, float y) {
    m_TexelSizeX = x;
    m_TexelSizeY = y;
}

void Texture::NotifyMipBiasChanged() {
    // Users hold their own copies; the raised counter lets a user see that its copy changed.
    for (TextureUser& user : m_Users) {
        user.mipBias = m_TextureSettings.m_MipBias;
        ++user.changeCount;
    }
}

void Texture::NotifyUVScaleChanged() {
    for (TextureUser& user : m_Users) {
        user.uvScale[0] = m_UVScaleX;
        user.uvScale[1] = m_UVScaleY;
        ++user.changeCount;
    }
}

void Texture::SetMasterTextureLimit(int limit) {
    if (limit == gTextureBaseLevel)
        return;
    // Stored before the reload, so code that asks for the limit while reloading gets the new one.
    gTextureBaseLevel = limit;
    ReloadAll();
}

int Texture::GetMasterTextureLimit() { return gTextureBaseLevel; }

void Texture::SetAnisoLimit(int mode) {
    if (mode == gAnisoSetting)
        return;
    gAnisoSetting = mode;
    if (mode == 0)
        TextureSettings::SetAnisoLimits(1, 1);
    else if (mode == 2)
        TextureSettings::SetAnisoLimits(9, 16);
    else
        TextureSettings::SetAnisoLimits(1, 16);
    // The limits have to be in place before the textures apply their settings again.
    ForEachLoadedTexture([](Texture& texture) { texture.ApplySettings(); });
}

int Texture::GetAnisoLimit() { return gAnisoSetting; }

void Texture::ReloadAll() {
    ForEachLoadedTexture([](Texture& texture) { texture.Reload(); });
}

template <class TransferFunction> void Texture::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
}
IMPLEMENT_OBJECT_SERIALIZE(Texture)
