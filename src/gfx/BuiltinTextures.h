#pragma once
// The small textures the engine draws with and no asset supplies: white, black, red and grey,
// a flat bump map, ramps, light, spot and specular falloff tables, a normalisation cube map
// where cube maps exist, and a default texture per texture dimension. Made once, never
// destroyed; most are published as global texture properties under their names.
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "gfx/GfxDeviceTypes.h"
#include "gfx/TextureFormat.h"

class Cubemap;
class Texture;
class Texture2D;
class TextureRect;

namespace builtintex {

enum FalloffTextureType { kFalloff1D = 0, kFalloff2D = 1 };
enum SpotFalloffTextureType { kSpotFalloffAttenuated = 0, kSpotFalloffNoAttenuation = 1 };

// Makes every texture on the first call; later calls do nothing.
void GenerateBuiltinTextures();

// Null (or 0) before the textures are generated and for a type or dimension outside the
// tables.
Texture2D* GetWhiteTexture();
Texture2D* GetFalloffTexture(int type);
Texture2D* GetSpotFalloffTexture(int type);
int GetDefaultTexture(int dimension);

// Sets the texture as the texture property name of global sheet 0 ("lightmap" also marks its
// stage as the lightmap stage, "_CubeNormalize" makes its stage generate cube normals).
// Nothing is published while no global sheet 0 is installed.
void PublishGlobalTexture(const char* name, Texture* texture);

// ---- Generators of 2D textures: (texture, pixel, x, y, width, height) ----
void White(Texture2D&, UInt8* pixel, int x, int y, int width, int height);
void Black(Texture2D&, UInt8* pixel, int x, int y, int width, int height);
void Red(Texture2D&, UInt8* pixel, int x, int y, int width, int height);
void Gray(Texture2D&, UInt8* pixel, int x, int y, int width, int height);
void EmptyDot3(Texture2D&, UInt8* pixel, int x, int y, int width, int height);
void Empty2D(Texture2D&, UInt8* pixel, int x, int y, int width, int height);
void GrayscaleRamp(Texture2D&, UInt8* pixel, int x, int y, int width, int height);
void DepthRainbow(Texture2D&, UInt8* pixel, int x, int y, int width, int height);
void DepthRainbow2(Texture2D&, UInt8* pixel, int x, int y, int width, int height);
void FallOff1D(Texture2D&, UInt8* pixel, int x, int y, int width, int height);
void FallOff2D(Texture2D&, UInt8* pixel, int x, int y, int width, int height);
void SpotFallOff(Texture2D&, UInt8* pixel, int x, int y, int width, int height);
void SpotFallOffNoAtten(Texture2D&, UInt8* pixel, int x, int y, int width, int height);
void SpecFalloff(Texture2D&, UInt8* pixel, int x, int y, int width, int height);
// Cube generator: (pixel, direction).
void EmptyCube(UInt8* pixel, const Vector3f& direction);

// ---- Builders ----
TextureRect* BuildRectTexture(int width, int height, TextureFormat format,
                              void (*generator)(Texture2D&, UInt8*, int, int, int, int));
Cubemap* BuildCubeTexture(int size, TextureFormat format,
                          void (*generator)(UInt8*, const Vector3f&));
// 256 x 256 RGB24 faces of unit vectors packed into colours.
Cubemap* BuildNormalizerCube();
// Every texel of every face with its direction: a = 2x / w - 1, b = 2y / h - 1.
void GenerateCubeTexture(Cubemap& cube, void (*generator)(UInt8*, const Vector3f&));
void GenerateNormalizerCube(Cubemap& cube);

Vector2f Scale(const Vector2f& a, const Vector2f& b);

} // namespace builtintex
