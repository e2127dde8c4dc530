#pragma once
// An array that either owns its elements or borrows them from loaded bundle memory.
//
// Large arrays of assets (vertex channels, animation keys) are read in place from resource
// bundles: the array then holds a span into the bundle (array_reference) and copies nothing.
// While the span is non-empty the elements are the span's; otherwise they are the owned
// vector's. Reading and writing elements in place work on whichever storage holds them (so an
// in-place edit of borrowed elements changes the bundle's memory); every insertion, erasure or
// growing resize first copies the span into owned storage (turn_managed) and carries the
// positions it was given over to the copy. Copies share the span; destruction frees only the
// owned storage.
//
// The owned storage is one contiguous block from the allocator, so its alignment is the
// allocator's (Allocator<T, AllocId::Geometry, 32> for vertex channels).
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

// A borrowed range of elements: two pointers into memory someone else owns.
template <class T> class array_reference {
public:
    array_reference() : m_Begin(nullptr), m_End(nullptr) {}
    array_reference(T* begin, T* end) : m_Begin(begin), m_End(end) {}

    T* begin() const { return m_Begin; }
    T* end() const { return m_End; }
    size_t size() const { return static_cast<size_t>(m_End - m_Begin); }
    bool empty() const { return m_Begin == m_End; }
    // Moves the end back (never forward: the memory past the span is not ours).
    void shorten(size_t n) { m_End = m_Begin + n; }
    void clear() { m_Begin = m_End = nullptr; }

private:
    T* m_Begin;
    T* m_End;
};

template <class T, class Alloc> class tricky_vector {
public:
    typedef std::vector<T, Alloc> managed_type;
    typedef T value_type;
    typedef Alloc allocator_type;
    typedef T* iterator;
    typedef const T* const_iterator;
    typedef std::reverse_iterator<iterator> reverse_iterator;
    typedef std::reverse_iterator<const_iterator> const_reverse_iterator;
    typedef T& reference;
    typedef const T& const_reference;
    typedef size_t size_type;
    typedef ptrdiff_t difference_type;

    tricky_vector() {}

    // Whether the elements are the owned vector's (no span is borrowed).
    bool is_managed() const { return m_Reference.empty(); }
    const array_reference<T>& get_reference() const { return m_Reference; }

    size_t size() const { return is_managed() ? m_Managed.size() : m_Reference.size(); }
    bool empty() const { return size() == 0; }
    size_t capacity() const { return is_managed() ? m_Managed.capacity() : m_Reference.size(); }

    T* data() { return is_managed() ? m_Managed.data() : m_Reference.begin(); }
    const T* data() const { return is_managed() ? m_Managed.data() : m_Reference.begin(); }
    iterator begin() { return data(); }
    iterator end() { return data() + size(); }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    T& operator[](size_t i) { return data()[i]; }
    const T& operator[](size_t i) const { return data()[i]; }
    T& front() { return data()[0]; }
    const T& front() const { return data()[0]; }
    T& back() { return data()[size() - 1]; }
    const T& back() const { return data()[size() - 1]; }

    // Borrowed elements become owned: the span is copied into the owned vector, in order, and
    // cleared. Nothing happens when no span is borrowed.
    void turn_managed() {
        if (m_Reference.empty())
            return;
        m_Managed.assign(m_Reference.begin(), m_Reference.end());
        m_Reference.clear();
    }
    managed_type& as_managed() {
        turn_managed();
        return m_Managed;
    }

    // A position in the current storage, as the position of the same index in the owned copy
    // (which this makes).
    iterator rebase_unmanaged_iterator(const_iterator position) {
        const ptrdiff_t index = position - begin();
        turn_managed();
        return m_Managed.data() + index;
    }

    // Borrows count elements at data; the owned elements are dropped (their storage is kept).
    // A view of nothing leaves the array empty.
    void SetView(const T* view, size_t count) {
        m_Managed.clear();
        if (!view || count == 0) {
            m_Reference.clear();
            return;
        }
        T* first = const_cast<T*>(view);
        m_Reference = array_reference<T>(first, first + count);
    }

    iterator insert(const_iterator position, const T& value) {
        const ptrdiff_t index = position - begin();
        if (!is_managed()) {
            // The value may lie in the span; the span's memory outlives the copy.
            T copy = value;
            turn_managed();
            return &*m_Managed.insert(m_Managed.begin() + index, copy);
        }
        return &*m_Managed.insert(m_Managed.begin() + index, value);
    }
    template <class InputIterator> void insert(const_iterator position, InputIterator first, InputIterator last) {
        const ptrdiff_t index = position - begin();
        turn_managed();
        m_Managed.insert(m_Managed.begin() + index, first, last);
    }
    void push_back(const T& value) { insert(end(), value); }

    // The returned position is that of the element after the erased ones, in the owned vector.
    iterator erase(const_iterator first, const_iterator last) {
        const ptrdiff_t a = first - begin(), b = last - begin();
        turn_managed();
        m_Managed.erase(m_Managed.begin() + a, m_Managed.begin() + b);
        return m_Managed.data() + a;
    }
    iterator erase(const_iterator position) { return erase(position, position + 1); }

    // Shrinking a borrowed span moves only its end; otherwise the owned vector is resized.
    void resize(size_t n) {
        if (!is_managed() && n <= m_Reference.size()) {
            m_Reference.shorten(n);
            return;
        }
        turn_managed();
        m_Managed.resize(n);
    }
    void resize(size_t n, const T& value) {
        if (!is_managed() && n <= m_Reference.size()) {
            m_Reference.shorten(n);
            return;
        }
        turn_managed();
        m_Managed.resize(n, value);
    }
    // Room for n owned elements (borrowed ones are copied first).
    void reserve(size_t n) {
        turn_managed();
        m_Managed.reserve(n);
    }
    // Drops both storages; the owned storage is kept for reuse.
    void clear() {
        m_Managed.clear();
        m_Reference.clear();
    }

    void swap(tricky_vector& other) {
        m_Managed.swap(other.m_Managed);
        std::swap(m_Reference, other.m_Reference);
    }

private:
    managed_type m_Managed;
    array_reference<T> m_Reference;
};

template <class T, class Alloc> void swap(tricky_vector<T, Alloc>& a, tricky_vector<T, Alloc>& b) { a.swap(b); }
