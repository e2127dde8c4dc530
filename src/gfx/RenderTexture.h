#pragma once
// A texture that cameras, passes and scripts draw into. GX has one embedded frame buffer, so a
// render texture is not a target of its own: while it is active, draws go to the EFB in the
// texture's pixel format and viewport, and when another target becomes active the EFB is copied
// into the texture and cleared. The device texture is made on demand (Create, or the first
// SetActive) and registered in the device's texture table under the instance ID.
#include "gfx/GfxDeviceTypes.h"
#include "gfx/Texture.h"
#include "shaders/FastPropertyName.h"

class RenderTexture : public Texture {
    REGISTER_DERIVED_CLASS(RenderTexture, Texture, 84)
    DECLARE_OBJECT_SERIALIZE()
public:
    RenderTexture();
    // Released first.
    ~RenderTexture() override;

    // Sides at least 1, power-of-two ones rounded to the closest power of two; depth textures
    // lose their mipmaps, cube maps become square; wrapping clamps for depth textures and for
    // repeating ones of other sizes.
    void AwakeFromLoad(bool awakeFromLoad) override;

    // Cube map, else two-dimensional for power-of-two textures, else rectangle.
    TextureDimension GetDimension() const override;
    // The device keeps the pixels: nothing to extract.
    bool ExtractImage(ImageReference*, int = 0) const override { return false; }
    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    void ApplySettings() override;
    bool HasMipMap() const override { return m_MipMap; }
    void Reload() override {}

    // Makes the device texture (an existing one goes first); false with a logged reason.
    // Power-of-two sizes above the largest render texture are halved until they fit.
    bool Create();
    // Frees the device texture. The active one first returns drawing to the screen, without a
    // copy. The asset stays.
    void Release();
    bool IsCreated() const { return m_Handle.IsValid(); }

    // Ends drawing into the active target (its picture is copied into its texture) and draws
    // into rt from now on; null is the screen. The face does not matter on this device.
    static void SetActive(RenderTexture* rt, CubemapFace face = kCubeFaceUnknown);
    static RenderTexture* GetActive();
    static int GetActiveFace();

    // Refused (logged, nothing changes) once the device texture exists.
    void SetWidth(int width);
    void SetHeight(int height);
    void SetDepthFormat(DepthBufferFormat format);
    void SetColorFormat(RenderTextureFormat format);
    void SetIsCubemap(bool cubemap);
    // Mipmaps are kept only where the device can copy into them (not on this one).
    void SetMipMap(bool mipmap);
    // A created texture is made again.
    void SetIsPowerOfTwo(bool powerOfTwo);

    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    // The stored ints may hold anything a data file says; unknown values read as the defaults.
    DepthBufferFormat GetDepthFormat() const {
        return m_DepthFormat >= 0 && m_DepthFormat < kDepthFormatCount
                   ? DepthBufferFormat(m_DepthFormat)
                   : kDepthFormat24;
    }
    RenderTextureFormat GetColorFormat() const {
        return m_ColorFormat == kRTFormatDepth ? kRTFormatDepth : kRTFormatARGB32;
    }
    bool GetIsPowerOfTwo() const { return m_IsPowerOfTwo; }
    bool GetIsCubemap() const { return m_IsCubemap; }
    bool GetMipMap() const { return m_MipMap; }
    RenderTextureHandle GetHandle() const { return m_Handle; }
    // The device memory counted for the texture; 0 while not created.
    int GetCountedSize() const { return m_CountedSize; }

    void UpdateUVScaleAndTexelSize();
    // Shows the texture as that property of the scene-wide sheet, with no texture matrix.
    void SetGlobalProperty(Tintora::FastPropertyName name);

    // Off, drawing returns to the screen and every render texture is released; while off,
    // Create fails and SetActive draws to the screen.
    static void SetEnabled(bool enabled);
    static bool IsEnabled();
    // The screen becomes the target and every render texture is released (they are made
    // again on demand). After level loads and resolution changes.
    static void ReleaseAll();

private:
    int m_Width;
    int m_Height;
    int m_ColorFormat;
    int m_DepthFormat;
    bool m_IsPowerOfTwo;
    bool m_IsCubemap;
    bool m_MipMap;
    RenderTextureHandle m_Handle;
    int m_CountedSize;
};
