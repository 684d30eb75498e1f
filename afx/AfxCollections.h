// The collection templates: growable arrays and maps with the framework's
// method names, kept over the standard containers.
#pragma once

#include <windows.h>

#include <map>
#include <vector>

// ArgT is how items are passed in; the vector keeps its own copy of each. Adding or removing items
// can invalidate references and iterators obtained earlier.
template <class T, class ArgT = const T&>
class CArray {
public:
    INT_PTR GetSize() const { return static_cast<INT_PTR>(m_items.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    bool IsEmpty() const { return m_items.empty(); }
    INT_PTR Add(ArgT item) {
        m_items.push_back(item);
        return GetSize() - 1;
    }
    // at() throws std::out_of_range for a bad index, and a negative one fails too, since the cast
    // turns it into a huge size_t.
    const T& GetAt(INT_PTR i) const { return m_items.at(static_cast<size_t>(i)); }
    T& ElementAt(INT_PTR i) { return m_items.at(static_cast<size_t>(i)); }
    const T& operator[](INT_PTR i) const { return GetAt(i); }
    T& operator[](INT_PTR i) { return ElementAt(i); }
    void SetAt(INT_PTR i, ArgT item) { ElementAt(i) = item; }
    // Unlike GetAt, this checks no range: i + n must not exceed GetSize(). RemoveAt(1, 2) on four
    // items leaves the old items 0 and 3.
    void RemoveAt(INT_PTR i, INT_PTR n = 1) { m_items.erase(m_items.begin() + i, m_items.begin() + i + n); }
    void RemoveAll() { m_items.clear(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    std::vector<T> m_items;
};

using CDWordArray = CArray<DWORD, DWORD>;
using CUIntArray = CArray<UINT, UINT>;
using CPtrArray = CArray<void*, void*>;

template <class K, class KArg, class V, class VArg>
class CMap {
public:
    INT_PTR GetCount() const { return static_cast<INT_PTR>(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }
    // On a miss, out keeps whatever the caller had in it.
    BOOL Lookup(KArg key, V& out) const {
        const auto it = m_items.find(key);
        if (it == m_items.end()) return FALSE;
        out = it->second;
        return TRUE;
    }
    void SetAt(KArg key, VArg value) { m_items[key] = value; }
    // Reading a key that is absent inserts it with a value-initialised V; use Lookup to test
    // without adding.
    V& operator[](KArg key) { return m_items[key]; }
    BOOL RemoveKey(KArg key) { return m_items.erase(key) != 0; }
    void RemoveAll() { m_items.clear(); }
    // Removes every entry for whose key drop(key) is true.
    template <class Pred>
    void RemoveIf(Pred drop) {
        // erase returns the entry after the removed one, so the loop never steps from a dead
        // iterator.
        for (auto it = m_items.begin(); it != m_items.end();) it = drop(it->first) ? m_items.erase(it) : std::next(it);
    }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    // Ordered by key, so iteration runs in key order whatever the order of insertion.
    std::map<K, V> m_items;
};
