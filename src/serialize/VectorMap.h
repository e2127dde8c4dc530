#pragma once
// A map kept as a sorted array of (key, value) pairs: lookups are binary searches and allocate
// nothing. It is stored as a "map" of "pair" elements; the readers take the elements in stored
// order without sorting, so whoever writes one stores it already in the map's order.
#include "serialize/SerializeTraits.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

template <class K, class V, class Compare = std::less<K>, class Alloc = std::allocator<std::pair<K, V>>>
class vector_map {
public:
    typedef K key_type;
    typedef V mapped_type;
    typedef std::pair<K, V> value_type;
    typedef std::vector<value_type, Alloc> container_type;
    typedef typename container_type::iterator iterator;
    typedef typename container_type::const_iterator const_iterator;

    size_t size() const { return m_Data.size(); }
    bool empty() const { return m_Data.empty(); }
    iterator begin() { return m_Data.begin(); }
    iterator end() { return m_Data.end(); }
    const_iterator begin() const { return m_Data.begin(); }
    const_iterator end() const { return m_Data.end(); }
    void clear() { m_Data.clear(); }

    // The first element whose key does not order before key.
    const_iterator lower_bound(const K& key) const {
        return std::lower_bound(m_Data.begin(), m_Data.end(), key,
                                [this](const value_type& e, const K& k) { return m_Compare(e.first, k); });
    }
    iterator lower_bound(const K& key) {
        return std::lower_bound(m_Data.begin(), m_Data.end(), key,
                                [this](const value_type& e, const K& k) { return m_Compare(e.first, k); });
    }
    // The element of an equivalent key, or end().
    const_iterator find(const K& key) const {
        const_iterator at = lower_bound(key);
        return at != end() && !m_Compare(key, at->first) ? at : end();
    }
    // Inserts at the sorted place unless an equivalent key is there (then that one stays).
    std::pair<iterator, bool> insert(const value_type& value) {
        iterator at = lower_bound(value.first);
        if (at != end() && !m_Compare(value.first, at->first))
            return std::make_pair(at, false);
        return std::make_pair(m_Data.insert(at, value), true);
    }

    // The array itself, for whoever fills it in order (the readers do).
    container_type& get_vector() { return m_Data; }
    const container_type& get_vector() const { return m_Data; }

private:
    container_type m_Data;
    [[no_unique_address]] Compare m_Compare;
};

template <class K, class V, class Compare, class Alloc> struct SerializeTraits<vector_map<K, V, Compare, Alloc>> {
    typedef vector_map<K, V, Compare, Alloc> value_type;
    static const char* GetTypeString() { return "map"; }
    template <class TransferFunction> static void Transfer(value_type& data, TransferFunction& transfer) {
        transfer.TransferSTLStyleArray(data.get_vector(), kNoTransferFlags);
    }
};
