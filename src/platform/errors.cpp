// The texts of the error numbers the control and its platform raise.
#include "velmonth/errors.hpp"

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

}  // namespace velmonth
