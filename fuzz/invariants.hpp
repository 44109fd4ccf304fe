// The invariants a velmonth control keeps between any two events, checked by the fuzzer after
// every step and testable on their own.
#pragma once

#include <string>
#include <vector>

#include "velmonth/form.hpp"
#include "velmonth/velmonth.hpp"

namespace velmonth::fuzz {

struct InvariantContext {
    bool initialized = true;  // UserControl_Initialize has completed
    // The host wrote DroppedDown or the size itself, so the closed height is not the
    // control's to keep.
    bool size_set_by_host = false;
};

// Each broken invariant as one line; empty when all hold.
std::vector<std::string> check_invariants(velmonth& control, const Form& form,
                                          const InvariantContext& context);

// Whether the grid is the exact layout of some month, or every cell is -1 (no month could be
// shown), or every cell is 0 (nothing was painted yet).
bool is_month_layout(const DayGrid& grid);

}  // namespace velmonth::fuzz
