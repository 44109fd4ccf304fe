// The invariants a velmonth control keeps between any two events, checked by the fuzzer after
// every step and testable on their own.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmonth/form.hpp"
#include "velmonth/inspection.hpp"

namespace velmonth::fuzz {

// What the harness knows about one control beyond its state: whether it is initialised, who
// owns its closed height, and whether its day grid was ever built.
struct InvariantContext {
    bool initialized = true;  // UserControl_Initialize has completed
    // The host closed the calendar by writing DroppedDown, which leaves the open height in
    // place: the closed height is not the control's until it sizes itself again.
    bool size_set_by_host = false;
    // The grid was built at least once; before that it holds the zeros the state record
    // starts with.
    bool grid_built = false;

    // The host wrote DroppedDown, `before` and `after` being its values around the write.
    void host_wrote_dropped_down(Boolean before, Boolean after);
    // The control handled a host resize or show: UserControl_Resize and UserControl_Show set
    // the height to lblBorder's before anything else.
    void control_sized_itself();
    // After every step. While the calendar is open it can only close through CloseUp, which
    // sets the closed height, or through a host write, which says so; a grid that is not all
    // zeros, or any drawing (the calendar builds its grid before it draws), means the grid was
    // built.
    void step_ended(const ControlState& state, bool drew);
};

struct FieldState {
    std::string text;
    int max_length = 0;  // the field's own MaxLength
    int design_max_length = 0;
    int sel_start = 0;
    int sel_length = 0;
};

// Everything the invariants look at: the control's state as its inspection interface copies
// it, and what its form holds.
struct Observed {
    ControlState state;
    std::array<FieldState, 3> fields;
    Twips height = 0, border_height = 0;
    // The children that `enabled` switches: the three fields, the two slashes and cmdOpen.
    std::array<std::pair<std::string_view, bool>, 6> switched_enabled{};
};

Observed observe(const ControlState& state, const Form& form);

// Each broken invariant as one line; empty when all hold.
std::vector<std::string> check_invariants(const Observed& observed,
                                          const InvariantContext& context);
std::vector<std::string> check_invariants(const ControlState& state, const Form& form,
                                          const InvariantContext& context);

// Whether the grid is the exact layout of some month, or every cell is -1 (no month could be
// shown).
bool is_month_layout(const DayGrid& grid);

}  // namespace velmonth::fuzz
