// The month grid: which cell of six week rows by seven weekday columns holds each day of the
// shown month, checked by hand for the awkward months and against an independent computation
// for every month of a 400-year cycle.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/headless_fixture.hpp"

namespace velmonth {
namespace {

using testing::error_number_of;
using testing::HeadlessFixture;

using MonthGrid = HeadlessFixture;

// Empty-cell marker used in the kNamedGrids tables, so that each table lines up as the six by
// seven grid it describes.
constexpr std::int16_t _ = -1;

// Every cell -1: what an unsupported year must leave behind, and the blank that expected_layout
// fills.
DayGrid empty_grid() {
    DayGrid g;
    for (auto& row : g) row.fill(-1);
    return g;
}

// Renders the grid as one line per week row with "." for an empty cell; tests append it to failure
// messages so a mismatch shows the whole month.
std::string describe(const DayGrid& g) {
    std::string s;
    for (const auto& row : g) {
        s += '\n';
        for (const std::int16_t v : row)
            s += (v == -1 ? std::string(" .") : " " + std::to_string(v));
    }
    return s;
}

// The grid of a month as the open calendar shows it.
DayGrid build(testing::HeadlessControl& h, int month, int year) {
    // Returns a copy of the control's grid, so a grid kept from one call stays as it was after
    // later builds.
    h.show_month(year, static_cast<unsigned>(month));
    return h.state().daygrid;
}

// --- An independent layout: Sakamoto's weekday and the Gregorian leap rule -------------------

int weekday_of_first(int year, int month) {  // 0 = Sunday
    static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    // January and February are counted as months of the previous year, so a leap day falls at the
    // end of the counted year.
    const int y = month < 3 ? year - 1 : year;
    // The final +1 is the day of the month. For December 2026 it gives (2026 + 506 - 20 + 5 + 4 +
    // 1) % 7 = 2, a Tuesday, as in kNamedGrids. Here it is only called with years from 100 to
    // 9999.
    return (y + y / 4 - y / 100 + y / 400 + t[month - 1] + 1) % 7;
}

int days_in(int year, int month) {
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2000 and 2400 are leap years, 2100 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : lengths[month - 1];
}

DayGrid expected_layout(int year, int month) {
    DayGrid g = empty_grid();
    const int w0 = weekday_of_first(year, month);
    for (int d = 1; d <= days_in(year, month); ++d) {
        // A month that starts on a Sunday leaves row 1 empty.
        const int row = (w0 + d - 1) / 7 + (w0 == 0 ? 2 : 1);
        // For August 2009, which starts on a Saturday, w0 is 6. The 31st lands in row (6 + 30) / 7
        // + 1 = 6 and column 36 % 7 + 1 = 2, matching the hand-checked table.
        const int column = (w0 + d - 1) % 7 + 1;
        // Rows and columns are 1-based here and become 0-based indices only at this access.
        g[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)] =
            static_cast<std::int16_t>(d);
    }
    return g;
}

// The layout rules on their own: each day once and in order, -1 everywhere else, and a new row
// at every Sunday and only there.
void expect_invariants(const DayGrid& g, int days) {
    // expected is the next day number due; last_row and last_column hold the cell of the previous
    // day.
    int expected = 1;
    int last_row = 0, last_column = 0;
    for (int r = 1; r <= 6; ++r) {
        for (int c = 1; c <= 7; ++c) {
            const std::int16_t v =
                g[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
            // Empty cells are not checked here, but the adjacency checks below still fail on any
            // gap between two consecutive days.
            if (v == -1) continue;
            // Inside this void helper, ASSERT returns only from the helper, not from the calling
            // test.
            ASSERT_EQ(v, expected) << "at row " << r << ", column " << c;
            if (expected == 1) {
                // The 1st sits in row 1 unless it is a Sunday in column 1, which moves it to row
                // 2.
                EXPECT_EQ(r, c == 1 ? 2 : 1) << "the 1st";
            } else if (c == 1) {
                // A day in column 1 must open the row after the previous day's, and that previous
                // day must have filled column 7.
                EXPECT_EQ(r, last_row + 1) << "day " << v << " is a Sunday";
                EXPECT_EQ(last_column, 7);
            } else {
                EXPECT_EQ(r, last_row) << "day " << v;
                EXPECT_EQ(c, last_column + 1) << "day " << v;
            }
            last_row = r;
            last_column = c;
            ++expected;
        }
    }
    // Catches a grid that stops short of the month's last day.
    EXPECT_EQ(expected - 1, days);
}

// --- Hand-checked months ---------------------------------------------------------------------

struct NamedGrid {
    const char* name;
    int month, year;
    DayGrid grid;
};

const NamedGrid kNamedGrids[] = {
    {"February 2009 starts on a Sunday",
     2,
     2009,
     {{{_, _, _, _, _, _, _},
       {1, 2, 3, 4, 5, 6, 7},
       {8, 9, 10, 11, 12, 13, 14},
       {15, 16, 17, 18, 19, 20, 21},
       {22, 23, 24, 25, 26, 27, 28},
       {_, _, _, _, _, _, _}}}},
    {"November 2009 starts on a Sunday and reaches row 6",
     11,
     2009,
     {{{_, _, _, _, _, _, _},
       {1, 2, 3, 4, 5, 6, 7},
       {8, 9, 10, 11, 12, 13, 14},
       {15, 16, 17, 18, 19, 20, 21},
       {22, 23, 24, 25, 26, 27, 28},
       {29, 30, _, _, _, _, _}}}},
    {"August 2009 starts on a Saturday and reaches row 6",
     8,
     2009,
     {{{_, _, _, _, _, _, 1},
       {2, 3, 4, 5, 6, 7, 8},
       {9, 10, 11, 12, 13, 14, 15},
       {16, 17, 18, 19, 20, 21, 22},
       {23, 24, 25, 26, 27, 28, 29},
       {30, 31, _, _, _, _, _}}}},
    {"December 2026 starts on a Tuesday",
     12,
     2026,
     {{{_, _, 1, 2, 3, 4, 5},
       {6, 7, 8, 9, 10, 11, 12},
       {13, 14, 15, 16, 17, 18, 19},
       {20, 21, 22, 23, 24, 25, 26},
       {27, 28, 29, 30, 31, _, _},
       {_, _, _, _, _, _, _}}}},
};

TEST_F(MonthGrid, HandCheckedMonths) {
    for (const NamedGrid& row : kNamedGrids) {
        SCOPED_TRACE(row.name);
        // Binding the returned copy to a const reference extends its lifetime to the end of the
        // loop body.
        const DayGrid& g = build(h, row.month, row.year);
        EXPECT_EQ(g, row.grid) << describe(g);
    }
}

struct FirstAndLast {
    const char* name;
    int month, year;
    int first_row, first_column;
    int days;
    int last_row, last_column;
};

// Fields are first row, first column, day count, last row, last column. For example, January 2009
// starts on a Thursday in column 5 and its 31st lands in row 5, column 7.
const FirstAndLast kFirstAndLast[] = {
    {"starts on Sunday", 3, 2009, 2, 1, 31, 6, 3},
    {"starts on Monday", 6, 2009, 1, 2, 30, 5, 3},
    {"starts on Tuesday", 9, 2009, 1, 3, 30, 5, 4},
    {"starts on Wednesday", 4, 2009, 1, 4, 30, 5, 5},
    {"starts on Thursday", 1, 2009, 1, 5, 31, 5, 7},
    {"starts on Friday", 5, 2009, 1, 6, 31, 6, 1},
    {"starts on Saturday", 8, 2009, 1, 7, 31, 6, 2},
    {"leap February", 2, 2012, 1, 4, 29, 5, 4},
    {"common February", 2, 2013, 1, 6, 28, 5, 5},
    {"first supported month", 1, 100, 1, 6, 31, 6, 1},
    {"last supported month", 12, 9999, 1, 4, 31, 5, 6},
};

TEST_F(MonthGrid, PlacesTheFirstAndLastDay) {
    for (const FirstAndLast& row : kFirstAndLast) {
        SCOPED_TRACE(row.name);
        const DayGrid& g = build(h, row.month, row.year);
        const auto at = [&g](int r, int c) {
            return g[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
        };
        EXPECT_EQ(at(row.first_row, row.first_column), 1) << describe(g);
        EXPECT_EQ(at(row.last_row, row.last_column), row.days) << describe(g);
        expect_invariants(g, row.days);
    }
}

TEST_F(MonthGrid, MatchesAnIndependentLayoutOverA400YearCycle) {
    // The Gregorian calendar repeats every 400 years, so these 4800 months cover every layout.
    for (int year = 2000; year < 2400; ++year) {
        for (int month = 1; month <= 12; ++month) {
            const DayGrid& g = build(h, month, year);
            const DayGrid expected = expected_layout(year, month);
            // ASSERT ends the whole test at the first wrong month, instead of flooding the log.
            ASSERT_EQ(g, expected) << month << "/" << year << describe(g);
            expect_invariants(g, days_in(year, month));
            // A failure recorded inside expect_invariants cannot stop this test by itself;
            // HasFailure catches it and FAIL stops here, naming the month.
            if (HasFailure()) FAIL() << month << "/" << year;
        }
    }
}

TEST_F(MonthGrid, AtTheEndsOfTheSupportedYears) {
    // Both ends of the supported range, where the weekday arithmetic meets its smallest and
    // largest years.
    for (const int year : {100, 101, 9998, 9999}) {
        for (int month = 1; month <= 12; ++month) {
            SCOPED_TRACE(std::to_string(month) + "/" + std::to_string(year));
            const DayGrid& g = build(h, month, year);
            EXPECT_EQ(g, expected_layout(year, month)) << describe(g);
        }
    }
}

TEST_F(MonthGrid, ARebuildLeavesNothingOfThePreviousMonth) {
    // A value copy, kept unchanged as the reference for the later rebuilds.
    const DayGrid february = build(h, 2, 2009);
    EXPECT_EQ(build(h, 2, 2009), february) << "the same month twice";
    // August 2009 fills row 6, so rebuilding February 2009 afterwards proves those cells are reset
    // to -1.
    build(h, 8, 2009);  // 31 days reaching row 6
    EXPECT_EQ(build(h, 2, 2009), february) << describe(state().daygrid);
    build(h, 11, 2009);
    // February 2015 starts on a Sunday and needs only rows 2 to 5; it is built right after
    // November 2009, which used row 6.
    EXPECT_EQ(build(h, 2, 2015), expected_layout(2015, 2));  // the shortest layout
}

// Outside 100..9999 there is no calendar: every cell is -1, whatever the grid held before, so no
// press can pick a day; the failure is error 5.
TEST_F(MonthGrid, UnsupportedYearLeavesItEmpty) {
    // Each side of the supported range: just outside it (99, 10000), further out, and the 16-bit
    // extremes.
    const int years[] = {99, 0, -1, -32768, 10000, 32767};
    for (const int year : years) {
        for (const int month : {1, 6, 12}) {
            SCOPED_TRACE(std::to_string(month) + "/" + std::to_string(year));
            // One step short, then the step to it: from a full grid for 99 and 10000, from an
            // already empty one further out.
            const bool below = year < 100;
            // For 99 the start is 100 and the step is left; for -32768 the start is -32767. Above
            // the range, the start is one year lower and the step is right.
            build(h, month, below ? year + 1 : year - 1);
            EXPECT_EQ(
                error_number_of([&] { form().click(below ? "cmdLeftYear" : "cmdRightYear"); }),
                kInvalidCall);
            // The shown year moves even though the repaint raises the error.
            EXPECT_EQ(state().curyear, year);
            EXPECT_EQ(state().daygrid, empty_grid()) << describe(state().daygrid);
        }
    }
}

TEST_F(MonthGrid, YearButtonsPastTheSupportedYearsEmptyTheGrid) {
    // January of year 100, the first supported month.
    control().Value(to_ole(testing::ymd(100, 1, 15)));
    form().click("cmdOpen");
    EXPECT_EQ(state().daygrid, expected_layout(100, 1));

    // Stepping from 100 to 99 fails in the repaint, yet curyear still becomes 99 and the grid is
    // emptied.
    EXPECT_EQ(error_number_of([&] { form().click("cmdLeftYear"); }), kInvalidCall);
    EXPECT_EQ(state().curyear, 99);
    EXPECT_EQ(state().curmonth, 1);
    EXPECT_EQ(state().daygrid, empty_grid());

    // An error number of 0 means the click raised nothing: back in year 100, the full grid
    // returns.
    EXPECT_EQ(error_number_of([&] { form().click("cmdRightYear"); }), 0);
    EXPECT_EQ(state().daygrid, expected_layout(100, 1));

    // From January 99 the month button wraps to December of the same unsupported year 99.
    EXPECT_EQ(error_number_of([&] { form().click("cmdLeftMonth"); }), kInvalidCall);
    EXPECT_EQ(state().curmonth, 12);
    EXPECT_EQ(state().curyear, 99);
    EXPECT_EQ(state().daygrid, empty_grid());
}

TEST_F(MonthGrid, December9999OpensAndTheNextMonthHasNoGrid) {
    // Opening on the last supported day raises no error.
    control().Value(to_ole(testing::ymd(9999, 12, 31)));
    EXPECT_EQ(error_number_of([&] { form().click("cmdOpen"); }), 0);
    EXPECT_EQ(state().daygrid, expected_layout(9999, 12));

    // Stepping past December 9999 wraps both month and year, to January 10000, and empties the
    // grid.
    EXPECT_EQ(error_number_of([&] { form().click("cmdRightMonth"); }), kInvalidCall);
    EXPECT_EQ(state().curmonth, 1);
    EXPECT_EQ(state().curyear, 10000);
    EXPECT_EQ(state().daygrid, empty_grid());
}

}  // namespace
}  // namespace velmonth
