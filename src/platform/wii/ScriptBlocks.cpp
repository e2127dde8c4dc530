/*
 * Tracks memory blocks by start address in one map under one lock, so that raw addresses can be
 * checked and a block stays allocated while transfers use it. The destroyed flag hides a block
 * from range checks and new pins, while its entry stays for the unpins still to come. Either
 * DestroyScriptBlock or the final UnpinScriptBlock then erases the entry under the lock and frees
 * the memory after releasing it.
 */
#include "platform/wii/ScriptBlocks.h"

#include "platform/wii/WiiMemory.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace wii {
namespace {

struct Pin {
    ScriptBlockCancel cancel;
    void* context;
    bool cancelled;
};

struct Block {
    UInt32 size;
    int heap;
    bool destroyed; // out of the live set, freed after the last pin
    std::vector<Pin> pins;
};

// Keyed by start address; blocks never overlap, so the block holding an address is the last one
// starting at or before it.
typedef std::map<UInt32, Block> BlockMap;

// A function-local static is built on first use, so a block can be registered even while other
// static objects are being set up.
std::mutex& RegistryLock() {
    static std::mutex lock;
    return lock;
}

BlockMap& Blocks() {
    static BlockMap blocks;
    return blocks;
}

UInt32 AddressOf(const void* p) {
    return static_cast<UInt32>(reinterpret_cast<uintptr_t>(p));
}

// The block whose range holds |address| (its end included, for empty ranges), or end().
BlockMap::iterator FindHolding(BlockMap& blocks, UInt32 address) {
    // upper_bound finds the first block starting after the address, so the one before it is the
    // only candidate. With blocks at 0x1000 and 0x2000, address 0x1020 steps back to 0x1000.
    BlockMap::iterator it = blocks.upper_bound(address);
    if (it == blocks.begin())
        return blocks.end();
    --it;
    // The subtraction cannot wrap, because the block starts at or before the address. With start
    // 0x1000 and size 0x40, 0x1040 still matches, unless another block starts exactly there and is
    // found instead.
    if (address - it->first > it->second.size)
        return blocks.end();
    return it;
}

void FreeBlock(UInt32 start, int heap) {
    void* p = reinterpret_cast<void*>(static_cast<uintptr_t>(start));
    if (heap == kScriptHeapMem2)
        FreeMem2(p);
    else
        FreeMem1(p);
}

} // namespace

void RegisterScriptBlock(void* start, UInt32 size, int heap) {
    if (start == nullptr || size == 0)
        return;
    std::lock_guard<std::mutex> guard(RegistryLock());
    // An entry left at the same address is reused here, so every field is set again and old pins
    // are dropped.
    Block& block = Blocks()[AddressOf(start)];
    block.size = size;
    block.heap = heap == kScriptHeapMem2 ? kScriptHeapMem2 : kScriptHeapMem1;
    block.destroyed = false;
    block.pins.clear();
}

bool UnregisterScriptBlock(void* start, int* heap) {
    std::lock_guard<std::mutex> guard(RegistryLock());
    BlockMap& blocks = Blocks();
    BlockMap::iterator it = blocks.find(AddressOf(start));
    if (start == nullptr || it == blocks.end() || it->second.destroyed)
        return false;
    if (heap != nullptr)
        *heap = it->second.heap;
    blocks.erase(it);
    return true;
}

bool ScriptRangeIsLive(UInt32 address, UInt32 length) {
    std::lock_guard<std::mutex> guard(RegistryLock());
    BlockMap& blocks = Blocks();
    BlockMap::iterator it = FindHolding(blocks, address);
    if (it == blocks.end() || it->second.destroyed)
        return false;
    UInt32 offset = address - it->first;
    UInt32 size = it->second.size;
    // In a 64-byte block, offset 32 accepts a length of 32 and refuses 33.
    return offset <= size && length <= size - offset;
}

bool ScriptBlockSize(void* start, UInt32* size) {
    std::lock_guard<std::mutex> guard(RegistryLock());
    BlockMap& blocks = Blocks();
    BlockMap::iterator it = blocks.find(AddressOf(start));
    if (start == nullptr || it == blocks.end() || it->second.destroyed)
        return false;
    if (size != nullptr)
        *size = it->second.size;
    return true;
}

void PinScriptBlock(UInt32 address, ScriptBlockCancel cancel, void* context) {
    std::lock_guard<std::mutex> guard(RegistryLock());
    BlockMap& blocks = Blocks();
    BlockMap::iterator it = FindHolding(blocks, address);
    if (it == blocks.end() || it->second.destroyed)
        return;
    Pin pin = {cancel, context, false};
    it->second.pins.push_back(pin);
}

void UnpinScriptBlock(UInt32 address, void* context) {
    UInt32 freeStart = 0;
    int freeHeap = kScriptHeapMem1;
    {
        std::lock_guard<std::mutex> guard(RegistryLock());
        BlockMap& blocks = Blocks();
        BlockMap::iterator it = FindHolding(blocks, address);
        // The destroyed flag is deliberately not a reason to return: a destroyed block waits for
        // exactly these unpins to be freed.
        if (it == blocks.end() || it->second.pins.empty())
            return;
        std::vector<Pin>& pins = it->second.pins;
        std::vector<Pin>::iterator pin = pins.begin();
        // A context that matches no pin leaves the block as it is; without one, the first entry is
        // the oldest, since pins are appended.
        if (context != nullptr) {
            while (pin != pins.end() && pin->context != context)
                ++pin;
            if (pin == pins.end())
                return;
        }
        pins.erase(pin);
        if (!pins.empty() || !it->second.destroyed)
            return;
        // Copied out because the erase destroys the entry. The entry goes before the memory does:
        // once the heap can hand the address out again, a new registration must not meet the old
        // block.
        freeStart = it->first;
        freeHeap = it->second.heap;
        blocks.erase(it);
    }
    FreeBlock(freeStart, freeHeap);
}

bool ScriptBlockIsPinned(void* start) {
    std::lock_guard<std::mutex> guard(RegistryLock());
    BlockMap& blocks = Blocks();
    BlockMap::iterator it = blocks.find(AddressOf(start));
    return start != nullptr && it != blocks.end() && !it->second.pins.empty();
}

bool DestroyScriptBlock(void* start, bool* freedNow) {
    if (freedNow != nullptr)
        *freedNow = false;
    UInt32 key = AddressOf(start);
    // Holds copies, since a cancel function may unpin and so change or remove the block's own pin
    // list during the loop below.
    std::vector<Pin> toCancel;
    {
        std::lock_guard<std::mutex> guard(RegistryLock());
        BlockMap& blocks = Blocks();
        BlockMap::iterator it = blocks.find(key);
        if (start == nullptr || it == blocks.end() || it->second.destroyed)
            return false;
        // Set before the lock is released, so that no new pin can arrive while the cancels run and
        // an unpin that drops the last pin knows to free the block.
        it->second.destroyed = true;
        for (Pin& pin : it->second.pins) {
            if (pin.cancel != nullptr && !pin.cancelled) {
                pin.cancelled = true;
                toCancel.push_back(pin);
            }
        }
    }
    // The cancel functions unpin (directly or from their completion), which may take the lock.
    for (const Pin& pin : toCancel)
        pin.cancel(pin.context);

    int heap = kScriptHeapMem1;
    {
        std::lock_guard<std::mutex> guard(RegistryLock());
        BlockMap& blocks = Blocks();
        // Looked up again because the entry may have gone while the lock was open. A live entry
        // here means the address has been registered anew, and that block must be left alone.
        BlockMap::iterator it = blocks.find(key);
        // Freed already by the last unpin of a cancel function.
        if (it == blocks.end() || !it->second.destroyed) {
            if (freedNow != nullptr)
                *freedNow = true;
            return true;
        }
        if (!it->second.pins.empty())
            return true; // a flash transfer still runs; its unpin frees the block
        heap = it->second.heap;
        blocks.erase(it);
    }
    FreeBlock(key, heap);
    if (freedNow != nullptr)
        *freedNow = true;
    return true;
}

int CountScriptBlocks() {
    std::lock_guard<std::mutex> guard(RegistryLock());
    int count = 0;
    // Destroyed blocks waiting for their unpins are still in the map, so they have to be skipped.
    for (const BlockMap::value_type& entry : Blocks()) {
        if (!entry.second.destroyed)
            ++count;
    }
    return count;
}

} // namespace wii
