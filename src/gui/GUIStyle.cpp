/*
 * Draws and measures one GUI control: a background picked from the style's states, then text and
 * an image laid out inside the padding. Drawing snaps the rectangle to whole pixels, picks a
 * state, paints the background, then any selection, then the content. Clipping is done by texture:
 * SetGUIClipRect turns a rectangle into a matrix, and the shaders multiply alpha by a small mask
 * looked up through it. The tints, enabled flag, default font and clip rectangle are static and
 * shared by all styles, so they must be set before a draw. The sizing and cursor queries get their
 * text layout from the same generator as drawing, so they need the same text, image and rectangle
 * to agree with it.
 */
#include "gui/GUIStyle.h"

#include "core/BaseObject.h"
#include "core/Logging.h"
#include "gfx/BuiltinTextures.h"
#include "gfx/GfxDevice.h"
#include "gfx/GfxDeviceTypes.h"
#include "gfx/Texture2D.h"
#include "gfx/TextureFormat.h"
#include "gfx/TextureGenerator.h"
#include "gui/GUITexture.h"
#include "serialize/ResourceManager.h"
#include "shaders/FastPropertyName.h"
#include "shaders/Material.h"
#include "shaders/PropertySheet.h"
#include "shaders/Shader.h"
#include "shaders/TexEnv.h"
#include "text/Font.h"
#include "text/GUIFixedPoint.h"
#include "text/TextMeshGenerator2.h"

#include <algorithm>
#include <cmath>

// For images and backgrounds. The colour comes from the vertices and multiplies the texture. The
// second stage keeps the colour and multiplies alpha by the clip texture, so a pixel that lands on
// a transparent clip texel blends to nothing.
const char* const kGUIStyleShader =
    "Shader \"__GUI_SHADER_TEXTURECLIP\" {\n"
    " Properties { _MainTex (\"Texture\", 2D) = \"white\" {} }\n"
    " SubShader { Lighting Off Blend SrcAlpha OneMinusSrcAlpha Cull Off ZWrite Off Fog { Mode Off } ZTest Always\n"
    " BindChannels { Bind \"vertex\", vertex Bind \"color\", color Bind \"TexCoord\", texcoord }\n"
    " Pass { SetTexture [_MainTex] { combine primary * texture }\n"
    " SetTexture [_GUIClipTexture] { combine previous, previous * texture alpha } \n"
    "} }\n"
    "}";

// For glyphs. The colour comes from the _Color property, not from the vertices, and the font
// texture supplies alpha alone: with _Color alpha 0.5 and a glyph texel of alpha 0.5 the result is
// 0.25, before the clip stage.
const char* const kGUIStyleTextShader =
    "Shader \"__GUI_SHADER_TEXTURECLIP\" {\n"
    " Properties { _MainTex (\"Texture\", 2D) = \"white\" {} }\n"
    " SubShader { Lighting Off Blend SrcAlpha OneMinusSrcAlpha Cull Off ZWrite Off Fog { Mode Off } ZTest Always\n"
    " Pass { SetTexture [_MainTex] { ConstantColor [_Color] combine constant, constant * texture alpha}\n"
    " SetTexture [_GUIClipTexture] { combine previous, previous * texture alpha } \n"
    "} }\n"
    "}";

// White leaves colours unchanged in the products below. This tint applies to everything drawn
// here; the next two are multiplied in for backgrounds and for content respectively.
ColorRGBAf GUIStyle::s_GUIColor(1, 1, 1, 1);
ColorRGBAf GUIStyle::s_GUIBackgroundColor(1, 1, 1, 1);
ColorRGBAf GUIStyle::s_GUIContentColor(1, 1, 1, 1);
// When false, drawing falls back to the normal states, halves alpha and leaves out the cursor and
// selection.
bool GUIStyle::s_GUIEnabled = true;
PPtr<Font> GUIStyle::s_DefaultFont;
Rectf GUIStyle::s_ClipRect(0, 0, 0, 0);
// Derived from s_ClipRect by SetGUIClipRect; change the rectangle through that method so the two
// stay in step.
Matrix4x4f GUIStyle::s_ClipMatrix = [] {
    Matrix4x4f m;
    m.SetIdentity();
    return m;
}();

namespace {

const int kGUIHideFlags = 13;
const char* const kBuiltinFontName = "Arial Rounded Bold.ttf";

// These three are made on first use and kept until ReleaseGUIResources, which nulls them so that
// the next use builds them again.
Kelvo::Material* gGUIMaterial = nullptr;
Kelvo::Material* gGUITextMaterial = nullptr;
Texture2D* gGUIClipTexture = nullptr;

// The name is looked up once, at the first call, and not during static initialisation.
Tintora::FastPropertyName ClipMatrixProperty() {
    static const Tintora::FastPropertyName name = Tintora::Property("_GUIClipTextureMatrix");
    return name;
}

// Does nothing when there is no global property sheet.
void SetGlobalClipMatrix(const Matrix4x4f& m) {
    if (Tintora::PropertySheet* global = Tintora::GetGlobalProperties(Tintora::kGlobalSheet))
        global->SetMatrix(ClipMatrixProperty(), m);
}

// An image whose data has no size cannot be fitted (the fit divides by its size): no image.
Texture* UsableImage(Texture* image) {
    // Both sizes are tested, so later code may take a width above zero as proof that the height
    // can be divided by as well.
    return image && image->GetDataWidth() > 0 && image->GetDataHeight() > 0 ? image : nullptr;
}

// Going through an int puts positions and sizes on whole pixels.
float Round(float x) { return float(SaturatedRoundfToInt(x)); }

// Works on a copy and leaves red, green and blue alone: alpha 0.8 becomes 0.4.
ColorRGBAf HalfAlphaWhenDisabled(ColorRGBAf color, bool enabled) {
    if (!enabled)
        color.a *= 0.5f;
    return color;
}

// A state without a background is passed over by GetGuiStyleState, even if its text colour
// differs.
bool HasBackground(const GUIStyleState& state) { return static_cast<Texture2D*>(state.m_Background) != nullptr; }

// 1 / the font's pixel scale; 1 for a scale that would not give a finite size.
float InversePixelScale(const Font* font) {
    // A null font counts as scale 1. A scale of 2 gives 0.5, which brings glyphs rasterised at
    // double size back to layout size.
    const float scale = font ? font->GetPixelScale() : 1.0f;
    // The first test rejects zero, negative and NaN scales; the second rejects one so small that
    // its inverse overflows to infinity.
    return scale > 0.0f && std::isfinite(1.0f / scale) ? 1.0f / scale : 1.0f;
}

// Opaque inside, with a transparent border one texel wide. At 4 by 4 the opaque texels are 1 and 2
// on both axes, which is the range 0.25 to 0.75 that SetGUIClipRect maps to.
void ClipAlpha(Texture2D&, UInt8* texel, int x, int y, int width, int height) {
    *texel = x > 0 && x < width - 1 && y > 0 && y < height - 1 ? 255 : 0;
}

} // namespace

Font* GetBuiltinGUIFont() {
    // Held as a PPtr and resolved on each call, so a font that no longer resolves is looked up
    // again.
    static PPtr<Font> s_Font;
    Font* font = s_Font;
    if (!font) {
        font = GetBuiltinResource<Font>(kBuiltinFontName);
        s_Font = PPtr<Font>(font);
        // The font is still returned when it has no default material, and the result can be null,
        // so callers test it.
        if ((!font || !font->GetDefaultMaterial()) &&
            LogFirstOfRepeats("Couldn't load default font or font material!"))
            DebugStringToFile("Couldn't load default font or font material!", 0, "GUIStyle.cpp", 0, kLogError);
    }
    return font;
}

// ---- Process-wide state ----------------------------------------------------------------------

void GUIStyle::SetDefaultFont(Font* font) {
    // Null selects the built-in font. That lookup can fail too and leave the default null, which
    // GetMeasuringFont and RepairFont allow for.
    s_DefaultFont = PPtr<Font>(font ? font : GetBuiltinResource<Font>(kBuiltinFontName));
}

Font* GUIStyle::GetDefaultFont() { return s_DefaultFont; }

void GUIStyle::SetGUIClipRect(const Rectf& rect) {
    s_ClipRect = rect;
    Matrix4x4f& m = s_ClipMatrix;
    m.SetIdentity();
    // Maps the rectangle onto the middle half of the clip texture. For x 100 and width 200, sx is
    // 0.0025 and tx is 0.25 - 0.25 = 0, so the left edge 100 maps to 0.25 and the right edge 300
    // to 0.75. Points outside fall on the transparent border.
    const float sx = 0.5f / rect.width, sy = 0.5f / rect.height;
    const float tx = 0.25f - rect.x * sx, ty = 0.25f - rect.y * sy;
    // A zero width or height makes the scale infinite, which would put infinities or NaNs into the
    // texture coordinates.
    if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(tx) || !std::isfinite(ty)) {
        // Nothing is inside: every point maps to the transparent corner texel.
        m.Get(0, 0) = 0.0f;
        m.Get(1, 1) = 0.0f;
        m.Get(0, 3) = 0.0f;
        m.Get(1, 3) = 0.0f;
    } else {
        m.Get(0, 0) = sx;
        m.Get(1, 1) = sy;
        m.Get(0, 3) = tx;
        m.Get(1, 3) = ty;
    }
    // The third coordinate becomes the constant 1, whatever the depth of the point.
    m.Get(2, 2) = 0.0f;
    m.Get(2, 3) = 1.0f;
}

Texture2D* GUIStyle::GetGUIClipTexture() {
    if (!gGUIClipTexture) {
        gGUIClipTexture = BuildTexture(4, 4, kTexFormatAlpha8, ClipAlpha);
        gGUIClipTexture->SetHideFlags(kGUIHideFlags);
        gGUIClipTexture->GetSettings().m_FilterMode = 0;
        gGUIClipTexture->GetSettings().m_WrapMode = 1;
        gGUIClipTexture->ApplySettings();
    }
    // The global slot is filled whenever it is missing, so a global sheet made after the
    // texture (the tests make one per test) gets it too.
    Tintora::PropertySheet* global = Tintora::GetGlobalProperties(Tintora::kGlobalSheet);
    const Tintora::FastPropertyName name = Tintora::Property("_GUIClipTexture");
    // A slot that is already filled is left as it is, so the matrix name and texgen are set once
    // per sheet.
    if (global && !global->GetTexEnv(name)) {
        global->SetTexture(name, gGUIClipTexture);
        if (Tintora::TexEnv* stage = global->GetTexEnv(name)) {
            // Ties the clip texture's coordinates to the global clip matrix. With object texgen
            // they are generated from vertex positions, so meshes need no second set of texture
            // coordinates.
            stage->SetMatrixName(ClipMatrixProperty());
            stage->SetTexGen(kTexGenObject);
        }
    }
    return gGUIClipTexture;
}

Kelvo::Material* GUIStyle::GetMaterial() {
    // Called every time, not just when the material is created, so that a global sheet made later
    // still receives the clip texture.
    GetGUIClipTexture();
    if (!gGUIMaterial) {
        gGUIMaterial = Kelvo::Material::CreateMaterial(kGUIStyleShader, kGUIHideFlags);
    }
    return gGUIMaterial;
}

Kelvo::Material* GUIStyle::GetTextMaterial() {
    GetGUIClipTexture();
    if (!gGUITextMaterial) {
        gGUITextMaterial = Kelvo::Material::CreateMaterial(kGUIStyleTextShader, kGUIHideFlags);
    }
    return gGUITextMaterial;
}

// Destroys the shaders together with the materials, since each material was created here from its
// own shader text. Pointers obtained earlier from GetMaterial, GetTextMaterial or
// GetGUIClipTexture must not be used afterwards.
void GUIStyle::ReleaseGUIResources() {
    for (Kelvo::Material** material : {&gGUIMaterial, &gGUITextMaterial}) {
        if (*material) {
            // Read before the material is destroyed, because the material cannot be asked for it
            // afterwards.
            Shader* shader = (*material)->GetShader();
            DestroyObject(*material);
            if (shader)
                DestroyObject(shader);
        }
        *material = nullptr;
    }
    if (gGUIClipTexture)
        DestroyObject(gGUIClipTexture);
    gGUIClipTexture = nullptr;
}

// ---- Fonts -----------------------------------------------------------------------------------

Font* GUIStyle::GetCurrentFont() const {
    // The style's own font wins over the shared default. The result is null when neither resolves.
    if (Font* font = m_Font)
        return font;
    return s_DefaultFont;
}

// Adds the built-in font as a last resort but leaves m_Font alone, so measuring does not change
// the style. RepairFont uses the same order and does store its result.
Font* GUIStyle::GetMeasuringFont() const {
    if (Font* font = GetCurrentFont())
        return font;
    return GetBuiltinGUIFont();
}

Font* GUIStyle::RepairFont() {
    if (Font* font = m_Font)
        return font;
    // The fallback is written into the style, so a style drawn once without a font keeps the one
    // found here even if the default font changes later.
    m_Font = s_DefaultFont;
    if (Font* font = m_Font)
        return font;
    m_Font = PPtr<Font>(GetBuiltinGUIFont());
    return m_Font;
}

// ---- Drawing ---------------------------------------------------------------------------------

const GUIStyleState& GUIStyle::GetGuiStyleState(bool hover, bool active, bool on, bool focus) const {
    const GUIStyleState& hoverState = on ? m_OnHover : m_Hover;
    const GUIStyleState& focusState = on ? m_OnFocused : m_Focused;
    const GUIStyleState& activeState = on ? m_OnActive : m_Active;
    const GUIStyleState* choice = nullptr;
    if (hover && HasBackground(hoverState))
        choice = &hoverState;
    // Focus falls back to the hover look even when the pointer is elsewhere. With focus set, hover
    // false and a background just on the hover state, the hover state is chosen.
    if (focus) {
        if (HasBackground(focusState))
            choice = &focusState;
        else if (HasBackground(hoverState))
            choice = &hoverState;
    }
    // Active needs hover as well: a control still held while the pointer has moved off it does not
    // look pressed.
    if (active && hover && HasBackground(activeState))
        choice = &activeState;
    // The off states end at m_Normal, with or without a background. The on states first try
    // m_OnNormal and then m_Normal, so a style that defines no on backgrounds still shows its
    // normal one.
    if (!on) {
        if (!s_GUIEnabled || !choice)
            return m_Normal;
        return *choice;
    }
    if (!s_GUIEnabled || !choice)
        choice = &m_OnNormal;
    return HasBackground(*choice) ? *choice : m_Normal;
}

Rectf GUIStyle::ClampRect(const Rectf& rect) const {
    Rectf r = rect;
    if (m_FixedWidth != 0.0f)
        r.width = m_FixedWidth;
    if (m_FixedHeight != 0.0f)
        r.height = m_FixedHeight;
    return Rectf(Round(r.x), Round(r.y), Round(r.width), Round(r.height));
}

void GUIStyle::Draw(const Rectf& rect, const UTF16String& text, Texture* image, bool hover, bool active, bool on,
                    bool keyboardFocus) {
    const Rectf r = ClampRect(rect);
    const GUIStyleState& state = GetGuiStyleState(hover, active, on, keyboardFocus);
    DrawBackground(r, state);
    DrawContent(r, text, image, state);
}

void GUIStyle::DrawWithTextSelection(const Rectf& rect, const UTF16String& text, Texture* image, bool hover,
                                     bool active, bool on, bool keyboardFocus, int first, int last,
                                     const ColorRGBAf& cursorColor, const ColorRGBAf& selectionColor) {
    const Rectf r = ClampRect(rect);
    const GUIStyleState& state = GetGuiStyleState(hover, active, on, keyboardFocus);
    DrawBackground(r, state);
    // Drawn between background and content so that the glyphs stay visible on top of the
    // highlight.
    if (keyboardFocus)
        DrawTextSelection(r, text, image, first, last, cursorColor, selectionColor);
    DrawContent(r, text, image, state);
}

void GUIStyle::DrawClippedTexture(const Rectf& rect, Texture* texture, int left, int right, int top, int bottom,
                                  const ColorRGBAf& color) {
    // Set again before each texture because RenderText leaves a matrix there that includes the
    // glyph transform.
    SetGlobalClipMatrix(s_ClipMatrix);
    DrawGUITexture(rect, texture, left, right, top, bottom, ColorRGBA32(color), GetMaterial());
}

void GUIStyle::DrawBackground(const Rectf& rect, const GUIStyleState& state) {
    // No background means nothing to draw; the content is still drawn by the caller.
    Texture2D* background = state.m_Background;
    if (!background)
        return;
    const ColorRGBAf color = HalfAlphaWhenDisabled(s_GUIColor * s_GUIBackgroundColor, s_GUIEnabled);
    // The borders go through float and back, truncated.
    DrawClippedTexture(m_Overflow.Add(rect), background, int(float(m_Border.left)), int(float(m_Border.right)),
                       int(float(m_Border.top)), int(float(m_Border.bottom)), color);
}

// Returns the text layout shared by drawing, sizing and cursor queries, or null for a word-wrapped
// style that shows just the image (position 2). Callers must handle null.
TextMeshGenerator2* GUIStyle::GetGenerator(const Rectf& rect, const UTF16String& text, Texture* image) {
    if (m_WordWrap && m_ImagePosition == 2)
        return nullptr;
    float wrapWidth = 0.0f;
    if (m_WordWrap) {
        const Rectf content = m_Padding.Remove(rect);
        wrapWidth = content.width;
        image = UsableImage(image);
        // An image beside the text uses up line width, so its fitted width is taken off before
        // wrapping. With content 200 by 20 and an image 64 by 32, s is min(20/32, 200/64) = 0.625,
        // the image becomes 40 wide and the text wraps at 160. At position 1 the image is above
        // the text and takes no width.
        if (m_ImagePosition == 0 && image) {
            const float iw = float(image->GetDataWidth()), ih = float(image->GetDataHeight());
            const float s = std::clamp(std::min(content.height / ih, content.width / iw), 0.0f, 1.0f);
            wrapWidth -= Round(iw * s);
        }
    }
    return &TextMeshGenerator2::Get(text, GetCurrentFont(), m_Alignment, wrapWidth, s_TabSize);
}

void GUIStyle::DrawContent(const Rectf& rect, const UTF16String& text, Texture* image, const GUIStyleState& state) {
    image = UsableImage(image);
    const Rectf content = m_Padding.Remove(rect);
    TextMeshGenerator2* generator = GetGenerator(rect, text, image);

    // Sizes left at zero mark a part as absent; the fits and rectangles below rely on that.
    Vector2f textSize(0, 0), imageSize(0, 0);
    if (m_ImagePosition != 2 && text.length > 0 && generator)
        textSize = Vector2f(generator->GetExtent().width, generator->GetExtent().height);
    if (image && m_ImagePosition != 3)
        imageSize = Vector2f(float(image->GetDataWidth()), float(image->GetDataHeight()));

    // Scales both sides by one factor, which keeps the proportions up to rounding.
    auto fit = [&imageSize](float s) { imageSize = Vector2f(Round(imageSize.x * s), Round(imageSize.y * s)); };
    float W = 0.0f, H = 0.0f;
    switch (m_ImagePosition) {
    // Text keeps its size and the image gets what is left, without being enlarged. Content 100 by
    // 20, text 60 by 16 and image 32 by 32 give min(40/32, 20/32) = 0.625, so the image is 20 by
    // 20, W is 80 and H is 20. If the text leaves no room, the factor is 0 and the image
    // disappears.
    case 0:
        if (imageSize.x > 0.0f)
            fit(std::clamp(std::min((content.width - textSize.x) / imageSize.x, content.height / imageSize.y), 0.0f,
                           1.0f));
        W = imageSize.x + textSize.x;
        H = std::max(imageSize.y, textSize.y);
        break;
    // The same fit with the text height taken off: content 100 by 60, text 50 by 16 and image 64
    // by 64 give min(100/64, 44/64) = 0.6875, an image of 44 by 44, W 50 and H 60.
    case 1:
        if (imageSize.x > 0.0f)
            fit(std::clamp(std::min(content.width / imageSize.x, (content.height - textSize.y) / imageSize.y), 0.0f,
                           1.0f));
        W = std::max(imageSize.x, textSize.x);
        H = imageSize.y + textSize.y;
        break;
    case 2:
        if (imageSize.x > 0.0f)
            fit(std::min({content.width / imageSize.x, content.height / imageSize.y, 1.0f}));
        W = imageSize.x;
        H = imageSize.y;
        break;
    case 3:
        W = textSize.x;
        H = textSize.y;
        break;
    default:
        break;
    }

    // Fractions of the spare space to put before the content, indexed by alignment row by row: 0
    // is top left, 4 the centre, 8 bottom right. A value outside 0 to 8 is treated as top left.
    static const float kAnchors[9][2] = {{0, 0},   {0.5f, 0},   {1, 0},   {0, 0.5f}, {0.5f, 0.5f},
                                         {1, 0.5f}, {0, 1},      {0.5f, 1}, {1, 1}};
    const float hx = m_Alignment >= 0 && m_Alignment < 9 ? kAnchors[m_Alignment][0] : 0.0f;
    const float vy = m_Alignment >= 0 && m_Alignment < 9 ? kAnchors[m_Alignment][1] : 0.0f;
    // Content larger than its area makes the spare space negative, so centred content sticks out
    // equally on both sides, up to rounding. In the 80 wide example above, centred in 100, x0 is
    // 10 past the content's left edge.
    const float x0 = Round(m_ContentOffset.x + content.x + hx * (content.width - W));
    const float y0 = Round(m_ContentOffset.y + content.y + vy * (content.height - H));

    // The state's text colour tints text alone; images take just the shared tints.
    const ColorRGBAf textColor =
        HalfAlphaWhenDisabled(state.m_TextColor * s_GUIColor * s_GUIContentColor, s_GUIEnabled);
    const ColorRGBAf imageColor = HalfAlphaWhenDisabled(s_GUIColor * s_GUIContentColor, s_GUIEnabled);

    Rectf imageRect(0, 0, 0, 0), textRect(0, 0, 0, 0);
    switch (m_ImagePosition) {
    case 0:
        if (imageSize.x > 0.0f)
            imageRect = Rectf(x0, y0 + (H - imageSize.y) / 2, imageSize.x, imageSize.y);
        if (textSize.x > 0.0f)
            textRect = Rectf(x0 + imageSize.x + 1, y0 + (H - textSize.y) / 2, textSize.x, textSize.y);
        break;
    case 1:
        if (imageSize.x > 0.0f)
            imageRect = Rectf(Round(x0 + (W - imageSize.x) / 2), y0, imageSize.x, imageSize.y);
        if (textSize.x > 0.0f)
            textRect = Rectf(Round(x0 + (W - textSize.x) / 2), y0 + imageSize.y, textSize.x, textSize.y);
        break;
    case 2:
        if (imageSize.x > 0.0f)
            imageRect = Rectf(Round(x0 + (W - imageSize.x) / 2), y0, imageSize.x, imageSize.y);
        break;
    case 3:
        if (textSize.x > 0.0f)
            textRect = Rectf(x0, y0, textSize.x, textSize.y);
        break;
    default:
        break;
    }

    // The clip rectangle is changed just when something sticks out; content that fits is drawn
    // under the caller's clip.
    const bool clip = m_Clipping != 0 && (W > content.width || H > content.height);
    const Rectf savedClip = s_ClipRect;
    if (clip) {
        Rectf clipRect = content;
        clipRect.Move(m_ContentOffset.x, m_ContentOffset.y);
        // Clamped to the clip already in force, so a control inside a clipped group cannot draw
        // beyond that group.
        clipRect.Clamp(savedClip);
        SetGUIClipRect(clipRect);
    }
    // A zero height means that no text rectangle was set above.
    if (textRect.height != 0.0f && generator) {
        // For text beside an image this takes back the 1 added above; for the other layouts it
        // moves the text one unit left.
        textRect.x -= 1.0f;
        RenderText(textRect, *generator, textColor);
    }
    if (imageRect.height != 0.0f)
        DrawClippedTexture(imageRect, image, 0, 0, 0, 0, imageColor);
    // The clip rectangle is shared by all styles, so it has to be put back before returning.
    if (clip)
        SetGUIClipRect(savedClip);
}

void GUIStyle::RenderText(const Rectf& rect, TextMeshGenerator2& generator, const ColorRGBAf& color) {
    // May store a fallback font in the style, see RepairFont.
    Font* font = RepairFont();
    Kelvo::Material* material = GetTextMaterial();
    // Leaves before PushMatrix, so the matrix stack stays balanced.
    if (!material)
        return;
    static const Tintora::FastPropertyName kColor = Tintora::Property("_Color");
    static const Tintora::FastPropertyName kMainTex = Tintora::Property("_MainTex");
    material->SetColor(kColor, color);
    // The material is shared by all text, so colour and texture are set again for each call.
    material->SetTexture(kMainTex, font ? font->GetTexture() : nullptr);

    GfxDevice& device = GetGfxDevice();
    device.SetPolygonOffset(0.0f, 0.0f);
    device.PushMatrix();
    const Vector2f offset = generator.GetTextOffset(rect);
    // The mesh is scaled down by the font's pixel scale and then moved to the offset the generator
    // gives for this rectangle and alignment.
    const float inverseScale = InversePixelScale(generator.GetFont());
    Matrix4x4f model;
    model.SetTranslate(Vector3f(offset.x, offset.y, 0.0f));
    model.Scale(Vector3f(inverseScale, inverseScale, 1.0f));
    // The clip texture is addressed by the glyphs' own coordinates.
    SetGlobalClipMatrix(s_ClipMatrix * model);
    device.MultMatrix(model.GetPtr());
    const int passes = material->GetPassCount();
    // The mesh is drawn once per pass, after that pass has been made current.
    for (int pass = 0; pass < passes; ++pass) {
        material->SetPass(pass);
        generator.RenderRaw();
    }
    device.PopMatrix();
}

void GUIStyle::DrawTextSelection(const Rectf& rect, const UTF16String& text, Texture* image, int first, int last,
                                 const ColorRGBAf& cursorColor, const ColorRGBAf& selectionColor) {
    // A disabled control shows neither cursor nor selection.
    if (!s_GUIEnabled)
        return;
    Font* font = RepairFont();
    const float lineHeight = font ? font->GetLineSpacing() : 0.0f;
    Rectf content = m_Padding.Remove(rect);
    const bool clip = m_Clipping != 0;
    const Rectf savedClip = s_ClipRect;
    if (clip) {
        content.Clamp(savedClip);
        content.Move(m_ContentOffset.x, m_ContentOffset.y);
        SetGUIClipRect(content);
    }
    // The pieces are clipped by this control's clip rectangle, not by whatever matrix the last
    // draw left.
    SetGlobalClipMatrix(s_ClipMatrix);
    Texture2D* white = builtintex::GetWhiteTexture();
    Kelvo::Material* material = GetMaterial();
    // Without the built-in textures (none generated yet) there is nothing to draw with.
    auto piece = [&](const Rectf& r, const ColorRGBAf& color) {
        if (white)
            DrawGUITexture(r, white, 0, 0, 0, 0, ColorRGBA32(color), material);
    };
    // An empty selection is the text cursor: a bar one unit wide and one line high.
    if (first == last) {
        const Vector2f p = GetCursorPixelPosition(rect, text, image, first);
        piece(Rectf(p.x, p.y, 1.0f, lineHeight), cursorColor * s_GUIColor);
    } else {
        // The ends are ordered first, so a selection made backwards looks the same as one made
        // forwards.
        const Vector2f p0 = GetCursorPixelPosition(rect, text, image, std::min(first, last));
        const Vector2f p1 = GetCursorPixelPosition(rect, text, image, std::max(first, last));
        const ColorRGBAf color = selectionColor * s_GUIColor;
        // Equal heights mean both ends are on one line, and one rectangle is enough. From x 10 to
        // 40 it is 31 wide, including the unit at the end position.
        if (p0.y == p1.y) {
            piece(Rectf(p0.x, p0.y, p1.x - p0.x + 1.0f, lineHeight), color);
        } else {
            // Several lines take up to three pieces: the first line to the right edge, a
            // full-width block, and the last line up to its end. With line height 16, p0.y 0 and
            // p1.y 48, the block starts at 16 and is 32 high, covering two lines. For neighbouring
            // lines its height is 0.
            piece(Rectf(p0.x, p0.y, content.x + content.width - p0.x, lineHeight), color);
            piece(Rectf(content.x, p0.y + lineHeight, content.width, p1.y - p0.y - lineHeight), color);
            // An end exactly at the left edge selects nothing on the last line; without this test
            // a strip one unit wide would appear there.
            if (p1.x != content.x)
                piece(Rectf(content.x, p1.y, p1.x - content.x + 1.0f, lineHeight), color);
        }
    }
    if (clip)
        SetGUIClipRect(savedClip);
}

// ---- Sizing and cursor queries ---------------------------------------------------------------

Vector2f GUIStyle::CalcSize(const UTF16String& text, Texture* image) {
    // With both sizes fixed, nothing has to be measured.
    if (m_FixedWidth != 0.0f && m_FixedHeight != 0.0f)
        return Vector2f(m_FixedWidth, m_FixedHeight);
    image = UsableImage(image);
    Vector2f textSize(0, 0), imageSize(0, 0);
    if (text.length > 0 && m_ImagePosition != 2) {
        if (TextMeshGenerator2* generator = GetGenerator(Rectf(0, 0, 0, 0), text, image))
            textSize = Vector2f(generator->GetExtent().width, generator->GetExtent().height);
    }
    // The image counts at its full size here, since there is no rectangle to fit it to.
    if (image && m_ImagePosition != 3)
        imageSize = Vector2f(float(image->GetDataWidth()), float(image->GetDataHeight()));
    Vector2f size(0, 0);
    switch (m_ImagePosition) {
    case 0:
        size = Vector2f(textSize.x + imageSize.x, std::max(textSize.y, imageSize.y));
        break;
    case 1:
        size = Vector2f(std::max(textSize.x, imageSize.x), textSize.y + imageSize.y);
        break;
    case 2:
        size = imageSize;
        break;
    case 3:
        size = textSize;
        break;
    default:
        break;
    }
    // An empty label is one line high.
    if (text.length == 0 && !image && m_ImagePosition != 2) {
        // The measuring font is used so that a style without a font still gets a height, without
        // storing that font in the style.
        Font* font = GetMeasuringFont();
        size.y = font ? font->GetLineSpacing() : 0.0f;
    }
    size.x += float(m_Padding.HorizontalSize());
    size.y += float(m_Padding.VerticalSize());
    // Replaces the sum, padding included: a fixed width of 50 with 8 of padding gives 50, not 58.
    if (m_FixedWidth != 0.0f)
        size.x = m_FixedWidth;
    if (m_FixedHeight != 0.0f)
        size.y = m_FixedHeight;
    return size;
}

float GUIStyle::CalcHeight(const UTF16String& text, Texture* image, float width) {
    // Returned as it is, with no padding added.
    if (m_FixedHeight != 0.0f)
        return m_FixedHeight;
    image = UsableImage(image);
    // Just the width matters for wrapping; the height of 1000 takes part in fitting an image
    // beside the text. With width 200, no padding and a 64 by 32 image, the image is not shrunk
    // and the text wraps at 136.
    TextMeshGenerator2* generator = GetGenerator(Rectf(0, 0, width, 1000), text, image);
    const float textHeight = generator ? generator->GetExtent().height : 0.0f;
    const float imageHeight = image ? float(image->GetDataHeight()) : 0.0f;
    float height = 0.0f;
    switch (m_ImagePosition) {
    case 0:
        height = std::max(textHeight, imageHeight);
        break;
    case 1:
        height = textHeight + imageHeight;
        break;
    case 2:
        height = imageHeight;
        break;
    case 3:
        height = textHeight;
        break;
    default:
        break;
    }
    return height + float(m_Padding.VerticalSize());
}

void GUIStyle::CalcMinMaxWidth(const UTF16String& text, Texture* image, float& minWidth, float& maxWidth) {
    if (m_FixedWidth != 0.0f) {
        // The fixed width already includes the padding, so none is added.
        minWidth = maxWidth = m_FixedWidth;
        return;
    }
    // Asks for the layout directly with wrap width 0 instead of through GetGenerator, so that the
    // maximum is the unwrapped width even for a style with word wrap.
    const TextMeshGenerator2& generator =
        TextMeshGenerator2::Get(text, GetCurrentFont(), m_Alignment, 0.0f, s_TabSize);
    maxWidth = generator.GetExtent().width;
    // Wrapping text can be narrowed to 32, or to its full width if that is less. Text 100 wide
    // gives 32 and 100; an image 20 wide beside it makes that 52 and 120, and 8 of padding 60 and
    // 128.
    minWidth = m_WordWrap ? std::min(maxWidth, 32.0f) : maxWidth;
    if (Texture* usable = UsableImage(image)) {
        const float iw = float(usable->GetDataWidth());
        switch (m_ImagePosition) {
        case 0:
            minWidth += iw;
            maxWidth += iw;
            break;
        case 1:
            minWidth = std::max(minWidth, iw);
            maxWidth = std::max(maxWidth, iw);
            break;
        // Just the image is shown, so its width replaces the text widths.
        case 2:
            minWidth = maxWidth = iw;
            break;
        default:
            break;
        }
    }
    minWidth += float(m_Padding.HorizontalSize());
    maxWidth += float(m_Padding.HorizontalSize());
}

float GUIStyle::GetLineHeight() {
    // Uses the same font choice as the empty label in CalcSize, so the two heights agree.
    Font* font = GetMeasuringFont();
    return font ? font->GetLineSpacing() : 0.0f;
}

// Gives the position of a text index in the coordinates of rect, content offset included, or (0,
// 0) when there is no text layout.
Vector2f GUIStyle::GetCursorPixelPosition(const Rectf& rect, const UTF16String& text, Texture* image, int index) {
    TextMeshGenerator2* generator = GetGenerator(rect, text, image);
    if (!generator)
        return Vector2f(0, 0);
    const Vector2f p = generator->GetCursorPosition(m_Padding.Remove(rect), index);
    return Vector2f(p.x + m_ContentOffset.x, p.y + m_ContentOffset.y);
}

int GUIStyle::GetCursorStringIndex(const Rectf& rect, const UTF16String& text, Texture* image,
                                   const Vector2f& position) {
    TextMeshGenerator2* generator = GetGenerator(rect, text, image);
    if (!generator)
        return 0;
    // The offset that GetCursorPixelPosition adds is taken off again, because the generator knows
    // nothing of it: with offset (5, 0), a click at (45, 10) is looked up at (40, 10).
    const Vector2f p(position.x - m_ContentOffset.x, position.y - m_ContentOffset.y);
    return generator->GetCursorIndexAtPosition(m_Padding.Remove(rect), p);
}
