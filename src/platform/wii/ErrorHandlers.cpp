/*
 * Turns a data access, instruction access or alignment exception into a printed report and a halt.
 * The three installed handlers share one path: the managed method and managed call stack first,
 * then the faulting context, then the contexts of the active threads, and last a panic.
 * DumpContext serves both the fault and the thread list, with a flag that tells them apart.
 */
#include "platform/wii/ErrorHandlers.h"

#include "core/Logging.h"
#include "scripting/ConsoleSupport.h"

#include <cstdint>

extern "C" {
// Script runtime calls; the runtime answers only once it has started.
void mono_print_method_from_ip(void* ip);
void* mono_get_root_domain(void);
}

namespace {

// Before the runtime has started there is no root domain and the lookup is skipped, so an early
// crash still gets the rest of its report.
void PrintManagedMethod(u32 address) {
    if (mono_get_root_domain())
        mono_print_method_from_ip(reinterpret_cast<void*>(static_cast<uintptr_t>(address)));
}

[[noreturn]] void CrashHandler(OSError error, OSContext* context, u32 dsisr, u32 dar) {
    PrintManagedMethod(dsisr);
    print_mono_stack_trace(context->gpr[1]);
    DefaultErrorHandler(error, context, dsisr, dar);
}

const u32* Word(u32 address) { return reinterpret_cast<const u32*>(static_cast<uintptr_t>(address)); }

} // namespace

extern "C" {
void oseh_OS_ERROR_DSI(OSError error, OSContext* context, u32 dsisr, u32 dar) {
    CrashHandler(error, context, dsisr, dar);
}
void oseh_OS_ERROR_ISI(OSError error, OSContext* context, u32 dsisr, u32 dar) {
    CrashHandler(error, context, dsisr, dar);
}
void oseh_OS_ERROR_ALIGNMENT(OSError error, OSContext* context, u32 dsisr, u32 dar) {
    CrashHandler(error, context, dsisr, dar);
}
}

void InstallErrorHandlers() {
    OSSetErrorHandler(OS_ERROR_DSI, oseh_OS_ERROR_DSI);
    OSSetErrorHandler(OS_ERROR_ISI, oseh_OS_ERROR_ISI);
    OSSetErrorHandler(OS_ERROR_ALIGNMENT, oseh_OS_ERROR_ALIGNMENT);
}

void print_mono_stack_trace(u32 stackPointer) {
    printf_console("<Mono call stack>\n");
    void* frames[64];
    int count = rvl_support_get_callstack1(frames, stackPointer, 64);
    // The array holds 64 entries, so a larger count is cut before the loop can index past the end;
    // zero or less prints no frames.
    if (count > 64)
        count = 64;
    for (int i = 0; i < count; ++i) {
        printf_console("[%02d] %p: ", i, frames[i]);
        PrintManagedMethod(static_cast<u32>(reinterpret_cast<uintptr_t>(frames[i])));
    }
}

// With fault false, dsisr and dar are never printed, so the thread loop can pass arbitrary values
// for them.
void DumpContext(OSError error, const OSContext* context, u32 dsisr, u32 dar, bool fault) {
    OSReport("------------------------- Context 0x%08x -------------------------\n",
             static_cast<u32>(reinterpret_cast<uintptr_t>(context)));
    OSReport("Error: %d\n", error);
    // Two registers share a line, i and i + 16: the pass with i = 3 prints r3 and r19.
    for (int i = 0; i < 16; ++i)
        OSReport("r%-2d  = 0x%08x (%14d)  r%-2d  = 0x%08x (%14d)\n", i, context->gpr[i],
                 static_cast<s32>(context->gpr[i]), i + 16, context->gpr[i + 16],
                 static_cast<s32>(context->gpr[i + 16]));
    OSReport("LR   = 0x%08x                   CR   = 0x%08x\n", context->lr, context->cr);
    OSReport("SRR0 = 0x%08x                   SRR1 = 0x%08x\n", context->srr0, context->srr1);
    if (fault)
        OSReport("DSISR= 0x%08x                   DAR  = 0x%08x\n", dsisr, dar);
    OSReport("\nAddress:      Back Chain    LR Save\n");
    // Frames lie further up the stack one after the other; a chain that goes down or is not
    // word aligned is broken, and the walk stops there rather than read through it.
    u32 frame = context->gpr[1];
    // By the PowerPC convention, word 0 of a frame points to the caller's frame and word 1 holds a
    // saved link register. At most 16 frames are printed, and a zero back chain ends the walk
    // after its line.
    for (int i = 0; i < 16 && frame != 0 && frame != 0xFFFFFFFFu && frame % 4 == 0; ++i) {
        u32 back = Word(frame)[0];
        OSReport("0x%08x:   0x%08x    0x%08x\n", frame, back, Word(frame)[1]);
        if (back != 0 && back <= frame)
            break;
        frame = back;
    }
    if (fault)
        OSReport("\nInstruction at 0x%x (read from SRR0) attempted to access invalid address 0x%x "
                 "(read from DAR)\n",
                 context->srr0, dar);
    else
        OSReport("\nSRR0= 0x%x\n", context->srr0);
}

void DefaultErrorHandler(OSError error, OSContext* context, u32 dsisr, u32 dar) {
    DumpContext(error, context, dsisr, dar, true);
    OSReport("---------------- active threads -------------\n");
    OSThread* current = OSGetCurrentThread();
    OSThread* thread = current;
    int number = 0;
    // Starts at the running thread and follows the active list until it ends or comes round to the
    // start, so even a list of one prints that thread.
    do {
        OSReport("Thread (%d): %p\n", number++, static_cast<void*>(thread));
        DumpContext(error, &thread->context, 0xDEADDEADu, 0xDEADDEADu, false);
        thread = thread->linkActive.next;
    } while (thread && thread != current);
    OSPanic("main", 299, "Halt.");
}
