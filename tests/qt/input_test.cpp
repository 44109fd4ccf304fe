// A person's real input on the Qt widgets: mouse clicks and key strokes sent as Qt events to the
// real QLineEdit fields and the control's window (which paints the labels and buttons) reach the
// control's handlers, and what the fields show follows the control's models.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support.hpp"

namespace velmonth::qt::testing {
namespace {

class QtInput : public ShownControlTest {
  protected:
    void click(ChildId id) {
        QTest::mouseClick(form().widget(), Qt::LeftButton, {}, form().child_rect(id).center());
    }
    void click_surface(int x, int y) {
        QTest::mouseClick(form().widget(), Qt::LeftButton, {}, QPoint(x, y));
    }
};

TEST_F(QtInput, TypicalUsePicksADayAndTheFormReadsItsMonth) {
    click(ChildId::cmdOpen);
    EXPECT_EQ(shown.view().state.DroppedDown, True);
    EXPECT_EQ(form().widget()->size(), QSize(167, 167));
    EXPECT_TRUE(form().widget()->rect().contains(form().child_rect(ChildId::cmdRightMonth)));

    click(ChildId::cmdRightMonth);
    click(ChildId::cmdRightMonth);
    EXPECT_EQ(shown.view().state.curmonth, 2);
    EXPECT_EQ(shown.view().state.curyear, 2027);

    // Day 12 of February 2027: row 2, column 6.
    click_surface(130, 77);
    EXPECT_EQ(shown.view().state.DroppedDown, False);
    EXPECT_EQ(form().widget()->size(), QSize(105, 19));
    EXPECT_EQ(shown_text(form(), ChildId::txtDate2), "02");
    EXPECT_EQ(shown_text(form(), ChildId::txtDate3), "2027");
    EXPECT_EQ(shown.view().fields[0].text, "12");

    // The person moves on to the form's button: the focus leaves the control, which rebuilds
    // its value, and the button reads it.
    QTest::mouseClick(shown.window.read_button(), Qt::LeftButton);
    EXPECT_EQ(shown.window.value_label()->text(), "Value: 2027-02-01");
    EXPECT_EQ(shown.view().fields[0].text, "01");
    EXPECT_EQ(form().focused(), nullptr);
    expect_focus_agrees(form());
}

// A click on the drop arrow while the form's own button has the focus: the focus comes into
// the control with the press, and the calendar opens and stays open.
TEST_F(QtInput, TheDropArrowOpensTheCalendarWhenTheFocusIsElsewhere) {
    QTest::mouseClick(shown.window.read_button(), Qt::LeftButton);
    ASSERT_EQ(QApplication::focusWidget(), shown.window.read_button());
    click(ChildId::cmdOpen);
    EXPECT_EQ(shown.view().state.DroppedDown, True);
    EXPECT_EQ(form().widget()->size(), QSize(167, 167));
    ASSERT_NE(form().focused(), nullptr);
    EXPECT_EQ(form().focused()->id(), ChildId::cmdOpen);
}

TEST_F(QtInput, TypingAMonthAndYearMovesTheFocusAcrossTheRealFields) {
    QTest::mouseClick(month(), Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), month());
    EXPECT_EQ(month()->selectedText(), "12");  // the field selects its text on focus

    type_keys("05");
    EXPECT_EQ(shown_text(form(), ChildId::txtDate2), "05");
    EXPECT_EQ(QApplication::focusWidget(), year());
    EXPECT_EQ(year()->selectedText(), "2026");

    type_keys("2009");
    EXPECT_EQ(shown_text(form(), ChildId::txtDate3), "2009");
    EXPECT_EQ(QApplication::focusWidget(), month());  // a full year passes on to the month

    QTest::mouseClick(shown.window.read_button(), Qt::LeftButton);
    EXPECT_EQ(shown.window.value_label()->text(), "Value: 2009-05-01");
    EXPECT_EQ(form().focused(), nullptr);
    expect_focus_agrees(form());
}

TEST_F(QtInput, KeysReachTheHandlersAndTheFieldInsertsOnlyWhatTheyLeave) {
    struct Step {
        QString text;  // typed characters, or empty for `key`
        Qt::Key key = Qt::Key_unknown;
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
        const char* month;
        const char* year;
        const char* focused;  // "month", "year"
    };
    const Row rows[] = {
        {"letters and spaces never reach the field", {{"ab c"}}, "12", "2026", "month"},
        {"a digit replaces the selected text", {{"3"}}, "3", "2026", "month"},
        {"a full field passes the focus on", {{"05"}}, "05", "2026", "year"},
        {"a separator moves on without being inserted", {{"4/"}}, "4", "2026", "year"},
        {"a backslash and a dash move on too", {{"4\\"}, {"-"}}, "4", "2026", "month"},
        {"F2 empties the fields", {{"", Qt::Key_F2}}, "", "", "month"},
        {"Backspace deletes before the caret",
         {{"3"}, {"", Qt::Key_Backspace}},
         "",
         "2026",
         "month"},
        {"the right arrow moves to the year", {{"", Qt::Key_Right}}, "12", "2026", "year"},
        {"the left arrow comes back",
         {{"", Qt::Key_Right}, {"", Qt::Key_Left}},
         "12",
         "2026",
         "month"},
        {"leaving a month validates it", {{"0"}, {"", Qt::Key_Right}}, "1", "2026", "year"},
        {"a short year is completed on the way out",
         {{"", Qt::Key_Right}, {"9"}, {"", Qt::Key_Right}},
         "12",
         "2009",
         "month"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QtControl fresh;
        DemoWindow window(*fresh.form, *fresh.connection);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        QtForm& f = *fresh.form;
        click_field(f, ChildId::txtDate2);
        for (const Step& step : row.steps) {
            if (step.text.isEmpty())
                press(step.key);
            else
                type_keys(step.text);
        }
        EXPECT_EQ(shown_text(f, ChildId::txtDate2), row.month);
        EXPECT_EQ(shown_text(f, ChildId::txtDate3), row.year);
        EXPECT_EQ(fresh.view().fields[1].text, row.month);
        EXPECT_EQ(fresh.view().fields[2].text, row.year);
        const ChildId expected =
            std::string(row.focused) == "month" ? ChildId::txtDate2 : ChildId::txtDate3;
        ASSERT_NE(f.focused(), nullptr);
        EXPECT_EQ(f.focused()->id(), expected);
        EXPECT_EQ(QApplication::focusWidget(), f.line_edit(expected));
    }
}

// Tab walks the design order inside the control; past either end it moves on to the host's
// other widgets (the demo's "Read Value" button), and from there back in at the near end. A
// control alone on its window goes round inside.
TEST_F(QtInput, TabWalksTheDesignOrderAndOnToTheHostsWidgets) {
    constexpr std::optional<ChildId> kHost;  // the focus on the form's "Read Value" button
    struct Row {
        const char* name;
        bool on_form;  // on the demo form, or alone on its own window
        bool open;
        std::vector<Qt::KeyboardModifiers> presses;    // Tab, with these modifiers
        std::vector<std::optional<ChildId>> expected;  // the focus after each press
    };
    const Row rows[] = {
        {"closed, forwards",
         true,
         false,
         {Qt::NoModifier, Qt::NoModifier, Qt::NoModifier, Qt::NoModifier},
         {ChildId::cmdOpen, ChildId::txtDate3, kHost, ChildId::txtDate2}},
        {"closed, backwards",
         true,
         false,
         {Qt::ShiftModifier, Qt::ShiftModifier, Qt::ShiftModifier},
         {kHost, ChildId::txtDate3, ChildId::cmdOpen}},
        {"open, the navigation buttons join",
         true,
         true,
         {Qt::NoModifier, Qt::NoModifier, Qt::NoModifier, Qt::NoModifier, Qt::NoModifier,
          Qt::NoModifier, Qt::NoModifier},
         {ChildId::cmdRightYear, ChildId::cmdLeftYear, ChildId::cmdRightMonth,
          ChildId::cmdLeftMonth, ChildId::cmdOpen, ChildId::txtDate3, kHost}},
        {"alone, forwards",
         false,
         false,
         {Qt::NoModifier, Qt::NoModifier, Qt::NoModifier},
         {ChildId::cmdOpen, ChildId::txtDate3, ChildId::txtDate2}},
        {"alone, backwards", false, false, {Qt::ShiftModifier}, {ChildId::txtDate3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QtControl fresh;
        QtForm& f = *fresh.form;
        std::optional<DemoWindow> window;
        if (row.on_form) {
            window.emplace(f, *fresh.connection);
            window->show();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&*window));
        } else {
            f.widget()->show();
            ASSERT_TRUE(QTest::qWaitForWindowActive(f.widget()));
        }
        if (row.open) fresh.connection->call("DropDown");
        click_field(f, ChildId::txtDate2);
        for (std::size_t i = 0; i < row.presses.size(); ++i) {
            SCOPED_TRACE("after press " + std::to_string(i + 1));
            press(row.presses[i] == Qt::ShiftModifier ? Qt::Key_Backtab : Qt::Key_Tab,
                  row.presses[i]);
            expect_focus_agrees(f);
            if (!row.expected[i]) {
                // The control was left: it rebuilt its value, as for any other way out.
                EXPECT_EQ(QApplication::focusWidget(), window->read_button());
                EXPECT_FALSE(f.has_focus());
                EXPECT_EQ(fresh.view().fields[0].text, "01");
                continue;
            }
            ASSERT_NE(f.focused(), nullptr);
            EXPECT_EQ(f.focused()->id(), *row.expected[i]);
        }
    }
}

// Where the drop arrow's first black pixel is in the control's window.
QPoint arrow_corner(const QImage& shot, QRect area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if ((shot.pixel(x, y) | 0xFF000000u) == qRgb(0, 0, 0)) return {x, y};
    return {-1, -1};
}

TEST_F(QtInput, AButtonClicksWhenLetGoOverItAsAPushButtonDoes) {
    QWidget* window = form().widget();
    const QRect open = form().child_rect(ChildId::cmdOpen);
    const QPoint up = arrow_corner(form().grab(), open);

    // Held down, nothing happens yet and the arrow sinks by a pixel.
    QTest::mousePress(window, Qt::LeftButton, {}, open.center());
    EXPECT_EQ(shown.view().state.DroppedDown, False);
    EXPECT_EQ(arrow_corner(form().grab(), open), up + QPoint(1, 1));
    // Slid off and let go there: no click, and the button is up again.
    QTest::mouseMove(window, QPoint(5, 5));
    EXPECT_EQ(arrow_corner(form().grab(), open), up);
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(shown.view().state.DroppedDown, False);

    // Another mouse button does not click it.
    QTest::mouseClick(window, Qt::RightButton, {}, open.center());
    EXPECT_EQ(shown.view().state.DroppedDown, False);
    ASSERT_NE(form().focused(), nullptr);
    EXPECT_EQ(form().focused()->id(), ChildId::txtDate2);  // where the window's activation put it

    // Pressed and let go over it: the click, which also gives the button the focus.
    QTest::mouseClick(window, Qt::LeftButton, {}, open.center());
    EXPECT_EQ(shown.view().state.DroppedDown, True);
    ASSERT_NE(form().focused(), nullptr);
    EXPECT_EQ(form().focused()->id(), ChildId::cmdOpen);
    expect_focus_agrees(form());
}

// Over a field the pointer is a text cursor, whether the field is painted by the window or has
// its editor; elsewhere it is the window's own.
TEST(QtPointer, IsATextCursorOverTheFields) {
    QtControl c;
    QWidget* window = c.form->widget();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    struct Row {
        ChildId id;
        bool text_cursor;
    };
    for (const Row& row : {Row{ChildId::txtDate2, true}, Row{ChildId::cmdOpen, false},
                           Row{ChildId::txtDate3, true}, Row{ChildId::lblSlash2, false}}) {
        SCOPED_TRACE(std::string(child_design(row.id).name));
        QTest::mouseMove(window, c.form->child_rect(row.id).center());
        EXPECT_EQ(window->cursor().shape() == Qt::IBeamCursor, row.text_cursor);
    }
    c.form->focus(ChildId::txtDate2);
    ASSERT_NE(c.form->line_edit(ChildId::txtDate2), nullptr);
    EXPECT_EQ(c.form->line_edit(ChildId::txtDate2)->cursor().shape(), Qt::IBeamCursor);
}

TEST_F(QtInput, AFocusedButtonIsPressedBySpaceAndEnter) {
    QTest::mouseClick(month(), Qt::LeftButton);
    press(Qt::Key_Tab);
    ASSERT_NE(form().focused(), nullptr);
    ASSERT_EQ(form().focused()->id(), ChildId::cmdOpen);
    expect_focus_agrees(form());
    press(Qt::Key_Space);
    EXPECT_EQ(shown.view().state.DroppedDown, True);
    press(Qt::Key_Return);
    EXPECT_EQ(shown.view().state.DroppedDown, False);
}

TEST_F(QtInput, TabFromTheFormEntersAtTheMonthField) {
    shown.window.read_button()->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), shown.window.read_button());
    QTest::keyClick(shown.window.read_button(), Qt::Key_Tab);
    ASSERT_NE(form().focused(), nullptr);
    EXPECT_EQ(form().focused()->id(), ChildId::txtDate2);
    EXPECT_EQ(QApplication::focusWidget(), month());
    EXPECT_EQ(month()->selectedText(), "12");
}

TEST_F(QtInput, PressesGoWhereThePersonCouldReach) {
    // The bare strip left of the month field belongs to the border label: nothing happens, and
    // the focus stays on the form's button.
    shown.window.read_button()->setFocus(Qt::OtherFocusReason);
    click_surface(10, 9);
    EXPECT_EQ(form().focused(), nullptr);
    EXPECT_FALSE(form().has_focus());
    EXPECT_EQ(QApplication::focusWidget(), shown.window.read_button());

    // Disabled, the fields and the drop button take no press; the fields show it.
    shown.connection->set("enabled", {host::HostValue::Kind::Boolean, 0, False});
    EXPECT_FALSE(shown_enabled(form(), ChildId::txtDate2));
    EXPECT_FALSE(shown_enabled(form(), ChildId::txtDate3));
    click_field(form(), ChildId::txtDate2);
    EXPECT_EQ(form().focused(), nullptr);
    expect_focus_agrees(form());
    click(ChildId::cmdOpen);
    EXPECT_EQ(shown.view().state.DroppedDown, False);

    // Enabled again, a press in the today band picks today's month.
    shown.connection->set("enabled", {host::HostValue::Kind::Boolean, 0, True});
    shown.connection->set("Value", {host::HostValue::Kind::Date, 40000, 0});
    click(ChildId::cmdOpen);
    ASSERT_EQ(shown.view().state.DroppedDown, True);
    click_surface(80, 158);
    EXPECT_EQ(shown.view().state.DroppedDown, False);
    EXPECT_EQ(shown_text(form(), ChildId::txtDate2), "12");
    EXPECT_EQ(shown_text(form(), ChildId::txtDate3), "2026");
}

TEST_F(QtInput, AFailingHandlerIsReportedAndTheWindowGoesOn) {
    // December of the last year a date has; the year button steps the shown year on from there
    // to its 16-bit edge, each step past 9999 failing to build a grid but keeping the year.
    shown.connection->set("Value", {host::HostValue::Kind::Date, 2958465, 0});  // 9999-12-31
    click(ChildId::cmdOpen);
    ASSERT_EQ(shown.view().state.curyear, 9999);
    for (int year = 9999; year < 32767; ++year) click(ChildId::cmdRightYear);
    ASSERT_EQ(shown.view().state.curyear, 32767);
    ASSERT_EQ(shown.view().state.curmonth, 12);
    EXPECT_EQ(shown.window.message_label()->text(), "error 5: Invalid procedure call or argument");

    click(ChildId::cmdRightYear);  // the year cannot step past 32767
    EXPECT_EQ(shown.window.message_label()->text(), "error 6: Overflow");
    EXPECT_EQ(shown.view().state.curyear, 32767);
    click(ChildId::cmdLeftMonth);
    EXPECT_EQ(shown.view().state.curmonth, 11);
}

}  // namespace
}  // namespace velmonth::qt::testing
