// The GUI quad: 1,000 nine-slice fills of the device's dynamic buffer (16 vertices of
// position, colour and fixed-point texture coordinate, 54 indices, big-endian) beside a plain
// loop writing the same bytes into one block. The GUI style: 100 buttons with text drawn
// through GUIStyle::Draw (layouts cached, clipping off) beside the same background quads and
// text meshes issued directly with everything the style works out made beforehand.
#include <benchmark/benchmark.h>
#include <sdk/sdkctl.h>
#include <sdk/sdkctl_gx.h>

#include "MeanSeconds.h"
#include "core/BaseObject.h"
#include "core/Endian.h"
#include "gfx/GfxDevice.h"
#include "gfx/Texture2D.h"
#include "gfx/TextureFormat.h"
#include "gui/GUIStyle.h"
#include "gui/GUITexture.h"
#include "platform/wii/WiiDeviceContext.h"
#include "platform/wii/WiiMemory.h"
#include "shaders/FastPropertyName.h"
#include "shaders/Material.h"
#include "shaders/PropertySheet.h"
#include "shaders/Tintora.h"
#include "support/EngineStartup.h"
#include "text/Font.h"
#include "text/TextMeshGenerator2.h"
#include "text/UTF16String.h"

#include <sdk/sdkctl_vi.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

typedef std::chrono::steady_clock Clock;
const int kFills = 1000;

GfxDevice& Device() {
    static GfxDevice* device = [] {
        wii::InitMemoryHeaps();
        testsupport::StartObjectModel();
        InitializeVI();
        sdkctl_gx_set_pixels(0);
        GfxDevice* d = CreateWiiGfxDevice();
        s_device = d;
        return d;
    }();
    return *device;
}

// The same grid written straight: positions, colour and texture coordinates of a 4 x 4 grid
// and the index table. Kept scalar, as the engine's writer is.
__attribute__((optimize("no-tree-vectorize"))) void PlainQuad(UInt8* out, UInt8* indices, const float x[4],
                                                               const float y[4], const float u[4],
                                                               const float v[4]) {
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column, out += kGuiQuadStride) {
            WriteBE32(out, std::bit_cast<UInt32>(x[column]));
            WriteBE32(out + 4, std::bit_cast<UInt32>(y[row]));
            WriteBE32(out + 8, 0);
            out[12] = 128, out[13] = 128, out[14] = 128, out[15] = 128;
            WriteBE16(out + 16, UInt16(SInt16(u[column] * 4096.0f)));
            WriteBE16(out + 18, UInt16(SInt16(v[row] * 4096.0f)));
        }
    for (UInt16 i : kGuiQuadIndexTable) {
        WriteBE16(indices, i);
        indices += 2;
    }
}

void BM_NineSliceFills(benchmark::State& state) {
    GfxDevice& device = Device();
    Texture2D texture;
    texture.InitTexture(32, 32, kTexFormatRGB24, 0, 1);
    const ColorRGBA32 color(128, 128, 128, 128);
    const Rectf source(0, 0, 1, 1);
    UInt8* block = static_cast<UInt8*>(wii::AllocMem1(kGuiQuadVertices * kGuiQuadStride + kGuiQuadIndices * 2, 32));
    const float x[4] = {10, 18, 102, 110}, y[4] = {20, 24, 66, 70}, u[4] = {0, 0.25f, 0.75f, 1},
                v[4] = {0, 0.25f, 0.75f, 1};
    const double plain = MeanSeconds([&] {
        for (int i = 0; i < kFills; ++i) {
            PlainQuad(block, block + kGuiQuadVertices * kGuiQuadStride, x, y, u, v);
            benchmark::ClobberMemory();
        }
    });
    double fills = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < kFills; ++i)
            if (!FillGuiTextureVBOChunk(Rectf(10.25f, 20, 100, 50), &texture, source, 8, 8, 4, 4, color))
                state.SkipWithError("no chunk memory");
        fills += std::chrono::duration<double>(Clock::now() - start).count();
        state.PauseTiming();
        device.PresentFrame(); // gives the retired blocks back, as every frame does
        state.ResumeTiming();
    }
    wii::FreeMem1(block);
    const double perRun = fills / double(state.iterations());
    state.counters["fills_us"] = perRun * 1e6;
    state.counters["plain_us"] = plain * 1e6;
    state.counters["x_plain"] = perRun / plain;
}
BENCHMARK(BM_NineSliceFills)->Iterations(20)->Unit(benchmark::kMillisecond);

// ---- GUI style ---------------------------------------------------------------------------------

const int kButtons = 100, kColumns = 5;
const float kButtonWidth = 120, kButtonHeight = 20;
const RectOffset kPadding = {6, 6, 2, 2};
const int kBorderLeft = 8, kBorderRight = 8, kBorderTop = 4, kBorderBottom = 4;

// An alpha-only texture of that size, uploaded.
Texture2D* AlphaTexture(int width, int height) {
    Texture2D* texture = new Texture2D();
    texture->InitTexture(width, height, kTexFormatAlpha8, 0, 1);
    std::memset(texture->GetRawImageData(), 255, size_t(width) * size_t(height));
    texture->UpdateImageDataDontTouchMipmap();
    return texture;
}

// A rect font of the printable ASCII range, 6 to 10 pixels wide and 16 high, over a glyph
// texture of 16 x 8 cells.
Font* ButtonFont() {
    Font* font = new Font();
    font->Reset();
    font->SetGridFont(false);
    font->SetLineSpacing(16);
    for (int c = ' '; c <= '~'; ++c) {
        Font::CharacterInfo glyph;
        glyph.index = c;
        glyph.width = float(6 + c % 5);
        glyph.vert = Rectf(0, 0, glyph.width, -16);
        glyph.uv = Rectf(float(c % 16) / 16.0f, float(c / 16) / 8.0f, 1.0f / 16.0f, 1.0f / 8.0f);
        font->GetCharacterRects().push_back(glyph);
    }
    font->SetTexture(AlphaTexture(128, 128));
    font->AwakeFromLoad(true);
    return font;
}

// The device drawing in screen pixels, y down, as a GUI repaint has it, with the screen as the
// clip rectangle.
void StartGuiDrawing() {
    static bool s_Started = false;
    Device();
    if (!s_Started) {
        Tintora::InitTintora();
        s_Started = true;
    }
    Matrix4x4f ortho;
    ortho.SetOrtho(0.0f, 640.0f, 456.0f, 0.0f, -1.0f, 1.0f);
    Device().SetProjectionMatrix(ortho.GetPtr(), true);
    Device().SetIdentityMatrix();
    Device().SetViewport(0, 0, 640, 456);
    GUIStyle::SetColor(ColorRGBAf(1, 1, 1, 1));
    GUIStyle::SetBackgroundColor(ColorRGBAf(1, 1, 1, 1));
    GUIStyle::SetContentColor(ColorRGBAf(1, 1, 1, 1));
    GUIStyle::SetEnabled(true);
    GUIStyle::SetGUIClipRect(Rectf(0, 0, 640, 456));
}

// One button's draw as the style issues it: the background quad, then the text mesh with its
// colour, glyph texture and model matrix.
struct DirectButton {
    Rectf background;
    ColorRGBA32 backgroundColor;
    TextMeshGenerator2* layout;
    ColorRGBAf textColor;
    Matrix4x4f model;
    Matrix4x4f clipTimesModel;
};

// What a draw sent, minus where the dynamic buffer put it: primitive, vertices, the model-view
// and texture matrices, the stages and the texture images.
std::vector<UInt8> FrameRecord() {
    int count = 0;
    const sdk_gx_draw* draws = sdkctl_gx_draws(sdkctl_vi_frame_count(), &count);
    std::vector<UInt8> record;
    auto add = [&record](const void* p, size_t n) {
        record.insert(record.end(), static_cast<const UInt8*>(p), static_cast<const UInt8*>(p) + n);
    };
    for (int i = 0; i < count; ++i) {
        const sdk_gx_draw& d = draws[i];
        add(&d.prim, 1);
        add(&d.n, sizeof(d.n));
        for (u32 v = 0; v < d.n; ++v) {
            add(d.v[v].pos, sizeof(d.v[v].pos));
            add(&d.v[v].clr[0], sizeof(d.v[v].clr[0]));
            add(d.v[v].tex, 2 * sizeof(d.v[v].tex[0]));
        }
        if (const sdk_gx_state* s = sdkctl_gx_state(d.state_id)) {
            add(s->posMtx[s->currentMtx < 10 ? s->currentMtx : 0], sizeof(s->posMtx[0]));
            add(s->texMtx, sizeof(s->texMtx));
            add(s->tev, sizeof(s->tev));
            add(s->tevReg, sizeof(s->tevReg));
            for (int m = 0; m < 2; ++m)
                add(&s->texmap[m].image, sizeof(s->texmap[m].image));
        }
    }
    return record;
}

void BM_GUIStyleButtons(benchmark::State& state) {
    StartGuiDrawing();
    Font* font = ButtonFont();
    Texture2D* background = AlphaTexture(32, 32);
    GUIStyle style;
    style.m_Normal.m_Background = PPtr<Texture2D>(background);
    style.m_Normal.m_TextColor = ColorRGBAf(1, 1, 1, 1);
    style.m_Border = RectOffset{kBorderLeft, kBorderRight, kBorderTop, kBorderBottom};
    style.m_Padding = kPadding;
    style.m_Font = PPtr<Font>(font);
    style.m_Alignment = 4; // middle centre
    style.m_Clipping = 0;

    std::vector<std::vector<UInt16>> labels(kButtons);
    std::vector<UTF16String> texts;
    std::vector<Rectf> rects;
    for (int i = 0; i < kButtons; ++i) {
        const std::string label = "Button " + std::to_string(i);
        labels[size_t(i)].assign(label.begin(), label.end());
        texts.emplace_back(labels[size_t(i)].data(), int(label.size()));
        rects.emplace_back(8.0f + float(i % kColumns) * 126.0f, 8.0f + float(i / kColumns) * 22.0f, kButtonWidth,
                           kButtonHeight);
    }

    // The direct draws, worked out once: the layouts the style finds in the cache, the text
    // centred in the padded rectangle, the clip matrix carried into the glyphs' coordinates.
    Kelvo::Material* material = GUIStyle::GetMaterial();
    Kelvo::Material* textMaterial = GUIStyle::GetTextMaterial();
    const Matrix4x4f clip = GUIStyle::GetGUIClipMatrix();
    std::vector<DirectButton> direct(kButtons);
    for (int i = 0; i < kButtons; ++i) {
        DirectButton& b = direct[size_t(i)];
        b.background = rects[size_t(i)];
        b.backgroundColor = ColorRGBA32(ColorRGBAf(1, 1, 1, 1));
        b.layout = &TextMeshGenerator2::Get(texts[size_t(i)], font, style.m_Alignment, 0.0f, GUIStyle::s_TabSize);
        b.textColor = ColorRGBAf(1, 1, 1, 1);
        const Rectf content = kPadding.Remove(b.background);
        const float w = b.layout->GetExtent().width, h = b.layout->GetExtent().height;
        const Rectf textRect(std::round(content.x + 0.5f * (content.width - w)),
                             std::round(content.y + 0.5f * (content.height - h)), w, h);
        const Vector2f offset = b.layout->GetTextOffset(textRect);
        const float inverseScale = 1.0f / font->GetPixelScale();
        b.model.SetTranslate(Vector3f(offset.x, offset.y, 0.0f));
        b.model.Scale(Vector3f(inverseScale, inverseScale, 1.0f));
        b.clipTimesModel = clip * b.model;
    }
    Tintora::PropertySheet* global = Tintora::GetGlobalProperties(Tintora::kGlobalSheet);
    const Tintora::FastPropertyName clipName = Tintora::Property("_GUIClipTextureMatrix");
    const Tintora::FastPropertyName colorName = Tintora::Property("_Color");
    const Tintora::FastPropertyName mainTexName = Tintora::Property("_MainTex");
    Texture* glyphs = font->GetTexture();
    GfxDevice& device = Device();

    auto drawStyled = [&] {
        for (int i = 0; i < kButtons; ++i)
            style.Draw(rects[size_t(i)], texts[size_t(i)], nullptr, false, false, false, false);
    };
    auto drawDirect = [&] {
        for (const DirectButton& b : direct) {
            global->SetMatrix(clipName, clip);
            DrawGUITexture(b.background, background, kBorderLeft, kBorderRight, kBorderTop, kBorderBottom,
                           b.backgroundColor, material);
            textMaterial->SetColor(colorName, b.textColor);
            textMaterial->SetTexture(mainTexName, glyphs);
            device.SetPolygonOffset(0.0f, 0.0f);
            device.PushMatrix();
            global->SetMatrix(clipName, b.clipTimesModel);
            device.MultMatrix(b.model.GetPtr());
            for (int pass = 0, passes = textMaterial->GetPassCount(); pass < passes; ++pass) {
                textMaterial->SetPass(pass);
                b.layout->RenderRaw();
            }
            device.PopMatrix();
        }
    };

    // Both send the same draws, or the ratio means nothing.
    device.PresentFrame();
    drawStyled();
    const std::vector<UInt8> styled = FrameRecord();
    device.PresentFrame();
    drawDirect();
    const std::vector<UInt8> plain = FrameRecord();
    device.PresentFrame();
    if (styled.empty() || styled != plain)
        state.SkipWithError("the direct draws differ from the style's");

    double styleSeconds = 0, directSeconds = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        drawStyled();
        const double styleRun = std::chrono::duration<double>(Clock::now() - start).count();
        device.PresentFrame();
        start = Clock::now();
        drawDirect();
        directSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        device.PresentFrame(); // gives the retired blocks back, as every frame does
        styleSeconds += styleRun;
        state.SetIterationTime(styleRun);
    }
    const double styleRun = styleSeconds / double(state.iterations());
    const double directRun = directSeconds / double(state.iterations());
    state.counters["style_us"] = styleRun * 1e6;
    state.counters["direct_us"] = directRun * 1e6;
    state.counters["x_direct"] = directRun > 0 ? styleRun / directRun : 0;

    TextMeshGenerator2::Flush();
    style.m_Normal.m_Background = PPtr<Texture2D>();
    style.m_Font = PPtr<Font>();
    DestroyObject(font->GetTexture());
    DestroyObject(font);
    DestroyObject(background);
}
BENCHMARK(BM_GUIStyleButtons)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
