// The velmonth control: its public members, the notifications its host raises on it, and a copy
// of its state for inspection. Everything else about it is its own.
#pragma once

#include <array>
#include <cstdint>

#include "velmonth/dates.hpp"
#include "velmonth/inspection.hpp"
#include "velmonth/platform.hpp"

namespace velmonth {

class velmonth final : public ControlHandlers {
  public:
    // Creates the eleven children through the site and attaches to it. Every state field starts
    // at zero; the host runs UserControl_Initialize next.
    explicit velmonth(Site& site);
    ~velmonth() override;
    velmonth(const velmonth&) = delete;
    velmonth& operator=(const velmonth&) = delete;

    // --- Public members.
    Boolean DroppedDown() const { return record_.DroppedDown; }
    // A plain write: the host that sets it sizes the control itself.
    void DroppedDown(Boolean v) { record_.DroppedDown = v; }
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

    // --- Inspection: a copy of the state record.
    ControlState state() const;

  private:
    // Procedures, by the names the control's design gives them.
    void cmdOpen_Click();
    void cmdLeftMonth_Click();
    void cmdRightMonth_Click();
    void cmdLeftYear_Click();
    void cmdRightYear_Click();
    void showdateinfields(std::int16_t day, std::int16_t month, std::int16_t year);
    void movetonextfield(std::int16_t index);
    void movetoprevfield(std::int16_t index);
    DateFormatType setdateorder();
    void buildmonthgrid();
    void redrawcalendar();
    void drawcalendarframe();
    void drawcalendardays();

    // The navigation buttons: the shown month moves by whole months or years.
    void step_shown_month(int months, int years);
    // A day picked in the calendar or the today band: into the fields, and the calendar closes.
    void pick(std::int16_t day, std::int16_t month, std::int16_t year);

    TextField& txtDate(std::int16_t index);  // 1..3; error 9 otherwise
    Label& lblBorder() { return *lblBorder_; }
    PictureButton& cmdOpen() { return *cmdOpen_; }
    Widget& child(ChildId id) { return *children_[static_cast<std::size_t>(id)]; }

    Site& site_;
    std::array<TextField*, 3> txtDate_{};
    Label* lblBorder_ = nullptr;
    PictureButton* cmdOpen_ = nullptr;
    std::array<Widget*, kChildCount> children_{};

    // The state record; inspection hands out copies of it.
    ControlState record_;

    // The field that a full field just passed the focus to, until anything else happens there:
    // a separator typed right then has already been honoured by the auto-advance.
    std::int16_t advanced_to_ = 0;
};

}  // namespace velmonth
