#pragma once
// Scratch render textures lent for a frame or two (image filters, grab passes, shadows,
// scripts). A released one waits in a free pool for a request of the same size and formats;
// after six collections without use it is destroyed. The player loop collects once a frame.
#include "gfx/GfxDeviceTypes.h"

class RenderTexture;

namespace RenderBufferManager {

// A free texture of exactly this kind, else a new one (made on the device when first used).
// A width or height below 1 is a fraction of the current camera's screen size (-1 all, -2 a
// half, -3 a third, -4 a quarter): null without a current camera. Null too for a cube map
// that is not square and power of two.
RenderTexture* GetTempBuffer(int width, int height, DepthBufferFormat depthFormat,
                             RenderTextureFormat colorFormat, bool cubemap, bool powerOfTwo);
// Back to the free pool; a texture not lent here is reported and left alone.
void ReleaseTempBuffer(RenderTexture* rt);
// Advances the frame and destroys the free textures unused for six frames.
void GarbageCollect();

} // namespace RenderBufferManager

// The size a negative request stands for, of the screen size; other values as they are.
int CalcSize(int requested, int screenSize);
