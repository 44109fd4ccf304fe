// The control's state, public members, lifecycle, layout and stored properties on the headless
// platform.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/design.hpp"
#include "support/headless_fixture.hpp"
#include "support/toolbox_picture.hpp"
#include "velmonth/errors.hpp"
#include "velmonth/headless.hpp"
#include "velmonth/velmonth.hpp"

namespace velmonth {
namespace {

using namespace std::chrono;

// A fixed today keeps every expected date and field text independent of the real clock.
constexpr year_month_day kToday{year{2026}, December, day{8}};

// Whole day counts in OLE form, so the tests can compare stored values exactly.
OleDate date(int y, unsigned m, unsigned d) {
    return to_ole(year{y} / m / d);
}

// form and control point into h, which is declared first and so is built before they are read.
struct ControlFixture : ::testing::Test {
    RecordingSurface& surface() { return h.surface(); }
    ControlState state() const { return h.state(); }
    std::vector<std::string> fields() const { return h.fields(); }
    TextField& field(int index) { return h.field(index); }
    Widget& border() { return h.child(ChildId::lblBorder); }
    Widget& open_button() { return h.child(ChildId::cmdOpen); }

    testing::HeadlessControl h{kToday};
    Form* form = &h.form();
    velmonth* control = &h.control();
};

// --- Creation and design ---------------------------------------------------------------------

TEST_F(ControlFixture, StartsEnabledOnTodaysDate) {
    // The closed control is 1575 by 285 twips, shows today in the three fields day, month, year,
    // and counts field 1 as the day and field 2 as the month.
    EXPECT_EQ(state().isenabled, True);
    EXPECT_EQ(control->DroppedDown(), False);
    EXPECT_EQ(state().dayfield, 1);
    EXPECT_EQ(state().monthfield, 2);
    EXPECT_EQ(state().dateformat, DMYFormat);
    EXPECT_EQ(state().datevalue, date(2026, 12, 8));
    EXPECT_EQ(fields(), (std::vector<std::string>{"08", "12", "2026"}));
    EXPECT_EQ(state().curday, 8);
    EXPECT_EQ(state().curmonth, 12);
    EXPECT_EQ(state().curyear, 2026);
    EXPECT_EQ(form->Width(), 1575);
    EXPECT_EQ(form->Height(), 285);
    EXPECT_TRUE(surface().ops().empty()) << "nothing is painted while closed";
}

// Rows are in ChildId order, and the loop checks that each row's index equals its id; the day
// field and the first slash are designed hidden.
TEST(Design, ChildrenMatchTheDesignTable) {
    struct Row {
        const char* name;
        WidgetKind kind;
        Twips left, top, width, height;
        const char* text;
        int max_length;
        bool visible;
        int tab_index;
    };
    const Row rows[] = {
        {"txtDate(1)", WidgetKind::TextField, 120, 45, 195, 195, "01", 2, false, 7},
        {"txtDate(2)", WidgetKind::TextField, 480, 45, 195, 195, "01", 2, true, 0},
        {"txtDate(3)", WidgetKind::TextField, 840, 45, 375, 195, "2000", 4, true, 6},
        {"cmdOpen", WidgetKind::Button, 1320, 30, 225, 225, "", 0, true, 5},
        {"cmdLeftMonth", WidgetKind::Button, 255, 360, 225, 195, "", 0, true, 4},
        {"cmdRightMonth", WidgetKind::Button, 2010, 360, 225, 195, "", 0, true, 3},
        {"cmdLeftYear", WidgetKind::Button, 45, 360, 225, 195, "", 0, true, 2},
        {"cmdRightYear", WidgetKind::Button, 2235, 360, 225, 195, "", 0, true, 1},
        {"lblSlash1", WidgetKind::Label, 360, 45, 135, 195, "/", 0, false, 9},
        {"lblSlash2", WidgetKind::Label, 720, 45, 135, 195, "/", 0, true, 8},
        {"lblBorder", WidgetKind::Label, 0, 0, 1575, 285, "", 0, true, 10},
    };
    const auto table = design_table();
    ASSERT_EQ(std::size(rows), table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const Row& r = rows[i];
        const ChildDesign& d = table[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(d.name, r.name);
        EXPECT_EQ(static_cast<std::size_t>(d.id), i);
        EXPECT_EQ(d.kind, r.kind);
        EXPECT_EQ(d.left, r.left);
        EXPECT_EQ(d.top, r.top);
        EXPECT_EQ(d.width, r.width);
        EXPECT_EQ(d.height, r.height);
        EXPECT_EQ(d.text, r.text);
        EXPECT_EQ(d.max_length, r.max_length);
        EXPECT_EQ(d.visible, r.visible);
        EXPECT_EQ(d.tab_index, r.tab_index);
        // Only buttons carry a picture and only lblBorder draws a border; every label's back
        // colour is white.
        EXPECT_EQ(d.picture != nullptr, r.kind == WidgetKind::Button);
        EXPECT_EQ(d.border, std::string(r.name) == "lblBorder");
        if (r.kind == WidgetKind::Label) {
            EXPECT_EQ(d.back_colour, kWhite);
        }
    }
}

// Each grid row must match the design's row text and have exactly the picture's width, and the row
// count must equal its height.
TEST(Design, PicturesMatchTheirGrids) {
    struct Row {
        ChildId id;
        std::vector<std::string> rows;
    };
    const Row pictures[] = {
        {ChildId::cmdOpen, {".......", ".......", "XXXXXXX", ".XXXXX.", "..XXX..", "...X..."}},
        {ChildId::cmdLeftMonth, {"..X", ".XX", "XXX", ".XX", "..X"}},
        {ChildId::cmdRightMonth, {"X..", "XX.", "XXX", "XX.", "X.."}},
        {ChildId::cmdLeftYear, {"..X...X", ".XX..XX", "XXX.XXX", ".XX..XX", "..X...X"}},
        {ChildId::cmdRightYear, {"X...X..", "XX..XX.", "XXX.XXX", "XX..XX.", "X...X.."}},
    };
    for (const Row& p : pictures) {
        const ChildDesign& d = child_design(p.id);
        SCOPED_TRACE(std::string(d.name));
        ASSERT_NE(d.picture, nullptr);
        ASSERT_EQ(d.picture->height, static_cast<int>(p.rows.size()));
        for (int y = 0; y < d.picture->height; ++y) {
            EXPECT_EQ(d.picture->rows[y], p.rows[static_cast<std::size_t>(y)]);
            EXPECT_EQ(static_cast<int>(p.rows[static_cast<std::size_t>(y)].size()),
                      d.picture->width);
        }
    }
}

TEST(Design, ToolboxImageIsTheExpectedPicture) {
    const auto rows = toolbox_rows();
    // The row count must match before the per-row loop, which indexes both sequences with the same
    // y.
    ASSERT_EQ(rows.size(), testing::kToolboxPicture.size());
    for (std::size_t y = 0; y < rows.size(); ++y) {
        SCOPED_TRACE(y);
        ASSERT_EQ(std::string(rows[y]).size(), static_cast<std::size_t>(kToolboxWidth));
        EXPECT_EQ(rows[y], testing::kToolboxPicture[y]);
    }
    // Every letter of the picture has its colour in the product's palette, and only those.
    for (const PaletteEntry& e : toolbox_palette()) {
        SCOPED_TRACE(e.letter);
        const auto want = testing::toolbox_colour(e.letter);
        ASSERT_TRUE(want.has_value());
        EXPECT_EQ((testing::Rgb{e.red, e.green, e.blue}), *want);
    }
    for (std::string_view row : testing::kToolboxPicture)
        for (char letter : row) {
            bool known = false;
            for (const PaletteEntry& e : toolbox_palette()) known = known || e.letter == letter;
            EXPECT_TRUE(known) << letter;
        }
}

// --- Showing a date in the fields ----------------------------------------------------------

// Every way a date reaches the fields pads the day and month to two digits and the year to four,
// and records what it shows.
TEST_F(ControlFixture, ShownDatesArePaddedAndRecorded) {
    // The day and month are padded to two digits and the year to four, so a year of 100 shows as
    // "0100".
    struct Row {
        const char* name;
        int year;
        unsigned month, day;
        std::vector<std::string> texts;
    };
    const Row rows[] = {
        {"single digits", 2009, 5, 1, {"01", "05", "2009"}},
        {"the end of a year", 2009, 12, 31, {"31", "12", "2009"}},
        {"a three-digit year", 100, 1, 31, {"31", "01", "0100"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        control->Value(date(r.year, r.month, r.day));
        EXPECT_EQ(fields(), r.texts);
        EXPECT_EQ(state().curday, static_cast<int>(r.day));
        EXPECT_EQ(state().curmonth, static_cast<int>(r.month));
        EXPECT_EQ(state().curyear, r.year);
    }
    // A day picked in the calendar goes the same way.
    control->Value(date(2009, 3, 15));
    // The calendar must be open for the mouse to pick a day in it.
    control->DropDown();
    form->mouse(1250, 1160, MouseButton::Left);  // row 2, Wednesday: 4 March 2009
    EXPECT_EQ(fields(), (std::vector<std::string>{"04", "03", "2009"}));
    EXPECT_EQ(state().curday, 4);
}

// --- Value -----------------------------------------------------------------------------------

TEST_F(ControlFixture, ValueReadsBackTheFirstOfTheMonth) {
    struct Row {
        const char* name;
        OleDate set;
        OleDate read;
        std::vector<std::string> fields_after_set;
    };
    const Row rows[] = {
        {"mid-month", date(2009, 3, 15), date(2009, 3, 1), {"15", "03", "2009"}},
        {"with a time of day", date(2009, 3, 15) + 0.75, date(2009, 3, 1), {"15", "03", "2009"}},
        {"first of month", date(1999, 12, 1), date(1999, 12, 1), {"01", "12", "1999"}},
        {"first supported day", date(100, 1, 1), date(100, 1, 1), {"01", "01", "0100"}},
        {"last supported day", date(9999, 12, 31), date(9999, 12, 1), {"31", "12", "9999"}},
        {"before 1900", -1.25, date(1899, 12, 1), {"29", "12", "1899"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        control->Value(r.set);
        EXPECT_EQ(state().datevalue, r.set) << "stored whole, time of day included";
        EXPECT_EQ(fields(), r.fields_after_set);
        EXPECT_EQ(control->Value(), r.read);
        EXPECT_EQ(field(1).Text(), "01");
    }
}

// Refused values leave the stored date, the fields and the shown month as they were; -657435 and
// 2958466 lie one day outside the first and last supported days used above.
TEST_F(ControlFixture, ValueRefusesDayCountsThatAreNoDate) {
    control->Value(date(2009, 5, 1));
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          1e10,
                          -657435,
                          2958466};
    for (double d : bad) {
        SCOPED_TRACE(d);
        try {
            control->Value(d);
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), kInvalidCall);
        }
        EXPECT_EQ(state().datevalue, date(2009, 5, 1));
        EXPECT_EQ(fields(), (std::vector<std::string>{"01", "05", "2009"}));
        EXPECT_EQ(state().curmonth, 5);
    }
}

// While closed, setting Value records no drawing; once open, the same call repaints and fills the
// day grid.
TEST_F(ControlFixture, ValueSetPaintsOnlyWhileOpen) {
    control->Value(date(2009, 5, 15));
    EXPECT_TRUE(surface().ops().empty());
    control->DropDown();
    surface().clear();
    control->Value(date(2010, 7, 4));
    EXPECT_FALSE(surface().ops().empty());
    EXPECT_EQ(state().daygrid[0][4], 1) << "July 2010 starts on a Thursday";
}

// Reading Value also closes an open calendar and brings back the closed height of 285.
TEST_F(ControlFixture, ReadingValueClosesTheCalendar) {
    control->DropDown();
    ASSERT_EQ(control->DroppedDown(), True);
    control->Value();
    EXPECT_EQ(control->DroppedDown(), False);
    EXPECT_EQ(form->Height(), 285);
}

// --- updatevalueveldate ----------------------------------------------------------------------

TEST_F(ControlFixture, AssemblyBuildsTheFirstOfTheTypedMonth) {
    // Only the month and year fields count; a month past 12, non-digits, or a year below 100 (two
    // digits or "0099") leaves the previous value in place.
    struct Row {
        const char* month;
        const char* year;
        OleDate expected;  // 0: the previous value is kept
    };
    const Row rows[] = {
        {"5", "2009", date(2009, 5, 1)},
        {"12", "1999", date(1999, 12, 1)},
        {"05", "2009", date(2009, 5, 1)},
        {"", "", 0},
        {"13", "2009", 0},
        {"02", "09", 0},
        {"xx", "2009", 0},
        {"02", "0099", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.month) + "/" + r.year);
        control->Value(date(2020, 6, 17));
        field(1).setText("27");  // the day field never counts
        field(2).setText(r.month);
        field(3).setText(r.year);
        control->updatevalueveldate();
        // An expected value of 0 stands for the value set before the fields were edited.
        const OleDate expected = r.expected != 0 ? r.expected : date(2020, 6, 17);
        EXPECT_EQ(state().datevalue, expected);
        const auto ymd = date_part(expected);
        // Either way the fields are rewritten from the resulting date, padded as usual.
        EXPECT_EQ(fields(), (std::vector<std::string>{format_digits(unsigned(ymd.day()), 2),
                                                      format_digits(unsigned(ymd.month()), 2),
                                                      format_digits(int(ymd.year()), 4)}));
        EXPECT_EQ(state().curday, static_cast<int>(unsigned(ymd.day())));
    }
}

// F2 empties the fields but keeps the stored date; the later Value read finds nothing to assemble,
// so the fields come back from that kept date.
TEST_F(ControlFixture, F2EmptiesTheFieldsAndTheOldDateComesBack) {
    control->Value(date(2009, 5, 1));
    form->focus(ChildId::txtDate2);
    form->key(keys::F2, 0);
    EXPECT_EQ(fields(), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(state().datevalue, date(2009, 5, 1));
    EXPECT_EQ(state().curmonth, 5);
    EXPECT_EQ(form->focused(), &field(2));
    EXPECT_EQ(control->Value(), date(2009, 5, 1));
    EXPECT_EQ(fields(), (std::vector<std::string>{"01", "05", "2009"}));
}

// --- enabled ---------------------------------------------------------------------------------

// Records the order in which children change.
struct ChangeLog : WidgetObserver {
    void widget_changed(Widget& w) override { names.emplace_back(w.design().name); }
    std::vector<std::string> names;
};

// Each call to enabled changes exactly six children in a fixed order and raises one property
// change, even when the value repeats; the other five children stay enabled.
TEST_F(ControlFixture, EnabledSetsSixChildrenInOrderAndNotifiesOnce) {
    ChangeLog log;
    for (const auto& w : form->children()) w->set_observer(&log);
    // A raw Boolean 5 is kept as given and still counts as enabled.
    for (Boolean v : {False, False, True, Boolean{5}}) {
        SCOPED_TRACE(v);
        log.names.clear();
        const int before = form->property_changes();
        control->enabled(v);
        EXPECT_EQ(form->property_changes(), before + 1);
        EXPECT_EQ(log.names, (std::vector<std::string>{"txtDate(1)", "txtDate(2)", "txtDate(3)",
                                                       "lblSlash1", "lblSlash2", "cmdOpen"}));
        EXPECT_EQ(control->enabled(), v) << "the value is kept as given";
        for (const auto& w : form->children()) {
            const bool switched = log.names.end() != std::find(log.names.begin(), log.names.end(),
                                                               std::string(w->design().name));
            EXPECT_EQ(w->Enabled(), switched ? v != False : true) << w->design().name;
        }
    }
    // The log is a local that dies before the fixture's children, so they must forget it here.
    for (const auto& w : form->children()) w->set_observer(nullptr);
}

// Disabling while open closes the calendar first; cmdOpen is among the disabled children, while
// the navigation buttons stay enabled.
TEST_F(ControlFixture, DisablingAnOpenCalendarClosesItFirst) {
    control->DropDown();
    control->enabled(False);
    EXPECT_EQ(control->DroppedDown(), False);
    EXPECT_EQ(form->Height(), 285);
    EXPECT_FALSE(open_button().Enabled());
    EXPECT_TRUE(h.child(ChildId::cmdRightMonth).Enabled());
}

// Disabling takes the focus off the field, and enabling again does not bring it back.
TEST_F(ControlFixture, DisablingTheFocusedFieldTakesItsFocus) {
    form->focus(ChildId::txtDate2);
    control->enabled(False);
    EXPECT_EQ(form->focused(), nullptr);
    form->type('7');
    EXPECT_EQ(field(2).Text(), "12") << "a disabled field takes no keys";
    control->enabled(True);
    form->type('7');
    EXPECT_EQ(field(2).Text(), "12") << "nor does the focus come back by itself";
}

// A navigation button keeps the focus after a pick closed the calendar, but it lies outside the
// closed control now: Enter and Space must not step the hidden month.
TEST_F(ControlFixture, AFocusedButtonLeftOutsideTheClosedControlTakesNoKeys) {
    control->DropDown();
    form->click("cmdRightMonth");
    // The month shown after one step forward, which the pick below must change.
    const std::int16_t shown = state().curmonth;
    form->mouse(1250, 2300, MouseButton::Left);  // today's line: picks and closes
    ASSERT_EQ(control->DroppedDown(), False);
    const std::int16_t picked = state().curmonth;
    EXPECT_NE(picked, shown);
    form->key(keys::Enter, 0);
    form->type(' ');
    EXPECT_EQ(state().curmonth, picked);
    EXPECT_EQ(form->focused(), nullptr);
    // The form still has the focus, though no child holds it.
    EXPECT_TRUE(form->has_focus());
    // Tab finds the first stop again.
    form->key(keys::Tab, 0);
    ASSERT_NE(form->focused(), nullptr);
    EXPECT_EQ(form->focused()->design().name, "txtDate(2)");
}

// A host may make the control narrower than its fields: a field cut short still takes the
// focus and every key typed into it.
TEST_F(ControlFixture, AFieldTheHostCutsShortStillTakesKeys) {
    form->resize(1100, 285);  // the year field sticks out on the right
    form->focus(ChildId::txtDate2);
    // The month field holds at most two characters; the test expects the other four in the year
    // field while the focus stays on the month field.
    for (char c : std::string("052009")) form->type(static_cast<unsigned char>(c));
    ASSERT_NE(form->focused(), nullptr);
    EXPECT_EQ(form->focused()->design().name, "txtDate(2)");
    EXPECT_EQ(field(2).Text(), "05");
    EXPECT_EQ(field(3).Text(), "2009");
}

// The focus left on the control itself (its field disabled) still leaves the control, and the
// control hears of it: the half-typed field is corrected.
TEST_F(ControlFixture, TheFocusLeavesTheControlEvenAfterItsFieldLostIt) {
    // A single typed digit is half a month; leaving pads it to "03" and assembles the first of
    // that month in the year field's year.
    form->focus(ChildId::txtDate2);
    form->type('3');
    ASSERT_EQ(field(2).Text(), "3");
    control->enabled(False);
    form->leave();
    EXPECT_FALSE(form->has_focus());
    EXPECT_EQ(field(2).Text(), "03");
    EXPECT_EQ(state().datevalue, date(2026, 3, 1));
}

// Entering forwards lands on tab index 0, where a backwards Tab leaves; entering backwards lands
// on the last stop, where a forward Tab leaves; no single stop is both.
TEST_F(ControlFixture, TheFocusEntersAtEitherEndOfTheTabOrder) {
    form->enter(false);
    ASSERT_NE(form->focused(), nullptr);
    EXPECT_EQ(form->focused()->design().name, "txtDate(2)");
    EXPECT_FALSE(form->tab_leaves(true) && form->tab_leaves(false));
    EXPECT_TRUE(form->tab_leaves(true));
    form->leave();
    form->enter(true);
    ASSERT_NE(form->focused(), nullptr);
    EXPECT_TRUE(form->tab_leaves(false));
    // Entering again changes nothing.
    Widget* const last = form->focused();
    form->enter(false);
    EXPECT_EQ(form->focused(), last);
}

// --- Stored properties -----------------------------------------------------------------------

TEST(StoredProperties, EnabledLoadsFromTheStore) {
    struct Row {
        const char* name;
        std::optional<PropertyValue> stored;
        Boolean enabled;
        int error;  // 0: none
    };
    // A string other than True or false is a type mismatch and leaves Enabled at True; the date
    // format and fields are untouched in every row.
    const Row rows[] = {
        {"missing", std::nullopt, True, 0},
        {"True", VBool{True}, True, 0},
        {"False", VBool{False}, False, 0},
        {"raw Boolean 5", VBool{5}, 5, 0},
        {"number 0", 0.0, False, 0},
        {"number 7", 7.0, True, 0},
        {"string True", std::string("True"), True, 0},
        {"string false", std::string("false"), False, 0},
        {"other string", std::string("yes"), True, kTypeMismatch},
        {"empty", PropertyValue{}, True, kTypeMismatch},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row builds its own form and control, so no row sees another's stored value.
        auto form = make_headless_form(testing::fixed_dates(kToday));
        velmonth control(*form);
        control.UserControl_Initialize();
        MemoryPropertyBag bag;
        if (r.stored) bag.set("Enabled", *r.stored);
        int error = 0;
        try {
            control.UserControl_ReadProperties(bag);
        } catch (const Error& e) {
            error = e.number();
        }
        EXPECT_EQ(error, r.error);
        EXPECT_EQ(control.enabled(), r.enabled);
        EXPECT_EQ(testing::field_of(*form, 2).Enabled(), r.enabled != False);
        EXPECT_EQ(control.state().dateformat, DMYFormat);
        EXPECT_EQ(testing::field_of(*form, 3).Text(), "2026");
    }
}

// Loading with an empty bag writes the stored date back over edited fields.
TEST_F(ControlFixture, LoadingRewritesTheStoredDateIntoTheFields) {
    field(2).setText("07");
    field(1).setText("");
    MemoryPropertyBag bag;
    control->UserControl_ReadProperties(bag);
    EXPECT_EQ(fields(), (std::vector<std::string>{"08", "12", "2026"}));
    EXPECT_EQ(state().dayfield, 1);
    EXPECT_EQ(state().monthfield, 2);
}

// Exactly one property is written, Enabled, with True as its default.
TEST_F(ControlFixture, SavingWritesEnabledWithDefaultTrue) {
    for (Boolean v : {True, False}) {
        control->enabled(v);
        MemoryPropertyBag bag;
        control->UserControl_WriteProperties(bag);
        ASSERT_EQ(bag.written().size(), 1u);
        EXPECT_EQ(bag.written()[0].name, "Enabled");
        EXPECT_EQ(bag.written()[0].value, PropertyValue(VBool{v}));
        EXPECT_EQ(bag.written()[0].default_value, PropertyValue(VBool{True}));
    }
}

// --- Resize and show -------------------------------------------------------------------------

TEST_F(ControlFixture, ResizeKeepsTheClosedHeightAndPlacesTheButton) {
    struct Row {
        Twips width, height;
        Twips open_left;
    };
    // The drop button stays 255 twips from the right edge: 1575 gives 1320, and a width of 0 gives
    // -255.
    const Row rows[] = {
        {1575, 285, 1320}, {3000, 285, 2745}, {3000, 1000, 2745}, {800, 10, 545}, {0, 0, -255}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.width);
        form->resize(r.width, r.height);
        // Whatever height is asked for, the closed height of 285 is kept, while the border always
        // follows the width.
        EXPECT_EQ(form->Height(), 285);
        EXPECT_EQ(form->Width(), r.width);
        EXPECT_EQ(border().Width(), r.width);
        EXPECT_EQ(open_button().Left(), r.open_left);
    }
}

// While the control sets its own size, the resize notifications that its size changes raise do
// nothing: the strip keeps its width and the drop button its place.
TEST_F(ControlFixture, ResizeWhileSizingChangesNothing) {
    // Opening makes the control 2500 by 2500, yet the border and drop button keep their closed
    // places, and the sizing flag is down again afterwards.
    control->DropDown();
    EXPECT_EQ(form->Width(), 2500);
    EXPECT_EQ(form->Height(), 2500);
    EXPECT_EQ(border().Width(), 1575);
    EXPECT_EQ(open_button().Left(), 1320);
    EXPECT_EQ(state().insizing, False);
}

// The host shrinks the open control without clearing its flag, so the next DropDown takes the
// closing branch.
TEST_F(ControlFixture, HostResizeWhileOpenShrinksButStaysDroppedDown) {
    control->DropDown();
    form->resize(2500, 2500);
    EXPECT_EQ(form->Height(), 285);
    EXPECT_EQ(control->DroppedDown(), True);
    control->DropDown();  // the next click closes
    EXPECT_EQ(control->DroppedDown(), False);
}

TEST_F(ControlFixture, ShowGivesTheClosedSizeAndKeepsDroppedDown) {
    control->DropDown();
    form->show();
    // The height change re-enters the resize handler, which lets the border follow the open
    // width before the width is read back: the strip stays as wide as the open control.
    EXPECT_EQ(form->Height(), 285);
    EXPECT_EQ(form->Width(), 2500);
    EXPECT_EQ(border().Width(), 2500);
    EXPECT_EQ(control->DroppedDown(), True);
    // A second show keeps the open width.
    form->show();
    EXPECT_EQ(form->Width(), 2500);
}

// A negative, NaN, infinite or huge width is refused with kInvalidPropertyValue and leaves the
// width at 1575.
TEST_F(ControlFixture, SizesThatAreNoSizeAreRefused) {
    for (Twips v : {-1.0f, std::numeric_limits<Twips>::quiet_NaN(),
                    std::numeric_limits<Twips>::infinity(), 1e30f}) {
        SCOPED_TRACE(v);
        try {
            form->resize(v, 285);
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.number(), kInvalidPropertyValue);
        }
        EXPECT_EQ(form->Width(), 1575);
    }
}

// --- DroppedDown written by the host ---------------------------------------------------------

TEST_F(ControlFixture, WritingDroppedDownChangesOnlyTheFlag) {
    // With only the flag set, the control stays closed-sized, and Value paints as if open.
    control->DroppedDown(True);
    EXPECT_EQ(form->Height(), 285);
    control->Value(date(2009, 2, 1));  // paints into the closed control
    EXPECT_FALSE(surface().ops().empty());
    control->DropDown();  // closes: sets the closed size, clears the flag
    EXPECT_EQ(control->DroppedDown(), False);

    control->DropDown();
    control->DroppedDown(False);
    // CloseUp depends on the flag, so with it cleared an open-sized control stays at 2500.
    control->CloseUp();  // does nothing: the control stays open-sized
    EXPECT_EQ(form->Height(), 2500);
    control->DropDown();  // runs the opening steps again
    EXPECT_EQ(control->DroppedDown(), True);
}

// --- Leaving the control ---------------------------------------------------------------------

TEST_F(ControlFixture, LeavingRebuildsTheValueAndClosesTheCalendar) {
    // The first two digits fill the month and the other four the year; leaving assembles the first
    // of that month and closes the calendar.
    form->focus(ChildId::txtDate2);
    form->type('0');
    form->type('3');
    form->type('2');
    form->type('0');
    form->type('1');
    form->type('1');
    control->DropDown();
    form->leave();
    EXPECT_EQ(state().datevalue, date(2011, 3, 1));
    EXPECT_EQ(control->DroppedDown(), False);
    EXPECT_EQ(form->focused(), nullptr);
}

// A surface that fails on demand, to see how failures travel.
class FailingSurface final : public Surface {
  public:
    bool fail = false;

  protected:
    void draw_box(Twips, Twips, Twips, Twips, Colour, BoxStyle) override { check(); }
    void draw_circle(Twips, Twips, Twips, Colour, int, Colour) override { check(); }
    void draw_text(Twips, Twips, bool, std::string_view, Twips, Twips) override { check(); }
    Twips measure_width(std::string_view t, bool) override { return 90.0f * t.size(); }
    Twips measure_height(std::string_view, bool) override { return 195; }

  private:
    void check() const {
        if (fail) throw Error(kInvalidCall);
    }
};

// A failed repaint during DropDown escapes, but the sizing flag is reset and the control is left
// open at 2500.
TEST(Failures, ExitFocusAbsorbsAndInsizingIsRestored) {
    auto surface = std::make_unique<FailingSurface>();
    FailingSurface& s = *surface;
    Form form(std::move(surface), DateFacility("C"));
    form.dates().set_today(kToday);
    velmonth control(form);
    control.UserControl_Initialize();
    form.resize(1575, 285);

    s.fail = true;
    EXPECT_THROW(control.DropDown(), Error);
    EXPECT_EQ(control.state().insizing, False)
        << "a failed repaint must not blind the resize handler";
    EXPECT_EQ(control.DroppedDown(), True);
    EXPECT_EQ(form.Height(), 2500);

    form.focus(ChildId::txtDate2);
    // Leaving swallows the same failure while updatevalueveldate closes the calendar.
    EXPECT_NO_THROW(form.leave());  // updatevalueveldate closes; nothing is reported
    EXPECT_EQ(control.DroppedDown(), False);
    // The border follows this resize, which shows the resize handler is no longer blocked by the
    // sizing flag.
    form.resize(3000, 285);
    EXPECT_EQ(form.child(ChildId::lblBorder)->Width(), 3000);
}

}  // namespace
}  // namespace velmonth
