// Two-level segregated-fit allocator.
//
// Free blocks are kept in lists indexed by (first level = log2 of the size, second level = one
// of 32 equal steps inside that power of two); two bitmaps say which lists are non-empty, so
// finding a fitting list is two find-first-set operations. Adjacent free blocks are always
// merged. Every block starts with an 8-byte header (the physical predecessor and the size,
// whose lowest bit marks a free block); the pool ends in a zero-size used sentinel.
#include "sdk/tlsf.h"

#include <stdint.h>
#include <string.h>

namespace {

constexpr unsigned kAlignLog2 = 3;
constexpr size_t kAlign = size_t(1) << kAlignLog2;
constexpr unsigned kSlLog2 = 5;
constexpr unsigned kSlCount = 1u << kSlLog2;
constexpr unsigned kFlShift = kSlLog2 + kAlignLog2;
constexpr size_t kSmallBlock = size_t(1) << kFlShift;
constexpr unsigned kFlMax = 30;
constexpr unsigned kFlCount = kFlMax - kFlShift + 1;
constexpr size_t kMaxBlock = (size_t(1) << kFlMax) - kAlign;

constexpr size_t kFreeBit = 1;
constexpr size_t kSizeMask = ~size_t(kAlign - 1);

struct Block {
    Block* prevPhys;
    size_t size; // payload bytes | kFreeBit
    // Payload; in a free block it starts with the free-list links.
    Block* nextFree;
    Block* prevFree;
};

constexpr size_t kHeader = 2 * sizeof(void*);
constexpr size_t kMinPayload = 2 * sizeof(void*);
static_assert(kHeader % kAlign == 0, "block headers keep payloads aligned");

struct Control {
    uint32_t flBitmap;
    uint32_t slBitmap[kFlCount];
    Block* lists[kFlCount][kSlCount];
    Block* first;
    Block* sentinel;
};

constexpr size_t kControlSize = (sizeof(Control) + kAlign - 1) & kSizeMask;

int Ffs(uint32_t w) { return __builtin_ctz(w); }
int Fls(size_t w) { return static_cast<int>(sizeof(size_t) * 8 - 1) - __builtin_clzl(w); }

size_t SizeOf(const Block* b) { return b->size & kSizeMask; }
bool IsFree(const Block* b) { return (b->size & kFreeBit) != 0; }
void SetSize(Block* b, size_t size) { b->size = size | (b->size & kFreeBit); }
void SetFree(Block* b, bool free) { b->size = free ? (b->size | kFreeBit) : (b->size & ~kFreeBit); }
void* Payload(Block* b) { return reinterpret_cast<char*>(b) + kHeader; }
Block* FromPayload(void* p) { return reinterpret_cast<Block*>(static_cast<char*>(p) - kHeader); }
Block* Next(Block* b) {
    return reinterpret_cast<Block*>(reinterpret_cast<char*>(b) + kHeader + SizeOf(b));
}

size_t AlignUp(size_t x, size_t a) { return (x + a - 1) & ~(a - 1); }
uintptr_t AlignUpPtr(uintptr_t x, size_t a) { return (x + a - 1) & ~static_cast<uintptr_t>(a - 1); }

void MappingInsert(size_t size, int* fl, int* sl) {
    if (size < kSmallBlock) {
        *fl = 0;
        *sl = static_cast<int>(size / (kSmallBlock / kSlCount));
    } else {
        int f = Fls(size);
        *sl = static_cast<int>((size >> (f - static_cast<int>(kSlLog2))) ^ (1u << kSlLog2));
        *fl = f - static_cast<int>(kFlShift - 1);
    }
}

// Rounds the request up to the next list boundary so any block of the found list fits.
void MappingSearch(size_t size, int* fl, int* sl) {
    if (size >= kSmallBlock)
        size += (size_t(1) << (Fls(size) - static_cast<int>(kSlLog2))) - 1;
    MappingInsert(size, fl, sl);
}

Block* FindSuitable(Control* c, int* fl, int* sl) {
    uint32_t slMap = c->slBitmap[*fl] & (~0u << *sl);
    if (!slMap) {
        if (*fl + 1 >= static_cast<int>(kFlCount))
            return nullptr;
        uint32_t flMap = c->flBitmap & (~0u << (*fl + 1));
        if (!flMap)
            return nullptr;
        *fl = Ffs(flMap);
        slMap = c->slBitmap[*fl];
    }
    *sl = Ffs(slMap);
    return c->lists[*fl][*sl];
}

void RemoveFree(Control* c, Block* b, int fl, int sl) {
    Block* prev = b->prevFree;
    Block* next = b->nextFree;
    if (next)
        next->prevFree = prev;
    if (prev)
        prev->nextFree = next;
    if (c->lists[fl][sl] == b) {
        c->lists[fl][sl] = next;
        if (!next) {
            c->slBitmap[fl] &= ~(1u << sl);
            if (!c->slBitmap[fl])
                c->flBitmap &= ~(1u << fl);
        }
    }
}

void InsertFree(Control* c, Block* b, int fl, int sl) {
    Block* head = c->lists[fl][sl];
    b->nextFree = head;
    b->prevFree = nullptr;
    if (head)
        head->prevFree = b;
    c->lists[fl][sl] = b;
    c->flBitmap |= 1u << fl;
    c->slBitmap[fl] |= 1u << sl;
}

void Remove(Control* c, Block* b) {
    int fl, sl;
    MappingInsert(SizeOf(b), &fl, &sl);
    RemoveFree(c, b, fl, sl);
}

void Insert(Control* c, Block* b) {
    int fl, sl;
    MappingInsert(SizeOf(b), &fl, &sl);
    InsertFree(c, b, fl, sl);
}

// Splits b so that its payload is 'size'; returns the remainder block (not yet in a list).
Block* Split(Block* b, size_t size) {
    Block* rest = reinterpret_cast<Block*>(static_cast<char*>(Payload(b)) + size);
    size_t restSize = SizeOf(b) - size - kHeader;
    rest->prevPhys = b;
    rest->size = restSize;
    Next(rest)->prevPhys = rest;
    SetSize(b, size);
    return rest;
}

bool CanSplit(Block* b, size_t size) { return SizeOf(b) >= size + kHeader + kMinPayload; }

// Absorbs b's physical successor (which must be free and out of its list).
void Absorb(Block* b, Block* next) {
    SetSize(b, SizeOf(b) + kHeader + SizeOf(next));
    Next(b)->prevPhys = b;
}

Block* MergePrev(Control* c, Block* b) {
    Block* prev = b->prevPhys;
    if (prev && IsFree(prev)) {
        Remove(c, prev);
        Absorb(prev, b);
        return prev;
    }
    return b;
}

Block* MergeNext(Control* c, Block* b) {
    Block* next = Next(b);
    if (IsFree(next)) {
        Remove(c, next);
        Absorb(b, next);
    }
    return b;
}

// Gives the tail of a used block back when it is large enough to stand alone.
void TrimUsed(Control* c, Block* b, size_t size) {
    if (!CanSplit(b, size))
        return;
    Block* rest = Split(b, size);
    SetFree(rest, true);
    rest = MergeNext(c, rest);
    Insert(c, rest);
}

size_t AdjustRequest(size_t size) {
    if (size == 0 || size > kMaxBlock)
        return 0;
    size_t a = AlignUp(size, kAlign);
    return a < kMinPayload ? kMinPayload : a;
}

Block* LocateFree(Control* c, size_t size) {
    int fl, sl;
    MappingSearch(size, &fl, &sl);
    if (fl >= static_cast<int>(kFlCount))
        return nullptr;
    Block* b = FindSuitable(c, &fl, &sl);
    if (b)
        RemoveFree(c, b, fl, sl);
    return b;
}

void* PrepareUsed(Control* c, Block* b, size_t size) {
    SetFree(b, false);
    TrimUsed(c, b, size);
    return Payload(b);
}

} // namespace

extern "C" {

size_t tlsf_overhead(void) { return kControlSize + 2 * kHeader; }
size_t tlsf_alloc_overhead(void) { return kHeader; }

tlsf_t tlsf_create(void* mem, size_t bytes) {
    uintptr_t start = reinterpret_cast<uintptr_t>(mem);
    uintptr_t aligned = AlignUpPtr(start, kAlign);
    if (bytes < (aligned - start) + tlsf_overhead() + kMinPayload)
        return nullptr;
    bytes = (bytes - (aligned - start)) & kSizeMask;
    size_t payload = bytes - tlsf_overhead();
    if (payload > kMaxBlock)
        return nullptr;

    Control* c = reinterpret_cast<Control*>(aligned);
    memset(c, 0, sizeof(Control));
    Block* first = reinterpret_cast<Block*>(aligned + kControlSize);
    first->prevPhys = nullptr;
    first->size = payload;
    Block* sentinel = Next(first);
    sentinel->prevPhys = first;
    sentinel->size = 0; // used, never merged
    c->first = first;
    c->sentinel = sentinel;
    SetFree(first, true);
    Insert(c, first);
    return c;
}

void* tlsf_malloc(tlsf_t tlsf, size_t bytes) {
    Control* c = static_cast<Control*>(tlsf);
    size_t size = AdjustRequest(bytes);
    if (!size)
        return nullptr;
    Block* b = LocateFree(c, size);
    return b ? PrepareUsed(c, b, size) : nullptr;
}

void* tlsf_memalign(tlsf_t tlsf, size_t align, size_t bytes) {
    Control* c = static_cast<Control*>(tlsf);
    if (align <= kAlign)
        return tlsf_malloc(tlsf, bytes);
    if (align & (align - 1))
        return nullptr;
    size_t size = AdjustRequest(bytes);
    if (!size)
        return nullptr;
    // Room for the worst-case gap in front, which must be able to stand as a free block.
    constexpr size_t kGapMin = kHeader + kMinPayload;
    size_t withGap = size + align + kGapMin;
    if (withGap > kMaxBlock)
        return nullptr;
    Block* b = LocateFree(c, AdjustRequest(withGap));
    if (!b)
        return nullptr;
    uintptr_t p = reinterpret_cast<uintptr_t>(Payload(b));
    uintptr_t at = AlignUpPtr(p, align);
    if (at != p && at - p < kGapMin)
        at = AlignUpPtr(p + kGapMin, align);
    if (at != p) {
        // Split the front off as its own free block; its physical predecessor is used,
        // because b was free and free blocks are always merged.
        size_t gap = at - p;
        Block* front = b;
        Block* rest = Split(front, gap - kHeader);
        SetFree(front, true);
        Insert(c, front);
        rest->size &= kSizeMask;
        b = rest;
    }
    return PrepareUsed(c, b, size);
}

void tlsf_free(tlsf_t tlsf, void* ptr) {
    if (!ptr)
        return;
    Control* c = static_cast<Control*>(tlsf);
    Block* b = FromPayload(ptr);
    SetFree(b, true);
    b = MergePrev(c, b);
    b = MergeNext(c, b);
    Insert(c, b);
}

void* tlsf_realloc(tlsf_t tlsf, void* ptr, size_t size) {
    Control* c = static_cast<Control*>(tlsf);
    if (ptr && size == 0) {
        tlsf_free(tlsf, ptr);
        return nullptr;
    }
    if (!ptr)
        return tlsf_malloc(tlsf, size);
    size_t adjust = AdjustRequest(size);
    if (!adjust)
        return nullptr;
    Block* b = FromPayload(ptr);
    Block* next = Next(b);
    size_t current = SizeOf(b);
    size_t combined = current + (IsFree(next) ? kHeader + SizeOf(next) : 0);
    if (adjust > current && adjust > combined) {
        void* p = tlsf_malloc(tlsf, size);
        if (p) {
            memcpy(p, ptr, current < size ? current : size);
            tlsf_free(tlsf, ptr);
        }
        return p; // on failure the old block stays as it was
    }
    if (adjust > current) {
        Remove(c, next);
        Absorb(b, next);
    }
    TrimUsed(c, b, adjust);
    return ptr;
}

size_t tlsf_block_size(void* ptr) { return ptr ? SizeOf(FromPayload(ptr)) : 0; }

void tlsf_walk_heap(tlsf_t tlsf, tlsf_walker walker, void* user) {
    Control* c = static_cast<Control*>(tlsf);
    for (Block* b = c->first; b != c->sentinel; b = Next(b))
        walker(Payload(b), SizeOf(b), IsFree(b) ? 0 : 1, user);
}

int tlsf_check(tlsf_t tlsf) {
    Control* c = static_cast<Control*>(tlsf);
    int problems = 0;
    // Lists agree with the bitmaps and hold free blocks of their own class.
    for (unsigned fl = 0; fl < kFlCount; ++fl) {
        bool flSet = (c->flBitmap >> fl) & 1;
        if (flSet != (c->slBitmap[fl] != 0))
            ++problems;
        for (unsigned sl = 0; sl < kSlCount; ++sl) {
            bool slSet = (c->slBitmap[fl] >> sl) & 1;
            Block* b = c->lists[fl][sl];
            if (slSet != (b != nullptr))
                ++problems;
            for (Block* prev = nullptr; b; prev = b, b = b->nextFree) {
                int f, s;
                MappingInsert(SizeOf(b), &f, &s);
                if (!IsFree(b) || f != static_cast<int>(fl) || s != static_cast<int>(sl) ||
                    b->prevFree != prev)
                    ++problems;
            }
        }
    }
    // Physical chain: back links hold and no two free blocks touch.
    Block* prev = nullptr;
    for (Block* b = c->first; b != c->sentinel; prev = b, b = Next(b)) {
        if (b->prevPhys != prev)
            ++problems;
        if (prev && IsFree(prev) && IsFree(b))
            ++problems;
    }
    if (c->sentinel->prevPhys != prev)
        ++problems;
    return problems;
}

} // extern "C"
