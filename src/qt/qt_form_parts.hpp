// The Qt form's own parts that its mirroring, its input and its painting share: the control's
// window, the filter that takes a person's input there, and a few small helpers.
#pragma once

#include <QObject>
#include <QRect>
#include <QWidget>

#include "platform/flag_scope.hpp"
#include "qt/qt_form.hpp"

class QEvent;
class QPaintEvent;

namespace velmonth::qt {

// The control's own window: the kept picture with the painted children on it.
class ControlWidget final : public QWidget {
  public:
    explicit ControlWidget(QtForm& form) : form_(&form) {
        setFocusPolicy(Qt::TabFocus);  // Tab from the host's other controls enters the control
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(true);  // a button under the mouse shows it, as a push button does
    }

    // Tab at an end of the control's own order: the host's form moves its focus on from the
    // control, as from any widget of its own. False when nothing else there takes the focus.
    bool pass_focus_on(bool next) { return focusNextPrevChild(next); }

    // The form this window shows; nullptr once the form is going.
    QtForm* form() const { return form_; }
    void detach() { form_ = nullptr; }

  protected:
    // The window's input goes through the same filter as its fields' (installed on none of
    // them: a filter list costs every window memory of its own).
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QtForm* form_;
};

// Takes the Qt events of every control's window and of its fields' editors to the form's input
// calls: one for the application, which finds the form through the window.
class InputFilter final : public QObject {
  public:
    bool eventFilter(QObject* object, QEvent* event) override;
};

// The width of a field's text in pixels, measured once for each text and font.
int field_text_width(const QString& text, const QFont& font);

// The colours of the control's window and of its children: the control's own (control_palette),
// with the fields' disabled background. Its window takes no palette of its own (a copy for each
// control); whatever paints on it, and each editor, uses these.
const QPalette& window_palette();

// Where a child stands in the control's window, in whole pixels.
QRect pixel_rect(const Widget& w);

using velmonth::FlagScope;

}  // namespace velmonth::qt
