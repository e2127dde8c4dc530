#pragma once
// The disc-error protocol: while the drive reports an error the game stops, its sound pauses,
// and a message in the console's language is shown until the drive is ready again.
#include "core/Types.h"

#include <sdk/dvd.h>

// The game's product record: a region byte (2: the US messages, else the EU ones) and the
// title the messages name (at most 31 characters).
struct WiiProductName {
    UInt8 region;
    char title[32];
};
extern WiiProductName g_WiiProductName;

namespace wii {
// The game's product name as the messages' title, cut at 31 characters; the region byte stays.
void SetProductTitle(const char* name);
// The message shown for a drive status, formatted with the product title (at most 255 bytes).
// Status 4 or 6: insert the disc; 11: the disc could not be read; any other: an error occurred.
void FormatDiscErrorMessage(int status, char* out, unsigned long outSize);
} // namespace wii

extern "C" {
void rvl_cb_error_processing_dvd_command(int begin, int status, DVDCommandBlock* block);
void rvl_cb_display_dvd_error_message(int status, DVDCommandBlock* block);
void rvl_cb_read_cycle(int status, DVDCommandBlock* block, int errorShown);
}
