// Date facilities: OLE dates, calendar arithmetic, text conversions and the facility's month
// names and "today".
#include "velmonth/dates.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "control/arithmetic.hpp"
#include "support/error_number.hpp"
#include "velmonth/errors.hpp"

// glibc's newlocale leaks its copy of LOCPATH on every call while that variable is set, which
// only the locale tests below do.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this for extra suppressions. The pattern drops any leak whose allocation
    // stack passes through the named function.
    return "leak:__argz_add_sep\n";
}
#endif

namespace velmonth {
namespace {

using namespace std::chrono;
using testing::error_number_of;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Builds a date without validating it, so tests can also pass impossible dates such as 29 February
// 2009.
year_month_day ymd(int y, unsigned m, unsigned d) {
    return year{y} / month{m} / day{d};
}

// Formats year-month-day without padding for trace messages. It reads only the fields, so it also
// works on invalid dates.
std::string describe(const year_month_day& date) {
    return std::to_string(static_cast<int>(date.year())) + "-" +
           std::to_string(static_cast<unsigned>(date.month())) + "-" +
           std::to_string(static_cast<unsigned>(date.day()));
}

// ---------------------------------------------------------------------------------------------
// Errors

TEST(Errors, KnownNumbersHaveTheirStandardText) {
    struct Row {
        int number;
        const char* text;
    };
    // Numbers without a text of their own, including 0, large and negative ones, all get the
    // generic text.
    const Row rows[] = {
        {5, "Invalid procedure call or argument"},
        {6, "Overflow"},
        {9, "Subscript out of range"},
        {13, "Type mismatch"},
        {380, "Invalid property value"},
        {0, "Application-defined or object-defined error"},
        {1000, "Application-defined or object-defined error"},
        {-5, "Application-defined or object-defined error"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.number);
        EXPECT_STREQ(error_text(row.number), row.text);
        // An Error built from a number reports that number and the same text as error_text.
        const Error error(row.number);
        EXPECT_EQ(error.number(), row.number);
        EXPECT_STREQ(error.what(), row.text);
    }
}

// to_int16 accepts -32768..32767. One past either end and the long long extremes raise overflow
// instead of wrapping; 32768 would otherwise wrap to -32768.
TEST(Errors, SixteenBitConversionOverflowsInsteadOfWrapping) {
    EXPECT_EQ(to_int16(32767), 32767);
    EXPECT_EQ(to_int16(-32768), -32768);
    EXPECT_EQ(to_int16(0), 0);
    for (long long bad : {32768LL, -32769LL, LLONG_MAX, LLONG_MIN}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(error_number_of([&] { to_int16(bad); }), kOverflow);
    }
    EXPECT_EQ(add16(32766, 1), 32767);
    // add16 checks the sum against the same range: 32767 + 1 and -32768 - 1 both overflow.
    EXPECT_EQ(error_number_of([] { add16(32767, 1); }), kOverflow);
    EXPECT_EQ(error_number_of([] { add16(-32768, -1); }), kOverflow);
}

// ---------------------------------------------------------------------------------------------
// OLE dates

struct OleRow {
    // The OLE value: days from 30 December 1899, with the fraction as the time of day.
    double ole;
    year_month_day date;
    // Expected time of day in whole seconds after rounding.
    long long seconds;
};

// Runs one row through from_ole, date_part and is_valid_ole_date. date_part must give the same
// date as from_ole.
void expect_from_ole(const OleRow& row) {
    SCOPED_TRACE(::testing::Message() << "ole " << row.ole << " -> " << describe(row.date) << " + "
                                      << row.seconds << "s");
    const DateTime result = from_ole(row.ole);
    EXPECT_EQ(result.date, row.date) << describe(result.date);
    EXPECT_EQ(result.time_of_day.count(), row.seconds);
    EXPECT_EQ(date_part(row.ole), row.date);
    EXPECT_TRUE(is_valid_ole_date(row.ole));
}

TEST(OleDate, KnownDayNumbers) {
    // Day 0 is 30 December 1899 and fractions give hours: 39873.25 is 06:00. Days 60 and 61 are
    // consecutive calendar days, with no 29 February 1900 between them.
    const OleRow rows[] = {
        {0, ymd(1899, 12, 30), 0},       {1, ymd(1899, 12, 31), 0},
        {2, ymd(1900, 1, 1), 0},         {60, ymd(1900, 2, 28), 0},
        {61, ymd(1900, 3, 1), 0},  // 1900 is not a leap year
        {39873, ymd(2009, 3, 1), 0},     {39873.25, ymd(2009, 3, 1), 6 * 3600},
        {2958465, ymd(9999, 12, 31), 0}, {2958465.5, ymd(9999, 12, 31), 12 * 3600},
        {-657434, ymd(100, 1, 1), 0},    {-657434.75, ymd(100, 1, 1), 18 * 3600},
        {-1, ymd(1899, 12, 29), 0},      {-36522, ymd(1800, 1, 1), 0},
    };
    for (const OleRow& row : rows) expect_from_ole(row);
}

// For negative values the integer part picks the day and the fraction's magnitude is the time
// within it. So -1.25 is day -1 (29 December 1899) at 06:00, not 28 December at 18:00.
TEST(OleDate, NegativeFractionCountsAwayFromZero) {
    const OleRow rows[] = {
        {-0.5, ymd(1899, 12, 30), 12 * 3600}, {-0.25, ymd(1899, 12, 30), 6 * 3600},
        {-1.25, ymd(1899, 12, 29), 6 * 3600}, {-1.75, ymd(1899, 12, 29), 18 * 3600},
        {-2.5, ymd(1899, 12, 28), 12 * 3600}, {0.25, ymd(1899, 12, 30), 6 * 3600},
        {1.75, ymd(1899, 12, 31), 18 * 3600},
    };
    for (const OleRow& row : rows) {
        // The inverse must give back the value: on day 0 the fraction comes back positive (-0.25
        // becomes 0.25), while on negative days it stays negative (-1.75 stays -1.75).
        expect_from_ole(row);
        // 30 December 1899 is day 0 with either sign; to_ole writes it positive.
        EXPECT_EQ(to_ole(row.date, seconds{row.seconds}),
                  row.ole > -1 ? std::fabs(row.ole) : row.ole);
    }
}

// Fractions of a second round to the nearest whole second: 0.4 s rounds down and 0.6 s up. On
// negative days the rounding uses the magnitude, so -(1 + 0.6 s) is 29 December at 00:00:01.
TEST(OleDate, TimeOfDayRoundsToTheNearestSecond) {
    constexpr double kSecond = 1.0 / 86400;
    const OleRow rows[] = {
        {0.5 + 0.4 * kSecond, ymd(1899, 12, 30), 12 * 3600},
        {0.5 + 0.6 * kSecond, ymd(1899, 12, 30), 12 * 3600 + 1},
        {39873 + 86398.7 * kSecond, ymd(2009, 3, 1), 86399},
        {-(1 + 0.6 * kSecond), ymd(1899, 12, 29), 1},
    };
    for (const OleRow& row : rows) expect_from_ole(row);
}

// A time that rounds up to 86400 seconds carries into midnight of the next calendar day. For
// example, 1 - 0.1 s is day 0 at 23:59:59.9, which becomes 31 December at 00:00.
TEST(OleDate, RoundingToMidnightGivesTheNextDay) {
    constexpr double kTenthSecond = 0.1 / 86400;
    const OleRow rows[] = {
        {1 - kTenthSecond, ymd(1899, 12, 31), 0},
        {39873 - kTenthSecond, ymd(2009, 3, 1), 0},
        // Negative dates: the day after 29 December 1899 is 30 December, the day after
        // 30 December is 31 December.
        {-(1 + 1 - kTenthSecond), ymd(1899, 12, 30), 0},
        {-(1 - kTenthSecond), ymd(1899, 12, 31), 0},
        {-(657434 + 1 - kTenthSecond), ymd(100, 1, 2), 0},
    };
    for (const OleRow& row : rows) expect_from_ole(row);
}

// The largest double below 2958466 is still 31 December 9999. Its time stays at 86399 seconds
// rather than carrying to a day outside the range.
TEST(OleDate, LastFractionOfTheRangeStaysOnItsLastSecond) {
    const double last = std::nextafter(2958466.0, 0.0);
    ASSERT_TRUE(is_valid_ole_date(last));
    expect_from_ole({last, ymd(9999, 12, 31), 86399});
}

// The valid range runs from any time on 1 January 100 (day -657434, with fractions down to just
// above -657435) to just below 2958466.
TEST(OleDate, OnePastEitherEndIsInvalid) {
    const double inside[] = {-657434, std::nextafter(-657435.0, 0.0), 2958465,
                             std::nextafter(2958466.0, 0.0)};
    for (double d : inside) {
        SCOPED_TRACE(d);
        EXPECT_TRUE(is_valid_ole_date(d));
    }
    // -657435.5 lies on a day before the range, so its fraction does not bring it back in. The
    // same holds just past the upper end.
    const double outside[] = {-657435,    -657435.5, -657436, 2958466,
                              2958466.25, 2958467,   -1e300,  1e300};
    for (double d : outside) {
        SCOPED_TRACE(d);
        EXPECT_FALSE(is_valid_ole_date(d));
        EXPECT_EQ(error_number_of([&] { from_ole(d); }), kInvalidCall);
        EXPECT_EQ(error_number_of([&] { date_part(d); }), kInvalidCall);
    }
}

// NaN and infinities of either sign are refused by validation and by both conversions.
TEST(OleDate, NonFiniteValuesAreInvalid) {
    for (double d : {kNaN, -kNaN, kInf, -kInf}) {
        SCOPED_TRACE(d);
        EXPECT_FALSE(is_valid_ole_date(d));
        EXPECT_EQ(error_number_of([&] { from_ole(d); }), kInvalidCall);
        EXPECT_EQ(error_number_of([&] { date_part(d); }), kInvalidCall);
    }
}

TEST(OleDate, ToOleGivesKnownDayNumbers) {
    EXPECT_EQ(to_ole(ymd(1899, 12, 30)), 0.0);
    EXPECT_EQ(to_ole(ymd(1900, 1, 1)), 2.0);
    EXPECT_EQ(to_ole(ymd(2009, 3, 1)), 39873.0);
    EXPECT_EQ(to_ole(ymd(2009, 3, 1), hours{6}), 39873.25);
    EXPECT_EQ(to_ole(kLastDate), 2958465.0);
    EXPECT_EQ(to_ole(kFirstDate), -657434.0);
    // On a negative day the fraction is written negative: noon of the first date is -657434.5.
    EXPECT_EQ(to_ole(kFirstDate, hours{12}), -657434.5);
}

// Rejected inputs include dates the type can hold that do not exist (29 February 2009, month 13,
// day 0), years outside 100..9999, and times outside 0..86399 seconds.
TEST(OleDate, ToOleRejectsDatesAndTimesItCannotRepresent) {
    struct Row {
        year_month_day date;
        long long seconds;
    };
    const Row rows[] = {
        {ymd(2009, 2, 29), 0}, {ymd(2009, 4, 31), 0},    {ymd(2009, 13, 1), 0},
        {ymd(2009, 1, 0), 0},  {ymd(99, 12, 31), 0},     {ymd(10000, 1, 1), 0},
        {ymd(2009, 1, 1), -1}, {ymd(2009, 1, 1), 86400}, {ymd(2009, 1, 1), LLONG_MIN},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << describe(row.date) << " + " << row.seconds << "s");
        EXPECT_EQ(error_number_of([&] { to_ole(row.date, seconds{row.seconds}); }), kInvalidCall);
    }
}

TEST(OleDate, RoundTripsEveryFirstOfMonthInA400YearCycle) {
    // 1700..2099 straddles the epoch, so negative dates are covered as well.
    const long long times[] = {0, 1, 6 * 3600, 12 * 3600, 86399};
    // The loop makes 400 years × 12 months × 5 times = 24000 round trips.
    for (int y = 1700; y < 2100; ++y) {
        for (unsigned m = 1; m <= 12; ++m) {
            const year_month_day date = ymd(y, m, 1);
            for (long long t : times) {
                const double ole = to_ole(date, seconds{t});
                const DateTime back = from_ole(ole);
                if (back.date != date || back.time_of_day.count() != t) {
                    ADD_FAILURE() << describe(date) << " + " << t << "s -> " << ole << " -> "
                                  << describe(back.date) << " + " << back.time_of_day.count()
                                  << "s";
                    // Stops at the first mismatch, so a broken conversion reports one failure
                    // instead of thousands.
                    return;
                }
            }
        }
    }
    // A Gregorian cycle is exactly 146097 days long.
    EXPECT_EQ(to_ole(ymd(2100, 1, 1)) - to_ole(ymd(1700, 1, 1)), 146097.0);
}

// ---------------------------------------------------------------------------------------------
// Calendar arithmetic

struct StepRow {
    // Starting date of the step.
    year_month_day from;
    // Step count, in the unit the test names.
    long long step;
    // Expected date after the step.
    year_month_day to;
};

// Adding months keeps the day when the target month has it and otherwise takes that month's last
// day. For example, 30 March 2009 minus 13 months is February 2008, which ends on the 29th.
TEST(Calendar, AddMonthsFallsBackToTheLastDayOfTheTargetMonth) {
    const StepRow rows[] = {
        {ymd(2009, 1, 31), 1, ymd(2009, 2, 28)},  // common February
        {ymd(2008, 1, 31), 1, ymd(2008, 2, 29)},  // leap February
        {ymd(2000, 1, 31), 1, ymd(2000, 2, 29)},  // leap by the 400-year rule
        {ymd(1900, 1, 31), 1, ymd(1900, 2, 28)},  // not leap by the 100-year rule
        {ymd(2009, 3, 31), 1, ymd(2009, 4, 30)},   {ymd(2009, 3, 31), -1, ymd(2009, 2, 28)},
        {ymd(2009, 5, 31), -12, ymd(2008, 5, 31)}, {ymd(2009, 3, 30), -13, ymd(2008, 2, 29)},
        {ymd(2009, 12, 31), 2, ymd(2010, 2, 28)},   // across a year
        {ymd(2010, 1, 15), -1, ymd(2009, 12, 15)},  // back across a year
        {ymd(2009, 1, 15), 0, ymd(2009, 1, 15)},   {ymd(2009, 1, 15), 120, ymd(2019, 1, 15)},
        {ymd(1899, 11, 30), 1, ymd(1899, 12, 30)},  // from a negative date onto the epoch
        {ymd(9999, 11, 30), 1, ymd(9999, 12, 30)}, {ymd(100, 2, 28), -1, ymd(100, 1, 28)},
    };
    for (const StepRow& row : rows) {
        SCOPED_TRACE(::testing::Message() << describe(row.from) << " + " << row.step << " months");
        // Each row runs at midnight and at 18:00, and the time of day must come through unchanged.
        for (long long t : {0LL, 18 * 3600LL}) {
            // add_months takes and returns OLE values, so the date goes through to_ole and back.
            const DateTime result = from_ole(add_months(to_ole(row.from, seconds{t}), row.step));
            EXPECT_EQ(result.date, row.to) << describe(result.date);
            EXPECT_EQ(result.time_of_day.count(), t) << "the time of day is kept";
        }
    }
}

// A step from 29 February lands on 28 February in a common year. 2100 is common by the 100-year
// rule, while 2400 is leap by the 400-year rule.
TEST(Calendar, AddYearsFromALeapDay) {
    const StepRow rows[] = {
        {ymd(2008, 2, 29), 1, ymd(2009, 2, 28)},      {ymd(2008, 2, 29), 4, ymd(2012, 2, 29)},
        {ymd(2008, 2, 29), -1, ymd(2007, 2, 28)},     {ymd(2008, 2, 29), -100, ymd(1908, 2, 29)},
        {ymd(2000, 2, 29), 100, ymd(2100, 2, 28)},    {ymd(2000, 2, 29), 400, ymd(2400, 2, 29)},
        {ymd(2009, 6, 15), 0, ymd(2009, 6, 15)},      {ymd(100, 1, 1), 9899, ymd(9999, 1, 1)},
        {ymd(9999, 12, 31), -9899, ymd(100, 12, 31)},
    };
    for (const StepRow& row : rows) {
        SCOPED_TRACE(::testing::Message() << describe(row.from) << " + " << row.step << " years");
        const DateTime result = from_ole(add_years(to_ole(row.from, hours{6}), row.step));
        EXPECT_EQ(result.date, row.to) << describe(result.date);
        EXPECT_EQ(result.time_of_day, hours{6});
    }
}

// 3615899 days is the whole span from 2958465 down to -657434, so stepping it from the first date
// must reach the last.
TEST(Calendar, AddDaysCrossesMonthsYearsAndTheEpoch) {
    const StepRow rows[] = {
        {ymd(2009, 2, 28), 1, ymd(2009, 3, 1)},       {ymd(2008, 2, 28), 1, ymd(2008, 2, 29)},
        {ymd(2009, 12, 31), 1, ymd(2010, 1, 1)},      {ymd(2009, 1, 1), -1, ymd(2008, 12, 31)},
        {ymd(1899, 12, 31), -2, ymd(1899, 12, 29)},   {ymd(1899, 12, 29), 3, ymd(1900, 1, 1)},
        {ymd(100, 1, 1), 3615899, ymd(9999, 12, 31)},
    };
    for (const StepRow& row : rows) {
        SCOPED_TRACE(::testing::Message() << describe(row.from) << " + " << row.step << " days");
        const DateTime result = from_ole(add_days(to_ole(row.from, hours{12}), row.step));
        EXPECT_EQ(result.date, row.to) << describe(result.date);
        EXPECT_EQ(result.time_of_day, hours{12});
    }
    // 30 December 1899 12:00 is -0.5 as well as 0.5; a day earlier is -1.5 either way.
    EXPECT_EQ(add_days(-0.5, -1), -1.5);
    // Both spellings of noon on day 0 step back to the same negative value.
    EXPECT_EQ(add_days(0.5, -1), -1.5);
}

// Each case must raise the invalid-call error. These include steps past either end, long long
// extremes whose conversion could overflow, and 2^32 steps, which a 32-bit count would truncate to
// 0. Starts that are not valid OLE dates fail even with a step of 0 or with a step that would
// bring them back in range.
TEST(Calendar, ArithmeticLeavingTheRangeFailsWithError5) {
    const double first = -657434.25;  // 1 January 100, 06:00
    const double last = 2958465.75;   // 31 December 9999, 18:00
    const double mid = 39873;
    struct Row {
        const char* what;
        double (*add)(double, long long);
        double from;
        long long step;
    };
    const Row rows[] = {
        {"days", add_days, last, 1},
        {"days", add_days, first, -1},
        {"days", add_days, mid, LLONG_MAX},
        {"days", add_days, mid, LLONG_MIN},
        {"days", add_days, mid, 1000000000000000LL},
        {"months", add_months, last, 1},
        {"months", add_months, first, -1},
        {"months", add_months, mid, LLONG_MAX},
        {"months", add_months, mid, LLONG_MIN},
        {"months", add_months, mid, 1LL << 32},  // would wrap to 0 in 32 bits
        {"years", add_years, last, 1},
        {"years", add_years, first, -1},
        {"years", add_years, mid, 1000000000000000LL},
        {"years", add_years, mid, LLONG_MAX},
        {"years", add_years, mid, LLONG_MIN},
        {"years", add_years, mid, 1LL << 32},
        {"years", add_years, mid, 7991},   // 2009 + 7991 = 10000
        {"years", add_years, mid, -1910},  // 99
        {"days", add_days, kNaN, 0},
        {"months", add_months, kInf, 0},
        {"years", add_years, 2958466, 0},
        {"years", add_years, 2958466, -1},  // an invalid start fails even if the result fits
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.from << " + " << row.step << " " << row.what);
        EXPECT_EQ(error_number_of([&] { row.add(row.from, row.step); }), kInvalidCall);
    }
}

// A day past the end of the month becomes the month's last day, while days that exist are kept. A
// month of 13 or a day of 0 raises the invalid-call error.
TEST(Calendar, ClampToMonthEnd) {
    struct Row {
        year_month ym;
        unsigned d;
        year_month_day expected;
    };
    const Row rows[] = {
        {year{2009} / February, 31, ymd(2009, 2, 28)},
        {year{2008} / February, 30, ymd(2008, 2, 29)},
        {year{2009} / April, 31, ymd(2009, 4, 30)},
        {year{2009} / April, 30, ymd(2009, 4, 30)},
        {year{2009} / April, 15, ymd(2009, 4, 15)},
        {year{2009} / January, 1, ymd(2009, 1, 1)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(describe(row.expected));
        EXPECT_EQ(clamp_to_month_end(row.ym, day{row.d}), row.expected);
    }
    EXPECT_EQ(error_number_of([] { clamp_to_month_end(year{2009} / month{13}, day{1}); }),
              kInvalidCall);
    EXPECT_EQ(error_number_of([] { clamp_to_month_end(year{2009} / March, day{0}); }),
              kInvalidCall);
}

// Weekdays are numbered Sunday 1 through Saturday 7; a date that does not exist is refused.
TEST(Calendar, WeekdaysCountFromSunday) {
    struct Row {
        year_month_day date;
        int weekday;
    };
    const Row rows[] = {
        {ymd(2009, 2, 1), 1},    // Sunday
        {ymd(2026, 12, 1), 3},   // Tuesday
        {ymd(2009, 8, 1), 7},    // Saturday
        {ymd(1899, 12, 30), 7},  // Saturday
        {ymd(2000, 1, 1), 7},    // Saturday
        {ymd(100, 1, 1), 6},     // Friday
        {ymd(9999, 12, 31), 6},  // Friday
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(describe(row.date));
        EXPECT_EQ(weekday_sunday_first(row.date), row.weekday);
    }
    EXPECT_EQ(error_number_of([] { weekday_sunday_first(ymd(2009, 2, 30)); }), kInvalidCall);
}

// ---------------------------------------------------------------------------------------------
// Date text

TEST(DateText, AcceptsThreeNumbersInTheGivenOrder) {
    struct Row {
        std::string_view text;
        DateFormatType order;
        year_month_day date;
    };
    // Day and month may have any number of leading zeros ("001" reads as 1). The same text gives
    // different dates in the two orders. The year must lie in 100..9999.
    const Row rows[] = {
        {"01/05/2009", DMYFormat, ymd(2009, 5, 1)},   {"01/05/2009", MDYFormat, ymd(2009, 1, 5)},
        {"1/5/2009", DMYFormat, ymd(2009, 5, 1)},     {"1/5/2009", MDYFormat, ymd(2009, 1, 5)},
        {"31/12/9999", DMYFormat, ymd(9999, 12, 31)}, {"12/31/9999", MDYFormat, ymd(9999, 12, 31)},
        {"1/1/0100", DMYFormat, ymd(100, 1, 1)},      {"29/02/2008", DMYFormat, ymd(2008, 2, 29)},
        {"02/29/2000", MDYFormat, ymd(2000, 2, 29)},  {"30/12/1899", DMYFormat, ymd(1899, 12, 30)},
        {"001/005/2009", DMYFormat, ymd(2009, 5, 1)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message()
                     << '"' << row.text << "\" " << (row.order == DMYFormat ? "DMY" : "MDY"));
        const double ole = parse_date_text(row.text, row.order);
        EXPECT_EQ(ole, to_ole(row.date));
        // Parsed dates carry no time of day.
        EXPECT_EQ(from_ole(ole).time_of_day.count(), 0) << "midnight";
    }
}

TEST(DateText, RejectsAnythingElseWithTypeMismatch) {
    // A 1000-digit run, far beyond any integer type, must be refused rather than overflow into a
    // small number.
    const std::string long_run(1000, '9');
    // These texts are malformed in either order: missing fields, extra separators, signs, spaces,
    // other separators or decimals, zero or overlarge fields, years outside the range, non-ASCII
    // digits, embedded NULs and runs long enough to overflow a counter.
    const std::vector<std::string> both_orders = {
        "",
        "01//",
        "01//2009",
        "//",
        "/5/2009",
        "1/5/",
        "1/5",
        "2009",
        "01/05/09",
        "01/05/0099",
        "01/05/0000",
        "1/5/10000",
        "1/5/20091",
        "a/b/c",
        "01/05/2009/1",
        "01/05/2009/",
        "+1/5/2009",
        "-1/5/2009",
        " 1/5/2009",
        "1/5/2009 ",
        "1 /5/2009",
        "1/5/ 2009",
        "1-5-2009",
        "1.5/5/2009",
        "1/5/2009.0",
        "0/5/2009",
        "5/0/2009",
        "13/13/2009",
        "32/32/2009",
        "1/5/2\xd9\xa0\xd9\xa0",  // Arabic-Indic digits are not ASCII digits
        std::string("1/5/2009\0", 9),
        std::string("1\0/5/2009", 9),
        long_run + "/5/2009",
        "5/" + long_run + "/2009",
        "5/5/" + long_run,
        "4294967297/5/2009",  // 1 after 32-bit wrap-around
    };
    struct Row {
        std::string text;
        DateFormatType order;
    };
    std::vector<Row> rows;
    for (const std::string& text : both_orders) {
        // Each text is checked in both orders.
        rows.push_back({text, DMYFormat});
        rows.push_back({text, MDYFormat});
    }
    // These rows are refused only in the order given; read in the other order some of them are
    // real dates, such as 01/13/2009 as MDY. 29/02/1900 fails because 1900 is a common year.
    rows.push_back({"31/02/2009", DMYFormat});
    rows.push_back({"02/31/2009", MDYFormat});
    rows.push_back({"29/02/2009", DMYFormat});
    rows.push_back({"29/02/1900", DMYFormat});
    rows.push_back({"01/13/2009", DMYFormat});
    rows.push_back({"13/01/2009", MDYFormat});
    rows.push_back({"31/04/2009", DMYFormat});
    // An order value that is neither DMY nor MDY is refused as well.
    rows.push_back({"1/5/2009", static_cast<DateFormatType>(7)});

    for (const Row& row : rows) {
        // The trace shows at most 40 characters so long runs do not flood the output.
        SCOPED_TRACE(::testing::Message() << '"' << row.text.substr(0, 40) << "\" order "
                                          << static_cast<int>(row.order));
        EXPECT_EQ(error_number_of([&] { parse_date_text(row.text, row.order); }), kTypeMismatch);
    }
}

// ---------------------------------------------------------------------------------------------
// Number text

TEST(NumberText, FormatDigitsPadsOnTheLeft) {
    struct Row {
        long long value;
        int width;
        const char* text;
    };
    // Zeros pad the digits to the width, and the minus sign comes before the zeros without
    // counting toward the width: -5 at width 2 gives "-05". A width of zero or less, or one
    // shorter than the digits, gives them in full, and LLONG_MIN keeps all 19 digits.
    const Row rows[] = {
        {0, 2, "00"},
        {5, 2, "05"},
        {12, 2, "12"},
        {123, 2, "123"},  // too long: in full
        {2009, 4, "2009"},
        {99, 4, "0099"},
        {100, 4, "0100"},
        {7, 1, "7"},
        {7, 0, "7"},
        {7, -3, "7"},
        {0, 0, "0"},
        {-5, 2, "-05"},
        {-123, 2, "-123"},
        {-5, 0, "-5"},
        {LLONG_MAX, 20, "09223372036854775807"},
        {LLONG_MIN, 1, "-9223372036854775808"},
        {LLONG_MIN, 20, "-09223372036854775808"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.value << " width " << row.width);
        EXPECT_EQ(format_digits(row.value, row.width), row.text);
    }
    // A width of INT_MAX raises the invalid-call error.
    EXPECT_EQ(error_number_of([] { format_digits(1, INT_MAX); }), kInvalidCall);
}

TEST(NumberText, NumericValueReadsTheLeadingDecimalNumber) {
    struct Row {
        std::string_view text;
        double value;
    };
    // Only an unsigned decimal is read: digits, an optional point and more digits, stopping at the
    // first other character. Text with no leading number gives 0, and that includes a sign,
    // leading space, hex, exponent, inf or nan. For example, "1.2.3" stops at the second point and
    // gives 1.2.
    const Row rows[] = {
        {"07", 7},    {"12abc", 12}, {"1.5", 1.5},    {"1.2.3", 1.2}, {".", 0},   {"", 0},
        {"abc", 0},   {"-3", 0},     {"+3", 0},       {".5", 0.5},    {"5.", 5},  {" 5", 0},
        {"1,5", 1},   {"1e5", 1},    {"0x1A", 0},     {"inf", 0},     {"nan", 0}, {"2009", 2009},
        {"00000", 0}, {"12 34", 12}, {"3.25x", 3.25},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << '"' << row.text << '"');
        EXPECT_EQ(numeric_value(row.text), row.value);
    }
}

// Leading zeros and trailing fraction zeros of any length must not disturb the result. 400 nines
// must exceed 1e300, and a digit 401 places after the point must land in [0, 1e-300).
TEST(NumberText, NumericValueSurvivesVeryLongDigitRuns) {
    EXPECT_GT(numeric_value(std::string(400, '9')), 1e300);
    EXPECT_EQ(numeric_value(std::string(100000, '0') + "12"), 12.0);
    EXPECT_EQ(numeric_value("1." + std::string(100000, '0') + "1x"), 1.0);
    const double tiny = numeric_value("0." + std::string(400, '0') + "1");
    EXPECT_GE(tiny, 0.0);
    EXPECT_LT(tiny, 1e-300);
    EXPECT_GT(numeric_value(std::string(100000, '7') + ".5"), 1e300);
}

TEST(NumberText, RoundHalfEven) {
    struct Row {
        double in;
        double out;
    };
    // Ties go to the even neighbour (0.5 to 0, 2.5 to 2, -2.5 to -2), and results of zero keep the
    // input's sign. The neighbours of 0.5 are not ties. 2^52 - 0.5 is exact and ties up to the
    // even 2^52.
    const Row rows[] = {
        {0.5, 0},
        {1.5, 2},
        {2.5, 2},
        {3.5, 4},
        {-0.5, -0.0},
        {-1.5, -2},
        {-2.5, -2},
        {1.4, 1},
        {1.6, 2},
        {-1.6, -2},
        {-0.4, -0.0},
        {0.0, 0.0},
        {-0.0, -0.0},
        {std::nextafter(0.5, 0.0), 0},
        {std::nextafter(0.5, 1.0), 1},
        {4503599627370495.5, 4503599627370496.0},  // 2^52 - 0.5
        {4503599627370497.0, 4503599627370497.0},
        {1e300, 1e300},
        {kInf, kInf},
        {-kInf, -kInf},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.in);
        const double out = round_half_even(row.in);
        EXPECT_EQ(out, row.out);
        EXPECT_EQ(std::signbit(out), std::signbit(row.out)) << "sign of zero";
    }
    EXPECT_TRUE(std::isnan(round_half_even(kNaN)));
}

// The results are captured under FE_UPWARD, and the mode is restored before any comparison, so
// later tests run in the saved mode.
TEST(NumberText, RoundHalfEvenIgnoresTheFloatingPointRoundingMode) {
    const int saved = std::fegetround();
    ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
    const double a = round_half_even(2.5);
    const double b = round_half_even(0.4);
    const double c = round_half_even(-1.5);
    std::fesetround(saved);
    EXPECT_EQ(a, 2.0);
    EXPECT_EQ(b, 0.0);
    EXPECT_EQ(c, -2.0);
}

// ---------------------------------------------------------------------------------------------
// Month names, long dates and today

TEST(MonthNames, EnglishNames) {
    EXPECT_EQ(english_month_name(1), "January");
    EXPECT_EQ(english_month_name(5), "May");
    EXPECT_EQ(english_month_name(12), "December");
    // Numbers outside 1..12 give an empty name rather than an error.
    EXPECT_EQ(english_month_name(0), "");
    EXPECT_EQ(english_month_name(13), "");
}

TEST(DateFacility, CLocaleUsesEnglishMonthNames) {
    const DateFacility facility("C");
    for (unsigned m = 1; m <= 12; ++m) {
        SCOPED_TRACE(m);
        EXPECT_EQ(facility.month_name(m), english_month_name(m));
    }
}

// A locale name that cannot be opened does not fail construction; it gives the English names.
TEST(DateFacility, UnknownLocaleFallsBackToEnglish) {
    const DateFacility facility("xx_NOWHERE.nonexistent-charset");
    EXPECT_EQ(facility.month_name(1), "January");
    EXPECT_EQ(facility.month_name(12), "December");
}

// Month names of a real language, in UTF-8 and in a one-byte character set: locales made with
// localedef into a folder of the test's own, which LOCPATH points to.
class LocaleNames : public ::testing::Test {
  protected:
    // Creates a private folder and compiles de_DE in two character sets into it. If mkdtemp fails
    // dir_ stays empty, and any localedef failure clears made_; SetUp checks both.
    static void SetUpTestSuite() {
        char templ[] = "/tmp/velmonth-locales-XXXXXX";
        if (!::mkdtemp(templ)) return;
        dir_ = templ;
        for (const char* charset : {"UTF-8", "ISO-8859-1"}) {
            // The folder path is single-quoted for the shell and localedef's output is discarded.
            const std::string command = std::string("localedef -i de_DE -f ") + charset + " '" +
                                        dir_ + "/de_DE." + charset + "' >/dev/null 2>&1";
            if (std::system(command.c_str()) != 0) made_ = false;
        }
    }
    // Removes the folder only when one was created.
    static void TearDownTestSuite() {
        if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    void SetUp() override {
        // Never passed over: the project installs the locales package that localedef needs.
        ASSERT_FALSE(dir_.empty() || !made_) << "localedef cannot make de_DE here";
        // Records the four variables, or that they were unset, before the tests change them, so
        // TearDown can put back exactly what was there.
        for (const char* var : {"LOCPATH", "LC_ALL", "LC_TIME", "LANG"}) {
            const char* v = std::getenv(var);
            saved_.emplace_back(var, v ? std::optional<std::string>(v) : std::nullopt);
        }
        ::setenv("LOCPATH", dir_.c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [var, value] : saved_) {
            // A variable that was unset is removed rather than set to an empty value, which is a
            // different state.
            if (value)
                ::setenv(var, value->c_str(), 1);
            else
                ::unsetenv(var);
        }
    }

    // Shared by every test of the suite, set once in SetUpTestSuite.
    static inline std::string dir_;
    // Starts true; any failed localedef run clears it.
    static inline bool made_ = true;
    // Per-test record of the variables as they were before SetUp.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Both locales must give the same UTF-8 bytes, so names from the one-byte character set are
// converted. The long date is day, month name and year.
TEST_F(LocaleNames, ComeInUtf8WhateverTheLocalesCharacterSet) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.ISO-8859-1"}) {
        SCOPED_TRACE(name);
        const DateFacility facility(name);
        EXPECT_EQ(facility.month_name(3), "M\xC3\xA4rz");
        EXPECT_EQ(facility.month_name(12), "Dezember");
        EXPECT_EQ(facility.long_date(ymd(2026, 3, 5)), "5 M\xC3\xA4rz 2026");
    }
}

// A facility made without a name reads the environment: one that ignored it would give the
// English names.
TEST_F(LocaleNames, TheDefaultFacilityReadsTheEnvironment) {
    ::unsetenv("LC_TIME");
    ::unsetenv("LANG");
    ::setenv("LC_ALL", "de_DE.UTF-8", 1);
    // Built with no locale name, after LC_ALL was set just above.
    const DateFacility facility;
    EXPECT_EQ(facility.month_name(3), "M\xC3\xA4rz");
    EXPECT_EQ(facility.long_date(ymd(2026, 12, 12)), "12 Dezember 2026");
}

// LC_ALL, when set and non-empty, wins over LC_TIME, which wins over LANG, and empty variables are
// skipped. With nothing usable, or with a locale that cannot be opened, the names are English.
TEST_F(LocaleNames, TheEnvironmentNamesTheLocaleInPosixOrder) {
    const struct {
        const char* name;
        const char *lc_all, *lc_time, *lang;  // nullptr: unset
        const char* march;
    } rows[] = {
        {"LC_TIME alone", nullptr, "de_DE.ISO-8859-1", "C", "M\xC3\xA4rz"},
        {"LC_ALL over LC_TIME", "de_DE.UTF-8", "C", nullptr, "M\xC3\xA4rz"},
        {"LC_ALL over LC_TIME, the other way", "C", "de_DE.UTF-8", nullptr, "March"},
        {"empty variables are passed over", "", "", "de_DE.UTF-8", "M\xC3\xA4rz"},
        {"nothing set", nullptr, nullptr, nullptr, "March"},
        {"a locale that is not there", nullptr, "xx_NOWHERE.UTF-8", nullptr, "March"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A null value means the variable is unset.
        auto put = [](const char* var, const char* value) {
            if (value)
                ::setenv(var, value, 1);
            else
                ::unsetenv(var);
        };
        put("LC_ALL", row.lc_all);
        put("LC_TIME", row.lc_time);
        put("LANG", row.lang);
        // A new facility is made for each row after its variables are set.
        EXPECT_EQ(DateFacility().month_name(3), row.march);
    }
}

TEST(DateFacility, MonthNameOutsideOneToTwelveFails) {
    const DateFacility facility("C");
    // The largest unsigned value is refused like 0 and 13.
    for (unsigned m : {0u, 13u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(m);
        EXPECT_EQ(error_number_of([&] { facility.month_name(m); }), kInvalidCall);
    }
}

TEST(DateFacility, LongDateInTheCLocale) {
    const DateFacility facility("C");
    struct Row {
        year_month_day date;
        const char* text;
    };
    // The day is not padded, while the year is always four digits, so year 100 appears as 0100.
    const Row rows[] = {
        {ymd(2026, 12, 8), "8 December 2026"},   {ymd(2026, 5, 1), "1 May 2026"},
        {ymd(2009, 2, 28), "28 February 2009"},  {ymd(100, 1, 1), "1 January 0100"},
        {ymd(9999, 12, 31), "31 December 9999"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(facility.long_date(row.date), row.text);
    }
    // A date that does not exist raises the invalid-call error.
    EXPECT_EQ(error_number_of([&] { facility.long_date(ymd(2009, 2, 29)); }), kInvalidCall);
}

// Reads the date from the C library's local time, where tm_year counts from 1900 and tm_mon from
// 0.
year_month_day local_date_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return ymd(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
               static_cast<unsigned>(local.tm_mday));
}

// A fixed date replaces the clock, and any valid date, up to the last one, is kept as given.
TEST(DateFacility, TodayIsTheFixedDateWhenAHostSetsOne) {
    DateFacility facility("C");
    facility.set_today(ymd(2009, 2, 1));
    EXPECT_EQ(facility.today(), ymd(2009, 2, 1));
    facility.set_today(ymd(9999, 12, 31));
    EXPECT_EQ(facility.today(), ymd(9999, 12, 31));
}

TEST(DateFacility, TodayFollowsTheLocalClockOtherwise) {
    DateFacility facility("C");
    facility.set_today(ymd(2009, 2, 1));
    // Passing nullopt clears the fixed date set just before, so the clock is used again.
    facility.set_today(std::nullopt);
    // Sampled on both sides so a midnight between the calls cannot fail the test.
    const year_month_day before = local_date_now();
    const year_month_day today = facility.today();
    const year_month_day after = local_date_now();
    EXPECT_TRUE(today == before || today == after) << describe(today);
    // The date from the clock must be a real calendar date.
    EXPECT_TRUE(today.ok());
}

}  // namespace
}  // namespace velmonth
