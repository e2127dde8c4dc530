#pragma once
// A standard allocator that places its elements in the console heap of an allocation label.
#include "core/AllocId.h"

#include <cstddef>
#include <new>

namespace AllocId {
void* HeapAllocate(Memory1Heap, size_t bytes, int align);
void* HeapAllocate(Memory2Heap, size_t bytes, int align);
void HeapFree(Memory1Heap, void* block);
void HeapFree(Memory2Heap, void* block);
} // namespace AllocId

template <class T, class Label, int Align = 4, int Unused = 1> class Allocator {
public:
    typedef T value_type;
    typedef typename Label::Heap::HeapType HeapType;
    template <class U> struct rebind {
        typedef Allocator<U, Label, Align, Unused> other;
    };

    Allocator() noexcept {}
    template <class U> Allocator(const Allocator<U, Label, Align, Unused>&) noexcept {}

    T* allocate(size_t n) {
        if (n > static_cast<size_t>(-1) / sizeof(T))
            throw std::bad_alloc();
        void* p = AllocId::HeapAllocate(HeapType(), n * sizeof(T), -Align);
        // Standard containers cannot take a null block: the heap has reported, so fail here.
        if (!p && n)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { AllocId::HeapFree(HeapType(), p); }

    template <class U> bool operator==(const Allocator<U, Label, Align, Unused>&) const noexcept {
        return true;
    }
    template <class U> bool operator!=(const Allocator<U, Label, Align, Unused>&) const noexcept {
        return false;
    }
};
