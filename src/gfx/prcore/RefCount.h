#pragma once
// The image kit's small base: a reference count and a name.
#include <cstddef>

namespace prcore {

// A growable block owned through array new.
template <class T> class Array {
public:
    Array() {}
    Array(const Array& other) { *this = other; }
    ~Array() { delete[] m_Data; }
    Array& operator=(const Array& other);

    // A new block unless n is the capacity; keep copies the first min(n, old size) elements.
    // False, and the array unchanged, when the block cannot be allocated.
    bool SetSize(int n, bool keep);
    // Grows an empty array to 4 and a full one to twice its capacity.
    void PushBack(const T& value);

    T* GetData() { return m_Data; }
    const T* GetData() const { return m_Data; }
    int GetSize() const { return m_Size; }
    int GetCapacity() const { return m_Capacity; }
    T& operator[](int i) { return m_Data[i]; }
    const T& operator[](int i) const { return m_Data[i]; }

private:
    T* m_Data = nullptr;
    int m_Capacity = 0;
    int m_Size = 0;
};

// A NUL-terminated string; the empty string holds only its NUL.
template <class T> class String2 {
public:
    String2() { m_Chars.PushBack(T()); }
    String2(const T* text);
    const T* c_str() const { return m_Chars.GetSize() ? m_Chars.GetData() : &s_Empty; }
    int GetLength() const { return m_Chars.GetSize() ? m_Chars.GetSize() - 1 : 0; }

private:
    static const T s_Empty;
    Array<T> m_Chars;
};

class RefCount {
public:
    RefCount() {}
    virtual void SetName(const String2<char>& name) { m_Name = name; }
    virtual ~RefCount() {}

    const String2<char>& GetName() const { return m_Name; }
    int GetRefCount() const { return m_RefCount; }

private:
    int m_RefCount = 1;
    String2<char> m_Name;
};

extern template class Array<char>;
extern template class String2<char>;

} // namespace prcore
