#pragma once
// Fixed-size blocks from growing chunks ("bubbles"), for small objects made and dropped every
// frame; they never reach the general heaps.
#include <cstddef>
#include <new>
#include <vector>

class MemoryPool {
public:
    MemoryPool(int blockSize, int blocksPerBubble, const char* name);
    ~MemoryPool();
    MemoryPool(const MemoryPool&) = delete;
    MemoryPool& operator=(const MemoryPool&) = delete;

    void* Allocate() { return Allocate(m_BlockSize); }
    void* Allocate(unsigned long size);
    void Deallocate(void* block);
    void Reset();
    void DeallocateAll();

    unsigned long GetBlockSize() const { return m_BlockSize; }
    int GetLiveCount() const { return m_LiveCount; }
    int GetPeakCount() const { return m_PeakCount; }
    size_t GetBubbleCount() const { return m_Bubbles.size(); }
    const char* GetName() const { return m_Name; }

private:
    void CreateBubble();

    unsigned long m_BlockSize;
    int m_BlocksPerBubble;
    std::vector<void*> m_Bubbles;
    void* m_FreeList;
    int m_LiveCount;
    int m_PeakCount;
    const char* m_Name;
};

// One shared pool per node size for the standard-container adaptor below.
template <size_t N> struct memory_pool_impl {
    static MemoryPool pool;
};
template <size_t N> MemoryPool memory_pool_impl<N>::pool(static_cast<int>(N), 256, "mempoolalloc");

// A standard-container allocator handing out one node per call from the pool of its size.
template <class T> class memory_pool {
public:
    typedef T value_type;
    template <class U> struct rebind {
        typedef memory_pool<U> other;
    };
    memory_pool() noexcept {}
    template <class U> memory_pool(const memory_pool<U>&) noexcept {}

    T* allocate(size_t n) {
        if (n != 1)
            throw std::bad_alloc(); // node containers only
        void* p = memory_pool_impl<sizeof(T)>::pool.Allocate();
        // The pool has reported; a container cannot take null.
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { memory_pool_impl<sizeof(T)>::pool.Deallocate(p); }
    template <class U> bool operator==(const memory_pool<U>&) const noexcept { return true; }
    template <class U> bool operator!=(const memory_pool<U>&) const noexcept { return false; }
};
