#pragma once
// Cameras, GUI elements and fonts for the GUI tests, over the camera render fixture. The test
// font is a grid font of one row of cells over a small glyph texture ('A' the first cell, 'B'
// the second, 'C' the third), one font unit per cell and per line, so a pixel-correct text
// draws each character as one square of the cell's texels, side by side.
#include "CameraRenderFixture.h"

#include "core/GameObject.h"
#include "core/math/Color.h"
#include "core/math/Rect.h"

#include <string>
#include <vector>

class Camera;
class Font;
class GUIText;
class GUITexture;
class Texture2D;
namespace Kelvo {
class Material;
}

namespace guitest {

// Cells of the test font's glyph texture.
constexpr int kCells = 4;

class GuiTest : public cameratest::CameraRenderFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // A screen camera on its own object, solid black clear, seeing every layer.
    Camera& MakeCamera(bool withLayer = true);
    // A texture of one colour (RGBA bytes).
    Texture2D* MakeTexture(int width, int height, ColorRGBA32 color, bool mipmaps = false);
    // An element on its own active object at that position and local z, with scale (0, 0).
    GUITexture& MakeGuiTexture(Texture2D* texture, float x, float y, float z, const Rectf& inset, int layer = 0);
    // A text anchored at its lower left (so its glyphs stand above the position).
    GUIText& MakeGuiText(const std::string& text, float x, float y, float z, int layer = 0);
    // The test font with cells of that many texels, with its own material drawing the glyph
    // cells; a tab is 2.5 cells. As a rect font (grid false) its glyphs are the same cells in
    // texels.
    Font* MakeFont(int cellTexels, bool grid = true, bool withMaterial = true);
    // A material showing "_MainTex" as it is.
    Kelvo::Material* MakeTexturedMaterial(Texture2D* texture);
    // A glyph texture: kCells cells of cellTexels side by side, cell c of colour cells[c].
    Texture2D* MakeGlyphTexture(const std::vector<ColorRGBA32>& cells, int cellTexels = 4);

    void RenderFrame();
    // Presents the frame and gives the RGB of the presented picture at GUI pixel (x, y up) of
    // the window.
    std::vector<int> PresentedPixel(float x, float y);
    static void ExpectColor(const std::vector<int>& got, const std::vector<int>& want, int tolerance,
                            const std::string& what);

    std::vector<Kelvo::GameObject*> m_Objects;
    std::vector<Object*> m_Assets;
    bool m_Presented = false;
};

} // namespace guitest
