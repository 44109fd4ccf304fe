// The velmonth object: its children, public members, lifecycle handlers, drop-down and
// navigation, and the copy of its state for inspection.
#include "velmonth/velmonth.hpp"

#include "control/arithmetic.hpp"
#include "control/design.hpp"
#include "control/layout.hpp"
#include "velmonth/errors.hpp"

namespace velmonth {

namespace {

// insizing is True only while the control sets its own size; restoring it on every way out
// keeps a failed size change or repaint from blinding UserControl_Resize for good.
class SizingScope {
  public:
    // Copying is deleted so that exactly one destructor clears the flag that this constructor
    // raised.
    explicit SizingScope(Boolean& flag) : flag_(flag) { flag_ = True; }
    ~SizingScope() { flag_ = False; }
    SizingScope(const SizingScope&) = delete;
    SizingScope& operator=(const SizingScope&) = delete;

  private:
    // This is a reference, so the scope writes the control's own record field directly. It must
    // not outlive the control that owns that record.
    Boolean& flag_;
};

}  // namespace

// Creates one child per design_table entry through the site and indexes children_ by the entry's
// id. Text fields also go into txtDate_ at slot index−1, which is the slot that txtDate(index)
// reads. The border label and the open button are then cached. The control attaches itself to the
// site last, once every child exists.
velmonth::velmonth(Site& site) : site_(site) {
    for (const ChildDesign& d : design_table()) {
        Widget* w = nullptr;
        switch (d.kind) {
            case WidgetKind::TextField: {
                TextField& f = site_.add_text_field(d);
                txtDate_[static_cast<std::size_t>(d.index - 1)] = &f;
                w = &f;
                break;
            }
            case WidgetKind::Label:
                w = &site_.add_label(d);
                break;
            case WidgetKind::Button:
                w = &site_.add_button(d);
                break;
        }
        children_[static_cast<std::size_t>(d.id)] = w;
    }
    lblBorder_ = static_cast<Label*>(&child(ChildId::lblBorder));
    cmdOpen_ = static_cast<PictureButton*>(&child(ChildId::cmdOpen));
    site_.attach(this);
}

// Detaching first means the site is left with no pointer to a control that is being destroyed.
velmonth::~velmonth() {
    site_.attach(nullptr);
}

// Indexes are 1-based. An index of 0 or 4 raises kSubscriptOutOfRange instead of reading outside
// txtDate_.
TextField& velmonth::txtDate(std::int16_t index) {
    if (index < 1 || index > 3) throw Error(kSubscriptOutOfRange);
    return *txtDate_[static_cast<std::size_t>(index - 1)];
}

// Returns record_ by value, so a caller that inspects it cannot change the control.
ControlState velmonth::state() const {
    return record_;
}

// --- Public members --------------------------------------------------------------------------

Boolean velmonth::enabled() const {
    return record_.isenabled;
}

// An open calendar is closed first, so a disabled control never stays dropped down. The day and
// month fields are found through dayfield and monthfield, and the year field is index 3.
// PropertyChanged is raised only after every child has taken the new value.
void velmonth::enabled(Boolean v) {
    record_.isenabled = v;
    if (record_.DroppedDown != False) CloseUp();
    txtDate(record_.dayfield).setEnabled(v);
    txtDate(record_.monthfield).setEnabled(v);
    txtDate(3).setEnabled(v);
    child(ChildId::lblSlash1).setEnabled(v);
    child(ChildId::lblSlash2).setEnabled(v);
    cmdOpen().setEnabled(v);
    site_.PropertyChanged();
}

// Calls updatevalueveldate before reading datevalue, so any change that call makes to the record
// is part of the result.
OleDate velmonth::Value() {
    updatevalueveldate();
    return record_.datevalue;
}

void velmonth::Value(OleDate d) {
    // A day count that is no date of the supported range is refused before anything is stored.
    const auto date = date_part(d);
    // Each part is split out of the date: 2024-03-15 gives curday 15, curmonth 3 and curyear 2024.
    // The fields are then shown from those parts.
    record_.datevalue = d;
    record_.curday = static_cast<std::int16_t>(static_cast<unsigned>(date.day()));
    record_.curmonth = static_cast<std::int16_t>(static_cast<unsigned>(date.month()));
    record_.curyear = static_cast<std::int16_t>(static_cast<int>(date.year()));
    showdateinfields(record_.curday, record_.curmonth, record_.curyear);
    // Only an open calendar is redrawn here. A closed one is drawn when cmdOpen_Click opens it.
    if (record_.DroppedDown != False) redrawcalendar();
}

// --- Lifecycle -------------------------------------------------------------------------------

void velmonth::UserControl_Initialize() {
    // The field order is set before the first Value call. The control then starts on the site's
    // today, closed and enabled.
    record_.dayfield = 1;
    record_.monthfield = 2;
    Value(to_ole(site_.dates().today()));
    record_.DroppedDown = False;
    record_.isenabled = True;
}

void velmonth::UserControl_ReadProperties(PropertyBag& bag) {
    // A bag without Enabled yields True. The value goes through enabled(), so the children and the
    // drop-down follow it.
    const Boolean v = to_boolean(bag.ReadProperty("Enabled", VBool{True}));
    enabled(v);
    record_.dateformat = setdateorder();
}

void velmonth::UserControl_WriteProperties(PropertyBag& bag) {
    // The third argument is the same default, True, that UserControl_ReadProperties falls back on.
    bag.WriteProperty("Enabled", VBool{record_.isenabled}, VBool{True});
}

void velmonth::UserControl_Resize() {
    // Returns at once while a SizingScope is active, so the size changes made by cmdOpen_Click and
    // CloseUp are not undone here.
    if (record_.insizing != False) return;
    if (site_.Height() != lblBorder().Height()) site_.setHeight(lblBorder().Height());
    lblBorder().setWidth(site_.Width());
    // Keeps the open button kOpenButtonMargin from the right edge. Width 2000 with a 240-wide
    // button gives a left of 2000 − 240 − 30 = 1730.
    cmdOpen().setLeft(static_cast<Twips>(static_cast<double>(site_.Width()) - cmdOpen().Width() -
                                         layout::kOpenButtonMargin));
}

// Shows the control closed, at the border label's size.
void velmonth::UserControl_Show() {
    site_.setHeight(lblBorder().Height());
    site_.setWidth(lblBorder().Width());
}

void velmonth::UserControl_ExitFocus() {
    try {
        updatevalueveldate();
    } catch (const std::exception&) {
        // Leaving the control never reports a failure.
    }
}

// Resets the order to day field 1 and month field 2, then re-applies the stored date so the fields
// show it in that order. The result is DMYFormat on either path.
DateFormatType velmonth::setdateorder() {
    const DateFormatType result = DMYFormat;
    try {
        record_.dayfield = 1;
        record_.monthfield = 2;
        Value(record_.datevalue);
    } catch (const std::exception&) {
        record_.dateformat = DMYFormat;
    }
    return result;
}

// --- Drop-down and navigation ----------------------------------------------------------------

void velmonth::DropDown() {
    cmdOpen_Click();
}

void velmonth::cmdOpen_Click() {
    // A click while open closes the calendar. Otherwise the control opens.
    if (record_.DroppedDown != False) {
        CloseUp();
        return;
    }
    // The site is resized to the 2500-twip kOpenSize square inside the scope, so
    // UserControl_Resize does not shrink it back. DroppedDown is set before the calendar is drawn.
    SizingScope sizing(record_.insizing);
    site_.setHeight(layout::kOpenSize);
    site_.setWidth(layout::kOpenSize);
    record_.DroppedDown = True;
    redrawcalendar();
}

void velmonth::CloseUp() {
    // Does nothing when already closed. DroppedDown turns False only after both size changes have
    // succeeded.
    if (record_.DroppedDown == False) return;
    SizingScope sizing(record_.insizing);
    site_.setHeight(lblBorder().Height());
    site_.setWidth(lblBorder().Width());
    record_.DroppedDown = False;
}

// The new month and year are worked out before anything is stored: a step past the 16-bit edge
// fails with the shown month untouched, not half wrapped.
void velmonth::step_shown_month(int months, int years) {
    // Works on copies of the month and year. For a step of −1 from January, add16 gives 0, so
    // month becomes 12 and the year drops by one. Only a single step past either end is wrapped.
    std::int16_t month = record_.curmonth;
    std::int16_t year = record_.curyear;
    if (months != 0) {
        month = add16(record_.curmonth, months);
        if (month < 1) {
            month = 12;
            year = add16(year, -1);
        } else if (month > 12) {
            month = 1;
            year = add16(year, 1);
        }
    }
    // A year step leaves the month as it is.
    if (years != 0) year = add16(year, years);
    // Both values are stored together, and only after every add16 has succeeded.
    record_.curmonth = month;
    record_.curyear = year;
    redrawcalendar();
}

void velmonth::cmdLeftMonth_Click() {
    step_shown_month(-1, 0);
}

void velmonth::cmdRightMonth_Click() {
    step_shown_month(1, 0);
}

void velmonth::cmdLeftYear_Click() {
    step_shown_month(0, -1);
}

void velmonth::cmdRightYear_Click() {
    step_shown_month(0, 1);
}

// Routes a child button's click by its id. Ids of other children are ignored.
void velmonth::button_Click(ChildId button) {
    switch (button) {
        case ChildId::cmdOpen:
            return cmdOpen_Click();
        case ChildId::cmdLeftMonth:
            return cmdLeftMonth_Click();
        case ChildId::cmdRightMonth:
            return cmdRightMonth_Click();
        case ChildId::cmdLeftYear:
            return cmdLeftYear_Click();
        case ChildId::cmdRightYear:
            return cmdRightYear_Click();
        default:
            return;
    }
}

}  // namespace velmonth
