// What assistive technology sees of a control on a Qt form: an accessible object for every part a
// person can see or use, read from the models (the Form's children, the control's state and the
// calendar's layout), never from the widgets that happen to show them. Whatever it changes goes
// through the same calls as a person's input, and the events that tell a screen reader what
// changed follow the models.
#pragma once

#include <QAccessible>
#include <QObject>
#include <QRect>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmonth/inspection.hpp"
#include "velmonth/platform.hpp"

class QAccessibleInterface;
class QLineEdit;

namespace velmonth::qt {

class QtForm;

// The parts that are no child widget of the control's own.
inline constexpr int kWeekdays = 7;
inline constexpr int kWeeks = 6;
inline constexpr int kCells = kWeekdays * kWeeks;

// One part of the control as assistive technology knows it.
struct PartId {
    enum class Kind { Child, Table, Header, Cell, Today };
    Kind kind = Kind::Child;
    int index = 0;  // the ChildId of a child, the column of a header, row * 7 + column of a cell
    bool operator==(const PartId&) const = default;
};

class Accessibility final : private QAccessible::ActivationObserver {
  public:
    using StateSource = std::function<std::optional<ControlState>()>;

    explicit Accessibility(QtForm& form);
    ~Accessibility() override;
    Accessibility(const Accessibility&) = delete;
    Accessibility& operator=(const Accessibility&) = delete;

    void set_state_source(StateSource source);
    // A model changed: the events that tell it are raised once the running input is over, when
    // the control's state is whole again.
    void changed();
    // Assistive technology looks at the control: the events from now on tell what changes from
    // what it sees now (before the first change, when nothing looked yet).
    void looked_at();

    // --- For the accessible objects.
    QtForm& form() const { return form_; }
    // The control's state now; the last one read when it cannot be read now; nothing without a
    // source.
    std::optional<ControlState> state() const;
    // Whether the drop button would close the calendar: the control says it is dropped down.
    bool dropped_down() const;
    // Whether the calendar lies on the control: dropped down, and the control is open size.
    bool calendar_shown() const;
    // The parts the control shows now, in reading order: the strip left to right, then the
    // navigation buttons, the calendar and the today band while it is open.
    std::vector<PartId> parts() const;
    bool present(PartId part) const;
    // The accessible object of a part, made when first asked for. A text field that has a
    // widget of its own is known by that widget's object, so that Qt's own focus and text events
    // on the widget name the same object as the tree.
    QAccessibleInterface* part(PartId part);
    // A part's place on the screen, from its place in twips on the control.
    QRect screen_rect(double left, double top, double width, double height) const;
    QRect screen_rect(PartId part) const;
    // Runs one piece of input as the form runs a person's: a failure is reported, not thrown.
    void run(const std::function<void()>& input);

    // The interface that the factory makes for a field's own widget.
    QAccessibleInterface* make_field_interface(QLineEdit& edit);
    // Weak handle through which the accessible objects reach this one (null once it is gone).
    const std::shared_ptr<Accessibility*>& handle() const { return self_; }

  private:
    // A screen reader came (or went): what it sees from now on is what the events tell changes
    // of.
    void accessibilityActiveChanged(bool active) override;
    // Qt's factory of accessible objects: the control's window and its fields' widgets.
    static QAccessibleInterface* interface_for(const QString& class_name, QObject* object);

    // What the events compare: everything a screen reader may have read.
    struct Snapshot {
        std::vector<PartId> parts;
        std::array<bool, kChildCount> enabled{};
        std::array<std::string, kChildCount> texts{};
        std::array<int, kChildCount> sel_start{}, sel_length{};
        std::array<bool, kChildCount> own_widget{};  // a field shown by a widget of its own
        bool dropped = false;
        std::string title;
        std::array<std::string, kCells> cells{};
        int selected = -1;
        std::string today;
        std::optional<PartId> focus;
        bool operator==(const Snapshot&) const = default;
    };
    Snapshot snapshot() const;
    void refresh();
    void raise_events(const Snapshot& before, const Snapshot& now);

    QtForm& form_;
    StateSource source_;
    mutable std::optional<ControlState> last_state_;
    std::shared_ptr<Accessibility*> self_;
    // Accessible objects this one made and must delete: by part, 0 for none yet.
    std::array<unsigned, kChildCount> child_ids_{};
    std::array<unsigned, kWeekdays> header_ids_{};
    std::array<unsigned, kCells> cell_ids_{};
    unsigned table_id_ = 0, today_id_ = 0;
    // What the last events told; held apart, and only while a screen reader listens, so that a
    // control nobody reads carries none of it.
    std::unique_ptr<Snapshot> shown_;
    bool pending_ = false;
};

}  // namespace velmonth::qt
