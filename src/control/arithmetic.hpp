// The control's day, month, year and index arithmetic is 16-bit: leaving the range is an
// overflow (error 6), never a wrap-around.
#pragma once

#include <cstdint>
#include <limits>

#include "velmonth/errors.hpp"

namespace velmonth {

inline std::int16_t to_int16(long long value) {
    if (value < std::numeric_limits<std::int16_t>::min() ||
        value > std::numeric_limits<std::int16_t>::max())
        throw Error(kOverflow);
    return static_cast<std::int16_t>(value);
}

inline std::int16_t add16(std::int16_t a, int b) {
    return to_int16(static_cast<long long>(a) + b);
}

}  // namespace velmonth
