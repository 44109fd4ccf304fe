// OLE Automation dates on <chrono> calendar types, the calendar arithmetic and text conversions
// the control uses, and the date facility with its month names and "today".
#include "velmonth/dates.hpp"

#ifdef _WIN32
#include <windows.h>

#include "platform/wide_text.hpp"
#else
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#endif

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>

#include "velmonth/errors.hpp"

namespace velmonth {

using namespace std::chrono;

namespace {

constexpr long long kSecondsPerDay = 86400;
constexpr sys_days kOleEpoch = sys_days{year{1899} / December / 30};

// OLE day numbers of the first and last supported days.
constexpr long long kFirstOleDay = (sys_days{kFirstDate} - kOleEpoch).count();
constexpr long long kLastOleDay = (sys_days{kLastDate} - kOleEpoch).count();
static_assert(kFirstOleDay == -657434);
static_assert(kLastOleDay == 2958465);

// Counts beyond these can never land inside the supported range, so they fail before any
// arithmetic that could overflow the calendar types.
constexpr long long kMaxYearStep = 10000;
constexpr long long kMaxMonthStep = kMaxYearStep * 12;
constexpr long long kMaxDayStep = kLastOleDay - kFirstOleDay + 1;

bool in_range(const year_month_day& date) noexcept {
    return date.ok() && date >= kFirstDate && date <= kLastDate;
}

year_month_day checked(const year_month_day& date) {
    if (!in_range(date)) throw Error(kInvalidCall);
    return date;
}

long long floor_div(long long a, long long b) noexcept {
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// A run of ASCII digits, at most `max_digits` long so the conversion cannot overflow.
std::optional<int> parse_digits(std::string_view text, std::size_t max_digits) noexcept {
    if (text.empty() || text.size() > max_digits) return std::nullopt;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

bool is_valid_ole_date(OleDate d) noexcept {
    // Any time of day is allowed on the last day, and on the first day the fraction of a
    // negative date counts away from zero, so both ends are exclusive one whole day out.
    return std::isfinite(d) && d > static_cast<double>(kFirstOleDay - 1) &&
           d < static_cast<double>(kLastOleDay + 1);
}

DateTime from_ole(OleDate d) {
    if (!is_valid_ole_date(d)) throw Error(kInvalidCall);

    const double whole = std::trunc(d);
    const double fraction = std::fabs(d - whole);  // exact: d and whole share the sign
    const auto day_number = static_cast<long long>(whole);
    const auto rounded = static_cast<long long>(std::round(fraction * kSecondsPerDay));

    // Round on the absolute instant: 23:59:59.6 becomes the next day's midnight, and for a
    // negative date that next day is one closer to zero.
    const long long instant = day_number * kSecondsPerDay + rounded;
    const long long days_since_epoch = floor_div(instant, kSecondsPerDay);
    const long long time_of_day = instant - days_since_epoch * kSecondsPerDay;

    const year_month_day date{kOleEpoch + days{days_since_epoch}};
    if (date > kLastDate) {
        // Only the last fraction of a second of 31 December 9999 rounds up this far; the date
        // itself is valid, so it stays on the last second we can represent.
        return DateTime{kLastDate, seconds{kSecondsPerDay - 1}};
    }
    return DateTime{date, seconds{time_of_day}};
}

year_month_day date_part(OleDate d) {
    return from_ole(d).date;
}

OleDate to_ole(year_month_day date, std::chrono::seconds time_of_day) {
    checked(date);
    if (time_of_day.count() < 0 || time_of_day.count() >= kSecondsPerDay) {
        throw Error(kInvalidCall);
    }
    const auto day_number = static_cast<double>((sys_days{date} - kOleEpoch).count());
    const double fraction =
        static_cast<double>(time_of_day.count()) / static_cast<double>(kSecondsPerDay);
    // Before the epoch the fraction counts away from zero.
    return day_number < 0 ? day_number - fraction : day_number + fraction;
}

year_month_day clamp_to_month_end(year_month ym, day d) {
    if (!ym.ok() || !d.ok()) throw Error(kInvalidCall);
    const year_month_day_last last{ym / std::chrono::last};
    if (d > last.day()) return year_month_day{last};
    return year_month_day{ym / d};
}

OleDate add_years(OleDate d, long long years_to_add) {
    const DateTime start = from_ole(d);
    if (years_to_add > kMaxYearStep || years_to_add < -kMaxYearStep) throw Error(kInvalidCall);
    const year_month ym = year_month{start.date.year(), start.date.month()} +
                          std::chrono::years{static_cast<int>(years_to_add)};
    return to_ole(checked(clamp_to_month_end(ym, start.date.day())), start.time_of_day);
}

OleDate add_months(OleDate d, long long months_to_add) {
    const DateTime start = from_ole(d);
    if (months_to_add > kMaxMonthStep || months_to_add < -kMaxMonthStep) {
        throw Error(kInvalidCall);
    }
    const year_month ym = year_month{start.date.year(), start.date.month()} +
                          std::chrono::months{static_cast<int>(months_to_add)};
    return to_ole(checked(clamp_to_month_end(ym, start.date.day())), start.time_of_day);
}

OleDate add_days(OleDate d, long long days_to_add) {
    const DateTime start = from_ole(d);
    if (days_to_add > kMaxDayStep || days_to_add < -kMaxDayStep) throw Error(kInvalidCall);
    const year_month_day result{sys_days{start.date} + days{days_to_add}};
    return to_ole(checked(result), start.time_of_day);
}

int weekday_sunday_first(year_month_day date) {
    if (!date.ok()) throw Error(kInvalidCall);
    return static_cast<int>(weekday{sys_days{date}}.c_encoding()) + 1;
}

OleDate parse_date_text(std::string_view text, DateFormatType order) {
    if (order != DMYFormat && order != MDYFormat) throw Error(kTypeMismatch);

    std::string_view parts[3];
    std::size_t count = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = text.find('/', start);
        if (count == 3) throw Error(kTypeMismatch);  // a fourth number
        parts[count++] =
            text.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (count != 3) throw Error(kTypeMismatch);

    // Nine digits always fit an int; a real day or month never needs that many.
    constexpr std::size_t kMaxDigits = 9;
    const auto first = parse_digits(parts[0], kMaxDigits);
    const auto second = parse_digits(parts[1], kMaxDigits);
    const auto year_value = parse_digits(parts[2], 4);
    if (!first || !second || !year_value || parts[2].size() != 4) throw Error(kTypeMismatch);

    const int day_value = order == DMYFormat ? *first : *second;
    const int month_value = order == DMYFormat ? *second : *first;
    if (day_value < 1 || day_value > 31 || month_value < 1 || month_value > 12) {
        throw Error(kTypeMismatch);
    }
    const year_month_day date{year{*year_value}, month{static_cast<unsigned>(month_value)},
                              day{static_cast<unsigned>(day_value)}};
    if (!in_range(date)) throw Error(kTypeMismatch);
    return to_ole(date);
}

std::string format_digits(long long value, int width) {
    // Widths are a handful of characters; anything huge is a caller's mistake, not a request
    // for megabytes of zeros.
    constexpr int kMaxWidth = 1024;
    if (width > kMaxWidth) throw Error(kInvalidCall);

    // Work on the magnitude as unsigned so the most negative value has no overflow.
    const bool negative = value < 0;
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, magnitude);
    (void)ec;  // 32 characters always hold a 64-bit number
    const std::string_view digits(buffer, static_cast<std::size_t>(end - buffer));

    std::string text;
    if (negative) text.push_back('-');
    if (width > 0 && digits.size() < static_cast<std::size_t>(width)) {
        text.append(static_cast<std::size_t>(width) - digits.size(), '0');
    }
    text.append(digits);
    return text;
}

double numeric_value(std::string_view text) noexcept {
    // Accept digits with at most one decimal point, stopping at anything else.
    std::size_t length = 0;
    bool seen_point = false;
    bool seen_digit = false;
    bool nonzero_whole_digit = false;
    for (; length < text.size(); ++length) {
        const char c = text[length];
        if (c >= '0' && c <= '9') {
            seen_digit = true;
            if (!seen_point && c != '0') nonzero_whole_digit = true;
        } else if (c == '.' && !seen_point) {
            seen_point = true;
        } else {
            break;
        }
    }
    if (!seen_digit) return 0.0;

    // from_chars reads the same text in every locale.
    double value = 0.0;
    const auto [end, ec] =
        std::from_chars(text.data(), text.data() + length, value, std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range) {
        // A whole part too long for a double overflows; a fraction with too many leading
        // zeros underflows.
        return nonzero_whole_digit ? std::numeric_limits<double>::infinity() : 0.0;
    }
    if (ec != std::errc{}) return 0.0;
    (void)end;
    return value;
}

double round_half_even(double v) noexcept {
    if (!std::isfinite(v)) return v;
    // Done by hand rather than with nearbyint so a changed floating-point rounding mode
    // elsewhere in the process cannot change the result.
    const double whole = std::trunc(v);  // keeps the sign, so -0.4 gives -0
    const double fraction = std::fabs(v - whole);
    const double away = whole + std::copysign(1.0, v);
    if (fraction > 0.5) return away;
    if (fraction < 0.5) return whole;
    return std::fmod(whole, 2.0) == 0.0 ? whole : away;
}

std::string_view english_month_name(unsigned month) noexcept {
    static constexpr std::string_view kNames[12] = {
        "January", "February", "March",     "April",   "May",      "June",
        "July",    "August",   "September", "October", "November", "December"};
    if (month < 1 || month > 12) return {};
    return kNames[month - 1];
}

DateFacility::DateFacility() : DateFacility(std::string_view{}) {}

namespace {

DateFacility::MonthNames english_month_names() {
    DateFacility::MonthNames names;
    for (unsigned m = 1; m <= 12; ++m) names[m - 1] = english_month_name(m);
    return names;
}

}  // namespace

#ifdef _WIN32

namespace {

// A locale's text arrives as UTF-16; everything that shows it takes UTF-8. An empty name is none.
std::optional<std::string> to_utf8(const wchar_t* text) {
    std::optional<std::string> out = utf8_from_utf16(text);
    if (out && out->empty()) return std::nullopt;
    return out;
}

// On Windows the month names are the user's regional format's (an empty name), or those of the
// locale named ("de-DE"); "C" and "POSIX" keep the English names, as they do elsewhere.
DateFacility::MonthNames localised_month_names(std::string_view locale_name) {
    DateFacility::MonthNames month_names = english_month_names();
    if (locale_name == "C" || locale_name == "POSIX") return month_names;
    const std::wstring name(locale_name.begin(), locale_name.end());
    const wchar_t* locale = locale_name.empty() ? LOCALE_NAME_USER_DEFAULT : name.c_str();
    std::string names[12];
    for (int i = 0; i < 12; ++i) {
        wchar_t text[80];
        if (GetLocaleInfoEx(locale, static_cast<LCTYPE>(LOCALE_SMONTHNAME1 + i), text,
                            static_cast<int>(std::size(text))) == 0)
            return month_names;
        auto utf8 = to_utf8(text);
        // A half-translated set of names would be worse than English throughout.
        if (!utf8) return month_names;
        names[i] = std::move(*utf8);
    }
    for (int i = 0; i < 12; ++i) month_names[static_cast<std::size_t>(i)] = std::move(names[i]);
    return month_names;
}

}  // namespace

#else

namespace {

// The locale name that LC_TIME takes from the environment, by the POSIX order of precedence.
std::string environment_time_locale() {
    for (const char* var : {"LC_ALL", "LC_TIME", "LANG"})
        if (const char* v = std::getenv(var); v != nullptr && *v != '\0') return v;
    return "C";
}

// The month names come in the character set of their locale; everything that shows them takes
// UTF-8. Returns nothing when a name cannot be converted.
std::optional<std::string> to_utf8(const char* text, const char* codeset) {
    const std::string_view in(text);
    const bool ascii = std::all_of(in.begin(), in.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii || std::string_view(codeset) == "UTF-8") return std::string(in);
    const iconv_t cd = iconv_open("UTF-8", codeset);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out(in.size() * 4, '\0');  // no single byte becomes more than 4 in UTF-8
    char* src = const_cast<char*>(in.data());
    std::size_t src_left = in.size();
    char* dst = out.data();
    std::size_t dst_left = out.size();
    const std::size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    iconv_close(cd);
    if (r == static_cast<std::size_t>(-1) || src_left != 0) return std::nullopt;
    out.resize(out.size() - dst_left);
    return out;
}

DateFacility::MonthNames localised_month_names(std::string_view locale_name) {
    DateFacility::MonthNames month_names = english_month_names();

    // An empty name asks for the environment's LC_TIME. The character set belongs to LC_CTYPE,
    // so both categories are taken from that one name: the names' bytes and their set agree.
    const std::string name =
        locale_name.empty() ? environment_time_locale() : std::string(locale_name);
    const locale_t loc =
        newlocale(LC_TIME_MASK | LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(nullptr));
    if (loc == static_cast<locale_t>(nullptr)) return month_names;

    std::string names[12];
    bool complete = true;
    const char* codeset = nl_langinfo_l(CODESET, loc);
    for (int i = 0; i < 12 && complete; ++i) {
        const char* text = nl_langinfo_l(static_cast<nl_item>(MON_1 + i), loc);
        std::optional<std::string> utf8;
        if (text != nullptr && *text != '\0' && codeset != nullptr) utf8 = to_utf8(text, codeset);
        if (utf8)
            names[i] = std::move(*utf8);
        else
            complete = false;
    }
    freelocale(loc);
    // A half-translated set of names would be worse than English throughout.
    if (!complete) return month_names;
    for (int i = 0; i < 12; ++i) month_names[static_cast<std::size_t>(i)] = std::move(names[i]);
    return month_names;
}

}  // namespace

#endif

// The names are shared by every copy: each control on a form holds a copy of its host's
// facility.
DateFacility::DateFacility(std::string_view locale_name)
    : month_names_(std::make_shared<const MonthNames>(localised_month_names(locale_name))) {}

year_month_day DateFacility::today() const {
    if (fixed_today_) return *fixed_today_;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    const bool have_local = now != static_cast<std::time_t>(-1) && localtime_s(&local, &now) == 0;
#else
    const bool have_local = now != static_cast<std::time_t>(-1) && localtime_r(&now, &local);
#endif
    if (!have_local) {
        // Without a local time the UTC date is the closest answer we have.
        return year_month_day{floor<days>(system_clock::now())};
    }
    return year_month_day{year{local.tm_year + 1900},
                          month{static_cast<unsigned>(local.tm_mon + 1)},
                          day{static_cast<unsigned>(local.tm_mday)}};
}

const std::string& DateFacility::month_name(unsigned month) const {
    if (month < 1 || month > 12) throw Error(kInvalidCall);
    return (*month_names_)[month - 1];
}

std::string DateFacility::long_date(year_month_day date) const {
    if (!date.ok()) throw Error(kInvalidCall);
    std::string text = std::to_string(static_cast<unsigned>(date.day()));
    text += ' ';
    text += month_name(static_cast<unsigned>(date.month()));
    text += ' ';
    text += format_digits(static_cast<int>(date.year()), 4);
    return text;
}

}  // namespace velmonth
