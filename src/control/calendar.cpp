// The month calendar: the grid of the shown month, its painting on the control's surface, and
// picking a day or today's date with the mouse.
#include <charconv>
#include <cmath>
#include <iterator>
#include <string>
#include <string_view>

#include "control/layout.hpp"
#include "velmonth/errors.hpp"
#include "velmonth/velmonth.hpp"

namespace velmonth {

namespace {

using namespace std::chrono;

using namespace layout;

constexpr std::string_view kWeekdayNames = "SunMonTueWedThuFriSat";
constexpr std::string_view kBaseDate = "01/01/2000";

// Centre a text in grid column c, reading the position back as the surface stores it.
void centre_in_column(Surface& s, int column, std::string_view text) {
    s.setCurrentX(kGridLeft + kCellWidth * static_cast<Twips>(column - 1));
    const Twips x0 = s.CurrentX();
    s.setCurrentX(x0 + (kCellWidth - s.TextWidth(text)) / 2);
}

// Centre a line of text vertically in a cell-high band starting at y0.
void centre_in_band(Surface& s, Twips y0) {
    s.setCurrentY(y0);
    const Twips y = s.CurrentY();
    s.setCurrentY(y + (kCellHeight - s.TextHeight("1")) / 2);
}

void centre_on_surface(Surface& s, std::string_view text) {
    s.setCurrentX((kOpenSize - s.TextWidth(text)) / 2);
}

}  // namespace

void velmonth::buildmonthgrid() {
    for (auto& row : record_.daygrid) row.fill(-1);
    // From the base date to the first of the shown month; a year the date facility cannot
    // represent fails here and leaves the grid empty.
    OleDate first = parse_date_text(kBaseDate, DMYFormat);
    first = add_years(first, static_cast<long long>(record_.curyear) - 2000);
    first = add_months(first, static_cast<long long>(record_.curmonth) - 1);

    sys_days d{date_part(first)};
    int row = 1;
    do {
        const year_month_day ymd{d};
        const int w = weekday_sunday_first(ymd);
        if (w == 1) ++row;
        if (row > 6) break;  // no month needs a seventh row; never write past the grid
        record_.daygrid[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(w - 1)] =
            static_cast<std::int16_t>(static_cast<unsigned>(ymd.day()));
        d += days{1};
    } while (static_cast<unsigned>(year_month_day{d}.month()) ==
             static_cast<unsigned>(static_cast<int>(record_.curmonth)));
}

void velmonth::redrawcalendar() {
    buildmonthgrid();
    drawcalendarframe();
    drawcalendardays();
}

void velmonth::drawcalendarframe() {
    Surface& s = site_.surface();
    const Twips h = lblBorder().Height();
    s.Line(0, h, kBorderRight, kGridTop, kButtonFace, BoxStyle::Filled);
    s.Line(0, kGridTop, kOpenSize, kOpenSize, kWhite, BoxStyle::Filled);
    s.Line(0, kTodayTop, kBorderRight, kOpenSize, kButtonFace, BoxStyle::Filled);
    s.Line(0, h, kBorderRight, kBorderRight, kBlack, BoxStyle::Outline);
    s.Line(15, kShadow, kShadow, kShadow, kBlack, BoxStyle::Outline);
    s.Line(kShadow, h + 15, kShadow, kShadow, kBlack, BoxStyle::Outline);
    s.Line(0, kGridTop, kShadow, kGridTop, kBlack, BoxStyle::Outline);
    s.Line(0, kTodayTop, kShadow, kTodayTop, kBlack, BoxStyle::Outline);

    s.setCurrentY(kTitleTop);
    s.setFontBold(true);
    if (record_.curmonth < 1 || record_.curmonth > 12) throw Error(kInvalidCall);
    const std::string title = calendar_title(record_);
    centre_on_surface(s, title);
    s.Print(title);

    s.setFontBold(false);
    s.setCurrentY(kWeekdayTop);
    for (int i = 1; i <= 7; ++i) {
        const std::string_view name = kWeekdayNames.substr(3 * static_cast<std::size_t>(i - 1), 3);
        centre_in_column(s, i, name);
        s.Print(name);
    }

    centre_in_band(s, kTodayTop);
    const std::string today = site_.dates().long_date(site_.dates().today());
    centre_on_surface(s, today);
    s.Print(today);
}

void velmonth::drawcalendardays() {
    Surface& s = site_.surface();
    const bool disc_shown =
        fields_show_month(record_, txtDate(record_.monthfield).Text(), txtDate(3).Text());
    char digits[8];
    for (int r = 1; r <= 6; ++r) {
        centre_in_band(s, kGridTop + kCellHeight * static_cast<Twips>(r - 1));
        for (int c = 1; c <= 7; ++c) {
            const std::int16_t v =
                record_.daygrid[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
            if (v == -1) continue;
            if (disc_shown && v == record_.curday) {
                const Twips y = static_cast<Twips>(round_half_even(s.CurrentY()));
                s.setFillStyle(0);
                const Colour fill = s.FillColor();
                s.Circle(cell_centre_x(c), cell_centre_y(r), kDiscRadius, fill);
                s.setFillStyle(1);
                s.setCurrentY(y);
            }
            const auto printed = std::to_chars(std::begin(digits), std::end(digits), v);
            const std::string_view text(digits, static_cast<std::size_t>(printed.ptr - digits));
            centre_in_column(s, c, text);
            s.Print(text);
        }
    }
}

void velmonth::UserControl_MouseDown(std::int16_t, std::int16_t, Twips x, Twips y) {
    if (kGridTop <= y && y <= kTodayTop) {
        // Nearest cell centre, ties to the even cell; NaN and far-away points fall outside.
        const double c =
            round_half_even((static_cast<double>(x) - kGridLeft + kCellWidth / 2) / kCellWidth);
        const double r =
            round_half_even((static_cast<double>(y) - kGridTop + kCellHeight / 2) / kCellHeight);
        if (!(c >= 1 && c <= 7 && r >= 1 && r <= 6)) return;
        const std::int16_t v =
            record_.daygrid[static_cast<std::size_t>(r) - 1][static_cast<std::size_t>(c) - 1];
        // -1 is an empty cell; a grid never built holds zeros, which are no day either.
        if (v < 1) return;
        pick(v, record_.curmonth, record_.curyear);
    }
    if (y >= kTodayTop) {
        const auto today = site_.dates().today();
        pick(static_cast<std::int16_t>(static_cast<unsigned>(today.day())),
             static_cast<std::int16_t>(static_cast<unsigned>(today.month())),
             static_cast<std::int16_t>(static_cast<int>(today.year())));
    }
}

void velmonth::pick(std::int16_t day, std::int16_t month, std::int16_t year) {
    showdateinfields(day, month, year);
    CloseUp();
}

}  // namespace velmonth
