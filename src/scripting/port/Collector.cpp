#include "scripting/port/Collector.h"

#include "scripting/port/RuntimeInterface.h"

#include <sdk/os.h>

#include <cstdint>

// Provided by the C library and the linker: the main stack's top, and the bounds of the
// program's data (i386 has no small-data sections).
extern "C" void* __libc_stack_end;
extern "C" char __data_start[];
extern "C" char _end[];

namespace rvlport {

void* GC_get_stack_base() {
    return __libc_stack_end;
}

void GC_register_data_segments() {
    Runtime().add_roots(__data_start, _end);
}

void GC_stop_world() {
    BOOL level = OSDisableInterrupts();
    OSDisableScheduler();
    OSRestoreInterrupts(level);
}

void GC_start_world() {
    BOOL level = OSDisableInterrupts();
    OSEnableScheduler();
    OSRestoreInterrupts(level);
}

int GC_thread_is_registered() {
    return 1;
}
int GC_thread_register_foreign(void*) {
    return 1;
}

__attribute__((noinline)) void GC_push_all_stacks() {
    volatile int here = 0;
    OSThread* self = OSGetCurrentThread();
    if (self->stackBase)
        Runtime().push_range(const_cast<int*>(&here), self->stackBase);
    // The other threads of the ring: each from the lowest address in use where it stopped.
    if (!self->linkActive.next)
        return;
    for (OSThread* t = self->linkActive.next; t && t != self; t = t->linkActive.next) {
        if (t->state == OS_THREAD_STATE_MORIBUND || t->state == OS_THREAD_STATE_FREED)
            continue;
        u8* stopped = reinterpret_cast<u8*>(static_cast<uintptr_t>(t->context.gpr[2]));
        if (stopped && t->stackBase && stopped < t->stackBase)
            Runtime().push_range(stopped, t->stackBase);
    }
}

} // namespace rvlport
