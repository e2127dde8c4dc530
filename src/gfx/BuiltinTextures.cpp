/*
 * Computes small utility textures texel by texel and makes them reachable by property name,
 * falloff type or texture dimension. GenerateBuiltinTextures runs once: a builder creates a
 * texture, a generator fills its pixels, a wrap or filter setting may follow, and
 * PublishGlobalTexture puts the result on the global sheet. The file-level variables keep what the
 * getters hand out later. The graphics capabilities and global sheet 0 must be in place before
 * that single run, which picks the cube maps by the former and publishes nothing without the
 * latter.
 */
#include "gfx/BuiltinTextures.h"

#include "core/PPtr.h"
#include "core/math/FloatConversion.h"
#include "gfx/CubemapTexture.h"
#include "gfx/GraphicsCaps.h"
#include "gfx/TextureGenerator.h"
#include "gfx/TextureRect.h"
#include "shaders/PropertySheet.h"
#include "shaders/TexEnv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace builtintex {

namespace {

PPtr<Texture2D> gWhiteTex;
PPtr<Texture2D> gFalloffTex[3]; // [2] stays empty
PPtr<Texture2D> gSpotFalloffTex[2];
Texture2D* gSpecFalloff = nullptr;
Cubemap* gCubeNormalizeTex = nullptr;
// Instance IDs rather than pointers; 0 marks a dimension that has no default texture.
int gDefaultTextures[kTexDimCount] = {};
bool gGenerated = false;

// Writes four bytes, so a generator built on it needs a four-byte format such as RGBA32; with
// Alpha8 it would write into the neighbouring pixels.
inline void Set(UInt8* p, UInt8 r, UInt8 g, UInt8 b, UInt8 a) {
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
}

// Wrap mode clamp, applied.
void Clamp(Texture& texture) {
    texture.GetSettings().m_WrapMode = 1;
    texture.ApplySettings();
}

// Filter mode 0 is point sampling. The rainbow ramps split one number over two channels, and a
// blend of texel 31 (31, 0) with texel 32 (0, 1) would give fractions that are no code of the
// ramp.
void PointFiltered(Texture& texture) {
    texture.GetSettings().m_FilterMode = 0;
    texture.ApplySettings();
}

} // namespace

void PublishGlobalTexture(const char* name, Texture* texture) {
    Tintora::PropertySheet* global = Tintora::GetGlobalProperties(Tintora::kGlobalSheet);
    if (!global)
        return;
    const Tintora::FastPropertyName property = Tintora::Property(name);
    global->SetTexture(property, texture);
    // Fetched after SetTexture because the result is dereferenced at once, so the property must
    // already have its stage.
    Tintora::TexEnv& stage = *global->GetTexEnv(property);
    if (std::strcmp(name, "lightmap") == 0) {
        stage.SetLightmap(true);
        stage.RaiseChangeCount();
    } else if (std::strcmp(name, "_CubeNormalize") == 0) {
        stage.SetTexGen(kTexGenCubeNormal);
    }
}

// ---- Generators ----

void White(Texture2D&, UInt8* p, int, int, int, int) { Set(p, 255, 255, 255, 255); }
void Black(Texture2D&, UInt8* p, int, int, int, int) { Set(p, 0, 0, 0, 0); }
void Red(Texture2D&, UInt8* p, int, int, int, int) { Set(p, 255, 0, 0, 0); }
void Gray(Texture2D&, UInt8* p, int, int, int, int) { Set(p, 127, 127, 127, 127); }
// Read as 2c - 1 per channel this is about (0, 0, 1), a normal pointing straight out of the
// surface.
void EmptyDot3(Texture2D&, UInt8* p, int, int, int, int) { Set(p, 127, 127, 255, 0); }
void Empty2D(Texture2D&, UInt8* p, int, int, int, int) { Set(p, 128, 128, 128, 128); }

// The value is the column itself, so the texture must be 256 wide for the ramp to run from 0 to
// 255 without wrapping.
void GrayscaleRamp(Texture2D&, UInt8* p, int x, int, int, int) {
    const UInt8 v = UInt8(x);
    Set(p, v, v, v, v);
}

// A 10-bit value over two channels: x = 32 x high + low.
void DepthRainbow(Texture2D&, UInt8* p, int x, int, int, int) {
    // Five bits each: x = 1000 gives low 8 and high 31, and 31 x 32 + 8 = 1000. A width of 1024
    // uses every pair once.
    Set(p, UInt8(x & 31), UInt8(x >> 5), 0, 0);
}
void DepthRainbow2(Texture2D&, UInt8* p, int x, int, int, int) {
    Set(p, 0, 0, UInt8(x & 31), UInt8(x >> 5));
}

// A linear tent: squaring s undoes the square root, leaving 1 - |t|. At width 64, x = 0 gives 0, x
// = 32 gives 255 and x = 63 gives 8. Only one byte is written, as Alpha8 needs.
void FallOff1D(Texture2D&, UInt8* p, int x, int, int width, int) {
    const int half = width / 2;
    const float t = float(x - half) / float(half);
    const float s = float(std::pow(double(1.0f - std::fabs(t)), 0.5));
    p[0] = UInt8(RoundfToInt(255.0f * s * s));
}

void FallOff2D(Texture2D&, UInt8* p, int x, int y, int width, int height) {
    const int halfWidth = width / 2, halfHeight = height / 2;
    const float tx = float(x - halfWidth) / float(halfWidth);
    const float ty = float(y - halfHeight) / float(halfHeight);
    // The squared distance from the centre, capped at 1 so that the corners become 0 instead of a
    // negative number. In a 64 x 64 texture, x = 48, y = 32 gives 0.25 and a stored 191.
    const float d = std::min(tx * tx + ty * ty, 1.0f);
    p[0] = UInt8(RoundfToInt(255.0f * (1.0f - d)));
}

void SpotFallOff(Texture2D&, UInt8* p, int x, int, int width, int) {
    // Falls from 251 at x = 1 to 0 at x = 63 for a width of 64. Column 0 is forced to 0 because
    // clamping repeats the edge texel, so coordinates below the range read as unlit instead of
    // 255.
    p[0] = x == 0 ? 0 : UInt8(255 - int(255.0f * float(x) / float(width - 1)));
}

void SpotFallOffNoAtten(Texture2D&, UInt8* p, int x, int, int, int) { p[0] = x == 0 ? 0 : 255; }

// Each row is a power curve of x, its exponent growing from 0.5 in row 0 to 64.5 in the last row.
// Column 64 of 128 holds 181 in row 0 and 0 in the last, while the final column is 255 in every
// row.
void SpecFalloff(Texture2D&, UInt8* p, int x, int y, int width, int height) {
    const float base = float(x) / float(width - 1);
    const float exponent = 0.5f * (1.0f + 128.0f * float(y) / float(height - 1));
    const float value = float(std::pow(double(base), double(exponent)));
    p[0] = UInt8(RoundfToInt(255.0f * value));
}

void EmptyCube(UInt8* p, const Vector3f&) { Set(p, 128, 128, 128, 128); }

Vector2f Scale(const Vector2f& a, const Vector2f& b) { return Vector2f(a.x * b.x, a.y * b.y); }

// ---- Cube maps ----

void GenerateCubeTexture(Cubemap& cube, void (*generator)(UInt8*, const Vector3f&)) {
    UInt8* data = cube.GetRawImageData();
    if (!data)
        return;
    const int width = cube.GetGLWidth(), height = cube.GetGLHeight();
    const int bytesPerPixel = GetBytesFromTextureFormat(cube.GetTextureFormat());
    for (int face = 0; face < 6; ++face) {
        UInt8* pixel = data + ptrdiff_t(face) * cube.GetCompleteImageSize();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x, pixel += bytesPerPixel) {
                // Texels are sampled at their lower edge, so a and b start at -1 and stop short of
                // 1: a width of 4 gives -1, -0.5, 0 and 0.5. The direction passed on is not
                // normalised.
                const float a = 2.0f * float(x) / float(width) - 1.0f;
                const float b = 2.0f * float(y) / float(height) - 1.0f;
                Vector3f direction;
                switch (face) {
                case 0: direction = Vector3f(1.0f, -b, -a); break;
                case 1: direction = Vector3f(-1.0f, -b, a); break;
                case 2: direction = Vector3f(a, 1.0f, b); break;
                case 3: direction = Vector3f(a, -1.0f, -b); break;
                case 4: direction = Vector3f(a, -b, 1.0f); break;
                default: direction = Vector3f(-a, -b, -1.0f); break;
                }
                generator(pixel, direction);
            }
    }
}

// Normalises each direction of one face once and builds all six faces from it, since they differ
// only in the order and sign of the components. The fixed loops and three-byte pixels are why any
// other size or format is left untouched.
void GenerateNormalizerCube(Cubemap& cube) {
    UInt8* data = cube.GetRawImageData();
    if (!data || cube.GetGLWidth() != 256 || cube.GetGLHeight() != 256 ||
        cube.GetTextureFormat() != kTexFormatRGB24)
        return;
    // X, Y, Z, 255 - X, 255 - Y, 255 - Z of every texel, x fastest.
    std::vector<UInt8> entries(size_t(256) * 256 * 6);
    UInt8* e = entries.data();
    float vy = -1.0f;
    // The step is 2 / 256, exact in binary, so repeated addition does not drift and index 128 is
    // exactly 0.
    for (int j = 0; j < 256; ++j, vy += 0.0078125f) {
        float vx = -1.0f;
        for (int i = 0; i < 256; ++i, vx += 0.0078125f, e += 6) {
            const float length = float(std::sqrt(double(vx * vx + vy * vy + 1.0f)));
            const float scale = 0.5f / length;
            // Maps a unit component from -1..1 to 0..255 with rounding. At the centre, X is 128
            // and Z is 255; 255 - X stands for the negated component.
            const int X = int(0.5f + 255.0f * (vx * scale + 0.5f));
            const int Y = int(0.5f + 255.0f * (vy * scale + 0.5f));
            const int Z = int(0.5f + 255.0f * (1.0f * scale + 0.5f));
            e[0] = UInt8(X);
            e[1] = UInt8(Y);
            e[2] = UInt8(Z);
            e[3] = UInt8(255 - X);
            e[4] = UInt8(255 - Y);
            e[5] = UInt8(255 - Z);
        }
    }
    // Which entry byte each face takes into red, green and blue.
    static const int kFaceBytes[6][3] = {
        {2, 4, 3}, // +X: Z, 255 - Y, 255 - X
        {5, 4, 0}, // -X: 255 - Z, 255 - Y, X
        {0, 2, 1}, // +Y: X, Z, Y
        {0, 5, 4}, // -Y: X, 255 - Z, 255 - Y
        {0, 4, 2}, // +Z: X, 255 - Y, Z
        {3, 4, 5}, // -Z: 255 - X, 255 - Y, 255 - Z
    };
    // The byte table follows the same face directions as the switch in GenerateCubeTexture, so the
    // two must change together.
    for (int face = 0; face < 6; ++face) {
        UInt8* pixel = data + ptrdiff_t(face) * cube.GetCompleteImageSize();
        const UInt8* entry = entries.data();
        for (int t = 0; t < 256 * 256; ++t, pixel += 3, entry += 6) {
            pixel[0] = entry[kFaceBytes[face][0]];
            pixel[1] = entry[kFaceBytes[face][1]];
            pixel[2] = entry[kFaceBytes[face][2]];
        }
    }
}

TextureRect* BuildRectTexture(int width, int height, TextureFormat format,
                              void (*generator)(Texture2D&, UInt8*, int, int, int, int)) {
    return BuildTextureOfClass<TextureRect>(width, height, format, generator);
}

// The size must be a power of two, or Cubemap::InitTexture refuses it. Texels are filled before
// the image data update so that the update works on finished faces.
Cubemap* BuildCubeTexture(int size, TextureFormat format,
                          void (*generator)(UInt8*, const Vector3f&)) {
    Cubemap* cube = new Cubemap();
    cube->SetHideFlags(kBuiltinTextureHideFlags);
    cube->InitTexture(size, size, format, 0, 6);
    GenerateCubeTexture(*cube, generator);
    cube->UpdateImageDataDontTouchMipmap();
    Clamp(*cube);
    return cube;
}

Cubemap* BuildNormalizerCube() {
    Cubemap* cube = new Cubemap();
    cube->SetHideFlags(kBuiltinTextureHideFlags);
    cube->InitTexture(256, 256, kTexFormatRGB24, 0, 6);
    GenerateNormalizerCube(*cube);
    cube->UpdateImageDataDontTouchMipmap();
    Clamp(*cube);
    return cube;
}

// ---- The set ----

void GenerateBuiltinTextures() {
    if (gGenerated)
        return;
    // Set before any work, so a run made without global sheet 0 is not repeated and its names stay
    // unpublished.
    gGenerated = true;
    const bool cubeMaps = gGraphicsCaps.hasRenderToCubemap;

    if (cubeMaps) {
        gCubeNormalizeTex = BuildNormalizerCube();
        PublishGlobalTexture("_CubeNormalize", gCubeNormalizeTex);
    }

    gSpecFalloff = BuildTexture(128, 64, kTexFormatAlpha8, SpecFalloff);
    Clamp(*gSpecFalloff);
    PublishGlobalTexture("_SpecFalloff", gSpecFalloff);

    PublishGlobalTexture("bump", BuildTexture(4, 4, kTexFormatRGBA32, EmptyDot3));

    Texture2D* white = BuildTexture(4, 4, kTexFormatRGBA32, White);
    gWhiteTex = white;
    PublishGlobalTexture("white", white);

    Texture2D* black = BuildTexture(4, 4, kTexFormatRGBA32, Black);
    PublishGlobalTexture("black", black);
    // Shares the black texture, but publishing under this name also marks the stage as a lightmap.
    PublishGlobalTexture("lightmap", black);

    PublishGlobalTexture("red", BuildTexture(4, 4, kTexFormatRGBA32, Red));

    Texture2D* gray = BuildTexture(4, 4, kTexFormatRGBA32, Gray);
    PublishGlobalTexture("gray", gray);
    PublishGlobalTexture("grey", gray);

    Texture2D* ramp = BuildTexture(256, 2, kTexFormatRGBA32, GrayscaleRamp);
    Clamp(*ramp);
    PublishGlobalTexture("greyscaleRamp", ramp);
    PublishGlobalTexture("grayscaleRamp", ramp);

    Texture2D* rainbow = BuildTexture(1024, 1, kTexFormatRGBA32, DepthRainbow);
    PointFiltered(*rainbow);
    PublishGlobalTexture("RainbowRG", rainbow);
    Texture2D* rainbow2 = BuildTexture(1024, 1, kTexFormatRGBA32, DepthRainbow2);
    PointFiltered(*rainbow2);
    PublishGlobalTexture("RainbowBA", rainbow2);

    struct Falloff {
        PPtr<Texture2D>* slot;
        int width, height;
        void (*generator)(Texture2D&, UInt8*, int, int, int, int);
    };
    // All four are Alpha8, matching generators that write a single byte. They are clamped so that
    // lookups past an end keep the edge value.
    const Falloff falloffs[] = {
        {&gFalloffTex[kFalloff1D], 64, 16, FallOff1D},
        {&gFalloffTex[kFalloff2D], 64, 64, FallOff2D},
        {&gSpotFalloffTex[kSpotFalloffAttenuated], 64, 8, SpotFallOff},
        {&gSpotFalloffTex[kSpotFalloffNoAttenuation], 64, 8, SpotFallOffNoAtten},
    };
    for (const Falloff& f : falloffs) {
        Texture2D* texture = BuildTexture(f.width, f.height, kTexFormatAlpha8, f.generator);
        Clamp(*texture);
        *f.slot = texture;
    }
    // Has to follow the loop, which fills the slot this getter reads.
    PublishGlobalTexture("_2DFalloff", GetFalloffTexture(kFalloff2D));

    gDefaultTextures[kTexDim2D] = BuildTexture(16, 16, kTexFormatRGBA32, Empty2D)->GetInstanceID();
    if (cubeMaps)
        gDefaultTextures[kTexDimCUBE] =
            BuildCubeTexture(1, kTexFormatRGBA32, EmptyCube)->GetInstanceID();
    if (gGraphicsCaps.hasImageEffectFeatureA)
        gDefaultTextures[kTexDimRECT] =
            BuildRectTexture(2, 2, kTexFormatRGBA32, Empty2D)->GetInstanceID();
    // Copies the ID, so it must come after the 2D entry is set.
    gDefaultTextures[kTexDimAny] = gDefaultTextures[kTexDim2D];
}

Texture2D* GetWhiteTexture() { return gWhiteTex; }

// Type 2 passes the range check but reads the slot that is left empty.
Texture2D* GetFalloffTexture(int type) {
    return type >= 0 && type < 3 ? static_cast<Texture2D*>(gFalloffTex[type]) : nullptr;
}

Texture2D* GetSpotFalloffTexture(int type) {
    return type >= 0 && type < 2 ? static_cast<Texture2D*>(gSpotFalloffTex[type]) : nullptr;
}

// A dimension within range also gives 0 if its texture was not made, as for cube maps without
// device support.
int GetDefaultTexture(int dimension) {
    return dimension >= 0 && dimension < kTexDimCount ? gDefaultTextures[dimension] : 0;
}

} // namespace builtintex
