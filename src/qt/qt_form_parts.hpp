// The Qt form's own parts that its mirroring, its input and its painting share: the control's
// window, the filter that takes a person's input there, and a few small helpers.
#pragma once

#include <QObject>
#include <QRect>
#include <QWidget>

#include "qt/qt_form.hpp"

class QEvent;
class QPaintEvent;

namespace velmonth::qt {

// The control's own window: the kept picture with the painted children on it.
class ControlWidget final : public QWidget {
  public:
    explicit ControlWidget(QtForm& form) : form_(form) {
        setFocusPolicy(Qt::TabFocus);  // Tab from the host's other controls enters the control
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);  // a button under the mouse shows it, as a push button does
    }

    // Tab at an end of the control's own order: the host's form moves its focus on from the
    // control, as from any widget of its own. False when nothing else there takes the focus.
    bool pass_focus_on(bool next) { return focusNextPrevChild(next); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QtForm& form_;
};

// Takes the Qt events of the control's window and of its fields to the form's input calls.
class InputFilter final : public QObject {
  public:
    explicit InputFilter(QtForm& form) : form_(form) {}

    bool eventFilter(QObject* object, QEvent* event) override;

  private:
    QtForm& form_;
};

// Where a child stands in the control's window, in whole pixels.
QRect pixel_rect(const Widget& w);

// Sets a flag for the length of a scope.
class FlagScope {
  public:
    explicit FlagScope(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = old_; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

  private:
    bool& flag_;
    bool old_;
};

}  // namespace velmonth::qt
