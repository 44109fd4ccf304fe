// The control as assistive technology sees it through Qt's accessibility API: the tree closed
// and open, presses that act as clicks, and text written through the keys the control takes.
// (Qt raises no accessibility event without a screen reader: the events are seen through AT-SPI
// in tests/accessibility.)
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QLineEdit>
#include <functional>
#include <string>
#include <vector>

#include "control/layout.hpp"
#include "host/arguments.hpp"
#include "support.hpp"

namespace velmonth::qt::testing {
namespace {

std::string role_name(QAccessible::Role role) {
    switch (role) {
        case QAccessible::Grouping:
            return "grouping";
        case QAccessible::EditableText:
            return "text";
        case QAccessible::StaticText:
            return "label";
        case QAccessible::Button:
            return "button";
        case QAccessible::Table:
            return "table";
        case QAccessible::ColumnHeader:
            return "header";
        case QAccessible::Cell:
            return "cell";
        default:
            return "role " + std::to_string(role);
    }
}

// One line for a part: role, name, value, the states a reader announces, the actions.
std::string describe(QAccessibleInterface* part) {
    if (!part) return "(none)";
    std::string line =
        role_name(part->role()) + " \"" + part->text(QAccessible::Name).toStdString() + "\"";
    if (const QString value = part->text(QAccessible::Value); !value.isEmpty())
        line += " = \"" + value.toStdString() + "\"";
    const QAccessible::State s = part->state();
    if (s.focused) line += " focused";
    if (s.disabled) line += " disabled";
    if (s.selected) line += " selected";
    if (s.expanded) line += " expanded";
    if (auto* actions = part->actionInterface())
        for (const QString& name : actions->actionNames()) line += " [" + name.toStdString() + "]";
    return line;
}

std::vector<std::string> children_of(QAccessibleInterface* parent) {
    std::vector<std::string> lines;
    for (int i = 0; i < parent->childCount(); ++i) lines.push_back(describe(parent->child(i)));
    return lines;
}

class Accessible : public ShownControlTest {
  protected:
    static void settle() { QCoreApplication::processEvents(); }

    QAccessibleInterface* root() { return QAccessible::queryAccessibleInterface(form().widget()); }
    QAccessibleInterface* named(const std::string& name, QAccessibleInterface* in = nullptr) {
        QAccessibleInterface* parent = in ? in : root();
        for (int i = 0; i < parent->childCount(); ++i)
            if (QAccessibleInterface* c = parent->child(i);
                c && c->text(QAccessible::Name).toStdString() == name)
                return c;
        return nullptr;
    }
    QAccessibleInterface* table() { return named("December 2026"); }
    void press(QAccessibleInterface* part) {
        ASSERT_NE(part, nullptr);
        ASSERT_NE(part->actionInterface(), nullptr) << describe(part);
        part->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        settle();
    }
};

TEST_F(Accessible, ClosedControlShowsItsFieldsTheSlashAndTheDropButton) {
    ASSERT_NE(root(), nullptr);
    EXPECT_EQ(describe(root()), "grouping \"Month picker\" [SetFocus]");
    // The window became active: the focus came into the control, to its first field.
    const std::vector<std::string> expected = {
        "text \"Month\" = \"12\" focused [SetFocus]",
        "label \"/\"",
        "text \"Year\" = \"2026\" [SetFocus]",
        "button \"Open calendar\" [Press]",
    };
    EXPECT_EQ(children_of(root()), expected);
    for (int i = 0; i < root()->childCount(); ++i) {
        EXPECT_EQ(root()->child(i)->parent(), root());
        EXPECT_EQ(root()->indexOfChild(root()->child(i)), i);
        EXPECT_TRUE(form().widget()->rect().contains(
            form().widget()->mapFromGlobal(root()->child(i)->rect().center())));
    }
    // A host's own name for the control wins.
    form().widget()->setAccessibleName("Start month");
    EXPECT_EQ(root()->text(QAccessible::Name).toStdString(), "Start month");
}

TEST_F(Accessible, OpenControlShowsTheNavigationTheMonthAndToday) {
    press(named("Open calendar"));
    const std::vector<std::string> expected = {
        "text \"Month\" = \"12\" [SetFocus]",
        "label \"/\"",
        "text \"Year\" = \"2026\" [SetFocus]",
        "button \"Close calendar\" focused expanded [Press]",
        "button \"Previous year\" [Press]",
        "button \"Previous month\" [Press]",
        "button \"Next month\" [Press]",
        "button \"Next year\" [Press]",
        "table \"December 2026\"",
        "button \"12 December 2026\" [Press]",
    };
    EXPECT_EQ(children_of(root()), expected);

    QAccessibleInterface* month = table();
    ASSERT_NE(month, nullptr);
    QAccessibleTableInterface* grid = month->tableInterface();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->rowCount(), 6);
    EXPECT_EQ(grid->columnCount(), 7);
    EXPECT_EQ(month->childCount(), 7 + 42);
    EXPECT_EQ(describe(month->child(0)), "header \"Sunday\"");
    EXPECT_EQ(describe(month->child(6)), "header \"Saturday\"");
    // December 2026 begins on a Tuesday; the fields show it, so its 12th carries the disc.
    struct Cell {
        int row, column;
        const char* line;
    };
    const Cell cells[] = {
        {0, 0, "cell \"\" disabled"},
        {0, 1, "cell \"\" disabled"},
        {0, 2, "cell \"1 December 2026\" [Press]"},
        {1, 6, "cell \"12 December 2026\" selected [Press]"},
        {4, 4, "cell \"31 December 2026\" [Press]"},
        {4, 5, "cell \"\" disabled"},
        {5, 0, "cell \"\" disabled"},
    };
    for (const Cell& c : cells) {
        SCOPED_TRACE(c.line);
        QAccessibleInterface* cell = grid->cellAt(c.row, c.column);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(describe(cell), c.line);
        EXPECT_EQ(cell->parent(), month);
        EXPECT_EQ(cell->tableCellInterface()->rowIndex(), c.row);
        EXPECT_EQ(cell->tableCellInterface()->columnIndex(), c.column);
        const auto headers = cell->tableCellInterface()->columnHeaderCells();
        ASSERT_EQ(headers.size(), 1);
        EXPECT_EQ(headers.front(), month->child(c.column));
    }
    EXPECT_EQ(grid->cellAt(0, 0)->text(QAccessible::Description).toStdString(), "No day");
    ASSERT_EQ(grid->selectedCellCount(), 1);
    EXPECT_EQ(grid->selectedCells().front(), grid->cellAt(1, 6));

    // Stepping to January hides the disc: the fields no longer show the shown month.
    press(named("Next month"));
    ASSERT_EQ(named("January 2027"), month);
    EXPECT_EQ(grid->selectedCellCount(), 0);
    EXPECT_EQ(describe(grid->cellAt(0, 5)), "cell \"1 January 2027\" [Press]");

    press(named("Close calendar"));
    EXPECT_EQ(root()->childCount(), 4);
    EXPECT_EQ(named("Open calendar")->state().expanded, false);
}

// A press on a part does what a person's click on it does: the same state afterwards on a
// second control that was clicked.
TEST_F(Accessible, PressActsAsAClick) {
    struct Row {
        const char* name;
        std::vector<const char*> presses;  // parts pressed, in turn, from the open calendar
        QPoint click;                      // where the second control is clicked last (pixels)
    };
    auto centre = [](int row, int column) {
        return QPoint(to_pixels(layout::cell_centre_x(column)),
                      to_pixels(layout::cell_centre_y(row)));
    };
    const Row rows[] = {
        {"a day of the shown month", {"20 December 2026"}, centre(4, 1)},
        {"an empty cell", {}, centre(1, 1)},
        {"today", {"12 December 2026"}, QPoint(83, 157)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        shown.connection->set("Value", {host::HostValue::Kind::Date, 46368});  // 2026-12-12
        ShownControl clicked;
        press(named("Open calendar"));
        QTest::mouseClick(clicked.form->widget(), Qt::LeftButton, {},
                          clicked.form->child_rect(ChildId::cmdOpen).center());
        // An empty cell has nothing to press; a click on it does nothing either.
        if (row.presses.empty()) {
            EXPECT_EQ(table()->tableInterface()->cellAt(0, 0)->actionInterface(), nullptr);
        }
        for (const char* name : row.presses) {
            QAccessibleInterface* part = named(name);
            if (!part) part = named(name, table());
            press(part);
        }
        QTest::mouseClick(clicked.form->widget(), Qt::LeftButton, {}, row.click);
        const ControlView pressed = shown.view(), by_click = clicked.view();
        EXPECT_EQ(pressed.state.DroppedDown, by_click.state.DroppedDown);
        EXPECT_EQ(pressed.state.curday, by_click.state.curday);
        EXPECT_EQ(pressed.state.curmonth, by_click.state.curmonth);
        EXPECT_EQ(pressed.state.curyear, by_click.state.curyear);
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(pressed.fields[i].text, by_click.fields[i].text);
        if (shown.view().state.DroppedDown) press(named("Close calendar"));
    }
}

// Text written through the accessible interface goes in as keys; what the control's key
// handling refuses stays refused, and the tree, the field and Value agree afterwards.
TEST_F(Accessible, TextGoesThroughTheControlsKeys) {
    struct Row {
        const char* name;
        std::function<void(QAccessibleInterface& year)> write;
        const char* year;   // the year field afterwards
        const char* value;  // Value read by a program afterwards
    };
    auto editable = [](QAccessibleInterface& f) { return f.editableTextInterface(); };
    const Row rows[] = {
        {"replaced whole", [&](auto& f) { editable(f)->replaceText(0, 4, "1995"); }, "1995",
         "1995-12-01"},
        {"set as the value", [](auto& f) { f.setText(QAccessible::Value, "1995"); }, "1995",
         "1995-12-01"},
        {"letters are filtered out", [&](auto& f) { editable(f)->replaceText(0, 4, "x1y995"); },
         "1995", "1995-12-01"},
        // A two-digit year is completed only when the field is left: Value keeps its date.
        {"deleted at the end", [&](auto& f) { editable(f)->deleteText(2, 4); }, "20", "2026-12-12"},
        {"inserted where no key reaches is refused",
         [&](auto& f) { editable(f)->insertText(2, "7"); }, "2026", "2026-12-01"},
        {"deleted in the middle is refused", [&](auto& f) { editable(f)->deleteText(1, 2); },
         "2026", "2026-12-01"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QAccessibleInterface* year = named("Year");
        ASSERT_NE(year, nullptr);
        row.write(*year);
        settle();
        // The tree reads what the field holds.
        year = named("Year");
        EXPECT_EQ(year->text(QAccessible::Value).toStdString(), shown.view().fields[2].text);
        EXPECT_EQ(shown.view().fields[2].text, row.year);
        EXPECT_EQ(host::format_date(shown.connection->get("Value").number), row.value);
        EXPECT_EQ(named("Year")->text(QAccessible::Value).toStdString(),
                  shown.view().fields[2].text);
        shown.connection->set("Value", {host::HostValue::Kind::Date, 46368});  // 2026-12-12
    }
}

TEST_F(Accessible, CaretMovesOnlyWhereAKeyTakesIt) {
    QAccessibleInterface* year = named("Year");
    QAccessibleTextInterface* text = year->textInterface();
    ASSERT_NE(text, nullptr);
    struct Row {
        int to;
        int caret;  // afterwards
    };
    const Row rows[] = {{4, 4}, {0, 0}, {2, 0}, {4, 4}, {1, 4}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.to);
        text->setCursorPosition(row.to);
        EXPECT_EQ(text->cursorPosition(), row.caret);
        EXPECT_EQ(shown.view().fields[2].sel_start + shown.view().fields[2].sel_length, row.caret);
        EXPECT_EQ(form().focused(), form().child(ChildId::txtDate3));
    }
    text->setSelection(0, 0, 4);
    EXPECT_EQ(shown.view().fields[2].sel_length, 4);
    text->setSelection(0, 1, 3);  // no key selects the middle
    EXPECT_EQ(shown.view().fields[2].sel_length, 4);
}

// A screen reader keeps the ids of what it read. Once the control is gone they name nothing, and
// a form that cannot read its control's state any more shows its children alone.
TEST(AccessibleLifetime, PartsGoWithTheControl) {
    std::vector<QAccessible::Id> ids;
    {
        QtControl control;
        control.connection->call("DropDown");
        QAccessibleInterface* root = QAccessible::queryAccessibleInterface(control.form->widget());
        ASSERT_NE(root, nullptr);
        std::function<void(QAccessibleInterface*)> collect = [&](QAccessibleInterface* part) {
            ids.push_back(QAccessible::uniqueId(part));
            for (int i = 0; i < part->childCount(); ++i) collect(part->child(i));
        };
        collect(root);
        EXPECT_EQ(ids.size(), 1u + 10 + 7 + 42);

        // Without the state there is no calendar to describe; the children stay.
        control.form->set_state_source({});
        EXPECT_EQ(root->childCount(), 8);
        EXPECT_EQ(root->child(3)->text(QAccessible::Name).toStdString(), "Close calendar");
    }
    for (const QAccessible::Id id : ids) EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr);
}

}  // namespace
}  // namespace velmonth::qt::testing
