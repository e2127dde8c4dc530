/*
 * Spells out a texture's stored fields by hand and has ReadObjectFromVector set the texture up
 * from them. The fields carry no names, so their order and widths must match what the texture
 * reads.
 */
#include "support/TextureWriter.h"

#include "gfx/Image.h"
#include "serialize/TransferUtility.h"
#include "support/SerializedFileWriter.h"

#include <vector>

namespace testsupport {

bool ReadBundleTexture(Texture2D& texture, const bundle::ResourceId& rid, int width, int height,
                       TextureFormat format, bool mips) {
    const int levels = mips ? CalculateMipMapCount3D(width, height, 1) : 1;
    std::vector<UInt8> out;
    Put32(out, 0); // the name
    for (int v : {width, height, CalculateMipMapOffset(width, height, format, levels), int(format)})
        Put32(out, UInt32(v));
    // The flag is one byte; three zero bytes bring the next field back to a 4-byte boundary.
    out.insert(out.end(), {UInt8(mips), 0, 0, 0});
    // Image count, dimension, filter, anisotropy, mip bias (0.0), wrap.
    for (UInt32 v : {1u, 2u, 1u, 1u, 0u, 0u})
        Put32(out, v);
    Put32(out, rid.data);
    Put32(out, rid.bundleId);
    // A byte count of 4, followed by that many zero bytes.
    Put32(out, 4); // the placeholder of "image data"
    out.insert(out.end(), {0, 0, 0, 0});
    std::vector<unsigned char> bytes(out.begin(), out.end());
    return ReadObjectFromVector(&texture, bytes, 0);
}

} // namespace testsupport
