#pragma once
// ---- Processor errors -------------------------------------------------------------------------
// Makes the calling thread fault for real, as the program would: OS_ERROR_DSI reads address
// 0x4, OS_ERROR_ISI jumps to address 0x8, OS_ERROR_ALIGNMENT raises SIGBUS. The installed
// OSSetErrorHandler handler then runs; once handlers were installed, an error without one
// ends the program with SDK_EXIT_CRASH (before that, the host's default action applies).
// An OSPanic while a handler runs also ends with SDK_EXIT_CRASH. Other numbers do nothing.
#include "sdk/types.h"

#ifdef __cplusplus
extern "C" {
#endif

void sdkctl_raise_processor_error(u16 error);

#ifdef __cplusplus
}
#endif
