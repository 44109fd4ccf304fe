// A travel form: two month pickers, a label that shows the two dates as they change, and a
// "Today" button that puts both back on today's month.
//   month_form                    the form in a window
//   month_form --screenshot FILE  the form with the first calendar open, written as a PNG
#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <cstring>
#include <velmonth/qt/month_picker.hpp>

namespace {

QString month_text(QDate date) {
    return date.isValid() ? date.toString("MM/yyyy") : QStringLiteral("-");
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const char* screenshot = nullptr;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--screenshot") == 0) screenshot = argv[i + 1];

    QWidget window;
    window.setWindowTitle("Travel months");
    auto* from = new VelMonthPicker;
    auto* until = new VelMonthPicker;
    auto* dates = new QLabel;
    auto* today = new QPushButton("Today");
    auto* message = new QLabel;

    auto* fields = new QFormLayout;
    fields->addRow("Leaving in:", from);
    fields->addRow("Back in:", until);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(today);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(&window);
    layout->addLayout(fields);
    layout->addWidget(dates);
    layout->addWidget(message);
    layout->addLayout(buttons);
    layout->addStretch();

    auto show_dates = [=] {
        dates->setText(
            QString("From %1 until %2").arg(month_text(from->date()), month_text(until->date())));
    };
    for (VelMonthPicker* picker : {from, until}) {
        QObject::connect(picker, &VelMonthPicker::dateChanged, dates, show_dates);
        QObject::connect(picker, &VelMonthPicker::errorOccurred, message,
                         [=](int number, const QString& text) {
                             message->setText(QString("Error %1: %2").arg(number).arg(text));
                         });
    }
    QObject::connect(today, &QPushButton::clicked, &window, [=] {
        message->clear();
        from->setDate(QDate::currentDate());
        until->setDate(QDate::currentDate());
    });
    show_dates();
    window.resize(300, 240);
    window.show();

    if (screenshot) {
        until->setDate(QDate::currentDate().addMonths(2));
        from->dropDown();
        QApplication::processEvents();
        return window.grab().save(QString::fromLocal8Bit(screenshot), "PNG") ? 0 : 1;
    }
    return QApplication::exec();
}
