#pragma once
// Memory of the host's own for the stand-in's bookkeeping (the call log, draw records and state
// snapshots, pictures, the embedded frame buffer, the video interface's kept frames): in the
// player the global operator new is the console's MEM2 heap, and the host's instrumentation
// must take nothing of the console's memory. Running out of host memory ends the process with
// a message; it never hands out null.
#include <algorithm>
#include <deque>
#include <new>
#include <stdio.h>
#include <stdlib.h>
#include <vector>

namespace sdk {

template <class T> struct HostAllocator {
    typedef T value_type;
    HostAllocator() = default;
    template <class U> HostAllocator(const HostAllocator<U>&) {}
    T* allocate(size_t n) {
        void* p = malloc(n * sizeof(T));
        if (!p) {
            fprintf(stderr, "sdk: out of host memory for %zu bytes of records\n", n * sizeof(T));
            abort();
        }
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) { free(p); }
    template <class U> bool operator==(const HostAllocator<U>&) const { return true; }
    template <class U> bool operator!=(const HostAllocator<U>&) const { return false; }
};

template <class T> using HostVector = std::vector<T, HostAllocator<T>>;
template <class T> using HostDeque = std::deque<T, HostAllocator<T>>;

// A host-memory array that host code (tests, tools) may also fill from and compare with a
// vector of the program's own heap.
template <class T> class HostArray : public HostVector<T> {
public:
    using HostVector<T>::HostVector;
    using HostVector<T>::operator=;
    HostArray& operator=(const std::vector<T>& other) {
        this->assign(other.begin(), other.end());
        return *this;
    }
    friend bool operator==(const HostArray& a, const std::vector<T>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
};

// An object of the host's memory, made on first use and never destroyed.
template <class T> T* NewHostObject() {
    void* p = HostAllocator<T>().allocate(1);
    return new (p) T();
}

} // namespace sdk
