#pragma once
// The runtime's whole-file reads from the disc, on the disc support library. They keep their C
// names: the player's code calls them too, and the host has no such names.
#include <sdk/dvd.h>

extern "C" {
// Reads count bytes at offset into destination; the bytes delivered.
int mono_rvl_read_file(void* destination, DVDFileInfo* file, int offset, int count);
// count bytes of the runtime's memory filled from the file at offset; null when no memory can
// be had or the bytes cannot all be read.
void* mono_rvl_raw_buffer_load_malloc(DVDFileInfo* file, int offset, int count);
void mono_rvl_raw_buffer_free_malloc(void* buffer);
}
