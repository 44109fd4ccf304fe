// Painting the open calendar: one month operation by operation against a golden display list,
// and the rules a single picture cannot show (the disc, the title, today's line, repaints).
//
// The golden file changes only on purpose, with scripts/bless; a test never writes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/headless_fixture.hpp"

#ifndef VELMONTH_GOLDEN_DIR
#error "VELMONTH_GOLDEN_DIR must name tests/golden"
#endif

namespace velmonth {
namespace {

using testing::HeadlessControl;
using testing::HeadlessFixture;
using testing::ymd;

using Painting = HeadlessFixture;

std::vector<std::string> read_lines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void expect_golden(const std::vector<std::string>& lines, const std::string& name) {
    const std::filesystem::path path = std::filesystem::path(VELMONTH_GOLDEN_DIR) / name;
    ASSERT_TRUE(std::filesystem::exists(path)) << path << " is missing";
    const std::vector<std::string> expected = read_lines(path);
    const std::size_t common = std::min(lines.size(), expected.size());
    for (std::size_t i = 0; i < common; ++i)
        ASSERT_EQ(lines[i], expected[i])
            << "first difference at operation " << i + 1 << " of " << name;
    EXPECT_EQ(lines.size(), expected.size()) << "operation count differs from " << name;
}

std::vector<DrawOp> ops_of_kind(const std::vector<DrawOp>& ops, DrawOp::Kind kind) {
    std::vector<DrawOp> out;
    std::copy_if(ops.begin(), ops.end(), std::back_inserter(out),
                 [kind](const DrawOp& op) { return op.kind == kind; });
    return out;
}

// One repaint of the calendar and nothing else: closing paints nothing, and opening again
// paints the month last shown with the fields as they stand.
std::vector<DrawOp> repaint(HeadlessControl& h) {
    h.control().CloseUp();
    h.surface().clear();
    h.control().DropDown();
    return h.surface().take_ops();
}

// The centre of grid cell (row, column), where the disc goes.
std::pair<Twips, Twips> cell_centre(int row, int column) {
    return {25 + 350 * static_cast<Twips>(column - 1) + 175,
            800 + 240 * static_cast<Twips>(row - 1) + 120};
}

const DrawOp* title_of(const std::vector<DrawOp>& ops) {
    for (const DrawOp& op : ops)
        if (op.kind == DrawOp::Kind::Print && op.bold) return &op;
    return nullptr;
}

// --- The golden picture ----------------------------------------------------------------------

// The fixture's control (12 December 2026, today the same day) opened by its button.
TEST_F(Painting, OpeningPaintsTheGoldenDisplayList) {
    surface().clear();
    form().click("cmdOpen");
    expect_golden(h.take_ops(), "december-2026.txt");
}

// --- The selected-day disc -------------------------------------------------------------------

TEST_F(Painting, DiscFollowsTheFieldsThroughNavigation) {
    struct Step {
        const char* click;
        bool disc;
    };
    const Step steps[] = {
        {"cmdOpen", true},       {"cmdRightMonth", false}, {"cmdLeftMonth", true},
        {"cmdLeftMonth", false}, {"cmdRightMonth", true},  {"cmdRightYear", false},
        {"cmdLeftYear", true},   {"cmdLeftYear", false},   {"cmdRightYear", true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.click);
        surface().clear();
        form().click(step.click);
        const auto circles = ops_of_kind(surface().take_ops(), DrawOp::Kind::Circle);
        if (!step.disc) {
            EXPECT_TRUE(circles.empty());
            continue;
        }
        ASSERT_EQ(circles.size(), 1u);
        const auto [x, y] = cell_centre(2, 7);  // the 12th of December 2026, a Saturday
        EXPECT_EQ(circles[0].a, x);
        EXPECT_EQ(circles[0].b, y);
    }
}

// The disc needs the month and year fields to show the shown month, read as numbers.
TEST_F(Painting, DiscNeedsTheFieldsToShowTheShownMonth) {
    struct Row {
        const char* month;
        const char* year;
        bool disc;
    };
    const Row rows[] = {
        {"12", "2026", true}, {"11", "2026", false}, {"12", "2025", false}, {"12", "26", false},
        {"", "2026", false},  {"12", "", false},     {"ab", "2026", false},
    };
    form().click("cmdOpen");
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.month) + "/" + row.year);
        month().setText(row.month);
        year().setText(row.year);
        const auto circles = ops_of_kind(repaint(h), DrawOp::Kind::Circle);
        EXPECT_EQ(circles.size(), row.disc ? 1u : 0u);
    }

    // A field showing 06 reads as the 6th month.
    HeadlessControl june;
    june.control().Value(to_ole(ymd(2009, 6, 15)));
    EXPECT_EQ(june.month().Text(), "06");
    EXPECT_EQ(ops_of_kind(repaint(june), DrawOp::Kind::Circle).size(), 1u);
}

TEST_F(Painting, DiscIsAWhiteFilledCircleUnderItsNumber) {
    control().Value(to_ole(ymd(2009, 4, 30)));
    const std::vector<DrawOp> ops = repaint(h);
    const auto circle = std::find_if(
        ops.begin(), ops.end(), [](const DrawOp& op) { return op.kind == DrawOp::Kind::Circle; });
    ASSERT_NE(circle, ops.end());
    const auto [x, y] = cell_centre(5, 5);  // Thursday 30 April 2009
    EXPECT_EQ(circle->a, x);
    EXPECT_EQ(circle->b, y);
    EXPECT_EQ(circle->c, 120);
    EXPECT_EQ(circle->colour, kWhite);
    EXPECT_EQ(circle->fill_style, 0);
    EXPECT_EQ(circle->fill_colour, kWhite);
    // The day number is drawn next, over the disc.
    ASSERT_NE(circle + 1, ops.end());
    EXPECT_EQ(circle[1].kind, DrawOp::Kind::Print);
    EXPECT_EQ(circle[1].text, "30");
}

// The 31st of March, then April typed and shown: the fields say April, curday is 31, and no
// cell holds it.
TEST_F(Painting, NoDiscForADayPastTheEndOfTheShownMonth) {
    HeadlessControl p;
    p.control().Value(to_ole(ymd(2009, 3, 31)));
    p.form().focus(ChildId::txtDate2);
    for (char c : std::string("04")) p.form().type(static_cast<unsigned char>(c));
    p.form().click("cmdOpen");
    p.surface().clear();
    p.form().click("cmdRightMonth");
    EXPECT_EQ(p.state().curmonth, 4);
    EXPECT_EQ(p.state().curday, 31);
    EXPECT_TRUE(ops_of_kind(p.surface().take_ops(), DrawOp::Kind::Circle).empty());
}

// --- Title and today's line ------------------------------------------------------------------

TEST_F(Painting, TitleIsTheTrimmedMonthNameAndTheYear) {
    struct Row {
        int month, year;
        const char* title;
    };
    const Row rows[] = {
        {1, 2009, "January 2009"},  {2, 2009, "February 2009"},  {3, 2009, "March 2009"},
        {4, 2009, "April 2009"},    {5, 2009, "May 2009"},       {6, 2009, "June 2009"},
        {7, 2009, "July 2009"},     {8, 2009, "August 2009"},    {9, 2009, "September 2009"},
        {10, 2009, "October 2009"}, {11, 2009, "November 2009"}, {12, 2009, "December 2009"},
        {1, 100, "January 100"},    {12, 9999, "December 9999"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        h.show_month(row.year, static_cast<unsigned>(row.month));
        const std::vector<DrawOp> ops = repaint(h);
        const DrawOp* title = title_of(ops);
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text, row.title);
        const Twips width = 105 * static_cast<Twips>(std::string(row.title).size());
        EXPECT_EQ(title->c, width);
        EXPECT_EQ(title->a, (2500 - width) / 2);
        EXPECT_EQ(title->b, 350);
        // Only the title is bold.
        EXPECT_EQ(std::count_if(ops.begin(), ops.end(), [](const DrawOp& op) { return op.bold; }),
                  1);
    }
}

TEST_F(Painting, TodaysLineHasNoLeadingZero) {
    struct Row {
        std::chrono::year_month_day today;
        const char* text;
    };
    const Row rows[] = {
        {ymd(2026, 5, 1), "1 May 2026"},
        {ymd(2009, 12, 31), "31 December 2009"},
        {ymd(2026, 9, 9), "9 September 2026"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        HeadlessControl h(row.today);
        const std::vector<DrawOp> ops = repaint(h);
        const auto line = std::find_if(ops.begin(), ops.end(), [&row](const DrawOp& op) {
            return op.kind == DrawOp::Kind::Print && op.text == row.text;
        });
        ASSERT_NE(line, ops.end());
        const Twips width = 90 * static_cast<Twips>(std::string(row.text).size());
        EXPECT_FALSE(line->bold);
        EXPECT_EQ(line->a, (2500 - width) / 2);
        EXPECT_EQ(line->b, 2240 + (240 - 195) / Twips{2});
    }
}

// --- Repaints --------------------------------------------------------------------------------

TEST_F(Painting, ASecondRepaintGivesTheSameOperations) {
    form().click("cmdOpen");
    const std::vector<std::string> first = h.take_ops();
    control().CloseUp();
    control().DropDown();
    EXPECT_EQ(h.take_ops(), first);

    // Away and back again by the buttons: the same picture.
    form().click("cmdRightYear");
    h.take_ops();
    form().click("cmdLeftYear");
    EXPECT_EQ(h.take_ops(), first);
}

TEST_F(Painting, RepaintLeavesBoldOffAndFillTransparent) {
    form().click("cmdOpen");  // with the disc
    EXPECT_FALSE(surface().FontBold());
    EXPECT_EQ(surface().FillStyle(), 1);
    EXPECT_EQ(surface().FillColor(), kWhite);
    form().click("cmdRightMonth");  // without
    EXPECT_FALSE(surface().FontBold());
    EXPECT_EQ(surface().FillStyle(), 1);
}

// After a step from a long month to a short one the white box covers the whole grid again and
// only the new month's numbers are printed, each centred in its cell.
TEST_F(Painting, RepaintAfterNavigationLeavesNothingOfThePreviousMonth) {
    control().Value(to_ole(ymd(2009, 3, 20)));  // March 2009: 31 days, row 6 used
    form().click("cmdOpen");
    surface().clear();
    form().click("cmdLeftMonth");  // February 2009: rows 2 to 5
    const std::vector<DrawOp> ops = surface().take_ops();

    const auto fills = ops_of_kind(ops, DrawOp::Kind::Fill);
    ASSERT_EQ(fills.size(), 3u);
    EXPECT_EQ(std::vector<Twips>({fills[1].a, fills[1].b, fills[1].c, fills[1].d}),
              std::vector<Twips>({0, 800, 2500, 2500}));
    EXPECT_EQ(fills[1].colour, kWhite);

    std::vector<int> days;
    for (const DrawOp& op : ops) {
        if (op.kind != DrawOp::Kind::Print || op.b < 800 || op.b >= 2240) continue;
        const int day = std::stoi(op.text);
        days.push_back(day);
        // 1 February 2009 is a Sunday in row 2.
        const int row = (day - 1) / 7 + 2;
        const int column = (day - 1) % 7 + 1;
        EXPECT_EQ(op.a, 25 + 350 * static_cast<Twips>(column - 1) + (350 - op.c) / 2) << day;
        EXPECT_EQ(op.b, 800 + 240 * static_cast<Twips>(row - 1) + (240 - 195) / Twips{2}) << day;
    }
    std::vector<int> expected(28);
    for (int d = 1; d <= 28; ++d) expected[static_cast<std::size_t>(d - 1)] = d;
    EXPECT_EQ(days, expected);
    EXPECT_TRUE(ops_of_kind(ops, DrawOp::Kind::Circle).empty());
}

// A month outside the supported years paints nothing past the failure.
TEST_F(Painting, RepaintOfAnUnsupportedYearFailsBeforeDrawing) {
    h.show_month(10000, 12);
    control().CloseUp();
    surface().clear();
    EXPECT_EQ(testing::error_number_of([&] { control().DropDown(); }), kInvalidCall);
    EXPECT_TRUE(surface().ops().empty());
}

}  // namespace
}  // namespace velmonth
