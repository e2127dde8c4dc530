#pragma once
// A set kept as a sorted array: elements in ascending order of a less-than, each equivalence
// class at most once, over any array type (a tricky_vector for keys that may be borrowed from
// a bundle). The array stays reachable (get_vector) for code that fills or edits it as a whole
// and keeps the order itself.
#include "serialize/TrickyVector.h"

#include <algorithm>
#include <functional>
#include <utility>

template <class T, class Compare, class Container> class sorted_vector {
public:
    typedef Container container_type;
    typedef T value_type;
    typedef typename Container::iterator iterator;
    typedef typename Container::const_iterator const_iterator;
    typedef typename Container::reverse_iterator reverse_iterator;
    typedef typename Container::const_reverse_iterator const_reverse_iterator;

    sorted_vector() {}

    size_t size() const { return m_Data.size(); }
    bool empty() const { return m_Data.empty(); }
    iterator begin() { return m_Data.begin(); }
    iterator end() { return m_Data.end(); }
    const_iterator begin() const { return m_Data.begin(); }
    const_iterator end() const { return m_Data.end(); }
    reverse_iterator rbegin() { return m_Data.rbegin(); }
    reverse_iterator rend() { return m_Data.rend(); }
    T& operator[](size_t i) { return m_Data[i]; }
    const T& operator[](size_t i) const { return m_Data[i]; }
    T& front() { return m_Data.front(); }
    const T& front() const { return m_Data.front(); }
    T& back() { return m_Data.back(); }
    const T& back() const { return m_Data.back(); }

    // The first element not less than value.
    iterator lower_bound(const T& value) { return std::lower_bound(begin(), end(), value, m_Compare); }
    const_iterator lower_bound(const T& value) const {
        return std::lower_bound(begin(), end(), value, m_Compare);
    }

    // Inserts value before the first element not less than it, unless an equivalent element
    // exists: then (that element, false) and nothing changes.
    std::pair<iterator, bool> insert_one(const T& value) {
        iterator at = lower_bound(value);
        if (at == end() || m_Compare(value, *at))
            return std::make_pair(m_Data.insert(at, value), true);
        return std::make_pair(at, false);
    }

    iterator erase(const_iterator first, const_iterator last) { return m_Data.erase(first, last); }
    iterator erase(const_iterator position) { return m_Data.erase(position); }
    void clear() { m_Data.clear(); }
    void resize(size_t n) { m_Data.resize(n); }

    void swap(sorted_vector& other) { m_Data.swap(other.m_Data); }
    void swap(Container& other) { m_Data.swap(other); }

    Container& get_vector() { return m_Data; }
    const Container& get_vector() const { return m_Data; }

private:
    Container m_Data;
    [[no_unique_address]] Compare m_Compare;
};

// The sorted set over a tricky_vector with the given allocator.
template <class T, class Alloc, class Compare = std::less<T>>
class vector_set : public sorted_vector<T, Compare, tricky_vector<T, Alloc>> {
public:
    typedef tricky_vector<T, Alloc> vector_type;
};
