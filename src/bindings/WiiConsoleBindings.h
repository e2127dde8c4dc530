#pragma once
// The records the console service and save data rows hand to scripts by value.
#include "core/Types.h"

// A flash status as scripts receive it: the owner, then the group ID (low 16 bits), the
// attribute (bits 16 to 23) and the permission (bits 24 to 31), as the flash's own status record
// lies in memory, then a word that is always 0.
struct NVStatusWords {
    UInt32 ownerId;
    UInt32 groupAttributePermission;
    UInt32 reserved;
};
static_assert(sizeof(NVStatusWords) == 12, "three 32-bit words");

// The process-wide allocation stack-trace setting scripts read and write; nothing else reads it.
extern SInt32 g_show_gc_allocation_stacktrace;
