// The console program's entry point: the host entry has set up the console stand-in.
#include "player/PlayerStartup.h"

int KelvoMain(int /*argc*/, char** /*argv*/) { PlayerMain(); }
