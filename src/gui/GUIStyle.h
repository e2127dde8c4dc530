#pragma once
// The native look of one kind of immediate-mode GUI control: a background chosen by the
// control's state (a nine-slice texture) and content (text, an image or both) placed by
// alignment and image position inside the padding, all clipped against the GUI clip rectangle
// through a small clip texture that the GUI shaders multiply into their alpha. The script side
// owns the styles, copies its settings into them and draws and measures through them while a
// GUI script runs. The class also keeps the process-wide GUI drawing state: the colours, the
// enabled flag, the default fonts, the clip rectangle and matrix, the GUI materials and the
// clip texture.
#include "core/PPtr.h"
#include "core/math/Color.h"
#include "core/math/Matrix4x4.h"
#include "core/math/Rect.h"
#include "core/math/Vector2.h"
#include "text/UTF16String.h"

class Font;
class Texture;
class Texture2D;
class TextMeshGenerator2;
namespace Kelvo {
class Material;
}

// Four pixel insets, in this order (the script side's offsets share it).
struct RectOffset {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;

    // The rectangle grown by the insets.
    Rectf Add(const Rectf& r) const {
        return Rectf(r.x - left, r.y - top, r.width + left + right, r.height + top + bottom);
    }
    // The rectangle shrunk by the insets.
    Rectf Remove(const Rectf& r) const {
        return Rectf(r.x + left, r.y + top, r.width - left - right, r.height - top - bottom);
    }
    int HorizontalSize() const { return left + right; }
    int VerticalSize() const { return top + bottom; }
};

struct GUIStyleState {
    PPtr<Texture2D> m_Background;
    ColorRGBAf m_TextColor = ColorRGBAf(0, 0, 0, 1);
};

class GUIStyle {
public:
    GUIStyle() = default;

    // ---- Drawing ----
    void Draw(const Rectf& rect, const UTF16String& text, Texture* image, bool hover, bool active, bool on,
              bool keyboardFocus);
    // Draw, with the text cursor (first = last) or the selection between background and content
    // when the control has keyboard focus.
    void DrawWithTextSelection(const Rectf& rect, const UTF16String& text, Texture* image, bool hover, bool active,
                               bool on, bool keyboardFocus, int first, int last, const ColorRGBAf& cursorColor,
                               const ColorRGBAf& selectionColor);

    // ---- Sizing and cursor queries (screen pixels, padding included) ----
    Vector2f CalcSize(const UTF16String& text, Texture* image);
    float CalcHeight(const UTF16String& text, Texture* image, float width);
    void CalcMinMaxWidth(const UTF16String& text, Texture* image, float& minWidth, float& maxWidth);
    float GetLineHeight();
    Vector2f GetCursorPixelPosition(const Rectf& rect, const UTF16String& text, Texture* image, int index);
    int GetCursorStringIndex(const Rectf& rect, const UTF16String& text, Texture* image, const Vector2f& position);

    // ---- Parts of drawing, reachable for tests ----
    const GUIStyleState& GetGuiStyleState(bool hover, bool active, bool on, bool focus) const;
    // Fixed sizes replace the rectangle's; then each value is rounded (halves away from zero,
    // saturated).
    Rectf ClampRect(const Rectf& rect) const;
    void DrawBackground(const Rectf& rect, const GUIStyleState& state);
    void DrawContent(const Rectf& rect, const UTF16String& text, Texture* image, const GUIStyleState& state);
    void DrawTextSelection(const Rectf& rect, const UTF16String& text, Texture* image, int first, int last,
                           const ColorRGBAf& cursorColor, const ColorRGBAf& selectionColor);
    // The cached layout of the text for a rectangle; null with word wrap and image only.
    TextMeshGenerator2* GetGenerator(const Rectf& rect, const UTF16String& text, Texture* image);
    void RenderText(const Rectf& rect, TextMeshGenerator2& generator, const ColorRGBAf& color);

    GUIStyleState m_Normal, m_Hover, m_Active, m_Focused;
    GUIStyleState m_OnNormal, m_OnHover, m_OnActive, m_OnFocused;
    RectOffset m_Border, m_Margin, m_Padding, m_Overflow;
    PPtr<Font> m_Font;
    int m_Alignment = 0;      // 0 to 8: upper, middle, lower rows of left, centre, right
    bool m_WordWrap = false;
    int m_Clipping = 0;       // 0 overflow, anything else clips content that does not fit
    int m_ImagePosition = 0;  // 0 image left, 1 image above, 2 image only, 3 text only
    Vector2f m_ContentOffset = Vector2f(0, 0);
    float m_FixedWidth = 0.0f;
    float m_FixedHeight = 0.0f;

    // ---- Process-wide GUI state ----
    static void SetColor(const ColorRGBAf& color) { s_GUIColor = color; }
    static void SetBackgroundColor(const ColorRGBAf& color) { s_GUIBackgroundColor = color; }
    static void SetContentColor(const ColorRGBAf& color) { s_GUIContentColor = color; }
    static const ColorRGBAf& GetColor() { return s_GUIColor; }
    static const ColorRGBAf& GetBackgroundColor() { return s_GUIBackgroundColor; }
    static const ColorRGBAf& GetContentColor() { return s_GUIContentColor; }
    static void SetEnabled(bool enabled) { s_GUIEnabled = enabled; }
    static bool GetEnabled() { return s_GUIEnabled; }
    // Null selects the built-in font, looked up each time.
    static void SetDefaultFont(Font* font);
    static Font* GetDefaultFont();
    // The clip rectangle in screen pixels and the matrix that maps it onto the clip texture's
    // opaque inner texels. A rectangle without area (or not finite) clips everything.
    static void SetGUIClipRect(const Rectf& rect);
    static const Rectf& GetGUIClipRect() { return s_ClipRect; }
    static const Matrix4x4f& GetGUIClipMatrix() { return s_ClipMatrix; }
    // Made on first use and kept for the run (hide flags 13); making a material makes the clip
    // texture too.
    static Kelvo::Material* GetMaterial();
    static Kelvo::Material* GetTextMaterial();
    static Texture2D* GetGUIClipTexture();
    // Destroys the materials and the clip texture; the next use makes them again (for a
    // graphics device that starts over).
    static void ReleaseGUIResources();

    static constexpr float s_TabSize = 16.0f;

private:
    // The style's font, else the default GUI font (may be null).
    Font* GetCurrentFont() const;
    // The style's font repaired: the default GUI font, then the built-in one, written into
    // m_Font. Null only when no font at all can be had.
    Font* RepairFont();
    // The style's font, the default GUI font or the built-in one, without repairing the style.
    Font* GetMeasuringFont() const;
    void DrawClippedTexture(const Rectf& rect, Texture* texture, int left, int right, int top, int bottom,
                            const ColorRGBAf& color);

    static ColorRGBAf s_GUIColor;
    static ColorRGBAf s_GUIBackgroundColor;
    static ColorRGBAf s_GUIContentColor;
    static bool s_GUIEnabled;
    static PPtr<Font> s_DefaultFont;
    static Rectf s_ClipRect;
    static Matrix4x4f s_ClipMatrix;
};

// The built-in font, loaded on first need (logging a failed load); null when there is none.
Font* GetBuiltinGUIFont();

// The shader texts of the two GUI materials.
extern const char* const kGUIStyleShader;
extern const char* const kGUIStyleTextShader;
