// The script runtime is never started by a fuzz target: nothing holds a managed counterpart
// and the collector's heap is empty.
#include "serialize/ResourceManager.h"

#include <mono/metadata/mono-gc.h>
#include <mono/metadata/object.h>

#include <cstdint>

extern "C" {
uint32_t mono_gchandle_new(MonoObject*, mono_bool) { return 0; }
void mono_gchandle_free(uint32_t) {}
int64_t mono_gc_get_heap_size() { return 0; }
int64_t mono_gc_get_used_size() { return 0; }
}

// No script assets are made without the runtime.
void InitializeBuiltinMonoScript(Object&, const char*, const char*, bool) {}
