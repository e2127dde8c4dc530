// The console program's entry point.
#include "platform/wii/WiiMemory.h"

#include <sdk/os.h>

#include <cstdio>

int KelvoMain(int /*argc*/, char** /*argv*/) {
    wii::InitMemoryHeaps();
    std::printf("Kelvo player: MEM1 %lu KB and MEM2 %lu KB ready.\n", wii::GetMem1Total() / 1024,
                wii::GetMem2Total() / 1024);
    std::fprintf(stderr, "kelvo-player: the engine start-up is not built yet, so no game can be "
                         "played.\n");
    return 3;
}
