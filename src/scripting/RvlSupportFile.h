#pragma once
// The disc support library of the script runtime's port: every disc read of the port, and the
// engine's own disc files, go through here. Reads wait for the drive as long as it reports an
// error, handing each status to the disc-error screens (platform/wii/DiscErrors.h).
#include <sdk/dvd.h>

extern "C" {

// 1 and the opened record when the path is a disc file (not a directory), else 0.
int rvl_support_open_fast_file(const char* path, DVDFileInfo* file);
// Non-zero when the record was open and is now closed.
int rvl_support_close_file(DVDFileInfo* file);
u32 rvl_support_get_length(DVDFileInfo* file);
// Reads up to count bytes at offset (clamped to the end of the file) into any destination;
// returns the bytes delivered.
int rvl_support_read_file(DVDFileInfo* file, void* destination, int count, int offset);
s32 rvl_support_convert_path_to_entrynum(const char* path);
int rvl_support_file_exists(const char* path);
int rvl_support_dir_exists(const char* path);
int rvl_support_entrynum_is_dir(s32 entrynum);

// The decompression hook of compressed runtime images: would fill *data (from allocate) and
// *length from the open file. This player has no compressed format: it produces nothing and
// answers 0.
int rvl_support_uncompress_any_data(DVDFileInfo* file, void** data, u32* length,
                                    void* (*allocate)(u32 size));

// The one place that reads the disc: an aligned read of length bytes at offset, waiting until
// the drive is ready. Returns the bytes transferred (0 for a failed read).
int rvli_read_file_async(DVDFileInfo* file, void* destination, int length, int offset);
// Non-zero when the drive has ended a read of this file in an error (a failed read, not one
// cut short by the end of the file).
int rvl_support_drive_failed(s32 entrynum);
}
