// A form on real Qt widgets. The shared Form keeps the children's models, the focus and the size;
// this class mirrors them on a container QWidget, which shows the control's kept picture and
// paints the labels, the picture buttons and the text fields on it itself; a text field gets a
// QLineEdit of its own, placed over it, when it first takes the focus. A person's real input on
// those widgets goes back into the Form's calls.
#pragma once

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "qt/qt_surface.hpp"
#include "velmonth/display_list.hpp"
#include "velmonth/errors.hpp"
#include "velmonth/form.hpp"
#include "velmonth/inspection.hpp"

class QKeyEvent;
class QLineEdit;
class QPainter;
class QWidget;

namespace velmonth::qt {

class Accessibility;
class ControlWidget;
class InputFilter;

// What a painted label's or button's look depends on besides its design, its size, the screen's
// density and the window's colours and font.
struct ItemLook {
    int state = 0;  // colour group or style state
    bool enabled = false, down = false, hovered = false, focused = false;
    bool opaque = false;  // covers all of its box
    bool operator==(const ItemLook&) const = default;
};

class QtForm final : public Form, private FormObserver, private WidgetObserver {
  public:
    // Needs a QApplication. With Recording::On the form's surface keeps what is drawn as data
    // too (a host that lists it); a form that lives on screen does not.
    explicit QtForm(DateFacility dates, Recording recording = Recording::Off);
    ~QtForm() override;

    // The control's window: Width/15 x Height/15 pixels. It has no parent; a host may place it
    // on its own form (and must give it back, by setParent(nullptr), before it deletes that form).
    QWidget* widget() const;
    QtSurface& qt_surface() { return *surface_; }

    // The editor over a text field: made when the field first takes the focus (nullptr before;
    // until then the control's window paints the field as that editor would show it).
    QLineEdit* line_edit(ChildId id) const;
    // Where a child stands in the control's window, in pixels.
    QRect child_rect(ChildId id) const;

    // Where a failure of the control's handlers during a person's input is told (nothing may
    // unwind through Qt's event loop). By default, and after an empty function, it goes to
    // standard error.
    void set_error_reporter(std::function<void(const std::string&)> report);

    // Told after each piece of a person's input has run, with the control's error when its
    // handlers failed (nullptr otherwise): a widget hosting the control follows its state here.
    void set_input_listener(std::function<void(const Error*)> listener) {
        input_listener_ = std::move(listener);
    }

    // The control as a person sees it now: the kept picture with the children on it.
    QImage grab() const;

    // Where the accessible tree reads the state of the control on this form (its shown month,
    // its grid, which field holds the month); nothing when it cannot be read now. Without one
    // the tree shows the children only. A host sets it once the control exists and clears it
    // (an empty function) before the control goes.
    void set_state_source(std::function<std::optional<ControlState>()> source);

  private:
    friend class Accessibility;
    friend class InputFilter;
    friend class ControlWidget;

    // FormObserver
    void size_changed() override;
    void focus_changed() override;
    void child_added(Widget& widget) override;
    // WidgetObserver
    void widget_changed(Widget& widget) override;

    // The container's own painting: the picture, then the labels, then the buttons, then the
    // fields that have no editor.
    void paint(QPainter& painter, const QRect& area);
    // The picture, the labels and the buttons: all that lies beneath the fields.
    void paint_beneath_fields(QPainter& painter, const QRect& area) const;
    void paint_label(QPainter& painter, const Widget& label) const;
    void paint_button(QPainter& painter, const Widget& button) const;
    void paint_field(QPainter& painter, const Widget& field) const;
    void paint_item(QPainter& painter, const Widget& item, const ItemLook& look,
                    const std::function<void(QPainter&, QSize)>& draw) const;
    // Where the focused text field's ring goes (empty when no field shows the focus).
    QRect focus_ring() const;
    void paint_focus_ring(QPainter& painter, const QRect& ring) const;
    void repaint_focus();

    // A person's input, from the Qt events.
    bool key_event(QKeyEvent& event);
    void mouse_press(QWidget& source, QPointF position, Qt::MouseButton button);
    void container_press(QPointF position, Qt::MouseButton button);
    void container_move(QPointF position);
    void container_release(QPointF position, Qt::MouseButton button);
    // The mouse over the container (nothing when it left): a button under it shows so.
    void container_hover(std::optional<QPointF> position);
    void focus_entered(QWidget& target, Qt::FocusReason reason);
    // Whether a key is one the control types or moves with, which no shortcut of the host's
    // may take while the control has the focus.
    bool owns_key(const QKeyEvent& event) const;
    // Tab past an end of the control's order: Qt's focus moves on to the host's next (or
    // previous) widget, and the control's focus leaves with it. False when the control is alone.
    bool pass_focus_on(bool backwards);
    // The window moved to a screen of another density: the picture is made at the new one.
    void ratio_changed();
    // Qt's focus moved anywhere in the application: one listener, made with the first form,
    // tells the control the focus left, whichever of its widgets had it.
    static void listen_to_focus_changes();
    static void application_focus_changed(QWidget* old, QWidget* now);
    // Qt is moving its focus to `now`: outside the control, the focus leaves it.
    void focus_moving_to(QWidget* now);
    void button_clicked(ChildId id);
    // Runs one piece of input; a failure is reported, never thrown into Qt.
    void guarded(const std::function<void()>& input);

    bool inside(const QWidget* w) const;
    Widget* model_of(const QWidget* w) const;
    Widget& model(ChildId id) const;
    // The child a press at this point of the container finds, as the Form's hit testing does.
    Widget* child_at(QPointF position) const;
    void sync_focus();
    // sync_focus when the model's focus changed without telling (see there).
    void follow_focus();
    void sync_child(Widget& widget);
    QLineEdit* make_line_edit(const Widget& field);
    // An editor that paints all of its box is opaque to Qt: its repaints need nothing beneath.
    static void update_editor_opacity(QLineEdit& edit);
    // A field's editor, made (and placed over the field) when it has none yet.
    QLineEdit* editor_for(Widget& field);
    // Whether the field shows what only an editor of its own draws as a person would see it: a
    // selection, or text wider than the field (how either looks depends on the editor's past).
    // Such a field gets its editor rather than being painted.
    bool needs_editor(const Widget& field) const;
    void repaint_item(ChildId id);

    QtSurface* surface_ = nullptr;
    QPointer<ControlWidget> container_;
    std::array<QLineEdit*, kChildCount> edits_{};
    std::array<QRect, kChildCount> painted_{};      // where each painted item was last shown
    QRect shown_ring_;                              // where the focus ring was last shown
    const Widget* shown_focused_button_ = nullptr;  // the button last painted with the focus
    std::optional<ChildId> pressed_;                // a button held down by the mouse
    bool pressed_inside_ = false;
    std::optional<ChildId> hovered_;  // the button under the mouse
    std::function<void(const std::string&)> report_;
    std::function<void(const Error*)> input_listener_;
    bool syncing_focus_ = false;
    bool qt_left_ = false;  // Qt is moving its focus out of the control itself
    // The model's focus as Qt last showed it.
    const Widget* shown_focus_ = nullptr;
    bool shown_inside_ = false;
    // What assistive technology sees of the control (qt_accessible.cpp).
    std::unique_ptr<Accessibility> accessibility_;
    void tell_accessibility();
};

}  // namespace velmonth::qt
