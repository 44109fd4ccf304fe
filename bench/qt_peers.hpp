// What the Qt benchmarks share: the control on the Qt backend placed on a host form as a host
// places it, and its peers among Qt's own date widgets set up the way a form would use them.
#pragma once

#include <QApplication>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QMouseEvent>
#include <QPoint>
#include <QWidget>
#include <chrono>
#include <memory>

#include "qt/qt_form.hpp"
#include "velmonth/velmonth.hpp"

namespace velmonth::bench {

inline constexpr std::chrono::year_month_day kToday{std::chrono::year{2026}, std::chrono::December,
                                                    std::chrono::day{12}};

inline DateFacility bench_dates() {
    DateFacility dates("C");
    dates.set_today(kToday);
    return dates;
}

// The control as a host creates it: the form, the control (its creation handler runs), the
// host's size 1575 x 285 twips and the show notification; then its window is placed on the host
// form at `at` and shown.
struct QtControl {
    QtControl(const DateFacility& dates, QWidget* host, QPoint at = {}) {
        form = std::make_unique<qt::QtForm>(dates);
        control = std::make_unique<velmonth>(*form);
        control->UserControl_Initialize();
        form->resize(1575, 285);
        form->show();
        QWidget* w = form->widget();
        if (host) w->setParent(host);
        w->move(at);
        w->show();
    }
    ~QtControl() {
        control.reset();  // the control lets go of its site before the site goes
        form.reset();
    }
    QtControl(const QtControl&) = delete;
    QtControl& operator=(const QtControl&) = delete;

    TextField& month() { return static_cast<TextField&>(*form->child(ChildId::txtDate2)); }

    std::unique_ptr<qt::QtForm> form;
    std::unique_ptr<velmonth> control;
};

// A month-and-year date edit with a calendar popup, the closest peer Qt has.
inline QDateEdit* make_date_edit(QWidget* host, QPoint at = {}) {
    auto* edit = new QDateEdit(QDate(2026, 12, 1), host);
    edit->setDisplayFormat("MM/yyyy");
    edit->setCalendarPopup(true);
    edit->move(at);
    edit->show();
    return edit;
}

// A person's press on the edit's drop arrow: the edit makes its popup then (the first time) and
// shows it. Returns the popup's calendar, or nullptr when none was shown.
inline QCalendarWidget* open_popup(QDateEdit* edit) {
    const QPointF at(edit->width() - 6, edit->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, edit->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit, &press);
    auto* calendar = edit->findChild<QCalendarWidget*>();
    return calendar && calendar->isVisible() ? calendar : nullptr;
}

inline void close_popup(QDateEdit* edit) {
    if (auto* calendar = edit->findChild<QCalendarWidget*>()) calendar->window()->hide();
}

// The offscreen platform says for every popup that it cannot grab the keyboard or raise a
// window; a run that opens thousands of popups keeps its log readable without that.
inline void quiet_offscreen_platform() {
    static const QtMessageHandler next = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (text.startsWith("This plugin does not support")) return;
            if (next) next(type, context, text);
        });
}

}  // namespace velmonth::bench
