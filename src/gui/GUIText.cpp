/*
 * Draws a string as a textured mesh and reports the rectangle it covers. Both jobs settle a font
 * and material through one fallback chain, then load a text generator with the element's layout
 * settings, so the measured box follows the drawn layout. The draw generates straight into a chunk
 * of the dynamic vertex buffer, turns it into hardware byte order and issues it for the shader's
 * passes. Placement works in whole pixels or in viewport fractions; drawing and measuring have a
 * branch for each, and these must be kept in step.
 */
#include "gui/GUIText.h"

#include "camera/Camera.h"
#include "camera/CameraUtility.h"
#include "camera/RenderManager.h"
#include "camera/RenderQueue.h"
#include "core/Endian.h"
#include "core/Logging.h"
#include "core/Transform.h"
#include "core/math/Matrix4x4.h"
#include "gfx/ChunkVertexWriter.h"
#include "gfx/GfxDevice.h"
#include "gfx/VBO.h"
#include "serialize/ResourceManager.h"
#include "serialize/TransferVisitors.h"
#include "shaders/IntShader.h"
#include "shaders/Material.h"
#include "shaders/Shader.h"
#include "shaders/SubShader.h"
#include "text/Font.h"
#include "text/GUIFixedPoint.h"
#include "text/TextMeshGenerator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <type_traits>

IMPLEMENT_CLASS(GUIText)

namespace {
// The built-in default font, looked up on first need and kept (by reference, so a font that
// goes away is looked up again rather than read freed).
PPtr<Font> gDefaultFont;

// A failed lookup stores null, so the next call tries the resource again instead of remembering
// the failure.
Font* GetDefaultFont() {
    Font* font = gDefaultFont;
    if (!font) {
        font = GetBuiltinResource<Font>("Arial Rounded Bold.ttf");
        gDefaultFont = PPtr<Font>(font);
    }
    return font;
}

// 1 / the font's pixel scale; 1 for a scale that would not give a finite size.
float PixelSizeOf(const Font* font) {
    const float scale = font ? font->GetPixelScale() : 1.0f;
    // Zero, negative and NaN scales fail the first test, and a scale so small that the division
    // overflows fails the second: 1e-40 would give infinity, so it yields 1. A scale of 2 yields
    // 0.5.
    return scale > 0.0f && std::isfinite(1.0f / scale) ? 1.0f / scale : 1.0f;
}

// The layout writes host-order positions and indices (its texture coordinates are already in
// the hardware's order); the chunk is read by the hardware, so they are turned big-endian in
// place: three position floats, then the two 16-bit coordinates, per 16-byte vertex.
void ToHardwareOrder(TextMeshGenerator::Vertex* vertices, int vertexCount, UInt16* indices, int indexCount) {
    for (int i = 0; i < vertexCount; ++i) {
        const Vector3f p = vertices[i].position;
        ChunkVertexWriter(&vertices[i].position).Position(p.x, p.y, p.z);
    }
    if (indexCount > 0)
        StoreChunkIndices(indices, indices, size_t(indexCount));
}

// Depth is dropped, so just x and y of the transform place the text. Without a transform the text
// sits at the origin with unit scale. A caller that needs no scale may pass null.
Vector3f ScreenPosition(const GUIText& text, Vector3f* scale) {
    const Transform* transform = text.QueryComponent<Transform>();
    Vector3f p = transform ? transform->GetPosition() : Vector3f(0, 0, 0);
    p.z = 0.0f;
    if (scale)
        *scale = transform ? transform->GetWorldScaleLossy() : Vector3f(1, 1, 1);
    return p;
}
} // namespace

template <class TransferFunction> void GUIText::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.SetVersion(3);
    transfer.Transfer(m_Text, "m_Text", kRecordedFlag800);
    transfer.Transfer(m_Anchor, "m_Anchor", kRecordedFlag800);
    transfer.Transfer(m_Alignment, "m_Alignment", kRecordedFlag800);
    transfer.Transfer(m_PixelOffset, "m_PixelOffset");
    transfer.Transfer(m_LineSpacing, "m_LineSpacing");
    transfer.Transfer(m_TabSize, "m_TabSize");
    transfer.Transfer(m_Font, "m_Font");
    transfer.Transfer(m_Material, "m_Material");
    transfer.Transfer(m_PixelCorrect, "m_PixelCorrect");
    // The upgrades run after the fields are read, because the spacing conversion asks GetFont,
    // which needs m_Font already loaded.
    if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>) {
        if (transfer.IsOldVersion(1))
            m_PixelCorrect = false;
        if (transfer.IsOldVersion(1) || transfer.IsOldVersion(2)) {
            // Older data stored the spacing added to the font's; without a font, or with a
            // spacing of 0, there is nothing to divide by and the value stays as stored.
            const Font* font = GetFont();
            // The sum becomes a factor of the font's own spacing: an old value of 4 with a font
            // spacing of 16 gives (4 + 16) / 16 = 1.25, and an old 0 gives 1, the present default.
            const float fontSpacing = font ? font->GetLineSpacing() : 0.0f;
            if (fontSpacing != 0.0f && std::isfinite(fontSpacing))
                m_LineSpacing = (m_LineSpacing + fontSpacing) / fontSpacing;
        }
    }
}
IMPLEMENT_OBJECT_SERIALIZE(GUIText)

GUIText::GUIText()
    : m_Alignment(0), m_Anchor(0), m_LineSpacing(1.0f), m_TabSize(4.0f), m_PixelCorrect(true),
      m_PixelOffset(0, 0) {}

void GUIText::Reset() {
    Super::Reset();
    m_Alignment = 0;
    m_Anchor = 0;
    m_LineSpacing = 1.0f;
    m_TabSize = 4.0f;
    m_PixelCorrect = true;
    m_PixelOffset = Vector2f(0, 0);
}

void GUIText::AwakeFromLoad(bool awakeFromLoad) { Super::AwakeFromLoad(awakeFromLoad); }

void GUIText::SetFont(PPtr<Font> font) {
    m_Font = font;
    SetDirty();
}

Font* GUIText::GetFont() const {
    if (Font* font = m_Font)
        return font;
    return GetDefaultFont();
}

void GUIText::SetMaterial(Kelvo::Material* material) {
    m_Material = PPtr<Kelvo::Material>(material);
    SetDirty();
}

Kelvo::Material* GUIText::GetOwnMaterial() const { return m_Material; }

Kelvo::Material* GUIText::GetMaterial() const {
    Font* font;
    Kelvo::Material* material;
    GetFontAndMaterial(font, material);
    return material;
}

// Font and material fall back separately: a text with just a font tries that font's material
// first, and one with just a material keeps it and borrows the default font. The outputs end up
// both set or both null, so a caller may test either.
void GUIText::GetFontAndMaterial(Font*& font, Kelvo::Material*& material) const {
    font = m_Font;
    material = m_Material;
    if (font && !material)
        material = font->GetDefaultMaterial();
    if (font && material)
        return;
    Font* defaultFont = GetDefaultFont();
    if (!defaultFont) {
        if (LogFirstOfRepeats("Couldn't load default font!"))
            DebugStringToFile("Couldn't load default font!", 0, "GUIText", 0, kLogError);
        font = nullptr;
        material = nullptr;
        return;
    }
    // From here on the default material is required even when the text has its own material and
    // lacks only a font; without it both outputs become null.
    Kelvo::Material* defaultMaterial = defaultFont->GetDefaultMaterial();
    if (!defaultMaterial) {
        if (LogFirstOfRepeats("Couldn't load default font material!"))
            DebugStringToFile("Couldn't load default font material!", 0, "GUIText", 0, kLogError);
        font = nullptr;
        material = nullptr;
        return;
    }
    if (!font)
        font = defaultFont;
    if (!material)
        material = defaultMaterial;
}

void GUIText::Configure(TextMeshGenerator& generator, Font* font) const {
    generator.SetFont(font);
    // The limit is applied to the converted UTF-16 text, so SetText must come first: 16384 units
    // times 4 vertices is 65536, whose last index, 65535, is the largest a UInt16 holds.
    generator.SetText(m_Text);
    // 4 vertices per unit must stay within 16-bit indices.
    if (generator.m_UTF16Text.size() > size_t(kMaxDrawnCharacters))
        generator.m_UTF16Text.resize(size_t(kMaxDrawnCharacters));
    generator.m_OffsetZ = 0.0f;
    generator.m_Alignment = m_Alignment;
    generator.m_Anchor = m_Anchor;
    // The font is read back from the generator and may be null; the character size is then 1 and
    // the tab size 0.
    const Font* used = generator.GetFont();
    generator.m_CharacterSize = !m_PixelCorrect && used && !used->GetGridFont() ? 0.1f : 1.0f;
    generator.m_LineSpacing = m_LineSpacing;
    generator.m_TabSize = m_TabSize * (used ? used->GetTabWidth() : 0.0f);
    generator.m_PixelCorrect = m_PixelCorrect;
}

// The early returns come before PushMVPMatrices, so push and pop stay paired. An empty string or a
// missing font, material, shader or chunk draws nothing.
void GUIText::RenderGUIElement(Shader* replacementShader, const std::string& replacementTag) {
    if (m_Text.empty())
        return;
    Font* font;
    Kelvo::Material* material;
    GetFontAndMaterial(font, material);
    if (!font || !material)
        return;
    int subshaderIndex = 0;
    Shader* shader = HandleShaderReplacement(material->GetShader(), replacementShader, replacementTag, subshaderIndex);
    Tintora::IntShader* parsed = shader ? shader->GetParsedShader() : nullptr;
    if (!parsed || subshaderIndex < 0 || subshaderIndex >= int(parsed->GetSubShaders().size()))
        return;
    Camera* camera = GetCurrentCameraPtr();
    const Rectf area = camera ? camera->GetScreenViewportRect() : Rectf();
    const float w = area.width, h = area.height;
    // Scaled mode divides by the area's size: an area without one shows nothing.
    if (!m_PixelCorrect && (!(w > 0.0f) || !(h > 0.0f)))
        return;

    TextMeshGenerator generator;
    Configure(generator, font);
    const int count = generator.GetUTF16Length();
    if (count <= 0)
        return;
    // The chunk is requested for the worst case, a full quad for each unit, since Generate reports
    // the true counts only afterwards.
    GfxDevice& device = GetGfxDevice();
    DynamicVBO& vbo = device.GetDynamicVBO();
    const UInt32 channels = (1u << kShaderChannelVertex) | (1u << kShaderChannelTexCoord0);
    void* vertices = nullptr;
    void* indices = nullptr;
    if (!vbo.GetChunk(channels, UInt32(count) * TextMeshGenerator::kVerticesPerCharacter,
                      UInt32(count) * TextMeshGenerator::kIndicesPerCharacter, DynamicVBO::kDrawIndexedTriangles,
                      &vertices, &indices))
        return;
    int vertexCount = 0, indexCount = 0;
    AABB bounds;
    generator.Generate(static_cast<TextMeshGenerator::Vertex*>(vertices), static_cast<UInt16*>(indices), vertexCount,
                       indexCount, bounds);
    ToHardwareOrder(static_cast<TextMeshGenerator::Vertex*>(vertices), vertexCount, static_cast<UInt16*>(indices),
                    indexCount);
    // The byte order has to be settled before this call hands the chunk back; the counts passed
    // are those really produced.
    vbo.ReleaseChunk(UInt32(vertexCount), UInt32(indexCount));

    device.PushMVPMatrices();
    Vector3f scale;
    Vector3f p = ScreenPosition(*this, &scale);
    Matrix4x4f model;
    if (!m_PixelCorrect) {
        Matrix4x4f ortho;
        ortho.SetOrtho(0, 1, 0, 1, -1, 100);
        device.SetProjectionMatrix(ortho.GetPtr(), true);
        // The offset is in pixels while this projection spans 0 to 1, so it is divided by the
        // area's size: 10 pixels on a width of 800 move the text by 0.0125.
        p += Vector3f(m_PixelOffset.x / w, m_PixelOffset.y / h, 0);
        model.SetTranslate(p);
        model.Scale(Vector3f(0.05f * scale.x, 0.05f * scale.y, 1));
    } else {
        LoadPixelMatrix(Rectf(0, 0, w, h), device, true, false);
        // Position and offset are summed before the one rounding: 0.3 of a width of 801 plus an
        // offset of 3 is 243.3, which puts the anchor on pixel 243.
        const int x = SaturatedRoundfToInt(m_PixelOffset.x + p.x * w);
        const int y = SaturatedRoundfToInt(m_PixelOffset.y + p.y * h);
        const float k = PixelSizeOf(font);
        model.SetTranslate(Vector3f(float(x), float(y), 0));
        model.Scale(Vector3f(k, k, 1));
    }
    device.SetMatrix(model.GetPtr());
    device.SetAppPolygonOffset(0.0f, 0.0f);
    const int passCount = parsed->GetSubShaders()[subshaderIndex]->GetPassCount();
    for (int pass = 0; pass < passCount; ++pass)
        if (material->SetPassWithShader(pass, shader, subshaderIndex))
            vbo.DrawChunk(shader->GetChannels());
    device.PopMVPMatrices();
}

// An empty text or a missing font gives an empty rectangle, and so does a view without size in
// scaled mode.
Rectf GUIText::GetScreenRect(Camera* camera) {
    if (m_Text.empty())
        return Rectf(0, 0, 0, 0);
    Font* font;
    Kelvo::Material* material;
    GetFontAndMaterial(font, material);
    if (!font)
        return Rectf(0, 0, 0, 0);
    TextMeshGenerator generator;
    Configure(generator, font);
    AABB bounds;
    generator.CalculateBoundingBox(bounds);
    Vector3f c = bounds.GetCenter(), e = bounds.GetExtent();
    RenderManager* manager = GetRenderManagerPtr();
    const Rectf window = manager ? manager->GetWindowRect() : Rectf();
    Vector3f scale;
    const Vector3f p = ScreenPosition(*this, &scale);
    if (!m_PixelCorrect) {
        const Vector3f s(0.05f * scale.x, 0.05f * scale.y, 1);
        const Rectf r = camera ? camera->GetScreenViewportRect() : window;
        if (!(r.width > 0.0f) || !(r.height > 0.0f))
            return Rectf(0, 0, 0, 0);
        // Scaling comes before moving, as in the draw's model matrix; the extent is a size and
        // takes no offset.
        c.Scale(s);
        c += p + Vector3f(m_PixelOffset.x / r.width, m_PixelOffset.y / r.height, 0);
        e.Scale(s);
        Rectf rect(c.x - e.x, c.y - e.y, 2 * e.x, 2 * e.y);
        // Turns fractions into window pixels: an x of 0.4 and a width of 0.2 in a window 800 wide
        // become 320 and 160.
        rect.Scale(window.width, window.height);
        return rect;
    }
    const float px = float(SaturatedRoundfToInt(m_PixelOffset.x + p.x * window.width));
    const float py = float(SaturatedRoundfToInt(m_PixelOffset.y + p.y * window.height));
    const float k = PixelSizeOf(font);
    // Repeats the draw's pixel-mode transform, scale and then offset, on the centre.
    c = Vector3f(c.x * k + px, c.y * k + py, c.z);
    e = Vector3f(e.x * k, e.y * k, e.z);
    return Rectf(c.x - e.x, c.y - e.y, 2 * e.x, 2 * e.y);
}
