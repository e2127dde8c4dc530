#pragma once
// Cameras, GUI elements and fonts for the GUI tests, over the camera render fixture, with a
// text layout of the tests' own installed: each character is one square quad of the
// generator's character size, side by side from the origin, over a texture of one glyph cell
// per character ('A' the first cell, 'B' the second, anything else the third).
#include "CameraRenderFixture.h"

#include "core/GameObject.h"
#include "core/math/Color.h"
#include "core/math/Rect.h"
#include "text/TextMeshGenerator.h"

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

class CellLayout : public TextMeshGenerator::Layout {
public:
    static constexpr int kCells = 4;
    void Generate(const TextMeshGenerator& generator, std::vector<TextMeshGenerator::Glyph>& glyphs) override;
    void CalculateBoundingBox(const TextMeshGenerator& generator, AABB& bounds) override;
    // What the last layout was given.
    float lastCharacterSize = 0;
    float lastTabSize = 0;
    bool lastPixelCorrect = false;
};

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
    GUIText& MakeGuiText(const std::string& text, float x, float y, float z, int layer = 0);
    // A font with a cell of that many texels, with its own material drawing the glyph cells.
    Font* MakeFont(float cellWidth, bool grid = true, bool withMaterial = true);
    // A material showing "_MainTex" as it is.
    Kelvo::Material* MakeTexturedMaterial(Texture2D* texture);
    // A glyph texture: kCells cells side by side, cell c of colour cells[c].
    Texture2D* MakeGlyphTexture(const std::vector<ColorRGBA32>& cells);

    void RenderFrame();
    // Presents the frame and gives the RGB of the presented picture at GUI pixel (x, y up) of
    // the window.
    std::vector<int> PresentedPixel(float x, float y);
    static void ExpectColor(const std::vector<int>& got, const std::vector<int>& want, int tolerance,
                            const std::string& what);

    CellLayout m_Layout;
    std::vector<Kelvo::GameObject*> m_Objects;
    std::vector<Object*> m_Assets;
    bool m_Presented = false;
};

} // namespace guitest
