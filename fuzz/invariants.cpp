// Invariant checks for a control between events.
#include "invariants.hpp"

#include <algorithm>

namespace velmonth::fuzz {

bool is_month_layout(const DayGrid& grid) {
    auto all = [&](std::int16_t v) {
        return std::all_of(grid.begin(), grid.end(), [v](const auto& row) {
            return std::all_of(row.begin(), row.end(), [v](std::int16_t c) { return c == v; });
        });
    };
    if (all(-1) || all(0)) return true;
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

std::vector<std::string> check_invariants(velmonth& control, const Form& form,
                                          const InvariantContext& context) {
    std::vector<std::string> broken;
    auto expect = [&broken](bool ok, const std::string& what) {
        if (!ok) broken.push_back(what);
    };
    if (context.initialized) {
        expect(control.dayfield == 1 && control.monthfield == 2, "field indices are 1 and 2");
        expect(control.curmonth >= 1 && control.curmonth <= 12, "curmonth in 1..12");
        expect(control.curday >= 1 && control.curday <= 31, "curday in 1..31");
        expect(is_valid_ole_date(control.datevalue), "datevalue is a supported date");
    }
    for (std::int16_t i = 1; i <= 3; ++i) {
        const TextField& f = control.txtDate(i);
        expect(static_cast<int>(f.Text().size()) <= f.MaxLength(),
               "txtDate(" + std::to_string(i) + ") within MaxLength");
        expect(f.SelStart() >= 0 && f.SelLength() >= 0 &&
                   f.SelStart() + f.SelLength() <= static_cast<int>(f.Text().size()),
               "txtDate(" + std::to_string(i) + ") selection inside its text");
    }
    expect(control.insizing == False, "insizing is False between events");
    expect(is_month_layout(control.daygrid), "daygrid is one month's layout or empty");
    if (control.DroppedDown == False && !context.size_set_by_host)
        expect(form.Height() == control.lblBorder().Height(), "closed height is lblBorder's");
    if (const Widget* f = form.focused())
        expect(f->Visible() && f->Enabled(), "the focus is on a visible, enabled child");
    return broken;
}

}  // namespace velmonth::fuzz
