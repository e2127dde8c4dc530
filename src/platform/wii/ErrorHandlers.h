#pragma once
// Crash reports: what the processor's error handlers print before the program halts.
#include <sdk/os.h>

// The handlers main installs for data access, instruction access and alignment errors. They
// print the managed method at the address given third, the managed call stack, the faulting
// context and every thread's context, then halt.
extern "C" {
[[noreturn]] void oseh_OS_ERROR_DSI(OSError error, OSContext* context, u32 dsisr, u32 dar);
[[noreturn]] void oseh_OS_ERROR_ISI(OSError error, OSContext* context, u32 dsisr, u32 dar);
[[noreturn]] void oseh_OS_ERROR_ALIGNMENT(OSError error, OSContext* context, u32 dsisr, u32 dar);
}

// Installs the three handlers (errors 2, 3 and 5).
void InstallErrorHandlers();

// The common report: the faulting context, then every active thread; ends in a panic.
[[noreturn]] void DefaultErrorHandler(OSError error, OSContext* context, u32 dsisr, u32 dar);
// One context: registers, the stack frames from r1, and the fault line.
void DumpContext(OSError error, const OSContext* context, u32 dsisr, u32 dar, bool fault);
// "<Mono call stack>" and one line per managed frame.
void print_mono_stack_trace(u32 stackPointer);
