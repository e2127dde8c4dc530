#pragma once
// The base of every texture asset: the sampler settings scripts and files choose, the UV scale
// and texel size shaders read, the texture stages that show the texture, and the process-wide
// quality switches that act on every loaded texture. The device knows a texture by its
// instance ID.
#include "core/LinkedList.h"
#include "core/NamedObject.h"
#include "gfx/GfxDeviceTypes.h"
#include "gfx/TextureSettings.h"

class ImageReference;

// A texture stage that shows a texture: the texture pushes its UV scale and mip bias into it
// and raises its change counter. The texture stages of the shader language attach through it.
class TextureUser : public ListNode_ {
public:
    float uvScale[2] = {1.0f, 1.0f};
    float mipBias = 0.0f;
    int changeCount = 0;
};

class Texture : public NamedObject {
    REGISTER_DERIVED_ABSTRACT_CLASS(Texture, NamedObject, 27)
    DECLARE_OBJECT_SERIALIZE()
public:
    Texture();
    ~Texture() override;

    virtual TextureDimension GetDimension() const = 0;
    // Copies the image, scaled to the destination's size, into it.
    virtual bool ExtractImage(ImageReference* destination, int imageIndex = 0) const = 0;
    virtual int GetDataWidth() const = 0;
    virtual int GetDataHeight() const = 0;
    // The device texture id.
    virtual int GetUnscaledGLTextureName() const { return GetInstanceID(); }
    // The size as uploaded.
    virtual int GetGLWidth() const { return GetDataWidth(); }
    virtual int GetGLHeight() const { return GetDataHeight(); }
    // Sends the sampler settings; clamps unless width and height are one power of two.
    virtual void ApplySettings();
    virtual bool HasMipMap() const { return false; }
    virtual void Reload() = 0;

    // An equal value does nothing; another is stored, applied and marks the texture dirty.
    void SetFilterMode(int mode);
    void SetWrapMode(int mode);
    void SetAnisoLevel(int level);
    // Always stored, applied and marked dirty.
    void SetMipMapBias(float bias);
    int GetFilterMode() const { return m_TextureSettings.m_FilterMode; }
    int GetWrapMode() const { return m_TextureSettings.m_WrapMode; }
    int GetAnisoLevel() const { return m_TextureSettings.m_Aniso; }
    float GetMipMapBias() const { return m_TextureSettings.m_MipBias; }
    const TextureSettings& GetSettings() const { return m_TextureSettings; }
    TextureSettings& GetSettings() { return m_TextureSettings; }

    // Render textures address less than the whole image; the users are told.
    void SetUVScale(float u, float v);
    float GetUVScaleX() const { return m_UVScaleX; }
    float GetUVScaleY() const { return m_UVScaleY; }
    void SetTexelSize(float x, float y);
    float GetTexelSizeX() const { return m_TexelSizeX; }
    float GetTexelSizeY() const { return m_TexelSizeY; }

    // Links a stage to this texture (from any texture it showed before).
    void AddUser(TextureUser& user) { m_Users.push_back(user); }
    void NotifyMipBiasChanged();
    void NotifyUVScaleChanged();

    // The number of largest mip levels every upload drops (0 at start). A new value is stored
    // and every loaded texture is reloaded; the same value again does nothing.
    static void SetMasterTextureLimit(int limit);
    static int GetMasterTextureLimit();
    // The anisotropy mode (1 at start): 0 off, limits (1, 1); 2 forced, (9, 16); any other
    // value per texture, (1, 16). A new mode is stored with its limits and every loaded texture
    // re-applies its settings; the same mode again does nothing.
    static void SetAnisoLimit(int mode);
    static int GetAnisoLimit();
    // Uploads every loaded texture again (after a change of resolution).
    static void ReloadAll();

protected:
    TextureSettings m_TextureSettings;
    float m_UVScaleX;
    float m_UVScaleY;
    float m_TexelSizeX;
    float m_TexelSizeY;
    List<TextureUser> m_Users;
};
