// Invariant checks for a control between events.
#include "invariants.hpp"

#include <algorithm>

namespace velmonth::fuzz {

namespace {

bool all_cells(const DayGrid& grid, std::int16_t v) {
    return std::all_of(grid.begin(), grid.end(), [v](const auto& row) {
        return std::all_of(row.begin(), row.end(), [v](std::int16_t c) { return c == v; });
    });
}

}  // namespace

void InvariantContext::host_wrote_dropped_down(Boolean before, Boolean after) {
    if (before != False && after == False) size_set_by_host = true;
}

void InvariantContext::control_sized_itself() {
    size_set_by_host = false;
}

void InvariantContext::step_ended(const ControlState& state, bool drew) {
    if (state.DroppedDown != False) size_set_by_host = false;
    if (drew || !all_cells(state.daygrid, 0)) grid_built = true;
}

bool is_month_layout(const DayGrid& grid) {
    if (all_cells(grid, -1)) return true;
    // Walk the cells in reading order: the month must run 1..n without a gap, starting in row 1
    // (or row 2 when its first day is a Sunday), moving to a new row exactly at every Sunday.
    int expected = 1;
    int first_row = -1;
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 7; ++c) {
            const std::int16_t v = grid[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
            if (v == -1) continue;
            if (v != expected) return false;
            if (expected == 1) {
                first_row = r;
                if (r != (c == 0 ? 1 : 0)) return false;
            }
            ++expected;
        }
    }
    const int days = expected - 1;
    if (days < 28 || days > 31) return false;
    // Every cell between the first and the last day must be filled.
    bool started = false, ended = false;
    for (int r = first_row; r < 6; ++r)
        for (int c = 0; c < 7; ++c) {
            const bool filled =
                grid[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] != -1;
            if (filled && ended) return false;
            if (filled) started = true;
            if (!filled && started) ended = true;
        }
    return true;
}

Observed observe(const ControlState& state, const Form& form) {
    Observed o;
    o.state = state;
    static constexpr ChildId kFields[] = {ChildId::txtDate1, ChildId::txtDate2, ChildId::txtDate3};
    for (std::size_t i = 0; i < std::size(kFields); ++i) {
        const auto* f = dynamic_cast<const TextField*>(form.child(kFields[i]));
        if (!f) continue;
        FieldState& out = o.fields[i];
        out.text = f->Text();
        out.max_length = f->MaxLength();
        out.design_max_length = f->design().max_length;
        out.sel_start = f->SelStart();
        out.sel_length = f->SelLength();
    }
    o.height = form.Height();
    if (const Widget* border = form.child(ChildId::lblBorder)) o.border_height = border->Height();
    static constexpr ChildId kSwitched[] = {ChildId::txtDate1,  ChildId::txtDate2,
                                            ChildId::txtDate3,  ChildId::lblSlash1,
                                            ChildId::lblSlash2, ChildId::cmdOpen};
    for (std::size_t i = 0; i < std::size(kSwitched); ++i)
        if (const Widget* w = form.child(kSwitched[i]))
            o.switched_enabled[i] = {w->design().name, w->Enabled()};
    return o;
}

std::vector<std::string> check_invariants(const Observed& o, const InvariantContext& context) {
    const ControlState& s = o.state;
    // Checked after every fuzzing step: a message is built only for what is broken.
    std::vector<std::string> broken;
    auto expect = [&broken](bool ok, auto&& what) {
        if (!ok) broken.push_back(what());
    };
    if (context.initialized) {
        expect(s.dayfield == 1 && s.monthfield == 2, [] { return "field indices are 1 and 2"; });
        expect(s.curmonth >= 1 && s.curmonth <= 12, [] { return "curmonth in 1..12"; });
        expect(s.curday >= 1 && s.curday <= 31, [] { return "curday in 1..31"; });
        expect(is_valid_ole_date(s.datevalue), [] { return "datevalue is a supported date"; });
        // enabled() is the only writer of these children's Enabled, and it writes them all.
        for (const auto& child : o.switched_enabled)
            expect(child.second == (s.isenabled != False),
                   [&] { return std::string(child.first) + " enabled as the control is"; });
    }
    for (std::size_t i = 0; i < o.fields.size(); ++i) {
        const FieldState& f = o.fields[i];
        auto field = [i] { return "txtDate(" + std::to_string(i + 1) + ")"; };
        expect(
            f.max_length == f.design_max_length && static_cast<int>(f.text.size()) <= f.max_length,
            [&] { return field() + " within its designed MaxLength"; });
        expect(f.sel_start >= 0 && f.sel_length >= 0 &&
                   f.sel_start + f.sel_length <= static_cast<int>(f.text.size()),
               [&] { return field() + " selection inside its text"; });
    }
    expect(s.insizing == False, [] { return "insizing is False between events"; });
    // All zeros is the state record as it starts; once built, the grid is a month or all -1.
    expect(is_month_layout(s.daygrid) || (!context.grid_built && all_cells(s.daygrid, 0)), [&] {
        return context.grid_built ? "daygrid is one month's layout or all -1"
                                  : "daygrid is one month's layout, all -1, or never built";
    });
    if (s.DroppedDown == False && !context.size_set_by_host)
        expect(o.height == o.border_height, [] { return "closed height is lblBorder's"; });
    return broken;
}

std::vector<std::string> check_invariants(const ControlState& state, const Form& form,
                                          const InvariantContext& context) {
    return check_invariants(observe(state, form), context);
}

}  // namespace velmonth::fuzz
