// Typing into the date fields as a person does it: the keystroke filter, auto-advance, the
// separators, Backspace, the arrow keys, F2 and Tab.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>

#include "support/headless_fixture.hpp"

namespace velmonth {
namespace {

using testing::focused_field;
using testing::HeadlessControl;
using testing::HeadlessFixture;
using testing::HeadlessFixtureOn;

using Typing = HeadlessFixture;

// The values are the indexes the txtDate handlers take for the month and year fields (the hidden
// day field is index 1, as field(1) shows), and kNoField is what focused_field reports when
// neither field has the focus, for example after the form is left.
enum Field : std::int16_t { kNoField = 0, kMonth = 2, kYear = 3 };

// Anything that is not kMonth maps to the year field txtDate3, so kNoField would map there too;
// call this only with kMonth or kYear.
ChildId child_of(Field f) {
    return f == kMonth ? ChildId::txtDate2 : ChildId::txtDate3;
}

// Puts the focus into `field` and then gives it `text` with the caret and selection asked for.
void prepare(Form& form, Field field, const char* text, int sel_start, int sel_length) {
    // The focus goes in first because entering a field selects its whole text; setting the text,
    // caret and selection afterwards replaces that selection with the one the row asks for.
    form.focus(child_of(field));
    // The text, caret and selection are written straight into the field, so no keystroke handler
    // runs and no validation happens while the row's starting state is set up.
    TextField& f = testing::field_of(form, field);
    f.setText(text);
    f.setSelStart(sel_start);
    f.setSelLength(sel_length);
}

void type_text(Form& form, const std::string& text) {
    // The cast keeps bytes above 0x7f, such as the '\xff' in the table, as values up to 255 rather
    // than negative numbers where char is signed.
    for (char c : text) form.type(static_cast<unsigned char>(c));
}

// One keystroke scenario: the field, text and selection before typing, the characters typed, the
// fields and focus straight afterwards, and both fields once validated.
struct TypingRow {
    const char* name;
    Field field;  // where the focus is before typing
    const char* text;
    // Caret position and selection length in the starting field before the first character is
    // typed.
    int sel_start, sel_length;
    const char* typed;
    // Afterwards:
    const char* month;
    const char* year;
    Field focus;
    // Caret and selection expected in whichever field holds the focus after the last character.
    int focus_sel_start, focus_sel_length;
    // Both fields once validated, as leaving them would leave them.
    const char* validated_month;
    const char* validated_year;
};

// Lets googletest name a failing row by its description instead of dumping the struct's raw bytes.
void PrintTo(const TypingRow& row, std::ostream* os) {
    *os << row.name;
}

// The fixture's fields start as 12 / 2026.
const TypingRow kTypingRows[] = {
    {"digit replaces the selected month", kMonth, "01", 0, 2, "0",  //
     "0", "2026", kMonth, 1, 0, "1", "2026"},
    {"second digit fills the month and moves on", kMonth, "01", 0, 2, "05",  //
     "05", "2026", kYear, 0, 4, "05", "2026"},
    {"slash moves on without inserting", kMonth, "1", 1, 0, "/",  //
     "1", "2026", kYear, 0, 4, "1", "2026"},
    {"backslash moves on without inserting", kMonth, "1", 1, 0, "\\",  //
     "1", "2026", kYear, 0, 4, "1", "2026"},
    {"hyphen moves on without inserting", kMonth, "1", 1, 0, "-",  //
     "1", "2026", kYear, 0, 4, "1", "2026"},
    {"separator validates the month it leaves", kMonth, "13", 2, 0, "/",  //
     "12", "2026", kYear, 0, 4, "12", "2026"},
    {"first year digit", kYear, "2026", 0, 4, "2",  //
     "12", "2", kYear, 1, 0, "12", "2002"},
    {"second year digit", kYear, "2026", 0, 4, "20",  //
     "12", "20", kYear, 2, 0, "12", "2020"},
    {"third year digit", kYear, "2026", 0, 4, "200",  //
     "12", "200", kYear, 3, 0, "12", "2000"},
    {"fourth year digit wraps to the month", kYear, "2026", 0, 4, "2009",  //
     "12", "2009", kMonth, 0, 2, "12", "2009"},
    {"separator completes a one-digit year", kYear, "9", 1, 0, "/",  //
     "12", "2009", kMonth, 0, 2, "12", "2009"},
    {"separator completes a two-digit year below the pivot", kYear, "49", 2, 0, "-",  //
     "12", "2049", kMonth, 0, 2, "12", "2049"},
    {"separator completes a two-digit year at the pivot", kYear, "50", 2, 0, "\\",  //
     "12", "1950", kMonth, 0, 2, "12", "1950"},
    {"digit at the caret inside a full month is cut off", kMonth, "12", 1, 0, "3",  //
     "12", "2026", kYear, 0, 4, "12", "2026"},
    {"digit typed at the start of a full month is appended and cut off", kMonth, "12", 0, 0, "3",
     "12", "2026", kYear, 0, 4, "12", "2026"},
    {"digit at the start of a month goes to its end", kMonth, "0", 0, 0, "5",  //
     "05", "2026", kYear, 0, 4, "05", "2026"},
    {"digit goes to the end of the year, not to the caret", kYear, "200", 1, 0, "9",  //
     "12", "2009", kMonth, 0, 2, "12", "2009"},
    {"digit at the caret inside a full year is cut off", kYear, "2009", 2, 0, "5",  //
     "12", "2009", kMonth, 0, 2, "12", "2009"},
    {"partial selection is replaced as a whole", kMonth, "12", 0, 1, "7",  //
     "7", "2026", kMonth, 1, 0, "7", "2026"},
    {"digit is appended wherever the caret stands", kMonth, "1", 0, 0, "2",  //
     "12", "2026", kYear, 0, 4, "12", "2026"},
    {"digit into an emptied month", kMonth, "", 0, 0, "5",  //
     "5", "2026", kMonth, 1, 0, "5", "2026"},
    {"separator in an empty year gives 2000", kYear, "", 0, 0, "/",  //
     "12", "2000", kMonth, 0, 2, "12", "2000"},
    {"month then year as one run", kMonth, "12", 0, 2, "0509",  //
     "05", "09", kYear, 2, 0, "05", "2009"},
    {"month and four-digit year wrap to the month", kMonth, "12", 0, 2, "052009",  //
     "05", "2009", kMonth, 0, 2, "05", "2009"},
    {"digits go on into the month again", kMonth, "12", 0, 2, "0520093",  //
     "3", "2009", kMonth, 1, 0, "3", "2009"},
    {"one-digit month, separator, year", kMonth, "12", 0, 2, "1/2009",  //
     "1", "2009", kMonth, 0, 1, "1", "2009"},
    // A separator right after a full field moved the focus on closes the field already left;
    // it must not send the focus back before the year is typed.
    {"separator after a full month is absorbed", kMonth, "12", 0, 2, "12/9",  //
     "12", "9", kYear, 1, 0, "12", "2009"},
    {"two-digit month, separator, four-digit year", kMonth, "12", 0, 2, "05/2009",  //
     "05", "2009", kMonth, 0, 2, "05", "2009"},
    {"separator after a full year is absorbed", kYear, "2026", 0, 4, "2009/",  //
     "12", "2009", kMonth, 0, 2, "12", "2009"},
    {"a second separator moves on again", kMonth, "12", 0, 2, "12//",  //
     "12", "2026", kMonth, 0, 2, "12", "2026"},
    {"Backspace after an advance lets a separator move on", kMonth, "12", 0, 2, "12\b/",  //
     "12", "2000", kMonth, 0, 2, "12", "2000"},
    {"separator with the whole month selected moves on", kMonth, "12", 0, 2, "/",  //
     "12", "2026", kYear, 0, 4, "12", "2026"},
    {"letter is swallowed", kMonth, "12", 0, 2, "a",  //
     "12", "2026", kMonth, 0, 2, "12", "2026"},
    {"capital letter is swallowed", kYear, "2026", 2, 0, "Z",  //
     "12", "2026", kYear, 2, 0, "12", "2026"},
    {"q is no F2", kMonth, "12", 0, 2, "q",  //
     "12", "2026", kMonth, 0, 2, "12", "2026"},
    {"space is swallowed", kMonth, "1", 1, 0, " ",  //
     "1", "2026", kMonth, 1, 0, "1", "2026"},
    {"full stop is swallowed", kMonth, "1", 1, 0, ".",  //
     "1", "2026", kMonth, 1, 0, "1", "2026"},
    {"Enter is swallowed", kYear, "20", 2, 0, "\r",  //
     "12", "20", kYear, 2, 0, "12", "2020"},
    {"Escape is swallowed", kYear, "20", 2, 0, "\x1b",  //
     "12", "20", kYear, 2, 0, "12", "2020"},
    {"other punctuation and bytes are swallowed", kMonth, "1", 1, 0, "+:,*\xff\x7f\t",  //
     "1", "2026", kMonth, 1, 0, "1", "2026"},
    {"letters between digits are skipped", kMonth, "12", 0, 2, "0x5",  //
     "05", "2026", kYear, 0, 4, "05", "2026"},
};

// Each parameter runs on a fresh fixture, so every row starts from the fields 12 / 2026 with no
// typing state left over from an earlier row.
class TypingTable : public HeadlessFixtureOn<::testing::TestWithParam<TypingRow>> {};

// Types the row's characters, checks the fields and the focus, then validates both fields by hand,
// month first and year second.
TEST_P(TypingTable, GivesTextSelectionFocusAndValidatedText) {
    const TypingRow& row = GetParam();
    prepare(form(), row.field, row.text, row.sel_start, row.sel_length);
    // Taken after prepare, so the check below compares against the date as it stood before any
    // character was typed.
    const OleDate stored = state().datevalue;

    type_text(form(), row.typed);

    EXPECT_EQ(month().Text(), row.month);
    EXPECT_EQ(year().Text(), row.year);
    // ASSERT rather than EXPECT, so the selection checks below never read the selection of a field
    // other than the expected one.
    ASSERT_EQ(focused_field(form()), row.focus);
    const TextField& focused = field(row.focus);
    EXPECT_EQ(focused.SelStart(), row.focus_sel_start);
    EXPECT_EQ(focused.SelLength(), row.focus_sel_length);
    // Typing never reaches the stored date or the hidden day field.
    EXPECT_EQ(state().datevalue, stored);
    // The day field still holds the fixture's 12, which shows that typing into the month or year
    // never rewrites it.
    EXPECT_EQ(field(1).Text(), "12");

    // Both validations share one cancel flag that is passed by reference; the test never reads it,
    // only the texts the validations leave behind.
    Boolean cancel = False;
    control().txtDate_Validate(kMonth, cancel);
    control().txtDate_Validate(kYear, cancel);
    EXPECT_EQ(month().Text(), row.validated_month);
    EXPECT_EQ(year().Text(), row.validated_year);
}

// googletest accepts only letters, digits and underscores in parameter names, so every other
// character becomes '_': "q is no F2" becomes "q_is_no_F2".
INSTANTIATE_TEST_SUITE_P(Keystrokes, TypingTable, ::testing::ValuesIn(kTypingRows),
                         [](const ::testing::TestParamInfo<TypingRow>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// What the key-press handler leaves for the field to insert: nothing but Backspace.
TEST_F(Typing, KeyPressLeavesOnlyBackspaceForTheField) {
    // A key code handed to txtDate_KeyPress and the code expected back once the handler has run.
    struct Row {
        std::int16_t code;
        std::int16_t left;
    };
    // Besides ordinary characters, the codes include values outside a byte (256, -1, -32768,
    // 32767) and '0' + 256 = 304, whose low byte is '0'; only 8 comes back unchanged, so the
    // handler does not reduce a code to its low byte.
    const Row rows[] = {{'0', 0}, {'9', 0}, {'/', 0},    {'\\', 0},  {'-', 0},
                        {'a', 0}, {'Z', 0}, {' ', 0},    {'.', 0},   {13, 0},
                        {27, 0},  {0, 0},   {8, 8},      {127, 0},   {255, 0},
                        {256, 0}, {-1, 0},  {-32768, 0}, {32767, 0}, {'0' + 256, 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.code);
        // A fresh control for each code keeps the state one keystroke leaves behind, such as a
        // pending advance, from reaching the next code.
        HeadlessControl fresh;
        fresh.form().focus(ChildId::txtDate2);
        fresh.month().setText("1");
        fresh.month().setSelStart(1);
        std::int16_t code = r.code;
        // The code is passed by reference; each character the handler deals with itself comes back
        // as 0, so the field inserts nothing.
        fresh.control().txtDate_KeyPress(kMonth, code);
        EXPECT_EQ(code, r.left);
    }
}

// A Backspace scenario: the starting field, text and selection, and the text and caret expected
// afterwards.
struct BackspaceRow {
    const char* name;
    Field field;
    const char* text;
    int sel_start, sel_length;
    const char* after;
    int caret;
};

// With a selection, the selected characters go and the caret lands at its start: "2009" with
// selection 1 and length 2 loses "00", leaving "29" with the caret at 1.
const BackspaceRow kBackspaceRows[] = {
    {"deletes the character before the caret", kMonth, "12", 2, 0, "1", 1},
    {"deletes inside the text", kYear, "2009", 2, 0, "209", 1},
    {"deletes the selection", kMonth, "12", 0, 2, "", 0},
    {"deletes a partial selection", kYear, "2009", 1, 2, "29", 1},
    {"does nothing at the start", kMonth, "12", 0, 0, "12", 0},
    {"does nothing in an empty field", kYear, "", 0, 0, "", 0},
};

TEST_F(Typing, BackspaceDeletesAndNeverMovesTheFocus) {
    for (const BackspaceRow& row : kBackspaceRows) {
        // Each row is run twice, once as the Backspace key-down and once as the typed character 8,
        // and both routes must give the same text, caret and focus.
        for (const bool as_key : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (as_key ? " (key)" : " (typed)"));
            HeadlessControl fresh;
            prepare(fresh.form(), row.field, row.text, row.sel_start, row.sel_length);
            if (as_key)
                fresh.form().key(keys::Backspace, 0);
            else
                fresh.form().type('\b');
            const TextField& f = fresh.field(row.field);
            EXPECT_EQ(f.Text(), row.after);
            EXPECT_EQ(f.SelStart(), row.caret);
            EXPECT_EQ(f.SelLength(), 0);
            EXPECT_EQ(focused_field(fresh.form()), row.field);
        }
    }
}

TEST_F(Typing, BackspaceThenDigitsRetypeTheMonth) {
    // Entering the month selects "12", so the Backspace that follows deletes both digits.
    form().focus(ChildId::txtDate2);  // "12" selected
    form().key(keys::Backspace, 0);
    EXPECT_EQ(month().Text(), "");
    // One digit leaves the focus in the month; the second digit fills it to two characters and
    // moves the focus on to the year.
    type_text(form(), "0");
    EXPECT_EQ(focused_field(form()), kMonth);
    type_text(form(), "3");
    EXPECT_EQ(month().Text(), "03");
    EXPECT_EQ(focused_field(form()), kYear);
}

// An arrow-key scenario: the field and text before, the key code and modifier mask passed to
// form().key, and the fields and focus afterwards.
struct ArrowRow {
    const char* name;
    Field field;
    const char* text;
    std::int16_t key;
    std::int16_t shift;
    const char* month;
    const char* year;
    Field focus;
};

// Validation runs only when the focus moves: "13" becomes "12" and "0" becomes "1" as the month is
// left, while Up keeps "13" because the month keeps the focus.
const ArrowRow kArrowRows[] = {
    {"Right leaves the month for the year", kMonth, "05", keys::Right, 0, "05", "2026", kYear},
    {"Right validates the month it leaves", kMonth, "13", keys::Right, 0, "12", "2026", kYear},
    {"Right from the year wraps to the month", kYear, "2009", keys::Right, 0, "12", "2009", kMonth},
    {"Right completes the year it leaves", kYear, "9", keys::Right, 0, "12", "2009", kMonth},
    {"Left from the month goes to the year", kMonth, "05", keys::Left, 0, "05", "2026", kYear},
    {"Left from the year goes to the month", kYear, "2009", keys::Left, 0, "12", "2009", kMonth},
    // The host validates every field that loses the focus, so Left corrects it too.
    {"Left validates the month it leaves", kMonth, "0", keys::Left, 0, "1", "2026", kYear},
    {"Left completes the year it leaves", kYear, "49", keys::Left, 0, "12", "2049", kMonth},
    {"Shift+Left acts as Left", kMonth, "13", keys::Left, kShiftMask, "12", "2026", kYear},
    {"Ctrl+Right acts as Right", kYear, "9", keys::Right, kCtrlMask, "12", "2009", kMonth},
    {"Up moves nothing", kMonth, "13", keys::Up, 0, "13", "2026", kMonth},
    {"Down moves nothing", kYear, "9", keys::Down, 0, "12", "9", kYear},
    {"Home moves nothing", kYear, "9", keys::Home, 0, "12", "9", kYear},
    {"Enter moves nothing", kMonth, "1", keys::Enter, 0, "1", "2026", kMonth},
    {"Escape moves nothing", kMonth, "1", keys::Escape, 0, "1", "2026", kMonth},
};

TEST_F(Typing, ArrowKeysMoveBetweenMonthAndYear) {
    for (const ArrowRow& row : kArrowRows) {
        SCOPED_TRACE(row.name);
        HeadlessControl fresh;
        // The whole starting text is selected, just as when a field is entered.
        const std::size_t length = std::string(row.text).size();
        prepare(fresh.form(), row.field, row.text, 0, static_cast<int>(length));
        fresh.form().key(row.key, row.shift);
        EXPECT_EQ(fresh.month().Text(), row.month);
        EXPECT_EQ(fresh.year().Text(), row.year);
        ASSERT_EQ(focused_field(fresh.form()), row.focus);
        // A field that keeps the focus also keeps the selection prepare gave it, so only a field
        // the focus moved into is checked.
        if (row.focus != row.field) {
            // A field the focus enters has its whole text selected.
            const TextField& now = fresh.field(row.focus);
            EXPECT_EQ(now.SelStart(), 0);
            EXPECT_EQ(now.SelLength(), static_cast<int>(now.Text().size()));
        }
    }
}

// Key-down codes other than Left, Right and F2 change nothing, with or without modifiers, and
// the handler never eats a key.
TEST_F(Typing, KeyDownIgnoresOtherKeys) {
    form().focus(ChildId::txtDate2);
    // "13" is set without validation; it can only become "12" if the focus leaves the month, which
    // the loop checks never happens.
    month().setText("13");
    const std::int16_t codes[] = {keys::Up,    keys::Down, keys::Home, keys::End, keys::Delete,
                                  keys::Enter, 112,        114,        'Q',       'A',
                                  191,         0,          -1,         32767};
    for (const std::int16_t code : codes) {
        // The modifier masks are none, each of the three single bits 1, 2 and 4, and all three
        // together as 7.
        for (const std::int16_t shift : {0, 1, 2, 4, 7}) {
            SCOPED_TRACE(std::to_string(code) + " shift " + std::to_string(shift));
            std::int16_t keycode = code;
            control().txtDate_KeyDown(kMonth, keycode, static_cast<std::int16_t>(shift));
            // An unchanged code shows the handler passed the key on instead of eating it.
            EXPECT_EQ(keycode, code);
            EXPECT_EQ(field(1).Text(), "12");
            EXPECT_EQ(month().Text(), "13");
            EXPECT_EQ(year().Text(), "2026");
            EXPECT_EQ(focused_field(form()), kMonth);
        }
    }
}

// The day field is hidden and never focused; should Left ever come from it, nothing moves.
TEST_F(Typing, LeftFromTheDayFieldGoesNowhere) {
    form().focus(ChildId::txtDate3);
    std::int16_t code = keys::Left;
    // The key arrives with index 1, the day field, while the year field txtDate3 holds the focus;
    // the focus must stay in the year.
    control().txtDate_KeyDown(1, code, 0);
    EXPECT_EQ(focused_field(form()), kYear);
    EXPECT_EQ(field(1).Text(), "12");
}

TEST_F(Typing, F2EmptiesAllFieldsAndLeavesTheDate) {
    form().focus(ChildId::txtDate3);
    const OleDate stored = state().datevalue;
    std::int16_t code = keys::F2;
    // F2 comes through the year's index with Shift held, showing that the modifier does not stop
    // it from clearing the fields.
    control().txtDate_KeyDown(kYear, code, kShiftMask);
    // F2 is not eaten either; the handler leaves the code as it was.
    EXPECT_EQ(code, keys::F2);
    EXPECT_EQ(field(1).Text(), "");
    EXPECT_EQ(month().Text(), "");
    EXPECT_EQ(year().Text(), "");
    EXPECT_EQ(focused_field(form()), kYear);
    EXPECT_EQ(state().datevalue, stored);
    // Clearing the fields leaves the current day, month and year at 12 / 12 / 2026 as well as the
    // stored date.
    EXPECT_EQ(state().curday, 12);
    EXPECT_EQ(state().curmonth, 12);
    EXPECT_EQ(state().curyear, 2026);

    // Nothing typed: leaving gives the stored date back to the fields.
    form().leave();
    EXPECT_EQ(state().datevalue, stored);
    EXPECT_EQ(field(1).Text(), "12");
    EXPECT_EQ(month().Text(), "12");
    EXPECT_EQ(year().Text(), "2026");
}

TEST_F(Typing, F2ThenTypingStartsAfresh) {
    form().focus(ChildId::txtDate2);
    // F2 empties the fields while the focus stays in the month, so the typing that follows starts
    // from empty fields.
    form().key(keys::F2, 0);
    EXPECT_EQ(focused_field(form()), kMonth);
    type_text(form(), "0509");
    form().leave();
    // "05" fills the month and moves to the year, "09" becomes 2009 once the focus leaves, and the
    // assembled date takes day 1.
    EXPECT_EQ(control().Value(), to_ole(testing::ymd(2009, 5, 1)));
}

TEST_F(Typing, TabFollowsTheDesignOrderWhileClosed) {
    form().focus(ChildId::txtDate2);
    month().setText("13");
    // From the month, Tab cycles through three stops, the open button, the year and the month; the
    // hidden day field is never one of them.
    const char* forward[] = {"cmdOpen", "txtDate(3)", "txtDate(2)", "cmdOpen"};
    for (const char* expected : forward) {
        form().key(keys::Tab, 0);
        ASSERT_NE(form().focused(), nullptr);
        EXPECT_EQ(form().focused()->design().name, expected);
    }
    // Tabbing out of the month validated it.
    EXPECT_EQ(month().Text(), "12");

    // Shift+Tab walks the same cycle backwards, starting from cmdOpen, where the forward walk
    // ended.
    const char* backward[] = {"txtDate(2)", "txtDate(3)", "cmdOpen", "txtDate(2)"};
    for (const char* expected : backward) {
        form().key(keys::Tab, kShiftMask);
        ASSERT_NE(form().focused(), nullptr);
        EXPECT_EQ(form().focused()->design().name, expected);
    }
}

TEST_F(Typing, TabEntersAFieldWithItsTextSelected) {
    form().focus(ChildId::txtDate2);
    // Two tabs from the month pass through cmdOpen and land in the year.
    form().key(keys::Tab, 0);
    form().key(keys::Tab, 0);
    ASSERT_EQ(focused_field(form()), kYear);
    EXPECT_EQ(year().SelStart(), 0);
    EXPECT_EQ(year().SelLength(), 4);
    // Because the whole year was selected on entry, the typed digit replaces all four characters
    // instead of being cut off at a full field.
    type_text(form(), "9");
    EXPECT_EQ(year().Text(), "9");
}

// A whole typed run and the year and month that Value must hold once the focus has left the
// control.
struct RunRow {
    const char* name;
    Field field;
    const char* typed;
    int year, month;  // of Value after leaving
};

// Whole runs as a person types them, then the focus leaves the control.
const RunRow kRunRows[] = {
    {"month, separator, one-digit year", kMonth, "12/9", 2009, 12},
    {"month and two-digit year", kMonth, "0509", 2009, 5},
    {"month and four-digit year", kMonth, "052009", 2009, 5},
    {"month, separator, four-digit year", kMonth, "05/2009", 2009, 5},
    {"one-digit month, separator, two-digit year", kMonth, "7/50", 1950, 7},
    {"one-digit month, separator, three-digit year", kMonth, "7-199", 1990, 7},
    {"month too large", kMonth, "99/2009", 2009, 12},
    {"month zero", kMonth, "00/2009", 2009, 1},
    {"year first, then month", kYear, "2009/3", 2009, 3},
    {"short year, separator, month", kYear, "9/11", 2009, 11},
};

// After leaving, the day reads "01", the month two digits and the year four; out-of-range months
// are brought into range (99 to 12, 00 to 1) and a three-digit year gets a trailing zero, so "199"
// becomes 1990.
TEST_F(Typing, TypedRunsBecomeTheValueWhenTheFocusLeaves) {
    for (const RunRow& row : kRunRows) {
        SCOPED_TRACE(row.name);
        HeadlessControl fresh;
        fresh.form().focus(child_of(row.field));
        type_text(fresh.form(), row.typed);
        fresh.form().leave();
        // The expected value is the first of the row's month, since the assembled date always gets
        // day 1 in these rows.
        const OleDate expected =
            to_ole(testing::ymd(row.year, static_cast<unsigned>(row.month), 1));
        EXPECT_EQ(fresh.state().datevalue, expected);
        // Value must agree with the stored date once it has been assembled on leaving.
        EXPECT_EQ(fresh.control().Value(), expected);
        EXPECT_EQ(fresh.field(1).Text(), "01");
        EXPECT_EQ(fresh.month().Text(), format_digits(row.month, 2));
        EXPECT_EQ(fresh.year().Text(), format_digits(row.year, 4));
        // Leaving the form takes the focus off both fields.
        EXPECT_EQ(focused_field(fresh.form()), kNoField);
    }
}

// The issue's own example, as one straight path: "12/9", leave, read Value.
TEST_F(Typing, TwelveSlashNineMeansDecember2009) {
    form().focus(ChildId::txtDate2);
    // "12" fills the month and moves on, so the "/" right after it is absorbed and the "9" goes
    // into the year.
    type_text(form(), "12/9");
    EXPECT_EQ(month().Text(), "12");
    EXPECT_EQ(year().Text(), "9");
    form().leave();
    // The one-digit year is completed only when the focus leaves; until then the field shows the
    // "9" as typed.
    EXPECT_EQ(year().Text(), "2009");
    EXPECT_EQ(control().Value(), to_ole(testing::ymd(2009, 12, 1)));
}

// The separator is absorbed only when it comes straight after the advance: a key that types
// nothing, or a rewrite of the fields, comes between and makes it a move again. A modifier
// does not (on many layouts "/" is typed with Shift).
TEST_F(Typing, ASeparatorIsAbsorbedOnlyRightAfterTheAdvance) {
    // What comes between the advance and the separator: a key-down code, or 0 for a pick in the
    // calendar, with the field the separator is expected to leave the focus in.
    struct Between {
        const char* name;
        std::int16_t keycode;  // 0: pick a day in the calendar instead
        Field focus_after_separator;
    };
    // kYear means the separator was absorbed and the focus stayed; kMonth means it moved the focus
    // on from the year as usual.
    const Between rows[] = {
        {"End", keys::End, kMonth}, {"Delete", keys::Delete, kMonth},
        {"F5", 116, kMonth},        {"a pick in the calendar", 0, kMonth},
        {"Shift", 16, kYear},       {"Control", 17, kYear},
    };
    for (const Between& row : rows) {
        SCOPED_TRACE(row.name);
        HeadlessControl fresh;
        fresh.form().focus(ChildId::txtDate2);
        // Two digits fill the month, and the focus moves on to the year, which starts the moment
        // in which a separator is absorbed.
        type_text(fresh.form(), "12");
        ASSERT_EQ(focused_field(fresh.form()), kYear);
        if (row.keycode != 0) {
            fresh.form().key(row.keycode, 0);
        } else {
            // DropDown opens the calendar, and the press on the today band picks today's date and
            // closes it again; the focus stays in the year, but the fields are rewritten.
            fresh.control().DropDown();
            fresh.form().mouse(1250, 2300, MouseButton::Left);  // today's line
            ASSERT_EQ(fresh.control().DroppedDown(), False);
            ASSERT_EQ(focused_field(fresh.form()), kYear);
        }
        type_text(fresh.form(), "/");
        EXPECT_EQ(focused_field(fresh.form()), row.focus_after_separator);
    }
}

// The table above txtDate_KeyPress, row by row. Each row starts from a state (the keys typed
// into the month field first), types one character, and checks the fields, the focus and
// whether the moment right after an advance is still running afterwards: a "/" typed then is
// absorbed while it runs and moves the focus on otherwise.
TEST_F(Typing, KeyPressWalksItsStateTable) {
    struct Row {
        const char* character;
        const char* state;
        const char* before;  // typed into the month field first
        char typed;
        const char* month;
        const char* year;
        Field focus;
        bool moment_after;
    };
    // Each row starts from the month text typed before it; for example, "1" then '2' fills the
    // month, moves to the year and leaves the moment running, so the probe '/' is absorbed.
    const Row rows[] = {
        {"Backspace", "right after an advance", "12", '\b', "12", "", kYear, false},
        {"Backspace", "in a field being typed", "1", '\b', "", "2026", kMonth, false},
        {"separator", "right after an advance", "12", '/', "12", "2026", kYear, false},
        {"separator \\", "right after an advance", "12", '\\', "12", "2026", kYear, false},
        {"separator -", "right after an advance", "12", '-', "12", "2026", kYear, false},
        {"separator", "otherwise", "1", '/', "1", "2026", kYear, false},
        {"digit", "text selected", "", '5', "5", "2026", kMonth, false},
        {"digit", "nothing selected", "", '1', "1", "2026", kMonth, false},
        {"digit", "the field is now full", "1", '2', "12", "2026", kYear, true},
        {"anything else", "right after an advance", "12", 'a', "12", "2026", kYear, false},
        {"anything else", "in a field being typed", "1", ' ', "1", "2026", kMonth, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.character) + ", " + row.state);
        HeadlessControl fresh;
        fresh.form().focus(ChildId::txtDate2);
        type_text(fresh.form(), row.before);
        // The same cast as type_text, for the single character the row types.
        fresh.form().type(static_cast<unsigned char>(row.typed));
        EXPECT_EQ(fresh.month().Text(), row.month);
        EXPECT_EQ(fresh.year().Text(), row.year);
        ASSERT_EQ(focused_field(fresh.form()), row.focus);
        // The probe: absorbed only while the moment runs (from the year field, a move goes to
        // the month field; from the month field, to the year field).
        fresh.form().type('/');
        // A move only swaps between the two fields, so the field a move reaches is always the one
        // the row did not end in.
        const Field moved = row.focus == kYear ? kMonth : kYear;
        // While the moment still runs, the probe is absorbed and the focus stays where the row
        // left it; otherwise the probe moves it on.
        EXPECT_EQ(focused_field(fresh.form()), row.moment_after ? row.focus : moved);
    }
}

// Two controls on two forms keep their typing apart.
TEST_F(Typing, TwoControlsDoNotShareState) {
    // Each control has its own form, so the focus and any pending advance belong to one control
    // only.
    testing::HeadlessControl a;
    testing::HeadlessControl b;
    a.form().focus(ChildId::txtDate2);
    b.form().focus(ChildId::txtDate2);
    type_text(a.form(), "12");  // a's focus has just moved on to its year
    type_text(b.form(), "1/");  // b's separator moves b on
    // A separator after a single digit is an ordinary move, which carries b from its month to its
    // year.
    EXPECT_EQ(focused_field(b.form()), kYear);
    type_text(a.form(), "/");  // absorbed by a, whatever b did
    EXPECT_EQ(focused_field(a.form()), kYear);
}

}  // namespace
}  // namespace velmonth
