// Opening and closing the calendar, and stepping the shown month and year with its buttons.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/headless_fixture.hpp"

namespace velmonth {
namespace {

using testing::error_number_of;
using testing::HeadlessControl;
using testing::HeadlessFixture;
using testing::ymd;

using Navigation = HeadlessFixture;
using DropDown = HeadlessFixture;

std::string size_of(const Form& form) {
    return format_twips(form.Width()) + "x" + format_twips(form.Height());
}

std::string fields_of(const HeadlessControl& h) {
    const auto f = h.fields();
    return f[0] + " " + f[1] + " " + f[2];
}

std::string title_painted(RecordingSurface& s) {
    std::string title;
    for (const DrawOp& op : s.take_ops())
        if (op.kind == DrawOp::Kind::Print && op.bold) title = op.text;
    return title;
}

// --- Navigation ------------------------------------------------------------------------------

struct NavigationRow {
    const char* button;
    int month, year;  // shown before
    int to_month, to_year;
    const char* title;
};

const NavigationRow kNavigationRows[] = {
    {"cmdLeftMonth", 1, 2009, 12, 2008, "December 2008"},
    {"cmdRightMonth", 12, 2009, 1, 2010, "January 2010"},
    {"cmdLeftMonth", 6, 2009, 5, 2009, "May 2009"},
    {"cmdRightMonth", 6, 2009, 7, 2009, "July 2009"},
    {"cmdLeftYear", 1, 2009, 1, 2008, "January 2008"},
    {"cmdRightYear", 12, 2009, 12, 2010, "December 2010"},
    {"cmdRightYear", 2, 2012, 2, 2013, "February 2013"},
    {"cmdLeftYear", 2, 2012, 2, 2011, "February 2011"},
};

// Navigation changes the shown month only: the fields, the stored date and curday stay.
TEST_F(Navigation, StepsTheShownMonthOnly) {
    for (const NavigationRow& row : kNavigationRows) {
        SCOPED_TRACE(std::string(row.button) + " from " + std::to_string(row.month) + "/" +
                     std::to_string(row.year));
        HeadlessControl h;
        velmonth& c = h.control();
        c.Value(to_ole(ymd(row.year, static_cast<unsigned>(row.month), 15)));
        h.form().click("cmdOpen");
        const std::string fields = fields_of(h);
        const OleDate stored = h.state().datevalue;
        h.surface().clear();

        h.form().click(row.button);

        EXPECT_EQ(h.state().curmonth, row.to_month);
        EXPECT_EQ(h.state().curyear, row.to_year);
        EXPECT_EQ(title_painted(h.surface()), row.title);
        EXPECT_EQ(fields_of(h), fields);
        EXPECT_EQ(h.state().datevalue, stored);
        EXPECT_EQ(h.state().curday, 15);
        EXPECT_EQ(c.DroppedDown(), True);
        EXPECT_EQ(size_of(h.form()), "2500x2500");
    }
}

struct EdgeRow {
    const char* name;
    const char* button;
    int month, year;
    int error;
    int to_month, to_year;
};

// Month and year are 16-bit: a step past the edge is an overflow that changes nothing, while a
// step inside the 16-bit range but past the supported years fails only in the repaint.
const EdgeRow kEdgeRows[] = {
    {"next year after 32767", "cmdRightYear", 6, 32767, kOverflow, 6, 32767},
    {"next month after December 32767", "cmdRightMonth", 12, 32767, kOverflow, 12, 32767},
    {"previous year before -32768", "cmdLeftYear", 6, -32768, kOverflow, 6, -32768},
    {"previous month before January -32768", "cmdLeftMonth", 1, -32768, kOverflow, 1, -32768},
    {"next month after December 32766", "cmdRightMonth", 12, 32766, kInvalidCall, 1, 32767},
    {"previous month before January -32767", "cmdLeftMonth", 1, -32767, kInvalidCall, 12, -32768},
    {"next year after 9999", "cmdRightYear", 3, 9999, kInvalidCall, 3, 10000},
};

TEST_F(Navigation, StopsAtTheSixteenBitEdges) {
    for (const EdgeRow& row : kEdgeRows) {
        SCOPED_TRACE(row.name);
        HeadlessControl h;
        h.show_month(row.year, static_cast<unsigned>(row.month));
        ASSERT_EQ(h.state().curmonth, row.month);
        ASSERT_EQ(h.state().curyear, row.year);
        const std::string fields = fields_of(h);
        const OleDate stored = h.state().datevalue;

        EXPECT_EQ(error_number_of([&] { h.form().click(row.button); }), row.error);
        EXPECT_EQ(h.state().curmonth, row.to_month);
        EXPECT_EQ(h.state().curyear, row.to_year);
        EXPECT_EQ(h.control().DroppedDown(), True);
        EXPECT_EQ(fields_of(h), fields);
        EXPECT_EQ(h.state().datevalue, stored);
    }
}

// --- Opening and closing ---------------------------------------------------------------------

TEST_F(DropDown, OpenAndCloseKeepTheClosedLayout) {
    form().resize(3000, 285);
    EXPECT_EQ(child(ChildId::lblBorder).Width(), 3000);
    EXPECT_EQ(child(ChildId::cmdOpen).Left(), 2745);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        form().click("cmdOpen");
        EXPECT_EQ(size_of(form()), "2500x2500");
        EXPECT_EQ(control().DroppedDown(), True);
        EXPECT_EQ(state().insizing, False);
        // The resizes raised while the control grew were its own and moved nothing.
        EXPECT_EQ(child(ChildId::lblBorder).Width(), 3000);
        EXPECT_EQ(child(ChildId::cmdOpen).Left(), 2745);

        // cmdOpen kept its place at 2745, outside the 2500-wide open area, where no press
        // reaches it: the host closes.
        EXPECT_FALSE(form().reachable(child(ChildId::cmdOpen)));
        control().DropDown();
        EXPECT_EQ(size_of(form()), "3000x285");
        EXPECT_EQ(control().DroppedDown(), False);
        EXPECT_EQ(state().insizing, False);
        EXPECT_EQ(child(ChildId::lblBorder).Width(), 3000);
        EXPECT_EQ(child(ChildId::cmdOpen).Left(), 2745);
    }
}

TEST_F(DropDown, TwoClicksOrTwoCallsOpenThenClose) {
    for (const bool by_click : {true, false}) {
        SCOPED_TRACE(by_click ? "cmdOpen clicked" : "DropDown called");
        HeadlessControl h;
        const auto press = [&] {
            if (by_click)
                h.form().click("cmdOpen");
            else
                h.control().DropDown();
        };
        press();
        EXPECT_EQ(h.control().DroppedDown(), True);
        EXPECT_EQ(size_of(h.form()), "2500x2500");
        EXPECT_FALSE(h.surface().ops().empty());
        h.surface().clear();
        press();
        EXPECT_EQ(h.control().DroppedDown(), False);
        EXPECT_EQ(h.state().insizing, False);
        EXPECT_EQ(size_of(h.form()), "1575x285");
        EXPECT_EQ(h.child(ChildId::cmdOpen).Left(), 1320);
        EXPECT_TRUE(h.surface().ops().empty()) << "closing paints nothing";
    }
}

TEST_F(DropDown, CloseUpOnAClosedControlChangesNothing) {
    control().CloseUp();
    EXPECT_EQ(control().DroppedDown(), False);
    EXPECT_EQ(size_of(form()), "1575x285");

    // Not even when the size is not the closed size: the flag alone decides.
    form().click("cmdOpen");
    control().DroppedDown(False);
    control().CloseUp();
    EXPECT_EQ(size_of(form()), "2500x2500");
    EXPECT_EQ(control().DroppedDown(), False);
    // The next click opens again rather than closing.
    surface().clear();
    form().click("cmdOpen");
    EXPECT_EQ(control().DroppedDown(), True);
    EXPECT_FALSE(surface().ops().empty());
}

TEST_F(DropDown, OpensAndNavigatesWhileDisabled) {
    control().enabled(False);
    EXPECT_THROW(form().click("cmdOpen"), InputError);
    control().DropDown();
    EXPECT_EQ(control().DroppedDown(), True);
    EXPECT_EQ(size_of(form()), "2500x2500");
    form().click("cmdRightMonth");
    EXPECT_EQ(state().curmonth, 1);
    EXPECT_EQ(state().curyear, 2027);
    control().CloseUp();
    EXPECT_EQ(control().DroppedDown(), False);
    EXPECT_EQ(size_of(form()), "1575x285");
}

TEST_F(DropDown, ReopeningShowsTheMonthLastNavigatedTo) {
    form().click("cmdOpen");
    form().click("cmdRightMonth");
    form().click("cmdRightMonth");
    form().click("cmdOpen");
    EXPECT_EQ(control().DroppedDown(), False);
    surface().clear();
    form().click("cmdOpen");
    EXPECT_EQ(title_painted(surface()), "February 2027");

    // Leaving the control rebuilds the date from the fields and closes the calendar; the next
    // opening shows the month of the fields again.
    form().leave();
    EXPECT_EQ(control().DroppedDown(), False);
    EXPECT_EQ(state().curmonth, 12);
    EXPECT_EQ(state().curyear, 2026);
    form().click("cmdOpen");
    EXPECT_EQ(title_painted(surface()), "December 2026");

    form().click("cmdLeftYear");
    form().click("cmdOpen");
    control().Value();  // a read rebuilds too
    surface().clear();
    form().click("cmdOpen");
    EXPECT_EQ(title_painted(surface()), "December 2026");
}

TEST_F(DropDown, HostResizeWhileOpenKeepsTheFlag) {
    form().click("cmdOpen");
    form().resize(2500, 2500);
    EXPECT_EQ(size_of(form()), "2500x285");
    EXPECT_EQ(control().DroppedDown(), True);
    EXPECT_EQ(child(ChildId::lblBorder).Width(), 2500);
    EXPECT_EQ(child(ChildId::cmdOpen).Left(), 2245);

    // The next click on the drop button closes.
    form().click("cmdOpen");
    EXPECT_EQ(control().DroppedDown(), False);
    EXPECT_EQ(size_of(form()), "2500x285");
}

// A repaint that fails after the control has grown: the control stays open at its open size,
// insizing is cleared, the today band still picks, and the next click closes.
TEST_F(DropDown, AFailingRepaintLeavesTheControlOpenAndUsable) {
    control().Value(to_ole(ymd(9999, 12, 1)));
    form().click("cmdOpen");
    EXPECT_EQ(error_number_of([&] { form().click("cmdRightMonth"); }), kInvalidCall);
    EXPECT_EQ(control().DroppedDown(), True);
    EXPECT_EQ(state().insizing, False);

    form().click("cmdOpen");  // closes
    EXPECT_EQ(control().DroppedDown(), False);
    EXPECT_EQ(error_number_of([&] { form().click("cmdOpen"); }), kInvalidCall);
    EXPECT_EQ(control().DroppedDown(), True);
    EXPECT_EQ(state().insizing, False);
    EXPECT_EQ(size_of(form()), "2500x2500");

    // No day can be picked from the empty grid.
    form().mouse(200, 1160, MouseButton::Left);
    EXPECT_EQ(control().DroppedDown(), True);
    EXPECT_EQ(fields_of(h), "01 12 9999");

    // Today can.
    form().mouse(1250, 2300, MouseButton::Left);
    EXPECT_EQ(control().DroppedDown(), False);
    EXPECT_EQ(fields_of(h), "12 12 2026");
    EXPECT_EQ(size_of(form()), "1575x285");

    // And the host's resizes reach the control again.
    form().resize(1800, 400);
    EXPECT_EQ(size_of(form()), "1800x285");
    EXPECT_EQ(child(ChildId::cmdOpen).Left(), 1545);
}

TEST_F(DropDown, AFailingRepaintThenAClickClosesIt) {
    h.show_month(10000, 12);  // the calendar opened on 9999 and stepped past it
    control().CloseUp();
    EXPECT_EQ(error_number_of([&] { control().DropDown(); }), kInvalidCall);
    EXPECT_EQ(control().DroppedDown(), True);
    EXPECT_EQ(state().insizing, False);
    form().click("cmdOpen");
    EXPECT_EQ(control().DroppedDown(), False);
    EXPECT_EQ(size_of(form()), "1575x285");
}

}  // namespace
}  // namespace velmonth
