#pragma once

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <vector>

namespace ORVEX2 {

// Positions 0 .. n-1 of values, stable-sorted by value: larger first when
// descending, smaller first otherwise. Equal values keep their positions in
// ascending order, so the first of several equal maxima comes first.
template <typename T>
std::vector<size_t> sortIndexes(const std::vector<T>& values, bool descending) {
    std::vector<size_t> indexes(values.size());
    std::iota(indexes.begin(), indexes.end(), 0);
    if (descending) {
        std::stable_sort(indexes.begin(), indexes.end(),
                         [&values](size_t a, size_t b) { return values[a] > values[b]; });
    } else {
        std::stable_sort(indexes.begin(), indexes.end(),
                         [&values](size_t a, size_t b) { return values[a] < values[b]; });
    }
    return indexes;
}

}  // namespace ORVEX2
