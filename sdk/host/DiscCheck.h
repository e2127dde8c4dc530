#pragma once
// --check's reading of the disc files a run reads before the game starts: the wrist-strap
// reminder's pictures and the start-up configuration.

// Refuses (through |refuse|, which does not return) the first such file of the disc folder
// |root| that is there but cut short or damaged, with the file named and what a run does with it.
void CheckDiscFiles(const char* root, void (*refuse)(const char* format, ...));
