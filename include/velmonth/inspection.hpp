// What a host or a test may read of a control: a copy of its state record, and a view that adds
// what the control's form holds (its fields, layout and focus). Values only: reading a control
// never hands out the object.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmonth/dates.hpp"
#include "velmonth/platform.hpp"

namespace velmonth {

class Form;

using DayGrid = std::array<std::array<std::int16_t, 7>, 6>;  // [row - 1][column - 1]

// The control's state record, field by field under its published names.
struct ControlState {
    Boolean DroppedDown = False;
    std::int16_t dayfield = 0;
    std::int16_t monthfield = 0;
    DayGrid daygrid{};
    std::int16_t curmonth = 0;
    std::int16_t curyear = 0;
    std::int16_t curday = 0;
    Boolean isenabled = False;
    Boolean insizing = False;
    OleDate datevalue = 0;
    DateFormatType dateformat = DMYFormat;
};

struct FieldView {
    std::string text;
    int sel_start = 0;
    int sel_length = 0;
    int max_length = 0;
    bool enabled = false;
};

// The state and what the form shows of it.
struct ControlView {
    ControlState state;
    std::array<FieldView, 3> fields;  // txtDate(1), txtDate(2), txtDate(3)
    Twips border_width = 0;           // lblBorder.Width
    Twips border_height = 0;          // lblBorder.Height
    Twips open_left = 0;              // cmdOpen.Left
    std::optional<ChildId> focused;   // the focused child, when one has the focus

    // 1..3 for the focused text field; 0 for none or a button.
    int focused_field() const;
};

ControlView make_view(const ControlState& state, const Form& form);

// What the open calendar shows of the state, for the control that paints it and for anyone who
// describes the picture in words.
// The title: the shown month's English name and the year ("December 2026"); empty for a month
// out of range.
std::string calendar_title(const ControlState& state);
// Whether the entry fields show the shown month (their texts read as numbers): only then does the
// selected day, `curday`, carry its disc.
bool fields_show_month(const ControlState& state, std::string_view month_text,
                       std::string_view year_text);

}  // namespace velmonth
