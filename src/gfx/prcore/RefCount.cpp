/*
 * Manages the owned block behind Array and builds NUL-terminated strings on it. SetSize does the
 * allocating for both assignment and PushBack, and the explicit instantiations at the end supply
 * the char versions that the header declares extern.
 */
#include "gfx/prcore/RefCount.h"

#include <algorithm>
#include <new>

namespace prcore {

template <class T> Array<T>& Array<T>::operator=(const Array& other) {
    if (this != &other && SetSize(other.m_Size, false))
        std::copy(other.m_Data, other.m_Data + m_Size, m_Data);
    return *this;
}

template <class T> bool Array<T>::SetSize(int n, bool keep) {
    if (n < 0)
        n = 0;
    // Tests the capacity, not the size: asking a block of 4 for 3 elements moves them to a new
    // block of 3.
    if (n == m_Capacity) {
        m_Size = n;
        return true;
    }
    T* block = n ? new (std::nothrow) T[n] : nullptr;
    if (n && !block)
        return false;
    if (keep && m_Data)
        std::copy(m_Data, m_Data + std::min(n, m_Size), block);
    delete[] m_Data;
    m_Data = block;
    m_Capacity = n;
    m_Size = n;
    return true;
}

template <class T> void Array<T>::PushBack(const T& value) {
    if (m_Size == m_Capacity) {
        int size = m_Size;
        if (!SetSize(m_Capacity ? m_Capacity * 2 : 4, true))
            return; // out of memory: the value is dropped
        // SetSize has raised m_Size to the new capacity, 8 after a full 4, so the real count goes
        // back.
        m_Size = size;
    }
    m_Data[m_Size++] = value;
}

template <class T> const T String2<T>::s_Empty = T();

template <class T> String2<T>::String2(const T* text) {
    for (const T* p = text; p && *p != T(); ++p)
        m_Chars.PushBack(*p);
    m_Chars.PushBack(T());
}

template class Array<char>;
template class String2<char>;

} // namespace prcore
