#pragma once
// The GUI element (class 131) that draws a texture into a screen rectangle: the transform
// places it in normalized viewport coordinates, the pixel inset adds a rectangle in pixels and
// the four borders keep the texture's edges unstretched (a nine-slice quad). The quad builder,
// in a y-down variant too, is also the screen-space texture drawing of the immediate-mode GUI
// and of scripts.
#include "core/PPtr.h"
#include "core/math/Color.h"
#include "core/math/Rect.h"
#include "gui/GUIElement.h"

class Texture;
namespace Kelvo {
class Material;
}
namespace Tintora {
class PropertySheet;
}

class GUITexture : public GUIElement {
    REGISTER_DERIVED_CLASS(GUITexture, GUIElement, 131)
    DECLARE_OBJECT_SERIALIZE()
public:
    GUITexture();
    ~GUITexture() override;
    static void InitializeClass() {}
    static void CleanupClass();

    void Reset() override;
    void AwakeFromLoad(bool awakeFromLoad) override;

    void SetTexture(Texture* texture);
    Texture* GetTexture() const;
    void SetColor(const ColorRGBAf& color);
    const ColorRGBAf& GetColor() const { return m_Color; }

    void RenderGUIElement(Shader* replacementShader, const std::string& replacementTag) override;
    Rectf GetScreenRect(Camera* camera) override;

    // The pixel box of the element in an area of that size (only its width and height count),
    // relative to the area's origin.
    Rectf CalculateDrawBox(const Rectf& area) const;
    // The element's shader properties; null until a texture was set.
    const Tintora::PropertySheet* GetPropertySheet() const { return m_Sheet; }

    int m_LeftBorder;
    int m_RightBorder;
    int m_TopBorder;
    int m_BottomBorder;
    Rectf m_PixelInset;

private:
    void BuildSheet();
    void DrawGUITexture(const Rectf& box, Shader* replacementShader, const std::string& replacementTag);

    PPtr<Texture> m_Texture;
    ColorRGBAf m_Color;
    Tintora::PropertySheet* m_Sheet;
    int m_CachedWidth;
    int m_CachedHeight;
    int m_CachedTextureLimit;
};

// The built-in GUI shaders, for 2D and for rectangle textures.
extern const char* const kGuiTextureShader;
extern const char* const kGuiRectTextureShader;
// Made on first need, with hide flags 13, and kept until class cleanup.
void InitializeGuiShaders();
extern Kelvo::Material* gGui2DMaterial;
extern Shader* gGui2DShader;
extern Shader* gGuiRectShader;

// One GUI quad: 16 vertices in a 4 x 4 grid (index row * 4 + column) of position, colour and
// texture coordinate in 1/4096, and the 54 indices of its 18 triangles.
enum { kGuiQuadVertices = 16, kGuiQuadIndices = 54, kGuiQuadStride = 20 };
extern const UInt16 kGuiQuadIndexTable[kGuiQuadIndices];
// Fills one chunk of the device's dynamic buffer with the quad of rect (y up: rect.y is the
// bottom edge), the source rect of the texture and the border widths. False when no chunk
// could be had.
bool FillGuiTextureVBOChunk(const Rectf& rect, Texture* texture, const Rectf& source, int left, int right,
                            int top, int bottom, ColorRGBA32 color);
// The same for y down (rect.y is the top edge); the texture's bottom texels stay at the quad's
// visual bottom.
bool FillGuiTextureVBOChunkInverted(const Rectf& rect, Texture* texture, const Rectf& source, int left,
                                    int right, int bottom, int top, ColorRGBA32 color);

// Screen-space texture drawing (y down) with the caller's transformation; a null material
// draws with the built-in one. The texture goes into the material's "_MainTex".
void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& source, int left, int right, int top,
                    int bottom, ColorRGBA32 color, Kelvo::Material* material);
void DrawGUITexture(const Rectf& screenRect, Texture* texture, int left, int right, int top, int bottom,
                    ColorRGBA32 color, Kelvo::Material* material);
void DrawGUITexture(const Rectf& screenRect, Texture* texture, ColorRGBA32 color, Kelvo::Material* material);
