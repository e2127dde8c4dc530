#pragma once
// The --rumble-out file of the remotes' motor switches.
#include "sdk/types.h"

namespace sdk {
// Opens (empties) the file the configuration names; the run ends as an output failure when it
// cannot be. Nothing without one.
void OpenRumbleOut();
namespace wpad {
// A remote's motor was switched on or off: one line of the file.
void NoteMotorSwitch(s32 chan, bool on);
} // namespace wpad
} // namespace sdk
