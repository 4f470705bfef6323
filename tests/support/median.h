// The median of a benchmark's figures: the middle one, or the mean of the
// middle two.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tarn::test {

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace tarn::test
