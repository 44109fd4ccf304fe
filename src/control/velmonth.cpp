// The velmonth object: its children, public members, lifecycle handlers, drop-down and
// navigation, and the field order.
#include "velmonth/velmonth.hpp"

#include <string>

#include "velmonth/design.hpp"
#include "velmonth/errors.hpp"

namespace velmonth {

namespace {

constexpr Twips kOpenSize = 2500;
constexpr Twips kOpenButtonMargin = 30;

// insizing is True only while the control sets its own size; restoring it on every way out
// keeps a failed size change or repaint from blinding UserControl_Resize for good.
class SizingScope {
  public:
    explicit SizingScope(Boolean& flag) : flag_(flag) { flag_ = True; }
    ~SizingScope() { flag_ = False; }
    SizingScope(const SizingScope&) = delete;
    SizingScope& operator=(const SizingScope&) = delete;

  private:
    Boolean& flag_;
};

}  // namespace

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
    lblSlash1_ = static_cast<Label*>(children_[static_cast<int>(ChildId::lblSlash1)]);
    lblSlash2_ = static_cast<Label*>(children_[static_cast<int>(ChildId::lblSlash2)]);
    lblBorder_ = static_cast<Label*>(children_[static_cast<int>(ChildId::lblBorder)]);
    cmdOpen_ = static_cast<PictureButton*>(children_[static_cast<int>(ChildId::cmdOpen)]);
    site_.attach(this);
}

velmonth::~velmonth() {
    site_.attach(nullptr);
}

TextField& velmonth::txtDate(std::int16_t index) {
    if (index < 1 || index > 3) throw Error(kSubscriptOutOfRange);
    return *txtDate_[static_cast<std::size_t>(index - 1)];
}

Widget& velmonth::child(ChildId id) {
    return *children_[static_cast<std::size_t>(id)];
}

// --- Public members --------------------------------------------------------------------------

Boolean velmonth::enabled() const {
    return isenabled;
}

void velmonth::enabled(Boolean v) {
    isenabled = v;
    if (DroppedDown != False) CloseUp();
    txtDate(dayfield).setEnabled(v);
    txtDate(monthfield).setEnabled(v);
    txtDate(3).setEnabled(v);
    lblSlash1().setEnabled(v);
    lblSlash2().setEnabled(v);
    cmdOpen().setEnabled(v);
    site_.PropertyChanged();
}

OleDate velmonth::Value() {
    updatevalueveldate();
    return datevalue;
}

void velmonth::Value(OleDate d) {
    // A day count that is no date of the supported range is refused before anything is stored.
    const auto date = date_part(d);
    datevalue = d;
    curday = static_cast<std::int16_t>(static_cast<unsigned>(date.day()));
    curmonth = static_cast<std::int16_t>(static_cast<unsigned>(date.month()));
    curyear = static_cast<std::int16_t>(static_cast<int>(date.year()));
    showdateinfields(curday, curmonth, curyear);
    if (DroppedDown != False) redrawcalendar();
}

// --- Lifecycle -------------------------------------------------------------------------------

void velmonth::UserControl_Initialize() {
    dayfield = 1;
    monthfield = 2;
    Value(to_ole(site_.dates().today()));
    DroppedDown = False;
    isenabled = True;
}

void velmonth::UserControl_ReadProperties(PropertyBag& bag) {
    const Boolean v = to_boolean(bag.ReadProperty("Enabled", VBool{True}));
    enabled(v);
    dateformat = setdateorder();
}

void velmonth::UserControl_WriteProperties(PropertyBag& bag) {
    bag.WriteProperty("Enabled", VBool{isenabled}, VBool{True});
}

void velmonth::UserControl_Resize() {
    if (insizing != False) return;
    if (site_.Height() != lblBorder().Height()) site_.setHeight(lblBorder().Height());
    lblBorder().setWidth(site_.Width());
    cmdOpen().setLeft(static_cast<Twips>(static_cast<double>(site_.Width()) - cmdOpen().Width() -
                                         kOpenButtonMargin));
}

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

DateFormatType velmonth::setdateorder() {
    const DateFormatType result = DMYFormat;
    try {
        dayfield = 1;
        monthfield = 2;
        Value(datevalue);
    } catch (const std::exception&) {
        dateformat = DMYFormat;
    }
    return result;
}

// --- Drop-down and navigation ----------------------------------------------------------------

void velmonth::DropDown() {
    cmdOpen_Click();
}

void velmonth::cmdOpen_Click() {
    if (DroppedDown != False) {
        CloseUp();
        return;
    }
    SizingScope sizing(insizing);
    site_.setHeight(kOpenSize);
    site_.setWidth(kOpenSize);
    DroppedDown = True;
    redrawcalendar();
}

void velmonth::CloseUp() {
    if (DroppedDown == False) return;
    SizingScope sizing(insizing);
    site_.setHeight(lblBorder().Height());
    site_.setWidth(lblBorder().Width());
    DroppedDown = False;
}

// The year is worked out before anything is stored: a step past the 16-bit edge fails with
// the shown month untouched, not half wrapped.
void velmonth::cmdLeftMonth_Click() {
    const std::int16_t month = add16(curmonth, -1);
    const std::int16_t year = month < 1 ? add16(curyear, -1) : curyear;
    curmonth = month < 1 ? std::int16_t{12} : month;
    curyear = year;
    redrawcalendar();
}

void velmonth::cmdRightMonth_Click() {
    const std::int16_t month = add16(curmonth, 1);
    const std::int16_t year = month > 12 ? add16(curyear, 1) : curyear;
    curmonth = month > 12 ? std::int16_t{1} : month;
    curyear = year;
    redrawcalendar();
}

void velmonth::cmdLeftYear_Click() {
    curyear = add16(curyear, -1);
    redrawcalendar();
}

void velmonth::cmdRightYear_Click() {
    curyear = add16(curyear, 1);
    redrawcalendar();
}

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
