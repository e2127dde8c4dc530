/*
 * Gives the tests plain host versions of the runtime's memory calls, the nothrow operator new and
 * the disc-error hooks. The memory calls go straight to the C heap, while the hooks append to one
 * shared list that a test empties and then reads in call order. The allocating operator also reads
 * a shared switch, which makes it yield to other console threads before it takes memory.
 */
#include "PortFakes.h"

#include "platform/wii/WiiMemory.h"

#include <sdk/os.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace porttest {

std::vector<HookCall>& HookCalls() {
    static std::vector<HookCall> calls;
    return calls;
}

void ClearHookCalls() {
    HookCalls().clear();
}

namespace {
std::atomic<bool> s_switchInHeap{false};
}

void SwitchThreadsInTheHeap(bool on) {
    s_switchInHeap = on;
}

} // namespace porttest

// A zero size asks for one byte, so null still means failure.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (porttest::s_switchInHeap)
        OSYieldThread();
    return std::malloc(size ? size : 1);
}

extern "C" {

void* wii_g_malloc(size_t size) {
    return std::malloc(size ? size : 1);
}
void* wii_g_realloc(void* block, size_t size) {
    return std::realloc(block, size);
}
void* wii_g_calloc(size_t count, size_t size) {
    return std::calloc(count ? count : 1, size ? size : 1);
}
void wii_g_free(void* block) {
    std::free(block);
}
void* wii_g_malloc_image(size_t size) {
    return std::malloc(size ? size : 1);
}
void wii_g_free_image(void* block) {
    std::free(block);
}
void* wii_g_malloc0_handles(size_t size) {
    return std::calloc(1, size ? size : 1);
}

void rvl_cb_error_processing_dvd_command(int begin, int status, DVDCommandBlock*) {
    porttest::HookCalls().push_back({begin ? "begin" : "end", status, 0});
}
void rvl_cb_display_dvd_error_message(int status, DVDCommandBlock*) {
    porttest::HookCalls().push_back({"display", status, 0});
}
// Alone among the hooks in passing on errorShown; the others record 0.
void rvl_cb_read_cycle(int status, DVDCommandBlock*, int errorShown) {
    porttest::HookCalls().push_back({"cycle", status, errorShown});
}

} // extern "C"
