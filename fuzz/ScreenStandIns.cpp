// The console screens are not part of a fuzz target: reading a file shows no loading screen,
// the console buttons are never pressed, and a drive error shows nothing.
#include "platform/wii/DiscErrors.h"
#include "platform/wii/HomeButtonMenu.h"
#include "platform/wii/LoadingScreen.h"

namespace wii {
void ProcessLoadingScreen(bool) {}
} // namespace wii

void ProcessReset() {}

extern "C" {
void rvl_cb_error_processing_dvd_command(int, int, DVDCommandBlock*) {}
void rvl_cb_display_dvd_error_message(int, DVDCommandBlock*) {}
void rvl_cb_read_cycle(int, DVDCommandBlock*, int) {}
}
