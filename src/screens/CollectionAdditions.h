#pragma once
// Index paths as texts ("2.15", for keeping a table position in a page or a default) and copy-on-change list
// operations: each gives a new list and leaves the one it was given as it is. An index out of range throws
// std::out_of_range, as the platform's own list operations raise their range error.
// Any thread: they work only on the values they are given.
#include "platform/ui/TableView.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <stdexcept>

namespace mgn {

// The section and the row in decimal, joined with ".".
QString stringRepresentation(const ui::IndexPath& indexPath);
// Nothing for a null or empty text; else the section and row read from the parts between the "."s (a part that
// is not a number, or a missing row, reads 0; parts after the row are not used).
std::optional<ui::IndexPath> indexPathFromStringRepresentation(const QString& text);

// The handler's results in element order; elements for which it gives nothing are left out.
template <typename T, typename U>
QList<U> arrayByMappingObjectsWithHandler(const QList<T>& list, const std::function<std::optional<U>(const T&, int)>& handler)
{
    QList<U> out;
    out.reserve(list.size());
    for (int i = 0; i < list.size(); ++i)
        if (std::optional<U> mapped = handler(list[i], i))
            out.append(std::move(*mapped));
    return out;
}

// Every element equal to `object` left out.
template <typename T>
QList<T> arrayByRemovingObject(const QList<T>& list, const T& object)
{
    QList<T> out;
    for (const T& element : list)
        if (!(element == object))
            out.append(element);
    return out;
}

namespace detail {
inline void checkIndex(qsizetype index, qsizetype size)
{
    if (index < 0 || index >= size)
        throw std::out_of_range("index " + std::to_string(index) + " beyond bounds [0 .. " +
                                std::to_string(size - 1) + "]");
}
} // namespace detail

template <typename T>
QList<T> arrayByRemovingObjectAtIndex(const QList<T>& list, qsizetype index)
{
    detail::checkIndex(index, list.size());
    QList<T> out = list;
    out.removeAt(index);
    return out;
}

template <typename T>
QList<T> arrayByRemovingObjectsAtIndexes(const QList<T>& list, const std::set<qsizetype>& indexes)
{
    for (qsizetype index : indexes)
        detail::checkIndex(index, list.size());
    QList<T> out;
    for (qsizetype i = 0; i < list.size(); ++i)
        if (!indexes.count(i))
            out.append(list[i]);
    return out;
}

template <typename T>
QList<T> arrayByReplacingObjectAtIndex(const QList<T>& list, qsizetype index, const T& object)
{
    detail::checkIndex(index, list.size());
    QList<T> out = list;
    out[index] = object;
    return out;
}

} // namespace mgn
