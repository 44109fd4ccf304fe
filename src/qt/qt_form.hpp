// A form on real Qt widgets. The shared Form keeps the children's models, the focus and the size;
// this class mirrors them on a container QWidget (which shows the control's kept picture) with a
// QLineEdit, QLabel or QPushButton for each child, and turns a person's real input on those
// widgets back into the Form's calls.
#pragma once

#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "qt_surface.hpp"
#include "velmonth/form.hpp"

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace velmonth::qt {

class ControlWidget;
class InputFilter;

class QtForm final : public Form, private FormObserver, private WidgetObserver {
  public:
    // Needs a QApplication.
    explicit QtForm(DateFacility dates);
    ~QtForm() override;

    // The control's window: Width/15 x Height/15 pixels. It has no parent; a host may place it
    // on its own form (and must give it back, by setParent(nullptr), before it deletes that form).
    QWidget* widget() const;
    QtSurface& qt_surface() { return *surface_; }

    // The widget that shows a child (nullptr before the control created it).
    QWidget* view(ChildId id) const { return views_[static_cast<std::size_t>(id)]; }
    QLineEdit* line_edit(ChildId id) const;
    QLabel* label(ChildId id) const;
    QPushButton* button(ChildId id) const;

    // Where a failure of the control's handlers during a person's input is told (nothing may
    // unwind through Qt's event loop). By default, and after an empty function, it goes to
    // standard error.
    void set_error_reporter(std::function<void(const std::string&)> report);

    // The control as a person sees it now: the kept picture with the children on it.
    QImage grab() const;

  private:
    friend class InputFilter;
    friend class ControlWidget;

    // FormObserver
    void size_changed() override;
    void focus_changed() override;
    void child_added(Widget& widget) override;
    // WidgetObserver
    void widget_changed(Widget& widget) override;

    // A person's input, from the Qt events.
    bool key_event(QKeyEvent& event);
    void mouse_press(QWidget& source, QPointF position, Qt::MouseButton button);
    void focus_entered(QWidget& target, Qt::FocusReason reason);
    void application_focus_changed(QWidget* old, QWidget* now);
    void button_clicked(ChildId id);
    // Runs one piece of input; a failure is reported, never thrown into Qt.
    void guarded(const std::function<void()>& input);

    bool inside(const QWidget* w) const;
    Widget* model_of(const QWidget* w) const;
    void sync_focus();
    void sync_child(Widget& widget);

    QtSurface* surface_ = nullptr;
    QPointer<ControlWidget> container_;
    std::unique_ptr<InputFilter> filter_;
    std::array<QWidget*, kChildCount> views_{};
    std::function<void(const std::string&)> report_;
    bool syncing_focus_ = false;
};

}  // namespace velmonth::qt
