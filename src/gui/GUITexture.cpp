/*
 * Draws textures as nine-slice grids of 16 vertices, in which the borders keep their pixel size
 * while the middle stretches. The free DrawGUITexture functions put the texture into a material's
 * properties and draw with that material; the GUITexture element turns its transform and pixel
 * inset into a box and draws with its own property sheet on a shared shader. Both ways fill a
 * chunk of the dynamic vertex buffer through FillAxis and WriteGuiQuad, and both need
 * InitializeGuiShaders to have made the shared material and shaders.
 */
#include "gui/GUITexture.h"

#include "camera/Camera.h"
#include "camera/CameraUtility.h"
#include "camera/RenderManager.h"
#include "camera/RenderQueue.h"
#include "core/Endian.h"
#include "core/Logging.h"
#include "core/Transform.h"
#include "gfx/ChunkVertexWriter.h"
#include "gfx/GfxDevice.h"
#include "gfx/Texture.h"
#include "gfx/VBO.h"
#include "serialize/TransferVisitors.h"
#include "shaders/FastPropertyName.h"
#include "shaders/IntShader.h"
#include "shaders/Material.h"
#include "shaders/PropertySheet.h"
#include "shaders/Shader.h"
#include "shaders/SubShader.h"
#include "text/GUIFixedPoint.h"

#include <bit>
#include <cstring>

IMPLEMENT_CLASS_HAS_INIT(GUITexture, &GUITexture::InitializeClass, &GUITexture::CleanupClass)

const char* const kGuiTextureShader =
    "Shader \"__GUI_TEXTURE_2D_SHADER\" {\n"
    " Properties { _MainTex (\"Texture\", 2D) = \"\" {}\n"
    " }\n"
    " SubShader { Tags {\"RenderType\"=\"Overlay\"} Lighting Off Blend SrcAlpha OneMinusSrcAlpha Cull Off "
    "ZWrite Off Fog { Mode Off } ZTest Always\n"
    " BindChannels { Bind \"vertex\", vertex Bind \"color\", color Bind \"TexCoord\", texcoord }\n"
    " Pass { SetTexture [_MainTex] {combine primary * texture DOUBLE, primary * texture DOUBLE} }\n"
    "} Fallback off }";
// Differs from the 2D shader in its name and the RECT property; textures whose dimension is not 2D
// use it. DOUBLE multiplies the product by two, so a vertex colour of 0.5, the element's default,
// leaves the texture as it is.
const char* const kGuiRectTextureShader =
    "Shader \"__GUI_TEXTURE_RECT_SHADER\" {\n"
    " Properties { _MainTex (\"Texture\", RECT) = \"\" {}\n"
    " }\n"
    " SubShader { Tags {\"RenderType\"=\"Overlay\"} Lighting Off Blend SrcAlpha OneMinusSrcAlpha Cull Off "
    "ZWrite Off Fog { Mode Off } ZTest Always\n"
    " BindChannels { Bind \"vertex\", vertex Bind \"color\", color Bind \"TexCoord\", texcoord }\n"
    " Pass { SetTexture [_MainTex] {combine primary * texture DOUBLE, primary * texture DOUBLE} }\n"
    "} Fallback off }";

// Shared by the elements; gGui2DMaterial is also the mark that InitializeGuiShaders has done its
// work.
Kelvo::Material* gGui2DMaterial = nullptr;
Shader* gGui2DShader = nullptr;
Shader* gGuiRectShader = nullptr;

// For each of the 9 cells, lower-left vertex i: (i, i+4, i+1) and (i+1, i+4, i+5).
constexpr UInt16 kGuiQuadIndexTable[kGuiQuadIndices] = {
    0, 4, 1, 1, 4, 5,    1, 5, 2,   2, 5, 6,    2, 6, 3,    3, 6, 7,
    4, 8, 5, 5, 8, 9,    5, 9, 6,   6, 9, 10,   6, 10, 7,   7, 10, 11,
    8, 12, 9, 9, 12, 13, 9, 13, 10, 10, 13, 14, 10, 14, 11, 11, 14, 15};

namespace {
// The index table as the hardware reads it (each index big-endian), made once at compile time:
// every quad's indices are one copy of it.
struct BigEndianQuadIndices {
    UInt16 index[kGuiQuadIndices];
};
// The swap is unconditional, so it assumes a little-endian compile target: 4 becomes 0x0400,
// stored as the bytes 00 04.
constexpr BigEndianQuadIndices MakeBigEndianQuadIndices() {
    BigEndianQuadIndices table{};
    for (int i = 0; i < kGuiQuadIndices; ++i)
        table.index[i] = __builtin_bswap16(kGuiQuadIndexTable[i]);
    return table;
}

const Tintora::FastPropertyName& MainTex() {
    static const Tintora::FastPropertyName name = Tintora::Property("_MainTex");
    return name;
}

// The master texture limit for a texture with mipmaps, else 0.
int TextureLimitOf(const Texture& texture) {
    return texture.HasMipMap() ? Texture::GetMasterTextureLimit() : 0;
}

// Each channel clamped to 0..1, times 255, plus 0.5, truncated; NaN gives 0.
UInt8 ChannelToByte(float value) {
    // The negated comparison lets NaN take this branch too; converting NaN to an integer would be
    // undefined.
    if (!(value > 0.0f))
        return 0;
    if (value >= 1.0f)
        return 255;
    return UInt8(value * 255.0f + 0.5f);
}

// The grid's columns and rows in pixels, and its texture coordinates.
struct GuiQuad {
    float x[4], y[4], u[4], v[4];
};

void TexelSize(const Texture* texture, float& tw, float& th) {
    const int w = texture ? texture->GetDataWidth() : 0, h = texture ? texture->GetDataHeight() : 0;
    // A texture without data has no texel to keep: its borders take no texture space.
    tw = w > 0 ? 1.0f / float(w) : 0.0f;
    th = h > 0 ? 1.0f / float(h) : 0.0f;
}

// The nudge makes values at or just under a half round upwards on both sides of zero: 10.4995 goes
// to 11 and -2.5 to -2.
int RoundEdge(float x) { return SaturatedRoundfToInt(x + 0.001f); }

// One axis of the grid: the outer edges rounded, the inner ones a border in from them; the
// texture coordinates span the source with the borders in texels.
void FillAxis(float edge[4], float tex[4], float start, float length, float sourceStart, float sourceLength,
              int low, int high, float texel) {
    // Both outer edges are rounded, not the length, so rectangles that share an edge meet without
    // a gap: start 10.3 and length 20.4 give 10 and 31, and a neighbour starting at 30.7 also
    // begins at 31.
    const int e0 = RoundEdge(start), e3 = RoundEdge(start + length);
    edge[0] = float(e0);
    edge[1] = float(e0) + float(low);
    edge[2] = float(e3) - float(high);
    edge[3] = float(e3);
    tex[0] = sourceStart;
    tex[3] = sourceStart + sourceLength;
    // A border covers as many texels as it has pixels: 8 on each side of a 64-texel texture, with
    // the whole texture as source, puts the inner coordinates at 0.125 and 0.875.
    tex[1] = tex[0] + float(low) * texel;
    tex[2] = tex[3] - float(high) * texel;
}

bool WriteGuiQuad(const GuiQuad& q, ColorRGBA32 color) {
    DynamicVBO& vbo = GetGfxDevice().GetDynamicVBO();
    const UInt32 channels =
        (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord0);
    void* vertices = nullptr;
    void* indices = nullptr;
    if (!vbo.GetChunk(channels, kGuiQuadVertices, kGuiQuadIndices, DynamicVBO::kDrawIndexedTriangles, &vertices,
                      &indices))
        return false;
    static_assert(kGuiQuadStride == 20, "position, colour and one coordinate pair");
    ChunkVertexWriter out(vertices);
    const UInt32 colorWord = color.GetWord();
    // The vertices go out row by row, which numbers them row * 4 + column as the index table
    // expects.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            out.Position(q.x[column], q.y[row], 0.0f)
                .ColorWord(colorWord)
                .TexCoord(UInt16(SaturatedFixed16(q.u[column], 4096.0f)),
                          UInt16(SaturatedFixed16(q.v[row], 4096.0f)));
    static constexpr BigEndianQuadIndices kBigEndianIndices = MakeBigEndianQuadIndices();
    // Each quad has a chunk of its own, so its indices start at 0 and the table is copied
    // unchanged.
    std::memcpy(indices, kBigEndianIndices.index, sizeof(kBigEndianIndices.index));
    vbo.ReleaseChunk(kGuiQuadVertices, kGuiQuadIndices);
    return true;
}
} // namespace

void InitializeGuiShaders() {
    // The 2D material is the only guard: while it is null, as after CleanupClass or a failed
    // creation, the next call builds both materials again.
    if (gGui2DMaterial)
        return;
    gGui2DMaterial = Kelvo::Material::CreateMaterial(kGuiTextureShader, 13);
    gGui2DShader = gGui2DMaterial ? gGui2DMaterial->GetShader() : nullptr;
    Kelvo::Material* rect = Kelvo::Material::CreateMaterial(kGuiRectTextureShader, 13);
    gGuiRectShader = rect ? rect->GetShader() : nullptr;
}

bool FillGuiTextureVBOChunk(const Rectf& rect, Texture* texture, const Rectf& source, int left, int right,
                            int top, int bottom, ColorRGBA32 color) {
    float tw, th;
    TexelSize(texture, tw, th);
    GuiQuad q;
    FillAxis(q.x, q.u, rect.x, rect.width, source.x, source.width, left, right, tw);
    FillAxis(q.y, q.v, rect.y, rect.height, source.y, source.height, bottom, top, th);
    return WriteGuiQuad(q, color);
}

// The vertical borders come as bottom, top here, the reverse of FillGuiTextureVBOChunk; both are
// ints, so a swapped call still compiles.
bool FillGuiTextureVBOChunkInverted(const Rectf& rect, Texture* texture, const Rectf& source, int left,
                                    int right, int bottom, int top, ColorRGBA32 color) {
    float tw, th;
    TexelSize(texture, tw, th);
    GuiQuad q;
    FillAxis(q.x, q.u, rect.x, rect.width, source.x, source.width, left, right, tw);
    // The texture coordinates as for y up; the rows run from the screen's bottom edge up.
    float edge[4];
    FillAxis(edge, q.v, rect.y, rect.height, source.y, source.height, bottom, top, th);
    // Row 0 keeps the texture coordinate source.y but sits at the largest y: a rectangle at y 100
    // with height 50 and a bottom border of 5 puts rows 0 and 1 at 150 and 145.
    q.y[0] = edge[3];
    q.y[1] = edge[3] - float(bottom);
    q.y[2] = edge[0] + float(top);
    q.y[3] = edge[0];
    return WriteGuiQuad(q, color);
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& source, int left, int right, int top,
                    int bottom, ColorRGBA32 color, Kelvo::Material* material) {
    InitializeGuiShaders();
    if (!texture) {
        DebugStringToFile("DrawGUITexture: texture is null", 0, "GUITexture", 0, kLogError);
        return;
    }
    if (!FillGuiTextureVBOChunkInverted(screenRect, texture, source, left, right, bottom, top, color))
        return;
    if (!material)
        material = gGui2DMaterial;
    if (!material)
        return;
    // The texture must be in the properties before SetPass applies them. It stays there after the
    // draw, also in a material the caller passed in.
    if (Tintora::PropertySheet* sheet = material->GetProperties())
        sheet->SetTexture(MainTex(), texture);
    GfxDevice& device = GetGfxDevice();
    device.SetAppPolygonOffset(0.0f, 0.0f);
    Shader* shader = material->GetShader();
    const int passCount = material->GetPassCount();
    for (int pass = 0; pass < passCount; ++pass)
        if (material->SetPass(pass) && shader)
            device.GetDynamicVBO().DrawChunk(shader->GetChannels());
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, int left, int right, int top, int bottom,
                    ColorRGBA32 color, Kelvo::Material* material) {
    DrawGUITexture(screenRect, texture, Rectf(0, 0, 1, 1), left, right, top, bottom, color, material);
}

// With zero borders the inner edges fall on the outer ones, so the eight outer cells have no area
// and the middle one covers the rectangle.
void DrawGUITexture(const Rectf& screenRect, Texture* texture, ColorRGBA32 color, Kelvo::Material* material) {
    DrawGUITexture(screenRect, texture, Rectf(0, 0, 1, 1), 0, 0, 0, 0, color, material);
}

// The sheet and the cached sizes are not stored; AwakeFromLoad builds the sheet from the loaded
// texture.
template <class TransferFunction> void GUITexture::Transfer(TransferFunction& transfer) {
    Super::Transfer(transfer);
    transfer.Transfer(m_Texture, "m_Texture", kRecordedFlag800);
    transfer.Transfer(m_Color, "m_Color", kRecordedFlag800);
    transfer.Transfer(m_PixelInset, "m_PixelInset");
    transfer.Transfer(m_LeftBorder, "m_LeftBorder");
    transfer.Transfer(m_RightBorder, "m_RightBorder");
    transfer.Transfer(m_TopBorder, "m_TopBorder");
    transfer.Transfer(m_BottomBorder, "m_BottomBorder");
}
IMPLEMENT_OBJECT_SERIALIZE(GUITexture)

GUITexture::GUITexture()
    : m_LeftBorder(0), m_RightBorder(0), m_TopBorder(0), m_BottomBorder(0), m_PixelInset(0, 0, 0, 0),
      m_Color(0.5f, 0.5f, 0.5f, 0.5f), m_Sheet(nullptr), m_CachedWidth(0), m_CachedHeight(0),
      m_CachedTextureLimit(Texture::GetMasterTextureLimit()) {}

GUITexture::~GUITexture() { delete m_Sheet; }

// Forgets the pointers without destroying anything here; a later InitializeGuiShaders finds its
// guard null and starts afresh.
void GUITexture::CleanupClass() {
    gGui2DMaterial = nullptr;
    gGui2DShader = nullptr;
    gGuiRectShader = nullptr;
}

void GUITexture::Reset() {
    Super::Reset();
    m_LeftBorder = m_RightBorder = m_TopBorder = m_BottomBorder = 0;
    m_PixelInset = Rectf(0, 0, 0, 0);
    m_Color = ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f);
}

void GUITexture::AwakeFromLoad(bool awakeFromLoad) {
    Super::AwakeFromLoad(awakeFromLoad);
    BuildSheet();
}

// With null the cached values and the old sheet stay, since BuildSheet returns early; the element
// then draws nothing until it has a texture again.
void GUITexture::SetTexture(Texture* texture) {
    m_Texture = PPtr<Texture>(texture);
    if (texture) {
        m_CachedWidth = texture->GetDataWidth();
        m_CachedHeight = texture->GetDataHeight();
        m_CachedTextureLimit = TextureLimitOf(*texture);
    }
    BuildSheet();
}

Texture* GUITexture::GetTexture() const { return m_Texture; }

void GUITexture::SetColor(const ColorRGBAf& color) {
    m_Color = color;
    BuildSheet();
    SetDirty();
}

// Gives the element its own properties for a shader it shares with others, so each element can
// bind a different texture. A null texture or a missing shader leaves the present sheet in place.
void GUITexture::BuildSheet() {
    InitializeGuiShaders();
    Texture* texture = m_Texture;
    if (!texture)
        return;
    // Must stay the same choice as in the DrawGUITexture method, so that the sheet fits the shader
    // it is drawn with when no replacement applies.
    Shader* shader = texture->GetDimension() == kTexDim2D ? gGui2DShader : gGuiRectShader;
    if (!shader)
        return;
    // The new sheet is made before the old one goes, so a rebuild always gives a new sheet.
    Tintora::PropertySheet* sheet = shader->MakeProperties();
    if (sheet)
        sheet->SetTexture(MainTex(), texture);
    // The element owns its sheet. If MakeProperties gave null, m_Sheet becomes null and drawing
    // uses the shader's default properties.
    delete m_Sheet;
    m_Sheet = sheet;
}

// Position and scale are fractions of the area, and the inset adds pixels. Centre 0.5 and scale
// 0.25 on a width of 800 span 300 to 500; an inset with x -10 and width 20 makes that 290 to 510.
// A scale of 0 leaves a box of the inset's size. The area's own x and y are not added, so the box
// is relative to its corner.
Rectf GUITexture::CalculateDrawBox(const Rectf& area) const {
    const Transform* transform = QueryComponent<Transform>();
    const Vector3f p = transform ? transform->GetPosition() : Vector3f(0, 0, 0);
    const Vector3f s = transform ? transform->GetWorldScaleLossy() : Vector3f(1, 1, 1);
    const float w = area.width, h = area.height;
    const float xMin = m_PixelInset.x + (p.x - 0.5f * s.x) * w;
    const float xMax = (p.x + 0.5f * s.x) * w + (m_PixelInset.x + m_PixelInset.width);
    const float yMin = m_PixelInset.y + (p.y - 0.5f * s.y) * h;
    const float yMax = (p.y + 0.5f * s.y) * h + (m_PixelInset.y + m_PixelInset.height);
    return Rectf(xMin, yMin, xMax - xMin, yMax - yMin);
}

Rectf GUITexture::GetScreenRect(Camera* camera) {
    if (camera)
        return CalculateDrawBox(camera->GetScreenViewportRect());
    RenderManager* manager = GetRenderManagerPtr();
    return CalculateDrawBox(manager ? manager->GetZeroBaseWindowRect() : Rectf());
}

void GUITexture::RenderGUIElement(Shader* replacementShader, const std::string& replacementTag) {
    Texture* texture = m_Texture;
    if (!texture)
        return;
    const int width = texture->GetDataWidth(), height = texture->GetDataHeight(), limit = TextureLimitOf(*texture);
    // The texture's size or the mipmap limit can change after the sheet was built, so they are
    // compared at each draw. Loading does not fill the cached values, so the first draw after a
    // load may rebuild the sheet once more.
    if (width != m_CachedWidth || height != m_CachedHeight || limit != m_CachedTextureLimit) {
        m_CachedWidth = width;
        m_CachedHeight = height;
        m_CachedTextureLimit = limit;
        BuildSheet();
    }
    Camera* camera = GetCurrentCameraPtr();
    if (!camera)
        return;
    const Rectf area = camera->GetScreenViewportRect();
    GfxDevice& device = GetGfxDevice();
    device.PushMVPMatrices();
    // The matrix starts at 0, 0 to match the box, which leaves out the viewport's own offset.
    LoadPixelMatrix(Rectf(0, 0, area.width, area.height), device, true, false);
    DrawGUITexture(CalculateDrawBox(area), replacementShader, replacementTag);
    device.PopMVPMatrices();
}

// Expects the pixel matrices to be set already, as RenderGUIElement does before its call.
void GUITexture::DrawGUITexture(const Rectf& box, Shader* replacementShader, const std::string& replacementTag) {
    InitializeGuiShaders();
    Texture* texture = m_Texture;
    if (!texture)
        return;
    Shader* own = texture->GetDimension() == kTexDim2D ? gGui2DShader : gGuiRectShader;
    int subshaderIndex = 0;
    Shader* shader = own ? HandleShaderReplacement(own, replacementShader, replacementTag, subshaderIndex) : nullptr;
    Tintora::IntShader* parsed = shader ? shader->GetParsedShader() : nullptr;
    if (!parsed || subshaderIndex < 0 || subshaderIndex >= int(parsed->GetSubShaders().size()))
        return;
    GfxDevice& device = GetGfxDevice();
    device.SetAppPolygonOffset(0.0f, 0.0f);
    const ColorRGBA32 color(ChannelToByte(m_Color.r), ChannelToByte(m_Color.g), ChannelToByte(m_Color.b),
                            ChannelToByte(m_Color.a));
    if (!FillGuiTextureVBOChunk(box, texture, Rectf(0, 0, 1, 1), m_LeftBorder, m_RightBorder, m_TopBorder,
                                m_BottomBorder, color))
        return;
    // The shader draws with the element's sheet; the shared shader gets its defaults back after.
    parsed->SetPropertySheet(m_Sheet ? m_Sheet : parsed->GetDefaultProperties());
    const int passCount = parsed->GetSubShaders()[subshaderIndex]->GetPassCount();
    for (int pass = 0; pass < passCount; ++pass)
        if (shader->SetPass(subshaderIndex, pass))
            device.GetDynamicVBO().DrawChunk(shader->GetChannels());
    // The shader is shared and outlives this draw, while BuildSheet and the destructor delete
    // m_Sheet; without this reset the shader would keep a pointer to freed memory.
    parsed->SetPropertySheet(parsed->GetDefaultProperties());
}
