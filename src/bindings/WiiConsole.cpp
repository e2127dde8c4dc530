// Custom bodies of the WiiInput family's console service rows: performance metering and memory
// figures (WiiPerf), the console settings, the video interface, the master volume, the console
// buttons and leaving the program (WiiOS), and the aligned buffers scripts hand to transfers.
#include "bindings/BindingBodies.gen.h"

#include "audio/AudioManager.h"
#include "bindings/BindingUtility.h"
#include "bindings/ConsoleChecks.h"
#include "bindings/WiiConsoleBindings.h"
#include "core/AllocatorStatistics.h"
#include "platform/wii/HomeButtonMenu.h"
#include "platform/wii/ScriptBlocks.h"
#include "platform/wii/WiiMemory.h"
#include "platform/wii/WiiPerformance.h"
#include "player/PlayerLoop.h"
#include "scripting/MonoUtility.h"

#include <sdk/ax.h>
#include <sdk/os.h>
#include <sdk/sc.h>
#include <sdk/vi.h>

#include <mono/metadata/object.h>

#include <cmath>
#include <cstdint>
#include <cstring>

// Backs the DumpGCAllocationStacktrace property below, which reads and writes it as a plain
// integer without a range check. It has external linkage, so renaming it can break code elsewhere.
SInt32 g_show_gc_allocation_stacktrace = 524288;

// ---- WiiPerf ----

void WiiPerf_CUSTOM_TargetFramerateRatio(int ratio) { wii::TargetFramerateRatio(ratio); }
void WiiPerf_CUSTOM_Enable(bool enable) { wii::EnableWiiPerf(enable); }
void WiiPerf_CUSTOM_DisplayBars(bool display) { wii::DisplayWiiPerfBars(display); }
void WiiPerf_CUSTOM_DisplayMemoryBars(bool display) { wii::DisplayWiiMemoryBars(display); }
// Reads a stored figure from the shared WiiPerf record; the call itself measures nothing. GpuLoad
// below works the same way.
float WiiPerf_CUSTOM_ProcessorLoad() { return wii::WiiPerf.m_CpuLoad; }
float WiiPerf_CUSTOM_GpuLoad() { return wii::WiiPerf.m_GpuLoad1; }
int WiiPerf_CUSTOM_Memory1Allocated() { return int(wii::GetMem1Allocated()); }
int WiiPerf_CUSTOM_Memory2Allocated() { return int(wii::GetMem2Allocated()); }
int WiiPerf_CUSTOM_Memory1Total() { return int(wii::GetMem1Total()); }
int WiiPerf_CUSTOM_Memory2Total() { return int(wii::GetMem2Total()); }
// Only 2 selects the second heap. Any other number, such as 0 or 3, is answered for heap 1 instead
// of being refused.
int WiiPerf_CUSTOM_GetLargestFreeBlock(int heap) { return int(wii::GetLargestFreeBlock(heap == 2 ? 2 : 1)); }

// Both reports print nothing in this player.
void WiiPerf_CUSTOM_WriteMemoryAllocationInfo() {
    wii::DumpMemoryStatistics(false);
    DumpAllocatorStatistics();
}

int WiiPerf_Get_Custom_PropAllocatedAudioVoices() { return AudioManager::CountAllocatedVoices(); }
int WiiPerf_Get_Custom_PropMaxAudioVoices() { return AudioManager::GetMaxVoices(); }
void WiiPerf_CUSTOM_ProfileMainLoop(int periods, int framesPerPeriod) { wii::ProfileMainLoop(periods, framesPerPeriod); }
int WiiPerf_Get_Custom_PropDumpGCAllocationStacktrace() { return int(g_show_gc_allocation_stacktrace); }
void WiiPerf_Set_Custom_PropDumpGCAllocationStacktrace(int value) { g_show_gc_allocation_stacktrace = value; }

// ---- WiiConsoleSettings ----

int WiiConsoleSettings_Get_Custom_PropAspectRatio() { return SCGetAspectRatio(); }
// The console settings are passed on as the SDK's own codes with no mapping, so the script side
// has to use the same numbers.
int WiiConsoleSettings_Get_Custom_PropEuRgb60Mode() { return SCGetEuRgb60Mode(); }
int WiiConsoleSettings_Get_Custom_PropLanguage() { return SCGetLanguage(); }
int WiiConsoleSettings_Get_Custom_PropProgressiveMode() { return SCGetProgressiveMode(); }
int WiiConsoleSettings_Get_Custom_PropSoundMode() { return SCGetSoundMode(); }

// ---- WiiVI ----

int WiiVI_Get_Custom_PropTvFormat() { return int(VIGetTvFormat()); }
int WiiVI_Get_Custom_PropScanMode() { return int(VIGetScanMode()); }
void WiiVI_CUSTOM_SetTrapFilter(bool filter) { VISetTrapFilter(filter ? 1 : 0); }
bool WiiVI_CUSTOM_EnableDimming(bool enable) { return VIEnableDimming(enable ? TRUE : FALSE) != 0; }
void WiiVI_CUSTOM_ResetDimmingCount() { VIResetDimmingCount(); }
int WiiVI_CUSTOM_GetDimmingCount() { return int(VIGetDimmingCount()); }
// The int is reinterpreted as unsigned with no range check here, so -1 reaches the SDK as
// 4294967295.
bool WiiVI_CUSTOM_SetTimeToDimming(int time) { return VISetTimeToDimming(u32(unsigned(time))) != 0; }

// ---- WiiAX ----

// The 16-bit volume read unsigned: 32768 is 1.0.
float WiiAX_Get_Custom_PropMasterVolume() { return float(unsigned(AXGetMasterVolume())) / 32768.0f; }

// Clamped into [0, 1]; NaN, which passes a clamp unchanged, sets 0.
void WiiAX_Set_Custom_PropMasterVolume(float value) {
    // Has to come before the clamp: both of its comparisons are false for NaN, and converting NaN
    // to an integer is undefined.
    float v = std::isnan(value) ? 0.0f : value;
    v = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
    // Full volume gives 32768, which fits an unsigned 16-bit value but not a signed one. The
    // fraction is cut off: 0.5 gives exactly 16384, while 0.7 gives 22937 and reads back slightly
    // below 0.7.
    AXSetMasterVolume(u16(32768.0f * v));
}

// ---- WiiOS ----

bool WiiOS_Get_Custom_PropResetButtonState() { return OSGetResetButtonState() != 0; }
// Reads a flag the program keeps itself, unlike the reset button above, which is asked of the SDK
// on each call.
bool WiiOS_Get_Custom_PropPowerButtonState() { return g_ShutdownButtonState; }
// The code becomes a signed int, so one with its top bit set, the bit PropRestarted tests, reaches
// scripts as a negative number.
int WiiOS_Get_Custom_PropResetCode() { return int(OSGetResetCode()); }
bool WiiOS_Get_Custom_PropRestarted() { return (OSGetResetCode() & 0x80000000u) != 0; }

void WiiOS_CUSTOM_ReturnToMenu() {
    // The preparation must come first here and in the three calls below, because the step after it
    // leaves the running program.
    PrepareForReset();
    OSReturnToMenu();
}
void WiiOS_CUSTOM_Restart(int resetCode) {
    PrepareForReset();
    wii::PerformReset(resetCode);
}
void WiiOS_CUSTOM_RebootSystem() {
    PrepareForReset();
    OSRebootSystem();
}
void WiiOS_CUSTOM_ShutdownSystem() {
    PrepareForReset();
    ShutdownSystem();
}
void WiiOS_CUSTOM_ReturnToDataManager() { OSReturnToDataManager(); }
// Only the low byte is passed on: 257 arrives as 1 and -1 as 255.
void WiiOS_CUSTOM_ReturnToSettings(int setting) { OSReturnToSetting(u8(unsigned(setting) & 0xFFu)); }

// ---- AlignedBuffer ----

namespace {

// A snapshot of the managed buffer's first two instance fields, in their order: the block's
// address, then its size.
struct BufferFields {
    UInt8* block;
    SInt32 size;
};

// The size is read one pointer past the block, so with 4-byte pointers the fields lie 0 and 4
// bytes after the header. A null object gives a null block and size 0, which UsableSize turns into
// 0 usable bytes.
BufferFields FieldsOf(MonoObject* self) {
    BufferFields f = {nullptr, 0};
    if (self) {
        std::memcpy(&f.block, reinterpret_cast<const char*>(self) + sizeof(MonoObject), sizeof(f.block));
        std::memcpy(&f.size, reinterpret_cast<const char*>(self) + sizeof(MonoObject) + sizeof(void*), sizeof(f.size));
    }
    return f;
}

// The bytes a copy may use: the smaller of the managed size field and the registered size; 0 for
// a block that is no live script block.
UInt32 UsableSize(const BufferFields& f) {
    UInt32 registered = 0;
    // The registry is asked by address, so a block that was already destroyed, or never
    // registered, counts as having no bytes even if the managed fields still look valid.
    if (!f.block || !wii::ScriptBlockSize(f.block, &registered))
        return 0;
    // A negative size must become 0 before the unsigned comparison; converted directly, -1 would
    // be 4294967295 and the registered size would win.
    const UInt32 managed = f.size < 0 ? 0u : UInt32(f.size);
    // With a managed size of 4096 and a registered size of 1024 the answer is 1024, so the managed
    // field can narrow the range but never widen it.
    return managed < registered ? managed : registered;
}

// The element size of 1 makes this fit byte arrays only. A null array gives a null pointer, left
// for the copy check to deal with.
UInt8* ArrayBytes(MonoArray* array) {
    return array ? reinterpret_cast<UInt8*>(mono_array_addr_with_size(array, 1, 0)) : nullptr;
}

// Shared by both copy directions. The bounds test and the copy are one call, and its result picks
// the exception: 1 blames the destination, 2 the source, and other values return quietly.
void CopyImpl(const UInt8* source, UInt32 sourceOffset, UInt32 sourceSize, UInt8* destination,
              UInt32 destinationOffset, UInt32 destinationSize, UInt32 length) {
    switch (consolechecks::CopyChecked(source, sourceOffset, sourceSize, destination, destinationOffset,
                                       destinationSize, length)) {
    case 1:
        // There is no break because the raise does not return; if it did, control would run on
        // into the source message.
        RaiseOutOfRangeException("Destination copy size and/or offset size is out of range");
    case 2:
        RaiseOutOfRangeException("Source copy size and/or offset is out of range");
    default:
        break;
    }
}

} // namespace

// Sizes of 0 or less give null; the block is registered for the transfers' checks.
int AlignedBuffer_CUSTOM_AllocBuffer(int size, int memory, int) {
    // Tested while the size is still signed: a negative value cast to size_t would ask for an
    // enormous block.
    if (size <= 0)
        return 0;
    // Memory 0 means the first heap and every other value the second. The choice is recorded with
    // the block, since freeing it later goes by that heap.
    const int heap = memory == 0 ? wii::kScriptHeapMem1 : wii::kScriptHeapMem2;
    // Both heaps are asked for 32-byte alignment, the console's cache line size, which its DMA
    // transfers need.
    void* block = heap == wii::kScriptHeapMem1 ? wii::AllocMem1(size_t(size), 32) : wii::AllocMem2(size_t(size), 32);
    if (!block)
        return 0;
    // Without this step the block would be useless to scripts: UsableSize would report 0 bytes for
    // it, and DestroyAlignedBuffer would not free it.
    wii::RegisterScriptBlock(block, UInt32(size), heap);
    // The address travels as a 32-bit int, so one from 0x80000000 up looks negative to the script.
    // Failure is exactly 0 and must not be tested as less than or equal to 0.
    return int(UInt32(reinterpret_cast<uintptr_t>(block)));
}

// Frees only a registered block, by its recorded heap (the thunk has cleared the field). A block
// a transfer still targets goes back once the transfer is cancelled or done.
void AlignedBuffer_CUSTOM_DestroyAlignedBuffer(UInt8* native) { wii::DestroyScriptBlock(native); }

// Copies out of the buffer, writing from the start of the array. Negative arguments are not
// refused here but become huge unsigned values, -1 turning into 4294967295, and are left to the
// bounds check.
void AlignedBuffer_CUSTOM_CopyTo(MonoObject* self, MonoArray* destination, int sourceOffset, int length) {
    const BufferFields f = FieldsOf(self);
    CopyImpl(f.block, UInt32(unsigned(sourceOffset)), UsableSize(f), ArrayBytes(destination), 0,
             mono_array_length_safe(destination), UInt32(unsigned(length)));
}

// The reverse direction: the buffer is now the destination, so its usable size limits the write,
// and a stale or unregistered block offers no room at all. Unlike CopyTo, it takes an offset for
// each side.
void AlignedBuffer_CUSTOM_CopyFrom(MonoObject* self, MonoArray* source, int sourceOffset, int destinationOffset,
                                   int length) {
    const BufferFields f = FieldsOf(self);
    CopyImpl(ArrayBytes(source), UInt32(unsigned(sourceOffset)), mono_array_length_safe(source), f.block,
             UInt32(unsigned(destinationOffset)), UsableSize(f), UInt32(unsigned(length)));
}
