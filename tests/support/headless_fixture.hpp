// A velmonth on a headless form, made the way velmonth-host's `create` makes one: the control is
// initialised, sized to 1575 x 285 twips and shown. Today is fixed and month names are English,
// so every run sees the same fields, grid and drawing. Tests read the control through its
// public members and the inspection view; its children are the form's.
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
#include "velmonth/inspection.hpp"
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

inline ChildId field_id(int index) {
    return static_cast<ChildId>(static_cast<int>(ChildId::txtDate1) + index - 1);
}

// A text field of a control's form, by its index 1..3.
inline TextField& field_of(const Form& form, int index) {
    return static_cast<TextField&>(*form.child(field_id(index)));
}

// The three field texts in index order.
inline std::vector<std::string> field_texts(const Form& form) {
    return {field_of(form, 1).Text(), field_of(form, 2).Text(), field_of(form, 3).Text()};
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
    ControlState state() const { return control_->state(); }
    ControlView view() const { return make_view(control_->state(), *form_); }
    RecordingSurface& surface() { return static_cast<RecordingSurface&>(form_->surface()); }
    TextField& field(int index) { return field_of(*form_, index); }
    Widget& child(ChildId id) { return *form_->child(id); }
    TextField& month() { return field(2); }
    TextField& year() { return field(3); }
    std::vector<std::string> fields() const { return field_texts(*form_); }

    // Opens the calendar on `month` of `year` as a program and a person get there: Value set to
    // the first of a month the control can show, then the year buttons for the rest of the way
    // (a year past 9999 or before 100 has no calendar, but the buttons still step to it).
    void show_month(int year, unsigned month) {
        const int start = year < 100 ? 100 : year > 9999 ? 9999 : year;
        control_->Value(to_ole(ymd(start, month, 1)));
        if (control_->DroppedDown() == False) control_->DropDown();
        const char* button = year < start ? "cmdLeftYear" : "cmdRightYear";
        for (int y = start; y != year; y += year < start ? -1 : 1) {
            try {
                form_->click(button);
            } catch (const Error&) {
                // Outside the supported years the repaint fails; the shown year still moves.
            }
        }
    }

    // The drawing operations since the last call, one formatted line each.
    std::vector<std::string> take_ops() { return take_op_lines(form_->surface()); }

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
    ControlState state() const { return h.state(); }
    ControlView view() const { return h.view(); }
    RecordingSurface& surface() { return h.surface(); }
    TextField& field(int index) { return h.field(index); }
    Widget& child(ChildId id) { return h.child(id); }
    TextField& month() { return h.month(); }
    TextField& year() { return h.year(); }
    std::vector<std::string> fields() const { return h.fields(); }

    HeadlessControl h;
};

using HeadlessFixture = HeadlessFixtureOn<>;

// Which text field has the focus: 1..3, or 0 for none or a button.
inline int focused_field(const Form& form) {
    const Widget* w = form.focused();
    return w && w->design().kind == WidgetKind::TextField ? w->design().index : 0;
}

}  // namespace velmonth::testing
