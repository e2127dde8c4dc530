#pragma once
// The memory blocks handed out to scripts (aligned buffers, save banners). Scripts pass raw
// addresses and sizes back to the bindings; a binding that lets the flash, the disc or a copy
// write or read there first checks that the whole range lies inside one live registered block.
//
// A transfer started into a block pins it for as long as it runs. Destroying a pinned block takes
// it out of the live set at once (no new transfer or copy can target it) but defers the free:
// the pins that carry a cancel function (disc reads) are cancelled first; pins without one (flash
// transfers, which cannot be cancelled) hold the block until their transfer completes, and the
// last unpin frees it by its recorded heap.
//
// All functions may be called from any thread; cancel functions run without the registry's lock.
#include "core/Types.h"

namespace wii {

enum ScriptHeap { kScriptHeapMem1 = 0, kScriptHeapMem2 = 1 };

// Records a block the caller allocated from MEM1 (heap 0) or MEM2 (heap 1). A null start or a
// size of 0 records nothing.
void RegisterScriptBlock(void* start, UInt32 size, int heap);

// Takes a live block out of the registry without freeing it and gives its heap. False when
// |start| is not the start of a live block. A pinned block is taken out of the live set all the
// same; its pins are then forgotten, so callers that may have transfers in flight use
// DestroyScriptBlock instead.
bool UnregisterScriptBlock(void* start, int* heap);

// True when [address, address + length) lies inside one live block, in 32-bit arithmetic that
// cannot wrap (offset <= size && length <= size - offset). A length of 0 still needs a block
// that holds |address| (or ends at it).
bool ScriptRangeIsLive(UInt32 address, UInt32 length);

// The registered size of the live block starting at |start|; false when there is none.
bool ScriptBlockSize(void* start, UInt32* size);

// Called (without the registry's lock) to cancel the transfer that pinned a block. The transfer's
// owner still unpins the block as usual, from its completion or right after cancelling.
typedef void (*ScriptBlockCancel)(void* context);

// Pins the live block that holds |address| (a transfer starts into it). |cancel| is null for a
// transfer that must be let run to its end. Pinning an address outside every live block does
// nothing; the caller has checked the range first.
void PinScriptBlock(UInt32 address, ScriptBlockCancel cancel = nullptr, void* context = nullptr);

// Drops one pin of the block that holds |address| (live, or destroyed and waiting for its
// transfers); the last pin of a destroyed block frees it. |context| picks the pin when it was
// given to PinScriptBlock; null drops the block's oldest pin.
void UnpinScriptBlock(UInt32 address, void* context = nullptr);

// True while a live or destroyed block starting at |start| still has transfers pinned on it.
bool ScriptBlockIsPinned(void* start);

// Destroys the live block starting at |start|: unregisters it, cancels its cancellable pins, and
// frees it by its recorded heap at once when no pin is left, else after the last unpin. False
// (and nothing freed) when |start| is not a live registered block. |freedNow| tells the caller
// whether the memory went back at once.
bool DestroyScriptBlock(void* start, bool* freedNow = nullptr);

// Live blocks (for tests and the memory report).
int CountScriptBlocks();

} // namespace wii
