// The text forms of velmonth-host's commands: numbers, dates and Booleans as scripts write them
// and as the host prints them, and the one line that reports a failure.
#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "velmonth/dates.hpp"
#include "velmonth/platform.hpp"

namespace velmonth::host {

std::string_view trim(std::string_view s);
// Splits off the first blank-separated word.
std::string_view next_word(std::string_view& s);

// A decimal number read the same whatever the process locale says; past a double's range is
// infinite, below its smallest step zero.
std::optional<double> parse_number(std::string_view text);
// A double beyond float's range made into Twips is undefined; it becomes an infinite size that
// the control refuses like any other.
Twips to_twips(double v);

std::string format_date(OleDate d);
// YYYY-MM-DD[ HH:MM:SS], else a number taken as a raw day count.
std::optional<OleDate> parse_date_argument(std::string_view text);
// YYYY-MM-DD only, within the years the control supports.
std::optional<std::chrono::year_month_day> parse_today_argument(std::string_view text);
// True, False or a 16-bit number.
std::optional<Boolean> parse_boolean_argument(std::string_view text);
std::string format_boolean(Boolean b);

// What a failed command prints: "error N: TEXT" for the control's errors, "error 0xXXXXXXXX:
// TEXT" for a dispatch refusal, "error: TEXT" for anything else.
std::string error_line(const std::exception& e);

}  // namespace velmonth::host
