// The sequencer stand-in: its calls are recorded, nothing is sequenced.
#include "ax/AXInternal.h"
#include "sdk/seq.h"

extern "C" {

void SEQInit(void) { sdk::ax::LogCall("SEQInit"); }
void SEQQuit(void) { sdk::ax::LogCall("SEQQuit"); }
void SEQRunAudioFrame(void) {}

} // extern "C"
