#pragma once
// What the console port needs of the player, stood in for by the tests: the runtime's memory
// entry points (host memory), the general heap, and the disc-error hooks, which record their
// calls.
#include <sdk/dvd.h>

#include <string>
#include <vector>

namespace porttest {

struct HookCall {
    std::string hook; // "begin", "end", "display", "cycle"
    int status;
    int errorShown; // for "cycle"
};

// The disc-error hooks' calls since the last clear, in order.
std::vector<HookCall>& HookCalls();
void ClearHookCalls();

// While on, every allocation of the general heap without exceptions (the port's) yields first
// on a console thread, as the console's heap does when it waits for its lock.
void SwitchThreadsInTheHeap(bool on);

} // namespace porttest
