// The control's parts for assistive technology. Each part's role, name, states and actions are
// read from the models at every question, so the tree can never lag behind the picture. Edits and
// presses are the keys and clicks a person would give: the control's own handling decides, and
// what it refuses stays refused.
//
// The parts of the open control, in reading order:
//   Month, /, Year (editable texts), Open/Close calendar (button),
//   Previous year, Previous month, Next month, Next year (buttons),
//   the month's table (7 column headers, 6 x 7 day cells), today (button).
#include "qt/qt_accessible.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLineEdit>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

#include "control/layout.hpp"
#include "qt/qt_form.hpp"
#include "qt/qt_form_parts.hpp"

namespace velmonth::qt {

namespace {

using namespace layout;
using Kind = PartId::Kind;
using Handle = std::shared_ptr<Accessibility*>;

// English for now; see the README for how they would be translated.
constexpr const char* kControlName = "Month picker";
// Indexed by column, Sunday first; both the headers' names and columnDescription read it.
constexpr const char* kWeekdayNames[kWeekdays] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};
// The today button's Description; its Name is today's long date.
constexpr const char* kTodayDescription = "Today";
// The Description of a cell that holds no day, which also has no Name.
constexpr const char* kEmptyCellDescription = "No day";

// Each byte becomes one character, matching the fields' 8-bit text. The length comes from the
// string, so embedded null bytes are kept.
QString from_latin1(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Null, or a widget whose design kind is not TextField, gives nullptr; the downcast relies on that
// kind check.
const TextField* as_field(const Widget* w) {
    return w && w->design().kind == WidgetKind::TextField ? static_cast<const TextField*>(w)
                                                          : nullptr;
}

// Indexes outside [0, kChildCount) give nullopt, so a PartId's index only becomes a ChildId when
// it names a real child.
std::optional<ChildId> child_id(int index) {
    if (index < 0 || index >= kChildCount) return std::nullopt;
    return static_cast<ChildId>(index);
}

// Only the drop button's name changes, following the dropped flag. Ids that are not one of these
// buttons get an empty name.
QString button_name(ChildId id, bool dropped) {
    switch (id) {
        case ChildId::cmdOpen:
            return dropped ? QStringLiteral("Close calendar") : QStringLiteral("Open calendar");
        case ChildId::cmdLeftYear:
            return QStringLiteral("Previous year");
        case ChildId::cmdLeftMonth:
            return QStringLiteral("Previous month");
        case ChildId::cmdRightMonth:
            return QStringLiteral("Next month");
        case ChildId::cmdRightYear:
            return QStringLiteral("Next year");
        default:
            return {};
    }
}

// The field's meaning follows the control's field order: it names which field holds the day
// and which the month.
QString field_name(const TextField& field, const std::optional<ControlState>& state) {
    // Index 3 is always named Year. Otherwise the field whose index equals the state's monthfield
    // is Month and any other is Day. With no state, index 2 is taken as the month, so index 1
    // reads as Day.
    const std::int16_t index = field.design().index;
    if (index == 3) return QStringLiteral("Year");
    const std::int16_t month = state ? state->monthfield : 2;
    return index == month ? QStringLiteral("Month") : QStringLiteral("Day");
}

// The day in a cell of the shown month, when the cell holds one.
std::optional<std::chrono::year_month_day> cell_date(const ControlState& state, int cell) {
    // The cell number is read row first: with 7 weekdays, cell 9 is row 1, column 2. Grid values
    // below 1 mark empty cells. A negative curmonth becomes month 0, which date.ok() rejects, as
    // it does a day past the month's end.
    const std::int16_t v = state.daygrid[static_cast<std::size_t>(cell / kWeekdays)]
                                        [static_cast<std::size_t>(cell % kWeekdays)];
    if (v < 1) return std::nullopt;
    const std::chrono::year_month_day date{
        std::chrono::year{state.curyear},
        std::chrono::month{static_cast<unsigned>(std::max<int>(state.curmonth, 0))},
        std::chrono::day{static_cast<unsigned>(v)}};
    if (!date.ok()) return std::nullopt;
    return date;
}

// The cell that carries the selected day's disc, as the control paints it (-1 for none).
int selected_cell(const Form& form, const ControlState& state) {
    // monthfield counts from 1, so a monthfield of 2 reads the child with ChildId value 1 as the
    // month field. When the fields do not show the calendar's month, no cell is marked. Otherwise
    // the first cell in reading order whose value equals curday is chosen.
    const std::size_t month_index = static_cast<std::size_t>(state.monthfield);
    if (month_index < 1 || month_index > 3) return -1;
    const auto* month = as_field(form.child(static_cast<ChildId>(month_index - 1)));
    const auto* year = as_field(form.child(ChildId::txtDate3));
    if (!month || !year || !fields_show_month(state, month->Text(), year->Text())) return -1;
    for (int cell = 0; cell < kCells; ++cell)
        if (state.daygrid[static_cast<std::size_t>(cell / kWeekdays)]
                         [static_cast<std::size_t>(cell % kWeekdays)] == state.curday)
            return cell;
    return -1;
}

// --- The parts' accessible objects -----------------------------------------------------------

// What every part shares: the weak way back to the form, its place and its parent. Once the
// form is gone the object is invalid and answers nothing.
class Part : public QAccessibleInterface {
  public:
    // owner is the shared handle that the Accessibility destructor clears. object stays null for
    // parts with no Qt widget behind them.
    Part(Handle owner, PartId id, QObject* object = nullptr)
        : owner_(std::move(owner)), id_(id), object_(object) {}

    // Turns false once the handle's pointer has been cleared, which happens when the form's
    // Accessibility is destroyed.
    bool isValid() const override { return owner() != nullptr; }
    QObject* object() const override { return object_; }
    // The native window of the control widget's top-level window, or null when there is none yet.
    QWindow* window() const override {
        const Accessibility* a = owner();
        QWidget* w = a ? a->form().widget() : nullptr;
        return w && w->window() ? w->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    // Headers and cells hang under the table part. Every other part, the table included, hangs
    // under the control widget's own interface.
    QAccessibleInterface* parent() const override {
        Accessibility* a = owner();
        if (!a) return nullptr;
        if (id_.kind == Kind::Header || id_.kind == Kind::Cell) return a->part({Kind::Table, 0});
        return QAccessible::queryAccessibleInterface(a->form().widget());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const Accessibility* a = owner();
        return a ? a->screen_rect(id_) : QRect();
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        const Accessibility* a = owner();
        // A part the control does not show now, and any part of a form that is gone, is reported
        // as invisible and offscreen.
        if (!a || !a->present(id_)) s.invisible = s.offscreen = true;
        return s;
    }

  protected:
    // Null after the form's Accessibility is destroyed, so each caller checks it before use.
    Accessibility* owner() const { return *owner_; }
    // Only Child parts whose index maps to a ChildId have a model widget; the table, headers,
    // cells and today band give null.
    const Widget* model() const {
        const Accessibility* a = owner();
        const auto id = child_id(id_.index);
        return a && id_.kind == Kind::Child && id ? a->form().child(*id) : nullptr;
    }
    // Focused as the model has it: the child holds the control's focus.
    bool focused() const {
        // Both must hold: the control as a whole has the focus, and the form's focused child is
        // this part's widget.
        const Accessibility* a = owner();
        const Widget* w = model();
        return a && w && a->form().has_focus() && a->form().focused() == w;
    }
    void enabled_states(QAccessible::State& s, bool enabled) const {
        if (!enabled) s.disabled = true;
    }

    Handle owner_;
    PartId id_;
    QObject* object_;
};

// A part a person reads but cannot change: the label, the table, its headers and cells.
class ReadOnlyPart : public Part {
  public:
    using Part::Part;
    // Adds readOnly to whatever Part::state reports, the presence flags included.
    QAccessible::State state() const override {
        QAccessible::State s = Part::state();
        s.readOnly = true;
        return s;
    }
};

// A label: the "/" between the fields.
class LabelPart final : public ReadOnlyPart {
  public:
    using ReadOnlyPart::ReadOnlyPart;
    // The name is the label's design text.
    QString text(QAccessible::Text t) const override {
        const Widget* w = model();
        if (!w || t != QAccessible::Name) return {};
        return to_qstring(w->design().text);
    }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
};

// Buttons that act when pressed: the drop button, the four navigation buttons, the today band.
class ButtonPart final : public Part, public QAccessibleActionInterface {
  public:
    using Part::Part;
    // Only the action interface is offered, so assistive technology can press the button.
    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                 : nullptr;
    }
    // The today band is named by today's date in the form's long format. Other buttons use
    // button_name, so the drop button's name tracks whether the control is dropped down.
    QString text(QAccessible::Text t) const override {
        const Accessibility* a = owner();
        if (!a) return {};
        if (id_.kind == Kind::Today) {
            if (t == QAccessible::Name)
                return to_qstring(a->form().dates().long_date(a->form().dates().today()));
            if (t == QAccessible::Description) return QString::fromLatin1(kTodayDescription);
            return {};
        }
        const Widget* w = model();
        return w && t == QAccessible::Name ? button_name(w->id(), a->dropped_down()) : QString();
    }
    QAccessible::Role role() const override { return QAccessible::Button; }
    // The drop button also reports expandable, with expanded following dropped_down. The today
    // band has no model widget, so it keeps only Part's states.
    QAccessible::State state() const override {
        QAccessible::State s = Part::state();
        if (const Widget* w = model()) {
            enabled_states(s, w->Enabled());
            s.focusable = true;
            s.focused = focused();
            if (w->id() == ChildId::cmdOpen) {
                s.expandable = true;
                s.expanded = owner() && owner()->dropped_down();
            }
        }
        return s;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        Accessibility* a = owner();
        // The press is ignored when the control does not show this part now, and for any other
        // action name.
        if (!a || name != pressAction() || !a->present(id_)) return;
        if (id_.kind == Kind::Today) {
            // The today band is pressed as a left click at its centre; other buttons are clicked
            // by their design name. Both go through run, the form's guarded input path.
            a->run([&] { a->form().mouse(kTodayCentreX, kTodayCentreY, MouseButton::Left); });
        } else if (const Widget* w = model()) {
            const std::string_view button = w->design().name;
            a->run([&] { a->form().click(button); });
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// A day of the shown month, or an empty cell of its grid. A press picks the day as a click on
// the cell's middle does.
class CellPart final : public ReadOnlyPart,
                       public QAccessibleTableCellInterface,
                       public QAccessibleActionInterface {
  public:
    using ReadOnlyPart::ReadOnlyPart;
    // The action interface is offered only while the cell holds a day, so empty cells cannot be
    // pressed.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        if (t == QAccessible::ActionInterface && date())
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }
    // A cell with a day is named by its long date; an empty cell has only the "No day"
    // description.
    QString text(QAccessible::Text t) const override {
        const Accessibility* a = owner();
        const auto day = date();
        if (!a) return {};
        if (t == QAccessible::Name && day) return to_qstring(a->form().dates().long_date(*day));
        if (t == QAccessible::Description && !day)
            return QString::fromLatin1(kEmptyCellDescription);
        return {};
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    // Cells with a day are selectable; empty cells report disabled instead.
    QAccessible::State state() const override {
        QAccessible::State s = ReadOnlyPart::state();
        if (date()) {
            s.selectable = true;
            s.selected = isSelected();
        } else {
            s.disabled = true;
        }
        return s;
    }

    // True when the cell that carries the selected day's disc has this part's index.
    bool isSelected() const override {
        const Accessibility* a = owner();
        const auto st = a ? a->state() : std::nullopt;
        return st && selected_cell(a->form(), *st) == id_.index;
    }
    // The single header above the cell, found from the cell's column.
    QList<QAccessibleInterface*> columnHeaderCells() const override {
        Accessibility* a = owner();
        if (!a) return {};
        return {a->part({Kind::Header, columnIndex()})};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    // With 7 weekdays, cell 16 is column 2 of row 2.
    int columnIndex() const override { return id_.index % kWeekdays; }
    int rowIndex() const override { return id_.index / kWeekdays; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    // Returns the table part, because cells hang under it.
    QAccessibleInterface* table() const override { return parent(); }

    QStringList actionNames() const override {
        return date() ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override {
        Accessibility* a = owner();
        if (!a || name != pressAction() || !date()) return;
        // The layout's centre helpers take a one-based column and row, hence the +1. With 7
        // weekdays, cell 9 clicks at column 3, row 2.
        const Twips x = cell_centre_x(columnIndex() + 1);
        const Twips y = cell_centre_y(rowIndex() + 1);
        a->run([&] { a->form().mouse(x, y, MouseButton::Left); });
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    // Null while the calendar is not shown or no state is known, so every cell acts as empty at
    // those times.
    std::optional<std::chrono::year_month_day> date() const {
        const Accessibility* a = owner();
        if (!a || !a->calendar_shown()) return std::nullopt;
        const auto st = a->state();
        return st ? cell_date(*st, id_.index) : std::nullopt;
    }
};

// The name of a weekday over its column.
class HeaderPart final : public ReadOnlyPart {
  public:
    using ReadOnlyPart::ReadOnlyPart;
    // Indexes outside the weekday range give an empty name.
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || id_.index < 0 || id_.index >= kWeekdays) return {};
        return QString::fromLatin1(kWeekdayNames[id_.index]);
    }
    QAccessible::Role role() const override { return QAccessible::ColumnHeader; }
};

// The shown month: its title is the table's name; the headers, then the cells row by row.
class TablePart final : public ReadOnlyPart, public QAccessibleTableInterface {
  public:
    using ReadOnlyPart::ReadOnlyPart;
    void* interface_cast(QAccessible::InterfaceType t) override {
        return t == QAccessible::TableInterface ? static_cast<QAccessibleTableInterface*>(this)
                                                : nullptr;
    }
    // The name is the calendar's title from the current state; without a state the table has no
    // name.
    QString text(QAccessible::Text t) const override {
        const Accessibility* a = owner();
        const auto st = a ? a->state() : std::nullopt;
        return st && t == QAccessible::Name ? QString::fromStdString(calendar_title(*st))
                                            : QString();
    }
    QAccessible::Role role() const override { return QAccessible::Table; }
    // The headers come first, then the kCells day cells.
    int childCount() const override { return owner() ? kWeekdays + kCells : 0; }
    // Indexes 0 to kWeekdays-1 are headers. From kWeekdays on, the index minus kWeekdays is the
    // cell, so with 7 weekdays child 10 is cell 3.
    QAccessibleInterface* child(int index) const override {
        Accessibility* a = owner();
        if (!a || index < 0 || index >= kWeekdays + kCells) return nullptr;
        return index < kWeekdays ? a->part({Kind::Header, index})
                                 : a->part({Kind::Cell, index - kWeekdays});
    }
    // Comparing pointers works because part() hands back the same registered object for a slot
    // every time.
    int indexOfChild(const QAccessibleInterface* child_part) const override {
        for (int i = 0; i < childCount(); ++i)
            if (child(i) == child_part) return i;
        return -1;
    }
    // A linear search of the children's screen rectangles; the first one that contains the point
    // wins.
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface* c = child(i); c && c->rect().contains(x, y)) return c;
        return nullptr;
    }

    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    // Rows or columns out of range give null; otherwise the cell index is row * kWeekdays +
    // column.
    QAccessibleInterface* cellAt(int row, int column) const override {
        Accessibility* a = owner();
        if (!a || row < 0 || row >= kWeeks || column < 0 || column >= kWeekdays) return nullptr;
        return a->part({Kind::Cell, row * kWeekdays + column});
    }
    int selectedCellCount() const override { return static_cast<int>(selectedCells().size()); }
    // Nothing is selected while the calendar is hidden. Otherwise at most one cell is selected:
    // the one with the selected day's disc.
    QList<QAccessibleInterface*> selectedCells() const override {
        Accessibility* a = owner();
        const auto st = a && a->calendar_shown() ? a->state() : std::nullopt;
        const int cell = st ? selected_cell(a->form(), *st) : -1;
        if (cell < 0) return {};
        return {a->part({Kind::Cell, cell})};
    }
    QString columnDescription(int column) const override {
        return column >= 0 && column < kWeekdays ? QString::fromLatin1(kWeekdayNames[column])
                                                 : QString();
    }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return 0; }
    int columnCount() const override { return kWeekdays; }
    int rowCount() const override { return kWeeks; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override { return {}; }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int) const override { return false; }
    // A day is picked by pressing it, as a person clicks it; nothing selects whole rows.
    bool selectRow(int) override { return false; }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent*) override {}
};

// The month, day or year field. Its text, caret and selection are the model's; what assistive
// technology writes or moves goes in as keys the field could get from a keyboard: Home and End
// move its caret (the arrows move between the fields), Backspace deletes, characters are typed.
// Whatever no key reaches is refused and changes nothing.
class FieldPart final : public Part,
                        public QAccessibleTextInterface,
                        public QAccessibleEditableTextInterface,
                        public QAccessibleActionInterface {
  public:
    using Part::Part;
    // The text, editable-text and action interfaces all come from this one object.
    void* interface_cast(QAccessible::InterfaceType t) override {
        switch (t) {
            case QAccessible::TextInterface:
                return static_cast<QAccessibleTextInterface*>(this);
            case QAccessible::EditableTextInterface:
                return static_cast<QAccessibleEditableTextInterface*>(this);
            case QAccessible::ActionInterface:
                return static_cast<QAccessibleActionInterface*>(this);
            default:
                return nullptr;
        }
    }
    // The name comes from the field's place in the field order; the value is its current text.
    QString text(QAccessible::Text t) const override {
        const TextField* f = field();
        const Accessibility* a = owner();
        if (!f || !a) return {};
        if (t == QAccessible::Name) return field_name(*f, a->state());
        if (t == QAccessible::Value) return from_latin1(f->Text());
        return {};
    }
    // Setting the value replaces the whole text through the same key steps as replaceText. It can
    // therefore be refused, or stop partway.
    void setText(QAccessible::Text t, const QString& text) override {
        if (t == QAccessible::Value) replaceText(0, characterCount(), text);
    }
    QAccessible::Role role() const override { return QAccessible::EditableText; }
    // A disabled field is read-only, not editable and not focusable.
    QAccessible::State state() const override {
        QAccessible::State s = Part::state();
        if (const TextField* f = field()) {
            enabled_states(s, f->Enabled());
            s.focusable = f->Enabled();
            s.focused = focused();
            s.editable = f->Enabled();
            s.readOnly = !f->Enabled();
            s.selectableText = true;
        }
        return s;
    }

    // --- Text
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        // Only selection 0 exists. With no selection, start and end stay 0.
        const TextField* f = field();
        if (!f || index != 0 || f->SelLength() == 0) return;
        *start = f->SelStart();
        *end = f->SelStart() + f->SelLength();
    }
    // There is at most one selection, and only when its length is positive.
    int selectionCount() const override {
        const TextField* f = field();
        return f && f->SelLength() > 0 ? 1 : 0;
    }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override {
        // Collapsing goes through setCursorPosition at the current caret. A key can do that only
        // when the caret is at the text's start or end.
        if (const TextField* f = field(); f && f->SelLength() > 0)
            setCursorPosition(cursorPosition());
    }
    void setSelection(int index, int start, int end) override {
        if (index != 0) return;
        // Reversed bounds are swapped, so the range always runs from start to end.
        if (start > end) std::swap(start, end);
        edit([&] {
            if (start == end) return caret_to(start, false);
            // Only the whole text is reachable with the keys: Home, then Shift+End.
            return start == 0 && end == characterCount() && caret_to(0, false) &&
                   caret_to(end, true);
        });
    }
    // The caret is taken as the selection's far end, SelStart + SelLength.
    int cursorPosition() const override {
        const TextField* f = field();
        return f ? f->SelStart() + f->SelLength() : 0;
    }
    void setCursorPosition(int position) override {
        edit([&] { return caret_to(position, false); });
    }
    QString text(int start, int end) const override {
        // Bounds are clamped: for the text "12", text(1, 9) gives "2" and text(5, 1) gives "".
        const QString value = text(QAccessible::Value);
        start = std::clamp(start, 0, static_cast<int>(value.size()));
        end = std::clamp(end, start, static_cast<int>(value.size()));
        return value.mid(start, end - start);
    }
    int characterCount() const override {
        const TextField* f = field();
        return f ? static_cast<int>(f->Text().size()) : 0;
    }
    QRect characterRect(int offset) const override {
        const Accessibility* a = owner();
        const QString value = text(QAccessible::Value);
        // An offset outside the text gives an empty rectangle, as does a form that is gone or has
        // no widget.
        if (!a || !a->form().widget() || offset < 0 || offset >= value.size()) return {};
        const QRect box = rect();
        const QFontMetrics metrics(a->form().widget()->font());
        // A character's left edge is the width of the text before it in the control widget's font,
        // measured from the part's left edge.
        const int left = metrics.horizontalAdvance(value.left(offset));
        return QRect(box.left() + left, box.top(), metrics.horizontalAdvance(value.at(offset)),
                     box.height());
    }
    int offsetAtPoint(const QPoint& point) const override {
        // Tries each character's rectangle in turn; -1 when none contains the point.
        for (int i = 0; i < characterCount(); ++i)
            if (characterRect(i).contains(point)) return i;
        return -1;
    }
    void scrollToSubstring(int, int) override {}
    // There are no text attributes: an empty range at the offset and an empty string.
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

    // --- Editing, each step a key of the focused field.
    void deleteText(int start, int end) override {
        // Deletion goes through delete_range's Backspace steps, inside edit.
        edit([&] { return delete_range(start, end); });
    }
    void insertText(int offset, const QString& text) override {
        // The caret must first reach the offset, so only offset 0 and the text's end can take
        // inserted text.
        edit([&] { return caret_to(offset, false) && type(text); });
    }
    void replaceText(int start, int end, const QString& text) override {
        // Replacing deletes, then types. When the delete cannot be done with keys, nothing is
        // typed.
        edit([&] { return delete_range(start, end) && type(text); });
    }

    // --- Actions
    QStringList actionNames() const override { return {setFocusAction()}; }
    // Only asks for the focus: edit runs steps that do nothing.
    void doAction(const QString& name) override {
        if (name == setFocusAction()) edit([] { return true; });
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    // Null unless this part's model widget is a text field.
    const TextField* field() const { return as_field(model()); }
    Form* form() const { return owner() ? &owner()->form() : nullptr; }
    // Checks only that the form's focused child is this field, not whether the control as a whole
    // has the focus.
    bool has_focus() const {
        const Form* f = form();
        return f && f->focused() == model();
    }

    // Gives the field the focus, as a click into it does, then runs `steps`; a field that cannot
    // take the focus (hidden, disabled, outside the control) is left alone.
    void edit(const std::function<bool()>& steps) {
        // The focus is asked for only when the field lacks it, and the steps run only if the field
        // has it afterwards. The whole sequence goes through the form's guarded input.
        Accessibility* a = owner();
        const Widget* w = model();
        if (!a || !w) return;
        a->run([&] {
            if (!has_focus()) a->form().focus(w->id());
            if (has_focus()) steps();
        });
    }

    // The caret to `position` by Home or End (with Shift when `extend`); false when neither
    // gets it there or the focus moved on.
    bool caret_to(int position, bool extend) {
        // Home reaches 0 and End reaches the text's end; any other position fails unless the caret
        // is already there. With extend, a selection that ends at the position counts as there.
        // For "1999" with a collapsed caret at 4: position 4 needs no key, position 2 fails, and
        // position 0 presses Home and then checks that the caret really reached 0.
        const TextField* f = field();
        if (!f || !has_focus()) return false;
        const bool collapsed = f->SelLength() == 0;
        if (position == cursorPosition() && (collapsed || extend)) return true;
        const int size = characterCount();
        if (position != 0 && position != size) return false;
        form()->key(position == 0 ? keys::Home : keys::End, extend ? kShiftMask : 0);
        return has_focus() && cursorPosition() == position;
    }

    // Deletes [start, end) with Backspace: the whole text selected first, or from a caret that
    // a key reaches at its end.
    bool delete_range(int start, int end) {
        // There are three routes. A range that is already selected takes one Backspace. The whole
        // text is first selected with Home, then Shift+End, and also takes one Backspace.
        // Otherwise the caret goes to the range's end and one Backspace is pressed per character.
        // For a 4-character text, [2, 4) presses End and then two Backspaces; [0, 2) fails,
        // because no key puts the caret at 2.
        const int size = characterCount();
        start = std::clamp(start, 0, size);
        end = std::clamp(end, 0, size);
        if (start > end) std::swap(start, end);
        if (start == end) return caret_to(start, false);
        const TextField* f = field();
        const bool selected =
            f->SelLength() > 0 && f->SelStart() == start && f->SelStart() + f->SelLength() == end;
        if (selected || (start == 0 && end == size && caret_to(0, false) && caret_to(end, true))) {
            form()->key(keys::Backspace, 0);
            // Success means the text shrank by exactly the range's length and the focus stayed in
            // the field.
            return has_focus() && characterCount() == size - (end - start);
        }
        if (!caret_to(end, false)) return false;
        for (int n = end - start; n > 0; --n) {
            const int before = characterCount();
            form()->key(keys::Backspace, 0);
            // Each Backspace must remove exactly one character and leave the focus in the field;
            // otherwise the remaining steps are abandoned.
            if (!has_focus() || characterCount() != before - 1) return false;
        }
        return true;
    }

    // Each character one keystroke, as typed; it stops where the focus leaves the field (a full
    // field passes it on by itself). A character the field's 8-bit text cannot hold types '?'.
    bool type(const QString& text) {
        // Control characters below 32 are skipped, and characters above 0xFF are typed as '?'.
        // Only a loss of focus stops the loop early, so a character the field refuses still counts
        // as typed.
        for (const QChar ch : text) {
            if (!has_focus()) return false;
            const char16_t u = ch.unicode();
            if (u < 32) continue;
            form()->type(u <= 0xFF ? static_cast<unsigned char>(u) : '?');
        }
        return true;
    }
};

// The control's own window: its children are the parts it shows now, not its widgets.
class ControlPart final : public QAccessibleWidget {
  public:
    // Wraps the control widget with the Grouping role.
    ControlPart(QWidget* widget, Handle owner)
        : QAccessibleWidget(widget, QAccessible::Grouping), owner_(std::move(owner)) {
        // Someone started to look: what they see now is what later events tell changes of.
        if (Accessibility* a = *owner_) a->looked_at();
    }

    // Invalid once either the widget or the Accessibility is gone.
    bool isValid() const override { return QAccessibleWidget::isValid() && *owner_; }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name) return QAccessibleWidget::text(t);
        // An accessibleName set on the widget takes precedence over the built-in name.
        const QString set = widget()->accessibleName();
        return set.isEmpty() ? QString::fromLatin1(kControlName) : set;
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        // A focused part has the focus; the window only carries Qt's for it.
        if (focusChild()) s.focused = false;
        return s;
    }
    // Recomputed from parts() on every call, so the count follows the calendar opening and
    // closing.
    int childCount() const override {
        const Accessibility* a = *owner_;
        return a ? static_cast<int>(a->parts().size()) : 0;
    }
    // Indexes into the current parts() list. A part whose field has its own line edit comes back
    // as that edit's interface.
    QAccessibleInterface* child(int index) const override {
        Accessibility* a = *owner_;
        if (!a) return nullptr;
        const std::vector<PartId> parts = a->parts();
        if (index < 0 || index >= static_cast<int>(parts.size())) return nullptr;
        return a->part(parts[static_cast<std::size_t>(index)]);
    }
    // Compares the pointer of each current part's interface.
    int indexOfChild(const QAccessibleInterface* child_part) const override {
        Accessibility* a = *owner_;
        if (!a || !child_part) return -1;
        const std::vector<PartId> parts = a->parts();
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (a->part(parts[i]) == child_part) return static_cast<int>(i);
        return -1;
    }
    // Returns the first direct child whose screen rectangle holds the point.
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface* c = child(i); c && c->rect().contains(x, y)) return c;
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        // Null while the control lacks the focus. Otherwise it is the focused child's part, which
        // for a field with its own line edit is that edit's interface.
        Accessibility* a = *owner_;
        if (!a || !a->form().has_focus()) return nullptr;
        const Widget* w = a->form().focused();
        return w ? a->part({Kind::Child, static_cast<int>(w->id())}) : nullptr;
    }

  private:
    Handle owner_;
};

// A field's own widget tells its focus, text and caret itself.
bool widget_tells(const QtForm& form, ChildId id) {
    // True when a QLineEdit shows the field; such fields get their events from Qt rather than from
    // raise_events.
    return form.line_edit(id) != nullptr;
}

void send(QAccessibleInterface* part, QAccessible::Event type) {
    // Null parts, such as those part() cannot make, are skipped.
    if (!part) return;
    QAccessibleEvent event(part, type);
    QAccessible::updateAccessibility(&event);
}

void send_state(QAccessibleInterface* part, void (*mark)(QAccessible::State&)) {
    if (!part) return;
    // mark sets the flags that changed in an otherwise empty State, and the event carries only
    // those flags.
    QAccessible::State changed;
    mark(changed);
    QAccessibleStateChangeEvent event(part, changed);
    QAccessible::updateAccessibility(&event);
}

}  // namespace

// --- The form's side ----------------------------------------------------------------------------

void QtForm::set_state_source(std::function<std::optional<ControlState>()> source) {
    // Without an Accessibility object, the source is dropped.
    if (accessibility_) accessibility_->set_state_source(std::move(source));
}

void QtForm::tell_accessibility() {
    // Forwards to changed(), which schedules one comparison of before and after.
    if (accessibility_) accessibility_->changed();
}

// Installed as a Qt accessibility factory. The control widget gets a ControlPart, and a QLineEdit
// whose parent is a control widget gets a FieldPart tied to that edit. Anything else gets null,
// which leaves it to Qt's other factories.
QAccessibleInterface* Accessibility::interface_for(const QString&, QObject* object) {
    if (!object || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    auto accessibility_of = [](const ControlWidget& control) -> Accessibility* {
        QtForm* form = control.form();
        return form ? form->accessibility_.get() : nullptr;
    };
    if (auto* control = dynamic_cast<ControlWidget*>(widget)) {
        Accessibility* a = accessibility_of(*control);
        return a ? new ControlPart(control, a->handle()) : nullptr;
    }
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        if (auto* control = dynamic_cast<ControlWidget*>(edit->parentWidget()))
            if (Accessibility* a = accessibility_of(*control))
                return a->make_field_interface(*edit);
    return nullptr;
}

Accessibility::Accessibility(QtForm& form)
    : form_(form), self_(std::make_shared<Accessibility*>(this)) {
    // The factory is installed once per process, however many controls exist. Each instance
    // observes activation itself, and takes a baseline if a reader is already active.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(&Accessibility::interface_for); });
    QAccessible::installActivationObserver(this);
    looked_at();
}

Accessibility::~Accessibility() {
    QAccessible::removeActivationObserver(this);
    *self_ = nullptr;  // the objects Qt still holds (the window's, the fields') answer nothing now
    // Id 0 means the slot was never registered, so it is skipped. Each nonzero id was registered
    // by part() and is deleted from Qt's cache here.
    auto remove = [](unsigned id) {
        if (id) QAccessible::deleteAccessibleInterface(id);
    };
    std::for_each(child_ids_.begin(), child_ids_.end(), remove);
    std::for_each(header_ids_.begin(), header_ids_.end(), remove);
    std::for_each(cell_ids_.begin(), cell_ids_.end(), remove);
    remove(table_id_);
    remove(today_id_);
}

void Accessibility::set_state_source(StateSource source) {
    // A new source invalidates the cached state; changed() then schedules a comparison against the
    // new one.
    source_ = std::move(source);
    last_state_.reset();
    changed();
}

std::optional<ControlState> Accessibility::state() const {
    // Without a source there is no state. A source that answers nullopt leaves the last good state
    // in place, so answers stay the same across a failed read.
    if (!source_) return std::nullopt;
    if (auto now = source_()) last_state_ = now;
    return last_state_;
}

bool Accessibility::dropped_down() const {
    const auto s = state();
    // Without a state, a form at least kOpenSize tall counts as dropped down.
    return s ? s->DroppedDown != False : form_.Height() >= kOpenSize;
}

bool Accessibility::calendar_shown() const {
    // The calendar counts as shown only when a state says dropped down and the form is at full
    // open size in both directions.
    const auto s = state();
    return s && s->DroppedDown != False && form_.Width() >= kOpenSize &&
           form_.Height() >= kOpenSize;
}

std::vector<PartId> Accessibility::parts() const {
    // The strip's frame is no part: it has nothing to read or use.
    const Widget* border = form_.child(ChildId::lblBorder);
    // Widgets whose Top is at or past the border label's height count as below the strip. With no
    // border label, any widget with a non-negative Top counts as below.
    const Twips strip = border ? border->Height() : 0;
    std::vector<const Widget*> shown;
    for (const auto& w : form_.children()) {
        if (w->id() == ChildId::lblBorder || !w->Visible()) continue;
        // Widgets that lie wholly outside the form's current rectangle are left out.
        if (w->Left() >= form_.Width() || w->Top() >= form_.Height() ||
            w->Left() + w->Width() <= 0 || w->Top() + w->Height() <= 0)
            continue;
        shown.push_back(w.get());
    }
    // Strip widgets come before the widgets below it; within each group they run left to right,
    // and stable_sort keeps the children's order for equal Left values. For example, a strip
    // widget at Left 900 precedes a widget below the strip at Left 100.
    std::stable_sort(shown.begin(), shown.end(), [strip](const Widget* a, const Widget* b) {
        const bool a_below = a->Top() >= strip, b_below = b->Top() >= strip;
        if (a_below != b_below) return b_below;
        return a->Left() < b->Left();
    });
    std::vector<PartId> parts;
    for (const Widget* w : shown) parts.push_back({Kind::Child, static_cast<int>(w->id())});
    // The table and the today band follow the widgets, and only while the calendar is shown.
    if (calendar_shown()) {
        parts.push_back({Kind::Table, 0});
        parts.push_back({Kind::Today, 0});
    }
    return parts;
}

bool Accessibility::present(PartId part) const {
    // A child is present when it is among the current parts. The table, headers, cells and today
    // band are present exactly while the calendar is shown.
    switch (part.kind) {
        case Kind::Child: {
            const std::vector<PartId> now = parts();
            return std::find(now.begin(), now.end(), part) != now.end();
        }
        default:
            return calendar_shown();
    }
}

QAccessibleInterface* Accessibility::part(PartId part) {
    // Each slot holds a Qt registry id, 0 until the first request. Later requests reuse the
    // registered object, so each part keeps one interface.
    unsigned* slot = nullptr;
    switch (part.kind) {
        case Kind::Child: {
            const auto id = child_id(part.index);
            const Widget* w = id ? form_.child(*id) : nullptr;
            if (!w) return nullptr;
            // A field with its own line edit is answered by that edit's interface, which comes
            // from interface_for; no slot is used for it.
            if (QLineEdit* edit = form_.line_edit(*id))
                return QAccessible::queryAccessibleInterface(edit);
            slot = &child_ids_[static_cast<std::size_t>(part.index)];
            break;
        }
        case Kind::Table:
            slot = &table_id_;
            break;
        case Kind::Today:
            slot = &today_id_;
            break;
        case Kind::Header:
            if (part.index < 0 || part.index >= kWeekdays) return nullptr;
            slot = &header_ids_[static_cast<std::size_t>(part.index)];
            break;
        case Kind::Cell:
            if (part.index < 0 || part.index >= kCells) return nullptr;
            slot = &cell_ids_[static_cast<std::size_t>(part.index)];
            break;
    }
    // Registering hands the object to Qt's cache, which owns it from then on; the destructor
    // deletes it by id.
    if (*slot == 0) {
        QAccessibleInterface* made = nullptr;
        switch (part.kind) {
            case Kind::Child:
                // The widget's design kind picks the part class. The today band also uses
                // ButtonPart.
                switch (form_.child(static_cast<ChildId>(part.index))->design().kind) {
                    case WidgetKind::TextField:
                        made = new FieldPart(self_, part);
                        break;
                    case WidgetKind::Label:
                        made = new LabelPart(self_, part);
                        break;
                    case WidgetKind::Button:
                        made = new ButtonPart(self_, part);
                        break;
                }
                break;
            case Kind::Table:
                made = new TablePart(self_, part);
                break;
            case Kind::Today:
                made = new ButtonPart(self_, part);
                break;
            case Kind::Header:
                made = new HeaderPart(self_, part);
                break;
            case Kind::Cell:
                made = new CellPart(self_, part);
                break;
        }
        *slot = QAccessible::registerAccessibleInterface(made);
    }
    return QAccessible::accessibleInterface(*slot);
}

QAccessibleInterface* Accessibility::make_field_interface(QLineEdit& edit) {
    // Edits the form does not know give null. The FieldPart takes the edit as its object, so Qt
    // links the two.
    const Widget* w = form_.model_of(&edit);
    if (!w) return nullptr;
    return new FieldPart(self_, {Kind::Child, static_cast<int>(w->id())}, &edit);
}

QRect Accessibility::screen_rect(double left, double top, double width, double height) const {
    const QWidget* window = form_.widget();
    // Without a widget there is no rectangle.
    if (!window) return {};
    const int x = to_pixels(left), y = to_pixels(top);
    // Both edges are converted to pixels and the size is their difference, so neighbouring parts
    // meet without a gap; sizes below 0 become 0. The result is mapped from the control widget to
    // global screen coordinates.
    const QRect local(x, y, std::max(0, to_pixels(left + width) - x),
                      std::max(0, to_pixels(top + height) - y));
    return QRect(window->mapToGlobal(local.topLeft()), local.size());
}

QRect Accessibility::screen_rect(PartId part) const {
    switch (part.kind) {
        case Kind::Child: {
            const auto id = child_id(part.index);
            const Widget* w = id ? form_.child(*id) : nullptr;
            return w ? screen_rect(w->Left(), w->Top(), w->Width(), w->Height()) : QRect();
        }
        case Kind::Table:
            // The table spans all columns, from the weekday row down to the top of the today band.
            return screen_rect(kGridLeft, kWeekdayTop, kCellWidth * kWeekdays,
                               kTodayTop - kWeekdayTop);
        case Kind::Header:
            // Headers take the row between the weekday top and the grid top.
            return screen_rect(kGridLeft + kCellWidth * static_cast<Twips>(part.index), kWeekdayTop,
                               kCellWidth, kGridTop - kWeekdayTop);
        case Kind::Cell:
            // Cells follow the same row-first numbering as cell_date.
            return screen_rect(kGridLeft + kCellWidth * static_cast<Twips>(part.index % kWeekdays),
                               kGridTop + kCellHeight * static_cast<Twips>(part.index / kWeekdays),
                               kCellWidth, kCellHeight);
        case Kind::Today:
            // The today band spans from the left edge to kBorderRight, and from kTodayTop to the
            // bottom of the open form.
            return screen_rect(0, kTodayTop, kBorderRight, kOpenSize - kTodayTop);
    }
    return {};
}

void Accessibility::run(const std::function<void()>& input) {
    // Every input from assistive technology passes through the form's guarded wrapper.
    form_.guarded(input);
}

// --- Events ----------------------------------------------------------------------------------

void Accessibility::changed() {
    // Qt drops every event while no screen reader listens: nothing to compare then.
    if (!QAccessible::isActive()) {
        // Dropping the snapshot means the next activation starts from a fresh baseline.
        shown_.reset();
        return;
    }
    // Changes that arrive before the queued call runs fold into one refresh. looked_at ensures a
    // baseline exists from before the first of them.
    if (pending_) return;
    looked_at();
    pending_ = true;
    // Through the handle: the control may be gone by the time the call comes.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self = self_] {
            // The lambda holds a copy of the handle, so it can still read the slot; a cleared slot
            // skips the refresh.
            if (*self) (*self)->refresh();
        },
        Qt::QueuedConnection);
}

void Accessibility::accessibilityActiveChanged(bool active) {
    // A reader arriving takes a baseline; a reader leaving drops it, just as changed() does.
    if (active)
        looked_at();
    else
        shown_.reset();
}

void Accessibility::looked_at() {
    // Only the first look while active takes the snapshot; later looks keep the older baseline.
    if (!shown_ && QAccessible::isActive()) shown_ = std::make_unique<Snapshot>(snapshot());
}

Accessibility::Snapshot Accessibility::snapshot() const {
    // The per-child arrays are indexed by ChildId value.
    Snapshot s;
    s.parts = parts();
    for (const auto& w : form_.children()) {
        const auto i = static_cast<std::size_t>(w->id());
        s.enabled[i] = w->Enabled();
        if (const TextField* f = as_field(w.get())) {
            s.texts[i] = f->Text();
            s.sel_start[i] = f->SelStart();
            s.sel_length[i] = f->SelLength();
            // Records whether the field is shown by its own QLineEdit; when this switches,
            // raise_events announces the field as a new object.
            s.own_widget[i] = form_.line_edit(w->id()) != nullptr;
        }
    }
    s.dropped = dropped_down();
    // The title, cell names and selected cell are filled in only while the calendar is shown, so a
    // hidden calendar compares as blank.
    if (const auto st = state(); st && calendar_shown()) {
        s.title = calendar_title(*st);
        for (int cell = 0; cell < kCells; ++cell)
            if (const auto day = cell_date(*st, cell))
                s.cells[static_cast<std::size_t>(cell)] = form_.dates().long_date(*day);
        s.selected = selected_cell(form_, *st);
    }
    s.today = form_.dates().long_date(form_.dates().today());
    // A focus is recorded only while the control itself has the focus.
    if (const Widget* w = form_.focused(); w && form_.has_focus())
        s.focus = PartId{Kind::Child, static_cast<int>(w->id())};
    return s;
}

void Accessibility::refresh() {
    // Cleared first, so that any change reported during this refresh schedules another one.
    pending_ = false;
    if (!QAccessible::isActive()) return;
    Snapshot now = snapshot();
    // The first snapshot after a reader arrives is only a baseline, since there is nothing to
    // compare it with.
    if (!shown_) {
        shown_ = std::make_unique<Snapshot>(std::move(now));
        return;
    }
    // The new snapshot becomes the baseline before any events go out. When nothing differs, no
    // events are sent.
    const Snapshot before = std::exchange(*shown_, std::move(now));
    if (before != *shown_) raise_events(before, *shown_);
}

void Accessibility::raise_events(const Snapshot& before, const Snapshot& now) {
    auto contains = [](const std::vector<PartId>& parts, PartId p) {
        return std::find(parts.begin(), parts.end(), p) != parts.end();
    };
    // Parts that left (the calendar closing), then those that came.
    for (const PartId p : before.parts)
        if (!contains(now.parts, p)) send(part(p), QAccessible::ObjectDestroyed);
    for (const PartId p : now.parts)
        if (!contains(before.parts, p)) send(part(p), QAccessible::ObjectCreated);

    for (const auto& w : form_.children()) {
        const auto i = static_cast<std::size_t>(w->id());
        const PartId p{Kind::Child, static_cast<int>(i)};
        // A change in either direction sends a change of the disabled flag; readers then ask for
        // the new value.
        if (before.enabled[i] != now.enabled[i])
            send_state(part(p), [](QAccessible::State& s) { s.disabled = true; });
        // Only for a field present in both snapshots; a field that appeared or left was already
        // announced above.
        if (before.own_widget[i] != now.own_widget[i] && contains(before.parts, p) &&
            contains(now.parts, p)) {
            // The field is known by another object now: its widget's while it has one. A widget
            // that went told so itself.
            if (now.own_widget[i] && child_ids_[i] != 0)
                send(QAccessible::accessibleInterface(child_ids_[i]), QAccessible::ObjectDestroyed);
            send(part(p), QAccessible::ObjectCreated);
        }
        // A hidden field (the day's) is no part: its text changes unseen.
        if (w->design().kind != WidgetKind::TextField || widget_tells(form_, w->id()) ||
            !contains(now.parts, p))
            continue;
        QAccessibleInterface* field = part(p);
        if (!field) continue;
        // The text event carries the whole old and new text from position 0. A text change takes
        // precedence over caret events in the same refresh.
        if (before.texts[i] != now.texts[i]) {
            QAccessibleTextUpdateEvent event(field, 0, from_latin1(before.texts[i]),
                                             from_latin1(now.texts[i]));
            QAccessible::updateAccessibility(&event);
        } else if (before.sel_start[i] != now.sel_start[i] ||
                   before.sel_length[i] != now.sel_length[i]) {
            const int start = now.sel_start[i], end = start + now.sel_length[i];
            // A selection event goes out when there is a selection now or was one before. The
            // caret event always follows, at the selection's far end.
            if (now.sel_length[i] > 0 || before.sel_length[i] > 0) {
                QAccessibleTextSelectionEvent event(field, start, end);
                QAccessible::updateAccessibility(&event);
            }
            QAccessibleTextCursorEvent event(field, end);
            QAccessible::updateAccessibility(&event);
        }
    }

    if (before.dropped != now.dropped) {
        // The drop button's name and expanded state both follow dropped, so both are announced.
        QAccessibleInterface* open = part({Kind::Child, static_cast<int>(ChildId::cmdOpen)});
        send(open, QAccessible::NameChanged);
        send_state(open, [](QAccessible::State& s) { s.expanded = true; });
    }
    // Table events go out only when the table existed in both snapshots; opening or closing was
    // already covered by the created and destroyed events.
    const bool stayed_open =
        contains(before.parts, {Kind::Table, 0}) && contains(now.parts, {Kind::Table, 0});
    if (stayed_open) {
        // The shown month changed (or the picture of the same month did).
        QAccessibleInterface* table = part({Kind::Table, 0});
        if (before.title != now.title) send(table, QAccessible::NameChanged);
        if (before.cells != now.cells) send(table, QAccessible::VisibleDataChanged);
        if (before.selected != now.selected) {
            // Both the old and the new selected cell get a selected-state change; -1 means no cell
            // and is skipped.
            for (const int cell : {before.selected, now.selected})
                if (cell >= 0)
                    send_state(part({Kind::Cell, cell}),
                               [](QAccessible::State& s) { s.selected = true; });
            send(table, QAccessible::SelectionWithin);
        }
        if (before.today != now.today) send(part({Kind::Today, 0}), QAccessible::NameChanged);
    }
    // Focus is announced only when a child has newly gained it. A field whose own QLineEdit holds
    // Qt's focus is left to Qt's own event.
    if (now.focus && now.focus != before.focus) {
        const auto id = static_cast<ChildId>(now.focus->index);
        QLineEdit* edit = form_.line_edit(id);
        // When widget_tells is false the condition is already true, so the edit pointer is not
        // dereferenced.
        if (!widget_tells(form_, id) || !edit->hasFocus())
            send(part(*now.focus), QAccessible::Focus);
    }
}

}  // namespace velmonth::qt
