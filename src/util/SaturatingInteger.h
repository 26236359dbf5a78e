#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// A script number as a 64-bit integer: the fraction dropped, NaN as 0, and anything beyond the
// range as its nearest end rather than undefined behaviour.
inline int64_t saturatingInteger(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9.2233720368547758e18)
        return std::numeric_limits<int64_t>::max();
    if (value <= -9.2233720368547758e18)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}
