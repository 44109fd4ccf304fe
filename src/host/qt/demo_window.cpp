// The demo form: the control at the top left, and beside it a button that reads Value the way a
// program on the form would, with the result and any failure shown under it.
#include "host/qt/demo_window.hpp"

#include <QLabel>
#include <QPushButton>

#include "host/arguments.hpp"

namespace velmonth::qt {

namespace {

constexpr int kMargin = 12;
constexpr int kColumn = 200;  // right of the open calendar (167 pixels wide)

}  // namespace

DemoWindow::DemoWindow(QtForm& form, host::Connection& connection)
    : form_(form), connection_(connection), control_(form.widget()) {
    setWindowTitle("velMonthPicker");
    setFixedSize(400, 230);

    control_->setParent(this);
    control_->move(kMargin, kMargin);
    control_->show();

    read_ = new QPushButton("Read Value", this);
    read_->setGeometry(kColumn, kMargin, 110, 28);
    value_ = new QLabel("Value: (not read yet)", this);
    value_->setGeometry(kColumn, kMargin + 36, 190, 20);
    message_ = new QLabel(this);
    message_->setGeometry(kColumn, kMargin + 60, 190, 40);
    message_->setWordWrap(true);
    auto* hint = new QLabel(
        "Type a month and a year, or open the calendar with the arrow and pick a day; then "
        "read the value.",
        this);
    hint->setGeometry(kMargin, 190, 400 - 2 * kMargin, 34);
    hint->setWordWrap(true);
    // The control grows over the hint while it is open.
    control_->raise();

    QObject::connect(read_, &QPushButton::clicked, this, [this] { read_value(); });
    form_.set_error_reporter(
        [this](const std::string& message) { message_->setText(QString::fromStdString(message)); });
}

DemoWindow::~DemoWindow() {
    form_.set_error_reporter({});
    if (control_) {
        control_->hide();
        control_->setParent(nullptr);
    }
}

void DemoWindow::read_value() {
    message_->clear();
    try {
        const host::HostValue v = connection_.get("Value");
        value_->setText(QString::fromStdString("Value: " + host::format_date(v.number)));
    } catch (const std::exception& e) {
        message_->setText(QString::fromStdString(host::error_line(e)));
    }
}

}  // namespace velmonth::qt
