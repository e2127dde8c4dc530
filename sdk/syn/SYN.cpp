// The synthesizer stand-in: its calls are recorded, nothing is synthesized.
#include "ax/AXInternal.h"
#include "sdk/syn.h"

extern "C" {

void SYNInitSpecifyMem(void* mem) { sdk::ax::LogCall("SYNInitSpecifyMem", mem); }
void SYNQuit(void) { sdk::ax::LogCall("SYNQuit"); }
void SYNRunAudioFrame(void) {}

} // extern "C"
