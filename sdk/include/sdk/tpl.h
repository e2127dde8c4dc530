#pragma once
// Texture-palette files: a set of images in the graphics processor's texture formats.
//
// File layout, all big-endian: a 12-byte header (version 0x0020AF30, image count, offset of the
// image table), the image table (per image: offset of its image header, offset of its colour
// table header, which must be 0: colour-indexed images are not supported), and one 36-byte image
// header per image (height u16, width u16, format u32, data offset u32, wrap s u32, wrap t u32,
// min filter u32, mag filter u32, LOD bias f32, edge LOD u8, min LOD u8, max LOD u8, unpacked
// u8). Image data stays big-endian for the hardware and must lie 32-byte aligned in the file.
//
// TPLBind checks a loaded file and rewrites it in place: header fields in host order, offsets
// turned into addresses. A file is bound once; binding it again changes nothing.
#include "sdk/gx.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TPL_VERSION 0x0020AF30u
#define TPL_HEADER_SIZE 12u
#define TPL_IMAGE_HEADER_SIZE 36u

typedef struct TPLHeader {
    u16 height;
    u16 width;
    u32 format;
    void* data;
    u32 wrapS;
    u32 wrapT;
    u32 minFilter;
    u32 magFilter;
    f32 LODBias;
    u8 edgeLODEnable;
    u8 minLOD;
    u8 maxLOD;
    u8 unpacked;
} TPLHeader;

typedef struct TPLClutHeader TPLClutHeader;

typedef struct TPLDescriptor {
    TPLHeader* textureHeader;
    TPLClutHeader* CLUTHeader;
} TPLDescriptor;

typedef struct TPLPalette {
    u32 versionNumber;
    u32 numDescriptors;
    TPLDescriptor* descriptorArray;
} TPLPalette;

// Binds the size bytes of a loaded file at pal. FALSE (the file untouched) when it is not a
// well-formed texture-palette file: truncated, a wrong version, offsets outside the file,
// overlapping or shared headers, colour tables, unknown formats, misaligned or short data.
BOOL TPLBind(TPLPalette* pal, u32 size);
// Whether pal is a bound file.
BOOL TPLIsBound(const TPLPalette* pal);
// Images of a bound file (0 for null or unbound).
u32 TPLGetImageCount(const TPLPalette* pal);
// Width and height of image id; FALSE when there is no such image.
BOOL TPLGetImageSize(const TPLPalette* pal, u32 id, u16* width, u16* height);
// Header of image id, or null.
TPLHeader* TPLGet(TPLPalette* pal, u32 id);
// Describes image id of a bound file (its size, format, wrap, filters and levels); FALSE when
// there is no such image.
BOOL TPLGetGXTexObjFromPalette(TPLPalette* pal, GXTexObj* texObj, u32 id);

#ifdef __cplusplus
}
#endif
