#pragma once
// The collector's console port: its stack base, its static-data roots, the world stop and the
// stacks it marks from.

namespace rvlport {

// The top of the main thread's stack.
void* GC_get_stack_base();
// The program's static data, from the start of initialised data to the end of zero-initialised
// data, as one root range.
void GC_register_data_segments();
// Stops every other thread by stopping the scheduler; interrupts stay enabled meanwhile.
void GC_stop_world();
void GC_start_world();
// Every thread counts as registered.
int GC_thread_is_registered();
int GC_thread_register_foreign(void* stackBase);
// Pushes, as root ranges, the calling thread's stack from its current position to its base and
// the stack of every other live console thread from where it stopped to its base.
void GC_push_all_stacks();

} // namespace rvlport
