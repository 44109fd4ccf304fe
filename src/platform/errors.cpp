#include "velmonth/errors.hpp"

#include <limits>

namespace velmonth {

const char* error_text(int number) noexcept {
    switch (number) {
        case kInvalidCall:
            return "Invalid procedure call or argument";
        case kOverflow:
            return "Overflow";
        case kSubscriptOutOfRange:
            return "Subscript out of range";
        case kTypeMismatch:
            return "Type mismatch";
        case kInvalidPropertyValue:
            return "Invalid property value";
        default:
            // Callers still get a readable text for numbers raised by hosts or by user code.
            return "Application-defined or object-defined error";
    }
}

std::int16_t to_int16(long long value) {
    if (value < std::numeric_limits<std::int16_t>::min() ||
        value > std::numeric_limits<std::int16_t>::max()) {
        throw Error(kOverflow);
    }
    return static_cast<std::int16_t>(value);
}

}  // namespace velmonth
