// Picking a day or today's date with a press on the open calendar: cell edges, margins, empty
// cells, the header, the today band and its shared edge with the last row, and hostile input.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "support/headless_fixture.hpp"

namespace velmonth {
namespace {

using testing::HeadlessControl;
using testing::HeadlessFixture;
using testing::ymd;

using DayPicking = HeadlessFixture;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::string fields_of(const HeadlessControl& h) {
    const auto f = h.fields();
    return f[0] + " " + f[1] + " " + f[2];
}

std::string cur_of(const HeadlessControl& h) {
    const ControlState s = h.state();
    return std::to_string(s.curday) + "/" + std::to_string(s.curmonth) + "/" +
           std::to_string(s.curyear);
}

// A control whose calendar is open on the given month, with curday 20 in its fields.
HeadlessControl open_on(int month, int year) {
    HeadlessControl h;
    h.control().Value(to_ole(ymd(year, static_cast<unsigned>(month), 20)));
    h.form().click("cmdOpen");
    return h;
}

enum class Outcome { Nothing, Day, Today };

struct PressRow {
    const char* name;
    double x, y;
    MouseButton button;
    Outcome outcome;
    int day;  // for Outcome::Day
};

// February 2009: row 1 empty, 1-7 in row 2, ..., 22-28 in row 5, row 6 empty.
const PressRow kFebruaryPresses[] = {
    {"empty cell in row 1", 200, 920, MouseButton::Left, Outcome::Nothing, 0},
    {"middle of row 2, column 1", 200, 1160, MouseButton::Left, Outcome::Day, 1},
    {"column edge at 375 counts for column 2", 375, 1160, MouseButton::Left, Outcome::Day, 2},
    {"column edge at 725 counts for column 2", 725, 1160, MouseButton::Left, Outcome::Day, 2},
    {"column edge at 1075 counts for column 4", 1075, 1160, MouseButton::Left, Outcome::Day, 4},
    {"just left of 375", 374, 1160, MouseButton::Left, Outcome::Day, 1},
    {"just right of 725", 726, 1160, MouseButton::Left, Outcome::Day, 3},
    {"first twip past the left margin", 26, 1160, MouseButton::Left, Outcome::Day, 1},
    {"last twip before the right margin", 2474, 1160, MouseButton::Left, Outcome::Day, 7},
    {"left margin at 25", 25, 1160, MouseButton::Left, Outcome::Nothing, 0},
    {"left margin at 0", 0, 1160, MouseButton::Left, Outcome::Nothing, 0},
    {"right margin at 2475", 2475, 1160, MouseButton::Left, Outcome::Nothing, 0},
    {"right margin at 2499", 2499, 1160, MouseButton::Left, Outcome::Nothing, 0},
    {"title", 1250, 350, MouseButton::Left, Outcome::Nothing, 0},
    {"weekday names", 200, 650, MouseButton::Left, Outcome::Nothing, 0},
    {"just above the grid", 200, 799, MouseButton::Left, Outcome::Nothing, 0},
    {"top edge of the grid is outside it", 200, 800, MouseButton::Left, Outcome::Nothing, 0},
    {"row edge at 1040 counts for row 2", 200, 1040, MouseButton::Left, Outcome::Day, 1},
    {"row edge at 1280 counts for row 2", 200, 1280, MouseButton::Left, Outcome::Day, 1},
    {"row edge at 1520 counts for row 4", 200, 1520, MouseButton::Left, Outcome::Day, 15},
    {"last cell of row 5", 2300, 1880, MouseButton::Left, Outcome::Day, 28},
    {"empty row 6", 200, 2120, MouseButton::Left, Outcome::Nothing, 0},
    {"y 2240 over an empty row-6 cell", 200, 2240, MouseButton::Left, Outcome::Nothing, 0},
    {"just below 2240", 200, 2241, MouseButton::Left, Outcome::Today, 0},
    {"today band at the left edge", 0, 2300, MouseButton::Left, Outcome::Today, 0},
    {"today band at the right edge", 2499, 2300, MouseButton::Left, Outcome::Today, 0},
    {"below the border", 1250, 2490, MouseButton::Left, Outcome::Today, 0},
    {"last twip of the surface", 2499, 2499, MouseButton::Left, Outcome::Today, 0},
    {"right button picks a day", 200, 1160, MouseButton::Right, Outcome::Day, 1},
    {"middle button picks a day", 200, 1160, MouseButton::Middle, Outcome::Day, 1},
    {"right button picks today", 1250, 2300, MouseButton::Right, Outcome::Today, 0},
    {"middle button on an empty cell", 200, 920, MouseButton::Middle, Outcome::Nothing, 0},
};

TEST_F(DayPicking, PressesOnFebruary2009) {
    for (const PressRow& row : kFebruaryPresses) {
        SCOPED_TRACE(row.name);
        HeadlessControl h = open_on(2, 2009);
        velmonth& c = h.control();
        const OleDate stored = h.state().datevalue;

        h.form().mouse(row.x, row.y, row.button);

        switch (row.outcome) {
            case Outcome::Nothing:
                EXPECT_EQ(fields_of(h), "20 02 2009");
                EXPECT_EQ(cur_of(h), "20/2/2009");
                EXPECT_EQ(c.DroppedDown(), True);
                EXPECT_EQ(h.form().Height(), 2500);
                break;
            case Outcome::Day:
                EXPECT_EQ(fields_of(h), format_digits(row.day, 2) + " 02 2009");
                EXPECT_EQ(cur_of(h), std::to_string(row.day) + "/2/2009");
                EXPECT_EQ(c.DroppedDown(), False);
                EXPECT_EQ(h.form().Height(), 285);
                break;
            case Outcome::Today:
                EXPECT_EQ(fields_of(h), "12 12 2026");
                EXPECT_EQ(cur_of(h), "12/12/2026");
                EXPECT_EQ(c.DroppedDown(), False);
                EXPECT_EQ(h.form().Height(), 285);
                break;
        }
        // A pick writes the fields only; the stored date follows at the next assembly.
        EXPECT_EQ(h.state().datevalue, stored);
    }
}

// At y = 2240 both bands apply: the day of row 6 is picked first, then today's date.
TEST_F(DayPicking, PressOnTheLineAboveTodayOverAFilledCellEndsWithToday) {
    for (const double x : {200.0, 375.0, 550.0}) {  // 30 and 31 August 2009
        SCOPED_TRACE(x);
        HeadlessControl h = open_on(8, 2009);
        h.form().mouse(x, 2240, MouseButton::Left);
        EXPECT_EQ(fields_of(h), "12 12 2026");
        EXPECT_EQ(cur_of(h), "12/12/2026");
        EXPECT_EQ(h.control().DroppedDown(), False);
        EXPECT_EQ(h.form().Height(), 285);
    }
    HeadlessControl h = open_on(8, 2009);
    h.form().mouse(1000, 2240, MouseButton::Left);  // row 6, column 3: empty
    EXPECT_EQ(fields_of(h), "20 08 2009");
    EXPECT_EQ(h.control().DroppedDown(), True);
}

// Points that are no place on the control never reach it through the host.
TEST_F(DayPicking, HostileCoordinatesThroughTheHostDoNothing) {
    const std::pair<double, double> points[] = {
        {kNaN, 1160},  {200, kNaN},  {kNaN, kNaN},   {1e30, 1160}, {200, 1e30},
        {-1e30, 1160}, {kInf, 2300}, {-kInf, 2300},  {200, -1},    {2500, 1160},
        {200, 2500},   {-0.5, 2300}, {1e300, -1e300}};
    for (const auto& [x, y] : points) {
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        HeadlessControl h = open_on(2, 2009);
        EXPECT_THROW(h.form().mouse(x, y, MouseButton::Left), InputError);
        EXPECT_EQ(fields_of(h), "20 02 2009");
        EXPECT_EQ(h.control().DroppedDown(), True);
    }
}

// The handler itself, given positions no surface has: nothing in the day band, no crash.
TEST_F(DayPicking, HostileCoordinatesAtTheHandlerDoNothing) {
    constexpr float fnan = std::numeric_limits<float>::quiet_NaN();
    constexpr float finf = std::numeric_limits<float>::infinity();
    constexpr float fmax = std::numeric_limits<float>::max();
    const std::pair<float, float> points[] = {
        {fnan, 1160},  {fnan, fnan},  {200, fnan},    {finf, 1160}, {-finf, 1160}, {fmax, 1160},
        {-fmax, 1160}, {1e30f, 1160}, {-1e30f, 2000}, {200, -finf}, {200, -fmax},  {fnan, -1}};
    for (const auto& [x, y] : points) {
        SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
        HeadlessControl h = open_on(2, 2009);
        h.control().UserControl_MouseDown(1, 0, x, y);
        EXPECT_EQ(fields_of(h), "20 02 2009");
        EXPECT_EQ(h.control().DroppedDown(), True);
    }
}

// A grid that was never built holds zeros: a press that reaches the handler there picks
// nothing (the fields never show a day 00).
TEST_F(DayPicking, PressOnAGridNeverBuiltPicksNothing) {
    control().UserControl_MouseDown(1, 0, 200, 1160);
    EXPECT_EQ(fields_of(h), "12 12 2026");
    EXPECT_EQ(state().curday, 12);
}

// A day picked in a month reached with the buttons stays marked when the calendar reopens,
// until the date is assembled (which sets the day to the 1st).
TEST_F(DayPicking, PickInANavigatedMonthThenReopen) {
    form().click("cmdOpen");
    form().click("cmdRightMonth");  // January 2027 starts on a Friday: 3 is at row 2, column 1
    form().mouse(200, 1160, MouseButton::Left);
    EXPECT_EQ(fields_of(h), "03 01 2027");
    EXPECT_EQ(control().DroppedDown(), False);

    surface().clear();
    form().click("cmdOpen");
    std::vector<DrawOp> circles;
    std::string title;
    for (const DrawOp& op : surface().take_ops()) {
        if (op.kind == DrawOp::Kind::Circle) circles.push_back(op);
        if (op.kind == DrawOp::Kind::Print && op.bold) title = op.text;
    }
    EXPECT_EQ(title, "January 2027");
    ASSERT_EQ(circles.size(), 1u);
    EXPECT_EQ(circles[0].a, 200);
    EXPECT_EQ(circles[0].b, 1160);

    EXPECT_EQ(control().Value(), to_ole(ymd(2027, 1, 1)));  // closes, curday becomes 1
    surface().clear();
    form().click("cmdOpen");
    circles.clear();
    for (const DrawOp& op : surface().take_ops())
        if (op.kind == DrawOp::Kind::Circle) circles.push_back(op);
    ASSERT_EQ(circles.size(), 1u);
    EXPECT_EQ(circles[0].a, 25 + 350 * 5 + 175);  // Friday the 1st, row 1
    EXPECT_EQ(circles[0].b, 920);
}

TEST_F(DayPicking, PickedDayBecomesTheFirstOfItsMonthWhenTheFocusLeaves) {
    form().click("cmdOpen");
    form().click("cmdLeftYear");
    form().mouse(1950, 1160, MouseButton::Left);  // Friday 12 December 2025
    EXPECT_EQ(fields_of(h), "12 12 2025");
    form().leave();
    EXPECT_EQ(fields_of(h), "01 12 2025");
    EXPECT_EQ(state().datevalue, to_ole(ymd(2025, 12, 1)));
}

}  // namespace
}  // namespace velmonth
