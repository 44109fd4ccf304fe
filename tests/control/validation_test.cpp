// Field validation and year completion, and what becomes of text that never passed the
// keystroke filter once it is validated and assembled into the stored date.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/headless_fixture.hpp"

namespace velmonth {
namespace {

using testing::focused_field;
using testing::HeadlessControl;
using testing::HeadlessFixture;
using testing::ymd;

using Validation = HeadlessFixture;

struct ValidationRow {
    const char* text;  // written straight into the field (cut to its MaxLength)
    const char* day;
    const char* month;
    const char* year;
};

const ValidationRow kValidationRows[] = {
    {"", "1", "1", "2000"},       {"0", "1", "1", "2000"},
    {"00", "1", "1", "2000"},     {"13", "13", "12", "2013"},
    {"99", "31", "12", "1999"},   {"0000", "1", "1", "0000"},  // day and month keep "00"
    {"123", "12", "12", "1230"},                               // day and month keep "12"
    {"50", "31", "12", "1950"},   {"49", "31", "12", "2049"},
    {"5", "5", "5", "2005"},      {"7", "7", "7", "2007"},
    {"12", "12", "12", "2012"},   {"32", "31", "12", "2032"},
    {"15", "15", "12", "2015"},   {"31", "31", "12", "2031"},
    {"1", "1", "1", "2001"},      {"09", "09", "09", "2009"},
    {"199", "19", "12", "1990"},  {"200", "20", "12", "2000"},
    {"2009", "20", "12", "2009"}, {"12345", "12", "12", "1234"},
};

// Each field validated on its own: the text it ends with, a focus that does not move, a cancel
// flag never set, and a stored date and shown month that do not follow.
TEST_F(Validation, CorrectsEachField) {
    for (const ValidationRow& row : kValidationRows) {
        for (const std::int16_t index : {1, 2, 3}) {
            SCOPED_TRACE("\"" + std::string(row.text) + "\" in field " + std::to_string(index));
            HeadlessControl fresh;
            velmonth& c = fresh.control();
            fresh.form().focus(index == 3 ? ChildId::txtDate3 : ChildId::txtDate2);
            const int focus = focused_field(fresh.form());
            fresh.field(index).setText(row.text);

            Boolean cancel = False;
            c.txtDate_Validate(index, cancel);

            const char* expected = index == 1 ? row.day : index == 2 ? row.month : row.year;
            EXPECT_EQ(fresh.field(index).Text(), expected);
            EXPECT_EQ(cancel, False);
            EXPECT_EQ(focused_field(fresh.form()), focus);
            EXPECT_EQ(fresh.state().datevalue, to_ole(testing::kFixedToday));
            EXPECT_EQ(fresh.state().curday, 12);
            EXPECT_EQ(fresh.state().curmonth, 12);
            EXPECT_EQ(fresh.state().curyear, 2026);
            // The other fields are left alone.
            for (const std::int16_t other : {1, 2, 3}) {
                if (other == index) continue;
                EXPECT_EQ(fresh.field(other).Text(), other == 3 ? "2026" : "12");
            }
        }
    }
}

TEST_F(Validation, IsStableOnItsOwnResult) {
    for (const ValidationRow& row : kValidationRows) {
        for (const std::int16_t index : {1, 2, 3}) {
            SCOPED_TRACE("\"" + std::string(row.text) + "\" in field " + std::to_string(index));
            field(index).setText(row.text);
            Boolean cancel = False;
            control().txtDate_Validate(index, cancel);
            const std::string once = field(index).Text();
            control().txtDate_Validate(index, cancel);
            EXPECT_EQ(field(index).Text(), once);
        }
    }
}

TEST_F(Validation, UnknownIndexChangesNothing) {
    for (const std::int16_t index : {0, 4, -1, 32767}) {
        SCOPED_TRACE(index);
        Boolean cancel = False;
        control().txtDate_Validate(index, cancel);
        EXPECT_EQ(cancel, False);
        EXPECT_EQ(field(1).Text(), "12");
        EXPECT_EQ(month().Text(), "12");
        EXPECT_EQ(year().Text(), "2026");
    }
}

// Whatever a field holds, the focus leaves it: to the other field, to a button, or out of the
// control.
TEST_F(Validation, NeverHoldsTheFocus) {
    const char* texts[] = {"", "0", "13", "99", "ab", ".", "\xff"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        HeadlessControl fresh;
        Form& form = fresh.form();

        form.focus(ChildId::txtDate2);
        fresh.month().setText(text);
        form.focus(ChildId::txtDate3);
        EXPECT_EQ(focused_field(form), 3);

        fresh.year().setText(text);
        form.click("cmdOpen");
        ASSERT_NE(form.focused(), nullptr);
        EXPECT_EQ(form.focused()->design().name, "cmdOpen");
        form.click("cmdOpen");

        form.focus(ChildId::txtDate2);
        fresh.month().setText(text);
        form.leave();
        EXPECT_EQ(form.focused(), nullptr);
    }
}

// Text that reached a field without the keystroke filter. `date` is the stored date expected
// afterwards; nullopt means it keeps the fixture's 12 December 2026.
struct UnfilteredRow {
    const char* name;
    const char* month;
    const char* year;
    std::optional<std::chrono::year_month_day> date;
};

void expect_assembled(HeadlessControl& h, const UnfilteredRow& row) {
    velmonth& c = h.control();
    const OleDate expected = to_ole(row.date.value_or(testing::kFixedToday));
    EXPECT_EQ(h.state().datevalue, expected);
    EXPECT_TRUE(is_valid_ole_date(h.state().datevalue));
    // The fields show the stored date again, in their two- and four-digit forms.
    const auto shown = date_part(h.state().datevalue);
    EXPECT_EQ(h.field(1).Text(), format_digits(static_cast<unsigned>(shown.day()), 2));
    EXPECT_EQ(h.month().Text(), format_digits(static_cast<unsigned>(shown.month()), 2));
    EXPECT_EQ(h.year().Text(), format_digits(static_cast<int>(shown.year()), 4));
    EXPECT_EQ(h.state().curday, static_cast<int>(static_cast<unsigned>(shown.day())));
    EXPECT_EQ(h.state().curmonth, static_cast<int>(static_cast<unsigned>(shown.month())));
    EXPECT_EQ(h.state().curyear, static_cast<int>(shown.year()));
    // And a read of Value always yields a date, the first of that month.
    const OleDate value = c.Value();
    EXPECT_TRUE(is_valid_ole_date(value));
    EXPECT_EQ(value, to_ole(shown.year() / shown.month() / std::chrono::day{1}));
}

const UnfilteredRow kValidatedThenAssembled[] = {
    {"letters as the month", "ab", "2009", ymd(2009, 1, 1)},
    {"a full stop alone as the month", ".", "2009", ymd(2009, 1, 1)},
    {"a sign as the month", "-1", "2009", ymd(2009, 1, 1)},
    {"a long month is cut to two characters", "123456789", "2009", ymd(2009, 12, 1)},
    {"a long year is cut to four characters", "12", "99999999999", ymd(9999, 12, 1)},
    {"an empty year", "12", "", ymd(2000, 12, 1)},
    {"the first supported year", "1", "0100", ymd(100, 1, 1)},
    {"letters as the year", "12", "ab", std::nullopt},
    {"one letter as the year", "12", "x", std::nullopt},
    {"a full stop alone as the year", "12", ".", std::nullopt},
    {"year 0000", "12", "0000", std::nullopt},
    {"a year below 100", "12", "0099", std::nullopt},
    {"a decimal year", "12", "1.5", std::nullopt},
    {"a month with a trailing letter", "1a", "2009", std::nullopt},
    {"a month with a trailing full stop", "7.", "2009", std::nullopt},
    {"bytes above ASCII", "\xc3\xa9", "\xff\xfe", std::nullopt},
};

TEST_F(Validation, UnfilteredTextIsValidatedThenAssembledSafely) {
    for (const UnfilteredRow& row : kValidatedThenAssembled) {
        SCOPED_TRACE(row.name);
        HeadlessControl fresh;
        fresh.form().focus(ChildId::txtDate2);
        fresh.month().setText(row.month);
        fresh.form().focus(ChildId::txtDate3);  // validates the month
        fresh.year().setText(row.year);
        fresh.form().leave();  // validates the year, then assembles
        expect_assembled(fresh, row);
    }
}

// A program may assemble while a field still holds what was typed, before any validation.
const UnfilteredRow kAssembledAsTyped[] = {
    {"one-digit month", "5", "2009", ymd(2009, 5, 1)},
    {"two-digit month", "05", "2009", ymd(2009, 5, 1)},
    {"month 13", "13", "2009", std::nullopt},
    {"month 0", "0", "2009", std::nullopt},
    {"empty month", "", "2009", std::nullopt},
    {"one-digit year", "12", "9", std::nullopt},
    {"two-digit year", "12", "09", std::nullopt},
    {"three-digit year", "12", "200", std::nullopt},
    {"empty fields", "", "", std::nullopt},
    {"letters", "ab", "cdef", std::nullopt},
    {"year 0000", "12", "0000", std::nullopt},
    {"last supported month", "12", "9999", ymd(9999, 12, 1)},
};

TEST_F(Validation, UnvalidatedTextIsAssembledSafely) {
    for (const UnfilteredRow& row : kAssembledAsTyped) {
        SCOPED_TRACE(row.name);
        HeadlessControl fresh;
        fresh.month().setText(row.month);
        fresh.year().setText(row.year);
        fresh.control().updatevalueveldate();
        expect_assembled(fresh, row);
    }
}

// The hidden day field never changes the assembled date.
TEST_F(Validation, DayFieldTextNeverReachesTheValue) {
    for (const char* day : {"", "31", "99", "ab", "0"}) {
        SCOPED_TRACE(day);
        HeadlessControl fresh;
        fresh.field(1).setText(day);
        fresh.month().setText("02");
        fresh.year().setText("2009");
        EXPECT_EQ(fresh.control().Value(), to_ole(ymd(2009, 2, 1)));
        EXPECT_EQ(fresh.field(1).Text(), "01");
    }
}

}  // namespace
}  // namespace velmonth
