/*
 * Reads disc files through the support library, either into the caller's memory or into a new
 * buffer that goes back through the matching free function.
 */
#include "scripting/port/RuntimeFile.h"

#include "platform/wii/WiiMemory.h"
#include "scripting/RvlSupportFile.h"

extern "C" {

int mono_rvl_read_file(void* destination, DVDFileInfo* file, int offset, int count) {
    return rvl_support_read_file(file, destination, count, offset);
}

void* mono_rvl_raw_buffer_load_malloc(DVDFileInfo* file, int offset, int count) {
    if (count < 0)
        return nullptr;
    void* buffer = wii_g_malloc(static_cast<size_t>(count));
    if (!buffer)
        return nullptr;
    // A short read counts as failure, so a caller never gets a partly filled buffer.
    if (mono_rvl_read_file(buffer, file, offset, count) != count) {
        wii_g_free(buffer);
        return nullptr;
    }
    return buffer;
}

void mono_rvl_raw_buffer_free_malloc(void* buffer) {
    wii_g_free(buffer);
}

} // extern "C"
