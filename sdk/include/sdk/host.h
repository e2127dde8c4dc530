#pragma once
// What the program tells the host about its run, for the host's own lines: a line that comes
// back every frame is printed once and counted, and the screen shown before the game is named
// in the run's summary when the run ends on it. The console has no such calls; a program that
// makes them behaves the same with or without the host's lines.
#include "sdk/os.h"

#ifdef __cplusplus
extern "C" {
#endif

// A line the program would print again and again (a resource it fails to load every frame):
// TRUE when it is to be printed now. In a run of the player (one that ends with a summary line)
// only its first time is printed and the later ones are counted: the end of the run says how
// often the line came in all. Anywhere else every time is printed.
BOOL HOSTFirstOfRepeatedLine(const char* line);

// The screen the program shows in place of the game ("the wrist-strap reminder"), and the
// console time from which a press ends it; null once the screen is gone. A run that ends while
// it is up says so in its summary.
void HOSTStartScreen(const char* name, OSTime pressesFrom);

#ifdef __cplusplus
}
#endif
