// The demo form: one velmonth control and a "Read Value" button that reads Value through the
// control's members and shows it beside the control.
#pragma once

#include <QPointer>
#include <QWidget>

#include "host/connection.hpp"
#include "qt/qt_form.hpp"

class QLabel;
class QPushButton;

namespace velmonth::qt {

class DemoWindow final : public QWidget {
  public:
    DemoWindow(QtForm& form, host::Connection& connection);
    // Gives the control's window back to its form before this form's children are deleted.
    ~DemoWindow() override;

    QPushButton* read_button() const { return read_; }
    QLabel* value_label() const { return value_; }
    QLabel* message_label() const { return message_; }

  private:
    void read_value();

    QtForm& form_;
    host::Connection& connection_;
    QPointer<QWidget> control_;
    QPushButton* read_;
    QLabel* value_;
    QLabel* message_;
};

}  // namespace velmonth::qt
