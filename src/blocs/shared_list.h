#pragma once

#include <memory>
#include <vector>

// A list of records published by a state container. Copying a state copies one pointer, never
// the list; records are shared by identity and their flags change in place.
template <class T> using SharedList = std::shared_ptr<const std::vector<std::shared_ptr<T>>>;

template <class T> SharedList<T> makeSharedList(std::vector<std::shared_ptr<T>> records = {}) {
    return std::make_shared<const std::vector<std::shared_ptr<T>>>(std::move(records));
}

// Element by element, records by identity; the same list (or two null ones) is equal at once.
template <class T> bool sameRecords(const SharedList<T> &a, const SharedList<T> &b) {
    if (a == b)
        return true;
    const std::size_t sizeA = a ? a->size() : 0, sizeB = b ? b->size() : 0;
    if (sizeA != sizeB)
        return false;
    return sizeA == 0 || *a == *b;
}

// The first record of the list whose id is `id`; null when none.
template <class T, class Id> std::shared_ptr<T> findById(const SharedList<T> &list, const Id &id) {
    if (!list)
        return nullptr;
    for (const std::shared_ptr<T> &record : *list)
        if (record->id() == id)
            return record;
    return nullptr;
}
