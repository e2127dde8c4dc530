// Texture objects for the images of a bound texture-palette file.
#include "sdk/tpl.h"

// Fills a texture object from one image of a bound palette; a failed TPLGet or a null texObj
// returns FALSE with the object untouched.
extern "C" BOOL TPLGetGXTexObjFromPalette(TPLPalette* pal, GXTexObj* texObj, u32 id) {
    TPLHeader* h = TPLGet(pal, id);
    if (!h || !texObj)
        return FALSE;
    GXBool mipmap = h->maxLOD > 0 ? GX_TRUE : GX_FALSE;
    GXInitTexObj(texObj, h->data, h->width, h->height, static_cast<GXTexFmt>(h->format),
                 static_cast<GXTexWrapMode>(h->wrapS), static_cast<GXTexWrapMode>(h->wrapT), mipmap);
    // Comes after GXInitTexObj, which sets default filter and LOD values that this call replaces.
    GXInitTexObjLOD(texObj, static_cast<GXTexFilter>(h->minFilter),
                    static_cast<GXTexFilter>(h->magFilter), h->minLOD, h->maxLOD, h->LODBias,
                    GX_FALSE, h->edgeLODEnable ? GX_TRUE : GX_FALSE, GX_ANISO_1);
    return TRUE;
}
