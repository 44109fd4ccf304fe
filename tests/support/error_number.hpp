// The error number a piece of code raises, for tests that expect one.
#pragma once

#include "velmonth/errors.hpp"

namespace velmonth::testing {

// The error number `action` raised, or 0 when it raised none.
template <class Action>
int error_number_of(Action&& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.number();
    }
    return 0;
}

}  // namespace velmonth::testing
