// The audio output stand-in: started, polled until ready, reset.
#include "ax/AXInternal.h"

using namespace sdk::ax;

extern "C" {

void AIInit(u8*) {
    sdk::Boot();
    LogCall("AIInit");
    AiPolls() = 0;
    AiRunning() = true;
}

BOOL AICheckInit(void) { return AiRunning() && PollReady(&AiPolls()) ? TRUE : FALSE; }

void AIReset(void) {
    LogCall("AIReset");
    AiRunning() = false;
}

} // extern "C"
