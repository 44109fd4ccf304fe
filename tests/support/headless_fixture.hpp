// A velmonth on a headless form, made the way velmonth-host's `create` makes one: the control is
// initialised, sized to 1575 x 285 twips and shown. Today is fixed and month names are English,
// so every run sees the same fields, grid and drawing.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/error_number.hpp"
#include "velmonth/errors.hpp"
#include "velmonth/form.hpp"
#include "velmonth/headless.hpp"
#include "velmonth/velmonth.hpp"

namespace velmonth::testing {

inline constexpr std::chrono::year_month_day kFixedToday{
    std::chrono::year{2026}, std::chrono::December, std::chrono::day{12}};

inline std::chrono::year_month_day ymd(int y, unsigned m, unsigned d) {
    return std::chrono::year{y} / std::chrono::month{m} / std::chrono::day{d};
}

// The "C" locale's month names are the English ones, whatever the machine's LC_TIME says.
inline DateFacility fixed_dates(std::chrono::year_month_day today) {
    DateFacility dates("C");
    dates.set_today(today);
    return dates;
}

class HeadlessControl {
  public:
    explicit HeadlessControl(std::chrono::year_month_day today = kFixedToday)
        : form_(make_headless_form(fixed_dates(today))),
          control_(std::make_unique<velmonth>(*form_)) {
        control_->UserControl_Initialize();
        form_->resize(1575, 285);
        form_->show();
    }

    Form& form() { return *form_; }
    velmonth& control() { return *control_; }
    RecordingSurface& surface() { return static_cast<RecordingSurface&>(form_->surface()); }
    TextField& month() { return control_->txtDate(2); }
    TextField& year() { return control_->txtDate(3); }

    // The drawing operations since the last call, one formatted line each.
    std::vector<std::string> take_ops() {
        std::vector<std::string> lines;
        for (const DrawOp& op : surface().take_ops()) lines.push_back(format_op(op));
        return lines;
    }

  private:
    // The form outlives the control, which detaches from it when destroyed.
    std::unique_ptr<Form> form_;
    std::unique_ptr<velmonth> control_;
};

template <class Base = ::testing::Test>
class HeadlessFixtureOn : public Base {
  protected:
    Form& form() { return h.form(); }
    velmonth& control() { return h.control(); }
    RecordingSurface& surface() { return h.surface(); }
    TextField& month() { return h.month(); }
    TextField& year() { return h.year(); }

    HeadlessControl h;
};

using HeadlessFixture = HeadlessFixtureOn<>;

// Which text field has the focus: 1..3, or 0 for none or a button.
inline int focused_field(const Form& form) {
    const Widget* w = form.focused();
    return w && w->design().kind == WidgetKind::TextField ? w->design().index : 0;
}

}  // namespace velmonth::testing
