// The velmonth control: one object, one state record, its public members and the handlers of
// its host's and children's notifications.
#pragma once

#include <array>
#include <cstdint>

#include "velmonth/dates.hpp"
#include "velmonth/platform.hpp"

namespace velmonth {

using DayGrid = std::array<std::array<std::int16_t, 7>, 6>;  // [row - 1][column - 1]

class velmonth final : public ControlHandlers {
  public:
    // Creates the eleven children through the site and attaches to it. Every state field starts
    // at zero; the host runs UserControl_Initialize next.
    explicit velmonth(Site& site);
    ~velmonth() override;
    velmonth(const velmonth&) = delete;
    velmonth& operator=(const velmonth&) = delete;

    // --- State record, in declaration order. Public: the host reads DroppedDown directly, and
    // tests and the host's inspection commands read the rest.
    Boolean DroppedDown = False;
    std::int16_t dayfield = 0;
    std::int16_t monthfield = 0;
    DayGrid daygrid{};
    std::int16_t curmonth = 0;
    std::int16_t curyear = 0;
    std::int16_t curday = 0;
    Boolean isenabled = False;
    Boolean insizing = False;
    OleDate datevalue = 0;
    DateFormatType dateformat = DMYFormat;

    // --- Public members.
    void DropDown();
    void CloseUp();
    Boolean enabled() const;
    void enabled(Boolean v);
    OleDate Value();
    void Value(OleDate d);
    void updatevalueveldate();

    // --- Host notifications.
    void UserControl_Initialize();
    void UserControl_ReadProperties(PropertyBag& bag);
    void UserControl_WriteProperties(PropertyBag& bag);
    void UserControl_Resize() override;
    void UserControl_Show() override;
    void UserControl_ExitFocus() override;
    void UserControl_MouseDown(std::int16_t button, std::int16_t shift, Twips x, Twips y) override;

    // --- Children's notifications.
    void txtDate_GotFocus(std::int16_t index) override;
    void txtDate_KeyDown(std::int16_t index, std::int16_t& keycode, std::int16_t shift) override;
    void txtDate_KeyPress(std::int16_t index, std::int16_t& keyascii) override;
    void txtDate_Validate(std::int16_t index, Boolean& cancel) override;
    void button_Click(ChildId button) override;
    void cmdOpen_Click();
    void cmdLeftMonth_Click();
    void cmdRightMonth_Click();
    void cmdLeftYear_Click();
    void cmdRightYear_Click();

    // --- Private procedures, public so that tests can drive them one by one.
    void showdateinfields(std::int16_t day, std::int16_t month, std::int16_t year);
    void movetonextfield(std::int16_t index);
    void movetoprevfield(std::int16_t index);
    DateFormatType setdateorder();
    void buildmonthgrid();
    void redrawcalendar();
    void drawcalendarframe();
    void drawcalendardays();

    // --- Children.
    TextField& txtDate(std::int16_t index);  // 1..3; error 9 otherwise
    Label& lblSlash1() { return *lblSlash1_; }
    Label& lblSlash2() { return *lblSlash2_; }
    Label& lblBorder() { return *lblBorder_; }
    PictureButton& cmdOpen() { return *cmdOpen_; }
    Widget& child(ChildId id);
    Site& site() { return site_; }

  private:
    Site& site_;
    std::array<TextField*, 3> txtDate_{};
    Label* lblSlash1_ = nullptr;
    Label* lblSlash2_ = nullptr;
    Label* lblBorder_ = nullptr;
    PictureButton* cmdOpen_ = nullptr;
    std::array<Widget*, kChildCount> children_{};
    // The field that a full field just passed the focus to, until anything else happens there:
    // a separator typed right then has already been honoured by the auto-advance.
    std::int16_t advanced_to_ = 0;
};

}  // namespace velmonth
