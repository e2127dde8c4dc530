#pragma once
// Decoding of DXT1, DXT3 and DXT5 images to 32-bit pixels with bytes R, G, B, A.
#include "core/Types.h"
#include "gfx/TextureFormat.h"

// Decodes the (width + 3) / 4 x (height + 3) / 4 blocks at source into a destination of
// destinationWidth x destinationHeight pixels; block pixels outside it are dropped. Any format
// other than DXT1, DXT3 and DXT5 writes nothing.
void DecompressDXT(TextureFormat format, int width, int height, const UInt8* source,
                   int destinationWidth, int destinationHeight, UInt8* destination);
