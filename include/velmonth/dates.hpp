// Date facilities: OLE Automation dates on <chrono> calendar types, calendar arithmetic,
// the text conversions the control uses, and a replaceable "today".
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velmonth {

// Days since 30 December 1899; the fraction is the time of day. For negative dates the fraction
// counts away from zero: -1.25 is 29 December 1899, 06:00.
using OleDate = double;

// Order in which the day, month and year of a date text are read.
enum DateFormatType : std::int32_t { DMYFormat = 0, MDYFormat = 1 };

struct DateTime {
    std::chrono::year_month_day date;
    std::chrono::seconds time_of_day{0};  // 0 .. 86399, rounded to the nearest second
};

// Supported range: 1 January 100 to 31 December 9999. Anything outside fails with error 5.
inline constexpr std::chrono::year_month_day kFirstDate{std::chrono::year{100},
                                                        std::chrono::January, std::chrono::day{1}};
inline constexpr std::chrono::year_month_day kLastDate{std::chrono::year{9999},
                                                       std::chrono::December, std::chrono::day{31}};

bool is_valid_ole_date(OleDate d) noexcept;  // finite and within the supported range
DateTime from_ole(OleDate d);                // error 5 when !is_valid_ole_date(d)
std::chrono::year_month_day date_part(OleDate d);
OleDate to_ole(std::chrono::year_month_day date, std::chrono::seconds time_of_day = {});

// Calendar arithmetic; the time of day is kept. A day past the end of the target month falls
// back to its last day. Error 5 when the result leaves the supported range.
OleDate add_years(OleDate d, long long years);
OleDate add_months(OleDate d, long long months);
OleDate add_days(OleDate d, long long days);
std::chrono::year_month_day clamp_to_month_end(std::chrono::year_month ym, std::chrono::day d);

// 1 = Sunday .. 7 = Saturday.
int weekday_sunday_first(std::chrono::year_month_day date);

// Three numbers separated by "/", read in the given order, a valid Gregorian date with a
// four-digit year. Anything else fails with error 13.
OleDate parse_date_text(std::string_view text, DateFormatType order);

// Decimal digits padded with zeros on the left to at least `width` characters ("00", "0000").
std::string format_digits(long long value, int width);

// The decimal number at the start of a text (digits with at most one decimal point); 0 when the
// text does not start with one.
double numeric_value(std::string_view text) noexcept;

// To the nearest whole number, a half to the even neighbour.
double round_half_even(double v) noexcept;

// English month names, the fallback when the locale has none.
std::string_view english_month_name(unsigned month) noexcept;

// The month names and "today" a control sees. The month names come from the user's LC_TIME
// (read once, when the facility is made); "today" comes from the system clock unless a host
// fixed it.
class DateFacility {
  public:
    using MonthNames = std::array<std::string, 12>;

    DateFacility();  // month names from the environment's LC_TIME
    explicit DateFacility(std::string_view locale_name);
    // Copies share the names; a move copies too, so that no facility is ever left without them.
    DateFacility(const DateFacility&) = default;
    DateFacility& operator=(const DateFacility&) = default;

    std::chrono::year_month_day today() const;
    void set_today(std::optional<std::chrono::year_month_day> fixed) { fixed_today_ = fixed; }

    const std::string& month_name(unsigned month) const;  // 1..12
    // "d MMMM YYYY": day without leading zero, the locale's month name, the four-digit year.
    std::string long_date(std::chrono::year_month_day date) const;

  private:
    std::optional<std::chrono::year_month_day> fixed_today_;
    std::shared_ptr<const MonthNames> month_names_;  // never null
};

}  // namespace velmonth
