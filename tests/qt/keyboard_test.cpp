// The control on a host's form, used from the keyboard with real Qt key events: the focus comes
// into the control however Qt gives it, Qt always shows the focus the control's model has, the
// host's shortcuts get the keys the control does not type with, and each typed key's key-down
// carries the modifiers and the keypad's own codes as a keyboard sends them.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support.hpp"

namespace velmonth::qt::testing {
namespace {

ChildId focused_id(const QtForm& form) {
    const Widget* w = form.focused();
    return w ? w->id() : ChildId::lblBorder;  // the border label never takes the focus
}

class QtKeyboard : public ShownControlTest {
  protected:
    QPushButton* read_button() { return shown.window.read_button(); }
    void set_enabled(bool on) {
        shown.connection->set("enabled", {host::HostValue::Kind::Boolean, 0, on ? True : False});
    }
};

TEST_F(QtKeyboard, TheWindowsActivationGivesTheMonthFieldTheFocus) {
    EXPECT_EQ(focused_id(form()), ChildId::txtDate2);
    EXPECT_EQ(QApplication::focusWidget(), month());
    EXPECT_EQ(month()->selectedText(), "12");
    type_keys("05");
    EXPECT_EQ(month()->text(), "05");
    EXPECT_EQ(QApplication::focusWidget(), year());
}

TEST_F(QtKeyboard, TheFocusComesInAtTheNearEndOfTheTabOrder) {
    struct Row {
        const char* name;
        Qt::Key key;  // pressed on the form's button; Key_unknown: the host's own setFocus
        ChildId expected;
        const char* selected;
    };
    const Row rows[] = {
        {"Tab", Qt::Key_Tab, ChildId::txtDate2, "12"},
        {"Shift+Tab", Qt::Key_Backtab, ChildId::txtDate3, "2026"},
        {"the host's setFocus", Qt::Key_unknown, ChildId::txtDate2, "12"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        read_button()->setFocus(Qt::OtherFocusReason);
        ASSERT_FALSE(form().has_focus());
        if (row.key == Qt::Key_unknown)
            form().widget()->setFocus(Qt::OtherFocusReason);
        else
            press(row.key, row.key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_EQ(focused_id(form()), row.expected);
        EXPECT_EQ(QApplication::focusWidget(), form().line_edit(row.expected));
        EXPECT_EQ(form().line_edit(row.expected)->selectedText(), row.selected);
    }
}

// While another window of the application is active the control keeps its focus, as it does
// while another application is; back on the form, Qt gives it back where it was.
TEST_F(QtKeyboard, TheFocusStaysWhileAnotherWindowIsActive) {
    press(Qt::Key_Right);
    ASSERT_EQ(focused_id(form()), ChildId::txtDate3);
    type_keys("9");
    QLineEdit other;
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_TRUE(form().has_focus());
    EXPECT_EQ(year()->text(), "9");

    shown.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown.window));
    EXPECT_EQ(focused_id(form()), ChildId::txtDate3);
    EXPECT_EQ(QApplication::focusWidget(), year());
    type_keys("9");
    EXPECT_EQ(year()->text(), "99");

    // Left meanwhile by the host, the control is entered again when its window comes back.
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    form().leave();
    EXPECT_EQ(year()->text(), "1999");
    shown.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown.window));
    EXPECT_TRUE(form().has_focus());
    expect_focus_agrees(form());
}

// A focused child that a person can no longer reach loses the model's focus to the control
// itself, and has it back once reachable again while the focus stayed inside: Qt shows that.
TEST_F(QtKeyboard, QtShowsTheFocusTheModelGivesBack) {
    set_enabled(false);
    EXPECT_EQ(form().focused(), nullptr);
    EXPECT_TRUE(form().has_focus());
    expect_focus_agrees(form());
    set_enabled(true);
    EXPECT_EQ(focused_id(form()), ChildId::txtDate2);
    expect_focus_agrees(form());
    type_keys("3");
    EXPECT_EQ(month()->text(), "3");

    // A navigation button, left outside while the calendar is closed.
    shown.connection->call("DropDown");
    press(Qt::Key_Tab);
    ASSERT_EQ(focused_id(form()), ChildId::cmdRightYear);
    shown.connection->call("CloseUp");
    EXPECT_EQ(form().focused(), nullptr);
    expect_focus_agrees(form());
    shown.connection->call("DropDown");
    EXPECT_EQ(focused_id(form()), ChildId::cmdRightYear);
    expect_focus_agrees(form());

    // With nothing in the control to take it, Tab moves on to the form.
    set_enabled(false);
    shown.connection->call("CloseUp");
    press(Qt::Key_Tab);
    EXPECT_FALSE(form().has_focus());
    expect_focus_agrees(form());
    EXPECT_EQ(QApplication::focusWidget(), read_button());
    // …and back in, the focus stays on the control itself.
    press(Qt::Key_Tab);
    EXPECT_TRUE(form().has_focus());
    expect_focus_agrees(form());
}

// The host's own leave takes Qt's focus out of the control too.
TEST_F(QtKeyboard, LeavingTheModelLeavesQtsFocus) {
    form().leave();
    EXPECT_FALSE(form().has_focus());
    expect_focus_agrees(form());
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
    press(Qt::Key_Tab, Qt::NoModifier);  // no focus widget: Qt sends it to the window
    EXPECT_EQ(focused_id(form()), ChildId::txtDate2);
}

TEST(QtKeyboardShortcuts, TheHostGetsTheKeysTheControlDoesNotTypeWith) {
    struct Row {
        const char* name;
        bool on_button;  // with the focus on the drop button instead of the month
        QKeySequence shortcut;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool host_fires;
        const char* month;  // afterwards
    };
    const Row rows[] = {
        {"Ctrl+S", false, QKeySequence("Ctrl+S"), Qt::Key_S, Qt::ControlModifier, true, "12"},
        {"a field's own Ctrl+A", false, QKeySequence("Ctrl+A"), Qt::Key_A, Qt::ControlModifier,
         true, "12"},
        {"Alt+D", false, QKeySequence("Alt+D"), Qt::Key_D, Qt::AltModifier, true, "12"},
        {"Ctrl+Right", false, QKeySequence("Ctrl+Right"), Qt::Key_Right, Qt::ControlModifier, true,
         "12"},
        {"Escape", false, QKeySequence(Qt::Key_Escape), Qt::Key_Escape, Qt::NoModifier, true, "12"},
        {"a digit", false, QKeySequence(Qt::Key_5), Qt::Key_5, Qt::NoModifier, false, "5"},
        {"F2", false, QKeySequence(Qt::Key_F2), Qt::Key_F2, Qt::NoModifier, false, ""},
        {"Backspace", false, QKeySequence(Qt::Key_Backspace), Qt::Key_Backspace, Qt::NoModifier,
         false, ""},
        {"Shift+Left", false, QKeySequence("Shift+Left"), Qt::Key_Left, Qt::ShiftModifier, false,
         "12"},
        {"Space on the drop button", true, QKeySequence(Qt::Key_Space), Qt::Key_Space,
         Qt::NoModifier, false, "12"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ShownControl shown;
        ASSERT_TRUE(shown.activated);
        int fired = 0;
        QShortcut shortcut(row.shortcut, &shown.window);
        QObject::connect(&shortcut, &QShortcut::activated, [&] { ++fired; });
        if (row.on_button) press(Qt::Key_Tab);
        ASSERT_TRUE(shown.form->has_focus());
        press(row.key, row.modifiers);
        EXPECT_EQ(fired, row.host_fires ? 1 : 0);
        EXPECT_EQ(shown.view().fields[1].text, row.month);
        EXPECT_EQ(shown.view().state.DroppedDown, row.on_button ? True : False);
    }
}

// Stands between the form and the control it notifies: passes every notification on, keeping
// each key-down's code and modifiers.
class KeyDownSpy final : public ControlHandlers {
  public:
    KeyDownSpy(Form& form, ControlHandlers& control) : form_(form), control_(control) {
        form_.attach(this);
    }
    ~KeyDownSpy() override { form_.attach(&control_); }
    KeyDownSpy(const KeyDownSpy&) = delete;
    KeyDownSpy& operator=(const KeyDownSpy&) = delete;

    std::vector<std::pair<int, int>> downs;  // code, modifiers

    void UserControl_Resize() override { control_.UserControl_Resize(); }
    void UserControl_Show() override { control_.UserControl_Show(); }
    void UserControl_ExitFocus() override { control_.UserControl_ExitFocus(); }
    void UserControl_MouseDown(std::int16_t button, std::int16_t shift, Twips x, Twips y) override {
        control_.UserControl_MouseDown(button, shift, x, y);
    }
    void txtDate_GotFocus(std::int16_t index) override { control_.txtDate_GotFocus(index); }
    void txtDate_KeyDown(std::int16_t index, std::int16_t& keycode, std::int16_t shift) override {
        downs.emplace_back(keycode, shift);
        control_.txtDate_KeyDown(index, keycode, shift);
    }
    void txtDate_KeyPress(std::int16_t index, std::int16_t& keyascii) override {
        control_.txtDate_KeyPress(index, keyascii);
    }
    void txtDate_Validate(std::int16_t index, Boolean& cancel) override {
        control_.txtDate_Validate(index, cancel);
    }
    void button_Click(ChildId button) override { control_.button_Click(button); }

  private:
    Form& form_;
    ControlHandlers& control_;
};

TEST(QtTypedKeys, KeyDownCarriesShiftAndTheKeypadsOwnCodes) {
    struct Key {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
    };
    constexpr auto kPad = Qt::KeypadModifier;
    struct Row {
        const char* name;
        std::vector<Key> keys;  // typed into the month field
        std::vector<std::pair<int, int>> downs;
        const char* value;  // read by the form's button afterwards
    };
    const Row rows[] = {
        {"12, the keypad's /, 9 is December 2009",
         {{Qt::Key_1, kPad, "1"},
          {Qt::Key_2, kPad, "2"},
          {Qt::Key_Slash, kPad, "/"},
          {Qt::Key_9, kPad, "9"}},
         {{97, 0}, {98, 0}, {111, 0}, {105, 0}},
         "Value: 2009-12-01"},
        {"the keypad's - moves on",
         {{Qt::Key_3, kPad, "3"}, {Qt::Key_Minus, kPad, "-"}, {Qt::Key_0, kPad, "0"}},
         {{99, 0}, {109, 0}, {96, 0}},
         "Value: 2000-03-01"},
        {"a / typed with Shift is still the separator after the advance",
         {{Qt::Key_1, {}, "1"},
          {Qt::Key_2, {}, "2"},
          {Qt::Key_Slash, Qt::ShiftModifier, "/"},
          {Qt::Key_9, {}, "9"}},
         {{49, 0}, {50, 0}, {16, 1}, {191, 1}, {57, 0}},
         "Value: 2009-12-01"},
        {"a capital letter types nothing",
         {{Qt::Key_A, Qt::ShiftModifier, "A"}},
         {{16, 1}, {65, 1}},
         "Value: 2026-12-01"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ShownControl shown;
        ASSERT_TRUE(shown.activated);
        ASSERT_EQ(focused_id(*shown.form), ChildId::txtDate2);
        {
            ControlHandlers* control = shown.form->attached();
            ASSERT_NE(control, nullptr);
            KeyDownSpy spy(*shown.form, *control);
            for (const Key& k : row.keys) press(k.key, k.modifiers, k.text);
            EXPECT_EQ(spy.downs, row.downs);
        }
        QTest::mouseClick(shown.window.read_button(), Qt::LeftButton);
        EXPECT_EQ(shown.window.value_label()->text(), row.value);
    }
}

// The demo form from the keyboard alone: type a month and a year, Tab on to "Read Value" and
// press it, Shift+Tab back into the year.
TEST_F(QtKeyboard, TheDemoFormWorksFromTheKeyboardAlone) {
    type_keys("03");
    type_keys("2011");
    press(Qt::Key_Tab);  // the drop button
    press(Qt::Key_Tab);  // the year
    press(Qt::Key_Tab);  // out of the control
    ASSERT_EQ(QApplication::focusWidget(), read_button());
    press(Qt::Key_Space);
    EXPECT_EQ(shown.window.value_label()->text(), "Value: 2011-03-01");
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focused_id(form()), ChildId::txtDate3);
    EXPECT_EQ(QApplication::focusWidget(), year());
}

// Two controls on one form: Tab from the first into the second lets the first leave (its field
// validated, its value rebuilt) before the second takes the focus, as a form orders it.
TEST(QtTwoControls, TheOldControlLeavesBeforeTheNewOneEnters) {
    QWidget window;
    QtControl a, b;
    a.form->widget()->setParent(&window);
    b.form->widget()->setParent(&window);
    b.form->widget()->move(0, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    a.form->widget()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), a.form->line_edit(ChildId::txtDate2));
    type_keys("3");  // a month not yet completed

    // What the first control's month shows at the moment the second control is entered.
    struct Watch final : QObject {
        const QtForm* first = nullptr;
        std::optional<std::string> month_seen;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::FocusIn && !month_seen)
                month_seen = first->line_edit(ChildId::txtDate2)->text().toStdString();
            return false;
        }
    } watch;
    watch.first = a.form.get();
    b.form->widget()->installEventFilter(&watch);

    press(Qt::Key_Tab);  // the drop button
    press(Qt::Key_Tab);  // the year
    press(Qt::Key_Tab);  // on to the second control
    b.form->widget()->removeEventFilter(&watch);
    ASSERT_TRUE(b.form->has_focus());
    EXPECT_FALSE(a.form->has_focus());
    ASSERT_TRUE(watch.month_seen.has_value());
    EXPECT_EQ(*watch.month_seen, "03") << "the first control had not left yet";
    EXPECT_EQ(QApplication::focusWidget(), b.form->line_edit(ChildId::txtDate2));
    b.form->widget()->setParent(nullptr);
    a.form->widget()->setParent(nullptr);
}

}  // namespace
}  // namespace velmonth::qt::testing
