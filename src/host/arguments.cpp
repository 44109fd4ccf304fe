// Reading and printing the host's arguments and values, and its failure lines.
#include "host/arguments.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "host/connection.hpp"
#include "platform/text.hpp"
#include "velmonth/errors.hpp"

namespace velmonth::host {

namespace {

// Accepts exactly n ASCII digits. A sign, a blank or another length gives nullopt; "07" with n 2
// gives 7.
std::optional<int> parse_fixed_digits(std::string_view text, std::size_t n) {
    if (text.size() != n) return std::nullopt;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + (c - '0');
    }
    return v;
}

// The digits alone would allow dates such as 2023-02-30. year_month_day::ok refuses them.
std::optional<std::chrono::year_month_day> parse_iso_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto y = parse_fixed_digits(text.substr(0, 4), 4);
    const auto m = parse_fixed_digits(text.substr(5, 2), 2);
    const auto d = parse_fixed_digits(text.substr(8, 2), 2);
    if (!y || !m || !d) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year{*y},
                                          std::chrono::month{static_cast<unsigned>(*m)},
                                          std::chrono::day{static_cast<unsigned>(*d)}};
    if (!ymd.ok()) return std::nullopt;
    return ymd;
}

}  // namespace

// The cast to unsigned char keeps isspace defined for bytes above 127.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Moves s past the word and the blanks after it, so repeated calls walk through the words. On a
// blank s, both the word and s end up empty.
std::string_view next_word(std::string_view& s) {
    s = trim(s);
    std::size_t end = 0;
    while (end < s.size() && !std::isspace(static_cast<unsigned char>(s[end]))) ++end;
    const std::string_view word = s.substr(0, end);
    s = trim(s.substr(end));
    return word;
}

// Qt sets the process locale from the environment, and a decimal comma must not turn "1950.5"
// into a bad argument on one backend only: from_chars reads the same everywhere.
std::optional<double> parse_number(std::string_view text) {
    // from_chars takes no leading '+', so one is removed here. "+-1" is refused rather than read
    // as a negative number, and texts longer than 64 characters are refused.
    const bool plus = !text.empty() && text.front() == '+';
    if (plus) text.remove_prefix(1);
    if (text.empty() || text.size() > 64 || (plus && text.front() == '-')) return std::nullopt;
    double v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // Any text after the number makes it invalid, so "12abc" is refused.
    if (r.ptr != text.data() + text.size()) return std::nullopt;
    // An exponent with a minus sign, as in 1e-400, is taken as underflow to zero. Anything else is
    // overflow to infinity and keeps the text's sign, so "-1e400" gives −infinity.
    if (r.ec == std::errc::result_out_of_range) {
        const std::size_t e = text.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && text[e + 1] == '-';
        v = std::copysign(tiny ? 0.0 : HUGE_VAL, text.front() == '-' ? -1.0 : 1.0);
    } else if (r.ec != std::errc{}) {
        return std::nullopt;
    }
    return v;
}

Twips to_twips(double v) {
    if (v > std::numeric_limits<Twips>::max()) return std::numeric_limits<Twips>::infinity();
    if (v < std::numeric_limits<Twips>::lowest()) return -std::numeric_limits<Twips>::infinity();
    // NaN fails both comparisons and passes through the cast as NaN.
    return static_cast<Twips>(v);
}

// The time is added only when it is not midnight. 13:05:09 is secs 47109, which prints as 13, 5
// and 9.
std::string format_date(OleDate d) {
    const DateTime dt = from_ole(d);
    std::string s = format_digits(static_cast<int>(dt.date.year()), 4) + "-" +
                    format_digits(static_cast<unsigned>(dt.date.month()), 2) + "-" +
                    format_digits(static_cast<unsigned>(dt.date.day()), 2);
    const long long secs = dt.time_of_day.count();
    if (secs != 0)
        s += " " + format_digits(secs / 3600, 2) + ":" + format_digits(secs / 60 % 60, 2) + ":" +
             format_digits(secs % 60, 2);
    return s;
}

std::optional<OleDate> parse_date_argument(std::string_view text) {
    text = trim(text);
    // A date followed by a blank requires a time in exactly HH:MM:SS form, with hours up to 23.
    // "2024-03-15 13:05:09" becomes to_ole(date, 47109 s).
    if (text.size() >= 10 && text[4] == '-' && text.size() != 10 && text[10] == ' ') {
        const auto date = parse_iso_date(text.substr(0, 10));
        const std::string_view t = trim(text.substr(11));
        if (!date || t.size() != 8 || t[2] != ':' || t[5] != ':') return std::nullopt;
        const auto h = parse_fixed_digits(t.substr(0, 2), 2);
        const auto m = parse_fixed_digits(t.substr(3, 2), 2);
        const auto s = parse_fixed_digits(t.substr(6, 2), 2);
        if (!h || !m || !s || *h > 23 || *m > 59 || *s > 59) return std::nullopt;
        return to_ole(*date, std::chrono::seconds{*h * 3600 + *m * 60 + *s});
    }
    // The bare date form. Anything else falls through to parse_number as a raw day count, so
    // "45000" or "-1.5" is accepted too.
    if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
        const auto date = parse_iso_date(text);
        if (!date) return std::nullopt;
        return to_ole(*date);
    }
    return parse_number(text);
}

std::optional<std::chrono::year_month_day> parse_today_argument(std::string_view text) {
    // Unlike parse_date_argument, this takes no time and no number, and it limits the year to
    // 100–9999.
    const auto date = parse_iso_date(trim(text));
    using std::chrono::year;
    if (!date || date->year() < year{100} || date->year() > year{9999}) return std::nullopt;
    return date;
}

std::optional<Boolean> parse_boolean_argument(std::string_view text) {
    text = trim(text);
    // Names are tried first. Otherwise the whole text must be an integer that fits 16 bits, so
    // 40000 is refused.
    if (const auto b = boolean_from_name(text)) return b;
    long long v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc{} || r.ptr != text.data() + text.size() || text.empty())
        return std::nullopt;
    if (v < -32768 || v > 32767) return std::nullopt;
    return static_cast<Boolean>(v);
}

std::string format_boolean(Boolean b) {
    if (b == True) return "True";
    if (b == False) return "False";
    // Values other than True and False print as their number.
    return std::to_string(b);
}

std::string error_line(const std::exception& e) {
    // The control's Error is checked first, then DispatchError, and anything else gets the generic
    // line.
    if (const auto* control = dynamic_cast<const Error*>(&e))
        return "error " + std::to_string(control->number()) + ": " + e.what();
    if (const auto* refused = dynamic_cast<const DispatchError*>(&e))
        return "error " + hex32(refused->status()) + ": " + e.what();
    return std::string("error: ") + e.what();
}

}  // namespace velmonth::host
