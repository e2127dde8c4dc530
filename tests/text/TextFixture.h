#pragma once
// Fonts for the text tests, built in code: a grid font of 16 x 16 cells over a small generated
// alpha texture, and a rect font in pixel units whose stored list holds glyphs below and above
// 256, duplicate indices, an index of -1, a glyph of width 0 and kerning pairs. Every object a
// test makes through the fixture is destroyed after it, and the layout cache is flushed.
#include "GfxDeviceFixture.h"

#include "core/GameObject.h"
#include "serialize/PersistentManager.h"

#include <memory>
#include <string>
#include <vector>

class Font;
class Texture2D;

namespace texttest {

// Characters of the rect font.
constexpr int kWideGlyph = 0x141;  // above 256, stored twice (the first wins)
constexpr int kFarGlyph = 0x2000;  // found by binary search
constexpr int kEmptyGlyph = 'Z';   // width 0: absent, rectangles kept
constexpr int kListedAtFive = 5;   // stored with index -1 at position 5
constexpr float kRectLineSpacing = 12;

class TextTest : public gfxtest::GfxDeviceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // 16 x 16 cells over a 64 x 64 alpha texture, line spacing 1, no width scales.
    Font* GridFont();
    // The rect font described above: 'A' 7 wide (stored twice, the later wins), 'B' 8, ' ' 5,
    // kWideGlyph 10, kFarGlyph 6, glyph 5 4; kerning ('A', 'B') -2 and ('B', 'A') 1; line
    // spacing 12; a 64 x 32 alpha texture.
    Font* RectFont();
    Texture2D* AlphaTexture(int width, int height);
    // The built-in default font becomes this one.
    void InstallDefaultFont(Font* font);
    Kelvo::GameObject& MakeObject(const std::string& name, bool active = true);

    template <class T> T* Keep(T* object) {
        m_Objects.push_back(object);
        return object;
    }

    std::vector<Object*> m_Objects;
    std::unique_ptr<PersistentManager> m_Files;
};

} // namespace texttest
