#pragma once
// Two-level segregated-fit allocator: constant-time malloc and free over one memory block.
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* tlsf_t;

// Creates an allocator whose control structure and pool both live in [mem, mem + bytes).
// Returns null when the block is too small or too large.
tlsf_t tlsf_create(void* mem, size_t bytes);
// Bytes of a created block that are not available to allocations.
size_t tlsf_overhead(void);
size_t tlsf_alloc_overhead(void);

void* tlsf_malloc(tlsf_t tlsf, size_t bytes);
void* tlsf_memalign(tlsf_t tlsf, size_t align, size_t bytes);
void* tlsf_realloc(tlsf_t tlsf, void* ptr, size_t size);
void tlsf_free(tlsf_t tlsf, void* ptr);
size_t tlsf_block_size(void* ptr);

typedef void (*tlsf_walker)(void* ptr, size_t size, int used, void* user);
// Visits every block of the pool in address order.
void tlsf_walk_heap(tlsf_t tlsf, tlsf_walker walker, void* user);
// Checks the allocator's invariants; returns the number of problems found.
int tlsf_check(tlsf_t tlsf);

#ifdef __cplusplus
}
#endif
