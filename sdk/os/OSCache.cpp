// The processor's data-cache operations. The host has no cache to write back, so each operation
// only leaves a record (a ring of the newest kSlots) that tests read through sdkctl_dc_ops;
// DCZeroRange still zeroes its range.
#include "sdk/os.h"
#include "sdk/sdkctl.h"

#include <pthread.h>
#include <string.h>

namespace {

constexpr u32 kSlots = 4096;

pthread_mutex_t s_lock = PTHREAD_MUTEX_INITIALIZER;
sdk_dc_op s_ring[kSlots];
sdk_dc_op s_view[kSlots];
u32 s_next;  // slot the next operation goes to
u32 s_count; // operations kept, at most kSlots

void Record(u32 kind, void* addr, u32 len) {
    pthread_mutex_lock(&s_lock);
    s_ring[s_next] = sdk_dc_op{kind, addr, len};
    s_next = (s_next + 1) % kSlots;
    if (s_count < kSlots)
        ++s_count;
    pthread_mutex_unlock(&s_lock);
}

} // namespace

extern "C" {

void DCStoreRange(void* addr, u32 len) {
    Record(SDK_DC_STORE, addr, len);
}
void DCStoreRangeNoSync(void* addr, u32 len) {
    Record(SDK_DC_STORE_NOSYNC, addr, len);
}
void DCFlushRange(void* addr, u32 len) {
    Record(SDK_DC_FLUSH, addr, len);
}
void DCInvalidateRange(void* addr, u32 len) {
    Record(SDK_DC_INVALIDATE, addr, len);
}
void DCZeroRange(void* addr, u32 len) {
    Record(SDK_DC_ZERO, addr, len);
    if (len)
        memset(addr, 0, len);
}
void PPCSync(void) {
    Record(SDK_DC_SYNC, nullptr, 0);
}

const sdk_dc_op* sdkctl_dc_ops(int* count) {
    pthread_mutex_lock(&s_lock);
    const u32 first = (s_next + kSlots - s_count) % kSlots;
    for (u32 i = 0; i < s_count; ++i)
        s_view[i] = s_ring[(first + i) % kSlots];
    if (count)
        *count = int(s_count);
    pthread_mutex_unlock(&s_lock);
    return s_view;
}

void sdkctl_dc_clear(void) {
    pthread_mutex_lock(&s_lock);
    s_count = 0;
    s_next = 0;
    pthread_mutex_unlock(&s_lock);
}

} // extern "C"
