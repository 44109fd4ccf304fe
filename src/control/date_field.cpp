// The segmented date field: showing a date, focus, moving between the fields, validation and
// the rebuild of the date from the fields.
#include <string>

#include "control/arithmetic.hpp"
#include "velmonth/errors.hpp"
#include "velmonth/velmonth.hpp"

namespace velmonth {

void velmonth::showdateinfields(std::int16_t day, std::int16_t month, std::int16_t year) {
    txtDate(record_.dayfield).setText(format_digits(day, 2));
    txtDate(record_.monthfield).setText(format_digits(month, 2));
    txtDate(3).setText(format_digits(year, 4));
    record_.curday = day;
    record_.curmonth = month;
    record_.curyear = year;
    advanced_to_ = 0;  // the fields were rewritten: nothing typed stands before the caret now
}

void velmonth::txtDate_GotFocus(std::int16_t index) {
    advanced_to_ = 0;
    TextField& field = txtDate(index);
    field.setSelStart(0);
    field.setSelLength(static_cast<long long>(field.Text().size()));
}

void velmonth::movetonextfield(std::int16_t index) {
    std::int16_t target = add16(index, 1);
    if (target == 4) target = 2;
    Boolean cancel = False;
    txtDate_Validate(index, cancel);
    txtDate(target).SetFocus();
}

void velmonth::movetoprevfield(std::int16_t index) {
    std::int16_t target = add16(index, -1);
    // The day field is never focused, so nothing precedes it: the focus stays where it is.
    if (target < 1) return;
    if (target == 1) target = 3;
    txtDate(target).SetFocus();
}

void velmonth::txtDate_Validate(std::int16_t index, Boolean&) {
    if (index == record_.dayfield) {
        TextField& field = txtDate(index);
        if (numeric_value(field.Text()) > 31) field.setText("31");
        if (numeric_value(field.Text()) < 1) field.setText("1");
    } else if (index == record_.monthfield) {
        TextField& field = txtDate(index);
        if (numeric_value(field.Text()) > 12) field.setText("12");
        if (!(numeric_value(field.Text()) > 0)) field.setText("1");
    } else if (index == 3) {
        // A short year is completed to four digits: one or two typed digits are the year's
        // last digits (pivot 50), three are its first.
        TextField& field = txtDate(3);
        const std::string text = field.Text();
        switch (text.size()) {
            case 0:
                field.setText("2000");
                break;
            case 1:
                field.setText("200" + text);
                break;
            case 2:
                field.setText((numeric_value(text) < 50 ? "20" : "19") + text);
                break;
            case 3:
                field.setText(text + "0");
                break;
            default:
                break;
        }
    }
}

void velmonth::updatevalueveldate() {
    // Each step absorbs its own failure and the next one runs all the same.
    try {
        const std::string& month = txtDate(record_.monthfield).Text();
        const std::string& year = txtDate(3).Text();
        const std::string text =
            record_.dateformat != DMYFormat ? month + "/01/" + year : "01/" + month + "/" + year;
        record_.datevalue = parse_date_text(text, record_.dateformat);
    } catch (const std::exception&) {
    }
    try {
        const auto date = date_part(record_.datevalue);
        showdateinfields(static_cast<std::int16_t>(static_cast<unsigned>(date.day())),
                         static_cast<std::int16_t>(static_cast<unsigned>(date.month())),
                         static_cast<std::int16_t>(static_cast<int>(date.year())));
    } catch (const std::exception&) {
    }
    try {
        if (record_.DroppedDown != False) CloseUp();
    } catch (const std::exception&) {
    }
}

}  // namespace velmonth
