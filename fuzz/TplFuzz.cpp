// Texture-palette files as the disc may hold them: binding checks every offset and size.
#include <sdk/tpl.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    // A fresh 32-byte aligned buffer of exactly the file's size, as the disc reads allocate.
    size_t rounded = (size + 31) & ~size_t(31);
    void* buffer = aligned_alloc(32, rounded ? rounded : 32);
    memcpy(buffer, data, size);
    TPLPalette* pal = static_cast<TPLPalette*>(buffer);
    if (TPLBind(pal, static_cast<u32>(size))) {
        u32 n = TPLGetImageCount(pal);
        volatile u32 sum = 0;
        for (u32 i = 0; i < n; ++i) {
            TPLHeader* h = TPLGet(pal, i);
            sum = sum + h->width + h->height + static_cast<const u8*>(h->data)[0];
        }
    }
    // The bound list remembers the address; the buffer is not reused as another file here.
    free(buffer);
    return 0;
}
