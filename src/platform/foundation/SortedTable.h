#pragma once
// A compile-time check for tables searched by a key (the command tables of the page bridges): every entry's key
// sorts before the next one's, so the table is in order and names no key twice.
#include <cstddef>

template <class Entry, std::size_t N, class Key>
constexpr bool sortedAndUnique(const Entry (&table)[N], Key Entry::*key)
{
    for (std::size_t i = 0; i + 1 < N; ++i)
        if (!(table[i].*key < table[i + 1].*key))
            return false;
    return true;
}
